// Feeds arbitrary lines to the protocol server: every line must get at most one reply that is
// itself one line of JSON, and nothing may throw. The tools work in a throwaway repository that
// holds one small project, so the reading tools have something to read.
#include <cstdlib>
#include <string>

#include "Agent/MCPServer.hpp"
#include "FuzzSupport.hpp"
#include "Session/ProjectSession.hpp"

using namespace quillmere;

namespace {

void makeProject(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  ProjectSession session = ProjectSession::create(file);
  session.perform([](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
    Transaction transaction{"Add Nodes", ChangeOrigin::agent, {}};
    std::vector<NodeID> ids;
    for (int i = 0; i < 3; ++i) {
      NodeHandle handle = allocate();
      Node node = Node::make(NodeID::random(), handle, NodeShape::roundedRect, NodeGeometry{{i * 100.0, 0}, 1},
                             "Node " + std::to_string(i), "detail", std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt, false, Date{100}, ChangeOrigin::agent, "Fuzz");
      ids.push_back(node.id);
      transaction.operations.push_back(GraphOperation::insertNode(node));
    }
    transaction.operations.push_back(GraphOperation::insertEdge(
        Edge{EdgeID::random(), ids[1], ids[0], EdgeKind::childOf, "part", ChangeOrigin::agent, std::nullopt}));
    return transaction;
  });
  session.close();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  makeProject(fuzzing::throwawayHome() / "repo" / "ideas" / "demo.qmere");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::throwawayHome();
  MCPServer server;
  std::string_view input = fuzzing::bytes(data, size);
  while (!input.empty()) {
    std::size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    std::optional<std::string> reply = server.handle(line);
    if (reply && reply->find('\n') != std::string::npos) std::abort();  // one reply is one line
    for (const std::string& request : server.takeOutgoing())
      if (request.find('\n') != std::string::npos) std::abort();
  }
  return 0;
}
