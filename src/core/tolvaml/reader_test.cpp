#include "tolvaml/reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolva::tolvaml {
namespace {

constexpr const char* kXmlHint =
    "Check closing tags, quoted attributes, and escaped text (use &amp; for &).";

// Reads a document that must fail and returns its diagnostics.
TolvamlErrors failures(std::string_view text) {
  auto r = read_document(text);
  EXPECT_FALSE(r.has_value()) << text;
  return r ? TolvamlErrors{} : r.error();
}

std::vector<std::string> messages(const TolvamlErrors& errors) {
  std::vector<std::string> out;
  for (const auto& e : errors) out.push_back(e.message);
  return out;
}

std::string doc(std::string_view slides) {
  return "<document version=\"2\">" + std::string(slides) + "</document>";
}

std::string slide(std::string_view body) {
  return "<slide size=\"letter\" orientation=\"portrait\">" + std::string(body) + "</slide>";
}

// --- document level ---

TEST(ReadDocument, InvalidXmlGivesOneDiagnosticWithPositionInCallersText) {
  // Leading blank lines are trimmed before parsing but still count for positions.
  const auto errors = failures("\n\n  <document>\n<slide></document>");
  ASSERT_EQ(errors.size(), 1u);
  const auto& e = errors[0];
  EXPECT_EQ(e.code, "invalid_xml");
  EXPECT_TRUE(e.message.starts_with("invalid XML: ")) << e.message;
  EXPECT_EQ(e.hint, kXmlHint);
  EXPECT_EQ(e.line, 4u);
  EXPECT_EQ(e.column, 10u);
  EXPECT_FALSE(e.slide);
}

TEST(ReadDocument, RefusesDocumentTypeDeclarationsAndEmptyInput) {
  for (const char* text : {"<!DOCTYPE document [<!ENTITY a \"b\">]><document/>",
                           "<!DOCTYPE document SYSTEM \"x.dtd\"><document/>", "", " \n\t ",
                           "<document", "\xff\xfe<document/>"}) {
    const auto errors = failures(text);
    ASSERT_EQ(errors.size(), 1u) << text;
    EXPECT_EQ(errors[0].code, "invalid_xml") << text;
    EXPECT_TRUE(errors[0].line && errors[0].column);
  }
}

TEST(ReadDocument, PositionsOfSlideDiagnosticsIgnoreTheTrim) {
  const auto errors = failures(
      "\n\n   <document>\n  <slide size=\"letter\" orientation=\"portrait\"/></document>\n\n");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message,
            "slide 1: slide has no content elements; expected positioned, method, or "
            "communication content");
  EXPECT_EQ(errors[0].line, 4u);
  EXPECT_EQ(errors[0].column, 3u);
}

TEST(ReadDocument, WrongRootStopsWithOneDiagnostic) {
  const auto errors = failures("<drawing version=\"9\"><slide/></drawing>");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, "root element must be <document>, found <drawing>");
  EXPECT_EQ(errors[0].code, "validation_error");
  EXPECT_FALSE(errors[0].line);
}

TEST(ReadDocument, VersionAndDocumentAttributes) {
  const auto sheet_only = slide("<sheet-number>1/1</sheet-number>");
  EXPECT_TRUE(read_document("<document>" + sheet_only + "</document>"));

  auto errors = failures("<document version=\"2.0\" lang=\"en\">" + sheet_only + "</document>");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].code, "unsupported_version");
  EXPECT_EQ(errors[0].message, "version must be 2");
  EXPECT_EQ(errors[0].field, "version");
  EXPECT_EQ(errors[0].value, "2.0");
  EXPECT_EQ(errors[0].hint, "Use version=\"2\" for the current authoring vocabulary.");
  EXPECT_EQ(errors[1].message, "<document> only accepts version");
  EXPECT_EQ(errors[1].code, "validation_error");
  EXPECT_FALSE(errors[1].line);
}

