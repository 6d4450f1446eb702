/*
 * Turns a Canvas into the shape XML of one presentation slide. Each element gets the shape id
 * first_id plus its index, and its type picks a writer for boxes, ellipses, routed connections,
 * freeform connectors, text boxes or pictures; all of them append to one output string. Routed
 * connections become preset connectors glued to their end shapes when classify_route can match the
 * route, and freeforms otherwise. Pictures add their bytes to the slide's media list and point at
 * them by position. write_slide_shapes keeps finished results in a process-wide memo keyed by the
 * canvas digest and first_id, and bypasses it for canvases with pictures.
 */
#include "office/pptx_shapes.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <iterator>
#include <limits>
#include <memory>
#include <map>
#include <string_view>
#include <utility>
#include <variant>

#include "base/digest.hpp"
#include "base/lru_memo.hpp"
#include "base/number.hpp"
#include "base/text.hpp"
#include "base/xml_escape.hpp"
#include "render/png.hpp"
#include "route/route.hpp"
#include "canvas/json.hpp"
#include "canvas/text_metrics.hpp"

namespace tolva::canvas {

namespace {

// Shared styling in EMU and hex: every outline is kWidth wide in kColour, text runs use kFont, and
// kInset is the text inset on each side of box labels and text boxes.
constexpr std::string_view kWidth = "6350";
constexpr std::string_view kColour = "000000";
constexpr std::string_view kFont = "Arial Narrow";
constexpr std::string_view kInset = "25400";
constexpr std::uint32_t kSvgFallbackDpi = 96;

// Axis tests and corner tests of route classification.
constexpr double kAxis = 0.01;
// kCorner is the threshold for the flips of the quarter-turned bentConnector3 in classify_route,
// where kAxis decides which legs run along an axis.
constexpr double kCorner = 0.05;

// Never below 1 EMU, so a route with no width or height still gets a frame of nonzero size; a
// vertical line of zero width gets cx 1.
std::int64_t extent(double points) { return std::max<std::int64_t>(1, emu(points)); }

void append(std::string& out, std::string_view s) { out.append(s); }

// Formats straight onto the end of out, so no temporary string is built for each fragment.
template <typename... T>
void put(std::string& out, fmt::format_string<T...> f, T&&... args) {
  fmt::format_to(std::back_inserter(out), f, std::forward<T>(args)...);
}

// Shape names are the element id behind a "tolva:" prefix, XML-escaped, so an id holding quotes or
// angle brackets cannot break the attribute.
void append_name(std::string& out, const std::string& id) {
  out += "tolva:";
  base::append_xml_escaped(out, id);
}

void append_xfrm(std::string& out, double x, double y, double w, double h) {
  put(out, "<a:xfrm><a:off x=\"{}\" y=\"{}\"/><a:ext cx=\"{}\" cy=\"{}\"/></a:xfrm>", emu(x),
      emu(y), emu(w), emu(h));
}

// open picks the open "arrow" end over the filled "triangle"; head and tail are written
// independently, so either, both or neither may appear.
void append_arrows(std::string& out, bool head, bool tail, bool open = false) {
  const std::string_view type = open ? "arrow" : "triangle";
  if (head) put(out, "<a:headEnd type=\"{}\" w=\"med\" len=\"med\"/>", type);
  if (tail) put(out, "<a:tailEnd type=\"{}\" w=\"med\" len=\"med\"/>", type);
}

// sz is in hundredths of a point, as append_paragraphs passes it; "1200" is 12 pt.
void append_run(std::string& out, std::string_view sz, bool bold, bool underline,
                std::string_view text) {
  put(out, "<a:r><a:rPr lang=\"en-US\" sz=\"{}\" b=\"{}\"{} dirty=\"0\"><a:solidFill>", sz,
      bold ? '1' : '0', underline ? " u=\"sng\"" : "");
  put(out, "<a:srgbClr val=\"{}\"/></a:solidFill><a:latin typeface=\"{}\"/></a:rPr><a:t>",
      kColour, kFont);
  base::append_xml_escaped(out, text);
  append(out, "</a:t></a:r>");
}

// One paragraph per hard line of the text: a line break the author wrote is a paragraph
// break, as Enter makes it in PowerPoint, so each line keeps its own alignment and an edit
// there reads back the same. The lines of such a text stand one line height apart, as the
// preview sets them (single spacing runs wider in PowerPoint and Impress); an empty line
// keeps its height through its end-of-paragraph properties.
void append_paragraphs(std::string& out, std::string_view algn, double size, bool bold,
                       bool underline, std::string_view text) {
  // Size 12 becomes "1200"; this value sizes both runs and the end-of-paragraph properties of
  // empty lines.
  const std::string sz = fmt::format("{}", base::round_half_away(size * 100));
  const std::vector<std::string_view> lines = base::split_lines(text);
  std::string properties = fmt::format("<a:pPr algn=\"{}\"/>", algn);
  // A single line keeps the default spacing; only text with several lines gets exact line spacing,
  // in hundredths of a point, from the regular face's line height even when the text is bold.
  if (lines.size() > 1) {
    properties = fmt::format(
        "<a:pPr algn=\"{}\"><a:lnSpc><a:spcPts val=\"{}\"/></a:lnSpc></a:pPr>", algn,
        base::round_half_away(text_metrics(false, size).line_height * 100));
  }
  for (const std::string_view line : lines) {
    append(out, "<a:p>");
    append(out, properties);
    // The empty-line case only applies when there are several lines, so a single empty line still
    // goes through append_run and gets an empty run.
    if (line.empty() && lines.size() > 1) {
      put(out, "<a:endParaRPr lang=\"en-US\" sz=\"{}\" b=\"{}\" dirty=\"0\"/>", sz,
          bold ? '1' : '0');
    } else {
      append_run(out, sz, bold, underline, line);
    }
    append(out, "</a:p>");
  }
}

// An absent label writes no txBody at all, so the shape carries no text body; a present label is
// set at 12 pt.
void append_label_body(std::string& out, const std::optional<std::string>& label,
                       std::string_view anchor, std::string_view algn, bool bold) {
  if (!label) return;
  put(out,
      "<p:txBody><a:bodyPr wrap=\"square\" lIns=\"{0}\" tIns=\"{0}\" rIns=\"{0}\" bIns=\"{0}\" "
      "anchor=\"{1}\"/><a:lstStyle/>",
      kInset, anchor);
  append_paragraphs(out, algn, 12, bold, false, *label);
  append(out, "</p:txBody>");
}

// Opens an a:ln element and leaves it open, so the caller can add dash and arrow children before
// closing it with </a:ln>.
void append_outline_open(std::string& out) {
  put(out, "<a:ln w=\"{}\" cap=\"flat\"><a:solidFill><a:srgbClr val=\"{}\"/></a:solidFill>",
      kWidth, kColour);
}

// Message boxes of communication figures hide the lifelines behind them.
bool has_white_fill(std::string_view id) {
  // The prefix is stripped if present, so a bare element id and a written shape name give the same
  // answer.
  if (base::starts_with(id, "tolva:")) id.remove_prefix(6);
  return base::starts_with(id, "_layout-msgbox-") ||
         base::starts_with(id, "_layout-msg-backing-");
}

void write_box(std::string& out, std::uint64_t id, const Element& e, const BoxShape& b) {
  put(out, "<p:sp><p:nvSpPr><p:cNvPr id=\"{}\" name=\"", id);
  append_name(out, e.id);
  // descr records as 0 or 1 whether the horizontal (a) and vertical (v) label alignments were set
  // explicitly.
  put(out, "\" descr=\"tolva-label-explicit:a={},v={}\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>",
      b.label_align_explicit ? 1 : 0, b.label_valign_explicit ? 1 : 0);
  append_xfrm(out, b.x, b.y, b.w, b.h);
  append(out, "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>");
  append(out, has_white_fill(e.id) ? "<a:solidFill><a:srgbClr val=\"FFFFFF\"/></a:solidFill>"
                                   : "<a:noFill/>");
  append_outline_open(out);
  if (b.dashed) append(out, "<a:prstDash val=\"dash\"/>");
  append(out, "</a:ln></p:spPr>");
  // Top maps to "t", Middle to "ctr", and every other value to "b"; horizontally only Align::Start
  // is left-aligned, all others are centred.
  const std::string_view anchor = b.label_valign == VAlign::Top      ? "t"
                                  : b.label_valign == VAlign::Middle ? "ctr"
                                                                     : "b";
  append_label_body(out, b.label, anchor, b.label_align == Align::Start ? "l" : "ctr", b.bold);
  append(out, "</p:sp>");
}

void write_ellipse(std::string& out, std::uint64_t id, const Element& e, const EllipseShape& s) {
  put(out, "<p:sp><p:nvSpPr><p:cNvPr id=\"{}\" name=\"", id);
  append_name(out, e.id);
  append(out, "\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>");
  append_xfrm(out, s.x, s.y, s.w, s.h);
  append(out, "<a:prstGeom prst=\"ellipse\"><a:avLst/></a:prstGeom><a:noFill/>");
  append_outline_open(out);
  append(out, "</a:ln></p:spPr>");
  append_label_body(out, s.label, "ctr", "ctr", false);
  append(out, "</p:sp>");
}

// points must not be empty, since front() is read at once; both callers only pass two or more
// points.
void write_freeform(std::string& out, std::uint64_t id, const std::string& element_id,
                    const std::vector<Point>& points, bool head, bool tail, bool dashed = false,
                    bool open = false) {
  double min_x = points.front().x, max_x = min_x;
  double min_y = points.front().y, max_y = min_y;
  for (const auto& p : points) {
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
  }
  // The frame is the bounding box of the points; a straight vertical line from (10,10) to (10,50)
  // gets cx 1 and cy emu(40) = 508000.
  const auto cx = extent(max_x - min_x);
  const auto cy = extent(max_y - min_y);
  put(out, "<p:sp><p:nvSpPr><p:cNvPr id=\"{}\" name=\"", id);
  append_name(out, element_id);
  // Path width and height equal the frame extents, so path coordinates are plain EMU offsets from
  // the frame's top-left corner.
  put(out,
      "\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"{}\" y=\"{}\"/>"
      "<a:ext cx=\"{}\" cy=\"{}\"/></a:xfrm><a:custGeom><a:avLst/><a:gdLst/><a:ahLst/>"
      "<a:cxnLst/><a:rect l=\"0\" t=\"0\" r=\"{}\" b=\"{}\"/><a:pathLst><a:path w=\"{}\" "
      "h=\"{}\">",
      emu(min_x), emu(min_y), cx, cy, cx, cy, cx, cy);
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Clamping keeps every point inside the path, even where separate rounding of the offset lands
    // one EMU past the rounded extent.
    const auto px = std::clamp<std::int64_t>(emu(points[i].x - min_x), 0, cx);
    const auto py = std::clamp<std::int64_t>(emu(points[i].y - min_y), 0, cy);
    if (i == 0) {
      put(out, "<a:moveTo><a:pt x=\"{}\" y=\"{}\"/></a:moveTo>", px, py);
    } else {
      put(out, "<a:lnTo><a:pt x=\"{}\" y=\"{}\"/></a:lnTo>", px, py);
    }
  }
  append(out, "</a:path></a:pathLst></a:custGeom><a:noFill/>");
  append_outline_open(out);
  if (dashed) append(out, "<a:prstDash val=\"dash\"/>");
  append_arrows(out, head, tail, open);
  append(out, "</a:ln></p:spPr></p:sp>");
}

// adj1 of bentConnector3: where the middle segment lies, in thousandths of a percent.
std::int64_t adjustment(double fraction) {
  // Clamped to [0, 1] first, so a middle leg outside the span stays at an edge; 0.3 gives 30000.
  return base::round_half_away(std::clamp(fraction, 0.0, 1.0) * 100000);
}

}  // namespace

