// Stand-ins for the canvas's navigation until gliding and click feedback land: every camera move
// is immediate and a press shows no splash. With the real glide, glideTo is
// cameraAnimator().glide(camera_, to).
#include "CameraAnimator.hpp"
#include "CanvasView.hpp"
#include "ClickFeedback.hpp"

namespace quillmere {

void CanvasView::pan(Size delta) {
  cameraAnimator().stop();
  Camera next = camera_;
  next.pan(delta);
  setCamera(next);
}

void CanvasView::zoom(double by, Point about) {
  cameraAnimator().stop();
  Camera next = camera_;
  next.zoomBy(by, about, viewBounds());
  setCamera(next);
}

void CanvasView::glideZoom(double factor, Point about) {
  Camera next = camera_;
  next.zoomBy(factor, about, viewBounds());
  setCamera(next);
}

void CanvasView::glideTo(const Camera& to) {
  cameraAnimator().stop();
  setCamera(to);
}

ClickFeedback& CanvasView::clickFeedback() {
  if (!clickFeedback_) clickFeedback_ = std::make_unique<ClickFeedback>();
  return *clickFeedback_;
}

}  // namespace quillmere