TEST(ReadDocument, Namespaces) {
  EXPECT_TRUE(read_document("<document xmlns=\"urn:tolva:tolvaml\" version=\"2\">" +
                            slide("<sheet-number>1/1</sheet-number>") + "</document>"));
  EXPECT_TRUE(read_document("<t:document xmlns:t=\"urn:tolva:tolvaml\">" +
                            slide("<sheet-number>1/1</sheet-number>") + "</t:document>"));

  // A qualified version is another attribute, and also a namespace violation; one
  // diagnostic per offending element however many violations it has.
  auto errors = failures(
      "<document xmlns:x=\"urn:other\" x:version=\"2\">"
      "<slide size=\"letter\" orientation=\"portrait\" xml:lang=\"en\">"
      "<x:rect x:id=\"a\"/><sheet-number>1/1</sheet-number></slide></document>");
  ASSERT_GE(errors.size(), 4u);
  EXPECT_EQ(errors[0].message, "<document> only accepts version");
  for (int i : {1, 2, 3}) {
    EXPECT_EQ(errors[i].code, "unsupported_namespace");
    EXPECT_EQ(errors[i].message, "unsupported XML namespace");
    EXPECT_EQ(errors[i].hint,
              "Use no namespace or xmlns=\"urn:tolva:tolvaml\"; attributes must be unqualified.");
    EXPECT_FALSE(errors[i].slide);
  }
  // Slides are still read after namespace problems.
  EXPECT_TRUE(errors.back().message.starts_with("slide 1: ")) << errors.back().message;
}

TEST(ReadDocument, ChildrenOfDocument) {
  const auto errors = failures("<document>hello<page/><!-- note --><?pi x?></document>");
  EXPECT_EQ(messages(errors),
            (std::vector<std::string>{
                "stray text directly inside <document> is not supported",
                "unsupported element <page> inside <document>; expected <slide>"}));
  EXPECT_EQ(errors[1].code, "validation_error");

  EXPECT_EQ(messages(failures("<document> <!-- none --> </document>")),
            std::vector<std::string>{
                "document has no slides; expected one or more <slide> elements"});
}

TEST(ReadDocument, AllSlidesShareOnePaper) {
  const auto errors =
      failures(doc(slide("<sheet-number>1/2</sheet-number>") +
                   "<slide size=\"a4\" orientation=\"portrait\"><sheet-number>2/2</sheet-number>"
                   "</slide>"));
  EXPECT_EQ(messages(errors),
            std::vector<std::string>{
                "all slides in a document must use the same size and orientation"});
  EXPECT_FALSE(errors[0].slide);
}

TEST(ReadDocument, SlideNumbersCountEverySlide) {
  const auto text = doc(slide("<sheet-number>1/3</sheet-number>") + slide("") +
                        slide("<rect id=\"a\" x=\"1\" y=\"1\" width=\"1\"/>"));
  const auto errors = failures(text);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].slide, 2u);
  EXPECT_TRUE(errors[0].message.starts_with("slide 2: "));
  EXPECT_EQ(errors[1].slide, 3u);
  EXPECT_EQ(errors[1].message, "slide 3: rect 'a' requires x, y, width, and height");
  EXPECT_EQ(errors[1].code, "missing_required");
  EXPECT_EQ(errors[1].element_id, "a");
  EXPECT_EQ(errors[1].line, 1u);
  EXPECT_EQ(errors[1].column, text.find("<rect") + 1);
}

// --- slide level ---

TEST(ReadSlide, SizeAndOrientation) {
  struct Case {
    const char* attributes;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"size=\"legal\" orientation=\"portrait\"",
       {"slide 1: slide size must be \"letter\" or \"a4\", found \"legal\"",
        "slide 1: slide requires size=\"letter\" or size=\"a4\""}},
      {"",
       {"slide 1: slide requires size=\"letter\" or size=\"a4\"",
        "slide 1: slide requires orientation=\"portrait\" or orientation=\"landscape\""}},
      {"orientation=\"Landscape\" size=\"a4\"",
       {"slide 1: slide orientation must be \"portrait\" or \"landscape\", found \"Landscape\"",
        "slide 1: slide requires orientation=\"portrait\" or orientation=\"landscape\""}},
  };
  for (const auto& c : cases) {
    const auto errors = failures(doc(std::string("<slide ") + c.attributes +
                                     "><sheet-number>1/1</sheet-number></slide>"));
    EXPECT_EQ(messages(errors), c.expected) << c.attributes;
  }

  const auto errors =
      failures(doc("<slide size=\"a4\" orientation=\"landscape\" margin=\"5\">"
                   "<sheet-number>1/1</sheet-number></slide>"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, "slide 1: unknown attribute slide@margin");
  EXPECT_EQ(errors[0].code, "unknown_attribute");
  EXPECT_EQ(errors[0].field, "margin");
  EXPECT_EQ(errors[0].value, "5");
  EXPECT_EQ(errors[0].hint, "Allowed attributes on <slide>: size, orientation, flow");
  EXPECT_FALSE(errors[0].element_id);
}

