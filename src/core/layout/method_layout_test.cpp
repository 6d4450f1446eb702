/*
 * Checks the method flowchart layout by laying out small documents and comparing box, text, flow,
 * leader and outline coordinates with values worked out from the step metrics. Helpers build a
 * one-figure method document, fetch layout records by name and check soundness: everything inside
 * the content area, no flow segment through a box, prompt lines inside the diamond, and bent joins
 * turning just above the first post step. Cases cover a plain stack of steps, wrapping, the
 * failure messages, a single decision with two branches, narrowing of wide columns, wrapped
 * prompts, every paper size and numerals measured in bold.
 */
#include "layout/method_layout.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/number.hpp"
#include "canvas/text_metrics.hpp"

namespace tolva::layout {
namespace {

using tolvaml::Branch;
using tolvaml::Decision;
using tolvaml::MethodItem;
using tolvaml::Step;

// Line height of a wrapped text line; a one-line box is kLH + 20 = 33.77 pt tall, so there are 10
// pt of padding above and below the text.
constexpr double kLH = 13.77;
// Added to the lower edge of a line's slot to give its baseline in the expected text positions;
// kTol is the tolerance for coordinates that should match up to rounding.
constexpr double kD = 2.5428;
constexpr double kTol = 1e-9;

// Width of a string in the regular label metrics, used here for step texts, branch labels and
// prompts.
double width(const std::string& s) { return canvas::measure_text(canvas::label_metrics(), s); }

// Each test document is figure 1 on the default letter portrait paper, with communication left
// false so the method layouts accept it.
SemanticDocument method(std::vector<MethodItem> items) {
  SemanticDocument doc;
  doc.figure = std::string("1");
  doc.items = std::move(items);
  return doc;
}

// Looks a record up by name; a missing name is reported with the name in the failure message.
const PositionedBox& box(const MethodLayout& l, const std::string& name) {
  auto it = std::ranges::find(l.boxes, name, &PositionedBox::name);
  EXPECT_NE(it, l.boxes.end()) << name;
  return *it;
}
const LayoutText& text(const MethodLayout& l, const std::string& name) {
  auto it = std::ranges::find(l.texts, name, &LayoutText::name);
  EXPECT_NE(it, l.texts.end()) << name;
  return *it;
}
const LayoutPath& flow(const MethodLayout& l, const std::string& name) {
  auto it = std::ranges::find(l.flows, name, &LayoutPath::name);
  EXPECT_NE(it, l.flows.end()) << name;
  return *it;
}
// Flow names in output order, so a test checks both which flows exist and the order in which the
// layout emits them.
std::vector<std::string> flow_names(const MethodLayout& l) {
  std::vector<std::string> out;
  for (const auto& f : l.flows) out.push_back(f.name);
  return out;
}

// A text of many short words, far wider than any box.
std::string long_text(int words) {
  std::string s;
  // Words are joined by single spaces; for example, long_text(3) is "data data data".
  for (int i = 0; i < words; ++i) s += i ? " data" : "data";
  return s;
}

TEST(MethodLayout, ThreeStepsStackCentredOnTheContentArea) {
  auto l = layout_method(method({Step{"102", "Receive data"}, Step{"104", "Check data"},
                                 Step{"106", "Store data"}}));
  ASSERT_TRUE(l) << l.error();
  ASSERT_EQ(l->boxes.size(), 3u);
  // Three one-line steps make a stack of 3 × 33.77 + 2 × 20 = 141.31 pt, so centring it in the 648
  // pt tall area puts its top at 72 + (648 + 141.31) / 2 = 466.655.
  double top = 72 + (648 + 141.31) / 2;
  EXPECT_NEAR(top, 466.655, kTol);
  for (const auto& b : l->boxes) {
    EXPECT_NEAR(b.w, 220, kTol);
    EXPECT_NEAR(b.h, 33.77, kTol);
    EXPECT_NEAR(b.x + b.w / 2, 306, kTol);
    EXPECT_NEAR(b.y + b.h, top, kTol);
    // The next box's top sits 20 pt below this box's bottom.
    top = b.y - 20;
  }
  EXPECT_EQ(l->boxes[0].name, "step-box-102");

  // Straight flows from 1 pt below one box to 1 pt above the next.
  ASSERT_EQ(flow_names(*l), (std::vector<std::string>{"step-flow-step-box-102-step-box-104",
                                                      "step-flow-step-box-104-step-box-106"}));
  const auto& f = l->flows[0].points;
  ASSERT_EQ(f.size(), 2u);
  EXPECT_NEAR(f[0].x, 306, kTol);
  EXPECT_NEAR(f[1].x, 306, kTol);
  EXPECT_NEAR(f[0].y, l->boxes[0].y - 1, kTol);
  EXPECT_NEAR(f[1].y, l->boxes[1].y + 33.77 + 1, kTol);

  // One line, centred in its box, with the slack split evenly.
  const auto& line = text(*l, "step-text-102-1");
  EXPECT_EQ(line.text, "Receive data");
  EXPECT_FALSE(line.bold);
  EXPECT_NEAR(line.x, 306 - width("Receive data") / 2, kTol);
  // Baseline: 10 pt of padding under the box top, one line height down, then kD up.
  EXPECT_NEAR(line.y, 466.655 - 10 - kLH + kD, kTol);
  // The default paper reports the letter portrait content area.
  EXPECT_EQ(l->content_area, (Rect{72, 72, 468, 648}));
}

TEST(MethodLayout, NumeralAndLeaderSitUpperLeftOfTheBox) {
  auto l = layout_method(method({Step{"102", "Receive data"}}));
  ASSERT_TRUE(l) << l.error();
  const auto& b = box(*l, "step-box-102");
  const double top = b.y + b.h;
  const auto& numeral = text(*l, "step-number-102");
  EXPECT_EQ(numeral.text, "102");
  EXPECT_TRUE(numeral.bold);
  EXPECT_NEAR(numeral.y, top + 3.6, kTol);
  EXPECT_NEAR(numeral.x + width("102"), b.x - 7.2, kTol);

  ASSERT_EQ(l->leaders.size(), 1u);
  EXPECT_EQ(l->leaders[0].name, "step-leader-102");
  const auto& p = l->leaders[0].points;
  ASSERT_EQ(p.size(), 3u);
  // The leader ends on the box's top edge.
  EXPECT_NEAR(p[0].x, b.x + 3, kTol);
  EXPECT_NEAR(p[0].y, top, kTol);
  // The leader rises 7.2 pt from the box's top edge to the numeral's level, then runs 2.6 pt left
  // towards the numeral.
  EXPECT_NEAR(p[1].x, b.x - 0.6, kTol);
  EXPECT_NEAR(p[1].y, top + 7.2, kTol);
  EXPECT_NEAR(p[2].x, b.x - 3.2, kTol);
  EXPECT_NEAR(p[2].y, top + 7.2, kTol);
  // The anchor list holds each leader's end on the box, here its single point on the top edge.
  ASSERT_EQ(l->leader_anchors.size(), 1u);
  EXPECT_EQ(l->leader_anchors[0], p[0]);
}

TEST(MethodLayout, StepMeasureWrapsToTheMaximumWidth) {
  const std::string t = long_text(60);
  ASSERT_GT(width(t), 365.04);
  const auto m = measure_step(t, kMaxStepWidth);
  EXPECT_GT(m.lines.size(), 1u);
  EXPECT_LE(m.width, 365.04);
  // Height is the number of lines × kLH plus 20 pt of padding; the width stays within the maximum.
  EXPECT_NEAR(m.height, static_cast<double>(m.lines.size()) * kLH + 20, kTol);

  // Narrow maxima clamp the width from below to the maximum itself.
  EXPECT_NEAR(measure_step("a", 150).width, 150, kTol);
  // With the full maximum, a one-letter text still gets a 220 pt box, so widths are at least 220
  // pt unless the maximum is smaller.
  EXPECT_NEAR(measure_step("a", kMaxStepWidth).width, 220, kTol);
}

TEST(MethodLayout, WrappedStepLinesStackInsideTheBox) {
  auto l = layout_method(method({Step{"102", long_text(60)}}));
  ASSERT_TRUE(l) << l.error();
  const auto& b = l->boxes[0];
  const auto m = measure_step(long_text(60), kMaxStepWidth);
  EXPECT_NEAR(b.w, m.width, kTol);
  // Line k's baseline is 10 pt plus k line heights under the box top, plus kD, the same rule as
  // for a single line.
  for (std::size_t k = 1; k <= m.lines.size(); ++k) {
    const auto& t = text(*l, fmt::format("step-text-102-{}", k));
    EXPECT_EQ(t.text, m.lines[k - 1]);
    EXPECT_NEAR(t.y, b.y + b.h - 10 - static_cast<double>(k) * kLH + kD, 1e-9);
  }
}

TEST(MethodLayout, Failures) {
  std::vector<MethodItem> twenty;
  // Twenty one-line steps need 20 × 33.77 + 19 × 20 = 1055.4 pt, more than the 648 pt content
  // height, so the height check fails.
  for (int i = 0; i < 20; ++i) twenty.push_back(Step{fmt::format("{}", 100 + 2 * i), "Step"});
  const Decision d{"110", "Ok?", Branch{"yes", {Step{"112", "A"}}},
                   Branch{"no", {Step{"114", "B"}}}};
  SemanticDocument comm;
  comm.communication = true;

  struct Case {
    const char* what;
    SemanticDocument doc;
    std::string message;
  };
  // Messages are compared in full, including the point values printed to one decimal place.
  const std::vector<Case> cases = {
      {"communication document", comm, "method layout requires a method document"},
      {"no items", method({}), "method document requires at least one step"},
      {"too tall", method(twenty),
       "method layout requires 1055.4pt vertical space but content area allows 648.0pt"},
  };
  for (const auto& c : cases) {
    auto l = layout_method(c.doc);
    ASSERT_FALSE(l) << c.what;
    EXPECT_EQ(l.error(), c.message) << c.what;
  }

  // Called directly, the branching layout rejects a document that has no decision.
  auto b = layout_branching_method(method({Step{"102", "A"}}));
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), "branching method layout requires a decision");
}

