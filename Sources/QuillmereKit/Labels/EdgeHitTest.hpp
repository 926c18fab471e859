// The connection under a point of the canvas and the rectangle of a connection's label pill, in
// world coordinates. A connection is drawn as its segment between the two nodes' outlines; its
// label, when it has one, as a pill centred on the middle of that segment. These lay labels out,
// so they live with the labels rather than with the node metrics.
#pragma once

#include <optional>

#include "Labels/EdgeLabelLayout.hpp"
#include "Model/Graph.hpp"

namespace quillmere {

/// The connection's label pill: the layout's text block plus 8 in width and 4 in height, centred
/// on the midpoint of the connection's segment. Uses `layout` when given (a cached one), else lays
/// the label out. Absent for an empty label, a missing end node or a layout without lines.
std::optional<Rect> labelRect(const SceneGraph& graph, const Edge& edge, const EdgeLabelLayout* layout = nullptr,
                              const TextEngine& engine = *TextEngine::shared());

/// The connection under a world point: one whose label pill holds the point (half-open) at once,
/// else the one whose segment lies nearest, if at most `tolerance` away. Ties go to the first met
/// in a walk of no defined order; connections with a missing end node are never returned.
std::optional<Edge> topmostEdge(const SceneGraph& graph, Point point, double tolerance,
                                const TextEngine& engine = *TextEngine::shared());

}  // namespace quillmere