TEST(ReadSlide, PaperFromSizeAndOrientation) {
  struct Case {
    const char* size;
    const char* orientation;
    canvas::Paper paper;
  };
  for (const auto& c : {Case{"letter", "portrait", canvas::Paper::LetterPortrait},
                        Case{"letter", "landscape", canvas::Paper::LetterLandscape},
                        Case{"a4", "portrait", canvas::Paper::A4Portrait},
                        Case{"a4", "landscape", canvas::Paper::A4Landscape}}) {
    const auto r = read_document(doc(std::string("<slide size=\"") + c.size +
                                     "\" orientation=\"" + c.orientation +
                                     "\"><sheet-number>1/1</sheet-number></slide>"));
    ASSERT_TRUE(r) << display(r.error());
    EXPECT_EQ(std::get<CanvasSlide>(r->slides[0]).canvas.paper, c.paper);
  }
}

TEST(ReadSlide, StrayTextAndNumberChild) {
  const auto errors =
      failures(doc(slide("oops<number a=\"1\"> </number><number>2</number><sheet-number>1/1"
                         "</sheet-number>")));
  EXPECT_EQ(messages(errors), (std::vector<std::string>{
                                  "slide 1: stray text directly inside <slide> is not supported",
                                  "slide 1: slide allows at most one <number> child",
                                  "slide 1: <number> accepts text only and has no attributes",
                                  "slide 1: <number> must be non-empty"}));
}

TEST(ReadSlide, OnlyNumberHasNoContent) {
  const auto errors = failures(doc(slide("<number>1</number>")));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message,
            "slide 1: slide has no content elements; expected positioned, method, or "
            "communication content");
  EXPECT_EQ(errors[0].code, "validation_error");
}

TEST(ReadSlide, SheetNumberAloneIsACanvasSlide) {
  const auto r = read_document(doc(slide("<number>3</number><sheet-number> 1/2 </sheet-number>")));
  ASSERT_TRUE(r) << display(r.error());
  ASSERT_EQ(r->slides.size(), 1u);
  const auto& c = std::get<CanvasSlide>(r->slides[0]).canvas;
  EXPECT_EQ(c.version, 1u);
  EXPECT_EQ(c.figure, "3");
  EXPECT_EQ(c.elements.size(), 1u);
}

TEST(ReadSlide, NumberingChildren) {
  const auto errors = failures(doc(slide(
      "<sheet-number>1/2</sheet-number><sheet-number>3/2</sheet-number>"
      "<figure-number>Fig. </figure-number><method-number>00</method-number>"
      "<figure-number id=\"f\"><b>Fig. 1</b></figure-number>"
      "<method-number>1\n00</method-number>")));
  EXPECT_EQ(messages(errors),
            (std::vector<std::string>{
                "slide 1: slide allows at most one <sheet-number> child",
                "slide 1: sheet-number must be a PCT sheet fraction N/M with positive integers "
                "and N <= M, found \"3/2\"",
                "slide 1: figure-number must start with \"Fig. \" and include a number, found "
                "\"Fig.\"",
                "slide 1: method-number must contain a figure number followed by 00, found \"00\"",
                "slide 1: slide allows at most one <figure-number> child",
                "slide 1: <figure-number> accepts text only and has no attributes",
                "slide 1: <figure-number> must not contain nested elements",
                "slide 1: slide allows at most one <method-number> child",
                "slide 1: <method-number> must be single-line"}));
}

