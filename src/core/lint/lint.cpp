/*
 * Checks a laid-out drawing for layout problems and turns them into findings, then caches them and
 * sorts them into error and warning lines. Linter takes a canvas and its computed routes. It
 * precomputes one bounds rectangle per element and a spatial grid of solid shapes, then run()
 * calls each check in a fixed order, and every check appends through add(), which enforces
 * per-code and per-slide caps. Pairwise checks look only at grid neighbours and stop after a
 * comparison budget, and codes that were capped or stopped get a closing note. The one-argument
 * lint_canvas routes the canvas itself and memoizes its findings by the canvas digest, and
 * lint_lines files each finding as an error or warning by whether its code blocks and whether its
 * id is waived.
 */
#include "lint/lint.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <utility>

#include "base/lru_memo.hpp"
#include "base/number.hpp"
#include "base/text.hpp"
#include "base/xml_escape.hpp"
#include "canvas/json.hpp"
#include "canvas/numbering.hpp"
#include "canvas/sheet_rules.hpp"
#include "canvas/spatial.hpp"
#include "canvas/text_metrics.hpp"

namespace tolva::canvas {
namespace {

using Rect = RouteRect;

constexpr double kNest = 1e-6;       // containment and overlap slack
constexpr double kTolerance = 0.01;  // equality of lengths
// Content must stay this many points inside every page edge; page_or_margin both checks against it
// and clamps fixes into it.
constexpr double kMargin = 72;
constexpr double kLineHeight = 13.77;
// The share of an ellipse's height that label_overflow treats as usable text height when it
// computes a fitting height.
constexpr double kEllipseTextHeight = 0.7071067811865476;
// Ids with this prefix mark generated layout elements, which route_complexity, route_crowding and
// detached_path_labels skip and lint_lines never shows as plain warnings.
constexpr std::string_view kLayoutPrefix = "_layout-";

// Per slide, each code reports at most this many findings and the slide at most kMaxPerSlide;
// the rest are counted in one closing finding per code. Real drawings stay far below; without
// the bound, 2,000 mutually overlapping boxes alone would print two million lines.
constexpr std::size_t kMaxPerCode = 1000;
constexpr std::size_t kMaxPerSlide = 5000;
// The checks that compare pairs (shapes with shapes, paths with paths) look only at what the
// grid puts near each one; a canvas built so that everything is near everything would still
// make them quadratic, so each such check stops after this many comparisons.
constexpr std::uint64_t kMaxComparisons = 20'000'000;
// Sizes the per-code counter arrays, so it relies on StraightConnector being the last enumerator;
// a code cast past it would index out of range.
constexpr std::size_t kCodeCount = static_cast<std::size_t>(LintCode::StraightConnector) + 1;

// Fix coordinates: hundredths, halves away from zero, no trailing zeros (72, 72.5, 72.25).
std::string fix_number(double v) {
  // Example: 72.004 rounds to 72 and prints "72", while 72.255 rounds to 72.26 and prints in
  // shortest form; a result of zero, including negative zero, prints "0".
  const double r = base::round2(v);
  if (r == 0) return "0";
  // Whole values print without a decimal point; non-finite values fall through to the shortest
  // form.
  if (std::isfinite(r) && r == std::trunc(r)) return base::format_fixed(r, 0);
  return base::format_shortest(r);
}

// Whole points, halves away from zero.
std::string whole(double v) { return base::format_fixed(std::round(v) + 0.0, 0); }

bool is_layout_id(std::string_view id) { return base::starts_with(id, kLayoutPrefix); }

// Solids are the shapes kept in the solid grid, the ones that can overlap, contain text, anchor
// labels or block a margin fix.
bool is_solid(const Shape& s) {
  return std::holds_alternative<BoxShape>(s) || std::holds_alternative<EllipseShape>(s) ||
         std::holds_alternative<ImageShape>(s);
}

// Only boxes and ellipses have an outline that a connector endpoint can be pulled onto in
// near_miss.
bool is_endpoint_shape(const Shape& s) {
  return std::holds_alternative<BoxShape>(s) || std::holds_alternative<EllipseShape>(s);
}

// The slack widens outer on every side, so an inner edge up to slack beyond outer still counts as
// contained.
bool contains(const Rect& outer, const Rect& inner, double slack) {
  return inner.x >= outer.x - slack && inner.y >= outer.y - slack &&
         inner.x + inner.w <= outer.x + outer.w + slack &&
         inner.y + inner.h <= outer.y + outer.h + slack;
}

// Positive when the spans overlap and negative when they are apart; for spans 0..10 and 8..18 it
// gives min(10, 18) - max(0, 8) = 2.
double overlap_length(double a, double aw, double b, double bw) {
  return std::min(a + aw, b + bw) - std::max(a, b);
}

// Nesting is intentional; only a real, visible partial overlap counts.
bool partly_overlaps(const Rect& a, const Rect& b) {
  // Nesting in either direction is excluded first, so a box inside a frame is never reported.
  if (contains(a, b, kNest) || contains(b, a, kNest)) return false;
  const double ox = overlap_length(a.x, a.w, b.x, b.w);
  const double oy = overlap_length(a.y, a.h, b.y, b.h);
  // Both overlap extents must exceed kTolerance, the larger bound: boxes sharing an edge (overlap
  // 0) or overlapping by 0.005pt do not count.
  return ox > kNest && oy > kNest && ox > kTolerance && oy > kTolerance;
}

// Closed intervals, so rectangles that only share an edge or a corner still touch.
bool touches(const Rect& a, const Rect& b) {
  return a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
}

Rect widened(const Rect& r, double d) { return {r.x - d, r.y - d, r.w + 2 * d, r.h + 2 * d}; }

// An empty list gives a default Rect; a single point gives a zero-size Rect at that point.
Rect points_bounds(const std::vector<Point>& points) {
  if (points.empty()) return {};
  double x0 = points.front().x, x1 = x0, y0 = points.front().y, y1 = y0;
  for (const Point& p : points) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

Rect text_bounds(const TextShape& t) {
  // A font size that is zero or negative falls back to 12pt.
  const double size = t.font_size_pt > 0 ? t.font_size_pt : 12;
  const TextMetrics m = text_metrics(t.bold, size);
  // y is the first line's baseline; further lines stand below it.
  const TextExtent extent = measure_lines(m, t.text);
  // Only Middle centres the text on x; any other anchor is treated as the left edge.
  const double left = t.anchor == Align::Middle ? t.x - extent.width / 2 : t.x;
  // The top lies the ascent part of a line (line height minus descent) above the first baseline.
  return {left, t.y - (m.line_height - m.descent), extent.width, extent.height};
}

// Bounds of one element: a connect takes its route's points and gets a default Rect without a
// route, a connector takes its own points, text is measured, and every other shape uses its x, y,
// w, h.
Rect own_bounds(const Element& e, const RouteResult& routes) {
  return std::visit(
      [&](const auto& s) -> Rect {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, ConnectShape>) {
          const auto it = routes.routes.find(e.id);
          return it == routes.routes.end() ? Rect{} : points_bounds(it->second);
        } else if constexpr (std::is_same_v<T, ConnectorShape>) {
          return points_bounds(s.points);
        } else if constexpr (std::is_same_v<T, TextShape>) {
          return text_bounds(s);
        } else {
          return {s.x, s.y, s.w, s.h};
        }
      },
      e.shape);
}

double length(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

double point_rect_distance(Point p, const Rect& r) {
  // dx is how far p lies outside the rectangle on x and zero when it lies between the edges; dy
  // likewise, so a point inside gives 0.
  const double dx = std::max({r.x - p.x, 0.0, p.x - (r.x + r.w)});
  const double dy = std::max({r.y - p.y, 0.0, p.y - (r.y + r.h)});
  return std::hypot(dx, dy);
}

double point_segment_distance(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  // A zero-length segment is a point, and dividing by len2 would give NaN.
  if (len2 == 0) return length(p, a);
  // t is the projection of p onto the segment's line, clamped so the nearest point stays between a
  // and b.
  const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
  return length(p, {a.x + t * dx, a.y + t * dy});
}

// Clips the segment against the closed rectangle (Liang-Barsky).
bool segment_meets_rect(Point a, Point b, const Rect& r) {
  // [t0, t1] is the part of the segment still inside after each edge; an empty interval means the
  // segment misses the rectangle.
  double t0 = 0, t1 = 1;
  const auto clip = [&](double p, double q) {
    // p == 0 means the segment runs parallel to this edge, so it is inside only if its start is on
    // the inner side.
    if (p == 0) return q >= 0;
    const double t = q / p;
    // A negative p means the segment enters across this edge, which raises t0; a positive p means
    // it leaves, which lowers t1.
    if (p < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
    return true;
  };
  const double dx = b.x - a.x, dy = b.y - a.y;
  return clip(-dx, a.x - r.x) && clip(dx, r.x + r.w - a.x) && clip(-dy, a.y - r.y) &&
         clip(dy, r.y + r.h - a.y);
}

double segment_rect_distance(Point a, Point b, const Rect& r) {
  if (segment_meets_rect(a, b, r)) return 0;
  // A segment that misses a rectangle is nearest to it either at one of its own ends or from one
  // of the rectangle's corners, so these six distances cover every case.
  double d = std::min(point_rect_distance(a, r), point_rect_distance(b, r));
  const Point corners[4] = {{r.x, r.y}, {r.x + r.w, r.y}, {r.x, r.y + r.h}, {r.x + r.w, r.y + r.h}};
  for (const Point& c : corners) d = std::min(d, point_segment_distance(c, a, b));
  return d;
}

// A GridBox holds the two corners (x0, y0, x1, y1), widened by pad on every side.
GridBox segment_box(Point a, Point b, double pad) {
  return {std::min(a.x, b.x) - pad, std::min(a.y, b.y) - pad, std::max(a.x, b.x) + pad,
          std::max(a.y, b.y) + pad};
}

double polyline_rect_distance(const std::vector<Point>& points, const Rect& r) {
  // A one-point polyline is measured as a point; an empty one yields infinity, so callers skip
  // empty paths.
  if (points.size() == 1) return point_rect_distance(points.front(), r);
  double d = std::numeric_limits<double>::infinity();
  // The loop stops as soon as a segment touches the rectangle, since nothing can be nearer than 0.
  for (std::size_t k = 1; k < points.size() && d > 0; ++k) {
    d = std::min(d, segment_rect_distance(points[k - 1], points[k], r));
  }
  return d;
}

// A path drawn on the slide. element indexes canvas.elements, and points refers into the route
// result or into the connector itself, so a Path is only usable while both live.
struct Path {
  std::size_t element;
  const std::vector<Point>* points;
  bool arrow_start;
  bool arrow_end;
};

// Connects that have a route and every connector, in element order.
std::vector<Path> collect_paths(const Canvas& canvas, const RouteResult& routes) {
  std::vector<Path> paths;
  for (std::size_t i = 0; i < canvas.elements.size(); ++i) {
    const Element& e = canvas.elements[i];
    if (const auto* c = std::get_if<ConnectShape>(&e.shape)) {
      const auto it = routes.routes.find(e.id);
      if (it != routes.routes.end()) {
        paths.push_back({i, &it->second, c->arrow_start, c->arrow_end});
      }
    } else if (const auto* c = std::get_if<ConnectorShape>(&e.shape)) {
      paths.push_back({i, &c->points, c->arrow_start, c->arrow_end});
    }
  }
  return paths;
}

// Runs every check over one canvas and collects the findings. The constructor prepares bounds and
// the solid grid, run() must be called once, and all checks write through add() so the caps apply.
class Linter {
 public:
  Linter(const Canvas& canvas, const RouteResult& routes)
      : canvas_(canvas), routes_(routes), paths_(collect_paths(canvas, routes)) {
    // One rectangle per id; a shared id takes the bounds of its last element.
    std::map<std::string_view, Rect> by_id;
    // The first pass lets later elements overwrite earlier ones under the same id; the second pass
    // then hands that rectangle to every element with the id.
    for (const Element& e : canvas.elements) by_id[e.id] = own_bounds(e, routes);
    for (std::size_t i = 0; i < canvas.elements.size(); ++i) {
      const Element& e = canvas.elements[i];
      bounds_.push_back(by_id[e.id]);
      if (is_solid(e.shape)) solids_.push_back(i);
    }
    const PageSize page = page_size(canvas.paper);
    // The grid's cell size comes from the page size and the number of solids; element indices are
    // stored as uint32 ids.
    solid_grid_.emplace(SpatialGrid::cell_for(page.width, page.height, solids_.size()));
    for (std::size_t s : solids_) {
      solid_grid_->insert(static_cast<std::uint32_t>(s), grid_box(bounds_[s]));
    }
  }

  // The checks run in this order, so when the per-slide cap is reached the findings of earlier
  // checks are the ones kept.
  std::vector<Finding> run() {
    element_overlap();
    text_inside_box();
    degenerate_arrows();
    route_complexity();
    route_crowding();
    detached_path_labels();
    // Diagnostics from the router are reported as straight_connector findings under the path's id.
    for (const RouteDiagnostic& d : routes_.diagnostics) {
      add(d.id, d.message, d.fix, LintCode::StraightConnector);
    }
    pass_throughs();
    for (std::size_t i = 0; i < canvas_.elements.size(); ++i) per_element(i);
    // Closing notes go through add_note, which ignores the caps, so a code that was capped or
    // stopped always says so.
    for (std::size_t c = 0; c < kCodeCount; ++c) {
      const auto code = static_cast<LintCode>(c);
      if (dropped_[c] > 0) {
        add_note(fmt::format("{} more findings not reported (at most {} per code and {} per "
                             "slide are)",
                             dropped_[c], kMaxPerCode, kMaxPerSlide),
                 code);
      }
      if (stopped_[c]) {
        add_note(fmt::format("check stopped after {} comparisons; the slide is too crowded to "
                             "check completely",
                             kMaxComparisons),
                 code);
      }
    }
    return std::move(out_);
  }

 private:
  const Element& element(std::size_t i) const { return canvas_.elements[i]; }

  // A finding is dropped and counted once its code has 1,000 findings or the slide has 5,000 in
  // total; for example, the 1,001st element_overlap is only counted.
  void add(std::string id, std::string message, std::optional<std::string> fix, LintCode code) {
    const auto c = static_cast<std::size_t>(code);
    if (per_code_[c] >= kMaxPerCode || out_.size() >= kMaxPerSlide) {
      ++dropped_[c];
      return;
    }
    ++per_code_[c];
    out_.push_back({std::move(id), std::move(message), std::move(fix), code});
  }

  // A closing finding about the check itself rather than an element.
  void add_note(std::string message, LintCode code) {
    // Notes carry an empty id and no fix, and they are appended even past both caps.
    out_.push_back({"", std::move(message), std::nullopt, code, true});
  }

  // Whether every later finding of this code would be dropped anyway.
  bool full(LintCode code) const {
    return per_code_[static_cast<std::size_t>(code)] >= kMaxPerCode ||
           out_.size() >= kMaxPerSlide;
  }

  // Counts comparisons of one pairwise check; false once its allowance is spent.
  bool charge(LintCode code, std::uint64_t& spent, std::size_t n) {
    spent += n;
    if (spent <= kMaxComparisons) return true;
    stopped_[static_cast<std::size_t>(code)] = true;
    return false;
  }

  // Reports each partly overlapping pair of solids once, on the element that comes first.
  void element_overlap() {
    constexpr LintCode code = LintCode::ElementOverlap;
    std::uint64_t spent = 0;
    std::vector<std::uint32_t> near;
    for (const std::size_t a : solids_) {
      solid_grid_->query(grid_box(bounds_[a]), near);
      // The budget is charged per query with the number of candidates, before any of them is
      // compared.
      if (!charge(code, spent, near.size())) return;
      for (const std::uint32_t b : near) {
        // Solids are visited in ascending index and b <= a skips both self-pairs and pairs already
        // seen from the other side.
        if (b <= a || !partly_overlaps(bounds_[a], bounds_[b])) continue;
        // Past the cap the pairs are only counted, which needs no message.
        if (full(code)) {
          ++dropped_[static_cast<std::size_t>(code)];
          continue;
        }
        add(element(a).id,
            fmt::format("partially overlaps '{}'; separate shapes or nest intentionally",
                        element(b).id),
            std::nullopt, code);
      }
    }
  }

  // For each text element, finds the smallest box that fully contains it and suggests moving the
  // text into that box.
  void text_inside_box() {
    for (std::size_t t = 0; t < canvas_.elements.size(); ++t) {
      const auto* text = std::get_if<TextShape>(&element(t).shape);
      if (text == nullptr) continue;
      std::optional<std::size_t> best;
      double best_area = 0;
      // The query is padded by kNest so that boxes whose edge sits within the containment slack
      // are candidates too.
      solid_grid_->query(grid_box(bounds_[t], kNest), near_);
      for (std::size_t b : near_) {
        if (!std::holds_alternative<BoxShape>(element(b).shape)) continue;
        if (!contains(bounds_[b], bounds_[t], kNest)) continue;
        const double area = bounds_[b].w * bounds_[b].h;
        // The smallest box wins, which picks the innermost of nested boxes; on equal area the
        // first candidate is kept.
        if (!best || area < best_area) {
          best = b;
          best_area = area;
        }
      }
      if (!best) continue;
      const Element& box = element(*best);
      const auto& label = std::get<BoxShape>(box.shape).label;
      std::optional<std::string> fix;
      // A copy-ready fix is given only when the box has no label or an empty one; otherwise moving
      // the text would overwrite it.
      if (!label || label->empty()) {
        fix = fmt::format("<text>{}</text> inside '{}'", base::xml_escape(text->text), box.id);
      }
      add(element(t).id,
          fmt::format("top-level text is fully contained within box '{}'; move it into the box "
                      "label/text attribute instead",
                      box.id),
          std::move(fix), LintCode::TextInsideBox);
    }
  }

  // Flags arrowheads whose last segment is too short to hold them uncompressed.
  void degenerate_arrows() {
    for (const Path& p : paths_) {
      if (!p.arrow_start && !p.arrow_end) continue;
      const auto& pts = *p.points;
      // A lone segment with two heads needs room for both of them.
      const double required = pts.size() == 2 && p.arrow_start && p.arrow_end ? 12.5 : 6.5;
      const auto check = [&](const char* end, double shaft) {
        // The tolerance lets a shaft of 6.49pt pass the 6.5pt requirement.
        if (shaft >= required - kTolerance) return;
        add(element(p.element).id,
            fmt::format("{} arrow has only {}pt of terminal shaft; need at least {}pt for an "
                        "uncompressed arrowhead; move the final bend farther from the attachment, "
                        "separate the boxes, or attach on a different side",
                        end, base::format_fixed(shaft, 2), base::format_fixed(required, 1)),
            std::nullopt, LintCode::DegenerateArrow);
      };
      const bool has_segment = pts.size() >= 2;
      // A path of fewer than two points has no shaft, so each arrowed end is reported with 0pt.
      if (p.arrow_start) check("start", has_segment ? length(pts[0], pts[1]) : 0.0);
      if (p.arrow_end) {
        check("end", has_segment ? length(pts[pts.size() - 2], pts[pts.size() - 1]) : 0.0);
      }
    }
  }

  // Counts the direction changes along each path and flags routes with more than three.
  void route_complexity() {
    for (const Path& p : paths_) {
      const Element& e = element(p.element);
      if (is_layout_id(e.id)) continue;
      const auto& pts = *p.points;
      std::vector<Point> dirs;
      for (std::size_t k = 1; k < pts.size(); ++k) {
        const double len = length(pts[k - 1], pts[k]);
        // Segments no longer than kTolerance are skipped, so repeated points neither add a
        // direction nor a bend.
        if (len > kTolerance) {
          dirs.push_back({(pts[k].x - pts[k - 1].x) / len, (pts[k].y - pts[k - 1].y) / len});
        }
      }
      std::size_t bends = 0;
      for (std::size_t k = 1; k < dirs.size(); ++k) {
        const Point u = dirs[k - 1], v = dirs[k];
        // A bend is a reversal (negative dot product) or a turn whose cross product exceeds 0.01;
        // a right-then-down L has dot 0 and cross 1, so it counts once.
        if (u.x * v.x + u.y * v.y < 0 || std::fabs(u.x * v.y - u.y * v.x) > kTolerance) ++bends;
      }
      if (bends <= 3) continue;
      add(e.id,
          fmt::format("route has {} bends; rearrange its source and destination into adjacent "
                      "flow lanes instead of adding more waypoints; retain a complex route only "
                      "for a necessary feedback path",
                      bends),
          std::nullopt, LintCode::RouteComplexity);
    }
  }

  // An axis-aligned stretch of a path, kept as a fixed coordinate and a span along the other axis.
  struct Run {
    bool horizontal;
    double line;  // y of a horizontal run, x of a vertical one
    double lo, hi;
  };

  // Only horizontal or vertical segments become runs; diagonal and near-zero segments are left
  // out, and the line coordinate is taken from the first point.
  static std::vector<Run> axis_runs(const std::vector<Point>& pts) {
    std::vector<Run> runs;
    for (std::size_t k = 1; k < pts.size(); ++k) {
      const Point a = pts[k - 1], b = pts[k];
      const double dx = std::fabs(b.x - a.x), dy = std::fabs(b.y - a.y);
      if (dy < kTolerance && dx >= kTolerance) {
        runs.push_back({true, a.y, std::min(a.x, b.x), std::max(a.x, b.x)});
      } else if (dx < kTolerance && dy >= kTolerance) {
        runs.push_back({false, a.x, std::min(a.y, b.y), std::max(a.y, b.y)});
      }
    }
    return runs;
  }

  // A zero-thickness box along the run, used both to insert it into the grid and to query around
  // it.
  static GridBox run_box(const Run& r) {
    return r.horizontal ? GridBox{r.lo, r.line, r.hi, r.line} : GridBox{r.line, r.lo, r.line, r.hi};
  }

  // Finds pairs of paths that run parallel and close for a long stretch, reporting each pair once
  // on the earlier path with its closest pair of runs.
  void route_crowding() {
    constexpr LintCode code = LintCode::RouteCrowding;
    constexpr double kGap = 24;
    std::vector<std::size_t> ids;
    std::vector<std::vector<Run>> runs;
    for (const Path& p : paths_) {
      if (is_layout_id(element(p.element).id)) continue;
      ids.push_back(p.element);
      // ids and runs are indexed alike and skip layout paths, so a here is not an index into
      // paths_.
      runs.push_back(axis_runs(*p.points));
    }
    // Runs by owner; a pair of runs closer than the gap always shares a cell of this grid.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> owners;  // path, run
    const PageSize page = page_size(canvas_.paper);
    std::size_t run_count = 0;
    for (const auto& r : runs) run_count += r.size();
    // The cell is at least kGap wide so that runs within the gap of one another are found by the
    // padded query.
    SpatialGrid grid(std::max(kGap, SpatialGrid::cell_for(page.width, page.height, run_count)));
    for (std::uint32_t a = 0; a < runs.size(); ++a) {
      for (std::uint32_t k = 0; k < runs[a].size(); ++k) {
        grid.insert(static_cast<std::uint32_t>(owners.size()), run_box(runs[a][k]));
        owners.emplace_back(a, k);
      }
    }
    struct Best {
      double d, extent;
    };
    std::uint64_t spent = 0;
    std::vector<std::uint32_t> near;
    for (std::size_t a = 0; a < ids.size(); ++a) {
      // An ordered map, so the findings for one path come out in ascending order of the other
      // path.
      std::map<std::uint32_t, Best> best;  // later path -> closest pair of runs
      for (const Run& ra : runs[a]) {
        const GridBox box = run_box(ra);
        grid.query({box.x0 - kGap, box.y0 - kGap, box.x1 + kGap, box.y1 + kGap}, near, false);
        if (!charge(code, spent, near.size())) return;
        for (const std::uint32_t n : near) {
          const auto [b, k] = owners[n];
          // Runs of the same path and of earlier paths are skipped, so each pair of paths is
          // compared from one side only.
          if (b <= a) continue;
          const Run& rb = runs[b][k];
          if (ra.horizontal != rb.horizontal) continue;
          const double d = std::fabs(ra.line - rb.line);
          const double extent = std::min(ra.hi, rb.hi) - std::max(ra.lo, rb.lo);
          // Parallel runs count when they are under 23.99pt apart and overlap for at least 24pt;
          // for example, runs at y 100 and 110 spanning x 0..100 and 50..200 give d = 10 and
          // extent 50.
          if (!(d < 23.99 && extent >= 24)) continue;
          const auto [it, fresh] = best.try_emplace(b, Best{d, extent});
          // Among several qualifying run pairs the smallest distance wins, and on equal distance
          // the longer overlap.
          if (!fresh && (d < it->second.d || (d == it->second.d && extent > it->second.extent))) {
            it->second = {d, extent};
          }
        }
      }
      for (const auto& [b, found] : best) {
        if (full(code)) {
          ++dropped_[static_cast<std::size_t>(code)];
          continue;
        }
        const double best_d = found.d, best_extent = found.extent;
        const std::string& other = element(ids[b]).id;
        // A distance under kTolerance means the runs lie on the same line, which is worded as a
        // shared segment.
        const std::string detail =
            best_d >= kTolerance
                ? fmt::format("runs only {}pt from '{}' for {}pt", base::format_fixed(best_d, 1),
                              other, base::format_fixed(best_extent, 1))
                : fmt::format("shares a {}pt segment with '{}'",
                              base::format_fixed(best_extent, 1), other);
        add(element(ids[a]).id,
            fmt::format("route {}; separate independent flows by at least 24pt, move their boxes "
                        "into simpler lanes, or represent an intentional common flow as one "
                        "explicit bus with branches",
                        detail),
            std::nullopt, LintCode::RouteCrowding);
      }
    }
  }

  // Case-insensitive match of "FIG " or "FIG. " at the start, uppercasing ASCII letters only:
  // "Fig. 3" matches, "Figure 3" does not.
  static bool is_figure_caption(std::string_view text) {
    const auto ci_prefix = [&](std::string_view prefix) {
      if (text.size() < prefix.size()) return false;
      for (std::size_t k = 0; k < prefix.size(); ++k) {
        char c = text[k];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != prefix[k]) return false;
      }
      return true;
    };
    return ci_prefix("FIG ") || ci_prefix("FIG. ");
  }

  // Flags free text that touches no solid and lies more than 0.5pt from every path, naming the
  // nearest path.
  void detached_path_labels() {
    const bool any_path = std::any_of(paths_.begin(), paths_.end(),
                                      [](const Path& p) { return p.points->size() >= 2; });
    // A slide without any path of two or more points has no flow a label could belong to.
    if (!any_path) return;
    for (std::size_t t = 0; t < canvas_.elements.size(); ++t) {
      const Element& e = element(t);
      const auto* text = std::get_if<TextShape>(&e.shape);
      if (text == nullptr || is_layout_id(e.id)) continue;
      const std::string_view trimmed = base::trim(text->text);
      // Empty text, the numbering elements and figure captions stand apart from any flow by
      // design.
      if (trimmed.empty() || e.id == "sheetnumber" || e.id == "figurenumber" ||
          e.id == "methodnumber" || is_figure_caption(trimmed)) {
        continue;
      }
      const Rect& r = bounds_[t];
      solid_grid_->query(grid_box(r, 0.5), near_, false);
      const bool attached = std::any_of(near_.begin(), near_.end(), [&](std::size_t s) {
        // A solid widened by 0.5pt counts as attached, so text up to half a point off its edge is
        // accepted.
        return touches(r, widened(bounds_[s], 0.5));
      });
      if (attached) continue;
      const auto [nearest, best] = nearest_path(r);
      // Text within 0.5pt of a path counts as its label; the negated comparison also skips a NaN
      // distance.
      if (nearest == nullptr || !(best > 0.5)) continue;
      add(e.id,
          fmt::format("free text is detached from every path and shape; nearest path '{}' is {}pt "
                      "away; if this labels a flow, move its text bounds to touch or overlap the "
                      "intended path",
                      element(nearest->element).id, base::format_fixed(best, 1)),
          std::nullopt, LintCode::DetachedPathLabel);
    }
  }

  // The path nearest to r (the earliest on a tie) and its distance. Searches the segment grid
  // in growing squares: once the best distance found is within the square, no segment
  // outside it can be nearer.
  std::pair<const Path*, double> nearest_path(const Rect& r) {
    if (!segment_grid_) build_segment_grid();
    // exact picks the nearest path from the given segment candidates, or over every path when
    // given none.
    const auto exact = [&](const std::vector<std::uint32_t>* candidates) {
      const Path* nearest = nullptr;
      double best = 0;
      std::size_t nearest_index = 0;
      const auto consider = [&](std::size_t index, double d) {
        // A strictly smaller distance wins, and on equal distance the lower path index, so the
        // earliest path is kept.
        if (nearest == nullptr || d < best || (d == best && index < nearest_index)) {
          nearest = &paths_[index];
          nearest_index = index;
          best = d;
        }
      };
      if (candidates == nullptr) {
        for (std::size_t i = 0; i < paths_.size(); ++i) {
          if (!paths_[i].points->empty()) consider(i, polyline_rect_distance(*paths_[i].points, r));
        }
      } else {
        for (const std::uint32_t c : *candidates) {
          const auto [path, k] = segments_[c];
          const auto& pts = *paths_[path].points;
          consider(path, pts.size() == 1 ? point_rect_distance(pts[0], r)
                                         : segment_rect_distance(pts[k - 1], pts[k], r));
        }
      }
      return std::pair{nearest, best};
    };
    // Non-finite bounds cannot make a grid box, so they go straight to the full scan.
    const bool finite = std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.x + r.w) &&
                        std::isfinite(r.y + r.h);
    if (finite) {
      // reach starts at one cell and doubles; past 1e7 the search gives up on the grid and scans
      // all paths.
      for (double reach = segment_cell_; reach < 1e7; reach *= 2) {
        segment_grid_->query(grid_box(r, reach), near_, false);
        const auto found = exact(&near_);
        // A segment outside the queried square lies more than reach away, so a best distance
        // within reach is final.
        if (found.first != nullptr && found.second <= reach) return found;
      }
    }
    return exact(nullptr);
  }

  // Indexes every path segment for nearest_path, with ids that equal positions in segments_.
  void build_segment_grid() {
    std::size_t count = 0;
    for (const Path& p : paths_) count += p.points->size();
    const PageSize page = page_size(canvas_.paper);
    segment_cell_ = SpatialGrid::cell_for(page.width, page.height, count);
    segment_grid_.emplace(segment_cell_);
    for (std::uint32_t i = 0; i < paths_.size(); ++i) {
      const auto& pts = *paths_[i].points;
      // A one-point path gets a single entry with end index 0, which exact measures as a point
      // rather than as the segment from k - 1.
      if (pts.size() == 1) {
        segment_grid_->insert(static_cast<std::uint32_t>(segments_.size()),
                              segment_box(pts[0], pts[0], 0));
        segments_.emplace_back(i, 0);
      }
      for (std::uint32_t k = 1; k < pts.size(); ++k) {
        segment_grid_->insert(static_cast<std::uint32_t>(segments_.size()),
                              segment_box(pts[k - 1], pts[k], 0));
        segments_.emplace_back(i, k);
      }
    }
  }

  // Reports each pass-through found by the router, with a hint that depends on whether the path is
  // an explicit connector or a routed connect.
  void pass_throughs() {
    // The views point into canvas_ element ids, which outlive this function.
    std::set<std::string_view> connectors;
    for (const Element& e : canvas_.elements) {
      if (std::holds_alternative<ConnectorShape>(e.shape)) connectors.insert(e.id);
    }
    for (const PassThrough& p : routes_.pass_throughs) {
      const char* hint = connectors.contains(p.path_id)
                             ? "move the polyline bends into a clear channel or move the blocking "
                               "shape"
                             : "move shapes apart or pin different sides";
      add(p.path_id, fmt::format("route passes through '{}'; {}", p.element_id, hint),
          std::nullopt, LintCode::RoutePassThrough);
    }
  }

  // Runs the checks that concern one element alone; every element gets the page and margin check
  // first.
  void per_element(std::size_t i) {
    const Element& e = element(i);
    page_or_margin(i);
    std::visit(
        [&](const auto& s) {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, BoxShape> || std::is_same_v<T, EllipseShape>) {
            if (s.label) {
              label_overflow(e);
              unverified_glyphs(e.id, *s.label);
            }
          } else if constexpr (std::is_same_v<T, TextShape>) {
            unverified_glyphs(e.id, s.text);
          } else if constexpr (std::is_same_v<T, ConnectShape>) {
            // A routed connect whose bounds are under 0.5pt on both axes has no visible length.
            if (bounds_[i].w < 0.5 && bounds_[i].h < 0.5) {
              add(e.id,
                  "route has zero length (the shapes touch); leave at least 36pt between shapes "
                  "or pin different sides",
                  std::nullopt, LintCode::ZeroLengthRoute);
            }
          } else if constexpr (std::is_same_v<T, ConnectorShape>) {
            if (!s.points.empty()) {
              near_miss(e.id, "start", s.points.front());
              near_miss(e.id, "end", s.points.back());
            }
          }
        },
        e.shape);
  }

