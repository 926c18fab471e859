// The grid of `SpatialIndex`: which cells a rectangle covers, insertion with the overflow list
// for rectangles too large for the cells, and the sorted query.
#include "Placement/SpatialIndex.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace quillmere {

namespace {
// Cell numbers beyond this are treated as not fitting in 64 bits; it leaves room for the +1 of an
// inclusive range without overflow.
constexpr double kCellLimit = 4.0e18;
}  // namespace

std::size_t SpatialGrid::hash(const Cell& cell) {
  std::uint64_t h = static_cast<std::uint64_t>(cell.x) * 0x9e3779b97f4a7c15ULL;
  h ^= static_cast<std::uint64_t>(cell.y) + 0x7f4a7c159e3779b9ULL + (h << 6) + (h >> 2);
  h ^= h >> 31;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 29;
  return static_cast<std::size_t>(h);
}

void SpatialGrid::grow() {
  std::vector<Slot> old = std::move(table_);
  table_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
  mask_ = table_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.head == 0) continue;
    std::size_t i = hash(slot.cell) & mask_;
    while (table_[i].head != 0) i = (i + 1) & mask_;
    table_[i] = slot;
  }
}

void SpatialGrid::reserve(std::size_t count) {
  rects_.reserve(rects_.size() + count);
  // Two links each: a node or a laid-out connection enters one or two cells on average, and a grid
  // that needs more grows once. Room for four would be megabytes unused on a large canvas.
  links_.reserve(links_.size() + 2 * count);
  // Rectangles share cells, so they open fewer cells than they enter; the table grows past half
  // full by itself. A grid already packed into a dense box leaves its table to grow as needed.
  if (dense_.empty()) {
    while (table_.size() < 2 * (usedSlots_ + count)) grow();
  }
}

void SpatialGrid::append(const Cell& cell, std::uint32_t rect) {
  links_.push_back(Link{rect, 0});
  auto link = static_cast<std::uint32_t>(links_.size());
  auto opened = [&] {
    if (usedCells_ == 0) {
      minCell_ = maxCell_ = cell;
    } else {
      minCell_ = Cell{std::min(minCell_.x, cell.x), std::min(minCell_.y, cell.y)};
      maxCell_ = Cell{std::max(maxCell_.x, cell.x), std::max(maxCell_.y, cell.y)};
    }
    // Considered each time the used cells double, so packing costs a constant per cell.
    if (++usedCells_ == nextPacking_) {
      nextPacking_ *= 2;
      packCells();
    }
  };
  if (std::uint32_t* dense = denseHead(cell)) {
    links_.back().next = *dense;
    if (*dense == 0) {
      *dense = link;
      opened();
    } else {
      *dense = link;
    }
    return;
  }
  if ((usedSlots_ + 1) * 2 > table_.size()) grow();
  for (std::size_t i = hash(cell) & mask_;; i = (i + 1) & mask_) {
    Slot& slot = table_[i];
    if (slot.head == 0) {
      slot = Slot{cell, link};
      ++usedSlots_;
      opened();
      return;
    }
    if (slot.cell == cell) {
      links_.back().next = slot.head;
      slot.head = link;
      return;
    }
  }
}

