/*
 * Checks render_svg output against exact SVG strings, mostly on a letter page of 612 by 792 pt.
 * The body helper asserts the root and page background and strips them, leaving only the element
 * operations to compare. The cases cover the page header, font family, overlay grid and labels,
 * column names, boxes, text, arrowheads, routed connects, id placement, images and displayed_text.
 */
#include "render/svg.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tolva::canvas {
namespace {

// The header for a letter portrait page with no font family: the root element followed by the
// white page rect.
constexpr const char* kLetterHead =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"612\" height=\"792\" viewBox=\"0 0 612 "
    "792\"><rect x=\"0\" y=\"0\" width=\"612\" height=\"792\" fill=\"#ffffff\"/>";

Canvas canvas_of(std::vector<Element> elements, Paper paper = Paper::LetterPortrait) {
  Canvas c;
  c.paper = paper;
  c.elements = std::move(elements);
  return c;
}

// The SVG text between the page background and the closing tag.
std::string body(const Canvas& canvas, const Assets& assets = {}) {
  // EXPECT rather than ASSERT, so a wrong header is reported but the slice is still returned. The
  // 6 is the length of "</svg>".
  const std::string svg = render_svg(canvas, assets, false);
  const std::string head = kLetterHead;
  EXPECT_EQ(svg.substr(0, head.size()), head);
  EXPECT_TRUE(svg.ends_with("</svg>"));
  return svg.substr(head.size(), svg.size() - head.size() - 6);
}

std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  // The search resumes one character past each hit, so overlapping matches are all counted.
  for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) {
    ++n;
  }
  return n;
}

TEST(RenderSvg, EmptyCanvasIsRootAndBackground) {
  EXPECT_EQ(render_svg(canvas_of({}), {}, false), std::string(kLetterHead) + "</svg>");
  // A4 sizes keep their long decimals, because page sizes use the shortest form rather than two
  // decimals.
  EXPECT_EQ(render_svg(canvas_of({}, Paper::A4Portrait), {}, false),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"595.275590551\" "
            "height=\"841.88976378\" viewBox=\"0 0 595.275590551 841.88976378\"><rect x=\"0\" "
            "y=\"0\" width=\"595.275590551\" height=\"841.88976378\" fill=\"#ffffff\"/></svg>");
}

TEST(RenderSvg, FamilyOnTheRootWhenAsked) {
  EXPECT_EQ(render_svg(canvas_of({}), {}, false, kSvgFontFamily),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"612\" height=\"792\" "
            "viewBox=\"0 0 612 792\" font-family=\"Liberation Sans Narrow, Arial Narrow, "
            "sans-serif\"><rect x=\"0\" y=\"0\" width=\"612\" height=\"792\" "
            "fill=\"#ffffff\"/></svg>");
  // An ampersand in the family name must come out escaped on the root element.
  EXPECT_NE(render_svg(canvas_of({}), {}, false, "A&B").find(" font-family=\"A&amp;B\">"),
            std::string::npos);
}

