// Versions/: the versions controller and its parts, version texts, title button, compare pane.
//
// The versions controller: bound to the open session and the canvas window while a project is open,
// it lists the project's versions and suggestions, remembers which of them the user has seen, and
// after every change brings the version button, the breadcrumb, the suggestion pill's counts and its
// observers up to date. It is the Version menu's target (its rows, its validation, stepping) and
// carries out the version commands: show, copy, blank, rename and delete, asking through Dialogs.
// Comparisons live in VersionsControllerCompare.cpp; placing, accepting and dismissing suggestions
// in VersionsControllerSuggestions.cpp.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "Agent/Tools/SuggestionLibrary.hpp"
#include "Model/Identifiers.hpp"
#include "Model/ProjectMetadata.hpp"
#include "Platform/Geometry.hpp"
#include "Shared/Commands.hpp"
#include "Store/CommentStore.hpp"
#include "Store/SuggestionStore.hpp"
#include "Versions/VersionsWindow.hpp"
#include "Versions/VersionTexts.hpp"
#include "Versions/VersionTitleButton.hpp"

class QMenu;

namespace quillmere {

class Dialogs;
class ProjectSession;
class ProjectStore;
class SceneGraph;

/// Whether a Version menu item is enabled: nothing without a session; delete with more than one
/// version; previous and next unless the shown version is at that end; close split while comparing;
/// everything else always.
bool versionItemEnabled(MenuAction action, bool hasSession, const std::vector<Version>& versions,
                        const std::optional<VersionID>& shown, bool comparing);

class VersionsController : public QObject, public MenuResponder {
  Q_OBJECT
 public:
  explicit VersionsController(QObject* parent = nullptr);
  ~VersionsController() override;

  /// Binds the open session and the window that shows it, lists its versions and counts every one
  /// of them as seen.
  void attach(ProjectSession& session, VersionsWindow& window);
  /// Ends a comparison and unbinds them; no versions are listed or seen afterwards.
  void detach();
  /// Re-reads the bound session's versions and suggestions (a read failure lists none), counts them
  /// as seen while the sidebar lists the versions or the inspector shows, then runs changed().
  /// Nothing without a session.
  void reload();
  /// reload() for a menu about to open: the lists are read at once for its rows, while changed()
  /// waits for the event loop, so nothing else is rebuilt inside the menu's own code.
  void reloadForMenu();

  /// Asks the user through these (the project controller's); nothing is asked without them.
  Dialogs* dialogs = nullptr;
  /// Closes the project: deleting the shown version left nothing to show.
  std::function<void()> onCloseProject;
  /// The error sound of stepping past either end.
  std::function<void()> beep;

