/*
 * Turns a canvas into an ordered list of paint operations, then writes that list out as one line
 * of SVG. draw_canvas emits the page background first, then the optional overlay grid, then each
 * element's operations in canvas order, and finally, on top, the optional id labels. route_canvas
 * runs once, and its routes serve both the connect lines and the placement of the connect id
 * labels. drawing_svg turns each operation into one SVG element through write_op, with no
 * separators between them. Coordinates inside elements always carry two decimals, while page
 * sizes, full-length line ends and font sizes use the shortest form.
 */
#include "render/svg.hpp"

#include "lint/lint.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <string_view>

#include "base/number.hpp"
#include "base/text.hpp"
#include "base/xml_escape.hpp"
#include "route/route.hpp"
#include "canvas/text_metrics.hpp"

namespace tolva::canvas {

namespace {

// Overlay grid indices alternate: odd multiples of kGrid are drawn in the lighter half-inch grey
// and even multiples in the inch grey, since two steps make 72 pt.
constexpr double kGrid = 36;    // half an inch
constexpr double kMargin = 72;  // one inch
constexpr double kOverlayTextSize = 7;
constexpr Colour kHalfInchGrey = grey(224);
constexpr Colour kInchGrey = grey(194);
constexpr Colour kMarginGrey = grey(184);
constexpr Colour kOverlayTextGrey = grey(115);

// Boxes drawn opaque so that the lifelines behind message labels are hidden.
bool is_filled_box(std::string_view id) {
  // The prefix is optional, so "tolva:_layout-msgbox-3" and "_layout-msgbox-3" both match;
  // "msgbox-1" does not.
  if (base::starts_with(id, "tolva:")) id.remove_prefix(6);
  return base::starts_with(id, "_layout-msgbox-") || base::starts_with(id, "_layout-msg-backing-");
}

// t = 0 gives a and t = 1 gives b.
Point lerp(Point a, Point b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// Replaces the tip end of the path by the arrowhead's base and returns the arrowhead, or
// nothing when the last segment has no direction.
std::optional<ArrowheadOp> cut_arrowhead(Point& tip_slot, Point prev, bool open) {
  // The head is d - 0.5 long, clamped to [0, 6], so even a very short segment keeps 0.5 pt of
  // line: for a 4 pt segment, a = 3.5 and the base lands 0.5 pt from the previous point. The
  // half-width is 2 for filled heads and 3 for open ones.
  const Point tip = tip_slot;
  const double dx = tip.x - prev.x;
  const double dy = tip.y - prev.y;
  const double d = std::hypot(dx, dy);
  // The negated test also rejects NaN lengths, not only zero-length segments.
  if (!(d >= 1e-9)) return std::nullopt;
  const Point u{dx / d, dy / d};
  const double a = std::min(std::max(d - 0.5, 0.0), 6.0);
  const Point base{tip.x - a * u.x, tip.y - a * u.y};
  // An open head is two strokes only: the line runs on to the tip between them.
  const Point n = open ? Point{-3 * u.y, 3 * u.x} : Point{-2 * u.y, 2 * u.x};
  // Only a filled head pulls the line back to its base, so the stroke does not poke through the
  // solid triangle.
  if (!open) tip_slot = base;
  return ArrowheadOp{
      {tip, Point{base.x + n.x, base.y + n.y}, Point{base.x - n.x, base.y - n.y}}, open};
}

// The points are taken by value because the arrowhead cuts move their ends. Paths with fewer than
// two points draw nothing, not even heads.
void add_path(std::vector<DrawOp>& ops, std::vector<Point> points, bool arrow_start,
              bool arrow_end, bool dashed = false, bool open = false) {
  if (points.size() < 2) return;
  std::optional<ArrowheadOp> end_head;
  std::optional<ArrowheadOp> start_head;
  // The end is cut first, so a start head is measured from the already shortened line. For 100 to
  // 120 with both heads: the end base lands at 114, then the start segment runs from 100 to 114
  // and its base lands at 106.
  if (arrow_end) end_head = cut_arrowhead(points.back(), points[points.size() - 2], open);
  if (arrow_start) start_head = cut_arrowhead(points.front(), points[1], open);
  // The heads are pushed after the line, so they paint over it.
  ops.emplace_back(PolylineOp{std::move(points), dashed});
  if (end_head) ops.emplace_back(*end_head);
  if (start_head) ops.emplace_back(*start_head);
}

// Positions and lines come from label_lines; every label is 12 pt black, bold and centred only as
// that layout says.
void add_label(std::vector<DrawOp>& ops, const Element& element) {
  const LabelLayout layout = label_lines(element);
  for (const LabelLine& line : layout.lines) {
    ops.emplace_back(TextOp{line.x, line.baseline, 12, layout.bold,
                            layout.centred ? TextAnchor::Middle : TextAnchor::Start, false, kBlack,
                            line.text});
  }
}

// A size of zero or below falls back to 12 pt.
double text_size(const TextShape& text) { return text.font_size_pt > 0 ? text.font_size_pt : 12; }

// The point halfway along a polyline, or its first point when it has no length.
Point halfway(const std::vector<Point>& points) {
  double total = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    total += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
  }
  if (!(total >= 1e-9)) return points.front();
  double left = total / 2;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const double len = std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
    if (left <= len && len > 0) return lerp(points[i - 1], points[i], left / len);
    left -= len;
  }
  return points.back();
}

void add_overlay_grid(std::vector<DrawOp>& ops, double W, double H) {
  // On a letter page 612 / 36 is exactly 17 columns and 792 / 36 is 22 rows, so there are 18
  // vertical lines (indices 0 to 17) and 23 horizontal ones.
  const auto columns = static_cast<std::uint64_t>(std::ceil(W / kGrid));
  const auto rows = static_cast<std::uint64_t>(std::ceil(H / kGrid));
  auto vertical = [&](std::uint64_t i, Colour c) {
    // The cap keeps the last line on the page when the final cell is partial. On A4, 17 x 36 = 612
    // exceeds the width of about 595.28, so that line is drawn at the page edge.
    ops.emplace_back(GridLineOp{true, std::min(static_cast<double>(i) * kGrid, W), H, c});
  };
  auto horizontal = [&](std::uint64_t j, Colour c) {
    ops.emplace_back(GridLineOp{false, std::min(static_cast<double>(j) * kGrid, H), W, c});
  };
  // Half-inch lines first so that the inch lines stay visible where they cross.
  for (std::uint64_t i = 1; i <= columns; i += 2) vertical(i, kHalfInchGrey);
  for (std::uint64_t j = 1; j <= rows; j += 2) horizontal(j, kHalfInchGrey);
  for (std::uint64_t i = 0; i <= columns; i += 2) vertical(i, kInchGrey);
  for (std::uint64_t j = 0; j <= rows; j += 2) horizontal(j, kInchGrey);

  auto label = [&](double x, double y, TextAnchor anchor, std::string text) {
    ops.emplace_back(
        TextOp{x, y, kOverlayTextSize, false, anchor, false, kOverlayTextGrey, std::move(text)});
  };
  // Column letters sit at each cell's centre, 18 pt in, both at the top and just above the bottom
  // edge.
  for (std::uint64_t c = 0; c < columns; ++c) {
    const double x = static_cast<double>(c) * kGrid + 18;
    label(x, 9, TextAnchor::Middle, column_name(c));
    label(x, H - 3, TextAnchor::Middle, column_name(c));
  }
  for (std::uint64_t r = 0; r < rows; ++r) {
    // Row numbers are one-based and appear on both sides: left-anchored 2 pt in from the left, and
    // end-anchored 2 pt in from the right.
    const double y = static_cast<double>(r) * kGrid + 21.5;
    label(2, y, TextAnchor::Start, fmt::format("{}", r + 1));
    label(W - 2, y, TextAnchor::End, fmt::format("{}", r + 1));
  }
  // The dashed margin frame is pushed last, so it sits above the grid lines.
  ops.emplace_back(RectOp{kMargin, kMargin, W - 2 * kMargin, H - 2 * kMargin, false, kWhite,
                          kMarginGrey, 0.5, true});
}

// A connect with a non-empty route is labelled 2 pt right of and 2 pt above the route's halfway
// point; the label uses the full route, not the line shortened by arrowheads. Every other element,
// including a connect with no route, is labelled from element_bounds.
void add_id_labels(std::vector<DrawOp>& ops, const Canvas& canvas, const RouteResult& routes) {
  for (const Element& element : canvas.elements) {
    Point at;
    const auto route = std::holds_alternative<ConnectShape>(element.shape)
                           ? routes.routes.find(element.id)
                           : routes.routes.end();
    if (route != routes.routes.end() && !route->second.empty()) {
      const Point mid = halfway(route->second);
      at = {mid.x + 2, mid.y - 2};
    } else {
      const RouteRect b = element_bounds(element, routes);
      // The label sits 2 pt above the top edge unless that edge is above y = 10, in which case it
      // goes 8 pt below the top so it stays on the page.
      at = {b.x + 1, b.y >= 10 ? b.y - 2 : b.y + 8};
    }
    ops.emplace_back(TextOp{at.x, at.y, kOverlayTextSize, false, TextAnchor::Start, false,
                            kOverlayTextGrey, element.id});
  }
}

// Two decimals inside elements.
std::string num(double v) { return base::format_fixed(v, 2); }

// Shortest form without a trailing ".0": page sizes, full-length line ends, font sizes.
std::string shortest(double v) {
  std::string s = base::format_shortest(v);
  // For example, a value formatted as "612.0" becomes "612", while "10.5" is kept.
  if (base::ends_with(s, ".0")) s.resize(s.size() - 2);
  return s;
}

// Lower-case, two digits per channel: grey(224) gives #e0e0e0.
std::string hex(Colour c) { return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b); }

