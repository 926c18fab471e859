// What the application benchmarks share: a project file holding a connected tree, and the figures
// they report.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Session/ProjectSession.hpp"
#include "TreeLayout.hpp"

namespace quillmere::benchmarks {

/// A project whose version holds a tree of `count` nodes laid out as a mind map, each node but the
/// first the child of its parent in the layout.
inline void makeTreeProject(const std::filesystem::path& path, int count) {
  ProjectSession session = ProjectSession::create(path);
  session.perform([count](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
    Transaction bulk{"Add Nodes", ChangeOrigin::user, {}};
    const TreeLayout layout(count);
    std::vector<NodeID> ids;
    ids.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      Node added = Node::make(NodeID::random(), allocate(), NodeShape::roundedRect, NodeGeometry{layout.position(i), 1},
                              "Node " + std::to_string(i), "", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt, false, Date{0}, ChangeOrigin::user, std::nullopt);
      bulk.operations.push_back(GraphOperation::insertNode(added));
      if (i > 0)
        bulk.operations.push_back(GraphOperation::insertEdge(Edge{EdgeID::random(), added.id,
                                                                  ids[static_cast<std::size_t>(layout.parent(i))],
                                                                  EdgeKind::childOf, "", ChangeOrigin::user,
                                                                  std::nullopt}));
      ids.push_back(added.id);
    }
    return bulk;
  });
  session.close();
}

/// The value at fraction `p` (0 the least, 1 the most) of `values`; 0 when there are none.
inline double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5))];
}

/// The longest time this thread spent handling one event (the outermost dispatch, whatever it
/// sent on) since the last call, in milliseconds: how long the window could not answer at a time.
/// Kept by the application benchmarks' entry, which dispatches every event.
double takeLongestStretch();

/// A figure of this process's status in megabytes ("VmHWM:" the peak resident set, "VmRSS:" the
/// current one), 0 when it cannot be read.
inline double statusMB(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
  return 0;
}

}  // namespace quillmere::benchmarks
