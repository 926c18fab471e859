// The commands that act on the canvas selection: restyling the selected nodes, adding a child to
// the one selected node, deleting the selection (with a second confirming step when the deletion
// would also take children left without a parent), switching and reversing the selected
// connections and changing the z-order. Each returns a user transaction or nothing.
#include <algorithm>
#include <utility>

#include "Interaction/CanvasInteraction.hpp"
#include "Placement/Placement.hpp"
#include "Platform/Time.hpp"

namespace quillmere {

namespace {

/// One operation per selected node whose current value differs from the wanted one, in the given
/// (handle) order; absent when every node already has it.
template <class T, class Current, class Make>
std::optional<Transaction> restyle(const std::vector<Node>& nodes, const T& wanted, Current current, Make make,
                                   std::string label) {
  std::vector<GraphOperation> operations;
  for (const Node& node : nodes) {
    if (current(node) != wanted) operations.push_back(make(node.id, current(node), wanted));
  }
  if (operations.empty()) return std::nullopt;
  return Transaction{std::move(label), ChangeOrigin::user, std::move(operations)};
}

}  // namespace

std::vector<Node> CanvasInteraction::selected(const SceneGraph& graph) const {
  std::vector<Node> nodes;
  for (const NodeID& id : selection_) {
    if (const Node* node = graph.nodes().get(id)) nodes.push_back(*node);
  }
  std::sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) { return a.handle < b.handle; });
  return nodes;
}

std::optional<Transaction> CanvasInteraction::setIcon(const std::optional<std::string>& icon,
                                                      const SceneGraph& graph) {
  return restyle(
      selected(graph), icon, [](const Node& node) { return node.icon; }, GraphOperation::setIcon,
      icon ? "Set Icon" : "Remove Icon");
}

std::optional<Transaction> CanvasInteraction::setColour(std::optional<PaletteColour> colour, const SceneGraph& graph) {
  // Without a colour of its own a node shows its category's colour.
  return restyle(
      selected(graph), colour, [](const Node& node) { return node.colour; }, GraphOperation::setColour,
      colour ? "Set Colour" : "Use Category Colour");
}

std::optional<Transaction> CanvasInteraction::setFormat(std::optional<NodeFormat> format, const SceneGraph& graph) {
  return restyle(
      selected(graph), format, [](const Node& node) { return node.format; }, GraphOperation::setFormat, "Set Style");
}

std::optional<Transaction> CanvasInteraction::setShape(NodeShape shape, const SceneGraph& graph) {
  return restyle(
      selected(graph), shape, [](const Node& node) { return node.shape; }, GraphOperation::setShape, "Change Shape");
}

std::optional<Transaction> CanvasInteraction::addChild(const SceneGraph& graph, const HandleAllocator& allocateHandle) {
  if (selection_.size() != 1) return std::nullopt;
  const Node* found = graph.nodes().get(*selection_.begin());
  if (!found) return std::nullopt;
  const Node parent = *found;

  // Position first, then the handle, so that a refused command never allocates one.
  Point position = Placement::child(parent, parent.shape, parent.geometry.scale, graph);
  NodeHandle handle = allocateHandle();
  Node child = Node::make(NodeID::random(), handle, parent.shape, NodeGeometry{position, parent.geometry.scale}, "",
                          "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, topZ(graph) + 1, false,
                          Date::now(), ChangeOrigin::user, std::nullopt);
  Edge edge;
  edge.id = EdgeID::random();
  edge.source = child.id;
  edge.target = parent.id;
  edge.kind = EdgeKind::childOf;
  edge.createdBy = ChangeOrigin::user;

  setSelections({child.id}, {});
  setEditing(child.id);
  editingField_ = LabelRole::title;
  return Transaction{"Add Child", ChangeOrigin::user,
                     {GraphOperation::insertNode(std::move(child)), GraphOperation::insertEdge(std::move(edge))}};
}

std::optional<Transaction> CanvasInteraction::deleteSelection(const SceneGraph& graph) {
  const std::optional<PendingDeletion> deletion = takeDeletion(graph);
  if (!deletion) return std::nullopt;
  return Transaction::deletion(deletion->nodes, deletion->edges, graph, ChangeOrigin::user);
}

std::optional<PendingDeletion> CanvasInteraction::takeDeletion(const SceneGraph& graph) {
  if (pendingDeletion_) {
    std::optional<PendingDeletion> pending = std::move(pendingDeletion_);
    pendingDeletion_.reset();
    return pending;
  }

  // In identifier order, as the selection is: each goes in at the end.
  std::set<NodeID> nodes;
  for (const NodeID& id : selection_) {
    if (graph.nodes().contains(id)) nodes.insert(nodes.end(), id);
  }
  std::set<EdgeID> edges;
  for (const EdgeID& id : selectedEdges_) {
    if (graph.edges().contains(id)) edges.insert(edges.end(), id);
  }
  if (nodes.empty() && edges.empty()) return std::nullopt;

  if (!graph.deletionTakesMore(nodes)) return PendingDeletion{std::move(nodes), std::move(edges)};

  // The deletion would take children the user did not select: show them and wait for a second
  // delete before removing anything.
  pendingDeletion_ = PendingDeletion{graph.cascadeDeletion(nodes), std::move(edges)};
  return std::nullopt;
}

std::optional<Transaction> CanvasInteraction::switchSelectedEdgeKinds(const SceneGraph& graph) {
  lastActionRefused_ = false;
  std::vector<Edge> edges;
  for (const EdgeID& id : selectedEdges_) {
    if (const Edge* edge = graph.edges().get(id)) edges.push_back(*edge);
  }
  if (edges.empty()) return std::nullopt;
  return validated(Transaction::switchKind(edges, ChangeOrigin::user), graph, lastActionRefused_);
}

std::optional<Transaction> CanvasInteraction::reverseSelectedEdges(const SceneGraph& graph) {
  lastActionRefused_ = false;
  std::vector<Edge> edges;
  for (const EdgeID& id : selectedEdges_) {
    if (const Edge* edge = graph.edges().get(id)) edges.push_back(*edge);
  }
  if (edges.empty()) return std::nullopt;
  return validated(reverse(edges, ChangeOrigin::user), graph, lastActionRefused_);
}

std::optional<Transaction> CanvasInteraction::arrange(ArrangeAction action, const SceneGraph& graph) const {
  return quillmere::arrange(selection_, action, graph);
}

std::array<bool, 4> CanvasInteraction::arrangeable(const SceneGraph& graph, const DrawOrder& order,
                                                   const NodesNear& nodesNear) const {
  return arrangementsChangingOrder(std::vector<NodeID>(selection_.begin(), selection_.end()), graph, order, nodesNear);
}

}  // namespace quillmere
