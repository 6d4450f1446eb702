/*
 * Checks the numbering elements against positions worked out by hand from the text metrics: each
 * paper's centre x and figure baseline, the fixed head baselines, the order append_numbering adds
 * elements in, and that the head and the figure label clear the sheet margins. The canonical
 * checks vary one property at a time (position, size, style, text, id, shape kind) from a built
 * element and expect a rejection, while the earlier placements are still accepted.
 * is_sheet_fraction is exercised on signs, leading zeros, the 64-bit limit and malformed
 * separators.
 */
#include "canvas/numbering.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace tolva::canvas {
namespace {

// Builds the expected element field by field, as numbering_element does, so EXPECT_EQ compares
// whole elements rather than single fields.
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
// figure_y is the page height less 36 and the 4.238 pt descent, rounded: Letter portrait 792 −
// 40.238 = 751.76, Letter landscape 612 − 40.238 = 571.76.
const std::vector<PaperCase> kPapers = {
    {Paper::LetterPortrait, 306, 751.76},
    {Paper::LetterLandscape, 396, 571.76},
    {Paper::A4Portrait, 297.64, 801.65},
    {Paper::A4Landscape, 420.94, 555.04},
};

TEST(Numbering, PlacesOnEveryPaper) {
  for (const PaperCase& c : kPapers) {
    SCOPED_TRACE(paper_name(c.paper));
    EXPECT_EQ(figure_number_element("3", c.paper),
              text_element("figurenumber", "FIG. 3", c.x, c.figure_y, 20, true, false));
    EXPECT_EQ(figure_number_element("3", c.paper, FigureLabel::Title),
              text_element("figurenumber", "Fig. 3", c.x, c.figure_y, 20, true, false));
    // The head baselines do not change with the paper: 113.05 for the method number and 91.71 for
    // the sheet number on all four, only x differs.
    EXPECT_EQ(method_number_element("3", c.paper),
              text_element("methodnumber", "300", c.x, 113.05, 14, true, true));
    EXPECT_EQ(sheet_number_element("2/5", c.paper),
              text_element("sheetnumber", "2/5", c.x, 91.71, 20, false, false));
  }
}

// Elements already in the vector stay in front; the numbering is appended after them.
TEST(Numbering, AppendOrderAfterExistingElements) {
  std::vector<Element> elements = {Element{"_layout-step-1", BoxShape{}}};
  append_numbering(elements, "1", Paper::LetterPortrait, true, std::string("1/2"));
  const std::vector<Element> expected = {
      Element{"_layout-step-1", BoxShape{}},
      text_element("sheetnumber", "1/2", 306, 91.71, 20, false, false),
      text_element("methodnumber", "100", 306, 113.05, 14, true, true),
      text_element("figurenumber", "FIG. 1", 306, 751.76, 20, true, false),
  };
  EXPECT_EQ(elements, expected);

  // Without a fraction and without a method number only the figure label is added.
  std::vector<Element> communication;
  // Title spelling on A4 landscape: x 420.94, baseline 555.04.
  append_numbering(communication, "2A", Paper::A4Landscape, false, std::nullopt,
                   FigureLabel::Title);
  ASSERT_EQ(communication.size(), 1u);
  EXPECT_EQ(communication[0],
            text_element("figurenumber", "Fig. 2A", 420.94, 555.04, 20, true, false));
}

// The head of the sheet stays below the top margin, and the drawing between the head and
// the figure label: measured on the ink the faces draw, not on line boxes alone.
TEST(Numbering, HeadBelowTopMarginAndLabelAboveBottomMargin) {
  // Margins converted from centimetres to points: 70.87 at the top, 28.35 at the bottom.
  const double top_margin = 2.5 * 72 / 2.54;
  const double bottom_margin = 1.0 * 72 / 2.54;
  // Cap height of the embedded faces, 1409 of 2048 units, so a capital's ink top is its baseline
  // less about 0.688 of the size.
  const double cap = 1409.0 / 2048.0;
  const Element sheet = sheet_number_element("1/1", Paper::LetterPortrait);
  const auto& s = std::get<TextShape>(sheet.shape);
  // 91.71 − 0.688 × 20 ≈ 77.95, clear of the 70.87 margin.
  EXPECT_GT(s.y - cap * s.font_size_pt, top_margin);
  const Element method = method_number_element("1", Paper::LetterPortrait);
  const auto& m = std::get<TextShape>(method.shape);
  // Larger than the numerals it heads.
  EXPECT_GT(s.font_size_pt, m.font_size_pt);
  // The method capitals start at 113.05 − 9.63 ≈ 103.42, below the sheet number's baseline, so the
  // two lines do not overlap.
  EXPECT_GT(m.y - cap * m.font_size_pt, s.y);
  EXPECT_NEAR(numbering_head_bottom(), 116.015, 0.001);
  for (const PaperCase& c : kPapers) {
    SCOPED_TRACE(paper_name(c.paper));
    const double h = page_size(c.paper).height;
    // Descenders end half an inch above the bottom edge.
    EXPECT_NEAR(h - c.figure_y - 0.2119 * 20, 36, 0.01);
    EXPECT_GT(36, bottom_margin);
    // The same on every paper because the label keeps a fixed distance from the bottom edge: 36 +
    // 4.238 + 18.712 ≈ 58.95.
    EXPECT_NEAR(figure_number_top(c.paper), 58.95, 0.01);
  }
}

TEST(Numbering, FigureLabelSpellings) {
  EXPECT_EQ(figure_label_prefix(FigureLabel::Upper), "FIG. ");
  EXPECT_EQ(figure_label_prefix(FigureLabel::Title), "Fig. ");
  EXPECT_EQ(figure_label_of("FIG. 1"), FigureLabel::Upper);
  EXPECT_EQ(figure_label_of("Fig. 1"), FigureLabel::Title);
  // Matching needs the exact case and the full prefix with its space; an empty string and a bare
  // "FIG." give no label.
  for (const char* other : {"fig. 1", "FIG 1", "Fig.1", "Figure 1", "FIG.", ""}) {
    EXPECT_EQ(figure_label_of(other), std::nullopt) << other;
  }
}

// Packages written before the head moved below the top margin still read back as numbered.
TEST(Numbering, EarlierPlacementsStayCanonical) {
  struct Case {
    const char* name;
    Element element;
    Paper paper;
    bool canonical;
  };
  // Earlier placements: figure labels 40 pt higher than now (bottom 76 instead of 36), the method
  // number at 12 pt on baseline 87.23, the sheet number at 43.24.
  const std::vector<Case> cases = {
      {"figure label, letter",
       text_element("figurenumber", "Fig. 1", 306, 711.76, 20, true, false),
       Paper::LetterPortrait, true},
      {"figure label, A4 landscape",
       text_element("figurenumber", "Fig. 2A", 420.94, 515.04, 20, true, false),
       Paper::A4Landscape, true},
      {"method number at 12 pt", text_element("methodnumber", "100", 306, 87.23, 12, true, true),
       Paper::LetterPortrait, true},
      {"sheet number in the margin",
       text_element("sheetnumber", "1/2", 306, 43.24, 20, false, false), Paper::LetterPortrait,
       true},
      // Each placement keeps its own size: the new size at the old place is no numbering.
      {"method number at 14 pt, old place",
       text_element("methodnumber", "100", 306, 87.23, 14, true, true), Paper::LetterPortrait,
       false},
      {"method number at 12 pt, new place",
       text_element("methodnumber", "100", 306, 113.05, 12, true, true), Paper::LetterPortrait,
       false},
      {"figure label between the places",
       text_element("figurenumber", "FIG. 1", 306, 731.76, 20, true, false),
       Paper::LetterPortrait, false},
  };
  // The case at 731.76 lies 20 pt from both accepted figure baselines, far beyond the 0.5 pt
  // tolerance.
  for (const Case& c : cases) {
    EXPECT_EQ(is_canonical_numbering(c.element, c.paper), c.canonical) << c.name;
  }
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
  // The sheet number's y is the same on both papers; only its x, 306 against 396, makes it fail.
  EXPECT_FALSE(is_canonical_numbering(sheet_number_element("1/2", Paper::LetterPortrait),
                                      Paper::LetterLandscape));
}

// Shifts a built Letter portrait figure label: 0.4 stays within the inclusive 0.5 tolerance and
// 0.6 leaves it, for x, y and size alike.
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
  // Each helper keeps a built element's position and style and replaces only its text, so a
  // rejection comes from the text alone.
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
  cases.push_back({"figure upper text", figure("FIG. 7B"), true});
  // The rest after "FIG. " is only spaces, which counts as blank.
  cases.push_back({"figure upper only spaces", figure("FIG.   "), false});
  cases.push_back({"figure lower case", figure("fig. 7"), false});
  cases.push_back({"figure only spaces", figure("Fig.    "), false});
  cases.push_back({"figure empty rest", figure("Fig. "), false});
  cases.push_back({"figure other prefix", figure("Figure 1"), false});
  cases.push_back({"method 1200", method("1200"), true});
  // Nothing precedes "00"; in " 00" only a blank does.
  cases.push_back({"method just 00", method("00"), false});
  cases.push_back({"method blank before 00", method(" 00"), false});
  cases.push_back({"method not ending 00", method("101"), false});
  // Numerator zero, numerator above the count, either side empty, and a second slash.
  for (const char* bad : {"0/3", "4/3", "1/", "/2", "1/2/3"}) {
    cases.push_back({bad, sheet(bad), false});
  }
  cases.push_back({"sheet 3/3", sheet("3/3"), true});

  // Each style case starts from a fresh built element and changes one property.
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
  // A method number under the figure id goes through the figure branch and fails it: "100" has no
  // figure prefix.
  e.id = "figurenumber";
  cases.push_back({"method under the figure id", e, false});
  // A box at the figure label's exact place is rejected because only text shapes count as
  // numbering.
  BoxShape box;
  box.x = 306, box.y = 751.76;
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
  // 18446744073709551615 is the largest unsigned 64-bit value and one more overflows; any sign but
  // a single leading '+' per side, spaces and letters are rejected.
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
