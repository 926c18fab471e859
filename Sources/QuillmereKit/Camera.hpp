// The camera maps the canvas's world plane onto a view: which world point sits at the centre of the
// view's bounds and how many view points one world unit covers. Both axes keep their direction.
#pragma once

#include "Platform/Geometry.hpp"

namespace quillmere {

class Camera {
 public:
  static constexpr double minZoom = 0.1;
  static constexpr double maxZoom = 8;

  /// The world point shown at the centre of the view's bounds; freely settable.
  Point center;

  /// Centre (0, 0), zoom 1.
  Camera() = default;
  /// Stores the centre unchanged and the zoom clamped. A zoom that is not a finite number gives
  /// zoom 1, so the zoom is always a usable scale.
  Camera(Point center, double zoom);

  /// View points per world unit; always within minZoom...maxZoom.
  double zoom() const { return zoom_; }

  /// At or below 0.1 gives 0.1, above 8 gives 8, any other value (including NaN) is returned as is:
  /// callers that store a zoom reject non-finite values first.
  static double clamp(double zoom);

  /// World point p → (p − center) × zoom + the bounds' midpoint.
  AffineTransform worldToView(const Rect& bounds) const;
  /// The inverse of worldToView.
  AffineTransform viewToWorld(const Rect& bounds) const;
  /// The bounds mapped into the world: centred on `center`, size bounds size / zoom.
  Rect visibleWorldRect(const Rect& bounds) const;

  /// Moves the centre by −delta / zoom on each axis.
  void pan(Size viewDelta);
  /// Zooms by the factor so that the world point under `about` stays under it (also when the zoom
  /// stops at a limit). A factor that is not finite or not greater than 0 changes nothing.
  void zoomBy(double factor, Point about, const Rect& bounds);
  /// Sets the clamped zoom and leaves the centre alone; a non-finite zoom changes nothing.
  void setZoom(double zoom);

  /// The camera at `progress` (normally 0...1) of a glide: the zoom changes geometrically and the
  /// one world point that both cameras show at the same view position stays there; cameras of
  /// (nearly) equal zoom glide linearly.
  static Camera interpolated(const Camera& from, const Camera& to, double progress);

  /// The camera that centres `rect` and shows it whole inside the bounds less `margin` on every side,
  /// never zooming in beyond `maxZoom` and always within the zoom limits. The null rectangle gives
  /// centre (0, 0) and zoom 1; an infinite or sizeless rectangle gives its midpoint and zoom 1.
  static Camera fitting(const Rect& rect, const Rect& bounds, double margin, double maxZoom);

  friend bool operator==(const Camera&, const Camera&) = default;

 private:
  double zoom_ = 1;
};

}  // namespace quillmere
