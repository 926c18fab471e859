// The off-screen picture of a graph: its size, backgrounds and refusals, the PNG's density read
// back, and the remembered background.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <limits>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Export/PNGExporter.hpp"
#include "Rendering/Palette.hpp"
#include "WidgetPixels.hpp"

namespace quillmere {
namespace {

using testing::near;
using Background = PNGExporter::Background;

Node makeNode(std::int64_t handle, Point position, double scale = 1) {
  return Node::make(NodeID::random(), NodeHandle(handle), NodeShape::roundedRect, {position, scale}, "", "", {}, {},
                    {}, {}, {}, false, {}, ChangeOrigin::user, {});
}

Theme theme(bool dark = false) {
  return Theme::make(Theme::standardPalette(dark ? Appearance::dark : Appearance::light));
}

/// A child at (0, 0) and its parent at (400, 0): export bounds (−104, −80), 608 × 160 points.
SceneGraph pairGraph() {
  const Node child = makeNode(1, {0, 0}), parent = makeNode(2, {400, 0});
  return SceneGraph({child, parent}, {Edge{EdgeID::random(), child.id, parent.id, EdgeKind::childOf, "", {}, {}}});
}

TEST(PNGExporter, BackgroundsKeepTheirOrderRawValuesAndTitles) {
  struct Case {
    Background background;
    const char* raw;
    const char* title;
  };
  const Case cases[] = {{Background::canvas, "canvas", "Canvas"},
                        {Background::canvasWithDots, "canvasWithDots", "Canvas with Dots"},
                        {Background::transparent, "transparent", "Transparent"}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(PNGExporter::allBackgrounds[i], c.background);
    EXPECT_EQ(PNGExporter::rawValue(c.background), c.raw);
    EXPECT_EQ(PNGExporter::background(c.raw), c.background);
    EXPECT_EQ(PNGExporter::title(c.background), c.title);
  }
  EXPECT_FALSE(PNGExporter::background("Canvas"));
  EXPECT_FALSE(PNGExporter::background(""));
}

TEST(PNGExporter, TheRememberedBackgroundReadsAnythingUnknownAsCanvas) {
  const auto preferences = ProjectDirectory::defaults();
  ASSERT_TRUE(preferences);
  preferences->remove(PNGExporter::rememberedKey);
  EXPECT_EQ(PNGExporter::remembered(), Background::canvas);
  PNGExporter::setRemembered(Background::transparent);
  EXPECT_EQ(preferences->text(PNGExporter::rememberedKey), "transparent");
  EXPECT_EQ(PNGExporter::remembered(), Background::transparent);
  PNGExporter::setRemembered(Background::canvasWithDots);
  EXPECT_EQ(PNGExporter::remembered(), Background::canvasWithDots);
  preferences->set(PNGExporter::rememberedKey, std::string("checkerboard"));
  EXPECT_EQ(PNGExporter::remembered(), Background::canvas);
  preferences->set(PNGExporter::rememberedKey, std::int64_t{2});
  EXPECT_EQ(PNGExporter::remembered(), Background::canvas);
  preferences->remove(PNGExporter::rememberedKey);
}

TEST(PNGExporter, ImagesCoverTheExportBoundsAndPNGsCarryTheirDensity) {
  const SceneGraph graph = pairGraph();
  struct Case {
    double scale;
    int width, height;
    int dotsPerMetre;  // round(72 · scale / 0.0254)
  };
  const Case cases[] = {{1, 608, 160, 2835}, {2, 1216, 320, 5669}, {3, 1824, 480, 8504}, {1.3, 791, 208, 3685}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    const auto image = PNGExporter::image(graph, c.scale, Background::canvas, ColourSettings{}, theme());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(c.width, c.height));
    EXPECT_EQ(image->format(), QImage::Format_ARGB32_Premultiplied);
    const auto png = PNGExporter::png(*image, c.scale);
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    const QImage read = QImage::fromData(*png);
    EXPECT_EQ(read.size(), QSize(c.width, c.height));
    EXPECT_EQ(read.dotsPerMeterX(), c.dotsPerMetre);
    EXPECT_EQ(read.dotsPerMeterY(), c.dotsPerMetre);
    EXPECT_EQ(read.pixelColor(0, 0), image->pixelColor(0, 0));
  }
}

TEST(PNGExporter, NoImageForAnEmptyGraphOrABitmapThatCannotBeMade) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const SceneGraph pair = pairGraph();
  EXPECT_FALSE(PNGExporter::image(SceneGraph(), 2, Background::canvas, {}, theme()));
  for (const double scale : {0.0, -1.0, nan, infinity, 1e6, 1e300}) {
    SCOPED_TRACE(scale);
    EXPECT_FALSE(PNGExporter::image(pair, scale, Background::canvas, {}, theme()));
  }
  // Nodes a trillion points apart make bounds no bitmap can hold, at any scale.
  const Node near = makeNode(1, {0, 0}), far = makeNode(2, {1e12, 1e12});
  EXPECT_FALSE(PNGExporter::image(SceneGraph({near, far}, {}), 1, Background::canvas, {}, theme()));
  // 40000 points wide: refused at scale 1 (beyond the largest side), made at a quarter.
  const SceneGraph wide({makeNode(1, {0, 0}), makeNode(2, {40000, 0})}, {});
  EXPECT_FALSE(PNGExporter::image(wide, 1, Background::canvas, {}, theme()));
  EXPECT_TRUE(PNGExporter::image(wide, 0.25, Background::canvas, {}, theme()));

