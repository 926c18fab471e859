// The interaction value, direct selection, pruning after a change, and in-place label editing with
// its commit rules.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "InteractionFixtures.hpp"

using namespace quillmere;
using namespace quillmere::testing;

// These are the defaults. The edited field is title even while nothing is edited, and finishing an
// edit returns to it. takeZoomStep comes last because it takes a step away as it reads it.
TEST(CanvasInteraction, FreshValue) {
  CanvasInteraction interaction;
  EXPECT_EQ(interaction.tool(), CanvasTool::select());
  EXPECT_TRUE(interaction.selection().empty());
  EXPECT_TRUE(interaction.selectedEdges().empty());
  EXPECT_EQ(interaction.editing(), std::nullopt);
  EXPECT_EQ(interaction.editingEdge(), std::nullopt);
  EXPECT_EQ(interaction.editingField(), LabelRole::title);
  EXPECT_EQ(interaction.pendingDeletion(), std::nullopt);
  EXPECT_FALSE(interaction.lastActionRefused());
  EXPECT_FALSE(interaction.dragPreview().has_value());
  EXPECT_FALSE(interaction.resizePreview().has_value());
  EXPECT_FALSE(interaction.connectPreview().has_value());
  EXPECT_FALSE(interaction.marquee().has_value());
  EXPECT_FALSE(interaction.zoomAnchor().has_value());
  EXPECT_FALSE(interaction.isGesturing());
  EXPECT_FALSE(interaction.takeZoomStep().has_value());
}

// Two place tools are equal when their shapes are. Arming without a shape is the way back to the
// select tool, which places nothing.
TEST(CanvasInteraction, ArmingTools) {
  CanvasInteraction interaction;
  interaction.arm(NodeShape::diamond);
  EXPECT_EQ(interaction.tool(), CanvasTool::place(NodeShape::diamond));
  EXPECT_NE(interaction.tool(), CanvasTool::place(NodeShape::circle));
  interaction.arm(std::nullopt);
  EXPECT_EQ(interaction.tool(), CanvasTool::select());
  EXPECT_EQ(interaction.tool().placedShape(), std::nullopt);
}

// The modifiers are bits in rawValue: shift and option together give 3 and command is 4, so the
// three can be combined and tested separately.
TEST(CanvasInteraction, PointerModifiersAreFlags) {
  PointerModifiers both = PointerModifiers::shift | PointerModifiers::option;
  EXPECT_EQ(both.rawValue, 3u);
  EXPECT_TRUE(both.contains(PointerModifiers::option));
  EXPECT_FALSE(both.contains(PointerModifiers::command));
  EXPECT_EQ(both.subtracting(PointerModifiers::shift), PointerModifiers::option);
  EXPECT_EQ(PointerModifiers::command.rawValue, 4u);
}

// For nodes in the preview's set, scale multiplies the node's own scale by the factor and holds
// the product between 0.25 and 4. Scale 2 with factor 3 would be 6 and becomes 4; scale 1 with
// factor 0.2 becomes 0.25. n3 is not in the set {1, 2}, so it keeps 1.5 even at factor 1000.
TEST(CanvasInteraction, ResizePreviewScale) {
  Node big = shapedNode(1, NodeShape::circle, {0, 0}, 2);
  Node unit = shapedNode(2, NodeShape::circle, {0, 0}, 1);
  Node other = shapedNode(3, NodeShape::circle, {0, 0}, 1.5);
  struct Row {
    double factor;
    const Node& node;
    double scale;
  };
  const Row rows[] = {
      {3, big, 4}, {3, unit, 3}, {0.2, unit, 0.25}, {0.25, unit, 0.25}, {1000, other, 1.5}, {0.001, other, 1.5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.factor) + " " + row.node.label);
    ResizePreview preview{nodeIDs({1, 2}), row.factor};
    EXPECT_EQ(preview.scale(row.node), row.scale);
  }
}

// Beginning an edit replaces the previous target, whichever kind it was, and makes the new target
// the whole selection, nodes and connections together. That keeps at most one of editing and
// editingEdge set.
TEST(CanvasInteraction, EditingNodeAndEdgeExcludeEachOther) {
  CanvasInteraction interaction;
  interaction.beginEditing(eid(1));
  interaction.beginEditing(nid(1), LabelRole::detail);
  EXPECT_EQ(interaction.editing(), nid(1));
  EXPECT_EQ(interaction.editingEdge(), std::nullopt);
  EXPECT_EQ(interaction.editingField(), LabelRole::detail);
  EXPECT_EQ(interaction.selection(), nodeIDs({1}));
  EXPECT_TRUE(interaction.selectedEdges().empty());

  interaction.beginEditing(eid(2));
  EXPECT_EQ(interaction.editingEdge(), eid(2));
  EXPECT_EQ(interaction.editing(), std::nullopt);
  EXPECT_EQ(interaction.editingField(), LabelRole::title);
  EXPECT_TRUE(interaction.selection().empty());
  EXPECT_EQ(interaction.selectedEdges(), std::set<EdgeID>{eid(2)});

  interaction.cancelEditing();
  EXPECT_EQ(interaction.editingEdge(), std::nullopt);
  EXPECT_EQ(interaction.selectedEdges(), std::set<EdgeID>{eid(2)}) << "cancelling keeps the selection";
}

