// The connected trees of the application benchmarks, laid out as a mind map would be: nodes on a
// grid 200 apart across and 150 down, row by row, about as wide as a 16:10 view; the first node of
// a row is the child of the first node of the row above, every other node the child of its left
// neighbour, so each connection spans one step of the grid.
#pragma once

#include <cmath>

#include "Platform/Geometry.hpp"

namespace quillmere::benchmarks {

struct TreeLayout {
  static constexpr double spacingX = 200, spacingY = 150;
  int count;
  int columns;

  explicit TreeLayout(int count)
      : count(count), columns(static_cast<int>(std::ceil(std::sqrt(count * spacingY / spacingX)))) {}

  Point position(int i) const { return Point{spacingX * (i % columns), spacingY * (i / columns)}; }
  /// The parent of node i > 0.
  int parent(int i) const { return i % columns == 0 ? i - columns : i - 1; }
  /// The middle of the grid.
  Point middle() const {
    const int rows = (count + columns - 1) / columns;
    return Point{spacingX * (columns - 1) / 2, spacingY * (rows - 1) / 2};
  }
};

}  // namespace quillmere::benchmarks