TEST(NumberFormats, SheetFigureAndMethodNumbers) {
  for (const char* ok : {"1/1", "2/10", "18446744073709551615/18446744073709551615"}) {
    EXPECT_TRUE(sheet_number_ok(ok)) << ok;
  }
  for (const char* bad : {"0/3", "3/2", "1/ 2", "a/2", "1/", "/1", "12", "1/2/3", "+1/2",
                          "1/18446744073709551616", "\xd9\xa1/2"}) {
    EXPECT_FALSE(sheet_number_ok(bad)) << bad;
  }
  EXPECT_TRUE(figure_number_ok("Fig. 1A"));
  for (const char* bad : {"Fig. ", "Fig.  ", "Fig 1", "fig. 1", "Fig.1"}) {
    EXPECT_FALSE(figure_number_ok(bad)) << bad;
  }
  EXPECT_TRUE(method_number_ok("100"));
  EXPECT_TRUE(method_number_ok("1A00"));
  for (const char* bad : {"00", " 00", "10", "0"}) EXPECT_FALSE(method_number_ok(bad)) << bad;
}

TEST(ReadSlide, MixedDialectsListAtMostSixElements) {
  std::string body;
  for (int i = 1; i <= 8; ++i) {
    body += "<rect id=\"r" + std::to_string(i) + "\" x=\"0\" y=\"0\" width=\"1\" height=\"1\"/>";
  }
  body += "<step id=\"s\">Go</step>";
  const auto errors = failures(doc(slide(body)));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message,
            "slide 1: cannot mix positioned elements (rect, ellipse, connector, polyline, text, "
            "image) with semantic elements (step, decision, participant, message); found <rect "
            "id=\"r1\">, <rect id=\"r2\">, <rect id=\"r3\">, <rect id=\"r4\">, <rect id=\"r5\">, "
            "<rect id=\"r6\">; keep one dialect per slide");
  EXPECT_EQ(errors[0].code, "mixed_dialects");

  const auto semantic = failures(doc(slide("<foo/><step>x</step><message id=\"m\"/>")));
  ASSERT_EQ(semantic.size(), 1u);
  EXPECT_EQ(semantic[0].message,
            "slide 1: cannot mix method elements (step, decision) with <participant>/<message> "
            "on the same slide; found <step>, <message id=\"m\">; keep one dialect per slide");
  EXPECT_EQ(semantic[0].code, "mixed_dialects");
}

TEST(ReadSlide, OnlyUnknownElements) {
  const auto errors = failures(doc(slide("<box id=\"b\"/><widget/>")));
  EXPECT_EQ(messages(errors),
            (std::vector<std::string>{
                "slide 1: unsupported element <box>; expected rect, ellipse, connector, "
                "polyline, text, image, step, decision, participant, message, block, or link | fix: rename to "
                "<rect>",
                "slide 1: unsupported element <widget>; expected rect, ellipse, connector, "
                "polyline, text, image, step, decision, participant, message, block, or link"}));
  EXPECT_EQ(errors[0].code, "unsupported_element");

  // With a numbering child the canvas reader reports them, with its own list.
  const auto canvas = failures(doc(slide("<sheet-number>1/1</sheet-number><box/>")));
  ASSERT_EQ(canvas.size(), 1u);
  EXPECT_EQ(canvas[0].message,
            "slide 1: unsupported element <box>; expected rect, ellipse, connector, polyline, "
            "text, or image | fix: rename to <rect>");
}

TEST(ReadSlide, MethodSlide) {
  const auto r = read_document(doc(slide(
      "<number>4</number><sheet-number>1/3</sheet-number><step id=\"a\"> Start </step>"
      "<step id=\"b\">End</step>")));
  ASSERT_TRUE(r) << display(r.error());
  const auto& m = std::get<MethodSlide>(r->slides[0]);
  EXPECT_EQ(m.number, "4");
  EXPECT_EQ(m.sheet_number, "1/3");
  EXPECT_EQ(m.paper, canvas::Paper::LetterPortrait);
  EXPECT_EQ(m.items, (std::vector<MethodItem>{Step{"a", "Start"}, Step{"b", "End"}}));

  const auto errors = failures(doc(slide(
      "<figure-number>Fig. 1</figure-number><method-number>100</method-number><step id=\"x\">"
      "</step>")));
  EXPECT_EQ(messages(errors),
            (std::vector<std::string>{
                "slide 1: <figure-number> is generated by semantic compilation; omit it from "
                "method, communication and block slides",
                "slide 1: <method-number> is generated by semantic compilation; omit it from "
                "method, communication and block slides",
                "slide 1: method slide requires a <number> child with the figure identifier",
                "slide 1: step 'x' requires non-empty text content",
                "slide 1: method slide requires at least one <step>"}));
  EXPECT_EQ(errors[2].code, "missing_required");
  EXPECT_EQ(errors[3].element_id, "x");
}