  // Reports an element that leaves the page or the margin area, with a fix that clamps it into the
  // margin area when that causes no new overlap.
  void page_or_margin(std::size_t i) {
    const Element& e = element(i);
    const Rect& b = bounds_[i];
    const PageSize page = page_size(canvas_.paper);
    const bool is_text = std::holds_alternative<TextShape>(e.shape);
    const double maxx_margin = page.width - kMargin;
    const double maxy_margin = page.height - kMargin;
    double minx = 0, maxx = page.width, miny = 0, maxy = page.height;
    std::string message;
    LintCode code = LintCode::PageOverflow;
    // Leaving the page takes precedence, so an element that does both is reported only as
    // page_overflow.
    if (b.x < 0 || b.y < 0 || b.x + b.w > page.width || b.y + b.h > page.height) {
      code = LintCode::PageOverflow;
      message = "extends outside the page";
    } else if (b.x < kMargin || b.y < kMargin || b.x + b.w > page.width - kMargin ||
               b.y + b.h > page.height - kMargin) {
      // The numbering tolva places keeps to the offices' own margins rather than the
      // one-inch house margin: the figure label sits in the bottom band below the drawing.
      if (is_text && is_canonical_numbering(e, canvas_.paper)) {
        // Canonical numbering is accepted when it stays within the sheet margins from sheet_rules
        // instead of kMargin.
        if (b.x >= sheet::kLeftMargin && b.y >= sheet::kTopMargin &&
            b.x + b.w <= page.width - sheet::kRightMargin &&
            b.y + b.h <= page.height - sheet::kBottomMargin) {
          return;
        }
        // Sheets written before the sheet number moved below the top margin.
        if (e.id == "sheetnumber" && b.y + b.h <= 72.5 && b.y >= -0.5) return;
      }
      code = LintCode::MarginOverflow;
      message =
          fmt::format("extends outside the {}pt margin (keep content inside {}..{} x, {}..{} y)",
                      whole(kMargin), whole(kMargin), whole(maxx_margin), whole(kMargin),
                      whole(maxy_margin));
    } else {
      return;
    }
    // Off the page, the fix still brings the element inside the margin: a fix onto the
    // page's edge would only trade one blocking finding for another.
    minx = miny = kMargin;
    maxx = page.width - kMargin;
    maxy = page.height - kMargin;

    // The size is capped at the area and the corner clamped so the whole shape fits; with a 612pt
    // wide page, x = 50 and w = 100 give maxx = 540, w2 = 100 and x2 = min(max(50, 72), 440) = 72.
    const double w2 = std::min(b.w, std::max(maxx - minx, 0.0));
    const double h2 = std::min(b.h, std::max(maxy - miny, 0.0));
    const double x2 = std::min(std::max(b.x, minx), maxx - w2);
    const double y2 = std::min(std::max(b.y, miny), maxy - h2);
    // A text keeps its size; only its corner is brought into the area.
    const Rect moved = is_text ? Rect{std::min(std::max(b.x, minx), maxx),
                                      std::min(std::max(b.y, miny), maxy), b.w, b.h}
                               : Rect{x2, y2, w2, h2};
    // The clamped position is checked against nearby solids of other ids; if it would partly
    // overlap one, no fix is offered.
    solid_grid_->query(grid_box(moved, kNest), near_, false);
    const bool collides = std::any_of(near_.begin(), near_.end(), [&](std::size_t s) {
      return element(s).id != e.id && partly_overlaps(moved, bounds_[s]);
    });
    std::optional<std::string> fix;
    if (!collides) {
      fix = is_text ? fmt::format("x=\"{}\" y=\"{}\"", fix_number(x2), fix_number(y2))
                    : fmt::format("x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\"", fix_number(x2),
                                  fix_number(y2), fix_number(w2), fix_number(h2));
    }
    constexpr std::string_view kParticipantRef = "_layout-participant-ref-";
    // Participant reference elements are generated, so their fix asks to shorten the source
    // instead of moving them, replacing any coordinate fix.
    if (base::starts_with(e.id, kParticipantRef)) {
      fix = fmt::format(
          "shorten the label of <participant id=\"{}\"> and use a short numeric participant id "
          "(the id is printed as its reference numeral); update msg from/to references to "
          "match; do not move generated _layout elements",
          std::string_view(e.id).substr(kParticipantRef.size()));
    }
    // The message also warns when the label would not fit in the clamped size.
    if (clamped_label_overflows(e, Rect{x2, y2, w2, h2})) {
      message += "; applying this clamp still needs a shorter label (label_overflow)";
    }
    add(e.id, std::move(message), std::move(fix), code);
  }

