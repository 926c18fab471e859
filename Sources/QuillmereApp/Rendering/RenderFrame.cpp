#include "Rendering/RenderFrame.hpp"

namespace quillmere {

const SceneGraph& RenderFrame::graph() const {
  static const SceneGraph empty;
  return scene ? *scene : empty;
}

}  // namespace quillmere
