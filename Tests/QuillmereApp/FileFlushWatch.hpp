// Which threads flush a file written whole (the preferences) while a watch lives: the tests that
// keep the window's thread from waiting for the disk look for that thread among them.
#pragma once

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/FileFlushes.hpp"

namespace quillmere::testing {

class FileFlushWatch {
 public:
  FileFlushWatch() { beforeFileFlush.store(&flushed); }
  ~FileFlushWatch() { beforeFileFlush.store(nullptr); }
  static std::vector<std::thread::id> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }
  /// How many of the flushes after the first `from` the calling thread made.
  static std::size_t madeHere(std::size_t from) {
    const std::vector<std::thread::id> all = threads();
    return static_cast<std::size_t>(std::count(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())),
                                               all.end(), std::this_thread::get_id()));
  }

 private:
  static void flushed(const std::filesystem::path&) {
    std::lock_guard lock(mutex_);
    threads_.push_back(std::this_thread::get_id());
  }
  static inline std::mutex mutex_;
  static inline std::vector<std::thread::id> threads_;
};

}  // namespace quillmere::testing
