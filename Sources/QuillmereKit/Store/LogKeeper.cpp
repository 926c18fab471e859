/*
 * One thread loops in run(), taking the waiting entry that is due first and attempting it, while
 * post() adds entries and wakes it. Both share the list, the running work and the flags under
 * mutex_. A work moves between the list and running_, where post() recognises it by its pointer.
 */
#include "Store/LogKeeper.hpp"

#include <algorithm>
#include <utility>

namespace quillmere {

// thread_ is declared last, so the members run() uses exist before it starts.
LogKeeper::LogKeeper() : thread_([this] { run(); }) {}

LogKeeper::~LogKeeper() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void LogKeeper::post(std::shared_ptr<Work> work) {
  if (!work) return;
  {
    std::lock_guard lock(mutex_);
    if (running_ == work) {
      postedWhileRunning_ = true;
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    auto waiting = std::find_if(waiting_.begin(), waiting_.end(), [&](const Entry& entry) { return entry.work == work; });
    if (waiting != waiting_.end()) {
      // Asked for again: no longer waits for a retry's delay.
      waiting->due = std::min(waiting->due, now);
    } else {
      waiting_.push_back(Entry{std::move(work), now});
    }
  }
  wake_.notify_all();
}

bool LogKeeper::idle() const {
  std::lock_guard lock(mutex_);
  return waiting_.empty() && !running_;
}

std::size_t LogKeeper::attempts() const {
  std::lock_guard lock(mutex_);
  return attempts_;
}

void LogKeeper::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (stopping_) return;
    if (waiting_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto next = std::min_element(waiting_.begin(), waiting_.end(),
                                 [](const Entry& a, const Entry& b) { return a.due < b.due; });
    if (next->due > std::chrono::steady_clock::now()) {
      // A copy: the wait lets post() grow the list, which moves its entries.
      const auto due = next->due;
      wake_.wait_until(lock, due);
      continue;
    }
    running_ = std::move(next->work);
    waiting_.erase(next);
    postedWhileRunning_ = false;
    ++attempts_;
    lock.unlock();
    // Unlocked, so that post() does not wait for the attempt; only this thread writes running_, so
    // reading it here needs no lock.
    const bool done = running_->attempt();
    lock.lock();
    if (!done || postedWhileRunning_) {
      const auto due = std::chrono::steady_clock::now() + (postedWhileRunning_ ? std::chrono::milliseconds(0) : retryDelay);
      waiting_.push_back(Entry{std::move(running_), due});
    }
    // This may destroy the finished work while mutex_ is held, so its destructor must not call the
    // keeper.
    running_.reset();
  }
}

}  // namespace quillmere
