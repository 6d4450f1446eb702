/*
 * Exercises the slide shape writer through its public functions: emu conversion, classify_route
 * and write_slide_shapes. Small builders make boxes, ellipses, connects and pictures, canvas_of
 * wraps them, and shapes_of writes them starting at shape id 10. shape_named then cuts one shape's
 * markup out of the concatenated string by its tolva:{id} name. Most tests compare exact DrawingML
 * or search for fragments. Picture tests also check the media list and its relationship ids, and
 * failure tests compare error text with what load_image_asset reports for the same asset.
 */
#include "office/pptx_shapes.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "canvas/text_metrics.hpp"
#include "render/png.hpp"

namespace tolva::canvas {
namespace {

// Frame fields are in points; every other box field keeps its default, so the expected markup
// shows the writer's defaults (black half-point outline, no fill, 12 pt regular label).
Element box(std::string id, double x, double y, double w, double h) {
  BoxShape b;
  b.x = x, b.y = y, b.w = w, b.h = h;
  return {std::move(id), b};
}

Element ellipse(std::string id, double x, double y, double w, double h) {
  EllipseShape e;
  e.x = x, e.y = y, e.w = w, e.h = h;
  return {std::move(id), e};
}

// from and to are element references, optionally with a site suffix such as "b1@right"; arrow_end
// defaults on, so a plain connect gets a tail arrow.
Element connect(std::string id, std::string from, std::string to, bool arrow_end = true) {
  ConnectShape c;
  c.from = std::move(from);
  c.to = std::move(to);
  c.arrow_end = arrow_end;
  return {std::move(id), c};
}

Canvas canvas_of(std::vector<Element> elements) {
  Canvas c;
  c.elements = std::move(elements);
  return c;
}

// First id 10 makes the first written shape id="10", as every expected string assumes. On failure
// the error is reported and an empty string returned, so the caller's comparison fails instead of
// dereferencing an empty expected.
std::string shapes_of(const Canvas& canvas, const Assets& assets = {}) {
  auto content = write_slide_shapes(canvas, 10, assets);
  EXPECT_TRUE(content.has_value()) << content.error();
  return content ? content->shapes : std::string();
}

// The shape that carries name="tolva:{id}", from its opening tag to its closing tag.
std::string shape_named(const std::string& shapes, const std::string& id) {
  // No shape with that name gives an empty string, which no expected markup equals.
  const auto name = shapes.find("name=\"tolva:" + id + "\"");
  if (name == std::string::npos) return {};
  // Shapes of different kinds follow one another, so each kind's nearest opening tag before the
  // name is found and the latest of them is kept; close remembers which closing tag to look for.
  std::size_t start = 0;
  std::string close;
  for (const std::string tag : {"p:sp", "p:cxnSp", "p:pic"}) {
    const auto open = shapes.rfind("<" + tag + ">", name);
    if (open != std::string::npos && open >= start) start = open, close = "</" + tag + ">";
  }
  // Shapes are not nested in this output, so the first matching closing tag after the name ends
  // the wanted shape.
  const auto end = shapes.find(close, name);
  if (end == std::string::npos) return {};
  return shapes.substr(start, end + close.size() - start);
}

// One point is 12700 EMU. 0.125 pt is 1587.5 EMU and rounds to 1588; -0.125 rounds to -1588, away
// from zero rather than upwards. 1e300 and infinities lie beyond int64 and clamp to its limits.
TEST(Emu, RoundsHalfAwayAndSaturates) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  const std::vector<std::pair<double, std::int64_t>> cases = {
      {1, 12700},
      {0.125, 1588},  // 1587.5
      {-0.125, -1588},
      {std::nan(""), 0},
      {1e300, max},
      {-1e300, min},
      {std::numeric_limits<double>::infinity(), max},
      {-std::numeric_limits<double>::infinity(), min},
  };
  for (const auto& [points, expected] : cases) EXPECT_EQ(emu(points), expected) << points;
}

// Frame 72,72 pt gives 914400 EMU; width 100 gives 1270000 and height 50 gives 635000. The label's
// <, >, & and " come out as entities. Middle and Bottom become algn="ctr" and anchor="b", dashed
// adds prstDash, and bold sets b="1". Insets 25400 are 2 pt and line width 6350 is half a point.
TEST(WriteSlideShapes, BoxWithLabel) {
  auto b = box("b1", 72, 72, 100, 50);
  auto& s = std::get<BoxShape>(b.shape);
  s.label = "Sensor <A> & \"B\"";
  s.label_align = Align::Middle;
  s.label_valign = VAlign::Bottom;
  s.label_align_explicit = true;
  s.dashed = true;
  s.bold = true;
  EXPECT_EQ(
      shapes_of(canvas_of({b})),
      "<p:sp><p:nvSpPr><p:cNvPr id=\"10\" name=\"tolva:b1\" "
      "descr=\"tolva-label-explicit:a=1,v=0\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>"
      "<a:xfrm><a:off x=\"914400\" y=\"914400\"/><a:ext cx=\"1270000\" cy=\"635000\"/></a:xfrm>"
      "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/><a:ln w=\"6350\" "
      "cap=\"flat\"><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill><a:prstDash "
      "val=\"dash\"/></a:ln></p:spPr><p:txBody><a:bodyPr wrap=\"square\" lIns=\"25400\" "
      "tIns=\"25400\" rIns=\"25400\" bIns=\"25400\" anchor=\"b\"/><a:lstStyle/><a:p><a:pPr "
      "algn=\"ctr\"/><a:r><a:rPr lang=\"en-US\" sz=\"1200\" b=\"1\" dirty=\"0\"><a:solidFill>"
      "<a:srgbClr val=\"000000\"/></a:solidFill><a:latin typeface=\"Arial Narrow\"/></a:rPr>"
      "<a:t>Sensor &lt;A&gt; &amp; &quot;B&quot;</a:t></a:r></a:p></p:txBody></p:sp>");
}

// "One\n\nTwo" becomes three paragraphs. The empty middle one has no run, only an endParaRPr with
// the same size and weight, and each paragraph repeats the 1377 spacing, in hundredths of a point.
TEST(WriteSlideShapes, LineBreaksAreParagraphsWithTheirAlignment) {
  auto b = box("b1", 72, 72, 100, 50);
  std::get<BoxShape>(b.shape).label = "One\n\nTwo";
  const std::string run =
      "<a:rPr lang=\"en-US\" sz=\"1200\" b=\"0\" dirty=\"0\"><a:solidFill><a:srgbClr "
      "val=\"000000\"/></a:solidFill><a:latin typeface=\"Arial Narrow\"/></a:rPr>";
  // Lines one line height (13.77 pt at 12 pt) apart, as the preview sets them.
  const std::string p_pr = "<a:pPr algn=\"l\"><a:lnSpc><a:spcPts val=\"1377\"/></a:lnSpc></a:pPr>";
  EXPECT_TRUE(shapes_of(canvas_of({b})).ends_with(
      "<a:lstStyle/><a:p>" + p_pr + "<a:r>" + run + "<a:t>One</a:t></a:r></a:p><a:p>" + p_pr +
      "<a:endParaRPr lang=\"en-US\" sz=\"1200\" b=\"0\" dirty=\"0\"/></a:p><a:p>" + p_pr +
      "<a:r>" + run + "<a:t>Two</a:t></a:r></a:p></p:txBody></p:sp>"))
      << shapes_of(canvas_of({b}));
  // A free text's frame holds every line and is as wide as the widest.
  TextShape t;
  // Two lines of 13.77 pt give 27.54 pt, which is the expected cy 349758. The width is the widest
  // line plus 4 pt for the two 2 pt side insets plus max(0.2 × width, 4) of slack.
  t.x = 100;
  t.y = 100;
  t.text = "a\nwide line";
  const double w = measure_text(text_metrics(false, 12), "wide line");
  const auto shapes = shapes_of(canvas_of({{"t", t}}));
  EXPECT_NE(shapes.find("<a:ext cx=\"" + std::to_string(emu(w + 4 + std::max(0.2 * w, 4.0))) +
                        "\" cy=\"349758\"/>"),
            std::string::npos)
      << shapes;
  EXPECT_NE(shapes.find("<a:t>a</a:t></a:r></a:p><a:p><a:pPr algn=\"l\"><a:lnSpc><a:spcPts "
                        "val=\"1377\"/></a:lnSpc></a:pPr><a:r>"),
            std::string::npos);
}

// An id with angle brackets is escaped inside the name attribute. An unlabelled box still carries
// the explicit-label descr with both flags 0, and its shape ends right after the outline.
TEST(WriteSlideShapes, BoxWithoutLabelHasNoTextBody) {
  const auto shapes = shapes_of(canvas_of({box("b<1>", 0, 0, 10, 10)}));
  EXPECT_NE(shapes.find("name=\"tolva:b&lt;1&gt;\" descr=\"tolva-label-explicit:a=0,v=0\""),
            std::string::npos);
  EXPECT_EQ(shapes.find("txBody"), std::string::npos);
  EXPECT_TRUE(shapes.ends_with("</a:solidFill></a:ln></p:spPr></p:sp>"));
}

// Ids starting "_layout-msgbox-" or "_layout-msg-backing-", bare or with a single "tolva:" prefix,
// are filled white. "_layout-msg-", an id without the layout prefix, and a doubled "tolva:" prefix
// keep noFill.
TEST(WriteSlideShapes, MessageBoxesAreFilledWhite) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"_layout-msgbox-m1", true},       {"tolva:_layout-msgbox-m1", true},
      {"_layout-msg-backing-2", true},   {"tolva:_layout-msg-backing-2", true},
      {"_layout-msg-3", false},          {"msgbox-1", false},
      {"tolva:tolva:_layout-msgbox-1", false},
  };
  for (const auto& [id, white] : cases) {
    const auto shapes = shapes_of(canvas_of({box(id, 0, 0, 10, 10)}));
    // The outline already has a black solidFill, so the check looks for the white colour itself.
    EXPECT_EQ(shapes.find("<a:solidFill><a:srgbClr val=\"FFFFFF\"/></a:solidFill>") !=
                  std::string::npos,
              white)
        << id;
    // White fill replaces noFill: the two never appear together and one is always present.
    EXPECT_EQ(shapes.find("<a:noFill/>") == std::string::npos, white) << id;
  }
}

