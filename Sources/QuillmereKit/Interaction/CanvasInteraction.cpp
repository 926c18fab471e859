// The interaction value itself, the pointer state machine, the selection and in-place label
// editing. Gestures keep what they saw at the press (the press point, the selection before it) and
// recompute from it on every event, so a cancelled gesture restores the press state exactly. The
// commands on the selection live in CanvasCommands.cpp.
#include "Interaction/CanvasInteraction.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "Icons/IconToken.hpp"
#include "Labels/EdgeHitTest.hpp"
#include "Platform/Time.hpp"
#include "Platform/Unicode.hpp"

namespace quillmere {

namespace {

// Hit tolerances in view points; divided by the zoom to get world distances.
constexpr double dotTolerance = 7;
// At zoom 2 a tolerance of 5 view points is 2.5 world units, so the reach on screen stays the same
// at each zoom.
constexpr double edgeTolerance = 5;

Point minus(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }

// Drag thresholds are measured in view points, so how far the hand must move does not depend on
// the zoom.
double viewDistance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool isDoubleClick(const PointerEvent& event) { return event.clickCount >= 2; }

std::string_view shapeName(NodeShape shape) {
  switch (shape) {
    case NodeShape::circle: return "Circle";
    case NodeShape::roundedRect: return "Rectangle";
    case NodeShape::diamond: return "Diamond";
  }
  // Reached only for a value outside the three enumerators; it keeps the function from ending
  // without a return value.
  return "Rectangle";
}

}  // namespace

// ---- Model ----

double ResizePreview::scale(const Node& node) const {
  // A node outside the preview keeps its stored scale, which is not clamped here.
  if (!nodes.contains(node.id)) return node.geometry.scale;
  // The shared factor is clamped per node: with the limit at 4, a node of scale 2 under factor 3
  // shows at 4, not 6. endResize commits through this same function, so the stored scale equals
  // the drawn one.
  return clampScale(node.geometry.scale * factor);
}

void CanvasInteraction::arm(std::optional<NodeShape> shape) {
  // Arming lasts for one press: pointerDown returns to the select tool before it places the node.
  tool_ = shape ? CanvasTool::place(*shape) : CanvasTool::select();
}

std::optional<DragPreview> CanvasInteraction::dragPreview() const {
  if (const auto* drag = std::get_if<Drag>(&state_)) return DragPreview{drag->nodes, drag->offset};
  return std::nullopt;
}

std::optional<ResizePreview> CanvasInteraction::resizePreview() const {
  if (const auto* resize = std::get_if<Resize>(&state_)) return ResizePreview{resize->nodes, resize->factor};
  return std::nullopt;
}

std::optional<ConnectPreview> CanvasInteraction::connectPreview() const {
  if (const auto* connect = std::get_if<Connect>(&state_)) {
    return ConnectPreview{connect->source, connect->current, connect->target,
                          connect->relates ? EdgeKind::relatesTo : EdgeKind::childOf};
  }
  return std::nullopt;
}

std::optional<Rect> CanvasInteraction::marquee() const {
  if (const auto* m = std::get_if<Marquee>(&state_)) {
    // The press may be any corner of the rectangle, so the origin is the smaller coordinate on
    // each axis. A press at (10, 20) with the pointer at (4, 50) gives origin (4, 20) and size 6
    // by 30.
    return Rect(std::min(m->start.x, m->current.x), std::min(m->start.y, m->current.y),
                std::abs(m->start.x - m->current.x), std::abs(m->start.y - m->current.y));
  }
  return std::nullopt;
}

std::optional<Point> CanvasInteraction::zoomAnchor() const {
  if (const auto* zoom = std::get_if<ZoomDrag>(&state_)) return zoom->anchor;
  return std::nullopt;
}

bool CanvasInteraction::isGesturing() const { return !std::holds_alternative<Idle>(state_); }

std::optional<ZoomStep> CanvasInteraction::takeZoomStep() {
  const auto* zoom = std::get_if<ZoomDrag>(&state_);
  if (!zoom || pendingZoomFactor_ == 1) return std::nullopt;
  ZoomStep step{pendingZoomFactor_, zoom->anchor};
  // 1 is the neutral factor, so the next drag events accumulate from nothing and no travel is
  // handed out twice.
  pendingZoomFactor_ = 1;
  return step;
}

void CanvasInteraction::setEditing(std::optional<NodeID> node) {
  editing_ = node;
  // Only a real id clears the other target; passing none leaves a connection being edited as it
  // is. setEditingEdge mirrors this, which keeps the two from being set together.
  if (node) editingEdge_.reset();
}

void CanvasInteraction::setEditingEdge(std::optional<EdgeID> edge) {
  editingEdge_ = edge;
  if (edge) editing_.reset();
}

void CanvasInteraction::setSelections(std::set<NodeID> nodes, std::set<EdgeID> edges) {
  // A pending deletion is shown as the set a second delete removes; once the user selects
  // something else that set is no longer what they look at, so it must not be deleted blindly.
  if (nodes != selection_ || edges != selectedEdges_) pendingDeletion_.reset();
  // The comparison above must come before these moves, which overwrite the old selections.
  selection_ = std::move(nodes);
  selectedEdges_ = std::move(edges);
}

// ---- Pointer gestures ----

std::optional<Transaction> CanvasInteraction::pointerDown(const PointerEvent& event, const SceneGraph& graph,
                                                          const HandleAllocator& allocateHandle) {
  // An unfinished gesture is dropped as it is, without restoring the selection it started from.
  state_ = Idle{};
  // These resets come before the tool check, so a press that places a node also starts without
  // leftovers of an earlier gesture or command.
  pendingZoomFactor_ = 1;
  lastActionRefused_ = false;
  pendingDeletion_.reset();

  if (auto shape = tool_.placedShape()) {
    // Disarmed before placing, so one arming adds one node. The state stays idle, so the drag and
    // release that follow this press do nothing.
    tool_ = CanvasTool::select();
    return place(*shape, event.location, topZ(graph), allocateHandle);
  }

  const bool shift = event.modifiers.contains(PointerModifiers::shift);
  const bool option = event.modifiers.contains(PointerModifiers::option);

  // Dots are tested before node bodies, so a press within reach of a dot starts a connection even
  // where a node lies under the pointer. No target is set until the pointer moves.
  if (auto dot = quillmere::dot(graph, event.location, event.zoom, dotTolerance / event.zoom)) {
    state_ = Connect{dot->node.id, event.viewLocation, event.location, std::nullopt, option};
    return std::nullopt;
  }

  if (auto node = topmostNode(graph, event.location)) {
    if (!shift) selectedEdges_.clear();
    // A double click opens the editor and leaves the state idle, so the coming release neither
    // moves the node nor changes the selection.
    if (isDoubleClick(event)) {
      selection_ = {node->id};
      setEditing(node->id);
      editingField_ = field(*node, event.location);
      return std::nullopt;
    }
    // Copied before the press changes the node selection, because cancel puts this copy back.
    std::set<NodeID> before = selection_;
    bool wasSelected = selection_.contains(node->id);
    // An unselected node is selected at once, so that a drag from here moves it. A plain press on
    // a selected node leaves the whole selection standing, so the group can be dragged; narrowing
    // it to this node waits for pointerUp.
    if (!wasSelected) {
      if (shift) {
        selection_.insert(node->id);
      } else {
        selection_ = {node->id};
      }
    }
    // wasSelected records the state before the insertion above; without it pointerUp could not
    // tell a shift-click that added the node from one that must remove it.
    state_ = NodePress{node->id, event.location, event.viewLocation, wasSelected, shift, std::move(before)};
    return std::nullopt;
  }

  // A press on a connection changes the selection or opens the editor right away and starts no
  // gesture, so dragging from it has no effect.
  if (auto edge = topmostEdge(graph, event.location, edgeTolerance / event.zoom)) {
    if (isDoubleClick(event)) {
      beginEditing(edge->id);
    } else if (shift) {
      // erase returns the number of ids removed; 0 means the connection was not selected, so it is
      // added. Together this is a toggle, and the node selection stays.
      if (!selectedEdges_.erase(edge->id)) selectedEdges_.insert(edge->id);
    } else {
      selectedEdges_ = {edge->id};
      selection_.clear();
    }
    return std::nullopt;
  }

  if (isDoubleClick(event)) {
    return place(option ? NodeShape::circle : NodeShape::roundedRect, event.location, topZ(graph), allocateHandle);
  }
  // Whether a drag from here zooms or draws a marquee is fixed by the option key at the press. The
  // selection stays until the release or the marquee changes it.
  state_ = EmptyPress{event.location, event.viewLocation, shift, option, selection_};
  return std::nullopt;
}

void CanvasInteraction::pointerDragged(const PointerEvent& event, const SceneGraph& graph) {
  if (auto* press = std::get_if<NodePress>(&state_)) {
    // Below the threshold the press stays a press and its release counts as a click. Travel of (2,
    // 2) is about 2.83 view points and still a click; (0, 3) starts the drag.
    if (viewDistance(press->startView, event.viewLocation) < dragThreshold) return;
    // The selection can change from outside between press and drag; if it no longer holds the
    // pressed node, that node is dragged alone.
    std::set<NodeID> nodes = selection_.contains(press->node) ? selection_ : std::set<NodeID>{press->node};
    // press points into state_, so the whole Drag is built from it before the assignment destroys
    // the press; press must not be read afterwards. The offset runs from the press point, so the
    // travel spent on the threshold is not lost.
    state_ = Drag{std::move(nodes), press->start, minus(event.location, press->start),
                  std::move(press->selectionBefore)};
  } else if (auto* drag = std::get_if<Drag>(&state_)) {
    // Replaced by the total travel instead of added to, so rounding errors do not pile up and
    // skipped events do no harm.
    drag->offset = minus(event.location, drag->start);
  } else if (auto* press = std::get_if<EmptyPress>(&state_)) {
    if (viewDistance(press->startView, event.viewLocation) < dragThreshold) return;
    if (press->zooms) {
      // Both points start at the press, so the first zoom call also counts the travel that crossed
      // the threshold, and the anchor stays there for the whole gesture.
      state_ = ZoomDrag{press->startView, press->startView};
      zoom(event.viewLocation);
    } else {
      if (!press->additive) selectedEdges_.clear();
      // The marquee is built as a local because assigning state_ destroys the press it takes its
      // values from.
      Marquee marquee{press->start, event.location, press->additive, std::move(press->selectionBefore)};
      state_ = marquee;
      updateMarqueeSelection(marquee, graph);
    }
  } else if (auto* marquee = std::get_if<Marquee>(&state_)) {
    marquee->current = event.location;
    updateMarqueeSelection(*marquee, graph);
  } else if (std::holds_alternative<ZoomDrag>(state_)) {
    zoom(event.viewLocation);
  } else if (auto* connect = std::get_if<Connect>(&state_)) {
    refreshConnect(*connect, event, graph);
  }
}

void CanvasInteraction::refreshConnect(Connect& connect, const PointerEvent& event, const SceneGraph& graph) {
  connect.current = event.location;
  auto node = topmostNode(graph, event.location);
  // The source node is no target for itself: over it the drag behaves as over empty canvas. Both
  // drag and release use this function, so the preview and the result follow the same rule.
  connect.target = node && node->id != connect.source ? std::optional(node->id) : std::nullopt;
  connect.relates = event.modifiers.contains(PointerModifiers::option);
}

void CanvasInteraction::zoom(Point toView) {
  auto* zoom = std::get_if<ZoomDrag>(&state_);
  if (!zoom) return;
  // Moving toward smaller y enlarges. 100 points that way give e^0.8, about 2.23, and the same way
  // back brings the product to 1 again. Factors of successive moves multiply to the factor of the
  // total travel, so the number of events does not matter.
  pendingZoomFactor_ *= std::exp((zoom->lastView.y - toView.y) * dragZoomRate);
  zoom->lastView = toView;
}

void CanvasInteraction::updateMarqueeSelection(const Marquee& marquee, const SceneGraph& graph) {
  Rect rect(std::min(marquee.start.x, marquee.current.x), std::min(marquee.start.y, marquee.current.y),
            std::abs(marquee.start.x - marquee.current.x), std::abs(marquee.start.y - marquee.current.y));
  // The hits are collected afresh on each move, so a node the rectangle no longer touches drops
  // out again.
  std::set<NodeID> hits;
  for (const auto& [id, node] : graph.nodes()) {
    if (intersects(node, rect)) hits.insert(id);
  }
  // With shift the earlier selection is added, not toggled: a node selected before stays selected
  // when the marquee covers it.
  if (marquee.additive) hits.insert(marquee.selectionBefore.begin(), marquee.selectionBefore.end());
  selection_ = std::move(hits);
}

std::optional<Transaction> CanvasInteraction::pointerUp(const PointerEvent& event, const SceneGraph& graph,
                                                        const HandleAllocator& allocateHandle) {
  // A resize outlives a pointer release; endResize or cancel finishes it.
  if (std::holds_alternative<Resize>(state_)) return std::nullopt;
  // The gesture is moved out and the state set to idle first, so each return below leaves the
  // interaction ready for the next press.
  State ended = std::move(state_);
  state_ = Idle{};

  if (const auto* press = std::get_if<NodePress>(&ended)) {
    if (press->toggles) {
      // A node that was not selected was already added at the press, so only removal is left to do
      // here.
      if (press->wasSelected) selection_.erase(press->node);
    } else {
      // A plain click without a drag narrows a group selection to the clicked node.
      selection_ = {press->node};
    }
    return std::nullopt;
  }
  if (const auto* drag = std::get_if<Drag>(&ended)) {
    // The offset comes from this event: the release may lie beyond the last drag event.
    return moveTransaction(drag->nodes, minus(event.location, drag->start), graph);
  }
  // Still an EmptyPress means the pointer never crossed the threshold: a click on empty canvas,
  // which clears both selections unless shift was held.
  if (const auto* press = std::get_if<EmptyPress>(&ended)) {
    if (!press->additive) {
      selection_.clear();
      selectedEdges_.clear();
    }
    return std::nullopt;
  }
  if (auto* connect = std::get_if<Connect>(&ended)) {
    // A connection has no separate press state, so the threshold is checked here; a mere click on
    // a dot creates nothing.
    if (viewDistance(connect->startView, event.viewLocation) < dragThreshold) return std::nullopt;
    // Position, target and option key are taken from the release itself, which may differ from the
    // last drag event.
    refreshConnect(*connect, event, graph);
    return connectTransaction(*connect, graph, allocateHandle);
  }
  // A marquee has already set the selection while it moved, and a zoom drag changes no graph, so
  // neither has anything to commit.
  return std::nullopt;
}

std::optional<Transaction> CanvasInteraction::connectTransaction(const Connect& connect, const SceneGraph& graph,
                                                                 const HandleAllocator& allocateHandle) {
  const Node* source = graph.nodes().get(connect.source);
  // The source may have left the graph during the drag. Returning here, before the allocator is
  // called, uses up no handle.
  if (!source) return std::nullopt;

  auto edgeTo = [&](const NodeID& other) {
    Edge edge;
    edge.id = EdgeID::random();
    if (connect.relates) {
      // Relates-to runs in the direction of the drag and child-of against it: dragging from A to B
      // stores A to B for relates-to, but B to A for child-of.
      edge.source = connect.source;
      edge.target = other;
      edge.kind = EdgeKind::relatesTo;
    } else {
      // The node reached by the drag becomes a child of the node dragged from.
      edge.source = other;
      edge.target = connect.source;
      edge.kind = EdgeKind::childOf;
    }
    edge.createdBy = ChangeOrigin::user;
    return edge;
  };

  if (!connect.target) {
    // Released without a target, the drag creates a node at the pointer with the source's shape
    // and scale, one z above the highest node.
    NodeHandle handle = allocateHandle();
    Node node =
        Node::make(NodeID::random(), handle, source->shape, NodeGeometry{connect.current, source->geometry.scale}, "",
                   "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, topZ(graph) + 1, true, Date::now(),
                   ChangeOrigin::user, std::nullopt);
    // The edge, the selection and the editing target all need node.id, so they are set before the
    // node is moved into its operation. The node is inserted first because the edge refers to it.
    Edge edge = edgeTo(node.id);
    setSelections({node.id}, {});
    setEditing(node.id);
    editingField_ = LabelRole::title;
    return Transaction{"Add Connected Node", ChangeOrigin::user,
                       {GraphOperation::insertNode(std::move(node)), GraphOperation::insertEdge(std::move(edge))}};
  }

  Transaction connection{"Connect", ChangeOrigin::user, {GraphOperation::insertEdge(edgeTo(*connect.target))}};
  // Joining two existing nodes can break a rule of the graph, so this transaction is tried out
  // before it is returned.
  return validated(std::move(connection), graph, lastActionRefused_);
}

std::optional<Transaction> CanvasInteraction::validated(Transaction transaction, const SceneGraph& graph,
                                                        bool& refused) {
  // The operations are applied only as a trial and the result is discarded. A GraphError becomes a
  // refusal; other exceptions pass through to the caller. The flag is only ever raised here, and
  // the next pointerDown lowers it.
  try {
    (void)graph.applying(transaction.operations);
  } catch (const GraphError&) {
    refused = true;
    return std::nullopt;
  }
  return transaction;
}

void CanvasInteraction::updateModifiers(PointerModifiers modifiers) {
  // Lets the preview follow the option key while the pointer rests. The release reads the
  // modifiers of its own event again.
  if (auto* connect = std::get_if<Connect>(&state_)) connect->relates = modifiers.contains(PointerModifiers::option);
}

void CanvasInteraction::cancel() {
  if (pendingDeletion_) {
    pendingDeletion_.reset();
    return;
  }
  // Zoom, resize and connection drags do not touch the selection, so they match no branch and are
  // simply dropped.
  std::visit(
      [this](auto& record) {
        using R = std::decay_t<decltype(record)>;
        if constexpr (std::is_same_v<R, NodePress> || std::is_same_v<R, Drag> || std::is_same_v<R, EmptyPress> ||
                      std::is_same_v<R, Marquee>) {
          selection_ = std::move(record.selectionBefore);
        } else if constexpr (std::is_same_v<R, Idle>) {
          if (tool_.kind == CanvasTool::Kind::select) {
            selection_.clear();
            selectedEdges_.clear();
          } else {
            tool_ = CanvasTool::select();
          }
        }
      },
      state_);
  // Set after the visit because record refers into state_; assigning inside the visitor would
  // destroy it while in use.
  state_ = Idle{};
  pendingZoomFactor_ = 1;
}

Transaction CanvasInteraction::place(NodeShape shape, Point at, double top, const HandleAllocator& allocateHandle) {
  NodeHandle handle = allocateHandle();
  Node node = Node::make(NodeID::random(), handle, shape, NodeGeometry{at, 1}, "", "", std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, top + 1, true, Date::now(), ChangeOrigin::user,
                         std::nullopt);
  // The new id is selected and edited before the graph contains it. Calling prune with a graph
  // from before the commit would drop both again. Selected connections stay selected.
  setNodeSelection({node.id});
  setEditing(node.id);
  editingField_ = LabelRole::title;
  return Transaction{"Add " + std::string(shapeName(shape)), ChangeOrigin::user,
                     {GraphOperation::insertNode(std::move(node))}};
}

bool CanvasInteraction::beginResize(Point at, const SceneGraph& graph) {
  if (!std::holds_alternative<Idle>(state_)) return false;
  auto hit = topmostNode(graph, at);
  if (!hit || !selection_.contains(hit->id)) return false;

  std::set<NodeID> nodes;
  // The zeros are placeholders: the first node found overwrites both, recognised by nodes still
  // being empty. That is why the insertion comes last in the loop.
  double least = 0, greatest = 0;
  for (const NodeID& id : selection_) {
    const Node* node = graph.nodes().get(id);
    if (!node) continue;
    double scale = node->geometry.scale;
    // A damaged scale would make the factor range empty or meaningless: refuse the resize.
    if (!std::isfinite(scale) || scale <= 0) return false;
    least = nodes.empty() ? scale : std::min(least, scale);
    greatest = nodes.empty() ? scale : std::max(greatest, scale);
    nodes.insert(id);
  }
  // The range lets the largest node shrink to the lower limit and the smallest grow to the upper
  // one. Scales 0.5 and 2 with limits 0.25 and 4 give 0.125 to 8. The divisors are positive, since
  // the node under the pointer is itself among those counted.
  state_ =
      Resize{std::move(nodes), 1, ClosedRange{nodeScaleRange.lowerBound / greatest, nodeScaleRange.upperBound / least}};
  return true;
}

void CanvasInteraction::resize(double factor) {
  auto* resize = std::get_if<Resize>(&state_);
  if (!resize || !std::isfinite(factor) || factor <= 0) return;
  // The clamped product is stored, so overshoot is not remembered: at an upper bound of 8, a
  // further 2 changes nothing and a following 0.5 gives 4 at once.
  resize->factor = std::clamp(resize->factor * factor, resize->factorRange.lowerBound, resize->factorRange.upperBound);
}

std::optional<Transaction> CanvasInteraction::endResize(const SceneGraph& graph) {
  const auto* resize = std::get_if<Resize>(&state_);
  if (!resize) return std::nullopt;
  // Copied before the state becomes idle, because resize points into state_.
  ResizePreview preview{resize->nodes, resize->factor};
  state_ = Idle{};

  std::vector<const Node*> nodes;
  for (const NodeID& id : preview.nodes) {
    if (const Node* node = graph.nodes().get(id)) nodes.push_back(node);
  }
  // The set is ordered by id, and new ids are random; sorting by handle gives the operations a
  // predictable order.
  std::sort(nodes.begin(), nodes.end(), [](const Node* a, const Node* b) { return a->handle < b->handle; });

  std::vector<GraphOperation> operations;
  for (const Node* node : nodes) {
    NodeGeometry to{node->geometry.position, preview.scale(*node)};
    // A node held at a limit may keep its scale; it then gets no operation and is not counted in
    // the label.
    if (to != node->geometry) operations.push_back(GraphOperation::setGeometry(node->id, node->geometry, to));
  }
  if (operations.empty()) return std::nullopt;
  return Transaction{countedLabel("Resize", operations.size(), "Node", "Nodes"), ChangeOrigin::user,
                     std::move(operations)};
}

std::optional<Transaction> CanvasInteraction::moveTransaction(const std::set<NodeID>& ids, Point offset,
                                                              const SceneGraph& graph) {
  // A drag brought back exactly to its press point commits nothing.
  if (offset.x == 0 && offset.y == 0) return std::nullopt;
  std::vector<const Node*> nodes;
  for (const NodeID& id : ids) {
    if (const Node* node = graph.nodes().get(id)) nodes.push_back(node);
  }
  if (nodes.empty()) return std::nullopt;
  std::sort(nodes.begin(), nodes.end(), [](const Node* a, const Node* b) { return a->handle < b->handle; });

  std::vector<GraphOperation> operations;
  for (const Node* node : nodes) {
    const NodeGeometry& from = node->geometry;
    NodeGeometry to{{from.position.x + offset.x, from.position.y + offset.y}, from.scale};
    operations.push_back(GraphOperation::setGeometry(node->id, from, to));
    // Moving a node by hand marks it as placed by the user.
    if (!node->userPlaced) operations.push_back(GraphOperation::setUserPlaced(node->id, false, true));
  }
  // The label counts nodes, not operations: two nodes of which one was not yet user-placed give
  // three operations but are labelled as two.
  return Transaction{countedLabel("Move", nodes.size(), "Node", "Nodes"), ChangeOrigin::user, std::move(operations)};
}

// ---- Selection ----

void CanvasInteraction::select(const std::set<NodeID>& nodes) { setSelections(nodes, {}); }

void CanvasInteraction::selectOnly(const NodeID& node) { setSelections({node}, {}); }

void CanvasInteraction::selectOnly(const EdgeID& edge) { setSelections({}, {edge}); }

void CanvasInteraction::selectAll(const SceneGraph& graph) {
  std::set<NodeID> all;
  for (const auto& [id, node] : graph.nodes()) all.insert(id);
  setSelections(std::move(all), {});
}

void CanvasInteraction::prune(const SceneGraph& graph) {
  // Erased directly, not through setSelections, as the pending deletion is dropped below whether
  // or not an id was gone.
  std::erase_if(selection_, [&](const NodeID& id) { return !graph.nodes().contains(id); });
  std::erase_if(selectedEdges_, [&](const EdgeID& id) { return !graph.edges().contains(id); });
  if (editing_ && !graph.nodes().contains(*editing_)) editing_.reset();
  if (editingEdge_ && !graph.edges().contains(*editingEdge_)) editingEdge_.reset();
  pendingDeletion_.reset();
}

// ---- Label editing ----

void CanvasInteraction::beginEditing(const NodeID& node, LabelRole field) {
  setSelections({node}, {});
  setEditing(node);
  editingField_ = field;
}

void CanvasInteraction::beginEditing(const EdgeID& edge) {
  setSelections({}, {edge});
  setEditingEdge(edge);
  // commitField does not read the field for a connection; title is the resting value that
  // finishEditing and cancelEditing also restore.
  editingField_ = LabelRole::title;
}

std::optional<Transaction> CanvasInteraction::finishEditing(const std::string& text, const SceneGraph& graph,
                                                            const std::optional<std::string>& startedFrom) {
  // Must run first: it reads the editing target and field that the next lines clear.
  std::optional<Transaction> result = commitField(text, graph, startedFrom);
  editing_.reset();
  editingEdge_.reset();
  editingField_ = LabelRole::title;
  return result;
}

std::optional<Transaction> CanvasInteraction::switchEditingField(const std::string& text, const SceneGraph& graph,
                                                                 const std::optional<std::string>& startedFrom) {
  if (!editing_) return std::nullopt;
  const Node* node = graph.nodes().get(*editing_);
  // Checked before the commit, so a refused switch stores no text and the editor stays on its
  // field.
  if (!node || node->shape == NodeShape::diamond) return std::nullopt;
  std::optional<Transaction> result = commitField(text, graph, startedFrom);
  // Flipped after the commit, which uses the field to decide where the text goes, and flipped even
  // when there was nothing to store.
  editingField_ = editingField_ == LabelRole::title ? LabelRole::detail : LabelRole::title;
  return result;
}

void CanvasInteraction::cancelEditing() {
  editing_.reset();
  editingEdge_.reset();
  editingField_ = LabelRole::title;
}

std::optional<Transaction> CanvasInteraction::commitField(const std::string& text, const SceneGraph& graph,
                                                          const std::optional<std::string>& startedFrom) const {
  std::string trimmed = unicode::trimmingWide(text);
  // Nothing to store when the text is what the field holds, or what it held when editing began
  // (someone else's later text then stays). Otherwise the change starts from the text editing
  // began with, so that a text stored meanwhile makes it stale.
  const auto unchanged = [&](const std::string& current, const std::string& edited) {
    // Say editing began with "A" and the field now holds "B". Finishing with "A" or "B" commits
    // nothing; finishing with "C" commits a change from "A" to "C", which no longer matches the
    // stored text.
    return edited == current || (startedFrom && edited == *startedFrom);
  };
  const auto from = [&](const std::string& current) { return startedFrom.value_or(current); };

  if (editingEdge_) {
    const Edge* edge = graph.edges().get(*editingEdge_);
    if (!edge || unchanged(edge->label, trimmed)) return std::nullopt;
    return Transaction{"Edit Connection Text", ChangeOrigin::user,
                       {GraphOperation::setEdgeLabel(edge->id, from(edge->label), trimmed)}};
  }
  if (!editing_) return std::nullopt;
  const Node* node = graph.nodes().get(*editing_);
  if (!node) return std::nullopt;

  if (editingField_ == LabelRole::detail) {
    // A detail is stored as typed after trimming; icon tokens are looked for in titles alone.
    if (unchanged(node->detail, trimmed)) return std::nullopt;
    return Transaction{"Edit Detail", ChangeOrigin::user,
                       {GraphOperation::setDetail(node->id, from(node->detail), trimmed)}};
  }

  IconToken::Extraction extraction = IconToken::extract(trimmed);
  std::vector<GraphOperation> operations;
  // The title is compared after the token is taken out, so adding just a token to an unchanged
  // title sets the icon without a label operation.
  bool titleChanged = !unchanged(node->label, extraction.title);
  if (titleChanged) operations.push_back(GraphOperation::setLabel(node->id, from(node->label), extraction.title));
  // A title without a token keeps the node's icon: only a token sets one.
  if (extraction.icon && extraction.icon != node->icon) {
    // This change starts from the node's current icon, as startedFrom holds only the text of the
    // field.
    operations.push_back(GraphOperation::setIcon(node->id, node->icon, extraction.icon));
  }
  if (operations.empty()) return std::nullopt;
  // When both title and icon change, one transaction carries both and is named after the title.
  return Transaction{titleChanged ? "Edit Label" : "Set Icon", ChangeOrigin::user, std::move(operations)};
}

}  // namespace quillmere
