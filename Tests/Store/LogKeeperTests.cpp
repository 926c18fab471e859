#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "Store/LogKeeper.hpp"

namespace quillmere {
namespace {

using namespace std::chrono_literals;

/// Work that is done at its `needed`th attempt; it notices two attempts running at once.
struct CountedWork : LogKeeper::Work {
  explicit CountedWork(int needed, std::atomic<int>* running) : needed(needed), running(running) {}
  bool attempt() noexcept override {
    if (running->fetch_add(1) != 0) overlapped = true;
    std::this_thread::sleep_for(1ms);
    running->fetch_sub(1);
    return ++attempts >= needed;
  }
  const int needed;
  std::atomic<int>* running;
  std::atomic<int> attempts = 0;
  std::atomic<bool> overlapped = false;
};

bool waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

// A file whose log a reader holds waits for its retry while edits of other files keep arriving: the
// waiting list grows under a keeper that sleeps until the earliest retry, and each of them is done
// once, one at a time.
TEST(LogKeeper, WorkPostedWhileOtherWorkWaitsForItsRetryIsDoneOnceEach) {
  std::atomic<int> running = 0;
  LogKeeper keeper;
  auto held = std::make_shared<CountedWork>(1000, &running);
  keeper.post(held);
  ASSERT_TRUE(waitFor([&] { return held->attempts >= 1; }));

  std::vector<std::shared_ptr<CountedWork>> others;
  for (int i = 0; i < 64; ++i) {
    others.push_back(std::make_shared<CountedWork>(i % 2 ? 2 : 1, &running));
    keeper.post(others.back());
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(waitFor([&] {
    for (const auto& work : others)
      if (work->attempts < work->needed) return false;
    return true;
  }));
  std::this_thread::sleep_for(LogKeeper::retryDelay * 2);

  for (const auto& work : others) {
    EXPECT_EQ(work->attempts, work->needed);
    EXPECT_FALSE(work->overlapped);
  }
  EXPECT_FALSE(held->overlapped);
  EXPECT_FALSE(keeper.idle()) << "the held file's reset is still wanted";
}

// A reset waiting for its retry when the application quits is dropped, not run after the keeper.
TEST(LogKeeper, WorkStillWaitingWhenTheKeeperGoesIsDropped) {
  std::atomic<int> running = 0;
  auto never = std::make_shared<CountedWork>(1000, &running);
  {
    LogKeeper keeper;
    keeper.post(never);
    ASSERT_TRUE(waitFor([&] { return never->attempts >= 1; }));
  }
  const int attempts = never->attempts;
  std::this_thread::sleep_for(LogKeeper::retryDelay * 2);
  EXPECT_EQ(never->attempts, attempts);
  EXPECT_EQ(never.use_count(), 1);
}

}  // namespace
}  // namespace quillmere