  EXPECT_FALSE(PNGExporter::png(QImage(), 1));
  const QImage small(4, 4, QImage::Format_ARGB32_Premultiplied);
  for (const double scale : {0.0, -2.0, nan, infinity, 1e12}) EXPECT_FALSE(PNGExporter::png(small, scale));
}

TEST(PNGExporter, BackgroundsFillDotOrLeaveThePictureClear) {
  const SceneGraph graph = pairGraph();
  // At scale 1 the world origin is pixel (104, 80); coarse dots lie every 24 points from it, so
  // (8, 8) is a grid point, each dot covering the pixel before it and its own.
  const QPoint dot(8, 8), between(20, 20), line(200 + 104, 80);
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const QColor canvas = Palette::canvas(dark);
    const auto plain = PNGExporter::image(graph, 1, Background::canvas, {}, theme(dark));
    const auto dotted = PNGExporter::image(graph, 1, Background::canvasWithDots, {}, theme(dark));
    const auto clear = PNGExporter::image(graph, 1, Background::transparent, {}, theme(dark));
    ASSERT_TRUE(plain && dotted && clear);
    EXPECT_TRUE(near(plain->pixelColor(dot), canvas));
    EXPECT_TRUE(near(plain->pixelColor(between), canvas));
    EXPECT_TRUE(near(dotted->pixelColor(dot), Palette::gridDot(dark)));
    EXPECT_TRUE(near(dotted->pixelColor(dot - QPoint(1, 1)), Palette::gridDot(dark)));
    EXPECT_TRUE(near(dotted->pixelColor(between), canvas));
    for (const QPoint p : {dot, between, QPoint(0, 0), QPoint(607, 159)}) EXPECT_EQ(clear->pixelColor(p).alpha(), 0);
    // The connection is drawn on every background.
    for (const auto& image : {plain, dotted, clear}) EXPECT_GT(image->pixelColor(line).alpha(), 0);
    EXPECT_FALSE(near(plain->pixelColor(line), canvas));
  }
}

// Thumbnails draw below scale 1: every side of a node's outline must still be there, not only the
// corner nearest the sprite's origin.
TEST(PNGExporter, NodesKeepTheirWholeOutlineBelowScaleOne) {
  const SceneGraph graph = pairGraph();
  for (const double scale : {1.0, 0.6, 0.5, 0.25}) {
    SCOPED_TRACE(scale);
    const auto image = PNGExporter::image(graph, scale, Background::canvas, ColourSettings{}, theme());
    ASSERT_TRUE(image);
    // The darkest red in the 3 × 3 pixels around a world point: an outline there is darker than
    // the node's white fill and the canvas.
    auto darkest = [&](Point world) {
      const int x = static_cast<int>((world.x + 104) * scale), y = static_cast<int>((world.y + 80) * scale);
      int lowest = 255;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) lowest = std::min(lowest, image->pixelColor(x + dx, y + dy).red());
      return lowest;
    };
    // The child is 144 × 96 about (0, 0): its left, right, top and bottom sides.
    for (const Point side : {Point{-72, 20}, Point{72, 20}, Point{-30, -48}, Point{-30, 48}})
      EXPECT_LT(darkest(side), 235) << side.x << "," << side.y;
    EXPECT_GT(darkest({-30, 20}), 235);   // inside: fill only
    EXPECT_GT(darkest({-30, 70}), 235);   // below: canvas only
  }
}

}  // namespace
}  // namespace quillmere