// Matches a route polyline to a preset connector, or returns nullopt when none fits. Two points
// are straight; three are straight when the endpoints share an axis, else bentConnector2; four are
// bentConnector3, either horizontal-vertical-horizontal or, turned a quarter,
// vertical-horizontal-vertical. Frames always span the first and last points, and flips give the
// direction.
std::optional<PresetConnector> classify_route(const std::vector<Point>& p) {
  PresetConnector c;
  const auto span = [&](const Point& a, const Point& b) {
    c.x = emu(std::min(a.x, b.x));
    c.y = emu(std::min(a.y, b.y));
    c.cx = extent(std::abs(b.x - a.x));
    c.cy = extent(std::abs(b.y - a.y));
  };
  if (p.size() == 2) {
    c.preset = "straightConnector1";
    span(p[0], p[1]);
    // The preset runs left to right and top to bottom; a route going leftward or upward sets the
    // matching flip.
    c.flip_h = p[0].x > p[1].x;
    c.flip_v = p[0].y > p[1].y;
    return c;
  }
  if (p.size() == 3) {
    const bool straight =
        std::abs(p[2].x - p[0].x) < kAxis || std::abs(p[2].y - p[0].y) < kAxis;
    c.preset = straight ? "straightConnector1" : "bentConnector2";
    span(p[0], p[2]);
    // bentConnector2 leaves horizontally; a route leaving vertically is drawn backwards.
    if (std::abs(p[1].y - p[0].y) < kAxis) {
      c.flip_h = p[0].x > p[2].x;
      c.flip_v = p[0].y > p[2].y;
    } else {
      c.flip_h = p[2].x > p[0].x;
      c.flip_v = p[2].y > p[0].y;
      // reversed tells write_connect to swap the glued ends and the arrowheads to match the route
      // drawn backwards.
      c.reversed = true;
    }
    return c;
  }
  // Routes of five or more points have no preset and end up as freeforms.
  if (p.size() != 4) return std::nullopt;
  if (std::abs(p[1].y - p[0].y) < kAxis && std::abs(p[2].x - p[1].x) < kAxis) {
    // Both outer legs would start and end at the same x, leaving no horizontal span to place the
    // middle leg in and a zero divisor below.
    if (std::abs(p[3].x - p[0].x) < kAxis) return std::nullopt;
    c.preset = "bentConnector3";
    span(p[0], p[3]);
    // The vertical leg's position as a share of the span: p0.x 0, p1.x 30, p3.x 100 gives 0.3, so
    // adj1 is 30000.
    c.adjust = adjustment((p[1].x - p[0].x) / (p[3].x - p[0].x));
    c.flip_h = p[0].x > p[3].x;
    c.flip_v = p[0].y > p[3].y;
    return c;
  }
  if (std::abs(p[1].x - p[0].x) >= kAxis) return std::nullopt;
  // The middle leg must be horizontal and the route must change y overall, which also keeps the
  // divisor of the adjustment nonzero.
  if (std::abs(p[2].y - p[1].y) >= kAxis || std::abs(p[3].y - p[0].y) < kAxis) {
    return std::nullopt;
  }
  // bentConnector3 runs horizontally; a quarter turn makes it vertical, with the frame
  // given unturned around the same centre.
  const double w = std::abs(p[3].x - p[0].x);
  const double h = std::abs(p[3].y - p[0].y);
  // Example: p0 (0,0), p3 (40,100) gives w 40, h 100 and centre (20,50); the frame becomes cx
  // emu(100), cy emu(40), offset at emu(-30), emu(30), and turning it 90 degrees about its centre
  // covers the route's box.
  const double mx = (p[0].x + p[3].x) / 2;
  const double my = (p[0].y + p[3].y) / 2;
  c.preset = "bentConnector3";
  c.rotated = true;
  c.cx = extent(h);
  c.cy = extent(w);
  c.x = emu(mx - h / 2);
  c.y = emu(my - w / 2);
  c.adjust = adjustment((p[1].y - p[0].y) / (p[3].y - p[0].y));
  // In the turned frame flipH is set when the route climbs by at least kCorner and flipV when it
  // moves right by at least kCorner; smaller moves leave the flag off.
  c.flip_h = p[0].y - p[3].y >= kCorner;
  c.flip_v = p[3].x - p[0].x >= kCorner;
  return c;
}