// 101, then decision 102 with a continue step 104 and an alternate step 106, then 108.
SemanticDocument branching(std::string cont_text = "Process request",
                           std::string alt_text = "Reject request") {
  // The defaults give one-line texts in both branches; tests pass other texts to make one branch
  // wrap or to widen the columns.
  return method({Step{"101", "Receive request"},
                 Decision{"102", "Valid?", Branch{"yes", {Step{"104", std::move(cont_text)}}},
                          Branch{"no", {Step{"106", std::move(alt_text)}}}},
                 Step{"108", "Send response"}});
}

TEST(MethodLayout, BranchingFlowsJoinBelowTheLowerBranch) {
  // A 30-word alternate text wraps over several lines, which makes the alternate branch the lower
  // one.
  auto l = layout_method(branching("Process request", long_text(30)));
  ASSERT_TRUE(l) << l.error();
  EXPECT_EQ(flow_names(*l), (std::vector<std::string>{
                                "step-flow-step-box-101-decision",
                                "step-flow-decision-102-branch-yes-step-box-104",
                                "step-flow-decision-102-branch-no-step-box-106",
                                "step-flow-step-box-104-step-box-108",
                                "step-flow-step-box-106-step-box-108",
                            }));
  std::vector<std::string> names;
  for (const auto& b : l->boxes) names.push_back(b.name);
  EXPECT_EQ(names, (std::vector<std::string>{"step-box-101", "step-box-104", "step-box-106",
                                             "step-box-108"}));

  const auto& pre = box(*l, "step-box-101");
  const auto& yes = box(*l, "step-box-104");
  const auto& no = box(*l, "step-box-106");
  const auto& post = box(*l, "step-box-108");
  // The diamond outline is closed (top, right, bottom, left, then top again) and is named after
  // the decision numeral.
  ASSERT_EQ(l->outlines.size(), 1u);
  const auto& o = l->outlines[0];
  EXPECT_EQ(o.name, "102");
  ASSERT_EQ(o.points.size(), 5u);
  EXPECT_EQ(o.points.front(), o.points.back());
  const double dtop = o.points[0].y, dcx = o.points[0].x, dbottom = o.points[2].y;
  const double dright = o.points[1].x, dmid = o.points[1].y;
  // The diamond's height is twice one line plus its 10 pt padding: 2 × 23.77 = 47.54 pt.
  EXPECT_NEAR(dtop - dbottom, 2 * (kLH + 10), kTol);

  // The branches start together 20 pt under the diamond; the post step 20 pt under the
  // lower branch end (the alternate one, whose text wraps).
  EXPECT_NEAR(yes.y + yes.h, dbottom - 20, kTol);
  EXPECT_NEAR(no.y + no.h, dbottom - 20, kTol);
  ASSERT_LT(no.y, yes.y);
  EXPECT_NEAR(post.y + post.h, no.y - 20, kTol);
  // The step before the decision ends 20 pt above the diamond's top vertex.
  EXPECT_NEAR(pre.y, dtop + 20, kTol);

  const auto& into = flow(*l, "step-flow-step-box-101-decision").points;
  ASSERT_EQ(into.size(), 2u);
  EXPECT_NEAR(into[0].y, pre.y - 1, kTol);
  EXPECT_NEAR(into[1].x, dcx, kTol);
  EXPECT_NEAR(into[1].y, dtop + 1, kTol);
  const auto& yes_flow = flow(*l, "step-flow-decision-102-branch-yes-step-box-104").points;
  ASSERT_EQ(yes_flow.size(), 2u);
  EXPECT_NEAR(yes_flow[0].y, dbottom - 1, kTol);
  EXPECT_NEAR(yes_flow[1].y, yes.y + yes.h + 1, kTol);
  const auto& no_flow = flow(*l, "step-flow-decision-102-branch-no-step-box-106").points;
  // The alternate flow leaves the right vertex, runs across to the centre of the alternate column,
  // then goes down.
  ASSERT_EQ(no_flow.size(), 3u);
  EXPECT_NEAR(no_flow[0].x, dright, kTol);
  EXPECT_NEAR(no_flow[0].y, dmid, kTol);
  EXPECT_NEAR(no_flow[1].x, no.x + no.w / 2, kTol);
  EXPECT_NEAR(no_flow[1].y, dmid, kTol);
  EXPECT_NEAR(no_flow[2].y, no.y + no.h + 1, kTol);

  // Joining flows bend halfway when the columns are not aligned.
  const auto& join = flow(*l, "step-flow-step-box-106-step-box-108").points;
  ASSERT_EQ(join.size(), 4u);
  EXPECT_NEAR(join[0].x, no.x + no.w / 2, kTol);
  EXPECT_NEAR(join[0].y, no.y - 1, kTol);
  EXPECT_NEAR(join[1].y, (no.y - 1 + post.y + post.h + 1) / 2, kTol);
  EXPECT_NEAR(join[3].x, post.x + post.w / 2, kTol);
  EXPECT_NEAR(join[3].y, post.y + post.h + 1, kTol);

  // Decision texts: prompt centred in the diamond, labels beside the flows.
  const auto& prompt = text(*l, "decision-label-102");
  EXPECT_EQ(prompt.text, "Valid?");
  EXPECT_NEAR(prompt.x + width("Valid?") / 2, dcx, kTol);
  EXPECT_NEAR(prompt.y, dbottom + (2 * (kLH + 10) - kLH) / 2 + kD, kTol);
  const auto& yes_label = text(*l, "branch-label-102-0");
  EXPECT_EQ(yes_label.text, "yes");
  EXPECT_NEAR(yes_label.x, dcx + 6, kTol);
  // The continue label sits 6 pt right of the vertical flow, with its line centred in the 20 pt
  // gap under the diamond.
  EXPECT_NEAR(yes_label.y, dbottom - (kLH + 20) / 2 + kD, kTol);
  const auto& no_label = text(*l, "branch-label-102-1");
  EXPECT_EQ(no_label.text, "no");
  EXPECT_NEAR(no_label.x, dright + 6, kTol);
  // The alternate label sits 6 pt right of and 6 pt above the right vertex, over the horizontal
  // run.
  EXPECT_NEAR(no_label.y, dmid + 6, kTol);
  EXPECT_TRUE(text(*l, "step-number-102").bold);
  // One leader per numeral: steps 101, 104, 106 and 108 and decision 102.
  EXPECT_EQ(l->leaders.size(), 5u);
}

