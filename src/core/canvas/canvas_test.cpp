/*
 * Tests the canvas operations: endpoint parsing and its round trip through format_endpoint, the
 * order and wording of validate_element's messages, the fixed page sizes, and default label
 * placement. Small builders make boxes, connects and texts with fixed ids. The label tests trace
 * hand-built canvases, compare the indexed place_default_labels with default_label_alignment asked
 * box by box on random crowded canvases, and probe groups of elements at the exact edge of the
 * 0.01 tolerance.
 */
#include "canvas/canvas.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace tolva::canvas;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds a box element; without a label argument the box is unlabelled, so the label passes leave
// it alone.
Element box(std::string id, double x, double y, double w, double h,
            std::optional<std::string> label = std::nullopt) {
  BoxShape b;
  b.x = x, b.y = y, b.w = w, b.h = h;
  b.label = std::move(label);
  return {std::move(id), b};
}

// Every connect built here has the id "c"; only the endpoints vary.
Element connect(std::string from, std::string to) {
  ConnectShape c;
  c.from = std::move(from);
  c.to = std::move(to);
  return {"c", c};
}

// Every text built here has the id "t".
Element text(std::string s, double x = 10, double y = 10) {
  TextShape t;
  t.x = x, t.y = y;
  t.text = std::move(s);
  return {"t", t};
}

// std::get throws std::bad_variant_access when the element is not a box.
const BoxShape& as_box(const Element& e) { return std::get<BoxShape>(e.shape); }

}  // namespace

TEST(Endpoint, ParsesIdAndSide) {
  struct Case {
    std::string text;
    std::string id;
    std::optional<Side> side;
  } cases[] = {
      {"b1@top", "b1", Side::Top},     {"b1", "b1", std::nullopt},
      {"b1@left", "b1", Side::Left},   {"b1@right", "b1", Side::Right},
      {"x @bottom", "x ", Side::Bottom},  // kept untrimmed
  };
  // Formatting the parsed endpoint must reproduce the input, which holds only because the id is
  // kept untrimmed, as in "x @bottom".
  for (const auto& c : cases) {
    const auto e = parse_endpoint(c.text);
    ASSERT_TRUE(e) << c.text << ": " << e.error();
    EXPECT_EQ(e->id, c.id) << c.text;
    EXPECT_EQ(e->side, c.side) << c.text;
    EXPECT_EQ(format_endpoint(*e), c.text);
  }
}

// The text splits at the first '@', so "a@b@left" reports the whole remainder. Side names must
// match exactly, in case and with no surrounding space, and an id of Unicode white space alone
// counts as blank.
TEST(Endpoint, ReportsBadSideAndMissingId) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"b1@middle", "'middle' is not a side; use left, right, top, or bottom"},
      {"a@b@left", "'b@left' is not a side; use left, right, top, or bottom"},
      {"b1@Top", "'Top' is not a side; use left, right, top, or bottom"},
      {"b1@top ", "'top ' is not a side; use left, right, top, or bottom"},
      {"b1@", "'' is not a side; use left, right, top, or bottom"},
      {"@left", "endpoint needs an element id"},
      {" \t@left", "endpoint needs an element id"},
      {"", "endpoint needs an element id"},
      {"\xE3\x80\x80", "endpoint needs an element id"},  // ideographic space
  };
  for (const auto& c : cases) {
    const auto e = parse_endpoint(c.text);
    ASSERT_FALSE(e) << c.text;
    EXPECT_EQ(e.error(), c.message) << c.text;
  }
}

TEST(ValidateElement, AcceptsWellFormedElements) {
  ConnectorShape line;
  line.points = {{0, 0}, {10, 0}};
  ImageShape image{1, 2, 3, 4, "img/a.png"};
  const Element ok[] = {box("b", 0, 0, 10, 10), {"e", EllipseShape{0, 0, 1, 1, {}}},
                        connect("a@left", "b"), {"l", line},
                        text("hello"),          {"i", image}};
  for (const auto& e : ok) EXPECT_EQ(validate_element(e), std::nullopt) << kind_name(e.shape);
}

