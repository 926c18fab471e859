// An animation clock that stands still until a test sets its time.
#pragma once

#include "System/AnimationClock.hpp"

namespace quillmere::testing {

class ManualAnimationClock : public AnimationClock {
 public:
  explicit ManualAnimationClock(double start) : time(start) {}
  double time;
  double now() const override { return time; }
};

}  // namespace quillmere::testing