TEST(MethodLayout, WideBranchColumnsAreNarrowedAndRewrapped) {
  const std::string wide = "Process the request with the complete set of validation rules";
  ASSERT_GT(width(wide) + 24, 220);
  auto l = layout_method(branching(wide, wide));
  ASSERT_TRUE(l) << l.error();
  // Expected column width: the available width, less numeral 108 with its 7.2 pt gap and the
  // alternate label with its 6 pt offset, split evenly between the two columns.
  const double num_w = width("108") + 7.2;
  const double avail = 448 - num_w - (width("no") + 6);
  const double half = avail / 2;
  // Guard: the two columns at their natural width (text plus 24 pt) would not fit, so the layout
  // has to narrow them.
  ASSERT_LT(avail, 2 * (width(wide) + 24));
  const auto m = measure_step(wide, half);
  EXPECT_GT(m.lines.size(), 1u);
  for (const char* name : {"step-box-104", "step-box-106"}) {
    const auto& b = box(*l, name);
    EXPECT_LE(b.w, half + kTol) << name;
    EXPECT_NEAR(b.w, m.width, kTol) << name;
    EXPECT_NEAR(b.h, m.height, kTol) << name;
  }
  const auto& yes = box(*l, "step-box-104");
  const auto& no = box(*l, "step-box-106");
  // Columns side by side, 20 pt apart, the continue column under the diamond centre.
  EXPECT_NEAR(no.x - (yes.x + yes.w), 20, kTol);
  EXPECT_NEAR(yes.x + yes.w / 2, l->outlines[0].points[0].x, kTol);
  // The narrowed box rewraps its text, so a second line exists and matches the narrower
  // measurement.
  EXPECT_EQ(text(*l, "step-text-104-2").text, m.lines[1]);
}

