#include "Canvas/InputRouter.hpp"

#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <cmath>
#include <tuple>

#include "System/QtTaskScheduler.hpp"

namespace quillmere {

namespace {

TaskScheduler& mainThreadScheduler() {
  static QtTaskScheduler scheduler;
  return scheduler;
}

/// Qt's one phase as the gesture phase and the momentum phase. Qt reports no "may begin" or
/// "cancelled", and ends a momentum run with ScrollEnd, which the classification treats as the
/// gesture's end (ending a resize that already ended does nothing).
std::pair<ScrollPhase, ScrollPhase> phases(Qt::ScrollPhase phase) {
  switch (phase) {
    case Qt::ScrollBegin: return {ScrollPhase::began, ScrollPhase::none};
    case Qt::ScrollUpdate: return {ScrollPhase::changed, ScrollPhase::none};
    case Qt::ScrollEnd: return {ScrollPhase::ended, ScrollPhase::none};
    case Qt::ScrollMomentum: return {ScrollPhase::none, ScrollPhase::changed};
    case Qt::NoScrollPhase: break;
  }
  return {ScrollPhase::none, ScrollPhase::none};
}

}  // namespace

ScrollInput scrollInput(const QWheelEvent& event) {
  ScrollInput input;
  const QPoint pixels = event.pixelDelta();
  if (!pixels.isNull()) {
    input.delta = Size{static_cast<double>(pixels.x()), static_cast<double>(pixels.y())};
  } else {
    const QPoint angle = event.angleDelta();  // eighths of a degree: 120 is one line
    input.delta = Size{angle.x() / 120.0 * wheelLinePoints, angle.y() / 120.0 * wheelLinePoints};
  }
  const QPointF position = event.position();
  input.location = Point{position.x(), position.y()};
  std::tie(input.phase, input.momentumPhase) = phases(event.phase());
  input.command = event.modifiers().testFlag(Qt::ControlModifier);
  input.isDirectionInverted = event.inverted();
  return input;
}

InputRouter::InputRouter() : InputRouter(mainThreadScheduler()) {}

InputRouter::InputRouter(TaskScheduler& scheduler) : scheduler_(scheduler) {}

InputRouter::~InputRouter() {
  if (wheelResizeEnd_) wheelResizeEnd_->cancel();
}

void InputRouter::scrollWheel(const QWheelEvent& event) {
  if (canvas) routeScroll(scrollInput(event));
}

bool InputRouter::nativeGesture(const QNativeGestureEvent& event) {
  const QPointF position = event.position();
  const Point location{position.x(), position.y()};
  switch (event.gestureType()) {
    case Qt::ZoomNativeGesture:
      magnify(event.value(), location);
      return true;
    case Qt::SmartZoomNativeGesture:
      smartMagnify(location);
      return true;
    default:
      return false;
  }
}

void InputRouter::magnify(double magnification, Point location) {
  if (canvas) canvas->zoom(1 + magnification, location);
}

void InputRouter::smartMagnify(Point location) {
  if (canvas) canvas->glideZoom(doubleTapZoom, location);
}

void InputRouter::routeScroll(const ScrollInput& input) {
  if (!canvas) return;
  // Inversion turns the zoom and resize factors with the user's fingers; panning keeps the delta as
  // delivered, which already follows them.
  const double dy = input.isDirectionInverted ? -input.delta.height : input.delta.height;
  if (input.command) {
    canvas->zoom(std::exp(dy * scrollZoomRate), input.location);
    return;
  }
  const bool over = canvas->isSelectedNode(input.location);
  const ScrollAction action = scrollGesture_.classify(input.phase, input.momentumPhase, over);
  const double factor = std::exp(dy * scrollResizeRate);
  switch (action) {
    case ScrollAction::pan:
      canvas->pan(input.delta);
      break;
    case ScrollAction::beginResize:
      if (canvas->beginResize(input.location)) canvas->resize(factor);
      break;
    case ScrollAction::resize:
      canvas->resize(factor);
      break;
    case ScrollAction::endResize:
      canvas->endResize();
      break;
    case ScrollAction::wheelResize:
      if (!wheelResizeEnd_) canvas->beginResize(input.location);
      canvas->resize(factor);
      scheduleWheelResizeEnd();
      break;
    case ScrollAction::ignore:
      break;
  }
}

void InputRouter::scheduleWheelResizeEnd() {
  if (wheelResizeEnd_) wheelResizeEnd_->cancel();
  // The destructor cancels this task, so it never runs on a router that is gone.
  wheelResizeEnd_ = scheduler_.schedule(wheelResizeDelay, [this] {
    wheelResizeEnd_.reset();
    if (canvas) canvas->endResize();
  });
}

}  // namespace quillmere
