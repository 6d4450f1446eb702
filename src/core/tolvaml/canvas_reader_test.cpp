#include "tolvaml/canvas_reader.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "canvas/numbering.hpp"
#include "tolvaml/dialects.hpp"

using namespace tolva;
using namespace tolva::tolvaml;

namespace {

// Reads the children of a <slide> written in body as one canvas slide.
struct Read {
  std::optional<CanvasSlide> slide;
  TolvamlErrors errors;

  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& e : errors) out.push_back(e.message);
    return out;
  }
  const canvas::Element& element(std::string_view id) const {
    for (const auto& e : slide->canvas.elements) {
      if (e.id == id) return e;
    }
    ADD_FAILURE() << "no element " << id;
    static const canvas::Element none;
    return none;
  }
};

Read read(const std::string& body, const NumberingTexts& numbering = {},
          canvas::Paper paper = canvas::Paper::LetterPortrait) {
  const std::string text = "<slide>" + body + "</slide>";
  auto tree = xml::parse(text);
  EXPECT_TRUE(tree) << body;
  Read r;
  if (!tree) return r;
  const auto content = tree->child_elements(tree->root());
  r.slide = read_canvas(*tree, paper, std::string("1"), numbering, content, r.errors);
  EXPECT_EQ(r.slide.has_value(), r.errors.empty()) << body;
  return r;
}

const std::string kBoxA = R"(<rect id="a" x="10" y="10" width="100" height="50"/>)";
const std::string kBoxB = R"(<rect id="b" x="200" y="10" width="100" height="50"/>)";

TEST(ReadCanvas, BuildsEveryElementKind) {
  const auto r = read(
      R"(<rect id="a" x="72" y="72.5" width="100" height="50" fill="none" stroke="black"
               stroke-width="1" dashed="true"><text bold="true">Box A</text></rect>
         <ellipse id="e" x="1" y="2" width="30" height="40"><text align="middle" valign="middle">
           Oval </text></ellipse>
         <text id="t" x="5" y="6" align="center" bold="false" fill="black">  Note  </text>
         <image id="i" x="0" y="0" width="10" height="20" path="  pics/a.png "/>
         <connector id="c" from=" #a:top" to="e" route="straight" start-arrow="triangle"
                    end-arrow="none"/>
         <polyline id="p" points="0,0  10,-1.5e1" end-arrow="triangle"/>)");
  ASSERT_TRUE(r.slide) << ::testing::PrintToString(r.messages());
  const auto& c = r.slide->canvas;
  EXPECT_EQ(c.version, 1u);
  EXPECT_EQ(c.figure, "1");
  EXPECT_EQ(c.paper, canvas::Paper::LetterPortrait);

  canvas::BoxShape box;
  box.x = 72;
  box.y = 72.5;
  box.w = 100;
  box.h = 50;
  box.label = "Box A";
  box.label_align = canvas::Align::Middle;  // nothing inside: centred by default
  box.label_valign = canvas::VAlign::Middle;
  box.dashed = true;
  box.bold = true;
  canvas::TextShape text;
  text.x = 5;
  text.y = 6;
  text.text = "Note";
  text.anchor = canvas::Align::Middle;
  const std::vector<canvas::Element> expected = {
      {"a", box},
      {"e", canvas::EllipseShape{1, 2, 30, 40, "Oval"}},
      {"t", text},
      {"i", canvas::ImageShape{0, 0, 10, 20, "pics/a.png"}},
      {"c", canvas::ConnectShape{"a@top", "e", canvas::Route::Straight, true, false}},
      {"p", canvas::ConnectorShape{{{0, 0}, {10, -15}}, false, true}},
  };
  EXPECT_EQ(c.elements, expected);
}

