// The MCP server program: a read–handle–write loop over standard input and output. Standard output
// carries nothing but protocol lines, each flushed at its line end. While it runs, the program keeps
// its entry in the registry of running servers current (client name, repository root), and removes
// it when the input ends. Lines are read in blocks and never kept beyond the server's longest line,
// so no input, however long its lines, takes more memory than that.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "Agent/Workspace/AgentSessions.hpp"
#include "Agent/Server/MCPServer.hpp"
#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Agent/Workspace/Workspace.hpp"
#include "Platform/Process.hpp"

namespace {

using namespace quillmere;

/// Standard input split into lines (without their line feeds); the last line needs none.
class LineReader {
 public:
  enum class Status { line, overlong, end };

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

  /// One block of input; 0 at its end or on a read error.
  static std::size_t read(char* block, std::size_t size) {
    while (true) {
      ssize_t count = ::read(STDIN_FILENO, block, size);
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno != EINTR) return 0;
    }
  }

  std::string buffer_;
  std::size_t start_ = 0;
};

void writeLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

/// Writes this process's registry entry when it differs from the one written last.
void recordSession(const MCPServer& server, const std::optional<PreferencesFile>& defaults, std::int32_t pid,
                   std::optional<AgentSession>& recorded) {
  if (!defaults) return;
  std::error_code error;
  std::filesystem::path workingDirectory = std::filesystem::current_path(error);
  std::optional<Workspace> workspace = Workspace::discover(processEnvironment(), server.roots(), workingDirectory);
  AgentSession entry;
  entry.pid = pid;
  entry.agentName = server.clientName();
  if (workspace) entry.root = workspace->root.string();
  if (recorded && *recorded == entry) return;
  AgentSessions::record(entry, *defaults);
  recorded = entry;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // A scene's reply is tens of megabytes. Its memory is kept for the next reply instead of being
  // mapped afresh (and faulted in page by page) for every call, and a pipe takes it in larger pieces.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);

  MCPServer server;
  const std::optional<PreferencesFile> defaults = ProjectDirectory::defaults();
  const std::int32_t pid = currentProcessID();
  std::optional<AgentSession> recorded;

  LineReader input;
  while (true) {
    recordSession(server, defaults, pid, recorded);
    std::string_view line;
    LineReader::Status status = input.next(line, MCPServer::maxLineLength);
    if (status == LineReader::Status::end) break;
    if (status == LineReader::Status::overlong) {
      writeLine(MCPServer::refuseOverlong(line));
      continue;
    }
    if (std::optional<std::string> reply = server.handle(line)) writeLine(*reply);
    for (const std::string& request : server.takeOutgoing()) writeLine(request);
  }
  server.releaseSessions();

  if (defaults) AgentSessions::remove(pid, *defaults);
  return 0;
}
