/*
 * Checks the canvas JSON form end to end. The writer's exact text is tested for member order,
 * omitted defaults, number spelling and string escapes, and the value tree must match that text.
 * The reader is tested for defaults, members in any order, and enum values given as one-key
 * objects. Each malformed or ill-typed input must produce exactly one first-problem message, and
 * exact_digest must change with every member. The shared sample supplies one element of every
 * kind, and the digest test reaches into it by position.
 */
#include "canvas/json.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>
#include <vector>

using namespace tolva::canvas;

namespace {

// One element of every kind, flags and optional members both set and left out.
Canvas sample() {
  Canvas c;
  c.figure = "Fig. 3";
  c.paper = Paper::A4Landscape;
  BoxShape plain{72, 72.5, 144, 36, std::nullopt};
  // These values need exponent and long-decimal number text, and the label mixes a quote, a
  // backslash, a newline, a tab and a control byte, each of which must be escaped.
  BoxShape full{0.1, 1e16, 1.5e-7, 595.275590551, std::string("Ctrl \"A\"\\\n\t\x01")};
  full.label_align = Align::Middle;
  full.label_valign = VAlign::Bottom;
  full.label_align_explicit = full.label_valign_explicit = full.dashed = full.bold = true;
  ConnectShape link{"b1@top", "b2", Route::Straight, true, true};
  ConnectorShape line{{{0, 0}, {-3.25, 1e-300}, {1e300, 7}}, false, true};
  TextShape t{10, 20, "Fig. 3", true, Align::Middle, 12.5, true};
  // The digest test picks elements by index (1 box, 2 ellipse, 4 connect, 6 connector, 7 text, 9
  // image), so reordering or inserting here changes what its edits touch.
  c.elements = {
      {"b1", plain},
      {"b2", full},
      {"e", EllipseShape{1, 2, 3, 4, "\xC3\xA9llipse"}},
      {"e2", EllipseShape{1, 2, 3, 4, std::nullopt}},
      {"c", link},
      {"c2", ConnectShape{"a", "b", Route::Elbow, false, false}},
      {"l", line},
      {"t", t},
      {"t2", TextShape{1, 2, "x", false, Align::Start, 12, false}},
      {"i", ImageShape{5, 6, 7, 8, "img/a.png"}},
  };
  return c;
}

// Returns the error message, or the marker "<no error>" on success, so an unexpected acceptance
// shows up as a mismatch instead of a throw from `.error()`.
std::string error_of(std::string_view text) {
  const auto c = from_json(text);
  return c ? std::string("<no error>") : c.error();
}

}  // namespace

// The expected text fixes the order version, paper, elements, with figure absent when unset. A box
// always writes both label alignments but omits an empty label and false flags. A text omits false
// flags and a size of 12. A connector writes only the arrow flags that are true. Whole numbers
// keep ".0".
TEST(CanvasJson, WritesMembersInOrderWithOmissions) {
  Canvas c;
  c.paper = Paper::LetterLandscape;
  c.elements = {
      {"b", BoxShape{72, 72, 144, 36, std::nullopt}},
      {"t", TextShape{1, 2.5, "a", false, Align::Start, 12, false}},
      {"u", TextShape{1, 2, "b", true, Align::Middle, 12.5, true}},
      {"k", ConnectorShape{{{0, 0}, {1, 2}}, true, false}},
      {"c", ConnectShape{"a@left", "b", Route::Elbow, false, true}},
      {"i", ImageShape{0, 0, 1, 1, "p"}},
      {"e", EllipseShape{0, 0, 1, 1, "o"}},
  };
  EXPECT_EQ(to_json(c),
            "{\"version\":1,\"paper\":\"letterlandscape\",\"elements\":["
            "{\"id\":\"b\",\"kind\":\"box\",\"x\":72.0,\"y\":72.0,\"w\":144.0,\"h\":36.0,"
            "\"label_align\":\"start\",\"label_valign\":\"top\"},"
            "{\"id\":\"t\",\"kind\":\"text\",\"x\":1.0,\"y\":2.5,\"text\":\"a\",\"anchor\":\"start\"},"
            "{\"id\":\"u\",\"kind\":\"text\",\"x\":1.0,\"y\":2.0,\"text\":\"b\",\"bold\":true,"
            "\"anchor\":\"middle\",\"font_size_pt\":12.5,\"underline\":true},"
            "{\"id\":\"k\",\"kind\":\"connector\",\"points\":[[0.0,0.0],[1.0,2.0]],"
            "\"arrow_start\":true},"
            "{\"id\":\"c\",\"kind\":\"connect\",\"from\":\"a@left\",\"to\":\"b\",\"route\":\"elbow\","
            "\"arrow_end\":true},"
            "{\"id\":\"i\",\"kind\":\"image\",\"x\":0.0,\"y\":0.0,\"w\":1.0,\"h\":1.0,\"path\":\"p\"},"
            "{\"id\":\"e\",\"kind\":\"ellipse\",\"x\":0.0,\"y\":0.0,\"w\":1.0,\"h\":1.0,"
            "\"label\":\"o\"}]}");
}

