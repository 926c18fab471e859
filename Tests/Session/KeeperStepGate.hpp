// Holds the log keeper's thread at a step tests can reach (before or after its checkpoint), or
// between two of its attempts, until let go, so that a person's step on the files lands exactly there.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "Store/LogKeeper.hpp"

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

/// Keeps the keeper's thread busy until let go, so that the work posted meanwhile waits.
struct BlockingWork : LogKeeper::Work {
  std::atomic<bool> started{false};
  std::atomic<bool> released{false};
  bool attempt() noexcept override {
    started = true;
    while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }
};

/// A gate posted to a log keeper, after the work waiting already: once entered (the attempt before
/// it ended), the keeper runs nothing until the gate goes. A person's step on the files then never
/// meets a checkpoint half-way, and what the keeper saw last is what it saw before the step.
class KeeperGate {
 public:
  explicit KeeperGate(LogKeeper& keeper) : gate_(std::make_shared<BlockingWork>()) { keeper.post(gate_); }
  ~KeeperGate() { gate_->released = true; }
  void waitUntilEntered() const {
    while (!gate_->started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  KeeperGate(const KeeperGate&) = delete;
  KeeperGate& operator=(const KeeperGate&) = delete;

 private:
  std::shared_ptr<BlockingWork> gate_;
};

}  // namespace quillmere::testing
