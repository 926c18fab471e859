// What the widget tests share: a fixed application palette for the length of a scope, and readers
// of pixels from grab() images.
#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

#include "System/Theme.hpp"

namespace quillmere::testing {

/// Installs the standard light or dark palette and restores the previous one at the end.
class PaletteScope {
 public:
  explicit PaletteScope(Appearance appearance) : saved_(QApplication::palette()) {
    QApplication::setPalette(Theme::standardPalette(appearance));
  }
  ~PaletteScope() { QApplication::setPalette(saved_); }
  PaletteScope(const PaletteScope&) = delete;
  PaletteScope& operator=(const PaletteScope&) = delete;

 private:
  QPalette saved_;
};

/// What the widget paints itself (and its children), on a transparent image: no window background.
inline QImage paintedAlone(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

/// The highest alpha in `area` of an image (0–255): how solidly something was drawn there.
inline int maxAlpha(const QImage& image, const QRect& area) {
  int highest = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) highest = std::max(highest, image.pixelColor(x, y).alpha());
  return highest;
}

/// Whether two colours match channel by channel within `tolerance`.
inline bool near(const QColor& a, const QColor& b, int tolerance = 3) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

/// `over` blended onto the opaque `under`.
inline QColor blend(const QColor& over, const QColor& under) {
  const double a = over.alphaF();
  return QColor::fromRgbF(static_cast<float>(over.redF() * a + under.redF() * (1 - a)),
                          static_cast<float>(over.greenF() * a + under.greenF() * (1 - a)),
                          static_cast<float>(over.blueF() * a + under.blueF() * (1 - a)));
}

}  // namespace quillmere::testing
