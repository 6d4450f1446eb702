#pragma once
// Vector PDF of canvases: the drawing sheets as filed, one page per canvas at its paper's
// size, text kept as text in the embedded faces.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "canvas/asset.hpp"
#include "canvas/model.hpp"

namespace tolva::canvas {

using PdfBytes = std::vector<std::uint8_t>;

// One page per canvas, painted from the same drawing as the previews, with or without the
// review overlay. The same canvases always give the same bytes: the document carries no
// dates. Fails on an empty list and when cairo reports an error.
std::expected<PdfBytes, std::string> render_pdf(const std::vector<Canvas>& canvases,
                                                const Assets& assets, bool overlay);

}  // namespace tolva::canvas
