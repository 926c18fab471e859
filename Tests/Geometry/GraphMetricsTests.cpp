/*
 * Checks questions asked of a whole graph: draw order, what lies under a point or in a rectangle,
 * the extent of the content, where an edge meets its nodes, and where a new node can go without
 * hiding another. Each test builds a small graph whose numbers follow from the base shapes, such
 * as a rounded rectangle of 144 by 96 about its centre. Stacking by z and then handle runs through
 * the ordering and hit tests, so handles and z values are chosen to disagree where that matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "NodeMetrics.hpp"

using namespace quillmere;

namespace {

// Ids are random, so an edge has to take them from the nodes already built; the tests recognise
// nodes by handle.
Node makeNode(std::int64_t handle, Point position, double z, NodeShape shape = NodeShape::roundedRect,
              double scale = 1, std::optional<std::string> icon = std::nullopt) {
  return Node::make(NodeID::random(), NodeHandle(handle), shape, {position, scale}, "n", "", icon, {}, {}, {}, z,
                    false, {}, ChangeOrigin::user, {});
}

std::vector<std::int64_t> handles(const std::vector<Node>& nodes) {
  std::vector<std::int64_t> out;
  for (const Node& node : nodes) out.push_back(node.handle.number);
  return out;
}

}  // namespace

// With no nodes the extent is the null rectangle and both z limits are 0, so callers get usable
// values without a separate check.
TEST(GraphMetrics, EmptyGraph) {
  SceneGraph graph;
  EXPECT_TRUE(contentBounds(graph).isNull());
  EXPECT_TRUE(nodesIn(graph, Rect(-1000, -1000, 2000, 2000)).empty());
  EXPECT_TRUE(nodesInDrawOrder(graph).empty());
  EXPECT_EQ(topZ(graph), 0);
  EXPECT_EQ(bottomZ(graph), 0);
  EXPECT_EQ(topmostNode(graph, {0, 0}), std::nullopt);
  EXPECT_EQ(dot(graph, {0, 0}, 1, 10), std::nullopt);
  EXPECT_EQ(unstackedPoint(graph, {3, 4}, 24), (Point{3, 4}));
}

// Lower z is drawn first and equal z falls back to the handle, which puts 1 before 3 at z 5.
TEST(GraphMetrics, DrawOrderZThenHandle) {
  SceneGraph graph({makeNode(1, {0, 0}, 5), makeNode(2, {0, 0}, -1), makeNode(3, {0, 0}, 5), makeNode(4, {0, 0}, 2.5)},
                   {});
  EXPECT_EQ(handles(nodesInDrawOrder(graph)), (std::vector<std::int64_t>{2, 4, 1, 3}));
  EXPECT_EQ(topZ(graph), 5);
  EXPECT_EQ(bottomZ(graph), -1);
}

// Node 1 spans x -72...72 and node 2 spans -32...112, so (10, 0) is in both and (-60, 0) only in
// the first, where the higher z of node 2 does not count.
TEST(GraphMetrics, TopmostNodeUnderAPoint) {
  struct Case {
    const char* name;
    double z1, z2;
    std::optional<std::int64_t> expected;
    Point point;
  } cases[] = {
      {"equal z: greater handle wins", 1, 1, 2, {10, 0}},
      {"greater z wins regardless of handle", 3, 1, 1, {10, 0}},
      {"only the first contains the point", 1, 5, 1, {-60, 0}},
      {"nothing there", 1, 1, std::nullopt, {500, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneGraph graph({makeNode(1, {0, 0}, c.z1), makeNode(2, {40, 0}, c.z2)}, {});
    auto hit = topmostNode(graph, c.point);
    EXPECT_EQ(hit ? std::optional(hit->handle.number) : std::nullopt, c.expected);
  }
}

// Dots are found by distance, even where another node covers them: at (0, 48) node 2's top dot is
// 16 away, so node 1's bottom dot is taken. Nodes less than 36 high on screen offer no dots: 24 x
// 1.5 = 36 just passes, while 96 x 0.3 = 28.8 does not.
TEST(GraphMetrics, DotUnderAPoint) {
  // Node 1 (96 high) lies under node 2; node 3 is small (scale 0.25, 24 high).
  Node low = makeNode(1, {0, 0}, 1);
  Node high = makeNode(2, {0, 80}, 2);  // spans y 32...128, over node 1's bottom dot
  Node small = makeNode(3, {300, 0}, 3, NodeShape::roundedRect, 0.25);
  SceneGraph graph({low, high, small}, {});
  struct Case {
    const char* name;
    Point point;
    double zoom, tolerance;
    std::optional<std::pair<std::int64_t, NodeSide>> expected;
  } cases[] = {
      {"bottom dot of the lower node under the upper one", {0, 48}, 1, 4, std::pair{1, NodeSide::bottom}},
      {"exactly at the tolerance", {0, 28}, 1, 4, std::pair{2, NodeSide::top}},
      {"just beyond the tolerance", {0, 27.99}, 1, 4, std::nullopt},
      {"right dot", {72, 0}, 1, 1, std::pair{1, NodeSide::right}},
      {"left dot", {-72, 80}, 1, 1, std::pair{2, NodeSide::left}},
      {"small node hidden at zoom 1", {300, -12}, 1, 2, std::nullopt},
      {"small node shows at zoom 1.5", {300, -12}, 1.5, 2, std::pair{3, NodeSide::top}},
      {"whole graph too small at zoom 0.3", {0, 48}, 0.3, 4, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = dot(graph, c.point, c.zoom, c.tolerance);
    // Stops here on a mismatch, since the checks below read both optionals.
    ASSERT_EQ(found.has_value(), c.expected.has_value());
    if (found) {
      EXPECT_EQ(found->node.handle.number, c.expected->first);
      EXPECT_EQ(found->side, c.expected->second);
    }
  }
  // With a tolerance that reaches two dots of the topmost node, top comes before the others.
  Node square = makeNode(4, {1000, 0}, 9, NodeShape::circle, 0.5);  // dots 24 from the centre
  SceneGraph overlapping({square}, {});
  // All four dots are 24 away, within the tolerance of 30, so distance cannot decide between them.
  auto first = dot(overlapping, {1000, 0}, 1, 30);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->side, NodeSide::top);
}

TEST(GraphMetrics, SegmentBetweenOutlines) {
  Node a = makeNode(1, {0, 0}, 1);
  Node b = makeNode(2, {400, 0}, 2, NodeShape::circle);
  SceneGraph graph({a, b}, {});
  Edge edge{EdgeID::random(), a.id, b.id, EdgeKind::childOf, "", ChangeOrigin::user, {}};
  // The ends lie on the outlines along the line between the centres: half of 144 on the left, and
  // 400 - 48 at the circle.
  EXPECT_EQ(segment(graph, edge), (Segment{{72, 0}, {352, 0}}));
  Edge dangling = edge;
  dangling.target = NodeID::random();
  // An edge whose target is not in the graph has no segment.
  EXPECT_EQ(segment(graph, dangling), std::nullopt);
}

// Results come in draw order, so node 2 at z 1 precedes node 1 at z 3. An icon badge counts here,
// unlike in the test of a single node's shape against a rectangle.
TEST(GraphMetrics, NodesInARectangle) {
  Node plain = makeNode(1, {0, 0}, 3);
  Node badged = makeNode(2, {300, 0}, 1, NodeShape::roundedRect, 1, "star");  // badge reaches x 215
  Node far = makeNode(3, {2000, 0}, 2);
  SceneGraph graph({plain, badged, far}, {});
  // The rectangle meets node 1 and, past node 2's left edge at 228, only its badge.
  EXPECT_EQ(handles(nodesIn(graph, Rect(50, -10, 170, 20))), (std::vector<std::int64_t>{2, 1}));
  EXPECT_EQ(handles(nodesIn(graph, Rect(73, -10, 100, 20))), std::vector<std::int64_t>{});
  // Touching along an edge counts.
  EXPECT_EQ(handles(nodesIn(graph, Rect(72, -10, 1, 1))), std::vector<std::int64_t>{1});
  EXPECT_EQ(handles(nodesIn(graph, Rect::null())), std::vector<std::int64_t>{});
}

TEST(GraphMetrics, ContentBoundsUniteVisualBounds) {
  SceneGraph graph({makeNode(1, {0, 0}, 1, NodeShape::roundedRect, 1, "star"),
                    makeNode(2, {500, 200}, 2, NodeShape::circle, 2)},
                   {});
  // Node 1 reaches left to -85 because of its badge, and the doubled circle reaches 596 and 296,
  // giving a size of 681 by 344.
  EXPECT_EQ(contentBounds(graph), Rect(-85, -48, 500 + 96 + 85, 200 + 96 + 48));
}

// A point less than half a unit from a node's centre on both axes is moved by the step on both,
// and the result is tested again: (0.2, -0.3) goes to (24.2, 23.7), meets node 2 and ends at
// (48.2, 47.7). An offset of exactly 0.5 is already free. The axes are compared separately, since
// (24.4, 23.6) moves although it is about 0.57 away.
TEST(GraphMetrics, UnstackedPoint) {
  SceneGraph graph({makeNode(1, {0, 0}, 1), makeNode(2, {24, 24}, 2)}, {});
  struct Case {
    Point near, expected;
  } cases[] = {
      {{0.2, -0.3}, {48.2, 47.7}},
      {{0.5, 0}, {0.5, 0}},
      {{0, -0.5}, {0, -0.5}},
      {{24.4, 23.6}, {48.4, 47.6}},
      {{100, 100}, {100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.near.x << "," << c.near.y);
    Point p = unstackedPoint(graph, c.near, 24);
    EXPECT_NEAR(p.x, c.expected.x, 1e-12);
    EXPECT_NEAR(p.y, c.expected.y, 1e-12);
  }
}