// An ellipse label is centred on both axes and not bold, and, unlike a box, the shape has no descr
// attribute. 10, 20, 30, 40 pt give 127000, 254000, 381000, 508000 EMU.
TEST(WriteSlideShapes, EllipseLabelIsCentredAndRegular) {
  auto e = ellipse("e1", 10, 20, 30, 40);
  std::get<EllipseShape>(e.shape).label = "x";
  EXPECT_EQ(shapes_of(canvas_of({e})),
            "<p:sp><p:nvSpPr><p:cNvPr id=\"10\" name=\"tolva:e1\"/><p:cNvSpPr/><p:nvPr/>"
            "</p:nvSpPr><p:spPr><a:xfrm><a:off x=\"127000\" y=\"254000\"/><a:ext "
            "cx=\"381000\" cy=\"508000\"/></a:xfrm><a:prstGeom prst=\"ellipse\"><a:avLst/>"
            "</a:prstGeom><a:noFill/><a:ln w=\"6350\" cap=\"flat\"><a:solidFill><a:srgbClr "
            "val=\"000000\"/></a:solidFill></a:ln></p:spPr><p:txBody><a:bodyPr wrap=\"square\" "
            "lIns=\"25400\" tIns=\"25400\" rIns=\"25400\" bIns=\"25400\" anchor=\"ctr\"/>"
            "<a:lstStyle/><a:p><a:pPr algn=\"ctr\"/><a:r><a:rPr lang=\"en-US\" sz=\"1200\" "
            "b=\"0\" dirty=\"0\"><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill><a:latin "
            "typeface=\"Arial Narrow\"/></a:rPr><a:t>x</a:t></a:r></a:p></p:txBody></p:sp>");
}