TEST(ValidateElement, ReportsFirstBrokenRule) {
  ConnectorShape one_point;
  one_point.points = {{0, 0}};
  ConnectorShape bad_point;
  bad_point.points = {{0, 0}, {kInf, 1}};
  // The NaN x would fail as well, so this case shows that the id check runs before the shape
  // check.
  const Element blank_id = box(" ", kNaN, 0, 1, 1);  // the id rule comes first
  struct Case {
    Element element;
    std::string message;
  } cases[] = {
      {blank_id, "element id must be a non-empty string"},
      {box("b", kNaN, 0, 1, 1), "x/y/w/h must be finite numbers"},
      {box("b", 0, 0, kInf, -1), "x/y/w/h must be finite numbers"},
      {box("b", 0, 0, 0, 1), "w and h must be positive"},
      {{"e", EllipseShape{0, 0, 1, -1, {}}}, "w and h must be positive"},
      {{"i", ImageShape{0, 0, 0, 1, " "}}, "w and h must be positive"},
      {{"i", ImageShape{0, 0, 1, 1, " \n"}}, "image path must be non-empty"},
      {connect("a@mid", "b@x"),
       "connect \"from\": 'mid' is not a side; use left, right, top, or bottom"},
      {connect("a", "@top"), "connect \"to\": endpoint needs an element id"},
      {connect("a@left", "a@right"), "connect cannot attach an element to itself"},
      {{"l", one_point}, "connector needs at least 2 points"},
      {{"l", bad_point}, "connector points must be finite numbers"},
      {text("x", kNaN), "text x/y must be finite numbers"},
      {text(" \t"), "text must be non-empty"},
  };
  // Each case breaks one rule, and the message comes from the first failing check: finiteness
  // before positivity (Inf with -1), the rectangle before the image path, and the from endpoint
  // before the to endpoint.
  for (const auto& c : cases) EXPECT_EQ(validate_element(c.element), c.message) << c.message;
  // A line feed is a line break.
  EXPECT_EQ(validate_element(text("a\nb")), std::nullopt);
  // Ids are compared as written: "a " and "a" are different elements.
  EXPECT_EQ(validate_element(connect("a ", "a")), std::nullopt);
}

TEST(PageSize, UsesTheFixedTables) {
  // Exact equality, so any change to the table values fails.
  EXPECT_EQ(page_size(Paper::A4Portrait).width, 595.275590551);
  EXPECT_EQ(page_size(Paper::A4Portrait).height, 841.88976378);
  EXPECT_EQ(page_size(Paper::LetterLandscape).width, 792.0);
  EXPECT_EQ(page_size(Paper::LetterLandscape).height, 612.0);
}

TEST(DefaultLabels, FollowWhatTheBoxContains) {
  // Traced: inner1 spans y 10 to 30, midpoint 20, above the centre 50 of upper, so that label goes
  // to the bottom, and inner2 spans 70 to 90 in lower, so that one goes to the top. cover matches
  // covered within 0.01 and is not content, which leaves middle. img lies inside tolerant by at
  // most 0.005 on each side and counts. nolabel has no label and keeps the model's own values
  // despite inner3.
  std::vector<Element> elements = {
      box("empty", 0, 0, 100, 100, "a"),
      box("upper", 200, 0, 100, 100, "b"),
      box("inner1", 210, 10, 30, 20),
      box("lower", 400, 0, 100, 100, "c"),
      {"inner2", EllipseShape{410, 70, 20, 20, {}}},
      box("covered", 0, 200, 100, 100, "d"),
      box("cover", 0.005, 200, 100, 100.005),  // same rectangle within 0.01
      box("nolabel", 200, 200, 100, 100),
      box("inner3", 210, 210, 10, 10),
      box("tolerant", 400, 200, 100, 100, "e"),
      {"img", ImageShape{399.995, 290, 100.01, 10.005, "p"}},  // inside within 0.01
  };
  EXPECT_EQ(default_label_alignment(elements, elements[1]),
            (LabelAlignment{Align::Start, VAlign::Bottom}));
  place_default_labels(elements);
  const std::pair<const char*, LabelAlignment> expected[] = {
      {"empty", {Align::Middle, VAlign::Middle}},  {"upper", {Align::Start, VAlign::Bottom}},
      {"lower", {Align::Start, VAlign::Top}},      {"covered", {Align::Middle, VAlign::Middle}},
      {"nolabel", {Align::Start, VAlign::Top}},    {"tolerant", {Align::Start, VAlign::Top}},
  };
  for (const auto& [id, alignment] : expected) {
    const auto it = std::find_if(elements.begin(), elements.end(),
                                 [&](const Element& e) { return e.id == id; });
    ASSERT_NE(it, elements.end());
    EXPECT_EQ((LabelAlignment{as_box(*it).label_align, as_box(*it).label_valign}), alignment)
        << id;
  }
}

