#include "pipeline/pipeline.hpp"
#include "pipeline/render.hpp"

#include <utility>

#include "tolvaml/reader.hpp"

namespace tolva::pipeline {
namespace {

tolvaml::TolvamlErrors missing(std::string message) {
  return {tolvaml::TolvamlError::make(std::string(kNotBuiltCode), std::move(message))};
}

}  // namespace

std::optional<Format> parse_format(std::string_view text) {
  if (text == "pptx") return Format::Pptx;
  if (text == "vsdx") return Format::Vsdx;
  return std::nullopt;
}

std::expected<Result, tolvaml::TolvamlErrors> create(std::string_view tolvaml,
                                                     const Assets& /*assets*/,
                                                     Format /*format*/) {
  auto document = tolvaml::read_document(tolvaml);
  if (!document) return std::unexpected(std::move(document.error()));
  return std::unexpected(missing("writing packages is not built yet"));
}

std::expected<Result, tolvaml::TolvamlErrors> inspect(std::span<const std::uint8_t> /*data*/,
                                                      Format /*format*/) {
  return std::unexpected(missing("reading packages is not built yet"));
}

std::expected<Result, ReplaceError> replace(std::span<const std::uint8_t> /*data*/,
                                            std::string_view /*tolvaml*/,
                                            std::string_view /*expected_snapshot*/,
                                            const Assets& /*assets*/, Format /*format*/) {
  // Inspecting the existing package comes first, and that stage is still missing.
  return std::unexpected(ReplaceError::inspect(missing("reading packages is not built yet")));
}

std::expected<std::vector<std::uint8_t>, RenderError> render_png(const Result& result,
                                                                 std::uint64_t slide,
                                                                 std::uint32_t dpi) {
  auto png = render_result_png(result, slide, dpi);
  if (!png) return std::unexpected(RenderError{std::move(png.error())});
  return std::move(*png);
}

std::optional<std::string> not_built(const tolvaml::TolvamlErrors& errors) {
  if (errors.size() == 1 && errors.front().code == kNotBuiltCode) return errors.front().message;
  return std::nullopt;
}

std::optional<std::string> not_built(const ReplaceError& error) {
  if (const auto* e = std::get_if<ReplaceError::Inspect>(&error.value)) return not_built(e->errors);
  if (const auto* e = std::get_if<ReplaceError::Create>(&error.value)) return not_built(e->errors);
  return std::nullopt;
}

}  // namespace tolva::pipeline
