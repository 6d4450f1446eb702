/*
 * Checks the text metrics against the two embedded faces and pins the layout numbers that frames
 * depend on. Advances are read back from the face files with FreeType and compared with
 * char_advance at 12 pt; known rows, size scaling, fallback and control-character measures are
 * then fixed by value. wrap_text is driven through a table of cases whose widths sit just above or
 * below sums of table advances. label_lines is checked for box and ellipse fit, anchors and
 * baselines, using the helpers box, table_entry and face_advance for inputs and expected values.
 */
#include "canvas/text_metrics.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tolva::canvas {
namespace {

// Reads the table advance of an ASCII character at 12 pt, so expected sums use the same rounded
// values that measure_text adds.
double table_entry(bool bold, char c) {
  return char_advance(text_metrics(bold, 12), static_cast<char32_t>(c));
}

// The face's own advance of a character at 12 pt, rounded to four decimals; 0 when the
// face lacks it.
double face_advance(bool bold, char32_t c) {
  // Opens its own FreeType library on each call and releases it before returning; -1 means the
  // library or face could not be loaded, which fails the EXPECT_GT check in the test of characters
  // beyond ASCII.
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return -1;
  const std::string_view data = bold ? bold_face_data() : regular_face_data();
  FT_Face face = nullptr;
  double out = -1;
  if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(data.data()),
                         static_cast<FT_Long>(data.size()), 0, &face) == 0) {
    const FT_UInt glyph = FT_Get_Char_Index(face, c);
    FT_Fixed units = 0;
    out = 0;
    // FT_LOAD_NO_SCALE gives the advance in font units, so dividing by 2048 units per em and
    // multiplying by 12 yields points at 12 pt; glyph 0 is the missing glyph and leaves the result
    // at 0.
    if (glyph != 0 && FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &units) == 0) {
      out = std::round(static_cast<double>(units) / 2048 * 12 * 1e4) / 1e4;
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return out;
}

// The tables must equal the embedded faces' advances, rounded to four decimals.
TEST(TextMetrics, TablesMatchTheEmbeddedFaces) {
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  for (const bool bold : {false, true}) {
    SCOPED_TRACE(bold ? "bold" : "regular");
    const std::string_view data = bold ? bold_face_data() : regular_face_data();
    ASSERT_GT(data.size(), 1000u);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(data.data()),
                                 static_cast<FT_Long>(data.size()), 0, &face),
              0);
    // Pins the face's units per em and vertical extents, so a replaced face file fails here before
    // any advance is compared.
    EXPECT_EQ(face->units_per_EM, 2048);
    EXPECT_EQ(face->ascender, 1916);
    EXPECT_EQ(face->descender, -434);
    const TextMetrics metrics = text_metrics(bold, 12);
    double sum = 0;
    // All 95 printable ASCII characters must exist in both faces; the comparison is exact, so the
    // table values and this rounding must agree to the last decimal.
    for (char32_t c = 0x20; c <= 0x7E; ++c) {
      const FT_UInt glyph = FT_Get_Char_Index(face, c);
      ASSERT_NE(glyph, 0u) << static_cast<unsigned>(c);
      FT_Fixed units = 0;
      ASSERT_EQ(FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &units), 0);
      const double expected = std::round(static_cast<double>(units) / 2048 * 12 * 1e4) / 1e4;
      EXPECT_EQ(char_advance(metrics, c), expected) << "U+" << static_cast<unsigned>(c);
      sum += char_advance(metrics, c);
    }
    // A character the face lacks takes the table mean.
    EXPECT_EQ(std::round(sum / 95 * 1e4) / 1e4, metrics.fallback);
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
}

