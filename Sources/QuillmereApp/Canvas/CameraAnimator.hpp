// The camera's glide: a view's camera moves to a new value over a quarter of a second, eased out
// (1 − (1 − t)³), the zoom changing geometrically about the point both cameras share. A 16-ms
// precise timer stands in for the display link; time comes from an injectable clock. When the user
// asks to reduce motion, or the glide would go nowhere, the camera jumps to its end at once.
#pragma once

#include <QTimer>
#include <functional>
#include <optional>

#include "Camera.hpp"

namespace quillmere {

class AnimationClock;

class CameraAnimator {
 public:
  /// Sets the owner's camera (and redraws); called for every step of a glide.
  using Apply = std::function<void(const Camera&)>;

  /// How long a glide lasts, in seconds.
  static constexpr double duration = 0.25;
  /// The time between two steps, in milliseconds.
  static constexpr int stepInterval = 16;

  /// Idle. `clock` must outlive the animator.
  explicit CameraAnimator(Apply apply);
  CameraAnimator(Apply apply, const AnimationClock& clock);
  CameraAnimator(const CameraAnimator&) = delete;
  CameraAnimator& operator=(const CameraAnimator&) = delete;

  /// Glides from `from` to `to`, starting a fresh quarter second now; a running glide continues
  /// toward the new target from the new start. With reduce motion on, or when `from` equals `to`,
  /// stops any glide and applies `to` at once.
  void glide(const Camera& from, const Camera& to);
  /// Glides to `from` zoomed by `by` about the view point `about` (in a view of `bounds`), starting
  /// from where a running glide heads, so that quick zoom steps compound.
  void glideZoom(const Camera& from, double by, Point about, const Rect& bounds);
  /// Stops any glide and applies `to` at once: a direct change always wins over a glide.
  void jump(const Camera& to);
  /// Ends a glide where it is; nothing when none runs.
  void stop();
  /// The camera the running glide heads for; none when idle.
  const std::optional<Camera>& target() const { return target_; }
  /// Whether a glide is in progress (its timer runs).
  bool isRunning() const { return timer_.isActive(); }

  /// One step of the glide at the clock's time: applies the eased camera and stops once the
  /// quarter second is over. The timer calls it; tests may too.
  void step();

  /// The share of the way covered after the share `t` of the time (clamped to 0...1).
  static double eased(double t);

 private:
  Apply apply_;
  const AnimationClock& clock_;
  Camera from_;
  double start_ = 0;
  std::optional<Camera> target_;
  QTimer timer_;
};

}  // namespace quillmere
