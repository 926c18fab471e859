// The background grid at a zoom: a coarse level of lines at least 24 view points apart and a finer
// level of half that spacing that fades in as the view zooms in.
#pragma once

namespace quillmere {

/// One level of the background grid.
struct GridLevel {
  double worldSpacing = 0;   // distance between lines in world units
  double screenSpacing = 0;  // the same distance in view points at the zoom asked for
  double alpha = 0;          // opacity of the level's lines, 0...1

  friend bool operator==(const GridLevel&, const GridLevel&) = default;
};

/// The grid's constants and level choice; no instances.
struct GridLevels {
  static constexpr double baseSpacing = 24;       // world units
  static constexpr double minScreenSpacing = 24;  // view points

  /// The two levels to draw.
  struct Levels {
    GridLevel coarse;
    GridLevel fine;
    friend bool operator==(const Levels&, const Levels&) = default;
  };

  GridLevels() = delete;

  /// The coarse level is the power-of-two multiple of 24 world units whose screen spacing is the
  /// smallest one not below 24 points (opacity 1); the fine level halves it, with opacity rising
  /// from 0 at 12 points to 1 at 24. A zoom that is not finite and positive is treated as zoom 1.
  static Levels levels(double zoom);
};

}  // namespace quillmere
