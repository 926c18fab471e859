// The handles a session held for nodes that went with dropped commits. Another program, whose handle
// counter never saw those commits, may give the same numbers to nodes of its own; an edit through
// such a handle would then act on that node, whose owner is never told. So a handle that named a
// dropped node names no other node until the version is read again whole (or the session hands the
// number out itself), and an assistant's edit through it is refused instead.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Model/Graph.hpp"

namespace quillmere {

/// The node a handle named before the commits that made it were dropped.
struct DroppedNode {
  NodeID id;
  std::string title;
};

/// By handle number, the dropped nodes of one version.
using DroppedNodes = std::map<std::int64_t, DroppedNode>;

class DroppedHandles {
 public:
  /// Remembers the nodes `before` held that `now` (the version taken in after the drop) lacks;
  /// every node of `before` when the file could not be taken in.
  void remember(const VersionID& version, const SceneGraph& before, const SceneGraph* now);
  /// The version's dropped nodes; null when there are none.
  const DroppedNodes* of(const VersionID& version) const;
  /// After the version was read again whole: its handles name what the reader saw.
  void forget(const VersionID& version) noexcept;
  /// After the session handed `handle` out itself: it names the node it now made.
  void forget(const VersionID& version, NodeHandle handle) noexcept;
  /// Adds what `other` remembers (its entries win).
  void takeIn(DroppedHandles&& other);
  bool empty() const { return versions_.empty(); }

 private:
  std::map<VersionID, DroppedNodes> versions_;
};

}  // namespace quillmere
