// Cost of a filing PDF: the crowded benchmark sheet (100 labelled boxes, 150 routed
// connects) as 1 and 10 pages, median of several runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "render/pdf.hpp"
#include "sheets.hpp"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const tolva::canvas::Canvas sheet = tolva::bench::crowded_canvas();
  constexpr int kRuns = 7;
  for (const std::size_t pages : {std::size_t{1}, std::size_t{10}}) {
    const std::vector<tolva::canvas::Canvas> sheets(pages, sheet);
    std::vector<double> ms;
    std::size_t bytes = 0;
    for (int i = 0; i < kRuns; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const auto pdf = tolva::canvas::render_pdf(sheets, {}, false);
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
      if (!pdf) {
        std::fprintf(stderr, "PDF failed: %s\n", pdf.error().c_str());
        return 1;
      }
      bytes = pdf->size();
    }
    std::printf("pdf of the crowded sheet, %zu page(s): %.2f ms, %zu bytes (median of %d)\n",
                pages, median(ms), bytes, kRuns);
  }
  return 0;
}