TEST(MethodLayout, DiamondWidthFollowsThePrompt) {
  struct Case {
    std::string prompt;
    double expected;
  };
  const std::string long_prompt = "Is the incoming request valid?";
  // A short prompt keeps the 220 pt minimum; a long one makes the diamond twice the prompt width
  // plus 24 pt wide.
  const std::vector<Case> cases = {{"Ok?", 220}, {long_prompt, 2 * width(long_prompt) + 24}};
  ASSERT_GT(cases[1].expected, 220);
  for (const auto& c : cases) {
    // The long alternate label narrows the branch columns so that the drawing fits.
    auto l = layout_method(method({Decision{"2", c.prompt, Branch{"yes", {Step{"4", "A"}}},
                                            Branch{"otherwise reject it", {Step{"6", "B"}}}}}));
    ASSERT_TRUE(l) << l.error();
    const auto& p = l->outlines[0].points;
    EXPECT_NEAR(p[1].x - p[3].x, c.expected, kTol) << c.prompt;
    // The height stays 47.54 pt in both cases because each prompt fits on one line.
    EXPECT_NEAR(p[0].y - p[2].y, 47.54, kTol) << c.prompt;
  }
}

TEST(MethodLayout, DecisionFirstHasNoFlowIntoIt) {
  auto l = layout_method(method(
      {Decision{"2", "Ok?", Branch{"yes", {Step{"4", "A"}}}, Branch{"no", {Step{"6", "B"}}}},
       Step{"8", "C"}}));
  ASSERT_TRUE(l) << l.error();
  EXPECT_EQ(flow_names(*l),
            (std::vector<std::string>{"step-flow-decision-2-branch-yes-step-box-4",
                                      "step-flow-decision-2-branch-no-step-box-6",
                                      "step-flow-step-box-4-step-box-8",
                                      "step-flow-step-box-6-step-box-8"}));
  const double dtop = l->outlines[0].points[0].y;
  // Every box top lies under the diamond top, so nothing is placed above the first item.
  for (const auto& b : l->boxes) EXPECT_LT(b.y + b.h, dtop) << b.name;
  // Aligned columns join with straight flows.
  EXPECT_EQ(flow(*l, "step-flow-step-box-4-step-box-8").points.size(), 2u);
}