  // Applies the rectangle to a copy of a box or ellipse and lays out its label there; other shapes
  // and unlabelled ones never overflow.
  static bool clamped_label_overflows(const Element& e, const Rect& r) {
    Element moved = e;
    bool labelled = false;
    if (auto* box = std::get_if<BoxShape>(&moved.shape)) {
      labelled = box->label.has_value();
      box->x = r.x, box->y = r.y, box->w = r.w, box->h = r.h;
    } else if (auto* ellipse = std::get_if<EllipseShape>(&moved.shape)) {
      labelled = ellipse->label.has_value();
      ellipse->x = r.x, ellipse->y = r.y, ellipse->w = r.w, ellipse->h = r.h;
    }
    return labelled && !label_lines(moved).fits();
  }

  // Reports a box or ellipse label that needs more height than it has, suggesting a whole-point
  // height that fits.
  void label_overflow(const Element& e) {
    const LabelLayout layout = label_lines(e);
    if (layout.fits()) return;
    const std::size_t n = layout.lines.size();
    const double needed = layout.needed_height;
    const double available = layout.available_height;
    double height = 0;
    if (const auto* box = std::get_if<BoxShape>(&e.shape)) {
      // A box grows by the shortfall, rounded up: h = 40, needed 54, available 30 gives ceil(40 +
      // 54 - 30) = 64.
      height = std::ceil(box->h + needed - available);
    } else {
      // The ellipse's text area grows with only part of its height, so the height that
      // fits is found from that share rather than by adding the shortfall.
      height = std::ceil(needed / kEllipseTextHeight);
    }
    add(e.id,
        fmt::format("label wraps to {} line(s) needing {}pt but only {}pt fits; increase height "
                    "to at least {} or shorten the label",
                    n, whole(needed), whole(std::max(available, 0.0)), whole(height)),
        fmt::format("height=\"{}\"", whole(height)), LintCode::LabelOverflow);
  }

