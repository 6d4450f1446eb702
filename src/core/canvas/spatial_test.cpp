#include "canvas/spatial.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tolva::canvas {
namespace {

using Items = std::vector<std::uint32_t>;

Items query(const SpatialGrid& grid, GridBox box) {
  Items out{99};  // cleared by the query
  grid.query(box, out);
  return out;
}

TEST(SpatialGrid, FindsEveryItemMeetingTheQueryOnceAndInOrder) {
  SpatialGrid grid(10);
  grid.insert(3, {0, 0, 5, 5});
  grid.insert(1, {4, 4, 25, 25});      // several cells
  grid.insert(2, {100, 100, 101, 101});
  grid.insert(0, {-1000, -1000, 1000, 1000});  // too many cells: seen by every query
  EXPECT_EQ(query(grid, {1, 1, 2, 2}), (Items{0, 1, 3}));
  EXPECT_EQ(query(grid, {20, 20, 21, 21}), (Items{0, 1}));
  // Touching edges share a cell.
  EXPECT_EQ(query(grid, {101, 101, 150, 150}), (Items{0, 2}));
  EXPECT_EQ(query(grid, {500, 500, 501, 501}), (Items{0}));
  // A query wider than the occupied cells walks those cells instead.
  EXPECT_EQ(query(grid, {-1e300, -1e300, 1e300, 1e300}), (Items{0, 1, 2, 3}));
}

TEST(SpatialGrid, UnusableBoxesMeetEverything) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  SpatialGrid grid(10);
  grid.insert(0, {0, 0, 1, 1});
  grid.insert(1, {nan, 0, 1, 1});
  grid.insert(2, {5, 5, 4, 4});  // inverted
  grid.insert(3, {1e308, 1e308, 1e308, 1e308});  // clamped into the far corner cell
  EXPECT_EQ(query(grid, {50, 50, 51, 51}), (Items{1, 2}));
  EXPECT_EQ(query(grid, {0, nan, 1, 1}), (Items{0, 1, 2, 3}));
  EXPECT_EQ(query(grid, {1e300, 1e300, 1e308, 1e308}), (Items{1, 2, 3}));
}

TEST(SpatialGrid, CellSizeSpreadsItemsOverTheArea) {
  EXPECT_DOUBLE_EQ(SpatialGrid::cell_for(600, 600, 100), 60);
  EXPECT_DOUBLE_EQ(SpatialGrid::cell_for(600, 600, 10'000'000), 1);
  EXPECT_DOUBLE_EQ(SpatialGrid::cell_for(600, 600, 0), 72);
  EXPECT_DOUBLE_EQ(SpatialGrid::cell_for(std::numeric_limits<double>::infinity(), 1, 5), 72);
}

}  // namespace
}  // namespace tolva::canvas
