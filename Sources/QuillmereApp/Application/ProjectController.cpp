#include "Application/ProjectController.hpp"

#include <QClipboard>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QtConcurrent/QtConcurrentRun>
#include <QTextDocument>
#include <QThreadPool>
#include <system_error>
#include <unistd.h>

#include "Agent/Workspace/AgentSessions.hpp"
#include "Application/SetAsideNotice.hpp"
#include "Application/WritingOver.hpp"
#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Agent/Workspace/Workspace.hpp"
#include "Canvas/CanvasView.hpp"
#include "Platform/Files.hpp"
#include "Platform/Process.hpp"
#include "Platform/UUID.hpp"
#include "Session/ProjectSession.hpp"
#include "Start/ConnectAssistants.hpp"
#include "Start/StartWindowController.hpp"
#include "Store/CommentStore.hpp"
#include "Store/FailureText.hpp"
#include "Store/ProjectError.hpp"
#include "Store/ProjectStore.hpp"
#include "Store/UntitledCanvases.hpp"
#include "System/Dialogs.hpp"
#include "System/KeyTexts.hpp"
#include "System/RecentDocuments.hpp"
#include "System/HeldInput.hpp"
#include "System/WriteAside.hpp"
#include "Window/CanvasWindowController.hpp"
#include "Window/SidebarViewController.hpp"

namespace quillmere {

namespace fs = std::filesystem;

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

/// The projects folder, made when missing: a panel asked to start in a folder that does not exist
/// starts wherever the program was started instead.
fs::path projectsFolder() {
  const fs::path folder = ProjectDirectory::standard();
  std::error_code ignored;  // a folder that cannot be made leaves the panel to the toolkit's choice
  fs::create_directories(folder, ignored);
  return folder;
}

bool samePath(const fs::path& a, const fs::path& b) { return standardizedPath(a) == standardizedPath(b); }

/// A hidden name beside `destination` for the copy being checked.
fs::path stagingPath(const fs::path& destination) {
  std::string name = ".";
  name += UUID::random().string();
  name += ".qmere-saving";
  return destination.parent_path() / name;
}

/// Checks the copy at `staging` and moves it to `destination`: it must open whole, and it carries
/// no untitled canvas's name.
void placeCopy(const fs::path& staging, const fs::path& destination) {
  ProjectStore copy = ProjectStore::open(staging);
  copy.removeMeta(UntitledCanvases::nameKey);
  ProjectSession check(std::move(copy));  // loads the current version: the copy opens whole
  check.close();
  // A log left by an earlier file at the destination must never be replayed into this one.
  std::error_code ignored;
  fs::remove(fs::path(destination.string() + "-wal"), ignored);
  fs::remove(fs::path(destination.string() + "-shm"), ignored);
  fs::rename(staging, destination);
}

// Every error the controller meets reaches the user through present(); anything that is not a
// std::exception still gets a sentence. `file` is the project file the body reads, when it is not
// the open one.
template <class Body>
bool attempt(ProjectController& controller, bool report, Body&& body,
             const std::optional<fs::path>& file = std::nullopt) {
  try {
    body();
    return true;
  } catch (const std::exception& error) {
    if (report) controller.present(error, file);
  } catch (...) {
    if (report) controller.present(std::runtime_error("The operation failed."));
  }
  return false;
}

}  // namespace

// MARK: - Decisions

std::string projectWindowTitle(const fs::path& file, bool untitled, const std::string& displayName,
                               const std::optional<fs::path>& workspaceRoot) {
  if (untitled) return displayName + " — not saved";
  const std::string name = file.filename().string();
  if (!workspaceRoot) return name;
  const std::string root = standardizedPath(*workspaceRoot).string();
  const std::string path = standardizedPath(file).string();
  const std::string prefix = root == "/" ? root : root + "/";
  const std::string below = path.starts_with(prefix) ? path.substr(prefix.size()) : name;
  return standardizedPath(*workspaceRoot).filename().string() + " — " + below;
}

std::optional<fs::path> projectWorkspaceRoot(const std::optional<fs::path>& openFile, bool untitled,
                                             const std::optional<fs::path>& chosenFolder,
                                             const std::optional<fs::path>& lastProjectRoot) {
  if (!openFile) return chosenFolder;
  if (untitled) return chosenFolder ? chosenFolder : lastProjectRoot;
  const fs::path file = standardizedPath(*openFile);
  if (chosenFolder) {
    const std::string folder = standardizedPath(*chosenFolder).string();
    if (file.string().starts_with(folder == "/" ? folder : folder + "/")) return chosenFolder;
  }
  if (auto root = Workspace::gitRoot(file.parent_path())) return root;
  return file.parent_path();
}

fs::path newFileFolder(const std::optional<fs::path>& openFile, bool untitled,
                       const std::optional<fs::path>& workspaceRoot, const fs::path& projectsFolder) {
  if (openFile && !untitled) return standardizedPath(*openFile).parent_path();
  return workspaceRoot.value_or(projectsFolder);
}

fs::path saveCanvasFolder(const std::optional<fs::path>& lastSaveDirectory, const std::optional<fs::path>& lastProjectRoot,
                          const fs::path& projectsFolder) {
  if (lastSaveDirectory) return *lastSaveDirectory;
  return lastProjectRoot.value_or(projectsFolder);
}

bool shouldOfferGitignore(const std::string& gitignoreText, const std::vector<std::string>& asked,
                          const std::string& rootPath, bool writable) {
  if (gitignoreText.find("qmere-wal") != std::string::npos || !writable) return false;
  return std::find(asked.begin(), asked.end(), rootPath) == asked.end();
}

bool canWriteGitignore(const fs::path& root) {
  if (::access(root.c_str(), W_OK | X_OK) != 0) return false;
  const fs::path file = root / ".gitignore";
  return ::access(file.c_str(), F_OK) != 0 || ::access(file.c_str(), W_OK) == 0;
}

MenuItemState projectMenuItemState(MenuAction action, bool sessionOpen, bool untitled, bool recentsEmpty) {
  switch (action) {
    case MenuAction::clearRecents: return MenuItemState::enabledWhen(!recentsEmpty);
    case MenuAction::saveProject:
      return MenuItemState::enabledWhen(sessionOpen, QString(sessionOpen && untitled ? "Save…" : "Save"));
    case MenuAction::duplicateCanvas: return MenuItemState::enabledWhen(sessionOpen);
    default: return {};
  }
}

QString alertText(const std::exception& error, const std::optional<fs::path>& file) {
  return qtext(failureText(error, file));
}

