// Hover texts over the canvas: cut-short labels, agent badges and comment pins shown whole.
#include "CanvasView.hpp"
#include "Session/ProjectSession.hpp"

namespace quillmere {

void CanvasView::updateBadgeHover(std::optional<Point>) {
  // Hover texts are re-aimed or cleared here once they exist.
}

}  // namespace quillmere
