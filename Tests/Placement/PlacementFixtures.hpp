// Small builders for placement tests: nodes by handle, child-of connections, and requests.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "Model/Graph.hpp"
#include "Placement/Placement.hpp"

namespace quillmere::testing {

inline Node node(std::int64_t handle, Point position, NodeShape shape = NodeShape::roundedRect, double scale = 1) {
  return Node::make(NodeID::random(), NodeHandle(handle), shape, {position, scale}, "n" + std::to_string(handle),
                    "", {}, {}, {}, {}, std::nullopt, false, {}, ChangeOrigin::user, {});
}

inline Edge childOf(const Node& child, const Node& parent) {
  return Edge{EdgeID::random(), child.id, parent.id, EdgeKind::childOf, "", ChangeOrigin::user, {}};
}

inline Edge relatesTo(const Node& a, const Node& b) {
  return Edge{EdgeID::random(), a.id, b.id, EdgeKind::relatesTo, "", ChangeOrigin::user, {}};
}

inline PlacementRequest childRequest(std::vector<PlacementAnchor> parents, NodeShape shape = NodeShape::roundedRect,
                                     double scale = 1) {
  return PlacementRequest{shape, scale, std::move(parents), {}};
}

inline PlacementRequest relatedRequest(std::vector<PlacementAnchor> related,
                                       NodeShape shape = NodeShape::roundedRect, double scale = 1) {
  return PlacementRequest{shape, scale, {}, std::move(related)};
}

inline PlacementAnchor anchor(const Node& n) { return PlacementAnchor::node(n.id); }
inline PlacementAnchor request(std::int64_t index) { return PlacementAnchor::newNode(index); }

inline bool isFinite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace quillmere::testing