QString damagedVersionAdvice() {
  return QStringLiteral(
      "Another program wrote rows into this version that do not fit together. The canvas shows the version as it "
      "was last read and cannot change it; the other versions still open and take changes. Restore the file "
      "from a copy, or undo what the other program did: the canvas follows as soon as the version reads whole.");
}

QString noProjectFilesMessage(const QString& folderName) {
  return "No Quillmere files in “" + folderName + "” yet.";
}

QString gitignoreOfferText(const QString& rootName) {
  return "Quillmere keeps two small companions beside each file (.qmere-wal and "
         ".qmere-shm). Add them to " +
         rootName + "'s .gitignore? The .qmere files themselves stay tracked.";
}

// MARK: - The controller

ProjectController::ProjectController(Dialogs& dialogs, QObject* parent) : QObject(parent), dialogs_(dialogs) {
  reloadTimer_.setInterval(250);
  connect(&reloadTimer_, &QTimer::timeout, this, &ProjectController::tick);
  versions_.onError = [this](const std::exception& error) { present(error); };
  versions_.dialogs = &dialogs_;
  versions_.onCloseProject = [this] {
    closeCurrent();
    showStartWindow();
  };
}

ProjectController::~ProjectController() {
  finishClosing();
  // The windows go before the session's scheduler and the versions controller they point to.
  windowController_.reset();
  start_.reset();
  assistants_.reset();
}

StartWindowController& ProjectController::start() {
  if (!start_) {
    start_ = std::make_unique<StartWindowController>(*this);
    if (onWindowCreated) onWindowCreated(*start_->window(), start_.get());
  }
  return *start_;
}

ConnectAssistantsController& ProjectController::assistants() {
  if (!assistants_) {
    assistants_ = std::make_unique<ConnectAssistantsController>(dialogs_);
    // The start window shows the connection status: keep it in step while it is visible.
    assistants_->onChange = [self = QPointer(this)] {
      if (self && self->start_ && self->start_->window()->isVisible()) self->start_->rebuild();
    };
    if (onWindowCreated) onWindowCreated(*assistants_->window(), nullptr);
  }
  return *assistants_;
}

bool ProjectController::isUntitled() const {
  return session_ && UntitledCanvases::isUntitled(session_->url(), UntitledCanvases::directory());
}

std::optional<fs::path> ProjectController::workspaceRoot() const {
  std::optional<fs::path> file;
  if (session_) file = session_->url();
  return projectWorkspaceRoot(file, isUntitled(), chosenFolder_, lastProjectRoot_);
}

std::string ProjectController::displayName() const {
  if (!session_) return {};
  if (isUntitled()) {
    try {
      if (auto name = session_->store().meta(UntitledCanvases::nameKey)) return *name;
    } catch (...) {
      // An unreadable name falls back to the file's.
    }
  }
  return session_->url().stem().string();
}

FilesListing ProjectController::listing() const {
  FilesListing result{workspaceRoot(), files_, std::nullopt, changedByAgent_};
  if (session_) result.current = session_->url();
  return result;
}

// MARK: Opening and closing

bool ProjectController::open(const fs::path& url, bool reportErrors) {
  // The window waits on a large change or a version being read, and holds what was typed meanwhile:
  // the file opens after that, once the input acted on the project it was typed on.
  if (HeldInput::holding()) {
    HeldInput::afterward([self = QPointer(this), url, reportErrors] {
      if (self) self->open(url, reportErrors);
    });
    return true;
  }
  if (session_ && samePath(session_->url(), url)) {
    if (windowController_) showWindow(windowController_->window());
    return true;
  }
  // The file is still being closed: it opens once its connection is gone.
  if (closing_.isClosing(url)) {
    closing_.afterward([self = QPointer(this), url, reportErrors] {
      if (self) self->open(url, reportErrors);
    });
    return true;
  }
  std::optional<ProjectSession> opened;
  // Nothing is closed before the new file opened: a failure leaves the open project as it was.
  if (!attempt(
          *this, reportErrors, [&] { opened.emplace(ProjectSession::open(url, std::nullopt, &scheduler_)); }, url))
    return false;
  install(std::move(*opened));
  return true;
}

void ProjectController::install(ProjectSession&& session) {
  // Sync tools and git replace a file by renaming another over it: nothing of this session may then
  // be written into that file, nor into the log it now uses by name.
  session.store().database().requireFileAtPathForWrites();
  closeCurrent();
  session_ = std::make_unique<ProjectSession>(std::move(session));
  followedFrom_.clear();
  session_->setLogKeeper(&logKeeper_);
  session_->writeLargeStep = WriteAside::run;
  session_->writeFlushing = WriteAside::runSmall;
  // Ranking every node of a large canvas by depth takes a while: done on another thread as the file
  // opens, so that the first node placed ranks only what changed.
  QThreadPool::globalInstance()->start(
      [self = QPointer(this), session = session_.get(), graph = session_->graph()] {
        auto order = std::make_shared<DrawOrder>();
        order->update(graph);
        QMetaObject::invokeMethod(
            qApp,
            [self, session, order] {
              if (self && self->session_.get() == session) session->adoptDrawOrder(std::move(*order));
            },
            Qt::QueuedConnection);
      });
  fileGone_ = false;
  movedTo_.reset();
  damageTold_ = false;
  linkTarget_ = linkTargetOf(session_->url());
  if (!windowController_) makeWindowController();

  PanelLayout layout = PanelLayout::fresh();
  try {
    if (auto stored = session_->store().panelLayout()) layout = *stored;
  } catch (...) {
    // An unreadable layout gives the fresh one.
  }
  windowController_->apply(layout);
  windowController_->canvas().setSession(session_.get());
  // An assistant's notice about this very file is read now, on the canvas; one that names the
  // project being viewed names the one left.
  if (activityNotice_ && (activityNotice_->namesViewed || samePath(activityNotice_->file, session_->url()) ||
                          resolvedPath(activityNotice_->file) == resolvedPath(session_->url())))
    windowController_->canvas().hideActivity();
  activityNotice_.reset();
  windowController_->setFilesSource(this);
  versions_.attach(*session_, *windowController_);

  const fs::path file = standardizedPath(session_->url());
  const bool untitled = isUntitled();
  if (!untitled) lastProjectRoot_ = workspaceRoot();
  QMainWindow* window = windowController_->window();
  showFileInTitle(file);
  // Said at once: every edit of it will be refused.
  if (session_->store().isReadOnly())
    windowController_->canvas().showFileNotice(readOnlyNoticeForms(file.filename().string()),
                                               QStringLiteral("Nothing of this file can be changed"), nullptr);

  changedByAgent_.erase(file.string());
  changedByAgent_.erase(resolvedPath(file).string());
  windowController_->setFilesBadge(!changedByAgent_.empty());
  files_.clear();
  refreshFiles();

  showWindow(window);
  if (start_) start_->window()->hide();

  // Recorded at once: the server's open action waits for this entry.
  if (const auto preferences = ProjectDirectory::defaults())
    ProjectDirectory::noteOpened(file, *preferences, UntitledCanvases::directory());
  if (!untitled) RecentDocuments::note(file);

  reloadTimer_.start();
  refreshConnectedAgents();
  if (!untitled) offerGitignore(file);
  tellSetAsideLog();
  changed();
}