TEST(ReadCanvas, LabelAlignmentDefaultsAndExplicitValues) {
  const auto r = read(
      R"(<rect id="outer" x="0" y="0" width="200" height="200"><text>Outer</text></rect>
         <rect id="inner" x="10" y="10" width="50" height="50"/>
         <rect id="stated" x="0" y="300" width="200" height="200">
           <text valign="center">Stated</text></rect>
         <rect id="inner2" x="10" y="310" width="50" height="50"/>
         <rect id="plain" x="400" y="0" width="20" height="20"/>)");
  ASSERT_TRUE(r.slide) << ::testing::PrintToString(r.messages());
  const auto& outer = std::get<canvas::BoxShape>(r.element("outer").shape);
  EXPECT_EQ(outer.label_align, canvas::Align::Start);
  EXPECT_EQ(outer.label_valign, canvas::VAlign::Bottom);
  EXPECT_FALSE(outer.label_align_explicit);
  EXPECT_FALSE(outer.label_valign_explicit);
  const auto& stated = std::get<canvas::BoxShape>(r.element("stated").shape);
  EXPECT_EQ(stated.label_align, canvas::Align::Start);
  EXPECT_EQ(stated.label_valign, canvas::VAlign::Middle);
  EXPECT_FALSE(stated.label_align_explicit);
  EXPECT_TRUE(stated.label_valign_explicit);
  const auto& plain = std::get<canvas::BoxShape>(r.element("plain").shape);
  EXPECT_FALSE(plain.label);
  EXPECT_EQ(plain.label_align, canvas::Align::Start);
  EXPECT_EQ(plain.label_valign, canvas::VAlign::Top);
}

TEST(ReadCanvas, NumberingElementsComeFirstAndReserveTheirIds) {
  NumberingTexts numbering{"1/2", "Fig. 3A", "3A00"};
  const auto paper = canvas::Paper::A4Landscape;
  const auto r = read(kBoxA, numbering, paper);
  ASSERT_TRUE(r.slide) << ::testing::PrintToString(r.messages());
  const std::vector<canvas::Element> expected = {
      canvas::sheet_number_element("1/2", paper),
      canvas::figure_number_element("3A", paper, canvas::FigureLabel::Title),
      canvas::method_number_element("3A", paper),
  };
  ASSERT_EQ(r.slide->canvas.elements.size(), 4u);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(r.slide->canvas.elements[i], expected[i]);
  }
  // The texts come out as the author wrote them.
  EXPECT_EQ(std::get<canvas::TextShape>(r.slide->canvas.elements[1].shape).text, "Fig. 3A");
  EXPECT_EQ(std::get<canvas::TextShape>(r.slide->canvas.elements[2].shape).text, "3A00");
  // The other spelling is kept as well.
  const auto upper = read(kBoxA, NumberingTexts{std::nullopt, "FIG. 3A", std::nullopt}, paper);
  ASSERT_TRUE(upper.slide) << ::testing::PrintToString(upper.messages());
  EXPECT_EQ(upper.slide->canvas.elements[0], canvas::figure_number_element("3A", paper));

  const auto dup = read(R"(<rect id="figurenumber" x="0" y="0" width="10" height="10"/>)" + kBoxA +
                            R"(<text id="a" x="1" y="1">again</text>)",
                        numbering);
  EXPECT_EQ(dup.messages(),
            (std::vector<std::string>{"duplicate id 'figurenumber'", "duplicate id 'a'"}));
  EXPECT_EQ(dup.errors[0].code, "validation_error");

  const auto only_numbering = read("", NumberingTexts{"1/1", {}, {}});
  ASSERT_TRUE(only_numbering.slide);
  EXPECT_EQ(only_numbering.slide->canvas.elements.size(), 1u);
}

struct ErrorCase {
  std::string body;
  std::vector<std::string> messages;
};

void expect_messages(const std::vector<ErrorCase>& cases) {
  for (const auto& c : cases) {
    const auto r = read(c.body);
    EXPECT_FALSE(r.slide) << c.body;
    EXPECT_EQ(r.messages(), c.messages) << c.body;
  }
}

