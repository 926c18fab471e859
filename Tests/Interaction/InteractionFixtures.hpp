// A small canvas for scripting pointer events and commands against a `CanvasInteraction`: it
// counts handle allocations, builds events whose view location is the world location times the
// zoom, and commits transactions the way the canvas view does (apply, then prune).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "Interaction/CanvasInteraction.hpp"
#include "Model/GraphTestValues.hpp"

namespace quillmere {

// Readable failure output for identifiers and transactions.
template <class Tag>
void PrintTo(const EntityID<Tag>& id, std::ostream* os) {
  *os << id.string();
}
inline void PrintTo(const GraphOperation& operation, std::ostream* os) { *os << operation.description(); }
inline void PrintTo(const Transaction& transaction, std::ostream* os) {
  *os << '"' << transaction.label << "\" [";
  for (const GraphOperation& operation : transaction.operations) *os << "\n  " << operation.description();
  *os << "]";
}

}  // namespace quillmere

namespace quillmere::testing {

inline Node shapedNode(int n, NodeShape shape, Point position, double scale = 1, bool userPlaced = false) {
  Node node = makeNode(n);
  node.shape = shape;
  node.geometry = {position, scale};
  node.userPlaced = userPlaced;
  return node;
}

// The standard canvas (world coordinates, y down):
//   n1 rect (0, 0)      n2 rect (300, 0)     n3 rect (600, 0)
//   n4 diamond (0, 300) n5 circle (300, 300)
// e1: n2 child of n1 (runs along y = 0 between x = 72 and 228);
// e2: n4 relates to n5 (runs along y = 300 between x = 96 and 252).
inline std::vector<Node> standardNodes() {
  return {shapedNode(1, NodeShape::roundedRect, {0, 0}), shapedNode(2, NodeShape::roundedRect, {300, 0}, 1, true),
          shapedNode(3, NodeShape::roundedRect, {600, 0}), shapedNode(4, NodeShape::diamond, {0, 300}),
          shapedNode(5, NodeShape::circle, {300, 300})};
}
inline std::vector<Edge> standardEdges() {
  return {makeEdge(1, 2, 1, EdgeKind::childOf), makeEdge(2, 4, 5, EdgeKind::relatesTo)};
}

inline constexpr Point emptySpot{150, 150};
inline constexpr Point onEdge1{150, 0};
inline constexpr Point onEdge2{170, 300};
inline constexpr Point n1RightDot{72, 0};

struct Canvas {
  SceneGraph graph;
  CanvasInteraction interaction;
  double zoom = 1;
  std::int64_t nextHandle = 100;
  int allocations = 0;

  Canvas() : graph(standardNodes(), standardEdges()) {}
  Canvas(std::vector<Node> nodes, std::vector<Edge> edges) : graph(nodes, edges) {}

  HandleAllocator allocator() {
    return [this] {
      ++allocations;
      return NodeHandle(nextHandle++);
    };
  }

  PointerEvent event(Point at, PointerModifiers modifiers = {}, int clicks = 1) const {
    return PointerEvent{at, {at.x * zoom, at.y * zoom}, modifiers, clicks, zoom};
  }

  std::optional<Transaction> down(Point at, PointerModifiers modifiers = {}, int clicks = 1) {
    return interaction.pointerDown(event(at, modifiers, clicks), graph, allocator());
  }
  void drag(Point at, PointerModifiers modifiers = {}) { interaction.pointerDragged(event(at, modifiers), graph); }
  std::optional<Transaction> up(Point at, PointerModifiers modifiers = {}) {
    return interaction.pointerUp(event(at, modifiers), graph, allocator());
  }
  /// Press, drag through the points and release at the last one; the release's result.
  std::optional<Transaction> stroke(Point from, std::vector<Point> through, PointerModifiers modifiers = {}) {
    EXPECT_FALSE(down(from, modifiers).has_value());
    for (Point p : through) drag(p, modifiers);
    return up(through.empty() ? from : through.back(), modifiers);
  }

  /// What the view does with a returned transaction.
  void commit(const Transaction& transaction) {
    graph = graph.applying(transaction.operations);
    ASSERT_TRUE(graph.checkInvariants());
    interaction.prune(graph);
  }
};

/// The identifiers of the nodes and connections with these numbers.
inline std::set<NodeID> nodeIDs(std::initializer_list<int> numbers) {
  std::set<NodeID> ids;
  for (int n : numbers) ids.insert(nid(n));
  return ids;
}
inline std::set<EdgeID> edgeIDs(std::initializer_list<int> numbers) {
  std::set<EdgeID> ids;
  for (int n : numbers) ids.insert(eid(n));
  return ids;
}

inline std::vector<GraphOperation::Kind> kinds(const Transaction& transaction) {
  std::vector<GraphOperation::Kind> result;
  for (const GraphOperation& operation : transaction.operations) result.push_back(operation.kind());
  return result;
}

inline std::string labelOf(const std::optional<Transaction>& transaction) {
  return transaction ? transaction->label : "(none)";
}

}  // namespace quillmere::testing
