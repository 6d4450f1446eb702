#include "canvas/spatial.hpp"

#include <algorithm>
#include <cmath>

namespace tolva::canvas {
namespace {

// An item spanning more cells than this is checked against every query instead: a page-wide
// frame would otherwise be copied into thousands of cells.
constexpr std::int64_t kMaxCellsPerItem = 256;
// Cell numbers are clamped here, so huge coordinates collapse into the edge cells instead of
// overflowing; the caller's exact test still sees the true values.
constexpr double kMaxCellIndex = 1 << 30;

std::int64_t cell_index(double v, double cell) {
  const double c = std::floor(v / cell);
  return static_cast<std::int64_t>(std::clamp(c, -kMaxCellIndex, kMaxCellIndex));
}

}  // namespace

double SpatialGrid::cell_for(double width, double height, std::size_t count) {
  const double area = std::fabs(width * height);
  if (count == 0 || !std::isfinite(area) || area <= 0) return 72;
  return std::max(1.0, std::sqrt(area / static_cast<double>(count)));
}

std::uint64_t SpatialGrid::key(std::int64_t cx, std::int64_t cy) {
  return (static_cast<std::uint64_t>(cx + (1ll << 31)) << 32) |
         static_cast<std::uint64_t>(cy + (1ll << 31));
}

SpatialGrid::Range SpatialGrid::range(const GridBox& b) const {
  if (!(b.x0 <= b.x1 && b.y0 <= b.y1)) return {0, 0, 0, 0, false};
  return {cell_index(b.x0, cell_), cell_index(b.y0, cell_), cell_index(b.x1, cell_),
          cell_index(b.y1, cell_), true};
}

void SpatialGrid::insert(std::uint32_t item, const GridBox& box) {
  if (item >= seen_.size()) seen_.resize(static_cast<std::size_t>(item) + 1, 0);
  const Range r = range(box);
  if (!r.usable || (r.cx1 - r.cx0 + 1) * (r.cy1 - r.cy0 + 1) > kMaxCellsPerItem) {
    wide_.push_back(item);
    return;
  }
  for (auto cx = r.cx0; cx <= r.cx1; ++cx) {
    for (auto cy = r.cy0; cy <= r.cy1; ++cy) cells_[key(cx, cy)].push_back(item);
  }
}

void SpatialGrid::query(const GridBox& box, std::vector<std::uint32_t>& out, bool sorted) const {
  out.clear();
  if (++query_ == 0) {
    std::fill(seen_.begin(), seen_.end(), 0);
    query_ = 1;
  }
  const auto take = [&](const std::vector<std::uint32_t>& items) {
    for (const std::uint32_t item : items) {
      if (seen_[item] != query_) {
        seen_[item] = query_;
        out.push_back(item);
      }
    }
  };
  take(wide_);
  const Range r = range(box);
  if (!r.usable) {
    // An unusable query may meet anything.
    for (const auto& [k, items] : cells_) take(items);
  } else if (static_cast<double>(r.cx1 - r.cx0 + 1) * static_cast<double>(r.cy1 - r.cy0 + 1) >
             static_cast<double>(cells_.size())) {
    // A query wider than the occupied grid walks the occupied cells instead of the range.
    for (const auto& [k, items] : cells_) {
      const auto cx = static_cast<std::int64_t>(k >> 32) - (1ll << 31);
      const auto cy = static_cast<std::int64_t>(k & 0xFFFFFFFFull) - (1ll << 31);
      if (cx >= r.cx0 && cx <= r.cx1 && cy >= r.cy0 && cy <= r.cy1) take(items);
    }
  } else {
    for (auto cx = r.cx0; cx <= r.cx1; ++cx) {
      for (auto cy = r.cy0; cy <= r.cy1; ++cy) {
        const auto it = cells_.find(key(cx, cy));
        if (it != cells_.end()) take(it->second);
      }
    }
  }
  if (sorted) std::sort(out.begin(), out.end());
}

}  // namespace tolva::canvas
