// Z-order arrangement and reversal of connections.
#include "Operations/Arrange.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>

#include "NodeMetrics.hpp"

namespace quillmere {

namespace {

// One node of the graph as the arrangement sees it; `z` is the working value.
struct Entry {
  const Node* node;
  double z;
  bool isTarget;
  Rect bounds;
};

// The working draw order over the current z values: z, then handle number.
class Arrangement {
 public:
  std::vector<Entry> entries;  // ascending handle number

  bool below(std::size_t a, std::size_t b) const {
    if (entries[a].z != entries[b].z) return entries[a].z < entries[b].z;
    return entries[a].node->handle.number < entries[b].node->handle.number;
  }

  std::vector<std::size_t> order() const {
    std::vector<std::size_t> indices(entries.size());
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = i;
    std::sort(indices.begin(), indices.end(), [this](std::size_t a, std::size_t b) { return below(a, b); });
    return indices;
  }

  // Moves target t one step past its nearest overlapping non-target neighbour, if it has one.
  void step(std::size_t t, bool forward) {
    std::vector<std::size_t> rest = restWithout(t);
    std::optional<std::size_t> neighbour;
    for (std::size_t c : rest) {
      const Entry& e = entries[c];
      if (e.isTarget || !e.bounds.intersects(entries[t].bounds)) continue;
      if (forward ? below(t, c) : below(c, t)) {
        neighbour = c;
        if (forward) break;  // the nearest in front is the first; the nearest behind the last
      }
    }
    if (!neighbour) return;
    std::optional<double> z = between(*neighbour, rest, forward);
    if (!z) {
      // Too close to split: renumber everything 1, 2, … in the working draw order, then split.
      std::vector<std::size_t> all = order();
      for (std::size_t i = 0; i < all.size(); ++i) entries[all[i]].z = static_cast<double>(i + 1);
      z = between(*neighbour, restWithout(t), forward);
    }
    entries[t].z = *z;
  }

 private:
  std::vector<std::size_t> restWithout(std::size_t t) const {
    std::vector<std::size_t> rest = order();
    rest.erase(std::find(rest.begin(), rest.end(), t));
    return rest;
  }

  // The new z of t just past the neighbour: halfway to the node beyond it, or one past the
  // neighbour when nothing lies beyond; absent when the two values are within 1e-6.
  std::optional<double> between(std::size_t neighbour, const std::vector<std::size_t>& rest, bool forward) const {
    auto at = std::find(rest.begin(), rest.end(), neighbour);
    double z0 = entries[neighbour].z;
    bool nothingBeyond = forward ? at + 1 == rest.end() : at == rest.begin();
    if (nothingBeyond) return forward ? z0 + 1 : z0 - 1;
    double z1 = entries[forward ? *(at + 1) : *(at - 1)].z;
    if (std::abs(z1 - z0) > 1e-6) return (z0 + z1) / 2;
    return std::nullopt;
  }
};

}  // namespace

std::string_view label(ArrangeAction action) {
  switch (action) {
    case ArrangeAction::bringToFront: return "Bring to Front";
    case ArrangeAction::bringForward: return "Bring Forward";
    case ArrangeAction::sendBackward: return "Send Backward";
    case ArrangeAction::sendToBack: return "Send to Back";
  }
  return "";
}

std::optional<Transaction> arrangeNodes(const std::vector<NodeID>& ids, ArrangeAction action,
                                        const SceneGraph& graph) {
  std::unordered_set<NodeID> targets;
  for (const NodeID& id : ids) {
    if (graph.nodes().contains(id)) targets.insert(id);
  }
  if (targets.empty()) return std::nullopt;

  Arrangement work;
  work.entries.reserve(graph.nodes().size());
  for (const auto& [id, node] : graph.nodes())
    work.entries.push_back({&node, node.z, targets.count(id) > 0, bounds(node)});
  std::sort(work.entries.begin(), work.entries.end(),
            [](const Entry& a, const Entry& b) { return a.node->handle.number < b.node->handle.number; });
  const std::vector<std::size_t> before = work.order();

  std::vector<std::size_t> orderedTargets;  // back to front
  for (std::size_t i : before) {
    if (work.entries[i].isTarget) orderedTargets.push_back(i);
  }

  constexpr double infinity = std::numeric_limits<double>::infinity();
  switch (action) {
    case ArrangeAction::bringToFront: {
      double top = -infinity, lowest = infinity;
      for (const Entry& e : work.entries) {
        if (!e.isTarget) top = std::max(top, e.z);
        lowest = std::min(lowest, e.z);
      }
      if (top == -infinity) top = lowest - 1;  // every node is a target
      for (std::size_t i = 0; i < orderedTargets.size(); ++i)
        work.entries[orderedTargets[i]].z = top + 1 + static_cast<double>(i);
      break;
    }
    case ArrangeAction::sendToBack: {
      double bottom = infinity, highest = -infinity;
      for (const Entry& e : work.entries) {
        if (!e.isTarget) bottom = std::min(bottom, e.z);
        highest = std::max(highest, e.z);
      }
      if (bottom == infinity) bottom = highest + 1;  // every node is a target
      double n = static_cast<double>(orderedTargets.size());
      for (std::size_t i = 0; i < orderedTargets.size(); ++i)
        work.entries[orderedTargets[i]].z = bottom - (n - static_cast<double>(i));
      break;
    }
    case ArrangeAction::bringForward:
      // Front-most first, so that each target sees the new values of those handled before it.
      for (auto it = orderedTargets.rbegin(); it != orderedTargets.rend(); ++it) work.step(*it, true);
      break;
    case ArrangeAction::sendBackward:
      for (std::size_t t : orderedTargets) work.step(t, false);
      break;
  }

  std::vector<GraphOperation> operations;
  for (const Entry& e : work.entries) {
    if (e.z != e.node->z) operations.push_back(GraphOperation::setZ(e.node->id, e.node->z, e.z));
  }
  if (operations.empty()) return std::nullopt;
  if (work.order() == before) return std::nullopt;
  return Transaction{std::string(label(action)), ChangeOrigin::user, std::move(operations)};
}

Transaction reverseEdges(std::vector<Edge> edges, ChangeOrigin origin) {
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.id.string() < b.id.string(); });
  std::vector<GraphOperation> operations;
  operations.reserve(edges.size() * 2);
  for (const Edge& edge : edges) {
    operations.push_back(GraphOperation::deleteEdge(edge));
    operations.push_back(GraphOperation::insertEdge(edge.reversed()));
  }
  return Transaction{countedLabel("Reverse", edges.size(), "Connection", "Connections"), origin,
                     std::move(operations)};
}

}  // namespace quillmere
