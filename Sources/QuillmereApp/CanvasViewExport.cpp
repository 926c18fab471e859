// Exporting the canvas or its selection as a PNG picture.
#include "CanvasView.hpp"
#include "Session/ProjectSession.hpp"

namespace quillmere {

void CanvasView::exportPNG() {
  // The export sheet opens here once it exists.
}

}  // namespace quillmere
