// In-place editing of titles, details and connection texts on the canvas.
#include "CanvasView.hpp"
#include "Session/ProjectSession.hpp"

namespace quillmere {

void CanvasView::finishEditing() {
  // The in-place label editor commits here once it exists.
}

void CanvasView::editTitle(const NodeID& node) {
  interaction_.beginEditing(node, LabelRole::title);
  refreshUI();
}

void CanvasView::editDetail(const NodeID& node) {
  interaction_.beginEditing(node, LabelRole::detail);
  refreshUI();
}

void CanvasView::editConnectionText(const EdgeID& edge) {
  interaction_.beginEditing(edge);
  refreshUI();
}

}  // namespace quillmere
