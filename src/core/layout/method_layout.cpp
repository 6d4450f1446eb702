#include "layout/method_layout.hpp"
#include "layout/label_measure.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "base/number.hpp"
#include "base/text.hpp"
#include "canvas/text_metrics.hpp"

namespace tolva::layout {
namespace {

constexpr double kGap = 20;          // between stacked boxes and below the diamond
constexpr double kTextPadding = 24;  // horizontal padding of a step box
constexpr double kMinStepWidth = 220;
constexpr double kNumeralGap = 7.2;

const canvas::TextMetrics& bold_metrics() {
  static const canvas::TextMetrics metrics = canvas::text_metrics(true, 12);
  return metrics;
}

void add_text(MethodLayout& layout, std::string name, std::string text, double x, double y,
              bool bold, Rect extent) {
  layout.extents.push_back(TextExtent{name, extent.x, extent.y, extent.w, extent.h});
  layout.texts.push_back(LayoutText{std::move(name), std::move(text), x, y, bold});
}

// Numeral to the upper left of a rectangle, tied to it by a leader that starts inside
// the rectangle, rises at a slope of 2 and runs left.
void place_numeral(MethodLayout& layout, const std::string& id, const Rect& r) {
  const double lh = line_height();
  const double top = r.y + r.h;
  const double rise = std::max(0.0, (top + 7.2) - (top - 6));
  const canvas::Point p0{r.x + 6, top - 6};
  const canvas::Point p1{std::max(r.x + 6 - 0.5 * rise, r.x - 1.2), top + 7.2};
  const canvas::Point p2{r.x - 3.2, top + 7.2};
  const double w = width_of(id);
  const double nx = r.x - w - kNumeralGap;
  const double ny = top + 3.6;
  add_text(layout, "step-number-" + id, id, nx, ny, true, Rect{nx, ny - lh, w, lh});
  layout.leaders.push_back(LayoutPath{"step-leader-" + id, {p0, p1, p2}});
  layout.leader_anchors.push_back(p0);
}

void place_step(MethodLayout& layout, const std::string& id, const Rect& r,
                const StepMeasure& m) {
  const double lh = line_height();
  const double d = descent();
  layout.boxes.push_back(PositionedBox{"step-box-" + id, r.x, r.y, r.w, r.h});
  const double n = static_cast<double>(m.lines.size());
  const double slack = std::max(0.0, r.h - 20 - n * lh);
  const double top = r.y + 10 + slack / 2 + n * lh;
  for (std::size_t i = 0; i < m.lines.size(); ++i) {
    const double k = static_cast<double>(i + 1);
    const double wk = m.line_widths[i];
    const double x = r.x + (r.w - wk) / 2;
    add_text(layout, fmt::format("step-text-{}-{}", id, i + 1), m.lines[i], x,
             top - k * lh + d, false, Rect{x, top - k * lh, wk, lh});
  }
  place_numeral(layout, id, r);
}

const PositionedBox* find_box(const MethodLayout& layout, std::string_view name) {
  for (const auto& b : layout.boxes) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

// A flow from 1 pt below A's bottom centre to 1 pt above B's top centre, with an elbow
// halfway when the centres are not aligned.
std::optional<std::string> connect_boxes(MethodLayout& layout, const std::string& from,
                                         const std::string& to) {
  const PositionedBox* a = find_box(layout, from);
  const PositionedBox* b = find_box(layout, to);
  if (a == nullptr || b == nullptr) return "box id must exist in layout";
  const canvas::Point s{a->x + a->w / 2, a->y - 1};
  const canvas::Point e{b->x + b->w / 2, b->y + b->h + 1};
  LayoutPath flow{fmt::format("step-flow-{}-{}", from, to), {}};
  if (std::abs(s.x - e.x) < 0.01) {
    flow.points = {{e.x, s.y}, {e.x, e.y}};
  } else {
    const double m = (s.y + e.y) / 2;
    flow.points = {s, {s.x, m}, {e.x, m}, e};
  }
  layout.flows.push_back(std::move(flow));
  return std::nullopt;
}

std::string box_name(const tolvaml::Step& step) { return "step-box-" + step.id; }

struct Measured {
  const tolvaml::Step* step;
  StepMeasure measure;
};

std::vector<Measured> measure_all(const std::vector<tolvaml::Step>& steps, double max_width) {
  std::vector<Measured> out;
  out.reserve(steps.size());
  for (const auto& s : steps) out.push_back(Measured{&s, measure_step(s.text, max_width)});
  return out;
}

double widest(const std::vector<Measured>& measured) {
  double w = 0;
  for (const auto& m : measured) w = std::max(w, m.measure.width);
  return w;
}

// Heights plus the gaps between them; 0 for no steps.
double stack_height(const std::vector<Measured>& measured) {
  if (measured.empty()) return 0;
  double h = kGap * static_cast<double>(measured.size() - 1);
  for (const auto& m : measured) h += m.measure.height;
  return h;
}

std::string size_message(double w, double h) {
  return fmt::format("method layout requires {}pt x {}pt but content area allows {}pt x {}pt",
                     base::format_fixed(w, 1), base::format_fixed(h, 1),
                     base::format_fixed(kContentW, 1), base::format_fixed(kContentH, 1));
}

struct Bounds {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
  void add(double x, double y, double w, double h) {
    if (!any) {
      x0 = x, y0 = y, x1 = x + w, y1 = y + h;
      any = true;
      return;
    }
    x0 = std::min(x0, x), y0 = std::min(y0, y);
    x1 = std::max(x1, x + w), y1 = std::max(y1, y + h);
  }
};

// Boxes, extents, the diamond and every text as (x, baseline − LH, width, LH), bold texts
// measured with the bold face.
Bounds content_bounds(const MethodLayout& layout, const Rect& diamond) {
  const double lh = line_height();
  Bounds b;
  for (const auto& box : layout.boxes) b.add(box.x, box.y, box.w, box.h);
  for (const auto& e : layout.extents) b.add(e.x, e.y, e.w, e.h);
  b.add(diamond.x, diamond.y, diamond.w, diamond.h);
  for (const auto& t : layout.texts) {
    const double w =
        canvas::measure_text(t.bold ? bold_metrics() : canvas::label_metrics(), t.text);
    b.add(t.x, t.y - lh, w, lh);
  }
  return b;
}

Rect diamond_of(const LayoutPath& outline) {
  Bounds b;
  for (const auto& p : outline.points) b.add(p.x, p.y, 0, 0);
  return Rect{b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0};
}

void translate(MethodLayout& layout, double dx, double dy) {
  const auto move = [&](canvas::Point& p) { p.x += dx, p.y += dy; };
  for (auto& b : layout.boxes) b.x += dx, b.y += dy;
  for (auto& e : layout.extents) e.x += dx, e.y += dy;
  for (auto& l : layout.leaders) std::ranges::for_each(l.points, move);
  std::ranges::for_each(layout.leader_anchors, move);
  for (auto& t : layout.texts) t.x += dx, t.y += dy;
  for (auto& o : layout.outlines) std::ranges::for_each(o.points, move);
}

struct Split {
  std::vector<tolvaml::Step> pre;
  const tolvaml::Decision* decision = nullptr;
  std::vector<tolvaml::Step> post;
};

std::expected<Split, std::string> split_items(const std::vector<tolvaml::MethodItem>& items) {
  Split s;
  for (const auto& item : items) {
    if (const auto* d = std::get_if<tolvaml::Decision>(&item)) {
      if (s.decision != nullptr) {
        return std::unexpected("method document allows at most one decision");
      }
      s.decision = d;
    } else {
      (s.decision ? s.post : s.pre).push_back(std::get<tolvaml::Step>(item));
    }
  }
  return s;
}

}  // namespace

std::vector<std::string> layout_lines(std::string_view text, double max_width) {
  if (base::is_blank(text)) return {};
  return canvas::wrap_text(text, max_width);
}

StepMeasure measure_step(std::string_view text, double max_width) {
  StepMeasure m;
  m.lines = layout_lines(text, max_width);
  double widest_line = 0;
  for (const auto& line : m.lines) {
    m.line_widths.push_back(width_of(line));
    widest_line = std::max(widest_line, m.line_widths.back());
  }
  m.width = std::clamp(widest_line + kTextPadding, std::min(kMinStepWidth, max_width), max_width);
  m.height = static_cast<double>(m.lines.size()) * line_height() + 20;
  return m;
}

std::expected<MethodLayout, std::string> layout_method(const SemanticDocument& document) {
  if (document.communication) return std::unexpected("method layout requires a method document");
  const bool branching = std::ranges::any_of(document.items, [](const auto& item) {
    return std::holds_alternative<tolvaml::Decision>(item);
  });
  return branching ? layout_branching_method(document) : layout_simple_method(document);
}

std::expected<MethodLayout, std::string> layout_simple_method(const SemanticDocument& document) {
  if (document.communication) return std::unexpected("method layout requires a method document");
  std::vector<tolvaml::Step> steps;
  for (const auto& item : document.items) {
    if (const auto* s = std::get_if<tolvaml::Step>(&item)) steps.push_back(*s);
  }
  if (steps.empty()) return std::unexpected("method document requires at least one step");

  const auto measured = measure_all(steps, kMaxStepWidth);
  const double total = stack_height(measured);
  if (total > kContentH) {
    return std::unexpected(
        fmt::format("method layout requires {}pt vertical space but content area allows {}pt",
                    base::format_fixed(total, 1), base::format_fixed(kContentH, 1)));
  }

  MethodLayout layout;
  double cursor = kContentY + (kContentH + total) / 2;
  for (const auto& m : measured) {
    const Rect r{kContentX + (kContentW - m.measure.width) / 2, cursor - m.measure.height,
                 m.measure.width, m.measure.height};
    place_step(layout, m.step->id, r, m.measure);
    cursor = r.y - kGap;
  }
  for (std::size_t i = 0; i + 1 < layout.boxes.size(); ++i) {
    const auto& a = layout.boxes[i];
    const auto& b = layout.boxes[i + 1];
    const double x = a.x + a.w / 2;
    layout.flows.push_back(LayoutPath{fmt::format("step-flow-{}-{}", a.name, b.name),
                                      {{x, a.y - 1}, {x, b.y + b.h + 1}}});
  }
  return layout;
}

std::expected<MethodLayout, std::string> layout_branching_method(
    const SemanticDocument& document) {
  if (document.communication) return std::unexpected("method layout requires a method document");
  auto split = split_items(document.items);
  if (!split) return std::unexpected(split.error());
  if (split->decision == nullptr) {
    return std::unexpected("branching method layout requires a decision");
  }
  const tolvaml::Decision& decision = *split->decision;
  const std::string& did = decision.id;
  const auto& cont_steps = decision.continue_branch.steps;
  const auto& alt_steps = decision.alternate_branch.steps;
  const double lh = line_height();
  const double d = descent();

  const auto pre = measure_all(split->pre, kMaxStepWidth);
  const auto post = measure_all(split->post, kMaxStepWidth);
  const double max_pre = widest(pre);
  const double max_post = widest(post);
  double max_c = widest(measure_all(cont_steps, kMaxStepWidth));
  double max_a = widest(measure_all(alt_steps, kMaxStepWidth));

  // The numeral column on the left is as wide as the widest numeral and its gap.
  double num_w = width_of(did) + kNumeralGap;
  for (const std::vector<tolvaml::Step>* list :
       {&std::as_const(split->pre), &cont_steps, &alt_steps, &std::as_const(split->post)}) {
    for (const auto& s : *list) num_w = std::max(num_w, width_of(s.id) + kNumeralGap);
  }

  // Side-by-side branch columns share what the numerals and the alternate label leave.
  const double avail =
      std::max(448 - num_w - (width_of(decision.alternate_branch.label) + 6), kMinStepWidth);
  if (avail < max_c + max_a) {
    const double half = std::min(avail / 2, kMaxStepWidth);
    max_c = std::min(max_c, half);
    max_a = std::min(max_a, half);
  }
  const auto cont = measure_all(cont_steps, max_c);
  const auto alt = measure_all(alt_steps, max_a);
  const double cw_c = widest(cont);
  const double cw_a = widest(alt);

  const double prompt_w = width_of(decision.prompt);
  const double d_w = std::max(2 * prompt_w + 24, kMinStepWidth);
  const double d_h = 2 * (lh + 10);

  const double col_w = std::max({max_pre, d_w, cw_c + kGap + cw_a, max_post});
  const double total_w = num_w + col_w;
  const double h_pre = stack_height(pre);
  const double h_c = stack_height(cont);
  const double h_a = stack_height(alt);
  const double h_post = stack_height(post);
  const double total_h = (pre.empty() ? 0 : kGap) + h_pre + d_h + kGap + std::max(h_c, h_a) +
                         (post.empty() ? 0 : kGap) + h_post;
  if (total_h > kContentH || total_w > kContentW) {
    return std::unexpected(size_message(total_w, total_h));
  }

  // Placed in a local frame with the origin at the bottom left, then centred.
  MethodLayout layout;
  double cursor = total_h;
  for (const auto& m : pre) {
    const Rect r{num_w + (col_w - m.measure.width) / 2, cursor - m.measure.height,
                 m.measure.width, m.measure.height};
    place_step(layout, m.step->id, r, m.measure);
    cursor = r.y - kGap;
  }

  const double dx = num_w + (col_w - d_w) / 2;
  const double dy = cursor - d_h;
  const double cx = dx + d_w / 2;
  layout.outlines.push_back(LayoutPath{did,
                                       {{cx, dy + d_h},
                                        {dx + d_w, dy + d_h / 2},
                                        {cx, dy},
                                        {dx, dy + d_h / 2},
                                        {cx, dy + d_h}}});
  const auto add_label = [&](std::string name, const std::string& text, double x, double y) {
    add_text(layout, std::move(name), text, x, y, false, Rect{x, y - d, width_of(text), lh});
  };
  add_label("decision-label-" + did, decision.prompt, dx + (d_w - prompt_w) / 2,
            dy + (d_h - lh) / 2 + d);
  add_label(fmt::format("branch-label-{}-0", did), decision.continue_branch.label, cx + 6,
            dy - (lh + kGap) / 2 + d);
  add_label(fmt::format("branch-label-{}-1", did), decision.alternate_branch.label,
            dx + d_w + 6, dy + d_h / 2 + 6);
  place_numeral(layout, did, Rect{dx, dy, d_w, d_h});

  const auto place_column = [&](const std::vector<Measured>& column, double left, double width) {
    double top = dy - kGap;
    for (const auto& m : column) {
      const Rect r{left + (width - m.measure.width) / 2, top - m.measure.height,
                   m.measure.width, m.measure.height};
      place_step(layout, m.step->id, r, m.measure);
      top = r.y - kGap;
    }
  };
  place_column(cont, cx - cw_c / 2, cw_c);
  place_column(alt, cx + cw_c / 2 + kGap, cw_a);

  // The post steps join below the lower branch end.
  double low = dy;
  bool has_low = false;
  for (const auto* column : {&cont_steps, &alt_steps}) {
    if (column->empty()) continue;
    const double bottom = find_box(layout, box_name(column->back()))->y;
    low = has_low ? std::min(low, bottom) : bottom;
    has_low = true;
  }
  for (const auto& m : post) {
    const Rect r{num_w + (col_w - m.measure.width) / 2, low - kGap - m.measure.height,
                 m.measure.width, m.measure.height};
    place_step(layout, m.step->id, r, m.measure);
    low = r.y;
  }

  const Bounds b = content_bounds(layout, Rect{dx, dy, d_w, d_h});
  translate(layout, (kContentW - (b.x1 - b.x0)) / 2 + kContentX - b.x0,
            (kContentH - (b.y1 - b.y0)) / 2 + kContentY - b.y0);

  if (layout.outlines.empty()) return std::unexpected("branching layout requires a diamond");
  const Rect diamond = diamond_of(layout.outlines.front());
  const double dcx = diamond.x + diamond.w / 2;

  std::optional<std::string> failure;
  const auto connect = [&](const tolvaml::Step& a, const tolvaml::Step& z) {
    if (auto f = connect_boxes(layout, box_name(a), box_name(z)); f && !failure) failure = f;
  };
  const auto chain = [&](const std::vector<tolvaml::Step>& steps) {
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) connect(steps[i], steps[i + 1]);
  };
  const auto box_of = [&](const tolvaml::Step& s) -> const PositionedBox& {
    return *find_box(layout, box_name(s));
  };

