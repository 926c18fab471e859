/*
 * Keeps what is bound while a project is open: the session, its window, the version list, the
 * versions already seen, the comparison and the selected comment. Making or switching a version
 * runs through attempt, which turns an exception into a call to onError; on success the list is
 * read again. State changes mostly end in changed, which syncs the comment pins and runs the
 * observers. attach comes first, since methods that need a session return at once without one, and
 * detach clears the bound state.
 */
#include "VersionsController.hpp"

#include <QMenu>

#include "CanvasView.hpp"
#include "CanvasWindowController.hpp"
#include "Session/ProjectSession.hpp"

namespace quillmere {

VersionsController::VersionsController(QObject* parent)
    : QObject(parent), compareMenu_(std::make_unique<QMenu>("Open in Split")) {}

// Defaulted here because the header only declares QMenu, and the unique_ptr needs the whole type
// to delete the menu.
VersionsController::~VersionsController() = default;

// Keeps a plain pointer to the session, so the session must outlive the binding, until detach.
void VersionsController::attach(ProjectSession& session, CanvasWindowController& window) {
  session_ = &session;
  window_ = &window;
  seen.clear();
  // Runs after window_ is set, so the pane is hidden in the newly bound window.
  if (comparing) stopComparing();
  try {
    const std::string id = session.store().projectID();
    // An empty ID and a failed read both end as no project ID; neither stops the attaching.
    projectID = id.empty() ? std::nullopt : std::optional<std::string>(id);
  } catch (const std::exception&) {
    projectID.reset();
  }
  reloadComments();
  reload();
  // Whatever exists when a project opens counts as seen.
  for (const Version& version : versions) seen.insert(version.id);
  changed();
}

void VersionsController::detach() {
  // The comparison and the pins are cleared while window_ is still bound; once it is null they
  // could no longer be reached.
  if (comparing) stopComparing();
  if (window_) {
    window_->canvas().setCommentPins({});
    window_->canvas().setPendingComment(std::nullopt);
  }
  session_ = nullptr;
  window_ = nullptr;
  versions.clear();
  seen.clear();
  projectID.reset();
  comments.clear();
  selectedCommentID.reset();
  isCommentFocused = false;
  changed();
}

void VersionsController::reload() {
  ++reloadCount_;
  if (!session_) return;
  try {
    versions = session_->store().versions();
  } catch (const std::exception&) {
    // A failed read empties the list, so no stale versions stay on offer.
    versions.clear();
  }
  if (isShowingVersions && isShowingVersions())
    for (const Version& version : versions) seen.insert(version.id);
  changed();
}

void VersionsController::markSeen() {
  bool added = false;
  // insert(...).second is true only for a version not yet in the set. A second call in a row adds
  // nothing and skips changed, so an observer may call this without looping.
  for (const Version& version : versions) added |= seen.insert(version.id).second;
  if (added) changed();
}

// Returns whether the body finished. Only a std::exception is caught, and without onError the
// false result is its only trace.
bool VersionsController::attempt(const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (const std::exception& error) {
    if (onError) onError(error);
  }
  return false;
}

void VersionsController::show(const VersionID& shown) {
  const VersionID version = shown;  // the caller's may live in what the reload below replaces
  if (!session_ || !window_ || version == session_->versionID()) return;
  CanvasView& canvas = window_->canvas();
  // Saved before the switch, while the session is still on the version being left.
  canvas.saveViewStateNow();
  if (!attempt([&] { session_->switchVersion(version); })) return;
  // The canvas takes the session again so that it loads the other version's graph and camera.
  canvas.setSession(session_);
  seen.insert(version);
  reload();
}

void VersionsController::showNew(const VersionID& version) {
  // Marked before reload, so the observers it runs already find the new version seen.
  seen.insert(version);
  reload();
  show(version);
}

void VersionsController::copy(const VersionID& from) {
  if (!session_) return;
  if (window_) window_->canvas().saveViewStateNow();
  VersionID made;
  if (attempt([&] { made = session_->store().fork(from, "", ChangeOrigin::user, std::nullopt, Date::now()); }))
    showNew(made);
}

void VersionsController::copyVersion() {
  if (session_) copy(session_->versionID());
}

void VersionsController::newBlankVersion() {
  if (!session_) return;
  if (window_) window_->canvas().saveViewStateNow();
  VersionID made;
  if (attempt([&] { made = session_->store().blankVersion("", ChangeOrigin::user, std::nullopt, Date::now()); }))
    showNew(made);
}

void VersionsController::rename(const VersionID& version) { renameRequests_.push_back(version); }

void VersionsController::deleteVersion(const VersionID& version) { deleteRequests_.push_back(version); }

void VersionsController::compare(const VersionID& with) {
  if (!session_ || with == session_->versionID()) return;
  comparing = CompareTarget{with};
  changed();
}

void VersionsController::changed() {
  ++changeCount_;
  syncCommentPins();
  // Runs over a copy, so an observer may add or remove observers while the loop goes on.
  for (const auto& observer : std::vector(observers)) observer();
}

void VersionsController::setConnectedAgents(const std::vector<QString>& names) {
  // The order counts: the same names in another order are a new list.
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
