// The kept draw order against ranks counted over the whole graph, through edits that share the
// graph's storage and through graphs that share nothing with the one ranked before.
#include <gtest/gtest.h>

#include <random>

#include "GraphTestValues.hpp"
#include "Model/DrawOrder.hpp"
#include "NodeMetrics.hpp"
#include "Operations/GraphOperation.hpp"

namespace quillmere::testing {
namespace {

// The slow reference answer: one plus the number of nodes that stack below this one, each
// comparison adding 0 or 1. The lowest node gets rank 1.
std::int64_t countedRank(const Node& node, const SceneGraph& graph) {
  std::int64_t rank = 1;
  for (const auto& [id, other] : graph.nodes()) rank += stacksBelow(other, node);
  return rank;
}

// The same order object is passed in again after each edit, so update starts from what it kept for
// the previous graph. Ranks are read only after update, since they belong to the graph given last.
void expectRanksAsCounted(DrawOrder& order, const SceneGraph& graph) {
  order.update(graph);
  for (const auto& [id, node] : graph.nodes()) {
    SCOPED_TRACE(node.handle.number);
    EXPECT_EQ(order.rank(node), countedRank(node, graph));
  }
}

TEST(DrawOrder, FollowsEditsAndReloads) {
  std::mt19937 random(27);
  std::vector<Node> nodes = makeNodes(1000);
  // Only five different values for 1000 nodes, so many nodes share one and their order depends on
  // how stacksBelow settles ties.
  for (Node& node : nodes) node.z = static_cast<double>(random() % 5);
  SceneGraph graph(nodes, {});
  DrawOrder order;
  expectRanksAsCounted(order, graph);

  // Nodes 1 to 1000 exist already; new ones continue from here so that ids and handles stay
  // unique.
  int next = 1001;
  struct Step {
    const char* what;
    int inserts, deletes, restacks;
  };
  const Step steps[] = {{"one new node", 1, 0, 0},   {"one node raised", 0, 0, 1}, {"one node deleted", 0, 1, 0},
                        {"a few of each", 3, 2, 4},  {"many nodes", 400, 0, 0},    {"many restacked", 0, 0, 300},
                        {"nothing", 0, 0, 0}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    std::vector<GraphOperation> operations;
    std::vector<Node> existing;
    for (const auto& [id, node] : graph.nodes()) existing.push_back(node);
    std::shuffle(existing.begin(), existing.end(), random);
    // Deletes and restacks take nodes from one shuffled list through one shared index. No node is
    // used twice, so a restack can't meet a node deleted earlier in the same list.
    std::size_t used = 0;
    for (int i = 0; i < step.inserts; ++i) {
      Node node = makeNode(next++);
      node.z = static_cast<double>(random() % 5);
      operations.push_back(GraphOperation::insertNode(node));
    }
    for (int i = 0; i < step.deletes; ++i) operations.push_back(GraphOperation::deleteNode(existing[used++]));
    for (int i = 0; i < step.restacks; ++i) {
      const Node& node = existing[used++];
      operations.push_back(GraphOperation::setZ(node.id, node.z, node.z + 1 + static_cast<double>(random() % 3)));
    }
    graph = graph.applying(operations);
    expectRanksAsCounted(order, graph);
  }

  // A graph read afresh shares nothing with the one ranked; a cleared order starts over.
  std::vector<Node> reread;
  for (const auto& [id, node] : graph.nodes()) reread.push_back(node);
  // Leaves one node out, so that the reloaded graph differs in content too, and ranks kept from
  // the graph before would show.
  reread.pop_back();
  SceneGraph reloaded(reread, {});
  expectRanksAsCounted(order, reloaded);
  order.clear();
  // Until the next update a cleared order ranks nothing, not even a node that the graph holds.
  EXPECT_EQ(order.rank(reread.front()), std::nullopt);
  expectRanksAsCounted(order, reloaded);
}

TEST(DrawOrder, UnknownNodesHaveNoRank) {
  DrawOrder order;
  SceneGraph graph(makeNodes(3), {});
  order.update(graph);
  Node stranger = makeNode(9);
  EXPECT_EQ(order.rank(stranger), std::nullopt);
  Node moved = graph.nodes().at(nid(2));
  moved.z += 0.5;  // a key the graph does not hold
  EXPECT_EQ(order.rank(moved), std::nullopt);
  // The change was made to a copy, so the graph's own node 2 still ranks second of three.
  EXPECT_EQ(order.rank(graph.nodes().at(nid(2))), 2);
}

}  // namespace
}  // namespace quillmere::testing
