// Draws the comment pins over a finished canvas frame: the speech-bubble symbol of each pin in the
// accent colour with a soft shadow one point below, the halo of the selected pin, and the red count
// badge of a pin holding more than one draft. Drawn fresh every frame, only where a pin's box
// meets the view.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "Canvas/CommentPins.hpp"
#include "Model/Graph.hpp"
#include "Platform/Geometry.hpp"

class QPainter;

namespace quillmere {

struct Theme;

namespace CommentPinLayout {

/// Draws `pins` in view coordinates: the unselected ones first, then those holding `selected`;
/// node pins on the node's corner in `graph`, positions through `toView`; pins whose 28-point box
/// misses `visible` are skipped.
void draw(QPainter& painter, const std::vector<CommentPin>& pins, const std::optional<QString>& selected,
          const SceneGraph& graph, const AffineTransform& toView, const Rect& visible, const Theme& theme);

}  // namespace CommentPinLayout

}  // namespace quillmere
