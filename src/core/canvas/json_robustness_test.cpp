// Mutation fuzzing of the canvas JSON reader: any text gives a canvas or one message, and
// a canvas it accepts writes back to text that reads as the same canvas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "base/text.hpp"
#include "canvas/json.hpp"

namespace tolva::canvas {
namespace {

// A canvas with one element of every kind, a label holding escaped and non-ASCII characters, and
// connector coordinates near the ends of the double range; its text is the seed that every
// mutation starts from.
Canvas sample() {
  Canvas c;
  c.figure = "Fig. 3";
  BoxShape box{72, 72.5, 144, 36, std::string("Ctrl \"A\"\n\xC3\xA9")};
  box.label_align = Align::Middle;
  box.dashed = true;
  c.elements = {
      {"b1", box},
      {"b2", BoxShape{300, 72, 100, 50, std::nullopt}},
      {"e", EllipseShape{1, 2, 3, 4, "ellipse"}},
      {"c", ConnectShape{"b1@top", "b2", Route::Straight, true, false}},
      {"l", ConnectorShape{{{0, 0}, {-3.25, 1e-300}, {1e300, 7}}, false, true}},
      {"t", TextShape{10, 20, "Fig. 3", true, Align::Middle, 12.5, true}},
      {"i", ImageShape{5, 6, 7, 8, "img/a.png"}},
  };
  return c;
}

// Fragments that mutate splices in: literals, numbers beyond double or 64-bit integer range,
// negative zero, escaped and raw string bytes, empty and nested containers, a duplicate key, stray
// punctuation, member snippets and a comment opener. The last entry is a single NUL byte, built
// with an explicit length because a plain literal would end before it.
constexpr std::string_view kTokens[] = {
    "null", "true", "false", "0", "-0", "1e999", "-1e999", "1e-999", "18446744073709551616",
    "-9223372036854775809", "4294967296", "0.5", "\"\"", "\"box\"", "\"connector\"",
    "\"\\ud800\"", "\"\\u0000\"", "\"\xC3\"", "\"\xED\xA0\x80\"", "[]", "{}", "[[1,2]]",
    "{\"middle\":null}", "{\"a\":1,\"a\":2}", ",", ":", "[", "]", "{", "}", "\"", "\\",
    "\"id\":\"x\",", "\"kind\":\"text\",", "\"x\":1,", "/*", "\xEF\xBB\xBF",
    std::string_view("\0", 1),
};

// A small seeded generator, so each run replays the same mutations and a failing text can be
// reproduced from its seed.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  // Steps the state by a fixed amount, then mixes it with shifts and multiplies; the output
  // depends only on the state, so equal seeds give equal sequences.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives a value in [0, n), or 0 when n is 0 instead of taking a remainder by zero.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_;
};

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Applies one random edit at a position `at` in [0, size], chosen from eight cases: overwrite a
// byte, truncate, duplicate a span, erase a span, replace a member value, insert a token, insert
// deep nesting, or pad a string.
void mutate(std::string& text, Rng& rng) {
  const std::size_t at = rng.below(text.size() + 1);
  switch (rng.below(8)) {
    case 0:
      if (!text.empty()) text[rng.below(text.size())] = static_cast<char>(rng.below(256));
      break;
    case 1:
      text.resize(at);
      break;
    case 2: {
      // `at` is never above the size, so `text.size() - at` cannot wrap. For example, with size 10
      // and `at` 4, up to 6 bytes from position 4 are copied in place.
      const std::size_t len = rng.below(std::min<std::size_t>(text.size() - at, 120) + 1);
      text.insert(at, text.substr(at, len));
      break;
    }
    case 3: {
      const std::size_t len = rng.below(std::min<std::size_t>(text.size() - at, 40) + 1);
      text.erase(at, len);
      break;
    }
    case 4: {  // a value replaced: after a ':' up to the next ',' or '}'
      // Only the first ':' at or after `at` is used; with no ':', or no ',' or '}' after it, the
      // text is left unchanged.
      const auto colon = text.find(':', at);
      if (colon == std::string::npos) break;
      const auto end = text.find_first_of(",}", colon + 1);
      if (end == std::string::npos) break;
      text.replace(colon + 1, end - colon - 1, kTokens[rng.below(std::size(kTokens))]);
      break;
    }
    case 5:
      text.insert(at, kTokens[rng.below(std::size(kTokens))]);
      break;
    case 6: {  // deep nesting
      // Inserts 1 to 20000 levels of either empty arrays or objects keyed "a" around a 1, balanced
      // wherever they land.
      const std::size_t depth = 1 + rng.below(20000);
      const bool arrays = rng.below(2) == 0;
      text.insert(at, arrays ? repeat("[", depth) + repeat("]", depth)
                             : repeat("{\"a\":", depth) + "1" + repeat("}", depth));
      break;
    }
    default: {  // a huge string
      const auto quote = text.find('"', at);
      if (quote != std::string::npos) {
        // Inserts 1 to 65536 'q' bytes just after the first quote at or after `at`, which can fall
        // inside a key, a value or between them.
        text.insert(quote + 1, std::string(1 + rng.below(1 << 16), 'q'));
      }
      break;
    }
  }
}

// Treats a decode that yields U+FFFD from a single byte as invalid input, stepping by each decoded
// length otherwise.
bool is_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto d = base::decode_utf8(s, i);
    if (d.cp == 0xFFFD && d.len == 1) return false;
    i += d.len;
  }
  return true;
}

