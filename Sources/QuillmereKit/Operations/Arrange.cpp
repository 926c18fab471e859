// Z-order arrangement and reversal of connections.
#include "Operations/Arrange.hpp"

#include <algorithm>
#include <atomic>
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

std::atomic<std::uint64_t> arrangements{0};

using Key = DrawOrder::Key;

// The nodes to arrange as the questions below need them: back to front with their keys, and by
// handle number.
struct Targets {
  std::vector<std::pair<Key, const Node*>> sorted;
  std::unordered_set<std::int64_t> handles;
  bool contains(std::int64_t handle) const { return handles.contains(handle); }
};

// Bring to front and send to back give the targets new z values and touch nothing else: the order
// changes exactly when two targets trade places, or a target passes a node that is not one.
bool targetsMovePastOthers(const Targets& targets, const std::vector<double>& newZ, const DrawOrder& order) {
  const std::size_t n = targets.sorted.size();
  std::vector<Key> before(n), after(n);
  for (std::size_t i = 0; i < n; ++i) {
    before[i] = targets.sorted[i].first;
    after[i] = {newZ[i], before[i].handle};
  }
  // The targets come back to front: they keep their order when their new keys ascend too.
  if (!std::is_sorted(after.begin(), after.end())) return true;
  if (n == order.size()) return false;  // nothing else to pass
  for (std::size_t i = 0; i < n; ++i) {
    if (before[i] == after[i]) continue;
    const Key low = std::min(before[i], after[i]), high = std::max(before[i], after[i]);
    const std::size_t passed = order.countBetween(low, high);
    const auto from = std::upper_bound(before.begin(), before.end(), low);
    const auto targetsPassed = static_cast<std::size_t>(std::lower_bound(from, before.end(), high) - from);
    if (passed > targetsPassed) return true;
  }
  return false;
}

