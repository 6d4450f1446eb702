#include "route/route.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <cstddef>
#include <functional>
#include <set>
#include <string_view>
#include <utility>

#include "base/number.hpp"
#include "base/text.hpp"
#include "canvas/canvas.hpp"

namespace tolva::canvas {
namespace {

// Equality and containment tolerance of routing.
constexpr double kTolerance = 0.01;
// Clearance kept around obstacles by elbow paths.
constexpr double kClearance = 4.0;
// Page margin a suggested box position must respect.
constexpr double kMargin = 72.0;
// Overlap slack when judging a suggested position.
constexpr double kOverlapSlack = 1e-6;
// Half-point gap a suggested move leaves between facing sides.
constexpr double kGap = 0.5;

// Comparisons of candidate segments with routed ones, over a whole canvas, after which the
// channel of a connect is chosen by its obstacles alone.
constexpr std::uint64_t kMaxCrowdingComparisons = 20'000'000;

constexpr std::array<double, 9> kChannelFractions = {0.5,  0.42, 0.58, 0.34, 0.66,
                                                     0.26, 0.74, 0.18, 0.82};

std::optional<RouteRect> rect_of(const Element& element) {
  if (const auto* b = std::get_if<BoxShape>(&element.shape))
    return RouteRect{b->x, b->y, b->w, b->h};
  if (const auto* e = std::get_if<EllipseShape>(&element.shape))
    return RouteRect{e->x, e->y, e->w, e->h};
  if (const auto* i = std::get_if<ImageShape>(&element.shape))
    return RouteRect{i->x, i->y, i->w, i->h};
  return std::nullopt;
}

bool is_endpoint_kind(const Element& element) {
  return std::holds_alternative<BoxShape>(element.shape) ||
         std::holds_alternative<EllipseShape>(element.shape);
}

RouteRect widened(const RouteRect& r, double d) {
  return {r.x - d, r.y - d, r.w + 2 * d, r.h + 2 * d};
}

bool contains_point(const RouteRect& r, Point p) {
  return p.x >= r.x && p.x <= r.x + r.w && p.y >= r.y && p.y <= r.y + r.h;
}

bool contains_rect(const RouteRect& outer, const RouteRect& inner, double slack) {
  return inner.x >= outer.x - slack && inner.y >= outer.y - slack &&
         inner.x + inner.w <= outer.x + outer.w + slack &&
         inner.y + inner.h <= outer.y + outer.h + slack;
}

double centre_x(const RouteRect& r) { return r.x + r.w / 2; }
double centre_y(const RouteRect& r) { return r.y + r.h / 2; }

bool horizontal_facing(Side s) { return s == Side::Left || s == Side::Right; }

// Axis-parallel segments overlap strictly, so one running along an edge misses; any other
// segment is sampled.
bool segment_hits(const RouteRect& r, Point a, Point b) {
  if (a.x == b.x || a.y == b.y) {
    return r.x < std::max(a.x, b.x) && r.x + r.w > std::min(a.x, b.x) && std::max(a.y, b.y) > r.y &&
           r.y + r.h > std::min(a.y, b.y);
  }
  for (int k = 0; k <= 16; ++k) {
    const double t = k / 16.0;
    const double px = a.x + t * (b.x - a.x);
    const double py = a.y + t * (b.y - a.y);
    if (px > r.x && px < r.x + r.w && py > r.y && py < r.y + r.h) return true;
  }
  return false;
}

bool path_hits(const RouteRect& r, const std::vector<Point>& path) {
  for (std::size_t i = 1; i < path.size(); ++i)
    if (segment_hits(r, path[i - 1], path[i])) return true;
  return false;
}

Point side_point(const RouteRect& r, Side side, double t) {
  switch (side) {
    case Side::Left:
      return {r.x, r.y + t * r.h};
    case Side::Right:
      return {r.x + r.w, r.y + t * r.h};
    case Side::Top:
      return {r.x + t * r.w, r.y};
    case Side::Bottom:
      return {r.x + t * r.w, r.y + r.h};
  }
  return {r.x, r.y};
}

struct Connection {
  std::size_t element;  // the connect
  std::size_t from;     // endpoint elements
  std::size_t to;
  Side from_side;
  Side to_side;
};

const ConnectShape& connect_of(const Canvas& canvas, const Connection& c) {
  return std::get<ConnectShape>(canvas.elements[c.element].shape);
}

const std::string& connect_id(const Canvas& canvas, const Connection& c) {
  return canvas.elements[c.element].id;
}

RouteRect endpoint_rect(const Canvas& canvas, std::size_t index) {
  return *rect_of(canvas.elements[index]);
}

// Connects in element order whose endpoints name a box or an ellipse; the first such element
// with the id wins, elements of other kinds with that id are passed over.
std::vector<Connection> resolve(const Canvas& canvas) {
  std::map<std::string_view, std::size_t, std::less<>> endpoints;
  for (std::size_t i = 0; i < canvas.elements.size(); ++i)
    if (is_endpoint_kind(canvas.elements[i])) endpoints.try_emplace(canvas.elements[i].id, i);

  std::vector<Connection> out;
  for (std::size_t i = 0; i < canvas.elements.size(); ++i) {
    const auto* connect = std::get_if<ConnectShape>(&canvas.elements[i].shape);
    if (connect == nullptr) continue;
    const auto from = parse_endpoint(connect->from);
    const auto to = parse_endpoint(connect->to);
    if (!from || !to) continue;
    const auto f = endpoints.find(from->id);
    const auto t = endpoints.find(to->id);
    if (f == endpoints.end() || t == endpoints.end()) continue;
    const SidePair automatic =
        choose_sides(endpoint_rect(canvas, f->second), endpoint_rect(canvas, t->second));
    out.push_back({i, f->second, t->second, from->side.value_or(automatic.from),
                   to->side.value_or(automatic.to)});
  }
  return out;
}

struct Attachment {
  std::size_t connection;
  bool at_from;
  double key;  // centre of the element at the other end, across the side
};

// Spreads the attachments sharing one side of one element along that side.
void place_attachments(const Canvas& canvas, const std::vector<Connection>& connections,
                       std::vector<Point>& starts, std::vector<Point>& ends) {
  std::map<std::pair<std::size_t, Side>, std::vector<Attachment>> groups;
  for (std::size_t k = 0; k < connections.size(); ++k) {
    const auto& c = connections[k];
    const RouteRect from = endpoint_rect(canvas, c.from);
    const RouteRect to = endpoint_rect(canvas, c.to);
    groups[{c.from, c.from_side}].push_back(
        {k, true, horizontal_facing(c.from_side) ? centre_y(to) : centre_x(to)});
    groups[{c.to, c.to_side}].push_back(
        {k, false, horizontal_facing(c.to_side) ? centre_y(from) : centre_x(from)});
  }
  for (auto& [where, group] : groups) {
    // weak_order keeps the sort well-defined even for a stray NaN coordinate.
    std::stable_sort(group.begin(), group.end(), [&](const Attachment& a, const Attachment& b) {
      const auto order = std::weak_order(a.key, b.key);
      if (order != 0) return order < 0;
      return connect_id(canvas, connections[a.connection]) <
             connect_id(canvas, connections[b.connection]);
    });
    const RouteRect r = endpoint_rect(canvas, where.first);
    const double n = static_cast<double>(group.size());
    for (std::size_t k = 0; k < group.size(); ++k) {
      const Point p = side_point(r, where.second, (static_cast<double>(k) + 1) / (n + 1));
      (group[k].at_from ? starts : ends)[group[k].connection] = p;
    }
  }
}

// Midpoint of a side: where straight connects attach.
Point side_midpoint(const RouteRect& r, Side side) { return side_point(r, side, 0.5); }

bool sides_face(Side from, Side to) {
  return (from == Side::Right && to == Side::Left) || (from == Side::Left && to == Side::Right) ||
         (from == Side::Top && to == Side::Bottom) || (from == Side::Bottom && to == Side::Top);
}

// Negation that never yields a negative zero, so moves print as "+0.00".
double negated(double v) { return 0.0 - v; }

std::string signed_two_decimals(double v) { return fmt::format("{:+.2f}", v + 0.0); }

// Two decimals, halves away from zero, without trailing zeros: 72, 72.5, 72.25.
std::string fix_coordinate(double v) {
  std::string s = base::format_fixed(base::round2(v), 2);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

// A moved box must keep the page margin and may not partly overlap another shape; nesting
// and overlaps no wider or higher than the tolerance are fine.
bool position_valid(const Canvas& canvas, const SpatialGrid& grid, std::size_t moved,
                    const RouteRect& r) {
  const PageSize page = page_size(canvas.paper);
  if (!(r.x >= kMargin && r.y >= kMargin && r.x + r.w <= page.width - kMargin &&
        r.y + r.h <= page.height - kMargin))
    return false;
  const std::string& moved_id = canvas.elements[moved].id;
  std::vector<std::uint32_t> near;
  grid.query(grid_box(r), near, false);
  for (const std::uint32_t i : near) {
    const Element& element = canvas.elements[i];
    if (element.id == moved_id) continue;
    const auto other = rect_of(element);
    if (!other) continue;
    if (contains_rect(r, *other, kOverlapSlack) || contains_rect(*other, r, kOverlapSlack))
      continue;
    const double ox = std::min(r.x + r.w, other->x + other->w) - std::max(r.x, other->x);
    const double oy = std::min(r.y + r.h, other->y + other->h) - std::max(r.y, other->y);
    if (!(ox > kOverlapSlack && oy > kOverlapSlack)) continue;
    if (ox <= kTolerance || oy <= kTolerance) continue;
    return false;
  }
  return true;
}

std::optional<RouteDiagnostic> examine_straight(const Canvas& canvas, const SpatialGrid& grid,
                                                const Connection& c) {
  const Element& from_el = canvas.elements[c.from];
  const Element& to_el = canvas.elements[c.to];
  const std::string& from = from_el.id;
  const std::string& to = to_el.id;
  const std::string& id = connect_id(canvas, c);
  if (std::holds_alternative<EllipseShape>(from_el.shape) ||
      std::holds_alternative<EllipseShape>(to_el.shape)) {
    return RouteDiagnostic{
        id,
        fmt::format("straight connector between boxes '{}' and '{}' cannot attach to ellipse "
                    "geometry; use route=\"elbow\" or replace the ellipse with a box",
                    from, to),
        "route=\"elbow\""};
  }
  const RouteRect F = endpoint_rect(canvas, c.from);
  const RouteRect T = endpoint_rect(canvas, c.to);
  if (!sides_face(c.from_side, c.to_side)) {
    const SidePair suggested = choose_sides(F, T);
    return RouteDiagnostic{
        id,
        fmt::format("straight connector between boxes '{}' and '{}' has incompatible sides {} and "
                    "{}; box displacement alone cannot satisfy the current side pins; pin facing "
                    "opposite sides (or unpin endpoints)",
                    from, to, side_name(c.from_side), side_name(c.to_side)),
        fmt::format("from=\"#{}:{}\" to=\"#{}:{}\"", from, side_name(suggested.from), to,
                    side_name(suggested.to))};
  }

  double dx = 0;
  double dy = 0;
  bool move = false;
  switch (c.from_side) {
    case Side::Right:
      if (F.x + F.w >= T.x) dx = -(F.x + F.w - T.x + kGap), move = true;
      break;
    case Side::Left:
      if (F.x <= T.x + T.w) dx = T.x + T.w - F.x + kGap, move = true;
      break;
    case Side::Top:
      if (T.y + T.h >= F.y) dy = T.y + T.h - F.y + kGap, move = true;
      break;
    case Side::Bottom:
      if (T.y <= F.y + F.h) dy = -(F.y + F.h - T.y + kGap), move = true;
      break;
  }
  if (horizontal_facing(c.from_side)) {
    const double d = centre_y(T) - centre_y(F);
    if (std::fabs(d) > kTolerance) dy += d, move = true;
  } else {
    const double d = centre_x(T) - centre_x(F);
    if (std::fabs(d) > kTolerance) dx += d, move = true;
  }
  if (!move) return std::nullopt;

  const double dx_to = negated(dx);
  const double dy_to = negated(dy);
  RouteDiagnostic diagnostic{
      id,
      fmt::format("straight connector between boxes '{}' and '{}' cannot satisfy sides {} and {}; "
                  "minimum displacement is {}pt: move box '{}' by dx={}pt, dy={}pt or box '{}' by "
                  "dx={}pt, dy={}pt",
                  from, to, side_name(c.from_side), side_name(c.to_side),
                  base::format_fixed(std::sqrt(dx * dx + dy * dy), 2), from,
                  signed_two_decimals(dx), signed_two_decimals(dy), to, signed_two_decimals(dx_to),
                  signed_two_decimals(dy_to)),
      std::nullopt};
  const RouteRect from_moved{F.x + dx, F.y + dy, F.w, F.h};
  const RouteRect to_moved{T.x + dx_to, T.y + dy_to, T.w, T.h};
  if (position_valid(canvas, grid, c.from, from_moved)) {
    diagnostic.fix = fmt::format("move '{}' x=\"{}\" y=\"{}\"", from, fix_coordinate(from_moved.x),
                                 fix_coordinate(from_moved.y));
  } else if (position_valid(canvas, grid, c.to, to_moved)) {
    diagnostic.fix = fmt::format("move '{}' x=\"{}\" y=\"{}\"", to, fix_coordinate(to_moved.x),
                                 fix_coordinate(to_moved.y));
  }
  return diagnostic;
}

bool is_message_backing(std::string_view id) {
  if (base::starts_with(id, "tolva:")) id.remove_prefix(6);
  return base::starts_with(id, "_layout-msgbox-") || base::starts_with(id, "_layout-msg-backing-");
}

GridBox segment_box(Point a, Point b, double pad) {
  return {std::min(a.x, b.x) - pad, std::min(a.y, b.y) - pad, std::max(a.x, b.x) + pad,
          std::max(a.y, b.y) + pad};
}

// Elements near any segment of a path, in element order: a superset of those it can hit.
void near_path(const SpatialGrid& grid, const std::vector<Point>& path, double pad,
               std::vector<std::uint32_t>& out, std::vector<std::uint32_t>& scratch) {
  out.clear();
  for (std::size_t i = 1; i < path.size(); ++i) {
    grid.query(segment_box(path[i - 1], path[i], pad), scratch, false);
    out.insert(out.end(), scratch.begin(), scratch.end());
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

// Every element with a rectangle, by that rectangle widened by pad.
SpatialGrid shape_grid(const Canvas& canvas, double pad, bool endpoint_kinds_only) {
  const PageSize page = page_size(canvas.paper);
  SpatialGrid grid(SpatialGrid::cell_for(page.width, page.height, canvas.elements.size()));
  for (std::size_t i = 0; i < canvas.elements.size(); ++i) {
    const Element& element = canvas.elements[i];
    if (endpoint_kinds_only && !is_endpoint_kind(element)) continue;
    if (const auto r = rect_of(element)) grid.insert(static_cast<std::uint32_t>(i), grid_box(*r, pad));
  }
  return grid;
}

void explicit_pass_throughs(const Canvas& canvas, std::vector<PassThrough>& out) {
  // Ids need not be unique (imported canvases), yet each pair is reported once.
  std::set<std::pair<std::string_view, std::string_view>> seen;
  std::optional<SpatialGrid> grid;
  std::vector<std::uint32_t> near, scratch;
  for (const auto& path : canvas.elements) {
    const auto* connector = std::get_if<ConnectorShape>(&path.shape);
    // A connector without points draws nothing and can run through nothing.
    if (connector == nullptr || connector->points.empty()) continue;
    if (!grid) grid.emplace(shape_grid(canvas, 0, false));
    const Point first = connector->points.front();
    const Point last = connector->points.back();
    near_path(*grid, connector->points, 0, near, scratch);
    for (const std::uint32_t i : near) {
      const Element& element = canvas.elements[i];
      const auto r = rect_of(element);
      if (!r || is_message_backing(element.id)) continue;
      const RouteRect near = widened(*r, kTolerance);
      if (contains_point(near, first) || contains_point(near, last)) continue;
      if (path_hits(*r, connector->points) && seen.emplace(path.id, element.id).second)
        out.push_back({path.id, element.id});
    }
  }
}

struct Segment {
  Point a;
  Point b;
};

bool is_horizontal(const Segment& s) { return s.a.y == s.b.y; }

bool strictly_between(double v, double p, double q) {
  return v > std::min(p, q) && v < std::max(p, q);
}

double extent_overlap(double p1, double p2, double q1, double q2) {
  return std::min(std::max(p1, p2), std::max(q1, q2)) -
         std::max(std::min(p1, p2), std::min(q1, q2));
}

// Crowding against one routed segment: running alongside costs 10, crossing costs 1.
int crowding(const Segment& s, const Segment& r) {
  const bool sh = is_horizontal(s);
  const bool rh = is_horizontal(r);
  if (sh == rh) {
    if (sh) {
      if (std::fabs(s.a.y - r.a.y) < 3 && extent_overlap(s.a.x, s.b.x, r.a.x, r.b.x) > 0) return 10;
    } else {
      if (std::fabs(s.a.x - r.a.x) < 3 && extent_overlap(s.a.y, s.b.y, r.a.y, r.b.y) > 0) return 10;
    }
    return 0;
  }
  const bool crosses =
      sh ? strictly_between(r.a.x, s.a.x, s.b.x) && strictly_between(s.a.y, r.a.y, r.b.y)
         : strictly_between(r.a.y, s.a.y, s.b.y) && strictly_between(s.a.x, r.a.x, r.b.x);
  return crosses ? 1 : 0;
}

// Segments routed so far, with a grid over them: crowding counts only segments within 3pt of
// a candidate's segment, or crossing it.
struct Routed {
  std::vector<Segment> segments;
  SpatialGrid grid;
  void add(Point a, Point b) {
    grid.insert(static_cast<std::uint32_t>(segments.size()), segment_box(a, b, 0));
    segments.push_back({a, b});
  }
};

// What a candidate path is scored against: the obstacles of this connect (elements allowed
// to be in its way, by index) and the segments routed before it.
struct Surroundings {
  const Canvas& canvas;
  const SpatialGrid& obstacle_grid;  // endpoint shapes, inflated by the clearance
  const Routed& routed;
  // The connect being routed: its end points and the ids of its endpoint shapes.
  Point s, e;
  std::string_view from_id, to_id;
  std::vector<std::uint32_t> near, scratch;
  // Routed segments compared so far, over all connects of the canvas.
  std::uint64_t* compared;

  // The inflated rectangle of element i when it stands in this connect's way. Shapes holding
  // an endpoint (a frame around the from box, say) are not in the way.
  std::optional<RouteRect> obstacle(std::uint32_t i) const {
    const Element& element = canvas.elements[i];
    if (element.id == from_id || element.id == to_id) return std::nullopt;
    const RouteRect r = *rect_of(element);
    const RouteRect close = widened(r, kTolerance);
    if (contains_point(close, s) || contains_point(close, e)) return std::nullopt;
    return widened(r, kClearance);
  }
};

long score(const std::vector<Point>& path, Surroundings& around) {
  long total = 0;
  near_path(around.obstacle_grid, path, 0, around.near, around.scratch);
  for (const std::uint32_t i : around.near) {
    const auto o = around.obstacle(i);
    if (o && path_hits(*o, path)) total += 100;
  }
  // Crowding is a preference among candidates, not a check: on a canvas where every path
  // crosses every other, weighing it stops once it has cost kMaxCrowdingComparisons.
  if (*around.compared > kMaxCrowdingComparisons) return total;
  for (std::size_t i = 1; i < path.size(); ++i) {
    const Segment s{path[i - 1], path[i]};
    around.routed.grid.query(segment_box(s.a, s.b, 3), around.scratch, false);
    *around.compared += around.scratch.size();
    for (const std::uint32_t r : around.scratch) total += crowding(s, around.routed.segments[r]);
  }
  return total;
}

std::vector<Point> channel_path(Point s, Point e, bool horizontal, double m) {
  if (horizontal) return {s, {m, s.y}, {m, e.y}, e};
  return {s, {s.x, m}, {e.x, m}, e};
}

// The path of one connect from S to E, trying the channel candidates where a bend pair is
// needed.
std::vector<Point> choose_path(Point s, Point e, Side start_side, Side end_side, bool straight,
                               Surroundings& around) {
  if (straight) return {s, e};
  const bool sh = horizontal_facing(start_side);
  const bool eh = horizontal_facing(end_side);
  if (sh != eh) {
    if (sh) return {s, {e.x, s.y}, e};
    return {s, {s.x, e.y}, e};
  }
  if (sh ? std::fabs(s.y - e.y) < kTolerance : std::fabs(s.x - e.x) < kTolerance) return {s, e};
  const double a = sh ? s.x : s.y;
  const double b = sh ? e.x : e.y;
  std::vector<Point> best;
  long best_score = 0;
  for (const double f : kChannelFractions) {
    auto candidate = channel_path(s, e, sh, a + f * (b - a));
    const long value = score(candidate, around);
    if (best.empty() || value < best_score) {
      best = std::move(candidate);
      best_score = value;
    }
    if (value == 0) break;
  }
  return best;
}

}  // namespace

GridBox grid_box(const RouteRect& r, double pad) {
  if (!(r.w >= 0 && r.h >= 0)) return {1, 1, 0, 0};
  return {r.x - pad, r.y - pad, r.x + r.w + pad, r.y + r.h + pad};
}

SidePair choose_sides(const RouteRect& from, const RouteRect& to) {
  const double gx1 = to.x - (from.x + from.w);
  const double gy1 = to.y - (from.y + from.h);
  const double gx2 = from.x - (to.x + to.w);
  const double gy2 = from.y - (to.y + to.h);
  const double horizontal = std::max(gx1, gx2);
  const double vertical = std::max(gy1, gy2);
  if (horizontal > 0 && horizontal >= vertical) {
    if (gx2 <= gx1) return {Side::Right, Side::Left};
    return {Side::Left, Side::Right};
  }
  if (vertical > 0) {
    if (gy2 <= gy1) return {Side::Bottom, Side::Top};
    return {Side::Top, Side::Bottom};
  }
  const double dx = centre_x(to) - centre_x(from);
  const double dy = centre_y(to) - centre_y(from);
  // The horizontal test comes first so that a NaN distance falls to the vertical pair.
  if (std::fabs(dx) >= std::fabs(dy)) {
    if (dx >= 0) return {Side::Right, Side::Left};
    return {Side::Left, Side::Right};
  }
  if (dy >= 0) return {Side::Bottom, Side::Top};
  return {Side::Top, Side::Bottom};
}

std::map<std::string, ResolvedConnection> resolve_connections(const Canvas& canvas) {
  std::map<std::string, ResolvedConnection> out;
  for (const auto& c : resolve(canvas)) {
    out.try_emplace(connect_id(canvas, c), canvas.elements[c.from].id, canvas.elements[c.to].id,
                    c.from_side, c.to_side);
  }
  return out;
}

RouteResult route_canvas(const Canvas& canvas) {
  RouteResult result;
  explicit_pass_throughs(canvas, result.pass_throughs);

  const auto connections = resolve(canvas);
  std::vector<Point> starts(connections.size());
  std::vector<Point> ends(connections.size());
  place_attachments(canvas, connections, starts, ends);

  if (connections.empty()) return result;
  const PageSize page = page_size(canvas.paper);
  Routed routed{{}, SpatialGrid(SpatialGrid::cell_for(page.width, page.height,
                                                      3 * connections.size()))};
  const SpatialGrid obstacle_grid = shape_grid(canvas, kClearance, true);
  std::optional<SpatialGrid> all_shapes;  // for the fixes of straight connects
  std::uint64_t compared = 0;
  for (std::size_t k = 0; k < connections.size(); ++k) {
    const Connection& c = connections[k];
    const bool straight = connect_of(canvas, c).route == Route::Straight;
    Point s = starts[k];
    Point e = ends[k];
    if (straight) {
      s = side_midpoint(endpoint_rect(canvas, c.from), c.from_side);
      e = side_midpoint(endpoint_rect(canvas, c.to), c.to_side);
      if (!all_shapes) all_shapes.emplace(shape_grid(canvas, 0, false));
      if (auto diagnostic = examine_straight(canvas, *all_shapes, c)) {
        result.diagnostics.push_back(*diagnostic);
      }
    }

    Surroundings around{canvas, obstacle_grid, routed, s, e, canvas.elements[c.from].id,
                        canvas.elements[c.to].id, {}, {}, &compared};
    auto path = choose_path(s, e, c.from_side, c.to_side, straight, around);
    const std::string& id = connect_id(canvas, c);
    near_path(obstacle_grid, path, 0, around.near, around.scratch);
    for (const std::uint32_t i : around.near) {
      const auto o = around.obstacle(i);
      if (o && path_hits(*o, path)) result.pass_throughs.push_back({id, canvas.elements[i].id});
    }
    for (std::size_t i = 1; i < path.size(); ++i) routed.add(path[i - 1], path[i]);
    result.routes.try_emplace(id, std::move(path));
  }
  return result;
}

}  // namespace tolva::canvas
