/*
 * Tests for layout_communication: each test builds a SemanticDocument with the comm, msg and
 * numbered helpers, runs the layout once, and checks the result by looking up paths and text
 * extents by their layout names. Coordinates are in the bottom-up frame, so a later row has a
 * smaller y and the lifelines end below the last arrow. The expected numbers are the layout's
 * constants traced through, so changing a constant in the layout means updating these figures.
 */
#include "layout/communication_layout.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tolva::layout {
namespace {

using tolvaml::Message;
using tolvaml::MessageKind;
using tolvaml::Participant;

// Absolute tolerance for positions computed by several additions and divisions, where exact
// equality could fail on rounding.
constexpr double kTol = 1e-9;

// Sets communication to true because layout_communication rejects any document without it; the
// paper defaults to letter portrait, which the error texts below name.
SemanticDocument comm(std::vector<Participant> participants, std::vector<Message> messages = {},
                      canvas::Paper paper = canvas::Paper::LetterPortrait) {
  SemanticDocument doc;
  doc.figure = std::string("2");
  doc.participants = std::move(participants);
  doc.messages = std::move(messages);
  doc.communication = true;
  doc.paper = paper;
  return doc;
}

// The defaults give an unlabelled call; a missing label reaches plan_message as an empty string,
// and the row then needs no height for it.
Message msg(std::string id, std::string from, std::string to,
            std::optional<std::string> label = std::nullopt,
            MessageKind kind = MessageKind::Call) {
  return Message{std::move(id), std::move(from), std::move(to), std::move(label), kind};
}

// Ids are "1" to "n", so messages in the tests refer to participants by those strings.
std::vector<Participant> numbered(int n) {
  std::vector<Participant> out;
  for (int i = 1; i <= n; ++i) out.push_back({fmt::format("{}", i), fmt::format("P{}", i)});
  return out;
}

// The figure a drafter files: a phone, a server, a token service and a database, with a
// self-message and two replies.
SemanticDocument login() {
  // Four lanes: 404's loop (416) turns right because it is not the last lane, and 424 has no
  // label.
  return comm({{"402", "Phone"}, {"404", "Server"}, {"406", "Token service"}, {"408", "Database"}},
              {msg("410", "402", "404", "Send credentials"),
               msg("412", "404", "408", "Look up the account"),
               msg("414", "408", "404", "Account record", MessageKind::Reply),
               msg("416", "404", "404", "Validate the password"),
               msg("418", "404", "406", "Request a token"),
               msg("420", "406", "406", "Sign the token"),
               msg("422", "406", "402", "Token", MessageKind::Reply),
               msg("424", "402", "404")});
}

// Returns null when no path has the name, so callers assert before dereferencing.
const LayoutPath* find_path(const std::vector<LayoutPath>& paths, const std::string& name) {
  auto it = std::ranges::find(paths, name, &LayoutPath::name);
  return it == paths.end() ? nullptr : &*it;
}

const TextExtent* find_extent(const CommunicationLayout& l, const std::string& name) {
  auto it = std::ranges::find(l.extents, name, &TextExtent::name);
  return it == l.extents.end() ? nullptr : &*it;
}

// Strict comparisons, so extents that only share an edge do not count as overlapping.
bool extents_overlap(const TextExtent& a, const TextExtent& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Whether a segment passes through a text's extent (sampled finely enough for 1 pt).
bool segment_hits(canvas::Point p, canvas::Point q, const TextExtent& e) {
  // 201 samples along the segment; the strict inequalities mean a segment running along an
  // extent's edge is not a hit.
  const int steps = 200;
  for (int i = 0; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    const double x = p.x + (q.x - p.x) * t;
    const double y = p.y + (q.y - p.y) * t;
    if (x > e.x && x < e.x + e.w && y > e.y && y < e.y + e.h) return true;
  }
  return false;
}

TEST(CommunicationLayout, OneMessagePerEvenlySpacedRowInDocumentOrder) {
  const auto l = layout_communication(login());
  ASSERT_TRUE(l) << l.error();
  ASSERT_EQ(l->arrows.size(), 8u);
  const std::vector<std::string> order = {"410", "412", "414", "416", "418", "420", "422", "424"};
  // A loop's row is the height of its returning stroke, its last point.
  std::vector<double> rows;
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(l->arrows[i].name, "comm-msg-" + order[i]);
    // A straight arrow has the same y at both ends, and a loop's last point is back on its
    // lifeline at the row's y.
    rows.push_back(l->arrows[i].points.back().y);
  }
  EXPECT_GT(l->row_pitch, 0);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    // Rows are placed at first minus pitch times their index, so each pair of neighbours differs
    // by exactly one pitch.
    EXPECT_NEAR(rows[i - 1] - rows[i], l->row_pitch, kTol) << order[i];
  }
  EXPECT_EQ(l->replies, (std::vector<bool>{false, false, true, false, false, false, true, false}));
}

