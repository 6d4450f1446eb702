#pragma once
// Writing TolvaML into a PowerPoint package and reading that package back, so that what
// a create returns is exactly what a later inspect of its bytes yields.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/asset.hpp"
#include "canvas/model.hpp"
#include "lint/lint.hpp"
#include "pipeline/inspect.hpp"
#include "pipeline/result.hpp"
#include "tolvaml/diagnostic.hpp"
#include "tolvaml/document.hpp"

namespace tolva::pipeline {

std::expected<Result, tolvaml::TolvamlErrors> create_pptx(std::string_view tolvaml,
                                                          const canvas::Assets& assets);

// How a package format writes canvases and reads its own package back.
struct PackageFormat {
  std::expected<std::string, std::string> (*write)(const std::vector<canvas::Canvas>& canvases,
                                                   const canvas::Assets& assets);
  // The inspection of a package up to its intent record, with the format's refusals.
  std::expected<Projection, tolvaml::TolvamlErrors> (*project)(std::string_view package);
};

// Read, compile, lint, write, read back, record intent, and finish the read-back with the
// record just written.
std::expected<Result, tolvaml::TolvamlErrors> create_package(std::string_view tolvaml,
                                                             const canvas::Assets& assets,
                                                             const PackageFormat& format);

// The stages create shares with replace.

// Read and compile: the document and one canvas per slide, or the first stage's diagnostics.
struct Compiled {
  tolvaml::Document document;
  std::vector<canvas::Canvas> canvases;
};
std::expected<Compiled, tolvaml::TolvamlErrors> compile_text(std::string_view tolvaml);

// Per slide, the ids the markup waives with lint="warn" (only canvas slides have any).
canvas::LintWaivers lint_waivers(const tolvaml::Document& document);

// One "validation_error" per blocking lint finding not waived, canvases in order; empty
// when none.
tolvaml::TolvamlErrors blocking_findings(const std::vector<canvas::Canvas>& canvases,
                                         const canvas::LintWaivers& waivers = {});

// Stores the intent record of the document's semantic slides, built against the canvases
// and slide keys of the package's first read-back.
std::expected<roundtrip::WrittenIntent, tolvaml::TolvamlErrors> add_intent(
    std::string_view package, const tolvaml::Document& document, const Projection& projection);

// The written package with its intent record and the read-back finished with that record:
// what inspecting the package yields.
struct Finished {
  std::string package;
  Inspection inspection;
};
std::expected<Finished, tolvaml::TolvamlErrors> record_intent(std::string_view package,
                                                             const tolvaml::Document& document,
                                                             Projection projection);

// What inspecting the package gives, as the record handed back.
Result inspected_result(std::string_view package, Inspection inspection);
// The record a create or replace hands back: the final package and its inspection, with the
// lint warnings of authored elements appended, waived blocking findings among them.
Result finished_result(std::string_view package, Inspection final_inspection,
                       const canvas::LintWaivers& waivers = {});

// Between the engine's byte strings and the record's byte vectors.
canvas::Assets to_canvas_assets(const Assets& assets);

// A "missing_picture" or "invalid_picture" diagnostic for each image whose bytes are
// missing or not a picture,
// named by its slide (one-based) and element id.
tolvaml::TolvamlErrors picture_problems(const std::vector<canvas::Canvas>& canvases,
                                        const canvas::Assets& assets);
Assets to_result_assets(const canvas::Assets& assets);

}  // namespace tolva::pipeline