  // comments (shared with the tab) ---- (VersionsControllerComments.cpp; projectID is below)
  /// The comments database once opened; null until then and while opening fails.
  CommentStore* commentStore() const { return commentStore_.get(); }
  /// Every comment of the open project (drafts, posted, read), newest written first.
  std::vector<Comment> comments;
  /// The comments database's data version at the last reloadComments(); -1 when unread.
  std::int64_t commentsDataVersion = -1;
  /// Re-reads the project's comments (none when that fails) and the database's data version (-1
  /// when that fails). Without a project id or database the list empties and the version stays.
  void reloadComments();
  /// The drafts among `comments`, newest first.
  std::vector<Comment> draftComments() const;
  /// Adds a draft with the trimmed text on the node (none: on the canvas, at the pending pin's
  /// point), then reloads and runs changed(). Blank text does nothing and returns false. Without a
  /// session, a project id or the database, and when the insert fails, the failure goes to onError
  /// and false is returned; the pending pin goes only once the draft is stored.
  bool addComment(const QString& text, std::optional<NodeID> node);
  /// Replaces a draft's body with the trimmed one (blank does nothing at all); failures are
  /// ignored; then reloads and runs changed().
  void editComment(const QString& id, const QString& body);
  /// Brings the comment into view: switches to its version when that still exists, then reveals
  /// its point (a 30-point square) or its node.
  void revealComment(const Comment& comment);
  // ---- end of comments
  /// The assistants connected to the open file; a different list goes to the canvas view.
  const std::vector<QString>& connectedAgents() const { return connectedAgents_; }
  void setConnectedAgents(const std::vector<QString>& names);
  /// The open project's versions, ascending by number; empty without a project.
  std::vector<Version> versions;
  /// The versions the user has seen since the project was attached.
  std::set<VersionID> seen;
  /// Counts every listed version as seen; runs changed() only when that added one.
  void markSeen();
  /// Switches the canvas to the version (its camera saved first) and counts it as seen; nothing for
  /// the shown version or without a session and window. A failed switch is shown as an alert. A
  /// version of loadApartFrom nodes or more is read and indexed on a thread of its own while the
  /// canvas waits (isAwaitingVersion) and the window names it as shown, holding the input
  /// (HeldInput), which acts on it once the switch to it is made; asking for another version
  /// meanwhile drops the read under way, and the shown one stays.
  virtual void show(const VersionID& version);
  /// How many nodes make a version worth reading apart: below, a round trip to another thread
  /// costs more than the read, and the switch is made at once.
  std::int64_t loadApartFrom = 5000;
  /// The session keeps the version left by a switch for a return only below this many nodes
  /// (some 15 MB of graph): a larger one is read again apart rather than held beside the version
  /// shown.
  static constexpr std::size_t keepLeftBelow = 20'000;
  /// The version being read for the canvas, if any.
  const std::optional<VersionID>& loadingVersion() const { return loading_; }
  /// The version the window names as shown: the one being read while it is read (the canvas still
  /// draws the one left), else the session's; none without a session.
  std::optional<VersionID> shownVersion() const;
  /// Called on the reading thread before a version is read apart (tests): what it does happens
  /// while the window waits for the read.
  std::function<void()> beforeReading;
  /// Waits until the reading thread is idle; what it read may still wait to be taken in.
  void waitForLoads();
  /// Forks the version into a new one made by the user now, and shows it. A failure is an alert.
  void copy(const VersionID& from);
  /// "Copy" of the Version menu: copies the shown version.
  void copyVersion();
  /// Asks for a new name of the listed version ("Rename v3"); an empty one means none.
  void rename(const VersionID& version);
  /// Deletes the listed version after the user confirms; a version with copies is refused first.
  /// Deleting the shown one moves the canvas to the version the store made current.
  void deleteVersion(const VersionID& version);
  /// Shows the version `offset` places before or after the shown one; beeps past either end.
  void step(int offset);
  /// The versions depth first, copies after their origin.
  std::vector<LineageRow> lineage() const { return versionLineage(versions); }
  /// Opens the sidebar on the versions (the title button and the breadcrumb).
  void revealVersions();
  /// Shows the version beside the shown one (VersionsControllerCompare.cpp); nothing for the
  /// shown version.
  void compare(const VersionID& with);
  /// A new blank version made by the user now, shown. A failure is an alert.
  void newBlankVersion();

  /// The session it works on; null while no project is attached.
  ProjectSession* session() const { return session_; }
  /// The graph the canvas shows (while a large change is written, the one it makes); null while no
  /// project is attached.
  const SceneGraph* shownGraph() const;
  /// Refreshes the window's displays of this controller's state, then runs the observers.
  void changed();
  /// Run, in the order added, at the end of every changed().
  std::vector<std::function<void()>> observers;
  /// Run, in the order added, as the project is detached: the menus, pop-ups and dialogs opened on
  /// it close (its alerts and prompts asked through `dialogs` close by themselves).
  std::vector<std::function<void()>> onLeave;

  /// Shows a failure of a version command to the user (the project controller's alert).
  std::function<void(const std::exception&)> onError;

  /// Set by the window: whether the sidebar lists the versions, and whether the inspector shows.
  std::function<bool()> isShowingVersions;
  std::function<bool()> isShowingSuggestions;

