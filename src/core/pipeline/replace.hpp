#pragma once
// Writing new TolvaML into a package the caller read earlier, guarded by the snapshot
// token so that edits made since that read are never overwritten.
#include <expected>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "canvas/asset.hpp"
#include "lint/lint.hpp"
#include "pipeline/inspect.hpp"
#include "pipeline/replace_error.hpp"
#include "pipeline/result.hpp"

namespace tolva::pipeline {

// The beginning both formats share: the existing package inspected, its snapshot matched
// against the caller's, and the assets the new content may use (the package's own images,
// the caller's winning on equal paths).
struct Guarded {
  Inspection existing;
  canvas::Assets working;
};
// How the existing package is read: the format's inspection, or one that may answer from
// the memo of recent results.
using Inspector = std::expected<Inspection, tolvaml::TolvamlErrors> (*)(std::string_view package);

std::expected<Guarded, ReplaceError> guard_snapshot(std::string_view package,
                                                    std::string_view expected_snapshot,
                                                    const canvas::Assets& assets,
                                                    Inspector inspect);

// Blocking lint findings of the new canvases, split: those the markup waives are left to
// the result's warnings; those on elements exactly as the markup inspection handed out
// holds them at the same slide are kept, to be reported as warnings by slide key (the
// caller handed them back as they stand); the others refuse the replace, one
// "validation_error" each, slides numbered from 1.
struct KeptFindings {
  tolvaml::TolvamlErrors blocking;
  std::vector<std::pair<std::size_t, canvas::Finding>> kept;  // slide position, finding
};
// For each slide inspection found moved in the office application, the warning that the
// replace placed its elements by the layout again: "slide {N}: layout_reapplied 'ID', ...:
// ...".
std::vector<std::string> undone_layout_edits(const Inspection& existing);

KeptFindings kept_findings(const std::vector<canvas::Canvas>& canvases,
                           const Inspection& existing, const canvas::LintWaivers& waivers);

std::expected<Result, ReplaceError> replace_pptx(std::string_view package,
                                                 std::string_view tolvaml,
                                                 std::string_view expected_snapshot,
                                                 const canvas::Assets& assets,
                                                 Inspector inspect = inspect_pptx);

}  // namespace tolva::pipeline
