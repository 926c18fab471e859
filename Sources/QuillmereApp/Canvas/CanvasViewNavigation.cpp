// The canvas's side of navigation: pans, immediate and gliding zooms and trackpad or wheel resizes
// as the input router and the commands ask for them, the hand-off of wheel and gesture events to the
// router, the glide and click-feedback companions, and the overlays drawn after the canvas.
#include <QEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPen>
#include <QWheelEvent>

#include "Canvas/CameraAnimator.hpp"
#include "Canvas/CanvasView.hpp"
#include "Canvas/ClickFeedback.hpp"
#include "NodeMetrics.hpp"
#include "Session/ProjectSession.hpp"
#include "System/QtGeometry.hpp"
#include "System/Theme.hpp"

namespace quillmere {

// ---- The companions ----

CameraAnimator& CanvasView::cameraAnimator() {
  // Every step goes through setCamera, so glides redraw and schedule the camera save.
  if (!cameraAnimator_) cameraAnimator_ = std::make_unique<CameraAnimator>([this](const Camera& camera) {
    setCamera(camera);
  });
  return *cameraAnimator_;
}

ClickFeedback& CanvasView::clickFeedback() {
  if (!clickFeedback_) clickFeedback_ = std::make_unique<ClickFeedback>(this);
  return *clickFeedback_;
}

InputRouter& CanvasView::router() {
  if (!router_) {
    router_ = std::make_unique<InputRouter>();
    router_->canvas = this;
  }
  return *router_;
}

// ---- CanvasNavigating ----

void CanvasView::pan(Size delta) {
  Camera next = camera_;
  next.pan(delta);
  cameraAnimator().jump(next);
}

void CanvasView::zoom(double by, Point about) {
  Camera next = camera_;
  next.zoomBy(by, about, viewBounds());
  cameraAnimator().jump(next);
}

void CanvasView::glideZoom(double by, Point about) { cameraAnimator().glideZoom(camera_, by, about, viewBounds()); }

void CanvasView::glideTo(const Camera& to) { cameraAnimator().glide(camera_, to); }

bool CanvasView::isSelectedNode(Point at) {
  const Point world = camera_.viewToWorld(viewBounds()).apply(at);
  // Asked on every wheel event: the index finds the few nodes at the point.
  const Node* node = shownIndex().topmostNode(world);
  return node && interaction_.selection().contains(node->id);
}

bool CanvasView::beginResize(Point at) {
  finishEditing();
  const Point world = camera_.viewToWorld(viewBounds()).apply(at);
  const bool began = interaction_.beginResize(world, shownGraph());
  update();
  return began;
}

void CanvasView::resize(double by) {
  interaction_.resize(by);
  update();
}

void CanvasView::endResize() {
  const std::optional<Transaction> transaction = interaction_.endResize(shownGraph());
  if (transaction) performEdit(transaction);
  refreshUI();
}

// ---- Wheel and gestures ----

void CanvasView::wheelEvent(QWheelEvent* event) {
  router().scrollWheel(*event);
  event->accept();
}

bool CanvasView::event(QEvent* event) {
  if (awaitingVersion_) {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::NativeGesture:
      case QEvent::ContextMenu:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
      case QEvent::TabletPress:
      case QEvent::TouchBegin:
        // The version shown is being left: refused, as a busy control refuses.
        event->ignore();
        return true;
      default: break;
    }
  }
  if (event->type() == QEvent::NativeGesture && router().nativeGesture(*static_cast<QNativeGestureEvent*>(event))) {
    event->accept();
    return true;
  }
  return QWidget::event(event);
}

// ---- Overlays ----

void CanvasView::drawClickFeedback(QPainter& painter) {
  if (clickFeedback_) clickFeedback_->drawSplashes(painter);

  if (const Node* node = dropTarget_ && session_ ? session_->graph().nodes().get(*dropTarget_) : nullptr) {
    const Rect rect = camera_.worldToView(viewBounds()).apply(quillmere::bounds(*node));
    const Path ring = outline(node->shape, rect, cornerRadius(*node) * camera_.zoom(), 5);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(Theme::current().accent, 2.5);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(toQt(ring));
    painter.restore();
  }

  if (const std::optional<Point> anchor = interaction_.zoomAnchor()) ClickFeedback::drawZoomMarker(painter, *anchor);
}

}  // namespace quillmere