TEST(WriteSlideShapes, EmptyTextAtDefaultSize) {
  TextShape t;
  t.x = 100;
  t.y = 100;
  t.anchor = Align::Middle;
  // A size of 0 falls back to 12 pt, written as sz="1200". The frame height 174879 is 13.77 pt,
  // one line at that size.
  t.font_size_pt = 0;
  t.underline = true;
  // W = 0, D = 4: left = 100 - 2 - 2; top = 100 - 13.77 + 2.5428; width 8.
  EXPECT_EQ(shapes_of(canvas_of({{"t1", t}})),
            "<p:sp><p:nvSpPr><p:cNvPr id=\"10\" name=\"tolva:t1\" descr=\"tolva-anchor:middle\"/>"
            "<p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"1219200\" "
            "y=\"1127415\"/><a:ext cx=\"101600\" cy=\"174879\"/></a:xfrm><a:prstGeom "
            "prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/><a:ln><a:noFill/></a:ln></p:spPr>"
            "<p:txBody><a:bodyPr wrap=\"none\" lIns=\"25400\" tIns=\"0\" rIns=\"25400\" "
            "bIns=\"0\" anchor=\"t\"><a:noAutofit/></a:bodyPr><a:lstStyle/><a:p><a:pPr "
            "algn=\"ctr\"/><a:r><a:rPr lang=\"en-US\" sz=\"1200\" b=\"0\" u=\"sng\" dirty=\"0\">"
            "<a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill><a:latin typeface=\"Arial "
            "Narrow\"/></a:rPr><a:t></a:t></a:r></a:p></p:txBody></p:sp>");
}

