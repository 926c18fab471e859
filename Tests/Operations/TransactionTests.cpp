/*
 * Checks the builders that turn an editing request into a labelled list of operations: deleting
 * nodes and connections, and switching the kind of connections. Expected lists are put together by
 * hand from the same six-node graph and compared whole, so order and carried values both count.
 * Results are then applied to the graph and undone through the inverse, which must give the
 * starting graph back. The last tests cover empty transactions, counted labels and the texts of a
 * change origin.
 */
#include <gtest/gtest.h>

#include "../Model/GraphTestValues.hpp"
#include "Operations/Transaction.hpp"

using namespace quillmere;
using namespace quillmere::testing;
using Op = GraphOperation;

namespace {

// 1 ← 2 (child-of, connection 3), 1 ↔ 3 (relates-to, connection 1 from 3 to 1), 2 ↔ 3 (relates-to,
// connection 2), 4 ← 5 (child-of, connection 4). Node 6 stands alone.
SceneGraph sampleGraph() {
  // The connections are passed in as 3, 1, 2, 4, so identifier order in a result does not simply
  // repeat the order given here.
  return SceneGraph(makeNodes(6), {makeEdge(3, 2, 1), makeEdge(1, 3, 1, EdgeKind::relatesTo),
                                   makeEdge(2, 2, 3, EdgeKind::relatesTo), makeEdge(4, 5, 4)});
}

// Connections come before nodes, as the builders are expected to put them, and each list keeps the
// caller's order. The operations carry the full values found in the graph, not just identifiers.
std::vector<Op> deletes(std::vector<int> edges, std::vector<int> nodes, const SceneGraph& graph) {
  std::vector<Op> ops;
  for (int e : edges) ops.push_back(Op::deleteEdge(graph.edges().at(eid(e))));
  for (int n : nodes) ops.push_back(Op::deleteNode(graph.nodes().at(nid(n))));
  return ops;
}

}  // namespace

