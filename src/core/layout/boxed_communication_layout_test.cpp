#include "layout/boxed_communication_layout.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "canvas/text_metrics.hpp"

namespace tolva::layout {
namespace {

using tolvaml::Message;
using tolvaml::Participant;

constexpr double kLH = 13.77;
constexpr double kD = 2.5428;
constexpr double kTol = 1e-9;

double width(const std::string& s) { return canvas::measure_text(canvas::label_metrics(), s); }

// Participants "1" … "n" labelled "P1" … "Pn".
std::vector<Participant> numbered(int n) {
  std::vector<Participant> out;
  for (int i = 1; i <= n; ++i) out.push_back({fmt::format("{}", i), fmt::format("P{}", i)});
  return out;
}

SemanticDocument comm(std::vector<Participant> participants, std::vector<Message> messages = {}) {
  SemanticDocument doc;
  doc.figure = std::string("2");
  doc.participants = std::move(participants);
  doc.messages = std::move(messages);
  doc.communication = true;
  return doc;
}

Message msg(std::string id, std::string from, std::string to,
            std::optional<std::string> label = std::nullopt) {
  return Message{std::move(id), std::move(from), std::move(to), std::move(label)};
}

double centre(const PositionedBox& b) { return b.x + b.w / 2; }

const LayoutText* find_text(const BoxedCommunicationLayout& l, const std::string& name) {
  auto it = std::ranges::find(l.texts, name, &LayoutText::name);
  return it == l.texts.end() ? nullptr : &*it;
}

TEST(BoxedCommunicationLayout, OneParticipantTakesTheWholeWidth) {
  auto l = layout_boxed_communication(comm({{"110", "Server"}}));
  ASSERT_TRUE(l) << l.error();
  ASSERT_EQ(l->participant_boxes.size(), 1u);
  const auto& b = l->participant_boxes[0];
  EXPECT_EQ(b.name, "participant-box-110");
  const double w = width("Server ") + width("110") + 12;
  ASSERT_GT(w, 52);
  EXPECT_NEAR(b.w, w, kTol);
  EXPECT_NEAR(centre(b), 306, kTol);
  EXPECT_NEAR(b.y, 660, kTol);
  EXPECT_NEAR(b.h, 42, kTol);

  // A short label still gets the minimum width.
  auto small = layout_boxed_communication(comm({{"1", "A"}}));
  ASSERT_TRUE(small);
  EXPECT_NEAR(small->participant_boxes[0].w, 52, kTol);

  // Label centred in the box, numeral 2 pt above it, lifeline from 659 down to 8 pt above
  // the figure label's line (its top at 98.95).
  const auto* label = find_text(*l, "participant-label-110-1");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text, "Server");
  EXPECT_FALSE(label->bold);
  EXPECT_NEAR(label->x, 306 - width("Server") / 2, kTol);
  EXPECT_NEAR(label->y, 660 + (kLH + 42) / 2 - kLH + kD, kTol);
  const auto* ref = find_text(*l, "participant-ref-110");
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->text, "110");
  EXPECT_TRUE(ref->bold);
  EXPECT_NEAR(ref->x, 306 - width("110") / 2, kTol);
  EXPECT_NEAR(ref->y, 704 + kD, kTol);
  ASSERT_EQ(l->lifelines.size(), 1u);
  EXPECT_EQ(l->lifelines[0].name, "lifeline-110");
  EXPECT_EQ(l->lifelines[0].points, (std::vector<canvas::Point>{{306, 659}, {306, 106.95}}));
  EXPECT_EQ(l->content_area, (Rect{72, 72, 468, 648}));
}

TEST(BoxedCommunicationLayout, LanesRunEvenlyAcrossTheContentArea) {
  auto two = layout_boxed_communication(comm(numbered(2)));
  ASSERT_TRUE(two) << two.error();
  EXPECT_NEAR(centre(two->participant_boxes[0]), 186, kTol);
  EXPECT_NEAR(centre(two->participant_boxes[1]), 426, kTol);

  // Ten lanes of the minimum 52 overlap: centres 98 to 514.
  std::vector<Participant> ten;
  for (int i = 0; i < 10; ++i) ten.push_back({fmt::format("{}", 110 + i), "Terminal device"});
  auto l = layout_boxed_communication(comm(ten));
  ASSERT_TRUE(l) << l.error();
  for (int i = 0; i < 10; ++i) {
    const auto& b = l->participant_boxes[static_cast<std::size_t>(i)];
    EXPECT_NEAR(centre(b), 98 + i * (416.0 / 9), 1e-9);
    EXPECT_NEAR(b.w, 52, kTol);
  }
}