void ProjectController::tellSetAsideLog() {
  if (!session_ || !windowController_) return;
  std::optional<std::string> projectID;
  try {
    projectID = session_->store().meta("project_id");
  } catch (...) {
    // Told without telling whether it is another project's.
  }
  std::map<std::string, std::string> titles;
  for (const auto& [id, node] : session_->graph().nodes()) titles[id.string()] = node.label;
  const std::optional<SetAsideLog> log = untoldSetAsideLog(session_->url(), projectID, titles);
  if (!log) return;
  dialogs_.alert(windowController_->window(), setAsideLogAlert(*log, session_->url().filename().string()), nullptr);
  markSetAsideLogTold(log->log);
}

void ProjectController::closeCurrent() { closeCurrent(true); }

void ProjectController::closeAside() { closeCurrent(true, false); }

void ProjectController::finishClosing() {
  closeCurrent(true);
  closing_.finish();
}

void ProjectController::closeCurrentWithWindow() {
  if (HeldInput::holding()) {
    HeldInput::afterward([self = QPointer(this)] {
      if (self) self->closeCurrentWithWindow();
    });
    return;
  }
  closeCurrent();
  // A shown window with nothing in it would stay on screen dead.
  if (windowController_ && windowController_->window()->isVisible()) windowController_->window()->close();
}

void ProjectController::closeCurrent(bool discardEmptyCanvas, bool wait) {
  // Closed right after the large change being written, with the change in the file, or the version
  // being read, and after the input held meanwhile.
  if (HeldInput::holding()) {
    HeldInput::afterward([self = QPointer(this), discardEmptyCanvas, wait] {
      if (self) self->closeCurrent(discardEmptyCanvas, wait);
    });
    return;
  }
  reloadTimer_.stop();
  cancelFileScan();
  if (!session_) return;
  // What the canvas holds of the graph it drew (its index: tens of megabytes of small blocks on a
  // large canvas) is freed on the closing thread with the session.
  std::shared_ptr<CanvasView::ShownScene> shown;
  // The camera, the panels and the preferences entry of the open project are written on the closing
  // thread, before its checkpoint: each write may wait for the disk's flush, which on a busy disk
  // froze the window as it closed.
  std::optional<Camera> camera;
  std::optional<PanelLayout> layout;
  std::optional<CommitsDroppedError> dropped;
  if (windowController_) {
    // A file deleted or replaced on disk gets nothing more: the camera and the panels are not saved.
    if (session_->store().database().isFileAtPath()) {
      // Changes only a log no longer at the path held are decided on first, with the titles they
      // carry: the camera's save would otherwise meet their drop, which nobody would then be told.
      // (A large change being written is followed by its own end, or by the close.)
      try {
        if (!session_->isWriting()) session_->followCompanions();
      } catch (const CommitsDroppedError& error) {
        dropped = error;
      } catch (...) {
        // The close decides.
      }
      if (!session_->store().isReadOnly()) camera = windowController_->canvas().camera();
      layout = windowController_->panelLayout();
    }
    shown = std::make_shared<CanvasView::ShownScene>(windowController_->canvas().takeShownScene());
    windowController_->canvas().setSession(nullptr);
  }
  std::function<void(ProjectSession&)> last = [camera, layout](ProjectSession& closing) {
    // The camera and the layout are conveniences; closing goes on without them.
    try {
      if (camera) closing.saveViewState(*camera);
    } catch (...) {
    }
    try {
      if (layout) closing.store().savePanelLayout(*layout);
    } catch (...) {
    }
    // Only while it names this file: one opened since keeps its entry.
    if (const auto preferences = ProjectDirectory::defaults())
      ProjectDirectory::noteClosed(*preferences, closing.url());
  };
  versions_.detach();
  // The checkpoint of a large log and the freeing of a large canvas take seconds: they run on the
  // closing thread. A large canvas frees tens of megabytes there, which the allocator would
  // otherwise keep for as long as the application runs.
  // Nothing is given back as the application ends: the process gives it all back.
  std::function<void()> giveBack = [shown = std::move(shown), memory = quitting_ ? nullptr : returnMemory_]() mutable {
    shown.reset();
    if (memory) memory();
  };
  const fs::path file = session_->url();
  closing_.close(std::move(session_), discardEmptyCanvas, std::move(last), std::move(giveBack),
                 [self = QPointer(this)](const ClosingAside::Closed& closed) {
                   if (self) self->closed(closed);
                 });
  if (dropped) closed({file, std::move(dropped)});
  fileGone_ = false;
  movedTo_.reset();
  linkTarget_.reset();
  changed();
  if (wait) closing_.finish();
}

void ProjectController::closed(const ClosingAside::Closed& closed) {
  if (!closed.dropped) return;
  // Said even as the window goes: the start window or the application hangs the alert.
  droppedAtClose_ = true;
  dialogs_.alert(nullptr, droppedAlert(*closed.dropped), [self = QPointer(this)](int) {
    if (self && self->onDroppedAtCloseAnswered) std::exchange(self->onDroppedAtCloseAnswered, nullptr)();
  });
}

void ProjectController::makeWindowController() {
  windowController_ = std::make_unique<CanvasWindowController>(versions_);
  // Its frame is written with the project's close, and waited for as the application ends.
  windowController_->writeFrame = [this](std::function<void()> write) { closing_.write(std::move(write)); };
  windowController_->canvas().setDialogs(&dialogs_);
  windowController_->canvas().onRefusal = [self = QPointer(this)](const std::exception& error) {
    if (!self) return false;
    // The canvas tells the shown version's damage itself: the polling does not tell it again.
    self->noteDamageTold(error);
    return self->tellRefusedAtRemovedLink(error);
  };
  windowController_->onWindowWillClose = [self = QPointer(this)] {
    if (!self) return;
    self->closeAside();
    // The application's end closes its windows too: then no start window is built for nobody.
    if (!self->quitting_) self->showStartWindow();
  };
  if (onWindowCreated) onWindowCreated(*windowController_->window(), windowController_.get());
}

