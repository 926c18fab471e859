// The draw order of a graph's nodes (ascending z, then ascending handle number) kept from one state
// of a canvas to the next, so that a node's rank costs a search instead of a walk over every node.
// Graphs derived from one another share the storage of what they did not change: bringing the order
// up to date looks only at the nodes of the parts that differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Model/Graph.hpp"

namespace quillmere {

class DrawOrder {
 public:
  /// A node's place in the order: its z, then its handle number.
  struct Key {
    double z;
    std::int64_t handle;
    friend bool operator<(const Key& a, const Key& b) { return a.z != b.z ? a.z < b.z : a.handle < b.handle; }
    friend bool operator==(const Key&, const Key&) = default;
  };
  static Key keyOf(const Node& node) { return {node.z, node.handle.number}; }

  /// Brings the order up to date with `graph`. When the graph descends from the one ranked last
  /// (their node tables share most parts), only the nodes of the changed parts are looked at;
  /// otherwise every node is sorted afresh.
  void update(const SceneGraph& graph);
  /// Forgets the graph ranked last (and the memory it holds); the next update sorts afresh.
  void clear();
  /// The node's 1-based rank in the draw order of the graph given last (1 = bottom), found by its
  /// z and handle; nothing when no node of that graph has them.
  std::optional<std::int64_t> rank(const Node& node) const;
  /// How many nodes the graph given last holds.
  std::size_t size() const { return keys_.size(); }
  /// The key at a 0-based position from the bottom; `index` < size().
  const Key& at(std::size_t index) const { return keys_[index]; }
  /// The highest z of the graph given last; 0 when it holds no node.
  double top() const { return keys_.empty() ? 0 : keys_.back().z; }
  /// How many keys lie strictly between the two.
  std::size_t countBetween(const Key& low, const Key& high) const;

 private:
  void rebuild(const SceneGraph& graph);

  std::vector<Key> keys_;  // sorted
  std::optional<SceneGraph::NodeTable> ranked_;  // the node table the keys were taken from
};

}  // namespace quillmere
