// Feeds arbitrary lines to the protocol server: every line must get at most one reply that is
// itself one line of JSON, and nothing may throw. The tools work in a throwaway repository that
// holds one small project, so the reading tools have something to read, and one built to be
// hard to read: numbers at the edge of the range of a double and a child-of chain 600 deep.
#include <cstdlib>
#include <string>

#include "Agent/Server/MCPServer.hpp"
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

void makeExtremeProject(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  ProjectSession session = ProjectSession::create(file);
  session.perform([](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
    Transaction transaction{"Add Nodes", ChangeOrigin::user, {}};
    auto node = [&](Point position, double scale) {
      return Node::make(NodeID::random(), allocate(), NodeShape::circle, NodeGeometry{position, scale}, "x", "",
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, Date{0},
                        ChangeOrigin::user, std::nullopt);
    };
    transaction.operations.push_back(GraphOperation::insertNode(node({-1e308, 1e308}, 1e308)));
    transaction.operations.push_back(GraphOperation::insertNode(node({0, 0}, 4.9e-324)));
    std::optional<NodeID> parent;
    for (int depth = 0; depth < 600; ++depth) {
      Node child = node({0, depth * 10.0}, 1);
      transaction.operations.push_back(GraphOperation::insertNode(child));
      if (parent)
        transaction.operations.push_back(GraphOperation::insertEdge(
            Edge{EdgeID::random(), child.id, *parent, EdgeKind::childOf, "", ChangeOrigin::user, std::nullopt}));
      parent = child.id;
    }
    return transaction;
  });
  session.close();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  makeProject(fuzzing::throwawayHome() / "repo" / "ideas" / "demo.qmere");
  makeExtremeProject(fuzzing::throwawayHome() / "repo" / "ideas" / "extreme.qmere");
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
