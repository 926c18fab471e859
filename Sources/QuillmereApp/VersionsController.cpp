#include "VersionsController.hpp"

#include <QMenu>

namespace quillmere {

VersionsController::VersionsController(QObject* parent)
    : QObject(parent), compareMenu_(std::make_unique<QMenu>("Open in Split")) {}

VersionsController::~VersionsController() = default;

void VersionsController::attach(ProjectSession& session, CanvasWindowController& window) {
  session_ = &session;
  window_ = &window;
}

void VersionsController::detach() {
  session_ = nullptr;
  window_ = nullptr;
}

void VersionsController::reload() {}

bool VersionsController::respondsTo(MenuAction action) const {
  switch (action) {
    case MenuAction::copyVersion:
    case MenuAction::newBlankVersion:
    case MenuAction::renameVersion:
    case MenuAction::deleteVersion:
    case MenuAction::previousVersion:
    case MenuAction::nextVersion:
    case MenuAction::stopComparing: return true;
    default: return false;
  }
}

// Working with versions from the menu comes with the versions work; until then nothing is offered.
MenuItemState VersionsController::validate(MenuAction, const QVariant&) const {
  return MenuItemState::enabledWhen(false);
}

void VersionsController::perform(MenuAction, const QVariant&) {}

}  // namespace quillmere
