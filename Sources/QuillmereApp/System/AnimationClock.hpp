// The time that animations and transient feedback run on: monotonic seconds from an arbitrary
// start, read from a QElapsedTimer. It stands in for the display link's media time and the system
// uptime, and tests replace it with a clock they set by hand.
#pragma once

namespace quillmere {

class AnimationClock {
 public:
  virtual ~AnimationClock() = default;
  /// Seconds since an arbitrary start; never goes backwards.
  virtual double now() const = 0;
  /// The process's monotonic clock, started on first use.
  static const AnimationClock& system();
};

}  // namespace quillmere
