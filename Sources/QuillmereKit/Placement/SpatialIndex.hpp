// A uniform grid of square cells over the canvas that stores rectangles, each with an item, and
// answers which stored rectangles intersect a query rectangle. Placement builds two per run (node
// rectangles and connection segments) and asks them thousands of times while it tries candidate
// positions. Results never depend on the hash order of the cell map: hits come back in ascending
// insertion order, and a rectangle is found exactly when it intersects the query.
//
// Canvas positions are unbounded (an assistant can connect nodes 10^12 units apart), so the grid
// bounds its own cost: a rectangle spanning more than `maxCellsPerRect` cells (or whose cell
// numbers do not fit in 64 bits, or any but a small one once the cells hold `entryBudget`
// entries) is kept in an overflow list that every query scans, and a query
// spanning more cells than there are stored rectangles scans the rectangles instead of the cells.
// Both give the same hits as walking every cell would.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "Platform/Geometry.hpp"

namespace quillmere {

/// The untyped core of `SpatialIndex`: rectangles by insertion position and the cells they cover.
class SpatialGrid {
 public:
  /// A cell of the grid: cell (x, y) spans x × cellSize ≤ canvas x < (x + 1) × cellSize, likewise y.
  struct Cell {
    std::int64_t x = 0;
    std::int64_t y = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
  };

  /// The most cells one rectangle is entered into; a larger one goes to the overflow list.
  static constexpr double maxCellsPerRect = 256;
  /// Once the cells hold this many entries in all, only rectangles of at most `smallRectCells`
  /// cells are still entered, which bounds the memory of a grid of many long connections.
  static constexpr std::size_t entryBudget = std::size_t{1} << 20;
  static constexpr double smallRectCells = 16;

  /// An empty grid; `cellSize` must be greater than 0 (placement passes 256).
  explicit SpatialGrid(double cellSize);

  double cellSize() const { return cellSize_; }
  /// Every rectangle ever inserted, in insertion order.
  const std::vector<Rect>& rects() const { return rects_; }

  /// Makes room for about `count` more rectangles of a cell or two each, before a bulk insert.
  void reserve(std::size_t count);

  /// Stores the rectangle and returns its position. A null rectangle or one with an infinite or
  /// not-a-number edge takes a position but is never found.
  std::size_t insert(const Rect& rect);

  /// Positions of the stored rectangles that intersect the query (touching counts), ascending,
  /// each once. Empty for a null or non-finite query.
  std::vector<std::size_t> indices(const Rect& query) const;

  /// Calls `visit(position)` for stored rectangles that intersect the query until it returns true,
  /// and returns whether one did. Order unspecified and a position may come more than once: for
  /// yes-or-no questions on the hot path, where sorting would only cost time.
  template <class Visit>
  bool anyIntersecting(const Rect& query, Visit&& visit) const {
    Range range;
    if (!coveredRange(query, range)) return false;
    auto test = [&](std::size_t i) { return rects_[i].intersects(query) && visit(i); };
    if (range.outOfRange || range.cells > static_cast<double>(findableCount_)) {
      for (std::size_t i = 0; i < rects_.size(); ++i) {
        if (findable(rects_[i]) && test(i)) return true;
      }
      return false;
    }
    for (std::size_t i : overflow_) {
      if (test(i)) return true;
    }
    for (std::int64_t x = range.x0; x <= range.x1; ++x) {
      for (std::int64_t y = range.y0; y <= range.y1; ++y) {
        for (std::uint32_t link = head(Cell{x, y}); link != 0; link = links_[link - 1].next) {
          if (test(links_[link - 1].rect)) return true;
        }
      }
    }
    return false;
  }

  /// Calls `visit(position)` exactly once for each stored rectangle that intersects the query, in
  /// no particular order: a rectangle entered into several cells is reported only from the first
  /// cell it shares with the query, so a large query needs neither sorting nor a set.
  template <class Visit>
  void forEachIntersecting(const Rect& query, Visit&& visit) const {
    Range range;
    if (!coveredRange(query, range)) return;
    if (range.outOfRange || range.cells > static_cast<double>(findableCount_)) {
      for (std::size_t i = 0; i < rects_.size(); ++i) {
        if (findable(rects_[i]) && rects_[i].intersects(query)) visit(i);
      }
      return;
    }
    for (std::size_t i : overflow_) {
      if (rects_[i].intersects(query)) visit(i);
    }
    for (std::int64_t x = range.x0; x <= range.x1; ++x) {
      for (std::int64_t y = range.y0; y <= range.y1; ++y) {
        for (std::uint32_t link = head(Cell{x, y}); link != 0; link = links_[link - 1].next) {
          const std::size_t i = links_[link - 1].rect;
          const Rect& rect = rects_[i];
          if (!rect.intersects(query)) continue;
          // The first shared cell: the query's first column unless the rectangle starts later, and
          // the same for rows.
          if (x != range.x0 && std::floor(rect.minX() / cellSize_) != static_cast<double>(x)) continue;
          if (y != range.y0 && std::floor(rect.minY() / cellSize_) != static_cast<double>(y)) continue;
          visit(i);
        }
      }
    }
  }

  /// Whether a rectangle can be stored in cells and found: not null and every edge finite.
  static bool findable(const Rect& rect);
  /// The row and column of the cell of that size holding the rectangle's top left corner; one the
  /// grid never finds comes after all others. Entries inserted in this order lie side by side in
  /// memory with their neighbours on the canvas, so the look-ups of a crowded part read them from
  /// the caches rather than from a table scattered in the order of the graph's tables.
  static std::pair<double, double> cellOrder(const Rect& rect, double cellSize);

