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

// Numeral to the upper left of a box, tied to it by a leader that starts on the box's top
// edge, rises at a slope of 2 and runs left.
void place_numeral(MethodLayout& layout, const std::string& id, const Rect& r) {
  const double lh = line_height();
  const double top = r.y + r.h;
  const canvas::Point p0{r.x + 3, top};
  const canvas::Point p1{r.x - 0.6, top + 7.2};
  const canvas::Point p2{r.x - 3.2, top + 7.2};
  const double w = bold_width_of(id);
  const double nx = r.x - w - kNumeralGap;
  const double ny = top + 3.6;
  add_text(layout, "step-number-" + id, id, nx, ny, true, Rect{nx, ny - lh, w, lh});
  layout.leaders.push_back(LayoutPath{"step-leader-" + id, {p0, p1, p2}});
  layout.leader_anchors.push_back(p0);
}

// Numeral to the upper left of a diamond whose bounding box is `r`, tied by a leader that
// starts on the upper-left edge an eighth of the width in from the left corner.
void place_decision_numeral(MethodLayout& layout, const std::string& id, const Rect& r) {
  const double lh = line_height();
  const canvas::Point p0{r.x + r.w / 8, r.y + r.h * 5 / 8};
  const canvas::Point p1{p0.x - 6.6, p0.y + 13.2};
  const canvas::Point p2{p1.x - 2.6, p1.y};
  const double w = bold_width_of(id);
  const double nx = p2.x - 4 - w;
  const double ny = p1.y - 3.6;
  add_text(layout, "step-number-" + id, id, nx, ny, true, Rect{nx, ny - lh, w, lh});
  layout.leaders.push_back(LayoutPath{"step-leader-" + id, {p0, p1, p2}});
  layout.leader_anchors.push_back(p0);
}

