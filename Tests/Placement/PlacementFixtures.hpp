// Small builders for placement tests: nodes by handle, child-of connections, and requests; and
// what a placement index holds, in an order of its own, to compare a kept index with a fresh one.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

#include "Model/Graph.hpp"
#include "Placement/Placement.hpp"
#include "Placement/PlacementIndex.hpp"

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

/// Everything a placement index answers from, independent of the order entries were made in:
/// its present node entries and segments, sorted, its margins, its bounds and its top z.
struct IndexContents {
  std::vector<std::tuple<double, double, double, double, double, PlacementAnchor>> nodes;
  std::vector<std::tuple<double, double, double, double, EdgeID>> segments;
  double widestMargin = 0;
  double widestOfAll = 0;
  std::tuple<double, double, double, double> bounds;
  double topZ = 0;

  friend bool operator==(const IndexContents&, const IndexContents&) = default;
};

inline IndexContents contents(const Placement::Index& index) {
  IndexContents out;
  const auto& nodes = index.nodes().entries();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!nodes.isPresent(i)) continue;
    const Rect& r = nodes.rect(i);
    out.nodes.emplace_back(r.minX(), r.minY(), r.maxX(), r.maxY(), nodes.item(i).margin, nodes.item(i).anchor);
  }
  const auto& lines = index.lines().entries();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines.isPresent(i)) continue;
    const Placement::Obstacle& o = lines.item(i);
    out.segments.emplace_back(o.from.x, o.from.y, o.to.x, o.to.y, o.edge);
  }
  std::sort(out.nodes.begin(), out.nodes.end());
  std::sort(out.segments.begin(), out.segments.end());
  out.widestMargin = index.nodes().widestMargin();
  out.widestOfAll = index.nodes().widestOfAll();
  const Placement::Bounds b = index.nodes().content();
  out.bounds = {b.minX, b.minY, b.maxX, b.maxY};
  out.topZ = index.topZ();
  return out;
}

/// Requests that ask every question of an index: children of the given nodes (down a row, beside
/// existing children), one related to the first, and two loose nodes.
inline std::vector<PlacementRequest> probeRequests(const std::vector<NodeID>& around) {
  std::vector<PlacementRequest> requests;
  for (const NodeID& id : around) {
    requests.push_back(PlacementRequest{NodeShape::roundedRect, 1, {PlacementAnchor::node(id)}, {}});
    requests.push_back(PlacementRequest{NodeShape::circle, 1, {PlacementAnchor::node(id)}, {}});
  }
  if (!around.empty()) requests.push_back(PlacementRequest{NodeShape::diamond, 1, {}, {PlacementAnchor::node(around[0])}});
  requests.push_back(PlacementRequest{NodeShape::roundedRect, 1, {}, {}});
  requests.push_back(PlacementRequest{NodeShape::circle, 2, {}, {}});
  return requests;
}

}  // namespace quillmere::testing
