/*
 * Checks the exact debug text for ReplaceError values, error lists, shapes, canvases and escaped
 * strings. one_of_each_shape builds a canvas with one element of every shape kind, so one expected
 * string covers every shape record and its field order. Other cases cover empty values, optional
 * fields both present and absent, control-character escapes and the shortest float output.
 */
#include "pipeline/debug_notation.hpp"

#include <gtest/gtest.h>

namespace tolva::pipeline {
namespace {

using namespace tolva::canvas;

Canvas one_of_each_shape() {
  Canvas c;
  c.figure = "Fig. 1";
  c.paper = Paper::A4Landscape;
  BoxShape box{.x = 1, .y = 2, .w = 3.5, .h = 4, .label = "in"};
  box.label_align = Align::Middle;
  box.label_valign = VAlign::Bottom;
  // label_align_explicit is set while label_valign_explicit keeps its default, so the expected
  // text shows both true and false.
  box.label_align_explicit = true;
  box.dashed = true;
  c.elements.push_back({"b", box});
  // An empty label leaves the optional unset, so it prints as None.
  c.elements.push_back({"e", EllipseShape{.x = 0, .y = 0.1, .w = 10, .h = 20, .label = {}}});
  c.elements.push_back({"c", ConnectShape{.from = "b@right",
                                          .to = "e",
                                          .route = Route::Straight,
                                          .arrow_start = false,
                                          .arrow_end = true}});
  c.elements.push_back(
      {"k", ConnectorShape{.points = {{1, 2}, {3.25, 4}}, .arrow_start = true, .arrow_end = false}});
  c.elements.push_back({"t", TextShape{.x = 72,
                                       .y = 100,
                                       .text = "Fig. 1",
                                       .bold = true,
                                       .anchor = Align::Middle,
                                       .font_size_pt = 12,
                                       .underline = true}});
  // 0.000001 checks that small numbers take exponent form, printed as 1e-6.
  c.elements.push_back({"i", ImageShape{.x = 0.000001, .y = 2, .w = 3, .h = 4, .path = "a.png"}});
  return c;
}

TEST(DebugNotation, StaleWithEveryShapeKind) {
  // Given positionally as tolvaml, snapshot, canvases and warnings, the same order the
  // InspectResult record prints.
  InspectResult current{"<tolvaml/>\n", "0123456789ab", {one_of_each_shape()}, {"slide 1: x"}};
  const auto text = debug_notation(ReplaceError::stale("stale", current));
  // version prints 1 though the test never sets it; it is the Canvas default.
  EXPECT_EQ(
      text,
      R"x(Stale { expected: "stale", current: InspectResult { tolvaml: "<tolvaml/>\n", )x"
      R"x(snapshot: "0123456789ab", canvases: [Canvas { version: 1, figure: Some("Fig. 1"), )x"
      R"x(paper: A4Landscape, elements: [)x"
      R"x(Element { id: "b", shape: Box(BoxShape { x: 1.0, y: 2.0, w: 3.5, h: 4.0, )x"
      R"x(label: Some("in"), label_align: Middle, label_valign: Bottom, )x"
      R"x(label_align_explicit: true, label_valign_explicit: false, dashed: true, )x"
      R"x(bold: false }) }, )x"
      R"x(Element { id: "e", shape: Ellipse(EllipseShape { x: 0.0, y: 0.1, w: 10.0, )x"
      R"x(h: 20.0, label: None }) }, )x"
      R"x(Element { id: "c", shape: Connect(ConnectShape { from: "b@right", to: "e", )x"
      R"x(route: Straight, arrow_start: false, arrow_end: true }) }, )x"
      R"x(Element { id: "k", shape: Connector(ConnectorShape { )x"
      R"x(points: [(1.0, 2.0), (3.25, 4.0)], arrow_start: true, arrow_end: false }) }, )x"
      R"x(Element { id: "t", shape: Text(TextShape { x: 72.0, y: 100.0, text: "Fig. 1", )x"
      R"x(bold: true, anchor: Middle, font_size_pt: 12.0, underline: true }) }, )x"
      R"x(Element { id: "i", shape: Image(ImageShape { x: 1e-6, y: 2.0, w: 3.0, h: 4.0, )x"
      R"x(path: "a.png" }) }] }], warnings: ["slide 1: x"] } })x");
}

TEST(DebugNotation, StaleWithEmptyInspection) {
  // An empty expected string and an empty inspection still print every field, with empty quotes
  // and empty brackets.
  const auto text = debug_notation(ReplaceError::stale("", InspectResult{}));
  EXPECT_EQ(text,
            R"(Stale { expected: "", current: InspectResult { tolvaml: "", snapshot: "", )"
            R"(canvases: [], warnings: [] } })");
}

TEST(DebugNotation, InspectWithAndWithoutOptionalFields) {
  // full sets every optional field and bare sets none, so each field appears as both Some and
  // None.
  auto full = tolvaml::validation_error("bad")
                  .with_element_id("a")
                  .with_field_value("x", "1e")
                  .with_hint(R"(x="72")");
  full.slide = 2;
  full.line = 3;
  full.column = 14;
  const auto bare = tolvaml::TolvamlError::make("parse_error", "oops");
  EXPECT_EQ(debug_notation(ReplaceError::inspect({full, bare})),
            R"(Inspect(TolvamlErrors([TolvamlError { message: "bad", code: "validation_error", )"
            R"(slide: Some(2), line: Some(3), column: Some(14), element_id: Some("a"), )"
            R"(field: Some("x"), value: Some("1e"), hint: Some("x=\"72\"") }, )"
            R"(TolvamlError { message: "oops", code: "parse_error", slide: None, line: None, )"
            R"(column: None, element_id: None, field: None, value: None, hint: None }])))");
  // An empty list still gets both the Create and the TolvamlErrors wrappers.
  EXPECT_EQ(debug_notation(ReplaceError::create({})), "Create(TolvamlErrors([]))");
}

TEST(DebugNotation, StringEscapes) {
  // DEL (\x7f) and ESC (\x1b) are escaped in hex along with \x01.
  EXPECT_EQ(debug_string("a\\b\"c\nd\re\tf\x01g\x7fh\x1b"),
            R"("a\\b\"c\nd\re\tf\u{1}g\u{7f}h\u{1b}")");
  // Non-ASCII text and apostrophes pass through; C1 controls are escaped.
  EXPECT_EQ(debug_string("caf\xc3\xa9 'x' \xc2\x85"), "\"caf\xc3\xa9 'x' \\u{85}\"");
  // The length-1 view keeps the NUL byte, where a plain literal would end before it.
  EXPECT_EQ(debug_string(std::string_view("\0", 1)), R"("\u{0}")");
}

TEST(DebugNotation, FloatsUseShortestRoundTrip) {
  Canvas c;
  // 1e16 checks exponent form for large values, and 0.1 + 0.2 checks that every digit needed to
  // read the value back is kept.
  c.elements.push_back({"p", ConnectorShape{.points = {{1e16, 1.5e-7}, {-0.5, 0.1 + 0.2}}}});
  EXPECT_EQ(debug_notation(c.elements[0].shape),
            "Connector(ConnectorShape { points: [(1e16, 1.5e-7), (-0.5, 0.30000000000000004)], "
            "arrow_start: false, arrow_end: false })");
  // A default Canvas shows the defaults: version 1, no figure, LetterPortrait paper.
  EXPECT_EQ(debug_notation(Canvas{}),
            "Canvas { version: 1, figure: None, paper: LetterPortrait, elements: [] }");
}

}  // namespace
}  // namespace tolva::pipeline
