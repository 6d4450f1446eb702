#include "roundtrip/recognize.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/lru_memo.hpp"
#include "base/text.hpp"
#include "canvas/json.hpp"
#include "canvas/numbering.hpp"
#include "layout/compile.hpp"
#include "layout/label_measure.hpp"
#include "layout/method_layout.hpp"
#include "lint/lint.hpp"
#include "tolvaml/reader.hpp"
#include "tolvaml/writer.hpp"

namespace tolva::roundtrip {
namespace {

using canvas::BoxShape;
using canvas::Canvas;
using canvas::ConnectorShape;
using canvas::Element;
using canvas::Point;
using canvas::TextShape;

constexpr std::string_view kGenerated = "_layout-";
// The step width range of the method layout, widened by the tolerance.
constexpr double kMinSimpleStepWidth = 219.5;
constexpr double kStepGap = 20;
constexpr double kNumeralGap = 7.2;
constexpr double kNumeralSize = 12;

bool agree(double a, double b) { return std::abs(a - b) <= kTolerance; }
bool agree(const Point& a, const Point& b) { return agree(a.x, b.x) && agree(a.y, b.y); }

bool is_numbering_id(std::string_view id) {
  return id == "figurenumber" || id == "methodnumber" || id == "sheetnumber";
}

bool is_author_element(const Element& e) {
  return !is_numbering_id(e.id) && !base::starts_with(e.id, kGenerated);
}

const Element* find(const Canvas& c, std::string_view id) {
  for (const auto& e : c.elements) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

template <class T>
const T* find_as(const Canvas& c, std::string_view id) {
  const Element* e = find(c, id);
  return e == nullptr ? nullptr : std::get_if<T>(&e->shape);
}

// First element of each id, for canvases large enough that scanning per lookup would
// turn quadratic.
class ElementIndex {
 public:
  explicit ElementIndex(const Canvas& c) {
    for (const auto& e : c.elements) first_.emplace(e.id, &e);
  }
  const Element* find(std::string_view id) const {
    const auto it = first_.find(id);
    return it == first_.end() ? nullptr : it->second;
  }
  template <class T>
  const T* find_as(std::string_view id) const {
    const Element* e = find(id);
    return e == nullptr ? nullptr : std::get_if<T>(&e->shape);
  }

 private:
  std::map<std::string_view, const Element*> first_;
};

bool ids_unique(const Canvas& c) {
  std::set<std::string_view> seen;
  for (const auto& e : c.elements) {
    if (!seen.insert(e.id).second) return false;
  }
  return true;
}

const TextShape* canonical_text(const Canvas& c, std::string_view id) {
  const Element* e = find(c, id);
  if (e == nullptr || !canvas::is_canonical_numbering(*e, c.paper)) return nullptr;
  return std::get_if<TextShape>(&e->shape);
}

void sort_candidates(std::vector<StepCandidate>& candidates) {
  std::ranges::sort(candidates, [](const StepCandidate& a, const StepCandidate& b) {
    if (a.y != b.y) return a.y < b.y;
    return a.id < b.id;
  });
}

std::vector<tolvaml::MethodItem> steps_of(const std::vector<StepCandidate>& candidates) {
  std::vector<tolvaml::MethodItem> items;
  items.reserve(candidates.size());
  for (const auto& c : candidates) items.emplace_back(tolvaml::Step{c.id, c.text});
  return items;
}

bool points_agree(const std::vector<Point>& actual, const std::vector<Point>& expected) {
  if (actual.size() != expected.size()) return false;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (!agree(actual[i], expected[i])) return false;
  }
  return true;
}

std::vector<Point> reversed(std::vector<Point> points) {
  std::ranges::reverse(points);
  return points;
}

// Where the method layout puts a step's leader, numeral and outgoing flow, in canvas
// terms, for the box's current rectangle.
std::vector<Point> expected_leader(const StepCandidate& s) {
  return {{s.x + 3, s.y}, {s.x - 0.6, s.y - 7.2}, {s.x - 3.2, s.y - 7.2}};
}

// Figures drawn before leaders ended on the box's edge started them inside the box.
std::vector<Point> earlier_leader(const StepCandidate& s) {
  return {{s.x + 6, s.y + 6}, {s.x - 0.6, s.y - 7.2}, {s.x - 3.2, s.y - 7.2}};
}

Point expected_numeral(const StepCandidate& s) {
  return {s.x - layout::bold_width_of(s.id) - kNumeralGap, s.y - 3.6};
}

std::vector<Point> expected_flow(const StepCandidate& a, const StepCandidate& b) {
  const double x = a.x + a.w / 2;
  return {{x, a.y + a.h + 1}, {x, b.y - 1}};
}

// The generated elements of one simple figure, looked up once.
struct SimpleParts {
  std::vector<const ConnectorShape*> leaders;
  std::vector<const TextShape*> numerals;
  std::vector<const ConnectorShape*> flows;  // between consecutive steps
};

std::string leader_id(std::string_view s) { return fmt::format("_layout-step-leader-{}", s); }
std::string numeral_id(std::string_view s) { return fmt::format("_layout-step-number-{}", s); }
std::string flow_id(std::string_view a, std::string_view b) {
  return fmt::format("_layout-step-flow-step-box-{}-step-box-{}", a, b);
}

std::optional<SimpleParts> simple_inventory(const Canvas& c,
                                            const std::vector<StepCandidate>& candidates) {
  if (!ids_unique(c)) return std::nullopt;
  const Element* sheet = find(c, "sheetnumber");
  if (sheet != nullptr && !canvas::is_canonical_numbering(*sheet, c.paper)) return std::nullopt;
  const std::size_t n = candidates.size();
  const std::size_t k = sheet != nullptr ? 3 : 2;
  if (c.elements.size() != 4 * n - 1 + k) return std::nullopt;

  std::set<std::string, std::less<>> expected_ids{"figurenumber", "methodnumber"};
  if (sheet != nullptr) expected_ids.insert("sheetnumber");
  const ElementIndex index(c);
  SimpleParts parts;
  for (const auto& s : candidates) {
    const std::string leader_name = leader_id(s.id);
    const std::string numeral_name = numeral_id(s.id);
    expected_ids.insert({s.id, leader_name, numeral_name});
    const auto* leader = index.find_as<ConnectorShape>(leader_name);
    if (leader == nullptr || leader->arrow_start || leader->arrow_end) return std::nullopt;
    const auto* numeral = index.find_as<TextShape>(numeral_name);
    if (numeral == nullptr || numeral->text != s.id || !numeral->bold ||
        numeral->anchor != canvas::Align::Start || numeral->underline ||
        (numeral->font_size_pt > 0 && !agree(numeral->font_size_pt, kNumeralSize))) {
      return std::nullopt;
    }
    parts.leaders.push_back(leader);
    parts.numerals.push_back(numeral);
  }
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const std::string name = flow_id(candidates[i].id, candidates[i + 1].id);
    expected_ids.insert(name);
    const auto* flow = index.find_as<ConnectorShape>(name);
    if (flow == nullptr || flow->arrow_start || !flow->arrow_end) return std::nullopt;
    parts.flows.push_back(flow);
  }
  for (const auto& e : c.elements) {
    if (!expected_ids.contains(e.id)) return std::nullopt;
  }
  return parts;
}

bool centred(const Canvas& c, const StepCandidate& s) {
  const layout::Rect area = layout::content_area(c.paper);
  return agree(s.x, area.x + (area.w - s.w) / 2);
}

bool leader_fits(const ConnectorShape& leader, const StepCandidate& s) {
  for (const auto& expected : {expected_leader(s), earlier_leader(s)}) {
    if (points_agree(leader.points, expected) || points_agree(leader.points, reversed(expected))) {
      return true;
    }
  }
  return false;
}

bool numeral_fits(const TextShape& numeral, const StepCandidate& s) {
  return agree(Point{numeral.x, numeral.y}, expected_numeral(s));
}

double max_step_width(const Canvas& c) {
  return layout::max_step_width(layout::content_area(c.paper));
}

bool size_fits(const Canvas& c, const StepCandidate& s) {
  const auto m = layout::measure_step(s.text, max_step_width(c));
  return agree(s.w, m.width) && agree(s.h, m.height);
}

double canonical_top(const Canvas& c, const std::vector<StepCandidate>& candidates) {
  double total = kStepGap * static_cast<double>(candidates.size() - 1);
  for (const auto& s : candidates) total += s.h;
  const layout::Rect area = layout::content_area(c.paper);
  return canvas::page_size(c.paper).height - area.y - (total + area.h) / 2;
}

bool is_canonical(const Canvas& c, const std::vector<StepCandidate>& steps,
                  const SimpleParts& parts) {
  const std::size_t n = steps.size();
  if (!agree(steps[0].y, canonical_top(c, steps))) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& s = steps[i];
    if (!centred(c, s) || !size_fits(c, s) || !leader_fits(*parts.leaders[i], s) ||
        !numeral_fits(*parts.numerals[i], s)) {
      return false;
    }
    if (i + 1 < n) {
      if (!agree(steps[i + 1].y, s.y + s.h + kStepGap)) return false;
      if (!points_agree(parts.flows[i]->points, expected_flow(s, steps[i + 1]))) return false;
    }
  }
  return true;
}

