/*
 * Moves a camera to its end over a quarter of a second by handing eased in-between cameras to the
 * owner's callback. A glide records its start, target and start time, and the timer then calls
 * step() until the time is up. The target is set just while a glide runs, and stop() clears it
 * together with the timer.
 */
#include "Canvas/CameraAnimator.hpp"

#include <algorithm>

#include "System/AnimationClock.hpp"
#include "System/ReduceMotion.hpp"

namespace quillmere {

CameraAnimator::CameraAnimator(Apply apply) : CameraAnimator(std::move(apply), AnimationClock::system()) {}

CameraAnimator::CameraAnimator(Apply apply, const AnimationClock& clock) : apply_(std::move(apply)), clock_(clock) {
  timer_.setInterval(stepInterval);
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { step(); });
}

double CameraAnimator::eased(double t) {
  const double rest = 1 - std::clamp(t, 0.0, 1.0);
  // The cube makes the glide start fast and settle slowly: at half the time, 1 - 0.5 * 0.5 * 0.5 =
  // 0.875 of the way is covered.
  return 1 - rest * rest * rest;
}

void CameraAnimator::glide(const Camera& from, const Camera& to) {
  if (reduceMotion() || from == to) {
    stop();
    if (apply_) apply_(to);
    return;
  }
  from_ = from;
  target_ = to;
  start_ = clock_.now();
  // A timer that already runs is left alone, since starting it again would put off the next step.
  if (!timer_.isActive()) timer_.start();
}

void CameraAnimator::glideZoom(const Camera& from, double by, Point about, const Rect& bounds) {
  Camera end = target_.value_or(from);
  end.zoomBy(by, about, bounds);
  glide(from, end);
}

void CameraAnimator::jump(const Camera& to) {
  stop();
  if (apply_) apply_(to);
}

void CameraAnimator::stop() {
  timer_.stop();
  target_.reset();
}

void CameraAnimator::step() {
  if (!target_) {
    stop();
    return;
  }
  // Copies are taken because the callback below may start or stop a glide, which changes the
  // members.
  const Camera to = *target_;
  const double started = start_;
  const double t = std::clamp((clock_.now() - started) / duration, 0.0, 1.0);
  // The last step lands exactly on the target, free of the interpolation's rounding.
  if (apply_) apply_(t >= 1 ? to : Camera::interpolated(from_, to, eased(t)));
  // The apply may have started another glide; only the glide that reached its end stops.
  if (t >= 1 && start_ == started && target_ == to) stop();
}

}  // namespace quillmere
