// Small nodes and connections with readable, ordered identifiers for graph tests: node n has the
// id ...0n and the handle n, so identifier order is number order. Also versions as lists show them.
#pragma once

#include <cstdio>
#include <string>

#include "Model/Graph.hpp"
#include "Model/ProjectMetadata.hpp"

namespace quillmere::testing {

inline UUID numberedUUID(int prefix, int n) {
  char text[40];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", prefix, n);
  return *UUID::parse(text);
}

inline NodeID nid(int n) { return NodeID(numberedUUID(0xa, n)); }
inline EdgeID eid(int n) { return EdgeID(numberedUUID(0xe, n)); }

inline Node makeNode(int n, std::string label = "") {
  if (label.empty()) label = "Node " + std::to_string(n);
  return Node::make(nid(n), NodeHandle(n), NodeShape::roundedRect, NodeGeometry{{n * 10.0, 0}, 1}, label, "",
                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, Date{100.0 + n},
                    ChangeOrigin::user, std::nullopt);
}

/// A version with a fresh id, its number and, when given, its parent and name.
inline Version makeVersion(std::int64_t number, std::optional<VersionID> parent = std::nullopt, std::string name = {}) {
  Version made;
  made.id = VersionID::random();
  made.number = number;
  made.parentID = parent;
  made.name = std::move(name);
  return made;
}

/// For childOf, `source` is the child and `target` the parent.
inline Edge makeEdge(int n, int source, int target, EdgeKind kind = EdgeKind::childOf, std::string label = "") {
  Edge e;
  e.id = eid(n);
  e.source = nid(source);
  e.target = nid(target);
  e.kind = kind;
  e.label = std::move(label);
  return e;
}

/// Nodes numbered 1…count.
inline std::vector<Node> makeNodes(int count) {
  std::vector<Node> nodes;
  for (int i = 1; i <= count; ++i) nodes.push_back(makeNode(i));
  return nodes;
}

}  // namespace quillmere::testing
