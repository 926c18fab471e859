// The spatial index of one canvas as its views ask it many times a second: which nodes lie in a
// rectangle (drawing, hover), which node is on top at a point (the wheel's and the pointer's hit
// tests) and which connections may meet a rectangle (drawing their lines and labels). It keeps a
// copy of the graph it indexed; a later graph that descends from it (an edit, an undo, another
// process's change followed from the log) is brought in by looking only at the parts of the node
// and connection tables the two do not share, so a one-node change costs about a hundred entries,
// not the whole canvas. Answers are exactly those of walking every node or connection.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Model/Graph.hpp"
#include "Placement/SpatialIndex.hpp"
#include "Platform/Geometry.hpp"

namespace quillmere {

class SceneIndex {
 public:
  /// A connection with where it meets the outlines of its end nodes, in world coordinates: `from`
  /// on the source's outline toward the target's centre, `to` on the target's toward the source's.
  struct EdgeEnds {
    EdgeID edge;
    NodeID source;
    NodeID target;
    EdgeKind kind = EdgeKind::childOf;
    bool labelled = false;
    Point from;
    Point to;
  };

  SceneIndex();

  /// Brings the index up to date with `graph` and keeps a copy of it. Nothing happens for the very
  /// graph indexed last; a graph that shares most parts with it costs what changed between them;
  /// any other graph is indexed afresh.
  void update(const SceneGraph& graph);
  /// How many times an index was built afresh in this process (not brought up to date from the
  /// graph it held): the whole canvas walked once more.
  static std::uint64_t buildCount();
  /// Of those, how many were built on the calling thread.
  static std::uint64_t buildCountOnThisThread();

  /// The graph indexed last (the empty graph before the first update).
  const SceneGraph& graph() const { return graph_; }
  /// Whether `graph` is the very graph indexed last.
  bool indexes(const SceneGraph& graph) const { return graph_.isIdentical(graph); }

  /// Every node whose visual bounds (rectangle and icon badge) intersect the rectangle, in draw
  /// order, as `nodesIn(graph, rect)` gives them. The pointers live as long as the graph indexed.
  std::vector<const Node*> nodesIn(const Rect& rect) const;
  /// The node painted last among those that contain the point, as `topmostNode(graph, point)`.
  const Node* topmostNode(Point point) const;
  /// The connections whose span (the rectangle spanned by `from` and `to`) meets the rectangle,
  /// each once, ordered by id; a superset of none, a subset of all. Cleared first.
  void edgesMeeting(const Rect& rect, std::vector<const EdgeEnds*>& out) const;
  /// The ends of the connection, or null when the graph has no such connection.
  const EdgeEnds* ends(const EdgeID& edge) const;
  /// Whether any connection drawn (both ends present) has a label: without one, nothing asks where
  /// labels are.
  bool hasLabelledEdges() const { return labelledEdges_ > 0; }

 private:
  static constexpr std::size_t parts = SceneGraph::NodeTable::shardCount;

  void rebuild(const SceneGraph& graph);
  std::uint32_t addNode(const Node& node);
  void addEdge(const Edge& edge);
  void addEnds(EdgeEnds ends);
  void removeEdge(const EdgeID& edge);
  /// Where the connection's slot is kept in `edgeTable_`, or null.
  const std::uint32_t* findEdge(const EdgeID& edge) const;
  void growEdgeTable();
  /// Puts an entry (a slot plus one, its connection already in `edgeSlots_`) in `edgeTable_`.
  void placeInEdgeTable(std::uint32_t entry);
  /// The edge's ends in `graph_`; absent when an end node is missing.
  std::optional<EdgeEnds> endsOf(const Edge& edge) const;

  SceneGraph graph_;
  bool built_ = false;
  // Nodes: one slot per entry of the grid, null once the node left or moved; each part of the node
  // table lists the slots of its nodes, so a changed part is swapped out as a whole.
  SpatialGrid nodeGrid_;
  std::vector<const Node*> nodeSlots_;
  std::array<std::vector<std::uint32_t>, parts> nodeSlotsByPart_;
  std::size_t liveNodes_ = 0;
  // Connections: one slot per entry, dead ones marked; found by id for removal. The live slots
  // (each stored plus one, 0 for empty) sit in an open-addressing table with linear probing, keyed
  // by the id in their slot: a few bytes per connection where a node-based map costs dozens.
  SpatialGrid edgeGrid_;
  SpatialGrid longEdgeGrid_;  // connections over many cells of `edgeGrid_`, in larger cells
  std::vector<std::uint32_t> fineEdgeSlots_;  // the slot of each position of `edgeGrid_`
  std::vector<std::uint32_t> longEdgeSlots_;  // the slot of each position of `longEdgeGrid_`
  std::vector<EdgeEnds> edgeSlots_;
  std::vector<bool> edgeAlive_;
  std::vector<std::uint32_t> edgeTable_;
  std::size_t liveEdges_ = 0;
  std::size_t labelledEdges_ = 0;  // live slots with a label
};

}  // namespace quillmere
