// The application-wide owner of the open project. It holds at most one open ProjectSession:
// opening anything first closes what was open, and every way of opening ends in one install step.
// It owns the canvas window (made with the first project and reused), the versions controller, the
// polling timer, and, made on first use, the start window and the connect-assistants window. It
// carries out the File menu (new canvas, open, open folder, open recent, show start window, save,
// duplicate), the files other programs ask the application to open, and is the one place that turns
// a failure into an alert.
//
// A project is named (a .qmere file anywhere) or untitled (a file directly in the untitled folder,
// its friendly name inside it). They differ in the window title, the recent lists, Save, the offer
// to keep the working files out of git, and what closing does with an empty canvas.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Application/ClosingAside.hpp"
#include "Application/FileStanding.hpp"
#include "Application/MenuBar.hpp"
#include "Application/ProjectPolling.hpp"
#include "Canvas/Breadcrumb.hpp"
#include "Platform/Process.hpp"
#include "Start/StartWindowController.hpp"
#include "Store/Database.hpp"
#include "Store/LogKeeper.hpp"
#include "System/Dialogs.hpp"
#include "System/QtTaskScheduler.hpp"
#include "Versions/VersionsController.hpp"
#include "Window/FilesSource.hpp"

class QMainWindow;
class QMenu;
class QWidget;

namespace quillmere {

class CanvasWindowController;
class ConnectAssistantsController;
class Dialogs;
class ProjectError;
class ProjectSession;

// MARK: - Decisions, as plain functions

/// The window title: "<root> — <path below root>" for a named file under its workspace root (the
/// file's name when it is not below it), the file's name without a root, "<name> — not saved" for
/// an untitled canvas.
std::string projectWindowTitle(const std::filesystem::path& file, bool untitled, const std::string& displayName,
                               const std::optional<std::filesystem::path>& workspaceRoot);

/// The folder whose files the sidebar lists and whose name heads the title. Nothing open: the
/// chosen folder. An untitled canvas: the chosen folder, else the last project's root. A named
/// file: the chosen folder when the file lies below it, else the git root above the file, else
/// the file's folder.
std::optional<std::filesystem::path> projectWorkspaceRoot(const std::optional<std::filesystem::path>& openFile,
                                                          bool untitled,
                                                          const std::optional<std::filesystem::path>& chosenFolder,
                                                          const std::optional<std::filesystem::path>& lastProjectRoot);

/// Where "New File" starts: an untitled canvas's workspace root, else the projects folder; a named
/// file's folder; with nothing open the workspace root, else the projects folder.
std::filesystem::path newFileFolder(const std::optional<std::filesystem::path>& openFile, bool untitled,
                                    const std::optional<std::filesystem::path>& workspaceRoot,
                                    const std::filesystem::path& projectsFolder);

/// Where saving an untitled canvas starts: the last folder saved to, else the last project's root,
/// else the projects folder.
std::filesystem::path saveCanvasFolder(const std::optional<std::filesystem::path>& lastSaveDirectory,
                                       const std::optional<std::filesystem::path>& lastProjectRoot,
                                       const std::filesystem::path& projectsFolder);

/// Whether to offer adding the working files to the repository's .gitignore: not when it already
/// mentions "qmere-wal", not when the application cannot write it (`writable` false), and only once
/// per repository (`asked` holds the roots asked before).
bool shouldOfferGitignore(const std::string& gitignoreText, const std::vector<std::string>& asked,
                          const std::string& rootPath, bool writable);
/// Whether this user can write the .gitignore of the repository at `root`: the folder takes a new
/// file (the ignore file is written beside and renamed into place), and an ignore file already there
/// is not read-only.
bool canWriteGitignore(const std::filesystem::path& root);

/// The state of an item the project controller validates.
MenuItemState projectMenuItemState(MenuAction action, bool sessionOpen, bool untitled, bool recentsEmpty);

/// What an alert says for a failure (failureText): the error's localized description; a file-system
/// failure names the file and the system's reason ("“plan.qmere”: No such file or directory."), and
/// SQLite's bare words about a file follow its name and plain words, and damage found in a project
/// file's rows is told about `file`, the project file being read.
QString alertText(const std::exception& error, const std::optional<std::filesystem::path>& file = std::nullopt);

/// What the alert about a shown version whose rows another program damaged adds to the failure
/// text: what still works and what to do.
QString damagedVersionAdvice();

/// "No Quillmere files in “<folder>” yet."
QString noProjectFilesMessage(const QString& folderName);
/// The informative text of the .gitignore offer, naming the repository folder.
QString gitignoreOfferText(const QString& rootName);

class ProjectController : public QObject, public MenuResponder, public FilesSource, public StartActions {
  Q_OBJECT
 public:
  /// The preference naming the folder an untitled canvas was last saved to.
  static constexpr char lastSaveDirectoryKey[] = "lastSaveDirectory";
  /// The preference listing the repositories already offered the .gitignore lines.
  static constexpr char gitignoreAskedKey[] = "gitignoreAsked";

