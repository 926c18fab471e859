// The engine's tests and searches on small hand-built canvases: the free-space and link tests with
// their margins, the segment test, block fitting, the point search with its preferred direction,
// its offsets and its budget, and the ring and column searches.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "NodeMetrics.hpp"
#include "PlacementFixtures.hpp"
#include "Placement/PlacementEngine.hpp"

using namespace quillmere;
using namespace quillmere::testing;
using Placement::Engine;
using Placement::Side;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const Size kRoundedRect{144, 96};

void expectNear(Point actual, Point expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9);
  EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

}  // namespace

TEST(PlacementSegment, LiangBarskyOnAClosedRectangle) {
  const Rect box(0, 0, 10, 10);
  struct Case {
    const char* name;
    Point a, b;
    bool meets;
  } cases[] = {
      {"crosses the middle", {-5, 5}, {15, 5}, true},
      {"touches only the corner", {-1, 1}, {1, -1}, true},
      {"runs along the top edge", {-5, 0}, {15, 0}, true},
      {"parallel to an edge, outside", {-5, -1}, {15, -1}, false},
      {"ends just short", {-5, 5}, {-0.01, 5}, false},
      {"diagonal past the corner", {-1, 0.5}, {0.5, -1}, false},
      {"zero length on the boundary", {10, 5}, {10, 5}, true},
      {"zero length inside", {3, 3}, {3, 3}, true},
      {"zero length outside", {11, 5}, {11, 5}, false},
      {"wholly inside", {2, 2}, {8, 3}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Placement::segmentIntersects(c.a, c.b, box), c.meets);
    EXPECT_EQ(Placement::segmentIntersects(c.b, c.a, box), c.meets);
  }
}

TEST(PlacementFreeTest, GapMustExceedTheLargerMargin) {
  // A scale-1 node whose rectangle ends at x = 100, and a scale-2 node (margin 32) further down.
  SceneGraph graph({node(1, {28, 0}), node(2, {0, 1000}, NodeShape::roundedRect, 2)}, {});
  std::vector<PlacementRequest> none;
  Engine engine(graph, none);
  EXPECT_EQ(engine.widestMargin(), 32);
  struct Case {
    const char* name;
    Point centre;
    double scale;
    bool free;
  } cases[] = {
      {"gap exactly the margin 16", {116 + 72, 0}, 1, false},
      {"gap 16.5", {116.5 + 72, 0}, 1, true},
      {"gap 20 next to the scale-2 node's margin 32", {144 + 20 + 72, 1000}, 1, false},
      {"gap 32.5 next to the scale-2 node", {144 + 32.5 + 72, 1000}, 1, true},
      {"own margin decides when larger", {116.5 + 144, 0}, 2, false},  // scale 2: 288 wide, margin 32
      {"overlapping", {50, 10}, 1, false},
      {"not-a-number centre", {kNaN, 0}, 1, false},
      {"infinite centre", {std::numeric_limits<double>::infinity(), 0}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine.isFree(c.centre, {144 * c.scale, 96 * c.scale}, c.scale), c.free);
  }
}

TEST(PlacementFreeTest, RecordedRequestsBecomeObstacles) {
  SceneGraph graph;
  std::vector<PlacementRequest> requests{childRequest({}), childRequest({})};
  Engine engine(graph, requests);
  EXPECT_TRUE(engine.isFree({0, 0}, kRoundedRect, 1));
  engine.record(0, {0, 0});
  EXPECT_FALSE(engine.isFree({0, 0}, kRoundedRect, 1));
  EXPECT_FALSE(engine.isFree({160, 0}, kRoundedRect, 1));  // exactly 16 apart
  EXPECT_TRUE(engine.isFree({160.5, 0}, kRoundedRect, 1));
  EXPECT_EQ(engine.widestMargin(), 16);
  expectNear(*engine.placed()[0], {0, 0});
}