// The largest uint32 version is written as a bare integer, NaN and -infinity both become null, and
// figure sits between version and paper.
TEST(CanvasJson, WritesFigureFlagsAndSpecialNumbers) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  Canvas c;
  c.version = 4294967295u;
  c.figure = "Fig. 1";
  BoxShape b{std::numeric_limits<double>::quiet_NaN(), -inf, 1e16, 1.5e-7, "L"};
  b.label_align_explicit = b.label_valign_explicit = b.dashed = b.bold = true;
  c.elements = {{"b", b}};
  EXPECT_EQ(to_json(c),
            "{\"version\":4294967295,\"figure\":\"Fig. 1\",\"paper\":\"letterportrait\","
            "\"elements\":[{\"id\":\"b\",\"kind\":\"box\",\"x\":null,\"y\":null,\"w\":1e16,"
            "\"h\":1.5e-7,\"label\":\"L\",\"label_align\":\"start\",\"label_valign\":\"top\","
            "\"label_align_explicit\":true,\"label_valign_explicit\":true,\"dashed\":true,"
            "\"bold\":true}]}");
}

// Only exactly 12 is left out: the next double above 12 and 0 are both written, and the text and
// the value tree agree in each case.
TEST(CanvasJson, FontSizeIsWrittenOnlyAwayFromTwelve) {
  struct Case {
    double size;
    bool written;
  } cases[] = {{12, false}, {12.5, true}, {std::nextafter(12.0, 13.0), true}, {0, true}};
  for (const auto& c : cases) {
    Canvas canvas;
    canvas.elements = {{"t", TextShape{0, 0, "x", false, Align::Start, c.size, false}}};
    EXPECT_EQ(to_json(canvas).find("font_size_pt") != std::string::npos, c.written) << c.size;
    EXPECT_EQ(to_json_value(canvas)["elements"][0].contains("font_size_pt"), c.written);
  }
}

TEST(CanvasJson, EscapesStrings) {
  std::string out;
  append_json_string(out, "a\"b\\c\n\r\t\b\f\x01\x1f\x7f/\xC3\xA9");
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\n\\r\\t\\b\\f\\u0001\\u001f\x7f/\xC3\xA9\"");
  out.clear();
  // The explicit length of 3 keeps the embedded NUL, so the writer is shown to escape it rather
  // than stop there.
  append_json_string(out, std::string("x\0y", 3));
  EXPECT_EQ(out, "\"x\\u0000y\"");
  // A broken byte sequence is replaced so that the text stays readable.
  out.clear();
  append_json_string(out, "a\xC3(\xFF");
  EXPECT_EQ(out, "\"a\xEF\xBF\xBD(\xEF\xBF\xBD\"");
}

// Whole values keep ".0", exponents have no plus sign or zero padding, and non-finite values have
// no number spelling.
TEST(CanvasJson, NumbersUseShortestRoundTripText) {
  const std::pair<double, const char*> cases[] = {
      {612, "612.0"}, {0.1, "0.1"},    {-0.5, "-0.5"},  {1e16, "1e16"},
      {1.5e-7, "1.5e-7"}, {595.275590551, "595.275590551"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& [v, text] : cases) {
    std::string out;
    append_json_number(out, v);
    EXPECT_EQ(out, text);
  }
}

// Round-trips both the full sample and a default canvas, which has no figure and no elements.
TEST(CanvasJson, WriteThenReadGivesAnEqualCanvas) {
  const Canvas c = sample();
  const auto back = from_json(to_json(c));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, c);
  const Canvas empty;
  EXPECT_EQ(from_json(to_json(empty)).value(), empty);
}