// The first element off the canonical layout, or nothing when the figure cannot be a
// nudged method figure after all.
std::optional<std::string> nudge_target(const Canvas& c, const std::vector<StepCandidate>& steps,
                                        const SimpleParts& parts) {
  const std::size_t n = steps.size();
  // A flow drawn from the lower box to the upper one is not this layout's flow.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const auto& points = parts.flows[i]->points;
    const auto expected = expected_flow(steps[i], steps[i + 1]);
    if (points.size() == 2 && !points_agree(points, expected) &&
        points_agree(points, reversed(expected))) {
      return std::nullopt;
    }
  }
  for (const auto& s : steps) {
    if (!size_fits(c, s)) return s.id;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const auto& s = steps[i];
    if (!centred(c, s) || !leader_fits(*parts.leaders[i], s) ||
        !numeral_fits(*parts.numerals[i], s)) {
      return s.id;
    }
  }
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (!agree(steps[i + 1].y, steps[i].y + steps[i].h + kStepGap)) return steps[i + 1].id;
  }
  if (!agree(steps[0].y, canonical_top(c, steps))) return steps[0].id;
  if (n == 1) return std::nullopt;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (!points_agree(parts.flows[i]->points, expected_flow(steps[i], steps[i + 1]))) {
      return steps[i + 1].id;
    }
  }
  return std::nullopt;
}

