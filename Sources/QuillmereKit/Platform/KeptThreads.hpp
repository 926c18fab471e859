// Work split into parts that run at once on a few threads kept for the life of the process. A
// thread made for each piece of work takes whichever heap arena of the allocator is free when it
// starts, and what it allocated stays spread over those arenas; the same threads each time keep
// their own arenas, whose free memory the next piece of work takes again.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace quillmere {

/// The parts of one piece of work, running on the kept threads from construction until wait().
/// A part must not start parts of its own (the kept threads would wait for themselves).
class KeptThreadParts {
 public:
  /// Starts part(0) … part(count − 1); `part` is called from several threads at once.
  KeptThreadParts(std::size_t count, std::function<void(std::size_t)> part);
  /// Waits for the parts still running; their failures are dropped.
  ~KeptThreadParts();
  KeptThreadParts(KeptThreadParts&&) noexcept = default;
  KeptThreadParts& operator=(KeptThreadParts&&) = delete;

  /// Waits until every part ended, then rethrows the failure of the lowest-numbered part that
  /// failed, if any. Once only.
  void wait();

  /// How many threads are kept (and so how many parts run at once).
  static constexpr std::size_t threads = 4;

  /// What the parts and the kept threads share (defined with the threads).
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quillmere