// How far left of a diamond's left corner its numeral reaches.
double decision_numeral_reach(const std::string& id, double d_w) {
  return bold_width_of(id) + 13.2 - d_w / 8;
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

std::string size_message(double w, double h, const Rect& area) {
  return fmt::format("method layout requires {}pt x {}pt but content area allows {}pt x {}pt",
                     base::format_fixed(w, 1), base::format_fixed(h, 1),
                     base::format_fixed(area.w, 1), base::format_fixed(area.h, 1));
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

std::vector<tolvaml::Step> steps_of(const tolvaml::Branch& b) {
  std::vector<tolvaml::Step> out;
  for (const auto& item : b.items) out.push_back(std::get<tolvaml::Step>(item));
  return out;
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

Rect content_area(canvas::Paper paper) {
  const auto page = canvas::page_size(paper);
  return Rect{kContentX, kContentY, page.width - 2 * kContentX, page.height - 2 * kContentY};
}

double max_step_width(const Rect& area) { return base::round2(0.78 * area.w); }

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
  std::size_t decisions = 0;
  bool plain = true;
  for (const auto& item : document.items) {
    if (const auto* d = std::get_if<tolvaml::Decision>(&item)) {
      ++decisions;
      plain = plain && tolvaml::is_plain_branch(d->continue_branch) &&
              tolvaml::is_plain_branch(d->alternate_branch);
    }
  }
  if (decisions == 0) return layout_simple_method(document);
  // One decision of steps only draws as it always has.
  if (decisions == 1 && plain) return layout_branching_method(document);
  return layout_flow_method(document);
}

std::expected<MethodLayout, std::string> layout_simple_method(const SemanticDocument& document) {
  if (document.communication) return std::unexpected("method layout requires a method document");
  std::vector<tolvaml::Step> steps;
  for (const auto& item : document.items) {
    if (const auto* s = std::get_if<tolvaml::Step>(&item)) steps.push_back(*s);
  }
  if (steps.empty()) return std::unexpected("method document requires at least one step");

  const Rect area = content_area(document.paper);
  const auto measured = measure_all(steps, max_step_width(area));
  const double total = stack_height(measured);
  if (total > area.h) {
    return std::unexpected(
        fmt::format("method layout requires {}pt vertical space but content area allows {}pt",
                    base::format_fixed(total, 1), base::format_fixed(area.h, 1)));
  }

  MethodLayout layout;
  layout.content_area = area;
  double cursor = area.y + (area.h + total) / 2;
  for (const auto& m : measured) {
    const Rect r{area.x + (area.w - m.measure.width) / 2, cursor - m.measure.height,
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

namespace {

// Branch columns are narrowed in these steps, down to this width (about three short words
// a line; narrower boxes read as a column of single words), before a figure is given up.
constexpr double kNarrowingStep = 4;
constexpr double kNarrowestBranch = 96;
// A prompt is wrapped into at most this many lines inside the diamond.
constexpr std::size_t kMaxPromptLines = 4;

struct BranchInputs {
  const tolvaml::Decision* decision = nullptr;
  std::vector<Measured> pre, post;
  std::vector<tolvaml::Step> cont_steps, alt_steps;
  double max_c = 0, max_a = 0;  // branch column widths before any narrowing
  double num_w = 0;
};

// One way of drawing the figure: the prompt's lines and a cap on the branch columns.
struct Plan {
  std::vector<std::string> prompt_lines;
  double column_cap = 0;
};

struct Attempt {
  MethodLayout layout;
  Bounds bounds;  // after centring
  Rect diamond;
  bool fits = false;
};

// The prompt in as few lines as wrapping to the narrowest width that still gives at most
// `count` lines allows.
std::vector<std::string> prompt_in_lines(std::string_view prompt, std::size_t count) {
  double lo = 0;
  double hi = width_of(prompt);
  for (int i = 0; i < 40 && hi - lo > 0.01; ++i) {
    const double mid = (lo + hi) / 2;
    (canvas::wrap_text(prompt, mid).size() <= count ? hi : lo) = mid;
  }
  return canvas::wrap_text(prompt, hi);
}

double widest_line(const std::vector<std::string>& lines) {
  double w = 0;
  for (const auto& line : lines) w = std::max(w, width_of(line));
  return w;
}

// A join runs down from the end of a branch and across in the gap above the first post
// step, below every box of the longer branch.
void join_boxes(MethodLayout& layout, const PositionedBox& a, const PositionedBox& b) {
  const canvas::Point s{a.x + a.w / 2, a.y - 1};
  const canvas::Point e{b.x + b.w / 2, b.y + b.h + 1};
  LayoutPath flow{fmt::format("step-flow-{}-{}", a.name, b.name), {}};
  if (std::abs(s.x - e.x) < 0.01) {
    flow.points = {{e.x, s.y}, {e.x, e.y}};
  } else {
    const double m = b.y + b.h + kGap / 2;
    flow.points = {s, {s.x, m}, {e.x, m}, e};
  }
  layout.flows.push_back(std::move(flow));
}

Attempt place_branching(const BranchInputs& in, const Plan& plan, const Rect& area) {
  const tolvaml::Decision& decision = *in.decision;
  const std::string& did = decision.id;
  const auto& cont_steps = in.cont_steps;
  const auto& alt_steps = in.alt_steps;
  const double lh = line_height();
  const double d = descent();

  const auto cont = measure_all(cont_steps, std::min(in.max_c, plan.column_cap));
  const auto alt = measure_all(alt_steps, std::min(in.max_a, plan.column_cap));
  const double cw_c = widest(cont);
  const double cw_a = widest(alt);

  // The diamond holds the prompt's lines within half its width and half its height.
  const double prompt_w = plan.prompt_lines.size() == 1 ? width_of(plan.prompt_lines.front())
                                                        : widest_line(plan.prompt_lines);
  const double lines = static_cast<double>(plan.prompt_lines.size());
  const double d_w = std::max(2 * prompt_w + 24, kMinStepWidth);
  const double d_h = 2 * (lines * lh + 10);

  const double max_pre = widest(in.pre);
  const double max_post = widest(in.post);
  const double col_w = std::max({max_pre, d_w, cw_c + kGap + cw_a, max_post});
  const double num_w = in.num_w;
  const double total_h = (in.pre.empty() ? 0 : kGap) + stack_height(in.pre) + d_h + kGap +
                         std::max(stack_height(cont), stack_height(alt)) +
                         (in.post.empty() ? 0 : kGap) + stack_height(in.post);

  // Placed in a local frame with the origin at the bottom left, then centred.
  Attempt out;
  MethodLayout& layout = out.layout;
  layout.content_area = area;
  double cursor = total_h;
  for (const auto& m : in.pre) {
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
  // One line keeps the plain name; wrapped lines are numbered from 1.
  const double block_top = dy + (d_h + lines * lh) / 2;
  for (std::size_t k = 0; k < plan.prompt_lines.size(); ++k) {
    const std::string& line = plan.prompt_lines[k];
    const double w = plan.prompt_lines.size() == 1 ? prompt_w : width_of(line);
    add_label(plan.prompt_lines.size() == 1 ? "decision-label-" + did
                                            : fmt::format("decision-label-{}-{}", did, k + 1),
              line, dx + (d_w - w) / 2, block_top - static_cast<double>(k + 1) * lh + d);
  }
  add_label(fmt::format("branch-label-{}-0", did), decision.continue_branch.label, cx + 6,
            dy - (lh + kGap) / 2 + d);
  add_label(fmt::format("branch-label-{}-1", did), decision.alternate_branch.label,
            dx + d_w + 6, dy + d_h / 2 + 6);
  place_decision_numeral(layout, did, Rect{dx, dy, d_w, d_h});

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

  // The post steps start below the lower branch end.
  double low = dy;
  bool has_low = false;
  for (const auto* column : {&cont_steps, &alt_steps}) {
    if (column->empty()) continue;
    const double bottom = find_box(layout, box_name(column->back()))->y;
    low = has_low ? std::min(low, bottom) : bottom;
    has_low = true;
  }
  for (const auto& m : in.post) {
    const Rect r{num_w + (col_w - m.measure.width) / 2, low - kGap - m.measure.height,
                 m.measure.width, m.measure.height};
    place_step(layout, m.step->id, r, m.measure);
    low = r.y;
  }

  const Bounds b = content_bounds(layout, Rect{dx, dy, d_w, d_h});
  translate(layout, (area.w - (b.x1 - b.x0)) / 2 + area.x - b.x0,
            (area.h - (b.y1 - b.y0)) / 2 + area.y - b.y0);
  out.diamond = diamond_of(layout.outlines.front());
  out.bounds = content_bounds(layout, out.diamond);
  out.fits = out.bounds.x0 >= area.x - 0.01 && out.bounds.y0 >= area.y - 0.01 &&
             out.bounds.x1 <= area.x + area.w + 0.01 && out.bounds.y1 <= area.y + area.h + 0.01;
  return out;
}

std::optional<std::string> add_flows(MethodLayout& layout, const Split& split,
                                     const tolvaml::Decision& decision, const Rect& diamond) {
  const std::string& did = decision.id;
  const auto cont_steps = steps_of(decision.continue_branch);
  const auto alt_steps = steps_of(decision.alternate_branch);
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

  chain(split.pre);
  if (!split.pre.empty()) {
    const auto& box = box_of(split.pre.back());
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
  if (!split.post.empty()) {
    // Copies: joining appends to the flows only, but the boxes stay where they are.
    const PositionedBox first_post = box_of(split.post.front());
    if (!cont_steps.empty()) join_boxes(layout, box_of(cont_steps.back()), first_post);
    if (!alt_steps.empty()) join_boxes(layout, box_of(alt_steps.back()), first_post);
  }
  chain(split.post);
  return failure;
}

// What to shorten, in the markup's terms, for a layout name.
std::string markup_of(std::string_view name, const tolvaml::Decision& decision) {
  const std::string& did = decision.id;
  if (name == "decision" || base::starts_with(name, "decision-label-")) {
    return fmt::format("the <prompt> of <decision> '{}'", did);
  }
  if (name == fmt::format("branch-label-{}-0", did)) {
    return fmt::format("the label of the continue <branch> of <decision> '{}'", did);
  }
  if (name == fmt::format("branch-label-{}-1", did)) {
    return fmt::format("the label of the alternate <branch> of <decision> '{}'", did);
  }
  if (base::starts_with(name, "step-number-")) {
    const std::string_view id = name.substr(std::string_view("step-number-").size());
    if (id == did) return fmt::format("the <prompt> or the id of <decision> '{}'", did);
    return fmt::format("the text or the id of <step> '{}'", id);
  }
  if (base::starts_with(name, "step-box-")) {
    return fmt::format("the text of <step> '{}'", name.substr(std::string_view("step-box-").size()));
  }
  return std::string(name);
}

// Names the element that sets the overflowing edge and how much has to go.
std::string overflow_advice(const Attempt& a, const Rect& area, const tolvaml::Decision& decision) {
  const MethodLayout& layout = a.layout;
  const Bounds& b = a.bounds;
  std::vector<std::string> advice;
  const double excess_w = (b.x1 - b.x0) - area.w;
  if (excess_w > 0.01) {
    // The side of the diamond's centre that reaches farther holds the culprit.
    const double cx = a.diamond.x + a.diamond.w / 2;
    const bool right = b.x1 - cx >= cx - b.x0;
    std::string name = "decision";
    double edge = right ? a.diamond.x + a.diamond.w : a.diamond.x;
    const auto consider = [&](std::string_view n, double x0, double x1) {
      if (right ? x1 > edge + 1e-9 : x0 < edge - 1e-9) {
        edge = right ? x1 : x0;
        name = std::string(n);
      }
    };
    for (const auto& box : layout.boxes) consider(box.name, box.x, box.x + box.w);
    for (const auto& e : layout.extents) consider(e.name, e.x, e.x + e.w);
    advice.push_back(fmt::format("shorten {} by {}pt", markup_of(name, decision),
                                 base::format_fixed(excess_w, 1)));
  }
  const double excess_h = (b.y1 - b.y0) - area.h;
  if (excess_h > 0.01) {
    // The tallest step of more than one line is the one worth shortening.
    std::string name;
    double tallest = line_height() + 20 + 0.01;
    for (const auto& box : layout.boxes) {
      if (box.h > tallest) tallest = box.h, name = box.name;
    }
    advice.push_back(fmt::format("the figure is {}pt too tall: {}move steps to another figure",
                                 base::format_fixed(excess_h, 1),
                                 name.empty() ? "" : "shorten " + markup_of(name, decision) + " or "));
  }
  std::string out;
  for (const auto& part : advice) out += "; " + part;
  return out;
}

double excess(const Attempt& a, const Rect& area) {
  return std::max(0.0, (a.bounds.x1 - a.bounds.x0) - area.w) +
         std::max(0.0, (a.bounds.y1 - a.bounds.y0) - area.h);
}

}  // namespace

std::expected<MethodLayout, std::string> layout_branching_method(
    const SemanticDocument& document) {
  if (document.communication) return std::unexpected("method layout requires a method document");
  auto split = split_items(document.items);
  if (!split) return std::unexpected(split.error());
  if (split->decision == nullptr) {
    return std::unexpected("branching method layout requires a decision");
  }
  const tolvaml::Decision& decision = *split->decision;
  const Rect area = content_area(document.paper);

  BranchInputs in;
  in.decision = &decision;
  const double max_step = max_step_width(area);
  in.pre = measure_all(split->pre, max_step);
  in.post = measure_all(split->post, max_step);
  in.cont_steps = steps_of(decision.continue_branch);
  in.alt_steps = steps_of(decision.alternate_branch);
  double max_c = widest(measure_all(in.cont_steps, max_step));
  double max_a = widest(measure_all(in.alt_steps, max_step));

  // The numeral column on the left is as wide as the widest numeral and its gap.
  double num_w = bold_width_of(decision.id) + kNumeralGap;
  for (const std::vector<tolvaml::Step>* list :
       {&std::as_const(split->pre), &std::as_const(in.cont_steps), &std::as_const(in.alt_steps),
        &std::as_const(split->post)}) {
    for (const auto& s : *list) num_w = std::max(num_w, bold_width_of(s.id) + kNumeralGap);
  }
  in.num_w = num_w;

  // Side-by-side branch columns share what the numerals and the alternate label leave.
  const double avail = std::max(
      area.w - kGap - num_w - (width_of(decision.alternate_branch.label) + 6), kMinStepWidth);
  if (avail < max_c + max_a) {
    const double half = std::min(avail / 2, max_step);
    max_c = std::min(max_c, half);
    max_a = std::min(max_a, half);
  }
  in.max_c = max_c;
  in.max_a = max_a;

  // The prompt on one line as written; the wrapped forms only when that does not fit.
  std::vector<std::vector<std::string>> prompts{{decision.prompt}};
  const auto add_wrapped_prompts = [&] {
    for (std::size_t k = 2; k <= kMaxPromptLines; ++k) {
      auto lines = prompt_in_lines(decision.prompt, k);
      if (lines.size() < 2 || lines.size() <= prompts.back().size()) continue;
      prompts.push_back(std::move(lines));
    }
  };

  // The prompt on one line and the columns as measured when that fits; otherwise the
  // prompt wraps and the branch columns narrow, step by step, until the figure fits.
  std::optional<Attempt> best;
  // Wrapping and narrowing never make a figure lower: when the first drawing is too tall,
  // the search goes on only until the width fits.
  bool too_tall = false;
  bool done = false;
  double cap = std::max(max_c, max_a);
  for (bool first = true; !done; first = false) {
    if (!first) {
      if (cap <= kNarrowestBranch) break;
      cap = std::max(cap - kNarrowingStep, kNarrowestBranch);
    }
    for (std::size_t p = 0; p < prompts.size(); ++p) {
      Attempt a = place_branching(in, Plan{prompts[p], cap}, area);
      if (a.fits) {
        if (auto failure = add_flows(a.layout, *split, decision, a.diamond)) {
          return std::unexpected(*failure);
        }
        return std::move(a.layout);
      }
      if (!best) {
        too_tall = a.bounds.y1 - a.bounds.y0 > area.h + 0.01;
        add_wrapped_prompts();
      }
      const bool wide_enough = a.bounds.x1 - a.bounds.x0 <= area.w + 0.01;
      if (!best || excess(a, area) < excess(*best, area) - 1e-9) best = std::move(a);
      if (too_tall && wide_enough) {
        done = true;
        break;
      }
    }
  }
  const Bounds& b = best->bounds;
  return std::unexpected(size_message(b.x1 - b.x0, b.y1 - b.y0, area) +
                         overflow_advice(*best, area, decision));
}

}  // namespace tolva::layout

// ---------------------------------------------------------------------------------------
// Methods with several or nested decisions, loops and ends. The main path runs down a
// spine; each decision's continue branch runs down under its diamond and its alternate
// branch beside it on the right. A loop leaves its branch sideways (continue branches to
// the left, alternate branches to the right) into a channel of its own outside the figure
// and enters its target from that side.

namespace tolva::layout {
namespace {

constexpr double kChannelGap = 12;  // between the figure and a loop channel, and between channels
constexpr double kEndW = 72;        // the terminal that closes an ended path
constexpr double kEndH = 28;
// Nested branches sit side by side, so their steps may narrow a little further than the
// branches of a single decision before a figure is given up.
constexpr double kNarrowestFlowStep = 80;

struct Extent {
  double left = 0, right = 0, height = 0;  // from the spine; height from the top
};

// One drawing's choices: the widest a step may be inside a branch.
struct FlowPlan {
  double max_step = 0;
  double branch_cap = 0;
};

struct DecisionGeom {
  std::vector<std::string> prompt_lines;
  double d_w = 0, d_h = 0;
  Extent cont, alt;
  double alt_offset = 0;  // from the spine to the alternate branch's spine
};

Extent measure_items(const std::vector<tolvaml::MethodItem>& items, const FlowPlan& plan,
                     bool in_branch);

Extent branch_extent(const tolvaml::Branch& b, const FlowPlan& plan) {
  Extent e = measure_items(b.items, plan, true);
  if (!b.items.empty()) e.height += kGap;
  if (b.ends) {
    e.left = std::max(e.left, kEndW / 2);
    e.right = std::max(e.right, kEndW / 2);
    e.height += kGap + kEndH;
  }
  // A loop turns aside half a gap below the branch's end.
  if (b.goto_target) e.height += kGap / 2;
  return e;
}

DecisionGeom decision_geom(const tolvaml::Decision& d, const FlowPlan& plan) {
  DecisionGeom g;
  const double lh = line_height();
  // The prompt wraps once the diamond is wider than a branch's steps may be, so that
  // narrowing the branches narrows the diamonds too.
  g.prompt_lines = {d.prompt};
  for (std::size_t k = 2; k <= kMaxPromptLines && 2 * widest_line(g.prompt_lines) + 24 >
                                                      std::max(plan.branch_cap + 24, 120.0);
       ++k) {
    g.prompt_lines = prompt_in_lines(d.prompt, k);
  }
  // Diamonds narrow with the branches, or nested decisions could never fit.
  g.d_w = std::max(2 * widest_line(g.prompt_lines) + 24,
                   std::min(kMinStepWidth, plan.branch_cap + 24));
  g.d_h = 2 * (static_cast<double>(g.prompt_lines.size()) * lh + 10);
  g.cont = branch_extent(d.continue_branch, plan);
  g.alt = branch_extent(d.alternate_branch, plan);
  // The continue label stands right of the flow below the diamond, where the alternate
  // branch's first numeral would otherwise come.
  g.cont.right = std::max(g.cont.right, 6 + width_of(d.continue_branch.label));
  const double label_w = width_of(d.alternate_branch.label);
  g.alt_offset = std::max(g.cont.right + kGap + g.alt.left, g.d_w / 2 + 12 + label_w);
  return g;
}

Extent measure_items(const std::vector<tolvaml::MethodItem>& items, const FlowPlan& plan,
                     bool in_branch) {
  Extent e;
  const double cap = plan.branch_cap;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) e.height += kGap;
    if (const auto* s = std::get_if<tolvaml::Step>(&items[i])) {
      const auto m = measure_step(s->text, cap);
      e.left = std::max(e.left, m.width / 2 + bold_width_of(s->id) + kNumeralGap);
      e.right = std::max(e.right, m.width / 2);
      e.height += m.height;
      continue;
    }
    const auto& d = std::get<tolvaml::Decision>(items[i]);
    const auto g = decision_geom(d, plan);
    e.left = std::max({e.left, g.d_w / 2 + std::max(0.0, decision_numeral_reach(d.id, g.d_w)),
                       g.cont.left});
    e.right = std::max({e.right, g.d_w / 2 + 6 + width_of(d.alternate_branch.label),
                        g.alt_offset + g.alt.right});
    e.height += g.d_h + std::max(g.cont.height, g.alt.height);
  }
  return e;
}

// A path that leaves a branch downwards from its last point, named for where it starts.
struct Exit {
  std::string name;
  std::vector<canvas::Point> points;
  bool stub = false;  // an empty branch: drawn only when something follows
};

struct Loop {
  std::vector<Exit> exits;
  std::string target;
  bool left = true;
  std::string name;
};

struct FlowBuilder {
  const FlowPlan& plan;
  MethodLayout& layout;
  std::vector<Loop> loops;
  std::vector<std::pair<std::string, Rect>> diamonds;

  // The top centre where a flow enters an item.
  static std::string entry_name(const tolvaml::MethodItem& item) {
    if (const auto* s = std::get_if<tolvaml::Step>(&item)) return "step-box-" + s->id;
    return "decision-" + std::get<tolvaml::Decision>(item).id;
  }

  // Each exit runs down; one beside the entry turns across half a gap above it.
  void connect(const std::vector<Exit>& exits, const std::string& to, canvas::Point entry) {
    for (const auto& ex : exits) {
      LayoutPath flow{fmt::format("step-flow-{}-{}", ex.name, to), ex.points};
      const canvas::Point s = flow.points.back();
      if (std::abs(s.x - entry.x) >= 0.01) {
        const double m = entry.y + kGap / 2;
        flow.points.push_back({s.x, m});
        flow.points.push_back({entry.x, m});
      }
      flow.points.push_back(entry);
      layout.flows.push_back(std::move(flow));
    }
  }

  // Places items from `top` down with their spine at `x`; returns the open exits of the last.
  std::vector<Exit> place_items(const std::vector<tolvaml::MethodItem>& items, double x,
                                double top, bool in_branch, std::vector<Exit> incoming) {
    const double cap = plan.branch_cap;
    double cursor = top;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) cursor -= kGap;
      const std::string to = entry_name(items[i]);
      const canvas::Point entry{x, cursor + 1};
      connect(incoming, to, entry);
      if (const auto* s = std::get_if<tolvaml::Step>(&items[i])) {
        const auto m = measure_step(s->text, cap);
        const Rect r{x - m.width / 2, cursor - m.height, m.width, m.height};
        place_step(layout, s->id, r, m);
        cursor = r.y;
        incoming = {Exit{"step-box-" + s->id, {{x, r.y - 1}}}};
        continue;
      }
      const auto& d = std::get<tolvaml::Decision>(items[i]);
      incoming = place_decision(d, x, cursor, cursor);
    }
    return incoming;
  }

  std::vector<Exit> place_decision(const tolvaml::Decision& d, double cx, double top,
                                   double& bottom) {
    const auto g = decision_geom(d, plan);
    const double lh = line_height();
    const double desc = descent();
    const double dx = cx - g.d_w / 2;
    const double dy = top - g.d_h;
    const double mid = dy + g.d_h / 2;
    layout.outlines.push_back(LayoutPath{
        d.id, {{cx, top}, {dx + g.d_w, mid}, {cx, dy}, {dx, mid}, {cx, top}}});
    diamonds.emplace_back(d.id, Rect{dx, dy, g.d_w, g.d_h});
    const auto add_label = [&](std::string name, const std::string& text, double x, double y) {
      add_text(layout, std::move(name), text, x, y, false, Rect{x, y - desc, width_of(text), lh});
    };
    const double lines = static_cast<double>(g.prompt_lines.size());
    const double block_top = dy + (g.d_h + lines * lh) / 2;
    for (std::size_t k = 0; k < g.prompt_lines.size(); ++k) {
      const std::string& line = g.prompt_lines[k];
      add_label(g.prompt_lines.size() == 1 ? "decision-label-" + d.id
                                           : fmt::format("decision-label-{}-{}", d.id, k + 1),
                line, dx + (g.d_w - width_of(line)) / 2,
                block_top - static_cast<double>(k + 1) * lh + desc);
    }
    add_label(fmt::format("branch-label-{}-0", d.id), d.continue_branch.label, cx + 6,
              dy - (lh + kGap) / 2 + desc);
    add_label(fmt::format("branch-label-{}-1", d.id), d.alternate_branch.label,
              dx + g.d_w + 6, mid + 6);
    place_decision_numeral(layout, d.id, Rect{dx, dy, g.d_w, g.d_h});

    const double block_bottom = dy - std::max(g.cont.height, g.alt.height);
    std::vector<Exit> out;
    const auto branch = [&](const tolvaml::Branch& b, int k, double bx, Exit start) {
      std::vector<Exit> exits;
      if (b.items.empty()) {
        start.stub = true;
        exits.push_back(std::move(start));
      } else {
        exits = place_items(b.items, bx, dy - kGap, true, {std::move(start)});
      }
      double end_y = dy;
      if (!b.items.empty()) end_y = dy - kGap - measure_items(b.items, plan, true).height;
      if (b.ends) {
        const double ey = end_y - kGap;
        const PositionedBox box{fmt::format("end-{}-{}", d.id, k), bx - kEndW / 2, ey - kEndH,
                                kEndW, kEndH};
        layout.terminals.push_back(box);
        for (auto& ex : exits) ex.stub = false;
        connect(exits, box.name, {bx, ey + 1});
        return;
      }
      if (b.goto_target) {
        for (auto& ex : exits) ex.stub = false;
        loops.push_back(Loop{std::move(exits), *b.goto_target, k == 0,
                             fmt::format("goto-{}-{}", d.id, k)});
        return;
      }
      for (auto& ex : exits) out.push_back(std::move(ex));
    };
    const std::string yes = fmt::format("decision-{}-branch-yes", d.id);
    const std::string no = fmt::format("decision-{}-branch-no", d.id);
    branch(d.continue_branch, 0, cx, Exit{yes, {{cx, dy - 1}}});
    const double ax = cx + g.alt_offset;
    branch(d.alternate_branch, 1, ax, Exit{no, {{dx + g.d_w, mid}, {ax, mid}}});
    bottom = block_bottom;
    return out;
  }
};

Bounds flow_bounds(const MethodLayout& layout) {
  Bounds b;
  for (const auto& o : layout.outlines) {
    const Rect r = diamond_of(o);
    b.add(r.x, r.y, r.w, r.h);
  }
  Bounds t;
  const double lh = line_height();
  for (const auto& box : layout.boxes) t.add(box.x, box.y, box.w, box.h);
  for (const auto& box : layout.terminals) t.add(box.x, box.y, box.w, box.h);
  // A text stands on its baseline: a descent below it, the rest of a line above.
  const double d = descent();
  for (const auto& tx : layout.texts) {
    const double w =
        canvas::measure_text(tx.bold ? bold_metrics() : canvas::label_metrics(), tx.text);
    t.add(tx.x, tx.y - d, w, lh);
  }
  for (const auto& f : layout.flows) {
    for (const auto& p : f.points) t.add(p.x, p.y, 0, 0);
  }
  if (b.any) t.add(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
  return t;
}

// Draws each loop from its branch into a channel beside the figure and into its target.
void route_loops(MethodLayout& layout, std::vector<Loop>& loops,
                 const std::vector<std::pair<std::string, Rect>>& diamonds) {
  const Bounds b = flow_bounds(layout);
  struct Target {
    canvas::Point entry;  // on the outline, one point out
    double y = 0;         // where the channel turns in
    std::vector<canvas::Point> tail;
  };
  const auto target_of = [&](const Loop& loop, double channel) -> Target {
    for (const auto& [id, r] : diamonds) {
      if (id != loop.target) continue;
      const double mid = r.y + r.h / 2;
      if (loop.left) return Target{{r.x - 1, mid}, mid, {}};
      // The right corner carries the alternate branch: come in from above onto the
      // upper-right edge.
      const double ex = r.x + r.w * 3 / 4;
      const double over = r.y + r.h + kGap / 4;
      return Target{{ex, r.y + r.h * 3 / 4 + 1}, over, {{ex, over}}};
    }
    const auto* box = find_box(layout, "step-box-" + loop.target);
    const double mid = box->y + box->h / 2;
    (void)channel;
    return Target{{loop.left ? box->x - 1 : box->x + box->w + 1, mid}, mid, {}};
  };
  // Shorter loops run nearer the figure, so that nested loops never cross.
  std::vector<std::size_t> order(loops.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto span = [&](const Loop& l) {
    const auto t = target_of(l, 0);
    return std::abs(l.exits.front().points.back().y - t.y);
  };
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t c) {
    return span(loops[a]) < span(loops[c]);
  });
  int left_n = 0, right_n = 0;
  for (const std::size_t i : order) {
    const Loop& loop = loops[i];
    const double channel = loop.left ? b.x0 - kChannelGap * ++left_n
                                     : b.x1 + kChannelGap * ++right_n;
    const Target t = target_of(loop, channel);
    for (const auto& ex : loop.exits) {
      LayoutPath flow{fmt::format("step-flow-{}-{}-{}", loop.name, ex.name, loop.target),
                      ex.points};
      const canvas::Point s = flow.points.back();
      // A branch that leaves its diamond sideways goes on sideways.
      if (flow.points.size() == 1) flow.points.push_back({s.x, s.y - kGap / 2});
      const double run = flow.points.back().y;
      flow.points.push_back({channel, run});
      flow.points.push_back({channel, t.y});
      for (const auto& p : t.tail) flow.points.push_back(p);
      flow.points.push_back(t.entry);
      layout.flows.push_back(std::move(flow));
    }
  }
}

bool fits(const Bounds& b, const Rect& area) {
  return b.x1 - b.x0 <= area.w + 0.01 && b.y1 - b.y0 <= area.h + 0.01;
}

// The first item, in document order, whose bottom lies beyond the content height.
std::string split_advice(const std::vector<tolvaml::MethodItem>& items, const FlowPlan& plan,
                         double height) {
  double cursor = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Extent e = measure_items({items[i]}, plan, false);
    if (i > 0 && cursor + kGap + e.height > height) {
      if (const auto* s = std::get_if<tolvaml::Step>(&items[i])) {
        return fmt::format("; move <step> '{}' and what follows it to another figure", s->id);
      }
      return fmt::format("; move <decision> '{}' and what follows it to another figure",
                         std::get<tolvaml::Decision>(items[i]).id);
    }
    cursor += (i > 0 ? kGap : 0) + e.height;
  }
  return "; shorten the branches of the decisions";
}

}  // namespace

std::expected<MethodLayout, std::string> layout_flow_method(const SemanticDocument& document) {
  if (document.communication) return std::unexpected("method layout requires a method document");
  const Rect area = content_area(document.paper);
  FlowPlan plan{max_step_width(area), max_step_width(area)};
  std::optional<std::pair<MethodLayout, Bounds>> narrowest;
  for (;;) {
    MethodLayout layout;
    layout.content_area = area;
    FlowBuilder builder{plan, layout, {}, {}};
    builder.place_items(document.items, 0, 0, false, {});
    route_loops(layout, builder.loops, builder.diamonds);
    const Bounds b = flow_bounds(layout);
    if (fits(b, area)) {
      const double dx = (area.w - (b.x1 - b.x0)) / 2 + area.x - b.x0;
      const double dy = (area.h - (b.y1 - b.y0)) / 2 + area.y - b.y0;
      translate(layout, dx, dy);
      for (auto& f : layout.flows) {
        for (auto& p : f.points) p.x += dx, p.y += dy;
      }
      for (auto& t : layout.terminals) t.x += dx, t.y += dy;
      return layout;
    }
    const bool too_tall = b.y1 - b.y0 > area.h + 0.01;
    narrowest = std::pair{std::move(layout), b};
    // Narrower branches never make a figure lower.
    if (too_tall || plan.branch_cap <= kNarrowestFlowStep) break;
    plan.branch_cap = std::max(plan.branch_cap - kNarrowingStep, kNarrowestFlowStep);
  }
  const Bounds& b = narrowest->second;
  std::string advice;
  if (b.x1 - b.x0 > area.w + 0.01) {
    advice += fmt::format("; the figure is {}pt too wide: shorten the steps inside the branches "
                          "or nest fewer decisions",
                          base::format_fixed(b.x1 - b.x0 - area.w, 1));
  }
  if (b.y1 - b.y0 > area.h + 0.01) advice += split_advice(document.items, plan, area.h);
  return std::unexpected(size_message(b.x1 - b.x0, b.y1 - b.y0, area) + advice);
}

}  // namespace tolva::layout