TEST(WriteSlideShapes, StartAnchoredTextSizedByItsFace) {
  TextShape t;
  t.x = 50;
  t.y = 200;
  t.text = "Fig. 1";
  t.bold = true;
  t.font_size_pt = 20;
  const auto shapes = shapes_of(canvas_of({{"figurenumber", t}}));
  const double w = measure_text(text_metrics(true, 20), "Fig. 1");
  const double d = std::max(0.2 * w, 4.0);
  EXPECT_NE(shapes.find("descr=\"tolva-text:anchor=start\""), std::string::npos);
  EXPECT_NE(shapes.find("<a:off x=\"609600\" y=\"" +
                        std::to_string(emu(200 - 1.1475 * 20 + 0.2119 * 20)) + "\"/><a:ext cx=\"" +
                        std::to_string(emu(w + 4 + d)) + "\" cy=\"291465\"/>"),
            std::string::npos)
      << shapes;
  EXPECT_NE(shapes.find("<a:pPr algn=\"l\"/><a:r><a:rPr lang=\"en-US\" sz=\"2000\" b=\"1\" "
                        "dirty=\"0\">"),
            std::string::npos);
  EXPECT_NE(shapes.find("<a:t>Fig. 1</a:t>"), std::string::npos);
}

// Ids follow element order: b1 10, b2 11, c1 12. A box's right site is index 3 and its left is 1.
// The route runs from (172, 97) to (272, 97), so the offset is 2184400, 1231900, the width is 100
// pt, and the zero height is written as 1 EMU. Setting Route::Straight adds the route descr.
TEST(WriteSlideShapes, StraightConnectBetweenBoxes) {
  auto c = connect("c1", "b1@right", "b2@left");
  std::get<ConnectShape>(c.shape).route = Route::Straight;
  const auto shapes = shapes_of(
      canvas_of({box("b1", 72, 72, 100, 50), box("b2", 272, 72, 100, 50), c}));
  EXPECT_NE(shapes.find("<p:cNvPr id=\"11\" name=\"tolva:b2\""), std::string::npos);
  EXPECT_EQ(shape_named(shapes, "c1"),
            "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"12\" name=\"tolva:c1\" "
            "descr=\"tolva-route:straight\"/><p:cNvCxnSpPr><a:stCxn id=\"10\" idx=\"3\"/>"
            "<a:endCxn id=\"11\" idx=\"1\"/></p:cNvCxnSpPr><p:nvPr/></p:nvCxnSpPr><p:spPr>"
            "<a:xfrm><a:off x=\"2184400\" y=\"1231900\"/><a:ext cx=\"1270000\" cy=\"1\"/>"
            "</a:xfrm><a:prstGeom prst=\"straightConnector1\"><a:avLst/></a:prstGeom><a:noFill/>"
            "<a:ln w=\"6350\" cap=\"flat\"><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill>"
            "<a:tailEnd type=\"triangle\" w=\"med\" len=\"med\"/></a:ln></p:spPr></p:cxnSp>");
}

// An ellipse numbers its sites differently from a box: its left site is index 2 where a box's is
// 1.
TEST(WriteSlideShapes, ElbowConnectToEllipseUsesEllipseSites) {
  const auto shapes = shapes_of(
      canvas_of({box("b1", 72, 72, 100, 50), ellipse("e2", 272, 72, 100, 50),
                 connect("c1", "b1@right", "e2@left")}));
  const auto c = shape_named(shapes, "c1");
  EXPECT_NE(c.find("name=\"tolva:c1\"/><p:cNvCxnSpPr><a:stCxn id=\"10\" idx=\"3\"/><a:endCxn "
                   "id=\"11\" idx=\"2\"/>"),
            std::string::npos)
      << c;
}

// Down-then-right has no unflipped bentConnector2 form, so the connector is drawn from b2 back to
// b1. The start and end references swap (b2 idx 1, b1 idx 2) and the end arrow becomes a headEnd.
// The frame spans (122, 122) to (272, 225): 150 by 103 pt, that is 1905000 by 1308100 EMU, flipped
// both ways.
TEST(WriteSlideShapes, DownThenRightIsDrawnReversed) {
  // b1's bottom (122, 122) down to y 225, then right to b2's left side at (272, 225).
  auto c = connect("c1", "b1@bottom", "b2@left", true);
  const auto shapes = shapes_of(
      canvas_of({box("b1", 72, 72, 100, 50), box("b2", 272, 200, 100, 50), c}));
  EXPECT_EQ(shape_named(shapes, "c1"),
            "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"12\" name=\"tolva:c1\"/><p:cNvCxnSpPr>"
            "<a:stCxn id=\"11\" idx=\"1\"/><a:endCxn id=\"10\" idx=\"2\"/></p:cNvCxnSpPr>"
            "<p:nvPr/></p:nvCxnSpPr><p:spPr><a:xfrm flipH=\"1\" flipV=\"1\"><a:off "
            "x=\"1549400\" y=\"1549400\"/><a:ext cx=\"1905000\" cy=\"1308100\"/></a:xfrm>"
            "<a:prstGeom prst=\"bentConnector2\"><a:avLst/></a:prstGeom><a:noFill/><a:ln "
            "w=\"6350\" cap=\"flat\"><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill>"
            "<a:headEnd type=\"triangle\" w=\"med\" len=\"med\"/></a:ln></p:spPr></p:cxnSp>");
}

