#pragma once
// A uniform grid over rectangles, so that the checks that compare shapes with shapes (lint,
// routing) look only at what lies near each one instead of at the whole canvas. It is a
// filter: a query returns every item whose rectangle may meet the query rectangle, and the
// caller applies its exact test.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tolva::canvas {

// x0 <= x1 and y0 <= y1 for a usable box; anything else (NaN included) is kept as "wide".
struct GridBox {
  double x0, y0, x1, y1;
};

class SpatialGrid {
 public:
  // A cell side that spreads `count` items of a `width` by `height` area over about as
  // many cells as there are items; never below one point.
  static double cell_for(double width, double height, std::size_t count);

  explicit SpatialGrid(double cell) : cell_(cell > 0 ? cell : 1.0) {}

  void insert(std::uint32_t item, const GridBox& box);
  // Candidates for `box`, each once, into `out` (cleared first); ascending unless the caller
  // says the order does not matter.
  void query(const GridBox& box, std::vector<std::uint32_t>& out, bool sorted = true) const;

 private:
  struct Range {
    std::int64_t cx0, cy0, cx1, cy1;
    bool usable;
  };
  Range range(const GridBox& box) const;
  static std::uint64_t key(std::int64_t cx, std::int64_t cy);

  double cell_;
  // Hashed for constant-time lookups; a walk over it reaches the caller only as a set (each
  // query's results are sorted unless the caller's use does not depend on their order).
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells_;
  // Items spanning too many cells, or with unusable coordinates: every query sees them.
  std::vector<std::uint32_t> wide_;
  // Per item, the query that last returned it, so that an item in several cells is returned
  // once without sorting the results.
  mutable std::vector<std::uint32_t> seen_;
  mutable std::uint32_t query_ = 0;
};

}  // namespace tolva::canvas
