// The part of a graph a picture is made of: the chosen nodes with the connections among them.
// The rectangle such a picture covers (`exportBounds`) lays connection labels out, so it lives
// with the labels in Labels/ExportBounds.
#pragma once

#include <set>

#include "Model/Graph.hpp"

namespace quillmere {

/// The space an exported picture leaves around its content on every side, in world units.
inline constexpr double exportMargin = 32;

/// The nodes whose ids are in `ids`, unchanged, the connections whose two ends are both among
/// them, unchanged, and the graph's categories in their order; ids that name no node are ignored.
/// An empty set keeps the whole graph. The graph itself is unchanged. Never fails.
SceneGraph keeping(const SceneGraph& graph, const std::set<NodeID>& ids);

}  // namespace quillmere
