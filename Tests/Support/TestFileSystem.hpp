// SQLite's file system as tests and benchmarks see it: while one of the objects below lives, every
// connection opened goes through a wrapper of the real file system, which counts the syncs and the
// busy waits of one thread (the window's), can make every sync slow as on a laptop's disk, can run a
// step of a test right before a sync or a wait, and can fill the disk under a folder and free it
// again while connections stay open.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace quillmere::testing {

/// Counts syncs and waits; slows syncs down.
class CountingFileSystem {
 public:
  /// Counts what happens on the calling thread from now on.
  CountingFileSystem();
  /// Connections opened meanwhile may stay open: they go on uncounted.
  ~CountingFileSystem();
  CountingFileSystem(const CountingFileSystem&) = delete;
  CountingFileSystem& operator=(const CountingFileSystem&) = delete;

  /// Syncs of database files (the project itself) and of their write-ahead logs on the watched thread.
  std::int64_t fileSyncs() const { return fileSyncs_.load(); }
  std::int64_t logSyncs() const { return logSyncs_.load(); }
  /// Times the watched thread slept waiting for a lock (SQLite's busy handler).
  std::int64_t waits() const { return waits_.load(); }
  void resetCounts();
  /// Every sync, on any thread, takes this long more.
  void setSyncDelay(std::chrono::microseconds delay) { syncDelay_.store(delay.count()); }
  /// Runs `action` once, on whichever thread next syncs a database file, before that sync.
  void beforeNextFileSync(std::function<void()> action);
  /// Runs `action` once, on whichever thread next syncs a write-ahead log, before that sync (a
  /// checkpoint syncs the log before it copies a frame).
  void beforeNextLogSync(std::function<void()> action);
  /// Runs `action` once, on whichever thread next sleeps waiting for a lock, before it sleeps.
  void beforeNextWait(std::function<void()> action);

 private:
  friend struct TestFileSystem;
  std::atomic<std::int64_t> fileSyncs_{0};
  std::atomic<std::int64_t> logSyncs_{0};
  std::atomic<std::int64_t> waits_{0};
  std::atomic<std::int64_t> syncDelay_{0};
  std::mutex actionMutex_;
  std::function<void()> beforeFileSync_;
  std::function<void()> beforeWait_;
  std::function<void()> beforeLogSync_;
  std::thread::id watched_;
};

/// A folder on a disk that can be filled and freed while connections stay open: while the disk is
/// full, a write that would make a file below the folder longer fails as the system's ENOSPC reaches
/// SQLite (SQLITE_FULL, "database or disk is full"), and a write within a file's present length still
/// lands, as on a real disk with no free blocks.
class FullDisk {
 public:
  explicit FullDisk(const std::filesystem::path& folder);
  ~FullDisk();
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  /// From now on no file below the folder can grow.
  void fill() { full_ = true; }
  /// Space is back.
  void free() { full_ = false; }
  bool isFull() const { return full_; }
  /// How many writes were refused for want of space.
  int refusals() const { return refusals_; }

 private:
  friend struct TestFileSystem;
  std::string folder_;
  std::atomic<bool> full_ = false;
  std::atomic<int> refusals_ = 0;
};

}  // namespace quillmere::testing
