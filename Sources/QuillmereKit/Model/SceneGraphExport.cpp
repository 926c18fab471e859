// The kept graph is built the way any graph grows: each kept node inserted into an empty graph
// with the same categories, then each kept connection. Parts of a valid graph are never refused;
// should one be, it is left out and the rest go on.
#include "Model/SceneGraphExport.hpp"

#include <algorithm>
#include <vector>

#include "Operations/GraphOperation.hpp"

namespace quillmere {

SceneGraph keeping(const SceneGraph& graph, const std::set<NodeID>& ids) {
  if (ids.empty()) return graph;

  std::vector<const Node*> nodes;
  for (const auto& [id, node] : graph.nodes()) {
    if (ids.contains(id)) nodes.push_back(&node);
  }
  std::sort(nodes.begin(), nodes.end(), [](const Node* a, const Node* b) { return a->handle < b->handle; });
  std::vector<const Edge*> edges;
  for (const auto& [id, edge] : graph.edges()) {
    if (ids.contains(edge.source) && ids.contains(edge.target)) edges.push_back(&edge);
  }
  std::sort(edges.begin(), edges.end(), [](const Edge* a, const Edge* b) { return a->id < b->id; });

  SceneGraph kept({}, {}, graph.categories());
  auto insert = [&kept](const GraphOperation& operation) {
    try {
      kept.apply(operation);
    } catch (const GraphError&) {
      // Left out; the rest go on.
    }
  };
  for (const Node* node : nodes) insert(GraphOperation::insertNode(*node));
  for (const Edge* edge : edges) insert(GraphOperation::insertEdge(*edge));
  return kept;
}

}  // namespace quillmere