namespace {

// Connection site index of a side on a box (four sites) or an ellipse (eight sites).
int connection_site(Side side, bool ellipse) {
  // Box sites count 0 top, 1 left, 2 bottom, 3 right; ellipse sites 0 top, 2 left, 4 bottom, 6
  // right.
  switch (side) {
    case Side::Left: return ellipse ? 2 : 1;
    case Side::Right: return ellipse ? 6 : 3;
    case Side::Top: return 0;
    case Side::Bottom: return ellipse ? 4 : 2;
  }
  // Reached only by a Side value outside the four cases, which then glues to the top site.
  return 0;
}

// What a connection end needs from its target: the slide shape id it was given and whether its
// sites are counted as an ellipse's.
struct ShapeRef {
  std::uint64_t id;
  bool ellipse;
};

void write_connect(std::string& out, std::uint64_t id, const Element& e, const ConnectShape& c,
                   const std::vector<Point>& route, const ResolvedConnection& ends,
                   const std::map<std::string_view, ShapeRef>& refs) {
  const auto preset = classify_route(route);
  const auto from = refs.find(ends.from);
  const auto to = refs.find(ends.to);
  // Without a preset or with an end that names no element, the route is drawn as an unglued
  // freeform with filled arrowheads and no dash; a route under two points draws nothing.
  if (!preset || from == refs.end() || to == refs.end()) {
    if (route.size() >= 2) write_freeform(out, id, e.id, route, c.arrow_start, c.arrow_end);
    return;
  }
  struct Cxn {
    std::uint64_t id;
    int idx;
  };
  Cxn start{from->second.id, connection_site(ends.from_side, from->second.ellipse)};
  Cxn end{to->second.id, connection_site(ends.to_side, to->second.ellipse)};
  bool head = c.arrow_start;
  bool tail = c.arrow_end;
  // The preset is drawn from the last point back to the first, so the glued shapes and the
  // arrowheads swap too, keeping each arrowhead at the shape it belonged to.
  if (preset->reversed) {
    std::swap(start, end);
    std::swap(head, tail);
  }
  put(out, "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"{}\" name=\"", id);
  append_name(out, e.id);
  append(out, "\"");
  // Only the Straight route style is marked in descr; other route styles leave descr off.
  if (c.route == Route::Straight) append(out, " descr=\"tolva-route:straight\"");
  put(out,
      "/><p:cNvCxnSpPr><a:stCxn id=\"{}\" idx=\"{}\"/><a:endCxn id=\"{}\" idx=\"{}\"/>"
      "</p:cNvCxnSpPr><p:nvPr/></p:nvCxnSpPr><p:spPr><a:xfrm{}{}{}>",
      start.id, start.idx, end.id, end.idx, preset->rotated ? " rot=\"5400000\"" : "",
      preset->flip_h ? " flipH=\"1\"" : "", preset->flip_v ? " flipV=\"1\"" : "");
  put(out,
      "<a:off x=\"{}\" y=\"{}\"/><a:ext cx=\"{}\" cy=\"{}\"/></a:xfrm><a:prstGeom prst=\"{}\">",
      preset->x, preset->y, preset->cx, preset->cy, preset->preset);
  // Only bentConnector3 carries an adjustment; every other preset gets an empty avLst and its
  // default shape.
  if (preset->adjust) {
    put(out, "<a:avLst><a:gd name=\"adj1\" fmla=\"val {}\"/></a:avLst>", *preset->adjust);
  } else {
    append(out, "<a:avLst/>");
  }
  append(out, "</a:prstGeom><a:noFill/>");
  append_outline_open(out);
  append_arrows(out, head, tail);
  append(out, "</a:ln></p:spPr></p:cxnSp>");
}

// Text metrics per face and size, built once per slide.
class MetricsCache {
 public:
  // std::map keeps references valid across later insertions, so a returned reference stays good as
  // long as the cache does; sizes are keyed exactly, so 12 and 12.0001 measure separately.
  const TextMetrics& get(bool bold, double size) {
    auto it = cache_.find({bold, size});
    if (it == cache_.end()) {
      it = cache_.emplace(std::pair{bold, size}, text_metrics(bold, size)).first;
    }
    return it->second;
  }