TEST(DefaultLabels, ContentCentredOnTheBoxPutsTheLabelAtTheBottom) {
  // The content midpoint of 50 equals the box centre, and the comparison is >=, so the tie goes to
  // the bottom.
  std::vector<Element> elements = {box("b", 0, 0, 100, 100, "x"), box("i", 40, 40, 20, 20)};
  EXPECT_EQ(default_label_alignment(elements, elements[0]),
            (LabelAlignment{Align::Start, VAlign::Bottom}));
}

// Each box states only one of its two alignments. The other is filled from the default, here
// middle because neither box contains anything, and the explicit flags are left as they were.
TEST(DefaultLabels, StatedAlignmentIsKept) {
  std::vector<Element> elements = {box("a", 0, 0, 100, 100, "a"), box("b", 0, 200, 100, 100, "b")};
  auto& a = std::get<BoxShape>(elements[0].shape);
  a.label_align = Align::Start;
  a.label_align_explicit = true;
  auto& b = std::get<BoxShape>(elements[1].shape);
  b.label_valign = VAlign::Bottom;
  b.label_valign_explicit = true;
  place_default_labels(elements);
  EXPECT_EQ(as_box(elements[0]).label_align, Align::Start);
  EXPECT_EQ(as_box(elements[0]).label_valign, VAlign::Middle);
  EXPECT_TRUE(as_box(elements[0]).label_align_explicit);
  EXPECT_FALSE(as_box(elements[0]).label_valign_explicit);
  EXPECT_EQ(as_box(elements[1]).label_align, Align::Middle);
  EXPECT_EQ(as_box(elements[1]).label_valign, VAlign::Bottom);
}

TEST(DefaultLabels, BoxWithoutLabelKeepsItsAlignment) {
  // An unlabelled box is skipped even though its alignment was never stated.
  std::vector<Element> elements = {box("a", 0, 0, 100, 100)};
  std::get<BoxShape>(elements[0].shape).label_valign = VAlign::Bottom;
  place_default_labels(elements);
  EXPECT_EQ(as_box(elements[0]).label_align, Align::Start);
  EXPECT_EQ(as_box(elements[0]).label_valign, VAlign::Bottom);
}

// place_default_labels answers every box at once through a spatial index; on crowded and
// degenerate canvases it must agree with asking default_label_alignment box by box.
TEST(DefaultLabels, ManyBoxesAgreeWithOneByOne) {
  // A fixed seed and an integer mixing function make every run generate the same canvases; next(n)
  // yields a value in [0, n).
  std::uint64_t state = 0x1AB;
  const auto next = [&state](std::uint64_t n) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return (z ^ (z >> 31)) % n;
  };
  // Offsets on both sides of the 0.01 tolerance, so containment and sameness are decided
  // at their edges.
  constexpr double kNudges[] = {0, 0.01, -0.01, 0.0099999, -0.0099999, 0.0100001, 0.005, 0.02};
  const auto nudge = [&] { return kNudges[next(std::size(kNudges))]; };
  for (int round = 0; round < 60; ++round) {
    std::vector<Element> elements;
    // The first 40 rounds have 1 to 40 elements, and the last 20 up to 600, so the index is built
    // over many leaves.
    const int n = 1 + static_cast<int>(next(round < 40 ? 40 : 600));
    for (int i = 0; i < n; ++i) {
      // Small rectangles on a coarse grid inside a few large ones, so that many elements
      // share edges and whole groups lie inside one box.
      const bool large = next(5) == 0;
      // Large squares are 50 to 100 units on a side in steps of 10 and sit near the origin; small
      // ones are 5 or 10 units on a 5-unit grid.
      const double size = large ? 50.0 + 10.0 * static_cast<double>(next(6))
                                : 5.0 * static_cast<double>(1 + next(2));
      const double x = 5.0 * static_cast<double>(next(large ? 4 : 20)) + nudge();
      const double y = 5.0 * static_cast<double>(next(large ? 4 : 20)) + nudge();
      const double w = size + nudge(), h = size + nudge();
      // About one element in ten takes the id "dup", so several rectangles share an id and must
      // exclude each other.
      std::string id = "dup";
      if (next(10) != 0) id = std::to_string(i);
      switch (next(6)) {
        case 0: elements.push_back({id, EllipseShape{x, y, w, h, {}}}); break;
        case 1: elements.push_back({id, ImageShape{x, y, w, h, "p"}}); break;
        case 2: elements.push_back(text("t", x, y)); break;
        // About one in twenty of these boxes gets a NaN x or an infinite h, which drives the
        // non-finite paths both for the box itself and for its candidates.
        case 3: elements.push_back(box(id, next(20) == 0 ? kNaN : x, y, w,
                                       next(20) == 0 ? kInf : h, "odd")); break;
        default: elements.push_back(box(id, x, y, w, h, next(4) == 0 ? std::nullopt
                                                                     : std::optional("l")));
      }
    }
    // Expected values are taken before place_default_labels changes the list. Unlabelled boxes
    // must keep their alignment, and non-boxes get a placeholder that is never checked.
    std::vector<LabelAlignment> expected;
    for (const auto& e : elements) {
      const auto* b = std::get_if<BoxShape>(&e.shape);
      expected.push_back(b && b->label ? default_label_alignment(elements, e)
                                       : LabelAlignment{b ? b->label_align : Align::Start,
                                                        b ? b->label_valign : VAlign::Top});
    }
    place_default_labels(elements);
    for (std::size_t i = 0; i < elements.size(); ++i) {
      const auto* b = std::get_if<BoxShape>(&elements[i].shape);
      if (!b) continue;
      // ASSERT stops at the first mismatch and reports the round and element.
      ASSERT_EQ((LabelAlignment{b->label_align, b->label_valign}), expected[i])
          << "round " << round << ", element " << i;
    }
  }
}

