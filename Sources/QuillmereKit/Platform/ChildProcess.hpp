// Running another program to completion: an argument vector (never a shell), standard input from
// /dev/null, standard output and standard error into one pipe, every other descriptor closed in
// the child, and a time limit after which the child is asked to terminate and is still reaped.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

struct ChildProcess {
  struct Result {
    /// The exit status, or the number of the signal that ended the child.
    std::int32_t status = 0;
    /// Standard output and standard error interleaved as written, ill-formed UTF-8 replaced.
    std::string output;
    friend bool operator==(const Result&, const Result&) = default;
  };

  /// Runs `executable` (a path; no search of PATH) with `arguments` (without the program name),
  /// inheriting the environment and current folder. Nothing when the program cannot be started,
  /// or when it has not exited within `timeLimit` (it is then sent SIGTERM and reaped in the
  /// background). Once it has exited, waits at most `outputGrace` for the pipe to reach its end;
  /// when a program it started still holds the pipe, the output is empty. Never throws.
  static std::optional<Result> run(const std::string& executable, const std::vector<std::string>& arguments,
                                   std::chrono::milliseconds timeLimit, std::chrono::milliseconds outputGrace);
};

}  // namespace quillmere