 private:
  std::map<std::pair<bool, double>, TextMetrics> cache_;
};

void write_text(std::string& out, std::uint64_t id, const Element& e, const TextShape& t,
                MetricsCache& metrics) {
  // A font size of zero or below falls back to 12 pt.
  const double s = t.font_size_pt > 0 ? t.font_size_pt : 12;
  const TextExtent extent = measure_lines(metrics.get(t.bold, s), t.text);
  const double w = extent.width;
  // Slack added to the measured width, a fifth of it but at least 4 pt: width 50 gives 10.
  const double d = std::max(0.2 * w, 4.0);
  const bool middle = t.anchor == Align::Middle;
  // Middle-anchored text is centred on t.x: x 100, width 50 and slack 10 give left 68 and frame
  // width 64, spanning 68 to 132; start-anchored text begins 2 pt left of t.x with the same width.
  const double left = middle ? t.x - w / 2 - d / 2 - 2 : t.x - 2;
  const double line = 1.1475 * s;
  put(out, "<p:sp><p:nvSpPr><p:cNvPr id=\"{}\" name=\"", id);
  append_name(out, e.id);
  // The frame top is t.y less one line of 1.1475·s plus 0.2119·s, and its height is that line
  // times the number of lines; wrap and autofit are off, so the text stays as measured.
  put(out,
      "\" descr=\"{}\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm>"
      "<a:off x=\"{}\" y=\"{}\"/><a:ext cx=\"{}\" cy=\"{}\"/></a:xfrm><a:prstGeom prst=\"rect\">"
      "<a:avLst/></a:prstGeom><a:noFill/><a:ln><a:noFill/></a:ln></p:spPr><p:txBody>"
      "<a:bodyPr wrap=\"none\" lIns=\"{}\" tIns=\"0\" rIns=\"{}\" bIns=\"0\" anchor=\"t\">"
      "<a:noAutofit/></a:bodyPr><a:lstStyle/>",
      middle ? "tolva-anchor:middle" : "tolva-text:anchor=start", emu(left),
      emu(t.y - line + 0.2119 * s), emu(w + 4 + d),
      emu(line * static_cast<double>(extent.lines)), kInset, kInset);
  append_paragraphs(out, middle ? "ctr" : "l", s, t.bold, t.underline, t.text);
  append(out, "</p:txBody></p:sp>");
}

// A negative crop, in thousandths of a percent of the picture, widens the picture to its
// frame with empty bands, so that it shows at its fitted place; none when it fills the frame.
void append_letterbox(std::string& out, const PictureFit& fit, double w, double h) {
  // Example: frame width 200 with the picture fitted at x 50 and width 100 gives l and r of -50000
  // each; a band of zero is left out.
  const auto band = [](double gap, double size) {
    return -base::round_half_away(gap / size * 100000);
  };
  const std::int64_t l = band(fit.x, fit.w), r = band(w - fit.x - fit.w, fit.w);
  const std::int64_t t = band(fit.y, fit.h), b = band(h - fit.y - fit.h, fit.h);
  // A picture that fills its frame exactly writes no srcRect at all.
  if (l == 0 && r == 0 && t == 0 && b == 0) return;
  append(out, "<a:srcRect");
  if (l != 0) put(out, " l=\"{}\"", l);
  if (t != 0) put(out, " t=\"{}\"", t);
  if (r != 0) put(out, " r=\"{}\"", r);
  if (b != 0) put(out, " b=\"{}\"", b);
  append(out, "/>");
}

std::expected<void, std::string> write_image(std::string& out, std::uint64_t id,
                                             const Element& e, const ImageShape& image,
                                             const Assets& assets,
                                             std::vector<SlideMedia>& media) {
  auto asset = load_image_asset(image.path, assets);
  // A failure to load the asset fails the whole slide, carrying its message.
  if (!asset) return std::unexpected(std::move(asset.error()));
  SlideMedia medium;
  // The picture keeps its proportions, centred in its frame, as the preview shows it; the
  // frame itself is what the shape's transform holds, so it reads back unchanged.
  const auto fit = fit_picture(*asset, image.w, image.h);
  if (asset->kind == ImageKind::Svg) {
    if (!base::is_valid_utf8(asset->bytes)) return std::unexpected("SVG image is not UTF-8");
    // Without a fit the SVG is rasterised at the frame size; with one, at the fitted size.
    auto png = rasterize_svg_image(asset->bytes, kSvgFallbackDpi, fit ? fit->w : image.w,
                                   fit ? fit->h : image.h);
    if (!png) return std::unexpected("SVG fallback: " + png.error());
    medium.data.assign(png->begin(), png->end());
    // An SVG picture keeps both forms: the PNG in data as the fallback and the SVG source in svg.
    medium.svg = std::move(asset->bytes);
    medium.extension = "png";
  } else {
    medium.extension = image_extension(asset->kind);
    medium.data = std::move(asset->bytes);
  }
  const bool svg = medium.svg.has_value();
  media.push_back(std::move(medium));
  // k is the picture's 1-based position in media, and both relationship ids below are built from
  // it; every error return comes before this push, so a failed picture adds no media entry.
  const std::size_t k = media.size();

  put(out, "<p:pic><p:nvPicPr><p:cNvPr id=\"{}\" name=\"", id);
  append_name(out, e.id);
  put(out,
      "\"/><p:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></p:cNvPicPr><p:nvPr/></p:nvPicPr>"
      "<p:blipFill><a:blip r:embed=\"rIdTolvaImg{}\">",
      k);
  if (svg) {
    // The doubled braces are fmt's escape for literal braces around the extension's uri.
    put(out,
        "<a:extLst><a:ext uri=\"{{96DAC541-7B7A-43D3-8B79-37D633B846F1}}\"><asvg:svgBlip "
        "r:embed=\"rIdTolvaSvg{}\" xmlns:asvg=\"http://schemas.microsoft.com/office/drawing/"
        "2016/SVG/main\"/></a:ext></a:extLst>",
        k);
  }
  append(out, "</a:blip>");
  if (fit) append_letterbox(out, *fit, image.w, image.h);
  append(out, "<a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr>");
  append_xfrm(out, image.x, image.y, image.w, image.h);
  append(out, "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>");
  return {};
}

}  // namespace