TEST(CommunicationLayout, LifelinesRunFromTheHeaderToJustBelowTheLastRow) {
  const auto l = layout_communication(login());
  ASSERT_TRUE(l) << l.error();
  const double last = l->arrows.back().points.back().y;
  for (std::size_t i = 0; i < l->lifelines.size(); ++i) {
    const auto& line = l->lifelines[i];
    const auto& box = l->participant_boxes[i];
    ASSERT_EQ(line.points.size(), 2u);
    EXPECT_NEAR(line.points[0].x, box.x + box.w / 2, kTol);
    EXPECT_NEAR(line.points[0].y, box.y, kTol) << "starts under its participant";
    // 25 is kLifelineTail, measured from the last row's y.
    EXPECT_NEAR(line.points[1].y, last - 25, kTol) << "ends a fixed distance below";
  }
  // Every text of the last row lies above the lifelines' end.
  for (const auto& e : l->extents) EXPECT_GE(e.y, last - 25) << e.name;
}

TEST(CommunicationLayout, SelfMessageIsALoopWithItsLabelBeside) {
  const auto l = layout_communication(login());
  ASSERT_TRUE(l) << l.error();
  const auto* loop = find_path(l->arrows, "comm-msg-416");
  ASSERT_NE(loop, nullptr);
  // Lane 1 belongs to 404, the sender of loop 416.
  const double c = l->lifelines[1].points[0].x;
  const double y = loop->points.back().y;
  // Loop points come from kLoopHeight 16 and kLoopWidth 24: down and out, up the far side, then
  // back to the lifeline.
  EXPECT_EQ(loop->points, (std::vector<canvas::Point>{
                              {c, y + 16}, {c + 24, y + 16}, {c + 24, y}, {c, y}}));
  // Wrapped to the room before the next lifeline, the last line level with the loop.
  const auto* label = find_extent(*l, "comm-label-416-2");
  ASSERT_NE(label, nullptr);
  // 30 is kLoopWidth 24 plus kLoopLabelGap 6; for a right-turning loop this near edge is the
  // label's left, and lines start there.
  EXPECT_NEAR(label->x, c + 30, kTol);
  // The last line has index k equal to the line count, so it sits at y plus kLabelLift 3.
  EXPECT_NEAR(label->y, y + 3, kTol);
  // Room ends at the next lifeline less kLabelInset 8.
  EXPECT_LE(label->x + label->w, l->lifelines[2].points[0].x - 8);
  // The last lane's loop turns left, into the figure, its label ending at the loop.
  const auto l2 = layout_communication(comm(numbered(3), {msg("9", "3", "3", "Check")}));
  ASSERT_TRUE(l2) << l2.error();
  const double c3 = l2->lifelines[2].points[0].x;
  // Lane 3 is the last of three, so side is -1 and the loop's far x is c3 minus 24.
  EXPECT_NEAR(l2->arrows[0].points[1].x, c3 - 24, kTol);
  const auto* left = find_extent(*l2, "comm-label-9-1");
  ASSERT_NE(left, nullptr);
  // Here the near edge c3 - 30 exceeds the far edge lane 2 + 8, so it becomes label_right and each
  // line ends there.
  EXPECT_NEAR(left->x + left->w, c3 - 30, kTol);
}

TEST(CommunicationLayout, EveryLeadLineTouchesWhatItNamesAndCrossesNoText) {
  const auto l = layout_communication(login());
  ASSERT_TRUE(l) << l.error();
  // place_numeral adds one lead line per participant and one per message.
  ASSERT_EQ(l->leaders.size(), 12u);  // four participants, eight messages
  for (const auto& box : l->participant_boxes) {
    const std::string id = box.name.substr(std::string("participant-box-").size());
    const auto* lead = find_path(l->leaders, "participant-leader-" + id);
    ASSERT_NE(lead, nullptr) << id;
    const auto start = lead->points.front();
    // A participant's lead line starts at c + w/4 on header_top, which is header_bottom plus
    // kHeaderHeight, the box's top edge.
    EXPECT_NEAR(start.y, box.y + box.h, kTol) << id << " starts on the box's top edge";
    EXPECT_GT(start.x, box.x);
    EXPECT_LT(start.x, box.x + box.w);
  }
  for (const auto& arrow : l->arrows) {
    const std::string name = arrow.name.substr(std::string("comm-msg-").size());
    const auto* lead = find_path(l->leaders, "comm-leader-" + name);
    ASSERT_NE(lead, nullptr) << name;
    const auto start = lead->points.front();
    // On the arrow, or on the returning stroke of a loop.
    const auto& a = arrow.points[arrow.points.size() - 2];
    const auto& b = arrow.points.back();
    EXPECT_NEAR(start.y, b.y, kTol) << name;
    EXPECT_GT(start.x, std::min(a.x, b.x)) << name;
    EXPECT_LT(start.x, std::max(a.x, b.x)) << name;
  }
  // No lead line, arrow or lifeline runs through a text, and no two texts overlap.
  std::vector<LayoutPath> lines = l->leaders;
  lines.insert(lines.end(), l->arrows.begin(), l->arrows.end());
  lines.insert(lines.end(), l->lifelines.begin(), l->lifelines.end());
  for (const auto& e : l->extents) {
    if (e.name.starts_with("participant-label-")) continue;  // inside its box
    for (const auto& line : lines) {
      for (std::size_t i = 1; i < line.points.size(); ++i) {
        EXPECT_FALSE(segment_hits(line.points[i - 1], line.points[i], e))
            << line.name << " crosses " << e.name;
      }
    }
    for (const auto& other : l->extents) {
      if (&other != &e) EXPECT_FALSE(extents_overlap(e, other)) << e.name << " " << other.name;
    }
  }
}

