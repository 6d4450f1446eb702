// Times route_canvas on a crowded sheet: 100 boxes on a 10 by 10 grid and 150 connects
// (elbow and straight, pinned and automatic sides) between near and far neighbours.
#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "canvas/route.hpp"

using namespace tolva::canvas;

namespace {

Canvas crowded_canvas() {
  Canvas canvas;
  canvas.paper = Paper::LetterLandscape;
  for (int row = 0; row < 10; ++row) {
    for (int col = 0; col < 10; ++col) {
      BoxShape b;
      b.x = 20 + col * 76.0;
      b.y = 20 + row * 58.0;
      b.w = 50;
      b.h = 30;
      canvas.elements.push_back({fmt::format("b{}", row * 10 + col), b});
    }
  }
  for (int k = 0; k < 150; ++k) {
    const int from = (k * 7) % 100;
    int to = (from + 1 + (k * 13) % 37) % 100;
    if (to == from) to = (to + 1) % 100;
    ConnectShape c;
    c.from = fmt::format("b{}", from);
    c.to = fmt::format("b{}", to);
    if (k % 5 == 0) c.from += "@bottom";
    if (k % 7 == 0) c.to += "@left";
    c.route = k % 4 == 0 ? Route::Straight : Route::Elbow;
    c.arrow_end = true;
    canvas.elements.push_back({fmt::format("c{}", k), c});
  }
  return canvas;
}

}  // namespace

int main() {
  const Canvas canvas = crowded_canvas();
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
