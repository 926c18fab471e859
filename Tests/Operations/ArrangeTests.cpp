/*
 * Exercises arranging nodes in front of or behind each other, and reversing connections. Each
 * arrange case builds a graph, asks for a transaction, reads the z changes out of it, applies it
 * and checks the draw order that results. The same question is also put through
 * arrangementsChangingOrder, which only says whether something would change, and the two answers
 * must agree, first on chosen cases and then on random ones. The reverse tests check the
 * operations produced and their order, then apply them to a graph.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>

#include "NodeMetrics.hpp"
#include "Operations/Arrange.hpp"

using namespace quillmere;

namespace {

// The number is padded with zeros to twelve digits, so ids sort as their numbers do. The text
// takes 36 characters and a terminator, which fits the buffer. The result is dereferenced
// unchecked, so the text must parse as an identifier.
NodeID nodeID(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return *NodeID::fromString(text);
}

// A rounded rectangle with handle `n`; nodes within 144 of each other on x overlap.
Node makeNode(int n, double x, double z) {
  return Node::make(nodeID(n), NodeHandle(n), NodeShape::roundedRect, {{x, 0}, 1}, "", "", {}, {}, {}, {}, z, false,
                    {}, ChangeOrigin::user, {});
}

// One z change, with the node given by number so that the tables stay readable. The stream
// operator lets a failed comparison print as "n1 1->2.5". Values are compared exactly, with no
// tolerance.
struct ZChange {
  int node;
  double from, to;
  friend bool operator==(const ZChange&, const ZChange&) = default;
  friend std::ostream& operator<<(std::ostream& out, const ZChange& c) {
    return out << "n" << c.node << " " << c.from << "->" << c.to;
  }
};

// Reads the z changes in the order of the operations. An operation of another kind is reported as
// a failure and skipped, so the remaining ones are still listed.
std::vector<ZChange> zChanges(const Transaction& transaction) {
  std::vector<ZChange> changes;
  for (const GraphOperation& op : transaction.operations) {
    const auto* setZ = op.as<GraphOperation::SetZ>();
    if (!setZ) {
      ADD_FAILURE() << "not a setZ operation";
      continue;
    }
    // Finds the number behind an id by trying 1 to 99, so the nodes used with this helper have to
    // be numbered within that range.
    for (int n = 1; n < 100; ++n)
      if (nodeID(n) == setZ->node) changes.push_back({n, setZ->from, setZ->to});
  }
  return changes;
}

// Gives the handles from back to front, so the last one is the node drawn on top.
std::vector<std::int64_t> drawOrder(const SceneGraph& graph) {
  std::vector<std::int64_t> handles;
  for (const Node& node : nodesInDrawOrder(graph)) handles.push_back(node.handle.number);
  return handles;
}

/// Whether the arrangement would change anything, asked as the canvas's menus ask it, with every
/// node of the graph offered as near.
bool asked(const std::vector<NodeID>& ids, ArrangeAction action, const SceneGraph& graph) {
  // The draw order has to be brought up to date with the graph before the question is asked.
  DrawOrder order;
  order.update(graph);
  // Ignores the rectangle and offers nodes far away as well, so the code being asked has to test
  // for overlap itself. The graph is captured by reference, which is enough because the function
  // is used only during this call.
  const NodesNear everyNode = [&graph](const Rect&) {
    std::vector<const Node*> nodes;
    for (const auto& [id, node] : graph.nodes()) nodes.push_back(&node);
    return nodes;
  };
  // The answers come in the order of allArrangeActions, so the position of the action there
  // selects its answer. The action must be in that list, as the search result is not checked.
  const auto at = std::find(allArrangeActions.begin(), allArrangeActions.end(), action);
  return arrangementsChangingOrder(ids, graph, order, everyNode)[static_cast<std::size_t>(at - allArrangeActions.begin())];
}

}  // namespace

TEST(Arrange, Labels) {
  std::vector<std::string> labels;
  // Comparing the whole list fixes the order of the actions as well as their wording.
  for (ArrangeAction action : allArrangeActions) labels.emplace_back(label(action));
  EXPECT_EQ(labels, (std::vector<std::string>{"Bring to Front", "Bring Forward", "Send Backward", "Send to Back"}));
}

TEST(Arrange, ZOrderCases) {
  // A step forward passes the nearest overlapping node in front and lands halfway to the node
  // after it. In the first case node 1 passes node 2 at z 2, and node 3 is next at 3, so it gets
  // 2.5. With nothing beyond, it lands one past the neighbour: 2 becomes 3. Where node 2 lies 1000
  // away, the nearest overlapping node is 3 at z 3, so node 1 goes to 4.
  struct Case {
    const char* name;
    std::vector<Node> nodes;
    // The order given here does not decide the order of work. For targets 1 and 3 forward, node 3
    // moves first, past node 4 to 5. Node 1 then passes node 2 at z 2 and finds node 4 at 4 as the
    // next one, since 3 has left, and gets 3. Going to the front, the targets keep their own
    // order: with node 3 at z 3, nodes 1 and 2 get 4 and 5.
    std::vector<int> targets;
    ArrangeAction action;
    // When z values tie or lie within a millionth, the nodes are first renumbered 1, 2, 3 from the
    // back, and the move starts from those numbers. Each node still has at most one change, from
    // its old value to its final one: with three nodes at 0, node 1 goes straight from 0 to 2.5. A
    // node whose number equals its old z is left out, as node 2 is in the case with 2.0000005.
    std::vector<ZChange> expected;  // empty: no transaction
    // Left empty where no transaction is expected, since the loop moves on before reading it.
    std::vector<std::int64_t> orderAfter;
  } cases[] = {
      {"forward past the next overlapping node", {makeNode(1, 0, 1), makeNode(2, 50, 2), makeNode(3, 100, 3)},
       {1}, ArrangeAction::bringForward, {{1, 1, 2.5}}, {2, 1, 3}},
      {"backward past the next overlapping node", {makeNode(1, 0, 1), makeNode(2, 50, 2), makeNode(3, 100, 3)},
       {3}, ArrangeAction::sendBackward, {{3, 3, 1.5}}, {1, 3, 2}},
      {"forward of the front-most does nothing", {makeNode(1, 0, 1), makeNode(2, 50, 2), makeNode(3, 100, 3)},
       {3}, ArrangeAction::bringForward, {}, {}},
      {"backward of the back-most does nothing", {makeNode(1, 0, 1), makeNode(2, 50, 2), makeNode(3, 100, 3)},
       {1}, ArrangeAction::sendBackward, {}, {}},
      {"the node beyond need not overlap", {makeNode(1, 0, 1), makeNode(2, 100, 2), makeNode(3, 1000, 3)},
       {1}, ArrangeAction::bringForward, {{1, 1, 2.5}}, {2, 1, 3}},
      {"nothing beyond: one past the neighbour", {makeNode(1, 0, 1), makeNode(2, 100, 2)},
       {1}, ArrangeAction::bringForward, {{1, 1, 3}}, {2, 1}},
      {"a non-overlapping node in front is passed over",
       {makeNode(1, 0, 1), makeNode(2, 1000, 2), makeNode(3, 100, 3)},
       {1}, ArrangeAction::bringForward, {{1, 1, 4}}, {2, 3, 1}},
      {"nothing overlaps: no transaction", {makeNode(1, 0, 1), makeNode(2, 1000, 2)},
       {1}, ArrangeAction::bringForward, {}, {}},
      {"equal z renumbers every node", {makeNode(1, 0, 0), makeNode(2, 50, 0), makeNode(3, 100, 0)},
       {1}, ArrangeAction::bringForward, {{1, 0, 2.5}, {2, 0, 2}, {3, 0, 3}}, {2, 1, 3}},
      {"values within 1e-6 renumber", {makeNode(1, 0, 1), makeNode(2, 50, 2), makeNode(3, 100, 2.0000005)},
       {1}, ArrangeAction::bringForward, {{1, 1, 2.5}, {3, 2.0000005, 3}}, {2, 1, 3}},
      {"backward renumbering", {makeNode(1, 0, 0), makeNode(2, 50, 0), makeNode(3, 100, 0)},
       {3}, ArrangeAction::sendBackward, {{1, 0, 1}, {2, 0, 2}, {3, 0, 1.5}}, {1, 3, 2}},
      {"two targets forward: front-most first, the second sees its new z",
       {makeNode(1, 0, 1), makeNode(2, 30, 2), makeNode(3, 60, 3), makeNode(4, 90, 4)},
       {1, 3}, ArrangeAction::bringForward, {{1, 1, 3}, {3, 3, 5}}, {2, 1, 4, 3}},
      {"two targets backward: back-most first",
       {makeNode(1, 0, 1), makeNode(2, 30, 2), makeNode(3, 60, 3), makeNode(4, 90, 4)},
       {2, 4}, ArrangeAction::sendBackward, {{2, 2, 0}, {4, 4, 2}}, {2, 1, 4, 3}},
      {"to front above every other node", {makeNode(1, 0, 1), makeNode(2, 5000, 2), makeNode(3, 100, 3)},
       {2, 1}, ArrangeAction::bringToFront, {{1, 1, 4}, {2, 2, 5}}, {3, 1, 2}},
      {"to front of the front-most does nothing", {makeNode(1, 0, 1), makeNode(2, 50, 5)},
       {2}, ArrangeAction::bringToFront, {}, {}},
      {"to front of the front-most apart does nothing", {makeNode(1, 0, 1), makeNode(2, 5000, 5)},
       {2}, ArrangeAction::bringToFront, {}, {}},
      {"to back below every other node", {makeNode(1, 0, 1), makeNode(2, 50, 2), makeNode(3, 100, 3)},
       {3, 2}, ArrangeAction::sendToBack, {{2, 2, -1}, {3, 3, 0}}, {2, 3, 1}},
      {"to back of the back-most does nothing", {makeNode(1, 0, -4), makeNode(2, 50, 2)},
       {1}, ArrangeAction::sendToBack, {}, {}},
      {"to front with every node a target", {makeNode(1, 0, 1), makeNode(2, 50, 2)},
       {1, 2}, ArrangeAction::bringToFront, {}, {}},
      {"to back with every node a target", {makeNode(1, 0, 1), makeNode(2, 50, 2)},
       {2, 1}, ArrangeAction::sendToBack, {}, {}},
      {"equal z: the handle decides, so to front moves the lower handle",
       {makeNode(1, 0, 2), makeNode(2, 50, 2)}, {1}, ArrangeAction::bringToFront, {{1, 2, 3}}, {2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneGraph graph(c.nodes, {});
    std::vector<NodeID> ids;
    for (int n : c.targets) ids.push_back(nodeID(n));
    ids.push_back(ids.front());  // repetitions collapse
    auto transaction = arrange(ids, c.action, graph);
    // The quick question is checked against the same expectation as the arrangement, including the
    // cases where nothing happens.
    EXPECT_EQ(asked(ids, c.action, graph), !c.expected.empty());
    if (c.expected.empty()) {
      // An arrangement that would change nothing gives no transaction at all, not an empty one.
      EXPECT_FALSE(transaction.has_value());
      continue;
    }
    ASSERT_TRUE(transaction.has_value());
    EXPECT_EQ(transaction->label, label(c.action));
    EXPECT_EQ(transaction->origin, ChangeOrigin::user);
    EXPECT_EQ(zChanges(*transaction), c.expected);
    // Applying gives a new graph, so the effect of the z values is checked as well as the values
    // themselves.
    SceneGraph after = graph.applying(transaction->operations);
    EXPECT_EQ(drawOrder(after), c.orderAfter);
  }
}

TEST(Arrange, IdsNamingNoNodeAreIgnored) {
  SceneGraph graph({makeNode(1, 0, 1), makeNode(2, 50, 2)}, {});
  for (ArrangeAction action : allArrangeActions) {
    SCOPED_TRACE(label(action));
    // An unknown id has the same effect as an empty list: there is nothing to arrange, and no
    // error is raised.
    EXPECT_FALSE(arrange(std::vector<NodeID>{nodeID(77)}, action, graph).has_value());
    EXPECT_FALSE(arrange(std::vector<NodeID>{}, action, graph).has_value());
  }
  auto withStranger = arrange(std::vector<NodeID>{nodeID(77), nodeID(1)}, ArrangeAction::bringToFront, graph);
  ASSERT_TRUE(withStranger.has_value());
  // The unknown id 77 does not stop node 1, which goes one above node 2 at z 2.
  EXPECT_EQ(zChanges(*withStranger), (std::vector<ZChange>{{1, 1, 3}}));
}

TEST(Reverse, ExchangesEndsInIdentifierOrder) {
  auto edgeID = [](const char* text) { return *EdgeID::fromString(text); };
  // This edge has a label and an origin other than the transaction's, so the comparison below
  // would show if reversing lost or replaced them.
  Edge first{edgeID("00000000-0000-4000-8000-00000000000a"), nodeID(1), nodeID(2), EdgeKind::childOf, "is part of",
             ChangeOrigin::agent, std::string("Claude")};
  Edge second{edgeID("10000000-0000-4000-8000-000000000000"), nodeID(2), nodeID(3), EdgeKind::relatesTo, "",
              ChangeOrigin::user, {}};
  Edge third{edgeID("0a000000-0000-4000-8000-000000000000"), nodeID(3), nodeID(1), EdgeKind::relatesTo, "",
             ChangeOrigin::user, {}};

  Transaction one = reverse(std::vector<Edge>{first}, ChangeOrigin::user);
  EXPECT_EQ(one.label, "Reverse Connection");
  EXPECT_EQ(one.origin, ChangeOrigin::user);
  // Only the ends change places; the id, kind, label and origin stay as they were.
  Edge flipped = first;
  flipped.source = nodeID(2);
  flipped.target = nodeID(1);
  // The flipped edge keeps its id, so the old one has to be deleted before the new one is
  // inserted, or the id would occur twice.
  EXPECT_EQ(one.operations,
            (std::vector<GraphOperation>{GraphOperation::deleteEdge(first), GraphOperation::insertEdge(flipped)}));

  // The edges are given as second, first, third, but their ids begin with 10, 00 and 0a, so the
  // operations come out as first, third, second. Each deletion is followed directly by its own
  // insertion.
  Transaction three = reverse(std::vector<Edge>{second, first, third}, ChangeOrigin::agent);
  EXPECT_EQ(three.label, "Reverse 3 Connections");
  EXPECT_EQ(three.origin, ChangeOrigin::agent);
  EXPECT_EQ(three.operations, (std::vector<GraphOperation>{
                                  GraphOperation::deleteEdge(first), GraphOperation::insertEdge(first.reversed()),
                                  GraphOperation::deleteEdge(third), GraphOperation::insertEdge(third.reversed()),
                                  GraphOperation::deleteEdge(second), GraphOperation::insertEdge(second.reversed()),
                              }));

  Transaction none = reverse(std::vector<Edge>{}, ChangeOrigin::user);
  // Only a single connection gets the label without a number, so none at all reads as a plural.
  EXPECT_EQ(none.label, "Reverse 0 Connections");
  EXPECT_TRUE(none.operations.empty());
}

TEST(Reverse, AppliedToTheGraph) {
  SceneGraph graph({makeNode(1, 0, 1), makeNode(2, 50, 2), makeNode(3, 100, 3)}, {});
  Edge childOf{EdgeID::random(), nodeID(1), nodeID(2), EdgeKind::childOf, "", ChangeOrigin::user, {}};
  Edge there{EdgeID::random(), nodeID(2), nodeID(3), EdgeKind::relatesTo, "", ChangeOrigin::user, {}};
  Edge back{EdgeID::random(), nodeID(3), nodeID(2), EdgeKind::relatesTo, "", ChangeOrigin::user, {}};
  SceneGraph connected = graph.applying({GraphOperation::insertEdge(childOf), GraphOperation::insertEdge(there),
                                         GraphOperation::insertEdge(back)});

  // Node 1 was a child of node 2; afterwards node 2 is the child, so its parents are node 1 alone.
  SceneGraph reversed = connected.applying(reverse(std::vector<Edge>{childOf}, ChangeOrigin::user).operations);
  EXPECT_EQ(reversed.parents(nodeID(2)), std::set<NodeID>{nodeID(1)});

  // Reversing both of a pair of opposite relates-to connections meets the other one first.
  try {
    (void)connected.applying(reverse(std::vector<Edge>{there, back}, ChangeOrigin::user).operations);
    ADD_FAILURE() << "expected a refusal";
  } catch (const GraphError& error) {
    EXPECT_EQ(error.kind, GraphError::Kind::duplicateConnection);
  }
}

// Asking whether an arrangement would change the order answers as the arrangement does, over
// canvases of overlapping nodes with z values that tie, lie within a millionth, or are so large
// that one more does not change them; and for ordinary values it arranges no whole canvas.
TEST(Arrange, AskingAnswersAsTheArrangementDoes) {
  // The fixed seed brings the same rounds up again, so a failing round can be repeated.
  std::mt19937 random(2024);
  // At two to the power 60, neighbouring doubles lie more than 100 apart, so adding one gives the
  // same value back.
  const double huge = std::ldexp(1.0, 60);
  const double palettes[][6] = {
      {1, 2, 3, 4, 5, 6},                                   // distinct
      {0, 0, 0, 1, 1, 2},                                   // ties
      {1, 1.0000001, 1.0000002, 2, 2.0000005, 3},           // within a millionth
      {-7.5, -0.25, 0.5, 1e6, 1e6 + 0.5, 1e9},              // ordinary values far apart
      {huge, huge, std::nextafter(huge, 0.0), huge * 2, -huge, 1},  // beyond what adding one can move
      {std::numeric_limits<double>::max(), std::numeric_limits<double>::max() / 2, 0, -1,
       std::numeric_limits<double>::lowest(), 1},
  };
  std::size_t changes = 0, unchanged = 0;
  for (int round = 0; round < 1200; ++round) {
    // Takes the palettes in turn, so each of the six gets 200 of the 1200 rounds.
    const std::size_t palette = round % std::size(palettes);
    const int count = 2 + static_cast<int>(random() % 9);
    std::vector<Node> nodes;
    // Gives 2 to 10 nodes, placed from 0 to 399 on x. As nodes overlap only within 144, a round
    // can mix overlapping and separate ones.
    for (int n = 1; n <= count; ++n)
      nodes.push_back(makeNode(n, static_cast<double>(random() % 400), palettes[palette][random() % 6]));
    const SceneGraph graph(nodes, {});
    std::vector<NodeID> ids;
    // Each id is chosen about one time in three, so the list may be empty, may name every node, or
    // may hold only the id without a node.
    for (int n = 1; n <= count + 1; ++n)  // n = count + 1 names no node
      if (random() % 3 == 0) ids.push_back(nodeID(n));
    for (ArrangeAction action : allArrangeActions) {
      SCOPED_TRACE(::testing::Message() << "round " << round << ", " << label(action));
      // The counter is read on both sides of the question and before arrange is called below, so a
      // difference can come only from the question itself.
      const std::uint64_t before = arrangementsWorkedOut();
      const bool answer = asked(ids, action, graph);
      const bool arranged = arrangementsWorkedOut() != before;
      EXPECT_EQ(answer, arrange(ids, action, graph).has_value());
      // The first four palettes have ties and close values but nothing beyond what adding one can
      // move, and there the answer must come without working out an arrangement. For the two
      // palettes of very large values only the answer itself is checked.
      if (palette < 4) EXPECT_FALSE(arranged);
      (answer ? changes : unchanged) += 1;
    }
  }
  // Both answers come up often.
  EXPECT_GT(changes, 800u);
  // The rounds give 4800 answers, four for each. Requiring more than 800 of either kind keeps the
  // comparison from passing on cases that nearly all have the same answer.
  EXPECT_GT(unchanged, 800u);
}
