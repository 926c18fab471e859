#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "Debug/FrameStats.hpp"
#include "WidgetPixels.hpp"

namespace quillmere {
namespace {

TEST(FrameStats, KeepsTheLast240SamplesInARing) {
  FrameStats stats;
  for (int i = 0; i < 239; ++i) stats.record(i);
  EXPECT_EQ(stats.samples().size(), 239u);
  EXPECT_EQ(stats.next(), 239);
  stats.record(239);
  EXPECT_EQ(stats.next(), 0);
  for (int i = 240; i < 250; ++i) stats.record(i);
  ASSERT_EQ(stats.samples().size(), 240u);
  EXPECT_EQ(stats.next(), 10);
  EXPECT_EQ(stats.samples()[0], 240);   // the oldest replaced first
  EXPECT_EQ(stats.samples()[9], 249);
  EXPECT_EQ(stats.samples()[10], 10);   // the oldest still held
}

TEST(FrameStats, PercentilesPickTheFlooredIndex) {
  std::vector<double> sorted;
  for (int i = 0; i < 240; ++i) sorted.push_back(i);
  struct Case {
    double p;
    double expected;
  };
  for (const Case c : {Case{0.5, 120}, Case{0.95, 228}, Case{0.99, 237}, Case{1.0, 239}, Case{0, 0}}) {
    SCOPED_TRACE(c.p);
    EXPECT_EQ(FrameStats::percentile(sorted, c.p), c.expected);
  }
  EXPECT_EQ(FrameStats::percentile({4.0}, 0.99), 4.0);
  EXPECT_EQ(FrameStats::percentile({}, 0.5), 0.0);
}

TEST(FrameStats, TheDisplayShowsFourLinesOnlyOnceAFrameWasTimed) {
  FrameStats stats;
  EXPECT_TRUE(stats.text(Camera(), 3).isEmpty());
  QImage before(200, 120, QImage::Format_ARGB32_Premultiplied);
  before.fill(Qt::white);
  {
    QPainter painter(&before);
    stats.drawHUD(painter, Rect(0, 0, 200, 120), Camera(), 3);
  }
  EXPECT_EQ(before.pixelColor(14, 40), QColor(Qt::white));

  stats.record(1.5);
  stats.record(0.25);
  EXPECT_EQ(stats.text(Camera(Point{0, 0}, 0.75), 12345).toStdString(),
            "draw  p50  1.50  p95  1.50  p99  1.50 ms\n"
            "      2 frames, budget 8.33 ms @120Hz\n"
            "zoom  75%   grid 48 pt + 24 pt @ 50%\n"
            "nodes 12345");

  QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    stats.drawHUD(painter, Rect(0, 0, 400, 200), Camera(), 3);
  }
  EXPECT_TRUE(testing::near(image.pixelColor(14, 40), testing::blend(QColor::fromRgbF(0, 0, 0, 0.72f), Qt::white)));
  EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::white));
}

}  // namespace
}  // namespace quillmere