TEST(TextMetrics, KnownRows) {
  struct Row {
    char c;
    double regular;
    double bold;
  };
  // 'i' and 'm' differ between the weights, so swapping the regular and bold tables fails these
  // rows.
  for (const Row& row : std::vector<Row>{{' ', 2.7363, 2.7363},
                                         {'a', 5.4727, 5.4727},
                                         {'i', 2.1855, 2.7363},
                                         {'m', 8.1973, 8.748},
                                         {'W', 9.2871, 9.2871},
                                         {'-', 3.2754, 3.2754}}) {
    EXPECT_EQ(table_entry(false, row.c), row.regular) << row.c;
    EXPECT_EQ(table_entry(true, row.c), row.bold) << row.c;
  }
}

// Twice the size doubles every measure: 'W' goes from 9.2871 to 18.5742, the line height from
// 13.77 to 27.54 and the descent from 2.5428 to 5.0856; the 12 pt ascent 11.2272 times 20 / 12
// gives the 18.712 expected at 20 pt.
TEST(TextMetrics, ScalesWithSize) {
  const TextMetrics m = text_metrics(false, 24);
  EXPECT_EQ(m.size, 24);
  EXPECT_DOUBLE_EQ(char_advance(m, U'W'), 2 * 9.2871);
  EXPECT_DOUBLE_EQ(char_advance(m, 0xB0), 2 * face_advance(false, 0xB0));
  EXPECT_DOUBLE_EQ(m.line_height, 27.54);
  EXPECT_DOUBLE_EQ(m.descent, 5.0856);
  EXPECT_DOUBLE_EQ(m.fallback, 5.1855 * 2);
  EXPECT_DOUBLE_EQ(text_metrics(true, 10).fallback, 5.4242 * 10 / 12);
  EXPECT_DOUBLE_EQ(ascent(true, 20), 18.712);
}

TEST(TextMetrics, LabelMetricsAreRegularTwelvePoint) {
  const TextMetrics& m = label_metrics();
  // Comparing addresses shows that each call returns the same object.
  EXPECT_EQ(&m, &label_metrics());
  EXPECT_EQ(m.size, 12);
  EXPECT_EQ(m.line_height, 13.77);
  EXPECT_EQ(m.descent, 2.5428);
  EXPECT_EQ(ascent(false, 12), 11.2272);
  EXPECT_EQ(char_advance(m, U' '), 2.7363);
  EXPECT_EQ(char_advance(m, U'i'), 2.1855);
}

TEST(TextMetrics, MeasureTextSumsScalarValues) {
  const TextMetrics& m = label_metrics();
  EXPECT_EQ(measure_text(m, ""), 0);
  double expected = 0;
  for (const char c : std::string("Fig. 1")) expected += table_entry(false, c);
  EXPECT_DOUBLE_EQ(measure_text(m, "Fig. 1"), expected);
  // A character the faces hold counts once, at its own advance.
  EXPECT_DOUBLE_EQ(measure_text(m, "\xC3\xA9"), face_advance(false, 0xE9));
  EXPECT_DOUBLE_EQ(measure_text(m, "a\xE2\x80\x94" "a"), 2 * 5.4727 + face_advance(false, 0x2014));
  // One the faces lack takes the mean advance scaled to the size.
  EXPECT_DOUBLE_EQ(measure_text(text_metrics(true, 12), "\xF0\x9F\x98\x80"), 5.4242);
  EXPECT_DOUBLE_EQ(measure_text(text_metrics(false, 24), "\xE4\xB8\x80"), 5.1855 * 2);
  // Control characters keep their old wide measure, so ASCII texts keep their frames.
  EXPECT_DOUBLE_EQ(measure_text(m, "\n"), 62.226);
  EXPECT_DOUBLE_EQ(measure_text(text_metrics(true, 12), "\t"), 5.4242 * 12);
}