  chain(split->pre);
  if (!split->pre.empty()) {
    const auto& box = box_of(split->pre.back());
    layout.flows.push_back(LayoutPath{fmt::format("step-flow-{}-decision", box.name),
                                      {{box.x + box.w / 2, box.y - 1},
                                       {dcx, diamond.y + diamond.h + 1}}});
  }
  if (!cont_steps.empty()) {
    const auto& box = box_of(cont_steps.front());
    layout.flows.push_back(
        LayoutPath{fmt::format("step-flow-decision-{}-branch-yes-{}", did, box.name),
                   {{dcx, diamond.y - 1}, {box.x + box.w / 2, box.y + box.h + 1}}});
  }
  chain(cont_steps);
  if (!alt_steps.empty()) {
    const auto& box = box_of(alt_steps.front());
    const double mid_y = diamond.y + diamond.h / 2;
    const double bx = box.x + box.w / 2;
    layout.flows.push_back(
        LayoutPath{fmt::format("step-flow-decision-{}-branch-no-{}", did, box.name),
                   {{diamond.x + diamond.w, mid_y}, {bx, mid_y}, {bx, box.y + box.h + 1}}});
  }
  chain(alt_steps);
  if (!split->post.empty()) {
    if (!cont_steps.empty()) connect(cont_steps.back(), split->post.front());
    if (!alt_steps.empty()) connect(alt_steps.back(), split->post.front());
  }
  chain(split->post);
  if (failure) return std::unexpected(*failure);

  const Bounds fin = content_bounds(layout, diamond);
  if (fin.x0 < 71.99 || fin.y0 < 71.99 || fin.x1 > 540.01 || fin.y1 > 720.01) {
    return std::unexpected(size_message(fin.x1 - fin.x0, fin.y1 - fin.y0));
  }
  return layout;
}

}  // namespace tolva::layout