  /// `dialogs` must outlive the controller.
  explicit ProjectController(Dialogs& dialogs, QObject* parent = nullptr);
  ~ProjectController() override;

  // MARK: State

  ProjectSession* session() const override { return session_.get(); }
  /// Null until the first project opens.
  CanvasWindowController* windowController() const { return windowController_.get(); }
  VersionsController& versions() { return versions_; }
  /// The seam every alert and panel of the application goes through.
  Dialogs& dialogs() const override { return dialogs_; }
  /// Made on first use.
  StartWindowController& start();
  ConnectAssistantsController& assistants();
  /// Whether the open file is an untitled canvas; false with nothing open.
  bool isUntitled() const;
  std::optional<std::filesystem::path> workspaceRoot() const;
  /// The open canvas's friendly name, else the file's name without its extension.
  std::string displayName() const;
  /// Whether the open file was deleted on disk (noticed by the polling); Save then writes the canvas
  /// to a file again.
  bool isFileGone() const { return fileGone_; }
  /// Whether the polling timer runs (exactly while a project is open).
  bool isPolling() const { return reloadTimer_.isActive(); }
  /// Whether a scan of the workspace's project files runs.
  bool isScanningFiles() const { return fileScan_.has_value(); }
  /// Replaces the clocks the polling reads (tests step them); the next file scan is due at once.
  void setClock(PollingClock clock);
  /// Replaces what gives the memory a closed canvas freed back to the system (returnFreeMemory,
  /// called on the closing thread once the canvas is freed), so that tests can see when it runs and
  /// what is freed by then.
  void setMemoryReturn(std::function<void()> giveBack);
  /// Replaces the test of whether a repository's .gitignore can be written (canWriteGitignore).
  void setGitignoreWriteCheck(std::function<bool(const std::filesystem::path&)> check);

  // MARK: Opening and closing

  bool open(const std::filesystem::path& url, bool reportErrors) override;
  /// Closes the open project: its panels are stored, its session closed, an empty untitled canvas
  /// discarded and the shared open-project entries removed. Returns once all of it is done.
  void closeCurrent() override;
  /// Closes the open project as closeCurrent does, but the session's end (its truncating
  /// checkpoint, the freeing of its canvas, the discarding of an empty untitled canvas) runs on a
  /// thread of its own: the window's thread goes on at once. What needs the file after it (opening
  /// it again, the application's end) waits for it.
  void closeAside();
  /// Whether a project's session is still being closed aside.
  bool isClosing() const { return closing_.running(); }
  bool isClosing(const std::filesystem::path& file) const override { return closing_.isClosing(file); }
  void afterClosing(std::function<void()> action) override { closing_.afterward(std::move(action)); }
  void writeAside(std::function<void()> write) override { closing_.write(std::move(write)); }
  /// The closes run aside, for tests that hold one.
  ClosingAside& closing() { return closing_; }
  /// Closes the open project and waits for every close run aside: the application ends.
  void finishClosing();
  /// Closes the open project, then its canvas window when shown (which shows the start window).
  void closeCurrentWithWindow() override;
  void newFile() override;
  FilesListing listing() const override;