void ProjectController::createProject(const fs::path& url) {
  // The file is about to be replaced: its session must not write into the new one.
  if (session_ && samePath(session_->url(), url)) closeCurrent();
  std::optional<ProjectSession> created;
  if (!attempt(*this, true, [&] { created.emplace(ProjectSession::create(url, &scheduler_)); }, url)) return;
  install(std::move(*created));
}

void ProjectController::newFile() {
  std::optional<fs::path> file;
  if (session_) file = session_->url();
  Dialogs::FilePanel panel;
  panel.kind = Dialogs::FilePanel::Kind::saveFile;
  panel.title = "New Quillmere File";
  panel.prompt = "Create";
  panel.proposedName = "Untitled";
  panel.directory = newFileFolder(file, isUntitled(), workspaceRoot(), projectsFolder());
  dialogs_.filePanel(panelWindow(), panel, [self = QPointer(this)](std::optional<fs::path> chosen) {
    if (self && chosen) self->createProject(*chosen);
  });
}

// MARK: Menu actions

void ProjectController::newCanvas() {
  fs::path url;
  if (!attempt(*this, true, [&] { url = UntitledCanvases::create(UntitledCanvases::directory()); })) return;
  open(url, true);
}

void ProjectController::openProject(QWidget* asking) {
  Dialogs::FilePanel panel;
  panel.kind = Dialogs::FilePanel::Kind::openFile;
  panel.directory = projectsFolder();
  dialogs_.filePanel(panelWindow(asking), panel, [self = QPointer(this)](std::optional<fs::path> chosen) {
    if (self && chosen) self->open(*chosen, true);
  });
}

void ProjectController::openFolder(QWidget* asking) {
  Dialogs::FilePanel panel;
  panel.kind = Dialogs::FilePanel::Kind::chooseFolder;
  panel.prompt = "Open Folder";
  panel.directory = projectsFolder();
  const QPointer<QWidget> over = panelWindow(asking);
  dialogs_.filePanel(over, panel, [self = QPointer(this), over](std::optional<fs::path> chosen) {
    if (!self || !chosen) return;
    self->chosenFolder_ = *chosen;
    const std::vector<fs::path> files = Workspace(*chosen).files();
    if (!files.empty()) {
      self->open(files.front(), true);
      return;
    }
    const fs::path folder = *chosen;
    Dialogs::Alert alert{noProjectFilesMessage(qtext(standardizedPath(folder).filename().string())),
                         "Make one there?", {"New File", "Cancel"}};
    self->dialogs_.alert(self->panelWindow(over), alert, [self, folder, over](int button) {
      if (!self || button != 0) return;
      Dialogs::FilePanel save;
      save.kind = Dialogs::FilePanel::Kind::saveFile;
      save.proposedName = "Ideas";
      save.directory = folder;
      self->dialogs_.filePanel(self->panelWindow(over), save, [self](std::optional<fs::path> chosen) {
        if (self && chosen) self->createProject(*chosen);
      });
    });
  });
}

void ProjectController::duplicateCanvas() {
  if (!session_) return;
  windowController_->canvas().saveViewStateNow();
  fs::path copy;
  if (!attempt(*this, true, [&] {
        copy = UntitledCanvases::duplicate(session_->store(), displayName(), UntitledCanvases::directory());
      }))
    return;
  open(copy, true);
}

void ProjectController::saveProject() {
  if (!session_) return;
  if (fileGone_) {
    saveGoneFile();
    return;
  }
  if (windowController_) windowController_->canvas().saveViewStateNow();
  if (!isUntitled()) {
    // Every edit is already in the file; Save only folds the write-ahead log into it.
    attempt(*this, true, [&] { session_->checkpoint(); });
    return;
  }
  std::optional<fs::path> lastSave;
  if (const auto preferences = ProjectDirectory::defaults()) {
    if (auto stored = preferences->text(lastSaveDirectoryKey); stored && !stored->empty()) lastSave = *stored;
  }
  Dialogs::FilePanel panel;
  panel.kind = Dialogs::FilePanel::Kind::saveFile;
  panel.title = "Save Canvas";
  panel.proposedName = qtext(displayName());
  panel.directory = saveCanvasFolder(lastSave, lastProjectRoot_, projectsFolder());
  const fs::path old = session_->url();
  dialogs_.filePanel(panelWindow(), panel, [self = QPointer(this), old](std::optional<fs::path> chosen) {
    // The canvas may have been closed or replaced while the panel was up: then there is nothing
    // of it left to save.
    if (!self || !chosen || !self->session_ || !samePath(self->session_->url(), old)) return;
    self->confirmWritingOver(*chosen, [self, old, destination = *chosen] {
      if (self && self->session_ && samePath(self->session_->url(), old)) self->saveCanvas(old, destination);
    });
  });
}

// The open connection still reads the deleted file; its canvas is copied from there.
void ProjectController::saveGoneFile() {
  Dialogs::FilePanel panel;
  panel.kind = Dialogs::FilePanel::Kind::saveFile;
  panel.title = "Save Canvas";
  panel.proposedName = qtext(displayName());
  const fs::path old = session_->url();
  panel.directory = isUntitled() ? saveCanvasFolder(std::nullopt, lastProjectRoot_, projectsFolder())
                  : movedTo_     ? movedTo_->parent_path()
                                 : old.parent_path();
  dialogs_.filePanel(panelWindow(), panel, [self = QPointer(this), old](std::optional<fs::path> chosen) {
    if (!self || !chosen || !self->session_ || !samePath(self->session_->url(), old) || !self->fileGone_) return;
    self->confirmWritingOver(*chosen, [self, old, destination = *chosen] {
      if (self && self->session_ && samePath(self->session_->url(), old) && self->fileGone_)
        self->writeGoneFile(destination);
    });
  });
}

