/*
 * Checks the geometry of a single node: its box, text areas, badges, connection dots, outline, hit
 * tests and stacking order. Base measures are given about the shape's centre at scale 1, and a
 * node's own values are these multiplied by its scale and moved to its position, so many cases
 * repeat one measurement at scales 0.5, 1 and 2. The tables put points just inside and just
 * outside each limit, which fixes both the limit and whether it is included. Changing a base
 * measure therefore means reworking the literals in several tests.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "IconBadge.hpp"
#include "NodeMetrics.hpp"

using namespace quillmere;

namespace {

// Every node gets handle 1 and z 1, so tests of stacking must set these afterwards.
Node makeNode(NodeShape shape, Point position, double scale, std::optional<std::string> icon = std::nullopt,
              ChangeOrigin createdBy = ChangeOrigin::user) {
  return Node::make(NodeID::random(), NodeHandle(1), shape, {position, scale}, "Title", "Detail", icon, {}, {}, {},
                    1.0, false, {}, createdBy, {});
}

void expectNear(Point actual, Point expected, double tolerance = 1e-9) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
}

void expectNear(const Rect& actual, const Rect& expected, double tolerance = 1e-9) {
  EXPECT_NEAR(actual.origin.x, expected.origin.x, tolerance);
  EXPECT_NEAR(actual.origin.y, expected.origin.y, tolerance);
  EXPECT_NEAR(actual.size.width, expected.size.width, tolerance);
  EXPECT_NEAR(actual.size.height, expected.size.height, tolerance);
}

// Both the offset from the centre and the size are scaled, then the centre is added. A title box
// of (-60, -42, 120, 44) at scale 2 about (10, -20) becomes (-110, -104, 240, 88).
Rect scaled(const Rect& r, double s, Point at) {
  return Rect(at.x + s * r.origin.x, at.y + s * r.origin.y, s * r.size.width, s * r.size.height);
}

}  // namespace

// The per-shape table, each row checked at three scales around an off-origin centre.
TEST(NodeMetrics, ShapeTableAtScales) {
  struct Row {
    NodeShape shape;
    Size size;
    double radius;
    Rect title;
    std::optional<Rect> detail;
    Point iconOffset, agentOffset;
  } rows[] = {
      {NodeShape::circle, {96, 96}, 48, {-33, -30, 66, 34}, Rect(-28, 12, 56, 24), {-43.633, -20}, {27, -27}},
      {NodeShape::roundedRect, {144, 96}, 16, {-60, -42, 120, 44}, Rect(-60, 12, 120, 32), {-72, -20}, {60, -36}},
      {NodeShape::diamond, {192, 128}, 0, {-44, -28, 88, 56}, std::nullopt, {-48, -32}, {50, -20}},
  };
  const Point at{10, -20};
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.shape));
    // Base measures are compared exactly because they are plain constants; values computed for a
    // node are allowed a rounding error.
    EXPECT_EQ(baseSize(row.shape), row.size);
    EXPECT_EQ(baseCornerRadius(row.shape), row.radius);
    EXPECT_EQ(textBox(row.shape, LabelRole::title), row.title);
    EXPECT_EQ(textBox(row.shape, LabelRole::detail), row.detail);
    EXPECT_EQ(baseTextBox(row.shape), row.title.size);
    // A diamond has no detail box, and hasDetail must agree with the optional box so that callers
    // can rely on either.
    EXPECT_EQ(hasDetail(row.shape), row.detail.has_value());
    EXPECT_EQ(IconBadge::offset(row.shape), row.iconOffset);
    EXPECT_EQ(AgentBadge::offset(row.shape), row.agentOffset);
    for (double s : {0.5, 1.0, 2.0}) {
      SCOPED_TRACE(s);
      // An icon and an agent as creator are both needed here, or the badge rectangles read below
      // would be empty optionals.
      Node node = makeNode(row.shape, at, s, "database", ChangeOrigin::agent);
      expectNear(bounds(node), Rect::centred(at, {row.size.width * s, row.size.height * s}));
      EXPECT_DOUBLE_EQ(cornerRadius(node), row.radius * s);
      // The title box is dereferenced without a check because each shape has one.
      expectNear(*textBox(node, LabelRole::title), scaled(row.title, s, at));
      EXPECT_EQ(textBox(node, LabelRole::detail).has_value(), row.detail.has_value());
      if (row.detail) expectNear(*textBox(node, LabelRole::detail), scaled(*row.detail, s, at));
      Point iconCentre{at.x + s * row.iconOffset.x, at.y + s * row.iconOffset.y};
      // Badges scale with the node: the icon badge is 26 across and the agent badge 10 at scale 1,
      // both centred on their offsets.
      expectNear(*iconBadgeRect(node), Rect::centred(iconCentre, {26 * s, 26 * s}));
      Point agentCentre{at.x + s * row.agentOffset.x, at.y + s * row.agentOffset.y};
      expectNear(*agentBadgeRect(node), Rect::centred(agentCentre, {10 * s, 10 * s}));
      // Only the icon badge can widen the visual bounds. The agent badge stays within the box: on
      // a circle it reaches 27 + 5 = 32 of 48.
      EXPECT_EQ(visualBounds(node), bounds(node).united(*iconBadgeRect(node)));
      // Dots sit in the middle of the box's sides, which for these three shapes are also points of
      // the outline.
      expectNear(dotPosition(node, NodeSide::top), {at.x, at.y - row.size.height * s / 2});
      expectNear(dotPosition(node, NodeSide::right), {at.x + row.size.width * s / 2, at.y});
      expectNear(dotPosition(node, NodeSide::bottom), {at.x, at.y + row.size.height * s / 2});
      expectNear(dotPosition(node, NodeSide::left), {at.x - row.size.width * s / 2, at.y});
    }
  }
}

TEST(NodeMetrics, ExamplesOfBoundsBadgesAndBoxes) {
  Node rounded = makeNode(NodeShape::roundedRect, {100, 100}, 2);
  // Twice 144 by 96 about (100, 100) starts at 100 - 144 = -44 and 100 - 96 = 4.
  EXPECT_EQ(bounds(rounded), Rect(-44, 4, 288, 192));
  EXPECT_EQ(cornerRadius(rounded), 32);
  // Without an icon, or with a user as creator, there is no badge rectangle, and the visual bounds
  // are just the box.
  EXPECT_EQ(iconBadgeRect(rounded), std::nullopt);
  EXPECT_EQ(agentBadgeRect(rounded), std::nullopt);
  EXPECT_EQ(visualBounds(rounded), bounds(rounded));

  Node withIcon = makeNode(NodeShape::roundedRect, {0, 0}, 1, "database");
  // The badge's centre (-72, -20) less half of 26 gives (-85, -33). It sticks out 13 to the left,
  // so the visual width is 85 + 72 = 157.
  EXPECT_EQ(iconBadgeRect(withIcon), Rect(-85, -33, 26, 26));
  EXPECT_EQ(visualBounds(withIcon), Rect(-85, -48, 157, 96));

  Node agentCircle = makeNode(NodeShape::circle, {0, 0}, 2, std::nullopt, ChangeOrigin::agent);
  // The offset (27, -27) doubles to (54, -54), and half of the doubled size 20 is taken off.
  EXPECT_EQ(agentBadgeRect(agentCircle), Rect(44, -64, 20, 20));

  Node small = makeNode(NodeShape::roundedRect, {10, 20}, 0.5);
  // At half scale the title's corner (-60, -42) becomes (-30, -21), added to the centre (10, 20).
  EXPECT_EQ(textBox(small, LabelRole::title), Rect(-20, -1, 60, 22));
  EXPECT_EQ(textBox(makeNode(NodeShape::diamond, {0, 0}, 1), LabelRole::detail), std::nullopt);
  EXPECT_EQ(text(small, LabelRole::title), "Title");
  EXPECT_EQ(text(small, LabelRole::detail), "Detail");
}

// The border between title and detail lies 8 below the centre times the scale, and belongs to the
// title: 16 at scale 2, 4 at scale 0.5. Only that height counts, so a point in neither text box,
// or even outside the shape, still gets a field. A diamond gives the title everywhere, as it has
// no detail.
TEST(NodeMetrics, FieldUnderAPoint) {
  struct Case {
    NodeShape shape;
    double scale, y;
    LabelRole expected;
  } cases[] = {
      {NodeShape::roundedRect, 1, 8, LabelRole::title},    {NodeShape::roundedRect, 1, 8.01, LabelRole::detail},
      {NodeShape::roundedRect, 2, 16, LabelRole::title},   {NodeShape::roundedRect, 2, 16.5, LabelRole::detail},
      {NodeShape::circle, 0.5, 4.01, LabelRole::detail},   {NodeShape::circle, 0.5, -30, LabelRole::title},
      {NodeShape::diamond, 1, 60, LabelRole::title},       {NodeShape::diamond, 1, -60, LabelRole::title},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.shape) << " scale " << c.scale << " y " << c.y);
    EXPECT_EQ(field(makeNode(c.shape, {0, 0}, c.scale), {0, c.y}), c.expected);
  }
}

// Outlines count as inside. For a circle (33.9, 33.9) is 47.94 from the centre and (34, 34) is
// 48.08, against a radius of 48. A rounded corner is measured from its arc's centre (56, 32): (71,
// 47) is 21.2 away, beyond the radius 16, while (67, 43) is 15.6 away. A diamond takes |x| / 96 +
// |y| / 64 up to 1, so (48, 32) is just on it. The badge covers its lower edges but not its upper
// ones, so y = -7 misses.
TEST(NodeMetrics, PointHitTestsAtScales) {
  struct Case {
    const char* name;
    NodeShape shape;
    double scale;
    bool icon;
    Point point;
    bool hit;
  } cases[] = {
      {"circle inside near the arc", NodeShape::circle, 1, false, {33.9, 33.9}, true},
      {"circle outside the arc", NodeShape::circle, 1, false, {34, 34}, false},
      {"circle on the outline", NodeShape::circle, 1, false, {48, 0}, true},
      {"circle at half scale", NodeShape::circle, 0.5, false, {16.9, 16.9}, true},
      {"circle at half scale outside", NodeShape::circle, 0.5, false, {17, 17}, false},
      {"circle at double scale", NodeShape::circle, 2, false, {67.8, 67.8}, true},
      {"circle at double scale outside", NodeShape::circle, 2, false, {68, 68}, false},
      {"rounded rect flat edge", NodeShape::roundedRect, 1, false, {72, 0}, true},
      {"rounded rect past the edge", NodeShape::roundedRect, 1, false, {72.01, 0}, false},
      {"rounded rect corner cut away", NodeShape::roundedRect, 1, false, {71, 47}, false},
      {"rounded rect inside the corner arc", NodeShape::roundedRect, 1, false, {67, 43}, true},
      {"rounded rect double scale corner", NodeShape::roundedRect, 2, false, {142, 94}, false},
      {"rounded rect double scale arc", NodeShape::roundedRect, 2, false, {134, 86}, true},
      {"rounded rect half scale edge", NodeShape::roundedRect, 0.5, false, {36, 0}, true},
      {"diamond on the outline", NodeShape::diamond, 1, false, {48, 32}, true},
      {"diamond just outside", NodeShape::diamond, 1, false, {49, 32}, false},
      {"diamond half scale", NodeShape::diamond, 0.5, false, {24, 16}, true},
      {"diamond half scale outside", NodeShape::diamond, 0.5, false, {24.5, 16}, false},
      {"diamond double scale", NodeShape::diamond, 2, false, {96, 64}, true},
      {"badge outside the shape", NodeShape::roundedRect, 1, true, {-80, -20}, true},
      {"same point without icon", NodeShape::roundedRect, 1, false, {-80, -20}, false},
      {"badge min edge is inside", NodeShape::roundedRect, 1, true, {-85, -33}, true},
      {"badge max edge is outside", NodeShape::roundedRect, 1, true, {-85, -7}, false},
      {"badge at double scale", NodeShape::roundedRect, 2, true, {-160, -40}, true},
      {"diamond badge", NodeShape::diamond, 1, true, {-60, -44}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The icon is present only in the badge rows, so the other rows test the shape alone.
    Node node = makeNode(c.shape, {0, 0}, c.scale, c.icon ? std::optional<std::string>("star") : std::nullopt);
    EXPECT_EQ(contains(node, c.point), c.hit);
  }
}

// Touching the true outline is enough, but meeting only the box around it is not: a rectangle
// starting at (70, 46) overlaps the box yet stays 19.8 from the corner's arc centre, where the
// radius is 16. The large rectangle around the diamond has no corner inside it, so testing corners
// alone would miss it. A null rectangle meets nothing, whereas one of zero size acts as a point.
TEST(NodeMetrics, RectangleTests) {
  struct Case {
    const char* name;
    NodeShape shape;
    double scale;
    Rect rect;
    bool hit;
  } cases[] = {
      {"null rectangle", NodeShape::roundedRect, 1, Rect::null(), false},
      {"overlapping the middle", NodeShape::roundedRect, 1, Rect(-10, -10, 20, 20), true},
      {"touching the flat edge", NodeShape::roundedRect, 1, Rect(72, -5, 10, 10), true},
      {"short of the flat edge", NodeShape::roundedRect, 1, Rect(72.5, -5, 10, 10), false},
      {"in the cut-away corner", NodeShape::roundedRect, 1, Rect(70, 46, 10, 10), false},
      {"negative size standardised", NodeShape::roundedRect, 1, Rect(80, 10, -10, -20), true},
      {"circle corner gap", NodeShape::circle, 1, Rect(34, 34, 20, 20), false},
      {"circle reaching the arc", NodeShape::circle, 1, Rect(33.9, 33.9, 20, 20), true},
      {"circle double scale", NodeShape::circle, 2, Rect(67.8, 67.8, 5, 5), true},
      {"circle half scale gap", NodeShape::circle, 0.5, Rect(17, 17, 5, 5), false},
      {"diamond corner gap", NodeShape::diamond, 1, Rect(49, 33, 20, 20), false},
      {"diamond touching the edge", NodeShape::diamond, 1, Rect(48, 32, 20, 20), true},
      {"diamond containing the centre", NodeShape::diamond, 1, Rect(-200, -200, 400, 400), true},
      {"diamond half scale", NodeShape::diamond, 0.5, Rect(24, 16, 1, 1), true},
      {"badge plays no part", NodeShape::roundedRect, 1, Rect(-84, -32, 5, 5), false},
      {"zero-size rectangle inside", NodeShape::roundedRect, 1, Rect(5, 5, 0, 0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each node has an icon, which shows that the badge is ignored: the rectangle at (-84, -32)
    // lies wholly within it and still misses.
    Node node = makeNode(c.shape, {0, 0}, c.scale, "star");
    EXPECT_EQ(intersects(node, c.rect), c.hit);
  }
}

// The result is where the ray from the centre towards the given point leaves the outline; how far
// away that point is plays no part. On the diagonal a diamond gives t / 96 + t / 64 = 1, so t =
// 38.4. Towards (1000, 1000) a rounded rectangle is left through its flat side at (48, 48), since
// the arc begins only at x = 56. Towards (144, 96) the ray does meet the arc: (66.329, 44.219) is
// 16 from (56, 32).
TEST(NodeMetrics, BoundaryPoints) {
  struct Case {
    NodeShape shape;
    double scale;
    Point toward, expected;
  } cases[] = {
      {NodeShape::circle, 1, {100, 100}, {48 / std::sqrt(2.0), 48 / std::sqrt(2.0)}},
      {NodeShape::circle, 2, {0, -500}, {0, -96}},
      {NodeShape::roundedRect, 1, {100, 0}, {72, 0}},
      {NodeShape::roundedRect, 1, {0, 100}, {0, 48}},
      {NodeShape::roundedRect, 1, {1000, 1000}, {48, 48}},
      {NodeShape::roundedRect, 1, {-144, -96}, {-66.32899, -44.21933}},
      {NodeShape::roundedRect, 1, {144, 96}, {66.32899, 44.21933}},
      {NodeShape::roundedRect, 0.5, {144, 96}, {33.16450, 22.10966}},
      {NodeShape::roundedRect, 2, {-144, 96}, {-132.65798, 88.43865}},
      {NodeShape::diamond, 1, {100, 100}, {38.4, 38.4}},
      {NodeShape::diamond, 2, {-100, 0}, {-192, 0}},
      {NodeShape::diamond, 0.5, {0, 100}, {0, 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.shape) << " scale " << c.scale << " toward "
                                    << c.toward.x << "," << c.toward.y);
    // The tolerance is wider than elsewhere because the arc results are written to five decimals.
    expectNear(boundaryPoint(makeNode(c.shape, {0, 0}, c.scale), c.toward), c.expected, 1e-4);
    // The same relation holds around a centre away from the origin.
    Point at{-30, 70};
    Point shifted = boundaryPoint(makeNode(c.shape, at, c.scale), {c.toward.x + at.x, c.toward.y + at.y});
    expectNear(shifted, {c.expected.x + at.x, c.expected.y + at.y}, 1e-4);
  }
  Node node = makeNode(NodeShape::circle, {5, 6}, 1);
  // A target at the centre gives no direction, so the centre itself comes back instead of a
  // division by zero.
  EXPECT_EQ(boundaryPoint(node, {5, 6}), (Point{5, 6}));
}

TEST(NodeMetrics, DotsAndStacking) {
  Node node = makeNode(NodeShape::circle, {0, 0}, 1);
  // Dots show once the shape is at least 36 high on screen: 96 x 0.375 = 36. The half-size diamond
  // is 64 high, and 64 x 0.5625 is 36 as well, so it is the height that counts and not the width
  // of 96.
  EXPECT_TRUE(dotsVisible(node, 0.375));
  EXPECT_FALSE(dotsVisible(node, 0.37));
  EXPECT_TRUE(dotsVisible(makeNode(NodeShape::diamond, {0, 0}, 0.5), 0.5625));
  EXPECT_FALSE(dotsVisible(makeNode(NodeShape::diamond, {0, 0}, 0.5), 0.56));

  Node a = node, b = node;
  a.handle = NodeHandle(2);
  b.handle = NodeHandle(1);
  EXPECT_TRUE(stacksBelow(b, a));  // equal z: the handle number decides
  EXPECT_FALSE(stacksBelow(a, b));
  // A node is never below itself. Sorting with this comparison depends on that, as the standard
  // library requires a strict order.
  EXPECT_FALSE(stacksBelow(a, a));
  a.z = 0.5;
  EXPECT_TRUE(stacksBelow(a, b));  // z first, whatever the handles
}

// Growing an outline by an outset moves its edges out by that distance. Paths are compared element
// by element, so the starting point and direction are fixed too: a diamond starts at the top and
// goes by way of the right vertex.
TEST(NodeMetrics, Outlines) {
  Path rounded = outline(NodeShape::roundedRect, Rect(0, 0, 144, 96), 16, 4);
  Path expected;
  // The box grows by 4 on each side, and the corner radius from 16 to 20, which keeps the gap even
  // round the corners.
  expected.addRoundedRect(Rect(-4, -4, 152, 104), 20, 20);
  EXPECT_EQ(rounded, expected);

  Path diamond = outline(NodeShape::diamond, Rect(0, 0, 192, 128), 0, 0);
  Path vertices;
  vertices.move({96, 0});
  vertices.line({192, 64});
  vertices.line({96, 128});
  vertices.line({0, 64});
  vertices.close();
  EXPECT_EQ(diamond, vertices);

  // The outset diamond's upper-right edge (top to right vertex) lies 10 away from the original one,
  // the line through (96, 0) with normal (64, -96).
  Path grown = outline(NodeShape::diamond, Rect(0, 0, 192, 128), 0, 10);
  // The vertices have to move further than the edges: for the edge to shift by 10 the top rises
  // about 12.02 and the right vertex moves about 18.03. Moving them by just 10 would leave the gap
  // too narrow.
  Point top = grown.elements()[0].points[0], right = grown.elements()[1].points[0];
  double nx = 64, ny = -96, len = std::hypot(nx, ny);
  auto offsetOf = [&](Point p) { return ((p.x - 96) * nx + (p.y - 0) * ny) / len; };
  EXPECT_NEAR(std::abs(offsetOf(top)), 10, 1e-9);
  EXPECT_NEAR(std::abs(offsetOf(right)), 10, 1e-9);

  // The radius is limited to half the grown side: a circle's outline stays a circle.
  Path circle = outline(NodeShape::circle, Rect(-48, -48, 96, 96), 48, 2);
  Path circleExpected;
  // The radius 48 + 2 = 50 is exactly half of the grown side of 100.
  circleExpected.addRoundedRect(Rect(-50, -50, 100, 100), 50, 50);
  EXPECT_EQ(circle, circleExpected);
  Path flat = outline(NodeShape::diamond, Rect(0, 0, 0, 10), 0, 1);
  // With no width the shift for a slanted edge would divide by zero, so the top moves by the plain
  // outset of 1.
  EXPECT_EQ(flat.elements()[0].points[0], (Point{0, -1}));
}

// Scales are held to 0.25...4, with both ends allowed; negative values end at the lower one. The
// range object has to agree with the clamp, or a clamped scale could be refused.
TEST(NodeMetrics, ClampScale) {
  struct Case {
    double value, expected;
  } cases[] = {{0.1, 0.25}, {0.25, 0.25}, {5, 4}, {4, 4}, {1, 1}, {-2, 0.25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(clampScale(c.value), c.expected);
  }
  EXPECT_TRUE(nodeScaleRange.contains(0.25));
  EXPECT_TRUE(nodeScaleRange.contains(4));
  EXPECT_FALSE(nodeScaleRange.contains(4.01));
}
