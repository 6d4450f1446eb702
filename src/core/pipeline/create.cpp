#include "pipeline/create.hpp"

#include <utility>

#include "lint/lint.hpp"
#include "layout/compile.hpp"
#include "office/pptx_package.hpp"
#include "roundtrip/intent.hpp"
#include "tolvaml/reader.hpp"

namespace tolva::pipeline {

std::expected<Compiled, tolvaml::TolvamlErrors> compile_text(std::string_view tolvaml) {
  auto document = tolvaml::read_document(tolvaml);
  if (!document) return std::unexpected(std::move(document.error()));
  auto canvases = layout::compile_slides(document->slides);
  if (!canvases) return std::unexpected(std::move(canvases.error()));
  return Compiled{std::move(*document), std::move(*canvases)};
}

tolvaml::TolvamlErrors blocking_findings(const std::vector<canvas::Canvas>& canvases) {
  tolvaml::TolvamlErrors errors;
  for (std::string& line : canvas::lint_errors(canvases)) {
    errors.push_back(tolvaml::validation_error(std::move(line)));
  }
  return errors;
}

std::expected<std::string, tolvaml::TolvamlErrors> add_intent(std::string_view package,
                                                              const tolvaml::Document& document,
                                                              const Inspection& inspection) {
  return roundtrip::write_intent(package, document.slides, inspection.record.canvases,
                                 inspection.slide_keys);
}

Result finished_result(std::string package, Inspection final_inspection) {
  InspectResult& record = final_inspection.record;
  Result result;
  result.warnings = std::move(record.warnings);
  for (std::string& line : canvas::lint_warnings(record.canvases, final_inspection.slide_keys)) {
    result.warnings.push_back(std::move(line));
  }
  result.tolvaml = std::move(record.tolvaml);
  result.snapshot = std::move(record.snapshot);
  result.package.assign(package.begin(), package.end());
  result.canvases = std::move(record.canvases);
  result.assets = to_result_assets(final_inspection.images);
  return result;
}

canvas::Assets to_canvas_assets(const Assets& assets) {
  canvas::Assets out;
  for (const auto& [path, bytes] : assets) {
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

std::expected<Result, tolvaml::TolvamlErrors> create_package(std::string_view tolvaml,
                                                             const canvas::Assets& assets,
                                                             const PackageFormat& format) {
  auto compiled = compile_text(tolvaml);
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  if (auto blocking = blocking_findings(compiled->canvases); !blocking.empty()) {
    return std::unexpected(std::move(blocking));
  }
  auto written = format.write(compiled->canvases, assets);
  if (!written) {
    return std::unexpected(tolvaml::TolvamlErrors{tolvaml::validation_error(written.error())});
  }
  if (format.check) {
    if (auto checked = format.check(*written); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
  }
  auto first = format.inspect(*written);
  if (!first) return std::unexpected(std::move(first.error()));
  auto package = add_intent(*written, compiled->document, *first);
  if (!package) return std::unexpected(std::move(package.error()));
  auto final_inspection = format.inspect(*package);
  if (!final_inspection) return std::unexpected(std::move(final_inspection.error()));
  return finished_result(std::move(*package), std::move(*final_inspection));
}

std::expected<Result, tolvaml::TolvamlErrors> create_pptx(std::string_view tolvaml,
                                                          const canvas::Assets& assets) {
  static constexpr PackageFormat kPptx{office::write_pptx, check_pptx_package, inspect_pptx};
  return create_package(tolvaml, assets, kPptx);
}

}  // namespace tolva::pipeline
