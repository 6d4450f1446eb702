#include "canvas/numbering.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace tolva::canvas {
namespace {

Element text_element(std::string id, std::string text, double x, double y, double size,
                     bool bold, bool underline) {
  TextShape t;
  t.x = x, t.y = y;
  t.text = std::move(text);
  t.bold = bold;
  t.anchor = Align::Middle;
  t.font_size_pt = size;
  t.underline = underline;
  return Element{std::move(id), t};
}

TextShape& text_of(Element& e) { return std::get<TextShape>(e.shape); }

struct PaperCase {
  Paper paper;
  double x;
  double figure_y;
};
const std::vector<PaperCase> kPapers = {
    {Paper::LetterPortrait, 306, 711.76},
    {Paper::LetterLandscape, 396, 531.76},
    {Paper::A4Portrait, 297.64, 761.65},
    {Paper::A4Landscape, 420.94, 515.04},
};

TEST(Numbering, PlacesOnEveryPaper) {
  for (const PaperCase& c : kPapers) {
    SCOPED_TRACE(paper_name(c.paper));
    EXPECT_EQ(figure_number_element("3", c.paper),
              text_element("figurenumber", "Fig. 3", c.x, c.figure_y, 20, true, false));
    EXPECT_EQ(method_number_element("3", c.paper),
              text_element("methodnumber", "300", c.x, 87.23, 12, true, true));
    EXPECT_EQ(sheet_number_element("2/5", c.paper),
              text_element("sheetnumber", "2/5", c.x, 43.24, 20, false, false));
  }
}

TEST(Numbering, AppendOrderAfterExistingElements) {
  std::vector<Element> elements = {Element{"_layout-step-1", BoxShape{}}};
  append_numbering(elements, "1", Paper::LetterPortrait, true, std::string("1/2"));
  const std::vector<Element> expected = {
      Element{"_layout-step-1", BoxShape{}},
      text_element("sheetnumber", "1/2", 306, 43.24, 20, false, false),
      text_element("methodnumber", "100", 306, 87.23, 12, true, true),
      text_element("figurenumber", "Fig. 1", 306, 711.76, 20, true, false),
  };
  EXPECT_EQ(elements, expected);

  // Without a fraction and without a method number only the figure label is added.
  std::vector<Element> communication;
  append_numbering(communication, "2A", Paper::A4Landscape, false, std::nullopt);
  ASSERT_EQ(communication.size(), 1u);
  EXPECT_EQ(communication[0],
            text_element("figurenumber", "Fig. 2A", 420.94, 515.04, 20, true, false));
}

TEST(Numbering, BuiltElementsAreCanonical) {
  for (const PaperCase& c : kPapers) {
    SCOPED_TRACE(paper_name(c.paper));
    EXPECT_TRUE(is_canonical_numbering(figure_number_element("12", c.paper), c.paper));
    EXPECT_TRUE(is_canonical_numbering(method_number_element("12", c.paper), c.paper));
    EXPECT_TRUE(is_canonical_numbering(sheet_number_element("1/1", c.paper), c.paper));
  }
  // Figure positions depend on the paper.
  EXPECT_FALSE(is_canonical_numbering(figure_number_element("1", Paper::LetterPortrait),
                                      Paper::A4Landscape));
  EXPECT_FALSE(is_canonical_numbering(sheet_number_element("1/2", Paper::LetterPortrait),
                                      Paper::LetterLandscape));
}

TEST(Numbering, CanonicalTolerance) {
  struct Case {
    const char* name;
    double dx, dy, dsize;
    bool canonical;
  };
  const std::vector<Case> cases = {
      {"moved down 0.4", 0, 0.4, 0, true},   {"moved up 0.4", 0, -0.4, 0, true},
      {"moved down 0.6", 0, 0.6, 0, false},  {"moved up 0.6", 0, -0.6, 0, false},
      {"moved right 0.4", 0.4, 0, 0, true},  {"moved left 0.6", -0.6, 0, 0, false},
      {"size 20.4", 0, 0, 0.4, true},        {"size 19.4", 0, 0, -0.6, false},
  };
  for (const Case& c : cases) {
    Element e = figure_number_element("1", Paper::LetterPortrait);
    text_of(e).x += c.dx;
    text_of(e).y += c.dy;
    text_of(e).font_size_pt += c.dsize;
    EXPECT_EQ(is_canonical_numbering(e, Paper::LetterPortrait), c.canonical) << c.name;
  }
}

TEST(Numbering, CanonicalTextsAndStyles) {
  const Paper p = Paper::LetterPortrait;
  struct Case {
    const char* name;
    Element element;
    bool canonical;
  };
  std::vector<Case> cases;
  const auto figure = [&](std::string text) {
    Element e = figure_number_element("1", p);
    text_of(e).text = std::move(text);
    return e;
  };
  const auto method = [&](std::string text) {
    Element e = method_number_element("1", p);
    text_of(e).text = std::move(text);
    return e;
  };
  const auto sheet = [&](std::string text) {
    Element e = sheet_number_element("1/2", p);
    text_of(e).text = std::move(text);
    return e;
  };
  cases.push_back({"figure text", figure("Fig. 7B"), true});
  cases.push_back({"figure only spaces", figure("Fig.    "), false});
  cases.push_back({"figure empty rest", figure("Fig. "), false});
  cases.push_back({"figure other prefix", figure("Figure 1"), false});
  cases.push_back({"method 1200", method("1200"), true});
  cases.push_back({"method just 00", method("00"), false});
  cases.push_back({"method blank before 00", method(" 00"), false});
  cases.push_back({"method not ending 00", method("101"), false});
  for (const char* bad : {"0/3", "4/3", "1/", "/2", "1/2/3"}) {
    cases.push_back({bad, sheet(bad), false});
  }
  cases.push_back({"sheet 3/3", sheet("3/3"), true});

  Element e = figure_number_element("1", p);
  text_of(e).bold = false;
  cases.push_back({"figure not bold", e, false});
  e = figure_number_element("1", p);
  text_of(e).underline = true;
  cases.push_back({"figure underlined", e, false});
  e = method_number_element("1", p);
  text_of(e).underline = false;
  cases.push_back({"method not underlined", e, false});
  e = sheet_number_element("1/2", p);
  text_of(e).bold = true;
  cases.push_back({"sheet bold", e, false});
  e = figure_number_element("1", p);
  text_of(e).anchor = Align::Start;
  cases.push_back({"anchor start", e, false});
  e = figure_number_element("1", p);
  e.id = "figure";
  cases.push_back({"other id", e, false});
  e = method_number_element("1", p);
  e.id = "figurenumber";
  cases.push_back({"method under the figure id", e, false});
  BoxShape box;
  box.x = 306, box.y = 711.76;
  cases.push_back({"not text", Element{"figurenumber", box}, false});

  for (const Case& c : cases) {
    EXPECT_EQ(is_canonical_numbering(c.element, p), c.canonical) << c.name;
  }
}

TEST(Numbering, SheetFraction) {
  struct Case {
    const char* text;
    bool fraction;
  };
  const std::vector<Case> cases = {
      {"1/2", true},
      {"3/3", true},
      {"+1/+2", true},
      {"01/002", true},
      {"1/18446744073709551615", true},
      {"18446744073709551615/18446744073709551615", true},
      {"1/18446744073709551616", false},
      {"0/3", false},
      {"4/3", false},
      {"1/", false},
      {"/2", false},
      {"/", false},
      {"", false},
      {"12", false},
      {"1/2/3", false},
      {"+/2", false},
      {"-1/2", false},
      {"1 /2", false},
      {"1/2 ", false},
      {"a/b", false},
      {"++1/2", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_sheet_fraction(c.text), c.fraction) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace tolva::canvas