TEST(ReadCanvas, RectAndEllipseAttributesAndLabels) {
  expect_messages({
      {R"(<rect id="a" x="0" y="0" width="10"/>)", {"rect 'a' requires x, y, width, and height"}},
      {R"(<ellipse id="e" y="0" width="10" height="5"/>)",
       {"ellipse 'e' requires x, y, width, and height"}},
      {R"(<rect id="a" x="0" y="0" width="-5" height="10"/>)",
       {"element 'a': w and h must be positive"}},
      {R"(<rect id="a" x="0" y="0" width="10" height="10" fill2="x" bold="yes" dashed="1"/>)",
       {"unknown attribute rect@fill2 on 'a'", "rect 'a' bold must be true or false, found \"yes\"",
        "rect 'a' dashed must be true or false, found \"1\""}},
      {R"(<rect id="a" x="0" y="0" width="10" height="10" fill="white" stroke="red"
               stroke-width="2"/>)",
       {"element 'a' @fill must be \"none\" in v1, found \"white\"",
        "element 'a' @stroke must be \"black\" in v1, found \"red\"",
        "element 'a' @stroke-width must be \"1\" in v1, found \"2\""}},
      {R"(<ellipse id="e" x="0" y="0" width="10" height="10" bold="true" dashed="false"/>)",
       {"ellipse 'e' does not support @bold", "ellipse 'e' does not support @dashed"}},
      {R"(<rect id="a" x="0" y="0" width="10" height="10"><text>one</text><text>two</text></rect>)",
       {"element 'a' may own at most one nested <text>"}},
      {R"(<rect id="a" x="0" y="0" width="10" height="10"><text x="1" id="l" bold="maybe"
            align="right" valign="up" color="red">L</text></rect>)",
       {"nested text on 'a' must not set @x", "nested text on 'a' must not set @id",
        "nested text on 'a' bold must be true or false, found \"maybe\"",
        "nested text on 'a' align must be start or center, found \"right\"",
        "nested text on 'a' valign must be top, middle, or bottom, found \"up\"",
        "unknown attribute on nested text of 'a': @color"}},
      {R"(<rect id="a" x="0" y="0" width="10" height="10"><text>x<b/><i/></text></rect>)",
       {"nested text on 'a' must not contain nested elements"}},
      {R"(<rect id="a" x="0" y="0" width="10" height="10"><text>  </text></rect>)",
       {"nested text on 'a' must be non-empty"}},
      {R"(<ellipse id="e" x="0" y="0" width="10" height="10"><text bold="true" align="left"
            valign="center">L</text></ellipse>)",
       {"nested text on 'e' cannot be bold", "nested text on 'e' align must be center, found \"left\"",
        "nested text on 'e' valign must be middle, found \"center\""}},
      {R"(<ellipse id="e" x="0" y="0" width="10" height="10"><text bold="x">L</text></ellipse>)",
       {"nested text on 'e' bold must be true or false, found \"x\""}},
  });
  // An ellipse label that is not bold and centred in the accepted spellings is fine.
  const auto ok = read(R"(<ellipse id="e" x="0" y="0" width="10" height="10"><text bold="false"
                           align="center" valign="middle">L</text></ellipse>)");
  EXPECT_TRUE(ok.slide);
}

TEST(ReadCanvas, DirectChildrenOfShapes) {
  expect_messages({
      {R"(<rect id="a" x="0" y="0" width="10" height="10">Hello</rect>)",
       {"stray text directly inside <rect id=\"a\"> is not supported | fix: wrap as "
        "<text>Hello</text>"}},
      {R"(<ellipse id="e" x="0" y="0" width="10" height="10"> a &lt; "b" </ellipse>)",
       {"stray text directly inside <ellipse id=\"e\"> is not supported | fix: wrap as "
        "<text>a &lt; &quot;b&quot;</text>"}},
      {R"(<rect id="a" x="0" y="0" width="10" height="10">)" + std::string(81, 'x') + "</rect>",
       {"stray text directly inside <rect id=\"a\"> is not supported"}},
      {R"(<rect id="a" x="0" y="0" width="10" height="10"><line/><text>ok</text></rect>)",
       {"<rect id=\"a\"> does not allow nested <line>"}},
      {R"(<image id="i" x="0" y="0" width="10" height="10" path="a.png">pic<text>x</text></image>)",
       {"stray text directly inside <image id=\"i\"> is not supported",
        "<image id=\"i\"> does not allow nested <text>"}},
      {R"(<connector id="c" from="a" to="b"><text>x</text></connector>)" + kBoxA + kBoxB,
       {"<connector id=\"c\"> does not allow nested <text>"}},
      {R"(<polyline id="p" points="0,0 1,1"> x </polyline>)",
       {"stray text directly inside <polyline id=\"p\"> is not supported"}},
  });
}

