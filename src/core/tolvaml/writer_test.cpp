#include "tolvaml/writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/numbering.hpp"
#include "tolvaml/reader.hpp"

namespace tolva::tolvaml {
namespace {

using canvas::Align;
using canvas::BoxShape;
using canvas::Element;
using canvas::Paper;
using canvas::VAlign;

constexpr const char* kHead = "<document version=\"2\">\n";
constexpr const char* kSlideOpen = "  <slide size=\"letter\" orientation=\"portrait\">\n";
constexpr const char* kTail = "  </slide>\n</document>\n";

std::string written(const std::vector<Slide>& slides) {
  auto text = write_document(slides);
  EXPECT_TRUE(text.has_value());
  return text ? *text : std::string();
}

void expect_round_trip(std::string_view source);

// The lines of a one-canvas-slide document between the slide's opening and closing lines.
std::string canvas_body(std::vector<Element> elements, Paper paper = Paper::LetterPortrait) {
  canvas::Canvas c;
  c.paper = paper;
  c.elements = std::move(elements);
  const auto text = written({CanvasSlide{c}});
  const auto first = text.find('\n', std::string(kHead).size()) + 1;
  const auto last = text.rfind("  </slide>\n");
  return text.substr(first, last - first);
}

Element box(std::string id, std::optional<std::string> label = std::nullopt) {
  BoxShape b;
  b.x = 72;
  b.y = 72;
  b.w = 100;
  b.h = 50;
  b.label = std::move(label);
  return {std::move(id), b};
}

// --- numbers and escaping ---

TEST(FormatNumber, RoundsToHundredthsWithoutTrailingZeros) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {72, "72"},          {72.5, "72.5"},       {0.1, "0.1"},         {0.005, "0.01"},
      {-0.001, "0"},       {-3.456, "-3.46"},    {10, "10"},           {10.5, "10.5"},
      {10.25, "10.25"},    {10.125, "10.13"},    {-10.125, "-10.13"},  {-0.0, "0"},
      {0.994, "0.99"},     {0.995, "1"},         {-72, "-72"},         {612.004, "612"},
      {1e300, "9223372036854775807"},            {-1e300, "-9223372036854775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_number(c.value), c.text) << c.value;
}

TEST(Escape, AttributeAndTextDifferOnlyInTheDoubleQuote) {
  const struct {
    std::string in;
    const char* attribute;
    const char* text;
  } cases[] = {
      {"a & b", "a &amp; b", "a &amp; b"},
      {"<x>", "&lt;x>", "&lt;x>"},
      {"say \"hi\"", "say &quot;hi&quot;", "say \"hi\""},
      {"it's", "it's", "it's"},
      // Entity-looking input is escaped, never taken for one of ours.
      {"&gt; &apos; &quot;", "&amp;gt; &amp;apos; &amp;quot;", "&amp;gt; &amp;apos; &amp;quot;"},
      {"t\tl\nc\r.", "t\tl\nc\r.", "t\tl\nc\r."},
      {std::string("a\x01\x1f" "b\0c", 6), "abc", "abc"},
      {"x\xEF\xBF\xBEy\xEF\xBF\xBFz\xEF\xBF\xBD", "xyz\xEF\xBF\xBD", "xyz\xEF\xBF\xBD"},
      {"Ünïcode ✓", "Ünïcode ✓", "Ünïcode ✓"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_attribute(c.in), c.attribute) << c.in;
    EXPECT_EQ(escape_text(c.in), c.text) << c.in;
  }
}

TEST(FormatEndpoint, WritesHashIdAndColonSide) {
  const struct {
    const char* canvas;
    const char* tolvaml;
  } cases[] = {
      {"a", "#a"},
      {"b@top", "#b:top"},
      {"b@left", "#b:left"},
      {"a\"b@bottom", "#a&quot;b:bottom"},
      {"a@middle", "#a@middle"},  // does not parse: stored text kept
      {"", "#"},
      {"x<y", "#x&lt;y"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_endpoint(c.canvas), c.tolvaml) << c.canvas;
}

// --- document frame ---

TEST(WriteDocument, EmptyDocumentFails) {
  const auto r = write_document(std::vector<Slide>{});
  ASSERT_FALSE(r.has_value());
  ASSERT_EQ(r.error().size(), 1u);
  EXPECT_EQ(r.error()[0].message, "document must contain at least one slide");
  EXPECT_EQ(r.error()[0].code, "validation_error");
}

TEST(WriteDocument, SingleRectCanvasIsFiveLines) {
  canvas::Canvas c;
  c.elements.push_back(box("a"));
  EXPECT_EQ(written({CanvasSlide{c}}),
            "<document version=\"2\">\n"
            "  <slide size=\"letter\" orientation=\"portrait\">\n"
            "    <rect id=\"a\" x=\"72\" y=\"72\" width=\"100\" height=\"50\"/>\n"
            "  </slide>\n"
            "</document>\n");
}

TEST(WriteDocument, PaperGivesSizeAndOrientationWords) {
  const struct {
    Paper paper;
    const char* line;
  } cases[] = {
      {Paper::LetterPortrait, "<slide size=\"letter\" orientation=\"portrait\">\n"},
      {Paper::LetterLandscape, "<slide size=\"letter\" orientation=\"landscape\">\n"},
      {Paper::A4Portrait, "<slide size=\"a4\" orientation=\"portrait\">\n"},
      {Paper::A4Landscape, "<slide size=\"a4\" orientation=\"landscape\">\n"},
  };
  for (const auto& c : cases) {
    MethodSlide m{.number = "1", .sheet_number = {}, .paper = c.paper, .items = {}};
    CommunicationSlide k{.number = "1", .participants = {}, .messages = {}, .sheet_number = {},
                         .paper = c.paper};
    canvas::Canvas cv;
    cv.paper = c.paper;
    for (const Slide& s : std::vector<Slide>{m, k, CanvasSlide{cv}}) {
      EXPECT_TRUE(write_slide(s).starts_with(c.line)) << write_slide(s);
      EXPECT_TRUE(write_slide(s).ends_with("</slide>\n"));
    }
  }
}

TEST(WriteDocument, LineBreakInTextIndentsTheContinuationLine) {
  MethodSlide m;
  m.number = "2";
  m.items.push_back(Step{"s", "first\nsecond"});
  m.items.push_back(Step{"t", "one\r\ntwo"});
  m.items.push_back(Step{"u", "lone\rcr"});
  // A CR LF is one break, written as a line feed; a lone CR is ordinary text.
  EXPECT_EQ(written({m}), std::string(kHead) + kSlideOpen +
                              "    <number>2</number>\n"
                              "    <step id=\"s\">first\n"
                              "  second</step>\n"
                              "    <step id=\"t\">one\n"
                              "  two</step>\n"
                              "    <step id=\"u\">lone\rcr</step>\n" +
                              kTail);
}

// --- method and communication slides ---

TEST(WriteSlide, MethodWithDecisionNestsBranchSteps) {
  MethodSlide m;
  m.number = "2";
  m.sheet_number = "1/2";
  m.paper = Paper::A4Landscape;
  m.items.push_back(Step{"receive", "Receive \"x\" & y"});
  m.items.push_back(Decision{"check", "Above <limit>?", Branch{"Yes", {Step{"alarm", "Alarm"}}},
                             Branch{"No \"n\"", {Step{"log", "Log"}, Step{"skip", "Skip"}}}});
  EXPECT_EQ(write_slide(m),
            "<slide size=\"a4\" orientation=\"landscape\">\n"
            "  <number>2</number>\n"
            "  <sheet-number>1/2</sheet-number>\n"
            "  <step id=\"receive\">Receive \"x\" &amp; y</step>\n"
            "  <decision id=\"check\">\n"
            "    <prompt>Above &lt;limit>?</prompt>\n"
            "    <branch label=\"Yes\" role=\"continue\">\n"
            "      <step id=\"alarm\">Alarm</step>\n"
            "    </branch>\n"
            "    <branch label=\"No &quot;n&quot;\" role=\"alternate\">\n"
            "      <step id=\"log\">Log</step>\n"
            "      <step id=\"skip\">Skip</step>\n"
            "    </branch>\n"
            "  </decision>\n"
            "</slide>\n");
  // Inside the document, steps of a branch sit eight spaces in.
  EXPECT_NE(written({m}).find("\n        <step id=\"alarm\">"), std::string::npos);
}

TEST(WriteSlide, CommunicationMessagesCloseThemselvesWithoutLabel) {
  CommunicationSlide c;
  c.number = "3";
  c.participants = {{"client", "Client"}, {"server", "Server & co"}};
  c.messages = {{"m1", "client", "server", "Request"}, {"m2", "server", "client", std::nullopt}};
  EXPECT_EQ(write_slide(c),
            "<slide size=\"letter\" orientation=\"portrait\">\n"
            "  <number>3</number>\n"
            "  <participant id=\"client\">Client</participant>\n"
            "  <participant id=\"server\">Server &amp; co</participant>\n"
            "  <message id=\"m1\" from=\"client\" to=\"server\">Request</message>\n"
            "  <message id=\"m2\" from=\"server\" to=\"client\"/>\n"
            "</slide>\n");
}

// --- canvas elements ---

TEST(WriteCanvas, LabelAlignmentOnlyWhereStatedOrNotTheDefault) {
  auto plain = box("a", "Label");
  const auto defaults = canvas::default_label_alignment({plain}, plain);
  auto& b = std::get<BoxShape>(plain.shape);
  b.label_align = defaults.align;
  b.label_valign = defaults.valign;
  const std::string open = "    <rect id=\"a\" x=\"72\" y=\"72\" width=\"100\" height=\"50\">\n";
  const auto body = [&](const Element& e) { return canvas_body({e}); };
  EXPECT_EQ(body(plain), open + "      <text>Label</text>\n    </rect>\n");

  auto explicit_align = plain;
  std::get<BoxShape>(explicit_align.shape).label_align_explicit = true;
  EXPECT_EQ(body(explicit_align),
            open + "      <text align=\"" +
                (defaults.align == Align::Middle ? "center" : "start") +
                "\">Label</text>\n    </rect>\n");

  auto differing = plain;
  auto& d = std::get<BoxShape>(differing.shape);
  d.label_align = defaults.align == Align::Middle ? Align::Start : Align::Middle;
  d.label_valign = defaults.valign == VAlign::Bottom ? VAlign::Top : VAlign::Bottom;
  d.bold = true;
  EXPECT_EQ(body(differing), open + "      <text align=\"" +
                                 (d.label_align == Align::Middle ? "center" : "start") +
                                 "\" valign=\"" + canvas::valign_name(d.label_valign) +
                                 "\" bold=\"true\">Label</text>\n    </rect>\n");
}

TEST(WriteCanvas, MiddleAlignmentIsWrittenCenterWhenStated) {
  auto e = box("a", "L");
  auto& b = std::get<BoxShape>(e.shape);
  b.label_align = Align::Middle;
  b.label_valign = VAlign::Middle;
  b.label_align_explicit = true;
  b.label_valign_explicit = true;
  EXPECT_EQ(canvas_body({e}),
            "    <rect id=\"a\" x=\"72\" y=\"72\" width=\"100\" height=\"50\">\n"
            "      <text align=\"center\" valign=\"middle\">L</text>\n"
            "    </rect>\n");
}

TEST(WriteCanvas, BoldGoesOnTheRectWithoutLabelAndOnTheTextWithOne) {
  auto unlabelled = box("a");
  std::get<BoxShape>(unlabelled.shape).bold = true;
  std::get<BoxShape>(unlabelled.shape).dashed = true;
  EXPECT_EQ(canvas_body({unlabelled}),
            "    <rect id=\"a\" x=\"72\" y=\"72\" width=\"100\" height=\"50\" dashed=\"true\" "
            "bold=\"true\"/>\n");

  auto labelled = unlabelled;
  auto& b = std::get<BoxShape>(labelled.shape);
  b.label = "L";
  const auto defaults = canvas::default_label_alignment({labelled}, labelled);
  b.label_align = defaults.align;
  b.label_valign = defaults.valign;
  EXPECT_EQ(canvas_body({labelled}),
            "    <rect id=\"a\" x=\"72\" y=\"72\" width=\"100\" height=\"50\" dashed=\"true\">\n"
            "      <text bold=\"true\">L</text>\n"
            "    </rect>\n");
}

TEST(WriteCanvas, EveryVariantInAttributeOrder) {
  std::vector<Element> elements;
  elements.push_back({"e", canvas::EllipseShape{10.125, 10.5, 10.25, 10, std::nullopt}});
  elements.push_back({"f", canvas::EllipseShape{1, 2, 3, 4, "Oval \"o\""}});
  canvas::TextShape t{.x = 5, .y = 6, .text = "Say \"hi\" > 'x'", .bold = true,
                      .anchor = Align::Middle, .font_size_pt = 20, .underline = true};
  elements.push_back({"say\"it", t});
  elements.push_back({"plain", canvas::TextShape{.x = 7, .y = 8, .text = "p"}});
  elements.push_back({"img", canvas::ImageShape{1, 2, 3, 4, "images/a&b.png"}});
  elements.push_back({"c1", canvas::ConnectShape{"a", "b@top", canvas::Route::Elbow, false,
                                                 false}});
  elements.push_back({"c2", canvas::ConnectShape{"a@right", "b", canvas::Route::Straight, true,
                                                 true}});
  elements.push_back({"p", canvas::ConnectorShape{{{0, 0}, {10.5, -3.456}, {72, 144}}, false,
                                                  true}});
  elements.push_back({"q", canvas::ConnectorShape{{{1, 2}, {3, 4}}, true, false}});
  EXPECT_EQ(
      canvas_body(elements),
      "    <ellipse id=\"e\" x=\"10.13\" y=\"10.5\" width=\"10.25\" height=\"10\"/>\n"
      "    <ellipse id=\"f\" x=\"1\" y=\"2\" width=\"3\" height=\"4\">\n"
      "      <text>Oval \"o\"</text>\n"
      "    </ellipse>\n"
      "    <text id=\"say&quot;it\" x=\"5\" y=\"6\" align=\"center\" bold=\"true\">Say \"hi\" > "
      "'x'</text>\n"
      "    <text id=\"plain\" x=\"7\" y=\"8\">p</text>\n"
      "    <image id=\"img\" x=\"1\" y=\"2\" width=\"3\" height=\"4\" path=\"images/a&amp;b.png\"/>\n"
      "    <connector id=\"c1\" from=\"#a\" to=\"#b:top\"/>\n"
      "    <connector id=\"c2\" from=\"#a:right\" to=\"#b\" route=\"straight\" "
      "start-arrow=\"triangle\" end-arrow=\"triangle\"/>\n"
      "    <polyline id=\"p\" points=\"0,0 10.5,-3.46 72,144\" end-arrow=\"triangle\"/>\n"
      "    <polyline id=\"q\" points=\"1,2 3,4\" start-arrow=\"triangle\"/>\n");
}

TEST(WriteCanvas, MultiLineTextsReadBackLineForLine) {
  canvas::Canvas c;
  c.elements = {box("a", "One\n\nTwo & more"),
                {"t", canvas::TextShape{.x = 5, .y = 6, .text = "first\nsecond"}}};
  const std::string text = written({CanvasSlide{c}});
  EXPECT_EQ(text, std::string(kHead) + kSlideOpen +
                      "    <rect id=\"a\" x=\"72\" y=\"72\" width=\"100\" height=\"50\">\n"
                      "      <text align=\"start\" valign=\"top\">One\n"
                      "  \n"
                      "  Two &amp; more</text>\n"
                      "    </rect>\n"
                      "    <text id=\"t\" x=\"5\" y=\"6\">first\n"
                      "  second</text>\n" +
                      kTail);
  expect_round_trip(text);
  const auto read = read_document(text);
  ASSERT_TRUE(read.has_value());
  const auto& elements = std::get<CanvasSlide>(read->slides[0]).canvas.elements;
  EXPECT_EQ(std::get<BoxShape>(elements[0].shape).label, "One\n\nTwo & more");
  EXPECT_EQ(std::get<canvas::TextShape>(elements[1].shape).text, "first\nsecond");
}

TEST(WriteCanvas, LintWaiverIsTheLastAttributeOfTheElementsThatHaveIt) {
  canvas::Canvas c;
  c.elements = {box("a", "A"), box("b"), box("clean"),
                {"c", canvas::ConnectShape{"a", "b", canvas::Route::Elbow, false, true}},
                {"i", canvas::ImageShape{1, 2, 3, 4, "a.png"}}};
  std::get<BoxShape>(c.elements[1].shape).bold = true;
  const std::string text = written({CanvasSlide{c, {"a", "b", "c", "i"}}});
  EXPECT_EQ(text, std::string(kHead) + kSlideOpen +
                      "    <rect id=\"a\" x=\"72\" y=\"72\" width=\"100\" height=\"50\" "
                      "lint=\"warn\">\n"
                      "      <text align=\"start\" valign=\"top\">A</text>\n"
                      "    </rect>\n"
                      "    <rect id=\"b\" x=\"72\" y=\"72\" width=\"100\" height=\"50\" "
                      "bold=\"true\" lint=\"warn\"/>\n"
                      "    <rect id=\"clean\" x=\"72\" y=\"72\" width=\"100\" height=\"50\"/>\n"
                      "    <connector id=\"c\" from=\"#a\" to=\"#b\" end-arrow=\"triangle\" "
                      "lint=\"warn\"/>\n"
                      "    <image id=\"i\" x=\"1\" y=\"2\" width=\"3\" height=\"4\" path=\"a.png\" "
                      "lint=\"warn\"/>\n" +
                      kTail);
  expect_round_trip(text);
}

TEST(WriteCanvas, CanonicalNumberingBecomesChildrenAndMovedNumberingStaysText) {
  for (const Paper paper : {Paper::LetterPortrait, Paper::A4Landscape}) {
    canvas::Canvas c;
    c.paper = paper;
    c.figure = "7";
    c.elements.push_back(box("a"));
    // Appended in reader order: sheet, method, figure.
    canvas::append_numbering(c.elements, "7", paper, true, std::string("1/3"));
    // A second canonical figure number is dropped; a moved one is ordinary text.
    c.elements.push_back(canvas::figure_number_element("7", paper));
    auto moved = canvas::figure_number_element("7", paper);
    std::get<canvas::TextShape>(moved.shape).x += 40;
    ASSERT_FALSE(canvas::is_canonical_numbering(moved, paper));
    c.elements.push_back(moved);
    const auto slide = write_slide(CanvasSlide{c});
    const auto& mt = std::get<canvas::TextShape>(moved.shape);
    const auto expected_tail =
        fmt::format("  <number>7</number>\n"
                    "  <sheet-number>1/3</sheet-number>\n"
                    "  <method-number>700</method-number>\n"
                    "  <figure-number>FIG. 7</figure-number>\n"
                    "  <rect id=\"a\" x=\"72\" y=\"72\" width=\"100\" height=\"50\"/>\n"
                    "  <text id=\"figurenumber\" x=\"{}\" y=\"{}\"{}{}>FIG. 7</text>\n"
                    "</slide>\n",
                    format_number(mt.x), format_number(mt.y),
                    mt.anchor == Align::Middle ? " align=\"center\"" : "",
                    mt.bold ? " bold=\"true\"" : "");
    EXPECT_TRUE(slide.ends_with(expected_tail)) << slide;
  }
}

// Only the spelling other than the default is written, so that documents keeping the
// default print as they always did.
TEST(WriteDocument, FigureLabelAttributeOnlyForTheTitleSpelling) {
  MethodSlide method;
  method.number = "1";
  method.items.push_back(Step{"102", "Read"});
  const std::string head_upper = "<document version=\"2\">\n";
  const std::string head_title = "<document version=\"2\" figure-label=\"Fig.\">\n";
  EXPECT_TRUE(write_document(std::vector<Slide>{method})->starts_with(head_upper));
  method.figure_label = canvas::FigureLabel::Title;
  EXPECT_TRUE(write_document(std::vector<Slide>{method})->starts_with(head_title));
  // A canvas slide spells its own label; the first laid-out slide tells the document's.
  canvas::Canvas c;
  c.elements.push_back(box("a"));
  EXPECT_TRUE(
      write_document(std::vector<Slide>{CanvasSlide{c}, method})->starts_with(head_title));
  EXPECT_TRUE(write_document(std::vector<Slide>{CanvasSlide{c}})->starts_with(head_upper));
  Document doc;
  doc.slides = {CanvasSlide{c}};
  doc.figure_label = canvas::FigureLabel::Title;
  const auto text = write_document(doc);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with(head_title));
  const auto back = read_document(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->figure_label, canvas::FigureLabel::Title);
}

TEST(WriteCanvas, NoFigureMeansNoNumberLine) {
  canvas::Canvas c;
  c.elements.push_back(box("a"));
  EXPECT_EQ(write_slide(CanvasSlide{c}).find("<number>"), std::string::npos);
}

// --- reading back ---

void expect_round_trip(std::string_view source) {
  const auto first = read_document(source);
  ASSERT_TRUE(first.has_value()) << source << "\n" << display(first.error());
  const auto text = write_document(*first);
  ASSERT_TRUE(text.has_value());
  const auto second = read_document(*text);
  ASSERT_TRUE(second.has_value()) << *text << "\n" << display(second.error());
  EXPECT_EQ(*second, *first) << *text;
  // The written form is a fixed point.
  EXPECT_EQ(write_document(*second).value_or(""), *text);
}

TEST(WriteDocument, ExamplesReadBackToTheSameDocument) {
  const auto dir = std::filesystem::path(__FILE__).parent_path() / ".." / ".." / ".." / "examples";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".tolvaml") files.push_back(entry.path());
  }
  ASSERT_FALSE(files.empty()) << dir;
  std::ranges::sort(files);
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    expect_round_trip(buffer.str());
  }
}