void write_op(std::string& out, const DrawOp& op) {
  std::visit(
      [&](const auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, PageOp>) {
          const std::string w = shortest(o.width), h = shortest(o.height);
          fmt::format_to(std::back_inserter(out),
                         "<rect x=\"0\" y=\"0\" width=\"{}\" height=\"{}\" fill=\"#ffffff\"/>", w,
                         h);
        } else if constexpr (std::is_same_v<T, GridLineOp>) {
          // A grid line's position uses two decimals but its length uses the shortest form, which
          // is why the output reads x1="36.00" next to y2="792".
          const std::string pos = num(o.pos), len = shortest(o.length);
          if (o.vertical) {
            fmt::format_to(std::back_inserter(out),
                           "<line x1=\"{0}\" y1=\"0\" x2=\"{0}\" y2=\"{1}\" stroke=\"{2}\" "
                           "stroke-width=\"0.5\"/>",
                           pos, len, hex(o.colour));
          } else {
            fmt::format_to(std::back_inserter(out),
                           "<line x1=\"0\" y1=\"{0}\" x2=\"{1}\" y2=\"{0}\" stroke=\"{2}\" "
                           "stroke-width=\"0.5\"/>",
                           pos, len, hex(o.colour));
          }
        } else if constexpr (std::is_same_v<T, RectOp>) {
          // An unfilled rect is written with fill="none", ignoring its fill colour.
          fmt::format_to(std::back_inserter(out),
                         "<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"{}\" "
                         "stroke=\"{}\" stroke-width=\"{}\"{}/>",
                         num(o.x), num(o.y), num(o.w), num(o.h),
                         o.filled ? hex(o.fill) : std::string("none"), hex(o.stroke),
                         shortest(o.stroke_width), o.dashed ? " stroke-dasharray=\"4 3\"" : "");
        } else if constexpr (std::is_same_v<T, EllipseOp>) {
          fmt::format_to(std::back_inserter(out),
                         "<ellipse cx=\"{}\" cy=\"{}\" rx=\"{}\" ry=\"{}\" fill=\"none\" "
                         "stroke=\"#000000\" stroke-width=\"1\"/>",
                         num(o.cx), num(o.cy), num(o.rx), num(o.ry));
        } else if constexpr (std::is_same_v<T, PolylineOp>) {
          // Points are written as space-separated "x,y" pairs.
          out += "<polyline points=\"";
          for (std::size_t i = 0; i < o.points.size(); ++i) {
            if (i > 0) out += ' ';
            out += num(o.points[i].x);
            out += ',';
            out += num(o.points[i].y);
          }
          out += "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"";
          out += o.dashed ? " stroke-dasharray=\"4 3\"/>" : "/>";
        } else if constexpr (std::is_same_v<T, ArrowheadOp>) {
          // An open head is stroked from one base corner through the tip to the other, so the two
          // strokes meet at the tip; the filled polygon lists the tip first.
          if (o.open) {
            fmt::format_to(std::back_inserter(out),
                           "<polyline points=\"{},{} {},{} {},{}\" fill=\"none\" "
                           "stroke=\"#000000\" stroke-width=\"1\"/>",
                           num(o.points[1].x), num(o.points[1].y), num(o.points[0].x),
                           num(o.points[0].y), num(o.points[2].x), num(o.points[2].y));
            return;
          }
          fmt::format_to(std::back_inserter(out),
                         "<polygon points=\"{},{} {},{} {},{}\" fill=\"#000000\"/>",
                         num(o.points[0].x), num(o.points[0].y), num(o.points[1].x),
                         num(o.points[1].y), num(o.points[2].x), num(o.points[2].y));
        } else if constexpr (std::is_same_v<T, TextOp>) {
          // Start emits no attribute, relying on SVG's default anchor.
          const char* anchor = o.anchor == TextAnchor::Middle ? " text-anchor=\"middle\""
                               : o.anchor == TextAnchor::End  ? " text-anchor=\"end\""
                                                              : "";
          // The attribute order is fixed (size, weight, anchor, decoration, fill), and the tests
          // compare whole strings.
          fmt::format_to(std::back_inserter(out),
                         "<text x=\"{}\" y=\"{}\" font-size=\"{}\"{}{}{} fill=\"{}\">", num(o.x),
                         num(o.y), shortest(o.size), o.bold ? " font-weight=\"bold\"" : "",
                         anchor, o.underline ? " text-decoration=\"underline\"" : "",
                         hex(o.colour));
          // Only the text content is escaped: "a<b&c" is written as "a&lt;b&amp;c".
          base::append_xml_escaped(out, o.text);
          out += "</text>";
        } else if constexpr (std::is_same_v<T, ImageOp>) {
          fmt::format_to(std::back_inserter(out),
                         "<image x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" href=\"", num(o.x),
                         num(o.y), num(o.w), num(o.h));
          // The data URL is escaped because it becomes an attribute value.
          base::append_xml_escaped(out, image_data_url(o.asset));
          out += "\" preserveAspectRatio=\"xMidYMid meet\"/>";
        }
      },
      op);
}

}  // namespace