// Out, down and back to the same x matches no preset, so the route is written as a custom-geometry
// p:sp starting at b1's right side (172, 97). It carries no stCxn/endCxn references, and both
// requested arrows appear as headEnd and tailEnd.
TEST(WriteSlideShapes, UnclassifiedRouteIsFreeformWithArrows) {
  // Right side to right side of stacked boxes: out, down and back to the same x.
  auto c = connect("c1", "b1@right", "b2@right", true);
  std::get<ConnectShape>(c.shape).arrow_start = true;
  const auto shapes = shapes_of(
      canvas_of({box("b1", 72, 72, 100, 50), box("b2", 72, 200, 100, 50), c}));
  const auto path = shape_named(shapes, "c1");
  EXPECT_TRUE(path.starts_with("<p:sp><p:nvSpPr><p:cNvPr id=\"12\" name=\"tolva:c1\"/>"
                               "<p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off "
                               "x=\"2184400\" y=\"1231900\"/>"))
      << path;
  EXPECT_NE(path.find("<a:custGeom>"), std::string::npos);
  EXPECT_EQ(path.find("Cxn"), std::string::npos);
  EXPECT_TRUE(path.ends_with("<a:headEnd type=\"triangle\" w=\"med\" len=\"med\"/><a:tailEnd "
                             "type=\"triangle\" w=\"med\" len=\"med\"/></a:ln></p:spPr></p:sp>"));
}

// The unresolvable connect and the one-point connector write nothing but still use ids 10 and 11,
// so b1, the third element, gets 12.
TEST(WriteSlideShapes, UnresolvedConnectAndShortConnectorLeaveTheirIdsUnused) {
  ConnectorShape single;
  single.points = {{1, 1}};
  const auto shapes = shapes_of(canvas_of(
      {connect("c0", "nowhere", "b1"), {"k1", single}, box("b1", 0, 0, 10, 10)}));
  EXPECT_TRUE(shapes.starts_with("<p:sp><p:nvSpPr><p:cNvPr id=\"12\" name=\"tolva:b1\""))
      << shapes;
  EXPECT_EQ(shapes.find("tolva:c0"), std::string::npos);
  EXPECT_EQ(shapes.find("tolva:k1"), std::string::npos);
}

// The frame is the polyline's bounding box, x 100 to 140 and y 90 to 100, so the offset is
// 1270000, 1143000 and the size 508000 by 127000. Path points are relative to that corner, the
// path's w and h equal the extent, and arrow_start gives a headEnd.
TEST(WriteSlideShapes, ConnectorPolylineIsFreeform) {
  ConnectorShape k;
  k.points = {{100, 100}, {110, 90}, {120, 100}, {130, 90}, {140, 100}};
  k.arrow_start = true;
  EXPECT_EQ(shapes_of(canvas_of({{"k1", k}}), {}),
            "<p:sp><p:nvSpPr><p:cNvPr id=\"10\" name=\"tolva:k1\"/><p:cNvSpPr/><p:nvPr/>"
            "</p:nvSpPr><p:spPr><a:xfrm><a:off x=\"1270000\" y=\"1143000\"/><a:ext "
            "cx=\"508000\" cy=\"127000\"/></a:xfrm><a:custGeom><a:avLst/><a:gdLst/><a:ahLst/>"
            "<a:cxnLst/><a:rect l=\"0\" t=\"0\" r=\"508000\" b=\"127000\"/><a:pathLst><a:path "
            "w=\"508000\" h=\"127000\"><a:moveTo><a:pt x=\"0\" y=\"127000\"/></a:moveTo>"
            "<a:lnTo><a:pt x=\"127000\" y=\"0\"/></a:lnTo><a:lnTo><a:pt x=\"254000\" "
            "y=\"127000\"/></a:lnTo><a:lnTo><a:pt x=\"381000\" y=\"0\"/></a:lnTo><a:lnTo><a:pt "
            "x=\"508000\" y=\"127000\"/></a:lnTo></a:path></a:pathLst></a:custGeom><a:noFill/>"
            "<a:ln w=\"6350\" cap=\"flat\"><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill>"
            "<a:headEnd type=\"triangle\" w=\"med\" len=\"med\"/></a:ln></p:spPr></p:sp>");
}

// open_arrows turns the end marker from triangle to arrow; the dash comes before the marker inside
// a:ln.
TEST(WriteSlideShapes, ReturnLineIsDashedWithAnOpenTail) {
  ConnectorShape k;
  k.points = {{140, 100}, {100, 100}};
  k.arrow_end = true;
  k.dashed = true;
  k.open_arrows = true;
  const auto shapes = shapes_of(canvas_of({{"k1", k}}), {});
  EXPECT_NE(shapes.find("<a:ln w=\"6350\" cap=\"flat\"><a:solidFill><a:srgbClr val=\"000000\"/>"
                        "</a:solidFill><a:prstDash val=\"dash\"/><a:tailEnd type=\"arrow\" "
                        "w=\"med\" len=\"med\"/></a:ln>"),
            std::string::npos)
      << shapes;
}