TEST(RenderSvg, OverlayOnLetterPage) {
  // With 17 columns and 22 rows, letters run from A to Q and numbers from 1 to 22.
  const std::string svg = render_svg(canvas_of({}), {}, true);
  // Odd half-inch lines first, in the light grey; the page edge closes the grid.
  EXPECT_TRUE(svg.starts_with(std::string(kLetterHead) +
                              "<line x1=\"36.00\" y1=\"0\" x2=\"36.00\" y2=\"792\" "
                              "stroke=\"#e0e0e0\" stroke-width=\"0.5\"/>"));
  // Index 17 is odd, so the line at the right page edge is a half-inch line.
  EXPECT_NE(svg.find("<line x1=\"612.00\" y1=\"0\" x2=\"612.00\" y2=\"792\" stroke=\"#e0e0e0\""),
            std::string::npos);
  // Index 0 is even, so the top edge line is an inch line.
  EXPECT_NE(svg.find("<line x1=\"0\" y1=\"0.00\" x2=\"612\" y2=\"0.00\" stroke=\"#c2c2c2\" "
                     "stroke-width=\"0.5\"/>"),
            std::string::npos);
  // 17 + 1 vertical and 22 + 1 horizontal lines.
  EXPECT_EQ(count(svg, "<line "), 18u + 23u);
  EXPECT_NE(svg.find("<text x=\"18.00\" y=\"9.00\" font-size=\"7\" text-anchor=\"middle\" "
                     "fill=\"#737373\">A</text>"
                     "<text x=\"18.00\" y=\"789.00\" font-size=\"7\" text-anchor=\"middle\" "
                     "fill=\"#737373\">A</text>"),
            std::string::npos);
  EXPECT_NE(svg.find(">Q</text>"), std::string::npos);
  EXPECT_EQ(svg.find(">R</text>"), std::string::npos);
  EXPECT_NE(svg.find("<text x=\"2.00\" y=\"21.50\" font-size=\"7\" fill=\"#737373\">1</text>"
                     "<text x=\"610.00\" y=\"21.50\" font-size=\"7\" text-anchor=\"end\" "
                     "fill=\"#737373\">1</text>"),
            std::string::npos);
  EXPECT_NE(svg.find(">22</text>"), std::string::npos);
  EXPECT_EQ(svg.find(">23</text>"), std::string::npos);
  // With no elements and no id labels, the dashed margin frame is the last operation: 72 in from
  // each side, giving 612 - 144 = 468 by 792 - 144 = 648.
  EXPECT_TRUE(svg.ends_with(
      "<rect x=\"72.00\" y=\"72.00\" width=\"468.00\" height=\"648.00\" fill=\"none\" "
      "stroke=\"#b8b8b8\" stroke-width=\"0.5\" stroke-dasharray=\"4 3\"/></svg>"));
}

TEST(RenderSvg, ColumnNames) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "A"}, {16, "Q"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {701, "ZZ"}, {702, "AAA"}};
  for (const auto& [column, name] : cases) EXPECT_EQ(column_name(column), name) << column;
}

TEST(RenderSvg, BoxesAndEllipses) {
  BoxShape plain{72, 72, 100, 40, "Hi", Align::Start, VAlign::Top, false, false, false, false};
  BoxShape dashed{72, 200, 100, 40, std::nullopt, Align::Start, VAlign::Top, false, false, true,
                  false};
  BoxShape msgbox{300, 72, 80, 20, "go", Align::Middle, VAlign::Middle, false, false, false, true};
  EllipseShape ellipse{300, 200, 100, 50, std::nullopt};
  // The generated msgbox id carries the "tolva:" prefix and is still filled; label positions come
  // from label_lines.
  EXPECT_EQ(body(canvas_of({{"a", plain},
                            {"b", dashed},
                            {"tolva:_layout-msgbox-3", msgbox},
                            {"e", ellipse}})),
            "<rect x=\"72.00\" y=\"72.00\" width=\"100.00\" height=\"40.00\" fill=\"none\" "
            "stroke=\"#000000\" stroke-width=\"1\"/>"
            "<text x=\"74.00\" y=\"85.23\" font-size=\"12\" fill=\"#000000\">Hi</text>"
            "<rect x=\"72.00\" y=\"200.00\" width=\"100.00\" height=\"40.00\" fill=\"none\" "
            "stroke=\"#000000\" stroke-width=\"1\" stroke-dasharray=\"4 3\"/>"
            "<rect x=\"300.00\" y=\"72.00\" width=\"80.00\" height=\"20.00\" fill=\"#ffffff\" "
            "stroke=\"#000000\" stroke-width=\"1\"/>"
            "<text x=\"340.00\" y=\"86.34\" font-size=\"12\" font-weight=\"bold\" "
            "text-anchor=\"middle\" fill=\"#000000\">go</text>"
            "<ellipse cx=\"350.00\" cy=\"225.00\" rx=\"50.00\" ry=\"25.00\" fill=\"none\" "
            "stroke=\"#000000\" stroke-width=\"1\"/>");
  // Only the two generated message ids are filled.
  EXPECT_NE(body(canvas_of({{"_layout-msg-backing-1", plain}})).find("fill=\"#ffffff\""),
            std::string::npos);
  // An id that only contains "msgbox" without the generated prefix stays unfilled.
  EXPECT_NE(body(canvas_of({{"msgbox-1", plain}})).find("fill=\"none\""), std::string::npos);
}

