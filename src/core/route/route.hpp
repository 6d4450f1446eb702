#pragma once
// Connector routing: every connect of a canvas becomes a polyline between shape sides.
// Also records paths that run through shapes and straight connects that cannot be drawn
// as asked; lint turns those records into findings. The router never moves an element.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "canvas/model.hpp"
#include "canvas/spatial.hpp"

namespace tolva::canvas {

// An axis-aligned rectangle; ellipses are routed through their bounding rectangle.
struct RouteRect {
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const RouteRect&) const = default;
};

struct SidePair {
  Side from;
  Side to;
  bool operator==(const SidePair&) const = default;
};

// A connect whose two endpoints name a box or an ellipse, sides chosen.
struct ResolvedConnection {
  std::string from;  // element ids
  std::string to;
  Side from_side;
  Side to_side;
  bool operator==(const ResolvedConnection&) const = default;
};

// A path element (connect or explicit connector) drawn through another element's shape.
struct PassThrough {
  std::string path_id;
  std::string element_id;
  bool operator==(const PassThrough&) const = default;
};

// A straight connect that cannot be drawn as asked.
struct RouteDiagnostic {
  std::string id;  // the connect's id
  std::string message;
  std::optional<std::string> fix;  // TolvaML attribute form
  bool operator==(const RouteDiagnostic&) const = default;
};

struct RouteResult {
  // Connect id to its polyline, first point at the from end.
  std::map<std::string, std::vector<Point>> routes;
  // Explicit connectors first, then connects in routing order.
  std::vector<PassThrough> pass_throughs;
  // Straight connects in element order.
  std::vector<RouteDiagnostic> diagnostics;
};

// The automatic sides of a connection from one rectangle to another.
// The grid box of a rectangle widened by pad on every side; a negative size or a coordinate
// that is not finite gives a box the grid treats as meeting everything.
GridBox grid_box(const RouteRect& r, double pad = 0);

SidePair choose_sides(const RouteRect& from, const RouteRect& to);

// Every connect whose endpoints resolve, keyed by connect id.
std::map<std::string, ResolvedConnection> resolve_connections(const Canvas& canvas);

// Routes every connect; a pure function of the canvas.
RouteResult route_canvas(const Canvas& canvas);

}  // namespace tolva::canvas
