#pragma once
// The three calls over Visio drawings: pages where presentations have slides, no package
// check, and a replace that always writes a fresh drawing.
#include <expected>
#include <string_view>

#include "canvas/asset.hpp"
#include "pipeline/inspect.hpp"
#include "pipeline/replace.hpp"
#include "pipeline/replace_error.hpp"
#include "pipeline/result.hpp"
#include "tolvaml/diagnostic.hpp"

namespace tolva::pipeline {

std::expected<Result, tolvaml::TolvamlErrors> create_vsdx(std::string_view tolvaml,
                                                          const canvas::Assets& assets);

// Page keys are the N of visio/pages/pageN.xml; warnings name pages as "page {N}: ".
std::expected<Inspection, tolvaml::TolvamlErrors> inspect_vsdx(std::string_view package);

// After the snapshot guard, exactly a create of the text with the package's images and
// the caller's assets; nothing of the existing drawing is kept.
std::expected<Result, ReplaceError> replace_vsdx(std::string_view package,
                                                 std::string_view tolvaml,
                                                 std::string_view expected_snapshot,
                                                 const canvas::Assets& assets,
                                                 Inspector inspect = inspect_vsdx);

}  // namespace tolva::pipeline
