// The connection renderer: its plans as tables (which lines, arrowheads and pills a frame gets, in
// which look), then pixels of real pictures, drawn through the exporter or the canvas renderer.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <functional>
#include <tuple>

#include "Export/PNGExporter.hpp"
#include "NodeMetrics.hpp"
#include "Operations/GraphOperation.hpp"
#include "Placement/SceneIndex.hpp"
#include "Rendering/EdgeRenderer.hpp"
#include "Rendering/PainterRenderer.hpp"
#include "Rendering/Palette.hpp"
#include "System/QtGeometry.hpp"
#include "WidgetPixels.hpp"

namespace quillmere {
namespace {

using testing::blend;
using testing::near;
using Group = EdgeRenderer::Group;

// Each call draws a new random id, so nodes sharing a handle still differ; a test must keep the
// returned node and use its id to address it in edges, selections and previews. The title is "n"
// and the detail is empty.
Node makeNode(std::int64_t handle, Point position, NodeShape shape = NodeShape::roundedRect, double scale = 1) {
  return Node::make(NodeID::random(), NodeHandle(handle), shape, {position, scale}, "n", "", {}, {}, {}, {}, {},
                    false, {}, ChangeOrigin::user, {});
}

// The source comes first: for a child-of connection that is the child, and the target is the
// parent. Swapping the two moves the arrowhead to the other node.
Edge makeEdge(const Node& source, const Node& target, EdgeKind kind = EdgeKind::childOf, std::string label = "") {
  // Only the ids of the nodes are kept, so a connection stays valid when its nodes move or grow;
  // its ends are worked out from the graph at planning time.
  return Edge{EdgeID::random(), source.id, target.id, kind, std::move(label), ChangeOrigin::user, {}};
}

Theme lightTheme() { return Theme::make(Theme::standardPalette(Appearance::light)); }

/// An 800 × 600 view whose centre shows the world origin: world (x, y) is view (400 + zoom·x,
/// 300 + zoom·y).
RenderFrame frameOf(const SceneGraph& graph, double zoom = 1) {
  RenderFrame frame;
  frame.bounds = Rect(0, 0, 800, 600);
  frame.camera = Camera(Point{0, 0}, zoom);
  // The frame points at the graph and does not own it, so the graph must outlive the frame.
  // Passing a temporary graph would leave this pointer dangling as soon as the call's full
  // expression ends.
  frame.scene = &graph;
  frame.theme = lightTheme();
  return frame;
}

/// Every line, arrowhead vertex and look of a plan, flattened for comparison.
struct Flat {
  // Each item keeps its group, because the batches carry the look only by their position. An
  // arrowhead adds three points in a row, tip first, so three points stand for one triangle.
  std::vector<std::pair<Group, QLineF>> solid, dashed;
  std::vector<std::pair<Group, QPointF>> arrows;
};

// Walks the looks in the order of allGroups, so the result is ordered by look first and by the
// batch's own order within it. Tests with several connections must not take position as a sign of
// which connection a line belongs to.
Flat flatten(const EdgeRenderer::Batches& batches) {
  Flat flat;
  for (const Group group : EdgeRenderer::allGroups) {
    // The batches are indexed by the enumerator's value, so the enumerators and the batch
    // positions have to stay in step.
    const auto& batch = batches[static_cast<std::size_t>(group)];
    for (const QLineF& line : batch.solid) flat.solid.emplace_back(group, line);
    for (const QLineF& line : batch.dashed) flat.dashed.emplace_back(group, line);
    for (const QPointF& point : batch.arrows) flat.arrows.emplace_back(group, point);
  }
  return flat;
}

// Compares start with start and end with end, so a line drawn the wrong way round fails too. The
// direction matters: arrowheads and dashes depend on which end is which.
void expectLine(const QLineF& actual, QLineF expected) {
  EXPECT_NEAR(actual.x1(), expected.x1(), 1e-9);
  EXPECT_NEAR(actual.y1(), expected.y1(), 1e-9);
  EXPECT_NEAR(actual.x2(), expected.x2(), 1e-9);
  EXPECT_NEAR(actual.y2(), expected.y2(), 1e-9);
}

// Rounded rectangles are 144 × 96: a horizontal connection leaves a node 72 from its centre.
TEST(EdgeRendererPlan, ChildOfLinesAreClippedToTheViewAndCulledOutsideIt) {
  // One connection per row, given by node centres in world units, and the line expected in view
  // points.
  struct Case {
    const char* name;
    Point child, parent;
    double zoom;
    std::optional<QLineF> solid;  // the parent end first
    bool arrow;
  };
  // Worked example: a child at 0 and a parent at 1000 give outline ends at world 72 and 928, which
  // are view 472 and 1328. The far end is cut at 810, the 800-wide view plus its margin of 10.
  // With the parent at 159 the line runs from 487 to 472, 15 points, one short of earning an
  // arrowhead.
  const Case cases[] = {
      {"both ends off screen, the line crosses the view", {-1000, 0}, {1000, 0}, 1,
       QLineF(810, 300, -10, 300), false},
      {"a span missing the view grown by 10 is not drawn", {-1000, -311}, {1000, -311}, 1, std::nullopt, false},
      {"a span inside the margin is drawn", {-1000, -309}, {1000, -309}, 1, QLineF(810, -9, -10, -9), false},
      {"a span meeting the view whose line misses it", {-700, -100}, {-200, -600}, 1, std::nullopt, false},
      {"the child on screen gets its arrowhead", {0, 0}, {1000, 0}, 1, QLineF(810, 300, 472, 300), true},
      {"the child off screen gets none", {1000, 0}, {0, 0}, 1, QLineF(472, 300, 810, 300), false},
      {"15 points long: no arrowhead", {0, 0}, {159, 0}, 1, QLineF(487, 300, 472, 300), false},
      {"16 points long: an arrowhead", {0, 0}, {160, 0}, 1, QLineF(488, 300, 472, 300), true},
      // 6.8 long in the world: 1.97 points at zoom 0.29, 2.04 at zoom 0.3.
      {"zoom 0.29: a line under 2 points vanishes", {0, 0}, {150.8, 0}, 0.29, std::nullopt, false},
      {"zoom 0.3: the same line stays", {0, 0}, {150.8, 0}, 0.3,
       QLineF(400 + 0.3 * 78.8, 300, 400 + 0.3 * 72, 300), false},
      {"zoom 0.29: long lines stay, without arrowheads", {0, 0}, {400, 0}, 0.29,
       QLineF(400 + 0.29 * 328, 300, 400 + 0.29 * 72, 300), false},
      {"zoom 0.3: long lines get arrowheads", {0, 0}, {400, 0}, 0.3,
       QLineF(400 + 0.3 * 328, 300, 400 + 0.3 * 72, 300), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Node child = makeNode(1, c.child), parent = makeNode(2, c.parent);
    const SceneGraph graph({child, parent}, {makeEdge(child, parent)});
    EdgeRenderer renderer;
    const Flat plan = flatten(renderer.planEdges(frameOf(graph, c.zoom)));
    EXPECT_TRUE(plan.dashed.empty());
    // Stops this test when the count is wrong, so that the next line never reads an element that
    // is not there.
    ASSERT_EQ(plan.solid.size(), c.solid ? 1u : 0u);
    if (c.solid) expectLine(plan.solid[0].second, *c.solid);
    // The rows at zoom 0.29 and 0.3 with a parent at 400 have lines of about 74 and 77 points, far
    // over 16, so there it is the zoom alone that decides about the arrowhead.
    EXPECT_EQ(plan.arrows.size(), c.arrow ? 3u : 0u);
  }
}

// Dashes are counted from the start of a line, so cutting the line at the view's edge would make
// them slide as the view moves. That is why these lines are planned whole, even when an end is far
// outside.
TEST(EdgeRendererPlan, RelatesToLinesAreDashedWholeAtEveryZoom) {
  // At zoom 0.29 the gap between a and b is 6 × 0.29 = 1.74 points, a length at which a child-of
  // line would be dropped. The far node puts the other line's start at view x 1249, well past the
  // right edge at 800.
  const Node a = makeNode(1, {0, 0}), b = makeNode(2, {150, 0}), far = makeNode(3, {3000, 0});
  const SceneGraph graph({a, b, far}, {makeEdge(a, b, EdgeKind::relatesTo), makeEdge(far, a, EdgeKind::relatesTo)});
  EdgeRenderer renderer;
  const Flat plan = flatten(renderer.planEdges(frameOf(graph, 0.29)));
  EXPECT_TRUE(plan.solid.empty());
  EXPECT_TRUE(plan.arrows.empty());
  ASSERT_EQ(plan.dashed.size(), 2u);
  // Unclipped and from the source end, whatever the order the graph keeps them in.
  const QLineF shortLine(400 + 0.29 * 72, 300, 400 + 0.29 * 78, 300);
  const QLineF longLine(400 + 0.29 * 2928, 300, 400 + 0.29 * 72, 300);
  // The short line starts at about x 421 and the long one at about 1249, so 450 tells them apart
  // whichever comes first.
  const bool shortFirst = plan.dashed[0].second.x1() < 450;
  expectLine(plan.dashed[shortFirst ? 0 : 1].second, shortLine);
  expectLine(plan.dashed[shortFirst ? 1 : 0].second, longLine);
}

TEST(EdgeRendererPlan, ArrowheadsAreTenLongAndNineWide) {
  // The triangle is the tip followed by the two base corners; `from` only gives the direction.
  struct Case {
    QPointF tip, from;
    std::optional<std::array<QPointF, 3>> triangle;
  };
  // Second row: from (−30, −40) to the tip the direction is (0.6, 0.8). Ten back from the tip is
  // (−6, −8), and 4.5 to either side along (−0.8, 0.6) gives (−9.6, −5.3) and (−2.4, −10.7).
  const Case cases[] = {
      {{100, 100}, {0, 100}, std::array<QPointF, 3>{QPointF(100, 100), QPointF(90, 104.5), QPointF(90, 95.5)}},
      {{0, 0}, {-30, -40}, std::array<QPointF, 3>{QPointF(0, 0), QPointF(-9.6, -5.3), QPointF(-2.4, -10.7)}},
      {{0, 0}, {0.3, 0.4}, std::nullopt},  // within 0.5: no direction to point in
      {{0, 0}, {0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from.x() << "," << c.from.y());
    const auto triangle = EdgeRenderer::arrowhead(c.tip, c.from);
    ASSERT_EQ(triangle.has_value(), c.triangle.has_value());
    // The assertion above has shown that both are present or both absent, so an absent triangle
    // leaves no corners to compare.
    if (!triangle) continue;
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR((*triangle)[i].x(), (*c.triangle)[i].x(), 1e-9);
      EXPECT_NEAR((*triangle)[i].y(), (*c.triangle)[i].y(), 1e-9);
    }
  }
  // In a plan the tip sits on the child's outline and points away from the parent.
  const Node child = makeNode(1, {0, 0}), parent = makeNode(2, {300, 0});
  const SceneGraph graph({child, parent}, {makeEdge(child, parent)});
  EdgeRenderer renderer;
  const Flat plan = flatten(renderer.planEdges(frameOf(graph)));
  ASSERT_EQ(plan.arrows.size(), 3u);
  // The line runs from the parent's outline at 628 to the child's at 472, so the base lies 10
  // towards the parent, at 482. The direction is opposite to the first table row, which is why the
  // corner with the smaller y now comes second instead of third.
  EXPECT_EQ(plan.arrows[0].second, QPointF(472, 300));
  EXPECT_EQ(plan.arrows[1].second, QPointF(482, 295.5));
  EXPECT_EQ(plan.arrows[2].second, QPointF(482, 304.5));
}

// Checks the look twice for each row: as the static function gives it, and as the batch in which
// the line lands. The two have to agree, or a line would be drawn in a look other than the one
// reported.
TEST(EdgeRendererPlan, LooksFollowDeletionThenSelection) {
  const Node a = makeNode(1, {0, 0}), b = makeNode(2, {300, 0}), c = makeNode(3, {0, 200});
  // Both connections end at b, and only cb starts at c. Dooming b therefore reaches both, while
  // dooming c reaches one. The different kinds let the plan tell them apart, ab as the solid line
  // and cb as the dashed one.
  const Edge ab = makeEdge(a, b), cb = makeEdge(c, b, EdgeKind::relatesTo);
  const SceneGraph graph({a, b, c}, {ab, cb});
  struct Case {
    const char* name;
    std::function<void(RenderFrame&)> set;
    Group abGroup, cbGroup;
  };
  const Case cases[] = {
      {"nothing", [](RenderFrame&) {}, Group::plain, Group::plain},
      {"selected", [&](RenderFrame& f) { f.selectedEdges = {ab.id}; }, Group::selected, Group::plain},
      {"a doomed connection, also selected",
       [&](RenderFrame& f) {
         // Both are selected but only ab is up for deletion: ab must show doomed, while cb keeps
         // its selected look.
         f.selectedEdges = {ab.id, cb.id};
         // The first list of a pending deletion holds node ids and the second connection ids.
         f.pendingDeletion = PendingDeletion{{}, {ab.id}};
       },
       Group::doomed, Group::selected},
      {"a doomed parent dooms both", [&](RenderFrame& f) { f.pendingDeletion = PendingDeletion{{b.id}, {}}; },
       Group::doomed, Group::doomed},
      {"a doomed child dooms its own",
       [&](RenderFrame& f) {
         // cb is selected and is not itself listed for deletion; it is doomed through its end c,
         // and that still outranks the selection.
         f.selectedEdges = {cb.id};
         f.pendingDeletion = PendingDeletion{{c.id}, {}};
       },
       Group::plain, Group::doomed},
  };
  // This c is the table row and hides the node c from here on. The functions in the table were
  // written before it and captured the node.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderFrame frame = frameOf(graph);
    c.set(frame);
    EXPECT_EQ(EdgeRenderer::group(frame, ab), c.abGroup);
    EXPECT_EQ(EdgeRenderer::group(frame, cb), c.cbGroup);
    EdgeRenderer renderer;
    const Flat plan = flatten(renderer.planEdges(frame));
    ASSERT_EQ(plan.solid.size(), 1u);
    ASSERT_EQ(plan.dashed.size(), 1u);
    EXPECT_EQ(plan.solid[0].first, c.abGroup);
    EXPECT_EQ(plan.dashed[0].first, c.cbGroup);
    // An arrowhead has to take the look of its own line, or its colour would differ from the line
    // it ends.
    for (const auto& [group, point] : plan.arrows) EXPECT_EQ(group, c.abGroup);
  }
}

TEST(EdgeRendererPlan, ConnectionsFollowDraggedAndResizedNodes) {
  const Node child = makeNode(1, {0, 0}), parent = makeNode(2, {300, 0});
  const SceneGraph graph({child, parent}, {makeEdge(child, parent)});
  EdgeRenderer renderer;
  RenderFrame dragged = frameOf(graph);
  // The preview moves the child by (0, 100) for this frame only; the graph keeps the old position,
  // so the plan must apply the offset itself.
  dragged.dragPreview = DragPreview{{child.id}, Point{0, 100}};
  Flat plan = flatten(renderer.planEdges(dragged));
  ASSERT_EQ(plan.solid.size(), 1u);
  // The child now sits at (0, 100): both ends aim at the other centre along (3, −1).
  expectLine(plan.solid[0].second, QLineF(400 + 228, 300 + 24, 400 + 72, 300 + 76));

  // The same renderer plans this frame after the dragged one, so the drag must leave nothing
  // behind: the parent's end is back at (628, 300). At scale 2 the child's half width is 144,
  // which puts its end at 544.
  RenderFrame resized = frameOf(graph);
  resized.resizePreview = ResizePreview{{child.id}, 2};
  plan = flatten(renderer.planEdges(resized));
  ASSERT_EQ(plan.solid.size(), 1u);
  expectLine(plan.solid[0].second, QLineF(400 + 228, 300, 400 + 144, 300));
}

TEST(EdgeRendererPlan, ARendererKeptAcrossFramesSeesEveryChangeOfTheGraph) {
  // The renderer remembers the last graph's connection ends; edits made in place must not reach
  // it stale.
  const Node child = makeNode(1, {0, 0}), parent = makeNode(2, {300, 0});
  const Edge edge = makeEdge(child, parent, EdgeKind::childOf, "label");
  // Not const, since the edits below change this very object. Its address stays the same, so a
  // renderer that compared only the pointer would miss them.
  SceneGraph graph({child, parent}, {edge});
  EdgeRenderer renderer;
  // Reading with at() throws when the plan is empty, which fails the test instead of reading past
  // the end.
  expectLine(flatten(renderer.planEdges(frameOf(graph))).solid.at(0).second, QLineF(628, 300, 472, 300));
  // The operation takes the geometry before the change and the one after it.
  graph.apply(GraphOperation::setGeometry(child.id, child.geometry, NodeGeometry{{0, 100}, 1}));
  expectLine(flatten(renderer.planEdges(frameOf(graph))).solid.at(0).second,
             QLineF(400 + 228, 300 + 24, 400 + 72, 300 + 76));
  ASSERT_EQ(renderer.planLabels(frameOf(graph)).size(), 1u);
  // The pill follows the moved line: its ends are (228, 24) and (72, 76) from the view's centre,
  // and their middle is (150, 50).
  EXPECT_EQ(renderer.planLabels(frameOf(graph))[0].centre, QPointF(400 + 150, 300 + 50));
  graph.apply(GraphOperation::deleteEdge(edge));
  // Both the line and its label must go, as each is planned by its own call and could hold on to
  // old ends separately.
  EXPECT_TRUE(flatten(renderer.planEdges(frameOf(graph))).solid.empty());
  EXPECT_TRUE(renderer.planLabels(frameOf(graph)).empty());
}

TEST(EdgeRendererPlan, PillsSkipTheEditedLabelAndLabelsFarOutside) {
  const Node a = makeNode(1, {0, 0}), b = makeNode(2, {400, 0});
  const Node c = makeNode(3, {0, 200}), d = makeNode(4, {400, 200});
  const Node e = makeNode(5, {3000, 0}), f = makeNode(6, {3400, 0});
  // One connection for each outcome: a label that shows, one being edited, one that is empty and
  // one far to the right of the view. Just the first may give a pill.
  const Edge labelled = makeEdge(a, b, EdgeKind::childOf, "parent of");
  const Edge edited = makeEdge(c, d, EdgeKind::relatesTo, "being edited");
  const Edge unlabelled = makeEdge(c, a);
  const Edge outside = makeEdge(e, f, EdgeKind::childOf, "far away");
  const SceneGraph graph({a, b, c, d, e, f}, {labelled, edited, unlabelled, outside});
  RenderFrame frame = frameOf(graph);
  frame.editingEdge = edited.id;
  frame.selectedEdges = {labelled.id};
  EdgeRenderer renderer;
  const auto pills = renderer.planLabels(frame);
  ASSERT_EQ(pills.size(), 1u);
  EXPECT_EQ(pills[0].layout.text, "parent of");
  EXPECT_EQ(pills[0].centre, QPointF(600, 300));  // the middle of (72, 0)–(328, 0)
  EXPECT_EQ(pills[0].group, Group::selected);
  // At zoom 1 the pill has exactly the size its layout reports, centred on the middle of the line.
  const QRectF rect = EdgeRenderer::pillRect(pills[0], 1);
  EXPECT_EQ(rect.size(), toQt(pills[0].layout.pillSize()));
  EXPECT_EQ(rect.center(), QPointF(600, 300));

  // Once editing ends the second label returns. The empty and the far one still give nothing,
  // hence 2 and not 4.
  frame.editingEdge.reset();
  EXPECT_EQ(renderer.planLabels(frame).size(), 2u);
}

TEST(EdgeRendererPlan, APillShowsWhileItsCentreIsWithinHalfAPillOfTheView) {
  // A vertical connection right of the view: its line is clipped away but its pill may still show.
  const Size pill = EdgeLabelLayout("label").pillSize();
  // The line stands at view x 800 + beyond. One point less than half a pill leaves the pill's left
  // edge at 799, just inside the view; one point more puts it at 801, just outside.
  for (const double beyond : {pill.width / 2 - 1, pill.width / 2 + 1}) {
    SCOPED_TRACE(beyond);
    const Node a = makeNode(1, {400 + beyond, -400}), b = makeNode(2, {400 + beyond, 400});
    const SceneGraph graph({a, b}, {makeEdge(a, b, EdgeKind::childOf, "label")});
    EdgeRenderer renderer;
    const RenderFrame frame = frameOf(graph);
    EXPECT_EQ(renderer.planLabels(frame).size(), beyond < pill.width / 2 ? 1u : 0u);
    // The line is judged by the margin of 10, the pill by its own width. A pill must therefore not
    // depend on its line having been planned.
    EXPECT_EQ(flatten(renderer.planEdges(frame)).solid.size(), beyond <= 10 ? 1u : 0u);
  }
}

TEST(EdgeRendererPlan, ThePreviewShowsAGhostOrTheTargetsRing) {
  // The circle's radius is 48, so lines leave the source at view x 448, not at 472 as they would
  // from a rounded rectangle.
  const Node source = makeNode(1, {0, 0}, NodeShape::circle), target = makeNode(2, {300, 0});
  const SceneGraph graph({source, target}, {});
  struct Case {
    const char* name;
    std::optional<NodeID> target;
    EdgeKind kind;
    bool ghost;
    QRectF outlineBox;
    QLineF line;
    bool arrow;
  };
  // The ring's stroke is centred on its outline, so the outline sits the gap plus half the stroke
  // away from the node; the clear gap is then exactly ringGap.
  const double ring = EdgeRenderer::ringGap + EdgeRenderer::ringWidth / 2;
  // The pointer at world (200, 0) is view (600, 300), so a ghost of the circle spans 552 to 648
  // and the line stops at 552. Over the target the line runs on to the node's own outline at 628,
  // through the ring.
  const Case cases[] = {
      {"child-of to empty canvas", std::nullopt, EdgeKind::childOf, true, QRectF(552, 252, 96, 96),
       QLineF(448, 300, 552, 300), true},
      {"relates-to to empty canvas", std::nullopt, EdgeKind::relatesTo, true, QRectF(552, 252, 96, 96),
       QLineF(448, 300, 552, 300), false},
      {"over a node", target.id, EdgeKind::childOf, false,
       QRectF(628 - ring, 252 - ring, 144 + 2 * ring, 96 + 2 * ring), QLineF(448, 300, 628, 300), true},
      {"over a node that is gone: the ghost", NodeID::random(), EdgeKind::childOf, true, QRectF(552, 252, 96, 96),
       QLineF(448, 300, 552, 300), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderFrame frame = frameOf(graph);
    // The pointer stays at (200, 0) in every row, outside the target, whose left edge is at 228.
    // The target id alone decides between ring and ghost.
    frame.connectPreview = ConnectPreview{source.id, Point{200, 0}, c.target, c.kind};
    const auto preview = EdgeRenderer::planPreview(frame);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->ghost, c.ghost);
    EXPECT_EQ(preview->kind, c.kind);
    expectLine(preview->line, c.line);
    const Rect box = preview->outline.boundingBox();
    EXPECT_NEAR(box.minX(), c.outlineBox.left(), 1e-9);
    EXPECT_NEAR(box.minY(), c.outlineBox.top(), 1e-9);
    EXPECT_NEAR(box.width(), c.outlineBox.width(), 1e-9);
    EXPECT_NEAR(box.height(), c.outlineBox.height(), 1e-9);
    ASSERT_EQ(preview->arrow.has_value(), c.arrow);
    if (c.arrow) {
      EXPECT_EQ((*preview->arrow)[0], c.line.p2());  // pointing at the pointer end
    }
  }
  // A missing source leaves no place to start the line, so there is no preview at all, unlike a
  // missing target, which falls back to the ghost.
  RenderFrame gone = frameOf(graph);
  gone.connectPreview = ConnectPreview{NodeID::random(), Point{200, 0}, std::nullopt, EdgeKind::childOf};
  EXPECT_FALSE(EdgeRenderer::planPreview(gone));
  EXPECT_FALSE(EdgeRenderer::planPreview(frameOf(graph)));
}

// ---- Pixels ----

// A child at (0, 0) and its parent at (400, 0): the export bounds run from (−104, −80), 608 × 160
// points, so world (x, y) is pixel s·(x + 104, y + 80) at scale s.
struct Pair {
  // The bounds come from the nodes' half sizes plus a margin of 32: 72 + 32 = 104 to the left and
  // 48 + 32 = 80 above.
  Node child = makeNode(1, {0, 0});
  Node parent = makeNode(2, {400, 0});
};

QImage exported(const SceneGraph& graph, double scale = 2,
                PNGExporter::Background background = PNGExporter::Background::canvas) {
  const auto image = PNGExporter::image(graph, scale, background, ColourSettings{}, lightTheme());
  // Throwing fails the calling test at once and lets this helper return a plain image, where a
  // fatal assertion would need a void function.
  if (!image) throw std::runtime_error("no image");
  return *image;
}

QColor at(const QImage& image, double worldX, double worldY, double scale = 2) {
  // Each pixel covers half a world unit at scale 2: world (200, 0) reads pixel (608, 160) and y
  // −0.5 reads row 159. Rounding down keeps that rule for points left of or above the picture,
  // where a plain cast would round towards pixel 0.
  return image.pixelColor(static_cast<int>(std::floor(scale * (worldX + 104))),
                          static_cast<int>(std::floor(scale * (worldY + 80))));
}

TEST(EdgeRendererPixels, AChildOfLineHasItsArrowheadAtTheChildOnly) {
  const Pair pair;
  const SceneGraph graph({pair.child, pair.parent}, {makeEdge(pair.child, pair.parent)});
  const QImage image = exported(graph);
  const QColor canvas = Palette::canvas(false), edge = Palette::edge(false);
  // The line covers rows 158.5 to 161.5, so rows 159 and 160 are fully covered. The half covered
  // rows beside them are blended and are not sampled.
  EXPECT_TRUE(near(at(image, 200, 0), edge));
  EXPECT_TRUE(near(at(image, 200, -0.5), edge));
  EXPECT_TRUE(near(at(image, 200, 1), canvas));  // 1.5 wide: ends 0.75 from the middle
  // The tip is at x = 72 and the base at 82. At 80 the arrowhead reaches 8 × 0.45 = 3.6 to each
  // side, so 2.5 is inside it but outside the line itself.
  EXPECT_TRUE(near(at(image, 80, 2.5), edge));     // inside the arrowhead by the child
  EXPECT_TRUE(near(at(image, 80, -3), edge));
  EXPECT_TRUE(near(at(image, 320, 2.5), canvas));  // no arrowhead by the parent
  EXPECT_TRUE(near(at(image, 320, -3), canvas));
  EXPECT_TRUE(near(at(image, 85, 5), canvas));     // just outside the arrowhead
}

TEST(EdgeRendererPixels, ARelatesToLineIsDashedFromItsSource) {
  const Pair pair;
  const SceneGraph graph({pair.child, pair.parent}, {makeEdge(pair.child, pair.parent, EdgeKind::relatesTo)});
  const QImage image = exported(graph);
  const QColor canvas = Palette::canvas(false), edge = Palette::edge(false);
  // From the source's outline at x = 72: 6 on, 4 off.
  for (const double on : {74.0, 77.0, 83.0, 87.0, 93.0, 313.0}) {
    SCOPED_TRACE(on);
    EXPECT_TRUE(near(at(image, on, 0), edge));
  }
  // Take (x − 72) modulo 10: below 6 is a dash, from 6 on a gap. For 313 that is 1 and for 319 it
  // is 7; sampling that far out also catches a pattern slightly longer or shorter than 10, since
  // the error adds up.
  for (const double off : {79.0, 81.0, 89.0, 91.0, 319.0}) {
    SCOPED_TRACE(off);
    EXPECT_TRUE(near(at(image, off, 0), canvas));
  }
  // No arrowhead at either end.
  EXPECT_TRUE(near(at(image, 80, 2.5), canvas));
  EXPECT_TRUE(near(at(image, 320, 2.5), canvas));
}

/// The frame of the pair's picture at scale 2, drawn by the canvas renderer after `set`.
QImage rendered(const SceneGraph& graph, const std::function<void(RenderFrame&)>& set, bool dark = false) {
  QImage image(1216, 320, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  RenderFrame frame;
  // The view's middle (304, 80) shows world (200, 0), so the view's corner is world (−104, −80).
  // That is the mapping of the exported picture, and it lets `at` read both.
  frame.camera = Camera(Point{200, 0}, 1);
  frame.bounds = Rect(0, 0, 608, 160);
  // Must match the painter's scale below and the size of the image, which is 608 × 160 points
  // doubled.
  frame.backingScale = 2;
  frame.scene = &graph;
  // Grid marks would disturb the samples that expect the bare canvas colour.
  frame.showsGrid = false;
  frame.theme = Theme::make(Theme::standardPalette(dark ? Appearance::dark : Appearance::light));
  set(frame);
  QPainter painter(&image);
  painter.scale(2, 2);
  PainterRenderer().render(frame, painter);
  return image;
}

TEST(EdgeRendererPixels, SelectedAndDoomedLinesAreWiderInTheirColours) {
  const Pair pair;
  const Edge edge = makeEdge(pair.child, pair.parent);
  const SceneGraph graph({pair.child, pair.parent}, {edge});
  const Theme theme = lightTheme();
  struct Case {
    const char* name;
    std::function<void(RenderFrame&)> set;
    QColor colour;
  };
  const Case cases[] = {
      {"selected", [&](RenderFrame& f) { f.selectedEdges = {edge.id}; }, theme.accent},
      {"doomed over selected",
       [&](RenderFrame& f) {
         // The connection is selected, and doomed only through its parent, so red here shows both
         // that deletion wins and that it spreads from a node to its connection.
         f.selectedEdges = {edge.id};
         f.pendingDeletion = PendingDeletion{{pair.parent.id}, {}};
       },
       theme.red},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage image = rendered(graph, c.set);
    // At 2.5 wide the line covers rows 157.5 to 162.5. The samples read rows 160, 161 and 158, all
    // fully covered, and then row 163, the first clear one.
    EXPECT_TRUE(near(at(image, 200, 0), c.colour));
    EXPECT_TRUE(near(at(image, 200, 0.5), c.colour));  // 2.5 wide: 1.25 from the middle
    EXPECT_TRUE(near(at(image, 200, -1), c.colour));
    EXPECT_TRUE(near(at(image, 200, 1.5), Palette::canvas(false)));
    EXPECT_TRUE(near(at(image, 80, 2.5), c.colour));  // the arrowhead in the same colour
  }
}

/// How many pixels of the rectangle (world points) differ from `colour` by more than the tolerance.
int pixelsOtherThan(const QImage& image, const QRectF& world, const QColor& colour) {
  int count = 0;
  // Steps of 0.5 visit each device pixel once at scale 2, the default of `at`; another scale would
  // skip pixels or count them twice. The bottom and right edges are left out.
  for (double y = world.top(); y < world.bottom(); y += 0.5)
    for (double x = world.left(); x < world.right(); x += 0.5)
      if (!near(at(image, x, y), colour, 8)) ++count;
  return count;
}

TEST(EdgeRendererPixels, LabelsSitOnPillsThatHideTheLine) {
  const Pair pair;
  const Edge edge = makeEdge(pair.child, pair.parent, EdgeKind::childOf, "Wq");
  const SceneGraph graph({pair.child, pair.parent}, {edge});
  const Theme theme = lightTheme();
  const QColor canvas = Palette::canvas(false);
  const Size pill = EdgeLabelLayout("Wq").pillSize();
  // The line runs from 72 to 328, so its middle, and the pill's, is x = 200.
  const QRectF box(200 - pill.width / 2, -pill.height / 2, pill.width, pill.height);
  const QRectF text = box.adjusted(4, 2, -4, -2);
  for (const bool selected : {false, true}) {
    SCOPED_TRACE(selected ? "selected" : "plain");
    const QImage image = rendered(graph, [&](RenderFrame& f) {
      if (selected) f.selectedEdges = {edge.id};
    });
    // The pill's margin covers the line; the line shows beyond the pill.
    EXPECT_TRUE(near(at(image, box.left() + 1.5, 0), canvas));
    // Three points left of the pill the line must be visible again, which shows that the pill, and
    // not a missing line, gave the canvas colour inside.
    EXPECT_FALSE(near(at(image, box.left() - 3, 0), canvas));
    // The text is drawn in the look's colour: its darkest pixel is that colour.
    const QColor ink = selected ? theme.accent : blend(theme.secondary, canvas);
    // Glyph edges are blended with the pill, so not every text pixel has the ink colour; one that
    // matches closely is enough, and the search ends there.
    bool found = false;
    for (double y = text.top(); y < text.bottom() && !found; y += 0.5)
      for (double x = text.left(); x < text.right() && !found; x += 0.5) found = near(at(image, x, y), ink, 6);
    EXPECT_TRUE(found);
    EXPECT_GT(pixelsOtherThan(image, text, canvas), 20);
  }
  // While the label is edited in place neither the label nor its pill is drawn.
  const QImage editing = rendered(graph, [&](RenderFrame& f) { f.editingEdge = edge.id; });
  // The checked strip starts at the top of the text and ends 3 points above the line's middle, so
  // the line itself, now uncovered, is not counted.
  EXPECT_EQ(pixelsOtherThan(editing, text.adjusted(0, 0, 0, -pill.height / 2 - 1), canvas), 0);
  EXPECT_FALSE(near(at(editing, box.left() + 1.5, 0), canvas));
}

TEST(EdgeRendererPixels, LabelTextIsLeftOutBelowFourPoints) {
  const Node a = makeNode(1, {0, 0}), b = makeNode(2, {1000, 0});
  const SceneGraph graph({a, b}, {makeEdge(a, b, EdgeKind::childOf, "WWWW")});
  const Size pill = EdgeLabelLayout("WWWW").pillSize();
  // The label's text is 11 points, so it measures 3.85 at zoom 0.35 and 4.07 at 0.37, on either
  // side of the limit of 4.
  for (const double zoom : {0.35, 0.37}) {
    SCOPED_TRACE(zoom);
    QImage image(1600, 1200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    RenderFrame frame = frameOf(graph, zoom);
    frame.showsGrid = false;
    // Moves the camera from the origin, where frameOf puts it, to the middle of the connection, so
    // the pill is centred at view (400, 300).
    frame.camera = Camera(Point{500, 0}, zoom);
    QPainter painter(&image);
    painter.scale(2, 2);
    PainterRenderer().render(frame, painter);
    painter.end();
    // The text area of the pill centred on the view's middle, in device pixels.
    const double w = zoom * (pill.width - 8), h = zoom * (pill.height - 4);
    int inked = 0;
    for (int y = static_cast<int>(2 * (300 - h / 2)); y < 2 * (300 + h / 2); ++y)
      for (int x = static_cast<int>(2 * (400 - w / 2)); x < 2 * (400 + w / 2); ++x)
        if (!near(image.pixelColor(x, y), Palette::canvas(false), 8)) ++inked;
    if (zoom < 4.0 / 11) {
      // The line passes through this area too, so a count of 0 also shows that the pill still
      // hides it when its text is left out.
      EXPECT_EQ(inked, 0);
    } else {
      EXPECT_GT(inked, 0);
    }
  }
}

TEST(EdgeRendererPixels, ThePreviewDrawsAGhostOrARingAndAnAccentLine) {
  const Pair pair;
  const SceneGraph graph({pair.child, pair.parent}, {});
  const Theme theme = lightTheme();
  const QColor canvas = Palette::canvas(false);
  // To empty canvas: a translucent ghost of the source's shape under the pointer at (250, 0).
  const QImage ghost = rendered(graph, [&](RenderFrame& f) {
    // The ghost is 144 wide around x = 250, from 178 to 322, so it ends short of the parent's edge
    // at 328 and the samples do not mix the two.
    f.connectPreview = ConnectPreview{pair.child.id, Point{250, 0}, std::nullopt, EdgeKind::childOf};
  });
  QColor fill = Palette::nodeFill(false);
  fill.setAlphaF(0.35f);
  // The point (250, 30) lies inside the ghost, clear of its outline and of the line, so it shows
  // the translucent fill over bare canvas.
  EXPECT_TRUE(near(at(ghost, 250, 30), blend(fill, canvas)));
  EXPECT_TRUE(near(at(ghost, 130, 0), theme.accent));       // the line, 2.5 wide
  EXPECT_TRUE(near(at(ghost, 130, 0.5), theme.accent));
  EXPECT_TRUE(near(at(ghost, 170, 2.5), theme.accent));     // the arrowhead at the pointer end (178, 0)
  EXPECT_TRUE(near(at(ghost, 80, 2.5), canvas));            // none at the source
  // Over a node: the accent ring 4.25 outside its outline, 2.5 wide.
  const QImage ring = rendered(graph, [&](RenderFrame& f) {
    f.connectPreview = ConnectPreview{pair.child.id, Point{400, 0}, pair.parent.id, EdgeKind::relatesTo};
  });
  EXPECT_TRUE(near(at(ring, 400, 48 + 4.25), theme.accent));
  // The ring reaches from 3 to 5.5 outside the outline, so 6 is already canvas.
  EXPECT_TRUE(near(at(ring, 400, 48 + 6), canvas));
  EXPECT_TRUE(near(at(ring, 74, 0), theme.accent));  // a relates-to preview: dashed from the source,
  EXPECT_TRUE(near(at(ring, 80, 0), canvas));        // 6 on (with round caps) then 4 off
  EXPECT_TRUE(near(at(ring, 318, 2.5), canvas));       // no arrowhead
}


// The renderer asks an index for the connections near the view. Brought up to date change by
// change, it must plan exactly what a renderer given the same canvas built afresh plans, and what
// the view's own index (handed in with the frame) plans, for a table of views.
TEST(EdgeRendererPlan, PlansFromTheIndexEqualThoseOfACanvasBuiltAfresh) {
  std::vector<Node> nodes;
  std::vector<Edge> edges;
  // A grid of 12 columns and 10 rows: x runs from −1200 to 1000 and y from −700 to 650. The
  // division i / 12 is between integers and gives the row.
  for (int i = 0; i < 120; ++i) nodes.push_back(makeNode(i + 1, {200.0 * (i % 12) - 1200, 150.0 * (i / 12) - 700}));
  // Each node becomes a child of its left neighbour, or of the node above in the first column,
  // which makes one tree. Every fifth node also relates to its mirror image 119 − i, which gives
  // long lines across the canvas.
  for (int i = 1; i < 120; ++i) {
    edges.push_back(makeEdge(nodes[i], nodes[i % 12 == 0 ? i - 12 : i - 1], EdgeKind::childOf, i % 9 ? "" : "of"));
    if (i % 5 == 0) edges.push_back(makeEdge(nodes[i], nodes[119 - i], EdgeKind::relatesTo, i % 10 ? "" : "see"));
  }
  SceneGraph graph(nodes, edges);
  // This renderer plans once before the edits, so whatever it remembers dates from the old graph
  // and has to be brought up to date by the later calls.
  EdgeRenderer kept;
  (void)kept.planEdges(frameOf(graph));
  // Moves near and far, a deletion, a new node connected across the canvas, new labels.
  graph.apply(GraphOperation::setGeometry(nodes[5].id, nodes[5].geometry, {{3000, 2000}, 1}));
  graph.apply(GraphOperation::setGeometry(nodes[50].id, nodes[50].geometry, {{10, 20}, 2}));
  // The connections go before their node, so that none is left naming a node that no longer
  // exists.
  for (const Edge& edge : graph.edgesTouching(nodes[119].id)) graph.apply(GraphOperation::deleteEdge(edge));
  graph.apply(GraphOperation::deleteNode(nodes[119]));
  const Node added = makeNode(500, {-2000, 1500});
  graph.apply(GraphOperation::insertNode(added));
  graph.apply(GraphOperation::insertEdge(makeEdge(added, nodes[60], EdgeKind::relatesTo, "across")));
  for (const Edge& edge : graph.edgesTouching(nodes[30].id))
    graph.apply(GraphOperation::setEdgeLabel(edge.id, edge.label, "now labelled"));
  std::vector<Node> nowNodes;
  std::vector<Edge> nowEdges;
  for (const auto& [id, node] : graph.nodes()) nowNodes.push_back(node);
  for (const auto& [id, edge] : graph.edges()) nowEdges.push_back(edge);
  // Built from copies with the same ids, so selections and drags mean the same in both graphs, but
  // without any history of edits.
  const SceneGraph afresh(nowNodes, nowEdges);
  SceneIndex viewIndex;
  // Comes after the last edit; the index would otherwise describe an older canvas than the one the
  // frame shows.
  viewIndex.update(graph);

  // The graphs and indexes may list connections in different orders, which does not matter here.
  // Sorting by look and then by coordinates leaves only differences in what is drawn.
  const auto sorted = [](Flat flat) {
    const auto lineLess = [](const auto& a, const auto& b) {
      return std::tuple(a.first, a.second.x1(), a.second.y1(), a.second.x2(), a.second.y2()) <
             std::tuple(b.first, b.second.x1(), b.second.y1(), b.second.x2(), b.second.y2());
    };
    std::sort(flat.solid.begin(), flat.solid.end(), lineLess);
    std::sort(flat.dashed.begin(), flat.dashed.end(), lineLess);
    std::sort(flat.arrows.begin(), flat.arrows.end(), [](const auto& a, const auto& b) {
      return std::tuple(a.first, a.second.x(), a.second.y()) < std::tuple(b.first, b.second.x(), b.second.y());
    });
    return flat;
  };
  const auto pillsOf = [](std::vector<EdgeRenderer::Pill> pills) {
    std::vector<std::tuple<double, double, std::string>> out;
    for (const auto& pill : pills) out.emplace_back(pill.centre.x(), pill.centre.y(), pill.layout.text);
    std::sort(out.begin(), out.end());
    return out;
  };
  struct View {
    const char* name;
    Point centre;
    double zoom;
    bool dragging;
  };
  const View views[] = {
      {"the whole canvas", {0, 0}, 0.2, false},     {"the middle, close", {0, 0}, 1.5, false},
      {"the moved node far out", {3000, 2000}, 1, false}, {"an empty stretch", {-8000, 0}, 1, false},
      {"far zoom", {0, 0}, 0.1, false},             {"dragging nodes near the view", {0, 0}, 0.8, true},
  };
  for (const View& view : views) {
    SCOPED_TRACE(view.name);
    RenderFrame expectedFrame = frameOf(afresh, view.zoom);
    expectedFrame.camera = Camera(view.centre, view.zoom);
    // Node 40 starts at (−400, −250), inside the 1000 units that zoom 0.8 shows, and is dragged to
    // (−700, −130), outside them. Its position in the index is then no guide to where its lines
    // run.
    if (view.dragging) expectedFrame.dragPreview = DragPreview{{nodes[40].id, nodes[41].id, added.id}, Point{-300, 120}};
    expectedFrame.selectedEdges = {nowEdges[3].id};
    // Copying the frame keeps camera, selection and drag identical, so the graph and the index are
    // the only things that differ.
    RenderFrame keptFrame = expectedFrame;
    keptFrame.scene = &graph;
    RenderFrame viewFrame = keptFrame;
    viewFrame.index = &viewIndex;

    // New for each view, while `kept` goes from view to view and also has to cope with the camera
    // jumping.
    EdgeRenderer fresh, throughView;
    const Flat expected = sorted(flatten(fresh.planEdges(expectedFrame)));
    for (auto [renderer, frame] : {std::pair{&kept, &keptFrame}, std::pair{&throughView, &viewFrame}}) {
      const Flat actual = sorted(flatten(renderer->planEdges(*frame)));
      EXPECT_EQ(actual.solid, expected.solid);
      EXPECT_EQ(actual.dashed, expected.dashed);
      EXPECT_EQ(actual.arrows, expected.arrows);
      // Labels are compared as well, as they are planned by a separate call and can show where the
      // line does not.
      EXPECT_EQ(pillsOf(renderer->planLabels(*frame)), pillsOf(fresh.planLabels(expectedFrame)));
    }
  }
}

}  // namespace
}  // namespace quillmere