TEST(RenderSvg, TextIsEscapedAndStyled) {
  TextShape plain{100, 100, "a<b&c", false, Align::Start, 12, false};
  TextShape styled{306, 120, "Fig. 1", true, Align::Middle, 10.5, true};
  // A font size of 0 falls back to 12; 10.5 keeps its decimal in the shortest form.
  TextShape unsized{100, 140, "x", false, Align::Start, 0, false};
  EXPECT_EQ(body(canvas_of({{"t1", plain}, {"t2", styled}, {"t3", unsized}})),
            "<text x=\"100.00\" y=\"100.00\" font-size=\"12\" fill=\"#000000\">a&lt;b&amp;c</text>"
            "<text x=\"306.00\" y=\"120.00\" font-size=\"10.5\" font-weight=\"bold\" "
            "text-anchor=\"middle\" text-decoration=\"underline\" fill=\"#000000\">Fig. 1</text>"
            "<text x=\"100.00\" y=\"140.00\" font-size=\"12\" fill=\"#000000\">x</text>");
}

TEST(RenderSvg, PathsAndArrowheads) {
  // 4 pt with an end arrow: a 3.5 pt head, the line stopping 0.5 pt from the start.
  ConnectorShape short_one{{{100, 100}, {104, 100}}, false, true};
  // Both ends: the start head is cut from the already shortened line.
  ConnectorShape both{{{100, 200}, {120, 200}}, true, true};
  // A single point draws nothing. The zero-length connector still gets its line, but no head.
  ConnectorShape lone{{{50, 50}}, true, true};
  ConnectorShape zero{{{60, 60}, {60, 60}}, false, true};
  EXPECT_EQ(body(canvas_of({{"s", short_one}, {"b", both}, {"l", lone}, {"z", zero}})),
            "<polyline points=\"100.00,100.00 100.50,100.00\" fill=\"none\" stroke=\"#000000\" "
            "stroke-width=\"1\"/>"
            "<polygon points=\"104.00,100.00 100.50,102.00 100.50,98.00\" fill=\"#000000\"/>"
            "<polyline points=\"106.00,200.00 114.00,200.00\" fill=\"none\" stroke=\"#000000\" "
            "stroke-width=\"1\"/>"
            "<polygon points=\"120.00,200.00 114.00,202.00 114.00,198.00\" fill=\"#000000\"/>"
            "<polygon points=\"100.00,200.00 106.00,198.00 106.00,202.00\" fill=\"#000000\"/>"
            "<polyline points=\"60.00,60.00 60.00,60.00\" fill=\"none\" stroke=\"#000000\" "
            "stroke-width=\"1\"/>");
}

TEST(RenderSvg, ReturnLinesAreDashedWithOpenHeads) {
  // The line runs on to the tip; the head is two strokes, wider than a filled one.
  ConnectorShape reply{{{200, 100}, {100, 100}}, false, true, true, true};
  EXPECT_EQ(body(canvas_of({{"r", reply}})),
            "<polyline points=\"200.00,100.00 100.00,100.00\" fill=\"none\" stroke=\"#000000\" "
            "stroke-width=\"1\" stroke-dasharray=\"4 3\"/>"
            "<polyline points=\"106.00,97.00 100.00,100.00 106.00,103.00\" fill=\"none\" "
            "stroke=\"#000000\" stroke-width=\"1\"/>");
}

