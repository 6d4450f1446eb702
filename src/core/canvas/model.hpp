#pragma once
// The drawing model every stage after reading shares: one sheet as positioned geometry
// in points, origin top-left, y growing downwards.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tolva::canvas {

// Variant order is the stored index.
enum class Paper : std::uint8_t { LetterPortrait, LetterLandscape, A4Portrait, A4Landscape };
enum class Route : std::uint8_t { Elbow, Straight };
enum class Align : std::uint8_t { Start, Middle };
enum class VAlign : std::uint8_t { Top, Middle, Bottom };
enum class Side : std::uint8_t { Left, Right, Top, Bottom };

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct BoxShape {
  double x = 0, y = 0, w = 0, h = 0;
  std::optional<std::string> label;
  Align label_align = Align::Start;
  VAlign label_valign = VAlign::Top;
  bool label_align_explicit = false;
  bool label_valign_explicit = false;
  bool dashed = false;
  bool bold = false;
  bool operator==(const BoxShape&) const = default;
};

struct EllipseShape {
  double x = 0, y = 0, w = 0, h = 0;
  std::optional<std::string> label;
  bool operator==(const EllipseShape&) const = default;
};

struct ConnectShape {
  std::string from;
  std::string to;
  Route route = Route::Elbow;
  bool arrow_start = false;
  bool arrow_end = false;
  bool operator==(const ConnectShape&) const = default;
};

struct ConnectorShape {
  std::vector<Point> points;
  bool arrow_start = false;
  bool arrow_end = false;
  // A return drawn as drafters draw one: dashed, with open arrowheads.
  bool dashed = false;
  bool open_arrows = false;
  bool operator==(const ConnectorShape&) const = default;
};

struct TextShape {
  double x = 0, y = 0;  // y is the baseline
  std::string text;
  bool bold = false;
  Align anchor = Align::Start;
  double font_size_pt = 12;
  bool underline = false;
  bool operator==(const TextShape&) const = default;
};

struct ImageShape {
  double x = 0, y = 0, w = 0, h = 0;
  std::string path;
  bool operator==(const ImageShape&) const = default;
};

// Alternative order is the variant index: box, ellipse, connect, connector, text, image.
using Shape =
    std::variant<BoxShape, EllipseShape, ConnectShape, ConnectorShape, TextShape, ImageShape>;

struct Element {
  std::string id;
  Shape shape;
  bool operator==(const Element&) const = default;
};

struct Canvas {
  std::uint32_t version = 1;
  std::optional<std::string> figure;
  Paper paper = Paper::LetterPortrait;
  std::vector<Element> elements;
  bool operator==(const Canvas&) const = default;
};

struct PageSize {
  double width;
  double height;
};

inline constexpr double kPageWidths[4] = {612.0, 792.0, 595.275590551, 841.88976378};
inline constexpr double kPageHeights[4] = {792.0, 612.0, 841.88976378, 595.275590551};

constexpr PageSize page_size(Paper p) {
  const auto i = static_cast<std::size_t>(p);
  return {kPageWidths[i], kPageHeights[i]};
}

// Spellings used by the JSON form.
const char* paper_name(Paper p);   // "letterportrait", ...
const char* route_name(Route r);   // "elbow", "straight"
const char* align_name(Align a);   // "start", "middle"
const char* valign_name(VAlign v); // "top", "middle", "bottom"
const char* side_name(Side s);     // "left", "right", "top", "bottom"
const char* kind_name(const Shape& s);  // "box", "ellipse", ...

}  // namespace tolva::canvas
