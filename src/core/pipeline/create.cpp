/*
 * Turns TolvaML text into a package through a fixed chain of stages. Each stage returns its
 * diagnostics as the unexpected side of a std::expected, so the first stage that fails ends the
 * create. The text is read and compiled into one canvas per slide. Blocking lint findings not
 * waived by lint="warn" refuse it, and so does any image whose bytes are missing or unreadable.
 * The format's write builds the package, its project reads the package back, and record_intent
 * stores the intent record and finishes that read-back with it; finished_result then appends lint
 * warnings after the read-back warnings.
 */
#include "pipeline/create.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "base/text.hpp"
#include "canvas/asset.hpp"
#include "lint/lint.hpp"
#include "layout/compile.hpp"
#include "office/pptx_package.hpp"
#include "roundtrip/intent.hpp"
#include "tolvaml/reader.hpp"

namespace tolva::pipeline {

// Stops at the first failing stage: slides are compiled only if the read succeeds. Both the
// document and its canvases are moved into Compiled, so later stages have the slides and canvases
// together.
std::expected<Compiled, tolvaml::TolvamlErrors> compile_text(std::string_view tolvaml) {
  auto document = tolvaml::read_document(tolvaml);
  if (!document) return std::unexpected(std::move(document.error()));
  auto canvases = layout::compile_slides(document->slides);
  if (!canvases) return std::unexpected(std::move(canvases.error()));
  return Compiled{std::move(*document), std::move(*canvases)};
}

canvas::LintWaivers lint_waivers(const tolvaml::Document& document) {
  // Sized to the slide count so each waiver list sits at its slide's index; slides that are not
  // canvas slides keep an empty list.
  canvas::LintWaivers waivers(document.slides.size());
  for (std::size_t i = 0; i < document.slides.size(); ++i) {
    if (const auto* slide = std::get_if<tolvaml::CanvasSlide>(&document.slides[i])) {
      waivers[i] = slide->lint_warn;
      // Each slide's waived ids are sorted in place, so the list is ordered by value whatever
      // order the markup gave.
      std::sort(waivers[i].begin(), waivers[i].end());
    }
  }
  return waivers;
}

tolvaml::TolvamlErrors blocking_findings(const std::vector<canvas::Canvas>& canvases,
                                         const canvas::LintWaivers& waivers) {
  tolvaml::TolvamlErrors errors;
  // Each lint line becomes its own validation_error, in the order lint_errors yields them; the
  // lines are moved out of that temporary vector.
  for (std::string& line : canvas::lint_errors(canvases, waivers)) {
    errors.push_back(tolvaml::validation_error(std::move(line)));
  }
  // The list is capped before return; create_package refuses whenever what remains is non-empty.
  tolvaml::cap_diagnostics(errors);
  return errors;
}

std::expected<roundtrip::WrittenIntent, tolvaml::TolvamlErrors> add_intent(
    std::string_view package, const tolvaml::Document& document, const Projection& projection) {
  // Built against the first read-back's canvases and slide keys, not the compiled canvases, so the
  // record matches what the package reads back as.
  return roundtrip::write_intent_record(package, document.slides,
                                        projection.inspection.record.canvases,
                                        projection.inspection.slide_keys);
}

std::expected<Finished, tolvaml::TolvamlErrors> record_intent(std::string_view package,
                                                             const tolvaml::Document& document,
                                                             Projection projection) {
  // projection is only read here and moved afterwards, so add_intent must run before
  // finish_inspection takes it.
  auto written = add_intent(package, document, projection);
  if (!written) return std::unexpected(std::move(written.error()));
  // The record changes no sheet: the first read-back, finished with the record, is what
  // reading the final package again would give.
  Inspection inspection = finish_inspection(std::move(projection), written->readable);
  // The package handed on is the one holding the intent record, not the package passed in.
  return Finished{std::move(written->package), std::move(inspection)};
}

Result inspected_result(std::string_view package, Inspection inspection) {
  // record refers into inspection, whose fields are moved into result one at a time; inspection
  // must not be read afterwards.
  InspectResult& record = inspection.record;
  Result result;
  result.tolvaml = std::move(record.tolvaml);
  result.snapshot = std::move(record.snapshot);
  result.warnings = std::move(record.warnings);
  // Counts the read-back warnings before lint lines are appended. With 3 read-back warnings and 2
  // lint lines, warnings ends with 5 entries and read_back_warnings stays 3.
  result.read_back_warnings = result.warnings.size();
  // The bytes are copied because package is only a view.
  result.package.assign(package.begin(), package.end());
  result.canvases = std::move(record.canvases);
  result.assets = to_result_assets(inspection.images);
  result.sheet_keys = std::move(inspection.slide_keys);
  return result;
}

Result finished_result(std::string_view package, Inspection final_inspection,
                       const canvas::LintWaivers& waivers) {
  // Lint runs before inspected_result moves the canvases and slide keys out of final_inspection;
  // swapping these steps would lint moved-from data.
  std::vector<std::string> lint = canvas::lint_warnings(
      final_inspection.record.canvases, final_inspection.slide_keys, waivers);
  Result result = inspected_result(package, std::move(final_inspection));
  for (std::string& line : lint) result.warnings.push_back(std::move(line));
  return result;
}

canvas::Assets to_canvas_assets(const Assets& assets) {
  canvas::Assets out;
  for (const auto& [path, bytes] : assets) {
    // Each byte vector becomes a std::string holding the same bytes, under the same path.
    out.emplace(path, std::string(bytes.begin(), bytes.end()));
  }
  return out;
}

Assets to_result_assets(const canvas::Assets& assets) {
  Assets out;
  for (const auto& [path, bytes] : assets) {
    out.emplace(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }
  return out;
}

tolvaml::TolvamlErrors picture_problems(const std::vector<canvas::Canvas>& canvases,
                                        const canvas::Assets& assets) {
  tolvaml::TolvamlErrors errors;
  for (std::size_t i = 0; i < canvases.size(); ++i) {
    for (const canvas::Element& e : canvases[i].elements) {
      const auto* image = std::get_if<canvas::ImageShape>(&e.shape);
      if (!image) continue;
      // An image that loads adds nothing; a failed load yields one diagnostic carrying the
      // loader's message.
      if (auto loaded = canvas::load_image_asset(image->path, assets); !loaded) {
        // Looked up by trimmed path: an entry there means the bytes were given but are not a
        // usable picture; no entry means they were never given.
        const bool given = assets.find(base::trim(image->path)) != assets.end();
        // Named by slide and element, so the refusal lands on the <image> that needs it.
        auto error =
            tolvaml::TolvamlError::make(given ? "invalid_picture" : "missing_picture",
                                        std::move(loaded.error()))
                .with_element_id(e.id)
                .with_hint(given ? "give a PNG, JPEG, GIF or SVG picture under that path"
                                 : "give the picture's bytes in assets under the path the "
                                   "image names");
        // Diagnostics count slides from one, so canvas index 0 is slide 1.
        error.slide = i + 1;
        errors.push_back(std::move(error));
      }
    }
  }
  return errors;
}

std::expected<Result, tolvaml::TolvamlErrors> create_package(std::string_view tolvaml,
                                                             const canvas::Assets& assets,
                                                             const PackageFormat& format) {
  auto compiled = compile_text(tolvaml);
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  const canvas::LintWaivers waivers = lint_waivers(compiled->document);
  // Lint is checked before pictures, so a document with both kinds of problem reports only its
  // lint findings.
  if (auto blocking = blocking_findings(compiled->canvases, waivers); !blocking.empty()) {
    return std::unexpected(std::move(blocking));
  }
  // Every image in every canvas is checked, and write is reached only when each one loads.
  if (auto missing = picture_problems(compiled->canvases, assets); !missing.empty()) {
    return std::unexpected(std::move(missing));
  }
  auto written = format.write(compiled->canvases, assets);
  if (!written) {
    // The writer's single error string becomes a one-entry list holding a validation_error.
    return std::unexpected(tolvaml::TolvamlErrors{tolvaml::validation_error(written.error())});
  }
  // The fresh package is read back with the format's own reader; the intent record is built
  // against this projection.
  auto first = format.project(*written);
  if (!first) return std::unexpected(std::move(first.error()));
  auto finished = record_intent(*written, compiled->document, std::move(*first));
  if (!finished) return std::unexpected(std::move(finished.error()));
  // Warnings use the same waivers that let waived findings through the blocking check.
  return finished_result(finished->package, std::move(finished->inspection), waivers);
}

std::expected<Result, tolvaml::TolvamlErrors> create_pptx(std::string_view tolvaml,
                                                          const canvas::Assets& assets) {
  // Pairs the PPTX writer with its reader once, for every call.
  static constexpr PackageFormat kPptx{office::write_pptx, project_pptx};
  return create_package(tolvaml, assets, kPptx);
}

}  // namespace tolva::pipeline