void ProjectController::confirmWritingOver(const fs::path& destination, std::function<void()> write) {
  std::error_code error;
  // The canvas's own file, or no project: nothing of a project is lost (the panel asked already).
  const bool ownFile = session_->store().database().isFileAtPath() && samePath(destination, session_->url());
  if (ownFile || !fs::exists(destination, error) || !ProjectStore::looksLikeProject(destination)) {
    write();
    return;
  }
  std::optional<std::vector<std::string>> lost;
  if (const std::optional<SceneGraph> there = ProjectStore::previewGraph(destination))
    lost = titlesOnlyInFile(*there, session_->graph());
  if (lost && lost->empty()) {
    write();
    return;
  }
  Dialogs::Alert alert = writingOverAlert(destination.filename().string(), lost);
  alert.belongsTo = session_.get();
  dialogs_.alert(sheetWindow(), alert, [write = std::move(write)](int button) {
    if (button == 0) write();
  });
}

void ProjectController::writeGoneFile(const fs::path& destination) {
  const fs::path staging = stagingPath(destination);
  // A title waiting in its editor is part of what the canvas shows: it goes into the new file,
  // never once more into the old one as the canvas leaves it.
  CanvasView* canvas = windowController_ ? &windowController_->canvas() : nullptr;
  const std::optional<CanvasView::TypedText> typed = canvas ? canvas->takeTypedText() : std::nullopt;
  const bool saved = attempt(*this, true, [&] {
    session_->store().copy(staging);
    placeCopy(staging, destination);
  });
  ProjectStore::removeFiles(staging);
  if (saved && open(destination, true)) {
    if (typed) windowController_->canvas().storeTypedText(*typed);
  } else if (typed && windowController_) {
    windowController_->canvas().resumeTyping(*typed);
  }
}

// The canvas is copied, not moved: a copy made through SQLite carries every commit, including
// those another connection left in the write-ahead log, and an empty canvas survives the close.
// The copy is checked before it replaces anything, and the old files go only once it is in place.
void ProjectController::saveCanvas(const fs::path& old, const fs::path& destination) {
  closeCurrent(false);
  const bool sameFile = resolvedPath(old) == resolvedPath(destination);
  const fs::path staging = stagingPath(destination);
  const bool saved = attempt(*this, true, [&] {
    {
      ProjectStore source = ProjectStore::open(old);
      source.copy(staging);
      source.close();
    }
    placeCopy(staging, destination);
  });
  ProjectStore::removeFiles(staging);
  if (!saved) {
    std::error_code error;
    if (fs::exists(old, error)) open(old, false);
    else if (fs::exists(destination, error)) open(destination, false);
    return;
  }
  if (!sameFile) UntitledCanvases::discard(old);
  if (const auto preferences = ProjectDirectory::defaults())
    preferences->set(lastSaveDirectoryKey, standardizedPath(destination).parent_path().string());
  open(destination, true);
}

void ProjectController::showStartWindow() {
  StartWindowController& window = start();
  window.rebuild();
  showWindow(window.window());
}

void ProjectController::showConnectAssistants() {
  ConnectAssistantsController& controller = assistants();
  controller.rebuild();
  QWidget* window = controller.window();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
  }
  showWindow(window);
}

void ProjectController::fillOpenRecent(QMenu& menu) {
  menu.clear();
  const std::vector<fs::path> paths = RecentDocuments::paths();
  QFileIconProvider icons;
  for (const fs::path& path : paths) {
    const QString file = qtext(path.string());
    QAction* item = menu.addAction(icons.icon(QFileInfo(file)), plainActionText(qtext(path.filename().string())));
    item->setToolTip(Qt::convertFromPlainText(file));
    connect(item, &QAction::triggered, this, [self = QPointer(this), path] {
      if (self) self->open(path, true);
    });
  }
  if (!paths.empty()) menu.addSeparator();
  QAction* clear = menu.addAction("Clear Menu");
  clear->setEnabled(!paths.empty());
  connect(clear, &QAction::triggered, this, [self = QPointer(this)] {
    if (self) self->clearRecents();
  });
}

void ProjectController::clearRecents() {
  RecentDocuments::clear();
  changed();
}

void ProjectController::present(const std::exception& error, const std::optional<fs::path>& file) {
  if (const auto* dropped = dynamic_cast<const CommitsDroppedError*>(&error)) {
    dialogs_.alert(sheetWindow(), droppedAlert(*dropped), nullptr);
    return;
  }
  if (tellRefusedAtRemovedLink(error)) return;
  std::optional<fs::path> about = file;
  if (!about && session_) about = session_->url();
  dialogs_.alert(sheetWindow(), {alertText(error, about), {}, {}}, nullptr);
}

Dialogs::Alert ProjectController::droppedAlert(const CommitsDroppedError& error) {
  // The titles that went with the dropped changes, as typed, so that they can be typed again.
  return droppedChangesAlert(error);
}

bool ProjectController::closeBeforeQuitting(std::function<void()> quit) {
  if (HeldInput::holding()) {
    HeldInput::afterward([self = QPointer(this), quit = std::move(quit)] {
      if (self && self->closeBeforeQuitting(quit)) return;
      quit();
    });
    return true;
  }
  quitting_ = true;
  if (!session_ && !closing_.running()) return false;
  droppedAtClose_ = false;
  onDroppedAtCloseAnswered = quit;
  closeAside();
  // The windows go at once; the file is finished behind them.
  if (windowController_) windowController_->window()->hide();
  if (start_) start_->window()->hide();
  closing_.afterward([self = QPointer(this), quit = std::move(quit)] {
    // A close that dropped changes says so first; answering the alert quits.
    if (self && self->droppedAtClose_) return;
    if (self) self->onDroppedAtCloseAnswered = nullptr;
    quit();
  });
  return true;
}

bool ProjectController::respondsTo(MenuAction action) const {
  switch (action) {
    case MenuAction::newCanvas:
    case MenuAction::openProject:
    case MenuAction::openFolder:
    case MenuAction::showStartWindow:
    case MenuAction::saveProject:
    case MenuAction::duplicateCanvas:
    case MenuAction::showConnectAssistants:
    case MenuAction::clearRecents: return true;
    default: return false;
  }
}

MenuItemState ProjectController::validate(MenuAction action, const QVariant&) const {
  const bool recentsEmpty = action == MenuAction::clearRecents ? RecentDocuments::paths().empty() : true;
  // A file deleted on disk is saved anew, as an untitled canvas is.
  return projectMenuItemState(action, session_ != nullptr, isUntitled() || fileGone_, recentsEmpty);
}

