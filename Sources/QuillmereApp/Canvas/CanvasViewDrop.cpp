// The canvas as the destination of a suggestion dragged from the inspector: it takes only the
// suggestion format from inside the application, rings the node under the pointer and hands the
// drop to onDropSuggestion; and the camera moves that bring placed nodes into view.
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include "Canvas/CanvasView.hpp"
#include "NodeMetrics.hpp"
#include "Session/ProjectSession.hpp"

namespace quillmere {

std::optional<QString> CanvasView::draggedSuggestion(const QDropEvent& event) const {
  const QObject* source = dragSource ? dragSource(event) : event.source();
  if (!source || !event.mimeData() || !event.mimeData()->hasFormat(suggestionType())) return std::nullopt;
  return QString::fromUtf8(event.mimeData()->data(suggestionType()));
}

void CanvasView::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void CanvasView::dragMoveEvent(QDragMoveEvent* event) {
  if (!draggedSuggestion(*event)) {
    event->ignore();
    return;
  }
  const QPointF at = event->position();
  const Point world = camera_.viewToWorld(viewBounds()).apply(Point{at.x(), at.y()});
  const std::optional<Node> node = topmostNode(shownGraph(), world);
  setDropTarget(node ? std::optional<NodeID>(node->id) : std::nullopt);
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void CanvasView::dragLeaveEvent(QDragLeaveEvent* event) {
  setDropTarget(std::nullopt);
  event->accept();
}

void CanvasView::dropEvent(QDropEvent* event) {
  const std::optional<QString> ref = draggedSuggestion(*event);
  if (!ref) {
    setDropTarget(std::nullopt);
    event->ignore();
    return;
  }
  const QPointF at = event->position();
  const Point world = camera_.viewToWorld(viewBounds()).apply(Point{at.x(), at.y()});
  // The drop is decided by the node under it now, not by the last ring.
  const std::optional<Node> node = topmostNode(shownGraph(), world);
  setDropTarget(std::nullopt);
  event->setDropAction(Qt::CopyAction);
  event->accept();
  if (onDropSuggestion) onDropSuggestion(*ref, node ? std::optional<NodeID>(node->id) : std::nullopt, world);
}

void CanvasView::reveal(const NodeID& node) {
  if (const Node* found = shownGraph().nodes().get(node)) reveal(quillmere::bounds(*found));
}

void CanvasView::selectAndReveal(const std::vector<NodeID>& nodes) {
  CanvasInteraction next = interaction_;
  next.select(std::set<NodeID>(nodes.begin(), nodes.end()));
  setInteraction(std::move(next));
  std::optional<Rect> frames;
  for (const NodeID& id : nodes) {
    if (const Node* node = shownGraph().nodes().get(id)) {
      const Rect frame = quillmere::bounds(*node);
      frames = frames ? frames->united(frame) : frame;
    }
  }
  if (frames) reveal(*frames);
  setFocus(Qt::OtherFocusReason);
  refreshUI();
}

}  // namespace quillmere