TEST(ReadSlide, CommunicationSlide) {
  const auto r = read_document(doc(
      "<slide size=\"a4\" orientation=\"landscape\"><number>5</number>"
      "<participant id=\"p\">Phone</participant><participant id=\"q\">Server</participant>"
      "<message id=\"m\" from=\"p\" to=\"q\">Hello</message><message id=\"n\" from=\"q\" "
      "to=\"p\"/></slide>"));
  ASSERT_TRUE(r) << display(r.error());
  const auto& c = std::get<CommunicationSlide>(r->slides[0]);
  EXPECT_EQ(c.number, "5");
  EXPECT_EQ(c.paper, canvas::Paper::A4Landscape);
  EXPECT_EQ(c.participants, (std::vector<Participant>{{"p", "Phone"}, {"q", "Server"}}));
  EXPECT_EQ(c.messages,
            (std::vector<Message>{{"m", "p", "q", "Hello"}, {"n", "q", "p", std::nullopt}}));
  EXPECT_FALSE(c.sheet_number);

  EXPECT_EQ(messages(failures(doc(slide("<participant id=\"p\">P</participant>")))),
            std::vector<std::string>{"slide 1: communication slide requires a <number> child "
                                     "with the figure identifier"});
}

TEST(ReadSlide, DeepNestingDoesNotRecurse) {
  std::string body = "<sheet-number>1/1</sheet-number><rect id=\"r\">";
  for (std::uint32_t i = 0; i < xml::max_depth - 4; ++i) body += "<g>";
  for (std::uint32_t i = 0; i < xml::max_depth - 4; ++i) body += "</g>";
  body += "</rect>";
  const auto errors = failures(doc(slide(body)));
  EXPECT_FALSE(errors.empty());
  for (const auto& e : errors) EXPECT_EQ(e.slide, 1u);
}

// --- shared element operations ---

TEST(ReadId, Table) {
  struct Case {
    const char* xml;
    std::string expected;  // the id, or the diagnostic's message
    bool ok;
  };
  const Case cases[] = {
      {"<rect id=\" a \"/>", "a", true},
      {"<rect id=\"_layout-x-step-box-1\"/>", "_layout-x-step-box-1", true},
      {"<rect/>",
       "<rect> requires id (line 1, column 1); add a stable id unique within this slide; nested "
       "<text> labels do not need ids",
       false},
      {"<rect id=\"  \"/>", "<rect> id must be non-empty", false},
      {"<rect id=\"a b\"/>",
       "id 'a b' must not contain whitespace or connector delimiters (#, :, @)", false},
      {"<rect id=\"a#b\"/>",
       "id 'a#b' must not contain whitespace or connector delimiters (#, :, @)", false},
      {"<rect id=\"a:b\"/>",
       "id 'a:b' must not contain whitespace or connector delimiters (#, :, @)", false},
      {"<rect id=\"a@b\"/>",
       "id 'a@b' must not contain whitespace or connector delimiters (#, :, @)", false},
      {"<rect id=\"a\xc2\xa0\x62\"/>",
       "id 'a\xc2\xa0\x62' must not contain whitespace or connector delimiters (#, :, @)", false},
      {"<rect id=\"x-step-box-1\"/>", "id 'x-step-box-1' must not contain '-step-box-'", false},
  };
  for (const auto& c : cases) {
    const auto tree = xml::parse(c.xml);
    ASSERT_TRUE(tree) << c.xml;
    const auto id = read_id(tree->root());
    ASSERT_EQ(id.has_value(), c.ok) << c.xml;
    EXPECT_EQ(c.ok ? *id : id.error().message, c.expected);
    if (!c.ok) {
      EXPECT_EQ(id.error().code, "validation_error");
    }
  }
}

