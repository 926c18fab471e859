// The MCP server program: a read–handle–write loop over standard input and output. Standard output
// carries nothing but protocol lines, each flushed at its line end. While it runs, the program keeps
// its entry in the registry of running servers current (client name, repository root), and removes
// it when the input ends or the client stops reading its output. Lines are read in blocks and never
// kept beyond the server's longest line, so no input, however long its lines, takes more memory than
// that. While no input comes, the program catches up, about once a second, the kept sessions whose
// own commits went with a deleted -wal, so that other programs see them without waiting for a call.
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "Agent/Workspace/AgentSessions.hpp"
#include "Agent/Server/MCPServer.hpp"
#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Agent/Workspace/Workspace.hpp"
#include "Platform/Process.hpp"

namespace {

using namespace quillmere;

/// Set by SIGTERM, SIGINT and SIGHUP: the program ends as at the end of its input, closing its
/// sessions (their commits go into the files, or are said lost on standard error).
volatile std::sig_atomic_t endRequested = 0;

void requestEnd(int) { endRequested = 1; }

void endOnSignals() {
  struct sigaction action {};
  action.sa_handler = requestEnd;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a read waiting for input returns
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

/// Standard input split into lines (without their line feeds); the last line needs none.
class LineReader {
 public:
  enum class Status { line, overlong, end };

  /// How long no input makes the program idle.
  int idleAfterMilliseconds = 1000;
  /// Called each time no input came for idleAfterMilliseconds while a block is awaited.
  std::function<void()> onIdle;

  /// The next line in `line`, valid until the next call. A line longer than `limit` comes back as
  /// `overlong` with only its first `limit` bytes: the rest of it is read and dropped.
  Status next(std::string_view& line, std::size_t limit) {
    std::size_t searched = start_;
    while (true) {
      std::size_t feed = buffer_.find('\n', searched);
      if (feed != std::string::npos) {
        Status status = feed - start_ <= limit ? Status::line : Status::overlong;
        line = std::string_view(buffer_).substr(start_, std::min(feed - start_, limit));
        start_ = feed + 1;
        return status;
      }
      if (buffer_.size() - start_ > limit) {
        buffer_.erase(0, start_);
        buffer_.resize(limit);
        dropToLineEnd();
        line = std::string_view(buffer_).substr(0, limit);
        start_ = limit;
        return Status::overlong;
      }
      // Consumed lines are dropped only when more input is needed, so a block of many short
      // lines is not moved once per line.
      buffer_.erase(0, start_);
      start_ = 0;
      searched = buffer_.size();
      char block[1 << 16];
      std::size_t count = read(block, sizeof block);
      if (count == 0) {
        if (buffer_.empty()) return Status::end;
        line = buffer_;
        start_ = buffer_.size();
        return Status::line;
      }
      buffer_.append(block, count);
    }
  }

 private:
  /// Reads past the next line feed, keeping only what follows it.
  void dropToLineEnd() {
    char block[1 << 16];
    while (std::size_t count = read(block, sizeof block)) {
      std::string_view read(block, count);
      std::size_t feed = read.find('\n');
      if (feed != std::string_view::npos) {
        buffer_.append(read.substr(feed + 1));
        return;
      }
    }
  }

  /// One block of input; 0 at its end, on a read error, or once the program was asked to end.
  std::size_t read(char* block, std::size_t size) {
    while (!endRequested) {
      pollfd input{STDIN_FILENO, POLLIN, 0};
      const int ready = ::poll(&input, 1, idleAfterMilliseconds);
      if (ready == 0) {
        if (onIdle) onIdle();
        continue;
      }
      if (ready < 0 && errno == EINTR) continue;
      // Input, its end, or a descriptor poll cannot watch: the read tells.
      ssize_t count = ::read(STDIN_FILENO, block, size);
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno != EINTR) return 0;
    }
    return 0;
  }

  std::string buffer_;
  std::size_t start_ = 0;
};

/// Writes the line and its line feed; false when standard output failed (the client stopped reading).
bool writeLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  return !std::ferror(stdout);
}

