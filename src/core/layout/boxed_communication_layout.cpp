#include "layout/boxed_communication_layout.hpp"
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

// Heights below the top of the content area (letter portrait: header 660 to 702, first
// arrow at 586). Lifelines and message boxes end this far above the figure label, which
// sits centred under the middle lane.
constexpr double kHeaderDrop = 60;
constexpr double kHeaderHeight = 42;
constexpr double kFirstArrowDrop = 134;
constexpr double kFigureClearance = 8;
constexpr double kLaneInset = 12;   // lanes share the content width less this
constexpr double kMinBoxWidth = 52;
constexpr double kPadding = 12;
constexpr double kHeaderLabelLimit = 38;
constexpr double kMessageGap = 8;

void add_text(BoxedCommunicationLayout& layout, std::string name, std::string text, double x,
              double y, bool bold, Rect extent) {
  layout.extents.push_back(TextExtent{name, extent.x, extent.y, extent.w, extent.h});
  layout.texts.push_back(LayoutText{std::move(name), std::move(text), x, y, bold});
}

using LaneMap = std::map<std::string, double, std::less<>>;

// Fixed heights of one sheet, from its content area.
struct Frame {
  Rect area;
  double floor = 0;  // no lifeline or message box reaches below this
  double header_bottom() const { return area.y + area.h - kHeaderDrop; }
  double first_arrow() const { return area.y + area.h - kFirstArrowDrop; }
  double lowest() const { return floor; }
};

std::expected<LaneMap, std::string> place_participants(
    BoxedCommunicationLayout& layout, const Frame& frame,
    const std::vector<tolvaml::Participant>& participants) {
  const double lh = line_height();
  const double d = descent();
  const std::size_t n = participants.size();
  const Rect& area = frame.area;
  const double lanes_w = area.w - kLaneInset;
  const double lane =
      n == 1 ? lanes_w : std::max(lanes_w / static_cast<double>(n), kMinBoxWidth);
  const double c0 = area.x + lane / 2;
  const double header_bottom = frame.header_bottom();
  LaneMap lanes;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& p = participants[i];
    // With many participants the lanes overlap rather than run off the page.
    const double c = n == 1 ? area.x + area.w / 2
                            : c0 + static_cast<double>(i) * ((area.x + area.w - lane / 2) - c0) /
                                       static_cast<double>(n - 1);
    const double w = std::min(
        std::max(width_of(p.label + " ") + width_of(p.id) + kPadding, kMinBoxWidth), lane);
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

    // Centred over the box, 2 pt above its top edge.
    const double nw = bold_width_of(p.id);
    const double ny = header_bottom + kHeaderHeight + 2;
    add_text(layout, "participant-ref-" + p.id, p.id, c - nw / 2, ny + d, true,
             Rect{c - nw / 2, ny, nw, lh});
    lanes.emplace(p.id, c);
    layout.lifelines.push_back(
        LayoutPath{"lifeline-" + p.id, {{c, header_bottom - 1}, {c, frame.lowest()}}});
  }
  return lanes;
}

struct MessageGeometry {
  std::vector<std::string> lines;
  double name_width = 0;
  double bw = 0, bh = 0;
  double bx0 = 0, bx1 = 0;
  double lo = 0, hi = 0;
  double clearance = 0;
};

MessageGeometry measure_message(double a, double b, const std::string& name,
                                const std::optional<std::string>& label) {
  const double lh = line_height();
  MessageGeometry g;
  const double span = std::max(std::abs(b - a) - 24, kMinBoxWidth);
  g.lines = layout_lines(label.value_or(""), std::max(span - kPadding, 10.0));
  double widest = 0;
  for (const auto& line : g.lines) widest = std::max(widest, width_of(line));
  g.name_width = bold_width_of(name);
  g.bw = std::min(span, std::max(std::max(g.name_width, widest) + kPadding, kMinBoxWidth));
  g.lo = std::min(a, b);
  g.hi = std::max(a, b);
  double centre = (a + b) / 2;
  const double first = g.lo + 12 + g.bw / 2;
  const double last = g.hi - 12 - g.bw / 2;
  if (first <= last) centre = std::clamp(centre, first, last);
  g.bx0 = centre - g.bw / 2;
  g.bx1 = g.bx0 + g.bw;
  const double n = static_cast<double>(g.lines.size());
  g.bh = lh + 6 + (g.lines.empty() ? 0 : n * lh + 2) + 6;
  // The box is centred on the arrow and the numeral straddles the box's top edge.
  g.clearance = lh / 2 + 1 + g.bh / 2;
  return g;
}