  /// The default base name of an exported image: "roadmap-q3-final-v4"; "Quillmere" without a
  /// project or a shown version.
  QString exportName() const;
  /// The shown version, when listed.
  std::optional<Version> current() const;
  /// The number of a listed version.
  std::optional<std::int64_t> number(const VersionID& version) const;
  /// "v3 pricing".
  static QString label(const Version& version) { return versionLabel(version); }

  /// The project's suggestions of every status, ascending by number; empty without a project.
  std::vector<Suggestion> suggestions;
  /// The suggestions the user has seen since the project was attached.
  std::set<std::string> seenSuggestions;
  /// The open project's "project_id"; none when it has none.
  std::optional<std::string> projectID;

  /// The version button; it joins the window's menu-bar corner when a project is attached.
  VersionTitleButton* titleButton() const { return titleButton_; }
  /// Marks the version rows of the Version menu.
  static constexpr int menuListTag = 7001;
  /// Replaces the menu's version rows (tag 7001) with one per version of the lineage, each time it
  /// opens; the shown version's row is checked.
  void watchMenu(QMenu& menu);
  void menuNeedsUpdate(QMenu& menu);
  /// A version row's action: shows the version it carries; anything else does nothing.
  void switchToVersion(const QVariant& representedObject);

  // ---- Comparison (defined in VersionsControllerCompare.cpp) ----
  /// What a comparison shows beside the canvas: a version, or a suggested version by its ref.
  struct CompareTarget {
    std::variant<VersionID, QString> target;
    friend bool operator==(const CompareTarget&, const CompareTarget&) = default;
  };
  std::optional<CompareTarget> comparing;
  /// Shows the suggested version (by its ref) beside the shown one.
  void compareSuggestion(const QString& ref);
  /// Ends a comparison: the pane hides, keeping its last graph; nothing when none is open.
  void stopComparing();
  /// Loads what `comparing` names into the compare pane (or its notice when it is gone); closes
  /// the comparison when the compared version is now the shown one. Run by every change cycle.
  void refreshComparison();
  // ---- End of comparison ----
  // ---- Suggestions: placing, accepting, dismissing (VersionsControllerSuggestions.cpp) ----
  /// Every suggestion of the open project, ascending by number; none without a session or when
  /// the read fails. While a large change is written, those last read.
  std::vector<Suggestion> readSuggestions() const;
  /// Places a node suggestion as one undoable edit of the shown version: under `under`; else,
  /// without `at`, under the node bearing its parent handle while one does; else at `at` (or
  /// wherever automatic placement puts a new root). Selects and reveals what it made, then
  /// reloads. A refusal or failure is an alert; an unknown ref does nothing.
  virtual void placeSuggestion(const QString& ref, std::optional<NodeID> under, std::optional<Point> at);
  /// Makes a suggested version a new version, counted as seen. A comparison with that suggestion
  /// goes on as one with the new version; otherwise the canvas shows it. A failure is an alert.
  virtual void acceptVersionSuggestion(const QString& ref);
  /// Dismisses a suggestion (a failure is an alert), then reloads; nothing without a session.
  void dismissSuggestion(const QString& ref);
  // ---- end of suggestions ----
  /// Whether new suggestions of the kind wait unseen.
  bool hasUnseenSuggestions(SuggestionKind kind) const;

  std::optional<QString> selectedCommentID;
  bool isCommentFocused = false;

  // What the stand-in remembers, for its callers' tests.
  int changeCount() const { return changeCount_; }
  int reloadCount() const { return reloadCount_; }

  /// The versions to compare with ("Open in Split").
  QMenu* compareMenu() const { return compareMenu_.get(); }

  bool respondsTo(MenuAction action) const override;
  MenuItemState validate(MenuAction action, const QVariant& representedObject) const override;
  void perform(MenuAction action, const QVariant& representedObject) override;

