#include "layout/communication_layout.hpp"
#include "layout/label_measure.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "base/number.hpp"
#include "canvas/numbering.hpp"
#include "canvas/text_metrics.hpp"

namespace tolva::layout {
namespace {

// The header row hangs this far below the top of the content area, leaving room above
// the boxes for the participant numerals and their lead lines.
constexpr double kHeaderDrop = 66;
constexpr double kHeaderHeight = 42;
constexpr double kLaneInset = 12;  // lanes share the content width less this
// Narrower lanes leave a message label a word or two per line: the figure wants another
// orientation or a second sheet.
constexpr double kMinLane = 64;
constexpr double kMinBoxWidth = 52;
constexpr double kBoxGap = 8;  // between neighbouring participant boxes at the least
constexpr double kPadding = 12;
constexpr double kHeaderLabelLimit = 38;
// A numeral sits beside the end of its lead line, which rises (or drops) at a slope of 2
// from the element it names, as on the other figures.
constexpr double kLeaderRun = 6;
constexpr double kLeaderRise = 12;
constexpr double kNumeralGap = 2;  // between the lead line's end and the numeral
// Message labels keep this far from the lifelines around them and sit this far above
// their arrow.
constexpr double kLabelInset = 8;
constexpr double kLabelLift = 3;
constexpr double kMinLabelWidth = 24;
// A message to its own sender: a loop this wide and high beside the lifeline.
constexpr double kLoopWidth = 24;
constexpr double kLoopHeight = 16;
constexpr double kLoopLabelGap = 6;
// Rows: clear space between one row's numeral and the next row's label, and between the
// header and the first label. Lifelines end this far below the last arrow, just under its
// numeral.
constexpr double kRowGap = 8;
constexpr double kFirstRowGap = 14;
constexpr double kLifelineTail = 25;
constexpr double kEmptyLifeline = 36;
constexpr double kFigureClearance = 8;

double numeral_drop() { return kLeaderRise + line_height() / 2; }

void add_text(CommunicationLayout& layout, std::string name, std::string text, double x,
              double y, bool bold, Rect extent) {
  layout.extents.push_back(TextExtent{name, extent.x, extent.y, extent.w, extent.h});
  layout.texts.push_back(LayoutText{std::move(name), std::move(text), x, y, bold});
}

// A numeral at the far end of a lead line from `at`, which runs outwards by `side` (+1
// right, -1 left) and up (`up`) or down; the numeral is centred on the line's end.
void place_numeral(CommunicationLayout& layout, const std::string& text_name,
                   const std::string& leader_name, const std::string& numeral, canvas::Point at,
                   double side, bool up) {
  const double lh = line_height();
  const canvas::Point end{at.x + side * kLeaderRun, at.y + (up ? kLeaderRise : -kLeaderRise)};
  layout.leaders.push_back(LayoutPath{leader_name, {at, end}});
  const double w = bold_width_of(numeral);
  const double x = side > 0 ? end.x + kNumeralGap : end.x - kNumeralGap - w;
  const double y = end.y - lh / 2;
  add_text(layout, text_name, numeral, x, y + descent(), true, Rect{x, y, w, lh});
}

struct Lanes {
  std::vector<double> centres;
  std::map<std::string, std::size_t, std::less<>> index;
  double lane = 0;
};

std::string paper_words(canvas::Paper paper) {
  switch (paper) {
    case canvas::Paper::LetterPortrait: return "letter portrait";
    case canvas::Paper::LetterLandscape: return "letter landscape";
    case canvas::Paper::A4Portrait: return "A4 portrait";
    case canvas::Paper::A4Landscape: return "A4 landscape";
  }
  return "this paper";
}

canvas::Paper turned(canvas::Paper paper) {
  switch (paper) {
    case canvas::Paper::LetterPortrait: return canvas::Paper::LetterLandscape;
    case canvas::Paper::LetterLandscape: return canvas::Paper::LetterPortrait;
    case canvas::Paper::A4Portrait: return canvas::Paper::A4Landscape;
    case canvas::Paper::A4Landscape: return canvas::Paper::A4Portrait;
  }
  return paper;
}

std::size_t lanes_that_fit(canvas::Paper paper) {
  return static_cast<std::size_t>((content_area(paper).w - kLaneInset) / kMinLane);
}

std::string too_many_participants(std::size_t n, canvas::Paper paper) {
  std::string out = fmt::format("communication figure has {} participants but {} fits at most {}",
                                n, paper_words(paper), lanes_that_fit(paper));
  const canvas::Paper other = turned(paper);
  if (lanes_that_fit(other) >= n) {
    out += fmt::format("; {} fits {}: set orientation=\"{}\" on the slide", paper_words(other),
                       lanes_that_fit(other),
                       content_area(other).w > content_area(paper).w ? "landscape" : "portrait");
  } else {
    out += "; split the participants over two figures";
  }
  return out;
}

std::expected<Lanes, std::string> place_participants(
    CommunicationLayout& layout, const Rect& area, double header_bottom, canvas::Paper paper,
    const std::vector<tolvaml::Participant>& participants) {
  const double lh = line_height();
  const double d = descent();
  const std::size_t n = participants.size();
  const double lane = (area.w - kLaneInset) / static_cast<double>(n);
  if (n > 1 && lane < kMinLane) return std::unexpected(too_many_participants(n, paper));
  const double c0 = area.x + lane / 2;
  const double header_top = header_bottom + kHeaderHeight;
  Lanes lanes;
  lanes.lane = lane;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& p = participants[i];
    const double c = n == 1 ? area.x + area.w / 2
                            : c0 + static_cast<double>(i) * ((area.x + area.w - lane / 2) - c0) /
                                       static_cast<double>(n - 1);
    const double w = std::min(std::max(width_of(p.label) + 2 * kPadding, kMinBoxWidth),
                              n == 1 ? lane : lane - kBoxGap);
    layout.participant_boxes.push_back(
        PositionedBox{"participant-box-" + p.id, c - w / 2, header_bottom, w, kHeaderHeight});

    const auto lines = layout_lines(p.label, w - kPadding);
    const double m = static_cast<double>(lines.size());
    if (m * lh > kHeaderLabelLimit) {
      return std::unexpected(fmt::format(
          "participant '{}' label needs {} lines in its lane; shorten the participant label to "
          "fit the communication header",
          p.id, lines.size()));
    }
    const double top = header_bottom + (m * lh + kHeaderHeight) / 2;
    for (std::size_t k = 1; k <= lines.size(); ++k) {
      const double wk = width_of(lines[k - 1]);
      const double y = top - static_cast<double>(k) * lh;
      add_text(layout, fmt::format("participant-label-{}-{}", p.id, k), lines[k - 1], c - wk / 2,
               y + d, false, Rect{c - wk / 2, y, wk, lh});
    }
    place_numeral(layout, "participant-ref-" + p.id, "participant-leader-" + p.id, p.id,
                  {c + w / 4, header_top}, 1, true);
    lanes.index.emplace(p.id, i);
    lanes.centres.push_back(c);
  }
  return lanes;
}

// Where one message goes within its row, before the row's height is known.
struct MessagePlan {
  std::string name;
  std::size_t from = 0, to = 0;
  bool reply = false;
  std::vector<std::string> lines;
  double label_left = 0, label_right = 0;  // the room the label is set in
  double side = 1;                         // the side of a loop and its label
  double above = 0;                        // height the row needs above its arrow
};

MessagePlan plan_message(const Lanes& lanes, const Rect& area, std::string name,
                         std::size_t from, std::size_t to,
                         const std::optional<std::string>& label, bool reply) {
  const double lh = line_height();
  MessagePlan plan{std::move(name), from, to, reply, {}, 0, 0, 1, 0};
  const auto& cs = lanes.centres;
  const double a = cs[from];
  if (from == to) {
    // Loops go right, but the last lane's go left, into the figure.
    plan.side = cs.size() > 1 && from + 1 == cs.size() ? -1 : 1;
    const double near = a + plan.side * (kLoopWidth + kLoopLabelGap);
    double far = area.x + area.w;
    if (plan.side > 0 && from + 1 < cs.size()) far = cs[from + 1] - kLabelInset;
    if (plan.side < 0) far = from > 0 ? cs[from - 1] + kLabelInset : area.x;
    plan.label_left = std::min(near, far);
    plan.label_right = std::max(near, far);
  } else {
    // The label keeps to the gap beside the sender, so it never crosses a lifeline.
    const double next = cs[to > from ? from + 1 : from - 1];
    plan.label_left = std::min(a, next) + kLabelInset;
    plan.label_right = std::max(a, next) - kLabelInset;
  }
  const double room = std::max(plan.label_right - plan.label_left, kMinLabelWidth);
  plan.lines = layout_lines(label.value_or(""), room);
  const double block = static_cast<double>(plan.lines.size()) * lh;
  plan.above = plan.lines.empty() ? 0 : block + kLabelLift;
  if (from == to) plan.above = std::max(plan.above, kLoopHeight);
  return plan;
}

void place_message(CommunicationLayout& layout, const Lanes& lanes, const MessagePlan& plan,
                   double y) {
  const double lh = line_height();
  const double d = descent();
  const double a = lanes.centres[plan.from];
  const double b = lanes.centres[plan.to];
  const bool loop = plan.from == plan.to;
  if (loop) {
    const double x = a + plan.side * kLoopWidth;
    layout.arrows.push_back(LayoutPath{
        "comm-msg-" + plan.name, {{a, y + kLoopHeight}, {x, y + kLoopHeight}, {x, y}, {a, y}}});
  } else {
    layout.arrows.push_back(LayoutPath{"comm-msg-" + plan.name, {{a, y}, {b, y}}});
  }
  layout.replies.push_back(plan.reply);

  const double n = static_cast<double>(plan.lines.size());
  const double centre = (plan.label_left + plan.label_right) / 2;
  for (std::size_t k = 1; k <= plan.lines.size(); ++k) {
    const auto& line = plan.lines[k - 1];
    if (line.empty()) continue;
    const double wk = width_of(line);
    // Beside a loop the lines start at the loop; between lifelines they are centred.
    const double x = !loop           ? centre - wk / 2
                     : plan.side > 0 ? plan.label_left
                                     : plan.label_right - wk;
    const double ly = y + kLabelLift + (n - static_cast<double>(k)) * lh;
    add_text(layout, fmt::format("comm-label-{}-{}", plan.name, k), line, x, ly + d, false,
             Rect{x, ly, wk, lh});
  }

  if (loop) {
    place_numeral(layout, "comm-number-" + plan.name, "comm-leader-" + plan.name, plan.name,
                  {a + plan.side * kLoopWidth / 2, y}, plan.side, false);
  } else {
    // Numeral and lead line centred together under the label.
    const double w = bold_width_of(plan.name) + kLeaderRun + kNumeralGap;
    place_numeral(layout, "comm-number-" + plan.name, "comm-leader-" + plan.name, plan.name,
                  {centre - w / 2, y}, 1, false);
  }
}

}  // namespace

