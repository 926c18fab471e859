// Changing how existing nodes and connections relate without touching their content: the z-order
// commands (bring to front, bring forward, send backward, send to back) and reversing the
// direction of connections. Both build a transaction and apply nothing; the graph's rules are
// enforced when the transaction is performed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <ranges>
#include <string_view>
#include <vector>

#include "Model/DrawOrder.hpp"
#include "Model/Graph.hpp"
#include "Operations/Transaction.hpp"

namespace quillmere {

enum class ArrangeAction { bringToFront, bringForward, sendBackward, sendToBack };
inline constexpr std::array<ArrangeAction, 4> allArrangeActions = {
    ArrangeAction::bringToFront, ArrangeAction::bringForward, ArrangeAction::sendBackward, ArrangeAction::sendToBack};

/// "Bring to Front", "Bring Forward", "Send Backward", "Send to Back": also the label of the
/// transaction the action produces.
std::string_view label(ArrangeAction action);

/// The z changes that carry out the action on the given nodes (any order, repetitions allowed;
/// ids naming no node are ignored), as `setZ` operations in handle order with origin user.
/// Bring to front / send to back move the nodes above / below all others, keeping their order;
/// bring forward / send backward move each node past the nearest overlapping other node, taking
/// the middle between it and the node beyond it, and renumber all z values 1, 2, … when two of
/// them are too close to split. Absent when no id names a node or the draw order would not change.
std::optional<Transaction> arrangeNodes(const std::vector<NodeID>& ids, ArrangeAction action, const SceneGraph& graph);

/// How many arrangements of a whole canvas (arrangeNodes) this process has worked out: asking
/// whether an arrangement would change anything must not cost one.
std::uint64_t arrangementsWorkedOut();

/// The nodes whose bounds may meet a rectangle: at least every node whose bounds intersect it.
using NodesNear = std::function<std::vector<const Node*>(const Rect&)>;

/// Whether arrangeNodes(ids, action, graph) gives a transaction, for each action in the order of
/// allArrangeActions: found from the given nodes, the nodes that overlap them and their neighbours
/// in `order` (the draw order of `graph`), at the cost of the selection rather than the canvas.
/// Only z values so large that a move would not take a node past its neighbour leave an answer to
/// the whole arrangement.
std::array<bool, 4> arrangementsChangingOrder(const std::vector<NodeID>& ids, const SceneGraph& graph,
                                              const DrawOrder& order, const NodesNear& nodesNear);

template <std::ranges::input_range R>
std::optional<Transaction> arrange(const R& ids, ArrangeAction action, const SceneGraph& graph) {
  return arrangeNodes(std::vector<NodeID>(std::ranges::begin(ids), std::ranges::end(ids)), action, graph);
}
inline std::optional<Transaction> arrange(std::initializer_list<NodeID> ids, ArrangeAction action,
                                          const SceneGraph& graph) {
  return arrangeNodes(std::vector<NodeID>(ids), action, graph);
}

/// Deletes each connection and inserts it again with source and target exchanged (everything else
/// unchanged), connections in identifier order. "Reverse Connection" for one, otherwise
/// "Reverse N Connections". Checks nothing: a reversal that breaks a graph rule fails when applied.
Transaction reverseEdges(std::vector<Edge> edges, ChangeOrigin origin);

template <std::ranges::input_range R>
Transaction reverse(const R& edges, ChangeOrigin origin) {
  return reverseEdges(std::vector<Edge>(std::ranges::begin(edges), std::ranges::end(edges)), origin);
}
inline Transaction reverse(std::initializer_list<Edge> edges, ChangeOrigin origin) {
  return reverseEdges(std::vector<Edge>(edges), origin);
}

}  // namespace quillmere
