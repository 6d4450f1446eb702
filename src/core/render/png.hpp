#pragma once
// PNG previews of canvases, painted with cairo from the same drawing the SVG writer
// emits, and PNG renderings of SVG text and SVG pictures through librsvg.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/asset.hpp"
#include "canvas/model.hpp"
#include "render/svg.hpp"

namespace tolva::canvas {

inline constexpr std::uint32_t kMaxDpi = 600;

using PngBytes = std::vector<std::uint8_t>;

struct PixelSize {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  bool operator==(const PixelSize&) const = default;
};

// Pixels of a page of width by height points at dpi: each side is ceil(points × dpi/72),
// at least 1, computed in single precision.
PixelSize pixel_size(double width, double height, std::uint32_t dpi);

// A painted page: premultiplied ARGB words (cairo's layout), row by row, no padding.
struct Pixmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> argb;
};

// The canvas, with the review overlay unless asked not to, painted at dpi (1 to 600).
// Fails only on the dpi or when the pixmap cannot be allocated.
std::expected<Pixmap, std::string> paint_canvas(const Canvas& canvas, std::uint32_t dpi,
                                                const Assets& assets, bool overlay = true);

// 8-bit PNG of a pixmap in the narrowest colour type that holds its pixels exactly (grey,
// RGB, or RGBA when some pixel is not opaque); the same pixels always give the same bytes.
std::expected<PngBytes, std::string> encode_png(const Pixmap& pixmap);

// paint_canvas, then encode_png.
std::expected<PngBytes, std::string> render_png(const Canvas& canvas, std::uint32_t dpi,
                                                const Assets& assets, bool overlay = true);

// SVG text rendered over a width by height point page at dpi. External references
// (files, network) are never loaded; only data: URLs are.
std::expected<PngBytes, std::string> rasterize_svg(std::string_view svg, std::uint32_t dpi,
                                                   double width, double height);

// Where a picture shows inside a frame of width by height points: its proportions kept and
// centred, as the previews draw it; x and y are offsets from the frame's top-left corner.
// Nothing when the picture has no size of its own (an unreadable bitmap, an SVG without a
// size or a viewBox): it then fills its frame.
struct PictureFit {
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PictureFit&) const = default;
};
std::optional<PictureFit> fit_picture(const ImageAsset& asset, double width, double height);

// An SVG picture fitted into a width by height point frame (centred, aspect kept).
std::expected<PngBytes, std::string> rasterize_svg_image(std::string_view svg_bytes,
                                                         std::uint32_t dpi, double width,
                                                         double height);

}  // namespace tolva::canvas
