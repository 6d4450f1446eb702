// Preview cost of a busy letter page at 144 dpi: painting and PNG encoding timed apart,
// median of several runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <vector>

#include "render/png.hpp"

namespace {

using tolva::canvas::Align;
using tolva::canvas::BoxShape;
using tolva::canvas::Canvas;
using tolva::canvas::ConnectShape;
using tolva::canvas::Element;
using tolva::canvas::Route;
using tolva::canvas::TextShape;
using tolva::canvas::VAlign;

// A column of labelled steps joined by arrows, with a caption and a figure label.
Canvas letter_page() {
  Canvas c;
  for (int i = 0; i < 8; ++i) {
    c.elements.push_back(
        Element{fmt::format("step{}", i),
                BoxShape{186, 90.0 + i * 75, 240, 45,
                         fmt::format("Step {} receives the sensor reading and stores it", i),
                         Align::Middle, VAlign::Middle, false, false, false, false}});
    if (i > 0) {
      c.elements.push_back(Element{fmt::format("flow{}", i),
                                   ConnectShape{fmt::format("step{}", i - 1),
                                                fmt::format("step{}", i), Route::Elbow, false,
                                                true}});
    }
  }
  c.elements.push_back(
      Element{"figurenumber", TextShape{306, 700, "Fig. 3", true, Align::Middle, 24, false}});
  return c;
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const Canvas page = letter_page();
  constexpr int kRuns = 15;
  std::vector<double> paint_ms, encode_ms;
  std::size_t bytes = 0;
  for (int i = 0; i < kRuns; ++i) {
    auto start = std::chrono::steady_clock::now();
    const auto pixmap = tolva::canvas::paint_canvas(page, 144, {});
    paint_ms.push_back(ms_since(start));
    if (!pixmap) {
      std::fprintf(stderr, "paint failed: %s\n", pixmap.error().c_str());
      return 1;
    }
    start = std::chrono::steady_clock::now();
    const auto png = tolva::canvas::encode_png(*pixmap);
    encode_ms.push_back(ms_since(start));
    if (!png) {
      std::fprintf(stderr, "encode failed: %s\n", png.error().c_str());
      return 1;
    }
    bytes = png->size();
  }
  std::printf("preview letter 144 dpi (1224x1584): paint %.2f ms, encode %.2f ms, %zu bytes "
              "(median of %d)\n",
              median(paint_ms), median(encode_ms), bytes, kRuns);
  return 0;
}