TEST(TransactionDeletion, OrdersAndLabels) {
  const SceneGraph graph = sampleGraph();
  // Nodes decide the label as soon as one is really deleted: naming node 4 and connection 2
  // removes two connections, yet reads "Delete Node". Connection 3 joins nodes 1 and 2, so
  // deleting both reaches it from either end, but it is listed once.
  struct Case {
    const char* name;
    std::set<NodeID> nodes;
    std::set<EdgeID> edges;
    std::optional<std::string> label;  // absent: no transaction
    std::vector<int> edgeOrder;
    std::vector<int> nodeOrder;
  } cases[] = {
      {"nothing named", {}, {}, std::nullopt, {}, {}},
      {"only unknown ids", {nid(40)}, {eid(40)}, std::nullopt, {}, {}},
      {"one node takes its connections in id order", {nid(1)}, {}, "Delete Node", {1, 3}, {1}},
      {"a connection between two nodes is deleted once", {nid(1), nid(2)}, {}, "Delete 2 Nodes", {1, 2, 3}, {1, 2}},
      {"a named connection touching a named node goes with the node", {nid(1)}, {eid(3)}, "Delete Node", {1, 3}, {1}},
      {"other named connections come first", {nid(4)}, {eid(2)}, "Delete Node", {2, 4}, {4}},
      {"one connection", {}, {eid(2)}, "Delete Connection", {2}, {}},
      {"two connections, unknown one ignored", {}, {eid(4), eid(2), eid(40)}, "Delete 2 Connections", {2, 4}, {}},
      {"a node without connections", {nid(6)}, {}, "Delete Node", {}, {6}},
      // Labelled by what is deleted, not by what was named.
      {"unknown node ids do not count", {nid(6), nid(40), nid(41)}, {}, "Delete Node", {}, {6}},
      {"only unknown nodes beside a connection", {nid(40)}, {eid(4)}, "Delete Connection", {4}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = Transaction::deletion(c.nodes, c.edges, graph, ChangeOrigin::agent);
    // When nothing named exists there is no transaction at all, rather than one with an empty
    // list.
    ASSERT_EQ(t.has_value(), c.label.has_value());
    if (!t) continue;
    EXPECT_EQ(t->label, *c.label);
    EXPECT_EQ(t->origin, ChangeOrigin::agent);
    EXPECT_EQ(t->operations, deletes(c.edgeOrder, c.nodeOrder, graph));
    // It applies, and its inverse restores the graph.
    SceneGraph after = graph.applying(t->operations);
    for (const NodeID& n : c.nodes) EXPECT_FALSE(after.nodes().contains(n));
    EXPECT_EQ(after.applying(t->inverse().operations), graph);
  }
}

TEST(TransactionDeletion, DeleteNodesIgnoresRepeatsAndKeepsTheLabel) {
  const SceneGraph graph = sampleGraph();
  Transaction t = Transaction::deleteNodes({nid(5), nid(5), nid(5), nid(77)}, graph, "Cut", ChangeOrigin::user);
  EXPECT_EQ(t.label, "Cut");
  EXPECT_EQ(t.operations, deletes({4}, {5}, graph));
  // Unlike deletion(), this builder returns a plain transaction, so nothing to delete shows up as
  // an empty list.
  EXPECT_TRUE(Transaction::deleteNodes({}, graph, "Cut", ChangeOrigin::user).operations.empty());
  // The children of a deleted node stay unless the caller cascades first.
  std::set<NodeID> cascaded = graph.cascadeDeletion({nid(4)});
  // Node 5 is a child of node 4, so the cascade yields both. Connection 4 between them is still
  // deleted only once.
  Transaction cascade = Transaction::deleteNodes(std::vector<NodeID>(cascaded.begin(), cascaded.end()), graph,
                                                 "Delete 2 Nodes", ChangeOrigin::user);
  EXPECT_EQ(cascade.operations, deletes({4}, {4, 5}, graph));
}

TEST(TransactionDeletion, InverseInsertsNodesBeforeTheirConnections) {
  const SceneGraph graph = sampleGraph();
  // Connections 1, 2 and 3 touch the named nodes and connection 4 is named itself, so four
  // connection deletions precede the two node deletions.
  auto t = Transaction::deletion({nid(1), nid(2)}, {eid(4)}, graph, ChangeOrigin::user);
  ASSERT_TRUE(t);
  Transaction inverse = t->inverse();
  EXPECT_EQ(inverse.label, "Delete 2 Nodes");
  std::vector<Op::Kind> kinds;
  // The inverse runs backwards, which puts the nodes in place before the connections that need
  // them as ends.
  for (const Op& op : inverse.operations) kinds.push_back(op.kind());
  EXPECT_EQ(kinds, (std::vector<Op::Kind>{Op::Kind::insertNode, Op::Kind::insertNode, Op::Kind::insertEdge,
                                          Op::Kind::insertEdge, Op::Kind::insertEdge, Op::Kind::insertEdge}));
  EXPECT_EQ(inverse.operations[0], Op::insertNode(graph.nodes().at(nid(2))));  // reverse identifier order
  EXPECT_EQ(inverse.inverse(), *t);
  EXPECT_EQ(graph.applying(t->operations).applying(inverse.operations), graph);
}

TEST(TransactionSwitchKind, SwapsEndsAndKindsInIdentifierOrder) {
  const SceneGraph graph = sampleGraph();
  Edge childOf = graph.edges().at(eid(3));   // 2 child of 1
  Edge relates = graph.edges().at(eid(1));   // 3 relates to 1
  // These changes are made to a local copy. They check that label, agent name and creator survive
  // the switch.
  relates.label = "see";
  relates.agentName = "Claude";
  relates.createdBy = ChangeOrigin::agent;

  Transaction one = Transaction::switchKind({childOf}, ChangeOrigin::user);
  EXPECT_EQ(one.label, "Switch Connection Type");
  Edge expected = makeEdge(3, 1, 2, EdgeKind::relatesTo);
  // A switch is a deletion followed by an insertion under the same identifier. Connection 3 ran
  // from 2 to 1 as child-of and now runs from 1 to 2 as relates-to.
  EXPECT_EQ(one.operations, (std::vector<Op>{Op::deleteEdge(childOf), Op::insertEdge(expected)}));

  // Connection 3 is passed before connection 1, yet the operations for 1 come first.
  Transaction two = Transaction::switchKind({childOf, relates}, ChangeOrigin::agent);
  EXPECT_EQ(two.label, "Switch 2 Connection Types");
  EXPECT_EQ(two.origin, ChangeOrigin::agent);
  Edge switched = relates;
  switched.source = nid(1);
  switched.target = nid(3);
  switched.kind = EdgeKind::childOf;  // 3 becomes a child of 1
  // Has to be an ASSERT, since the lines below index into the list.
  ASSERT_EQ(two.operations.size(), 4u);
  EXPECT_EQ(two.operations[0], Op::deleteEdge(relates));
  EXPECT_EQ(two.operations[1], Op::insertEdge(switched));
  EXPECT_EQ(two.operations[2], Op::deleteEdge(childOf));

  Transaction none = Transaction::switchKind({}, ChangeOrigin::user);
  EXPECT_EQ(none.label, "Switch 0 Connection Types");
  EXPECT_TRUE(none.operations.empty());
}

TEST(TransactionSwitchKind, SwitchedConnectionsApplyOrAreRefusedByTheGraph) {
  const SceneGraph graph = sampleGraph();
  Transaction ok = Transaction::switchKind({graph.edges().at(eid(3))}, ChangeOrigin::user);
  SceneGraph after = graph.applying(ok.operations);
  // Node 2 was the only child of node 1, and relates-to connections do not count as children.
  EXPECT_TRUE(after.children(nid(1)).empty());
  EXPECT_EQ(after.applying(ok.inverse().operations), graph);
  // Connection 1 (3 relates to 1) makes 1 a child of 3; connection 2 (2 relates to 3) then makes
  // 3 a child of 2, and 2 is already a child of 1: a loop.
  Transaction loop = Transaction::switchKind({graph.edges().at(eid(1)), graph.edges().at(eid(2))},
                                             ChangeOrigin::user);
  // Building the transaction raises nothing. The graph refuses it on applying, at the fourth
  // operation, the insertion that closes the loop.
  try {
    (void)graph.applying(loop.operations);
    FAIL();
  } catch (const GraphError& e) {
    EXPECT_EQ(e.kind, GraphError::Kind::cycle);
  }
}

TEST(Transaction, InverseOfAnEmptyTransaction) {
  Transaction empty{"Nothing", ChangeOrigin::agent, {}};
  EXPECT_EQ(empty.inverse(), empty);
  EXPECT_EQ(empty.inverse().inverse(), empty);
  // The origin takes part in equality, even with the same label and no operations.
  EXPECT_NE(empty, (Transaction{"Nothing", ChangeOrigin::user, {}}));
  EXPECT_EQ(countedLabel("Move", 3, "Node", "Nodes"), "Move 3 Nodes");
  EXPECT_EQ(countedLabel("Move", 12000, "Node", "Nodes"), "Move 12000 Nodes");
}

TEST(ChangeOriginValues, ExactTexts) {
  EXPECT_EQ(changeOriginFromRawValue("user"), ChangeOrigin::user);
  EXPECT_FALSE(changeOriginFromRawValue("User"));
  EXPECT_FALSE(changeOriginFromRawValue(" user"));
}
