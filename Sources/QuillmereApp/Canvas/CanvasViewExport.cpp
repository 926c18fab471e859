// Exporting the canvas or its selection as a PNG picture: the command that opens the export sheet
// on the canvas's window with a copy of what the canvas shows.
#include <QDialog>

#include "Canvas/CanvasView.hpp"
#include "Export/ExportSheet.hpp"
#include "Session/ProjectSession.hpp"
#include "System/Dialogs.hpp"

namespace quillmere {

void CanvasView::exportPNG() {
  // A sheet needs a window on screen to hang from.
  if (!window() || !window()->isVisible()) return;
  if (shownGraph().nodes().empty()) return;
  finishEditing();  // the graph and selection are read after the edit is committed
  const SceneGraph& graph = shownGraph();
  if (graph.nodes().empty()) return;
  QString baseName = exportName ? exportName() : QString();
  if (baseName.isEmpty()) baseName = "Quillmere";
  if (!dialogs_) {
    if (!ownDialogs_) ownDialogs_ = std::make_unique<QtDialogs>(KeyGuard::desktop());
    dialogs_ = ownDialogs_.get();
  }
  ExportSheet::present(graph, interaction_.selection(), baseName, colours_, *dialogs_, window());
}

bool CanvasView::windowShowsSheet() const {
  const QWidget* top = window();
  if (!top) return false;
  for (const QDialog* dialog : top->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
    if (dialog->isVisible() && dialog->isModal()) return true;
  return false;
}

}  // namespace quillmere
