// The editing core of the canvas, free of any window: `CanvasInteraction` holds the armed tool, the
// node and connection selections, the in-place editing target, a deletion waiting for confirmation
// and the pointer gesture in progress. It turns pointer events, label edits and commands on the
// selection into transactions, and never changes a graph itself: every call that edits takes the
// current graph and returns a `Transaction` (origin user) or nothing. The owner commits a returned
// transaction, then calls `prune` with the graph that resulted. A drag keeps the snapshot taken at
// pointer-down (the press point and the selection before it) and is recomputed from that snapshot
// plus the total pointer travel, so cancelling returns exactly to the snapshot.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Model/Graph.hpp"
#include "NodeMetrics.hpp"
#include "Operations/Arrange.hpp"
#include "Operations/Transaction.hpp"
#include "Platform/Geometry.hpp"

namespace quillmere {

/// The modifier keys held during a pointer event, as flags over an integer. The interaction reads
/// only `shift` and `option`; `command` is carried for callers.
struct PointerModifiers {
  std::uint32_t rawValue = 0;

  static const PointerModifiers shift;    // 1
  static const PointerModifiers option;   // 2
  static const PointerModifiers command;  // 4

  constexpr PointerModifiers() = default;
  constexpr explicit PointerModifiers(std::uint32_t rawValue) : rawValue(rawValue) {}

  /// Whether every flag of `other` is set here.
  constexpr bool contains(PointerModifiers other) const { return (rawValue & other.rawValue) == other.rawValue; }
  constexpr bool isEmpty() const { return rawValue == 0; }
  constexpr PointerModifiers operator|(PointerModifiers other) const {
    return PointerModifiers(rawValue | other.rawValue);
  }
  constexpr PointerModifiers operator&(PointerModifiers other) const {
    return PointerModifiers(rawValue & other.rawValue);
  }
  constexpr PointerModifiers subtracting(PointerModifiers other) const {
    return PointerModifiers(rawValue & ~other.rawValue);
  }
  constexpr PointerModifiers& operator|=(PointerModifiers other) { return *this = *this | other; }

  friend bool operator==(const PointerModifiers&, const PointerModifiers&) = default;
};

inline constexpr PointerModifiers PointerModifiers::shift{1};
inline constexpr PointerModifiers PointerModifiers::option{2};
inline constexpr PointerModifiers PointerModifiers::command{4};

/// One pointer event as the canvas view sees it. The caller decides what a repeated click is; the
/// interaction only asks whether `clickCount` is at least 2.
struct PointerEvent {
  Point location;      // world coordinates
  Point viewLocation;  // the same point in view coordinates
  PointerModifiers modifiers;
  int clickCount = 1;
  double zoom = 1;  // the camera's view points per world unit, turning view tolerances into world ones

  friend bool operator==(const PointerEvent&, const PointerEvent&) = default;
};

/// The armed tool: `select`, or `place` with the shape the next press on the canvas adds.
struct CanvasTool {
  enum class Kind { place, select };

  Kind kind = Kind::select;
  NodeShape shape = NodeShape::roundedRect;  // meaningful for `place` only

  static CanvasTool select() { return {}; }
  static CanvasTool place(NodeShape shape) { return {Kind::place, shape}; }
  /// The shape for `place`; absent for `select`.
  std::optional<NodeShape> placedShape() const {
    return kind == Kind::place ? std::optional(shape) : std::nullopt;
  }

  /// Case by case; `place` values by their shape.
  friend bool operator==(const CanvasTool& a, const CanvasTool& b) {
    return a.kind == b.kind && (a.kind == Kind::select || a.shape == b.shape);
  }
};

/// Nodes drawn displaced by `offset` while they are dragged.
struct DragPreview {
  std::set<NodeID> nodes;
  Point offset;  // a vector
  friend bool operator==(const DragPreview&, const DragPreview&) = default;
};

/// Nodes drawn rescaled by `factor` while they are resized.
struct ResizePreview {
  std::set<NodeID> nodes;
  double factor = 1;

  /// A node in `nodes`: its scale × factor, kept within 0.25...4; any other node: its scale.
  double scale(const Node& node) const;

