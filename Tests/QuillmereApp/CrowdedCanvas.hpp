// A crowded canvas for the drawing tests: every shape on a grid 150 apart across and 100 down
// around the origin (off whole points), each node the child of its left neighbour and every third
// related to the one below by a labelled connection; every fifth carries an icon and every seventh
// an assistant's mark, so that nodes, lines, dashes, arrowheads, pills and badges cross any strip.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Model/Graph.hpp"

namespace quillmere::testing {

inline std::pair<std::vector<Node>, std::vector<Edge>> crowd(int columns, int rows,
                                                             const std::function<NodeHandle()>& nextHandle) {
  std::vector<Node> nodes;
  std::vector<Edge> edges;
  const NodeShape shapes[] = {NodeShape::roundedRect, NodeShape::circle, NodeShape::diamond};
  for (int i = 0; i < columns * rows; ++i) {
    const Point at{150.0 * (i % columns - columns / 2) + 0.3, 100.0 * (i / columns - rows / 2) - 0.45};
    nodes.push_back(Node::make(NodeID::random(), nextHandle(), shapes[i % 3], NodeGeometry{at, i % 4 ? 0.6 : 0.8},
                               "Idea " + std::to_string(i), i % 2 ? "A detail" : "",
                               i % 5 == 0 ? std::optional<std::string>("database") : std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt, false, Date{0},
                               i % 7 == 0 ? ChangeOrigin::agent : ChangeOrigin::user, std::nullopt));
  }
  for (int i = 0; i < columns * rows; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (i % columns)
      edges.push_back(Edge{EdgeID::random(), nodes[at].id, nodes[at - 1].id, EdgeKind::childOf, "", ChangeOrigin::user,
                           std::nullopt});
    if (i % 3 == 0 && i + columns < columns * rows)
      edges.push_back(Edge{EdgeID::random(), nodes[at].id, nodes[at + static_cast<std::size_t>(columns)].id,
                           EdgeKind::relatesTo, "see also", ChangeOrigin::user, std::nullopt});
  }
  return {std::move(nodes), std::move(edges)};
}

}  // namespace quillmere::testing