TEST(ReadTextOnly, CollectsEveryProblem) {
  const auto tree = xml::parse("<r><a>  x </a><b k=\"1\"><i/> y</b><c><i/></c><d>1\n2</d></r>");
  ASSERT_TRUE(tree);
  const auto kids = tree->child_elements(tree->root());
  TolvamlErrors out;
  EXPECT_EQ(read_text_only(*tree, *kids[0], "a", out), "x");
  EXPECT_EQ(read_text_only(*tree, *kids[1], "b", out), "y");
  EXPECT_EQ(read_text_only(*tree, *kids[2], "c", out), std::nullopt);
  EXPECT_EQ(read_text_only(*tree, *kids[3], "d", out), std::nullopt);
  EXPECT_EQ(messages(out), (std::vector<std::string>{
                               "<b> accepts text only and has no attributes",
                               "<b> must not contain nested elements",
                               "<c> must not contain nested elements", "<c> must be non-empty",
                               "<d> must be single-line"}));
}

TEST(UnsupportedElementMessage, RenameSuffixes) {
  EXPECT_EQ(unsupported_element_message("msg", "participant or message"),
            "unsupported element <msg>; expected participant or message | fix: rename to "
            "<message>");
  EXPECT_EQ(unsupported_element_message("linearmethodstep", "step or decision"),
            "unsupported element <linearmethodstep>; expected step or decision | fix: rename to "
            "<step>");
  EXPECT_EQ(unsupported_element_message("Box", "x"), "unsupported element <Box>; expected x");
}

// --- enrichment ---

class Enrich : public ::testing::Test {
 protected:
  void SetUp() override {
    auto parsed = xml::parse(
        "<document>\n"
        "<slide size=\"letter\" orientation=\"portrait\">\n"
        "  <rect id=\"a\" fill2=\"red\" h\xc3\xb6he=\"3\"><text align=\"x\">A</text></rect>\n"
        "  <step id=\"s'q\"/><ellipse id=\"a\"/><message id=\"m\" from=\"p\"/>\n"
        "</slide>\n"
        "</document>");
    ASSERT_TRUE(parsed);
    tree = std::move(*parsed);
  }
  TolvamlError run(TolvamlError d) {
    return enrich(std::move(d), tree, *tree.child_elements(tree.root())[0], 2);
  }
  xml::Tree tree;
};

TEST_F(Enrich, LocatesByQuotedIdAndSetsPositionFieldAndHint) {
  const auto e = run(validation_error("unknown attribute rect@fill2 on 'a'"));
  EXPECT_EQ(e.message, "slide 2: unknown attribute rect@fill2 on 'a'");
  EXPECT_EQ(e.code, "unknown_attribute");
  EXPECT_EQ(e.slide, 2u);
  EXPECT_EQ(e.element_id, "a");
  EXPECT_EQ(e.line, 3u);
  EXPECT_EQ(e.column, 3u);
  EXPECT_EQ(e.field, "fill2");
  EXPECT_EQ(e.value, "red");
  EXPECT_EQ(e.hint,
            "Allowed attributes on <rect>: id, x, y, width, height, fill, stroke, stroke-width, "
            "bold, dashed");
  EXPECT_EQ(display(e), e.message + " | fix: " + *e.hint);
}

TEST_F(Enrich, Locating) {
  struct Case {
    TolvamlError in;
    std::optional<std::string> element_id;
    std::uint32_t line, column;
  };
  const Case cases[] = {
      // No quoted id: the slide element, no element id.
      {validation_error("slide allows at most one <number> child"), std::nullopt, 2, 1},
      // The first element in document order carrying the quoted id.
      {validation_error("duplicate id 'a'"), "a", 3, 3},
      // Ids may contain quotes; the quoted form is matched whole.
      {validation_error("step 's'q' requires non-empty text content"), "s'q", 4, 3},
      {validation_error("id 'zz' is unknown"), std::nullopt, 2, 1},
      // An explicit element id wins over quotes in the message.
      {validation_error("message 'a' requires from and to").with_element_id("m"), "m", 4, 36},
      // An explicit id matching nothing falls back to the slide and is kept.
      {validation_error("x").with_element_id("nope"), "nope", 2, 1},
  };
  for (const auto& c : cases) {
    const auto e = run(c.in);
    EXPECT_EQ(e.element_id, c.element_id) << c.in.message;
    EXPECT_EQ(e.line, c.line) << c.in.message;
    EXPECT_EQ(e.column, c.column) << c.in.message;
  }
}