bool text_matches(const TextShape& a, const TextShape& b) {
  const auto size = [](double s) { return s <= 0 ? kNumeralSize : s; };
  return a.text == b.text && a.bold == b.bold && a.anchor == b.anchor &&
         a.underline == b.underline && agree(a.x, b.x) && agree(a.y, b.y) &&
         agree(size(a.font_size_pt), size(b.font_size_pt));
}

bool connector_matches(const ConnectorShape& a, const ConnectorShape& b) {
  return a.arrow_start == b.arrow_start && a.arrow_end == b.arrow_end && a.dashed == b.dashed &&
         a.open_arrows == b.open_arrows && points_agree(a.points, b.points);
}

bool box_matches(const BoxShape& a, const BoxShape& b) {
  return agree(a.x, b.x) && agree(a.y, b.y) && agree(a.w, b.w) && agree(a.h, b.h) &&
         a.label == b.label && a.dashed == b.dashed && a.bold == b.bold;
}

bool element_matches(const Element& input, const Element& compiled) {
  if (const auto* t = std::get_if<TextShape>(&input.shape)) {
    const auto* o = std::get_if<TextShape>(&compiled.shape);
    return o != nullptr && text_matches(*t, *o);
  }
  if (const auto* l = std::get_if<ConnectorShape>(&input.shape)) {
    const auto* o = std::get_if<ConnectorShape>(&compiled.shape);
    return o != nullptr && connector_matches(*l, *o);
  }
  if (const auto* b = std::get_if<BoxShape>(&input.shape)) {
    const auto* o = std::get_if<BoxShape>(&compiled.shape);
    return o != nullptr && box_matches(*b, *o);
  }
  return false;
}

// Figures stored before joins turned in the gap above the first post step bent every
// elbow flow halfway between its ends; they are still this layout's figures.
Canvas with_halfway_elbows(Canvas c) {
  for (auto& e : c.elements) {
    auto* flow = std::get_if<ConnectorShape>(&e.shape);
    if (flow == nullptr || !base::starts_with(e.id, "_layout-step-flow-") ||
        flow->points.size() != 4) {
      continue;
    }
    auto& p = flow->points;
    p[1].y = p[2].y = (p[0].y + p[3].y) / 2;
  }
  return c;
}