// Bijective base 26: digits are produced least significant first and then reversed, and the "- 1"
// accounts for there being no zero digit. For 27: 27 % 26 = 1 gives 'B', then 27 / 26 - 1 = 0
// gives 'A', so the result is "AB". For 702: 'A', then 26 gives 'A', then 0 gives 'A', so the
// result is "AAA".
std::string column_name(std::uint64_t column) {
  std::string reversed;
  for (;;) {
    reversed += static_cast<char>('A' + column % 26);
    if (column < 26) break;
    column = column / 26 - 1;
  }
  return {reversed.rbegin(), reversed.rend()};
}

std::string displayed_text(std::string_view text) {
  std::string out;
  bool pending_space = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const base::Decoded d = base::decode_utf8(text, pos);
    // Advances by the decoded sequence's length, so multi-byte characters are copied whole.
    pos += d.len;
    const char32_t cp = d.cp;
    // XML drops what it cannot carry; line breaks vanish and tabs become spaces.
    if (cp == U'\n' || cp == U'\r') continue;
    if ((cp < 0x20 && cp != U'\t') || cp == 0xFFFE || cp == 0xFFFF) continue;
    if (cp == U' ' || cp == U'\t') {
      // A space only becomes pending once something has been written, which drops leading spaces.
      // A pending space is flushed only before a later character, so trailing spaces vanish and
      // any run of spaces collapses to one.
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    base::append_utf8(out, cp);
  }
  return out;
}