// 12700 EMU to the point, rounded half away from zero: 1.5 pt gives 19050, -1.5 pt gives -19050.
std::int64_t emu(double points) { return base::round_half_away(points * 12700); }

namespace {

using Written = std::expected<SlideContent, std::string>;

Written write_uncached(const Canvas& canvas, std::uint32_t first_id, const Assets& assets);

// An edit leaves most sheets of a document as they were. Sheets with pictures are not
// kept: their shapes depend on the assets as well.
base::LruMemo<Written>& written() {
  // A function-local static, built on the first call; the C++ runtime makes that first
  // construction safe when threads race to it.
  static base::LruMemo<Written> instance(64, 16u << 20);
  return instance;
}

}  // namespace

// Canvases with pictures always go to write_uncached; all others are looked up in the memo first
// and stored there after writing, failures as well.
std::expected<SlideContent, std::string> write_slide_shapes(const Canvas& canvas,
                                                            std::uint32_t first_id,
                                                            const Assets& assets) {
  const bool pictures = std::ranges::any_of(
      canvas.elements, [](const Element& e) { return std::holds_alternative<ImageShape>(e.shape); });
  if (pictures) return write_uncached(canvas, first_id, assets);
  const base::Sha256Digest digest = exact_digest(canvas);
  std::string key_text(digest.begin(), digest.end());
  // first_id joins the key because every shape id in the output is derived from it; the same
  // canvas at another first_id must not reuse the XML.
  key_text += fmt::format("|{}", first_id);
  const base::Sha256Digest key = base::sha256(key_text);
  if (auto found = written().find(key)) return *found;
  Written out = write_uncached(canvas, first_id, assets);
  // The cost given to the memo is the shape XML size plus 64, or 64 for a failed write.
  written().store(key, std::make_shared<const Written>(out),
                  out ? out->shapes.size() + 64 : 64);
  return out;
}