  friend bool operator==(const ResizePreview&, const ResizePreview&) = default;
};

/// The connection being dragged out of `source`'s dot toward `point`.
struct ConnectPreview {
  NodeID source;
  Point point;
  std::optional<NodeID> target;
  EdgeKind kind = EdgeKind::childOf;
  friend bool operator==(const ConnectPreview&, const ConnectPreview&) = default;
};

/// Everything a confirmed cascading deletion removes, shown before the second delete command.
struct PendingDeletion {
  std::set<NodeID> nodes;
  std::set<EdgeID> edges;
  friend bool operator==(const PendingDeletion&, const PendingDeletion&) = default;
};

/// The zoom accumulated by a zoom drag: zoom the camera by `factor` about the view point `anchor`.
struct ZoomStep {
  double factor = 1;
  Point anchor;
  friend bool operator==(const ZoomStep&, const ZoomStep&) = default;
};

/// Returns the next free handle of the canvas; called exactly once per created node, before the
/// node is built, and never otherwise.
using HandleAllocator = std::function<NodeHandle()>;

class CanvasInteraction {
 public:
  /// View points a pressed pointer must travel before a press becomes a drag, marquee or zoom, and
  /// before a connection drag may connect.
  static constexpr double dragThreshold = 3;
  /// Zoom per view point of vertical travel in a zoom drag: the factor is e^(rate × travel).
  static constexpr double dragZoomRate = 0.008;

  /// Select tool, empty selections, no editing (field title), nothing pending, not refused, idle.
  CanvasInteraction() = default;

  // ---- Model ----

  const CanvasTool& tool() const { return tool_; }
  const std::set<NodeID>& selection() const { return selection_; }
  /// The node whose title or detail is edited in place; never set together with `editingEdge`.
  const std::optional<NodeID>& editing() const { return editing_; }
  /// The connection whose text is edited in place; never set together with `editing`.
  const std::optional<EdgeID>& editingEdge() const { return editingEdge_; }
  LabelRole editingField() const { return editingField_; }
  const std::set<EdgeID>& selectedEdges() const { return selectedEdges_; }
  const std::optional<PendingDeletion>& pendingDeletion() const { return pendingDeletion_; }
  /// The last refusable action produced nothing because the graph refused it (the view beeps).
  bool lastActionRefused() const { return lastActionRefused_; }

  /// Arms `place(shape)` for a shape, `select` for none; nothing else changes.
  void arm(std::optional<NodeShape> shape);

  /// While dragging nodes: the moved nodes and the offset; otherwise absent.
  std::optional<DragPreview> dragPreview() const;
  /// While resizing: the nodes and the current factor; otherwise absent.
  std::optional<ResizePreview> resizePreview() const;
  /// While dragging out a connection: source, pointer, target and the kind option chooses.
  std::optional<ConnectPreview> connectPreview() const;
  /// While marquee-selecting: the world rectangle spanned by the press and the pointer.
  std::optional<Rect> marquee() const;
  /// While zooming: the view point the camera zooms about.
  std::optional<Point> zoomAnchor() const;
  /// Whether a gesture is in progress; the view cancels it before undo or redo.
  bool isGesturing() const;
  /// The factor a zoom drag accumulated since the last call, with its anchor, once; absent when
  /// not zooming or when the factor is exactly 1. Call after every `pointerDragged`.
  std::optional<ZoomStep> takeZoomStep();

  // ---- Pointer gestures ----

  /// A press: places a node with an armed place tool; otherwise hit-tests dot, node, connection,
  /// empty canvas in that order. Always drops an unfinished gesture, the zoom factor, the refusal
  /// flag and a pending deletion first.
  std::optional<Transaction> pointerDown(const PointerEvent& event, const SceneGraph& graph,
                                         const HandleAllocator& allocateHandle);
  /// Moves the gesture in progress; presses turn into drags only past `dragThreshold`.
  void pointerDragged(const PointerEvent& event, const SceneGraph& graph);
  /// Ends the gesture (except a resize) and returns what it made: a move, a connection, a
  /// connected node. A refused connection returns nothing and sets `lastActionRefused`.
  std::optional<Transaction> pointerUp(const PointerEvent& event, const SceneGraph& graph,
                                       const HandleAllocator& allocateHandle);
  /// During a connection drag, option chooses relates-to; ignored otherwise.
  void updateModifiers(PointerModifiers modifiers);
  /// Escape: drops a pending deletion alone; else ends the gesture, restoring the selection taken
  /// at the press, or with no gesture clears the selections (select tool) or disarms the tool.
  void cancel();
  /// Adds a node of the shape at the point (scale 1, z one above `top`, the highest z of the
  /// graph's nodes or 0 without any; user-placed), selects it and starts editing its title.
  /// "Add Circle", "Add Rectangle", "Add Diamond".
  Transaction place(NodeShape shape, Point at, double top, const HandleAllocator& allocateHandle);
  /// Starts a trackpad resize when idle and the point is on a selected node; false otherwise, and
  /// also when a selected node has a scale that is not a finite positive number.
  bool beginResize(Point at, const SceneGraph& graph);
  /// Multiplies the resize factor, kept in the range that lets the largest node reach 0.25 and
  /// the smallest reach 4; ignored unless resizing and `factor` is finite and positive.
  void resize(double factor);
  /// Ends a resize with one `setGeometry` per node whose scale changed ("Resize Node",
  /// "Resize N Nodes"); absent when not resizing or nothing changed.
  std::optional<Transaction> endResize(const SceneGraph& graph);
  /// Moves the existing nodes of the set by the offset: `setGeometry` per node in handle order,
  /// each followed by `setUserPlaced` to true when it was false. "Move Node", "Move N Nodes".
  /// Absent for a zero offset or when no node exists.
  static std::optional<Transaction> moveTransaction(const std::set<NodeID>& nodes, Point offset,
                                                    const SceneGraph& graph);