bool compiles_to(const tolvaml::Slide& slide, const Canvas& input) {
  const auto compiled = layout::compile_slide(slide);
  return compiled &&
         (canvases_match(input, *compiled) || canvases_match(input, with_halfway_elbows(*compiled)));
}

// Follows successors from a start step; an id reached twice ends recognition.
struct FlowGraph {
  std::map<std::string, std::string, std::less<>> successor;
  std::map<std::string, std::size_t, std::less<>> predecessors;

  const std::string* next(std::string_view id) const {
    const auto it = successor.find(id);
    return it == successor.end() ? nullptr : &it->second;
  }
  std::size_t predecessor_count(std::string_view id) const {
    const auto it = predecessors.find(id);
    return it == predecessors.end() ? 0 : it->second;
  }
};

FlowGraph flow_graph(const Canvas& c) {
  constexpr std::string_view prefix = "_layout-step-flow-step-box-";
  constexpr std::string_view separator = "-step-box-";
  FlowGraph g;
  for (const auto& e : c.elements) {
    if (!base::starts_with(e.id, prefix)) continue;
    const std::string_view rest = std::string_view(e.id).substr(prefix.size());
    const auto cut = rest.find(separator);
    if (cut == std::string_view::npos) continue;
    const std::string a(rest.substr(0, cut));
    const std::string b(rest.substr(cut + separator.size()));
    g.successor.insert_or_assign(a, b);
    ++g.predecessors[b];
  }
  return g;
}

using CandidateMap = std::map<std::string, const StepCandidate*, std::less<>>;

std::optional<std::vector<std::string>> follow(const FlowGraph& g, const CandidateMap& candidates,
                                               const std::string& start, bool limit_predecessors) {
  std::vector<std::string> chain{start};
  std::set<std::string, std::less<>> seen{start};
  for (const std::string* next = g.next(start); next != nullptr && candidates.contains(*next);
       next = g.next(*next)) {
    if (limit_predecessors && g.predecessor_count(*next) > 1) break;
    if (!seen.insert(*next).second) return std::nullopt;
    chain.push_back(*next);
  }
  return chain;
}

std::optional<std::string> branch_entry(const Canvas& c, std::string_view prefix,
                                        const CandidateMap& candidates) {
  for (const auto& e : c.elements) {
    if (!base::starts_with(e.id, prefix)) continue;
    std::string rest = e.id.substr(prefix.size());
    if (!candidates.contains(rest)) return std::nullopt;
    return rest;
  }
  return std::nullopt;
}

std::vector<tolvaml::Step> steps_named(const std::vector<std::string>& ids,
                                       const CandidateMap& candidates) {
  std::vector<tolvaml::Step> steps;
  steps.reserve(ids.size());
  for (const auto& id : ids) steps.push_back({id, candidates.find(id)->second->text});
  return steps;
}

}  // namespace

bool is_author_id(std::string_view id) {
  if (id.empty() || base::starts_with(id, kGenerated) || is_numbering_id(id)) return false;
  if (id.find("-step-box-") != std::string_view::npos) return false;
  if (id.find_first_of("#:@") != std::string_view::npos) return false;
  return !base::contains_white_space(id);
}

std::optional<StepCandidate> step_candidate(const Element& element, double min_width,
                                            double max_width) {
  const auto* b = std::get_if<BoxShape>(&element.shape);
  if (b == nullptr || b->label_align != canvas::Align::Middle ||
      b->label_valign != canvas::VAlign::Middle || b->dashed || b->bold ||
      !is_author_id(element.id) || !b->label || b->label->empty()) {
    return std::nullopt;
  }
  if (!std::isfinite(b->x) || !std::isfinite(b->y) || !std::isfinite(b->w) ||
      !std::isfinite(b->h) || !(b->h > 0)) {
    return std::nullopt;
  }
  if (!(b->w > 0 && b->w <= max_width + kTolerance && b->w >= min_width)) return std::nullopt;
  return StepCandidate{element.id, *b->label, b->x, b->y, b->w, b->h};
}

