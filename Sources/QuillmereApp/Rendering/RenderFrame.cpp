/*
 * Resolves a frame's optional graph and redraw area to values renderers can use directly.
 */
#include "Rendering/RenderFrame.hpp"

namespace quillmere {

const SceneGraph& RenderFrame::graph() const {
  static const SceneGraph empty;
  return scene ? *scene : empty;
}

Rect RenderFrame::drawnArea() const { return area ? area->intersection(bounds) : bounds; }

}  // namespace quillmere
