// Scripted pointer sequences on the standard canvas and the transactions (or refusals) they make.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "InteractionFixtures.hpp"

using namespace quillmere;
using namespace quillmere::testing;

namespace {

const PointerModifiers none{};
const PointerModifiers shift = PointerModifiers::shift;
const PointerModifiers option = PointerModifiers::option;

// Reads the standard layout afresh, so it gives a node's starting place and doesn't follow a move.
// Node numbers must be 1 to 5, while the list starts at 0.
Point centreOf(int node) { return standardNodes()[static_cast<std::size_t>(node - 1)].geometry.position; }
Point edgePoint(int edge) { return edge == 1 ? onEdge1 : onEdge2; }

// Builds a selection the way a person would: shift clicks on each node and connection.
void shiftSelect(Canvas& canvas, std::initializer_list<int> nodes, std::initializer_list<int> edges) {
  // Shift clicks toggle, so the result depends on starting with nothing selected. For the same
  // reason a number listed twice would end up unselected.
  canvas.interaction.select({});
  for (int n : nodes) {
    canvas.down(centreOf(n), shift);
    canvas.up(centreOf(n), shift);
  }
  for (int e : edges) {
    canvas.down(edgePoint(e), shift);
    canvas.up(edgePoint(e), shift);
  }
  // Checks that the clicks hit what they were aimed at. A failed ASSERT returns from this helper
  // and not from the calling test, which goes on with the failure recorded.
  ASSERT_EQ(canvas.interaction.selection().size(), nodes.size());
  ASSERT_EQ(canvas.interaction.selectedEdges().size(), edges.size());
}

}  // namespace

