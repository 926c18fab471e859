// Keeping a graph's draw order: the sorted keys, brought up to date part by part when the node
// table shares parts with the one ranked before, and sorted afresh otherwise.
#include "Model/DrawOrder.hpp"

#include <algorithm>

namespace quillmere {

namespace {

/// Beyond this many changed parts or changed nodes, one sort costs less than moving keys one by one.
constexpr std::size_t changedPartLimit = 64;
constexpr std::size_t changedNodeLimit = 256;

}  // namespace

void DrawOrder::clear() {
  keys_.clear();
  keys_.shrink_to_fit();
  ranked_.reset();
}

void DrawOrder::rebuild(const SceneGraph& graph) {
  keys_.clear();
  keys_.reserve(graph.nodes().size());
  for (const auto& [id, node] : graph.nodes()) keys_.push_back(keyOf(node));
  std::sort(keys_.begin(), keys_.end());
  ranked_ = graph.nodes();
}

void DrawOrder::update(const SceneGraph& graph) {
  const SceneGraph::NodeTable& now = graph.nodes();
  if (!ranked_) return rebuild(graph);
  std::vector<std::size_t> changed;
  for (std::size_t part = 0; part < SceneGraph::NodeTable::shardCount; ++part) {
    if (ranked_->shard(part) == now.shard(part)) continue;
    changed.push_back(part);
    if (changed.size() > changedPartLimit) return rebuild(graph);
  }
  if (changed.empty()) return;

  // A node whose key changed, or that came or went, moves its key; the others keep theirs.
  std::vector<Key> removed, added;
  for (std::size_t part : changed) {
    const auto* before = ranked_->shard(part);
    const auto* after = now.shard(part);
    if (before) {
      for (const auto& [id, node] : *before) {
        auto found = after ? after->find(id) : decltype(after->end()){};
        if (!after || found == after->end() || !(keyOf(found->second) == keyOf(node))) removed.push_back(keyOf(node));
      }
    }
    if (after) {
      for (const auto& [id, node] : *after) {
        auto found = before ? before->find(id) : decltype(before->end()){};
        if (!before || found == before->end() || !(keyOf(found->second) == keyOf(node))) added.push_back(keyOf(node));
      }
    }
    if (removed.size() + added.size() > changedNodeLimit) return rebuild(graph);
  }
  for (const Key& key : removed) {
    auto place = std::lower_bound(keys_.begin(), keys_.end(), key);
    if (place == keys_.end() || !(*place == key)) return rebuild(graph);
    keys_.erase(place);
  }
  for (const Key& key : added) keys_.insert(std::upper_bound(keys_.begin(), keys_.end(), key), key);
  ranked_ = now;
}

std::optional<std::int64_t> DrawOrder::rank(const Node& node) const {
  const Key key = keyOf(node);
  auto place = std::lower_bound(keys_.begin(), keys_.end(), key);
  if (place == keys_.end() || !(*place == key)) return std::nullopt;
  return static_cast<std::int64_t>(place - keys_.begin()) + 1;
}

std::size_t DrawOrder::countBetween(const Key& low, const Key& high) const {
  if (!(low < high)) return 0;
  const auto from = std::upper_bound(keys_.begin(), keys_.end(), low);
  const auto to = std::lower_bound(from, keys_.end(), high);
  return static_cast<std::size_t>(to - from);
}

}  // namespace quillmere