// Passes the flag on to the memo and returns whatever its enable returns.
bool set_shape_memo_enabled(bool enabled) { return written().enable(enabled); }

namespace {

Written write_uncached(const Canvas& canvas, std::uint32_t first_id, const Assets& assets) {
  // Every connection reference names the shape id of the first element with that id.
  std::map<std::string_view, ShapeRef> refs;
  for (std::size_t i = 0; i < canvas.elements.size(); ++i) {
    const Element& e = canvas.elements[i];
    // try_emplace keeps the first element of a duplicated id; the keys view the canvas's own id
    // strings, so refs must not outlive canvas.
    refs.try_emplace(e.id, ShapeRef{first_id + std::uint64_t{i},
                                    std::holds_alternative<EllipseShape>(e.shape)});
  }
  bool has_connects = false;
  for (const auto& e : canvas.elements) {
    has_connects |= std::holds_alternative<ConnectShape>(e.shape);
  }
  std::map<std::string, std::vector<Point>> routes;
  std::map<std::string, ResolvedConnection> resolved;
  // Routing and connection resolution run only when some element is a ConnectShape, so canvases
  // without one skip that work.
  if (has_connects) {
    routes = route_canvas(canvas).routes;
    resolved = resolve_connections(canvas);
  }

  SlideContent content;
  MetricsCache metrics;
  std::string& out = content.shapes;
  for (std::size_t i = 0; i < canvas.elements.size(); ++i) {
    const Element& e = canvas.elements[i];
    // Ids follow the element index even when an element writes nothing, so a skipped element
    // leaves a gap and later shapes keep the same ids.
    const std::uint64_t id = first_id + std::uint64_t{i};
    if (const auto* box = std::get_if<BoxShape>(&e.shape)) {
      write_box(out, id, e, *box);
    } else if (const auto* ellipse = std::get_if<EllipseShape>(&e.shape)) {
      write_ellipse(out, id, e, *ellipse);
    } else if (const auto* connect = std::get_if<ConnectShape>(&e.shape)) {
      const auto route = routes.find(e.id);
      const auto ends = resolved.find(e.id);
      // A connection with no route or no resolved ends is skipped and writes no shape.
      if (route == routes.end() || ends == resolved.end()) continue;
      write_connect(out, id, e, *connect, route->second, ends->second, refs);
    } else if (const auto* connector = std::get_if<ConnectorShape>(&e.shape)) {
      if (connector->points.size() < 2) continue;
      write_freeform(out, id, e.id, connector->points, connector->arrow_start,
                     connector->arrow_end, connector->dashed, connector->open_arrows);
    } else if (const auto* text = std::get_if<TextShape>(&e.shape)) {
      write_text(out, id, e, *text, metrics);
    } else if (const auto* image = std::get_if<ImageShape>(&e.shape)) {
      // The first picture that fails ends the whole slide with its error; shapes already written
      // are dropped with content.
      if (auto written = write_image(out, id, e, *image, assets, content.media); !written) {
        return std::unexpected(std::move(written.error()));
      }
    }
  }
  return content;
}

}  // namespace

}  // namespace tolva::canvas