  // MARK: Menu actions

  void newCanvas() override;
  /// Asks for a project file and opens it. The panel starts in the projects folder (made when
  /// missing) and hangs from `asking` when that window is visible (the start window's buttons).
  void openProject(QWidget* asking = nullptr) override;
  /// Asks for a folder, from the projects folder, and opens its first project file.
  void openFolder(QWidget* asking = nullptr) override;
  void duplicateCanvas();
  /// A named file: saves the camera and checkpoints. An untitled canvas: asks where, then gives it
  /// a file of its own there.
  void saveProject();
  void showStartWindow();
  void showConnectAssistants() override;
  /// Fills the "Open Recent" menu from the application's recent files.
  void fillOpenRecent(QMenu& menu);
  void clearRecents();

  /// Shows an alert with the error's localized description: a sheet on the canvas window when it
  /// is visible, else an application-modal dialog. Damage found in a project file is told about
  /// `file`, else about the open file.
  void present(const std::exception& error, const std::optional<std::filesystem::path>& file = std::nullopt);
  /// Closes the open project (aside) before the application quits; no start window is shown from
  /// now on. True when `quit` runs later: once every close ended, and, when one dropped changes it
  /// could not keep and says so, once that alert is answered. False, with `quit` not run, when
  /// nothing is open or closing: the caller quits at once.
  bool closeBeforeQuitting(std::function<void()> quit);
  /// Whether the application is ending (closeBeforeQuitting was called).
  bool isQuitting() const { return quitting_; }

  bool respondsTo(MenuAction action) const override;
  MenuItemState validate(MenuAction action, const QVariant& representedObject) const override;
  void perform(MenuAction action, const QVariant& representedObject) override;

  /// Called after anything the menus show changed (a project opened or closed).
  std::function<void()> onStateChange;
  /// Called for each window the controller makes, so it gets the menu bar.
  std::function<void(QMainWindow& window, MenuResponder* controller)> onWindowCreated;

 private:
  void install(ProjectSession&& session);
  /// Closes the open project; `wait` false leaves the session's end to the closing thread.
  void closeCurrent(bool discardEmptyCanvas, bool wait = true);
  /// On this thread, once a session closed aside ended.
  void closed(const ClosingAside::Closed& closed);
  bool quitting_ = false;
  /// The alert for changes that could not be kept, with the titles they had set.
  static Dialogs::Alert droppedAlert(const CommitsDroppedError& error);
  bool droppedAtClose_ = false;
  std::function<void()> onDroppedAtCloseAnswered;
  void makeWindowController();
  /// Creates a project at `url` (closing the open one first when it is that file) and opens it.
  void createProject(const std::filesystem::path& url);
  /// Gives the untitled canvas at `old` a file of its own at `destination`.
  void saveCanvas(const std::filesystem::path& old, const std::filesystem::path& destination);
  /// Asks where, then writes the canvas of the deleted open file to a file of its own there.
  void saveGoneFile();
  /// Writes the canvas of the deleted open file to `destination` and opens it there.
  void writeGoneFile(const std::filesystem::path& destination);
  /// Runs `write` at once, or once the person agreed to lose what the project at `destination`
  /// holds that the canvas does not (said by its titles); nothing when they cancel.
  void confirmWritingOver(const std::filesystem::path& destination, std::function<void()> write);
  void offerGitignore(const std::filesystem::path& file);
  /// Tells, once, of a -wal file set aside beside the open project (it held another file's changes).
  void tellSetAsideLog();
  void tick();
  /// The open file renamed or moved to a place inside the workspace root (git mv, a renamed folder
  /// of the repository): the session follows it there, and the title, the sidebar and the shared
  /// record of what the window shows name it where it is now. False when it is not followed.
  bool followMovedFile();
  /// The file at the open file's path is no longer the one opened: a project that took its place is
  /// opened; a deleted or moved file is told once in the window (again when it moves on), and so is a
  /// link it was opened through that leads to another file now.
  void fileLeftItsPath();
  /// Opens the file the removed or changed link led to, where the open file still is, carrying a
  /// title being typed over.
  void goOnAtLinkTarget();
  /// Tells a change refused because the file left its path, when only the link it was opened
  /// through went or leads to another file now: the alert names the link and the file it led to,
  /// and offers to go on there.
  /// False, telling nothing, for any other failure.
  bool tellRefusedAtRemovedLink(const std::exception& error);
  // Where the link the open file was opened through leads now: none when it was not opened through
  // one, or the link went.
  std::optional<std::filesystem::path> linkLeadsTo() const;
  /// Tells, in an alert about this project, that the shown version's rows cannot be read.
  /// A refusal of an edit on the canvas that told the shown version's damage.
  void noteDamageTold(const std::exception& error);
  void tellDamage(const ProjectError& error);
  /// Shows in the title and the notice where the open file stands, when that changed.
  void showStanding(const FileStanding& standing);
  /// The window title and file path naming the open file at `shown`.
  void showFileInTitle(const std::filesystem::path& shown);
  /// Acts on a new write by an assistant to a file other than the open one.
  void checkAgentActivity();
  /// Starts a scan of the workspace's project files off the main thread, cancelling a running one.
  void refreshFiles();
  /// Drops the running scan's result when it arrives.
  void cancelFileScan();
  /// Stores a new file list; the sidebar reloads only when it changed.
  void show(const std::vector<std::filesystem::path>& files);
  void refreshConnectedAgents();
  /// The visible window sheets and panels attach to, or null.
  QWidget* sheetWindow() const;
  /// Where a file panel hangs: `asking` when visible, else the start window when it is active, else
  /// the visible canvas window, else the visible start window.
  QWidget* panelWindow(QWidget* asking = nullptr) const;
  void showWindow(QWidget* window);
  void changed();

