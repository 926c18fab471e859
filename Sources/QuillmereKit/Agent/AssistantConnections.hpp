// The assistant-connection type's child-program runner: the one way the system starts another
// program (the open-in-application action, assistants' command-line tools).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Platform/ChildProcess.hpp"

namespace quillmere {

struct AssistantConnections {
  /// The exit status and the merged standard output and error of a finished program.
  using ProgramResult = ChildProcess::Result;

  /// Runs the program at `executable` (an absolute path, no shell, no search of PATH) with
  /// `arguments`, standard input from /dev/null, standard output and error in one pipe, no other
  /// descriptors inherited. Nothing when it cannot start or is still running after `timeLimit`
  /// (it is then asked to terminate); once it has exited, at most `outputGrace` more for its
  /// output, which is empty when a program it started still holds the pipe. Never throws.
  static std::optional<ProgramResult> runProgram(const std::string& executable,
                                                 const std::vector<std::string>& arguments,
                                                 std::chrono::milliseconds timeLimit = std::chrono::seconds(30),
                                                 std::chrono::milliseconds outputGrace = std::chrono::seconds(1));
};

}  // namespace quillmere
