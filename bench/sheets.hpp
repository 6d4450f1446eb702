#pragma once
// Sheets shared by the routing and lint benchmarks.
#include <fmt/format.h>

#include <string>

#include "canvas/model.hpp"

namespace tolva::bench {

inline canvas::Element labelled_box(std::string id, double x, double y, double w, double h) {
  canvas::BoxShape b;
  b.x = x, b.y = y, b.w = w, b.h = h;
  b.label = "Box " + id;
  return {std::move(id), b};
}

// 100 boxes on a 10 by 10 grid and 150 connects (elbow and straight, pinned and automatic
// sides) between near and far neighbours.
inline canvas::Canvas crowded_canvas() {
  using namespace canvas;
  Canvas canvas;
  canvas.paper = Paper::LetterLandscape;
  for (int row = 0; row < 10; ++row) {
    for (int col = 0; col < 10; ++col) {
      canvas.elements.push_back(labelled_box(fmt::format("b{}", row * 10 + col),
                                             20 + col * 76.0, 20 + row * 58.0, 50, 30));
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

}  // namespace tolva::bench
