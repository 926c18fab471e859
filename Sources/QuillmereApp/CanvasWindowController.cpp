/*
 * Builds the project window around one canvas and watches that window through an event filter. A
 * title change refreshes the canvas, and a close request runs the owner's callback before the
 * window itself handles the event. No menu action is answered here yet.
 */
#include "CanvasWindowController.hpp"

#include <QCloseEvent>
#include <QMainWindow>

#include "CanvasView.hpp"

namespace quillmere {

CanvasWindowController::CanvasWindowController(VersionsController& versions, QObject* parent)
    : QObject(parent), versions_(versions), window_(std::make_unique<QMainWindow>()) {
  window_->setObjectName("CanvasWindow");
  window_->resize(1200, 800);
  window_->setMinimumSize(848, 320);
  canvas_ = new CanvasView(window_.get());
  window_->setCentralWidget(canvas_);
  window_->installEventFilter(this);
  canvas_->setFocus();
}

CanvasWindowController::~CanvasWindowController() { window_->removeEventFilter(this); }

// The sidebar and inspector toggles arrive with the window's panes.
bool CanvasWindowController::respondsTo(MenuAction) const { return false; }

void CanvasWindowController::perform(MenuAction, const QVariant&) {}

bool CanvasWindowController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_.get() && event->type() == QEvent::WindowTitleChange) canvas_->refreshUI();
  if (watched == window_.get() && event->type() == QEvent::Close && onWindowWillClose) {
    // The window is kept for the next project; it only hides.
    auto callback = onWindowWillClose;
    // Called through a copy, so a callback that replaces or clears onWindowWillClose does not
    // destroy the function while it is running.
    callback();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace quillmere
