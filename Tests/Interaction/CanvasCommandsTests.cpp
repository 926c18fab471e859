// Commands on the selection: restyling, adding a child, the two-step deletion, switching and
// reversing connections, arranging.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "InteractionFixtures.hpp"
#include "Placement/Placement.hpp"

using namespace quillmere;
using namespace quillmere::testing;

namespace {

// The standard canvas with n1 blue and bearing handle 50 (so handle order is n2, n3, n4, n5, n1),
// n2 with an icon, n3 in the full format.
Canvas styledCanvas() {
  std::vector<Node> nodes = standardNodes();
  nodes[0].colour = PaletteColour::blue;
  // Handle order now differs from id order, so a command that sorted its operations by id would
  // fail the rows below that expect n1 last.
  nodes[0].handle = NodeHandle(50);
  nodes[1].icon = "star";
  nodes[2].format = NodeFormat::full;
  return Canvas(nodes, standardEdges());
}

}  // namespace

TEST(CanvasCommands, Restyling) {
  using Command = std::function<std::optional<Transaction>(CanvasInteraction&, const SceneGraph&)>;
  // These serve both as arguments to the commands and as the old or new value in the expected
  // operations. The lambdas capture them by reference, which holds because they are declared
  // before the rows and outlive them.
  const std::optional<PaletteColour> noColour;
  const std::optional<std::string> noIcon;
  const std::optional<NodeFormat> noFormat;
  // The label "(none)" marks a row whose command should return no transaction. Its operations are
  // then left empty and are not compared.
  struct Row {
    const char* name;
    std::initializer_list<int> selection;
    Command command;
    std::vector<GraphOperation> operations;
    std::string label;
  };
  // Each operation carries the old value as well as the new one, and a node that already has the
  // new value gets no operation. In the first row n1 is already blue, so only n2 and n3 change. In
  // the shape row n4 comes before n1 because of n1's handle 50, and the missing node 99 is passed
  // over.
  const Row rows[] = {
      {"colour skips nodes that have it, in handle order", {1, 2, 3},
       [](auto& i, auto& g) { return i.setColour(PaletteColour::blue, g); },
       {GraphOperation::setColour(nid(2), noColour, PaletteColour::blue),
        GraphOperation::setColour(nid(3), noColour, PaletteColour::blue)},
       "Set Colour"},
      {"no colour on nodes without one", {2, 3}, [&](auto& i, auto& g) { return i.setColour(noColour, g); }, {},
       "(none)"},
      {"no colour falls back to the category's", {1, 2}, [&](auto& i, auto& g) { return i.setColour(noColour, g); },
       {GraphOperation::setColour(nid(1), PaletteColour::blue, noColour)}, "Use Category Colour"},
      {"an icon for every node", {1, 2}, [](auto& i, auto& g) { return i.setIcon("server", g); },
       {GraphOperation::setIcon(nid(2), "star", "server"), GraphOperation::setIcon(nid(1), noIcon, "server")},
       "Set Icon"},
      {"removing icons", {1, 2}, [&](auto& i, auto& g) { return i.setIcon(noIcon, g); },
       {GraphOperation::setIcon(nid(2), "star", noIcon)}, "Remove Icon"},
      {"no format is still a style", {3}, [&](auto& i, auto& g) { return i.setFormat(noFormat, g); },
       {GraphOperation::setFormat(nid(3), NodeFormat::full, noFormat)}, "Set Style"},
      {"a format", {1, 3}, [](auto& i, auto& g) { return i.setFormat(NodeFormat::outline, g); },
       {GraphOperation::setFormat(nid(3), NodeFormat::full, NodeFormat::outline),
        GraphOperation::setFormat(nid(1), noFormat, NodeFormat::outline)},
       "Set Style"},
      {"the shape every node has", {1, 2, 3}, [](auto& i, auto& g) { return i.setShape(NodeShape::roundedRect, g); },
       {}, "(none)"},
      {"a shape, skipping a vanished node", {1, 4, 99},
       [](auto& i, auto& g) { return i.setShape(NodeShape::circle, g); },
       {GraphOperation::setShape(nid(4), NodeShape::diamond, NodeShape::circle),
        GraphOperation::setShape(nid(1), NodeShape::roundedRect, NodeShape::circle)},
       "Change Shape"},
      {"nothing selected", {}, [](auto& i, auto& g) { return i.setShape(NodeShape::circle, g); }, {}, "(none)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Canvas canvas = styledCanvas();
    canvas.interaction.select(nodeIDs(row.selection));
    // A copy taken before the command runs, so that the selection can be compared afterwards.
    CanvasInteraction before = canvas.interaction;
    std::optional<Transaction> result = row.command(canvas.interaction, canvas.graph);
    EXPECT_EQ(labelOf(result), row.label);
    EXPECT_EQ(canvas.interaction.selection(), before.selection()) << "restyling keeps the selection";
    if (result) {
      EXPECT_EQ(result->operations, row.operations);
      EXPECT_EQ(result->origin, ChangeOrigin::user);
      canvas.commit(*result);
    }
  }
}

TEST(CanvasCommands, AddChildNeedsExactlyOneExistingNode) {
  // Covers no node, two nodes and one id that is not in the graph. The first list is written with
  // its type because nested braces alone would give the loop nothing to deduce an element type
  // from.
  for (std::initializer_list<int> selection : {std::initializer_list<int>{}, {1, 2}, {99}}) {
    Canvas canvas;
    canvas.interaction.select(nodeIDs(selection));
    EXPECT_FALSE(canvas.interaction.addChild(canvas.graph, canvas.allocator()).has_value());
    // A command that does nothing must not draw on the allocator or start editing a label.
    EXPECT_EQ(canvas.allocations, 0);
    EXPECT_EQ(canvas.interaction.editing(), std::nullopt);
  }
}

TEST(CanvasCommands, AddChild) {
  std::vector<Node> nodes = standardNodes();
  // A scale other than the usual one shows that the child takes its size, like its shape, from the
  // parent.
  nodes[3].geometry.scale = 0.5;  // the diamond n4
  Canvas canvas(nodes, standardEdges());
  canvas.interaction.selectOnly(nid(4));
  const Node& parent = canvas.graph.nodes().at(nid(4));
  // Worked out on the graph as it stands before the child exists, which is the same graph that the
  // command is given.
  Point expectedPosition = Placement::child(parent, NodeShape::diamond, 0.5, canvas.graph);

  std::optional<Transaction> added = canvas.interaction.addChild(canvas.graph, canvas.allocator());
  ASSERT_TRUE(added.has_value());
  EXPECT_EQ(added->label, "Add Child");
  EXPECT_EQ(added->origin, ChangeOrigin::user);
  // The node has to be inserted before the edge that refers to it. Stopping here on a mismatch
  // also protects the two reads below, which rely on each operation being of the expected kind.
  ASSERT_EQ(kinds(*added), (std::vector{GraphOperation::Kind::insertNode, GraphOperation::Kind::insertEdge}));
  EXPECT_EQ(canvas.allocations, 1);
  const Node& child = added->operations[0].as<GraphOperation::InsertNode>()->node;
  EXPECT_EQ(child.shape, NodeShape::diamond);
  EXPECT_EQ(child.geometry, (NodeGeometry{expectedPosition, 0.5}));
  EXPECT_EQ(child.handle, NodeHandle(100));
  EXPECT_EQ(child.z, 6);
  // The position came from the placement code and not from the user, and the node has to say so.
  EXPECT_FALSE(child.userPlaced);
  EXPECT_EQ(child.label, "");
  EXPECT_EQ(child.icon, std::nullopt);
  const Edge& edge = added->operations[1].as<GraphOperation::InsertEdge>()->edge;
  // A child-of connection runs from the child to its parent, so the new node is the source and n4
  // the target.
  EXPECT_EQ(edge.source, child.id);
  EXPECT_EQ(edge.target, nid(4));
  EXPECT_EQ(edge.kind, EdgeKind::childOf);
  // Selection and editing move to the child as soon as the command returns, before the transaction
  // is committed. Until then they name a node that the graph does not hold yet, so a caller has to
  // commit the step it gets back.
  EXPECT_EQ(canvas.interaction.selection(), std::set<NodeID>{child.id});
  EXPECT_TRUE(canvas.interaction.selectedEdges().empty());
  EXPECT_EQ(canvas.interaction.editing(), child.id);
  EXPECT_EQ(canvas.interaction.editingField(), LabelRole::title);
  canvas.commit(*added);
  EXPECT_EQ(canvas.graph.parents(child.id), nodeIDs({4}));
}

TEST(CanvasCommands, DeletionConfirmsOrphanedChildren) {
  Canvas canvas;  // n2 is n1's only child
  canvas.interaction.selectOnly(nid(1));
  // The first call returns nothing and only records what would go. n2 is in the pending set
  // although it was not selected, because its only parent is being deleted. The second call, with
  // the selection unchanged, returns the transaction.
  EXPECT_FALSE(canvas.interaction.deleteSelection(canvas.graph).has_value());
  EXPECT_EQ(canvas.interaction.pendingDeletion(), (PendingDeletion{nodeIDs({1, 2}), {}}));

  std::optional<Transaction> deletion = canvas.interaction.deleteSelection(canvas.graph);
  ASSERT_TRUE(deletion.has_value());
  EXPECT_EQ(deletion->label, "Delete 2 Nodes");
  // The connection goes first, then the nodes it joins, so no operation leaves an edge pointing at
  // a missing node. Each operation holds the full edge or node, which can still be looked up here
  // because the graph changes only on commit.
  EXPECT_EQ(deletion->operations, (std::vector{GraphOperation::deleteEdge(canvas.graph.edges().at(eid(1))),
                                               GraphOperation::deleteNode(canvas.graph.nodes().at(nid(1))),
                                               GraphOperation::deleteNode(canvas.graph.nodes().at(nid(2)))}));
  EXPECT_EQ(canvas.interaction.pendingDeletion(), std::nullopt);
  canvas.commit(*deletion);
  EXPECT_EQ(canvas.graph.nodes().size(), 3u);
  // Nothing sets the selection in between, so the deleted ids have to leave it as part of the
  // commit.
  EXPECT_TRUE(canvas.interaction.selection().empty());
}

TEST(CanvasCommands, DeletionWithoutConfirmation) {
  struct Row {
    const char* name;
    std::initializer_list<int> nodes;
    std::initializer_list<int> edges;
    std::string label;
  };
  // Confirmation is needed only when a node outside the selection would be deleted as well. With
  // n1 and n2 both selected nobody is left orphaned, so the first call already returns the step,
  // as it does for a childless node or for connections alone. A selection of vanished ids has
  // nothing to delete and must not leave a pending set either.
  const Row rows[] = {
      {"a parent with all its children", {1, 2}, {}, "Delete 2 Nodes"},
      {"a child", {2}, {}, "Delete Node"},
      {"only connections", {}, {1, 2}, "Delete 2 Connections"},
      {"vanished ids only", {99}, {}, "(none)"},
      {"nothing", {}, {}, "(none)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Canvas canvas;
    canvas.interaction.select(nodeIDs(row.nodes));
    // Connections are added through a shift press on the canvas, which keeps the ones already
    // selected.
    for (int e : row.edges) canvas.down(e == 1 ? onEdge1 : onEdge2, PointerModifiers::shift);
    // What the deletion names, for a caller that builds it elsewhere, builds the same step.
    CanvasInteraction named = canvas.interaction;
    // Runs on a copy made before deleteSelection, so that both start from the same state and
    // neither call can affect the other.
    const std::optional<PendingDeletion> taken = named.takeDeletion(canvas.graph);
    std::optional<Transaction> deletion = canvas.interaction.deleteSelection(canvas.graph);
    EXPECT_EQ(labelOf(deletion), row.label);
    EXPECT_EQ(canvas.interaction.pendingDeletion(), std::nullopt);
    // When nothing is named the left side is empty, which has to match a deletion that returned
    // nothing.
    EXPECT_EQ(taken ? Transaction::deletion(taken->nodes, taken->edges, canvas.graph, ChangeOrigin::user) : std::nullopt,
              deletion);
    if (deletion) canvas.commit(*deletion);
  }
}

TEST(CanvasCommands, PendingDeletionCarriesSelectedConnections) {
  Canvas canvas;
  canvas.interaction.selectOnly(nid(1));
  // The shift click adds the second connection to the selection and leaves n1 selected.
  canvas.down(onEdge2, PointerModifiers::shift);
  canvas.up(onEdge2, PointerModifiers::shift);
  EXPECT_FALSE(canvas.interaction.deleteSelection(canvas.graph).has_value());
  // The pending set lists the selected connection e2 but not e1, which is deleted only because it
  // is attached to the nodes going away.
  EXPECT_EQ(canvas.interaction.pendingDeletion(), (PendingDeletion{nodeIDs({1, 2}), {eid(2)}}));
  std::optional<Transaction> deletion = canvas.interaction.deleteSelection(canvas.graph);
  ASSERT_TRUE(deletion.has_value());
  canvas.commit(*deletion);
  // Both connections are gone: e1 with its two nodes and e2 because it was selected.
  EXPECT_EQ(canvas.graph.edges().size(), 0u);
  EXPECT_EQ(canvas.graph.nodes().size(), 3u);
}

// Whatever changes what the user sees selected drops the pending set, so the next delete starts
// over from the selection then shown.
TEST(CanvasCommands, PendingDeletionIsDroppedWhenTheSelectionChanges) {
  using Step = std::function<void(Canvas&)>;
  struct Row {
    const char* name;
    Step step;
    bool keepsPending;
    std::string nextDelete;
  };
  // "(none)" as the next delete has two causes. After a click on empty canvas, escape or clearing,
  // nothing is selected. After a click on the same node, n1 is selected but has to be confirmed
  // again, so the call only records a new pending set. Selecting n1 again through selectOnly
  // changes nothing, so the pending set survives there, whereas a click drops it.
  const Row rows[] = {
      {"a click on empty canvas", [](Canvas& c) {
         c.down(emptySpot);
         c.up(emptySpot);
       }, false, "(none)"},
      {"a click on the same node", [](Canvas& c) {
         c.down({0, 0});
         c.up({0, 0});
       }, false, "(none)"},
      {"escape", [](Canvas& c) { c.interaction.cancel(); }, false, "(none)"},
      {"selecting other nodes", [](Canvas& c) { c.interaction.select(nodeIDs({3})); }, false, "Delete Node"},
      {"selecting all", [](Canvas& c) { c.interaction.selectAll(c.graph); }, false, "Delete 5 Nodes"},
      {"selecting only another node", [](Canvas& c) { c.interaction.selectOnly(nid(4)); }, false, "Delete Node"},
      {"selecting only a connection", [](Canvas& c) { c.interaction.selectOnly(eid(2)); }, false,
       "Delete Connection"},
      {"clearing the selection", [](Canvas& c) { c.interaction.select({}); }, false, "(none)"},
      {"selecting the very same node again", [](Canvas& c) { c.interaction.selectOnly(nid(1)); }, true,
       "Delete 2 Nodes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Canvas canvas;
    canvas.interaction.selectOnly(nid(1));
    // Brings every row to the same starting point, with n1 selected and the deletion of n1 and n2
    // waiting for confirmation.
    ASSERT_FALSE(canvas.interaction.deleteSelection(canvas.graph).has_value());
    ASSERT_TRUE(canvas.interaction.pendingDeletion().has_value());
    row.step(canvas);
    EXPECT_EQ(canvas.interaction.pendingDeletion().has_value(), row.keepsPending);
    // Shows where the two-step deletion stands: if the pending set was kept, this call completes
    // it with "Delete 2 Nodes", and otherwise it starts afresh from the current selection.
    EXPECT_EQ(labelOf(canvas.interaction.deleteSelection(canvas.graph)), row.nextDelete);
  }
}

namespace {

// n1 … n5; e1: n2 child of n1; e3: n3 child of n2; e4: n3 relates to n1 (switching it would make
// n1 a child of n3, a loop); e5: n4 relates to n5; e6: n5 relates to n4.
Canvas connectionCanvas() {
  // The arguments are id, source, target and kind, so e1 runs from n2 to n1. e5 and e6 join the
  // same two nodes in opposite directions, which makes reversing either one a duplicate of the
  // other.
  return Canvas(standardNodes(),
                {makeEdge(1, 2, 1, EdgeKind::childOf), makeEdge(3, 3, 2, EdgeKind::childOf),
                 makeEdge(4, 3, 1, EdgeKind::relatesTo), makeEdge(5, 4, 5, EdgeKind::relatesTo),
                 makeEdge(6, 5, 4, EdgeKind::relatesTo)});
}

}  // namespace

TEST(CanvasCommands, SwitchingAndReversingConnections) {
  using Command = std::function<std::optional<Transaction>(CanvasInteraction&, const SceneGraph&)>;
  const Command switching = [](CanvasInteraction& i, const SceneGraph& g) { return i.switchSelectedEdgeKinds(g); };
  const Command reversing = [](CanvasInteraction& i, const SceneGraph& g) { return i.reverseSelectedEdges(g); };
  // The last three fields are read only when a transaction comes back, so rows that expect none
  // can leave them at their defaults.
  struct Row {
    const char* name;
    Command command;
    int edge;  // 0: none selected
    std::string label;
    bool refused;
    int source = 0, target = 0;  // of the connection inserted in place of the selected one
    EdgeKind kind = EdgeKind::childOf;
  };
  // Switching swaps the ends as well as the kind: e1 goes from n2 child of n1 to n1 relates to n2.
  // For e4 that would make n1 a child of n3, which is already below n1 through n2, hence the loop.
  // Reversing keeps the kind and swaps only the ends.
  const Row rows[] = {
      {"switching a child-of connection", switching, 1, "Switch Connection Type", false, 1, 2, EdgeKind::relatesTo},
      {"switching into a loop is refused", switching, 4, "(none)", true},
      {"switching with nothing selected", switching, 0, "(none)", false},
      {"switching a vanished connection", switching, 99, "(none)", false},
      {"reversing a child-of connection", reversing, 1, "Reverse Connection", false, 1, 2, EdgeKind::childOf},
      {"reversing onto an existing connection is refused", reversing, 5, "(none)", true},
      {"reversing with nothing selected", reversing, 0, "(none)", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Canvas canvas = connectionCanvas();
    // A refusal left over from an earlier action is cleared first.
    canvas.interaction.selectOnly(eid(4));
    // Switching e4 is refused, which sets the flag on purpose. Each row then shows that its own
    // command sets the flag anew.
    canvas.interaction.switchSelectedEdgeKinds(canvas.graph);
    ASSERT_TRUE(canvas.interaction.lastActionRefused());
    // Clears e4, so that the rows with edge 0 really run with nothing selected.
    canvas.interaction.select({});
    if (row.edge != 0) canvas.interaction.selectOnly(eid(row.edge));

    std::optional<Transaction> result = row.command(canvas.interaction, canvas.graph);
    EXPECT_EQ(labelOf(result), row.label);
    // Tells apart the two ways of returning nothing: a refusal sets the flag, while an empty
    // selection or a vanished connection leaves it false.
    EXPECT_EQ(canvas.interaction.lastActionRefused(), row.refused);
    if (!result) continue;
    EXPECT_EQ(result->origin, ChangeOrigin::user);
    // A connection is replaced by deleting and inserting it and not changed in place. The check
    // also protects the read of the inserted edge on the next line.
    ASSERT_EQ(kinds(*result), (std::vector{GraphOperation::Kind::deleteEdge, GraphOperation::Kind::insertEdge}));
    const Edge& inserted = result->operations[1].as<GraphOperation::InsertEdge>()->edge;
    EXPECT_EQ(inserted.id, eid(row.edge));
    EXPECT_EQ(inserted.source, nid(row.source));
    EXPECT_EQ(inserted.target, nid(row.target));
    EXPECT_EQ(inserted.kind, row.kind);
    canvas.commit(*result);
    // Because the new connection has the old id, the selection has to survive a commit that
    // removes and inserts it in one step.
    EXPECT_EQ(canvas.interaction.selectedEdges(), std::set<EdgeID>{eid(row.edge)}) << "the id is kept";
  }
}

TEST(CanvasCommands, ArrangeActsOnTheWholeSelection) {
  Canvas canvas;
  // With an empty selection there is nothing to arrange, so no transaction is returned.
  EXPECT_FALSE(canvas.interaction.arrange(ArrangeAction::bringToFront, canvas.graph).has_value());
  canvas.interaction.select(nodeIDs({1, 2, 99}));
  std::optional<Transaction> front = canvas.interaction.arrange(ArrangeAction::bringToFront, canvas.graph);
  ASSERT_TRUE(front.has_value());
  EXPECT_EQ(front->label, "Bring to Front");
  // The command has to give the same step as the free function called with the selected nodes that
  // exist, so the vanished node 99 leaves no trace in it.
  EXPECT_EQ(front, arrange({nid(1), nid(2)}, ArrangeAction::bringToFront, canvas.graph));
  // The first transaction was not committed, so the graph still has its original stacking order,
  // and an arrangement that would change nothing returns no transaction.
  EXPECT_FALSE(canvas.interaction.arrange(ArrangeAction::sendToBack, canvas.graph).has_value())
      << "n1 and n2 are already at the back";
}
