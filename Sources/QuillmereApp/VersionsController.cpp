#include "VersionsController.hpp"

#include <QMenu>

#include "CanvasView.hpp"
#include "CanvasWindowController.hpp"

namespace quillmere {

VersionsController::VersionsController(QObject* parent)
    : QObject(parent), compareMenu_(std::make_unique<QMenu>("Open in Split")) {}

VersionsController::~VersionsController() = default;

void VersionsController::attach(ProjectSession& session, CanvasWindowController& window) {
  session_ = &session;
  window_ = &window;
}

void VersionsController::detach() {
  if (comparing) stopComparing();
  session_ = nullptr;
  window_ = nullptr;
}

void VersionsController::reload() {
  ++reloadCount_;
  changed();
}

void VersionsController::changed() {
  ++changeCount_;
  for (const auto& observer : std::vector(observers)) observer();
}

void VersionsController::setConnectedAgents(const std::vector<QString>& names) {
  if (names == connectedAgents_) return;
  connectedAgents_ = names;
  if (window_) window_->canvas().connectedAgents = names;
  changed();
}

QString VersionsController::exportName() const { return "Quillmere"; }

void VersionsController::stopComparing() {
  comparing.reset();
  if (window_) window_->hideComparison();
  changed();
}

void VersionsController::acceptVersionSuggestion(const QString& ref) { accepted_.push_back(ref); }

void VersionsController::placeSuggestion(const QString& ref, std::optional<NodeID> under, std::optional<Point> at) {
  placements_.push_back({ref, under, at});
}

void VersionsController::setUnseen(SuggestionKind kind, bool unseen) {
  if (unseen) unseen_.insert(kind);
  else unseen_.erase(kind);
}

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
