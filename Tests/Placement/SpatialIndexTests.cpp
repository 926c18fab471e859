#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "Placement/SpatialIndex.hpp"

using namespace quillmere;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<int> hits(const SpatialIndex<int>& index, const Rect& query) { return index.items(query); }

}  // namespace

TEST(SpatialIndex, EmptyIndexFindsNothing) {
  SpatialIndex<int> index;
  EXPECT_EQ(index.cellSize(), 256);
  EXPECT_TRUE(hits(index, Rect(-1000, -1000, 2000, 2000)).empty());
}

TEST(SpatialIndex, QueriesFindExactlyTheIntersectingRectangles) {
  struct Case {
    const char* name;
    Rect stored;
    Rect query;
    bool found;
  } cases[] = {
      {"spans cells 0 and 1: found near its right end", Rect(10, 10, 290, 10), Rect(285, 10, 10, 10), true},
      {"spans cells 0 and 1: not found beyond it", Rect(10, 10, 290, 10), Rect(395, 10, 10, 10), false},
      {"sharing a cell is not enough", Rect(10, 10, 20, 20), Rect(100, 100, 10, 10), false},
      // The query lies in cell 1 only: found there because maxX = 256 enters cell 1 too.
      {"maxX on a cell border also covers the next cell", Rect(200, 0, 56, 10), Rect(256, 0, 10, 10), true},
      // Negative coordinates use the floor: the corners touch queries lying wholly in cells −1 and 0.
      {"negative corner reaches cell (-1, -1)", Rect(-0.5, -0.5, 1, 1), Rect(-1.5, -1.5, 1, 1), true},
      {"positive corner reaches cell (0, 0)", Rect(-0.5, -0.5, 1, 1), Rect(0.5, 0.5, 1, 1), true},
      {"corner of cell (-1, 0)", Rect(-0.5, -0.5, 1, 1), Rect(-1.5, 0.5, 1, 1), true},
      {"just past the corner", Rect(-0.5, -0.5, 1, 1), Rect(0.51, 0.51, 1, 1), false},
      {"zero height crossed by the query", Rect(0, 50, 300, 0), Rect(100, 40, 10, 20), true},
      {"zero height touched by the query", Rect(0, 50, 300, 0), Rect(100, 50, 10, 20), true},
      {"zero height missed", Rect(0, 50, 300, 0), Rect(100, 50.01, 10, 20), false},
      {"touching along an edge", Rect(0, 0, 10, 10), Rect(10, 0, 10, 10), true},
      {"null query", Rect(0, 0, 10, 10), Rect::null(), false},
      {"infinite query", Rect(0, 0, 10, 10), Rect(-kInf, 0, kInf, 10), false},
      {"infinitely wide query", Rect(0, 0, 10, 10), Rect(0, 0, kInf, 10), false},
      {"not-a-number query", Rect(0, 0, 10, 10), Rect(kNaN, 0, 10, 10), false},
      {"stored rectangle of infinite width", Rect(0, 0, kInf, 10), Rect(0, 0, 10, 10), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpatialIndex<int> index;
    index.insert(c.stored, 7);
    EXPECT_EQ(hits(index, c.query), c.found ? std::vector<int>{7} : std::vector<int>{});
    EXPECT_EQ(index.anyEntry(c.query, [](const Rect&, int) { return true; }), c.found);
  }
}

TEST(SpatialIndex, HitsComeOnceInInsertionOrder) {
  SpatialIndex<int> index;
  index.insert(Rect(600, 600, 10, 10), 0);    // visited last among the cells, inserted first
  index.insert(Rect(-300, -300, 1000, 1000), 1);  // spans many cells the query also spans
  index.insert(Rect(-290, -290, 5, 5), 2);
  index.insert(Rect(5000, 5000, 1, 1), 3);   // outside the query
  auto entries = index.entries(Rect(-300, -300, 1000, 1000));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].item, 0);
  EXPECT_EQ(entries[1].item, 1);
  EXPECT_EQ(entries[2].item, 2);
  EXPECT_EQ(entries[1].rect, Rect(-300, -300, 1000, 1000));
}

TEST(SpatialIndex, NullRectangleTakesAPositionButIsNeverFound) {
  SpatialIndex<int> index;
  index.insert(Rect::null(), 0);
  index.insert(Rect(0, 0, 10, 10), 1);
  EXPECT_EQ(index.rects().size(), 2u);
  EXPECT_EQ(index.items().size(), 2u);
  EXPECT_EQ(hits(index, Rect(-1e6, -1e6, 2e6, 2e6)), (std::vector<int>{1}));
  EXPECT_EQ(hits(index, Rect(-1e30, -1e30, 2e30, 2e30)), (std::vector<int>{1}));
}

