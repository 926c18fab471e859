// Edits that the session tests and their peer process make: relabelling a node from its current
// title, and adding a node under a handle the session hands out.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "Session/ProjectSession.hpp"

namespace quillmere::testing {

/// A new node with a fresh id at a place derived from its handle.
inline Node freshNode(NodeHandle handle, std::string label, ChangeOrigin origin = ChangeOrigin::user) {
  return Node::make(NodeID::random(), handle, NodeShape::roundedRect,
                    NodeGeometry{{handle.number * 20.0, 0}, 1}, std::move(label), "", std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt, std::nullopt, false, Date{100}, origin, std::nullopt);
}

/// Renames the node with the handle, from the title the graph holds now.
inline Transaction relabel(const SceneGraph& graph, NodeHandle handle, std::string text,
                           ChangeOrigin origin = ChangeOrigin::user) {
  const Node* node = graph.node(handle);
  if (!node) throw std::runtime_error("no node n" + std::to_string(handle.number));
  return Transaction{"Rename", origin, {GraphOperation::setLabel(node->id, node->label, std::move(text))}};
}

/// perform(building:) of relabel.
inline Transaction performRelabel(ProjectSession& session, NodeHandle handle, std::string text,
                                  ChangeOrigin origin = ChangeOrigin::user) {
  return session.perform([&](const SceneGraph& graph, const ProjectSession::HandleAllocator&) {
    return relabel(graph, handle, text, origin);
  });
}

/// perform(building:) that adds one node; returns its handle.
inline NodeHandle performAddNode(ProjectSession& session, std::string label, ChangeOrigin origin = ChangeOrigin::user) {
  Transaction built = session.perform([&](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
    return Transaction{"Add Node", origin, {GraphOperation::insertNode(freshNode(allocate(), label, origin))}};
  });
  return std::get<GraphOperation::InsertNode>(built.operations.front().payload).node.handle;
}

/// perform(building:) that adds `count` nodes, "N0" onwards, each a child of the one before, in
/// one step.
inline void performAddChain(ProjectSession& session, int count) {
  session.perform([&](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
    Transaction added{"Add Nodes", ChangeOrigin::user, {}};
    std::optional<NodeID> previous;
    for (int i = 0; i < count; ++i) {
      const Node node = freshNode(allocate(), "N" + std::to_string(i));
      added.operations.push_back(GraphOperation::insertNode(node));
      if (previous)
        added.operations.push_back(GraphOperation::insertEdge(
            Edge{EdgeID::random(), node.id, *previous, EdgeKind::childOf, "", ChangeOrigin::user, {}}));
      previous = node.id;
    }
    return added;
  });
}

/// A new project at `file` whose version holds four nodes, the last three children of the first,
/// made in five steps.
inline ProjectSession createRootWithThreeChildren(const std::filesystem::path& file) {
  ProjectSession session = ProjectSession::create(file);
  for (const char* title : {"Root", "One", "Two", "Three"}) performAddNode(session, title);
  session.perform([](const SceneGraph& graph, const ProjectSession::HandleAllocator&) {
    Transaction connect{"Connect", ChangeOrigin::user, {}};
    for (int child = 2; child <= 4; ++child)
      connect.operations.push_back(GraphOperation::insertEdge(Edge{EdgeID::random(), graph.node(NodeHandle(child))->id,
                                                                   graph.node(NodeHandle(1))->id, EdgeKind::childOf,
                                                                   "", ChangeOrigin::user, {}}));
    return connect;
  });
  return session;
}

}  // namespace quillmere::testing
