// The overview of a canvas too large to be drawn as it is in a thumbnail: a picture of where its
// nodes and connections lie, drawn by density. Each pixel gathers the nodes and connections that fall
// in it; its shade grows with how much falls there, so that crowds read darker than their thin edges
// and empty space stays the canvas's colour, and its hue is the mean colour of its nodes. Nodes
// larger than a pixel are drawn at their size and shape as before.
#pragma once

#include <QImage>
#include <optional>

#include "Model/Graph.hpp"
#include "Platform/Geometry.hpp"
#include "System/Theme.hpp"

namespace quillmere {

/// The overview of `graph` over `bounds` (in world points) at `scale` device pixels per point, on
/// the canvas colour of `theme`: ceil(scale × width) × ceil(scale × height) pixels, opaque, at a
/// device pixel ratio of 1. Nothing when that size is empty or larger than an export may be. Safe
/// on any thread.
std::optional<QImage> overviewImage(const SceneGraph& graph, const Rect& bounds, double scale, const Theme& theme);

}  // namespace quillmere