/// This process's entry in the registry of running servers. Its repository comes from the
/// environment, the working folder and the client's roots. The first two are this process's own and
/// never change while it runs, so the repository is found again only when the roots change: a line
/// costs no look at the file system.
class RegistryEntry {
 public:
  RegistryEntry(std::optional<PreferencesFile> defaults, std::int32_t pid)
      : defaults_(std::move(defaults)), pid_(pid), environment_(processEnvironment()) {
    std::error_code error;
    workingDirectory_ = std::filesystem::current_path(error);
  }

  /// Writes the entry when it differs from the one written last.
  void update(const MCPServer& server) {
    if (!defaults_) return;
    if (!rootsSeen_ || *rootsSeen_ != server.roots()) {
      std::optional<Workspace> workspace = Workspace::discover(environment_, server.roots(), workingDirectory_);
      root_ = workspace ? std::optional(workspace->root.string()) : std::nullopt;
      rootsSeen_ = server.roots();
    }
    AgentSession entry;
    entry.pid = pid_;
    entry.agentName = server.clientName();
    entry.root = root_;
    if (recorded_ && *recorded_ == entry) return;
    AgentSessions::record(entry, *defaults_);
    recorded_ = std::move(entry);
  }

  void remove() {
    if (defaults_) AgentSessions::remove(pid_, *defaults_);
  }

 private:
  const std::optional<PreferencesFile> defaults_;
  const std::int32_t pid_;
  const std::map<std::string, std::string> environment_;
  std::filesystem::path workingDirectory_;
  std::optional<std::vector<std::filesystem::path>> rootsSeen_;
  std::optional<std::string> root_;
  std::optional<AgentSession> recorded_;
};

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // A client that closes its end of the pipe makes the next write fail instead of killing the
  // program, which then leaves the registry as it leaves at the end of input. (Child programs start
  // with default signal dispositions.)
  std::signal(SIGPIPE, SIG_IGN);
  // A scene's reply is tens of megabytes. Its memory is kept for the next reply instead of being
  // mapped afresh (and faulted in page by page) for every call, and a pipe takes it in larger pieces.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);

  endOnSignals();
  MCPServer server;
  // Whoever runs the server keeps its standard error in its logs: nothing else is left to tell.
  server.setDroppedAtCloseListener([](const CommitsDroppedError& dropped) {
    std::fprintf(stderr, "quillmere-mcp: %s\n", dropped.localizedDescription().c_str());
  });
  RegistryEntry entry(ProjectDirectory::defaults(), currentProcessID());
  auto finish = [&](int status) {
    server.releaseSessions();
    entry.remove();
    return status;
  };

  LineReader input;
  // For tests: a byte appended to this file after each idle round shows that rounds went by, and
  // idle rounds come further apart (or, far enough, never) while a test takes its steps.
  const char* idleMark = std::getenv("QUILLMERE_MCP_IDLE_MARK");
  if (const char* idleAfter = std::getenv("QUILLMERE_MCP_IDLE_AFTER_MS"); idleAfter && *idleAfter)
    input.idleAfterMilliseconds = std::max(1, std::atoi(idleAfter));
  input.onIdle = [&] {
    server.followIdle();
    if (idleMark && *idleMark) {
      const int mark = ::open(idleMark, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
      if (mark >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(mark, ".", 1);
        ::close(mark);
      }
    }
  };
  while (true) {
    entry.update(server);
    std::string_view line;
    LineReader::Status status = input.next(line, MCPServer::maxLineLength);
    if (status == LineReader::Status::end) break;
    bool written = true;
    if (status == LineReader::Status::overlong) {
      written = writeLine(MCPServer::refuseOverlong(line));
    } else {
      if (std::optional<std::string> reply = server.handle(line)) written = writeLine(*reply);
      for (const std::string& request : server.takeOutgoing()) written = written && writeLine(request);
    }
    if (!written) return finish(EXIT_FAILURE);
  }
  return finish(0);
}