// Texts patent drawings use all the time: degrees, tolerances, micro, Greek letters and
// accented names, in both weights, each character at the face's own advance.
TEST(TextMetrics, FaceCharactersBeyondAscii) {
  // °, ±, µ, α, ä, ß, É, em dash, Ω, rightwards arrow.
  for (const char32_t c : {0xB0, 0xB1, 0xB5, 0x3B1, 0xE4, 0xDF, 0xC9, 0x2014, 0x3A9, 0x2192}) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    EXPECT_TRUE(is_verified_char(c));
    for (const bool bold : {false, true}) {
      const double expected = face_advance(bold, c);
      EXPECT_GT(expected, 0);
      EXPECT_EQ(char_advance(text_metrics(bold, 12), c), expected);
    }
  }
  // Three of them cost 62.226 pt each before; now the text is as wide as it is set.
  EXPECT_DOUBLE_EQ(measure_text(label_metrics(), "80 \xC2\xB0" "C \xC2\xB1 2 \xC2\xB5m"),
                   59.5196);
}

// Only characters both faces hold are verified: control characters, including 0x7F and 0x85, and
// characters the faces lack are not.
TEST(TextMetrics, VerifiedCharacters) {
  EXPECT_TRUE(is_verified_char(U' '));
  EXPECT_TRUE(is_verified_char(U'~'));
  EXPECT_FALSE(is_verified_char(U'\n'));
  EXPECT_FALSE(is_verified_char(U'\t'));
  EXPECT_FALSE(is_verified_char(0x7F));
  EXPECT_FALSE(is_verified_char(0x85));
  EXPECT_TRUE(is_verified_char(0xE9));
  EXPECT_FALSE(is_verified_char(0x4E00));
  EXPECT_FALSE(is_verified_char(0x1F600));
}

