#include "Versions/VersionsController.hpp"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "Canvas/Breadcrumb.hpp"
#include "Canvas/CanvasView.hpp"
#include "Placement/SceneIndex.hpp"
#include "Platform/Process.hpp"
#include "Session/ProjectSession.hpp"
#include "Store/VersionRefusal.hpp"
#include "System/Dialogs.hpp"
#include "System/HeldInput.hpp"

namespace quillmere {

bool versionItemEnabled(MenuAction action, bool hasSession, const std::vector<Version>& versions,
                        const std::optional<VersionID>& shown, bool comparing) {
  if (!hasSession) return false;
  switch (action) {
    case MenuAction::deleteVersion: return versions.size() > 1;
    case MenuAction::previousVersion: return !versions.empty() && versions.front().id != shown;
    case MenuAction::nextVersion: return !versions.empty() && versions.back().id != shown;
    case MenuAction::stopComparing: return comparing;
    default: return true;
  }
}

VersionsController::VersionsController(QObject* parent)
    : QObject(parent),
      beep([] { QApplication::beep(); }),
      compareMenu_(std::make_unique<QMenu>("Open in Split")),
      titleButton_(new VersionTitleButton) {
  connect(titleButton_.data(), &QAbstractButton::clicked, this, [this] { revealVersions(); });
  connect(compareMenu_.get(), &QMenu::aboutToShow, this, &VersionsController::buildCompareMenu);
}

VersionsController::~VersionsController() {
  // A read under way finishes before the controller goes; what it sends is dropped with it.
  cancelLoad();
  waitForLoads();
  // A button no window took is the controller's own.
  if (titleButton_ && !titleButton_->parent()) delete titleButton_.data();
}

void VersionsController::attach(ProjectSession& session, VersionsWindow& window) {
  cancelLoad();
  session_ = &session;
  session.keepsLeftBelow = keepLeftBelow;
  ++binding_;
  window_.bind(&window);
  if (!titleButton_) {
    // The window that held the button is gone; the next one gets a new one.
    titleButton_ = new VersionTitleButton;
    connect(titleButton_.data(), &QAbstractButton::clicked, this, [this] { revealVersions(); });
  }
  window.addTitleAccessory(titleButton_);
  seen.clear();
  if (comparing) stopComparing();
  projectID.reset();
  try {
    projectID = session.store().meta("project_id");
  } catch (const std::exception&) {
    // A project without a readable identifier has no comments.
  }
  reloadComments();
  reload();
  // Whatever exists when a project opens counts as seen.
  seen.clear();
  for (const Version& version : versions) seen.insert(version.id);
  seenSuggestions.clear();
  for (const Suggestion& suggestion : suggestions) seenSuggestions.insert(suggestion.id);
  changed();
}

void VersionsController::detach() {
  // What was asked about this project, or opened on it, answers nothing once it is gone.
  if (session_ && dialogs) dialogs->closeAll(session_);
  for (const auto& close : std::vector(onLeave)) close();
  if (comparing) stopComparing();
  if (window_) {
    window_->canvas().setCommentPins({});
    window_->canvas().setPendingComment(std::nullopt);
  }
  cancelLoad();
  // The read's own connection is gone before the session closes, so that the close's checkpoint
  // finds no reader of this process in the log.
  waitForLoads();
  session_ = nullptr;
  ++binding_;
  versions.clear();
  suggestions.clear();
  projectID.reset();
  seen.clear();
  comments.clear();
  selectedCommentID.reset();
  isCommentFocused = false;
  changed();
}

void VersionsController::reload() {
  if (readLists()) changed();
}

void VersionsController::reloadForMenu() {
  if (!readLists() || changePending_) return;
  changePending_ = true;
  QTimer::singleShot(0, this, [this] {
    changePending_ = false;
    changed();
  });
}

bool VersionsController::readLists() {
  ++reloadCount_;
  if (!session_) return false;
  // While a large change is written the connection is the writer's: the lists stay as last read,
  // and the version shown counts the nodes on screen.
  if (session_->isWriting()) {
    if (const SceneGraph* shown = shownGraph()) {
      for (Version& version : versions)
        if (version.id == session_->versionID()) version.nodeCount = static_cast<std::int64_t>(shown->nodes().size());
    }
    return true;
  }
  try {
    versions = session_->store().versions();
  } catch (const std::exception&) {
    versions.clear();
  }
  try {
    suggestions = SuggestionLibrary(session_->store()).suggestions();
  } catch (const std::exception&) {
    suggestions.clear();
  }
  if (isShowingSuggestions && isShowingSuggestions())
    for (const Suggestion& suggestion : suggestions) seenSuggestions.insert(suggestion.id);
  if (isShowingVersions && isShowingVersions())
    for (const Version& version : versions) seen.insert(version.id);
  return true;
}

void VersionsController::markSeen() {
  bool added = false;
  for (const Version& version : versions) added |= seen.insert(version.id).second;
  if (added) changed();
}

bool VersionsController::hasUnseenSuggestions(SuggestionKind kind) const {
  return std::any_of(suggestions.begin(), suggestions.end(), [&](const Suggestion& suggestion) {
    return suggestion.kind == kind && suggestion.status == SuggestionStatus::fresh &&
           !seenSuggestions.contains(suggestion.id);
  });
}

std::optional<VersionID> VersionsController::shownVersion() const {
  if (!session_) return std::nullopt;
  return loading_ ? *loading_ : session_->versionID();
}

const SceneGraph* VersionsController::shownGraph() const {
  if (!session_) return nullptr;
  return window_ ? &window_->canvas().shownGraph() : &session_->graph();
}

std::optional<Version> VersionsController::current() const {
  const std::optional<VersionID> shown = shownVersion();
  if (!shown) return std::nullopt;
  for (const Version& version : versions)
    if (version.id == *shown) return version;
  return std::nullopt;
}

std::optional<std::int64_t> VersionsController::number(const VersionID& id) const {
  for (const Version& version : versions)
    if (version.id == id) return version.number;
  return std::nullopt;
}

void VersionsController::present(const std::exception& error) {
  if (onError) onError(error);
}

bool VersionsController::attempt(const std::function<void()>& body) {
  try {
    body();
    // A version written through the store leaves the log as an edit does.
    if (session_) session_->resetLogSoon();
    return true;
  } catch (const std::exception& error) {
    present(error);
  }
  return false;
}

bool VersionsController::saveCanvas() {
  if (!window_) return true;
  // Typing in the label editor belongs to the version being left. A title the file refused stays
  // in its editor, its alert shown, and the command stops there: leaving would drop it.
  if (!window_->canvas().commitEditing()) return false;
  window_->canvas().saveViewStateNow();
  return true;
}

void VersionsController::show(const VersionID& shown) {
  const VersionID version = shown;  // the caller's may live in what the reload below replaces
  if (!session_ || !window_) return;
  if (loading_) {
    if (*loading_ == version) return;
    // Another version asked for while one is read: the read goes, and the version shown stays
    // when it is the one asked for, named so again.
    cancelLoad();
    if (version == session_->versionID()) {
      changed();
      return;
    }
  } else {
    if (version == session_->versionID()) return;
    // The camera is saved with the switch, where the window does not wait for the disk.
    if (!window_->canvas().commitEditing()) return;
  }
  if (readsApart(version)) {
    startLoad(version, 0);
    return;
  }
  if (!switchLeaving(version).value_or(false)) return;
  finishShow(version);
}

namespace {

// How long after a switch what the canvas held of the version left is freed and given back: after
// the version shown was drawn.
constexpr std::chrono::milliseconds memoryReturnDelay{1000};

}  // namespace

void VersionsController::finishShow(const VersionID& version) {
  // What the canvas held of the version left (its index, the graph it drew: tens of megabytes of
  // small blocks on a large canvas) is freed on the loader's thread, and the free memory given back
  // to the system there too, as trimming walks the whole heap. Only once the version shown was
  // drawn and this thread is quiet again: trimming locks each heap in turn, this thread's too, and
  // drawing a version anew allocates at every step, so that this thread waited on the lock (for
  // seconds on a busy machine).
  auto left = std::make_shared<CanvasView::ShownScene>(window_->canvas().takeShownScene());
  QTimer::singleShot(memoryReturnDelay, this, [this, left] {
    loader().start([left] {
      { CanvasView::ShownScene freed = std::move(*left); }
      returnFreeMemory();
    });
  });
  // The canvas takes the session again so that it loads the other version's graph and camera.
  window_->canvas().setSession(session_);
  seen.insert(version);
  reload();
}

QThreadPool& VersionsController::loader() {
  if (!loader_) {
    loader_ = std::make_unique<QThreadPool>();
    loader_->setMaxThreadCount(1);
  }
  return *loader_;
}

bool VersionsController::readsApart(const VersionID& version) const {
  const auto found = std::find_if(versions.begin(), versions.end(), [&](const Version& v) { return v.id == version; });
  return found != versions.end() && found->nodeCount >= loadApartFrom;
}

struct VersionsController::Loaded {
  std::optional<ProjectSession::VersionRead> read;
  SceneIndex index;
};

std::optional<bool> VersionsController::switchLeaving(const VersionID& version, Loaded* loaded) {
  const std::optional<Camera> camera = window_->canvas().takeViewStateToSave();
  bool switched = false;
  if (!attempt([&] {
        if (loaded) {
          switched = session_->switchVersion(version, std::move(*loaded->read), camera);
        } else {
          session_->switchVersion(version, camera);
          switched = true;
        }
      })) {
    // Still on the version left: its camera is saved as before.
    window_->canvas().saveViewStateNow();
    return std::nullopt;
  }
  return switched;
}

void VersionsController::startLoad(const VersionID& version, int tries) {
  const std::uint64_t generation = ++loadGeneration_;
  const bool named = loading_ == version;
  loading_ = version;
  loadTries_ = tries;
  window_->canvas().setAwaitingVersion(true);
  // What is typed meanwhile is meant for the version asked for: it acts once that is shown.
  if (!std::exchange(holdsInput_, true)) HeldInput::begin();
  // The graph kept of the version left needs no read; its rows are checked when it lands, and
  // once they were found changed the file is read.
  std::optional<ProjectSession::VersionRead> kept =
      tries == 0 ? session_->keptVersion(version) : std::nullopt;
  auto loaded = std::make_shared<Loaded>();
  loader().start([this, generation, version, url = session_->url(), kept = std::move(kept), loaded,
                  before = beforeReading]() mutable {
    if (before) before();
    // A connection of its own: the session's is never used off its thread.
    try {
      loaded->read = kept ? std::move(kept) : ProjectSession::readApart(url, version);
      if (loaded->read) loaded->index.update(loaded->read->graph);
    } catch (...) {
      loaded->read.reset();  // the session's own read says what is wrong
    }
    // The controller waits for this thread before it goes, so it is still here to post to.
    QMetaObject::invokeMethod(this, [this, generation, loaded] { land(generation, loaded); }, Qt::QueuedConnection);
  });
  // The window names the version asked for at once (its button, crumb and row), counted as seen.
  if (!named) {
    seen.insert(version);
    changed();
  }
}

void VersionsController::releaseInput() {
  if (std::exchange(holdsInput_, false)) HeldInput::end();
}

void VersionsController::land(std::uint64_t generation, const std::shared_ptr<Loaded>& loaded) {
  // Another version asked for since, the project closed or another one opened: dropped.
  if (generation != loadGeneration_ || !loading_ || !session_ || !window_) return;
  // Taken in once the large change being written is in the file.
  if (session_->isWriting()) {
    HeldInput::afterward([self = QPointer(this), generation, loaded] {
      if (self) self->land(generation, loaded);
    });
    return;
  }
  const VersionID version = *loading_;
  // Rows changed while they were read: read again, the input still held; a file that keeps
  // changing is read by the session.
  bool taken = false;
  bool shown = false;
  const bool readAgain = [&] {
    loading_.reset();
    window_->canvas().setAwaitingVersion(false);
    // The canvas took no input meanwhile, but its zoom buttons may have moved the camera: the switch
    // saves the camera it has now.
    if (!window_->canvas().commitEditing()) return false;
    if (loaded->read) {
      const std::optional<bool> took = switchLeaving(version, loaded.get());
      if (!took) return false;
      taken = *took;
      if (!taken && loadTries_ < 2) return true;
    }
    if (taken) {
      window_->canvas().prepareIndex(std::move(loaded->index));
    } else if (!switchLeaving(version)) {
      return false;
    }
    finishShow(version);
    shown = true;
    return false;
  }();
  if (readAgain) {
    startLoad(version, loadTries_ + 1);
    return;
  }
  // The input held meanwhile acts on the version now shown (or, after a failure, on the one left).
  releaseInput();
  // A failure names the version left as shown again.
  if (!shown) changed();
}

void VersionsController::cancelLoad() {
  ++loadGeneration_;
  releaseInput();
  if (!loading_) return;
  loading_.reset();
  if (window_) window_->canvas().setAwaitingVersion(false);
}

void VersionsController::waitForLoads() {
  if (loader_) loader_->waitForDone();
}

void VersionsController::showNew(const VersionID& version) {
  seen.insert(version);
  show(version);
  askName(version, "Name this version?", "A few words for this direction, e.g. “usage pricing”. Optional.", "Name",
          "Skip");
}

void VersionsController::copy(const VersionID& from) {
  makeAndShow([from](ProjectStore& store) { return store.fork(from, "", ChangeOrigin::user, std::nullopt, Date::now()); });
}

void VersionsController::copyVersion() {
  if (session_) copy(session_->versionID());
}

void VersionsController::newBlankVersion() {
  makeAndShow([](ProjectStore& store) { return store.blankVersion("", ChangeOrigin::user, std::nullopt, Date::now()); });
}

void VersionsController::makeAndShow(const std::function<VersionID(ProjectStore&)>& make) {
  if (!session_) return;
  // Typing in the label editor belongs to the version being left; a title the file refused stops
  // the command there.
  if (window_ && !window_->canvas().commitEditing()) return;
  // The camera left is saved with the new version, where the window does not wait for the disk.
  const std::optional<Camera> camera = window_ ? window_->canvas().takeViewStateToSave() : std::nullopt;
  VersionID made;
  try {
    session_->writeLeaving(camera, [&] { made = make(session_->store()); });
  } catch (const std::exception& error) {
    present(error);
    if (window_) window_->canvas().saveViewStateNow();
    return;
  }
  // The log is emptied once the new version is shown, not before: the switch's commit would then
  // be the first of an emptied log, which waits for the disk's flush.
  showNew(made);
}

void VersionsController::askName(const VersionID& id, const QString& title, const QString& message,
                                 const QString& confirm, const QString& cancel) {
  if (!session_ || !window_ || !window_->window() || !dialogs) return;
  QString name;
  for (const Version& version : versions)
    if (version.id == id) name = QString::fromStdString(version.name);
  const std::uint64_t binding = binding_;
  const QPointer<VersionsController> self(this);
  dialogs->textPrompt(window_->window(), {title, message, name, "No name", confirm, cancel, session_},
                      [self, binding, id](std::optional<QString> typed) {
                        // The answer belongs to the project the prompt was asked for.
                        if (!self || !typed || self->binding_ != binding || !self->session_) return;
                        self->attempt([&] { self->session_->store().setName(versionName(typed->toStdString()), id); });
                        self->reload();
                      });
}

void VersionsController::rename(const VersionID& id) {
  for (const Version& version : versions) {
    if (version.id != id) continue;
    askName(id, renameTitle(version), "Leave empty for no name.", "Rename", "Cancel");
    return;
  }
}

void VersionsController::deleteVersion(const VersionID& id) {
  if (!session_) return;
  const auto found = std::find_if(versions.begin(), versions.end(), [&](const Version& v) { return v.id == id; });
  if (found == versions.end() || !window_ || !window_->window()) return;
  const Version version = *found;
  if (const std::vector<Version> copies = copiesOf(id, versions); !copies.empty()) {
    present(VersionRefusal(copiesRefusal(version, copies).toStdString()));
    return;
  }
  if (!dialogs) return;
  Dialogs::Alert alert{deleteConfirmation(version),
                       "Its nodes, connections and history go too. This can't be undone.",
                       {"Delete", "Cancel"},
                       0};
  alert.belongsTo = session_;
  const std::uint64_t binding = binding_;
  const QPointer<VersionsController> self(this);
  dialogs->alert(window_->window(), alert, [self, binding, id](int button) {
    if (self && button == 0 && self->binding_ == binding && self->session_) self->deleteConfirmed(id);
  });
}

void VersionsController::deleteConfirmed(const VersionID& id) {
  if (loading_ == id) cancelLoad();
  const bool shown = session_->versionID() == id;
  if (shown && !saveCanvas()) return;
  if (!attempt([&] { session_->store().deleteVersion(id); })) return;
  if (shown) leaveDeletedVersion();
  reload();
}

void VersionsController::leaveDeletedVersion() {
  std::optional<VersionID> made;
  attempt([&] { made = session_->store().currentVersionID(); });
  std::vector<Version> remaining;
  try {
    remaining = session_->store().versions();
  } catch (const std::exception&) {
    // Nothing readable is left to show.
  }
  // The store's choice first; when it cannot be shown, the first version left.
  std::vector<VersionID> candidates;
  if (const auto next = versionAfterDelete(made, remaining)) candidates.push_back(*next);
  if (!remaining.empty() && (candidates.empty() || candidates.front() != remaining.front().id))
    candidates.push_back(remaining.front().id);
  for (const VersionID& candidate : candidates) {
    if (!attempt([&] { session_->switchVersion(candidate); })) continue;
    if (window_) window_->canvas().setSession(session_);
    returnFreeMemory();
    seen.insert(candidate);
    return;
  }
  // A session on a deleted version would refuse every edit.
  if (onCloseProject) onCloseProject();
}

void VersionsController::step(int offset) {
  reload();
  // From the version on its way, when one is: a second step goes past it.
  const auto target = session_ ? stepTarget(versions, loading_ ? *loading_ : session_->versionID(), offset) : std::nullopt;
  if (!target) {
    if (beep) beep();
    return;
  }
  show(versions[*target].id);
}

void VersionsController::revealVersions() {
  // The breadcrumb's click is the window's reveal: the sidebar opened on the versions.
  if (window_ && window_->canvas().crumb()->onClick) window_->canvas().crumb()->onClick();
}

void VersionsController::watchMenu(QMenu& menu) {
  connect(&menu, &QMenu::aboutToShow, this, [this, menu = &menu] { menuNeedsUpdate(*menu); });
}

void VersionsController::menuNeedsUpdate(QMenu& menu) {
  for (QAction* row : menu.actions()) {
    if (row->property("tag").toInt() != menuListTag) continue;
    menu.removeAction(row);
    row->deleteLater();
  }
  reloadForMenu();
  const std::optional<VersionID> shown = shownVersion();
  // A long name is cut, or the menu would outgrow the screen.
  for (const LineageRow& row : versionLineage(withMenuNames(versions, menu.fontMetrics()))) {
    auto* action = new QAction(versionRowText(row.version, row.depth), &menu);
    action->setProperty("tag", menuListTag);
    action->setData(QString::fromStdString(row.version.id.string()));
    // Only the shown row is checkable: a checkable row draws an empty box when it is off.
    action->setCheckable(row.version.id == shown);
    action->setChecked(row.version.id == shown);
    action->setEnabled(session_ != nullptr);
    connect(action, &QAction::triggered, this, [this, action] { switchToVersion(action->data()); });
    menu.addAction(action);
  }
}

void VersionsController::switchToVersion(const QVariant& representedObject) {
  if (representedObject.typeId() != QMetaType::QString) return;
  if (const auto id = VersionID::fromString(representedObject.toString().toStdString())) show(*id);
}

void VersionsController::updateTitle() {
  if (!titleButton_) return;
  const std::optional<Version> shown = current();
  if (!shown) {
    titleButton_->setTitle({}, false);
    return;
  }
  const bool unseen =
      std::any_of(versions.begin(), versions.end(), [&](const Version& v) { return !seen.contains(v.id); });
  titleButton_->setTitle(versionTitle(*shown), unseen);
}

void VersionsController::updateBreadcrumb() {
  if (!window_) return;
  CanvasView& canvas = window_->canvas();
  const std::optional<Version> shown = current();
  std::optional<QStringList> segments;
  if (shown) segments = versionBreadcrumb(*shown, comparing.has_value());
  if (segments != canvas.breadcrumb()) canvas.setBreadcrumb(segments);
}

void VersionsController::updateSuggestionCounts() {
  if (!window_) return;
  CanvasView::UnseenSuggestions counts;
  for (const Suggestion& suggestion : suggestions) {
    if (suggestion.status != SuggestionStatus::fresh || seenSuggestions.contains(suggestion.id)) continue;
    ++(suggestion.kind == SuggestionKind::nodes ? counts.nodes : counts.versions);
  }
  CanvasView& canvas = window_->canvas();
  if (counts.nodes == canvas.unseenSuggestions.nodes && counts.versions == canvas.unseenSuggestions.versions) return;
  canvas.unseenSuggestions = counts;
  canvas.refreshUI();
}

void VersionsController::changed() {
  ++changeCount_;
  updateTitle();
  updateBreadcrumb();
  updateSuggestionCounts();
  refreshComparison();
  syncCommentPins();  // also hands the canvas the selected comment
  for (const auto& observer : std::vector(observers)) observer();
}

void VersionsController::setConnectedAgents(const std::vector<QString>& names) {
  if (names == connectedAgents_) return;
  connectedAgents_ = names;
  if (window_) window_->canvas().setConnectedAgents(names);
  changed();
}

QString VersionsController::exportName() const {
  const std::optional<Version> shown = current();
  return shown ? versionExportName(session_->url(), shown->number) : QString("Quillmere");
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

MenuItemState VersionsController::validate(MenuAction action, const QVariant&) const {
  const std::optional<VersionID> shown = shownVersion();
  return MenuItemState::enabledWhen(
      versionItemEnabled(action, session_ != nullptr, versions, shown, comparing.has_value()));
}

void VersionsController::perform(MenuAction action, const QVariant&) {
  if (!session_) return;
  const VersionID shown = session_->versionID();
  switch (action) {
    case MenuAction::copyVersion: copy(shown); break;
    case MenuAction::newBlankVersion: newBlankVersion(); break;
    case MenuAction::renameVersion: rename(shown); break;
    case MenuAction::deleteVersion: deleteVersion(shown); break;
    case MenuAction::previousVersion: step(-1); break;
    case MenuAction::nextVersion: step(1); break;
    case MenuAction::stopComparing: stopComparing(); break;
    default: break;
  }
}

}  // namespace quillmere
