/*
 * Supplies the shared clock by converting a running timer's nanoseconds to seconds.
 */
#include "System/AnimationClock.hpp"

#include <QElapsedTimer>

namespace quillmere {

namespace {

class ElapsedClock : public AnimationClock {
 public:
  ElapsedClock() { timer_.start(); }
  double now() const override { return static_cast<double>(timer_.nsecsElapsed()) / 1e9; }

 private:
  QElapsedTimer timer_;
};

}  // namespace

const AnimationClock& AnimationClock::system() {
  // Constructed on the first call, which is therefore time zero for every caller.
  static const ElapsedClock clock;
  return clock;
}

}  // namespace quillmere
