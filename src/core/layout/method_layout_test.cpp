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

constexpr double kLH = 13.77;
constexpr double kD = 2.5428;
constexpr double kTol = 1e-9;

double width(const std::string& s) { return canvas::measure_text(canvas::label_metrics(), s); }

SemanticDocument method(std::vector<MethodItem> items) {
  SemanticDocument doc;
  doc.figure = std::string("1");
  doc.items = std::move(items);
  return doc;
}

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
std::vector<std::string> flow_names(const MethodLayout& l) {
  std::vector<std::string> out;
  for (const auto& f : l.flows) out.push_back(f.name);
  return out;
}

// A text of many short words, far wider than any box.
std::string long_text(int words) {
  std::string s;
  for (int i = 0; i < words; ++i) s += i ? " data" : "data";
  return s;
}

TEST(MethodLayout, ThreeStepsStackCentredOnTheContentArea) {
  auto l = layout_method(method({Step{"102", "Receive data"}, Step{"104", "Check data"},
                                 Step{"106", "Store data"}}));
  ASSERT_TRUE(l) << l.error();
  ASSERT_EQ(l->boxes.size(), 3u);
  double top = 72 + (648 + 141.31) / 2;
  EXPECT_NEAR(top, 466.655, kTol);
  for (const auto& b : l->boxes) {
    EXPECT_NEAR(b.w, 220, kTol);
    EXPECT_NEAR(b.h, 33.77, kTol);
    EXPECT_NEAR(b.x + b.w / 2, 306, kTol);
    EXPECT_NEAR(b.y + b.h, top, kTol);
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
  EXPECT_NEAR(line.y, 466.655 - 10 - kLH + kD, kTol);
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
  EXPECT_NEAR(p[0].x, b.x + 6, kTol);
  EXPECT_NEAR(p[0].y, top - 6, kTol);
  EXPECT_NEAR(p[1].x, b.x - 0.6, kTol);
  EXPECT_NEAR(p[1].y, top + 7.2, kTol);
  EXPECT_NEAR(p[2].x, b.x - 3.2, kTol);
  EXPECT_NEAR(p[2].y, top + 7.2, kTol);
  ASSERT_EQ(l->leader_anchors.size(), 1u);
  EXPECT_EQ(l->leader_anchors[0], p[0]);
}

TEST(MethodLayout, StepMeasureWrapsToTheMaximumWidth) {
  const std::string t = long_text(60);
  ASSERT_GT(width(t), 365.04);
  const auto m = measure_step(t, kMaxStepWidth);
  EXPECT_GT(m.lines.size(), 1u);
  EXPECT_LE(m.width, 365.04);
  EXPECT_NEAR(m.height, static_cast<double>(m.lines.size()) * kLH + 20, kTol);

  // Narrow maxima clamp the width from below to the maximum itself.
  EXPECT_NEAR(measure_step("a", 150).width, 150, kTol);
  EXPECT_NEAR(measure_step("a", kMaxStepWidth).width, 220, kTol);
}

TEST(MethodLayout, WrappedStepLinesStackInsideTheBox) {
  auto l = layout_method(method({Step{"102", long_text(60)}}));
  ASSERT_TRUE(l) << l.error();
  const auto& b = l->boxes[0];
  const auto m = measure_step(long_text(60), kMaxStepWidth);
  EXPECT_NEAR(b.w, m.width, kTol);
  for (std::size_t k = 1; k <= m.lines.size(); ++k) {
    const auto& t = text(*l, fmt::format("step-text-102-{}", k));
    EXPECT_EQ(t.text, m.lines[k - 1]);
    EXPECT_NEAR(t.y, b.y + b.h - 10 - static_cast<double>(k) * kLH + kD, 1e-9);
  }
}

TEST(MethodLayout, Failures) {
  std::vector<MethodItem> twenty;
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
  const std::vector<Case> cases = {
      {"communication document", comm, "method layout requires a method document"},
      {"no items", method({}), "method document requires at least one step"},
      {"too tall", method(twenty),
       "method layout requires 1055.4pt vertical space but content area allows 648.0pt"},
      {"two decisions", method({d, Step{"120", "C"}, Decision{d}}),
       "method document allows at most one decision"},
  };
  for (const auto& c : cases) {
    auto l = layout_method(c.doc);
    ASSERT_FALSE(l) << c.what;
    EXPECT_EQ(l.error(), c.message) << c.what;
  }

  auto b = layout_branching_method(method({Step{"102", "A"}}));
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), "branching method layout requires a decision");
}

// 101, then decision 102 with a continue step 104 and an alternate step 106, then 108.
SemanticDocument branching(std::string cont_text = "Process request",
                           std::string alt_text = "Reject request") {
  return method({Step{"101", "Receive request"},
                 Decision{"102", "Valid?", Branch{"yes", {Step{"104", std::move(cont_text)}}},
                          Branch{"no", {Step{"106", std::move(alt_text)}}}},
                 Step{"108", "Send response"}});
}