// Nodes and connections are two separate sets, and these calls write both: choosing one kind
// empties the other. The calls that take ids have no graph to check against, so 99 is accepted.
TEST(CanvasInteraction, DirectSelection) {
  Canvas canvas;
  canvas.interaction.selectOnly(eid(1));
  canvas.interaction.select(nodeIDs({1, 99}));
  EXPECT_EQ(canvas.interaction.selection(), nodeIDs({1, 99})) << "ids are kept until pruned";
  EXPECT_TRUE(canvas.interaction.selectedEdges().empty());

  canvas.interaction.selectOnly(eid(2));
  EXPECT_TRUE(canvas.interaction.selection().empty());
  EXPECT_EQ(canvas.interaction.selectedEdges(), std::set<EdgeID>{eid(2)});

  canvas.interaction.selectOnly(nid(3));
  EXPECT_EQ(canvas.interaction.selection(), nodeIDs({3}));
  EXPECT_TRUE(canvas.interaction.selectedEdges().empty());

  canvas.interaction.selectOnly(eid(2));
  // selectAll reads the graph's nodes and leaves connections out, so the selected e2 is dropped,
  // not joined by e1.
  canvas.interaction.selectAll(canvas.graph);
  EXPECT_EQ(canvas.interaction.selection(), nodeIDs({1, 2, 3, 4, 5}));
  EXPECT_TRUE(canvas.interaction.selectedEdges().empty());
}

// prune compares the interaction with a graph and forgets the ids that graph lacks. It runs here
// against a graph without n3 and e2 while canvas.graph keeps both, so one canvas serves all the
// steps.
TEST(CanvasInteraction, PruneForgetsWhatIsGone) {
  Canvas canvas;
  // No connection touches n3, so it can be deleted without deleting another element first.
  const SceneGraph without = canvas.graph.applying({GraphOperation::deleteNode(canvas.graph.nodes().at(nid(3))),
                                                    GraphOperation::deleteEdge(canvas.graph.edges().at(eid(2)))});
  CanvasInteraction& interaction = canvas.interaction;

  interaction.select(nodeIDs({2, 3}));
  interaction.prune(without);
  EXPECT_EQ(interaction.selection(), nodeIDs({2}));

  // beginEditing also selects n3, so a single prune has to clear the edit and the selection
  // together.
  interaction.beginEditing(nid(3), LabelRole::detail);
  interaction.prune(without);
  EXPECT_EQ(interaction.editing(), std::nullopt);
  EXPECT_TRUE(interaction.selection().empty());
  EXPECT_EQ(interaction.editingField(), LabelRole::detail) << "the field is left alone";

  interaction.beginEditing(eid(2));
  interaction.prune(without);
  EXPECT_EQ(interaction.editingEdge(), std::nullopt);
  EXPECT_TRUE(interaction.selectedEdges().empty());

  interaction.beginEditing(nid(1), LabelRole::detail);
  interaction.arm(NodeShape::diamond);
  interaction.prune(without);
  EXPECT_EQ(interaction.editing(), nid(1));
  EXPECT_EQ(interaction.editingField(), LabelRole::detail);
  EXPECT_EQ(interaction.tool(), CanvasTool::place(NodeShape::diamond));

  // A pending deletion is dropped by every prune, even when nothing was lost.
  interaction.selectOnly(nid(1));
  // deleteSelection gives no transaction here but leaves a pending deletion; without one, the
  // check after prune would prove nothing.
  ASSERT_FALSE(interaction.deleteSelection(canvas.graph).has_value());
  ASSERT_TRUE(interaction.pendingDeletion().has_value());
  interaction.prune(canvas.graph);
  EXPECT_EQ(interaction.pendingDeletion(), std::nullopt);
  EXPECT_EQ(interaction.selection(), nodeIDs({1}));
}