Drawing draw_canvas(const Canvas& canvas, const Assets& assets, bool overlay) {
  const auto [W, H] = page_size(canvas.paper);
  Drawing drawing{W, H, {}};
  auto& ops = drawing.ops;
  ops.emplace_back(PageOp{W, H});
  // The grid is pushed before the elements, so every element paints over it.
  if (overlay) add_overlay_grid(ops, W, H);

  const RouteResult routes = route_canvas(canvas);
  for (const Element& element : canvas.elements) {
    std::visit(
        [&](const auto& s) {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, BoxShape>) {
            // Only the generated message boxes are opaque white; every other box is unfilled, so
            // whatever lies behind it shows through.
            const bool filled = is_filled_box(element.id);
            ops.emplace_back(RectOp{s.x, s.y, s.w, s.h, filled, kWhite, kBlack, 1, s.dashed});
            add_label(ops, element);
          } else if constexpr (std::is_same_v<T, EllipseShape>) {
            // The ellipse is inscribed in the box: 300, 200, 100 x 50 gives centre 350, 225 and
            // radii 50, 25.
            ops.emplace_back(EllipseOp{s.x + s.w / 2, s.y + s.h / 2, s.w / 2, s.h / 2});
            add_label(ops, element);
          } else if constexpr (std::is_same_v<T, ConnectShape>) {
            const auto it = routes.routes.find(element.id);
            // A connect with no route draws nothing. Connect paths are always solid with filled
            // heads, because the dashed and open defaults are used.
            if (it != routes.routes.end()) add_path(ops, it->second, s.arrow_start, s.arrow_end);
          } else if constexpr (std::is_same_v<T, ConnectorShape>) {
            add_path(ops, s.points, s.arrow_start, s.arrow_end, s.dashed, s.open_arrows);
          } else if constexpr (std::is_same_v<T, TextShape>) {
            // Hard lines one below the other, from the first line's baseline at y.
            const double step = text_metrics(s.bold, text_size(s)).line_height;
            double baseline = s.y;
            for (const std::string_view line : base::split_lines(s.text)) {
              if (!line.empty()) ops.emplace_back(TextOp{s.x, baseline, text_size(s), s.bold,
                                      s.anchor == Align::Middle ? TextAnchor::Middle
                                                                : TextAnchor::Start,
                                      s.underline, kBlack, std::string(line)});
              baseline += step;
            }
          } else if constexpr (std::is_same_v<T, ImageShape>) {
            auto asset = load_image_asset(s.path, assets);
            if (asset) {
              ops.emplace_back(ImageOp{s.x, s.y, s.w, s.h, std::move(*asset)});
            } else {
              // An image that fails to load becomes an unfilled, dashed frame of the same size.
              ops.emplace_back(RectOp{s.x, s.y, s.w, s.h, false, kWhite, kBlack, 1, true});
            }
          }
        },
        element.shape);
  }

  // The id labels come last so they paint over everything else.
  if (overlay) add_id_labels(ops, canvas, routes);
  return drawing;
}

std::string drawing_svg(const Drawing& drawing, std::string_view font_family) {
  std::string out;
  // Only a capacity hint: 4096 bytes plus 120 per operation.
  out.reserve(4096 + drawing.ops.size() * 120);
  const std::string w = shortest(drawing.width), h = shortest(drawing.height);
  // The viewBox matches width and height, so one user unit equals one point.
  fmt::format_to(std::back_inserter(out),
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" "
                 "viewBox=\"0 0 {0} {1}\"",
                 w, h);
  // An empty family adds no attribute. A non-empty one is escaped, so "A&B" becomes
  // font-family="A&amp;B".
  if (!font_family.empty()) {
    out += " font-family=\"";
    out += base::xml_escape(font_family);
    out += '"';
  }
  out += '>';
  for (const DrawOp& op : drawing.ops) write_op(out, op);
  out += "</svg>";
  return out;
}

std::string render_svg(const Canvas& canvas, const Assets& assets, bool overlay,
                       std::string_view font_family) {
  return drawing_svg(draw_canvas(canvas, assets, overlay), font_family);
}

}  // namespace tolva::canvas
