// Times route_canvas on a crowded sheet: 100 boxes on a 10 by 10 grid and 150 connects
// (elbow and straight, pinned and automatic sides) between near and far neighbours.
#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "route/route.hpp"
#include "sheets.hpp"

using namespace tolva::canvas;

int main() {
  const Canvas canvas = tolva::bench::crowded_canvas();
  constexpr int kWarmup = 5;
  constexpr int kRuns = 200;
  std::size_t sink = 0;
  for (int i = 0; i < kWarmup; ++i) sink += route_canvas(canvas).routes.size();
  const auto start = std::chrono::steady_clock::now();
  RouteResult last;
  for (int i = 0; i < kRuns; ++i) {
    last = route_canvas(canvas);
    sink += last.routes.size();
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const double per_call_ms = std::chrono::duration<double, std::milli>(elapsed).count() / kRuns;
  fmt::print("route_canvas: 100 boxes, 150 connects: {:.3f} ms per call over {} calls\n",
             per_call_ms, kRuns);
  fmt::print("  routes {}, pass-throughs {}, diagnostics {} (checksum {})\n", last.routes.size(),
             last.pass_throughs.size(), last.diagnostics.size(), sink);
  return 0;
}
