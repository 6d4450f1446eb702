/*
 * Unit tests for the number formatting, UTF-8 text, XML escaping and equality memo helpers. Each
 * test fixes the exact output a helper must give, so a change to that helper shows up here as a
 * failing case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "base/equal_memo.hpp"
#include "base/number.hpp"
#include "base/text.hpp"
#include "base/xml_escape.hpp"

using namespace tolva::base;

TEST(Number, Round2HalvesAwayFromZero) {
  // Each case is scaled by 100 before rounding: 0.125 gives 12.5, which rounds to 13 and so 0.13,
  // and -0.125 gives -0.13; 87.2349 gives 8723.49, which stays 8723.
  const std::pair<double, double> cases[] = {
      {711.755, 711.76}, {-1.125, -1.13}, {0.125, 0.13}, {-0.125, -0.13}, {87.2349, 87.23}, {0, 0}};
  for (auto [in, want] : cases) EXPECT_DOUBLE_EQ(round2(in), want) << in;
}

TEST(Number, ShortestText) {
  // Values from 1e-5 up to just below 1e16 stay in fixed form, so 9999999999999998 keeps all its
  // digits plus ".0", while 1e16 and 1.5e-7 switch to exponent form with no plus sign or leading
  // zeros.
  const std::pair<double, const char*> cases[] = {
      {612, "612.0"}, {0.1, "0.1"}, {-3.5, "-3.5"}, {1e16, "1e16"}, {1.5e-7, "1.5e-7"},
      {1e-5, "0.00001"}, {9999999999999998, "9999999999999998.0"}, {0, "0.0"},
      {595.275590551, "595.275590551"}, {-2.5e20, "-2.5e20"}};
  for (auto [in, want] : cases) EXPECT_EQ(format_shortest(in), want) << want;
  EXPECT_EQ(format_fixed(466.655, 1), "466.7");
  EXPECT_EQ(round_half_away(2.5), 3);
  EXPECT_EQ(round_half_away(-2.5), -3);
  EXPECT_EQ(round_half_away(std::nan("")), 0);
  // Any magnitude at or beyond 2^63 saturates to the 64-bit bound instead of overflowing.
  EXPECT_EQ(round_half_away(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(round_half_away(-1e300), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(format_fixed(0.25, 1), "0.2");  // binary value of 0.25 is exact: ties to even
}

TEST(Text, WhiteSpaceAndTrim) {
  EXPECT_EQ(trim("\xC2\xA0 a b\t\xE3\x80\x80\n"), "a b");
  EXPECT_TRUE(is_blank("\xE2\x80\x83\r\n"));
  EXPECT_TRUE(contains_white_space("a\xE2\x80\xA8" "b"));
  EXPECT_FALSE(contains_white_space("a\xE2\x80\x8B" "b"));  // zero width space is not White_Space
  // U+0085 between the words counts as white space, so "one" and "two" come out as separate parts.
  const auto parts = split_white_space("  one\xC2\x85two  three ");
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[1], "two");
  // Each two-byte letter counts once: five bytes, three code points.
  EXPECT_EQ(utf8_length("\xC3\xA9t\xC3\xA9"), 3u);
  EXPECT_TRUE(is_valid_utf8("\xC3\xA9\xEF\xBF\xBD"));
  // A lead byte with no continuation byte after it is invalid.
  EXPECT_FALSE(is_valid_utf8("a\xC3"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // a surrogate
}

TEST(Text, HardLinesTrimmedEachWithBlankLinesKeptBetween) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  one line  ", "one line"},
      {"\n  first \n\t second\n\n", "first\nsecond"},
      {"a\n \n\nb", "a\n\n\nb"},
      {"a  b\n c  d", "a  b\nc  d"},  // white space inside a line is left as it is
      {" \n \n ", ""},
  };
  // The last case trims every line to nothing, so the result is an empty string with no line feeds
  // left.
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_lines(text), trimmed) << text;
  EXPECT_EQ(split_lines("a\n\nb"), (std::vector<std::string_view>{"a", "", "b"}));
  // An empty input still yields one empty line, so the vector is never empty.
  EXPECT_EQ(split_lines(""), std::vector<std::string_view>{""});
}

TEST(XmlEscape, EscapesAndDropsForbiddenCharacters) {
  EXPECT_EQ(xml_escape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
  // Control characters other than tab, line feed and carriage return are removed rather than
  // escaped.
  EXPECT_EQ(xml_escape("t\tn\nr\rx\x01y\x1F" "z"), "t\tn\nr\rxyz");
  // The options choose which of >, " and ' are escaped; & and < are escaped in every case shown.
  EXPECT_EQ(xml_escape("<a'>\"&", {.gt = false, .quot = true, .apos = false}), "&lt;a'>&quot;&amp;");
  EXPECT_EQ(xml_escape("<a'>\"\x01", {.gt = true, .quot = false, .apos = false}), "&lt;a'&gt;\"");
  // U+FFFE and U+FFFF are dropped, while U+FFFD passes through unchanged.
  EXPECT_EQ(xml_escape("a\xEF\xBF\xBE" "b\xEF\xBF\xBF" "c\xEF\xBF\xBD"), "abc\xEF\xBF\xBD");
}

TEST(EqualMemo, KeepsTheMostRecentlyUsedWithinItsBoundsAndEmptiesWhenOff) {
  // Bounds of two entries and 400 bytes, so a single stored pair may hold at most 100 bytes.
  tolva::base::EqualMemo<std::string, int> memo(2, 400);
  const auto store = [&](const char* key, int value, std::size_t bytes = 10) {
    memo.store(key, std::make_shared<const int>(value), bytes);
  };
  store("a", 1);
  store("b", 2);
  ASSERT_NE(memo.find("a"), nullptr);  // "a" is now more recent than "b"
  // A third entry goes over the count bound, so the front entry, "b", is dropped as the least
  // recently used.
  store("c", 3);
  EXPECT_EQ(memo.find("b"), nullptr);
  EXPECT_EQ(*memo.find("a"), 1);
  store("a", 4);  // a key stored again is replaced
  EXPECT_EQ(*memo.find("a"), 4);
  EXPECT_EQ(*memo.find("c"), 3);
  store("big", 5, 101);  // above a quarter of the bytes: not kept, nothing dropped
  EXPECT_EQ(memo.find("big"), nullptr);
  EXPECT_EQ(*memo.find("c"), 3);
  // Each 100-byte store is exactly a quarter and so is kept, but it raises the count to three, and
  // the two-entry bound drops the front. "d" drops "a", "e" drops "c", "f" drops "d" and "g" drops
  // "e", leaving "f" and "g".
  store("d", 6, 100);
  store("e", 7, 100);
  store("f", 8, 100);
  store("g", 9, 100);  // 400 bytes with "f" and "e" and "d": "a" and "c" went first
  EXPECT_EQ(memo.find("a"), nullptr);
  EXPECT_EQ(memo.find("c"), nullptr);
  EXPECT_EQ(*memo.find("g"), 9);
  // Turning it off reports that it was on and empties it.
  EXPECT_TRUE(memo.enable(false));
  EXPECT_EQ(memo.find("g"), nullptr);
  store("h", 10);  // nothing is kept while off
  EXPECT_EQ(memo.find("h"), nullptr);
  // It reports off as the previous state.
  EXPECT_FALSE(memo.enable(true));
}
