// The threads behind KeptThreadParts: made on first use, never ended (they may outlive static
// teardown, as a part may run while the process exits), each taking parts from one queue.
#include "Platform/KeptThreads.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace quillmere {

struct KeptThreadParts::State {
  std::function<void(std::size_t)> part;
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t running = 0;
  std::vector<std::exception_ptr> failures;
};

namespace {

class Threads {
 public:
  // A child made by fork() has none of its parent's threads: it makes its own on first use, and
  // leaves the parent's queue (whose lock a thread may have held at the fork) untouched.
  static Threads& shared() {
    static const bool registered = [] {
      ::pthread_atfork([] { creation().lock(); }, [] { creation().unlock(); },
                       [] {
                         current() = nullptr;
                         creation().unlock();
                       });
      return true;
    }();
    (void)registered;
    std::lock_guard lock(creation());
    if (current() == nullptr) current() = new Threads;  // never destroyed
    return *current();
  }

  void post(std::shared_ptr<KeptThreadParts::State> state, std::size_t index) {
    {
      std::lock_guard lock(mutex_);
      jobs_.emplace_back(std::move(state), index);
    }
    wake_.notify_one();
  }

 private:
  static std::mutex& creation() {
    static auto* mutex = new std::mutex;  // never destroyed: a fork may come during static teardown
    return *mutex;
  }
  static Threads*& current() {
    static Threads* threads = nullptr;
    return threads;
  }

  Threads() {
    for (std::size_t k = 0; k < KeptThreadParts::threads; ++k) std::thread([this] { serve(); }).detach();
  }

  [[noreturn]] void serve() {
    for (;;) {
      std::pair<std::shared_ptr<KeptThreadParts::State>, std::size_t> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      auto& [state, index] = job;
      std::exception_ptr failure;
      try {
        state->part(index);
      } catch (...) {
        failure = std::current_exception();
      }
      // Told under the lock, and the part's share of the state let go before it: once the waiter
      // goes on, this thread touches the allocator no more, so a fork then finds none of its locks
      // held (a child cannot free what a lock held at the fork guards).
      std::lock_guard lock(state->mutex);
      state->failures[index] = std::move(failure);
      --state->running;
      state->ended.notify_all();
      std::shared_ptr<KeptThreadParts::State> last = std::move(state);
      last.reset();  // never the last share: the waiter holds its own until it has woken
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<std::shared_ptr<KeptThreadParts::State>, std::size_t>> jobs_;
};

}  // namespace

KeptThreadParts::KeptThreadParts(std::size_t count, std::function<void(std::size_t)> part)
    : state_(std::make_shared<State>()) {
  state_->part = std::move(part);
  state_->failures.resize(count);
  state_->running = count;
  for (std::size_t index = 0; index < count; ++index) Threads::shared().post(state_, index);
}

KeptThreadParts::~KeptThreadParts() {
  if (!state_) return;
  std::unique_lock lock(state_->mutex);
  state_->ended.wait(lock, [this] { return state_->running == 0; });
}

void KeptThreadParts::wait() {
  if (!state_) return;
  std::vector<std::exception_ptr> failures;
  {
    std::unique_lock lock(state_->mutex);
    state_->ended.wait(lock, [this] { return state_->running == 0; });
    failures = std::move(state_->failures);
  }
  state_.reset();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace quillmere