// Reports whether every coordinate, size and font size is finite; connect shapes hold no numbers
// and pass as they are.
bool finite(const Canvas& c) {
  for (const auto& e : c.elements) {
    bool ok = true;
    std::visit(
        [&](const auto& s) {
          using S = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<S, ConnectorShape>) {
            // `ok` accumulates over the points, so an empty point list counts as finite.
            for (const auto& p : s.points) ok = ok && std::isfinite(p.x) && std::isfinite(p.y);
          } else if constexpr (std::is_same_v<S, TextShape>) {
            ok = std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.font_size_pt);
          } else if constexpr (!std::is_same_v<S, ConnectShape>) {
            ok = std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.w) &&
                 std::isfinite(s.h);
          }
        },
        e.shape);
    if (!ok) return false;
  }
  return true;
}

// Three seeds of 1000 texts each, with 1 to 3 edits per text. A refusal must carry a non-empty,
// valid UTF-8 message, and an accepted canvas must read back equal after being written again.
TEST(CanvasJsonRobustness, MutatedTextGivesACanvasOrOneMessage) {
  const std::string seed = to_json(sample());
  ASSERT_TRUE(from_json(seed));
  for (std::uint64_t s = 0; s < 3; ++s) {
    Rng rng(0xC0FFEE + s);
    for (int i = 0; i < 1000; ++i) {
      std::string text = seed;
      const std::size_t rounds = 1 + rng.below(3);
      for (std::size_t r = 0; r < rounds; ++r) mutate(text, rng);
      const auto read = from_json(text);
      if (!read) {
        ASSERT_FALSE(read.error().empty()) << text;
        ASSERT_TRUE(is_utf8(read.error())) << read.error();
        continue;
      }
      if (!finite(*read)) continue;  // written as null, which no number member accepts
      const auto again = from_json(to_json(*read));
      ASSERT_TRUE(again) << again.error() << "\n" << text;
      ASSERT_EQ(*again, *read) << text;
    }
  }
}

TEST(CanvasJsonRobustness, MessagesStayUtf8WhenTheTextIsNot) {
  // The parser quotes the bytes it stopped at; broken ones come back as U+FFFD.
  const auto read = from_json("{\"a\xFF\":1}");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(),
            "invalid JSON: parse error at line 1, column 4: syntax error while parsing object key "
            "- invalid string: ill-formed UTF-8 byte; last read: '\"a\xEF\xBF\xBD'; "
            "expected string literal");
  const auto bytes = from_json("{\"a\":\"\xE2\x82\"}");
  ASSERT_FALSE(bytes);
  EXPECT_TRUE(is_utf8(bytes.error())) << bytes.error();
  EXPECT_NE(bytes.error().find("\xEF\xBF\xBD"), std::string::npos) << bytes.error();
}

// Both depths must parse: the arrays then fail only because the top level is not an object, and
// the objects because the first element has no "id".
TEST(CanvasJsonRobustness, DeepNestingFailsWithAMessage) {
  for (const std::size_t depth : {std::size_t{1000}, std::size_t{200000}}) {
    const auto arrays = from_json(repeat("[", depth) + repeat("]", depth));
    ASSERT_FALSE(arrays);
    EXPECT_EQ(arrays.error(), "canvas: expected an object, found an array");
    const auto objects =
        from_json("{\"elements\":[" + repeat("{\"a\":", depth) + "1" + repeat("}", depth) + "]}");
    ASSERT_FALSE(objects);
    EXPECT_EQ(objects.error(), "elements[0]: missing member \"id\"");
  }
}

}  // namespace
}  // namespace tolva::canvas
