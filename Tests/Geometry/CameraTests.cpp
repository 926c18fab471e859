/*
 * Checks the arithmetic of a pannable, zoomable view: world and view coordinates, zooming about a
 * point, gliding between two cameras, fitting content, the grid spacings for a zoom, and distance
 * from and clipping of segments. Most tests run a table of literal inputs and results through one
 * loop, with a trace that names the failing row. The camera tests share an 800 by 600 view, whose
 * middle (400, 300) shows the camera's centre. They change no shared state, so their order does
 * not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Camera.hpp"
#include "GridLevels.hpp"
#include "SegmentGeometry.hpp"

using namespace quillmere;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const Rect kBounds(0, 0, 800, 600);

// The tolerance applies to each axis on its own, not to the distance between the points.
void expectNear(Point actual, Point expected, double tolerance = 1e-9) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
}
}  // namespace

// Finite zooms are held to 0.1...8 with both ends allowed, so zero and negative values become 0.1.
// The centre is left alone.
TEST(Camera, ZoomIsClampedAtCreation) {
  struct Case {
    double zoom, expected;
  } cases[] = {{0.05, 0.1}, {0.1, 0.1}, {9, 8}, {8, 8}, {2.5, 2.5}, {-3, 0.1}, {0, 0.1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    EXPECT_EQ(Camera({1, 2}, c.zoom).zoom(), c.expected);
    EXPECT_EQ(Camera({1, 2}, c.zoom).center, (Point{1, 2}));
  }
}

// A NaN or infinite zoom is replaced, not clamped: a new camera takes 1, while setZoom keeps the
// value it had, here 3.
TEST(Camera, NonFiniteZoomNeverEntersACamera) {
  for (double bad : {kNaN, kInf, -kInf}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Camera({5, 6}, bad).zoom(), 1);
    Camera camera({0, 0}, 3);
    camera.setZoom(bad);
    EXPECT_EQ(camera.zoom(), 3);
  }
  // The clamp passes NaN through, so whoever stores its result has to check for a finite value
  // separately.
  EXPECT_TRUE(std::isnan(Camera::clamp(kNaN)));
  Camera camera;
  camera.setZoom(0.01);
  EXPECT_EQ(camera.zoom(), 0.1);
  camera.center = {7, 8};
  camera.setZoom(20);
  EXPECT_EQ(camera, Camera({7, 8}, 8));
}

TEST(Camera, ConvertsBetweenWorldAndView) {
  Camera camera({100, 50}, 2);
  AffineTransform toView = camera.worldToView(kBounds);
  // A view position is the view's middle plus the offset from the camera's centre times the zoom:
  // (110, 50) lies 10 to the right, so it lands at 400 + 20.
  expectNear(toView.apply(Point{100, 50}), {400, 300});
  expectNear(toView.apply(Point{110, 50}), {420, 300});
  expectNear(toView.apply(Point{100, 60}), {400, 320});
  AffineTransform toWorld = camera.viewToWorld(kBounds);
  expectNear(toWorld.apply(Point{420, 320}), {110, 60});
  expectNear(toWorld.apply(toView.apply(Point{-37.5, 12.25})), {-37.5, 12.25});
  // At zoom 2 the view covers 400 by 300 world units, starting half of that before the centre: 100
  // - 200 and 50 - 150.
  EXPECT_EQ(camera.visibleWorldRect(kBounds), Rect(-100, -100, 400, 300));
  // Bounds whose origin is not zero shift the view centre.
  expectNear(camera.worldToView(Rect(100, 100, 800, 600)).apply(Point{100, 50}), {500, 400});
}

TEST(Camera, PansByViewDeltaOverZoom) {
  Camera camera({3, 4}, 2);
  camera.pan({20, -10});
  // The centre moves against the drag, so the content follows it: 3 - 20 / 2 = -7 and 4 + 10 / 2 =
  // 9.
  EXPECT_EQ(camera.center, (Point{-7, 9}));
}

// The pointer is 200 right of the view's middle, over world x 200 at zoom 1. To stay there the new
// centre must be 200 - 200 / zoom: 100 at zoom 2, 175 at 8, -1800 at 0.1. That zoom is the clamped
// one; using the raw factor would let the point slip at the limits. Zero, negative and non-finite
// factors change nothing.
TEST(Camera, ZoomsAboutAPointThatStaysPut) {
  struct Case {
    double factor, zoom;
    Point center;
  } cases[] = {
      {2, 2, {100, 0}},
      {100, 8, {175, 0}},  // stops at the limit with the pointer's world point still fixed
      {0.001, 0.1, {-1800, 0}},
      {0, 1, {0, 0}},
      {-1, 1, {0, 0}},
      {kInf, 1, {0, 0}},
      {kNaN, 1, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor);
    Camera camera;
    Point pointer{600, 300};
    Point before = camera.viewToWorld(kBounds).apply(pointer);
    camera.zoomBy(c.factor, pointer, kBounds);
    EXPECT_DOUBLE_EQ(camera.zoom(), c.zoom);
    expectNear(camera.center, c.center, 1e-9);
    expectNear(camera.worldToView(kBounds).apply(before), pointer, 1e-9);
  }
}

// Zoom grows by equal ratios, so halfway from 1 to 4 is 2, not 2.5. The centre follows from the
// world point both cameras show at the same place: x = 4 (x - 100) gives 400/3, and at zoom 2 the
// centre is 400/3 - 200/3 = 200/3.
TEST(Camera, GlidesGeometricallyAroundTheFixedPoint) {
  Camera from({0, 0}, 1), to({100, 0}, 4);
  Camera half = Camera::interpolated(from, to, 0.5);
  EXPECT_NEAR(half.zoom(), 2, 1e-12);
  expectNear(half.center, {200.0 / 3, 0}, 1e-9);
  // The fixed point (400/3, 0) sits at the same view position in every frame.
  Point fixed{400.0 / 3, 0};
  Point start = from.worldToView(kBounds).apply(fixed);
  for (double t : {0.0, 0.25, 0.5, 0.9, 1.0}) {
    SCOPED_TRACE(t);
    expectNear(Camera::interpolated(from, to, t).worldToView(kBounds).apply(fixed), start, 1e-9);
  }
  Camera end = Camera::interpolated(from, to, 1);
  EXPECT_NEAR(end.zoom(), 4, 1e-12);
  expectNear(end.center, {100, 0}, 1e-9);
  Camera start0 = Camera::interpolated(from, to, 0);
  EXPECT_EQ(start0.zoom(), 1);
  expectNear(start0.center, {0, 0}, 1e-9);

  // Equal zooms have no such fixed point, so the centre moves in a straight line, here a quarter
  // of the way.
  Camera linear = Camera::interpolated(Camera({0, 0}, 1), Camera({100, -50}, 1), 0.25);
  EXPECT_EQ(linear, Camera({25, -12.5}, 1));
}

// The zoom is the smaller ratio of the view, less a margin on both sides, to the content: 700 /
// 200 = 3.5 against 500 / 100 = 5. It is then held between 0.1 and the given maximum. A side of
// zero length sets no limit, and with two of them the zoom is 1.
TEST(Camera, FitsRectanglesIntoBounds) {
  struct Case {
    const char* name;
    Rect rect;
    Size bounds;
    double margin, maxZoom;
    Point center;
    double zoom;
  } cases[] = {
      {"fits with margin", Rect(0, 0, 200, 100), {800, 600}, 50, 8, {100, 50}, 3.5},
      {"never beyond the largest zoom", Rect(0, 0, 200, 100), {800, 600}, 50, 1, {100, 50}, 1},
      {"null rectangle", Rect::null(), {800, 600}, 50, 8, {0, 0}, 1},
      {"zero size", Rect(10, 10, 0, 0), {800, 600}, 50, 8, {10, 10}, 1},
      {"flat rectangle", Rect(0, 0, 400, 0), {800, 600}, 0, 8, {200, 0}, 2},
      {"upright line", Rect(0, 0, 0, 300), {800, 600}, 0, 8, {0, 150}, 2},
      {"huge content stops at the least zoom", Rect(0, 0, 100000, 10), {800, 600}, 0, 8, {50000, 5}, 0.1},
      {"bounds narrower than the margins count as one point", Rect(0, 0, 4, 2), {80, 60}, 50, 8, {2, 1}, 0.25},
      {"negative size is standardised", Rect(200, 100, -200, -100), {800, 600}, 50, 8, {100, 50}, 3.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Camera camera = Camera::fitting(c.rect, Rect({0, 0}, c.bounds), c.margin, c.maxZoom);
    EXPECT_EQ(camera.center, c.center);
    EXPECT_DOUBLE_EQ(camera.zoom(), c.zoom);
  }
  Camera infinite = Camera::fitting(Rect(0, 0, kInf, 10), kBounds, 0, 8);
  EXPECT_EQ(infinite.zoom(), 1);
  EXPECT_TRUE(std::isfinite(infinite.center.x) && std::isfinite(infinite.center.y));
}

// Coarse world spacing is 24 times a power of two, chosen so that its screen spacing falls in 24
// up to but not including 48; at zoom 2, 24 would give 48, so 12 is used. The fine level has half
// the spacing and fades in with alpha = coarse screen spacing / 24 - 1: at 0.75 that is 36 / 24 -
// 1 = 0.5.
TEST(GridLevels, CoarseAndFineLevelsPerZoom) {
  struct Case {
    double zoom;
    GridLevel coarse, fine;
  } cases[] = {
      {1, {24, 24, 1}, {12, 12, 0}},
      {0.75, {48, 36, 1}, {24, 18, 0.5}},
      {0.5, {48, 24, 1}, {24, 12, 0}},
      {8, {3, 24, 1}, {1.5, 12, 0}},
      {0.1, {384, 38.4, 1}, {192, 19.2, 0.6}},
      {1.5, {24, 36, 1}, {12, 18, 0.5}},
      {1.99, {24, 47.76, 1}, {12, 23.88, 0.99}},
      {2, {12, 24, 1}, {6, 12, 0}},
      {0.25, {96, 24, 1}, {48, 12, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    GridLevels::Levels levels = GridLevels::levels(c.zoom);
    EXPECT_DOUBLE_EQ(levels.coarse.worldSpacing, c.coarse.worldSpacing);
    EXPECT_NEAR(levels.coarse.screenSpacing, c.coarse.screenSpacing, 1e-9);
    EXPECT_EQ(levels.coarse.alpha, 1);
    EXPECT_DOUBLE_EQ(levels.fine.worldSpacing, c.fine.worldSpacing);
    EXPECT_NEAR(levels.fine.screenSpacing, c.fine.screenSpacing, 1e-9);
    EXPECT_NEAR(levels.fine.alpha, c.fine.alpha, 1e-9);
    // The lower bound leaves room for rounding in the product of spacing and zoom.
    EXPECT_GE(levels.coarse.screenSpacing, 24 * (1 - 1e-9));
    EXPECT_LT(levels.coarse.screenSpacing, 48);
  }
}

TEST(GridLevels, UnusableZoomIsTreatedAsOne) {
  for (double bad : {0.0, -2.0, kNaN, kInf}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(GridLevels::levels(bad), GridLevels::levels(1));
  }
}

// Beyond an end the distance is to that end: (13, -4) is 3 and 4 away from (10, 0), hence 5. A
// segment of no length counts as a point.
TEST(SegmentGeometry, DistanceFromASegment) {
  struct Case {
    Point p, a, b;
    double distance;
  } cases[] = {
      {{5, 5}, {0, 0}, {10, 0}, 5},
      {{-3, 4}, {0, 0}, {10, 0}, 5},
      {{13, -4}, {0, 0}, {10, 0}, 5},
      {{3, 4}, {0, 0}, {0, 0}, 5},
      {{5, 0}, {0, 0}, {10, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
    EXPECT_DOUBLE_EQ(distanceFrom(c.p, c.a, c.b), c.distance);
  }
}

// Edges belong to the rectangle, so touching a corner gives a segment of no length instead of
// nothing. The last row overlaps the rectangle on each axis separately, yet its line reaches x =
// 100 at y = -10, so comparing bounding boxes would not be enough.
TEST(SegmentGeometry, ClipsToARectangle) {
  const Rect r(0, 0, 100, 100);
  struct Case {
    const char* name;
    Point a, b;
    std::optional<Segment> expected;
  } cases[] = {
      {"crossing", {-10, 50}, {110, 50}, Segment{{0, 50}, {100, 50}}},
      {"reversed keeps its direction", {110, 50}, {-10, 50}, Segment{{100, 50}, {0, 50}}},
      {"parallel outside", {150, -10}, {150, 110}, std::nullopt},
      {"on the right edge", {100, 20}, {100, 80}, Segment{{100, 20}, {100, 80}}},
      {"touching a corner", {-10, -10}, {0, 0}, Segment{{0, 0}, {0, 0}}},
      {"a point inside", {30, 40}, {30, 40}, Segment{{30, 40}, {30, 40}}},
      {"a point outside", {130, 40}, {130, 40}, std::nullopt},
      {"wholly inside", {10, 20}, {30, 40}, Segment{{10, 20}, {30, 40}}},
      {"diagonal through", {-50, -50}, {150, 150}, Segment{{0, 0}, {100, 100}}},
      {"missing past a corner", {90, -20}, {120, 10}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clipSegment(c.a, c.b, r), c.expected);
  }
  EXPECT_EQ(clipSegment({0, 0}, {1, 1}, Rect::null()), std::nullopt);
}