TEST(CommunicationLayout, LongLabelsWrapBetweenTheLifelinesBesideTheSender) {
  const std::string longest =
      "Forward the signed authorisation request together with the device certificate";
  const auto l = layout_communication(
      comm(numbered(4), {msg("10", "1", "3", longest), msg("11", "4", "2", longest)}));
  ASSERT_TRUE(l) << l.error();
  const auto x = [&](std::size_t i) { return l->lifelines[i].points[0].x; };
  struct Case {
    std::string name;
    double left, right;
  };
  // The label keeps to the gap between the sender and its neighbour towards the receiver: lanes 0
  // and 1 for 1 to 3, lanes 2 and 3 for 4 to 2.
  for (const auto& c : {Case{"10", x(0), x(1)}, Case{"11", x(2), x(3)}}) {
    std::string joined;
    for (int k = 1;; ++k) {
      const auto* e = find_extent(*l, fmt::format("comm-label-{}-{}", c.name, k));
      if (e == nullptr) {
        // Reaching k greater than 3 means at least three lines were found before the lookup
        // failed.
        EXPECT_GT(k, 3) << c.name << " wraps to several lines";
        break;
      }
      EXPECT_GE(e->x, c.left + 8 - kTol) << c.name << " line " << k;
      EXPECT_LE(e->x + e->w, c.right - 8 + kTol) << c.name << " line " << k;
      const auto it = std::ranges::find(l->texts, e->name, &LayoutText::name);
      joined += (joined.empty() ? "" : " ") + it->text;
    }
    // The joined lines must give back the label word for word, so wrapping loses or adds no words.
    EXPECT_EQ(joined, longest);
  }
}

TEST(CommunicationLayout, Failures) {
  struct Case {
    std::string what;
    SemanticDocument doc;
    std::string error;
  };
  std::vector<Message> many;
  // Twenty short labels between two lanes, enough rows to pass below the figure-number floor.
  for (int i = 0; i < 20; ++i) many.push_back(msg(fmt::format("m{}", i), "1", "2", "Go"));
  // The lane counts come from lanes_that_fit: landscape letter takes all eight and is suggested;
  // A4 portrait fits fewer than eleven, so splitting is suggested instead.
  const std::vector<Case> cases = {
      {"eight on letter portrait", comm(numbered(8)),
       "communication figure has 8 participants but letter portrait fits at most 7; letter "
       "landscape fits 9: set orientation=\"landscape\" on the slide"},
      {"eleven on A4 landscape", comm(numbered(11), {}, canvas::Paper::A4Landscape),
       "communication figure has 11 participants but A4 landscape fits at most 10; split the "
       "participants over two figures"},
      {"too many rows", comm(numbered(2), many),
       "communication messages exceed available vertical space: 20 messages take 885.31 pt below "
       "the header and letter portrait leaves 547.05 pt; split them over two figures or shorten "
       "the longest label"},
      {"unknown participant", comm(numbered(2), {msg("5", "1", "9")}),
       "message references unknown participant '9'"},
      {"no participants", comm({}), "communication layout requires at least one participant"},
  };
  for (const auto& c : cases) {
    const auto l = layout_communication(c.doc);
    ASSERT_FALSE(l) << c.what;
    EXPECT_EQ(l.error(), c.error) << c.what;
  }
  // Seven fit portrait, and the lanes never overlap.
  const auto seven = layout_communication(comm(numbered(7)));
  ASSERT_TRUE(seven) << seven.error();
  for (std::size_t i = 1; i < 7; ++i) {
    const auto& a = seven->participant_boxes[i - 1];
    EXPECT_LT(a.x + a.w, seven->participant_boxes[i].x);
  }
}

TEST(CommunicationLayout, MessageWithoutLabelOrIdKeepsItsNumeral) {
  // An empty id takes the 1-based name "index-1"; message 7 has no label and so gets no label
  // text.
  const auto l = layout_communication(comm(numbered(2), {msg("", "1", "2"), msg("7", "2", "1")}));
  ASSERT_TRUE(l) << l.error();
  EXPECT_EQ(l->arrows[0].name, "comm-msg-index-1");
  ASSERT_NE(find_extent(*l, "comm-number-index-1"), nullptr);
  ASSERT_NE(find_extent(*l, "comm-number-7"), nullptr);
  EXPECT_EQ(find_extent(*l, "comm-label-7-1"), nullptr);
  // Without labels the rows hold just an arrow and a numeral under it.
  EXPECT_DOUBLE_EQ(l->row_pitch, 26.89);
}

}  // namespace
}  // namespace tolva::layout