TEST(WrapText, Cases) {
  struct Case {
    const char* name;
    std::string text;
    double width;
    std::vector<std::string> lines;
  };
  // The widths sit on either side of table sums: "a a" is 5.4727 + 2.7363 + 5.4727 = 13.6817, so
  // 13.69 keeps it on one line and 13.68 splits it. A word wider than the width breaks between
  // characters: two W are 18.5742, within 20, and a third would reach 27.8613; a lone W wider than
  // the width still makes one line.
  const std::vector<Case> cases = {
      {"line feed is a hard break", "A\nB", 100, {"A", "B"}},
      {"each hard line wraps on its own", "a a a\na", 13.69, {"a a", "a", "a"}},
      {"blank hard line between", "a\n\t\nb", 100, {"a", "", "b"}},
      {"carriage return before a line feed is white space", "a\r\nb", 100, {"a", "b"}},
      {"runs of white space collapse", "  a \t\r b  ", 100, {"a b"}},
      {"unicode white space", "a\xE3\x80\x80" "b\xC2\xA0" "c\xE2\x80\xA8" "d", 100, {"a b c d"}},
      {"empty", "", 100, {""}},
      {"blank", " \t\r ", 100, {""}},
      {"greedy fill", "a a a", 13.69, {"a a", "a"}},
      {"too narrow for two", "a a a", 13.68, {"a", "a", "a"}},
      {"long word broken", "WWWWW", 20, {"WW", "WW", "W"}},
      {"char wider than width", "WW", 5, {"W", "W"}},
      {"single char wider than width", "W", 1, {"W"}},
      {"broken word keeps its last line", "WWW a", 20, {"WW", "W", "a"}},
      {"broken after a current line", "a WWW a", 20, {"a", "WW", "W", "a"}},
      {"missing character is broken too", "\xE4\xB8\x80", 5, {"\xE4\xB8\x80"}},
      {"face character wraps at its advance", "ab\xC3\xA9" "cd", 16.42, {"ab\xC3\xA9", "cd"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wrap_text(c.text, c.width), c.lines) << c.name;
  }
}

// measure_lines never wraps: the width is that of the widest hard line, here "abc", and each line
// feed adds one line height.
TEST(MeasureLines, WidestLineAndOneLineHeightPerHardLine) {
  const TextMetrics m = text_metrics(true, 20);
  const TextExtent two = measure_lines(m, "ab\nabc");
  EXPECT_EQ(two.width, measure_text(m, "abc"));
  EXPECT_EQ(two.lines, 2u);
  EXPECT_DOUBLE_EQ(two.height, 2 * m.line_height);
  const TextExtent one = measure_lines(m, "ab c");
  EXPECT_EQ(one.width, measure_text(m, "ab c"));
  EXPECT_EQ(one.lines, 1u);
  EXPECT_EQ(one.height, m.line_height);
}

TEST(WrapText, ExactFitStaysOnOneLine) {
  // space + current + word, in that order, is the measure that must not exceed the width.
  const double width = 2.7363 + 5.4727 + 8.1973;
  // The three advances add up to the width exactly, so the wrap must accept a line whose measure
  // equals the width rather than only a narrower one.
  EXPECT_EQ(wrap_text("a m", width), (std::vector<std::string>{"a m"}));
  EXPECT_EQ(wrap_text("W", 9.2871), (std::vector<std::string>{"W"}));
}

// Builds a box element with id "b"; alignment defaults to start and top, and the label may be
// absent.
Element box(double x, double y, double w, double h, std::optional<std::string> label,
            Align align = Align::Start, VAlign valign = VAlign::Top, bool bold = false) {
  BoxShape b;
  b.x = x, b.y = y, b.w = w, b.h = h;
  b.label = std::move(label);
  b.label_align = align;
  b.label_valign = valign;
  b.bold = bold;
  return Element{"b", b};
}

TEST(LabelLines, BoxFit) {
  struct Case {
    double h;
    bool fits;
    double available;
  };
  // The available height is the box height less 4: 20 gives 16 and fits 13.77, 17 gives 13 and
  // does not, and 17.765 gives 13.765, which fits only through the 0.01 tolerance in fits().
  for (const Case& c : std::vector<Case>{{20, true, 16}, {17, false, 13}, {17.765, true, 17.765 - 4}}) {
    const LabelLayout layout = label_lines(box(0, 0, 100, c.h, "Step"));
    EXPECT_EQ(layout.lines.size(), 1u);
    EXPECT_EQ(layout.available_height, c.available) << c.h;
    EXPECT_EQ(layout.needed_height, 13.77);
    EXPECT_EQ(layout.fits(), c.fits) << c.h;
  }
}

TEST(LabelLines, BoxPlacement) {
  struct Case {
    Align align;
    VAlign valign;
    double x;
    bool centred;
    double first_baseline;
  };
  // Box at (10, 20), 80 by 50, two lines (27.54 pt).
  const std::vector<Case> cases = {
      {Align::Start, VAlign::Top, 12, false, 20 + 2 + 11.2272},
      {Align::Middle, VAlign::Top, 50, true, 20 + 2 + 11.2272},
      {Align::Start, VAlign::Middle, 12, false, 20 + 11.23 + 11.2272},
      {Align::Middle, VAlign::Bottom, 50, true, 20 + 20.46 + 11.2272},
  };
  // Expected values assume an inset of 2: the start anchor is 10 + 2 = 12, the centre 10 + 80 / 2
  // = 50 and the wrap width 80 − 4 = 76. Vertically the free space is 50 − 4 − 27.54 = 18.46;
  // middle adds half of it, 9.23, to the inset for 11.23, bottom all of it for 20.46, and each
  // baseline lies one 12 pt ascent, 11.2272, lower.
  for (const Case& c : cases) {
    const LabelLayout layout =
        label_lines(box(10, 20, 80, 50, "Receive the request", c.align, c.valign));
    EXPECT_EQ(layout.wrap_width, 76);
    ASSERT_EQ(layout.lines.size(), 2u);
    EXPECT_EQ(layout.lines[0].text, "Receive the");
    EXPECT_EQ(layout.lines[1].text, "request");
    EXPECT_EQ(layout.centred, c.centred);
    for (const LabelLine& line : layout.lines) EXPECT_EQ(line.x, c.x);
    EXPECT_NEAR(layout.lines[0].baseline, c.first_baseline, 1e-9);
    EXPECT_NEAR(layout.lines[1].baseline, c.first_baseline + 13.77, 1e-9);
  }
}

// A 10 pt box cannot hold the wrapped lines, so middle and bottom alignment would push the text
// upward; the first baseline is expected at the top plus the ascent, without even the 2 pt inset.
TEST(LabelLines, OffsetNeverNegative) {
  for (const VAlign v : {VAlign::Middle, VAlign::Bottom}) {
    const LabelLayout layout = label_lines(box(0, 100, 60, 10, "one two three", Align::Start, v));
    EXPECT_GT(layout.lines.size(), 1u);
    EXPECT_EQ(layout.lines[0].baseline, 100 + 11.2272);
    EXPECT_FALSE(layout.fits());
  }
}

// Three points wide less the 4 pt inset is negative; the expected wrap width of 1 puts each
// character on its own line.
TEST(LabelLines, NarrowBoxWrapsAtOnePoint) {
  const LabelLayout layout = label_lines(box(0, 0, 3, 40, "ab"));
  EXPECT_EQ(layout.wrap_width, 1);
  EXPECT_EQ(layout.lines.size(), 2u);
}

TEST(LabelLines, BoldBoxWrapsWithRegularMetrics) {
  // Eight m: 65.5784 regular, 69.984 bold; the wrap width is 66.
  const LabelLayout layout =
      label_lines(box(0, 0, 70, 40, "mmmmmmmm", Align::Start, VAlign::Top, true));
  // Bold changes only the drawing: the regular 65.5784 fits within 66 and stays on one line,
  // though the bold width 69.984 would not.
  EXPECT_TRUE(layout.bold);
  ASSERT_EQ(layout.lines.size(), 1u);
  EXPECT_EQ(layout.lines[0].text, "mmmmmmmm");
}

TEST(LabelLines, EmptyLabelNeedsOneLine) {
  const LabelLayout layout = label_lines(box(0, 0, 100, 10, ""));
  ASSERT_EQ(layout.lines.size(), 1u);
  EXPECT_EQ(layout.lines[0].text, "");
  EXPECT_EQ(layout.needed_height, 13.77);
  EXPECT_FALSE(layout.fits());
}

TEST(LabelLines, Ellipse) {
  EllipseShape e;
  e.x = 10, e.y = 0, e.w = 100, e.h = 40;
  e.label = "Start";
  const LabelLayout layout = label_lines(Element{"e", e});
  EXPECT_TRUE(layout.centred);
  EXPECT_FALSE(layout.bold);
  EXPECT_NEAR(layout.wrap_width, 100 - 100 * 0.2928932188134524 - 4, 1e-12);
  EXPECT_EQ(layout.available_height, 0.7071067811865476 * 40);
  ASSERT_EQ(layout.lines.size(), 1u);
  EXPECT_EQ(layout.lines[0].x, 60);
  EXPECT_NEAR(layout.lines[0].baseline, (40 - 13.77) / 2 + 11.2272, 1e-9);
  EXPECT_TRUE(layout.fits());

  // A narrow ellipse wraps inside its inscribed rectangle.
  e.w = 40;
  e.label = "Go now";
  EXPECT_EQ(label_lines(Element{"e", e}).lines.size(), 2u);
}

// A text shape is not a box or ellipse, so it gives no lines even with text; the unlabelled box
// and the default ellipse give none either.
TEST(LabelLines, NoLabelGivesNoLines) {
  EXPECT_TRUE(label_lines(box(0, 0, 100, 20, std::nullopt)).lines.empty());
  EXPECT_TRUE(label_lines(Element{"e", EllipseShape{}}).lines.empty());
  TextShape t;
  t.text = "free text";
  EXPECT_TRUE(label_lines(Element{"t", t}).lines.empty());
}

}  // namespace
}  // namespace tolva::canvas
