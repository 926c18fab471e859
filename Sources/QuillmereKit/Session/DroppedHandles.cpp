// Remembering and forgetting the handles of dropped nodes.
#include "Session/DroppedHandles.hpp"

namespace quillmere {

void DroppedHandles::remember(const VersionID& version, const SceneGraph& before, const SceneGraph* now) {
  for (const auto& [id, node] : before.nodes()) {
    if (now != nullptr && now->nodes().get(id) != nullptr) continue;
    // Reached only for a dropped node, so a version without any gets no entry and of() gives null.
    // A number already remembered is overwritten by the later drop.
    versions_[version][node.handle.number] = DroppedNode{id, node.label};
  }
}

const DroppedNodes* DroppedHandles::of(const VersionID& version) const {
  const auto found = versions_.find(version);
  return found == versions_.end() ? nullptr : &found->second;
}

void DroppedHandles::forget(const VersionID& version) noexcept { versions_.erase(version); }

void DroppedHandles::forget(const VersionID& version, NodeHandle handle) noexcept {
  const auto found = versions_.find(version);
  if (found == versions_.end()) return;
  found->second.erase(handle.number);
  // An emptied map must go too, or of() would return an empty map instead of null and empty()
  // would stay false.
  if (found->second.empty()) versions_.erase(found);
}

void DroppedHandles::takeIn(DroppedHandles&& other) {
  for (auto& [version, nodes] : other.versions_) {
    DroppedNodes& mine = versions_[version];
    for (auto& [number, node] : nodes) mine[number] = std::move(node);
  }
  // The nodes were moved from, so the hollow entries are removed.
  other.versions_.clear();
}

}  // namespace quillmere
