// The canvas's commands, reached from the menus, the keys and the floating panels: undo and redo,
// select all, placing a shape, adding a child, the two-step delete, arranging, the place tools,
// the display toggles and the zoom commands; and the validation that enables, checks and titles
// their menu items. Commands that edit go the one edit road (perform, alert, prune, refresh).
#include <QCursor>
#include <QTextDocument>
#include <cmath>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Canvas/CameraAnimator.hpp"
#include "Canvas/CanvasView.hpp"
#include "Canvas/LabelEditor.hpp"
#include "NodeMetrics.hpp"
#include "Platform/PreferencesFile.hpp"
#include "Session/ProjectSession.hpp"

namespace quillmere {

namespace {

constexpr double fitMargin = 48;
/// Zoom to fit never magnifies beyond actual size.
constexpr double fitMaxZoom = 1;
constexpr double unstackStep = 24;

/// unstackedPoint over the canvas's spatial index: each step looks at the few nodes around the
/// point, where a walk over every node of a large canvas took a noticeable part of a key press.
Point unstackedPoint(const SceneIndex& index, Point near, double step) {
  Point p = near;
  for (;;) {
    bool stacked = false;
    // A node's bounds hold its centre, so a centre this close lies in bounds meeting this square.
    for (const Node* node : index.nodesIn(Rect(p.x - 0.5, p.y - 0.5, 1, 1))) {
      const Point c = node->geometry.position;
      stacked = stacked || (std::abs(c.x - p.x) < 0.5 && std::abs(c.y - p.y) < 0.5);
    }
    if (!stacked) return p;
    const Point next{p.x + step, p.y + step};
    if (next == p) return p;  // a step too small to move the point would never end the walk
    p = next;
  }
}

}  // namespace

// ---- Undo and redo ----

void CanvasView::undo() { stepHistory(true); }

void CanvasView::redo() { stepHistory(false); }

void CanvasView::stepHistory(bool backwards) {
  // While the label editor is open the command belongs to its typing, never to the file.
  if (editor_) {
    if (backwards) editor_->undo();
    else editor_->redo();
    return;
  }
  if (!session_) return;
  if (interaction_.isGesturing()) {
    CanvasInteraction next = interaction_;
    next.cancel();
    setInteraction(std::move(next));
  }
  try {
    if (backwards) session_->undo();  // its change notice prunes and refreshes
    else session_->redo();
  } catch (const std::exception& error) {
    presentError(error);
  }
  refreshUI();
}

// ---- Selection and placing ----

void CanvasView::selectAll() {
  CanvasInteraction next = interaction_;
  next.selectAll(shownGraph());
  setInteraction(std::move(next));
  refreshUI();
}

void CanvasView::placeAtCursor(NodeShape shape) {
  finishEditing();
  if (!session_) return;
  const Rect bounds = viewBounds();
  const QPointF mouse = mapFromGlobal(QCursor::pos());
  const Point underMouse{mouse.x(), mouse.y()};
  // Under the pointer exactly, even on top of another node; else the centre, moved past the
  // centres of nodes already there so that repeated placing does not stack them.
  const Point at = isVisible() && bounds.contains(underMouse)
                       ? camera_.viewToWorld(bounds).apply(underMouse)
                       : unstackedPoint(shownIndex(), camera_.center, unstackStep);
  performBuilt([&](CanvasInteraction& next, const SceneGraph&, const HandleAllocator& allocate) {
    return std::optional(next.place(shape, at, session_->drawOrder().top(), allocate));
  });
}

void CanvasView::addChild() {
  finishEditing();
  if (!session_) {
    if (beep) beep();
    return;
  }
  const bool built = performBuilt(
      [](CanvasInteraction& next, const SceneGraph& graph, const HandleAllocator& allocate) {
        return next.addChild(graph, allocate);
      });
  if (!built) {
    if (beep) beep();
    return;
  }
  // The new child is the selection now; bring it into view.
  if (!interaction_.selection().empty()) {
    if (const Node* child = session_->graph().nodes().get(*interaction_.selection().begin())) reveal(bounds(*child));
  }
  refreshUI();
}

void CanvasView::deleteSelection() {
  CanvasInteraction next = interaction_;
  std::optional<PendingDeletion> deletion = next.takeDeletion(shownGraph());
  setInteraction(std::move(next));
  // Without one the pending deletion is shown and waits for a second delete.
  if (deletion) performDeletion(std::move(*deletion));
  refreshUI();
}

void CanvasView::arrange(ArrangeAction action) {
  if (!session_) return;
  performEdit(interaction_.arrange(action, session_->graph()));
}

void CanvasView::switchConnectionType() {
  CanvasInteraction next = interaction_;
  const std::optional<Transaction> transaction = next.switchSelectedEdgeKinds(shownGraph());
  setInteraction(std::move(next));
  performOrBeep(transaction);
}

void CanvasView::toggleTool(NodeShape shape) {
  CanvasInteraction next = interaction_;
  next.arm(next.tool() == CanvasTool::place(shape) ? std::nullopt : std::optional<NodeShape>(shape));
  setInteraction(std::move(next));
  setFocus(Qt::OtherFocusReason);
}

// ---- Display ----

void CanvasView::toggleAgentBadges() {
  showsAgentBadges_ = !showsAgentBadges_;
  if (const auto preferences = ProjectDirectory::defaults()) preferences->set("showAgentBadges", showsAgentBadges_);
  update();
}

// ---- Zoom ----

void CanvasView::zoomIn() { glideZoom(1.25, viewBounds().centre()); }

void CanvasView::zoomOut() { glideZoom(0.8, viewBounds().centre()); }

void CanvasView::zoomToActualSize() {
  Camera target = camera_;
  target.setZoom(1);
  glideTo(target);
}

void CanvasView::zoomToFit() {
  glideTo(Camera::fitting(contentBounds(shownGraph()), viewBounds(), fitMargin, fitMaxZoom));
}

// ---- Menu items ----

CanvasMenuContext CanvasView::menuContext() const {
  CanvasMenuContext context;
  context.hasSession = session_ != nullptr;
  if (editor_) {
    // While the label editor is open, Undo and Redo are its typing's.
    const QTextDocument& typing = *editor_->document();
    context.editor = CanvasMenuContext::EditorHistory{typing.isUndoAvailable(), typing.isRedoAvailable(),
                                                      QStringLiteral("Undo Typing"), QStringLiteral("Redo Typing")};
  }
  if (session_) {
    context.undoLabel = session_->undoLabel();
    context.redoLabel = session_->redoLabel();
    const SceneGraph& graph = session_->graph();
    context.nodeCount = static_cast<int>(graph.nodes().size());
    // Asked of the selection and its neighbours, never by arranging the whole canvas, and asked
    // again only when the graph or the selection changed.
    if (!interaction_.selection().empty()) {
      if (!arrangeAnswers_ || arrangeAnswers_->graphChange != graphChanges_ ||
          arrangeAnswers_->selection != interaction_.selection()) {
        const SceneIndex& index = shownIndex();
        const NodesNear nodesNear = [&index](const Rect& rect) { return index.nodesIn(rect); };
        arrangeAnswers_ = ArrangeAnswers{graphChanges_, interaction_.selection(),
                                         interaction_.arrangeable(graph, session_->drawOrder(), nodesNear)};
      }
      const std::array<bool, 4>& answers = arrangeAnswers_->answers;  // in the order of allArrangeActions
      context.canBringToFront = answers[0];
      context.canBringForward = answers[1];
      context.canSendBackward = answers[2];
      context.canSendToBack = answers[3];
    }
  }
  context.selectedNodes = static_cast<int>(interaction_.selection().size());
  context.selectedEdges = static_cast<int>(interaction_.selectedEdges().size());
  context.hasPendingDeletion = interaction_.pendingDeletion().has_value();
  context.showsFrameStats = showsFrameStats_;
  context.showsShortcutHints = showsShortcutHints_;
  context.showsAgentBadges = showsAgentBadges_;
  context.colours = colours_;
  context.zoom = camera_.zoom();
  context.isVisible = isVisible();
  context.windowShowsSheet = windowShowsSheet();
  return context;
}

bool CanvasView::respondsTo(MenuAction action) const { return canvasRespondsTo(action); }

MenuItemState CanvasView::validate(MenuAction action, const QVariant& representedObject) const {
  if (awaitingVersion_) return MenuItemState::enabledWhen(false);
  return canvasMenuState(action, validating_ ? *validating_ : menuContext(), representedObject);
}

void CanvasView::beginValidation() {
  if (validationRuns_ == 0) validating_ = menuContext();
  ++validationRuns_;
}

void CanvasView::endValidation() {
  if (validationRuns_ > 0 && --validationRuns_ == 0) validating_.reset();
}

void CanvasView::perform(MenuAction action, const QVariant& representedObject) {
  if (awaitingVersion_) return;
  using A = MenuAction;
  switch (action) {
    case A::undo: undo(); break;
    case A::redo: redo(); break;
    case A::deleteSelection: deleteSelection(); break;
    case A::selectAll: selectAll(); break;
    case A::addChild: addChild(); break;
    case A::insertRectangle: placeAtCursor(NodeShape::roundedRect); break;
    case A::insertCircle: placeAtCursor(NodeShape::circle); break;
    case A::insertDiamond: placeAtCursor(NodeShape::diamond); break;
    case A::bringToFront: arrange(ArrangeAction::bringToFront); break;
    case A::bringForward: arrange(ArrangeAction::bringForward); break;
    case A::sendBackward: arrange(ArrangeAction::sendBackward); break;
    case A::sendToBack: arrange(ArrangeAction::sendToBack); break;
    case A::zoomIn: zoomIn(); break;
    case A::zoomOut: zoomOut(); break;
    case A::zoomToActualSize: zoomToActualSize(); break;
    case A::zoomToFit: zoomToFit(); break;
    case A::toggleFrameStats: toggleFrameStats(); break;
    case A::toggleShortcutHints: toggleShortcutHints(); break;
    case A::toggleAgentBadges: toggleAgentBadges(); break;
    case A::toggleColours: toggleColours(); break;
    case A::chooseFileFormat: chooseFileFormat(representedObject); break;
    case A::exportPNG: exportPNG(); break;
    default: break;
  }
}

}  // namespace quillmere