void ProjectController::perform(MenuAction action, const QVariant&) {
  switch (action) {
    case MenuAction::newCanvas: newCanvas(); break;
    case MenuAction::openProject: openProject(); break;
    case MenuAction::openFolder: openFolder(); break;
    case MenuAction::showStartWindow: showStartWindow(); break;
    case MenuAction::saveProject: saveProject(); break;
    case MenuAction::duplicateCanvas: duplicateCanvas(); break;
    case MenuAction::showConnectAssistants: showConnectAssistants(); break;
    case MenuAction::clearRecents: clearRecents(); break;
    default: break;
  }
}

// MARK: Private

void ProjectController::offerGitignore(const fs::path& file) {
  const auto root = Workspace::gitRoot(file.parent_path());
  if (!root || !windowController_) return;
  const auto preferences = ProjectDirectory::defaults();
  if (!preferences) return;
  const std::string text = readFileContents(*root / ".gitignore").value_or("");
  std::vector<std::string> asked = preferences->texts(gitignoreAskedKey).value_or(std::vector<std::string>{});
  // Not offered where the write would fail (a folder of another user, a read-only medium); not
  // recorded either, so it is offered once the folder can be written.
  if (!shouldOfferGitignore(text, asked, root->string(), canWriteGitignore_(*root))) return;
  // Recorded before asking: "Not Now" is an answer too, and the offer is made once.
  asked.insert(asked.begin(), root->string());
  preferences->set(gitignoreAskedKey, asked);
  Dialogs::Alert alert{"Keep Quillmere's working files out of git?",
                       gitignoreOfferText(qtext(root->filename().string())),
                       {"Add to .gitignore", "Not Now"}};
  dialogs_.alert(windowController_->window(), alert, [folder = *root](int button) {
    if (button == 0) Workspace::ignoreWorkingFiles(folder);
  });
}

void ProjectController::setMemoryReturn(std::function<void()> giveBack) { returnMemory_ = std::move(giveBack); }

void ProjectController::setGitignoreWriteCheck(std::function<bool(const fs::path&)> check) {
  canWriteGitignore_ = std::move(check);
}

void ProjectController::setClock(PollingClock clock) {
  clock_ = std::move(clock);
  nextFileScan_ = clock_.monotonicNow();
}

// The polling pass: another process's commits reach the canvas within a quarter of a second; the
// file walk, the comments database and the registry of servers are spaced out further.
void ProjectController::tick() {
  // While the connection writes a large change, or the window waits on a version being read, the
  // project is left alone: the next tick looks.
  const bool looks = session_ && !session_->isWriting() && !HeldInput::holding();
  if (looks && !session_->store().database().isFileAtPath() && !followMovedFile()) {
    fileLeftItsPath();
  } else if (looks) {
    // Moved or deleted and now back at its path (a folder renamed back, say): edits reach it again.
    if (fileGone_) showStanding(fileStanding(session_->url(), true, std::nullopt));
    // Writes made through the store outside the session's edits (versions, panels) leave the log too.
    session_->resetLogSoon();
    std::optional<std::int64_t> seen;
    bool caughtUp = false;
    try {
      // The refresh first follows a -wal or -shm deleted or replaced beside the file (git clean, a
      // sync tool). Latest changes it had to drop are told once; a reader keeping them is waited
      // for, tick after tick.
      seen = session_->dataVersionSeen();
      // Through the canvas when it shows this session: it fits the first content of a new canvas.
      caughtUp = windowController_ && windowController_->canvas().session() == session_.get()
                     ? windowController_->canvas().refreshIfChangedElsewhere()
                     : session_->refreshIfChangedElsewhere();
      // Read whole again: whatever damage was told is repaired.
      if (caughtUp) damageTold_ = false;
    } catch (const CommitsDroppedError& error) {
      present(error);
    } catch (const ProjectError& error) {
      // Rows written by another program that do not make a graph: the canvas can neither follow
      // nor change this version. Told once, until the version reads whole again.
      if (error.kind() == ProjectError::Kind::corrupt && !damageTold_) {
        damageTold_ = true;
        tellDamage(error);
      }
    } catch (...) {
      // The next tick tries again.
    }
    // A commit that left the shown version alone (a new version, a suggestion), or one the shown
    // version could not be read after, still changes the lists.
    if (session_ && seen && (caughtUp || session_->dataVersionSeen() != *seen)) {
      versions_.reload();
      changed();  // the menus follow what another process did (Undo's title, say)
    }
  }
  checkAgentActivity();
  if (windowController_) windowController_->canvas().readDisplayPreferences();
  ++ticks_;
  if (!fileScan_ && clock_.monotonicNow() >= nextFileScan_) refreshFiles();
  if (ticks_ % 8 == 0) {
    if (CommentStore* comments = versions_.commentStore()) {
      try {
        if (comments->dataVersion() != versions_.commentsDataVersion) {
          versions_.reloadComments();
          versions_.changed();
        }
      } catch (...) {
        // Read again in two seconds.
      }
    }
    refreshConnectedAgents();
  }
}

void ProjectController::noteDamageTold(const std::exception& error) {
  if (const auto* project = dynamic_cast<const ProjectError*>(&error);
      project && project->kind() == ProjectError::Kind::corrupt)
    damageTold_ = true;
}

void ProjectController::tellDamage(const ProjectError& error) {
  if (!session_) return;
  Dialogs::Alert alert{alertText(error, session_->url()), damagedVersionAdvice(), {}};
  // About this project only: it goes when the window leaves it.
  alert.belongsTo = session_.get();
  dialogs_.alert(sheetWindow(), alert, nullptr);
}

bool ProjectController::followMovedFile() {
  if (isUntitled()) return false;
  const fs::path opened = session_->url();
  Database& database = session_->store().database();
  std::optional<fs::path> now;
  try {
    now = database.currentPath();
  } catch (...) {
  }
  const std::optional<fs::path> followed = movedFileToFollow(opened, now, workspaceRoot(), linkTarget_);
  if (!followed || !database.followFileTo(*followed)) return false;
  const fs::path file = standardizedPath(*followed);
  followedFrom_.push_back(standardizedPath(opened));
  // Told gone while it stood outside (moved out and back in elsewhere): it takes edits again.
  showStanding(fileStanding(file, true, std::nullopt));
  showFileInTitle(file);
  changedByAgent_.erase(file.string());
  changedByAgent_.erase(resolvedPath(file).string());
  if (windowController_) windowController_->setFilesBadge(!changedByAgent_.empty());
  refreshFiles();
  // The server reads which file the window shows; the recent lists name the file where it is.
  if (const auto preferences = ProjectDirectory::defaults())
    ProjectDirectory::noteOpened(file, *preferences, UntitledCanvases::directory());
  RecentDocuments::forget(opened);
  RecentDocuments::note(file);
  changed();
  return true;
}

