// Times lint_canvas (routing included) on a crowded sheet of 100 boxes and 150 connects, and
// on the sheets that drive lint's pairwise checks hardest, each at n and 2n to show the
// growth (a ratio near 4 is quadratic, near 2 linear). Mutually overlapping boxes give n²/2
// findings, so there the output itself is quadratic and its allocation dominates.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "lint/lint.hpp"
#include "route/route.hpp"
#include "sheets.hpp"

using namespace tolva::canvas;

namespace {

// n boxes that all partly overlap each other and all cross the margin: every pair is a
// finding and every margin fix is checked against every shape.
Canvas overlapping_boxes(int n) {
  Canvas canvas;
  for (int k = 0; k < n; ++k) {
    canvas.elements.push_back(
        tolva::bench::labelled_box(fmt::format("b{}", k), 40 + k * 0.1, 100 + k * 0.1, 200, 200));
  }
  return canvas;
}

// n long parallel staircase connectors 10 pt apart (every pair crowds, every segment pair
// is compared) and 2n free texts far from all of them, each measured against every path.
Canvas parallel_paths(int n) {
  Canvas canvas;
  for (int k = 0; k < n; ++k) {
    ConnectorShape c;
    for (int s = 0; s < 20; ++s) {
      c.points.push_back({100.0 + s * 20, 100.0 + k * 10 + s * 20});
      c.points.push_back({120.0 + s * 20, 100.0 + k * 10 + s * 20});
    }
    c.arrow_end = true;
    canvas.elements.push_back({fmt::format("p{}", k), c});
  }
  for (int k = 0; k < 2 * n; ++k) {
    TextShape t;
    t.x = 500 + (k % 5);
    t.y = 100 + k * 0.5;
    t.text = fmt::format("label {}", k);
    canvas.elements.push_back({fmt::format("t{}", k), t});
  }
  return canvas;
}

// Median wall time of one call in milliseconds.
double median_ms(const std::function<std::size_t()>& work, int runs) {
  std::vector<double> times;
  std::size_t sink = 0;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    sink += work();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    times.push_back(std::chrono::duration<double, std::milli>(elapsed).count());
  }
  std::sort(times.begin(), times.end());
  if (sink == 0) fmt::print("(no findings)\n");
  return times[times.size() / 2];
}

void report(const char* name, const Canvas& canvas, int runs) {
  const std::size_t findings = lint_canvas(canvas).size();
  const double ms = median_ms([&] { return lint_canvas(canvas).size(); }, runs);
  fmt::print("{:<44} {:>5} elements {:>7} findings {:>9.3f} ms\n", name, canvas.elements.size(),
             findings, ms);
}

void scaling(const char* name, Canvas (*make)(int), int n, int runs) {
  const Canvas small = make(n), large = make(2 * n);
  const double a = median_ms([&] { return lint_canvas(small).size(); }, runs);
  const double b = median_ms([&] { return lint_canvas(large).size(); }, runs);
  const std::size_t fa = lint_canvas(small).size(), fb = lint_canvas(large).size();
  fmt::print(
      "{:<34} n={:<4} {:>8.3f} ms ({} findings), 2n {:>8.3f} ms ({} findings), ratio {:.2f}\n",
      name, n, a, fa, b, fb, b / a);
}

}  // namespace

int main() {
  const Canvas crowded = tolva::bench::crowded_canvas();
  const double route_ms = median_ms([&] { return route_canvas(crowded).routes.size(); }, 51);
  fmt::print("{:<44} {:>5} elements {:>25.3f} ms\n", "route_canvas: 100 boxes, 150 connects",
             crowded.elements.size(), route_ms);
  report("lint_canvas: 100 boxes, 150 connects", crowded, 51);
  report("lint_canvas: 400 mutually overlapping boxes", overlapping_boxes(400), 11);
  report("lint_canvas: 100 crowded paths, 200 texts", parallel_paths(100), 11);
  scaling("overlapping boxes", overlapping_boxes, 100, 11);
  scaling("overlapping boxes", overlapping_boxes, 200, 11);
  scaling("crowded paths with detached texts", parallel_paths, 50, 11);
  return 0;
}
