// `Placement::place` end to end: the documented layouts to the coordinate, anchors walled in so
// that the ring and column searches take over, hostile graphs that must still give finite points,
// and determinism.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "NodeMetrics.hpp"
#include "Placement/PlacementEngine.hpp"
#include "PlacementFixtures.hpp"

using namespace quillmere;
using namespace quillmere::testing;

namespace {

// These two enter the hostile cases as node positions, node scales and request scales. A NaN is a
// good probe because every ordered comparison with it is false, so a test such as "is this place
// still blocked" can go the unexpected way.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Points are matched by request index, within 1e-9 on each axis because the layouts are sums of
// doubles. A wrong count ends this helper before the loop could read past the shorter list, but
// the calling test goes on.
void expectPoints(const std::vector<Point>& actual, const std::vector<Point>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE("request " + std::to_string(i));
    EXPECT_NEAR(actual[i].x, expected[i].x, 1e-9);
    EXPECT_NEAR(actual[i].y, expected[i].y, 1e-9);
  }
}

// Every point finite, and every new node with a finite rectangle clear of every graph node whose
// rectangle is finite (margins aside).
void expectFiniteAndClear(const std::vector<Point>& points, const std::vector<PlacementRequest>& requests,
                          const SceneGraph& graph) {
  ASSERT_EQ(points.size(), requests.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE("request " + std::to_string(i));
    EXPECT_TRUE(isFinite(points[i])) << points[i].x << ", " << points[i].y;
    // A placed point is the centre of the new node, so its rectangle has to be rebuilt from the
    // request's own shape and scale. This pairing is why points and requests must have equal
    // length and the same order.
    Rect r = Rect::centred(points[i], Placement::nodeSize(requests[i].shape, requests[i].scale));
    // The point has already been checked as finite, so a request whose scale gives no usable
    // rectangle is let off only the overlap check.
    if (!SpatialGrid::findable(r)) continue;
    for (const auto& [id, n] : graph.nodes()) {
      Rect b = bounds(n);
      // Graph nodes with a NaN or infinite position or scale have no rectangle to be clear of. The
      // rest must not be overlapped, though new nodes are not compared with one another here.
      if (!SpatialGrid::findable(b)) continue;
      EXPECT_FALSE(r.intersects(b)) << "overlaps " << n.handle.description();
    }
  }
}

}  // namespace