void ProjectController::fileLeftItsPath() {
  const fs::path file = session_->url();
  // SQLite pairs the -wal at the path with whatever file stands there: what this connection left in
  // it goes into the file it still holds open before anything opens the path again. Until that is
  // done (a reader may hold the log: the session tries again), the file at the path is not opened.
  const bool logLeft = session_->resetLogSoon();
  std::error_code error;
  // Opened through a link that now leads to another file, the file it led to still there: the
  // canvas is that file's, and nothing of it goes into the other. Told, with the way on there.
  std::optional<fs::path> heldAt;
  try {
    heldAt = session_->store().database().currentPath();
  } catch (...) {
  }
  const FileStanding standing = fileStanding(file, false, heldAt, linkTarget_, linkLeadsTo());
  if (standing.linkRetargeted) {
    showStanding(standing);
    return;
  }
  if (logLeft && fs::exists(file, error) && ProjectStore::looksLikeProject(file)) {
    // Another file took its place (a sync tool or git renamed it over): shown as it is now, as after
    // any outside change, with its own camera and panels. The old connection closes first, so that
    // the process never holds two files through one -shm (closing one would drop the other's locks).
    // A title being typed cannot go into the old file any more: it is not written, and says so,
    // and the text stays in an editor on the same node of the new file, or in the alert.
    std::optional<CanvasView::TypedText> typed;
    if (windowController_) typed = windowController_->canvas().takeTypedText();
    closeCurrent(false);
    std::optional<ProjectSession> opened;
    QString failure;
    try {
      opened.emplace(ProjectSession::open(file, std::nullopt, &scheduler_));
    } catch (const std::exception& error) {
      failure = alertText(error, file);
    } catch (...) {
      failure = QStringLiteral("The operation failed.");
    }
    if (!opened) {
      // Nothing is left to show: the window goes, and the failure is told where the person is now
      // (an alert on the closing window would go with it), together with the title being typed.
      if (windowController_) windowController_->window()->close();
      QWidget* shown = start_ && start_->window()->isVisible() ? start_->window() : nullptr;
      Dialogs::Alert alert{failure, {}, {}};
      if (typed) {
        alert.informativeText = QStringLiteral("What you typed was not stored:");
        alert.buttons = {QStringLiteral("Copy Text"), QStringLiteral("OK")};
        alert.typed = typed->text;
      }
      dialogs_.alert(shown, alert, [typedText = typed ? typed->text : QString()](int button) {
        if (button == 0 && !typedText.isEmpty()) QGuiApplication::clipboard()->setText(typedText);
      });
      return;
    }
    install(std::move(*opened));
    if (typed) {
      const bool resumed = windowController_->canvas().resumeTyping(*typed);
      Dialogs::Alert alert{alertText(FileNotAtPathError(file, true)),
                           resumed ? QStringLiteral("What you typed is in its editor again:")
                                   : QStringLiteral("What you typed was not stored:"),
                           {QStringLiteral("Copy Text"), QStringLiteral("OK")}};
      alert.typed = typed->text;
      // Typed on while the alert was up, the text goes on in its editor, or is copied.
      dialogs_.alertHoldingText(windowController_->window(), alert,
                                [self = QPointer(this), resumed, typed = *typed](int button, const QString& completed) {
                                  if (button == 0) QGuiApplication::clipboard()->setText(completed);
                                  if (resumed && self && self->windowController_)
                                    self->windowController_->canvas().completeTyping(typed, completed);
                                });
    }
    return;
  }
  // Deleted (or replaced by something that does not open yet): told once, at once; nothing else on
  // screen changes, so a title being typed stays in its editor. Moved with its folder, the open file
  // can still be found by what the connection holds open: the window names where it is now, not a
  // path that no longer exists.
  showStanding(standing);
  // Deleted, or moved where no name reaches it (another disk): commits the -wal alone held were set
  // aside beside where it was as the log was looked at above. The canvas still shows them.
  if (!standing.movedTo && windowController_) {
    const std::optional<SetAsideLog> log = untoldSetAsideLog(file, std::nullopt, {});
    if (!log) return;
    Dialogs::Alert alert = goneFileLogAlert(*log, file.filename().string());
    alert.belongsTo = session_.get();
    dialogs_.alert(windowController_->window(), alert, nullptr);
    markSetAsideLogTold(log->log);
  }
}

std::optional<fs::path> ProjectController::linkLeadsTo() const {
  if (!session_ || !linkTarget_) return std::nullopt;
  std::error_code error;
  if (!fs::exists(session_->url(), error)) return std::nullopt;
  return linkTargetOf(session_->url());
}

// The same file, reached by the path the removed link led to: opened there, edits reach it again.
void ProjectController::goOnAtLinkTarget() {
  if (!session_ || !fileGone_ || !movedTo_ || !linkTarget_) return;
  const fs::path target = *movedTo_;
  // A title being typed goes on in its editor there.
  std::optional<CanvasView::TypedText> typed;
  if (windowController_) typed = windowController_->canvas().takeTypedText();
  open(target, true);  // a failure is told, and the window stays as it was
  if (typed && windowController_) windowController_->canvas().resumeTyping(*typed);
}

bool ProjectController::tellRefusedAtRemovedLink(const std::exception& error) {
  const auto* gone = dynamic_cast<const FileNotAtPathError*>(&error);
  if (!gone || !session_ || !linkTarget_ || !windowController_) return false;
  // Where the file stands now: the poll may not have looked since the link went or changed.
  std::optional<fs::path> heldAt;
  try {
    heldAt = session_->store().database().currentPath();
  } catch (...) {
  }
  const FileStanding standing = fileStanding(session_->url(), false, heldAt, linkTarget_, linkLeadsTo());
  if (!(standing.linkRemoved || standing.linkRetargeted) || !standing.movedTo) return false;
  const LinkChange change = standing.linkRetargeted ? LinkChange::retargeted : LinkChange::removed;
  Dialogs::Alert alert{linkRemovedRefusal(session_->url().filename().string(), *standing.movedTo, change), {},
                       {goOnAtTitle(*standing.movedTo), QStringLiteral("Cancel")}};
  alert.belongsTo = session_.get();
  dialogs_.alert(sheetWindow(), alert, [self = QPointer(this), standing](int button) {
    if (button != 0 || !self || !self->session_) return;
    self->showStanding(standing);  // told here before the poll told it
    self->goOnAtLinkTarget();
  });
  return true;
}