TEST(PlacementFreeTest, AnswersDoNotDependOnWhatWasAskedBefore) {
  // Nodes of four scales (margins 8 to 64) packed loosely, and candidates of the same four scales
  // asked in turn: each answer must be the one an engine that was asked nothing else gives, though
  // what crowded one candidate is tried first on the next.
  const double scales[] = {0.5, 1, 2, 4};
  std::vector<Node> nodes;
  for (int i = 0; i < 36; ++i) {
    nodes.push_back(node(i + 1, {(i % 6) * 260.0 + (i % 5) * 7, (i / 6) * 190.0}, NodeShape::roundedRect, scales[i % 4]));
  }
  const SceneGraph graph(nodes, {});
  const std::vector<PlacementRequest> none;
  const Engine asked(graph, none);
  unsigned state = 12345;
  auto next = [&] { return state = state * 1103515245 + 12345, (state >> 8) % 1000; };
  int free = 0, taken = 0;
  // Searches step in small moves: so does the candidate here, across the canvas and beyond it.
  Point centre{-300, -300};
  for (int k = 0; k < 4000; ++k) {
    const double s = scales[next() % 4];
    centre = Point{std::fmod(centre.x + 300 + 0.06 * next(), 2100) - 300, std::fmod(centre.y + 300 + 0.05 * next(), 1600) - 300};
    const Size size{144 * s, 96 * s};
    const Engine fresh(graph, none);
    const bool expected = fresh.isFree(centre, size, s);
    ASSERT_EQ(asked.isFree(centre, size, s), expected) << "candidate " << k;
    ++(expected ? free : taken);
  }
  EXPECT_GT(free, 100);
  EXPECT_GT(taken, 100);
}