TEST(BoxedCommunicationLayout, ParticipantLabelOfTwoLinesFitsButThreeFail) {
  // Two lanes: boxes at most 228 wide, labels wrapped to 216.
  const std::string two_lines = "Mobile terminal device of the user with a secure element";
  const std::string three_lines = two_lines + " and a trusted execution environment for keys";
  ASSERT_EQ(canvas::wrap_text(two_lines, 216).size(), 2u);
  ASSERT_EQ(canvas::wrap_text(three_lines, 216).size(), 3u);

  auto ok = layout_boxed_communication(comm({{"110", two_lines}, {"120", "Server"}}));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_NEAR(ok->participant_boxes[0].w, 228, kTol);
  const auto* first = find_text(*ok, "participant-label-110-1");
  const auto* second = find_text(*ok, "participant-label-110-2");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NEAR(first->y, 660 + (2 * kLH + 42) / 2 - kLH + kD, kTol);
  EXPECT_NEAR(first->y - second->y, kLH, kTol);

  auto bad = layout_boxed_communication(comm({{"110", three_lines}, {"120", "Server"}}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            "participant '110' label needs 3 lines in its lane; shorten the participant label to "
            "fit the communication header");
}

TEST(BoxedCommunicationLayout, FirstMessageSitsAtTheTopWithItsNumeralOnTheBoxEdge) {
  auto l = layout_boxed_communication(comm(numbered(2), {msg("130", "1", "2")}));
  ASSERT_TRUE(l) << l.error();
  ASSERT_EQ(l->arrows.size(), 1u);
  EXPECT_EQ(l->arrows[0].name, "comm-msg-130");
  EXPECT_EQ(l->arrows[0].points, (std::vector<canvas::Point>{{186, 586}, {426, 586}}));

  // Without a label the box holds only the numeral: LH + 12 high.
  ASSERT_EQ(l->message_boxes.size(), 1u);
  const auto& b = l->message_boxes[0];
  EXPECT_EQ(b.name, "comm-box-130");
  EXPECT_NEAR(b.h, 25.77, kTol);
  EXPECT_NEAR(b.w, 52, kTol);
  EXPECT_NEAR(centre(b), 306, kTol);
  EXPECT_NEAR(b.y, 586 - 25.77 / 2, kTol);

  const double top = 586 + 25.77 / 2;
  const auto* n = find_text(*l, "comm-number-130");
  ASSERT_NE(n, nullptr);
  EXPECT_TRUE(n->bold);
  EXPECT_NEAR(n->x, b.x + 6, kTol);
  EXPECT_NEAR(n->y, top - kLH / 2 + kD, kTol);
  ASSERT_EQ(l->backings.size(), 1u);
  const auto& k = l->backings[0];
  EXPECT_NEAR(k.x, b.x + 4, kTol);
  EXPECT_NEAR(k.y, top - kLH / 2 - 1, kTol);
  EXPECT_NEAR(k.w, width("130") + 4, kTol);
  EXPECT_NEAR(k.h, kLH + 2, kTol);
}

TEST(BoxedCommunicationLayout, NumeralsAreMeasuredInBold) {
  // "request" is 35.54 pt in bold but only 32.82 pt in the regular face: its backing and
  // its box follow the bold width, and so does a participant numeral.
  const double bold = canvas::measure_text(canvas::text_metrics(true, 12), "request");
  ASSERT_NEAR(bold, 35.5431, 1e-9);
  ASSERT_NEAR(width("request"), 32.8244, 1e-9);
  auto l = layout_boxed_communication(
      comm({{"request", "Client"}, {"2", "Server"}}, {msg("request", "request", "2")}));
  ASSERT_TRUE(l) << l.error();
  EXPECT_NEAR(l->backings[0].w, bold + 4, kTol);
  EXPECT_NEAR(l->message_boxes[0].w, std::max(bold + 12, 52.0), kTol);
  const auto* ref = find_text(*l, "participant-ref-request");
  ASSERT_NE(ref, nullptr);
  EXPECT_NEAR(ref->x + bold / 2, centre(l->participant_boxes[0]), kTol);
}

TEST(BoxedCommunicationLayout, EveryPaperHasItsOwnContentArea) {
  for (const canvas::Paper paper : {canvas::Paper::LetterPortrait, canvas::Paper::LetterLandscape,
                                    canvas::Paper::A4Portrait, canvas::Paper::A4Landscape}) {
    SCOPED_TRACE(static_cast<int>(paper));
    const Rect area = content_area(paper);
    SemanticDocument doc = comm(numbered(3), {msg("130", "1", "2", "Request"),
                                              msg("132", "2", "3", "Forward"),
                                              msg("134", "3", "1", "Answer")});
    doc.paper = paper;
    auto l = layout_boxed_communication(doc);
    ASSERT_TRUE(l) << l.error();
    EXPECT_EQ(l->content_area, area);
    const double top = area.y + area.h;
    // The header 18 to 60 pt under the top of the area, lifelines down to 8 pt above the
    // figure label (at the same height on every paper), the first arrow 134 pt under its
    // top, lanes spread across its width.
    EXPECT_NEAR(l->participant_boxes[0].y, top - 60, kTol);
    EXPECT_EQ(l->lifelines[0].points,
              (std::vector<canvas::Point>{{l->lifelines[0].points[0].x, top - 61},
                                          {l->lifelines[0].points[0].x, 106.95}}));
    EXPECT_NEAR(l->arrows[0].points[0].y, top - 134, kTol);
    const double lane = (area.w - 12) / 3;
    EXPECT_NEAR(centre(l->participant_boxes[0]), area.x + lane / 2, kTol);
    EXPECT_NEAR(centre(l->participant_boxes[1]), area.x + area.w / 2, kTol);
    EXPECT_NEAR(centre(l->participant_boxes[2]), area.x + area.w - lane / 2, kTol);
    // The answer spans both lanes: its arrow passes under the other boxes, not through them.
    for (std::size_t a = 0; a < l->arrows.size(); ++a) {
      const auto& pts = l->arrows[a].points;
      const double lo = std::min(pts[0].x, pts[1].x), hi = std::max(pts[0].x, pts[1].x);
      for (std::size_t b = 0; b < l->message_boxes.size(); ++b) {
        const auto& box = l->message_boxes[b];
        if (a == b || box.x > hi || box.x + box.w < lo) continue;
        EXPECT_FALSE(pts[0].y >= box.y && pts[0].y <= box.y + box.h)
            << l->arrows[a].name << " through " << box.name;
      }
    }
  }
}

TEST(BoxedCommunicationLayout, BlankLabelHasNoLines) {
  // wrap_text gives blank text one empty line; a message box counts none for it, so a
  // blank label is drawn like a missing one: LH + 12 high, only the numeral inside.
  struct Case {
    const char* what;
    std::optional<std::string> label;
    double height;
    std::size_t label_texts;
  };
  const std::vector<Case> cases = {
      {"absent", std::nullopt, 25.77, 0},
      {"empty", std::string(""), 25.77, 0},
      {"white space", std::string(" \t\n\u00a0"), 25.77, 0},
      {"one line", std::string("Ack"), kLH + 6 + kLH + 2 + 6, 1},
  };
  for (const auto& c : cases) {
    auto l = layout_boxed_communication(comm(numbered(2), {msg("130", "1", "2", c.label)}));
    ASSERT_TRUE(l) << c.what << ": " << l.error();
    const auto& b = l->message_boxes[0];
    EXPECT_NEAR(b.h, c.height, kTol) << c.what;
    EXPECT_NEAR(b.w, 52, kTol) << c.what;
    const auto labels = std::ranges::count_if(l->texts, [](const LayoutText& t) {
      return t.name.starts_with("comm-label-");
    });
    EXPECT_EQ(static_cast<std::size_t>(labels), c.label_texts) << c.what;
  }
}

TEST(BoxedCommunicationLayout, LabelWrapsToTheSpanBetweenTheLanes) {
  // Lanes 240 apart: span 216, wrap width 204.
  const std::string label = "Request for an access token including the device credentials";
  const auto lines = canvas::wrap_text(label, 204);
  ASSERT_EQ(lines.size(), 2u);
  auto l = layout_boxed_communication(comm(numbered(2), {msg("130", "2", "1", label)}));
  ASSERT_TRUE(l) << l.error();
  // Drawn from the sender towards the receiver.
  EXPECT_EQ(l->arrows[0].points, (std::vector<canvas::Point>{{426, 586}, {186, 586}}));
  const auto& b = l->message_boxes[0];
  double widest = 0;
  for (const auto& s : lines) widest = std::max(widest, width(s));
  EXPECT_NEAR(b.w, std::min(216.0, widest + 12), kTol);
  EXPECT_NEAR(b.h, kLH + 6 + 2 * kLH + 2 + 6, kTol);
  const double bottom = 586 - b.h / 2;
  for (std::size_t k = 1; k <= 2; ++k) {
    const auto* t = find_text(*l, fmt::format("comm-label-130-{}", k));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text, lines[k - 1]);
    EXPECT_FALSE(t->bold);
    EXPECT_NEAR(t->x, b.x + (b.w - width(lines[k - 1])) / 2, kTol);
    // avail = (top − 6) − (bottom + 6) − 2 LH = 15.77.
    EXPECT_NEAR(t->y, bottom + 6 + 15.77 / 2 + 2 * kLH - static_cast<double>(k) * kLH + kD, 1e-9);
  }
}