void ProjectController::showStanding(const FileStanding& standing) {
  if (standing.gone == fileGone_ && standing.movedTo == movedTo_) return;
  fileGone_ = standing.gone;
  movedTo_ = standing.movedTo;
  if (windowController_) {
    showFileInTitle(standing.titled);
    CanvasView& canvas = windowController_->canvas();
    if (standing.notice.isEmpty()) {
      canvas.hideFileNotice();
    } else if ((standing.linkRemoved || standing.linkRetargeted) && standing.movedTo) {
      const LinkChange change = standing.linkRetargeted ? LinkChange::retargeted : LinkChange::removed;
      canvas.showFileNotice(linkRemovedNoticeForms(session_->url().filename().string(), *standing.movedTo, change),
                            Qt::convertFromPlainText(standing.notice, Qt::WhiteSpaceNormal),
                            [self = QPointer(this)] {
                              if (self) self->goOnAtLinkTarget();
                            });
    } else {
      // Said in fewer words beside both panes; the whole text is its tooltip.
      const std::string name = session_->url().filename().string();
      canvas.showFileNotice(fileGoneNoticeForms(name, standing.movedTo),
                            Qt::convertFromPlainText(standing.notice, Qt::WhiteSpaceNormal),
                            [self = QPointer(this)] {
                              if (self) self->saveProject();
                            });
    }
  }
  changed();  // Save becomes Save…, and back
}

void ProjectController::showFileInTitle(const fs::path& shown) {
  const fs::path file = standardizedPath(shown);
  const bool untitled = isUntitled();
  const std::optional<fs::path> root = projectWorkspaceRoot(file, untitled, chosenFolder_, lastProjectRoot_);
  std::string title = projectWindowTitle(file, untitled, displayName(), root);
  if (session_->store().isReadOnly()) title += readOnlyTitleSuffix;
  QMainWindow* window = windowController_->window();
  window->setWindowTitle(plainWindowTitle(qtext(title)));
  window->setWindowFilePath(untitled ? QString() : qtext(file.string()));
}

void ProjectController::checkAgentActivity() {
  const auto preferences = ProjectDirectory::defaults();
  if (!preferences) return;
  std::optional<AgentActivity> activity;
  try {
    activity = ProjectDirectory::activity(*preferences);
  } catch (...) {
    return;  // an unreadable entry counts as absent
  }
  std::optional<fs::path> openFile;
  if (session_) openFile = session_->url();
  const ActivityDecision decision = agentActivityDecision(activity, lastActivityShown_, clock_.now(), openFile,
                                                          [this] { return workspaceRoot(); }, followedFrom_);
  if (decision.handled) lastActivityShown_ = *decision.handled;
  if (decision.dropped && activity) {
    // The canvas drew what went, and took it away on its own: the person is told once.
    Dialogs::Alert alert{droppedAgentChangesText(*activity), {}, {}};
    QStringList titles;
    for (const std::string& title : *decision.dropped)
      titles.push_back(QStringLiteral("\u201C") + QString::fromStdString(title) + QStringLiteral("\u201D"));
    if (!titles.isEmpty()) alert.informativeText = QStringLiteral("The titles they had set: ") + titles.join(", ") + ".";
    dialogs_.alert(sheetWindow(), alert, nullptr);
    return;
  }
  if (!decision.changedFile) return;
  const fs::path file = *decision.changedFile;
  changedByAgent_.insert(file.string());
  if (!windowController_) return;
  windowController_->setFilesBadge(true);
  windowController_->sidebar().reload();
  const std::optional<fs::path> root = workspaceRoot();
  const std::string below = root ? standardizedPath(*root).string() + "/" : std::string();
  activityNotice_ = ActivityNotice{file, !root || !file.string().starts_with(below)};
  windowController_->canvas().showActivity(decision.notice, [self = QPointer(this), file] {
    if (self) self->open(file, true);
  });
}

void ProjectController::refreshFiles() {
  cancelFileScan();
  const std::optional<fs::path> root = workspaceRoot();
  if (!root) {
    show({});
    return;
  }
  const std::uint64_t generation = ++fileScanGeneration_;
  fileScan_ = generation;
  const auto start = clock_.monotonicNow();
  // The walk touches no controller state; its result comes back to the main thread, where a
  // cancelled scan (another generation) or a controller gone drops it.
  (void)QtConcurrent::run(
      [self = QPointer(this), folder = standardizedPath(*root), generation, start] {
        std::vector<fs::path> files = Workspace(folder).files();
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) return;
        QMetaObject::invokeMethod(
            application,
            [self, generation, start, files = std::move(files)] {
              if (!self || self->fileScan_ != generation) return;
              const auto now = self->clock_.monotonicNow();
              self->nextFileScan_ = now + fileScanSpacing(now - start);
              self->fileScan_.reset();
              self->show(files);
            },
            Qt::QueuedConnection);
      });
}

void ProjectController::cancelFileScan() { fileScan_.reset(); }

void ProjectController::show(const std::vector<fs::path>& files) {
  if (files == files_) return;
  files_ = files;
  if (windowController_) windowController_->sidebar().reload();
}

void ProjectController::refreshConnectedAgents() {
  if (!session_) {
    versions_.setConnectedAgents({});
    return;
  }
  const auto preferences = ProjectDirectory::defaults();
  if (!preferences) return;
  std::vector<AgentSession> live;
  try {
    live = AgentSessions::live(*preferences);
  } catch (...) {
    return;  // the registry is read again in two seconds
  }
  versions_.setConnectedAgents(
      connectedAgentNames(live, session_->url(), UntitledCanvases::directory(), currentProcessID()));
}

QWidget* ProjectController::sheetWindow() const {
  if (windowController_ && windowController_->window()->isVisible()) return windowController_->window();
  return nullptr;
}

QWidget* ProjectController::panelWindow(QWidget* asking) const {
  // A panel hangs from the window it was asked from: the start window's own stays on it, and the
  // canvas window behind does not jump in front.
  if (asking && asking->isVisible()) return asking;
  QWidget* start = start_ ? start_->window() : nullptr;
  if (start && start->isVisible() && start->isActiveWindow()) return start;
  if (QWidget* window = sheetWindow()) return window;
  if (start && start->isVisible()) return start;
  return nullptr;
}

void ProjectController::showWindow(QWidget* window) {
  if (window->isMinimized()) window->showNormal();
  window->show();
  window->raise();
  window->activateWindow();
}

void ProjectController::changed() {
  if (onStateChange) onStateChange();
}

}  // namespace quillmere
