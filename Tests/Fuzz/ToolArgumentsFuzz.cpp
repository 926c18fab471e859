// Reads one JSON value as the arguments of a tool call with every argument reader: the typed
// readers of texts, booleans and lists, the new-node reader (and the planning of the trees it
// gives against a small canvas), connection requests, node updates and legend requests. Refusals
// are thrown values; anything else escaping, or a built insertion that does not apply, is a fault.
#include <cstdlib>

#include "Agent/Tools/AgentTools.hpp"
#include "Agent/Tools/ConnectTool.hpp"
#include "Agent/Tools/NewNode.hpp"
#include "Agent/Tools/SubtreeInsertion.hpp"
#include "Agent/Server/ToolCalls.hpp"
#include "FuzzSupport.hpp"

using namespace quillmere;

namespace {

const SceneGraph& smallCanvas() {
  static const SceneGraph graph = [] {
    std::vector<Node> nodes;
    for (int i = 1; i <= 3; ++i)
      nodes.push_back(Node::make(NodeID::random(), NodeHandle(i), NodeShape::roundedRect,
                                 NodeGeometry{{i * 120.0, 0}, 1}, "Node", "", std::nullopt, std::nullopt,
                                 std::nullopt, std::nullopt, std::nullopt, false, Date{0}, ChangeOrigin::user,
                                 std::nullopt));
    std::vector<Edge> edges = {
        Edge{EdgeID::random(), nodes[1].id, nodes[0].id, EdgeKind::childOf, "", ChangeOrigin::user, std::nullopt}};
    return SceneGraph(nodes, edges, {});
  }();
  return graph;
}

template <class Call>
void refusable(Call&& call) {
  try {
    call();
  } catch (const AgentError&) {
  } catch (const SceneDocument::Invalid&) {
  } catch (const DecodingError&) {
  }
}

void planAndBuild(const std::vector<AgentTools::NewNode>& nodes) {
  const SceneGraph& graph = smallCanvas();
  std::int64_t next = 4;
  auto built = SubtreeInsertion::transaction(nodes, graph.node(NodeHandle(1))->id, Point{10, 20}, graph,
                                             [&] { return NodeHandle(next++); }, "Fuzz", "Add");
  if (!built) return;
  try {
    SceneGraph changed = graph.applying(built->first.operations);
    (void)changed;
  } catch (const GraphError&) {
    std::abort();  // an insertion that was built must apply
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json arguments;
  try {
    arguments = parseJSON(fuzzing::bytes(data, size));
  } catch (const std::exception&) {
    return 0;
  }
  auto argument = [&](const char* key) -> const Json* {
    if (!arguments.is_object()) return nullptr;
    auto found = arguments.find(key);
    return found == arguments.end() ? nullptr : &*found;
  };

  refusable([&] { ToolCalls::optionalString(argument("project"), "project", "a project name"); });
  refusable([&] { ToolCalls::requiredString(argument("parent"), "parent", "a node handle like n7"); });
  refusable([&] { ToolCalls::optionalBoolean(argument("details"), "details"); });
  refusable([&] { ToolCalls::stringArray(argument("nodes"), "`nodes` must be an array of handles."); });
  refusable([&] {
    auto nodes = ToolCalls::decodeList<AgentTools::NewNode>(argument("nodes"), "nodes", "node requests",
                                                             AgentTools::NewNode::fromJSON);
    planAndBuild(nodes);
  });
  refusable([&] {
    auto nodes = AgentTools::NewNode::listFromJSON(JSONReader(arguments));
    planAndBuild(nodes);
    for (const auto& node : nodes) {
      // The written form reads back as the same request.
      if (!(AgentTools::NewNode::fromJSON(JSONReader(node.toJSON())) == node)) std::abort();
    }
  });
  refusable([&] {
    ToolCalls::decodeList<AgentTools::NodeUpdate>(argument("updates"), "updates", "updates",
                                                  AgentTools::NodeUpdate::fromJSON);
  });
  refusable([&] {
    ToolCalls::decodeList<AgentTools::CategoryRequest>(argument("categories"), "categories", "categories",
                                                       AgentTools::CategoryRequest::fromJSON);
  });
  refusable([&] {
    if (const Json* connections = argument("connections"); connections && connections->is_array()) {
      auto requests = ToolCalls::connectRequests<AgentTools::ConnectRequest>(*connections, "connections",
                                                                             AgentTools::ConnectRequest::fromJSON);
      for (const auto& request : requests) refusable([&] { AgentTools::edge(request, smallCanvas(), "Fuzz"); });
    }
  });
  return 0;
}
