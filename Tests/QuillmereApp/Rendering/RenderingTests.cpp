/*
 * Checks the colours and pixels of canvas drawing without opening a window. Palette values are
 * compared as numbers, grid dots first as the rectangles GridRenderer::collect fills in and then
 * as pixels of a QImage, and frames by rendering a RenderFrame through PainterRenderer into an
 * image. Images are sized in device pixels and given a device pixel ratio, so the painter works in
 * points while the checks at scale 2 read device pixels. The last test ties the pieces together: a
 * frame drawn part by part, through a clip and frame.area, must equal the frame drawn at once,
 * pixel for pixel.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <set>
#include <utility>

#include "CrowdedCanvas.hpp"
#include "GridLevels.hpp"
#include "Rendering/GridRenderer.hpp"
#include "Rendering/PainterRenderer.hpp"
#include "Rendering/Palette.hpp"
#include "WidgetPixels.hpp"

namespace quillmere {
namespace {

using testing::blend;
using testing::near;

// The channels get a tolerance because QColor keeps each one as a 16-bit integer, so a value such
// as 0.9175 does not come back exactly. Alpha must be 1, so this helper suits opaque colours.
void expectRgb(const QColor& colour, double r, double g, double b) {
  EXPECT_NEAR(colour.redF(), r, 1e-3);
  EXPECT_NEAR(colour.greenF(), g, 1e-3);
  EXPECT_NEAR(colour.blueF(), b, 1e-3);
  EXPECT_FLOAT_EQ(colour.alphaF(), 1);
}

// A wash moves away from a base grey in proportion to the strength: from white in light mode, from
// 0.18 in dark. Light blue at strength 1 has red 0.88, a step of -0.12, so at 2.2 it is 1 - 2.2 *
// 0.12 = 0.736. Dark blue steps by +0.0624, so it reaches 0.18 + 2.2 * 0.0624 = 0.31728. Strengths
// above 1 are not clamped.
TEST(Palette, ShadesAndWashesFollowTheModeAndStrength) {
  struct Case {
    PaletteColour colour;
    bool dark;
    double strength;
    double r, g, b;  // the wash expected
  };
  const Case cases[] = {
      {PaletteColour::blue, false, 0, 1, 1, 1},
      {PaletteColour::blue, false, 1, 0.88, 0.9175, 0.982},
      {PaletteColour::blue, false, 2.2, 0.736, 0.8185, 0.9604},
      {PaletteColour::blue, true, 0, 0.18, 0.18, 0.18},
      {PaletteColour::blue, true, 1, 0.2424, 0.297, 0.3932},
      {PaletteColour::blue, true, 2.2, 0.31728, 0.4374, 0.64904},
      {PaletteColour::yellow, false, 1, 0.967, 0.937, 0.853},
      {PaletteColour::teal, true, 2.2, 0.24864, 0.53464, 0.54608},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.colour) << " dark " << c.dark << " strength "
                                      << c.strength);
    expectRgb(Palette::wash(c.colour, c.dark, c.strength), c.r, c.g, c.b);
  }
  expectRgb(Palette::shade(PaletteColour::orange, false), 0.9, 0.5, 0.1);
  expectRgb(Palette::shade(PaletteColour::orange, true), 1.0, 0.66, 0.3);
  expectRgb(Palette::shade(PaletteColour::red, true), 1.0, 0.45, 0.42);
  // Greys follow the mode; the translucent ones keep their alpha.
  EXPECT_NEAR(Palette::canvas(false).redF(), 0.975, 1e-3);
  EXPECT_NEAR(Palette::canvas(true).redF(), 0.11, 1e-3);
  EXPECT_NEAR(Palette::divider(true).alphaF(), 0.45, 1e-3);
  EXPECT_NEAR(Palette::hairline(false).alphaF(), 0.09, 1e-3);
}

// The set compares doubles exactly, so two dots count as one when their corners agree to the last
// bit.
std::set<std::pair<double, double>> origins(const std::vector<QRectF>& rects) {
  std::set<std::pair<double, double>> result;
  for (const QRectF& r : rects) result.emplace(r.x(), r.y());
  return result;
}

// The corner is found by rounding in device pixels. Origin x 10.3 at scale 2 is 20.6, nearest
// pixel 21, one before it 20, so the rectangle starts at 20 / 2 = 10. Origin y 4.75 is 9.5, which
// rounds up to 10, then 9, so it starts at 4.5.
TEST(GridRenderer, DotsCoverTwoDevicePixelsFromOneBeforeTheNearestPixel) {
  struct Case {
    const char* name;
    Rect bounds;
    Point origin;
    double spacing;
    double scale;
    std::size_t count;
    QRectF first;
  };
  // Counts are columns times rows. Width 100 at spacing 24 holds 0, 24, 48, 72 and 96; height 60
  // holds 0, 24 and 48. From origin (10.3, 4.75) the columns are 10.3 and 34.3 with a single row.
  // Bounds reaching from -60 to -10 hold -48 and -24 across and -24 down, and the top-left dot
  // comes first in the list.
  const Case cases[] = {
      {"scale 1", Rect(0, 0, 100, 60), {0, 0}, 24, 1, 5 * 3, QRectF(-1, -1, 2, 2)},
      {"points on the far edges count", Rect(0, 0, 96, 48), {0, 0}, 24, 1, 5 * 3, QRectF(-1, -1, 2, 2)},
      {"scale 2 halves the side", Rect(0, 0, 96, 48), {0, 0}, 24, 2, 5 * 3, QRectF(-0.5, -0.5, 1, 1)},
      {"an off-pixel origin snaps to the nearest device pixel", Rect(0, 0, 50, 20), {10.3, 4.75}, 24, 2, 2,
       QRectF(10, 4.5, 1, 1)},
      {"a negative index range", Rect(-60, -30, 50, 20), {0, 0}, 24, 1, 2, QRectF(-49, -25, 2, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QRectF> rects;
    GridRenderer::collect(rects, c.bounds, c.origin, c.spacing, c.scale, false);
    ASSERT_EQ(rects.size(), c.count);
    EXPECT_EQ(rects.front(), c.first);
  }
}

// Passing true as the last argument of collect leaves out the points the coarse level already has.
// At zoom 0.75 the spacings are 36 and 18: the bounds hold 11 by 9 = 99 coarse points and 23 by 17
// = 391 points of the fine grid, so 292 fine dots remain.
TEST(GridRenderer, FineDotsNeverFallOnCoarseOnesAtAnyZoom) {
  for (const double zoom : {1.0, 0.75, 0.1}) {
    for (const double scale : {1.0, 2.0}) {
      SCOPED_TRACE(::testing::Message() << "zoom " << zoom << " scale " << scale);
      const auto levels = GridLevels::levels(zoom);
      const Rect bounds(0, 0, 400, 300);
      const Point origin{200, 150};
      std::vector<QRectF> coarse, fine;
      GridRenderer::collect(coarse, bounds, origin, levels.coarse.screenSpacing, scale, false);
      GridRenderer::collect(fine, bounds, origin, levels.fine.screenSpacing, scale, true);
      ASSERT_FALSE(coarse.empty());
      EXPECT_EQ(coarse.front().width(), 2 / scale);
      const auto coarseOrigins = origins(coarse);
      for (const auto& point : origins(fine)) EXPECT_EQ(coarseOrigins.count(point), 0u);
      // Every coarse point has a fine dot halfway to its right neighbour.
      std::vector<QRectF> all;
      // Without the skip the fine spacing yields the full grid. Its size matches the two lists
      // together only when the skip dropped exactly the coarse points, so a lost or doubled dot
      // shows here.
      GridRenderer::collect(all, bounds, origin, levels.fine.screenSpacing, scale, false);
      EXPECT_EQ(all.size(), coarse.size() + fine.size());
    }
  }
}

TEST(GridRenderer, AViewsDotsDoNotDependOnHowFarTheViewReaches) {
  // The same world drawn into a view and into one reaching 10 points further down and to the right,
  // or up and to the left: where they overlap they show the same pixels, as a frame moved by a pan
  // keeps the dots of points that were inside it.
  const int width = 120, height = 90, more = 10;
  // Width and height are in points. The image gets that many times the scale in pixels, and its
  // device pixel ratio lets the painter go on working in points.
  const auto drawn = [](int w, int h, Point centre, double zoom, double scale) {
    QImage image(static_cast<int>(w * scale), static_cast<int>(h * scale), QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter painter(&image);
    const Rect bounds(0, 0, w, h);
    GridRenderer().draw(painter, Camera(centre, zoom), bounds, bounds, scale, Qt::black);
    return image;
  };
  for (const double scale : {1.0, 2.0})
    for (const double zoom : {1.0, 0.6})
      for (int step = 0; step < 8; ++step) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale << " zoom " << zoom << " step " << step);
        // The uneven steps move the grid by fractions of a pixel, so the snapping is tried at
        // several roundings and not just at one lucky position.
        const Point centre{3.1 + step * 0.37, -7.4 + step * 0.53};
        // The larger view grows by 10 points, 5 on either side of its centre. Moving the centre by
        // 5 points, or 5 / 0.6 = 8.33 world units at zoom 0.6, keeps one corner of the view on the
        // same world point.
        const double half = more / 2.0 / zoom;
        const QImage view = drawn(width, height, centre, zoom, scale);
        const QImage further = drawn(width + more, height + more, Point{centre.x + half, centre.y + half}, zoom, scale);
        const QImage before = drawn(width + more, height + more, Point{centre.x - half, centre.y - half}, zoom, scale);
        // The view reaching up and to the left has 10 extra points before the shared part, which
        // is 20 device pixels at scale 2.
        const int m = static_cast<int>(more * scale);
        EXPECT_EQ(view, further.copy(0, 0, view.width(), view.height()));
        EXPECT_EQ(view, before.copy(m, m, view.width(), view.height()));
      }
}

TEST(GridRenderer, IndexRangesThatCannotBeRepresentedDrawNothing) {
  const double huge = 1e300;
  const double infinity = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Point origin : {Point{huge, 0}, Point{0, -huge}, Point{infinity, 0}, Point{nan, nan}}) {
    // The list starts with a leftover rectangle, so an empty result also shows that collect clears
    // its output before it gives up on the range.
    std::vector<QRectF> rects{QRectF(1, 1, 1, 1)};
    GridRenderer::collect(rects, Rect(0, 0, 800, 600), origin, 24, 2, false);
    EXPECT_TRUE(rects.empty());
  }
  // The whole renderer survives a far-off camera.
  QImage image(80, 60, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  RenderFrame frame;
  frame.bounds = Rect(0, 0, 80, 60);
  frame.camera.center = Point{1e300, -1e300};
  // No pixels are checked: the test passes if rendering returns.
  PainterRenderer().render(frame, painter);
}

/// A frame of an empty canvas of `size` points drawn at `scale` device pixels per point.
QImage renderEmpty(QSize size, double scale, double zoom, bool dark, std::optional<Rect> marquee = {},
                   bool fillsCanvas = true) {
  QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  // A new QImage holds undefined pixels. Starting from transparent lets a test see by alpha 0
  // where nothing was painted.
  image.fill(Qt::transparent);
  RenderFrame frame;
  frame.bounds = Rect(0, 0, size.width(), size.height());
  frame.backingScale = scale;
  // A camera on the world origin puts that origin in the middle of the view, at (100, 50) for a
  // 200 by 100 canvas.
  frame.camera = Camera(Point{0, 0}, zoom);
  frame.marquee = marquee;
  frame.fillsCanvas = fillsCanvas;
  frame.theme = Theme::make(Theme::standardPalette(dark ? Appearance::dark : Appearance::light));
  QPainter painter(&image);
  PainterRenderer().render(frame, painter);
  return image;
}

TEST(PainterRenderer, PaintsTheCanvasAndItsDotsInEitherMode) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const QColor canvas = Palette::canvas(dark);
    const QColor dot = Palette::gridDot(dark);
    // Zoom 1 at scale 1: the world origin sits at (100, 50); coarse dots every 24 points, no fine.
    const QImage image = renderEmpty(QSize(200, 100), 1, 1, dark);
    // A dot covers the pixel before its grid point and the one at it. The point at (124, 26), one
    // step right and one up, covers 123 to 124 and 25 to 26; the point at (4, 2) covers (3, 1).
    for (const QPoint p : {QPoint(99, 49), QPoint(100, 50), QPoint(123, 25), QPoint(3, 1)})
      EXPECT_TRUE(near(image.pixelColor(p), dot)) << p.x() << "," << p.y();
    for (const QPoint p : {QPoint(101, 51), QPoint(112, 50), QPoint(98, 50), QPoint(150, 80)})
      EXPECT_TRUE(near(image.pixelColor(p), canvas)) << p.x() << "," << p.y();
    // At scale 2 a dot is still two device pixels wide.
    const QImage sharp = renderEmpty(QSize(200, 100), 2, 1, dark);
    // The origin is now device pixel (200, 100), so its dot covers 199 to 200 across and 99 to 100
    // down, with canvas on either side.
    EXPECT_TRUE(near(sharp.pixelColor(199, 99), dot));
    EXPECT_TRUE(near(sharp.pixelColor(200, 100), dot));
    EXPECT_TRUE(near(sharp.pixelColor(201, 101), canvas));
    EXPECT_TRUE(near(sharp.pixelColor(198, 100), canvas));
    // Zoom 0.75: coarse dots every 36 points at full strength, fine ones between at alpha 0.5.
    const QImage zoomed = renderEmpty(QSize(200, 100), 1, 0.75, dark);
    EXPECT_TRUE(near(zoomed.pixelColor(136, 50), dot));
    QColor half = dot;
    half.setAlphaF(0.5f);
    // Column 118 is 100 + 18, halfway between two coarse dots. A fine dot's colour is the dot
    // colour mixed half and half with the canvas under it.
    EXPECT_TRUE(near(zoomed.pixelColor(118, 50), blend(half, canvas)));
    EXPECT_TRUE(near(zoomed.pixelColor(118, 68), blend(half, canvas)));  // odd row and column too
    EXPECT_TRUE(near(zoomed.pixelColor(110, 60), canvas));               // between grid points
  }
}

TEST(PainterRenderer, DrawsTheMarqueeAndLeavesAnUnfilledCanvasClear) {
  const Theme theme = Theme::make(Theme::standardPalette(Appearance::light));
  const QColor canvas = Palette::canvas(false);
  QColor fill = theme.accent, stroke = theme.accent;
  fill.setAlphaF(0.1f);
  stroke.setAlphaF(0.75f);
  // World (−50, −20, 100, 40) is view (50, 30, 100, 40) at zoom 1.
  const QImage image = renderEmpty(QSize(200, 100), 1, 1, false, Rect(-50, -20, 100, 40));
  // The sampled points lie between grid dots, whose nearest columns are 51 to 52 and 75 to 76, so
  // a dot cannot be mistaken for the marquee.
  EXPECT_TRUE(near(image.pixelColor(60, 40), blend(fill, canvas)));
  // The stroke lies over the fill at the edge, so the expected colour blends twice, fill first.
  // The wider tolerance allows for that.
  EXPECT_TRUE(near(image.pixelColor(50, 45), blend(stroke, blend(fill, canvas)), 4));
  EXPECT_TRUE(near(image.pixelColor(45, 45), canvas));

  const QImage clear = renderEmpty(QSize(200, 100), 1, 1, false, std::nullopt, false);
  EXPECT_EQ(clear.pixelColor(150, 80).alpha(), 0);
  EXPECT_EQ(clear.pixelColor(100, 50).alpha(), 255);  // the dots still show
}

TEST(PainterRenderer, AFrameDrawnInPartsIsTheWholeFrame) {
  std::int64_t handles = 0;
  const auto [nodes, edges] = testing::crowd(7, 7, [&] { return NodeHandle(++handles); });
  const SceneGraph graph(nodes, edges);
  const QSize size(240, 180);
  // The last strip may reach past the edge: columns of seven over 240 points make 35, the last
  // from 238 to 245. The clip and area then exceed the image, which must do no harm.
  const auto strips = [&](int across, int down) {
    std::vector<QRect> parts;
    for (int y = 0; y < size.height(); y += down)
      for (int x = 0; x < size.width(); x += across) parts.emplace_back(x, y, across, down);
    return parts;
  };
  // The pan's three parts tile the frame exactly, as 6 + 174 = 180 and 14 + 226 = 240. The panel
  // layout draws one area twice, so painting over finished pixels must give the same pixels again,
  // with no translucent paint building up.
  struct Layout {
    const char* name;
    std::vector<QRect> parts;
  } layouts[] = {
      {"columns of one point", strips(1, size.height())},
      {"columns of seven", strips(7, size.height())},
      {"rows of three", strips(size.width(), 3)},
      {"tiles", strips(13, 11)},
      // What a pan of (14, 6) draws again, and a panel's place over the rest.
      {"a pan's strips", {QRect(0, 0, 240, 6), QRect(0, 6, 14, 174), QRect(14, 6, 226, 174)}},
      {"a panel over the rest", {QRect(14, 6, 226, 174), QRect(30, 40, 101, 77), QRect(0, 0, 240, 6), QRect(0, 6, 14, 174)}},
  };
  for (const double scale : {1.0, 2.0}) {
    for (const double zoom : {1.0, 0.75, 0.4, 0.15}) {
      RenderFrame frame;
      frame.bounds = Rect(0, 0, size.width(), size.height());
      frame.backingScale = scale;
      frame.camera = Camera(Point{31.7, -12.2}, zoom);
      frame.scene = &graph;
      // Rings on every other node: a diamond's sharp corners reach furthest.
      for (const auto& [id, node] : graph.nodes())
        if (node.handle.number % 2) frame.selection.insert(id);
      frame.theme = Theme::make(Theme::standardPalette(Appearance::light));
      QImage whole(size * scale, QImage::Format_ARGB32_Premultiplied);
      whole.setDevicePixelRatio(scale);
      {
        // This scope ends the painter before the image is compared. With frame.area unset the
        // renderer draws the frame in full.
        QPainter painter(&whole);
        PainterRenderer().render(frame, painter);
      }
      for (const Layout& layout : layouts) {
        SCOPED_TRACE(::testing::Message() << layout.name << " at scale " << scale << ", zoom " << zoom);
        QImage parts(size * scale, QImage::Format_ARGB32_Premultiplied);
        parts.setDevicePixelRatio(scale);
        // Magenta marks what no part painted: a gap between parts would fail the comparison.
        parts.fill(Qt::magenta);
        QPainter painter(&parts);
        // One renderer draws the parts in turn, so nothing it keeps from one part may spoil the
        // next.
        PainterRenderer renderer;
        for (const QRect& part : layout.parts) {
          // The clip keeps paint inside the part, while the area tells the renderer what is
          // wanted. If the area ruled out a node, edge or ring whose pixels reach into the part,
          // those pixels would be missing from the result.
          painter.setClipRect(part);
          frame.area = Rect(part.x(), part.y(), part.width(), part.height());
          renderer.render(frame, painter);
        }
        painter.end();
        frame.area.reset();
        // There is no tolerance here: a seam one shade off is a failure.
        EXPECT_TRUE(parts == whole);
      }
    }
  }
}

}  // namespace
}  // namespace quillmere
