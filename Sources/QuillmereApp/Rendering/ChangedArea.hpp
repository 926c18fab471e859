// What part of a canvas view a change of its graph makes look different, so that a one-node change
// on a large canvas redraws that part rather than the whole view: the old and new places of the
// nodes and connections the change touched, and of the connections of touched nodes, each grown by
// what its renderer draws past them (rings, arrowheads, label pills).
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "Camera.hpp"
#include "Model/Graph.hpp"
#include "Platform/Geometry.hpp"

namespace quillmere {

/// The nodes and connections that differ between two graphs: added, removed or changed.
struct GraphChange {
  std::vector<NodeID> nodes;
  std::vector<EdgeID> edges;
};

/// What differs between `before` and `after`, found through the parts of their tables they do not
/// share, so a graph that descends from the other by a small change costs what changed. Absent
/// when the legends differ (every node of a category may look different) or when more than
/// `mostParts` parts of the tables differ (a reload or a large change: not worth telling apart).
std::optional<GraphChange> graphChange(const SceneGraph& before, const SceneGraph& after, std::size_t mostParts = 64);

/// The rectangles of the view (`bounds`, in view points, seen through `camera`) where a frame of
/// `after` may differ from a frame of `before` by `change`, each clipped to the view; empty when
/// nothing of it is in sight.
std::vector<Rect> changedViewRects(const SceneGraph& before, const SceneGraph& after, const GraphChange& change,
                                   const Camera& camera, const Rect& bounds);

}  // namespace quillmere