TEST(BoxedCommunicationLayout, MessagesStackBelowWhatTheyCollideWith) {
  struct Case {
    const char* what;
    int participants;
    std::vector<Message> messages;
    std::vector<double> arrows;
  };
  // Without labels: box 25.77 high, clearance LH / 2 + 1 + 25.77 / 2 = 20.77.
  const double under_box = 586 - 25.77 / 2 - 8 - 20.77;
  const std::vector<Case> cases = {
      {"same lanes", 2, {msg("130", "1", "2"), msg("132", "2", "1")}, {586, under_box}},
      {"disjoint lanes", 4, {msg("130", "1", "2"), msg("132", "3", "4")}, {586, 586}},
      // Lanes 129, 247, 365, 483: the boxes [162, 214] and [221, 273] stay apart, but the
      // second arrow would run through the first box and the first arrow through the second:
      // the second box goes 8 pt under the first arrow.
      {"covering span", 4, {msg("130", "1", "2"), msg("132", "1", "3")}, {586, 586 - 8 - 20.77}},
      // The third arrow passes 8 pt under the boxes of the first two.
      {"spans of two", 4,
       {msg("130", "1", "2"), msg("132", "3", "4"), msg("134", "1", "4")},
       {586, 586, 586 - 25.77 / 2 - 8}},
      {"box under a span", 4,
       {msg("130", "2", "3"), msg("132", "1", "2"), msg("134", "1", "4")},
       {586, 578, under_box}},
  };
  for (const auto& c : cases) {
    auto l = layout_boxed_communication(comm(numbered(c.participants), c.messages));
    ASSERT_TRUE(l) << c.what << ": " << l.error();
    ASSERT_EQ(l->arrows.size(), c.arrows.size()) << c.what;
    for (std::size_t i = 0; i < c.arrows.size(); ++i) {
      EXPECT_NEAR(l->arrows[i].points[0].y, c.arrows[i], 1e-9) << c.what << " #" << i;
    }
  }

  // The second backing stays 8 pt under the first box's bottom.
  auto l = layout_boxed_communication(comm(numbered(2), {msg("130", "1", "2"), msg("132", "1", "2")}));
  ASSERT_TRUE(l);
  const auto& k = l->backings[1];
  EXPECT_NEAR(k.y + k.h, l->message_boxes[0].y - 8, 1e-9);
}