TEST(MethodLayout, BranchingFlowsJoinBelowTheLowerBranch) {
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
  ASSERT_EQ(l->outlines.size(), 1u);
  const auto& o = l->outlines[0];
  EXPECT_EQ(o.name, "102");
  ASSERT_EQ(o.points.size(), 5u);
  EXPECT_EQ(o.points.front(), o.points.back());
  const double dtop = o.points[0].y, dcx = o.points[0].x, dbottom = o.points[2].y;
  const double dright = o.points[1].x, dmid = o.points[1].y;
  EXPECT_NEAR(dtop - dbottom, 2 * (kLH + 10), kTol);

  // The branches start together 20 pt under the diamond; the post step 20 pt under the
  // lower branch end (the alternate one, whose text wraps).
  EXPECT_NEAR(yes.y + yes.h, dbottom - 20, kTol);
  EXPECT_NEAR(no.y + no.h, dbottom - 20, kTol);
  ASSERT_LT(no.y, yes.y);
  EXPECT_NEAR(post.y + post.h, no.y - 20, kTol);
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
  EXPECT_NEAR(yes_label.y, dbottom - (kLH + 20) / 2 + kD, kTol);
  const auto& no_label = text(*l, "branch-label-102-1");
  EXPECT_EQ(no_label.text, "no");
  EXPECT_NEAR(no_label.x, dright + 6, kTol);
  EXPECT_NEAR(no_label.y, dmid + 6, kTol);
  EXPECT_TRUE(text(*l, "step-number-102").bold);
  EXPECT_EQ(l->leaders.size(), 5u);
}

TEST(MethodLayout, WideBranchColumnsAreNarrowedAndRewrapped) {
  const std::string wide = "Process the request with the complete set of validation rules";
  ASSERT_GT(width(wide) + 24, 220);
  auto l = layout_method(branching(wide, wide));
  ASSERT_TRUE(l) << l.error();
  const double num_w = width("108") + 7.2;
  const double avail = 448 - num_w - (width("no") + 6);
  const double half = avail / 2;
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
  EXPECT_EQ(text(*l, "step-text-104-2").text, m.lines[1]);
}

TEST(MethodLayout, DiamondWidthFollowsThePrompt) {
  struct Case {
    std::string prompt;
    double expected;
  };
  const std::string long_prompt = "Is the incoming request valid?";
  const std::vector<Case> cases = {{"Ok?", 220}, {long_prompt, 2 * width(long_prompt) + 24}};
  ASSERT_GT(cases[1].expected, 220);
  for (const auto& c : cases) {
    // The long alternate label narrows the branch columns so that the drawing fits.
    auto l = layout_method(method({Decision{"2", c.prompt, Branch{"yes", {Step{"4", "A"}}},
                                            Branch{"otherwise reject it", {Step{"6", "B"}}}}}));
    ASSERT_TRUE(l) << l.error();
    const auto& p = l->outlines[0].points;
    EXPECT_NEAR(p[1].x - p[3].x, c.expected, kTol) << c.prompt;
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
  EXPECT_NEAR((numeral.y + post_line.y - kLH) / 2, 72 + 648 / 2.0, kTol);
  EXPECT_LT(post_line.y - kLH, box(*l, "step-box-108").y);
}

TEST(MethodLayout, TotalsOverTheContentAreaFail) {
  // Twelve continue steps of one line: 20 + 33.77 + 47.54 + 20 + 12 × 33.77 + 11 × 20 +
  // 20 + 33.77 = 800.32 pt.
  std::vector<Step> cont;
  for (int i = 0; i < 12; ++i) cont.push_back(Step{fmt::format("{}", 200 + i), "A"});
  auto l = layout_method(method({Step{"101", "A"},
                                 Decision{"102", "Ok?", Branch{"yes", cont},
                                          Branch{"no", {Step{"106", "B"}}}},
                                 Step{"108", "C"}}));
  ASSERT_FALSE(l);
  const double num_w = width("200") + 7.2;
  const double avail = 448 - num_w - (width("no") + 6);
  const double col_w = 2 * std::min(220.0, avail / 2) + 20;
  EXPECT_EQ(l.error(),
            fmt::format("method layout requires {}pt x 800.3pt but content area allows "
                        "468.0pt x 648.0pt",
                        base::format_fixed(num_w + col_w, 1)));
}

TEST(MethodLayout, AlternateColumnBeyondTheContentAreaFailsTheFinalTest) {
  // The continue column sits under the diamond centre and the alternate column to its
  // right, so the drawing is wider than the totals once the diamond widens to the left.
  const std::string prompt = "Is the incoming request valid?";
  const double d_w = 2 * width(prompt) + 24;
  const double num_w = width("2") + 7.2;
  const double half = (448 - num_w - (width("no") + 6)) / 2;
  ASSERT_LE(num_w + std::max(d_w, 2 * half + 20), 468);
  // From the decision numeral to the right edge of the alternate column.
  const double drawn_w = num_w + d_w / 2 + half / 2 + 20 + half;
  auto l = layout_method(method(
      {Decision{"2", prompt, Branch{"yes", {Step{"4", "A"}}}, Branch{"no", {Step{"6", "B"}}}}}));
  ASSERT_FALSE(l);
  // Height: the numeral baseline 3.6 above the diamond, down to the branch text taken as
  // the LH under its baseline (1.2272 under the box): 3.6 + 47.54 + 20 + 33.77 + 1.2272.
  EXPECT_EQ(l.error(),
            fmt::format("method layout requires {}pt x 106.1pt but content area allows "
                        "468.0pt x 648.0pt",
                        base::format_fixed(drawn_w, 1)));
}

}  // namespace
}  // namespace tolva::layout