// The tree must equal the parsed text, keep version as an unsigned number, turn NaN into null and
// leave an unset figure out entirely.
TEST(CanvasJson, ValueTreeMatchesTheText) {
  const Canvas c = sample();
  const auto tree = to_json_value(c);
  EXPECT_EQ(tree, JsonValue::parse(to_json(c)));
  EXPECT_FALSE(tree["elements"][0].contains("label"));
  EXPECT_FALSE(tree["elements"][0].contains("dashed"));
  EXPECT_EQ(tree["elements"][0]["label_valign"], "top");
  EXPECT_TRUE(tree["version"].is_number_unsigned());
  Canvas odd;
  odd.elements = {{"b", BoxShape{std::numeric_limits<double>::quiet_NaN(), 0, 1, 1, {}}}};
  EXPECT_TRUE(to_json_value(odd)["elements"][0]["x"].is_null());
  EXPECT_FALSE(to_json_value(odd).contains("figure"));
}

// Missing top-level members take the Canvas defaults, and `{}` reads as exactly `Canvas{}`.
TEST(CanvasJson, ReadsDefaultsAndAlternativeForms) {
  const auto empty = from_json("{}");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, Canvas{});
  EXPECT_EQ(empty->version, 1u);
  EXPECT_EQ(empty->paper, Paper::LetterPortrait);
  EXPECT_FALSE(empty->figure);

  // Members arrive out of order, unknown members are ignored even when nested, enums come as
  // objects with one null-valued key, a null figure means absent, and version 0 is accepted. The
  // connect element gets the default route and arrow flags.
  const auto c = from_json(
      " {\"elements\" : [ {\"kind\":\"box\",\"h\":4,\"w\":3,\"y\":-2,\"x\":1,\"id\":\"b\","
      "\"label_valign\":{\"bottom\":null},\"extra\":[1,{\"a\":2}]},"
      "{\"id\":\"t\",\"kind\":\"text\",\"x\":0,\"y\":0,\"text\":\"x\",\"font_size_pt\":9},"
      "{\"id\":\"c\",\"kind\":\"connect\",\"from\":\"a@nowhere\",\"to\":\"a\"},"
      "{\"id\":\"k\",\"kind\":\"connector\",\"points\":[]}],"
      "\"paper\":{\"a4portrait\":null},\"version\":0,\"figure\":null}");
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->version, 0u);
  EXPECT_EQ(c->paper, Paper::A4Portrait);
  EXPECT_FALSE(c->figure);
  ASSERT_EQ(c->elements.size(), 4u);
  BoxShape b{1, -2, 3, 4, std::nullopt};
  b.label_valign = VAlign::Bottom;
  EXPECT_EQ(c->elements[0], (Element{"b", b}));
  EXPECT_EQ(std::get<TextShape>(c->elements[1].shape).font_size_pt, 9.0);
  // Endpoints and point counts are checked where they are used, not here.
  EXPECT_EQ(std::get<ConnectShape>(c->elements[2].shape).from, "a@nowhere");
  EXPECT_TRUE(std::get<ConnectorShape>(c->elements[3].shape).points.empty());
  EXPECT_EQ(from_json("{\"version\":4294967295}")->version, 4294967295u);
}

