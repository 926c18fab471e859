// The seam through which a session delays work (its checkpoint two seconds after the last edit)
// without knowing what drives time: the application passes a main-thread timer, the server passes
// none (its tools checkpoint at once), and tests pass a fake clock that they advance by hand.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace quillmere {

/// One pending delayed action, as handed back by a scheduler.
class ScheduledTask {
 public:
  virtual ~ScheduledTask() = default;
  /// After this returns the action never starts. Dropping the handle without calling it does not
  /// cancel. May be called from inside the action itself, and more than once.
  virtual void cancel() = 0;
};

class TaskScheduler {
 public:
  virtual ~TaskScheduler() = default;
  /// Runs `action` once, on the thread that scheduled it, `delay` from now as measured on a clock
  /// that keeps running while the computer sleeps, unless the task is cancelled first. The
  /// scheduler keeps the action alive while it runs, so the action may drop or cancel its handle.
  virtual std::unique_ptr<ScheduledTask> schedule(std::chrono::milliseconds delay, std::function<void()> action) = 0;
};

}  // namespace quillmere