  // Lists the distinct characters without verified font metrics in first-seen order, as one
  // finding per text.
  void unverified_glyphs(const std::string& id, std::string_view text) {
    std::vector<char32_t> chars;
    std::set<char32_t> seen;
    for (std::size_t pos = 0; pos < text.size();) {
      const base::Decoded d = base::decode_utf8(text, pos);
      pos += d.len;
      // White space never needs metrics, and the set keeps each character once however often it
      // repeats.
      if (base::is_white_space(d.cp) || is_verified_char(d.cp)) continue;
      if (seen.insert(d.cp).second) chars.push_back(d.cp);
    }
    if (chars.empty()) return;
    std::string list;
    for (char32_t c : chars) {
      if (!list.empty()) list += ", ";
      list += '\'';
      base::append_utf8(list, c);
      list += '\'';
    }
    add(id,
        fmt::format("text contains characters without verified font metrics ({}); wrapping may "
                    "differ in PowerPoint \u2014 prefer characters of the Liberation Sans Narrow "
                    "faces",
                    list),
        std::nullopt, LintCode::UnverifiedGlyphs);
  }

  // Distance from a point to the outline of a box or ellipse, and the nearest outline point.
  static std::pair<double, Point> outline_distance(const Shape& shape, const Rect& r, Point p) {
    if (std::holds_alternative<EllipseShape>(shape)) {
      const double rx = r.w / 2, ry = r.h / 2;
      const Point c{r.x + rx, r.y + ry};
      const double ox = p.x - c.x, oy = p.y - c.y;
      const double k = std::hypot(ox / rx, oy / ry);
      if (k == 0) {
        return rx <= ry ? std::pair{rx, Point{c.x + rx, c.y}} : std::pair{ry, Point{c.x, c.y + ry}};
      }
      const Point q{c.x + ox / k, c.y + oy / k};
      return {length(p, q), q};
    }
    const bool inside = p.x >= r.x && p.x <= r.x + r.w && p.y >= r.y && p.y <= r.y + r.h;
    if (!inside) {
      // min/max rather than clamp: imported geometry may carry a negative size.
      const Point q{std::min(std::max(p.x, r.x), r.x + r.w),
                    std::min(std::max(p.y, r.y), r.y + r.h)};
      return {length(p, q), q};
    }
    // Inside a rectangle the nearest edge wins; on a tie the order left, right, top, bottom
    // decides.
    std::pair<double, Point> best{p.x - r.x, {r.x, p.y}};
    const std::pair<double, Point> others[3] = {{r.x + r.w - p.x, {r.x + r.w, p.y}},
                                                {p.y - r.y, {p.x, r.y}},
                                                {r.y + r.h - p.y, {p.x, r.y + r.h}}};
    for (const auto& o : others) {
      if (o.first < best.first) best = o;
    }
    return best;
  }