// A zero height is written as 1 EMU in the extent, the text rect and the path, while the points
// themselves stay at y 0.
TEST(WriteSlideShapes, FlatConnectorHasOneEmuExtent) {
  ConnectorShape k;
  k.points = {{10, 50}, {20, 50}};
  const auto shapes = shapes_of(canvas_of({{"k1", k}}));
  EXPECT_NE(shapes.find("<a:ext cx=\"127000\" cy=\"1\"/></a:xfrm><a:custGeom><a:avLst/><a:gdLst/>"
                        "<a:ahLst/><a:cxnLst/><a:rect l=\"0\" t=\"0\" r=\"127000\" b=\"1\"/>"),
            std::string::npos);
  EXPECT_NE(shapes.find("<a:moveTo><a:pt x=\"0\" y=\"0\"/></a:moveTo><a:lnTo><a:pt "
                        "x=\"127000\" y=\"0\"/></a:lnTo>"),
            std::string::npos);
}

// Expected frames are the route's bounding box in EMU with flips for leftward or upward travel.
// adj1 is the middle segment's position as a fraction of the span in 1/100000: x 130 across
// 100..200 gives 30000. Leftward travel still measures from the start, (200 - 170) / 100. A middle
// segment at 250 would be 150%, so it is clamped to 100000. Vertical-first routes rotate a quarter
// turn: width and height swap around the box centre, and 20 of 100 pt down gives 20000.
TEST(ClassifyRoute, PresetsFramesAndFlips) {
  struct Case {
    std::vector<Point> points;
    std::optional<PresetConnector> expected;
  };
  auto preset = [](std::string_view name, std::int64_t x, std::int64_t y, std::int64_t cx,
                   std::int64_t cy) {
    PresetConnector c;
    c.preset = name;
    c.x = x, c.y = y, c.cx = cx, c.cy = cy;
    return c;
  };
  auto with = [](PresetConnector c, bool flip_h, bool flip_v, bool reversed = false,
                 std::optional<std::int64_t> adjust = std::nullopt, bool rotated = false) {
    c.flip_h = flip_h, c.flip_v = flip_v, c.reversed = reversed, c.adjust = adjust;
    c.rotated = rotated;
    return c;
  };
  const std::vector<Case> cases = {
      // Two points, leftwards and upwards.
      {{{200, 150}, {100, 100}},
       with(preset("straightConnector1", 1270000, 1270000, 1270000, 635000), true, true)},
      // Vertical two-point route: zero width becomes 1 EMU.
      {{{100, 100}, {100, 200}}, preset("straightConnector1", 1270000, 1270000, 1, 1270000)},
      // Three points right then down.
      {{{100, 100}, {200, 100}, {200, 150}},
       preset("bentConnector2", 1270000, 1270000, 1270000, 635000)},
      // Three points down then right: drawn from the end.
      {{{100, 100}, {100, 150}, {200, 150}},
       with(preset("bentConnector2", 1270000, 1270000, 1270000, 635000), true, true, true)},
      // Three collinear points stay a straight connector.
      {{{100, 100}, {150, 100}, {200, 100}},
       preset("straightConnector1", 1270000, 1270000, 1270000, 1)},
      // Right, down, right via x = 130.
      {{{100, 100}, {130, 100}, {130, 150}, {200, 150}},
       with(preset("bentConnector3", 1270000, 1270000, 1270000, 635000), false, false, false,
            30000)},
      // Leftwards and upwards: flips, adjustment still measured from the start.
      {{{200, 150}, {170, 150}, {170, 100}, {100, 100}},
       with(preset("bentConnector3", 1270000, 1270000, 1270000, 635000), true, true, false,
            30000)},
      // Middle segment outside the span is clamped.
      {{{100, 100}, {250, 100}, {250, 150}, {200, 150}},
       with(preset("bentConnector3", 1270000, 1270000, 1270000, 635000), false, false, false,
            100000)},
      // Down, right, down: a quarter turn with width and height exchanged around the centre
      // (125, 150): off (125 - 50, 150 - 25).
      {{{100, 100}, {100, 120}, {150, 120}, {150, 200}},
       with(preset("bentConnector3", 952500, 1587500, 1270000, 635000), false, true, false,
            20000, true)},
      // Up, left, up.
      {{{150, 200}, {150, 180}, {100, 180}, {100, 100}},
       with(preset("bentConnector3", 952500, 1587500, 1270000, 635000), true, false, false,
            20000, true)},
      // Out and back to the same x: no preset.
      {{{100, 100}, {130, 100}, {130, 150}, {100, 150}}, std::nullopt},
      // Vertical first, but start and end at the same height.
      {{{100, 100}, {100, 150}, {200, 150}, {200, 100}}, std::nullopt},
      // Diagonal segments.
      {{{100, 100}, {120, 130}, {150, 150}, {200, 150}}, std::nullopt},
      {{{0, 0}, {10, 0}, {10, 10}, {20, 10}, {20, 20}}, std::nullopt},
      {{{0, 0}}, std::nullopt},
  };
  // Every case has at least one point, so front() is safe in the failure message.
  for (const auto& c : cases) {
    EXPECT_EQ(classify_route(c.points), c.expected)
        << c.points.size() << " points from " << c.points.front().x << "," << c.points.front().y;
  }
}