TEST(MethodLayout, BranchingIsCentredOnTheContentArea) {
  auto l = layout_method(branching());
  ASSERT_TRUE(l) << l.error();
  // The highest item is the first numeral, whose rectangle ends at its baseline; the
  // lowest, the post step's text taken as the rectangle of LH under its baseline.
  const auto& numeral = text(*l, "step-number-101");
  const auto& post_line = text(*l, "step-text-108-1");
  // The midpoint of those two extremes is the centre of the content area, 72 + 324 = 396.
  EXPECT_NEAR((numeral.y + post_line.y - kLH) / 2, 72 + 648 / 2.0, kTol);
  // For one line, baseline − kLH = box.y + 10 + kD − kLH ≈ box.y − 1.23, so the text rectangle,
  // not the box, sets the bottom.
  EXPECT_LT(post_line.y - kLH, box(*l, "step-box-108").y);
}

// Whether an axis-parallel segment runs through the inside of a rectangle.
bool crosses(const canvas::Point& a, const canvas::Point& b, const Rect& r) {
  // The comparisons are strict with a 0.01 pt margin, so a segment that only touches an edge or
  // ends on it does not count; for an axis-parallel segment, overlapping the shrunken rectangle on
  // both axes means passing through its inside.
  return std::min(a.x, b.x) < r.x + r.w - 0.01 && std::max(a.x, b.x) > r.x + 0.01 &&
         std::min(a.y, b.y) < r.y + r.h - 0.01 && std::max(a.y, b.y) > r.y + 0.01;
}

bool inside(const Rect& r, const Rect& area) {
  // Containment with 0.01 pt of slack on each side for rounding.
  return r.x >= area.x - 0.01 && r.y >= area.y - 0.01 && r.x + r.w <= area.x + area.w + 0.01 &&
         r.y + r.h <= area.y + area.h + 0.01;
}