  // Suggests snapping a connector end onto a box or ellipse outline it misses by more than 0.5pt
  // and at most 6pt.
  void near_miss(const std::string& id, const char* end, Point p) {
    const Element* nearest = nullptr;
    std::pair<double, Point> best{0, {}};
    // Only an outline within 6pt makes a finding, and an outline that far or nearer lies in
    // the widened query; a point inside a shape finds that shape too.
    solid_grid_->query(grid_box(Rect{p.x, p.y, 0, 0}, 6.5), near_);
    for (std::size_t s : near_) {
      const Element& target = element(s);
      // A shape with the connector's own id is skipped, and on equal distance the first candidate
      // is kept.
      if (!is_endpoint_shape(target.shape) || target.id == id) continue;
      const auto d = outline_distance(target.shape, bounds_[s], p);
      if (nearest == nullptr || d.first < best.first) {
        nearest = &target;
        best = d;
      }
    }
    if (nearest == nullptr || !(best.first > 0.5 && best.first <= 6)) return;
    const Point q = best.second;
    add(id,
        fmt::format("{} point [{}, {}] is {}pt off the edge of '{}'; attach it exactly, e.g. "
                    "[{}, {}]",
                    end, fix_number(p.x), fix_number(p.y), base::format_fixed(best.first, 1),
                    nearest->id, fix_number(q.x), fix_number(q.y)),
        fmt::format("{}=\"{},{}\" on '{}'", end, fix_number(q.x), fix_number(q.y), nearest->id),
        LintCode::EndpointNearMiss);
  }