void SpatialGrid::packCells() {
  // Both spans are below 8e18 cells, so they fit in unsigned 64 bits.
  const auto width = static_cast<std::uint64_t>(maxCell_.x - minCell_.x) + 1;
  const auto height = static_cast<std::uint64_t>(maxCell_.y - minCell_.y) + 1;
  const double area = static_cast<double>(width) * static_cast<double>(height);
  if (area > densePacking * static_cast<double>(usedCells_)) return;
  if (width == denseWidth_ && height == denseHeight_ && minCell_.x == denseX0_ && minCell_.y == denseY0_) return;
  std::vector<std::uint32_t> dense(static_cast<std::size_t>(width * height), 0);
  auto at = [&](std::int64_t x, std::int64_t y) -> std::uint32_t& {
    return dense[static_cast<std::uint64_t>(y - minCell_.y) * width + static_cast<std::uint64_t>(x - minCell_.x)];
  };
  // The new box holds every used cell, those of the old box included.
  for (std::uint64_t dy = 0; dy < denseHeight_; ++dy) {
    for (std::uint64_t dx = 0; dx < denseWidth_; ++dx) {
      const std::uint32_t head = dense_[dy * denseWidth_ + dx];
      if (head != 0) at(denseX0_ + static_cast<std::int64_t>(dx), denseY0_ + static_cast<std::int64_t>(dy)) = head;
    }
  }
  for (const Slot& slot : table_) {
    if (slot.head != 0) at(slot.cell.x, slot.cell.y) = slot.head;
  }
  dense_ = std::move(dense);
  denseX0_ = minCell_.x;
  denseY0_ = minCell_.y;
  denseWidth_ = width;
  denseHeight_ = height;
  table_.clear();
  table_.shrink_to_fit();
  mask_ = 0;
  usedSlots_ = 0;
}

SpatialGrid::SpatialGrid(double cellSize) : cellSize_(cellSize) { assert(cellSize > 0); }

bool SpatialGrid::findable(const Rect& rect) {
  if (rect.isNull()) return false;
  return std::isfinite(rect.minX()) && std::isfinite(rect.maxX()) && std::isfinite(rect.minY()) &&
         std::isfinite(rect.maxY());
}

std::pair<double, double> SpatialGrid::cellOrder(const Rect& rect, double cellSize) {
  if (!findable(rect)) return {std::numeric_limits<double>::infinity(), 0};
  return {std::floor(rect.minY() / cellSize), std::floor(rect.minX() / cellSize)};
}

bool SpatialGrid::coveredRange(const Rect& rect, Range& range) const {
  if (!findable(rect)) return false;
  double x0 = std::floor(rect.minX() / cellSize_), x1 = std::floor(rect.maxX() / cellSize_);
  double y0 = std::floor(rect.minY() / cellSize_), y1 = std::floor(rect.maxY() / cellSize_);
  range.outOfRange = !(std::abs(x0) <= kCellLimit && std::abs(x1) <= kCellLimit && std::abs(y0) <= kCellLimit &&
                       std::abs(y1) <= kCellLimit);
  if (range.outOfRange) {
    range.cells = INFINITY;
    return true;
  }
  range.x0 = static_cast<std::int64_t>(x0);
  range.x1 = static_cast<std::int64_t>(x1);
  range.y0 = static_cast<std::int64_t>(y0);
  range.y1 = static_cast<std::int64_t>(y1);
  range.cells = (x1 - x0 + 1) * (y1 - y0 + 1);
  return true;
}

std::size_t SpatialGrid::insert(const Rect& rect) {
  std::size_t index = rects_.size();
  rects_.push_back(rect);
  Range range;
  if (!coveredRange(rect, range)) return index;
  ++findableCount_;
  // Chains hold 32-bit positions; an index past that many entries keeps the rest in overflow.
  constexpr double kMaxLinks = 4.0e9;
  bool large = range.cells > maxCellsPerRect || (links_.size() >= entryBudget && range.cells > smallRectCells);
  if (range.outOfRange || large || static_cast<double>(index) + 1 >= kMaxLinks ||
      static_cast<double>(links_.size()) + range.cells >= kMaxLinks) {
    overflow_.push_back(index);
    return index;
  }
  for (std::int64_t x = range.x0; x <= range.x1; ++x) {
    for (std::int64_t y = range.y0; y <= range.y1; ++y) append(Cell{x, y}, static_cast<std::uint32_t>(index));
  }
  return index;
}

std::vector<std::size_t> SpatialGrid::indices(const Rect& query) const {
  std::vector<std::size_t> hits;
  forEachIntersecting(query, [&](std::size_t i) { hits.push_back(i); });
  std::sort(hits.begin(), hits.end());
  return hits;
}

}  // namespace quillmere
