// The real quillmere-mcp program as a child process on two pipes, for the tests that speak to it
// the way an assistant application does: one line in, the lines it answers read back.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/JSON.hpp"

namespace quillmere::testing {

/// The program under test: QUILLMERE_MCP_PROGRAM, compiled in.
std::filesystem::path serverProgram();

/// A fresh, private world for one server: HOME, XDG folders and a repository folder under a
/// temporary directory, with CLAUDE_PROJECT_DIR naming the repository.
struct ServerWorld {
  std::filesystem::path root;
  std::filesystem::path home() const { return root / "home"; }
  std::filesystem::path config() const { return root / "config"; }
  std::filesystem::path data() const { return root / "data"; }
  std::filesystem::path repository() const { return root / "repo"; }
  /// The shared preferences file the server writes its registry entry to.
  std::filesystem::path preferences() const;

  /// Creates the folders below `root`.
  explicit ServerWorld(std::filesystem::path root);
  /// The environment of the child: PATH and the sanitizer options of this process, the folders
  /// above; CLAUDE_PROJECT_DIR unless `withProjectDirectory` is false.
  std::map<std::string, std::string> environment(bool withProjectDirectory = true) const;
};

/// What a tool call answered: the text of its first content block, and whether it is a tool error.
struct ToolAnswer {
  std::string text;
  bool isError = false;
};

/// How long a test waits for the program to answer or end before it counts as hung: generous, so
/// that a machine whose cores are all busy (or that swaps) is never mistaken for a hung program; a
/// program that answers returns at once.
inline constexpr std::chrono::minutes answerDeadline{5};

class ServerProcess {
 public:
  /// Starts the program with an argument vector of its path alone, in `workingDirectory`.
  ServerProcess(const std::map<std::string, std::string>& environment, const std::filesystem::path& workingDirectory);
  /// Starts it in the world's repository with the world's environment.
  explicit ServerProcess(const ServerWorld& world) : ServerProcess(world.environment(), world.repository()) {}
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  pid_t pid() const { return pid_; }

  /// Writes the bytes as they are (the caller adds the line end).
  void write(const std::string& bytes);
  /// Sends `line` and a line end, then a ping with a private id, and returns every line written
  /// before the ping's reply: exactly what the program answered to `line`.
  std::vector<std::string> exchange(const std::string& line, const std::string& lineEnd = "\n");
  /// Calls the tool with the arguments (each call with an id of its own) and reads its answer; a
  /// reply other than one line is a tool error saying how many lines came.
  ToolAnswer callTool(const std::string& tool, const Json& arguments);
  /// The next output line; nothing when the output ends or nothing arrives in time.
  std::optional<std::string> readLine(std::chrono::milliseconds wait = answerDeadline);
  /// The same into `line`, whose memory is reused (a benchmark reading replies of megabytes
  /// would otherwise time its own allocations); false when nothing came.
  bool readLine(std::string& line, std::chrono::milliseconds wait = answerDeadline);
  /// Closes this end of the program's output, as a client that stops reading without closing the
  /// program's input.
  void closeOutput();
  /// Waits for the program to end by itself (its input stays open), at most `wait`. Returns the exit
  /// status, -1 when it did not exit normally (a signal), -2 when it is still running.
  int waitForExit(std::chrono::milliseconds wait = answerDeadline);
  /// Closes standard input, collects whatever else the program writes, and waits for it to end.
  /// Returns the exit status (-1 when it did not exit normally) and sets `rest` to the lines.
  int finish(std::vector<std::string>* rest = nullptr);

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffered_;
  int syncCount_ = 0;
  int callCount_ = 0;
};

/// The program's idle rounds as a test sees them: with QUILLMERE_MCP_IDLE_MARK naming `mark`, it
/// appends a byte there after each. Waits, up to a bound no machine comes near, until `rounds` more
/// went by than when called.
bool idleRoundsPass(const std::filesystem::path& mark, std::uintmax_t rounds);

/// Keeps the program stopped (SIGSTOP) while it lives, as a busy machine may leave it unscheduled:
/// whatever the test does meanwhile happens before the program's next look at the files, even one
/// it takes by itself while idle. Continues it (SIGCONT) at its end.
class StoppedServer {
 public:
  /// Returns once the program is stopped.
  explicit StoppedServer(const ServerProcess& server);
  ~StoppedServer() { ::kill(pid_, SIGCONT); }
  StoppedServer(const StoppedServer&) = delete;
  StoppedServer& operator=(const StoppedServer&) = delete;

 private:
  pid_t pid_;
};

}  // namespace quillmere::testing
