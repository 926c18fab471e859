// A scheduler driven by a fake clock: tests advance time by hand and the due actions run at once,
// in the order they fall due, on the test's thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "Session/TaskScheduler.hpp"

namespace quillmere::testing {

class ManualScheduler : public TaskScheduler {
 public:
  std::unique_ptr<ScheduledTask> schedule(std::chrono::milliseconds delay, std::function<void()> action) override {
    auto entry = std::make_shared<Entry>(Entry{now_ + delay, std::move(action), false, order_++});
    entries_.push_back(entry);
    return std::make_unique<Handle>(entry);
  }

  /// Moves the clock on and runs every action that falls due, earliest first.
  void advance(std::chrono::milliseconds by) {
    const std::chrono::milliseconds end = now_ + by;
    for (;;) {
      auto due = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
        return a->due != b->due ? a->due < b->due : a->order < b->order;
      });
      if (due == entries_.end() || (*due)->due > end) break;
      std::shared_ptr<Entry> entry = *due;
      entries_.erase(due);
      now_ = entry->due;
      if (entry->cancelled) continue;
      ++ran_;
      entry->action();  // `entry` keeps the action alive while it runs
    }
    now_ = end;
  }

  /// How many actions have run.
  int ran() const { return ran_; }

  /// Actions scheduled and neither run nor cancelled yet.
  std::size_t pending() const {
    return std::count_if(entries_.begin(), entries_.end(), [](const auto& entry) { return !entry->cancelled; });
  }

 private:
  struct Entry {
    std::chrono::milliseconds due;
    std::function<void()> action;
    bool cancelled;
    long order;
  };
  struct Handle : ScheduledTask {
    explicit Handle(std::shared_ptr<Entry> entry) : entry(std::move(entry)) {}
    void cancel() override { entry->cancelled = true; }
    std::shared_ptr<Entry> entry;
  };

  std::chrono::milliseconds now_{0};
  long order_ = 0;
  int ran_ = 0;
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace quillmere::testing