TEST(ReadCanvas, TextAndImageRules) {
  expect_messages({
      {R"(<text id="t" x="0" y="0" valign="top" width="3" fill="red" align="right" bold="no"
              font="x">T</text>)",
       {"text 't' @valign is not supported in v1 (Canvas text is baseline-anchored)",
        "text 't' @width is not supported in v1 (Canvas text is baseline-anchored)",
        "element 't' @fill must be \"black\" in v1, found \"red\"",
        "text 't' align must be start or center, found \"right\"",
        "text 't' bold must be true or false, found \"no\"", "unknown attribute text@font on 't'"}},
      {R"(<text id="t" x="0" y="0">a<b>c</b></text>)", {"text 't' must not contain nested elements"}},
      {R"(<text id="t" x="0" y="0"> </text>)", {"text 't' must be non-empty"}},
      {"<text id=\"t\" x=\"0\" y=\"0\">\n \n</text>", {"text 't' must be non-empty"}},
      {R"(<text id="t" x="0">T</text>)", {"text 't' requires x and y"}},
      {R"(<image id="i" x="0" y="0" width="10" path="a.png"/>)",
       {"image 'i' requires x, y, width, and height"}},
      {R"(<image id="i" x="0" y="0" width="10" height="10"/>)",
       {"image 'i' requires path (filesystem path to PNG, JPEG, or GIF)"}},
      // A number that fails to parse still counts as written geometry, so a missing path
      // is reported beside it.
      {R"(<image id="i" x="a" y="0" width="10" height="10"/>)",
       {"element 'i' @x must be a number, found \"a\"",
        "image 'i' requires path (filesystem path to PNG, JPEG, or GIF)"}},
      {R"(<image id="i" x="0" y="0" width="10" height="10" path="  " fill="none"/>)",
       {"image 'i' path must be non-empty", "unknown attribute image@fill on 'i'"}},
  });
}

TEST(ReadCanvas, LineFeedsInTextsAreLineBreaks) {
  // Lines are trimmed, so continuation lines may be indented; blank lines at either end
  // go, blank lines between stay.
  const Read r = read(
      "<rect id=\"a\" x=\"0\" y=\"0\" width=\"90\" height=\"90\"><text>\n  one  two \n\n"
      "      three\n    </text></rect>"
      "<ellipse id=\"e\" x=\"100\" y=\"0\" width=\"90\" height=\"90\"><text>x\r\ny</text></ellipse>"
      "<text id=\"t\" x=\"0\" y=\"200\">first\n\tsecond</text>");
  ASSERT_TRUE(r.slide) << testing::PrintToString(r.messages());
  EXPECT_EQ(std::get<canvas::BoxShape>(r.element("a").shape).label, "one  two\n\nthree");
  EXPECT_EQ(std::get<canvas::EllipseShape>(r.element("e").shape).label, "x\ny");
  EXPECT_EQ(std::get<canvas::TextShape>(r.element("t").shape).text, "first\nsecond");
}

TEST(ReadCanvas, LintWaiverOnEveryElementKindInElementOrder) {
  const Read r = read(
      R"(<polyline id="p" points="0,0 1,1" lint="warn"/>)" + kBoxA +
      R"(<rect id="b" x="0" y="0" width="9" height="9" lint="warn"><text>B</text></rect>
         <ellipse id="e" x="0" y="0" width="9" height="9" lint="warn"/>
         <text id="t" x="0" y="0" lint="warn">T</text>
         <image id="i" x="0" y="0" width="9" height="9" path="a.png" lint="warn"/>
         <connector id="c" from="a" to="b" lint="warn"/>)");
  ASSERT_TRUE(r.slide);
  EXPECT_EQ(r.slide->lint_warn, (std::vector<std::string>{"p", "b", "e", "t", "i", "c"}));
  expect_messages({
      {R"(<rect id="r" x="0" y="0" width="9" height="9" lint="block"/>)",
       {"rect 'r' lint must be warn, found \"block\""}},
      {R"(<text id="t" x="0" y="0" lint="">T</text>)", {"text 't' lint must be warn, found \"\""}},
      {R"(<rect id="r" x="0" y="0" width="9" height="9"><text lint="warn">R</text></rect>)",
       {"unknown attribute on nested text of 'r': @lint"}},
  });
}

