#include "pipeline/render.hpp"

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "canvas/asset.hpp"
#include "canvas/json.hpp"
#include "pipeline/memo.hpp"
#include "render/pdf.hpp"
#include "render/png.hpp"
#include "render/svg.hpp"

namespace tolva::pipeline {
namespace {


canvas::Assets images_of(const Result& result) {
  canvas::Assets assets;
  for (const auto& [path, bytes] : result.assets) {
    assets.emplace(path, std::string(bytes.begin(), bytes.end()));
  }
  return assets;
}

bool in_range(const Result& result, std::uint64_t slide) {
  return slide != 0 && slide <= result.canvases.size();
}

std::string out_of_range(const Result& result, std::uint64_t slide) {
  return slide_range_message(slide, result.canvases.size());
}

}  // namespace

std::string slide_range_message(std::uint64_t slide, std::uint64_t count) {
  const std::string has = count == 0   ? "has no slides"
                          : count == 1 ? "has 1 slide"
                                       : fmt::format("has {} slides", count);
  if (slide == 0) return "slides are numbered from 1; the drawing " + has;
  return fmt::format("slide {} does not exist: the drawing {}", slide, has);
}

std::expected<std::vector<std::uint8_t>, std::string> render_result_png(const Result& result,
                                                                        std::uint64_t slide,
                                                                        std::uint32_t dpi,
                                                                        bool overlay) {
  if (!in_range(result, slide)) return std::unexpected(out_of_range(result, slide));
  // A drafting tool draws every slide again after each edit; most of them did not change.
  const canvas::Canvas& drawn = result.canvases[slide - 1];
  if (!memo_enabled()) return canvas::render_png(drawn, dpi, images_of(result), overlay);
  const base::Sha256Digest canvas_key = canvas::exact_digest(drawn);
  // Only the pictures the slide shows go into the key: a result may carry many large ones.
  std::set<std::string_view> shown;
  for (const canvas::Element& e : drawn.elements) {
    if (const auto* image = std::get_if<canvas::ImageShape>(&e.shape)) shown.insert(image->path);
  }
  CallKey key("png");
  key.add(std::span<const std::uint8_t>(canvas_key)).add(std::to_string(dpi)).add(overlay ? "overlay" : "clean");
  for (const std::string_view path : shown) {
    const auto it = result.assets.find(std::string(path));
    key.add(path).add(it == result.assets.end() ? "missing" : "present");
    if (it != result.assets.end()) key.add(it->second);
  }
  const base::Sha256Digest digest = key.finish();
  if (auto hit = memo_find_preview(digest)) return std::move(*hit);
  auto png = canvas::render_png(drawn, dpi, images_of(result), overlay);
  if (png) memo_store_preview(digest, *png);
  return png;
}

std::expected<std::string, std::string> render_result_svg(const Result& result,
                                                          std::uint64_t slide, bool overlay) {
  if (!in_range(result, slide)) return std::unexpected(out_of_range(result, slide));
  return canvas::render_svg(result.canvases[slide - 1], images_of(result), overlay,
                            canvas::kSvgFontFamily);
}

std::expected<std::vector<std::uint8_t>, std::string> render_result_pdf(const Result& result,
                                                                        bool overlay) {
  return canvas::render_pdf(result.canvases, images_of(result), overlay);
}

}  // namespace tolva::pipeline