std::optional<std::string> method_figure(const Canvas& c) {
  const TextShape* method = canonical_text(c, "methodnumber");
  if (method == nullptr) return std::nullopt;
  const std::string_view t = method->text;
  if (t.size() < 2 || !base::ends_with(t, "00")) return std::nullopt;
  std::string figure(t.substr(0, t.size() - 2));
  if (base::is_blank(figure)) return std::nullopt;
  const TextShape* label = canonical_text(c, "figurenumber");
  if (label == nullptr || label->text != "Fig. " + figure) return std::nullopt;
  if (c.figure && *c.figure != figure) return std::nullopt;
  return figure;
}

std::optional<std::string> communication_figure(const Canvas& c) {
  const TextShape* label = canonical_text(c, "figurenumber");
  if (label == nullptr || label->text.size() <= 4 || !base::starts_with(label->text, "Fig. ")) {
    return std::nullopt;
  }
  std::string figure = label->text.substr(5);
  if (base::is_blank(figure)) return std::nullopt;
  if (c.figure && *c.figure != figure) return std::nullopt;
  return figure;
}

std::optional<std::string> canonical_sheet(const Canvas& c) {
  const TextShape* sheet = canonical_text(c, "sheetnumber");
  if (sheet == nullptr) return std::nullopt;
  return sheet->text;
}

bool canvases_match(const Canvas& input, const Canvas& compiled) {
  if (input.paper != compiled.paper || input.elements.size() != compiled.elements.size() ||
      !ids_unique(input) || !ids_unique(compiled)) {
    return false;
  }
  const ElementIndex index(compiled);
  return std::ranges::all_of(input.elements, [&](const Element& e) {
    const Element* o = index.find(e.id);
    return o != nullptr && element_matches(e, *o);
  });
}

std::optional<LifelineMap> lifeline_positions(const Canvas& c) {
  constexpr std::string_view prefix = "_layout-lifeline-";
  LifelineMap out;
  bool any = false;
  for (const auto& e : c.elements) {
    if (!base::starts_with(e.id, prefix)) continue;
    const auto* line = std::get_if<ConnectorShape>(&e.shape);
    if (line == nullptr || line->points.size() < 2) return std::nullopt;
    const double x = line->points.front().x;
    for (const auto& p : line->points) {
      if (!agree(p.x, x)) return std::nullopt;
    }
    out.emplace(e.id.substr(prefix.size()), x);
    any = true;
  }
  if (!any) return std::nullopt;
  return out;
}

std::optional<std::string> participant_at(double x, const std::vector<ParticipantBox>& participants,
                                          const LifelineMap& lifelines) {
  const ParticipantBox* found = nullptr;
  for (const auto& p : participants) {
    const auto it = lifelines.find(p.id);
    if (it == lifelines.end() || !agree(it->second, x)) continue;
    if (found != nullptr) return std::nullopt;
    found = &p;
  }
  if (found == nullptr) return std::nullopt;
  return found->id;
}

std::optional<SimpleMethod> recognize_simple_method(const Canvas& c) {
  std::vector<StepCandidate> steps;
  for (const auto& e : c.elements) {
    if (!is_author_element(e)) continue;
    auto s = step_candidate(e, kMinSimpleStepWidth, max_step_width(c));
    if (!s) return std::nullopt;
    steps.push_back(std::move(*s));
  }
  if (steps.empty()) return std::nullopt;
  sort_candidates(steps);

  auto figure = method_figure(c);
  if (!figure) return std::nullopt;
  const auto parts = simple_inventory(c, steps);
  if (!parts) return std::nullopt;

  SimpleMethod out;
  out.slide.number = std::move(*figure);
  out.slide.sheet_number = canonical_sheet(c);
  out.slide.paper = c.paper;
  out.slide.items = steps_of(steps);
  if (is_canonical(c, steps, *parts)) return out;
  out.nudge = nudge_target(c, steps, *parts);
  if (!out.nudge) return std::nullopt;
  return out;
}

