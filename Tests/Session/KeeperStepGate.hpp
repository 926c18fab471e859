// Holds the log keeper's thread at a step tests can reach (before or after its checkpoint) until
// let go, so that a person's step on the files lands exactly there.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace quillmere::testing {

class KeeperStepGate {
 public:
  /// `setHook`: setBeforeKeeperCheckpointForTesting or setAfterKeeperCheckpointForTesting.
  explicit KeeperStepGate(void (*setHook)(std::function<void()>)) : setHook_(setHook) {
    setHook_([this] {
      std::unique_lock lock(mutex_);
      reached_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    });
  }
  ~KeeperStepGate() {
    release();
    setHook_(nullptr);
  }
  KeeperStepGate(const KeeperStepGate&) = delete;
  KeeperStepGate& operator=(const KeeperStepGate&) = delete;

  /// Whether the keeper reached the step within `timeout`.
  bool waitUntilReached(std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return reached_; });
  }
  /// Lets the keeper go on, and every later pass through the step run free.
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
    setHook_(nullptr);
  }

 private:
  void (*setHook_)(std::function<void()>);
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool released_ = false;
};

}  // namespace quillmere::testing