TEST_F(Enrich, Recoding) {
  struct Case {
    TolvamlError in;
    const char* code;
  };
  const Case cases[] = {
      {validation_error("unsupported element <box>; expected x"), "unsupported_element"},
      {validation_error("duplicate id 'a'"), "duplicate_id"},
      {validation_error("x requires y; cannot mix"), "missing_required"},
      {validation_error("cannot mix a with b"), "mixed_dialects"},
      {validation_error("rect 'a' bold must be true or false"), "validation_error"},
      {TolvamlError::make("invalid_number", "element 'a' @x requires a number"), "invalid_number"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.in).code, c.code) << c.in.message;
}

TEST_F(Enrich, FieldAndValueFromTheMessage) {
  struct Case {
    TolvamlError in;
    std::optional<std::string> field, value;
  };
  const Case cases[] = {
      {validation_error("rect 'a' @h\xc3\xb6he, found"), "h\xc3\xb6he", "3"},
      {validation_error("rect 'a' @x must be finite"), "x", std::nullopt},
      {validation_error("nothing here 'a' @"), std::nullopt, std::nullopt},
      {validation_error("a@_b 'a'"), std::nullopt, std::nullopt},
      {validation_error("message 'm' @from").with_field_value("to", "q"), "to", "q"},
  };
  for (const auto& c : cases) {
    const auto e = run(c.in);
    EXPECT_EQ(e.field, c.field) << c.in.message;
    EXPECT_EQ(e.value, c.value) << c.in.message;
  }
}

TEST_F(Enrich, UnknownAttributeHints) {
  // A nested label's message quotes its rect, so the rect is located and its list is given;
  // an element outside the table allows none.
  const auto nested = run(validation_error("unknown attribute on nested text of 'a': @zz"));
  EXPECT_EQ(nested.hint, "Allowed attributes on <rect>: id, x, y, width, height, fill, stroke, "
                         "stroke-width, bold, dashed");
  const auto message = run(validation_error("unknown attribute message@k on 'm'"));
  EXPECT_EQ(message.hint, "Allowed attributes on <message>: id, from, to, kind");
  const auto kept = run(validation_error("unknown attribute slide@k").with_hint("mine"));
  EXPECT_EQ(kept.hint, "mine");
  EXPECT_EQ(display(validation_error("plain")), "plain");

  auto tree2 = xml::parse("<slide><rect id=\"r\"><text q=\"1\">t</text></rect><g id=\"g\"/>"
                          "<ellipse id=\"e\"><text/></ellipse></slide>");
  ASSERT_TRUE(tree2);
  const auto hint = [&](std::string_view id) {
    return enrich(validation_error("unknown attribute x@y").with_element_id(std::string(id)),
                  *tree2, tree2->root(), 1)
        .hint;
  };
  EXPECT_EQ(hint("g"), "Allowed attributes on <g>: none");
  EXPECT_EQ(hint("e"),
            "Allowed attributes on <ellipse>: id, x, y, width, height, fill, stroke, stroke-width");
}

TEST_F(Enrich, NestedTextHint) {
  auto t = xml::parse("<slide><rect><text id=\"n\"/></rect><text id=\"f\"/></slide>");
  ASSERT_TRUE(t);
  const auto hint = [&](std::string_view id) {
    return enrich(validation_error("unknown attribute text@q").with_element_id(std::string(id)),
                  *t, t->root(), 1)
        .hint;
  };
  EXPECT_EQ(hint("n"), "Allowed attributes on <text>: align, valign, bold");
  EXPECT_EQ(hint("f"), "Allowed attributes on <text>: id, x, y, align, bold");
}

