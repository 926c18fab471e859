// The signal-0 probe, the process environment and the executable's path on POSIX systems; what the
// allocator gives back of freed memory (glibc).
#include "Platform/Process.hpp"

#include <signal.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstddef>
#include <limits>

extern char** environ;

namespace quillmere {

void returnFreeMemory() noexcept {
#if defined(__GLIBC__)
  // Trimming walks the whole heap and the next calls fault its pages in again: with little free,
  // that costs a small canvas's call more than the call itself and gives back next to nothing.
  constexpr std::size_t worthTrimming = std::size_t{16} << 20;
  if (mallinfo2().fordblks >= worthTrimming) malloc_trim(0);
#endif
}

void keepLittleFreeMemory() noexcept {
#if defined(__GLIBC__)
  // Setting either turns glibc's own adjusting off, so both are set: 32 MB is as far as that
  // adjusting would raise the mapping threshold, so large work allocates as it did.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 20);
#endif
}

bool processIsRunning(std::int64_t pid) {
  if (pid < 1 || pid > std::numeric_limits<std::int32_t>::max()) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

std::int32_t currentProcessID() { return static_cast<std::int32_t>(::getpid()); }

std::map<std::string, std::string> processEnvironment() {
  std::map<std::string, std::string> result;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string text(*entry);
    auto equals = text.find('=');
    if (equals == std::string::npos) continue;
    result.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return result;
}

std::optional<std::filesystem::path> currentExecutablePath() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) return std::nullopt;
  return path;
}

}  // namespace quillmere
