// The canvas's dot grid: a coarse and a fading fine level of 2 × 2 device-pixel dots, aligned to the
// pixel grid and drawn without antialiasing, one fill call per level from a reused buffer.
#pragma once

#include <QRectF>
#include <vector>

#include "Camera.hpp"
#include "Platform/Geometry.hpp"

class QPainter;
class QColor;

namespace quillmere {

class GridRenderer {
 public:
  static constexpr double dotPixels = 2;             ///< side of a dot in device pixels
  static constexpr double minimumAlpha = 1.0 / 64;   ///< below it the fine level is not drawn

  /// Draws both levels for `camera` over `bounds` in `colour` (its alpha times each level's alpha),
  /// only the dots that reach into `area` (a part of `bounds`), each as the whole frame draws it.
  void draw(QPainter& painter, const Camera& camera, const Rect& bounds, const Rect& area, double backingScale,
            const QColor& colour);

  /// The dot squares of one level of spacing `spacing` (view points) whose grid origin sits at
  /// `origin`; with `skipEvenEven`, points whose row and column are both even are left out. Grid
  /// points on an edge of `bounds` count. Empty when an index range cannot be represented.
  static void collect(std::vector<QRectF>& rects, const Rect& bounds, Point origin, double spacing,
                      double backingScale, bool skipEvenEven);

 private:
  std::vector<QRectF> rects_;
};

}  // namespace quillmere
