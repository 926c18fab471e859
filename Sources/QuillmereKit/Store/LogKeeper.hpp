// A thread of its own that empties write-ahead logs after commits, so that the copying and the
// syncs a checkpoint costs never hold up the thread that committed (the application's window). Work
// that cannot be done yet (a reader keeps the log) is tried again every quarter of a second until it
// is done, for as long as the keeper lives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quillmere {

class LogKeeper {
 public:
  /// One file's pending log reset.
  class Work {
   public:
    virtual ~Work() = default;
    /// Runs on the keeper's thread; true when nothing more is wanted of it. Never throws.
    virtual bool attempt() noexcept = 0;
  };

  /// How long after an attempt that did not finish the next one starts.
  static constexpr std::chrono::milliseconds retryDelay{250};

  LogKeeper();
  /// Waits for an attempt in progress; what is still waiting is dropped.
  ~LogKeeper();
  LogKeeper(const LogKeeper&) = delete;
  LogKeeper& operator=(const LogKeeper&) = delete;

  /// Attempts `work` soon, and again every retryDelay until it says it is done. Work already waiting
  /// is not queued twice; work posted while it runs is attempted again right after.
  void post(std::shared_ptr<Work> work);
  /// Whether nothing waits or runs.
  bool idle() const;
  /// How many attempts have run so far.
  std::size_t attempts() const;

 private:
  struct Entry {
    std::shared_ptr<Work> work;
    std::chrono::steady_clock::time_point due;
  };

  void run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Entry> waiting_;
  std::shared_ptr<Work> running_;
  bool postedWhileRunning_ = false;
  bool stopping_ = false;
  std::size_t attempts_ = 0;
  std::thread thread_;
};

}  // namespace quillmere