// Rectangles far larger than the cells and coordinates beyond the 64-bit cell range are still
// found, and neither costs memory or time in proportion to the cells they span.
TEST(SpatialIndex, HugeAndFarRectanglesStayFindable) {
  SpatialIndex<int> index;
  index.insert(Rect(0, 0, 1e12, 1e12), 0);          // about 1.5e19 cells
  index.insert(Rect(1e25, 1e25, 100, 100), 1);      // cell numbers beyond 64 bits
  index.insert(Rect(-1e300, -1e300, 2e300, 1), 2);  // finite, absurdly wide
  index.insert(Rect(10, 10, 10, 10), 3);
  EXPECT_EQ(hits(index, Rect(5e11, 5e11, 10, 10)), (std::vector<int>{0}));
  EXPECT_EQ(hits(index, Rect(1e25, 1e25, 1, 1)), (std::vector<int>{1}));
  EXPECT_EQ(hits(index, Rect(-5e299, -1e300, 1, 1)), (std::vector<int>{2}));
  EXPECT_EQ(hits(index, Rect(12, 12, 1, 1)), (std::vector<int>{0, 3}));
  EXPECT_EQ(hits(index, Rect(-1e301, -1e301, 2e301, 2e301)), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(hits(index, Rect(-1e30, -1e30, 2e30, 2e30)), (std::vector<int>{0, 1, 3}));
}

// The grid, its overflow list and its linear scan must agree with the plain definition: every
// stored finite rectangle that intersects the query, ascending.
TEST(SpatialIndex, AgreesWithABruteForceScan) {
  std::uint64_t state = 12345;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;  // [0, 1)
  };
  auto randomRect = [&] {
    double kind = next();
    double extent = kind < 0.7 ? 300 : kind < 0.9 ? 20000 : 1e7;
    return Rect(next() * 40000 - 20000, next() * 40000 - 20000, next() * extent, next() * extent);
  };
  SpatialIndex<int> index;
  std::vector<Rect> stored;
  for (int i = 0; i < 400; ++i) {
    Rect r = randomRect();
    stored.push_back(r);
    index.insert(r, i);
  }
  for (int q = 0; q < 300; ++q) {
    Rect query = randomRect();
    std::vector<int> expected;
    for (int i = 0; i < static_cast<int>(stored.size()); ++i) {
      if (stored[i].intersects(query)) expected.push_back(i);
    }
    ASSERT_EQ(hits(index, query), expected) << "query " << q;
  }
}

// A crowded canvas keeps its cells in a dense array over their bounding box and the cells outside
// it in the table, packing them again as the canvas grows. Each stage must answer every query,
// each way, exactly as a scan of the stored rectangles would: a block of nodes side by side
// (packed), nodes beyond it on every side (in the table, then packed with the old box), a far
// outlier (too sparse to pack from then on), more nodes around the block (the box and the table
// together), then nodes far from the box.
TEST(SpatialIndex, PackedCellsAgreeWithABruteForceScanAsTheCanvasGrows) {
  std::uint64_t state = 99;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;  // [0, 1)
  };
  auto node = [&](double x0, double y0, double span) {
    return Rect(x0 + next() * span, y0 + next() * span, 40 + next() * 200, 20 + next() * 80);
  };
  struct Stage {
    const char* name;
    int count;
    double x0, y0, span;
  } stages[] = {
      {"a block of nodes", 3000, -4000, -4000, 8000},
      {"nodes beyond the block", 2000, -7000, -7000, 14000},
      {"a far outlier", 1, 5e6, -5e6, 10},
      {"more nodes around the block", 3000, -12000, -6000, 20000},
      {"nodes far from the box", 800, -30000, -30000, 6000},
  };
  SpatialGrid grid(256);
  std::vector<Rect> stored;
  for (const Stage& stage : stages) {
    SCOPED_TRACE(stage.name);
    for (int i = 0; i < stage.count; ++i) stored.push_back(node(stage.x0, stage.y0, stage.span));
    for (std::size_t i = grid.rects().size(); i < stored.size(); ++i) grid.insert(stored[i]);
    for (int q = 0; q < 300; ++q) {
      const double extent = q % 10 == 0 ? 20000 : 600;
      Rect query(next() * 60000 - 40000, next() * 60000 - 40000, next() * extent, next() * extent);
      if (q % 3 == 0) query = node(stage.x0, stage.y0, stage.span);
      std::vector<std::size_t> expected;
      for (std::size_t i = 0; i < stored.size(); ++i) {
        if (stored[i].intersects(query)) expected.push_back(i);
      }
      ASSERT_EQ(grid.indices(query), expected) << "query " << q;
      std::vector<std::size_t> once;
      grid.forEachIntersecting(query, [&](std::size_t i) { once.push_back(i); });
      std::sort(once.begin(), once.end());
      ASSERT_EQ(once, expected) << "query " << q;
      ASSERT_EQ(grid.anyIntersecting(query, [](std::size_t) { return true; }), !expected.empty()) << "query " << q;
    }
  }
}
