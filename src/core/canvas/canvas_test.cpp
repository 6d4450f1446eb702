#include "canvas/canvas.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace tolva::canvas;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Element box(std::string id, double x, double y, double w, double h,
            std::optional<std::string> label = std::nullopt) {
  BoxShape b;
  b.x = x, b.y = y, b.w = w, b.h = h;
  b.label = std::move(label);
  return {std::move(id), b};
}

Element connect(std::string from, std::string to) {
  ConnectShape c;
  c.from = std::move(from);
  c.to = std::move(to);
  return {"c", c};
}

Element text(std::string s, double x = 10, double y = 10) {
  TextShape t;
  t.x = x, t.y = y;
  t.text = std::move(s);
  return {"t", t};
}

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
  for (const auto& c : cases) {
    const auto e = parse_endpoint(c.text);
    ASSERT_TRUE(e) << c.text << ": " << e.error();
    EXPECT_EQ(e->id, c.id) << c.text;
    EXPECT_EQ(e->side, c.side) << c.text;
    EXPECT_EQ(format_endpoint(*e), c.text);
  }
}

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
      {text("a\nb"),
       "text is single-line; use separate text elements or a box label for multi-line"},
  };
  for (const auto& c : cases) EXPECT_EQ(validate_element(c.element), c.message) << c.message;
  // Ids are compared as written: "a " and "a" are different elements.
  EXPECT_EQ(validate_element(connect("a ", "a")), std::nullopt);
}

TEST(PageSize, UsesTheFixedTables) {
  EXPECT_EQ(page_size(Paper::A4Portrait).width, 595.275590551);
  EXPECT_EQ(page_size(Paper::A4Portrait).height, 841.88976378);
  EXPECT_EQ(page_size(Paper::LetterLandscape).width, 792.0);
  EXPECT_EQ(page_size(Paper::LetterLandscape).height, 612.0);
}

TEST(DefaultLabels, FollowWhatTheBoxContains) {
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
  std::vector<Element> elements = {box("b", 0, 0, 100, 100, "x"), box("i", 40, 40, 20, 20)};
  EXPECT_EQ(default_label_alignment(elements, elements[0]),
            (LabelAlignment{Align::Start, VAlign::Bottom}));
}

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
  std::vector<Element> elements = {box("a", 0, 0, 100, 100)};
  std::get<BoxShape>(elements[0].shape).label_valign = VAlign::Bottom;
  place_default_labels(elements);
  EXPECT_EQ(as_box(elements[0]).label_align, Align::Start);
  EXPECT_EQ(as_box(elements[0]).label_valign, VAlign::Bottom);
}