TEST(ReadDocument, UnknownAttributeThroughTheCanvasReader) {
  const auto errors = failures(doc(slide(
      "<rect id=\"a\" x=\"1\" y=\"1\" width=\"5\" height=\"5\" fill2=\"blue\"/>")));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, "unknown_attribute");
  EXPECT_EQ(errors[0].field, "fill2");
  EXPECT_EQ(errors[0].value, "blue");
  EXPECT_EQ(errors[0].element_id, "a");
  EXPECT_EQ(errors[0].hint,
            "Allowed attributes on <rect>: id, x, y, width, height, fill, stroke, stroke-width, "
            "bold, dashed");
}

TEST(ReadDocument, MalformedInputNeverCrashes) {
  // Cut a valid document at every length; each prefix either reads or gives diagnostics.
  const std::string text = doc(
      slide("<number>1</number><rect id=\"a\" x=\"1\" y=\"1\" width=\"9\" height=\"9\">"
            "<text>A &amp; B</text></rect><connector id=\"c\" from=\"a:top\" to=\"b\"/>") +
      slide("<number>2</number><step id=\"s\">Go</step><decision id=\"d\"><prompt>?</prompt>"
            "<branch label=\"y\" role=\"continue\"><step id=\"t\">T</step></branch></decision>"));
  for (std::size_t n = 0; n <= text.size(); ++n) {
    const auto r = read_document(text.substr(0, n));
    if (!r) {
      EXPECT_FALSE(r.error().empty());
    }
  }
}

}  // namespace
}  // namespace tolva::tolvaml

namespace tolva::tolvaml {
namespace {

// --- bounds ---

TEST(ReadBounds, DiagnosticsAreCappedWithACount) {
  // Three slides of 150 unknown elements and 10 unknown elements beside them: the first 100
  // diagnostics in reading order, then one that counts the other 360.
  std::string blobs;
  for (int i = 0; i < 150; ++i) blobs += "<blob/>";
  std::string body;
  for (int i = 0; i < 3; ++i) body += slide(blobs);
  for (int i = 0; i < 10; ++i) body += "<extra/>";
  const TolvamlErrors errors = failures(doc(body));
  ASSERT_EQ(errors.size(), 101u);
  EXPECT_EQ(errors[0].message.substr(0, 42), "slide 1: unsupported element <blob>; expec");
  EXPECT_EQ(errors[99].slide, 1u);
  EXPECT_EQ(errors[100].message, "and 360 more diagnostics (only the first 100 are reported)");
  EXPECT_EQ(errors[100].code, "validation_error");
  EXPECT_FALSE(errors[100].line);
}

TEST(ReadBounds, CapLeavesShortListsAlone) {
  TolvamlErrors errors(100, validation_error("x"));
  cap_diagnostics(errors);
  EXPECT_EQ(errors.size(), 100u);
  errors.push_back(validation_error("y"));
  cap_diagnostics(errors);
  ASSERT_EQ(errors.size(), 101u);
  EXPECT_EQ(errors.back().message, "and 1 more diagnostics (only the first 100 are reported)");
  // Capping again adds to the count rather than counting the closing diagnostic.
  errors.push_back(validation_error("z"));
  errors.push_back(validation_error("z"));
  cap_diagnostics(errors);
  ASSERT_EQ(errors.size(), 101u);
  EXPECT_EQ(errors.back().message, "and 3 more diagnostics (only the first 100 are reported)");
  EXPECT_TRUE(is_folded_tail(errors.back()));
  EXPECT_FALSE(is_folded_tail(errors.front()));
}

TEST(ReadBounds, SlidesAndElementsPerSlide) {
  const std::string one = slide("<rect id=\"a\" x=\"72\" y=\"72\" width=\"9\" height=\"9\"/>");
  std::string slides;
  for (int i = 0; i < 1001; ++i) slides += one;
  EXPECT_EQ(messages(failures(doc(slides))),
            std::vector<std::string>{
                "document has 1001 slides; the limit is 1000 slides per document"});
  std::string many;
  for (int i = 0; i < 100'001; ++i) many += "<text/>";
  EXPECT_EQ(messages(failures(doc(slide(many)))),
            std::vector<std::string>{
                "slide 1: slide has 100001 elements; the limit is 100000 elements per slide"});
}

}  // namespace
}  // namespace tolva::tolvaml
