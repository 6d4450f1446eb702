#include "layout/block_layout.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "base/number.hpp"
#include "canvas/numbering.hpp"
#include "layout/label_measure.hpp"
#include "layout/method_layout.hpp"

namespace tolva::layout {
namespace {

using tolvaml::Block;
using tolvaml::BlockShape;
using tolvaml::Flow;

// Leaves share one size per container side so rows and columns line up as drafters draw
// them; text wraps beyond the widest leaf.
constexpr double kLeafMinW = 64;
constexpr double kColumnLeafMinW = 108;
constexpr double kLeafMaxW = 180;
constexpr double kRowLeafMaxW = 100;  // a row's labels wrap sooner: width is what rows lack
constexpr double kLeafMinH = 40;
constexpr double kTextPad = 16;
// Round outlines lose their corners to the text; these grow them so the text stays inside.
constexpr double kRoundGrowW = 1.35;
constexpr double kRoundGrowH = 1.45;
constexpr double kCylinderCap = 12;
// Room for an arrowhead and a clear stretch of link between stacked blocks.
constexpr double kColumnGap = 40;
constexpr double kRowGap = 24;
// Container padding; the top also holds the label line.
constexpr double kPad = 12;
constexpr double kLabelInset = 6;
// The lead line runs up and to the right to the numeral: from the right outline of a block
// in a column, from the top outline of a block in a row (its sides hold the links).
constexpr double kLeadDx = 16;
constexpr double kLeadDy = 10;
constexpr double kLeadDrop = 12;     // below the block's top where the lead line starts
constexpr double kAboveInset = 14;   // left of the right edge where a top lead line starts
constexpr double kAboveDx = 8;
constexpr double kAboveDy = 12;
constexpr double kNumeralGap = 2;    // between the lead line's end and the numeral
constexpr double kFigureClearance = 10;

struct Placed {
  const Block* block = nullptr;
  double x = 0, y = 0, w = 0, h = 0;
  std::vector<Placed> children;
  Flow flow = Flow::Down;
  bool numeral_above = false;  // set by the container
  double right() const { return x + w; }
  double bottom() const { return y + h; }
};

// How far a block's numeral reaches right of its right edge, and above its top.
double numeral_reach(const Placed& p) {
  const double nw = bold_width_of(p.block->id);
  if (p.numeral_above) return std::max(0.0, kAboveDx - kAboveInset + kNumeralGap + nw + 2);
  return kLeadDx + kNumeralGap + nw + 2;
}
double numeral_rise(const Placed& p) {
  if (p.numeral_above) return kAboveDy + line_height() / 2 + 1;
  return kLeadDy - kLeadDrop + line_height() / 2 + 1;
}

bool round(BlockShape s) { return s == BlockShape::Ellipse || s == BlockShape::Cloud; }

// A leaf sized to its label.
Placed measure_leaf(const Block& b, bool in_row) {
  const double max_w = in_row ? kRowLeafMaxW : kLeafMaxW;
  const auto lines = layout_lines(b.label.value_or(""), max_w - kTextPad);
  double widest = 0;
  for (const auto& l : lines) widest = std::max(widest, width_of(l));
  // A single word longer than the limit widens its block rather than break.
  double w = std::max(widest + kTextPad, in_row ? kLeafMinW : kColumnLeafMinW);
  double h = std::max(kLeafMinH, static_cast<double>(lines.size()) * line_height() + 18);
  if (round(b.shape)) {
    w = std::ceil(w * kRoundGrowW);
    h = std::ceil(h * kRoundGrowH);
  }
  if (b.shape == BlockShape::Cylinder) h += kCylinderCap;
  return Placed{&b, 0, 0, w, h, {}, Flow::Down};
}

double label_end(const Block& b) { return kLabelInset + width_of(b.label.value_or("")) + 2; }

// Sizes every block (positions relative to their container), containers around their
// children. Leaves of one container share a width in a column and a height in a row.
Placed measure(const Block& b, Flow inherited) {
  if (b.children.empty()) return measure_leaf(b, inherited == Flow::Right);
  Placed p{&b, 0, 0, 0, 0, {}, b.flow.value_or(inherited)};
  const bool column = p.flow == Flow::Down;
  double shared = 0;
  for (const auto& c : b.children) {
    p.children.push_back(measure(c, p.flow));
    p.children.back().numeral_above = !column;
    const auto& m = p.children.back();
    if (m.children.empty() && !round(c.shape)) shared = std::max(shared, column ? m.w : m.h);
  }
  for (auto& m : p.children) {
    if (!m.children.empty() || round(m.block->shape)) continue;
    if (column) {
      m.w = shared;
    } else if (m.block->shape != BlockShape::Cylinder) {
      m.h = shared;
    }
  }
  const double lh = line_height();
  double rise = 0;
  for (const auto& m : p.children) rise = std::max(rise, numeral_rise(m));
  const double top = kLabelInset + (b.label ? lh + 6 : 0) + rise + 4;
  if (column) {
    // Children centred on one axis, the container centred on it too, so links between
    // them and on to the container's neighbours run straight.
    double half = 0, y = top;
    for (auto& m : p.children) {
      half = std::max({half, m.w / 2 + kPad, m.w / 2 + numeral_reach(m) + 6});
      m.y = y;
      y += m.h + kColumnGap;
    }
    // Links enter the children's tops within their middle halves: the label, top left,
    // ends before the widest child's middle half begins.
    double widest = 0;
    for (const auto& m : p.children) widest = std::max(widest, m.w);
    if (b.label) half = std::max(half, label_end(b) + 4 + widest / 4);
    half = std::ceil(half);
    for (auto& m : p.children) m.x = half - m.w / 2;
    p.w = 2 * half;
    p.h = y - kColumnGap + kPad;
  } else {
    double tallest = 0, x = kPad;
    for (const auto& m : p.children) tallest = std::max(tallest, m.h);
    // The label, top left, ends before the first child's middle half, where links enter.
    if (b.label) x = std::max(x, std::ceil(label_end(b) + 4 - p.children.front().w / 4));
    for (std::size_t i = 0; i < p.children.size(); ++i) {
      auto& m = p.children[i];
      m.x = x;
      m.y = top + (tallest - m.h) / 2;
      x += m.w + std::max(kRowGap, numeral_reach(m) + 6);
    }
    p.w = p.children.back().right() + std::max(kPad, numeral_reach(p.children.back()) + 4);
    p.h = top + tallest + kPad;
  }
  if (b.label) p.w = std::max(p.w, width_of(*b.label) + 2 * kLabelInset + 4);
  p.w = std::ceil(p.w);
  p.h = std::ceil(p.h);
  return p;
}


// Children hold positions relative to their container; this makes them absolute.
void make_absolute(Placed& p) {
  for (auto& c : p.children) {
    c.x += p.x;
    c.y += p.y;
    make_absolute(c);
  }
}

struct Bounds {
  double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
  void add(double x, double y, double w, double h) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x + w);
    y1 = std::max(y1, y + h);
  }
};