  // ---- Selection ----
  // Each of these drops a pending deletion when it changes the node or connection selection, so
  // that a second delete never removes a set the user no longer sees.

  /// Exactly these nodes (not checked against any graph); no connections.
  void select(const std::set<NodeID>& nodes);
  void selectOnly(const NodeID& node);
  void selectOnly(const EdgeID& edge);
  /// Every node of the graph; no connections.
  void selectAll(const SceneGraph& graph);
  /// After a change of the graph: forgets selected and edited ids that are gone and always drops
  /// the pending deletion. Tool, editing field, refusal flag and gesture are left alone.
  void prune(const SceneGraph& graph);

  // ---- Label editing ----

  /// Edits the node's title or detail; selects just that node.
  void beginEditing(const NodeID& node, LabelRole field);
  /// Edits the connection's text; selects just that connection.
  void beginEditing(const EdgeID& edge);
  /// Commits the edited text (trimmed; a title may carry an icon token) and ends editing whatever
  /// the result. "Edit Label", "Set Icon", "Edit Detail", "Edit Connection Text". `startedFrom`,
  /// when given, is the text the field held when editing began: the change starts from it, so a
  /// text someone else stored meanwhile makes the commit stale instead of being overwritten, and
  /// a text left as it began commits nothing.
  std::optional<Transaction> finishEditing(const std::string& text, const SceneGraph& graph,
                                           const std::optional<std::string>& startedFrom = std::nullopt);
  /// Commits the text and moves between title and detail of the same node; nothing at all when
  /// no existing non-diamond node is being edited. `startedFrom` as for finishEditing.
  std::optional<Transaction> switchEditingField(const std::string& text, const SceneGraph& graph,
                                                const std::optional<std::string>& startedFrom = std::nullopt);
  /// Ends editing without committing.
  void cancelEditing();

  // ---- Commands on the selection ----
  // Selected ids that no longer exist are skipped; each returns nothing when nothing would change.

  /// "Set Icon" / "Remove Icon". The slug is not checked against the catalogue.
  std::optional<Transaction> setIcon(const std::optional<std::string>& icon, const SceneGraph& graph);
  /// "Set Colour" / "Use Category Colour".
  std::optional<Transaction> setColour(std::optional<PaletteColour> colour, const SceneGraph& graph);
  /// "Set Style", also for none.
  std::optional<Transaction> setFormat(std::optional<NodeFormat> format, const SceneGraph& graph);
  /// "Change Shape".
  std::optional<Transaction> setShape(NodeShape shape, const SceneGraph& graph);
  /// With exactly one existing node selected: a placed child of its shape and scale with the
  /// child-of connection ("Add Child"); selects the child and edits its title.
  std::optional<Transaction> addChild(const SceneGraph& graph, const HandleAllocator& allocateHandle);
  /// Deletes the selection, or, when that would orphan more nodes, only remembers the whole set in
  /// `pendingDeletion`; the next call then deletes the pending set.
  std::optional<Transaction> deleteSelection(const SceneGraph& graph);
  /// What deleteSelection deletes, left for the caller to build (Transaction::deletion): the nodes
  /// and connections named, or none when nothing is selected or the deletion first waits in
  /// `pendingDeletion`.
  std::optional<PendingDeletion> takeDeletion(const SceneGraph& graph);
  /// Switches child-of and relates-to of the selected connections; refused (flag set) when the
  /// graph would break a rule.
  std::optional<Transaction> switchSelectedEdgeKinds(const SceneGraph& graph);
  /// Reverses the selected connections; refused like switching.
  std::optional<Transaction> reverseSelectedEdges(const SceneGraph& graph);
  /// The z-order change of the selected nodes; absent when the draw order would not change.
  std::optional<Transaction> arrange(ArrangeAction action, const SceneGraph& graph) const;
  /// Whether `arrange` would give a transaction, for each action in the order of
  /// allArrangeActions: decided from the selected nodes, the nodes overlapping them and their
  /// neighbours in `order`, the draw order of `graph`.
  std::array<bool, 4> arrangeable(const SceneGraph& graph, const DrawOrder& order, const NodesNear& nodesNear) const;

