// Helpers shared by the benchmarks: a project file in the temporary directory that is removed,
// with its write-ahead log and shared-memory files, when the benchmark is done with it; and a
// private home folder for benchmarks that run the application's controllers.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace quillmere::benchmarks {

/// A fresh path per instance (process id and a counter), so concurrent runs never share a file.
class ScratchFile {
 public:
  ScratchFile()
      : path_(std::filesystem::temp_directory_path() /
              ("quillmere-bench-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) + ".qmere")) {}
  ~ScratchFile() {
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path_.string() + suffix, ignored);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

/// A private HOME and XDG folders for the run, removed afterwards.
class PrivateHome {
 public:
  PrivateHome() : root_(std::filesystem::temp_directory_path() / ("quillmere-bench-home-" + std::to_string(::getpid()))) {
    for (const char* folder : {"config", "data", "documents"}) std::filesystem::create_directories(root_ / folder);
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_DOCUMENTS_DIR", (root_ / "documents").c_str(), 1);
  }
  ~PrivateHome() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

}  // namespace quillmere::benchmarks
