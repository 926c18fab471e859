/*
 * Checks the frame-time statistics and the small text display drawn from them. Samples go in
 * through record(), percentiles are read from a sorted copy, and text() turns them into the lines
 * that drawHUD() paints. The drawing tests read single pixels inside and just outside the panel.
 * The refresh test passes its own time points, so it steps through the interval without waiting.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <chrono>
#include <optional>

#include "Debug/FrameStats.hpp"
#include "WidgetPixels.hpp"

namespace quillmere {
namespace {

TEST(FrameStats, KeepsTheLast240SamplesInARing) {
  // next() is the slot the coming sample goes to: 239 samples leave it at 239, the 240th wraps it
  // to 0, and ten more overwrite slots 0 to 9. From then on samples() is in slot order, not in
  // order of time.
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
  // The index is p times the count, rounded down and held to the last element: 0.99 × 240 = 237.6
  // gives 237, while 1.0 × 240 = 240 is past the end and gives 239.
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
    // The inner scope ends the painter before the image's pixels are read.
    QPainter painter(&before);
    stats.drawHUD(painter, Rect(0, 0, 200, 120), Camera(), 3);
  }
  EXPECT_EQ(before.pixelColor(14, 40), QColor(Qt::white));

  // With two samples p50 takes index 0.5 × 2 = 1 of the sorted {0.25, 1.5}, so all three
  // percentiles read 1.50.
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

// A run of frames draws the picture of figures taken at most every refresh interval; the figures
// are taken anew once it has passed, or at once when the picture is wanted at another pixel ratio.
TEST(FrameStats, TheDisplayTakesItsFiguresAnewOnlyAFewTimesASecond) {
  using std::chrono::milliseconds;
  const FrameStats::Clock::time_point start{std::chrono::seconds(100)};
  const Camera camera(Point{0, 0}, 0.75);
  FrameStats stats;
  QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
  const auto draw = [&](milliseconds at, const Camera& seen, int nodeCount) {
    QPainter painter(&image);
    // The bounds are in points, so they stay 400 × 200 when the image is later swapped for one of
    // 800 × 400 pixels at ratio 2.
    return stats.drawHUD(painter, Rect(0, 0, image.deviceIndependentSize().width(), image.deviceIndependentSize().height()),
                         seen, nodeCount, start + at);
  };
  stats.record(1.5);
  EXPECT_FALSE(draw(milliseconds(0), camera, 5).isEmpty());
  const QString first = stats.text(camera, 5);
  EXPECT_EQ(stats.shownText(), first);
  // Nothing is due while the shown text already matches the current figures.
  EXPECT_EQ(stats.refreshDue(camera, 5, start), std::nullopt);

  struct Case {
    const char* name;
    bool newFrame;
    Camera camera;
    int nodeCount;
  } cases[] = {
      {"a new frame", true, camera, 5},
      {"another zoom", false, Camera(Point{0, 0}, 2), 5},
      {"another node count", false, camera, 6},
  };
  milliseconds at(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.newFrame) stats.record(0.25);
    const QString before = stats.shownText();
    draw(at + milliseconds(100), c.camera, c.nodeCount);
    EXPECT_EQ(stats.shownText(), before) << "within the interval the picture stays";
    // The figures were taken at the start of this round, so 100 ms into a 250 ms interval 150 ms
    // remain.
    EXPECT_EQ(stats.refreshDue(c.camera, c.nodeCount, start + at + milliseconds(100)), milliseconds(150));
    draw(at + FrameStats::refreshInterval, c.camera, c.nodeCount);
    EXPECT_EQ(stats.shownText(), stats.text(c.camera, c.nodeCount));
    EXPECT_EQ(stats.refreshDue(c.camera, c.nodeCount, start + at + FrameStats::refreshInterval), std::nullopt);
    at += FrameStats::refreshInterval;
  }

  // At another pixel ratio the picture is made again at once, with the newest figures, and drawn
  // pixel for pixel at the same place in points.
  stats.record(3);
  image = QImage(800, 400, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(Qt::white);
  // Only 1 ms after the last refresh, with camera and node count unchanged, the new ratio alone
  // can force the figures anew.
  const QRect covered = draw(at + milliseconds(1), camera, 6);
  EXPECT_EQ(stats.shownText(), stats.text(camera, 6));
  EXPECT_EQ(covered.topLeft(), QPoint(11, 11));
  // Pixel (28, 80) at ratio 2 is the point (14, 40) probed at ratio 1 above, and (20, 20) is the
  // point (10, 10), just outside the panel's corner at (11, 11).
  EXPECT_TRUE(testing::near(image.pixelColor(28, 80), testing::blend(QColor::fromRgbF(0, 0, 0, 0.72f), Qt::white)));
  EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::white));
}

}  // namespace
}  // namespace quillmere
