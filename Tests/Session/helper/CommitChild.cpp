// The process the crash-safety test kills: it commits to a project file, one change after the
// other, and reports each change on standard output (one line, flushed) only once the commit
// returned. Whatever it reported must be in the file after it is killed at any moment.
//
//   CommitChild session PATH TAG COUNT   adds COUNT nodes labelled TAG-0, TAG-1 … through one
//                                        ProjectSession; reports "node TAG-i"
//   CommitChild server PATH TAG COUNT    asks the protocol server for add_nodes with one node
//                                        TAG-i per call; reports "node TAG-i". While the server has
//                                        no add_nodes, it reports "fallback" once and makes the
//                                        relates-to connection n(k) → n(k+1) with the connect tool
//                                        instead, k following the connections already there;
//                                        reports "edge k k+1"
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "Agent/Tools/ConnectTool.hpp"
#include "Agent/Server/MCPServer.hpp"
#include "Session/SessionEdits.hpp"

using namespace quillmere;
using namespace quillmere::testing;
namespace fs = std::filesystem;

namespace {

void report(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

AgentEnvironment environmentFor(const fs::path& file) {
  const fs::path folder = file.parent_path();
  return AgentEnvironment{.projectsDirectory = folder,
                          .agentName = "Child",
                          .workspace = Workspace(folder),
                          .untitledDirectory = folder / "untitled",
                          .commentsDirectory = folder / "comments"};
}

int runSession(const fs::path& file, const std::string& tag, int count) {
  ProjectSession session = ProjectSession::open(file);
  for (int i = 0; i < count; ++i) {
    const std::string label = tag + "-" + std::to_string(i);
    performAddNode(session, label, ChangeOrigin::agent);
    report("node " + label);
  }
  session.close();
  return 0;
}

bool isToolError(const std::string& reply) {
  Json answer = parseJSON(reply);
  return answer.contains("error") || answer["result"].value("isError", false);
}

int runServer(const fs::path& file, const std::string& tag, int count) {
  const AgentEnvironment environment = environmentFor(file);
  MCPServer server([&](std::optional<std::string>, const std::vector<fs::path>&) { return environment; });
  server.handle(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                R"("capabilities":{},"clientInfo":{"name":"Child","version":"1"}}})");
  server.handle(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  for (int i = 0; i < count; ++i) {
    const std::string label = tag + "-" + std::to_string(i);
    Json call = {{"jsonrpc", "2.0"},
                 {"id", i + 1},
                 {"method", "tools/call"},
                 {"params",
                  {{"name", "add_nodes"},
                   {"arguments", {{"project", file.string()}, {"nodes", Json::array({{{"title", label}}})}}}}}};
    std::optional<std::string> reply = server.handle(call.dump());
    if (!reply) return 1;
    if (reply->find("is not available yet") != std::string::npos) break;
    if (isToolError(*reply)) {
      std::cerr << *reply << "\n";
      return 1;
    }
    report("node " + label);
    if (i + 1 == count) return 0;
  }

  report("fallback");
  std::int64_t next = 1 + static_cast<std::int64_t>(ProjectSession::open(file).graph().edges().size());
  for (int i = 0; i < count; ++i, ++next) {
    auto request = AgentTools::ConnectRequest::relatesTo("n" + std::to_string(next), "n" + std::to_string(next + 1));
    AgentTools::connect(file.string(), std::nullopt, {request}, environment);
    report("edge " + std::to_string(next) + " " + std::to_string(next + 1));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 4) {
    std::cerr << "usage: CommitChild session|server PATH TAG COUNT\n";
    return 1;
  }
  report("ready");
  try {
    const int count = std::stoi(args[3]);
    if (args[0] == "session") return runSession(args[1], args[2], count);
    if (args[0] == "server") return runServer(args[1], args[2], count);
  } catch (const std::exception& error) {
    std::cerr << localizedDescription(error) << "\n";
    return 1;
  }
  return 1;
}
