// Automatic placement of new nodes: an assistant or the add-child command gives only what a new
// node hangs from, and placement picks its centre next to those anchors, clear of every other
// node and, where it can, without its connection running through a node. Nodes without anchors go
// into free space to the right of everything. The graph is only read; callers build the nodes and
// connections from the positions. Placement is a pure, deterministic function of its arguments:
// no randomness, no clock, no dependence on hash order.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <vector>

#include "Model/Graph.hpp"
#include "Platform/Geometry.hpp"

namespace quillmere {

/// What a new node is placed next to: an existing node of the graph, or another request of the
/// same batch by its position in the request list (the case called `new`, a C++ keyword, is
/// spelled `newNode` here). Equal when the same case carries equal payloads; ordered by case, then
/// payload, so anchors serve as set members and map keys.
struct PlacementAnchor {
  enum class Kind { node, newNode };

  Kind kind = Kind::node;
  NodeID nodeID;           // the node, for `node`
  std::int64_t index = 0;  // the request index, for `newNode`

  static PlacementAnchor node(const NodeID& id) { return {Kind::node, id, 0}; }
  static PlacementAnchor newNode(std::int64_t index) { return {Kind::newNode, NodeID(), index}; }

  friend bool operator==(const PlacementAnchor&, const PlacementAnchor&) = default;
  friend auto operator<=>(const PlacementAnchor&, const PlacementAnchor&) = default;
};

/// One new node to place. `scale` should lie within the node scale range (0.25...4); placement
/// does not check it.
struct PlacementRequest {
  NodeShape shape = NodeShape::roundedRect;
  double scale = 1;
  std::vector<PlacementAnchor> parents;  // the nodes the new node will be a child of
  std::vector<PlacementAnchor> related;  // the nodes it will be related to

  friend bool operator==(const PlacementRequest&, const PlacementRequest&) = default;
};

namespace Placement {

/// Distance between an anchor and a new row, times a node scale.
inline constexpr double rowGap = 64;
/// Distance between neighbours in a row, times a node scale.
inline constexpr double siblingGap = 32;
/// Clearance a node keeps around it, times its scale.
inline constexpr double margin = 16;

/// The centre for the new node of every request: element i belongs to request i, so the result
/// has exactly one point per request (an empty list gives an empty result). Requests are placed
/// after the batch requests they are children of; anchors that name an index outside the batch or
/// the request itself, and nodes missing from the graph, are ignored; requests whose anchors have
/// no position are placed in free space right of the content. Never fails, never changes the graph,
/// and always gives finite points, even for damaged graphs with non-finite or huge coordinates.
std::vector<Point> place(const std::vector<PlacementRequest>& requests, const SceneGraph& graph);

class Index;

/// The same with an index of `graph` kept by the caller (Placement/PlacementIndex.hpp), brought up
/// to date with `graph` beforehand; an index of another graph is ignored.
std::vector<Point> place(const std::vector<PlacementRequest>& requests, const SceneGraph& graph, const Index& index);

/// The centres for a batch dropped at `at`, where request 0 stands. The batch keeps the shape
/// `place` gives it, moved so that request 0 is at `at`, as long as none of the other requests
/// then stands too close to a node of the graph; otherwise request 0 is fixed at `at` first and
/// the others are placed around it as `place` places them, so that a drop never puts a child on a
/// node that happens to lie where the shape would go.
std::vector<Point> placeDropped(const std::vector<PlacementRequest>& requests, const SceneGraph& graph, Point at);

/// The centre for one new child of `parent` (only its id is read): the same as `place` with the
/// single request { shape, scale, parents [node(parent.id)], related [] }.
Point child(const Node& parent, NodeShape shape, double scale, const SceneGraph& graph);

}  // namespace Placement

}  // namespace quillmere

template <>
struct std::hash<quillmere::PlacementAnchor> {
  std::size_t operator()(const quillmere::PlacementAnchor& anchor) const noexcept {
    std::size_t h = anchor.kind == quillmere::PlacementAnchor::Kind::node
                        ? std::hash<quillmere::NodeID>()(anchor.nodeID)
                        : std::hash<std::int64_t>()(anchor.index);
    return h * 2 + static_cast<std::size_t>(anchor.kind);
  }
};