TEST(ReadCanvas, ConnectorAndPolylineRules) {
  expect_messages({
      {kBoxA + R"(<connector id="c" from="a" to="a:middle"/>)",
       {"connector 'c' to: 'middle' is not a side; use left, right, top, or bottom",
        "connector 'c' requires from and to"}},
      {kBoxA + R"(<connector id="c" from="#"/>)",
       {"connector 'c' from: endpoint needs an element id after '#'",
        "connector 'c' requires from and to"}},
      {kBoxA + kBoxB + R"(<connector id="c" from="a" to="b" route="curved" start-arrow="open"
                            end-arrow="x" stroke="blue" label="l"/>)",
       {"connector 'c' route must be elbow or straight, found \"curved\"",
        "connector 'c' start-arrow must be triangle or none, found \"open\"",
        "connector 'c' end-arrow must be triangle or none, found \"x\"",
        "element 'c' @stroke must be \"black\" in v1, found \"blue\"",
        "unknown attribute connector@label on 'c'"}},
      {kBoxA + R"(<connector id="c" from="a:left" to="a:right"/>)",
       {"element 'c': connect cannot attach an element to itself"}},
      {R"(<polyline id="p" points="0,0"/>)",
       {"polyline 'p' points: need at least 2 points", "polyline 'p' requires points"}},
      {R"(<polyline id="p" points="0;0 1,1" start-arrow="yes"/>)",
       {"polyline 'p' points: point '0;0' must be x,y",
        "polyline 'p' start-arrow must be triangle or none, found \"yes\"",
        "polyline 'p' requires points"}},
      {R"(<polyline id="p"/>)", {"polyline 'p' requires points"}},
      {kBoxA + R"(<polyline id="p" points="0,0 1,1"/><text id="t" x="1" y="1">T</text>
                  <connector id="c" from="p" to="a"/><connector id="d" from="a" to="t:top"/>)",
       {"connector 'c' from must reference a rect or ellipse, found connector 'p'",
        "connector 'd' to must reference a rect or ellipse, found text 't'"}},
  });
}

TEST(ReadCanvas, UnknownReferenceListsTargetsInByteOrder) {
  const auto r = read(R"(<connector id="c" from="a" to=" #zz:left"/>)" + kBoxA +
                      R"(<ellipse id="B" x="0" y="100" width="10" height="10"/>
                         <text id="t" x="1" y="1">T</text>)");
  ASSERT_EQ(r.errors.size(), 1u);
  const auto& e = r.errors[0];
  EXPECT_EQ(e.message, "connector 'c' to references unknown id 'zz'");
  EXPECT_EQ(e.code, "unknown_reference");
  EXPECT_EQ(e.element_id, "c");
  EXPECT_EQ(e.field, "to");
  EXPECT_EQ(e.value, " #zz:left");
  EXPECT_EQ(e.hint, "Available targets: B, a");
}

TEST(ReadCanvas, UnknownReferenceHintStaysBoundedOnCrowdedSlides) {
  std::string body;
  for (int i = 0; i < 250; ++i) {
    body += fmt::format(R"(<rect id="b{:03}" x="0" y="0" width="1" height="1"/>)", i);
  }
  body += R"(<connector id="c" from="b000" to="zz"/>)";
  const auto r = read(body);
  ASSERT_EQ(r.errors.size(), 1u);
  const std::string& hint = *r.errors[0].hint;
  EXPECT_TRUE(hint.starts_with("Available targets: b000, b001, ")) << hint;
  EXPECT_TRUE(hint.ends_with(", b199, and 50 more")) << hint;
}

TEST(ReadCanvas, InvalidNumbersBlockTheElementWithoutRequires) {
  struct Case {
    std::string raw, message;
  } cases[] = {
      {"abc", "element 'a' @x must be a number, found \"abc\""},
      {" 5", "element 'a' @x must be a number, found \" 5\""},
      {"", "element 'a' @x must be a number, found \"\""},
      {"1e400", "element 'a' @x must be finite"},
      {"-Infinity", "element 'a' @x must be finite"},
      {"NaN", "element 'a' @x must be finite"},
  };
  for (const auto& c : cases) {
    // height is missing too, so the requires message still follows.
    const auto r = read(R"(<rect id="a" x=")" + c.raw + R"(" y="0" width="1"/>)");
    ASSERT_EQ(r.errors.size(), 2u) << c.raw;
    const auto& e = r.errors[0];
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.code, "invalid_number");
    EXPECT_EQ(e.element_id, "a");
    EXPECT_EQ(e.field, "x");
    EXPECT_EQ(e.value, c.raw);
    EXPECT_EQ(e.hint, "Use a finite number in points.");
    EXPECT_EQ(r.errors[1].message, "rect 'a' requires x, y, width, and height");
  }
  const auto written = read(R"(<rect id="a" x="x" y="0" width="1" height="1"/>)");
  EXPECT_EQ(written.messages(),
            std::vector<std::string>{"element 'a' @x must be a number, found \"x\""});
}

