// Helpers shared by the benchmarks: a project file in the temporary directory that is removed,
// with its write-ahead log and shared-memory files, when the benchmark is done with it.
#pragma once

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

}  // namespace quillmere::benchmarks