struct PlacedMessage {
  double lo, hi, bx0, bx1, y, box_bottom;
};

// As high as the messages placed before allow: below any box it would overlap, below any
// box its arrow would otherwise run through, with its own box below any arrow that spans
// it, and below any arrow whose span it shares.
std::expected<double, std::string> find_message_slot(const Frame& frame,
                                                     const std::vector<PlacedMessage>& placed,
                                                     const MessageGeometry& g) {
  double y = frame.first_arrow();
  for (const auto& p : placed) {
    if (p.bx0 <= g.bx1 && p.bx1 >= g.bx0) {
      y = std::min(y, p.box_bottom - kMessageGap - g.clearance);
    }
    if (p.bx0 <= g.hi && p.bx1 >= g.lo) y = std::min(y, p.box_bottom - kMessageGap);
    if (p.lo <= g.bx1 && p.hi >= g.bx0) {
      y = std::min(y, p.y - kMessageGap - g.clearance);
    } else if (p.lo <= g.hi && p.hi >= g.lo) {
      y = std::min(y, p.y - kMessageGap);
    }
  }
  if (y - g.bh / 2 < frame.lowest()) {
    return std::unexpected("communication messages exceed available vertical space");
  }
  return y;
}

void place_message(BoxedCommunicationLayout& layout, double y, double a, double b,
                   const std::string& name, const MessageGeometry& g) {
  const double lh = line_height();
  const double d = descent();
  layout.arrows.push_back(LayoutPath{"comm-msg-" + name, {{a, y}, {b, y}}});
  const double top = y + g.bh / 2;
  const double bottom = y - g.bh / 2;
  layout.message_boxes.push_back(PositionedBox{"comm-box-" + name, g.bx0, bottom, g.bw, g.bh});

  // The numeral sits on the box's top edge over a white backing.
  const double ny = top - lh / 2;
  add_text(layout, "comm-number-" + name, name, g.bx0 + 6, ny + d, true,
           Rect{g.bx0 + 6, ny, g.name_width, lh});
  layout.backings.push_back(BackingRect{g.bx0 + 4, ny - 1, g.name_width + 4, lh + 2});

  const double n = static_cast<double>(g.lines.size());
  const double avail = std::max(0.0, (top - 6) - (bottom + 6) - n * lh);
  const double t = bottom + 6 + avail / 2 + n * lh;
  for (std::size_t k = 1; k <= g.lines.size(); ++k) {
    const auto& line = g.lines[k - 1];
    if (line.empty()) continue;
    const double wk = width_of(line);
    const double x = g.bx0 + (g.bw - wk) / 2;
    const double ly = t - static_cast<double>(k) * lh;
    add_text(layout, fmt::format("comm-label-{}-{}", name, k), line, x, ly + d, false,
             Rect{x, ly, wk, lh});
  }
}

}  // namespace

std::expected<BoxedCommunicationLayout, std::string> layout_boxed_communication(
    const SemanticDocument& document) {
  if (!document.communication) {
    return std::unexpected("communication layout requires a communication document");
  }
  if (document.participants.empty()) {
    return std::unexpected("communication layout requires at least one participant");
  }
  BoxedCommunicationLayout layout;
  const Frame frame{content_area(document.paper),
                    base::round2(canvas::figure_number_top(document.paper) + kFigureClearance)};
  layout.content_area = frame.area;
  auto lanes = place_participants(layout, frame, document.participants);
  if (!lanes) return std::unexpected(lanes.error());

  std::vector<PlacedMessage> placed;
  placed.reserve(document.messages.size());
  for (std::size_t i = 0; i < document.messages.size(); ++i) {
    const auto& m = document.messages[i];
    const std::string name = message_name(m, i + 1);
    const auto from = lanes->find(m.from);
    if (from == lanes->end()) {
      return std::unexpected(fmt::format("message references unknown participant '{}'", m.from));
    }
    const auto to = lanes->find(m.to);
    if (to == lanes->end()) {
      return std::unexpected(fmt::format("message references unknown participant '{}'", m.to));
    }
    const double a = from->second;
    const double b = to->second;
    if (std::abs(a - b) < 0.000001) {
      return std::unexpected(fmt::format("self-directed message '{}' is not supported yet", name));
    }
    const auto g = measure_message(a, b, name, m.label);
    const auto y = find_message_slot(frame, placed, g);
    if (!y) return std::unexpected(y.error());
    placed.push_back(PlacedMessage{g.lo, g.hi, g.bx0, g.bx1, *y, *y - g.bh / 2});
    place_message(layout, *y, a, b, name, g);
  }
  return layout;
}

}  // namespace tolva::layout
