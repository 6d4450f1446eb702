#include "pipeline/render.hpp"

#include "canvas/asset.hpp"
#include "render/png.hpp"

namespace tolva::pipeline {

std::expected<std::vector<std::uint8_t>, std::string> render_result_png(const Result& result,
                                                                        std::uint64_t slide,
                                                                        std::uint32_t dpi) {
  if (slide == 0 || slide > result.canvases.size()) {
    return std::unexpected("slide is out of range (one-based)");
  }
  canvas::Assets assets;
  for (const auto& [path, bytes] : result.assets) {
    assets.emplace(path, std::string(bytes.begin(), bytes.end()));
  }
  return canvas::render_png(result.canvases[slide - 1], dpi, assets);
}

}  // namespace tolva::pipeline
