// A widget's drawing kept between paints while what it shows stays the same. Panels and buttons over
// the canvas are painted again with every canvas frame, and drawing their antialiased shapes afresh
// sends large fills through the raster engine's worker threads each time.
#pragma once

#include <QPainter>
#include <QPixmap>
#include <QSize>
#include <functional>
#include <string>

namespace quillmere {

class KeptPicture {
 public:
  /// Draws the picture at the painter's origin, first drawing it with `paint` on a transparent
  /// picture of `size` points at `scale` device pixels per point when the size, the scale or `key`
  /// (whatever else the drawing depends on) changed since the last time. An empty size draws nothing.
  void draw(QPainter& painter, const QSize& size, qreal scale, const std::string& key,
            const std::function<void(QPainter&)>& paint);

 private:
  QPixmap picture_;
  QSize size_;
  qreal scale_ = 0;
  std::string key_;
};

}  // namespace quillmere
