#include "Rendering/ChangedArea.hpp"

#include <algorithm>
#include <set>

#include "Labels/EdgeLabelLayout.hpp"
#include "NodeMetrics.hpp"
#include "Rendering/EdgeRenderer.hpp"
#include "Rendering/NodeRenderer.hpp"

namespace quillmere {

namespace {

/// Walks the parts of two tables that differ, calling `changed(key)` for every key added, removed
/// or given another value. False when more than `mostParts` parts differ (nothing is reported then).
template <class Table, class Changed>
bool forEachDifference(const Table& before, const Table& after, std::size_t& partsLeft, Changed&& changed) {
  std::vector<std::size_t> differing;
  for (std::size_t part = 0; part < Table::shardCount; ++part) {
    if (before.shard(part) == after.shard(part)) continue;
    if (partsLeft == 0) return false;
    --partsLeft;
    differing.push_back(part);
  }
  for (std::size_t part : differing) {
    const auto* old = before.shard(part);
    const auto* now = after.shard(part);
    if (now) {
      for (const auto& [key, value] : *now) {
        bool same = false;
        if (old) {
          const auto found = old->find(key);
          same = found != old->end() && found->second == value;
        }
        if (!same) changed(key);
      }
    }
    if (old) {
      for (const auto& [key, value] : *old) {
        if (!now || now->find(key) == now->end()) changed(key);
      }
    }
  }
  return true;
}

}  // namespace

std::optional<GraphChange> graphChange(const SceneGraph& before, const SceneGraph& after, std::size_t mostParts) {
  GraphChange change;
  if (before.isIdentical(after)) return change;
  if (before.categories() != after.categories()) return std::nullopt;
  std::size_t partsLeft = mostParts;
  if (!forEachDifference(before.nodes(), after.nodes(), partsLeft,
                         [&](const NodeID& id) { change.nodes.push_back(id); }))
    return std::nullopt;
  if (!forEachDifference(before.edges(), after.edges(), partsLeft,
                         [&](const EdgeID& id) { change.edges.push_back(id); }))
    return std::nullopt;
  return change;
}

std::vector<Rect> changedViewRects(const SceneGraph& before, const SceneGraph& after, const GraphChange& change,
                                   const Camera& camera, const Rect& bounds) {
  const AffineTransform toView = camera.worldToView(bounds);
  const double zoom = camera.zoom();
  // Past its rectangle a node draws its ring; a pixel more for antialiasing and rounding.
  const double nodeReach = NodeRenderer::ringReach() + 2;
  // Past the span of its ends a connection draws half an arrowhead and its widest stroke; its label
  // pill is centred on the span and no larger than the widest label line and its margins.
  const double lineReach = EdgeRenderer::areaReach + 2;
  const double pillReach = zoom * (EdgeLabelLayout::maxWidth / 2 + EdgeLabelLayout::padding.width + 1) + 2;
  const Rect view = bounds;

  std::vector<Rect> rects;
  const auto add = [&](const Rect& world, double reach) {
    if (world.isNull()) return;
    const Rect shown = toView.apply(world).standardized().insetBy(-reach, -reach).intersection(view);
    if (!shown.isNull() && !shown.isEmpty()) rects.push_back(shown);
  };
  const auto addNode = [&](const SceneGraph& graph, const NodeID& id) {
    if (const Node* node = graph.nodes().get(id)) add(visualBounds(*node), nodeReach);
  };
  const auto addEdge = [&](const SceneGraph& graph, const Edge& edge) {
    const Node* source = graph.nodes().get(edge.source);
    const Node* target = graph.nodes().get(edge.target);
    if (!source || !target) return;  // not drawn
    add(quillmere::bounds(*source).united(quillmere::bounds(*target)), edge.label.empty() ? lineReach : std::max(lineReach, pillReach));
  };

  std::set<EdgeID> edges(change.edges.begin(), change.edges.end());
  for (const NodeID& id : change.nodes) {
    addNode(before, id);
    addNode(after, id);
    for (const SceneGraph* graph : {&before, &after})
      for (const Edge& edge : graph->edgesTouching(id)) edges.insert(edge.id);
  }
  for (const EdgeID& id : edges) {
    for (const SceneGraph* graph : {&before, &after})
      if (const Edge* edge = graph->edges().get(id)) addEdge(*graph, *edge);
  }
  return rects;
}

}  // namespace quillmere
