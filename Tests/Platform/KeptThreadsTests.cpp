#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/KeptThreads.hpp"

using namespace quillmere;

namespace {

/// The threads that ran the parts of one piece of work of `count` parts, by their system ids (which
/// a new thread never shares with one that ended a moment ago, as its library id may).
std::set<pid_t> threadsOfParts(std::size_t count) {
  std::mutex mutex;
  std::set<pid_t> used;
  KeptThreadParts parts(count, [&](std::size_t) {
    std::lock_guard lock(mutex);
    used.insert(::gettid());
  });
  parts.wait();
  return used;
}

}  // namespace

// Threads made for each piece of work each took a heap arena of their own, and the memory every
// piece left stayed spread over more and more of them.
TEST(KeptThreadParts, EveryPieceOfWorkRunsOnTheSameFewThreads) {
  std::set<pid_t> seen;
  for (int round = 0; round < 20; ++round) {
    const std::set<pid_t> used = threadsOfParts(KeptThreadParts::threads * 2);
    EXPECT_FALSE(used.count(::gettid())) << "a part ran on the caller's thread";
    seen.insert(used.begin(), used.end());
  }
  EXPECT_LE(seen.size(), KeptThreadParts::threads);
}

TEST(KeptThreadParts, EveryPartRunsOnceAndTheLowestFailureIsTold) {
  struct Case {
    const char* name;
    std::size_t count;
    std::set<std::size_t> failing;
    std::string told;  // empty: no failure
  };
  const Case cases[] = {
      {"no parts", 0, {}, ""},
      {"all succeed", 9, {}, ""},
      {"one fails", 9, {5}, "part 5"},
      {"several fail: the lowest is told", 9, {7, 2, 8}, "part 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::atomic<int>> runs(c.count);
    KeptThreadParts parts(c.count, [&](std::size_t index) {
      ++runs[index];
      if (c.failing.count(index)) throw std::runtime_error("part " + std::to_string(index));
    });
    std::string told;
    try {
      parts.wait();
    } catch (const std::runtime_error& failure) {
      told = failure.what();
    }
    EXPECT_EQ(told, c.told);
    // Every part ran, the failing ones too, before wait() returned.
    for (std::size_t index = 0; index < c.count; ++index) EXPECT_EQ(runs[index].load(), 1) << index;
  }
}

TEST(KeptThreadParts, LeavingTheScopeWaitsForThePartsStillRunning) {
  std::atomic<int> ended{0};
  {
    KeptThreadParts parts(KeptThreadParts::threads, [&](std::size_t) {
      std::this_thread::yield();
      ++ended;
    });
  }
  EXPECT_EQ(ended.load(), static_cast<int>(KeptThreadParts::threads));
}

// A process forked after the threads were made (a test's or a benchmark's writer) has none of them:
// its first piece of work waited forever for parts nobody ran.
TEST(KeptThreadParts, AForkedChildRunsItsPartsOnThreadsOfItsOwn) {
  ASSERT_FALSE(threadsOfParts(KeptThreadParts::threads).empty());
  // Under the address sanitizer a fork is safe only while no other thread is inside its allocator,
  // whose locks the child would find held: fork once every other thread sleeps, twice in a row.
  const auto othersAsleep = [] {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      if (task.path().filename() == std::to_string(::gettid())) continue;
      std::ifstream stat(task.path() / "stat");
      std::string line;
      std::getline(stat, line);
      const auto close = line.rfind(')');
      if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'S') return false;
    }
    return true;
  };
  for (int asleep = 0; asleep < 2;) {
    asleep = othersAsleep() ? asleep + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::atomic<int> ran{0};
    KeptThreadParts parts(KeptThreadParts::threads * 2, [&](std::size_t) { ++ran; });
    parts.wait();
    ::_exit(ran.load() == static_cast<int>(KeptThreadParts::threads * 2) ? 0 : 1);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  pid_t ended = 0;
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the child's parts never ran";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The parent's own threads still serve it.
  EXPECT_FALSE(threadsOfParts(KeptThreadParts::threads).empty());
}