  const Canvas& canvas_;
  const RouteResult& routes_;
  std::vector<Path> paths_;
  // Indexed like canvas.elements; elements sharing an id share one rectangle.
  std::vector<Rect> bounds_;          // per element, from the id map
  std::vector<std::size_t> solids_;   // boxes, ellipses and images in element order
  std::optional<SpatialGrid> solid_grid_;  // solids by bounds
  std::optional<SpatialGrid> segment_grid_;  // path segments, built when first needed
  // The first grid search radius, set from the page and segment count when the segment grid is
  // built.
  double segment_cell_ = 72;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> segments_;  // path, end point index
  // Each grid query overwrites this, so a caller must be done with the results before querying
  // again.
  std::vector<std::uint32_t> near_;  // query results, reused
  // Findings kept per code; compared against kMaxPerCode in add and full.
  std::array<std::size_t, kCodeCount> per_code_{};
  // Findings counted but not kept, per code; run() turns each nonzero count into a note.
  std::array<std::uint64_t, kCodeCount> dropped_{};
  // Codes whose comparison budget ran out; run() adds a note for each.
  std::array<bool, kCodeCount> stopped_{};
  std::vector<Finding> out_;
};

}  // namespace

// A value outside the enum gets an empty name.
const char* lint_code_name(LintCode code) {
  switch (code) {
    case LintCode::ElementOverlap: return "element_overlap";
    case LintCode::TextInsideBox: return "text_inside_box";
    case LintCode::PageOverflow: return "page_overflow";
    case LintCode::MarginOverflow: return "margin_overflow";
    case LintCode::LabelOverflow: return "label_overflow";
    case LintCode::RoutePassThrough: return "route_pass_through";
    case LintCode::RouteComplexity: return "route_complexity";
    case LintCode::RouteCrowding: return "route_crowding";
    case LintCode::EndpointNearMiss: return "endpoint_near_miss";
    case LintCode::ZeroLengthRoute: return "zero_length_route";
    case LintCode::DegenerateArrow: return "degenerate_arrow";
    case LintCode::DetachedPathLabel: return "detached_path_label";
    case LintCode::UnverifiedGlyphs: return "unverified_glyphs";
    case LintCode::StraightConnector: return "straight_connector";
  }
  return "";
}

