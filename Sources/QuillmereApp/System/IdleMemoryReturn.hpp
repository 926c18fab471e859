// Giving the memory the allocator holds free back to the system, on a thread of its own and only
// once the window's thread has been idle for a while. After a large canvas is freed (a project
// closed, a version left, a whole-canvas step) the allocator keeps its memory for reuse; trimming
// it walks every free block under the allocator's locks, which takes seconds on a busy machine, and
// a window's thread that needs memory meanwhile waits for the lock. So the trim waits until the
// window has handled no input for a second, and asks made meanwhile come to one trim.
#pragma once

#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <functional>

namespace quillmere {

class IdleMemoryReturn : public QObject {
  Q_OBJECT
 public:
  /// How long the window's thread must have handled no input before the trim starts.
  static constexpr std::chrono::milliseconds idleBefore{1000};

  /// Asks for a trim once the window's thread has been idle for idleBefore. Safe on any thread.
  static void soon();
  /// Whether a trim is asked for or runs (benchmarks wait for it before they look at memory).
  static bool pending();
  /// Waits here for a trim that runs; one asked for and not started is dropped (the end).
  static void finish();

  /// What trims (returnFreeMemory); tests see when it runs.
  static std::function<void()>& trim();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  IdleMemoryReturn();
  static IdleMemoryReturn& instance();
  void arm();
  void fire();

  QTimer timer_;
  QThreadPool pool_;
  std::chrono::steady_clock::time_point lastInput_{};
  bool asked_ = false;
  bool running_ = false;
};

}  // namespace quillmere
