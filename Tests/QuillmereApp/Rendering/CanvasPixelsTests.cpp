// The kept canvas pixels over a run of pans: what is copied back is what a fresh drawing would show
// at every point, wherever the pixels wrap, and exactly what came into sight is missing.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <vector>

#include "Rendering/CanvasPixels.hpp"

namespace quillmere {
namespace {

/// A world whose every point has its own colour; the view shows it from `corner` on.
QColor worldColour(int x, int y) { return QColor((x * 7) & 0xff, (y * 13) & 0xff, ((x + y) * 3) & 0xff); }

CanvasPixels::Draw drawWorld(const QPoint& corner, int* drawnPoints) {
  return [corner, drawnPoints](QPainter& painter, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        painter.fillRect(QRect(x, y, 1, 1), worldColour(x + corner.x(), y + corner.y()));
    *drawnPoints += area.width() * area.height();
  };
}

TEST(CanvasPixels, PansInARowCopyBackWhatAFreshDrawingWouldShowAndMissWhatCameIntoSight) {
  const QSize size(40, 30);
  const QRect whole(QPoint(), size);
  struct Case {
    const char* name;
    qreal ratio;
    std::vector<QPoint> shifts;
  } cases[] = {
      {"small steps across both wraps", 1, {{3, 2}, {3, 2}, {-5, 1}, {0, -7}, {-30, 0}, {12, 25}, {-39, -29}}},
      {"at two pixels a point", 2, {{14, 6}, {-3, 9}, {0, -17}, {25, 0}, {-38, -28}, {1, 1}}},
      {"back and forth over one edge", 3, {{39, 0}, {-39, 0}, {0, 29}, {0, -29}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CanvasPixels pixels;
    ASSERT_TRUE(pixels.prepare(size, c.ratio));
    EXPECT_EQ(pixels.missing(), QRegion(whole));
    QPoint corner(5, -8);
    int drawn = 0;
    pixels.draw(whole, drawWorld(corner, &drawn));
    EXPECT_TRUE(pixels.missing().isEmpty());
    for (const QPoint& shift : c.shifts) {
      SCOPED_TRACE(::testing::Message() << "after " << shift.x() << ", " << shift.y());
      pixels.shift(shift);
      corner -= shift;
      const QRegion uncovered = QRegion(whole) - QRegion(whole.translated(shift));
      EXPECT_EQ(pixels.missing(), uncovered);
      drawn = 0;
      for (const QRect& area : uncovered) pixels.draw(area, drawWorld(corner, &drawn));
      EXPECT_EQ(drawn, size.width() * size.height() - (size.width() - std::abs(shift.x())) *
                                                          (size.height() - std::abs(shift.y())));
      EXPECT_TRUE(pixels.missing().isEmpty());

      // Copied in two halves, each onto a window whose pixels start out black.
      QImage shown(size * c.ratio, QImage::Format_RGB32);
      shown.setDevicePixelRatio(c.ratio);
      shown.fill(Qt::black);
      QPainter painter(&shown);
      pixels.copy(QRect(0, 0, 17, 30), painter);
      pixels.copy(QRect(17, 0, 23, 30), painter);
      painter.end();
      int wrong = 0;
      for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
          const int px = static_cast<int>(x / c.ratio), py = static_cast<int>(y / c.ratio);
          wrong += shown.pixelColor(x, y) != worldColour(px + corner.x(), py + corner.y());
        }
      EXPECT_EQ(wrong, 0);
    }
    pixels.forget();
    EXPECT_EQ(pixels.missing(), QRegion(whole));
  }
}

TEST(CanvasPixels, AnotherSizeForgetsAndAPartPointKeepsNothing) {
  CanvasPixels pixels;
  ASSERT_TRUE(pixels.prepare(QSize(20, 10), 2));
  int drawn = 0;
  pixels.draw(QRect(0, 0, 20, 10), drawWorld(QPoint(), &drawn));
  EXPECT_TRUE(pixels.prepare(QSize(20, 10), 2));
  EXPECT_TRUE(pixels.missing().isEmpty());
  EXPECT_TRUE(pixels.prepare(QSize(21, 10), 2));
  EXPECT_EQ(pixels.missing(), QRegion(0, 0, 21, 10));
  pixels.draw(QRect(0, 0, 21, 10), drawWorld(QPoint(), &drawn));
  EXPECT_TRUE(pixels.prepare(QSize(21, 10), 1));
  EXPECT_EQ(pixels.missing(), QRegion(0, 0, 21, 10));
  // At 1.5 pixels a point, a whole point's pan is no whole number of pixels.
  EXPECT_FALSE(pixels.prepare(QSize(21, 10), 1.5));
  EXPECT_FALSE(pixels.prepare(QSize(), 1));
}

}  // namespace
}  // namespace quillmere
