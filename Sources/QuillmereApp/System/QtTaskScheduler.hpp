// The application's TaskScheduler: delayed actions on single-shot main-thread QTimers, so a
// session's checkpoint two seconds after the last edit runs on the event loop like everything else.
#pragma once

#include "Session/TaskScheduler.hpp"

namespace quillmere {

class QtTaskScheduler : public TaskScheduler {
 public:
  /// Runs `action` once on the thread that called this (which must run a Qt event loop), `delay`
  /// from now, unless cancelled first.
  std::unique_ptr<ScheduledTask> schedule(std::chrono::milliseconds delay, std::function<void()> action) override;
};

}  // namespace quillmere