// The layouts a reader can check by hand; P is a scale-1 rounded rectangle (144 × 96) at (0, 0).
TEST(Placement, DocumentedLayouts) {
  // It covers x from -72 to 72 and y from -48 to 48, and the expected points follow from those
  // edges. On its right, for example, a child's centre lies at 72 + 64 + 72 = 208.
  const Node p = node(1, {0, 0});
  const Node first = node(2, {0, 160});
  const Node second = node(3, {176, 160});
  // The offset of 10 shows which node a continued row lines up with. The next child below it is
  // expected at 10 + 96 + 32 = 138, measured from this sibling and not from the parent.
  const Node toTheRight = node(4, {208, 10});
  // Off centre by 10 for the same purpose in a row above the parent: the next child goes to 10 +
  // 144 + 32 = 186.
  const Node above = node(5, {10, -160});
  // Same place as the second child, but its case gives it no connection to the parent. It is
  // therefore an obstacle and not part of the row: the new child goes to -176, where a connected
  // sibling there would have sent it on to 352.
  const Node blocker = node(6, {176, 160});
  const Node deep = node(7, {0, 400});
  // With neither parents nor related nodes the request has no anchor, which is what makes it
  // loose.
  const PlacementRequest loose = childRequest({});
  // Expected points stand in the order of the requests, not in the order of placing. In the case
  // where a child waits for a later request, the child's point (0, 320) is still listed first.
  struct Case {
    const char* name;
    std::vector<Node> nodes;
    std::vector<Edge> edges;
    std::vector<PlacementRequest> requests;
    std::vector<Point> expected;
  } cases[] = {
      {"no requests", {p}, {}, {}, {}},
      {"lone parent: below, 48 + 64 + 48", {p}, {}, {childRequest({anchor(p)})}, {{0, 160}}},
      {"second child continues the row after x = 72", {p, first}, {childOf(first, p)}, {childRequest({anchor(p)})},
       {{176, 160}}},
      {"third child", {p, first, second}, {childOf(first, p), childOf(second, p)}, {childRequest({anchor(p)})},
       {{352, 160}}},
      {"two children in one batch form a centred row", {p}, {},
       {childRequest({anchor(p)}), childRequest({anchor(p)})}, {{-88, 160}, {88, 160}}},
      {"row blocked after its far end continues before its near end", {p, first, blocker},
       {childOf(first, p)}, {childRequest({anchor(p)})}, {{-176, 160}}},
      {"loose on an empty canvas: top left corner at the origin", {}, {}, {loose}, {{72, 48}}},
      {"loose next to a lone node: 120 right of it, level with its top", {p}, {}, {loose}, {{264, 0}}},
      {"loose nodes form a column", {}, {}, {loose, loose}, {{72, 48}, {72, 176}}},
      {"anchors outside the batch or missing from the graph are ignored", {p}, {},
       {childRequest({request(5), request(-1), request(0), PlacementAnchor::node(NodeID::random())})},
       {{264, 0}}},
      {"related to a later request: loose", {p}, {}, {relatedRequest({request(1)}), loose},
       {{264, 0}, {528, 0}}},
      {"related to an earlier request of the same turn: on its right", {p}, {},
       {loose, relatedRequest({request(0)})}, {{264, 0}, {472, 0}}},
      {"child of a later request waits for it", {p}, {}, {childRequest({request(1)}), childRequest({anchor(p)})},
       {{0, 320}, {0, 160}}},
      {"batch parents in a cycle: the first is released loose", {}, {},
       {childRequest({request(1)}), childRequest({request(0)})}, {{72, 48}, {72, 208}}},
      {"related group starts on the right even with children below", {p, first}, {childOf(first, p)},
       {relatedRequest({anchor(p)})}, {{208, 0}}},
      {"same anchors as parents and as related: one group of children", {p}, {},
       {childRequest({anchor(p)}), relatedRequest({anchor(p)})}, {{-88, 160}, {88, 160}}},
      {"same anchors, first member related: one group on the right", {p}, {},
       {relatedRequest({anchor(p)}), childRequest({anchor(p)})}, {{208, -64}, {208, 64}}},
      {"children to the right put the row on the right", {p, toTheRight}, {childOf(toTheRight, p)},
       {childRequest({anchor(p)})}, {{208, 138}}},
      {"children above put the row above", {p, above}, {childOf(above, p)}, {childRequest({anchor(p)})},
       {{186, -160}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneGraph graph(c.nodes, c.edges);
    expectPoints(Placement::place(c.requests, graph), c.expected);
  }
}

// Compares the single-child call with a batch of one for each shape at a small, a normal and a
// large scale. Equality is exact, without a tolerance, so the two calls may not differ even by
// rounding.
TEST(Placement, ChildIsThePlacementOfOneChildRequest) {
  const Node p = node(1, {0, 0});
  const Node first = node(2, {0, 160});
  SceneGraph graph({p, first}, {childOf(first, p)});
  for (NodeShape shape : allNodeShapes) {
    for (double scale : {0.25, 1.0, 4.0}) {
      Point single = Placement::child(p, shape, scale, graph);
      Point batch = Placement::place({childRequest({anchor(p)}, shape, scale)}, graph)[0];
      EXPECT_EQ(single, batch);
    }
  }
  // Agreement alone would also hold if both calls were wrong in the same way, so one result is
  // pinned to a known value: the sibling's right edge at 72, a gap of 32 and half a width of 72
  // give 176.
  expectPoints({Placement::child(p, NodeShape::roundedRect, 1, graph)}, {{176, 160}});
}

// The parent sits inside a node of scale 20 (2880 × 1920, margin 320), so no block and none of the
// searched points near it is free. The ring search takes over: rings of spacing 32 + 96 around the
// parent, the first free point straight below on ring 11 (radius 1456), pulled in while it stays
// more than 320 below the wall's bottom edge at 960.
TEST(Placement, WalledInAnchorFallsBackToTheRingSearch) {
  const Node wall = node(1, {0, 0}, NodeShape::roundedRect, 20);
  const Node parent = node(2, {0, 0}, NodeShape::circle);
  SceneGraph graph({wall, parent}, {});
  auto circleChild = childRequest({anchor(parent)}, NodeShape::circle);
  struct Case {
    const char* name;
    std::vector<PlacementRequest> requests;
    std::vector<Point> expected;
  } cases[] = {
      {"one child", {circleChild}, {{0, 1336}}},
      // The block fails, so each member is searched alone; the second sees the first.
      {"two children: each member alone", {circleChild, circleChild}, {{0, 1336}, {0, 1456}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto points = Placement::place(c.requests, graph);
    // A circle is 96 across, so the child at 1336 has its top at 1288, just past the wall's reach
    // of 960 + 320 = 1280. Its bottom is at 1384, and the second child at 1456 starts at 1408,
    // which leaves 24 between them, more than the margin of 16.
    expectPoints(points, c.expected);
    expectFiniteAndClear(points, c.requests, graph);
  }
}

// Right of the content the wall's margin of 320 still reaches, so the column steps down by
// 96 + 32 until the node clears the wall's bottom edge by more than 320: 18 places down.
TEST(Placement, LooseNodeBesideAWideMarginStepsDownTheColumn) {
  const Node wall = node(1, {0, 0}, NodeShape::roundedRect, 20);
  SceneGraph graph({wall}, {});
  std::vector<PlacementRequest> requests{childRequest({}, NodeShape::circle)};
  // The wall's right edge at 1440 plus 120 plus the radius of 48 gives x = 1608, and its top at
  // -960 plus 48 gives the start of -912. After 17 steps the circle's top is at 1216, still within
  // the reach that ends at 1280; after 18 it is at 1344.
  expectPoints(Placement::place(requests, graph), {{1608, -912 + 18 * 128.0}});
}

TEST(Placement, BlockedRowsStillPlaceEveryRequestClearOfOthers) {
  // A parent ringed by a dense field of nodes: the new children must go past the field.
  std::vector<Node> nodes{node(1, {0, 0})};
  std::int64_t handle = 2;
  // The field is 17 by 17 without its centre, which the parent holds. Nodes of 144 × 96 at steps
  // of 170 and 120 leave gaps of only 26 and 24, so no new node fits between them.
  for (int gx = -8; gx <= 8; ++gx) {
    for (int gy = -8; gy <= 8; ++gy) {
      if (gx == 0 && gy == 0) continue;
      nodes.push_back(node(handle++, {gx * 170.0, gy * 120.0}));
    }
  }
  SceneGraph graph(nodes, {});
  std::vector<PlacementRequest> requests(5, childRequest({anchor(nodes[0])}));
  auto points = Placement::place(requests, graph);
  expectFiniteAndClear(points, requests, graph);
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      // The negative inset grows one rectangle by 16 on each side, so the check fails for new
      // nodes that come closer than that, not just for overlapping ones. The inner loop stops
      // before i, which compares each pair once.
      EXPECT_FALSE(Rect::centred(points[i], {144, 96}).insetBy(-16, -16).intersects(Rect::centred(points[j], {144, 96})));
    }
  }
}

// Damaged files and careless assistants: placement must return, with finite points, whatever the
// coordinates and scales.
TEST(Placement, HostileGraphsFinishWithFinitePoints) {
  const Node near = node(1, {0, 0});
  const Node far = node(2, {1e12, 1e12});
  const Node farther = node(3, {-1e12, 5e11});
  const Node nan = node(4, {kNaN, 0});
  const Node inf = node(5, {kInf, -kInf});
  // Here the centre is finite and only the size is not, the reverse of the two nodes above. A
  // child's distance from its parent depends on the parent's size, so a NaN could reach the result
  // this way too.
  const Node nanScale = node(6, {500, 500}, NodeShape::circle, kNaN);
  const Node infScale = node(7, {-500, 500}, NodeShape::diamond, kInf);
  // The scale itself is finite, but its square is not: 1e300 times 1e300 overflows a double to
  // infinity. Checking inputs for finiteness would let it through.
  const Node hugeScale = node(8, {3000, 0}, NodeShape::roundedRect, 1e300);
  const Node bigScale = node(9, {-3000, 0}, NodeShape::circle, 1e12);
  const Node negativeScale = node(10, {0, 3000}, NodeShape::roundedRect, -2);
  const Node zeroScale = node(11, {0, -3000}, NodeShape::roundedRect, 0);
  // A signed 64-bit integer ends near 9.2e18, so a cell number taken from 1e25 does not fit unless
  // cells are more than a million units wide. Converting such a double to an integer is undefined
  // in C++.
  const Node beyondCells = node(12, {1e25, -1e25});

  struct Case {
    const char* name;
    std::vector<Node> nodes;
    std::vector<Edge> edges;
    std::vector<PlacementRequest> requests;
  } cases[] = {
      {"connections 10^12 apart", {near, far, farther},
       {childOf(far, near), relatesTo(farther, far), childOf(farther, near)},
       {childRequest({anchor(near)}), childRequest({anchor(far), anchor(farther)}), childRequest({anchor(far)}),
        relatedRequest({anchor(near), anchor(far)}), childRequest({}), childRequest({})}},
      {"non-finite positions", {near, nan, inf}, {childOf(nan, near), childOf(inf, near), relatesTo(nan, inf)},
       {childRequest({anchor(nan)}), childRequest({anchor(inf)}), childRequest({anchor(nan), anchor(inf)}),
        childRequest({anchor(near)}), childRequest({}), relatedRequest({anchor(inf)})}},
      {"non-finite scales", {near, nanScale, infScale}, {childOf(nanScale, near), childOf(infScale, nanScale)},
       {childRequest({anchor(nanScale)}), childRequest({anchor(infScale)}), childRequest({anchor(near)}),
        childRequest({})}},
      {"absurd scales", {near, hugeScale, bigScale, negativeScale, zeroScale},
       {childOf(hugeScale, near), childOf(bigScale, near), childOf(negativeScale, zeroScale)},
       {childRequest({anchor(hugeScale)}), childRequest({anchor(bigScale)}), childRequest({anchor(negativeScale)}),
        childRequest({anchor(zeroScale)}), childRequest({anchor(near)}), childRequest({}), childRequest({})}},
      {"beyond the 64-bit cell range", {near, beyondCells}, {childOf(beyondCells, near)},
       {childRequest({anchor(beyondCells)}), childRequest({anchor(near)}), childRequest({})}},
      {"careless request scales", {near}, {},
       {childRequest({anchor(near)}, NodeShape::circle, kNaN), childRequest({anchor(near)}, NodeShape::circle, 1e200),
        childRequest({}, NodeShape::diamond, kInf), childRequest({anchor(near)})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneGraph graph(c.nodes, c.edges);
    auto points = Placement::place(c.requests, graph);
    // Ends the whole test on a wrong count, since the loop below indexes by it; the cases after it
    // are then not run.
    ASSERT_EQ(points.size(), c.requests.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      SCOPED_TRACE("request " + std::to_string(i));
      EXPECT_TRUE(isFinite(points[i])) << points[i].x << ", " << points[i].y;
    }
    // The case is picked out by its name, so renaming it in the table also changes which checks it
    // gets. Its requests have NaN, infinite and enormous scales, and it is held only to the right
    // count and finite points.
    if (std::string(c.name) != "careless request scales") expectFiniteAndClear(points, c.requests, graph);
  }
}

TEST(Placement, ManyLongConnectionsStayCheap) {
  // Every connection spans far more cells than one rectangle may enter: all of them go to the
  // overflow list, which each look-up scans.
  std::vector<Node> nodes;
  std::vector<Edge> edges;
  for (int i = 0; i < 200; ++i) {
    nodes.push_back(node(2 * i + 1, {i * 300.0, 0}));
    // The partner lies 1e9 to the right and 1e9 down, so the 200 connections are parallel
    // diagonals that start 300 apart. Nodes are stored in pairs, which is why connection i joins
    // positions 2i and 2i + 1.
    nodes.push_back(node(2 * i + 2, {i * 300.0 + 1e9, 1e9}));
    edges.push_back(relatesTo(nodes[2 * i], nodes[2 * i + 1]));
  }
  SceneGraph graph(nodes, edges);
  std::vector<PlacementRequest> requests(10, childRequest({anchor(nodes[0])}));
  auto points = Placement::place(requests, graph);
  expectFiniteAndClear(points, requests, graph);
}

TEST(Placement, SameInputGivesTheSamePointsWhateverTheOrderOfConstruction) {
  std::uint64_t state = 99;
  auto next = [&] {
    // Unsigned arithmetic wraps modulo 2^64, so the overflow is well defined. Shifting by 11 keeps
    // the top 53 bits, which a double holds exactly, and dividing by 2^53 gives a value from 0 up
    // to but not including 1.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  std::vector<Node> nodes;
  std::vector<Edge> edges;
  for (int i = 0; i < 300; ++i) {
    // C++ leaves open in which order the position, shape and scale arguments draw their numbers,
    // so the canvas may differ between compilers. The test compares its own runs with one another
    // and holds no written coordinates from this canvas.
    nodes.push_back(node(i + 1, {std::floor(next() * 6000), std::floor(next() * 4000)},
                         allNodeShapes[static_cast<std::size_t>(next() * 3)], 0.5 + next()));
    // The draw is below 1, so the index lies between 0 and i - 1: each node's parent is an earlier
    // node, and the connections form a tree without cycles.
    if (i > 0) edges.push_back(childOf(nodes.back(), nodes[static_cast<std::size_t>(next() * i)]));
  }
  std::vector<PlacementRequest> requests;
  for (int i = 0; i < 40; ++i) {
    // The requests run through four kinds by i % 4: child of a graph node, child of the request
    // just before, related to a graph node, and loose. Request 5, for example, hangs from request
    // 4, which hangs from a graph node.
    PlacementRequest r{allNodeShapes[static_cast<std::size_t>(i % 3)], 1, {}, {}};
    if (i % 4 == 0) r.parents.push_back(anchor(nodes[static_cast<std::size_t>(next() * 300)]));
    if (i % 4 == 1) r.parents.push_back(request(i - 1));
    if (i % 4 == 2) r.related.push_back(anchor(nodes[static_cast<std::size_t>(next() * 300)]));
    requests.push_back(r);
  }
  SceneGraph graph(nodes, edges);
  // The copies keep their ids, so the same requests find the same anchors in the rebuilt graph.
  // Only the order of nodes and connections handed to the constructor differs.
  std::vector<Node> reversedNodes(nodes.rbegin(), nodes.rend());
  std::vector<Edge> reversedEdges(edges.rbegin(), edges.rend());
  SceneGraph rebuilt(reversedNodes, reversedEdges);

  auto once = Placement::place(requests, graph);
  // A second run on the same graph would show state carried over from the first; the run on the
  // rebuilt graph would show dependence on insertion order. Both must match to the last bit.
  EXPECT_EQ(Placement::place(requests, graph), once);
  EXPECT_EQ(Placement::place(requests, rebuilt), once);
  expectFiniteAndClear(once, requests, graph);
}

TEST(Placement, LargeBatchOfChildrenFormsOneCentredRow) {
  const Node p = node(1, {0, 0});
  SceneGraph graph({p}, {});
  std::vector<PlacementRequest> requests(30, childRequest({anchor(p)}));
  std::vector<Point> expected;
  // 30 × 144 + 29 × 32 = 5248 wide, centred under the parent.
  for (int i = 0; i < 30; ++i) expected.push_back({-2624 + 72 + 176.0 * i, 160});
  expectPoints(Placement::place(requests, graph), expected);
}

TEST(Placement, ManyNodesBeyondTheScaleRangeStayObstacles) {
  // A damaged file whose every node has scale 5 (720 × 480, margin 80): each one's margin is
  // wider than any an ordinary node keeps, and the new nodes must still clear all of them.
  std::vector<Node> nodes;
  std::vector<Edge> edges;
  for (int i = 0; i < 400; ++i) {
    // Steps of 900 and 700 leave gaps of 180 and 220 between the nodes. An ordinary node with 80
    // clear on both sides needs 304 across or 256 down, so none of these gaps can take one.
    nodes.push_back(node(i + 1, {(i % 20) * 900.0, (i / 20) * 700.0}, NodeShape::roundedRect, 5));
    // Each node gets up to three children: nodes 1 to 3 hang from node 0, and 4 to 6 from node 1.
    if (i > 0) edges.push_back(childOf(nodes.back(), nodes[static_cast<std::size_t>((i - 1) / 3)]));
  }
  SceneGraph graph(nodes, edges);
  // Node 210 sits in column 10 of row 10, deep inside the field. It has no children of its own, as
  // the first would be number 631 of only 400, so the new ones have no existing row to continue.
  std::vector<PlacementRequest> requests(12, childRequest({anchor(nodes[210])}));
  requests.push_back(childRequest({}));
  auto points = Placement::place(requests, graph);
  expectFiniteAndClear(points, requests, graph);
  for (std::size_t i = 0; i < points.size(); ++i) {
    Rect r = Rect::centred(points[i], Placement::nodeSize(requests[i].shape, requests[i].scale));
    // Growing the new node by 80 tests the obstacle's margin and not just its rectangle. A search
    // that looked only as far as an ordinary node's margin of 16 could pass the check above and
    // fail here.
    for (const Node& n : nodes) EXPECT_FALSE(r.insetBy(-80, -80).intersects(bounds(n))) << i;
  }
}
