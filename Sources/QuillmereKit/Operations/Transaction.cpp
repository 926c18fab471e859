// Transactions, their inverses and the deletion and kind-switching builders. Builders emit one
// operation per node or connection in identifier order (which is byte order of the ids), and a
// deletion removes every connection before any node, so each node is bare when it goes.
#include "Operations/Transaction.hpp"

#include <algorithm>

#include "Platform/Unicode.hpp"

namespace quillmere {

std::string countedLabel(std::string_view verb, std::size_t count, std::string_view singular,
                         std::string_view plural) {
  if (count == 1) return std::string(verb) + " " + std::string(singular);
  return std::string(verb) + " " + std::to_string(count) + " " + std::string(plural);
}

Transaction Transaction::inverse() const {
  Transaction result{label, origin, {}};
  result.operations.reserve(operations.size());
  for (auto it = operations.rbegin(); it != operations.rend(); ++it) result.operations.push_back(it->inverse());
  return result;
}

namespace {

// The operations deleting the nodes that exist among `ids`, with their connections; and how many
// nodes that is.
std::vector<GraphOperation> nodeDeletions(const std::vector<NodeID>& ids, const SceneGraph& graph,
                                          std::size_t& nodeCount) {
  std::vector<const Node*> nodes;  // distinct, existing, in identifier order
  for (const NodeID& id : ids) {
    if (const Node* node = graph.nodes().get(id)) nodes.push_back(node);
  }
  auto byID = [](const auto* a, const auto* b) { return IDLess()(a->id, b->id); };
  auto sameID = [](const auto* a, const auto* b) { return a->id == b->id; };
  std::sort(nodes.begin(), nodes.end(), byID);
  nodes.erase(std::unique(nodes.begin(), nodes.end(), sameID), nodes.end());

  std::vector<const Edge*> edges;  // a connection between two of the nodes is kept once
  for (const Node* node : nodes) {
    for (const Edge& edge : graph.edgesTouching(node->id)) edges.push_back(graph.edges().get(edge.id));
  }
  std::sort(edges.begin(), edges.end(), byID);
  edges.erase(std::unique(edges.begin(), edges.end(), sameID), edges.end());

  std::vector<GraphOperation> operations;
  operations.reserve(edges.size() + nodes.size());
  for (const Edge* edge : edges) operations.push_back(GraphOperation::deleteEdge(*edge));
  for (const Node* node : nodes) operations.push_back(GraphOperation::deleteNode(*node));
  nodeCount = nodes.size();
  return operations;
}

}  // namespace

Transaction Transaction::deleteNodes(const std::vector<NodeID>& nodes, const SceneGraph& graph, std::string label,
                                     ChangeOrigin origin) {
  std::size_t count = 0;
  return Transaction{std::move(label), origin, nodeDeletions(nodes, graph, count)};
}

std::optional<Transaction> Transaction::deletion(const std::set<NodeID>& nodes, const std::set<EdgeID>& edges,
                                                 const SceneGraph& graph, ChangeOrigin origin) {
  // std::set iterates in identifier order already.
  std::vector<GraphOperation> operations;
  for (const EdgeID& id : edges) {
    const Edge* edge = graph.edges().get(id);
    if (!edge || nodes.count(edge->source) || nodes.count(edge->target)) continue;
    operations.push_back(GraphOperation::deleteEdge(*edge));
  }
  std::size_t namedEdgeCount = operations.size();
  std::size_t nodeCount = 0;
  auto withNodes = nodeDeletions(std::vector<NodeID>(nodes.begin(), nodes.end()), graph, nodeCount);
  if (operations.empty())
    operations = std::move(withNodes);
  else
    operations.insert(operations.end(), std::make_move_iterator(withNodes.begin()),
                      std::make_move_iterator(withNodes.end()));
  if (operations.empty()) return std::nullopt;
  // Counted by what is actually deleted: ids naming no node do not make a node label.
  std::string label = nodeCount > 0 ? countedLabel("Delete", nodeCount, "Node", "Nodes")
                                    : countedLabel("Delete", namedEdgeCount, "Connection", "Connections");
  return Transaction{std::move(label), origin, std::move(operations)};
}

Transaction Transaction::switchKind(const std::vector<Edge>& edges, ChangeOrigin origin) {
  std::vector<Edge> sorted = edges;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Edge& a, const Edge& b) { return a.id < b.id; });
  Transaction result{countedLabel("Switch", edges.size(), "Connection Type", "Connection Types"), origin, {}};
  result.operations.reserve(sorted.size() * 2);
  for (const Edge& edge : sorted) {
    Edge switched = edge.reversed();
    switched.kind = otherKind(edge.kind);
    result.operations.push_back(GraphOperation::deleteEdge(edge));
    result.operations.push_back(GraphOperation::insertEdge(std::move(switched)));
  }
  return result;
}

bool operator==(const Transaction& a, const Transaction& b) {
  return unicode::canonicallyEqual(a.label, b.label) && a.origin == b.origin && a.operations == b.operations;
}

}  // namespace quillmere
