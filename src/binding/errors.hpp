#pragma once
// The exceptions of tolva.errors, raised with a short sentence and the details a program
// needs as attributes.
#include <string_view>

#include "pipeline/pipeline.hpp"
#include "python.hpp"

namespace tolva::binding {

// MarkupError with every diagnostic placed in `tolvaml`.
void raise_markup_error(std::string_view tolvaml, const tolvaml::TolvamlErrors& errors);
// PackageError: the bytes given are not a package that can be read.
void raise_package_error(const tolvaml::TolvamlErrors& errors);
// StaleSnapshotError with the caller's snapshot and the package's snapshot and markup now.
void raise_stale_snapshot(const pipeline::ReplaceError::Stale& stale);
void raise_render_error(std::string_view message);

}  // namespace tolva::binding