TEST(ReadCanvas, UnknownElementsAndBadIds) {
  const auto r = read(R"(<box id="b"/><rect x="bad" width="-1"/><rect id="a b" x="0"/>)" + kBoxA);
  ASSERT_EQ(r.errors.size(), 3u);
  EXPECT_EQ(r.errors[0].message,
            "unsupported element <box>; expected rect, ellipse, connector, polyline, text, or "
            "image | fix: rename to <rect>");
  // An element without a usable id is skipped: only the id problem is reported.
  EXPECT_TRUE(r.errors[1].message.starts_with("<rect> requires id;")) << r.errors[1].message;
  EXPECT_EQ(r.errors[1].line, 1u);
  EXPECT_EQ(r.errors[1].column, 21u);
  EXPECT_EQ(r.errors[2].message,
            "id 'a b' must not contain whitespace or connector delimiters (#, :, @)");
}

TEST(ParseTolvamlEndpoint, Forms) {
  struct Case {
    std::string text;
    bool ok;
    std::string result;
  } cases[] = {
      {"a", true, "a"},
      {" #a:top ", true, "a@top"},
      {"a:bottom", true, "a@bottom"},
      {"#a", true, "a"},
      {"#", false, "endpoint needs an element id after '#'"},
      {"  ", false, "endpoint needs an element id after '#'"},
      {"a:middle", false, "'middle' is not a side; use left, right, top, or bottom"},
      {"a:Left", false, "'Left' is not a side; use left, right, top, or bottom"},
      {"a:top:x", false, "'top:x' is not a side; use left, right, top, or bottom"},
      {":left", false, "invalid endpoint id in \":left\""},
      {"#a b:left", false, "invalid endpoint id in \"#a b:left\""},
      {"a@top", false, "invalid endpoint id in \"a@top\""},
      {"a b", false, "invalid endpoint id in \"a b\""},
      {"##a", true, "#a"},
  };
  for (const auto& c : cases) {
    const auto r = parse_tolvaml_endpoint(c.text);
    ASSERT_EQ(r.has_value(), c.ok) << c.text;
    EXPECT_EQ(c.ok ? *r : r.error(), c.result) << c.text;
  }
}

TEST(ParsePoints, AcceptsPairsAndReportsTheFirstProblem) {
  const auto ok = parse_points(" 0,0\t10,10\n-2.5,1e1 ");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (std::vector<canvas::Point>{{0, 0}, {10, 10}, {-2.5, 10}}));

  struct Case {
    std::string text, message;
  } cases[] = {
      {"0,0", "need at least 2 points"},
      {"", "need at least 2 points"},
      {"0;0 1,1", "point '0;0' must be x,y"},
      {"0,0 a,1 1;1", "point x in 'a,1' is not a number"},
      {"0,0 1,", "point y in '1,' is not a number"},
      {"0,0 1,2,3", "point y in '1,2,3' is not a number"},
      {"0,0 1, 2", "point y in '1,' is not a number"},
      {"0,0 inf,1", "point 'inf,1' must be finite"},
      {"0,nan 1,1", "point '0,nan' must be finite"},
  };
  for (const auto& c : cases) {
    const auto r = parse_points(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
}

TEST(ParseDecimal, SyntaxAndRange) {
  struct Case {
    std::string text;
    std::optional<double> value;
  } cases[] = {
      {"12", 12.0},       {"+1.5", 1.5},     {"-0.25", -0.25}, {".5", 0.5},     {"5.", 5.0},
      {"1E3", 1000.0},    {"1e-400", 0.0},   {"", {}},         {"+", {}},       {"+-1", {}},
      {"--1", {}},        {" 1", {}},        {"1 ", {}},       {"0x10", {}},    {"1e", {}},
      {"nan(1)", {}},     {"infinit", {}},   {"1,5", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;
  }
  for (const char* t : {"inf", "-INFINITY", "1e400", "-1e400", "123456789e305"}) {
    const auto v = parse_decimal(t);
    ASSERT_TRUE(v) << t;
    EXPECT_TRUE(std::isinf(*v)) << t;
  }
  EXPECT_TRUE(std::isnan(*parse_decimal("nAn")));
  EXPECT_EQ(*parse_decimal("0.000001e-400"), 0.0);
  EXPECT_EQ(*parse_decimal("1e-330"), 0.0);
}

}  // namespace