 private:
  /// Runs a command; a failure goes to onError and makes it return false.
  bool attempt(const std::function<void()>& body);
  /// Counts the version as seen and shows it (after a copy or a new blank version), then asks for
  /// its name.
  void showNew(const VersionID& version);
  /// The comments database, opened (and purged of expired comments) on first need; null while
  /// opening fails, and each later call tries again.
  CommentStore* openComments();
  /// The pins and selected comment of the version on screen, given to the canvas by changed().
  void syncCommentPins();
  /// Commits the label being edited and saves the camera, before the canvas leaves its version;
  /// false, saving nothing, when the edit was refused and its text waits in the editor.
  bool saveCanvas();
  /// Makes a version through the store with `make`, the camera left saved with it, and shows it.
  void makeAndShow(const std::function<VersionID(ProjectStore&)>& make);
  void askName(const VersionID& version, const QString& title, const QString& message, const QString& confirm,
               const QString& cancel);
  void deleteConfirmed(const VersionID& version);
  /// After the shown version was deleted: the version the store made current, else the first one
  /// left; with none left, the project closes.
  void leaveDeletedVersion();
  void updateTitle();
  void updateBreadcrumb();
  void updateSuggestionCounts();
  void present(const std::exception& error);
  /// The reading half of reload(); true when there is a session to read.
  bool readLists();

  // ---- Comparison (defined in VersionsControllerCompare.cpp) ----
  /// Fills the "Open in Split" menu as it opens: the versions in lineage order.
  void buildCompareMenu();
  /// A compare menu row: compares with the version its data names; anything else does nothing.
  void compareMenuItem(const QVariant& representedObject);
  /// Empties the pane and shows the message in it.
  void showGone(const QString& message);
  /// The header the pane last showed, and for which target: a target gone later is named by it.
  std::optional<std::pair<CompareTarget, QStringList>> describedTarget_;
  // ---- End of comparison ----

  // ---- Versions read apart ----
  struct Loaded;
  /// Reads the version (or takes the one the session kept) and indexes it on the loader's thread;
  /// `tries` counts the reads found stale before.
  void startLoad(const VersionID& version, int tries);
  /// On this thread: switches to what was read, when it is still wanted and its rows still stand;
  /// rows changed since are read again, and a read that cannot be vouched for (or failed) gives way
  /// to the session's own.
  void land(std::uint64_t generation, const std::shared_ptr<Loaded>& loaded);
  /// Switches the session to the version (to the graph `loaded` read apart, when given), saving the
  /// camera left with it: whether the read was taken; none after a failure (presented).
  std::optional<bool> switchLeaving(const VersionID& version, Loaded* loaded = nullptr);
  /// Drops the read under way: its result is thrown away when it lands, and the input held for it
  /// is let go.
  void cancelLoad();
  /// Lets go of the input held for a read.
  void releaseInput();
  /// Whether the version is read apart (see loadApartFrom).
  bool readsApart(const VersionID& version) const;
  /// After the session switched: the canvas shows the version, counted as seen.
  void finishShow(const VersionID& version);
  /// The thread that reads versions and frees what the canvas held of the one left, in turn.
  QThreadPool& loader();
  std::unique_ptr<QThreadPool> loader_;  // made on first use, one thread
  std::uint64_t loadGeneration_ = 0;     // moves with every read started or dropped
  std::optional<VersionID> loading_;
  int loadTries_ = 0;
  bool holdsInput_ = false;  // the window's input is held for the read under way

  ProjectSession* session_ = nullptr;
  /// Bumped whenever a session is bound or unbound: an answer asked about one binding acts on
  /// nothing in a later one, even when a new session took the old one's place in memory.
  std::uint64_t binding_ = 0;
  std::unique_ptr<CommentStore> commentStore_;
  std::optional<std::string> commentsOpenError_;  // why the last opening failed
  VersionsWindowLink window_;
  std::unique_ptr<QMenu> compareMenu_;
  QPointer<VersionTitleButton> titleButton_;
  std::vector<QString> connectedAgents_;
  int changeCount_ = 0;
  int reloadCount_ = 0;
  bool changePending_ = false;
};

}  // namespace quillmere