// Everything a drawn figure must satisfy: inside the content area, no flow through a box,
// every prompt line inside the diamond, every join running across in the gap above the
// first post step.
void expect_sound(const MethodLayout& l, const std::string& first_post) {
  for (const auto& b : l.boxes) {
    EXPECT_TRUE(inside(Rect{b.x, b.y, b.w, b.h}, l.content_area)) << b.name;
  }
  for (const auto& e : l.extents) {
    EXPECT_TRUE(inside(Rect{e.x, e.y, e.w, e.h}, l.content_area)) << e.name;
  }
  for (const auto& f : l.flows) {
    for (std::size_t i = 0; i + 1 < f.points.size(); ++i) {
      for (const auto& b : l.boxes) {
        EXPECT_FALSE(crosses(f.points[i], f.points[i + 1], Rect{b.x, b.y, b.w, b.h}))
            << f.name << " crosses " << b.name;
      }
    }
  }
  if (l.outlines.empty()) return;
  const auto& o = l.outlines[0].points;
  // Reads the diamond from the outline order: centre x from the top vertex, centre y and half
  // width from the right vertex, half height from the top vertex.
  const double cx = o[0].x, cy = o[1].y, hw = o[1].x - cx, hh = o[0].y - cy;
  for (const auto& e : l.extents) {
    if (!e.name.starts_with("decision-label-")) continue;
    for (const double x : {e.x, e.x + e.w}) {
      for (const double y : {e.y, e.y + e.h}) {
        // A point is inside the diamond when |dx|/hw + |dy|/hh ≤ 1; all four corners of each
        // prompt line's extent are checked.
        EXPECT_LE(std::abs(x - cx) / hw + std::abs(y - cy) / hh, 1) << e.name;
      }
    }
  }
  // Figures with no step after the decision pass an empty name and skip the join check.
  if (first_post.empty()) return;
  const auto& post = box(l, "step-box-" + first_post);
  for (const auto& f : l.flows) {
    // Only bent joins into the first post step have four points; their horizontal run, from point
    // 1 to point 2, must lie inside the 20 pt gap above that step.
    if (!f.name.ends_with("-step-box-" + first_post) || f.points.size() != 4) continue;
    EXPECT_GT(f.points[1].y, post.y + post.h) << f.name;
    EXPECT_LT(f.points[1].y, post.y + post.h + 20) << f.name;
  }
}

// A realistic method, plus the numeral of the first step after its decision, which the join check
// uses.
struct Everyday {
  const char* name;
  std::vector<MethodItem> items;
  std::string first_post;
};

std::vector<Everyday> everyday_methods() {
  const auto step = [](const char* id, const char* text) { return Step{id, text}; };
  // The five cases vary the prompt length, which branch is longer, and the lengths of texts and
  // labels.
  return {
      {"two steps, a short prompt, one step per branch and one after the join",
       {step("202", "Receive a reading from the sensor"), step("204", "Filter the reading"),
        Decision{"206", "Reading above threshold?",
                 Branch{"Yes", {step("208", "Raise an alarm")}},
                 Branch{"No", {step("210", "Log the reading")}}},
        step("212", "Wait for the next reading")},
       "212"},
      {"a prompt of 60 characters",
       {step("302", "Measure the coolant temperature"),
        Decision{"304", "Is the measured temperature within the calibrated range now?",
                 Branch{"Yes", {step("306", "Store the measurement"),
                                step("308", "Report the value to the controller")}},
                 Branch{"No", {step("310", "Recalibrate the probe")}}},
        step("312", "Close the measurement cycle"), step("314", "Power down the probe")},
       "312"},
      {"a continue branch longer than the alternate one",
       {step("402", "Receive a request"),
        Decision{"404", "Is the user authenticated?",
                 Branch{"Yes", {step("406", "Load the user profile"),
                                step("408", "Apply the user preferences"),
                                step("410", "Render the dashboard")}},
                 Branch{"No", {step("412", "Show the login page")}}},
        step("414", "Record the visit")},
       "414"},
      {"an alternate branch longer than the continue one",
       {Decision{"502", "Battery level below twenty percent?",
                 Branch{"Yes", {step("504", "Enter the power saving mode")}},
                 Branch{"No", {step("506", "Keep the display brightness"),
                               step("508", "Poll the sensors every second"),
                               step("510", "Upload the samples")}}},
        step("512", "Update the status indicator")},
       "512"},
      {"long texts in both branches and a long alternate label",
       {step("602", "Send the sensor reading to the remote monitoring server over the network"),
        Decision{"604", "Did the server acknowledge the reading within the timeout?",
                 Branch{"Yes", {step("606", "Mark the reading as delivered in the local "
                                            "buffer and free its storage")}},
                 Branch{"No, retry later", {step("608", "Queue the reading for another "
                                                        "attempt after an exponential back-off")}}},
        step("610", "Continue with the next reading in the buffer")},
       "610"},
  };
}

TEST(MethodLayout, EverydayMethodsFitWithoutCrossings) {
  // Each everyday figure lays out on letter portrait and passes every soundness check.
  for (const Everyday& c : everyday_methods()) {
    SCOPED_TRACE(c.name);
    auto l = layout_method(method(c.items));
    ASSERT_TRUE(l) << l.error();
    expect_sound(*l, c.first_post);
  }
}