// Groups of elements that sit just outside the box, repeat its rectangle or share its id
// must not count, however many of them there are; the same groups just inside must. Each
// group reaches the bottom of the box, so counting it moves the label from the bottom to
// the top.
TEST(DefaultLabels, CrowdsAtTheToleranceEdgeAreDecidedExactly) {
  struct Case {
    const char* what;
    double x, y, w, h;
    bool same_id;
    VAlign valign;
  };
  // Offsets such as 0.0078125 and 0.015625 are exact binary fractions, so 0.015625 + 99.9921875
  // gives exactly 100.0078125 and only the tolerance decides. When a group reaching y 100 counts,
  // the contents midpoint moves to 52.5, past the centre 50, and the label goes to the top.
  // Otherwise only the top boxes count, with midpoint 7.5, and the label stays at the bottom.
  const Case cases[] = {
      {"just inside on the left", -0.0099999, 10, 10, 90, false, VAlign::Top},
      {"just outside on the left", -0.0100001, 10, 10, 90, false, VAlign::Bottom},
      {"just outside at the top", 20, -0.0100001, 10, 100, false, VAlign::Bottom},
      {"just outside on the right", 90, 10, 10.0100001, 90, false, VAlign::Bottom},
      {"just inside at the bottom", 20, 10, 10, 90.0099999, false, VAlign::Top},
      {"just outside at the bottom", 20, 10, 10, 90.0100001, false, VAlign::Bottom},
      {"the box's own rectangle", 0.0078125, -0.0078125, 100, 100, false, VAlign::Bottom},
      {"nearly the box's rectangle", 0.015625, 0.0078125, 99.9921875, 100, false, VAlign::Top},
      {"the box's id", 20, 10, 10, 90, true, VAlign::Bottom},
  };
  for (const auto& k : cases) {
    std::vector<Element> elements = {box("b", 0, 0, 100, 100, "label")};
    for (int i = 0; i < 40; ++i) {
      // Eight steps of 0.5 place the 40 top boxes at x 10 to 18.5 and y 5 to 10, all well inside
      // b.
      const double step = 0.5 * static_cast<double>(i % 8);
      std::string top = "top";
      top += std::to_string(i);
      elements.push_back(box(top, 10 + step, 5, 5, 5));
      std::string edge = "b";
      // With same_id, every edge box is named b like the box, so all 40 are excluded by id
      // wherever their rectangles fall.
      if (!k.same_id) edge = std::to_string(i);
      elements.push_back(box(edge, k.x, k.y, k.w, k.h));
    }
    place_default_labels(elements);
    EXPECT_EQ(as_box(elements[0]).label_valign, k.valign) << k.what;
  }
}