// These four codes become errors unless waived; every other code is a warning.
bool is_blocking(LintCode code) {
  return code == LintCode::PageOverflow || code == LintCode::MarginOverflow ||
         code == LintCode::DegenerateArrow || code == LintCode::StraightConnector;
}

// Lints against routes the caller already has, without using the memo.
std::vector<Finding> lint_canvas(const Canvas& canvas, const RouteResult& routes) {
  return Linter(canvas, routes).run();
}

namespace {

// A call lints the drawing it compiled and the drawing it read back, and an edit leaves
// most sheets of a document as they were.
base::LruMemo<std::vector<Finding>>& findings() {
  static base::LruMemo<std::vector<Finding>> instance(64, 4u << 20);
  return instance;
}

}  // namespace

// A hit returns a copy of the stored findings; a miss routes the canvas, lints it and stores a
// shared copy under the canvas digest.
std::vector<Finding> lint_canvas(const Canvas& canvas) {
  const base::Sha256Digest key = canvas::exact_digest(canvas);
  if (auto found = findings().find(key)) return *found;
  const RouteResult routes = route_canvas(canvas);
  std::vector<Finding> out = lint_canvas(canvas, routes);
  // The byte charge is an estimate: the vector itself plus 64, plus each finding's size and the
  // lengths of its id, message and fix.
  std::size_t bytes = sizeof out + 64;
  for (const Finding& f : out) {
    bytes += sizeof f + f.id.size() + f.message.size() + (f.fix ? f.fix->size() : 0);
  }
  findings().store(key, std::make_shared<const std::vector<Finding>>(out), bytes);
  return out;
}