 private:
  // The cells a rectangle covers, x0...x1 by y0...y1 inclusive; `outOfRange` when a cell number
  // would not fit in 64 bits.
  struct Range {
    std::int64_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
    bool outOfRange = false;
    double cells = 0;  // (x1 − x0 + 1) × (y1 − y0 + 1), counted in floating point
  };
  // Each cell's list is a chain of links in one pooled vector (newest first): no allocation per
  // cell or per entry, which is most of the cost of building an index of ten thousand nodes.
  // Chains are found through a dense array of heads over a box of cells while the used cells fill
  // at least a quarter of their bounding box (a canvas of many nodes side by side), so that
  // neighbouring cells are neighbours in memory; cells outside the box, or all of them on a sparse
  // canvas, are found through an open-addressing table.
  struct Slot {
    Cell cell;
    std::uint32_t head = 0;  // 1 + position in `links_` of the newest link; 0 for an empty slot
  };
  struct Link {
    std::uint32_t rect;  // position in `rects_`
    std::uint32_t next;  // 1 + position of the next link; 0 at the end
  };

  bool coveredRange(const Rect& rect, Range& range) const;
  static std::size_t hash(const Cell& cell);
  /// The cell's head in the dense array, or null when the cell lies outside its box.
  const std::uint32_t* denseHead(const Cell& cell) const {
    // Cell numbers stay within ±4e18, so the differences cannot overflow.
    const auto dx = static_cast<std::uint64_t>(cell.x - denseX0_);
    const auto dy = static_cast<std::uint64_t>(cell.y - denseY0_);
    if (dx >= denseWidth_ || dy >= denseHeight_) return nullptr;
    return &dense_[dy * denseWidth_ + dx];
  }
  std::uint32_t* denseHead(const Cell& cell) {
    return const_cast<std::uint32_t*>(static_cast<const SpatialGrid*>(this)->denseHead(cell));
  }
  /// The head link of the cell's chain, or 0.
  std::uint32_t head(const Cell& cell) const {
    if (const std::uint32_t* dense = denseHead(cell)) return *dense;
    if (table_.empty()) return 0;
    for (std::size_t i = hash(cell) & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = table_[i];
      if (slot.head == 0) return 0;
      if (slot.cell == cell) return slot.head;
    }
  }
  void append(const Cell& cell, std::uint32_t rect);
  void grow();
  /// Moves every cell into a dense array over the bounding box of the used cells when they fill
  /// enough of it; the table keeps none, or those of an earlier box's outside.
  void packCells();

  static constexpr double densePacking = 4;  // most cells of the box per used cell

  double cellSize_;
  std::vector<Slot> table_;
  std::size_t mask_ = 0;
  std::size_t usedSlots_ = 0;
  std::vector<std::uint32_t> dense_;  // heads by (y − denseY0_) × denseWidth_ + (x − denseX0_)
  std::int64_t denseX0_ = 0, denseY0_ = 0;
  std::uint64_t denseWidth_ = 0, denseHeight_ = 0;
  std::size_t usedCells_ = 0;      // in the table and the dense array
  std::size_t nextPacking_ = 64;   // the used cells at which packing is considered next
  Cell minCell_, maxCell_;         // the bounding box of the used cells
  std::vector<Link> links_;
  std::vector<Rect> rects_;
  std::vector<std::size_t> overflow_;  // findable rectangles too large for the cells, ascending
  std::size_t findableCount_ = 0;
};

/// A spatial grid whose rectangles each carry an item.
template <class Item>
class SpatialIndex {
 public:
  struct Entry {
    Rect rect;
    Item item;
  };

  /// An empty index; `cellSize` must be greater than 0 (placement passes 256).
  explicit SpatialIndex(double cellSize = 256) : grid_(cellSize) {}

  double cellSize() const { return grid_.cellSize(); }
  /// Every rectangle ever inserted, in insertion order, and the items parallel to them.
  const std::vector<Rect>& rects() const { return grid_.rects(); }
  const std::vector<Item>& items() const { return items_; }

  /// Makes room for about `count` more small rectangles, before a bulk insert.
  void reserve(std::size_t count) {
    grid_.reserve(count);
    items_.reserve(items_.size() + count);
  }

  /// Stores the pair. A null or non-finite rectangle is stored but never found.
  void insert(const Rect& rect, Item item) {
    grid_.insert(rect);
    items_.push_back(std::move(item));
  }

  /// The items whose rectangles intersect the query, in ascending insertion order, each once.
  std::vector<Item> items(const Rect& query) const {
    std::vector<Item> out;
    for (std::size_t i : grid_.indices(query)) out.push_back(items_[i]);
    return out;
  }

  /// The same hits with their stored rectangles, same order.
  std::vector<Entry> entries(const Rect& query) const {
    std::vector<Entry> out;
    for (std::size_t i : grid_.indices(query)) out.push_back(Entry{grid_.rects()[i], items_[i]});
    return out;
  }

  /// Whether `test(rect, item)` holds for some entry intersecting the query; stops at the first.
  template <class Test>
  bool anyEntry(const Rect& query, Test&& test) const {
    return grid_.anyIntersecting(query, [&](std::size_t i) { return test(grid_.rects()[i], items_[i]); });
  }

 private:
  SpatialGrid grid_;
  std::vector<Item> items_;
};

}  // namespace quillmere