TEST(BoxedCommunicationLayout, MessageWithoutIdIsNamedByItsPosition) {
  auto l = layout_boxed_communication(comm(numbered(2), {msg("130", "1", "2"), msg("", "2", "1")}));
  ASSERT_TRUE(l) << l.error();
  EXPECT_EQ(l->arrows[1].name, "comm-msg-index-2");
  EXPECT_EQ(l->message_boxes[1].name, "comm-box-index-2");
  ASSERT_NE(find_text(*l, "comm-number-index-2"), nullptr);
  EXPECT_EQ(find_text(*l, "comm-number-index-2")->text, "index-2");
}

TEST(BoxedCommunicationLayout, Failures) {
  std::vector<Message> many;
  for (int i = 0; i < 20; ++i) many.push_back(msg(fmt::format("{}", 130 + 2 * i), "1", "2"));
  SemanticDocument method_doc;
  method_doc.figure = std::string("1");
  method_doc.items.push_back(tolvaml::Step{"102", "Receive"});

  struct Case {
    const char* what;
    SemanticDocument doc;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"method document", method_doc, "communication layout requires a communication document"},
      {"no participants", comm({}), "communication layout requires at least one participant"},
      {"unknown from", comm(numbered(2), {msg("130", "9", "2")}),
       "message references unknown participant '9'"},
      {"unknown to", comm(numbered(2), {msg("130", "1", "8")}),
       "message references unknown participant '8'"},
      {"self-directed", comm(numbered(2), {msg("130", "1", "2"), msg("", "2", "2")}),
       "self-directed message 'index-2' is not supported yet"},
      {"too many", comm(numbered(2), many),
       "communication messages exceed available vertical space"},
  };
  for (const auto& c : cases) {
    auto l = layout_boxed_communication(c.doc);
    ASSERT_FALSE(l) << c.what;
    EXPECT_EQ(l.error(), c.message) << c.what;
  }
}

TEST(BoxedCommunicationLayout, LowestMessageStaysAboveTheFigureLabel) {
  // Keep adding messages over one pair of lanes until one no longer fits.
  std::vector<Message> messages;
  std::optional<BoxedCommunicationLayout> last;
  for (int i = 0; i < 40; ++i) {
    messages.push_back(msg(fmt::format("{}", 130 + i), "1", "2"));
    auto l = layout_boxed_communication(comm(numbered(2), messages));
    if (!l) break;
    last = *l;
  }
  ASSERT_TRUE(last);
  ASSERT_LT(last->message_boxes.size(), 40u);
  for (const auto& b : last->message_boxes) EXPECT_GE(b.y, 106.95) << b.name;
}

}  // namespace
}  // namespace tolva::layout