TEST(PlacementRingSearch, LaterSearchesAroundTheSameAnchorAnswerAsFreshOnes) {
  // A parent in a crowded block: the first free ring point lies several rings out. Each member of
  // a group searches the same rings; every search of a run must find what a new run, given the
  // members placed so far, finds.
  std::vector<Node> nodes;
  for (int x = -6; x <= 6; ++x) {
    for (int y = -6; y <= 6; ++y) nodes.push_back(node(static_cast<std::int64_t>(nodes.size()) + 1, {x * 170.0, y * 120.0}));
  }
  const Node parent = nodes[nodes.size() / 2];
  struct Case {
    const char* name;
    std::vector<Node> nodes;
    Node parent;
    std::vector<PlacementRequest> requests;
  } cases[] = {
      {"the same size each time", nodes, parent, std::vector<PlacementRequest>(5, childRequest({anchor(parent)}))},
      {"sizes in turn",
       nodes,
       parent,
       {childRequest({anchor(parent)}), childRequest({anchor(parent)}, NodeShape::circle),
        childRequest({anchor(parent)}), childRequest({anchor(parent)}, NodeShape::roundedRect, 2),
        childRequest({anchor(parent)})}},
      // Ring 1 straight below is free each time, and each pulls in to the one placed before it.
      {"small children below a large parent",
       {node(1, {0, 0}, NodeShape::roundedRect, 4)},
       node(1, {0, 0}, NodeShape::roundedRect, 4),
       std::vector<PlacementRequest>(4, childRequest({}, NodeShape::roundedRect, 0.25))},
      // Every ring taken: each search ends right of all content.
      {"no free ring point",
       {node(1, {0, 0}, NodeShape::roundedRect, 500), node(2, {0, 0})},
       node(3, {0, 0}),
       std::vector<PlacementRequest>(3, childRequest({}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SceneGraph graph(c.nodes, {});
    const Rect around = bounds(c.parent);
    Engine run(graph, c.requests);
    for (std::size_t i = 0; i < c.requests.size(); ++i) {
      SCOPED_TRACE(i);
      Engine fresh(graph, c.requests);
      for (std::size_t j = 0; j < i; ++j) fresh.record(j, *run.placed()[j]);
      const Point expected = fresh.ringSearch(around.centre(), around, c.requests[i]);
      const Point found = run.ringSearch(around.centre(), around, c.requests[i]);
      EXPECT_EQ(found.x, expected.x);
      EXPECT_EQ(found.y, expected.y);
      run.record(i, found);
    }
  }
}

TEST(PlacementLinkTest, SkipsEndNodesAndGrazesSiblingsOnly) {
  Node parent = node(1, {0, 0});
  Node sibling = node(2, {200, 200});  // rectangle 128...272 × 152...248, central half 164...236
  Node unrelated = node(3, {400, 0});
  SceneGraph graph({parent, sibling, unrelated}, {childOf(sibling, parent)});
  std::vector<PlacementRequest> none;
  Engine engine(graph, none);
  const std::set<PlacementAnchor> siblings{anchor(sibling)};
  struct Case {
    const char* name;
    Point from, to;
    std::set<PlacementAnchor> ignoring;
    bool crosses;
  } cases[] = {
      {"through the middle of an unrelated node", {0, 0}, {800, 0}, siblings, true},
      // Diagonals along x + y = c past the unrelated node's corner (472, 48): within 8 on both axes
      // at c = 527, clear at c = 537.
      {"diagonal within 8 of an unrelated node", {227, 300}, {627, -100}, siblings, true},
      {"diagonal beyond 8 of an unrelated node", {237, 300}, {637, -100}, siblings, false},
      {"through the outer quarter of a sibling", {140, 0}, {140, 400}, siblings, false},
      {"the same line when the node is no sibling", {140, 0}, {140, 400}, {}, true},
      {"through the central half of a sibling", {200, 0}, {200, 400}, siblings, true},
      {"starting inside the anchor node", {0, 0}, {0, 400}, siblings, false},
      {"ending inside a node", {600, 0}, {400, 0}, siblings, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine.connectionCrossesNode(c.from, c.to, c.ignoring), c.crosses);
  }
}

TEST(PlacementLinkTest, ConnectionsCrossingARectangle) {
  Node a = node(1, {0, 0});
  Node b = node(2, {0, 600});
  SceneGraph graph({a, b}, {relatesTo(a, b)});  // visible segment (0, 48) to (0, 552)
  std::vector<PlacementRequest> none;
  Engine engine(graph, none);
  EXPECT_TRUE(engine.connectionCrosses(Rect(-72, 252, 144, 96)));
  EXPECT_TRUE(engine.connectionCrosses(Rect(0, 252, 144, 96)));  // touching counts
  EXPECT_FALSE(engine.connectionCrosses(Rect(0.5, 252, 144, 96)));
  EXPECT_FALSE(engine.connectionCrosses(Rect(-72, 553, 144, 10)));
}

TEST(PlacementLookups, AnchorsChildrenAndParents) {
  Node top = node(1, {0, -300});
  Node parent = node(2, {0, 0});
  Node second = node(4, {176, 160});
  Node first = node(3, {0, 160});
  SceneGraph graph({top, parent, second, first},
                   {childOf(parent, top), childOf(second, parent), childOf(first, parent)});
  std::vector<PlacementRequest> requests{
      childRequest({anchor(parent), request(5), request(1), request(-1)}),  // index 5 outside, 1 valid
      PlacementRequest{NodeShape::circle, 1, {request(1)}, {anchor(top), request(0)}},  // self as parent
      childRequest({PlacementAnchor::node(NodeID::random())}),                  // missing node
  };
  Engine engine(graph, requests);
  EXPECT_EQ(engine.validParents(0), (std::vector<PlacementAnchor>{anchor(parent), request(1)}));
  EXPECT_EQ(engine.anchors(1), (std::vector<PlacementAnchor>{anchor(top), request(0)}));
  EXPECT_TRUE(engine.anchors(2).empty());
  EXPECT_EQ(engine.rect(request(0)), std::nullopt);
  engine.record(0, {352, 160});
  EXPECT_EQ(engine.rect(request(0)), Rect(280, 112, 144, 96));
  EXPECT_EQ(engine.rect(anchor(parent)), Rect(-72, -48, 144, 96));
  // Graph children by handle number, then placed requests naming the anchor as a parent.
  auto kids = engine.children(anchor(parent));
  ASSERT_EQ(kids.size(), 3u);
  expectNear(kids[0], {0, 160});
  expectNear(kids[1], {176, 160});
  expectNear(kids[2], {352, 160});
  EXPECT_EQ(engine.childAnchors(anchor(parent)),
            (std::vector<PlacementAnchor>{anchor(first), anchor(second), request(0)}));
  EXPECT_EQ(engine.childRects(anchor(parent)).size(), 3u);
  EXPECT_EQ(engine.parentAnchors(anchor(parent)), (std::vector<PlacementAnchor>{anchor(top)}));
  EXPECT_EQ(engine.parentAnchors(request(0)), (std::vector<PlacementAnchor>{anchor(parent), request(1)}));
}

TEST(PlacementLookups, CentredRowScalesEachGapByItsOwnMember) {
  Engine::Group group;
  group.sizes = {{144, 96}, {48, 48}, {96, 96}};
  group.scales = {1, 0.5, 1};
  // Down: widths 144 + 48 + 96 and gaps 32 + 16 (none after the last) make 336, from 100 − 168.
  EXPECT_EQ(group.centredCrosses(Side::down, 100), (std::vector<double>{4, 132, 220}));
  // Right: heights 96 + 48 + 96 and the same gaps make 288, from −144.
  EXPECT_EQ(group.centredCrosses(Side::right, 0), (std::vector<double>{-96, 8, 96}));
}

TEST(PlacementBlockFit, MembersMayStandExactlyTheirMarginApart) {
  SceneGraph graph;
  std::vector<PlacementRequest> requests{childRequest({}), childRequest({})};
  Engine engine(graph, requests);
  Engine::Group group;
  group.members = {0, 1};
  group.sizes = {kRoundedRect, kRoundedRect};
  group.scales = {1, 1};
  group.anchor = Rect(-72, -48, 144, 96);
  group.centre = {0, 0};
  auto points = engine.blockFit(group, Side::down, Engine::Row{std::nullopt, {0, 160}, 0});
  ASSERT_TRUE(points);
  ASSERT_EQ(points->size(), 2u);
  expectNear((*points)[0], {0, 160});
  expectNear((*points)[1], {160, 160});
}

TEST(PlacementBlockFit, WalledInGroupHasNoBlock) {
  // The anchor sits inside a node of scale 20 (2880 × 1920, margin 320): no block candidate,
  // however far it shifts or deepens, clears it.
  Node wall = node(1, {0, 0}, NodeShape::roundedRect, 20);
  Node parent = node(2, {0, 0}, NodeShape::circle);
  SceneGraph graph({wall, parent}, {});
  std::vector<PlacementRequest> requests{childRequest({anchor(parent)}, NodeShape::circle)};
  Engine engine(graph, requests);
  Engine::Group group;
  group.members = {0};
  group.sizes = {{96, 96}};
  group.scales = {1};
  group.anchor = bounds(parent);
  group.centre = {0, 0};
  EXPECT_EQ(engine.blockFit(group, Side::down, Engine::Row{std::nullopt, {0}, 0}), std::nullopt);
}

TEST(PlacementSearch, FreeIdealIsTakenAsIs) {
  Node parent = node(1, {0, 0});
  SceneGraph graph({parent}, {});
  std::vector<PlacementRequest> requests{childRequest({anchor(parent)})};
  Engine engine(graph, requests);
  Point p = engine.search(requests[0], {0, 160}, bounds(parent), {0, 0}, Point{0, 0}, Side::down, 1, 0, {});
  expectNear(p, {0, 160});
}

// Each scene is searched for a scale-1 rounded rectangle (144 × 96) below its anchor: one unit is
// 64 + 96 = 160, a slot along the row 32 + 144 = 176, another side costs 128 + 96 = 224 more.
TEST(PlacementSearch, CheapestCandidateWithinItsBudgetElseTheRing) {
  struct Scene {
    std::vector<Node> nodes;
    Rect anchor;
    Point ideal;
    double anchorScale = 1;
  };
  // The ideal point (0, 160) is taken by an unrelated node; the places one slot either side are
  // 176 away. Straight below it is nearer (160) but the link runs through that node (4 units).
  const Node parent = node(1, {0, 0});
  const Scene blockedBelow{{parent, node(2, {0, 160})}, bounds(parent), {0, 160}};

  // Anchors 8000 wide and high (not nodes themselves) put every other side over 5000 away; their
  // own side is taken at all 12 offsets either way and all 4 depths, while offset 13, 2288 away
  // and 32 clear of offset 12, is free. The search must not look there: it falls back to the
  // ring, whose first free point (up and to the left) pulls in all the way to the centre.
  std::vector<Node> wall;
  for (int q = 0; q <= 3; ++q)
    for (int o = -12; o <= 12; ++o) wall.push_back(node(q * 25 + o + 13, {176.0 * o, 4112 + 160.0 * q}));
  const Scene sideTakenToItsLastOffset{wall, Rect(-4000, -4000, 8000, 8000), {0, 4112}};

  // The ideal point is the middle of a scale-6 parent (864 × 576, margin 96). The nearest free
  // candidate is straight below at depth 0, 288 + 224 + 48 = 560 away: 3.5 units, within the
  // 4-unit budget, so it is taken although the ring point (pulled in to 440) is nearer.
  const Node large = node(1, {0, 0}, NodeShape::roundedRect, 6);
  const Scene nearestAtThreeAndAHalfUnits{{large}, bounds(large), {0, 0}, 6};

  struct Case {
    const char* name;
    const Scene& scene;
    double direction;
    Point expected;
  } cases[] = {
      {"forwards", blockedBelow, 1, {176, 160}},
      {"backwards", blockedBelow, -1, {-176, 160}},
      {"no preference: the earlier candidate of equal cost", blockedBelow, 0, {-176, 160}},
      {"own side taken to its last offset: the ring, never the offset beyond", sideTakenToItsLastOffset, 0,
       {-8 * std::sqrt(0.5), 8 * std::sqrt(0.5)}},
      {"a candidate at 3.5 units beats a nearer ring point", nearestAtThreeAndAHalfUnits, 0, {0, 560}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneGraph graph(c.scene.nodes, {});
    std::vector<PlacementRequest> requests{childRequest({})};
    Engine engine(graph, requests);
    Point p = engine.search(requests[0], c.scene.ideal, c.scene.anchor, {0, 0}, Point{0, 0}, Side::down,
                            c.scene.anchorScale, c.direction, {});
    expectNear(p, c.expected);
  }
}

TEST(PlacementRingSearch, PullsInToTheNearestFreeRadius) {
  // Ring 1 starts at radius 128 + 48 = 176 straight below and pulls in to 120: at 112 the gap to
  // the anchor would be exactly the margin.
  Node anchorNode = node(1, {0, 0}, NodeShape::circle);
  SceneGraph graph({anchorNode}, {});
  std::vector<PlacementRequest> requests{childRequest({anchor(anchorNode)}, NodeShape::circle)};
  Engine engine(graph, requests);
  Point p = engine.ringSearch({0, 0}, bounds(anchorNode), requests[0]);
  expectNear(p, {0, 120});
  EXPECT_NE(p.x, 0);  // cos(π/2) in double precision, times the radius
}

TEST(PlacementColumnSearch, StepsDownThenRight) {
  std::vector<Node> column;
  for (int j = 0; j < 64; ++j) column.push_back(node(j + 1, {0, 128.0 * j}));
  struct Case {
    const char* name;
    std::vector<Node> nodes;
    Point expected;
  } cases[] = {
      {"occupied start: 32 plus the height lower", {node(1, {0, 0})}, {0, 128}},
      {"64 places taken: the next column, 144 + 120 right", column, {264, 0}},
      {"free start", {node(1, {1000, 0})}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneGraph graph(c.nodes, {});
    std::vector<PlacementRequest> requests{childRequest({})};
    Engine engine(graph, requests);
    expectNear(engine.columnSearch({0, 0}, requests[0]), c.expected);
  }
}

TEST(PlacementSide, FollowsExistingChildrenThenTheAnchorsOwnParents) {
  Node parent = node(1, {0, 0});
  struct Case {
    const char* name;
    std::vector<Point> children;
    Side expected;
  } cases[] = {
      {"no children, no parents", {}, Side::down},
      {"children to the right", {{300, 10}}, Side::right},
      {"children to the left", {{-300, 10}}, Side::left},
      {"children mostly above", {{10, -160}}, Side::up},
      {"exactly twice as wide as deep counts as vertical", {{200, 100}}, Side::down},
      {"children balanced out", {{-200, 0}, {200, 0}}, Side::down},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Node> nodes{parent};
    std::vector<Edge> edges;
    for (std::size_t i = 0; i < c.children.size(); ++i) {
      nodes.push_back(node(static_cast<std::int64_t>(i) + 2, c.children[i]));
      edges.push_back(childOf(nodes.back(), parent));
    }
    SceneGraph graph(nodes, edges);
    std::vector<PlacementRequest> requests{childRequest({anchor(parent)})};
    Engine engine(graph, requests);
    EXPECT_EQ(engine.side({anchor(parent)}, true), c.expected);
    EXPECT_EQ(engine.side({anchor(parent)}, false), Side::right);
  }

  // Without children of its own, a node that hangs to the left of its parent grows leftwards.
  Node grand = node(1, {0, 0});
  Node hanging = node(2, {-400, 0});
  SceneGraph graph({grand, hanging}, {childOf(hanging, grand)});
  std::vector<PlacementRequest> requests{childRequest({anchor(hanging)})};
  Engine engine(graph, requests);
  EXPECT_EQ(engine.side({anchor(hanging)}, true), Side::left);
}

TEST(PlacementBounds, SearchesGiveUpForAFreePointRightOfTheContent) {
  const Node lone = node(1, {0, 0});
  SceneGraph graph({lone}, {});
  std::vector<PlacementRequest> requests{childRequest({anchor(lone)})};
  Engine engine(graph, requests);
  // Non-finite start points never give a free place: right of the content (maxX 72) by the widest
  // margin plus 120, level with the content's middle.
  expectNear(engine.ringSearch({kNaN, kNaN}, bounds(lone), requests[0]), {72 + 16 + 120 + 72, 0});
  expectNear(engine.columnSearch({kNaN, 5}, requests[0]), {72 + 16 + 120 + 72, 5});
}

TEST(PlacementBounds, RingPullInStopsAfterItsStepLimit) {
  // Anchors spanning two billion units: the first ring point lies a billion units out, and pulling
  // it in 8 units at a time would take over a hundred million steps.
  SceneGraph graph;
  std::vector<PlacementRequest> requests{childRequest({})};
  Engine engine(graph, requests);
  Point p = engine.ringSearch({0, 0}, Rect(-1e9, -48, 2e9, 96), requests[0]);
  EXPECT_EQ(p.y, 1e9 + 176 - 8.0 * Engine::maxPullSteps);
  EXPECT_NEAR(p.x, 0, 1e-6);
}

TEST(PlacementBounds, RingSearchStopsAfterItsRingLimit) {
  // A wall of scale 500 (72000 × 48000, margin 8000) around the parent: rings 176 apart would need
  // more than 180 of them to clear it, so the child goes right of it by the wall's margin plus
  // 120, level with the parent.
  const Node wall = node(1, {0, 0}, NodeShape::roundedRect, 500);
  const Node parent = node(2, {0, 0});
  SceneGraph graph({wall, parent}, {});
  auto points = Placement::place({childRequest({anchor(parent)})}, graph);
  ASSERT_EQ(points.size(), 1u);
  expectNear(points[0], {36000 + 8000 + 120 + 72, 0});
}

TEST(PlacementBlockFit, MemberTooCloseToAnEarlierOneMovesTheBlockToAnotherSide) {
  // On its own side every member keeps its place in the row, so a last member that lands on the
  // first rules out the whole side; the right side lays the members out centred afresh. Small and
  // large groups check their members differently.
  const Node parent = node(1, {0, 0});
  SceneGraph graph({parent}, {});
  for (std::size_t count : {3u, 30u}) {
    SCOPED_TRACE(count);
    std::vector<PlacementRequest> requests(count, childRequest({anchor(parent)}));
    Engine engine(graph, requests);
    Engine::Group group;
    Engine::Row row;
    for (std::size_t i = 0; i < count; ++i) {
      group.members.push_back(i);
      group.sizes.push_back(kRoundedRect);
      group.scales.push_back(1);
      row.crosses.push_back(i + 1 == count ? 10 : 176.0 * static_cast<double>(i));
    }
    group.anchor = bounds(parent);
    group.centre = {0, 0};
    auto points = engine.blockFit(group, Side::down, row);
    ASSERT_TRUE(points);
    ASSERT_EQ(points->size(), count);
    double top = -(96.0 * count + 32.0 * (count - 1)) / 2 + 48;
    for (std::size_t i = 0; i < count; ++i) expectNear((*points)[i], {208, top + 128.0 * i});
  }
}

TEST(PlacementLinkTest, EveryConnectionIsAnObstacleAlongItsVisibleSegment) {
  std::vector<Node> nodes;
  std::vector<Edge> edges;
  for (int i = 0; i < 60; ++i) {
    nodes.push_back(node(i + 1, {(i % 8) * 400.0 + (i % 3) * 37, (i / 8) * 300.0 - (i % 5) * 23},
                         allNodeShapes[static_cast<std::size_t>(i % 3)], 0.5 + (i % 4) * 0.5));
    if (i > 0) edges.push_back(childOf(nodes.back(), nodes[static_cast<std::size_t>(i * 7 % i)]));
  }
  SceneGraph graph(nodes, edges);
  std::vector<PlacementRequest> none;
  Engine engine(graph, none);
  for (const Edge& e : edges) {
    auto seg = segment(graph, e);
    ASSERT_TRUE(seg);
    Point mid{(seg->from.x + seg->to.x) / 2, (seg->from.y + seg->to.y) / 2};
    EXPECT_TRUE(engine.connectionCrosses(Rect(mid.x - 0.5, mid.y - 0.5, 1, 1)));
    EXPECT_TRUE(engine.connectionCrosses(Rect(seg->to.x, seg->to.y, 0, 0)));
  }
}