// The frame from (122, 122) to (222, 222) is square, so the quarter turn (rot 5400000, 90 degrees
// in 1/60000 of a degree) leaves the offset at 1549400 on both axes. The middle run at y 172 lies
// halfway down, giving adj1 50000. Bottom is site 2 and top is site 0.
TEST(WriteSlideShapes, ElbowConnectorMarkupOfARotatedRoute) {
  // b1's bottom (122, 122) to b2's top (222, 222): down, across, down.
  const auto shapes = shapes_of(canvas_of({box("b1", 72, 72, 100, 50),
                                           box("b2", 172, 222, 100, 50),
                                           connect("c1", "b1@bottom", "b2@top")}));
  const auto c = shape_named(shapes, "c1");
  EXPECT_NE(c.find("<a:stCxn id=\"10\" idx=\"2\"/><a:endCxn id=\"11\" idx=\"0\"/>"),
            std::string::npos)
      << c;
  EXPECT_NE(c.find("<a:xfrm rot=\"5400000\" flipV=\"1\"><a:off x=\"1549400\" y=\"1549400\"/>"
                   "<a:ext cx=\"1270000\" cy=\"1270000\"/></a:xfrm><a:prstGeom "
                   "prst=\"bentConnector3\"><a:avLst><a:gd name=\"adj1\" fmla=\"val 50000\"/>"
                   "</a:avLst></a:prstGeom>"),
            std::string::npos)
      << c;
}

// The loader accepts these headers alone as PNG and GIF, as the media extensions below show; kSvg
// is a 10 by 10 SVG.
const std::string kPng("\x89PNG\r\n\x1A\n", 8);
const std::string kGif = "GIF89a";
const std::string kSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" "
    "height=\"10\" fill=\"red\"/></svg>";

// Every picture gets the same 40 by 30 pt frame at (10, 20), which is 508000 by 381000 EMU at
// 127000, 254000.
Element image(std::string id, std::string path) {
  ImageShape i;
  i.x = 10, i.y = 20, i.w = 40, i.h = 30;
  i.path = std::move(path);
  return {std::move(id), i};
}

// Media are numbered from 1 in drawing order, so the third picture uses rIdTolvaImg3. The SVG
// picture keeps its document in svg and stores a PNG in data with extension "png", referenced as
// rIdTolvaImg2 with rIdTolvaSvg2 in the svgBlip extension. The path " b.svg", with a leading
// space, resolves to the "b.svg" asset.
TEST(WriteSlideShapes, PicturesAndTheirMedia) {
  const Assets assets = {{"a.png", kPng}, {"b.svg", kSvg}, {"c.gif", kGif}};
  const auto content = write_slide_shapes(
      canvas_of({image("i1", "a.png"), image("i2", " b.svg"), image("i3", "c.gif")}), 10,
      assets);
  ASSERT_TRUE(content.has_value()) << content.error();
  ASSERT_EQ(content->media.size(), 3u);
  EXPECT_EQ(content->media[0], (SlideMedia{kPng, std::nullopt, "png"}));
  EXPECT_EQ(content->media[1].extension, "png");
  EXPECT_EQ(content->media[1].svg, kSvg);
  EXPECT_TRUE(content->media[1].data.starts_with(kPng));
  EXPECT_EQ(content->media[2], (SlideMedia{kGif, std::nullopt, "gif"}));
  EXPECT_EQ(shape_named(content->shapes, "i1"),
            "<p:pic><p:nvPicPr><p:cNvPr id=\"10\" name=\"tolva:i1\"/><p:cNvPicPr><a:picLocks "
            "noChangeAspect=\"1\"/></p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill><a:blip "
            "r:embed=\"rIdTolvaImg1\"></a:blip><a:stretch><a:fillRect/></a:stretch>"
            "</p:blipFill><p:spPr><a:xfrm><a:off x=\"127000\" y=\"254000\"/><a:ext "
            "cx=\"508000\" cy=\"381000\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/>"
            "</a:prstGeom></p:spPr></p:pic>");
  EXPECT_NE(shape_named(content->shapes, "i2")
                .find("<a:blip r:embed=\"rIdTolvaImg2\"><a:extLst><a:ext "
                      "uri=\"{96DAC541-7B7A-43D3-8B79-37D633B846F1}\"><asvg:svgBlip "
                      "r:embed=\"rIdTolvaSvg2\" xmlns:asvg=\"http://schemas.microsoft.com/"
                      "office/drawing/2016/SVG/main\"/></a:ext></a:extLst></a:blip>"),
            std::string::npos);
  EXPECT_NE(content->shapes.find("r:embed=\"rIdTolvaImg3\"></a:blip>"), std::string::npos);
}

