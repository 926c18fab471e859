// The canvas's context menu and the styling of the selection.
#include "CanvasView.hpp"
#include "Session/ProjectSession.hpp"

namespace quillmere {

void CanvasView::setIconOnSelection(const std::optional<std::string>&) {}
void CanvasView::setColourOnSelection(std::optional<PaletteColour>) {}
void CanvasView::setFormatOnSelection(std::optional<NodeFormat>) {}
void CanvasView::setShapeOnSelection(NodeShape) {}

}  // namespace quillmere