bool set_lint_memo_enabled(bool enabled) { return findings().enable(enabled); }

// Notes have no id or fix, so they print just the code and message; for example "slide 3:
// page_overflow 'b1': extends outside the page | fix: x=\"72\" ...".
std::string format_finding(std::uint64_t slide, const Finding& finding, bool waived) {
  if (finding.note) {
    return fmt::format("slide {}: {}: {}", slide, lint_code_name(finding.code), finding.message);
  }
  std::string line = fmt::format("slide {}: {} '{}': {}", slide, lint_code_name(finding.code),
                                 finding.id, finding.message);
  if (finding.fix) {
    line += " | fix: ";
    line += *finding.fix;
  }
  if (waived) line += " | waived by lint=\"warn\"";
  return line;
}

// Only a blocking finding about an element can be waived. Each slide's id list must be sorted,
// since the lookup uses binary_search.
bool is_waived(const LintWaivers& waivers, std::size_t canvas, const Finding& finding) {
  // A note about a check has no element to carry a waiver.
  if (!is_blocking(finding.code) || finding.note || canvas >= waivers.size()) return false;
  const std::vector<std::string>& ids = waivers[canvas];
  return std::binary_search(ids.begin(), ids.end(), finding.id);
}

// Returns the ids with blocking findings in element order, with duplicate findings merged.
std::vector<std::string> blocking_ids(const Canvas& canvas) {
  std::vector<std::string> found;
  for (Finding& f : lint_canvas(canvas)) {
    if (is_blocking(f.code) && !f.note) found.push_back(std::move(f.id));
  }
  if (found.empty()) return found;
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  std::vector<std::string> ordered;
  // Ids that no element carries are dropped, and an id shared by several elements is listed once
  // per element.
  for (const Element& e : canvas.elements) {
    if (std::binary_search(found.begin(), found.end(), e.id)) ordered.push_back(e.id);
  }
  return ordered;
}

// Lints every canvas and sorts the lines: waived findings become warnings marked as waived,
// blocking ones become errors, and non-blocking ones become warnings unless their id is a layout
// id.
LintLines lint_lines(const std::vector<Canvas>& canvases,
                     const std::vector<std::uint64_t>& slide_numbers,
                     const LintWaivers& waivers) {
  // A document of many crowded slides would still print millions of lines; past this many
  // per list only a count is kept.
  constexpr std::size_t kMaxLines = 10'000;
  LintLines lines;
  std::uint64_t more_errors = 0, more_warnings = 0;
  const auto keep = [&](std::vector<std::string>& list, std::uint64_t& more, std::uint64_t slide,
                        const Finding& f, bool waived) {
    if (list.size() < kMaxLines) {
      list.push_back(format_finding(slide, f, waived));
    } else {
      ++more;
    }
  };
  for (std::size_t i = 0; i < canvases.size(); ++i) {
    // Without a slide number for this canvas, slides are numbered from 1 by position.
    const std::uint64_t slide = i < slide_numbers.size() ? slide_numbers[i] : i + 1;
    for (const Finding& f : lint_canvas(canvases[i])) {
      // The waiver test comes first, so a waived blocking finding is shown as a warning and not as
      // an error.
      if (is_waived(waivers, i, f)) {
        keep(lines.warnings, more_warnings, slide, f, true);
      } else if (is_blocking(f.code)) {
        keep(lines.errors, more_errors, slide, f, false);
      } else if (!is_layout_id(f.id)) {
        keep(lines.warnings, more_warnings, slide, f, false);
      }
    }
  }
  // Each capped list ends with one line giving the number of findings left out.
  const auto close = [&](std::vector<std::string>& list, std::uint64_t more) {
    if (more == 0) return;
    list.push_back(fmt::format("and {} more lint findings (at most {} are reported)", more,
                               kMaxLines));
  };
  close(lines.errors, more_errors);
  close(lines.warnings, more_warnings);
  return lines;
}

std::vector<std::string> lint_warnings(const std::vector<Canvas>& canvases,
                                       const std::vector<std::uint64_t>& slide_numbers,
                                       const LintWaivers& waivers) {
  return lint_lines(canvases, slide_numbers, waivers).warnings;
}

// No slide numbers are passed, so error lines number slides by position from 1.
std::vector<std::string> lint_errors(const std::vector<Canvas>& canvases,
                                     const LintWaivers& waivers) {
  return lint_lines(canvases, {}, waivers).errors;
}

// Uses the element's own bounds, so unlike Linter it does not give elements that share an id the
// bounds of the last one.
RouteRect element_bounds(const Element& element, const RouteResult& routes) {
  return own_bounds(element, routes);
}

}  // namespace tolva::canvas
