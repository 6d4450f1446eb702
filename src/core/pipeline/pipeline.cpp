#include "pipeline/pipeline.hpp"
#include "pipeline/render.hpp"

#include <utility>

#include "pipeline/create.hpp"
#include "pipeline/inspect.hpp"
#include "pipeline/replace.hpp"
#include "pipeline/vsdx_pipeline.hpp"

namespace tolva::pipeline {
namespace {

std::string_view as_text(std::span<const std::uint8_t> data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

}  // namespace

std::optional<Format> parse_format(std::string_view text) {
  if (text == "pptx") return Format::Pptx;
  if (text == "vsdx") return Format::Vsdx;
  return std::nullopt;
}

std::expected<Result, tolvaml::TolvamlErrors> create(std::string_view tolvaml,
                                                     const Assets& assets, Format format) {
  const canvas::Assets images = to_canvas_assets(assets);
  return format == Format::Pptx ? create_pptx(tolvaml, images) : create_vsdx(tolvaml, images);
}

std::expected<Result, tolvaml::TolvamlErrors> inspect(std::span<const std::uint8_t> data,
                                                      Format format) {
  auto inspection = format == Format::Pptx ? inspect_pptx(as_text(data))
                                           : inspect_vsdx(as_text(data));
  if (!inspection) return std::unexpected(std::move(inspection.error()));
  InspectResult& record = inspection->record;
  Result result;
  result.tolvaml = std::move(record.tolvaml);
  result.snapshot = std::move(record.snapshot);
  result.warnings = std::move(record.warnings);
  result.package.assign(data.begin(), data.end());
  result.canvases = std::move(record.canvases);
  result.assets = to_result_assets(inspection->images);
  return result;
}

std::expected<Result, ReplaceError> replace(std::span<const std::uint8_t> data,
                                            std::string_view tolvaml,
                                            std::string_view expected_snapshot,
                                            const Assets& assets, Format format) {
  const canvas::Assets images = to_canvas_assets(assets);
  if (format == Format::Pptx) {
    return replace_pptx(as_text(data), tolvaml, expected_snapshot, images);
  }
  return replace_vsdx(as_text(data), tolvaml, expected_snapshot, images);
}

std::expected<std::vector<std::uint8_t>, RenderError> render_png(const Result& result,
                                                                 std::uint64_t slide,
                                                                 std::uint32_t dpi,
                                                                 bool overlay) {
  auto png = render_result_png(result, slide, dpi, overlay);
  if (!png) return std::unexpected(RenderError{std::move(png.error())});
  return std::move(*png);
}

std::expected<std::string, RenderError> render_svg(const Result& result, std::uint64_t slide,
                                                   bool overlay) {
  auto svg = render_result_svg(result, slide, overlay);
  if (!svg) return std::unexpected(RenderError{std::move(svg.error())});
  return std::move(*svg);
}

std::expected<std::vector<std::uint8_t>, RenderError> render_pdf(const Result& result,
                                                                 bool overlay) {
  auto pdf = render_result_pdf(result, overlay);
  if (!pdf) return std::unexpected(RenderError{std::move(pdf.error())});
  return std::move(*pdf);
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
