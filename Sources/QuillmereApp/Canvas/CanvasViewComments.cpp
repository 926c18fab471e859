// Comment mode on the canvas and the comment pins: switching the mode, a press in it that places
// the pending pin and begins a comment, the context menu's two comment entries, the pins handed
// over by the versions controller, a press on a pin and a pin's hover text.
#include <QPainter>

#include "Canvas/CanvasView.hpp"
#include "Canvas/CommentPinRenderer.hpp"
#include "Canvas/ShapeToolbar.hpp"
#include "NodeMetrics.hpp"
#include "Session/ProjectSession.hpp"
#include "System/Theme.hpp"

namespace quillmere {

void CanvasView::setCommenting(bool on) {
  if (on == isCommenting_) return;
  isCommenting_ = on;
  // A pin whose comment has text in the composer stays, so the draft can still be added there.
  if (!on && !(isWritingComment && isWritingComment())) setPendingComment(std::nullopt);
  toolbar_->setCommenting(on);
  if (onCommentingChange) onCommentingChange(on);
  updateCursor();
  refreshUI();
}

void CanvasView::toggleCommenting() {
  if (!isCommenting_) {
    CanvasInteraction next = interaction_;
    next.arm(std::nullopt);
    setInteraction(std::move(next));
  }
  setCommenting(!isCommenting_);
  setFocus(Qt::OtherFocusReason);
}

void CanvasView::setCommentPins(std::vector<CommentPin> pins) {
  if (pins == commentPins_) return;
  commentPins_ = std::move(pins);
  update();
}

void CanvasView::setPendingComment(std::optional<CommentPin> pin) {
  if (pin == pendingComment_) return;
  pendingComment_ = std::move(pin);
  update();
}

std::vector<CommentPin> CanvasView::visiblePins() const { return quillmere::visiblePins(commentPins_, pendingComment_); }

void CanvasView::beginComment(std::optional<NodeID> node, std::optional<Point> point) {
  setPendingComment(CommentPin{node, node ? std::nullopt : point, {}, {}});
  if (onComment) onComment(node);
}

bool CanvasView::selectionHoldsPendingPin() const {
  if (!pendingComment_) return false;
  const std::set<NodeID>& selection = interaction_.selection();
  if (!pendingComment_->node) return selection.empty();
  return selection.size() == 1 && *selection.begin() == *pendingComment_->node;
}

void CanvasView::commentOnClick(const PointerEvent& event) {
  if (!session_) return;
  const std::optional<Node> node = topmostNode(session_->graph(), event.location);
  CanvasInteraction next = interaction_;
  if (node) next.selectOnly(node->id);
  else next.select({});
  setInteraction(std::move(next));
  // Refreshing first drops a pending pin the selection has moved away from.
  refreshUI();
  beginComment(node ? std::optional<NodeID>(node->id) : std::nullopt, event.location);
}

void CanvasView::commentOnNode(const QVariant& representedObject) {
  if (representedObject.typeId() != QMetaType::QString) return;
  const auto node = NodeID::fromString(representedObject.toString().toStdString());
  if (!node) return;
  beginComment(*node, std::nullopt);
}

void CanvasView::commentOnCanvas() {
  CanvasInteraction next = interaction_;
  next.select({});
  setInteraction(std::move(next));
  refreshUI();
  beginComment(std::nullopt, contextPoint_);
}

bool CanvasView::pressCommentPin(Point viewPoint) {
  const std::vector<CommentPin> pins = visiblePins();
  const auto hit = hitPin(pins, shownGraph(), camera_.worldToView(viewBounds()), viewPoint);
  if (!hit) return false;
  const CommentPin pin = pins[*hit];
  CanvasInteraction next = interaction_;
  if (pin.node) next.selectOnly(*pin.node);
  else next.select({});
  setInteraction(std::move(next));
  refreshUI();
  // A pin's ids run oldest first: the last is its newest draft.
  if (!pin.ids.empty() && onShowComment) onShowComment(pin.ids.back(), !pin.node);
  return true;
}

std::optional<HoverLabel> CanvasView::commentPinHover(Point viewPoint) const {
  const std::vector<CommentPin> pins = visiblePins();
  const AffineTransform toView = camera_.worldToView(viewBounds());
  const auto hit = hitPin(pins, shownGraph(), toView, viewPoint);
  if (!hit || pins[*hit].texts.empty()) return std::nullopt;
  const CommentPin& pin = pins[*hit];
  const Rect box = PinGeometry::box(*pinAnchor(pin, shownGraph(), toView), false);
  const QStringList texts(pin.texts.begin(), pin.texts.end());
  const Point corner = camera_.viewToWorld(viewBounds()).apply(Point{box.maxX(), box.minY()});
  return HoverLabel{texts.join(QChar('\n')), corner, pin.node};
}

void CanvasView::drawCommentPins(QPainter& painter) {
  const std::vector<CommentPin> pins = visiblePins();
  if (pins.empty()) return;
  CommentPinLayout::draw(painter, pins, selectedComment_, shownGraph(), camera_.worldToView(viewBounds()), viewBounds(),
                         Theme::current());
}

}  // namespace quillmere
