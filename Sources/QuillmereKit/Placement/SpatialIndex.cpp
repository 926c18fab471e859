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
  links_.reserve(links_.size() + 4 * count);
  // Rectangles share cells, so they open fewer cells than they enter; the table grows past half
  // full by itself.
  while (table_.size() < 2 * (usedSlots_ + count)) grow();
}

void SpatialGrid::append(const Cell& cell, std::uint32_t rect) {
  if ((usedSlots_ + 1) * 2 > table_.size()) grow();
  links_.push_back(Link{rect, 0});
  auto link = static_cast<std::uint32_t>(links_.size());
  for (std::size_t i = hash(cell) & mask_;; i = (i + 1) & mask_) {
    Slot& slot = table_[i];
    if (slot.head == 0) {
      slot = Slot{cell, link};
      ++usedSlots_;
      return;
    }
    if (slot.cell == cell) {
      links_.back().next = slot.head;
      slot.head = link;
      return;
    }
  }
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