// Clouds are drawn on their ellipse, so lead lines of both start on it.
double round_scale(const Placed&) { return 1.0; }

// The lead line: from the outline to the numeral's left end.
std::pair<canvas::Point, canvas::Point> lead_line(const Placed& p) {
  const double a = p.w / 2, b = p.h / 2;
  if (p.numeral_above) {
    const double x = p.x + p.w - std::min(kAboveInset, p.w / 4);
    double y = p.y;
    if (round(p.block->shape)) {
      const double dx = (x - (p.x + a)) / a;
      y = p.y + b - round_scale(p) * b * std::sqrt(std::max(0.0, 1 - dx * dx));
    }
    return {{x, y}, {x + kAboveDx, p.y - kAboveDy}};
  }
  const double y = p.y + std::min(kLeadDrop, p.h / 3);
  double x = p.x + p.w;
  if (round(p.block->shape)) {
    const double dy = (y - (p.y + b)) / b;
    x = p.x + a + round_scale(p) * a * std::sqrt(std::max(0.0, 1 - dy * dy));
  }
  return {{x, y}, {p.x + p.w + kLeadDx, y - kLeadDy}};
}

struct Emitter {
  std::vector<canvas::Element> containers, leaves, leads, numerals;
  Bounds bounds;

  void emit(const Placed& p) {
    const Block& b = *p.block;
    if (!p.children.empty()) {
      canvas::BoxShape box;
      box.x = p.x, box.y = p.y, box.w = p.w, box.h = p.h;
      box.label = b.label;
      box.label_align = canvas::Align::Start;
      box.label_valign = canvas::VAlign::Top;
      box.label_align_explicit = box.label_valign_explicit = true;
      containers.push_back({b.id, box});
    } else if (round(b.shape)) {
      canvas::EllipseShape e;
      e.x = p.x, e.y = p.y, e.w = p.w, e.h = p.h;
      e.label = b.label;
      leaves.push_back({b.id, e});
    } else {
      canvas::BoxShape box;
      box.x = p.x, box.y = p.y, box.w = p.w, box.h = p.h;
      box.label = b.label;
      box.label_align = canvas::Align::Middle;
      box.label_valign = canvas::VAlign::Middle;
      box.label_align_explicit = box.label_valign_explicit = true;
      leaves.push_back({b.id, box});
    }
    bounds.add(p.x, p.y, p.w, p.h);
    const auto [s, e] = lead_line(p);
    canvas::ConnectorShape lead;
    lead.points = {s, e};
    leads.push_back({block_lead_id(b.id), lead});
    const double lh = line_height();
    const double nw = bold_width_of(b.id);
    canvas::TextShape t;
    t.x = e.x + kNumeralGap;
    t.y = e.y + lh / 2 - descent();
    t.text = b.id;
    t.bold = true;
    numerals.push_back({block_numeral_id(b.id), t});
    bounds.add(t.x, e.y - lh / 2, nw, lh);
    for (const auto& c : p.children) emit(c);
  }
};

