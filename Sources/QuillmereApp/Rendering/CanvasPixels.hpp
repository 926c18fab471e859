// The canvas as a view last drew it, kept apart from what the view draws over it (floating panels,
// comment pins, click feedback). After a pan the window's own pixels move, panels and all, so the
// canvas under each panel is needed again: it is copied from here instead of being drawn again.
#pragma once

#include <QImage>
#include <QRegion>
#include <functional>
#include <utility>
#include <vector>

class QPainter;

namespace quillmere {

class CanvasPixels {
 public:
  /// Draws the view's content for the view rectangle it is given, with the painter already clipped
  /// to it and moved to where it is kept.
  using Draw = std::function<void(QPainter&, const QRect&)>;

  /// Readies a view of `size` points at `ratio` pixels a point; another size or ratio than before
  /// forgets every pixel. False where a point is not a whole number of pixels: nothing is kept.
  bool prepare(QSize size, qreal ratio);
  /// Forgets every pixel: what they showed may have changed.
  void forget();
  /// Forgets the pixels of `area` (view points): what they showed has changed.
  void forget(const QRegion& area);
  /// Follows a pan that moved the view's content by `shift` points: what came into sight is missing.
  void shift(QPoint shift);
  /// The parts of the view whose pixels are not kept.
  const QRegion& missing() const { return missing_; }

  /// Draws `area` of the view through `draw` and keeps it.
  void draw(const QRect& area, const Draw& draw);
  /// Copies the kept pixels of `area` to `painter`, at the same place in the view.
  void copy(const QRect& area, QPainter& painter) const;

 private:
  /// The pixels wrap around in both directions, so a pan moves where the view's corner lies among
  /// them rather than the pixels themselves: each piece of `area` that lies in one run, with the
  /// offset from its place in the view to its place among the pixels, in points.
  std::vector<std::pair<QRect, QPoint>> pieces(const QRect& area) const;

  QImage pixels_;
  QSize size_;
  qreal ratio_ = 0;
  QPoint origin_;  ///< where the view's top-left corner lies among the pixels, in points
  QRegion missing_;
};

}  // namespace quillmere