// A click is a press and a release at one point. On one of several selected nodes it narrows the
// selection to that node, but the press alone has to leave the group whole, because the same press
// may begin a drag of all of them.
TEST(PointerGestures, ClickSelection) {
  struct Row {
    const char* name;
    std::initializer_list<int> nodesBefore, edgesBefore;
    Point at;
    PointerModifiers modifiers;
    std::initializer_list<int> nodesAfter, edgesAfter;
  };
  const Row rows[] = {
      {"plain click on an unselected node selects only it", {1, 2}, {1}, centreOf(3), none, {3}, {}},
      {"plain click on one of several selected nodes keeps only it", {1, 2}, {}, centreOf(1), none, {1}, {}},
      {"shift click adds an unselected node and keeps connections", {1}, {1}, centreOf(3), shift, {1, 3}, {1}},
      {"shift click removes a selected node", {1, 3}, {}, centreOf(3), shift, {1}, {}},
      {"click on empty canvas clears both selections", {1}, {1}, emptySpot, none, {}, {}},
      {"shift click on empty canvas keeps both selections", {1}, {1}, emptySpot, shift, {1}, {1}},
      {"click on a connection selects only it", {1}, {2}, onEdge1, none, {}, {1}},
      {"shift click on a connection adds it and keeps the nodes", {1}, {2}, onEdge1, shift, {1}, {1, 2}},
      {"shift click on a selected connection removes it", {1}, {1, 2}, onEdge1, shift, {1}, {2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Canvas canvas;
    shiftSelect(canvas, row.nodesBefore, row.edgesBefore);
    EXPECT_FALSE(canvas.down(row.at, row.modifiers).has_value());
    EXPECT_FALSE(canvas.up(row.at, row.modifiers).has_value());
    EXPECT_EQ(canvas.interaction.selection(), nodeIDs(row.nodesAfter));
    EXPECT_EQ(canvas.interaction.selectedEdges(), edgeIDs(row.edgesAfter));
    EXPECT_FALSE(canvas.interaction.isGesturing());
    EXPECT_EQ(canvas.allocations, 0);
  }
}

// The node joins before the release, and a shift drag relies on this to move the extended
// selection.
TEST(PointerGestures, ShiftPressAddsAtOnce) {
  Canvas canvas;
  canvas.interaction.select(nodeIDs({1}));
  canvas.down(centreOf(3), shift);
  EXPECT_EQ(canvas.interaction.selection(), nodeIDs({1, 3}));
}

// The threshold is 3 view points, and 3 itself counts. Travel in view points is world travel times
// zoom: 1.5 world units at zoom 2 are 3 and start a drag, while 3 units at zoom 0.5 are 1.5 and
// start nothing. The press decides what starts: a node drags, empty canvas draws a marquee, and
// empty canvas with option zooms.
TEST(PointerGestures, DragThresholdIsMeasuredInViewPoints) {
  enum class Outcome { nothing, drag, marquee, zoom };
  struct Row {
    const char* name;
    Point press;
    PointerModifiers modifiers;
    double zoom;
    double worldTravel;
    Outcome outcome;
  };
  const Row rows[] = {
      {"node press, 2.9 points", centreOf(1), none, 1, 2.9, Outcome::nothing},
      {"node press, 3 points", centreOf(1), none, 1, 3, Outcome::drag},
      {"empty press, 2.9 points", emptySpot, none, 1, 2.9, Outcome::nothing},
      {"empty press, 3 points", emptySpot, none, 1, 3, Outcome::marquee},
      {"option empty press, 2.9 points", emptySpot, option, 1, 2.9, Outcome::nothing},
      {"option empty press, 3 points", emptySpot, option, 1, 3, Outcome::zoom},
      {"zoomed in twice, 1.5 world units are 3 points", centreOf(1), none, 2, 1.5, Outcome::drag},
      {"zoomed out, 3 world units are 1.5 points", centreOf(1), none, 0.5, 3, Outcome::nothing},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Canvas canvas;
    canvas.zoom = row.zoom;
    canvas.down(row.press, row.modifiers);
    canvas.drag({row.press.x + row.worldTravel, row.press.y}, row.modifiers);
    EXPECT_EQ(canvas.interaction.dragPreview().has_value(), row.outcome == Outcome::drag);
    EXPECT_EQ(canvas.interaction.marquee().has_value(), row.outcome == Outcome::marquee);
    // The anchor is tested instead of a zoom step because the travel here is sideways, which gives
    // no step.
    EXPECT_EQ(canvas.interaction.zoomAnchor().has_value(), row.outcome == Outcome::zoom);
    // The press alone opens the gesture, so this holds below the threshold as well.
    EXPECT_TRUE(canvas.interaction.isGesturing());
  }
}

TEST(PointerGestures, DragMovesTheWholeSelection) {
  Canvas canvas;
  canvas.interaction.select(nodeIDs({1, 2, 3}));
  canvas.down(centreOf(1));
  canvas.drag({10, 5});
  // The offset is measured from the press, not added up per event: after (10, 5) and (25, 8) it is
  // (25, 8), not (35, 13).
  canvas.drag({25, 8});
  ASSERT_TRUE(canvas.interaction.dragPreview().has_value());
  EXPECT_EQ(*canvas.interaction.dragPreview(), (DragPreview{nodeIDs({1, 2, 3}), {25, 8}}));

  // Released beyond the last drag event: the release point counts.
  std::optional<Transaction> move = canvas.up({40, 10});
  ASSERT_TRUE(move.has_value());
  // A moved node gets its geometry from old to new, and the user-placed mark if that was still
  // false. n2 starts with the mark, so three nodes give five operations. The comparison also
  // depends on their order, which follows the node numbers.
  const std::vector<GraphOperation> expected = {
      GraphOperation::setGeometry(nid(1), {{0, 0}, 1}, {{40, 10}, 1}),
      GraphOperation::setUserPlaced(nid(1), false, true),
      GraphOperation::setGeometry(nid(2), {{300, 0}, 1}, {{340, 10}, 1}),  // already user-placed
      GraphOperation::setGeometry(nid(3), {{600, 0}, 1}, {{640, 10}, 1}),
      GraphOperation::setUserPlaced(nid(3), false, true),
  };
  EXPECT_EQ(move->operations, expected);
  EXPECT_EQ(move->label, "Move 3 Nodes");
  EXPECT_EQ(move->origin, ChangeOrigin::user);
  EXPECT_FALSE(canvas.interaction.isGesturing());
  EXPECT_EQ(canvas.interaction.selection(), nodeIDs({1, 2, 3}));
  canvas.commit(*move);
  EXPECT_EQ(canvas.graph.nodes().at(nid(3)).geometry.position, (Point{640, 10}));
}

// The label counts the nodes that move. Pressing a node outside the selection selects it alone
// first, so {2, 3} with a press on n1 moves n1; with shift, n1 joins {2} and two nodes move.
TEST(PointerGestures, MoveOutcomes) {
  struct Row {
    const char* name;
    std::initializer_list<int> selected;
    int pressed;
    PointerModifiers modifiers;
    Point release;  // relative to the pressed node's centre
    std::string label;
  };
  const Row rows[] = {
      {"a single node", {}, 1, none, {5, 0}, "Move Node"},
      {"a pressed node outside the selection moves alone", {2, 3}, 1, none, {5, 0}, "Move Node"},
      {"a shift drag moves the extended selection", {2}, 1, shift, {5, 0}, "Move 2 Nodes"},
      {"released at the press point", {1, 2}, 1, none, {0, 0}, "(none)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Canvas canvas;
    canvas.interaction.select(nodeIDs(row.selected));
    Point start = centreOf(row.pressed);
    Point end{start.x + row.release.x, start.y + row.release.y};
    // The detour by 50 in both directions passes the threshold first. Returning to the press point
    // is then still a drag, but its total offset is zero, and that makes no transaction.
    std::optional<Transaction> move = canvas.stroke(start, {{start.x + 50, start.y + 50}, end}, row.modifiers);
    EXPECT_EQ(labelOf(move), row.label);
    EXPECT_FALSE(canvas.interaction.isGesturing());
  }
}

// moveTransaction is static and needs no gesture. Ids the graph doesn't have are skipped and left
// out of the count: {99, 2} gives Move Node, and {99} alone gives nothing, as does a zero offset.
TEST(PointerGestures, MoveTransactionSkipsVanishedNodes) {
  Canvas canvas;
  EXPECT_FALSE(CanvasInteraction::moveTransaction({nid(99)}, {5, 5}, canvas.graph).has_value());
  std::optional<Transaction> move = CanvasInteraction::moveTransaction({nid(99), nid(2)}, {5, 5}, canvas.graph);
  ASSERT_TRUE(move.has_value());
  EXPECT_EQ(move->label, "Move Node");
  EXPECT_FALSE(CanvasInteraction::moveTransaction(nodeIDs({1}), {0, 0}, canvas.graph).has_value());
}

// The press already replaced {2} by {1}, so cancelling has to go back to the selection from before
// the press. The gesture is then over, and the release that still arrives does nothing.
TEST(PointerGestures, CancelledDragRestoresTheSelectionOfThePress) {
  Canvas canvas;
  canvas.interaction.select(nodeIDs({2}));
  canvas.down(centreOf(1));
  canvas.drag({30, 30});
  ASSERT_EQ(canvas.interaction.selection(), nodeIDs({1}));
  canvas.interaction.cancel();
  EXPECT_EQ(canvas.interaction.selection(), nodeIDs({2}));
  EXPECT_FALSE(canvas.interaction.dragPreview().has_value());
  EXPECT_FALSE(canvas.interaction.isGesturing());
  EXPECT_FALSE(canvas.up({30, 30}).has_value());
}

// A connection drag starts at a dot, (72, 0) on n1's right edge. For childOf the node at the
// release becomes the source and the dragged one the target, so n1 onto n3 gives 3 to 1; with
// option, relatesTo runs the way of the drag, 1 to 3. n2 is already a child of n1 by e1, so
// dragging n2 onto n1 would close a circle and is refused.
TEST(PointerGestures, ConnectOutcomes) {
  constexpr int newNode = 0;
  struct Row {
    const char* name;
    Point press;
    Point release;
    PointerModifiers modifiers;
    std::string label;
    int source = -1, target = -1;  // of the inserted connection; -1 when none is expected
    EdgeKind kind = EdgeKind::childOf;
    bool refused = false;
    NodeShape newShape = NodeShape::roundedRect;
  };
  const Row rows[] = {
      {"onto another node makes it a child", n1RightDot, centreOf(3), none, "Connect", 3, 1},
      {"with option onto another node relates to it", n1RightDot, centreOf(3), option, "Connect", 1, 3,
       EdgeKind::relatesTo},
      {"onto empty canvas adds a child node", n1RightDot, {150, -200}, none, "Add Connected Node", newNode, 1},
      {"with option onto empty canvas adds a related node", n1RightDot, {150, -200}, option, "Add Connected Node", 1,
       newNode, EdgeKind::relatesTo},
      {"onto its own source adds a node", n1RightDot, {-20, 10}, none, "Add Connected Node", newNode, 1},
      {"from a circle adds a circle", {348, 300}, {500, 450}, none, "Add Connected Node", newNode, 5,
       EdgeKind::childOf, false, NodeShape::circle},
      {"within 3 view points of the dot creates nothing", n1RightDot, {74.9, 0}, none, "(none)"},
      {"onto an existing child by the same kind is refused", n1RightDot, centreOf(2), none, "(none)", -1, -1,
       EdgeKind::childOf, true},
      {"onto an ancestor is refused", {228, 0}, centreOf(1), none, "(none)", -1, -1, EdgeKind::childOf, true},
      {"relating onto an existing child is allowed", n1RightDot, centreOf(2), option, "Connect", 1, 2,
       EdgeKind::relatesTo},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Canvas canvas;
    canvas.interaction.select(nodeIDs({3}));
    EXPECT_FALSE(canvas.down(row.press, row.modifiers).has_value());
    // The preview is there from the press, without waiting for the threshold. The threshold
    // matters at the release: 74.9 is 2.9 points from the dot at 72, so nothing is made.
    ASSERT_TRUE(canvas.interaction.connectPreview().has_value());
    canvas.drag(row.release, row.modifiers);
    std::optional<Transaction> result = canvas.up(row.release, row.modifiers);
    EXPECT_EQ(labelOf(result), row.label);
    // An empty result has two meanings, and this flag tells them apart: a release too near the dot
    // is no refusal, a forbidden connection is.
    EXPECT_EQ(canvas.interaction.lastActionRefused(), row.refused);
    EXPECT_FALSE(canvas.interaction.isGesturing());
    const bool addsNode = row.label == "Add Connected Node";
    EXPECT_EQ(canvas.allocations, addsNode ? 1 : 0);
    if (!result) {
      EXPECT_EQ(canvas.interaction.selection(), nodeIDs({3}));
      continue;
    }
    EXPECT_EQ(result->origin, ChangeOrigin::user);
    // The connection comes last because it names the new node, which has to be inserted before it.
    const GraphOperation::InsertEdge* inserted = result->operations.back().as<GraphOperation::InsertEdge>();
    ASSERT_NE(inserted, nullptr);
    std::optional<NodeID> created;
    if (addsNode) {
      ASSERT_EQ(kinds(*result), (std::vector{GraphOperation::Kind::insertNode, GraphOperation::Kind::insertEdge}));
      const Node& node = result->operations[0].as<GraphOperation::InsertNode>()->node;
      created = node.id;
      EXPECT_EQ(node.shape, row.newShape);
      EXPECT_EQ(node.geometry, (NodeGeometry{row.release, 1}));
      EXPECT_EQ(node.handle, NodeHandle(100));
      EXPECT_EQ(node.z, 6);
      EXPECT_TRUE(node.userPlaced);
      EXPECT_EQ(node.label, "");
      EXPECT_EQ(node.createdBy, ChangeOrigin::user);
      // The new node is selected and its title opened before the graph contains it. A prune
      // against the old graph would forget both, so the transaction has to be applied before
      // pruning, as commit does.
      EXPECT_EQ(canvas.interaction.selection(), std::set<NodeID>{node.id});
      EXPECT_EQ(canvas.interaction.editing(), node.id);
      EXPECT_EQ(canvas.interaction.editingField(), LabelRole::title);
    } else {
      ASSERT_EQ(kinds(*result), (std::vector{GraphOperation::Kind::insertEdge}));
      EXPECT_EQ(canvas.interaction.selection(), nodeIDs({3}));
    }
    auto expectedEnd = [&](int n) { return n == newNode ? *created : nid(n); };
    EXPECT_EQ(inserted->edge.source, expectedEnd(row.source));
    EXPECT_EQ(inserted->edge.target, expectedEnd(row.target));
    EXPECT_EQ(inserted->edge.kind, row.kind);
    EXPECT_EQ(inserted->edge.label, "");
    canvas.commit(*result);
  }
}

// The preview holds the source, the pointer's place, the target and the kind. updateModifiers
// changes the kind while the pointer rests, so the preview keeps matching what a release would
// make.
TEST(PointerGestures, ConnectPreviewFollowsPointerAndOption) {
  Canvas canvas;
  canvas.down(n1RightDot);
  canvas.drag(centreOf(3));
  EXPECT_EQ(canvas.interaction.connectPreview(), (ConnectPreview{nid(1), centreOf(3), nid(3), EdgeKind::childOf}));
  canvas.interaction.updateModifiers(option);
  EXPECT_EQ(canvas.interaction.connectPreview()->kind, EdgeKind::relatesTo);
  canvas.interaction.updateModifiers(none);
  EXPECT_EQ(canvas.interaction.connectPreview()->kind, EdgeKind::childOf);
  canvas.drag({-10, 0});  // back over the source: no target
  EXPECT_EQ(canvas.interaction.connectPreview()->target, std::nullopt);
  canvas.interaction.cancel();
  EXPECT_FALSE(canvas.interaction.connectPreview().has_value());
  EXPECT_EQ(canvas.allocations, 0);
}

TEST(PointerGestures, ConnectionFromAVanishedSourceMakesNothing) {
  Canvas canvas;
  canvas.down(n1RightDot);
  SceneGraph without = canvas.graph.applying({GraphOperation::deleteEdge(canvas.graph.edges().at(eid(1))),
                                              GraphOperation::deleteNode(canvas.graph.nodes().at(nid(1)))});
  // Assigned without commit, so prune isn't run and the gesture goes on with n1 as its source. The
  // release then finds no source: it takes no handle and reports no refusal.
  canvas.graph = without;
  EXPECT_FALSE(canvas.up({150, -200}).has_value());
  EXPECT_FALSE(canvas.interaction.lastActionRefused());
  EXPECT_EQ(canvas.allocations, 0);
}

// A node is selected when the marquee touches its shape; it needn't be enclosed. n2 begins at x =
// 228, so a marquee ending at 240 takes it. The circle row comes nearest to n5's centre (300, 300)
// at (340, 262), about 55 away against a radius of 48, so it misses although it lies within the
// bounds.
TEST(PointerGestures, MarqueeSelectsByShape) {
  struct Row {
    const char* name;
    Point from, to;
    PointerModifiers modifiers;
    std::initializer_list<int> selectedBefore;
    std::initializer_list<int> selectedAfter;
  };
  const Row rows[] = {
      {"spanning two rectangles", {-100, -100}, {240, 20}, none, {3}, {1, 2}},
      {"inside a rounded rectangle's corner", {80, 60}, {60, 40}, none, {}, {1}},
      {"inside a diamond's bounds but off its shape", {90, 250}, {60, 240}, none, {}, {}},
      {"inside a circle's bounds but off its shape", {346, 256}, {340, 262}, none, {}, {}},
      {"additive keeps the selection before", {-100, -100}, {-60, 20}, shift, {3}, {1, 3}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Canvas canvas;
    canvas.interaction.select(nodeIDs(row.selectedBefore));
    canvas.down(row.from, row.modifiers);
    canvas.drag(row.to, row.modifiers);
    // The selection is live during the drag; the release leaves it as it is and makes no
    // transaction, since selecting doesn't change the graph.
    EXPECT_EQ(canvas.interaction.selection(), nodeIDs(row.selectedAfter));
    EXPECT_FALSE(canvas.up(row.to, row.modifiers).has_value());
    EXPECT_EQ(canvas.interaction.selection(), nodeIDs(row.selectedAfter));
  }
}

// A drag event starts over from the press point, so shrinking the marquee lets go of nodes. From
// (-100, -100) to (10, 20) it is 110 wide and 120 high and no longer reaches n2 at x = 228.
TEST(PointerGestures, MarqueeIsRecomputedFromItsStart) {
  Canvas canvas;
  canvas.down({-100, -100});
  canvas.drag({240, 20});
  EXPECT_EQ(canvas.interaction.selection(), nodeIDs({1, 2}));
  canvas.drag({10, 20});
  EXPECT_EQ(canvas.interaction.marquee(), (Rect{-100, -100, 110, 120}));
  EXPECT_EQ(canvas.interaction.selection(), nodeIDs({1}));
}

TEST(PointerGestures, MarqueeClearsConnectionsUnlessAdditiveAndCancelRestores) {
  for (PointerModifiers modifiers : {none, shift}) {
    SCOPED_TRACE(modifiers.rawValue);
    Canvas canvas;
    canvas.interaction.select(nodeIDs({3}));
    canvas.down(onEdge2, shift);
    canvas.up(onEdge2, shift);
    canvas.down({-100, -100}, modifiers);
    canvas.drag({-60, 20}, modifiers);
    EXPECT_EQ(canvas.interaction.selectedEdges().empty(), modifiers == none);
    canvas.interaction.cancel();
    EXPECT_EQ(canvas.interaction.selection(), nodeIDs({3}));
    EXPECT_FALSE(canvas.interaction.marquee().has_value());
  }
}

// The drag goes left and down. The origin is the smaller value on each axis, (4, 20), and the
// sizes 10 - 4 = 6 and 30 - 20 = 10 stay positive.
TEST(PointerGestures, MarqueeRectangleIsNormalised) {
  Canvas canvas(std::vector<Node>{}, {});
  canvas.down({10, 20});
  canvas.drag({4, 30});
  EXPECT_EQ(canvas.interaction.marquee(), (Rect{4, 20, 6, 10}));
}

// Vertical travel sets the factor as an exponential: 100 view points up give exp(0.8), about 2.23,
// and 100 down give exp(-0.8), about 0.45, so the exponent is 0.008 per point. The two multiply to
// 1, so the same way back undoes a zoom. World y grows downward, which is why a falling y zooms
// in.
TEST(PointerGestures, ZoomDrag) {
  struct Row {
    const char* name;
    Point to;
    std::optional<double> factor;
  };
  const Row rows[] = {
      {"up 100 points zooms in", {150, 50}, std::exp(0.8)},
      {"down 100 points zooms out", {150, 250}, std::exp(-0.8)},
      {"sideways gives no step", {250, 150}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Canvas canvas;
    canvas.down(emptySpot, option);
    // Ten points up pass the threshold and start the zoom; the next drag returns to the height of
    // the press. Both steps are taken and dropped, so the step checked below belongs to the last
    // drag alone.
    canvas.drag({150, 140}, option);
    canvas.interaction.takeZoomStep();  // the first steps of the drag
    canvas.drag({150, 150}, option);
    canvas.interaction.takeZoomStep();
    canvas.drag(row.to, option);
    std::optional<ZoomStep> step = canvas.interaction.takeZoomStep();
    EXPECT_EQ(canvas.interaction.zoomAnchor(), emptySpot);
    ASSERT_EQ(step.has_value(), row.factor.has_value());
    if (step) {
      EXPECT_NEAR(step->factor, *row.factor, 1e-12);
      EXPECT_EQ(step->anchor, emptySpot);
    }
    EXPECT_FALSE(canvas.interaction.takeZoomStep().has_value());
    EXPECT_FALSE(canvas.up(row.to, option).has_value());
    EXPECT_FALSE(canvas.interaction.zoomAnchor().has_value());
    EXPECT_EQ(canvas.interaction.selection(), std::set<NodeID>{});
  }
}

// The first stroke leaves its step untaken. If that step outlived the next press, the sideways
// drag, which adds none of its own, would hand out a factor of about 2.23 from a zoom that is
// over.
TEST(PointerGestures, ZoomStepNotTakenIsDroppedByTheNextPress) {
  Canvas canvas;
  canvas.down(emptySpot, option);
  canvas.drag({150, 50}, option);
  canvas.up({150, 50}, option);
  canvas.down(emptySpot, option);
  canvas.drag({155, 150}, option);  // sideways past the threshold: zooming, factor 1
  EXPECT_TRUE(canvas.interaction.zoomAnchor().has_value());
  EXPECT_FALSE(canvas.interaction.takeZoomStep().has_value());
}

// With a shape armed, a press places a node wherever it lands, even on n1. The transaction comes
// from the press, so the release after it makes nothing. The tool is good for one node and then
// goes back to select.
TEST(PointerGestures, PlaceToolAddsWithoutHitTesting) {
  Canvas canvas;
  canvas.interaction.arm(NodeShape::diamond);
  EXPECT_EQ(canvas.interaction.tool(), CanvasTool::place(NodeShape::diamond));
  std::optional<Transaction> added = canvas.down(centreOf(1));
  ASSERT_TRUE(added.has_value());
  EXPECT_EQ(added->label, "Add Diamond");
  ASSERT_EQ(kinds(*added), (std::vector{GraphOperation::Kind::insertNode}));
  const Node& node = added->operations[0].as<GraphOperation::InsertNode>()->node;
  EXPECT_EQ(node.shape, NodeShape::diamond);
  EXPECT_EQ(node.geometry, (NodeGeometry{centreOf(1), 1}));
  EXPECT_EQ(node.z, 6);
  EXPECT_TRUE(node.userPlaced);
  EXPECT_EQ(node.handle, NodeHandle(100));
  EXPECT_EQ(canvas.allocations, 1);
  EXPECT_EQ(canvas.interaction.tool(), CanvasTool::select());
  EXPECT_EQ(canvas.interaction.selection(), std::set<NodeID>{node.id});
  EXPECT_EQ(canvas.interaction.editing(), node.id);
  EXPECT_FALSE(canvas.interaction.isGesturing());
  EXPECT_FALSE(canvas.up(centreOf(1)).has_value());
  canvas.commit(*added);
}

// A double click arrives as a whole click and then a press with a click count of 2, and the node
// is made on that second press. One handle in total shows that the first click adds nothing. New
// nodes go to z 6 on the standard canvas and to 1 on an empty one.
TEST(PointerGestures, DoubleClickOnEmptyCanvasAddsANode) {
  struct Row {
    const char* name;
    bool emptyGraph;
    PointerModifiers modifiers;
    std::string label;
    NodeShape shape;
    double z;
  };
  const Row rows[] = {
      {"a rectangle above the highest node", false, none, "Add Rectangle", NodeShape::roundedRect, 6},
      {"a circle with option", false, option, "Add Circle", NodeShape::circle, 6},
      {"z 1 on an empty canvas", true, none, "Add Rectangle", NodeShape::roundedRect, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Canvas canvas = row.emptyGraph ? Canvas(std::vector<Node>{}, {}) : Canvas();
    canvas.interaction.selectOnly(eid(1));
    canvas.down(emptySpot, row.modifiers);
    canvas.up(emptySpot, row.modifiers);
    std::optional<Transaction> added = canvas.down(emptySpot, row.modifiers, 2);
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->label, row.label);
    const Node& node = added->operations.at(0).as<GraphOperation::InsertNode>()->node;
    EXPECT_EQ(node.shape, row.shape);
    EXPECT_EQ(node.z, row.z);
    EXPECT_EQ(node.geometry.position, emptySpot);
    EXPECT_EQ(canvas.interaction.selection(), std::set<NodeID>{node.id});
    EXPECT_EQ(canvas.interaction.editing(), node.id);
    EXPECT_EQ(canvas.interaction.editingField(), LabelRole::title);
    EXPECT_EQ(canvas.allocations, 1);
    canvas.up(emptySpot, row.modifiers);
    canvas.commit(*added);
  }
}

// The field depends on how far below the centre the pointer is: more than 8 gives the detail, 8 or
// less the title. At 10 below, n1 opens its detail, but n4, a diamond, still opens its title.
TEST(PointerGestures, DoubleClickEditsTheFieldUnderThePointer) {
  struct Row {
    const char* name;
    Point at;
    int node;
    LabelRole field;
  };
  const Row rows[] = {
      {"rectangle centre edits the title", {0, 0}, 1, LabelRole::title},
      {"10 below a rectangle's centre edits the detail", {0, 10}, 1, LabelRole::detail},
      {"exactly 8 below is still the title", {0, 8}, 1, LabelRole::title},
      {"above the centre is the title", {0, -20}, 1, LabelRole::title},
      {"a diamond always edits the title", {0, 310}, 4, LabelRole::title},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Canvas canvas;
    canvas.interaction.select(nodeIDs({2, 3}));
    // An edit on e1 is left open, so the double click has to replace an edit of the other kind.
    canvas.interaction.beginEditing(eid(1));
    canvas.down(row.at);
    canvas.up(row.at);
    EXPECT_FALSE(canvas.down(row.at, none, 2).has_value());
    EXPECT_FALSE(canvas.interaction.isGesturing());
    EXPECT_EQ(canvas.interaction.selection(), nodeIDs({row.node}));
    EXPECT_EQ(canvas.interaction.editing(), nid(row.node));
    EXPECT_EQ(canvas.interaction.editingEdge(), std::nullopt);
    EXPECT_EQ(canvas.interaction.editingField(), row.field);
    EXPECT_TRUE(canvas.interaction.selectedEdges().empty());
  }
}

TEST(PointerGestures, DoubleClickOnAConnectionEditsItsText) {
  Canvas canvas;
  canvas.interaction.beginEditing(nid(1), LabelRole::detail);
  canvas.down(onEdge2);
  canvas.up(onEdge2);
  canvas.down(onEdge2, none, 2);
  EXPECT_EQ(canvas.interaction.editingEdge(), eid(2));
  EXPECT_EQ(canvas.interaction.editing(), std::nullopt);
  EXPECT_EQ(canvas.interaction.editingField(), LabelRole::title);
  EXPECT_EQ(canvas.interaction.selectedEdges(), edgeIDs({2}));
  EXPECT_TRUE(canvas.interaction.selection().empty());
}

// The selected nodes share one factor, and each resulting scale is held between 0.25 and 4. The
// factor itself runs from 0.25 / largest to 4 / smallest scale, here 0.25 / 4 = 0.0625 to 4 / 1 =
// 4, so it stops where going further would change no node.
TEST(PointerGestures, ResizeOfMixedScales) {
  // n1 scale 1 at the origin, n2 scale 4 far to the right, n3 unselected.
  std::vector<Node> nodes = {shapedNode(1, NodeShape::roundedRect, {0, 0}, 1),
                             shapedNode(2, NodeShape::circle, {1000, 0}, 4),
                             shapedNode(3, NodeShape::roundedRect, {0, 400}, 1)};
  struct Row {
    const char* name;
    std::vector<double> steps;
    double factor;
    std::vector<GraphOperation> operations;
    std::string label;
  };
  // At factor 2, n2 would go from 4 to 8 and is held at 4, so it gets no operation and the label
  // speaks of one node. Steps multiply: 0.25 and then 2 give 0.5. Zero, negative, infinite and NaN
  // steps leave the factor at 1, which makes no transaction.
  const Row rows[] = {
      {"factor 2: the larger node is already at 4", {2}, 2,
       {GraphOperation::setGeometry(nid(1), {{0, 0}, 1}, {{0, 0}, 2})}, "Resize Node"},
      {"factor 0.5 in two steps", {0.25, 2}, 0.5,
       {GraphOperation::setGeometry(nid(1), {{0, 0}, 1}, {{0, 0}, 0.5}),
        GraphOperation::setGeometry(nid(2), {{1000, 0}, 4}, {{1000, 0}, 2})},
       "Resize 2 Nodes"},
      {"the factor stops at 4 / smallest", {100}, 4,
       {GraphOperation::setGeometry(nid(1), {{0, 0}, 1}, {{0, 0}, 4})}, "Resize Node"},
      {"the factor stops at 0.25 / largest", {0.0001}, 0.0625,
       {GraphOperation::setGeometry(nid(1), {{0, 0}, 1}, {{0, 0}, 0.25}),
        GraphOperation::setGeometry(nid(2), {{1000, 0}, 4}, {{1000, 0}, 0.25})},
       "Resize 2 Nodes"},
      {"unusable factors are ignored",
       {0, -2, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}, 1, {}, "(none)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Canvas canvas(nodes, {});
    canvas.interaction.select(nodeIDs({1, 2}));
    ASSERT_TRUE(canvas.interaction.beginResize({0, 0}, canvas.graph));
    for (double step : row.steps) canvas.interaction.resize(step);
    ASSERT_TRUE(canvas.interaction.resizePreview().has_value());
    EXPECT_DOUBLE_EQ(canvas.interaction.resizePreview()->factor, row.factor);
    std::optional<Transaction> result = canvas.interaction.endResize(canvas.graph);
    EXPECT_EQ(labelOf(result), row.label);
    if (result) {
      EXPECT_EQ(result->operations, row.operations);
    }
    EXPECT_FALSE(canvas.interaction.isGesturing());
    EXPECT_FALSE(canvas.interaction.endResize(canvas.graph).has_value());
  }
}

// Pointer events that arrive during a resize neither change its factor nor end it. Cancelling
// drops the preview without a transaction and keeps the selection, which would take a further
// cancel to clear.
TEST(PointerGestures, ResizeSurvivesPointerUpAndEndsOnCancel) {
  Canvas canvas;
  canvas.interaction.select(nodeIDs({1}));
  ASSERT_TRUE(canvas.interaction.beginResize(centreOf(1), canvas.graph));
  canvas.interaction.resize(1.5);
  canvas.drag({40, 40});
  EXPECT_FALSE(canvas.interaction.pointerUp(canvas.event({40, 40}), canvas.graph, canvas.allocator()).has_value());
  EXPECT_EQ(canvas.interaction.resizePreview(), (ResizePreview{nodeIDs({1}), 1.5}));
  canvas.interaction.cancel();
  EXPECT_FALSE(canvas.interaction.resizePreview().has_value());
  EXPECT_FALSE(canvas.interaction.endResize(canvas.graph).has_value());
  EXPECT_EQ(canvas.interaction.selection(), nodeIDs({1}));
}

// beginResize needs a point over a selected node and no gesture in progress. A press that hasn't
// moved is already a gesture, so it blocks the resize.
TEST(PointerGestures, BeginResizeRefusals) {
  Canvas canvas;
  canvas.interaction.select(nodeIDs({1}));
  EXPECT_FALSE(canvas.interaction.beginResize(centreOf(2), canvas.graph)) << "unselected node";
  EXPECT_FALSE(canvas.interaction.beginResize(emptySpot, canvas.graph)) << "empty canvas";
  canvas.down(centreOf(1));
  EXPECT_FALSE(canvas.interaction.beginResize(centreOf(1), canvas.graph)) << "another gesture";
  canvas.up(centreOf(1));

  // A damaged scale would give an empty or meaningless factor range.
  Canvas damaged({shapedNode(1, NodeShape::roundedRect, {0, 0}, 1), shapedNode(2, NodeShape::roundedRect, {400, 0}, 0)},
                 {});
  // Both nodes are selected, and the point is over n1, whose scale is usable: a scale of 0
  // elsewhere in the selection is enough to refuse, as the upper bound would be 4 / 0.
  damaged.interaction.select(nodeIDs({1, 2}));
  EXPECT_FALSE(damaged.interaction.beginResize({0, 0}, damaged.graph));
  EXPECT_FALSE(damaged.interaction.isGesturing());
}

// cancel undoes one thing per call and leaves the rest for the next: here first the pending
// deletion, then the armed tool, then the selection of nodes and connections.
TEST(PointerGestures, CancelSteps) {
  Canvas canvas;
  canvas.interaction.select(nodeIDs({1}));
  ASSERT_FALSE(canvas.interaction.deleteSelection(canvas.graph).has_value());
  ASSERT_TRUE(canvas.interaction.pendingDeletion().has_value());
  canvas.interaction.cancel();
  EXPECT_FALSE(canvas.interaction.pendingDeletion().has_value());
  EXPECT_EQ(canvas.interaction.selection(), nodeIDs({1})) << "the first cancel only drops the pending deletion";

  canvas.down(onEdge2, shift);
  canvas.up(onEdge2, shift);
  canvas.interaction.arm(NodeShape::circle);
  canvas.interaction.cancel();
  EXPECT_EQ(canvas.interaction.tool(), CanvasTool::select());
  EXPECT_EQ(canvas.interaction.selection(), nodeIDs({1})) << "disarming keeps the selection";
  canvas.interaction.cancel();
  EXPECT_TRUE(canvas.interaction.selection().empty());
  EXPECT_TRUE(canvas.interaction.selectedEdges().empty());
}

// n2 is already a child of n1, so dragging n1's dot onto it is refused. The flag outlives the
// release and goes with the next press, before that press is released.
TEST(PointerGestures, RefusalIsClearedByTheNextPress) {
  Canvas canvas;
  canvas.down(n1RightDot);
  canvas.drag(centreOf(2));
  EXPECT_FALSE(canvas.up(centreOf(2)).has_value());
  ASSERT_TRUE(canvas.interaction.lastActionRefused());
  canvas.drag(centreOf(3));  // no gesture: changes nothing
  EXPECT_TRUE(canvas.interaction.lastActionRefused());
  canvas.down(emptySpot);
  EXPECT_FALSE(canvas.interaction.lastActionRefused());
}
