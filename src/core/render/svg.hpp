#pragma once
// The drawing of one canvas as a list of paint operations, written as SVG text by one
// function and painted with cairo by the PNG renderer, so that the preview and the SVG
// agree by construction.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "canvas/asset.hpp"
#include "canvas/model.hpp"

namespace tolva::canvas {

// Opaque grey levels and the two pure colours of the drawing.
struct Colour {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Colour&) const = default;
};
inline constexpr Colour kBlack{0, 0, 0};
inline constexpr Colour kWhite{255, 255, 255};
constexpr Colour grey(std::uint8_t level) { return {level, level, level}; }

// The white page rectangle at the origin.
struct PageOp {
  double width = 0, height = 0;
};

// A full-length overlay grid line: vertical at x = pos from 0 to length, or horizontal
// at y = pos.
struct GridLineOp {
  bool vertical = true;
  double pos = 0;
  double length = 0;
  Colour colour;
};

struct RectOp {
  double x = 0, y = 0, w = 0, h = 0;
  bool filled = false;  // filled with fill, otherwise unfilled
  Colour fill;
  Colour stroke;
  double stroke_width = 1;
  bool dashed = false;  // "4 3"
};

struct EllipseOp {
  double cx = 0, cy = 0, rx = 0, ry = 0;
};

// An open black line, one point wide.
struct PolylineOp {
  std::vector<Point> points;
  bool dashed = false;  // "4 3"
};

// A black arrowhead: tip, then the two base corners; filled, or open as two strokes
// meeting at the tip.
struct ArrowheadOp {
  std::array<Point, 3> points;
  bool open = false;
};

enum class TextAnchor : std::uint8_t { Start, Middle, End };

struct TextOp {
  double x = 0, y = 0;  // y is the baseline
  double size = 12;
  bool bold = false;
  TextAnchor anchor = TextAnchor::Start;
  bool underline = false;
  Colour colour;
  std::string text;  // as given; the SVG writer escapes it
};

// A picture fitted into its frame, centred, keeping its aspect ratio.
struct ImageOp {
  double x = 0, y = 0, w = 0, h = 0;
  ImageAsset asset;
};

using DrawOp =
    std::variant<PageOp, GridLineOp, RectOp, EllipseOp, PolylineOp, ArrowheadOp, TextOp, ImageOp>;

struct Drawing {
  double width = 0, height = 0;  // page size in points
  std::vector<DrawOp> ops;       // in painting order
};

// The paint operations of a canvas, with or without the review overlay (half-inch grid,
// column letters, row numbers, the one-inch margin and the element ids). Images that
// cannot be loaded become dashed placeholder rectangles; unroutable connects are skipped.
Drawing draw_canvas(const Canvas& canvas, const Assets& assets, bool overlay);

// The SVG document of a drawing: one line, no XML declaration. Text names no family
// unless font_family is given, which then goes on the root element (for documents shown
// outside the engine, whose viewers have their own default family).
std::string drawing_svg(const Drawing& drawing, std::string_view font_family = {});

// draw_canvas written as SVG.
std::string render_svg(const Canvas& canvas, const Assets& assets, bool overlay,
                       std::string_view font_family = {});

// The family list named by SVG documents handed to callers: the embedded face, then the
// face Office documents name, which has the same advances.
inline constexpr std::string_view kSvgFontFamily =
    "Liberation Sans Narrow, Arial Narrow, sans-serif";

// Spreadsheet name of a zero-based column: A ... Z, AA, AB, ...
std::string column_name(std::uint64_t column);

// The text an SVG renderer shows for a text node: control characters that XML cannot
// carry dropped, line breaks removed, tabs turned into spaces, leading and trailing
// spaces stripped and runs of spaces collapsed.
std::string displayed_text(std::string_view text);

}  // namespace tolva::canvas