std::optional<tolvaml::MethodSlide> recognize_branching_method(const Canvas& c) {
  auto figure = method_figure(c);
  if (!figure) return std::nullopt;

  std::vector<StepCandidate> steps;
  const Element* decision = nullptr;
  for (const auto& e : c.elements) {
    if (!is_author_element(e)) continue;
    if (std::holds_alternative<ConnectorShape>(e.shape)) {
      if (decision != nullptr) return std::nullopt;
      decision = &e;
      continue;
    }
    auto s = step_candidate(e, 0, max_step_width(c));
    if (!s) return std::nullopt;
    steps.push_back(std::move(*s));
  }
  if (decision == nullptr || steps.empty()) return std::nullopt;
  sort_candidates(steps);
  const std::string& d = decision->id;

  const auto prompt = layout::decision_prompt(c, d);
  const auto* yes = find_as<TextShape>(c, fmt::format("_layout-branch-label-{}-0", d));
  const auto* no = find_as<TextShape>(c, fmt::format("_layout-branch-label-{}-1", d));
  if (!prompt || yes == nullptr || no == nullptr) return std::nullopt;

  const auto* outline = find_as<ConnectorShape>(c, d);
  if (outline == nullptr || outline->arrow_start || outline->arrow_end ||
      outline->points.size() != 5 || !agree(outline->points.front(), outline->points.back())) {
    return std::nullopt;
  }
  double top = outline->points.front().y;
  for (const auto& p : outline->points) top = std::min(top, p.y);

  CandidateMap candidates;
  for (const auto& s : steps) candidates.emplace(s.id, &s);
  const auto first_yes =
      branch_entry(c, fmt::format("_layout-step-flow-decision-{}-branch-yes-step-box-", d),
                   candidates);
  const auto first_no = branch_entry(
      c, fmt::format("_layout-step-flow-decision-{}-branch-no-step-box-", d), candidates);
  if (!first_yes || !first_no) return std::nullopt;

  const FlowGraph graph = flow_graph(c);
  const auto cont = follow(graph, candidates, *first_yes, true);
  const auto alt = follow(graph, candidates, *first_no, true);
  if (!cont || !alt) return std::nullopt;
  std::vector<std::string> post;
  const std::string* join = graph.next(cont->back());
  const std::string* alt_join = graph.next(alt->back());
  if (join != nullptr && alt_join != nullptr && *join == *alt_join) {
    if (!candidates.contains(*join)) return std::nullopt;
    auto chain = follow(graph, candidates, *join, false);
    if (!chain) return std::nullopt;
    post = std::move(*chain);
  }

  std::set<std::string, std::less<>> in_chain;
  for (const auto* chain : {&*cont, &*alt, static_cast<const std::vector<std::string>*>(&post)}) {
    for (const auto& id : *chain) {
      if (!in_chain.insert(id).second) return std::nullopt;
    }
  }

  std::vector<tolvaml::MethodItem> items;
  for (const auto& s : steps) {
    const bool chained = in_chain.contains(s.id);
    if (s.y < top - kTolerance) {
      if (chained) return std::nullopt;
      items.emplace_back(tolvaml::Step{s.id, s.text});
    } else if (!chained) {
      return std::nullopt;
    }
  }
  tolvaml::Decision dec;
  dec.id = d;
  dec.prompt = *prompt;
  const auto branch_of = [&](const std::string& label, const std::vector<std::string>& ids) {
    tolvaml::Branch b;
    b.label = label;
    for (auto& s : steps_named(ids, candidates)) b.items.emplace_back(std::move(s));
    return b;
  };
  dec.continue_branch = branch_of(yes->text, *cont);
  dec.alternate_branch = branch_of(no->text, *alt);
  items.emplace_back(std::move(dec));
  for (auto& s : steps_named(post, candidates)) items.emplace_back(std::move(s));

  tolvaml::MethodSlide slide;
  slide.number = std::move(*figure);
  slide.sheet_number = canonical_sheet(c);
  slide.paper = c.paper;
  slide.items = std::move(items);
  if (!compiles_to(slide, c)) return std::nullopt;
  return slide;
}

