// The MCP server program: a read–handle–write loop over standard input and output. Standard output
// carries nothing but protocol lines, each flushed at its line end. While it runs, the program keeps
// its entry in the registry of running servers current (client name, repository root), and removes
// it when the input ends.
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

  MCPServer server;
  const std::optional<PreferencesFile> defaults = ProjectDirectory::defaults();
  const std::int32_t pid = currentProcessID();
  std::optional<AgentSession> recorded;

  char* buffer = nullptr;
  std::size_t capacity = 0;
  while (true) {
    recordSession(server, defaults, pid, recorded);
    ssize_t length = ::getline(&buffer, &capacity, stdin);
    if (length < 0) break;
    std::string_view line(buffer, static_cast<std::size_t>(length));
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (std::optional<std::string> reply = server.handle(line)) writeLine(*reply);
    for (const std::string& request : server.takeOutgoing()) writeLine(request);
  }
  std::free(buffer);
  server.releaseSessions();

  if (defaults) AgentSessions::remove(pid, *defaults);
  return 0;
}
