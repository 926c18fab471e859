// Reading a node's label as another process would find it: straight from the file, through a
// store of its own, so what a session holds in memory cannot stand in for what was committed.
#pragma once

#include <filesystem>
#include <string>

#include "Model/Graph.hpp"
#include "Store/ProjectStore.hpp"

namespace quillmere::testing {

/// The label of node `handle` in the file's current version, or "<none>" when there is no such node.
inline std::string labelOnDisk(const std::filesystem::path& file, int handle) {
  ProjectStore store = ProjectStore::open(file);
  const SceneGraph graph = store.loadGraph(store.currentVersionID());
  const Node* node = graph.node(NodeHandle(handle));
  std::string label = node ? node->label : "<none>";
  store.close();
  return label;
}

}  // namespace quillmere::testing
