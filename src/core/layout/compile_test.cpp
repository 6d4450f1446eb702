/*
 * Exercises compile_slide and compile_slides end to end through the layout engines. The tests pin
 * exact id order, flipped coordinates and shape flags, and the diagnostics for bad references and
 * figures too tall for the page. Builders make small method and communication slides, and ids,
 * element and shape fetch canvas elements by id. Expected y values are written in the layout's
 * bottom-up frame and subtracted from the page height, mirroring Frame.
 */
#include "layout/compile.hpp"

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/text.hpp"
#include "canvas/text_metrics.hpp"
#include "lint/lint.hpp"

namespace tolva::layout {
namespace {

using canvas::Align;
using canvas::BoxShape;
using canvas::ConnectorShape;
using canvas::Element;
using canvas::Paper;
using canvas::TextShape;
using canvas::VAlign;
using tolvaml::Branch;
using tolvaml::CommunicationSlide;
using tolvaml::Decision;
using tolvaml::Message;
using tolvaml::MethodSlide;
using tolvaml::Participant;
using tolvaml::Step;
using tolvaml::TolvamlError;

// Tolerance far below a point, so coordinates pin the layout's exact arithmetic.
constexpr double kTol = 1e-9;

MethodSlide three_steps() {
  MethodSlide s;
  s.number = "1";
  s.items = {Step{"102", "Receive data"}, Step{"104", "Check data"}, Step{"106", "Store data"}};
  return s;
}

// A labelled request from 110 to 120 and an unlabelled answer back; the default paper is Letter
// portrait.
CommunicationSlide two_parties(Paper paper = Paper::LetterPortrait) {
  CommunicationSlide s;
  s.number = "2";
  s.paper = paper;
  s.participants = {{"110", "Terminal"}, {"120", "Server"}};
  s.messages = {Message{"130", "110", "120", std::string("Request")},
                Message{"132", "120", "110", std::nullopt}};
  return s;
}

// A branching method whose continue branch is the longer one.
MethodSlide method_slide(Paper paper) {
  MethodSlide s;
  s.number = "1";
  s.paper = paper;
  s.items = {Step{"102", "Receive a reading from the sensor"},
             Decision{"104", "Reading above threshold?",
                      Branch{"Yes", {Step{"106", "Raise an alarm"}, Step{"108", "Notify the operator"}}},
                      Branch{"No", {Step{"110", "Log the reading"}}}},
             Step{"112", "Wait for the next reading"}};
  return s;
}

// Ids in canvas order, so comparing the vectors checks order as well as content.
std::vector<std::string> ids(const canvas::Canvas& c) {
  std::vector<std::string> out;
  for (const auto& e : c.elements) out.push_back(e.id);
  return out;
}

// Finds the first element with the id and names the id when it is missing.
const Element& element(const canvas::Canvas& c, const std::string& id) {
  auto it = std::ranges::find(c.elements, id, &Element::id);
  EXPECT_NE(it, c.elements.end()) << id;
  return *it;
}
template <typename T>
const T& shape(const canvas::Canvas& c, const std::string& id) {
  return std::get<T>(element(c, id).shape);
}

TEST(Compile, MethodSlideUsesTheGeneratedIdScheme) {
  auto slide = three_steps();
  slide.sheet_number = "1/2";
  auto c = compile_slide(slide);
  ASSERT_TRUE(c) << tolvaml::display(c.error());
  EXPECT_EQ(c->version, 1u);
  EXPECT_EQ(c->figure, "1");
  EXPECT_EQ(c->paper, Paper::LetterPortrait);
  // Order is step boxes, leaders, flows and numerals from the layout, then the three numbering
  // texts from finish. Step texts do not appear because they travel as box labels.
  EXPECT_EQ(ids(*c), (std::vector<std::string>{
                         "102",
                         "104",
                         "106",
                         "_layout-step-leader-102",
                         "_layout-step-leader-104",
                         "_layout-step-leader-106",
                         "_layout-step-flow-step-box-102-step-box-104",
                         "_layout-step-flow-step-box-104-step-box-106",
                         "_layout-step-number-102",
                         "_layout-step-number-104",
                         "_layout-step-number-106",
                         "sheetnumber",
                         "methodnumber",
                         "figurenumber",
                     }));

  // The first top at 466.655 in the layout frame is 792 − 466.655 from the page top.
  const auto& box = shape<BoxShape>(*c, "102");
  EXPECT_NEAR(box.x, 196, kTol);
  // 792 is the Letter portrait page height: 792 − 466.655 = 325.345.
  EXPECT_NEAR(box.y, 792 - 466.655, kTol);
  EXPECT_NEAR(box.w, 220, kTol);
  EXPECT_NEAR(box.h, 33.77, kTol);
  EXPECT_EQ(box.label, "Receive data");
  EXPECT_EQ(box.label_align, Align::Middle);
  EXPECT_EQ(box.label_valign, VAlign::Middle);
  EXPECT_FALSE(box.label_align_explicit);
  EXPECT_FALSE(box.label_valign_explicit);

  const auto& leader = shape<ConnectorShape>(*c, "_layout-step-leader-102");
  EXPECT_FALSE(leader.arrow_start);
  EXPECT_FALSE(leader.arrow_end);
  ASSERT_EQ(leader.points.size(), 3u);
  EXPECT_NEAR(leader.points[0].x, 199, kTol);
  EXPECT_NEAR(leader.points[0].y, 792 - 466.655, kTol);

  const auto& flow = shape<ConnectorShape>(*c, "_layout-step-flow-step-box-102-step-box-104");
  EXPECT_FALSE(flow.arrow_start);
  EXPECT_TRUE(flow.arrow_end);
  // The flow leaves 1 pt below the box bottom: 466.655 − 33.77 − 1 = 431.885 in the layout frame,
  // 360.115 on the canvas.
  EXPECT_NEAR(flow.points[0].y, 792 - (466.655 - 33.77 - 1), kTol);

  const auto& numeral = shape<TextShape>(*c, "_layout-step-number-102");
  EXPECT_EQ(numeral.text, "102");
  EXPECT_TRUE(numeral.bold);
  EXPECT_EQ(numeral.anchor, Align::Start);
  EXPECT_EQ(numeral.font_size_pt, 12);
  EXPECT_FALSE(numeral.underline);
  // The numeral sits 3.6 pt above the box top in the layout frame, so its canvas y, 321.745, is
  // smaller than the box's 325.345.
  EXPECT_NEAR(numeral.y, 792 - (466.655 + 3.6), kTol);

  const auto& method_number = shape<TextShape>(*c, "methodnumber");
  // No field of the slide holds '100'; it comes from the numbering that finish appends when
  // with_method_number is true.
  EXPECT_EQ(method_number.text, "100");
  EXPECT_EQ(shape<TextShape>(*c, "figurenumber").text, "Fig. 1");
  EXPECT_EQ(shape<TextShape>(*c, "sheetnumber").text, "1/2");
}

TEST(Compile, BranchingMethodSlideKeepsTheAuthorsIds) {
  MethodSlide slide;
  slide.number = "3";
  slide.paper = Paper::A4Portrait;
  slide.items = {Step{"301", "Receive request"},
                 Decision{"302", "Valid?", Branch{"yes", {Step{"304", "Process request"}}},
                          Branch{"no", {Step{"306", "Reject request"}}}},
                 Step{"308", "Send response"}};
  auto c = compile_slide(slide);
  ASSERT_TRUE(c) << tolvaml::display(c.error());
  // Boxes inside branches are renamed too, so no layout box name survives as an element id.
  for (const auto& e : c->elements) EXPECT_FALSE(base::starts_with(e.id, "step-box-")) << e.id;

  EXPECT_EQ(shape<BoxShape>(*c, "306").label, "Reject request");
  // The decision outline takes the decision id, has five points and no arrowhead.
  const auto& outline = shape<ConnectorShape>(*c, "302");
  EXPECT_EQ(outline.points.size(), 5u);
  EXPECT_FALSE(outline.arrow_end);
  // Flow ids keep the layout's full names behind '_layout-'; all begin with 'step-flow-', so all
  // end in arrows.
  for (const char* id : {"_layout-step-flow-step-box-301-decision",
                         "_layout-step-flow-decision-302-branch-yes-step-box-304",
                         "_layout-step-flow-decision-302-branch-no-step-box-306",
                         "_layout-step-flow-step-box-306-step-box-308"}) {
    EXPECT_TRUE(shape<ConnectorShape>(*c, id).arrow_end) << id;
  }
  const auto& prompt = shape<TextShape>(*c, "_layout-decision-label-302");
  EXPECT_EQ(prompt.text, "Valid?");
  EXPECT_FALSE(prompt.bold);
  // Branch labels are numbered by position: 0 for the continue branch, 1 for the alternate.
  EXPECT_EQ(shape<TextShape>(*c, "_layout-branch-label-302-0").text, "yes");
  EXPECT_EQ(shape<TextShape>(*c, "_layout-branch-label-302-1").text, "no");
  EXPECT_TRUE(shape<TextShape>(*c, "_layout-step-number-302").bold);

  // Points convert with the page height of A4.
  const auto& top = outline.points[0];
  const auto& pre = shape<BoxShape>(*c, "301");
  // Canvas y grows downward, so on A4 too the outline's top point lies 20 pt below the bottom of
  // box 301.
  EXPECT_NEAR(pre.y + pre.h + 20, top.y, 1e-9);
  // Numbering texts come last, ending with the figure number.
  EXPECT_EQ(c->elements.back().id, "figurenumber");
}

TEST(Compile, CommunicationSlideOnLetterPortrait) {
  auto c = compile_slide(two_parties());
  ASSERT_TRUE(c) << tolvaml::display(c.error());
  EXPECT_EQ(ids(*c), (std::vector<std::string>{
                         "110",
                         "120",
                         "_layout-lifeline-110",
                         "_layout-lifeline-120",
                         "130",
                         "132",
                         "_layout-participant-leader-110",
                         "_layout-participant-leader-120",
                         "_layout-comm-leader-130",
                         "_layout-comm-leader-132",
                         "_layout-participant-ref-110",
                         "_layout-participant-ref-120",
                         "_layout-comm-label-130-1",
                         "_layout-comm-number-130",
                         "_layout-comm-number-132",
                         "figurenumber",
                     }));
  // On Letter the participant boxes run from 96 to 138 pt below the top, so they are 42 pt tall.
  const auto& p = shape<BoxShape>(*c, "110");
  EXPECT_NEAR(p.y, 96, kTol);
  EXPECT_NEAR(p.y + p.h, 138, kTol);
  EXPECT_EQ(p.label, "Terminal");
  EXPECT_EQ(p.label_align, Align::Middle);

  // Rows follow one another down the sheet; numerals are plain bold text on lead lines.
  const auto& arrow = shape<ConnectorShape>(*c, "130");
  EXPECT_TRUE(arrow.arrow_end);
  EXPECT_FALSE(arrow.arrow_start);
  EXPECT_FALSE(arrow.dashed);
  ASSERT_EQ(arrow.points.size(), 2u);
  // 186 and 426 are the lane centres; they sum to 612, the Letter width, matching the symmetry
  // checked for every paper below.
  EXPECT_EQ(arrow.points[0].x, 186);
  EXPECT_EQ(arrow.points[1].x, 426);
  EXPECT_NEAR(arrow.points[0].y, 168.77, kTol);
  EXPECT_NEAR(arrow.points[1].y, 168.77, kTol);
  // The second message row lies 212.43 − 168.77 = 43.66 pt below the first.
  EXPECT_NEAR(shape<ConnectorShape>(*c, "132").points.front().y, 212.43, kTol);
  EXPECT_FALSE(shape<ConnectorShape>(*c, "_layout-lifeline-110").arrow_end);
  EXPECT_FALSE(shape<ConnectorShape>(*c, "_layout-comm-leader-130").arrow_end);

  // Only the labelled message yields a comm-label text; message 132 has none.
  EXPECT_EQ(shape<TextShape>(*c, "_layout-comm-label-130-1").text, "Request");
  EXPECT_FALSE(shape<TextShape>(*c, "_layout-comm-label-130-1").bold);
  EXPECT_TRUE(shape<TextShape>(*c, "_layout-participant-ref-110").bold);
  const auto& number = shape<TextShape>(*c, "_layout-comm-number-130");
  EXPECT_TRUE(number.bold);
  EXPECT_EQ(number.text, "130");
}

TEST(Compile, RepliesAreDashedWithOpenHeadsAndSelfMessagesLoop) {
  auto slide = two_parties();
  // Message 130 goes from 110 to itself; message 132 is a reply.
  slide.messages = {Message{"130", "110", "110", "Check"},
                    Message{"132", "120", "110", std::nullopt, tolvaml::MessageKind::Reply}};
  auto c = compile_slide(slide);
  ASSERT_TRUE(c) << tolvaml::display(c.error());
  const auto& reply = shape<ConnectorShape>(*c, "132");
  EXPECT_TRUE(reply.dashed);
  EXPECT_TRUE(reply.open_arrows);
  EXPECT_TRUE(reply.arrow_end);
  // The reply runs from the server's lane at 426 back to the terminal's at 186.
  EXPECT_EQ(reply.points.front().x, 426);
  EXPECT_EQ(reply.points.back().x, 186);
  const auto& loop = shape<ConnectorShape>(*c, "130");
  EXPECT_FALSE(loop.dashed);
  ASSERT_EQ(loop.points.size(), 4u);
  EXPECT_EQ(loop.points.front().x, 186);
  EXPECT_EQ(loop.points.back().x, 186);
  // The self message leaves its lane at 186, runs out to 210 and returns to 186 over four points.
  EXPECT_EQ(loop.points[1].x, 210);
}

TEST(Compile, LayoutsUseTheContentAreaOfTheirPaper) {
  for (const Paper paper :
       {Paper::LetterPortrait, Paper::LetterLandscape, Paper::A4Portrait, Paper::A4Landscape}) {
    // The paper's enum value tags each failure with the paper that produced it.
    SCOPED_TRACE(static_cast<int>(paper));
    const auto page = canvas::page_size(paper);
    auto comm = compile_slide(two_parties(paper));
    ASSERT_TRUE(comm) << tolvaml::display(comm.error());
    EXPECT_EQ(comm->paper, paper);
    // The header hangs 96 pt below the top edge and the lanes share the width evenly.
    const auto& first = shape<BoxShape>(*comm, "110");
    const auto& second = shape<BoxShape>(*comm, "120");
    EXPECT_NEAR(first.y, 96, kTol);
    // Lanes are symmetric about the page centre, so the two box centres add up to the page width.
    EXPECT_NEAR(first.x + first.w / 2 + second.x + second.w / 2, page.width, kTol);

    auto method = compile_slide(method_slide(paper));
    ASSERT_TRUE(method) << tolvaml::display(method.error());
    // The drawing, numbering aside, is centred across the page.
    double left = page.width, right = 0;
    for (const auto& e : method->elements) {
      if (const auto* b = std::get_if<BoxShape>(&e.shape)) {
        left = std::min(left, b->x), right = std::max(right, b->x + b->w);
      } else if (const auto* t = std::get_if<TextShape>(&e.shape); t && e.id.starts_with("_")) {
        const double w = canvas::measure_text(canvas::text_metrics(t->bold, 12), t->text);
        left = std::min(left, t->x), right = std::max(right, t->x + w);
      }
    }
    // A centred drawing has equal side gaps, so left + right equals the page width within 0.01 pt.
    EXPECT_NEAR(left + right, page.width, 0.01);

    // Nothing the layouts place reaches into the margins or crosses a box.
    for (const canvas::Canvas* c : {&*comm, &*method}) {
      // Only these three lint codes are ruled out; other findings are allowed.
      for (const auto& f : canvas::lint_canvas(*c)) {
        EXPECT_NE(f.code, canvas::LintCode::PageOverflow) << f.id << ": " << f.message;
        EXPECT_NE(f.code, canvas::LintCode::MarginOverflow) << f.id << ": " << f.message;
        EXPECT_NE(f.code, canvas::LintCode::RoutePassThrough) << f.id << ": " << f.message;
      }
    }
  }
}

TEST(Compile, CanvasSlidePassesThrough) {
  canvas::Canvas canvas;
  canvas.version = 7;
  canvas.figure = "9";
  canvas.paper = Paper::A4Landscape;
  BoxShape b;
  b.x = 10, b.y = 20, b.w = 30, b.h = 40;
  b.label = "x";
  canvas.elements.push_back({"a", b});
  auto c = compile_slide(tolvaml::CanvasSlide{canvas});
  ASSERT_TRUE(c);
  // The canvas comes back equal, version 7 included, so passthrough never reaches finish, which
  // would set version 1.
  EXPECT_EQ(*c, canvas);
}

TEST(Compile, MessageReferencesAreAllReported) {
  CommunicationSlide slide;
  slide.number = "2";
  slide.participants = {{"b", "B"}, {"a", "A"}, {"10", "Ten"}};
  // Message 130 misses on both ends and 132 only on its to, giving three diagnostics in message
  // order.
  slide.messages = {Message{"130", "x", "x", std::nullopt},
                    Message{"132", "a", "zz", std::nullopt}};
  auto c = compile_slide(slide);
  ASSERT_FALSE(c);
  // Ids sort as strings, '10' before 'a' before 'b', not in slide order.
  const std::string hint = "Available participants: 10, a, b";
  const std::vector<TolvamlError> expected = {
      TolvamlError::make("unknown_reference",
                         "msg '130' from references unknown participant 'x'")
          .with_element_id("130")
          .with_field_value("from", "x")
          .with_hint(hint),
      TolvamlError::make("unknown_reference", "msg '130' to references unknown participant 'x'")
          .with_element_id("130")
          .with_field_value("to", "x")
          .with_hint(hint),
      TolvamlError::make("unknown_reference",
                         "msg '132' to references unknown participant 'zz'")
          .with_element_id("132")
          .with_field_value("to", "zz")
          .with_hint(hint),
  };
  EXPECT_EQ(c.error(), expected);
}

TEST(Compile, LayoutFailuresBecomeOneDiagnostic) {
  MethodSlide tall;
  tall.number = "1";
  // Twenty steps, ids 100 to 138, need 1055.4 pt against the 648 pt the Letter content area
  // allows.
  for (int i = 0; i < 20; ++i) tall.items.push_back(Step{fmt::format("{}", 100 + 2 * i), "Step"});
  auto m = compile_slide(tall);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), (tolvaml::TolvamlErrors{tolvaml::validation_error(
                           "method layout: method layout requires 1055.4pt vertical space but "
                           "content area allows 648.0pt")}));

