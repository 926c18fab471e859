// The comparison of two canvases, typically two versions of one project. Forking gives every
// node a fresh id but keeps its handle and creation time, so nodes pair first by that identity
// and then, for what is left, by normalised title; connections are compared by their shape
// between paired nodes. A pure function of the two graphs.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "Model/Graph.hpp"

namespace quillmere {

struct VersionDiff {
  /// For every left node with a partner, the partner's id on the right. One-to-one.
  std::map<NodeID, NodeID> matches;
  std::set<NodeID> onlyLeft;
  std::set<NodeID> onlyRight;
  /// Left nodes of pairs whose title, detail or icon differ; `changedRight` holds their partners.
  std::set<NodeID> changedLeft;
  std::set<NodeID> changedRight;
  /// Connections without a counterpart of the same shape on the other side.
  std::set<EdgeID> edgesOnlyLeft;
  std::set<EdgeID> edgesOnlyRight;

  VersionDiff() = default;
  /// Compares the nodes and connections of two graphs (the legends play no part). Never fails.
  VersionDiff(const SceneGraph& left, const SceneGraph& right);

  /// Whether the two sides hold the same ideas: no one-sided or changed node and no one-sided
  /// connection (pairs may exist).
  bool isEmpty() const;

  /// The title as compared: lowercased, cut at every run of white space, the words joined with
  /// one space. Empty for a title of only white space.
  static std::string normalized(std::string_view label);

  friend bool operator==(const VersionDiff&, const VersionDiff&) = default;
};

}  // namespace quillmere