void shift(std::vector<canvas::Element>& elements, double dx, double dy) {
  for (auto& e : elements) {
    std::visit(
        [&](auto& s) {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, canvas::ConnectorShape>) {
            for (auto& pt : s.points) pt = {base::round2(pt.x + dx), base::round2(pt.y + dy)};
          } else if constexpr (requires { s.x; s.y; }) {
            s.x = base::round2(s.x + dx);
            s.y = base::round2(s.y + dy);
          }
        },
        e.shape);
  }
}

std::string fit_advice(const tolvaml::BlockSlide& slide, bool too_wide) {
  const bool portrait = slide.paper == canvas::Paper::LetterPortrait ||
                        slide.paper == canvas::Paper::A4Portrait;
  std::vector<std::string> ways{"use fewer blocks", "split the figure across two slides"};
  if (too_wide && portrait) ways.insert(ways.begin() + 1, "orientation=\"landscape\"");
  if (!too_wide && !portrait) ways.insert(ways.begin() + 1, "orientation=\"portrait\"");
  const Flow flow = slide.flow.value_or(Flow::Down);
  if (too_wide && flow == Flow::Right) ways.insert(ways.begin() + 1, "flow=\"down\"");
  if (!too_wide && flow == Flow::Down) ways.insert(ways.begin() + 1, "flow=\"right\"");
  return fmt::format("{}", fmt::join(ways, ", "));
}

}  // namespace

std::string block_numeral_id(std::string_view block_id) {
  return fmt::format("_layout-ref-{}", block_id);
}
std::string block_lead_id(std::string_view block_id) {
  return fmt::format("_layout-lead-{}", block_id);
}
std::string block_link_id(std::size_t index) { return fmt::format("_layout-link-{}", index); }
std::string block_link_label_id(std::size_t index) {
  return fmt::format("_layout-link-label-{}", index);
}

std::expected<std::vector<canvas::Element>, std::string> layout_blocks(
    const tolvaml::BlockSlide& slide) {
  // The slide is a container without an outline.
  Block top;
  top.children = slide.blocks;
  top.id = "figure";
  Placed figure = measure(top, slide.flow.value_or(Flow::Down));
  figure.x = figure.y = 0;
  make_absolute(figure);

  Emitter emitter;
  for (const auto& c : figure.children) emitter.emit(c);
  const Bounds& b = emitter.bounds;

  const Rect area = content_area(slide.paper);
  const double page_h = canvas::page_size(slide.paper).height;
  const double top_y = page_h - (area.y + area.h);
  const double floor_y = page_h - canvas::figure_number_top(slide.paper) - kFigureClearance;
  const double w = b.x1 - b.x0, h = b.y1 - b.y0;
  const double room_h = floor_y - top_y;
  if (w > area.w + 0.01 || h > room_h + 0.01) {
    const bool too_wide = w > area.w + 0.01;
    return std::unexpected(fmt::format(
        "block diagram needs {} x {} pt but the content area holds {} x {} pt; {}",
        base::format_fixed(w, 0), base::format_fixed(h, 0), base::format_fixed(area.w, 0),
        base::format_fixed(room_h, 0), fit_advice(slide, too_wide)));
  }
  const double dx = std::round(area.x + (area.w - w) / 2 - b.x0);
  const double dy = std::round(top_y + (room_h - h) / 2 - b.y0);

  std::vector<canvas::Element> out;
  for (auto* group : {&emitter.containers, &emitter.leaves}) {
    shift(*group, dx, dy);
    for (auto& e : *group) out.push_back(std::move(e));
  }
  std::map<std::string, Rect, std::less<>> rects;
  for (const auto& e : out) {
    std::visit(
        [&](const auto& s) {
          if constexpr (requires { s.w; s.h; }) rects.emplace(e.id, Rect{s.x, s.y, s.w, s.h});
        },
        e.shape);
  }
  for (std::size_t i = 0; i < slide.links.size(); ++i) {
    const auto& l = slide.links[i];
    canvas::ConnectShape c;
    c.from = l.from;
    c.to = l.to;
    // Blocks in different rows meet through the gap between the rows, whatever their
    // horizontal offset: a side-to-side link would cut through the blocks beside them.
    const auto a = rects.find(l.from), z = rects.find(l.to);
    if (a != rects.end() && z != rects.end()) {
      const Rect& p = a->second;
      const Rect& q = z->second;
      if (p.y + p.h <= q.y) {
        c.from = l.from + "@bottom", c.to = l.to + "@top";
      } else if (q.y + q.h <= p.y) {
        c.from = l.from + "@top", c.to = l.to + "@bottom";
      }
    }
    c.arrow_end = l.arrow == tolvaml::LinkArrow::End || l.arrow == tolvaml::LinkArrow::Both;
    c.arrow_start = l.arrow == tolvaml::LinkArrow::Start || l.arrow == tolvaml::LinkArrow::Both;
    out.push_back({block_link_id(i + 1), c});
  }
  for (auto* group : {&emitter.leads, &emitter.numerals}) {
    shift(*group, dx, dy);
    for (auto& e : *group) out.push_back(std::move(e));
  }
  return out;
}

}  // namespace tolva::layout
