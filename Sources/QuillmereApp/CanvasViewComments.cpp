// Comment mode on the canvas and the comment pins.
#include "CanvasView.hpp"
#include "Session/ProjectSession.hpp"

namespace quillmere {

void CanvasView::commentOnClick(const PointerEvent&) {
  // Comment mode's press begins a comment here once the comment workflow exists.
}

bool CanvasView::pressCommentPin(Point) {
  // No pins are shown yet, so no press can hit one.
  return false;
}

}  // namespace quillmere
