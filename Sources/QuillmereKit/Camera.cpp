// Camera conversions, zooming about a point, glides and fitting content into a view.
#include "Camera.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillmere {

namespace {
// Converts between world and view coordinates with a centre and a zoom, where the centre always
// appears in the middle of the view's bounds. Every zoom set here passes through clamp, and the
// divisions by the zoom rely on its lower limit being above zero. Zooming about a point, gliding
// and fitting all work out a new centre to go with the new zoom.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

bool isFinite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }
}  // namespace

Camera::Camera(Point center, double zoom) : center(center) {
  // A zoom that is not finite is dropped, and the member keeps its initial value.
  if (std::isfinite(zoom)) zoom_ = clamp(zoom);
}

double Camera::clamp(double zoom) {
  if (zoom <= minZoom) return minZoom;
  if (zoom > maxZoom) return maxZoom;
  return zoom;
}

AffineTransform Camera::worldToView(const Rect& bounds) const {
  // With the view's middle at (400, 300), centre (10, 20) and zoom 2, the offsets are 380 and 260,
  // so world (10, 20) lands on 10 * 2 + 380 = 400 and 20 * 2 + 260 = 300.
  return {zoom_, 0, 0, zoom_, bounds.midX() - center.x * zoom_, bounds.midY() - center.y * zoom_};
}

AffineTransform Camera::viewToWorld(const Rect& bounds) const {
  return {1 / zoom_, 0, 0, 1 / zoom_, center.x - bounds.midX() / zoom_, center.y - bounds.midY() / zoom_};
}

Rect Camera::visibleWorldRect(const Rect& bounds) const { return viewToWorld(bounds).apply(bounds); }

void Camera::pan(Size viewDelta) {
  // Subtracted so that content follows the drag: 100 to the right at zoom 2 moves the centre 50 to
  // the left.
  center.x -= viewDelta.width / zoom_;
  center.y -= viewDelta.height / zoom_;
}

void Camera::zoomBy(double factor, Point about, const Rect& bounds) {
  if (!std::isfinite(factor) || !(factor > 0)) return;
  // Must be read before the zoom changes, as this is the world point to hold in place.
  Point world = viewToWorld(bounds).apply(about);
  double zoom = clamp(factor * zoom_);
  zoom_ = zoom;
  // Uses the clamped zoom, so the point holds even at a limit. With the middle at x 400, centre 0
  // and zoom 1, doubling about x 500 holds world 100 and gives centre 100 - 100 / 2 = 50.
  center = {world.x - (about.x - bounds.midX()) / zoom, world.y - (about.y - bounds.midY()) / zoom};
}

void Camera::setZoom(double zoom) {
  if (std::isfinite(zoom)) zoom_ = clamp(zoom);
}

Camera Camera::interpolated(const Camera& from, const Camera& to, double t) {
  double z0 = from.zoom_, z1 = to.zoom_;
  Point c0 = from.center, c1 = to.center;
  // Nearly equal zooms would make `z0 - z1` below almost zero, so they take the straight pan at
  // the end instead.
  if (std::abs(z1 / z0 - 1) > 1e-6) {
    // Equal steps of `t` multiply the zoom equally: from 1 to 4, halfway is 2 and not 2.5.
    double z = z0 * std::pow(z1 / z0, t);
    // The world point both cameras show at the same view position stays put during the glide.
    Point fixed{(c0.x * z0 - c1.x * z1) / (z0 - z1), (c0.y * z0 - c1.y * z1) / (z0 - z1)};
    // From centre 0 at zoom 1 to centre 30 at zoom 4 the fixed point is 40; halfway, at zoom 2,
    // the centre is 40 - 40 / 2 = 20.
    Point c{fixed.x - (fixed.x - c0.x) * (z0 / z), fixed.y - (fixed.y - c0.y) * (z0 / z)};
    return Camera(c, z);
  }
  return Camera({c0.x + (c1.x - c0.x) * t, c0.y + (c1.y - c0.y) * t}, z0);
}

Camera Camera::fitting(const Rect& rect, const Rect& bounds, double margin, double maxZoom) {
  if (rect.isNull()) return Camera({0, 0}, 1);
  Point mid = rect.centre();
  bool infinite = !isFinite(rect.origin) || !std::isfinite(rect.size.width) || !std::isfinite(rect.size.height);
  if (infinite || !(rect.width() > 0 || rect.height() > 0)) {
    // An unbounded rectangle has no finite midpoint on an unbounded axis; the origin stands in for it.
    return Camera({std::isfinite(mid.x) ? mid.x : 0, std::isfinite(mid.y) ? mid.y : 0}, 1);
  }
  double availableWidth = bounds.width() - 2 * margin;
  double availableHeight = bounds.height() - 2 * margin;
  // Margins wider than the view would leave a negative size; the negated test also catches a NaN.
  if (!(availableWidth > 1)) availableWidth = 1;
  if (!(availableHeight > 1)) availableHeight = 1;
  // A side of zero length sets no limit, so a horizontal line is fitted by its width alone.
  double across = rect.width() > 0 ? availableWidth / rect.width() : kInfinity;
  double down = rect.height() > 0 ? availableHeight / rect.height() : kInfinity;
  // The tighter side wins: 700 by 500 available for a 350 by 100 rectangle gives 2 and 5, so 2.
  double zoom = std::min(across, down);
  if (maxZoom < zoom) zoom = maxZoom;
  return Camera(mid, clamp(zoom));
}

}  // namespace quillmere