TEST(RenderSvg, ConnectsFollowTheirRoutes) {
  BoxShape box{72, 72, 100, 50, std::nullopt};
  BoxShape other{272, 72, 100, 50, std::nullopt};
  Canvas c = canvas_of({{"a", box},
                        {"b", other},
                        {"c", ConnectShape{"a", "b", Route::Elbow, false, true}},
                        {"lost", ConnectShape{"a", "nowhere", Route::Elbow, false, true}}});
  const std::string svg = body(c);
  // The line stops at 266 because the end head took 6 pt, while the id label uses the full route.
  EXPECT_NE(svg.find("<polyline points=\"172.00,97.00 266.00,97.00\""), std::string::npos);
  // The connect to "nowhere" has no route, so only one line is drawn.
  EXPECT_EQ(count(svg, "<polyline"), 1u);
  // With the overlay, the connect's id sits beside its midpoint; the unroutable one at
  // the page's top-left corner.
  const std::string overlay = render_svg(c, {}, true);
  // The boxes' tops at 72 put their labels at y = 70. The connect's label sits 2 pt right of and 2
  // pt above its route midpoint of 222, 97.
  EXPECT_TRUE(overlay.ends_with(
      "<text x=\"73.00\" y=\"70.00\" font-size=\"7\" fill=\"#737373\">a</text>"
      "<text x=\"273.00\" y=\"70.00\" font-size=\"7\" fill=\"#737373\">b</text>"
      "<text x=\"224.00\" y=\"95.00\" font-size=\"7\" fill=\"#737373\">c</text>"
      "<text x=\"1.00\" y=\"8.00\" font-size=\"7\" fill=\"#737373\">lost</text></svg>"));
}

TEST(RenderSvg, IdLabelsBelowTheTopEdge) {
  // A text whose bounds start above y = 10 gets its id below its top instead.
  TextShape top{100, 5, "x", false, Align::Middle, 12, false};
  // A connector is not a connect, so its label comes from its bounds (left 200, top 40), not from
  // its midpoint; the id is escaped in the output.
  ConnectorShape line{{{300, 40}, {200, 60}}, false, false};
  const std::string svg = render_svg(canvas_of({{"t", top}, {"l<1", line}}), {}, true);
  EXPECT_TRUE(svg.ends_with(
      "<text x=\"98.54\" y=\"1.77\" font-size=\"7\" fill=\"#737373\">t</text>"
      "<text x=\"201.00\" y=\"38.00\" font-size=\"7\" fill=\"#737373\">l&lt;1</text></svg>"));
}

TEST(RenderSvg, ImagesAndPlaceholders) {
  const Assets assets{{"pic.png", std::string("\x89PNG", 4)}, {"bad.bin", "hello"}};
  // The padded path is expected to resolve to pic.png.
  ImageShape found{72, 72, 10, 20, " pic.png "};
  ImageShape missing{72, 100, 10, 20, "none.png"};
  ImageShape unknown{72, 130, 10, 20, "bad.bin"};
  const std::string placeholder =
      "width=\"10.00\" height=\"20.00\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\" "
      "stroke-dasharray=\"4 3\"/>";
  // An asset that is missing and one that fails to load both become the same dashed placeholder.
  EXPECT_EQ(body(canvas_of({{"i", found}, {"m", missing}, {"u", unknown}}), assets),
            "<image x=\"72.00\" y=\"72.00\" width=\"10.00\" height=\"20.00\" "
            "href=\"data:image/png;base64,iVBORw==\" preserveAspectRatio=\"xMidYMid meet\"/>"
            "<rect x=\"72.00\" y=\"100.00\" " +
                placeholder + "<rect x=\"72.00\" y=\"130.00\" " + placeholder);
}

TEST(RenderSvg, DisplayedText) {
  const std::pair<const char*, const char*> cases[] = {
      {"a  b", "a b"},
      {"  lead and trail\t", "lead and trail"},
      {"line\nbreak", "linebreak"},
      {"tab\tstop", "tab stop"},
      {"bell\x07here", "bellhere"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {"", ""},
  };
  // The cases cover collapsing runs, trimming both ends, dropped line breaks, tabs becoming
  // spaces, dropped control characters, multi-byte characters kept intact, and empty input.
  for (const auto& [in, out] : cases) EXPECT_EQ(displayed_text(in), out) << in;
}

}  // namespace
}  // namespace tolva::canvas