TEST(MethodLayout, JoinRunsAcrossAboveTheFirstPostStep) {
  // The continue branch is the longer one: the alternate join drops past its boxes and
  // turns in the gap above the post step, not halfway between the two ends.
  auto l = layout_method(method(everyday_methods()[2].items));
  ASSERT_TRUE(l) << l.error();
  const auto& alt = box(*l, "step-box-412");
  const auto& last_cont = box(*l, "step-box-410");
  const auto& post = box(*l, "step-box-414");
  // The post step hangs 20 pt under the last box of the longer continue branch.
  EXPECT_NEAR(post.y + post.h, last_cont.y - 20, kTol);
  const auto& join = flow(*l, "step-flow-step-box-412-step-box-414").points;
  // The alternate join bends at the post top + 10, the middle of the 20 pt gap, which keeps it
  // clear of the continue boxes it passes.
  EXPECT_EQ(join, (std::vector<canvas::Point>{{alt.x + alt.w / 2, alt.y - 1},
                                               {alt.x + alt.w / 2, post.y + post.h + 10},
                                               {post.x + post.w / 2, post.y + post.h + 10},
                                               {post.x + post.w / 2, post.y + post.h + 1}}));
  // The continue column is aligned with the post step: a straight join.
  EXPECT_EQ(flow(*l, "step-flow-step-box-410-step-box-414").points,
            (std::vector<canvas::Point>{{post.x + post.w / 2, last_cont.y - 1},
                                        {post.x + post.w / 2, post.y + post.h + 1}}));
}

TEST(MethodLayout, APromptTooWideForOneLineWrapsInTheDiamond) {
  auto items = everyday_methods()[0].items;
  // items[2] is the decision of the first everyday method.
  std::get<Decision>(items[2]).prompt = "Is the reading from the sensor above the threshold?";
  auto l = layout_method(method(items));
  ASSERT_TRUE(l) << l.error();
  // The one-line prompt would make the figure too wide; two lines fit.
  EXPECT_TRUE(std::ranges::none_of(l->texts, [](const LayoutText& t) {
    return t.name == "decision-label-206";
  }));
  const auto& first = text(*l, "decision-label-206-1");
  const auto& second = text(*l, "decision-label-206-2");
  EXPECT_EQ(first.text, "Is the reading from the");
  EXPECT_EQ(second.text, "sensor above the threshold?");
  // The two lines are exactly one line height apart.
  EXPECT_NEAR(first.y - second.y, kLH, kTol);
  const auto& o = l->outlines[0].points;
  // The diamond's height grows with the lines: 2 × (2 × 13.77 + 10) = 75.08 pt.
  EXPECT_NEAR(o[0].y - o[2].y, 2 * (2 * kLH + 10), kTol);
  // The width follows the wider second line.
  EXPECT_NEAR(o[1].x - o[3].x, 2 * width("sensor above the threshold?") + 24, kTol);
  // The block of lines is centred in the diamond.
  EXPECT_NEAR((first.y + kLH - kD + second.y - kD) / 2, o[1].y, kTol);
  EXPECT_NEAR(first.x + width("Is the reading from the") / 2, o[0].x, kTol);
}

TEST(MethodLayout, FiguresThatFitKeepTheirOneLinePrompt) {
  // A prompt that fits keeps a single text named without a line suffix, and the 47.54 pt diamond.
  auto l = layout_method(method(
      {Decision{"2", "Ok?", Branch{"yes", {Step{"4", "A"}}}, Branch{"no", {Step{"6", "B"}}}}}));
  ASSERT_TRUE(l) << l.error();
  EXPECT_EQ(text(*l, "decision-label-2").text, "Ok?");
  EXPECT_NEAR(l->outlines[0].points[0].y - l->outlines[0].points[2].y, 47.54, kTol);
}

TEST(MethodLayout, FiguresThatCannotFitSayWhatToShorten) {
  // Twelve continue steps of one line: 20 + 33.77 + 47.54 + 20 + 12 × 33.77 + 11 × 20 +
  // 20 + 33.77 = 800.32 pt of boxes and gaps, 805.1 pt with the first numeral and the last
  // text line; nothing worth shortening.
  std::vector<MethodItem> cont;
  for (int i = 0; i < 12; ++i) cont.push_back(Step{fmt::format("{}", 200 + i), "A"});
  auto tall = layout_method(method({Step{"101", "A"},
                                    Decision{"102", "Ok?", Branch{"yes", cont},
                                             Branch{"no", {Step{"106", "B"}}}},
                                    Step{"108", "C"}}));
  ASSERT_FALSE(tall);
  // 157.1 pt is 805.1 pt less the 648 pt content height.
  EXPECT_EQ(tall.error(),
            "method layout requires 459.2pt x 805.1pt but content area allows 468.0pt x "
            "648.0pt; the figure is 157.1pt too tall: move steps to another figure");

  // A wrapped step is named as the one to shorten.
  std::get<Step>(cont.back()).text = long_text(40);
  auto wrapped = layout_method(method({Decision{"102", "Ok?", Branch{"yes", cont},
                                                Branch{"no", {Step{"106", "B"}}}}}));
  ASSERT_FALSE(wrapped);
  EXPECT_TRUE(wrapped.error().ends_with(
      "too tall: shorten the text of <step> '211' or move steps to another figure"))
      << wrapped.error();

  // An alternate label no narrowing can make room for.
  auto wide = layout_method(method({Decision{
      "2", "Ok?", Branch{"yes", {Step{"4", "A"}}},
      Branch{long_text(45), {Step{"6", "B"}}}}}));
  ASSERT_FALSE(wide);
  EXPECT_TRUE(wide.error().starts_with("method layout requires ")) << wide.error();
  EXPECT_NE(wide.error().find("; shorten the label of the alternate <branch> of <decision> '2' "
                              "by "),
            std::string::npos)
      << wide.error();
}