std::string message_name(const tolvaml::Message& message, std::size_t index) {
  return message.id.empty() ? fmt::format("index-{}", index) : message.id;
}

std::expected<CommunicationLayout, std::string> layout_communication(
    const SemanticDocument& document) {
  if (!document.communication) {
    return std::unexpected("communication layout requires a communication document");
  }
  if (document.participants.empty()) {
    return std::unexpected("communication layout requires at least one participant");
  }
  CommunicationLayout layout;
  const Rect area = content_area(document.paper);
  layout.content_area = area;
  const double header_bottom = area.y + area.h - kHeaderDrop;
  const double floor =
      base::round2(canvas::figure_number_top(document.paper) + kFigureClearance);
  auto lanes = place_participants(layout, area, header_bottom, document.paper,
                                  document.participants);
  if (!lanes) return std::unexpected(lanes.error());

  std::vector<MessagePlan> plans;
  plans.reserve(document.messages.size());
  double above = 0;
  for (std::size_t i = 0; i < document.messages.size(); ++i) {
    const auto& m = document.messages[i];
    const auto from = lanes->index.find(m.from);
    if (from == lanes->index.end()) {
      return std::unexpected(fmt::format("message references unknown participant '{}'", m.from));
    }
    const auto to = lanes->index.find(m.to);
    if (to == lanes->index.end()) {
      return std::unexpected(fmt::format("message references unknown participant '{}'", m.to));
    }
    plans.push_back(plan_message(*lanes, area, message_name(m, i + 1), from->second, to->second,
                                 m.label, m.kind == tolvaml::MessageKind::Reply));
    above = std::max(above, plans.back().above);
  }

  // Every row as tall as the tallest, so equal steps down the sheet are equal steps in time.
  const double pitch = base::round2(above + numeral_drop() + kRowGap);
  layout.row_pitch = plans.empty() ? 0 : pitch;
  const double first = base::round2(header_bottom - kFirstRowGap - above);
  const double last = first - pitch * static_cast<double>(plans.empty() ? 0 : plans.size() - 1);
  const double lifeline_end = plans.empty() ? header_bottom - kEmptyLifeline : last - kLifelineTail;
  if (lifeline_end < floor) {
    return std::unexpected(fmt::format(
        "communication messages exceed available vertical space: {} messages take {} pt below "
        "the header and {} leaves {} pt; split them over two figures or shorten the longest "
        "label",
        plans.size(), base::format_shortest(base::round2(header_bottom - lifeline_end)),
        paper_words(document.paper), base::format_shortest(base::round2(header_bottom - floor))));
  }
  for (std::size_t i = 0; i < plans.size(); ++i) {
    place_message(layout, *lanes, plans[i], first - pitch * static_cast<double>(i));
  }
  for (std::size_t i = 0; i < document.participants.size(); ++i) {
    const double c = lanes->centres[i];
    layout.lifelines.push_back(LayoutPath{"lifeline-" + document.participants[i].id,
                                          {{c, header_bottom}, {c, lifeline_end}}});
  }
  return layout;
}

}  // namespace tolva::layout