std::optional<tolvaml::CommunicationSlide> recognize_communication(const Canvas& c) {
  if (find(c, "methodnumber") != nullptr || !ids_unique(c)) return std::nullopt;
  std::vector<ParticipantBox> participants;
  std::vector<const Element*> arrows;
  for (const auto& e : c.elements) {
    if (!is_author_element(e)) continue;
    if (!is_author_id(e.id)) return std::nullopt;
    if (const auto* a = std::get_if<ConnectorShape>(&e.shape)) {
      if (!a->arrow_end || a->arrow_start) return std::nullopt;
      arrows.push_back(&e);
    } else if (const auto* b = std::get_if<BoxShape>(&e.shape)) {
      // A compiled diagram never has a non-finite box; refusing it early also keeps the
      // sort below well defined.
      if (b->dashed || b->bold || !b->label || !std::isfinite(b->x)) return std::nullopt;
      participants.push_back({e.id, *b->label, b->x, b->w});
    } else {
      return std::nullopt;
    }
  }

  auto figure = communication_figure(c);
  if (!figure || participants.empty()) return std::nullopt;
  std::ranges::sort(participants, [](const ParticipantBox& a, const ParticipantBox& b) {
    if (a.x != b.x) return a.x < b.x;
    return a.id < b.id;
  });
  const auto lifelines = lifeline_positions(c);
  if (!lifelines) return std::nullopt;

  const ElementIndex index(c);
  tolvaml::CommunicationSlide slide;
  // Figures of earlier releases hold each message label in a box on its arrow.
  bool boxed = false;
  for (const auto* e : arrows) {
    const auto& line = std::get<ConnectorShape>(e->shape);
    const auto& points = line.points;
    if (points.size() < 2) return std::nullopt;
    auto from = participant_at(points.front().x, participants, *lifelines);
    auto to = participant_at(points.back().x, participants, *lifelines);
    if (!from || !to) return std::nullopt;
    std::optional<std::string> label;
    if (const auto* box = index.find_as<BoxShape>("_layout-msgbox-" + e->id)) {
      label = box->label;
      boxed = true;
    } else {
      // Wrapped label lines; the recompiled figure below tells whether the words were
      // joined back as written.
      for (std::size_t k = 1;; ++k) {
        const auto* line_text =
            index.find_as<TextShape>(fmt::format("_layout-comm-label-{}-{}", e->id, k));
        if (line_text == nullptr) break;
        label = label ? *label + " " + line_text->text : line_text->text;
      }
    }
    const auto kind = line.dashed && line.open_arrows ? tolvaml::MessageKind::Reply
                                                      : tolvaml::MessageKind::Call;
    slide.messages.push_back({e->id, std::move(*from), std::move(*to), std::move(label), kind});
  }
  if (slide.messages.empty()) return std::nullopt;

  slide.number = std::move(*figure);
  for (const auto& p : participants) slide.participants.push_back({p.id, p.label});
  slide.sheet_number = canonical_sheet(c);
  slide.paper = c.paper;
  if (boxed) {
    const auto compiled = layout::compile_boxed_communication(slide);
    if (!compiled || !canvases_match(c, *compiled)) return std::nullopt;
  } else if (!compiles_to(slide, c)) {
    return std::nullopt;
  }
  for (const auto& p : participants) {
    const auto it = lifelines->find(p.id);
    if (it == lifelines->end() || !agree(p.x + p.w / 2, it->second)) return std::nullopt;
  }
  return slide;
}

namespace {

// Markup handed out must go back through create as it stands, so each element lint would
// refuse there gets a waiver. Lint sees the canvas as the markup compiles, not as read:
// the markup rounds to hundredths and cannot say a text's size, which move a text's extent.
bool waive_blocking_findings(std::vector<tolvaml::Slide>& slides,
                             const std::optional<tolvaml::Document>& document) {
  const auto is_canvas = [](const tolvaml::Slide& s) {
    return std::holds_alternative<tolvaml::CanvasSlide>(s);
  };
  if (std::ranges::none_of(slides, is_canvas)) return false;
  if (!document || document->slides.size() != slides.size()) return false;
  bool waived = false;
  for (std::size_t i = 0; i < slides.size(); ++i) {
    auto* slide = std::get_if<tolvaml::CanvasSlide>(&slides[i]);
    if (!slide) continue;
    const auto compiled = layout::compile_slide(document->slides[i]);
    if (!compiled) continue;
    slide->lint_warn = canvas::blocking_ids(*compiled);
    waived = waived || !slide->lint_warn.empty();
  }
  return waived;
}

// Steps, prompts, participants and messages are single-line, so a figure showing a line
// break stays a canvas drawing.
bool has_line_break(const Canvas& c) {
  return std::ranges::any_of(c.elements, [](const canvas::Element& e) {
    const std::string* text = nullptr;
    if (const auto* t = std::get_if<canvas::TextShape>(&e.shape)) text = &t->text;
    if (const auto* b = std::get_if<canvas::BoxShape>(&e.shape); b && b->label) text = &*b->label;
    if (const auto* l = std::get_if<canvas::EllipseShape>(&e.shape); l && l->label) {
      text = &*l->label;
    }
    return text && text->find('\n') != std::string::npos;
  });
}

}  // namespace