// Whether the action changes the order; absent when only the whole arrangement can tell.
std::optional<bool> changesOrder(ArrangeAction action, const Targets& targets, const SceneGraph& graph,
                                 const DrawOrder& order, const NodesNear& nodesNear) {
  const std::size_t count = order.size();
  const std::size_t n = targets.sorted.size();
  switch (action) {
    case ArrangeAction::bringToFront:
    case ArrangeAction::sendToBack: {
      // The same values the arrangement gives: above the front-most node that is no target (below
      // the back-most one), or, when every node is a target, from just past the other end.
      const bool toFront = action == ArrangeAction::bringToFront;
      std::optional<double> edge;
      for (std::size_t i = 0; i < count && !edge; ++i) {
        const Key& key = order.at(toFront ? count - 1 - i : i);
        if (!targets.contains(key.handle)) edge = key.z;
      }
      std::vector<double> newZ(n);
      const double nodes = static_cast<double>(n);
      if (toFront) {
        const double top = edge ? *edge : order.at(0).z - 1;
        for (std::size_t i = 0; i < n; ++i) newZ[i] = top + 1 + static_cast<double>(i);
      } else {
        const double bottom = edge ? *edge : order.at(count - 1).z + 1;
        for (std::size_t i = 0; i < n; ++i) newZ[i] = bottom - (nodes - static_cast<double>(i));
      }
      return targetsMovePastOthers(targets, newZ, order);
    }
    case ArrangeAction::bringForward:
    case ArrangeAction::sendBackward: {
      // The arrangement moves each target past its nearest overlapping non-target in front (behind),
      // front-most (back-most) target first. Until one moves, nothing has changed, so the first that
      // has such a neighbour meets the graph as it is: when it lands past its neighbour, the two
      // have traded places for good (later moves take other targets; a renumbering keeps the
      // order). A target without such a neighbour keeps its z.
      if (n == count) return false;
      const bool forward = action == ArrangeAction::bringForward;
      const auto ahead = [forward](const Key& from, const Key& to) { return forward ? from < to : to < from; };
      // The nearest overlapping node that is no target ahead of the target, if any.
      const auto neighbourOf = [&](const Node& target) -> const Node* {
        const Key at = DrawOrder::keyOf(target);
        const Rect frame = bounds(target);
        const Node* nearest = nullptr;
        for (const Node* near : nodesNear(frame)) {
          if (targets.contains(near->handle.number) || !bounds(*near).intersects(frame)) continue;
          const Key key = DrawOrder::keyOf(*near);
          if (ahead(at, key) && (!nearest || ahead(key, DrawOrder::keyOf(*nearest)))) nearest = near;
        }
        return nearest;
      };
      const Node* mover = nullptr;
      const Node* neighbour = nullptr;
      if (n <= count - n) {
        for (std::size_t step = 0; step < n && !neighbour; ++step) {
          mover = targets.sorted[forward ? n - 1 - step : step].second;
          neighbour = neighbourOf(*mover);
        }
      } else {
        // Fewer nodes are left out than selected: each of those finds the targets it lies ahead of
        // and overlaps, and the first of them to be taken is the one that moves.
        for (std::size_t i = 0; i < count; ++i) {
          const Key& key = order.at(i);
          if (targets.contains(key.handle)) continue;
          const Node* other = graph.node(NodeHandle(key.handle));
          if (!other) return std::nullopt;
          const Rect frame = bounds(*other);
          for (const Node* near : nodesNear(frame)) {
            if (!targets.contains(near->handle.number) || !bounds(*near).intersects(frame)) continue;
            const Key at = DrawOrder::keyOf(*near);
            if (ahead(at, key) && (!mover || ahead(DrawOrder::keyOf(*mover), at))) mover = near;
          }
        }
        if (mover) neighbour = neighbourOf(*mover);
      }
      if (!neighbour) return false;
      const std::optional<std::int64_t> rank = order.rank(*neighbour);
      if (!rank) return std::nullopt;
      // The node beyond the neighbour, whatever it is; the mover lies on the other side.
      const auto place = static_cast<std::size_t>(*rank - 1);
      const bool nothingBeyond = forward ? place + 1 == count : place == 0;
      const double z0 = neighbour->z;
      double z = forward ? z0 + 1 : z0 - 1;
      if (!nothingBeyond) {
        const double z1 = order.at(forward ? place + 1 : place - 1).z;
        // Too close to split: the arrangement numbers every node by its place and splits those.
        if (!(std::abs(z1 - z0) > 1e-6)) return true;
        z = (z0 + z1) / 2;
      }
      if (ahead(DrawOrder::keyOf(*neighbour), Key{z, mover->handle.number})) return true;
      // Values so large that the move does not take the mover past its neighbour.
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::uint64_t arrangementsWorkedOut() { return arrangements.load(std::memory_order_relaxed); }

std::array<bool, 4> arrangementsChangingOrder(const std::vector<NodeID>& ids, const SceneGraph& graph,
                                              const DrawOrder& order, const NodesNear& nodesNear) {
  std::array<bool, 4> answers{};
  Targets targets;
  targets.sorted.reserve(ids.size());
  targets.handles.reserve(ids.size());
  for (const NodeID& id : ids) {
    const Node* node = graph.nodes().get(id);
    if (node && targets.handles.insert(node->handle.number).second)
      targets.sorted.emplace_back(DrawOrder::keyOf(*node), node);
  }
  if (targets.sorted.empty()) return answers;
  std::sort(targets.sorted.begin(), targets.sorted.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  // An order of another graph cannot answer.
  const bool ordered = order.size() == graph.nodes().size();
  for (std::size_t i = 0; i < allArrangeActions.size(); ++i) {
    const ArrangeAction action = allArrangeActions[i];
    const std::optional<bool> answer =
        ordered ? changesOrder(action, targets, graph, order, nodesNear) : std::nullopt;
    answers[i] = answer ? *answer : arrangeNodes(ids, action, graph).has_value();
  }
  return answers;
}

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
  arrangements.fetch_add(1, std::memory_order_relaxed);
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
