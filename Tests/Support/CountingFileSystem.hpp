// SQLite's file system as tests and benchmarks see it: every connection opened while one of these
// lives goes through it to the real one, which lets a test count the syncs and the busy waits that
// happen on one thread (the window's), and make every sync slow as on a laptop's disk.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

struct sqlite3_vfs;

namespace quillmere::testing {

class CountingFileSystem {
 public:
  /// Becomes SQLite's default file system; counts what happens on the calling thread.
  CountingFileSystem();
  /// Gives the default back to the real file system. Connections opened meanwhile must be closed.
  ~CountingFileSystem();
  CountingFileSystem(const CountingFileSystem&) = delete;
  CountingFileSystem& operator=(const CountingFileSystem&) = delete;

  /// Syncs of database files (the project itself) and of their write-ahead logs on the watched thread.
  std::int64_t fileSyncs() const { return fileSyncs_.load(); }
  std::int64_t logSyncs() const { return logSyncs_.load(); }
  /// Times the watched thread slept waiting for a lock (SQLite's busy handler).
  std::int64_t waits() const { return waits_.load(); }
  /// Syncs on any thread.
  std::int64_t allSyncs() const { return allSyncs_.load(); }
  void resetCounts();
  /// Every sync, on any thread, takes this long more.
  void setSyncDelay(std::chrono::microseconds delay) { syncDelay_.store(delay.count()); }
  /// The thread whose syncs and waits are counted (the one that made this object, unless changed).
  void watch(std::thread::id thread) { watched_ = thread; }

 private:
  friend struct CountingFileSystemAccess;
  std::atomic<std::int64_t> fileSyncs_{0};
  std::atomic<std::int64_t> logSyncs_{0};
  std::atomic<std::int64_t> waits_{0};
  std::atomic<std::int64_t> allSyncs_{0};
  std::atomic<std::int64_t> syncDelay_{0};
  std::atomic<std::thread::id> watched_;
  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs* shim_ = nullptr;
};

}  // namespace quillmere::testing