TEST(MethodLayout, EveryPaperHasItsOwnContentArea) {
  struct Case {
    canvas::Paper paper;
    Rect area;
    double max_step;  // 0.78 of the content width
  };
  // Each content area is the page less 72 pt on every side; the maximum step width is 0.78 of the
  // content width to hundredths, for example 0.78 × 648 = 505.44 on letter landscape.
  for (const Case& c : std::vector<Case>{
           {canvas::Paper::LetterPortrait, {72, 72, 468, 648}, 365.04},
           {canvas::Paper::LetterLandscape, {72, 72, 648, 468}, 505.44},
           {canvas::Paper::A4Portrait, {72, 72, 595.275590551 - 144, 841.88976378 - 144}, 351.99},
           {canvas::Paper::A4Landscape, {72, 72, 841.88976378 - 144, 595.275590551 - 144},
            544.35}}) {
    SCOPED_TRACE(static_cast<int>(c.paper));
    EXPECT_EQ(content_area(c.paper), c.area);
    // Compared exactly, so max_step_width has to return these rounded values, not the raw
    // products.
    EXPECT_EQ(max_step_width(c.area), c.max_step);
    for (const Everyday& m : everyday_methods()) {
      SCOPED_TRACE(m.name);
      SemanticDocument doc = method(m.items);
      doc.paper = c.paper;
      auto l = layout_method(doc);
      ASSERT_TRUE(l) << l.error();
      EXPECT_EQ(l->content_area, c.area);
      expect_sound(*l, m.first_post);
      // Centred vertically, texts taken as the line height under their baselines.
      double top = -1e9, bottom = 1e9;
      for (const auto& t : l->texts) top = std::max(top, t.y), bottom = std::min(bottom, t.y - kLH);
      for (const auto& e : l->extents) top = std::max(top, e.y + e.h), bottom = std::min(bottom, e.y);
      for (const auto& b : l->boxes) top = std::max(top, b.y + b.h), bottom = std::min(bottom, b.y);
      for (const auto& o : l->outlines) {
        for (const auto& p : o.points) top = std::max(top, p.y), bottom = std::min(bottom, p.y);
      }
      // top + bottom equal to twice the area's centre means the drawing is centred vertically, to
      // within 0.01 pt.
      EXPECT_NEAR(top + bottom, 2 * c.area.y + c.area.h, 0.01);
    }
    // A 60-word step wraps on every paper, filling close to the maximum width.
    SemanticDocument simple = method({Step{"102", "Receive data"}, Step{"104", long_text(60)}});
    simple.paper = c.paper;
    auto l = layout_method(simple);
    ASSERT_TRUE(l) << l.error();
    EXPECT_LE(l->boxes[1].w, c.max_step);
    // Within 30 pt of the maximum, so the wrapped lines fill most of the allowed width.
    EXPECT_GT(l->boxes[1].w, c.max_step - 30);
    EXPECT_NEAR(l->boxes[0].x + l->boxes[0].w / 2, c.area.x + c.area.w / 2, kTol);
    // The top of the two-box stack plus its bottom equals twice the area's centre, which means
    // vertical centring.
    EXPECT_NEAR(l->boxes[0].y + l->boxes[0].h + l->boxes[1].y, 2 * c.area.y + c.area.h, kTol);
  }
}

TEST(MethodLayout, NumeralsArePlacedByTheirBoldWidth) {
  // "Wi" is wider in bold than in the regular label metrics, so placing by the regular width would
  // put the numeral in the wrong place.
  auto l = layout_method(method({Step{"Wi", "Receive data"}}));
  ASSERT_TRUE(l) << l.error();
  const auto& numeral = text(*l, "step-number-Wi");
  // Bold metrics at size 12, the ones used for numerals.
  const double bold = canvas::measure_text(canvas::text_metrics(true, 12), "Wi");
  ASSERT_GT(bold, width("Wi"));
  EXPECT_NEAR(numeral.x + bold, l->boxes[0].x - 7.2, kTol);
}

}  // namespace
}  // namespace tolva::layout