  Dialogs& dialogs_;
  // Declared before the session so that they outlive it. The keeper empties the project's log off
  // the main thread, so that no edit waits for its syncs.
  QtTaskScheduler scheduler_;
  LogKeeper logKeeper_;
  // After the keeper and before the session: every close it runs ends before the keeper goes.
  ClosingAside closing_;
  VersionsController versions_;
  std::unique_ptr<ProjectSession> session_;
  bool fileGone_ = false;
  bool damageTold_ = false;  // the shown version's damage was told; cleared once it reads whole
  std::optional<std::filesystem::path> movedTo_;  // where the gone file went with its folder, when known
  std::optional<std::filesystem::path> linkTarget_;  // where the link the file was opened through led
  std::unique_ptr<CanvasWindowController> windowController_;
  QTimer reloadTimer_;
  std::unique_ptr<StartWindowController> start_;
  std::unique_ptr<ConnectAssistantsController> assistants_;
  std::optional<std::filesystem::path> chosenFolder_;
  std::vector<std::filesystem::path> files_;
  std::set<std::string> changedByAgent_;
  // The paths the open project was followed away from, while it stays open.
  std::vector<std::filesystem::path> followedFrom_;
  std::int64_t ticks_ = 0;
  PollingClock clock_;
  std::function<void()> returnMemory_ = returnFreeMemory;
  std::function<bool(const std::filesystem::path&)> canWriteGitignore_ = canWriteGitignore;
  // The generation of the scan that runs; a result of any other generation is dropped.
  std::optional<std::uint64_t> fileScan_;
  std::uint64_t fileScanGeneration_ = 0;
  std::chrono::steady_clock::time_point nextFileScan_ = clock_.monotonicNow();
  // The file of the assistant's notice shown last, and whether its text names the project viewed.
  struct ActivityNotice {
    std::filesystem::path file;
    bool namesViewed = false;
  };
  std::optional<ActivityNotice> activityNotice_;
  // Never cleared: an activity is handled at most once, whatever project is open.
  Date lastActivityShown_{-std::numeric_limits<double>::infinity()};
  std::optional<std::filesystem::path> lastProjectRoot_;
};

}  // namespace quillmere