namespace {

// n1 rectangle "Node 1" with a detail, n2 rectangle "Node 2" with an icon, n4 diamond; e1 "feeds".
Canvas editingCanvas() {
  // The indexes follow the order of standardNodes and standardEdges: 0 is n1 or e1, and 1 is n2.
  // The editing tests spell out these texts as old values, so a change here must be carried over
  // to their rows.
  std::vector<Node> nodes = standardNodes();
  nodes[0].detail = "Old detail";
  nodes[1].icon = "database";
  std::vector<Edge> edges = standardEdges();
  edges[0].label = "feeds";
  return Canvas(nodes, edges);
}

}  // namespace

// finishEditing trims the typed text, takes a known icon token out of a title, and returns a
// transaction for what differs from the starting text, or nothing. "Launch :star:" gives the title
// "Launch" and the icon star; because the title changed too, the label is Edit Label and not Set
// Icon. In a detail the token stays as text.
TEST(LabelEditing, FinishingCommitsTheEditedText) {
  struct Row {
    const char* name;
    int node;  // 0 when editing connection 1
    LabelRole field;
    std::string text;
    std::vector<GraphOperation> operations;
    std::string label;
    // The text editing began with, when someone else stored the graph's text meanwhile.
    std::optional<std::string> startedFrom = std::nullopt;
  };
  const std::optional<std::string> none;
  const Row rows[] = {
      {"an unchanged title with spaces commits nothing", 1, LabelRole::title, "  Node 1 \n", {}, "(none)"},
      {"a new title", 1, LabelRole::title, " Renamed ", {GraphOperation::setLabel(nid(1), "Node 1", "Renamed")},
       "Edit Label"},
      {"a token with the unchanged title only sets the icon", 1, LabelRole::title, ":star: Node 1",
       {GraphOperation::setIcon(nid(1), none, "star")}, "Set Icon"},
      {"a token with a new title", 1, LabelRole::title, "Launch :star:",
       {GraphOperation::setLabel(nid(1), "Node 1", "Launch"), GraphOperation::setIcon(nid(1), none, "star")},
       "Edit Label"},
      {"a token replaces another icon", 2, LabelRole::title, "Node 2 :star:",
       {GraphOperation::setIcon(nid(2), "database", "star")}, "Set Icon"},
      {"a title without a token keeps the icon", 2, LabelRole::title, "Other",
       {GraphOperation::setLabel(nid(2), "Node 2", "Other")}, "Edit Label"},
      {"a token naming the current icon changes nothing", 2, LabelRole::title, ":database: Node 2", {}, "(none)"},
      {"an unknown token stays in the title", 1, LabelRole::title, ":nosuch: Node 1",
       {GraphOperation::setLabel(nid(1), "Node 1", ":nosuch: Node 1")}, "Edit Label"},
      {"a new detail", 1, LabelRole::detail, "New detail\n",
       {GraphOperation::setDetail(nid(1), "Old detail", "New detail")}, "Edit Detail"},
      {"a detail with only spaces around it commits nothing", 1, LabelRole::detail, " Old detail ", {}, "(none)"},
      {"a detail emptied", 1, LabelRole::detail, "  ", {GraphOperation::setDetail(nid(1), "Old detail", "")},
       "Edit Detail"},
      {"a detail never reads icon tokens", 1, LabelRole::detail, ":star:",
       {GraphOperation::setDetail(nid(1), "Old detail", ":star:")}, "Edit Detail"},
      {"a connection text", 0, LabelRole::title, " carries ",
       {GraphOperation::setEdgeLabel(eid(1), "feeds", "carries")}, "Edit Connection Text"},
      {"an unchanged connection text", 0, LabelRole::title, "feeds", {}, "(none)"},
      {"a node that vanished", 9, LabelRole::title, "Anything", {}, "(none)"},
      {"a title typed over theirs starts from the text it began with", 1, LabelRole::title, "Mine",
       {GraphOperation::setLabel(nid(1), "Before", "Mine")}, "Edit Label", "Before"},
      {"a detail typed over theirs", 1, LabelRole::detail, "Mine",
       {GraphOperation::setDetail(nid(1), "Before", "Mine")}, "Edit Detail", "Before"},
      {"a connection text typed over theirs", 0, LabelRole::title, "Mine",
       {GraphOperation::setEdgeLabel(eid(1), "Before", "Mine")}, "Edit Connection Text", "Before"},
      {"a title left as it began keeps theirs", 1, LabelRole::title, " Before ", {}, "(none)", "Before"},
      {"a detail left as it began keeps theirs", 1, LabelRole::detail, "Before", {}, "(none)", "Before"},
      {"a connection text left as it began keeps theirs", 0, LabelRole::title, "Before", {}, "(none)", "Before"},
      {"their text needs no change", 1, LabelRole::title, "Node 1", {}, "(none)", "Before"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Built anew for each row, because a committed row changes the graph's texts and would spoil
    // the old values that later rows expect.
    Canvas canvas = editingCanvas();
    if (row.node == 0) {
      canvas.interaction.beginEditing(eid(1));
    } else {
      // beginEditing gets no graph and can't look the node up: the row with n9 starts normally,
      // and the missing node shows when finishing returns nothing.
      canvas.interaction.beginEditing(nid(row.node), row.field);
    }
    // Without startedFrom the trimmed text is compared with the graph's text. With it, both count:
    // " Before " equals the start and "Node 1" equals the graph, so neither gives a change, while
    // "Mine" differs from both and gives an operation from "Before" to "Mine".
    std::optional<Transaction> result = canvas.interaction.finishEditing(row.text, canvas.graph, row.startedFrom);
    EXPECT_EQ(labelOf(result), row.label);
    if (result) {
      EXPECT_EQ(result->operations, row.operations);
      EXPECT_EQ(result->origin, ChangeOrigin::user);
      if (row.startedFrom) {
        // An operation carries the old value beside the new one. This one claims "Before", but the
        // graph holds "Node 1", "Old detail" or "feeds", so applying it has to throw instead of
        // overwriting the other person's text.
        EXPECT_THROW(canvas.graph.applying(result->operations), GraphError);  // stale
      } else {
        canvas.commit(*result);
      }
    }
    // The edit is over whatever the outcome, also when nothing was committed or the node was
    // missing. Unlike prune, finishing puts the field back to title.
    EXPECT_EQ(canvas.interaction.editing(), std::nullopt);
    EXPECT_EQ(canvas.interaction.editingEdge(), std::nullopt);
    EXPECT_EQ(canvas.interaction.editingField(), LabelRole::title);
  }
}

// Editing began on "Before", and someone else stored the graph's texts meanwhile: the switch's
// change starts from "Before", so the store refuses it as stale.
TEST(LabelEditing, SwitchingStartsFromTheTextEditingBeganWith) {
  Canvas canvas = editingCanvas();
  canvas.interaction.beginEditing(nid(1), LabelRole::title);
  const std::optional<Transaction> switched = canvas.interaction.switchEditingField("Mine", canvas.graph, "Before");
  ASSERT_TRUE(switched.has_value());
  EXPECT_EQ(switched->operations, std::vector{GraphOperation::setLabel(nid(1), "Before", "Mine")});
}

TEST(LabelEditing, FinishingWithoutATargetCommitsNothing) {
  Canvas canvas = editingCanvas();
  EXPECT_FALSE(canvas.interaction.finishEditing("Text", canvas.graph).has_value());
}

// switchEditingField returns the current field's change as finishing would, but keeps the node and
// flips between title and detail. Its result tells whether there is something to commit, not
// whether the field changed, so a caller has to read editingField.
TEST(LabelEditing, SwitchingFields) {
  Canvas canvas = editingCanvas();
  CanvasInteraction& interaction = canvas.interaction;

  interaction.beginEditing(nid(1), LabelRole::title);
  std::optional<Transaction> title = interaction.switchEditingField("Renamed", canvas.graph);
  ASSERT_TRUE(title.has_value());
  EXPECT_EQ(title->operations, std::vector{GraphOperation::setLabel(nid(1), "Node 1", "Renamed")});
  EXPECT_EQ(interaction.editing(), nid(1));
  EXPECT_EQ(interaction.editingField(), LabelRole::detail);
  // Committing prunes in the middle of the edit; n1 still exists, so the edit goes on and the next
  // switch works on the detail.
  canvas.commit(*title);

  EXPECT_FALSE(interaction.switchEditingField("Old detail", canvas.graph).has_value()) << "unchanged detail";
  EXPECT_EQ(interaction.editingField(), LabelRole::title);
  EXPECT_EQ(interaction.editing(), nid(1));

  // Nothing at all changes for a diamond, a connection or a vanished node.
  const std::pair<const char*, std::function<void()>> starts[] = {
      {"diamond", [&] { interaction.beginEditing(nid(4), LabelRole::title); }},
      {"connection", [&] { interaction.beginEditing(eid(1)); }},
      {"vanished node", [&] { interaction.beginEditing(nid(9), LabelRole::title); }},
  };
  for (const auto& [name, start] : starts) {
    SCOPED_TRACE(name);
    start();
    // Copied after start, since beginning the edit changes the value itself and the comparison is
    // about the switch alone.
    CanvasInteraction before = interaction;
    EXPECT_FALSE(interaction.switchEditingField("Changed", canvas.graph).has_value());
    EXPECT_TRUE(interaction == before);
  }
}