// Each message is a path (canvas, a member, elements[i], a nested key or index), then what was
// expected and what was found. The cases also fix the checking order. Duplicates are found across
// the whole text first, so element 1's duplicate "id" is reported before element 0's missing one.
// Then id comes before kind, and x, y, w, h are checked in that order. An object form is accepted
// only with exactly one key whose value is null.
TEST(CanvasJson, ReportsTheFirstProblem) {
  const std::pair<const char*, const char*> cases[] = {
      {"{\"elements\":[{\"id\":\"b\"}]}", "elements[0]: missing member \"kind\""},
      {"{\"elements\":[{\"id\":\"b\",\"kind\":\"box\",\"x\":1,\"y\":1,\"h\":1}]}",
       "elements[0]: missing member \"w\""},
      {"{\"elements\":[{\"kind\":\"box\"}]}", "elements[0]: missing member \"id\""},
      {"{\"elements\":[{\"id\":\"c\",\"kind\":\"connect\",\"from\":\"a\"}]}",
       "elements[0]: missing member \"to\""},
      {"{\"elements\":[{\"id\":\"i\",\"kind\":\"image\",\"x\":1,\"y\":1,\"w\":1,\"h\":1}]}",
       "elements[0]: missing member \"path\""},
      {"{\"elements\":[{\"id\":\"k\",\"kind\":\"connector\"}]}",
       "elements[0]: missing member \"points\""},
      {"{\"paper\":\"a4\",\"paper\":\"a4portrait\"}", "canvas: duplicate member \"paper\""},
      {"{\"elements\":[{},{\"id\":\"a\",\"id\":\"b\"}]}",
       "elements[1]: duplicate member \"id\""},
      {"{\"x\":{\"y\":[0,{\"z\":1,\"z\":2}]}}", "x.y[1]: duplicate member \"z\""},
      {"{\"elements\":[{\"id\":\"b\",\"kind\":\"blob\"}]}",
       "elements[0].kind: unknown kind \"blob\"; expected box, ellipse, connect, connector, "
       "text, image"},
      {"{\"paper\":\"letter\"}",
       "paper: unknown value \"letter\"; expected letterportrait, letterlandscape, a4portrait, "
       "a4landscape"},
      {"{\"paper\":{\"a4portrait\":1}}", "paper: expected a string, found an object"},
      {"{\"paper\":{\"a4portrait\":null,\"a4landscape\":null}}",
       "paper: expected a string, found an object"},
      {"{\"elements\":[{\"id\":\"c\",\"kind\":\"connect\",\"from\":\"a\",\"to\":\"b\","
       "\"route\":{\"curved\":null}}]}",
       "elements[0].route: unknown value \"curved\"; expected elbow, straight"},
      {"{\"elements\":[{\"id\":\"b\",\"kind\":\"box\",\"x\":\"1\",\"y\":1,\"w\":1,\"h\":1}]}",
       "elements[0].x: expected a number, found a string"},
      {"{\"elements\":[{\"id\":\"b\",\"kind\":\"box\",\"x\":null,\"y\":1,\"w\":1,\"h\":1}]}",
       "elements[0].x: expected a number, found null"},
      {"{\"elements\":[{\"id\":\"b\",\"kind\":\"box\",\"x\":1,\"y\":1,\"w\":1,\"h\":1,"
       "\"dashed\":1}]}",
       "elements[0].dashed: expected a boolean, found a number"},
      {"{\"elements\":[{\"id\":7,\"kind\":\"box\"}]}",
       "elements[0].id: expected a string, found a number"},
      {"{\"elements\":[{\"id\":\"k\",\"kind\":\"connector\",\"points\":[[0,0],[1]]}]}",
       "elements[0].points[1]: expected an array of two numbers"},
      {"{\"elements\":{}}", "elements: expected an array, found an object"},
      {"{\"elements\":[3]}", "elements[0]: expected an object, found a number"},
      {"{\"figure\":3}", "figure: expected a string, found a number"},
      {"[]", "canvas: expected an object, found an array"},
      {"{\"version\":-1}",
       "version: expected an integer from 0 to 4294967295, found an integer out of range"},
      {"{\"version\":4294967296}",
       "version: expected an integer from 0 to 4294967295, found an integer out of range"},
      {"{\"version\":1.0}",
       "version: expected an integer from 0 to 4294967295, found a floating-point number"},
      {"{\"version\":\"1\"}",
       "version: expected an integer from 0 to 4294967295, found a string"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(error_of(text), message) << text;
}

// Empty text, an unclosed object, a trailing comma, trailing text, a number beyond double range
// and a bad string byte must each give "invalid JSON: " with the library's exception tag removed.
TEST(CanvasJson, ReportsMalformedText) {
  for (const char* text : {"", "{", "{\"a\":1,}", "{} x", "{\"x\":1e400}", "{\"s\":\"\xFF\"}"}) {
    const auto error = error_of(text);
    EXPECT_TRUE(error.starts_with("invalid JSON: ")) << text << " -> " << error;
    EXPECT_EQ(error.find("[json.exception"), std::string::npos) << error;
  }
  // The position is counted from 1, so the end of input after "{" is reported at column 2.
  EXPECT_EQ(error_of("{"),
            "invalid JSON: parse error at line 1, column 2: syntax error while parsing object key "
            "- unexpected end of input; expected string literal");
}

// The memo key of a canvas: equal only for the same value bit for bit, changed by every
// member of every kind.
TEST(ExactDigest, EveryMemberAndEverySignOfZeroCounts) {
  // Two separately built samples must give the same digest, so the digest follows the value alone.
  const auto base = exact_digest(sample());
  EXPECT_EQ(exact_digest(sample()), base);
  // These helpers fetch shapes by their fixed index in sample(); std::get throws if the kind at
  // that index changes.
  const auto box = [](Canvas& c) -> BoxShape& { return std::get<BoxShape>(c.elements[1].shape); };
  const auto ellipse = [](Canvas& c) -> EllipseShape& {
    return std::get<EllipseShape>(c.elements[2].shape);
  };
  const auto link = [](Canvas& c) -> ConnectShape& {
    return std::get<ConnectShape>(c.elements[4].shape);
  };
  const auto line = [](Canvas& c) -> ConnectorShape& {
    return std::get<ConnectorShape>(c.elements[6].shape);
  };
  const auto text = [](Canvas& c) -> TextShape& { return std::get<TextShape>(c.elements[7].shape); };
  const auto image = [](Canvas& c) -> ImageShape& {
    return std::get<ImageShape>(c.elements[9].shape);
  };
  // Each edit changes one member or the element list. The edits include an empty label against an
  // absent one, an element swap, -0.0 against 0, and a character moved between two adjacent
  // strings.
  const std::vector<std::function<void(Canvas&)>> edits = {
      [](Canvas& c) { c.version = 2; },
      [](Canvas& c) { c.figure.reset(); },
      [](Canvas& c) { c.paper = Paper::LetterPortrait; },
      [](Canvas& c) { c.elements[0].id = "b9"; },
      [](Canvas& c) { std::swap(c.elements[2], c.elements[3]); },
      [](Canvas& c) { c.elements.pop_back(); },
      [&](Canvas& c) { std::get<BoxShape>(c.elements[0].shape).label = ""; },
      [&](Canvas& c) { box(c).x = 0.1000000000000001; },
      [&](Canvas& c) { box(c).w = -box(c).w; },
      [&](Canvas& c) { box(c).label_align = Align::Start; },
      [&](Canvas& c) { box(c).label_valign = VAlign::Top; },
      [&](Canvas& c) { box(c).label_align_explicit = false; },
      [&](Canvas& c) { box(c).label_valign_explicit = false; },
      [&](Canvas& c) { box(c).dashed = false; },
      [&](Canvas& c) { box(c).bold = false; },
      [&](Canvas& c) { ellipse(c).h = 5; },
      [&](Canvas& c) { ellipse(c).label.reset(); },
      [&](Canvas& c) { link(c).from = "b1"; },
      [&](Canvas& c) { link(c).to = "b1"; },
      [&](Canvas& c) { link(c).route = Route::Elbow; },
      [&](Canvas& c) { link(c).arrow_start = false; },
      [&](Canvas& c) { link(c).arrow_end = false; },
      [&](Canvas& c) { line(c).points[0].x = -0.0; },  // prints "-0.0", so it must differ
      [&](Canvas& c) { line(c).points[1].y = 0; },
      [&](Canvas& c) { line(c).points.pop_back(); },
      [&](Canvas& c) { line(c).arrow_start = true; },
      [&](Canvas& c) { line(c).arrow_end = false; },
      [&](Canvas& c) { text(c).y = 21; },
      [&](Canvas& c) { text(c).text = "Fig. 4"; },
      [&](Canvas& c) { text(c).bold = false; },
      [&](Canvas& c) { text(c).anchor = Align::Start; },
      [&](Canvas& c) { text(c).font_size_pt = 12; },
      [&](Canvas& c) { text(c).underline = false; },
      [&](Canvas& c) { image(c).w = 9; },
      [&](Canvas& c) { image(c).path = "img/b.png"; },
      // Texts are taken with their lengths: moving a character between two keeps the bytes.
      [&](Canvas& c) { link(c).from = "b1@to", link(c).to = "pb2"; },
  };
  // The set starts with the base digest, so an edit that leaves the digest unchanged fails, and so
  // do two edits that collide with each other.
  std::set<tolva::base::Sha256Digest> seen{base};
  for (std::size_t i = 0; i < edits.size(); ++i) {
    Canvas c = sample();
    edits[i](c);
    EXPECT_TRUE(seen.insert(exact_digest(c)).second) << "edit " << i;
  }
}