  friend bool operator==(const CanvasInteraction&, const CanvasInteraction&) = default;

 private:
  struct NodePress {
    NodeID node;
    Point start;
    Point startView;
    bool wasSelected = false;
    bool toggles = false;
    std::set<NodeID> selectionBefore;
    friend bool operator==(const NodePress&, const NodePress&) = default;
  };
  struct Drag {
    std::set<NodeID> nodes;
    Point start;
    Point offset;
    std::set<NodeID> selectionBefore;
    friend bool operator==(const Drag&, const Drag&) = default;
  };
  struct EmptyPress {
    Point start;
    Point startView;
    bool additive = false;
    bool zooms = false;
    std::set<NodeID> selectionBefore;
    friend bool operator==(const EmptyPress&, const EmptyPress&) = default;
  };
  struct Marquee {
    Point start;
    Point current;
    bool additive = false;
    std::set<NodeID> selectionBefore;
    friend bool operator==(const Marquee&, const Marquee&) = default;
  };
  struct ZoomDrag {
    Point anchor;    // view point
    Point lastView;  // view point
    friend bool operator==(const ZoomDrag&, const ZoomDrag&) = default;
  };
  struct Resize {
    std::set<NodeID> nodes;
    double factor = 1;
    ClosedRange factorRange{1, 1};
    friend bool operator==(const Resize& a, const Resize& b) {
      return a.nodes == b.nodes && a.factor == b.factor && a.factorRange.lowerBound == b.factorRange.lowerBound &&
             a.factorRange.upperBound == b.factorRange.upperBound;
    }
  };
  struct Connect {
    NodeID source;
    Point startView;
    Point current;
    std::optional<NodeID> target;
    bool relates = false;
    friend bool operator==(const Connect&, const Connect&) = default;
  };
  struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
  };
  using State = std::variant<NodePress, Drag, EmptyPress, Marquee, ZoomDrag, Resize, Connect, Idle>;

  void setEditing(std::optional<NodeID> node);
  void setEditingEdge(std::optional<EdgeID> edge);
  /// The one way the selections change outside a gesture; drops a pending deletion on a change.
  void setSelections(std::set<NodeID> nodes, std::set<EdgeID> edges);
  void setNodeSelection(std::set<NodeID> nodes) { setSelections(std::move(nodes), selectedEdges_); }

  std::optional<Transaction> connectTransaction(const Connect& connect, const SceneGraph& graph,
                                                const HandleAllocator& allocateHandle);
  void zoom(Point toView);
  void updateMarqueeSelection(const Marquee& marquee, const SceneGraph& graph);
  static void refreshConnect(Connect& connect, const PointerEvent& event, const SceneGraph& graph);
  static std::optional<Transaction> validated(Transaction transaction, const SceneGraph& graph, bool& refused);
  std::optional<Transaction> commitField(const std::string& text, const SceneGraph& graph,
                                         const std::optional<std::string>& startedFrom) const;
  std::vector<Node> selected(const SceneGraph& graph) const;

  CanvasTool tool_;
  std::set<NodeID> selection_;
  std::optional<NodeID> editing_;
  std::optional<EdgeID> editingEdge_;
  LabelRole editingField_ = LabelRole::title;
  std::set<EdgeID> selectedEdges_;
  std::optional<PendingDeletion> pendingDeletion_;
  bool lastActionRefused_ = false;
  State state_ = Idle{};
  double pendingZoomFactor_ = 1;
};

}  // namespace quillmere
