/*
 * Runs a long random editing session and then undoes it completely. Each step builds a transaction
 * from the current graph and tries to apply it; accepted ones go onto a history together with the
 * resulting graph, refused ones must leave no trace. Undoing walks both stacks back in step. The
 * generator has a fixed seed, so a failing step can be repeated.
 */
#include <gtest/gtest.h>

#include <random>

#include "../Model/GraphTestValues.hpp"
#include "Operations/Transaction.hpp"

using namespace quillmere;
using namespace quillmere::testing;
using Op = GraphOperation;

namespace {

// Builds one random transaction against the graph as it stands: new nodes and connections,
// deletions through the builders, and property changes with the current value as `from`.
Transaction randomTransaction(const SceneGraph& graph, std::mt19937& random, int& nextNumber) {
  std::vector<NodeID> ids;
  for (const auto& [id, node] : graph.nodes()) ids.push_back(id);
  std::sort(ids.begin(), ids.end());  // table order is arbitrary; the history must repeat
  // Needs a non-empty `ids`, as the remainder by zero is undefined. Case 0 checks for that, and
  // the others run only with three or more nodes.
  auto pickNode = [&]() -> const Node& { return graph.nodes().at(ids[random() % ids.size()]); };

  // Values 4 and 5 both reach the default branch, so property changes come up twice as often.
  switch (ids.size() < 3 ? 0 : random() % 6) {
    case 0: {
      Transaction t{"Add", ChangeOrigin::user, {}};
      int n = nextNumber++;
      t.operations.push_back(Op::insertNode(makeNode(n)));
      if (!ids.empty()) {
        // The target 0 is a placeholder, replaced by a node already in the graph.
        Edge e = makeEdge(n, n, 0, random() % 2 ? EdgeKind::childOf : EdgeKind::relatesTo);
        e.target = pickNode().id;
        t.operations.push_back(Op::insertEdge(e));
      }
      return t;
    }
    case 1: {
      const Node& a = pickNode();
      const Node& b = pickNode();
      Edge e = makeEdge(nextNumber++, 0, 0, random() % 2 ? EdgeKind::childOf : EdgeKind::relatesTo);
      e.source = a.id;
      e.target = b.id;
      return Transaction{"Connect", ChangeOrigin::agent, {Op::insertEdge(e)}};
    }
    case 2: {
      std::set<NodeID> nodes{pickNode().id};
      // value() relies on the cascade containing the picked node, so there is something to delete.
      return Transaction::deletion(graph.cascadeDeletion(nodes), {}, graph, ChangeOrigin::user).value();
    }
    case 3: {
      std::vector<Edge> edges;
      for (const auto& [id, edge] : graph.edges()) edges.push_back(edge);
      std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.id < b.id; });
      if (edges.empty()) return Transaction{"Nothing", ChangeOrigin::user, {}};
      return Transaction::switchKind({edges[random() % edges.size()]}, ChangeOrigin::user);
    }
    default: {
      const Node& n = pickNode();
      // Each operation changes a different property, so every `from` read here is still current
      // when its turn comes.
      return Transaction{"Style",
                         ChangeOrigin::user,
                         {Op::setLabel(n.id, n.label, n.label + "!"),
                          Op::setGeometry(n.id, n.geometry, {{n.geometry.position.x + 1, 2}, 1.5}),
                          Op::setColour(n.id, n.colour, PaletteColour::pink), Op::setZ(n.id, n.z, n.z + 0.5),
                          Op::setIcon(n.id, n.icon, std::nullopt), Op::setUserPlaced(n.id, n.userPlaced, true)}};
    }
  }
}

}  // namespace

// A long history of commits, some refused by the graph, undone step by step: every state passes
// the invariant check, and undoing everything gives back the first graph, indexes included.
TEST(UndoHistory, RandomHistoryUndoesToTheStart) {
  std::mt19937 random(20261212);
  int nextNumber = 100;
  const SceneGraph start(makeNodes(4), {makeEdge(1, 2, 1), makeEdge(2, 3, 1, EdgeKind::relatesTo)});
  SceneGraph graph = start;
  // Always one entry longer than `history`, with the current graph at the back.
  std::vector<SceneGraph> states{start};
  std::vector<Transaction> history;
  for (int step = 0; step < 300; ++step) {
    Transaction t = randomTransaction(graph, random, nextNumber);
    try {
      // applying() returns a new graph, so a refusal leaves `graph` and both stacks as they were.
      SceneGraph next = graph.applying(t.operations);
      ASSERT_TRUE(next.checkInvariants()) << "step " << step;
      history.push_back(t);
      states.push_back(next);
      graph = next;
    } catch (const GraphError&) {
      ASSERT_EQ(graph, states.back());
    }
  }
  while (!history.empty()) {
    graph = graph.applying(history.back().inverse().operations);
    history.pop_back();
    // Popped before comparing: after undoing the second of two commits, the back is the state
    // after the first.
    states.pop_back();
    ASSERT_EQ(graph, states.back());
    ASSERT_TRUE(graph.checkInvariants());
  }
  EXPECT_EQ(graph, start);
}