  CommunicationSlide empty;
  empty.number = "2";
  // With no messages the reference check passes, so the layout reports the missing participants.
  auto c = compile_slide(empty);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), (tolvaml::TolvamlErrors{tolvaml::validation_error(
                           "communication layout: communication layout requires at least one "
                           "participant")}));
}

TEST(Compile, SlidesStopAtTheFirstFailureAndNameIt) {
  MethodSlide tall;
  tall.number = "1";
  for (int i = 0; i < 20; ++i) tall.items.push_back(Step{fmt::format("{}", 100 + 2 * i), "Step"});
  CommunicationSlide bad_refs = two_parties();
  bad_refs.messages = {Message{"130", "110", "999", std::nullopt},
                       Message{"132", "120", "120", std::nullopt}};

  auto ok = compile_slides({three_steps(), two_parties()});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), 2u);

  // The tall method is slide 2, so slide 3's bad references are never examined and exactly one
  // diagnostic returns.
  auto first = compile_slides({three_steps(), tall, bad_refs});
  ASSERT_FALSE(first);
  ASSERT_EQ(first.error().size(), 1u);
  EXPECT_EQ(first.error()[0].message,
            "slide 2: method layout: method layout requires 1055.4pt vertical space but content "
            "area allows 648.0pt");
  EXPECT_EQ(first.error()[0].slide, 2u);
  EXPECT_EQ(first.error()[0].code, "validation_error");

  // Here bad_refs is slide 2; only message 130's to is unknown, since 132 loops on 120.
  auto all = compile_slides({three_steps(), bad_refs});
  ASSERT_FALSE(all);
  ASSERT_EQ(all.error().size(), 1u);
  EXPECT_EQ(all.error()[0].message,
            "slide 2: msg '130' to references unknown participant '999'");
  EXPECT_EQ(all.error()[0].hint, "Available participants: 110, 120");
  // Every diagnostic carries the slide number in its field as well as in the prefixed message.
  for (const auto& e : all.error()) EXPECT_EQ(e.slide, 2u);
}

}  // namespace
}  // namespace tolva::layout