TEST(WriteDocument, AllDialectsReadBackToTheSameDocument) {
  const char* cases[] = {
      // Canvas: every element kind, flags, alignments, numbering, escaping, fractions (at
      // hundredths, the precision the writer keeps).
      R"(<document version="2">
  <slide size="a4" orientation="landscape">
    <number>4</number>
    <sheet-number>2/3</sheet-number>
    <method-number>400</method-number>
    <figure-number>Fig. 4</figure-number>
    <rect id="outer" x="50" y="60.25" width="400" height="300" dashed="true"/>
    <rect id="inner" x="70" y="80" width="100" height="40" bold="true">
      <text>Inner &amp; "quoted" &lt;tag&gt;</text>
    </rect>
    <rect id="top" x="300" y="80" width="100" height="40">
      <text align="center" valign="bottom" bold="true">Stated</text>
    </rect>
    <rect id="side" x="300" y="200" width="100" height="40">
      <text valign="top">Top only</text>
    </rect>
    <ellipse id="oval" x="100" y="200" width="80" height="40">
      <text align="center" valign="middle">Oval</text>
    </ellipse>
    <ellipse id="bare" x="200" y="200" width="30" height="30"/>
    <text id="t&quot;1" x="10.5" y="-3.25" align="center" bold="true">It's &gt; "fine"</text>
    <image id="img" x="1" y="2" width="3" height="4" path="images/a &amp; b.png"/>
    <connector id="c1" from="outer" to="#inner:top" route="straight" start-arrow="triangle"/>
    <connector id="c2" from="top:left" to="side" route="elbow" end-arrow="triangle"/>
    <polyline id="p" points="0,0 10.75,20.5 -5,7" start-arrow="triangle" end-arrow="triangle"/>
  </slide>
  <slide size="a4" orientation="landscape">
    <rect id="only" x="1" y="1" width="2" height="2"/>
    <text id="figurenumber" x="12" y="14">Fig. 9</text>
  </slide>
</document>
)",
      // Method with a decision, then a communication slide.
      R"(<document version="2">
  <slide size="letter" orientation="landscape">
    <number>5</number>
    <sheet-number>1/2</sheet-number>
    <step id="a">Do &amp; check "this"</step>
    <decision id="d">
      <prompt>Is it &lt; 3?</prompt>
      <branch label="Yes &quot;y&quot;" role="continue">
        <step id="b">Go on</step>
      </branch>
      <branch label="No" role="alternate">
        <step id="c">Stop</step>
        <step id="e">Report</step>
      </branch>
    </decision>
  </slide>
  <slide size="letter" orientation="landscape">
    <number>6</number>
    <participant id="p1">Client 'one'</participant>
    <participant id="p2">Server</participant>
    <message id="m1" from="p1" to="p2">Hello &amp; welcome</message>
    <message id="m2" from="p2" to="p1"/>
  </slide>
</document>
)",
      R"(<document version="2">
  <slide size="a4" orientation="portrait">
    <number>7</number>
    <sheet-number>3/3</sheet-number>
    <participant id="a">A</participant>
    <participant id="b">B</participant>
    <message id="m" from="b" to="a"/>
  </slide>
</document>
)",
  };
  for (const char* source : cases) expect_round_trip(source);
}

}  // namespace
}  // namespace tolva::tolvaml