// A w by h pixel PNG, opaque red.
std::string red_png(std::uint32_t w, std::uint32_t h) {
  // 0xffff0000 is opaque red as the comment states; the size_t product keeps w * h from being
  // computed in 32 bits.
  Pixmap pixmap{w, h, std::vector<std::uint32_t>(std::size_t{w} * h, 0xffff0000u)};
  const auto png = encode_png(pixmap);
  EXPECT_TRUE(png.has_value());
  // A failed encode marks the test failed and yields an empty asset, which picture loading then
  // rejects.
  return png ? std::string(png->begin(), png->end()) : std::string();
}

// A 20 by 10 picture fitted into 40 by 30 is 40 by 20, leaving 5 pt bands above and below. 5 / 20
// of the picture is 25%, so the crop is -25000 at each end. The 10 by 10 SVG becomes 30 by 30, and
// 5 / 30 gives -16667 at each side. A picture already 40 by 30 needs no srcRect.
TEST(WriteSlideShapes, PicturesKeepTheirProportionsInsideTheirFrame) {
  // The 40 by 30 frame holds a 2:1 picture 40 by 20 and a square one 30 by 30, centred: a
  // negative crop adds the empty bands, the frame stays the shape's own.
  const Assets assets = {{"wide.png", red_png(20, 10)},
                         {"square.svg", kSvg},
                         {"fits.png", red_png(40, 30)}};
  const auto content = write_slide_shapes(
      canvas_of({image("w", "wide.png"), image("s", "square.svg"), image("f", "fits.png")}), 10,
      assets);
  ASSERT_TRUE(content.has_value()) << content.error();
  const auto fill = [](std::string_view crop) {
    return fmt::format("</a:blip>{}<a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr>"
                       "<a:xfrm><a:off x=\"127000\" y=\"254000\"/><a:ext cx=\"508000\" "
                       "cy=\"381000\"/></a:xfrm>",
                       crop);
  };
  EXPECT_NE(shape_named(content->shapes, "w").find(fill("<a:srcRect t=\"-25000\" b=\"-25000\"/>")),
            std::string::npos)
      << shape_named(content->shapes, "w");
  EXPECT_NE(shape_named(content->shapes, "s").find(fill("<a:srcRect l=\"-16667\" r=\"-16667\"/>")),
            std::string::npos)
      << shape_named(content->shapes, "s");
  EXPECT_NE(shape_named(content->shapes, "f").find(fill("")), std::string::npos);
  // The SVG's bitmap stand-in is drawn at the fitted size, not stretched to the frame.
  const auto fallback = rasterize_svg_image(kSvg, 96, 30, 30);
  ASSERT_TRUE(fallback.has_value());
  EXPECT_EQ(content->media[1].data, std::string(fallback->begin(), fallback->end()));
}

// The writer returns the loader's error text unchanged. A box written before the failing picture
// does not survive: the whole slide is an error.
TEST(WriteSlideShapes, PictureFailuresAbandonTheSlide) {
  const Assets assets = {{"notes.txt", "plain"}};
  const auto expected_missing = load_image_asset("gone.png", assets);
  const auto expected_unknown = load_image_asset("notes.txt", assets);
  ASSERT_FALSE(expected_missing.has_value());
  ASSERT_FALSE(expected_unknown.has_value());
  const auto missing =
      write_slide_shapes(canvas_of({box("b1", 0, 0, 1, 1), image("i1", "gone.png")}), 10, assets);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), expected_missing.error());
  const auto unknown = write_slide_shapes(canvas_of({image("i1", "notes.txt")}), 10, assets);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), expected_unknown.error());
}

// Two writes of the same canvas must compare equal in shapes and media bytes, including the
// rendered SVG fallback and a connect whose ends name no site.
TEST(WriteSlideShapes, SameCanvasGivesSameText) {
  const Assets assets = {{"b.svg", kSvg}};
  const auto canvas = canvas_of({box("b1", 72, 72, 100, 50), box("b2", 272, 200, 100, 50),
                                 connect("c1", "b1", "b2"), image("i1", "b.svg")});
  EXPECT_EQ(write_slide_shapes(canvas, 10, assets), write_slide_shapes(canvas, 10, assets));
}

}  // namespace
}  // namespace tolva::canvas