namespace {

CanvasRecognition recognize_uncached(const Canvas& c, std::size_t position, bool eligible);

// Recognition lays candidates out to compare them with the sheet; an edit leaves most
// sheets of a document as they were.
base::LruMemo<CanvasRecognition>& recognitions() {
  static base::LruMemo<CanvasRecognition> instance(64, 8u << 20);
  return instance;
}

}  // namespace

CanvasRecognition recognize_canvas(const Canvas& c, std::size_t position, bool eligible) {
  const base::Sha256Digest canvas_key = canvas::exact_digest(c);
  std::string key_text(canvas_key.begin(), canvas_key.end());
  key_text += fmt::format("|{}|{}", position, eligible);
  const base::Sha256Digest key = base::sha256(key_text);
  if (auto found = recognitions().find(key)) return *found;
  CanvasRecognition out = recognize_uncached(c, position, eligible);
  // About what the recognised slide holds: a share per element, as the canvas it came from.
  recognitions().store(key, std::make_shared<const CanvasRecognition>(out),
                       256 * (c.elements.size() + 1));
  return out;
}

bool set_recognition_memo_enabled(bool enabled) { return recognitions().enable(enabled); }

namespace {

CanvasRecognition recognize_uncached(const Canvas& c, std::size_t position, bool eligible) {
  if (eligible && !has_line_break(c)) {
    if (auto simple = recognize_simple_method(c)) {
      std::optional<LayoutNudge> nudge;
      if (simple->nudge) {
        nudge = LayoutNudge{position, std::move(*simple->nudge), std::string(kLayoutNudgeMessage)};
      }
      return {std::move(simple->slide), std::move(nudge)};
    }
    if (auto method = recognize_branching_method(c)) return {std::move(*method), std::nullopt};
    if (auto comm = recognize_communication(c)) return {std::move(*comm), std::nullopt};
  }
  return {tolvaml::CanvasSlide{c}, std::nullopt};
}

}  // namespace

std::expected<DocumentRecognition, tolvaml::TolvamlErrors> recognize_document(
    const std::vector<Canvas>& canvases, const std::optional<std::vector<bool>>& eligible) {
  std::vector<tolvaml::Slide> slides;
  slides.reserve(canvases.size());
  DocumentRecognition out;
  for (std::size_t i = 0; i < canvases.size(); ++i) {
    const bool ok = !eligible || (i < eligible->size() && (*eligible)[i]);
    auto r = recognize_canvas(canvases[i], i, ok);
    slides.push_back(std::move(r.slide));
    if (r.nudge) out.nudges.push_back(std::move(*r.nudge));
  }
  auto text = tolvaml::write_document(slides);
  if (!text) return std::unexpected(std::move(text.error()));
  auto read = read_printed(slides, *text);
  if (waive_blocking_findings(slides, read)) {
    text = tolvaml::write_document(slides);
    if (!text) return std::unexpected(std::move(text.error()));
    read = read_printed(slides, *text);
  }
  out.tolvaml = std::move(*text);
  out.read = std::move(read);
  return out;
}

std::optional<tolvaml::Document> read_printed(const std::vector<tolvaml::Slide>& slides,
                                             std::string_view text) {
  constexpr std::size_t kWhole = 1u << 20;
  if (slides.empty() || text.size() >= kWhole) {
    auto whole = tolvaml::read_document(text);
    if (!whole) return std::nullopt;
    return std::move(*whole);
  }
  // A slide reads the same inside any document: its number names only its diagnostics.
  tolvaml::Document document;
  for (const tolvaml::Slide& slide : slides) {
    auto own = tolvaml::write_document(std::vector<tolvaml::Slide>{slide});
    if (!own) return std::nullopt;
    auto read = tolvaml::read_document(*own);
    if (!read || read->slides.size() != 1) return std::nullopt;
    document.slides.push_back(std::move(read->slides.front()));
  }
  for (const tolvaml::Slide& s : document.slides) {
    if (tolvaml::paper_of(s) != tolvaml::paper_of(document.slides.front())) return std::nullopt;
  }
  return document;
}

}  // namespace tolva::roundtrip
