/*
 * Turns a scene's description into a single insert transaction, making the node inside the closure
 * given to perform, because the handle allocator is only supplied there.
 */
#include "SceneNodes.hpp"

#include "Operations/Transaction.hpp"

namespace quillmere::screenshots {

Node addNode(ProjectSession& session, const SceneNode& node) {
  std::optional<Node> made;
  session.perform([&](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
    made = Node::make(NodeID::random(), allocate(), node.shape, NodeGeometry{node.centre, 1}, node.title, node.detail,
                      node.icon, std::nullopt, node.colour, std::nullopt, std::nullopt, false, Date::now(), node.origin,
                      node.agentName);
    return Transaction{"Add Node", node.origin, {GraphOperation::insertNode(*made)}};
  });
  // Relies on perform having run the closure before it returns; otherwise there would be no node
  // to dereference.
  return *made;
}

}  // namespace quillmere::screenshots
