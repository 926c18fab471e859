// The session layer: one version of one open project held in memory, and the only way to change
// it. It takes in an open ProjectStore and hands on the version's scene graph, the undo and redo
// titles and a change notification. Every edit, undo and redo is one immediate transaction that
// first re-reads the file's data version and reloads the graph when another process committed, so
// an edit is always checked against what is on disk at that moment; the undo history is the file's,
// shared with every other process. After a change the session empties the write-ahead log at once
// (retrying through its scheduler while a reader holds it), so that the log never outlives the file
// it belongs to when another file is renamed over the path; closing (also on leaving scope) makes a
// truncating checkpoint when the session's connection wrote.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Store/VersionRef.hpp"
#include "Camera.hpp"
#include "Model/DrawOrder.hpp"
#include "Model/Graph.hpp"
#include "Operations/Transaction.hpp"
#include "Placement/PlacementIndex.hpp"
#include "Session/DroppedHandles.hpp"
#include "Session/TaskScheduler.hpp"
#include "Store/ProjectStore.hpp"

namespace quillmere {

class ProjectSession {
 public:
  /// Hands out the session's next node handle and counts up; never refreshes.
  using HandleAllocator = std::function<NodeHandle()>;
  /// Builds the transaction of an edit from the graph as it is on disk now.
  using Builder = std::function<Transaction(const SceneGraph& graph, const HandleAllocator& allocateHandle)>;
  /// Runs `write` to its end, on whatever thread, and returns only then, passing on its failure.
  using WriteRunner = std::function<void(const std::function<void()>& write)>;

  /// How many operations make a step large: its write goes through writeLargeStep.
  static constexpr std::size_t largeStepOperations = 1000;

  /// How long after a log reset that a reader or writer prevented the session tries again.
  static constexpr std::chrono::milliseconds logResetRetryDelay{250};

  /// Holds `version` (absent: the project's current version) of the store. The data version, the
  /// graph, the handle counter and the undo and redo titles are read in one snapshot, data version
  /// first, so a commit made meanwhile by another process is noticed by the next refresh. On
  /// failure the store is left to the caller untouched (not moved from, not closed):
  /// ProjectError::corrupt ("no current version", "missing version <uuid>", damaged rows) or
  /// SQLiteError. `scheduler` (may be null: no delayed checkpoints) must outlive the session.
  explicit ProjectSession(ProjectStore&& store, std::optional<VersionID> version = std::nullopt,
                          TaskScheduler* scheduler = nullptr);
  /// Opens the file and a session on the referenced version (absent: the current one). The
  /// failures of ProjectStore::open pass on; a reference naming no version is
  /// ProjectError::unknownReference; after the store opened, any failure closes it first.
  static ProjectSession open(const std::filesystem::path& url, std::optional<VersionRef> ref = std::nullopt,
                             TaskScheduler* scheduler = nullptr);
  /// Creates a new project file (replacing any there) and a session on its version 1.
  static ProjectSession create(const std::filesystem::path& url, TaskScheduler* scheduler = nullptr);

  /// Closes, with the truncating checkpoint when the connection wrote.
  ~ProjectSession();
  ProjectSession(ProjectSession&& other) noexcept;
  /// Closes this session first, then takes over the other one.
  ProjectSession& operator=(ProjectSession&& other) noexcept;
  ProjectSession(const ProjectSession&) = delete;
  ProjectSession& operator=(const ProjectSession&) = delete;

  ProjectStore& store() { return store_; }
  const VersionID& versionID() const { return versionID_; }
  /// The version's canvas as last loaded or changed.
  const SceneGraph& graph() const { return graph_; }
  /// The draw order of graph(), kept between changes: after an edit only what the edit changed is
  /// re-ranked; after a reload it is sorted afresh when next asked for.
  const DrawOrder& drawOrder();
  /// Takes a draw order built elsewhere (another thread ranked a copy of graph() as it was) when none
  /// is kept yet: the next drawOrder() then re-ranks only what changed since.
  void adoptDrawOrder(DrawOrder&& order);
  /// What placement knows of graph(), kept between changes like the draw order: after an edit only
  /// what the edit changed is indexed again; after a reload it is built afresh when next asked for.
  const Placement::Index& placementIndex();
  /// The title of what undo() would revert, and of what redo() would apply again.
  const std::optional<std::string>& undoLabel() const { return undoLabel_; }
  const std::optional<std::string>& redoLabel() const { return redoLabel_; }
  bool canUndo() const { return undoLabel_.has_value(); }
  bool canRedo() const { return redoLabel_.has_value(); }
  const std::filesystem::path& url() const { return store_.url(); }

  /// Called after the graph or the titles changed (also from inside an edit's transaction when
  /// the edit first reloads another process's commit).
  std::function<void()> onChange;
  /// The version left by a switch is kept only while its graph has fewer nodes than this: a larger
  /// one is read again on a return rather than held beside the version shown.
  std::size_t keepsLeftBelow = std::numeric_limits<std::size_t>::max();
  /// Where the write of a step of at least largeStepFrom operations runs: applying it to a copy of
  /// the graph, writing its rows and the COMMIT, the transaction having been begun and the step built
  /// on this thread. While it runs the session must not be used (isWriting()): the graph and its
  /// indexes stay as they were and may be read; polls (refreshIfChangedElsewhere) find nothing; any
  /// other change fails with std::logic_error. Then this thread takes in the new graph. Absent:
  /// every step is written on the calling thread.
  WriteRunner writeLargeStep;
  std::size_t largeStepFrom = largeStepOperations;
  /// Called where a large step's write runs (off this thread), with the graph the step makes, before
  /// its rows are written: the very graph the session holds once the write succeeded (a failed write
  /// leaves the graph as it was). It must not use the session.
  std::function<void(const SceneGraph& next)> onWritingGraph;
  /// Whether a write runs through writeLargeStep or writeFlushing now.
  bool isWriting() const { return writing_; }
  /// Where the first commit after the log was emptied runs (a switch's version shown and camera
  /// left, a version made, an edit smaller than a large step, a camera saved): it writes the log's
  /// new header and waits for the disk to flush it. The session is not used meanwhile, as for
  /// writeLargeStep, and onWritingGraph is not called. Absent: on the calling thread.
  WriteRunner writeFlushing;

  /// Cancels the pending checkpoint and closes the store, with a truncating checkpoint when the
  /// connection wrote (its failure, for example while another process reads, is ignored: the next
  /// close truncates).
  /// Every later call that touches the file fails with SQLiteError 21 "database is closed".
  void close() noexcept;
  /// close(), then CommitsDroppedError (with the titles the dropped commits had set, when the
  /// graph shows them) when commits that only a -wal no longer at the path held could not be kept.
  void closeTellingDropped();
  /// Cancels the pending log reset and schedules nothing more: on the scheduler's thread, before
  /// the session is handed to another thread to be closed there.
  void releaseScheduler() noexcept;

  /// Catches up when another connection changed the version held since the last look; true when it
  /// did (and then onChange was called). A session whose writes require the file at its path first
  /// follows a -wal or -shm deleted or replaced there (Database::followCompanions, whose refusals
  /// pass on). Costs one "PRAGMA data_version" read when nothing was
  /// committed, and one indexed read more when the commit left the version's rows alone (its change
  /// stamp did not move: a camera or panel layout, a new version, a suggestion, another version's
  /// steps, a checkpoint), which is then only noted (dataVersionSeen()). Otherwise the
  /// version's log says what changed: its steps committed, undone or redone since are applied to
  /// the graph in memory, at the cost of what they change. When the log cannot say (nothing new in
  /// the version's log, steps undone and dropped since, more steps undone than the session
  /// remembers, a log that is not the one last seen because the file was replaced by another copy,
  /// a change of the file's tables, row counts the steps do not account for) or a step does not
  /// apply, the version is reloaded whole. A reload that fails
  /// leaves the graph as it was and is not retried here until the data version changes again, but
  /// the session stays stale: perform, undo and redo reload first (or fail), never building on the
  /// old graph.
  bool refreshIfChangedElsewhere();
  /// Database::followCompanions for a session whose writes require the file at its path (nothing
  /// for another); dropped commits are reported with the titles they had set (CommitsDroppedError),
  /// and the graph takes in the file.
  void followCompanions();
  /// From now on the graph counts as older than the file: the next look (refreshIfChangedElsewhere),
  /// edit, undo or redo reads the version whole first (after a failure that may have left it so).
  void markStale() noexcept;
  /// While the graph takes in the file because this session's own latest commits were dropped
  /// (the CommitsDroppedError that follows; onChange is called meanwhile): whether `node` is one
  /// they added or changed (any node, when that is not known). False at any other time.
  bool droppedWithOwnCommits(const NodeID& node) const;
  /// The nodes of the version held whose handles it had before the commits that made them were
  /// dropped (null: none): another node bearing one of those handles now is not the one meant.
  const DroppedNodes* droppedHandles() const { return droppedHandles_ ? droppedHandles_->of(versionID_) : nullptr; }
  /// Keeps the handles of dropped nodes in `memory` from now on (a server keeps one per file across
  /// the sessions it opens on it), taking in what this session remembered so far.
  void shareDroppedHandles(std::shared_ptr<DroppedHandles> memory);
  /// After the version was read whole for an assistant: every handle names what it was shown.
  void forgetDroppedHandles() noexcept;
  /// How many times this session has read its version whole, the first read included: a step
  /// followed through the log costs what it changes, a reload the whole canvas.
  std::int64_t loadCount() const { return loads_; }
  /// The file's data version as of the last look: it moves with every commit of another connection
  /// the session noticed, those that left its version alone included.
  std::int64_t dataVersionSeen() const { return seenDataVersion_; }

  /// In one immediate transaction (or the caller's): refreshes, calls the builder, applies its
  /// operations to a copy of the graph (a stale old value is refused with GraphError) and commits
  /// them. A transaction without operations writes nothing and changes nothing. Any failure rolls
  /// the file back; handles the builder drew stay used. Returns the built transaction.
  Transaction perform(const Builder& builder);
  /// perform for a step of at least `expected` operations (a deletion of many nodes, say), whose
  /// transaction the caller does not need back: when that makes it large, the builder too runs
  /// where the write runs, so that this thread waits for neither. The builder is then called off
  /// this thread, on the graph held (which nothing changes meanwhile), and must touch nothing else
  /// that this thread uses.
  void perform(const Builder& builder, std::size_t expected);
  /// perform with a ready transaction.
  void perform(const Transaction& transaction);
  /// perform with a ready transaction, taken over rather than copied.
  void perform(Transaction&& transaction);

  /// Reverts the version's latest applied step, whoever made it; false when there is none.
  bool undo();
  /// Applies again the version's step undone last; false when there is none.
  bool redo();

  /// Holds another version and makes it the project's current one; nothing for the held version.
  /// A failure leaves the session and the file's current version unchanged. The version left is
  /// kept (one at most, and only below keepsLeftBelow nodes): switching back to it while its change
  /// stamp stands takes its graph again instead of reading it whole, so that a return costs no load
  /// and the very same graph comes back (indexes made for it stay good). A switch never counts in loadCount(), which counts the reads
  /// of the version held. `cameraLeft`, when given, is saved for the version left with the switch
  /// (a failure to save it does not stop the switch, unless it met changes the file could not keep).
  void switchVersion(const VersionID& version, const std::optional<Camera>& cameraLeft = std::nullopt);

  /// A version's graph read apart from the session, with what vouches for the rows it was read
  /// from: the version's change stamp and the file's schema version in the read's snapshot.
  struct VersionRead {
    VersionID version;
    SceneGraph graph;
    std::int64_t stamp = 0;
    std::int64_t schemaVersion = 0;
  };
  /// Reads the version's graph through a read-only connection of its own to the file at `url`, in
  /// one snapshot with its stamp: safe on any thread, the session's connection untouched. Absent
  /// when the file keeps no change stamps (nothing could vouch for the read when it is taken in).
  /// The failures of opening and reading pass on.
  static std::optional<VersionRead> readApart(const std::filesystem::path& url, const VersionID& version);
  /// The graph of the version left by the last switch, as a read to take back: absent for any
  /// other version. Whether its rows still stand is checked when it is taken in.
  std::optional<VersionRead> keptVersion(const VersionID& version) const;
  /// switchVersion with the graph read apart: taken only while the version's stamp in the file at
  /// the path is still the read's, in the same schema; false, changing nothing, when the rows
  /// moved since (read again) or the file at the path is no longer the session's (switch by
  /// reading through the session). Other failures as switchVersion; nothing for the held version.
  bool switchVersion(const VersionID& version, VersionRead&& read,
                     const std::optional<Camera>& cameraLeft = std::nullopt);

  /// A handle for a node built outside perform: refreshes first (ignoring failure), then counts
  /// up. Never fails and never hands out a handle twice.
  NodeHandle allocateHandle() noexcept;

  /// The version's saved camera, or absent.
  std::optional<Camera> viewState();
  /// Saves the version's camera (through writeFlushing when it begins the emptied log), then empties
  /// the log as after an edit.
  void saveViewState(const Camera& camera);
  /// Saves `cameraLeft`, when given, for the version shown (a failure passed over, unless it met
  /// changes the file could not keep), then runs `write`, a change made through the store (a version
  /// copied or made): both through writeFlushing when they begin the emptied log. The failures of
  /// `write` pass on.
  void writeLeaving(const std::optional<Camera>& cameraLeft, const std::function<void()>& write);

  /// Cancels the pending log reset and runs a passive checkpoint at once; its failure passes on.
  void checkpoint();
  /// Empties the log of what this session's connection committed (also outside the session, through
  /// its store), without waiting for readers; when they prevent it, tries again through the
  /// scheduler until it is done. With a log keeper, all of it happens on the keeper's thread and
  /// this one never waits. True when nothing of this connection's is left in the log.
  bool resetLogSoon() noexcept;
  /// From now on the log is emptied on `keeper`'s thread (null: on this one). The keeper must
  /// outlive the session.
  void setLogKeeper(LogKeeper* keeper) { keeper_ = keeper; }

 private:
  /// How many of the latest applied steps the session remembers to follow undos made elsewhere.
  static constexpr std::int64_t followedSteps = 64;

  struct Snapshot;
  /// The log's latest applied steps, and whether they are all of them.
  struct LogTail {
    std::vector<LogEntry> entries;
    bool complete = false;
  };
  static LogTail readLogTail(ProjectStore& store, const VersionID& version);
  ProjectSession(Snapshot&& snapshot, ProjectStore&& store, TaskScheduler* scheduler);
  /// Reads what a session holds of a version, all in one snapshot, data version first.
  static Snapshot read(ProjectStore& store, std::optional<VersionID> version);

  /// The refresh: catch up when the data version changed, or, when `whenStale`, after a failed one.
  bool refresh(bool whenStale);
  // Notes the latest step as in the database file when the log is empty (called under the write lock).
  void noteStepInFile();
  /// Remembers the handles of the nodes `before` held that the drop took (every one of them when
  /// the file was not taken in).
  void rememberDroppedHandles(const SceneGraph& before, bool tookIn) noexcept;
  /// Throws FileNotAtPathError (replaced), the connection counting as overwritten, when the file
  /// holds another project than the one the session read first, or an older copy of it (its log
  /// never reached the steps the session holds).
  void refuseAnotherProject();
  /// refuseAnotherProject() when the file's bytes changed where the disk could not tell a copy
  /// written in place from a checkpoint (Database::takeUnconfirmedRewrite()).
  void refuseUnconfirmedRewrite();
  /// True, recording the data version, when the version's change stamp is what it was when the
  /// graph was last brought up to date, in an unchanged schema: the rows held are the file's.
  bool versionUntouched();
  /// The version's change stamp, absent when the file keeps none or it cannot be read.
  std::optional<std::int64_t> readStamp(const VersionID& version);
  /// Applies the log's steps since the last look to the graph, with the titles and the handle
  /// counter; false, changing nothing, when the log cannot say what changed.
  bool followLog();
  /// perform(builder, expected); `giveBack` false leaves the returned transaction without its
  /// operations, which the session keeps instead of copying them.
  Transaction perform(const Builder& builder, bool giveBack, std::size_t expected);
  /// Whether a step of `operations` operations is written through writeLargeStep.
  bool writesAside(std::size_t operations) const { return writeLargeStep && operations >= largeStepFrom; }
  /// Undo (backwards) or redo.
  bool step(bool backwards);
  /// The operations of the logged transaction `head` names: those kept, when they belong to that
  /// very row (taken out), else decoded from the log.
  std::vector<GraphOperation> takeLoggedOperations(const LoggedHead& head);
  /// Makes the version current and holds its graph, read at the change stamp `stamp`, keeping the
  /// version left.
  void finishSwitch(const VersionID& version, SceneGraph&& graph, std::int64_t counter, LogTail&& tail,
                    std::optional<std::int64_t> stamp, const std::optional<Camera>& cameraLeft);
  /// Runs the write of a step of `operations` operations: through writeLargeStep when it is large,
  /// and through writeFlushing when it is the first commit of a log begun anew
  /// (its header's flush then waits on another thread).
  void write(std::size_t operations, const std::function<void()>& body);
  /// Refuses a change while a large step is written.
  void refuseWhileWriting() const;
  struct Labels {
    std::optional<std::string> undo;
    std::optional<std::string> redo;
  };
  /// After a commit: takes in the labels read before it, lets the log go and tells.
  void finishChange(Labels&& labels);
  /// Read within the change's own transaction.
  Labels readLabels();
  void refreshLabels();
  void cancelLogReset() noexcept;

  ProjectStore store_;
  VersionID versionID_;
  SceneGraph graph_;
  DrawOrder drawOrder_;
  Placement::Index placementIndex_;
  std::optional<std::string> undoLabel_;
  std::optional<std::string> redoLabel_;
  std::int64_t nextHandle_ = 1;
  std::int64_t seenDataVersion_ = 0;
  std::int64_t loads_ = 1;
  bool stale_ = false;  // the last reload failed: the graph may be older than seenDataVersion_
  // The drop of own commits the graph is taking in, while it does.
  const CommitsDroppedError* dropping_ = nullptr;
  // The handles of nodes dropped with commits (null until a drop, unless shared).
  std::shared_ptr<DroppedHandles> droppedHandles_;
  // The version's latest applied steps (at most `followedSteps`, ascending) as of the graph held,
  // and whether they are all of them: what the log is compared with to follow other processes.
  LogTail logTail_;
  // Which -wal and -shm of the connection's (Database::companionsTaken) those steps were read or
  // made through: a step read through companions since deleted may be gone from the file with them.
  std::uint64_t stepsCompanions_ = 0;
  // This session's latest own commit in the log (seq 0: none), and the latest step known to be in
  // the database file (its own once the log was emptied since, or the log's latest as it began
  // writing on an empty log): a file whose log never reached that one, or holds another step under
  // its number, is another copy written over it.
  LogEntry ownStep_;
  LogEntry stepInFile_;
  // The connection's count of its own commits right after ownStep_: any commit since (a comment, an
  // undo) is not in the log's rows.
  std::int64_t commitsAtOwnStep_ = -1;
  // Every version's change stamp and the log's highest number just before the first of the
  // session's commits the log may still hold: a file found written since that holds them all again
  // is a copy of the project as it was then, written over it.
  std::optional<std::string> stampsBeforeOwn_;
  // The operations of the step performed, undone or redone last, with the log row they belong to:
  // undoing or redoing that row next needs no decoding of its stored text (seconds for a step over
  // a whole large canvas). The file decides: they are used only while the row is still the same.
  struct KeptStep {
    VersionID version;
    LoggedHead head;
    std::vector<GraphOperation> operations;
  };
  std::optional<KeptStep> kept_;
  // The version left by the last switch, as held then, and its change stamp then: taken back
  // while the stamp stands (in the same schema).
  struct LeftVersion {
    VersionID version;
    SceneGraph graph;
    std::int64_t stamp = 0;
    std::int64_t schemaVersion = 0;
  };
  std::optional<LeftVersion> left_;
  std::int64_t schemaVersion_ = 0;
  // Whether the file kept change stamps at schemaVersion_, and the version's stamp as of the graph
  // held (absent: unknown, so every outside commit is followed or reloaded).
  bool stampsKept_ = false;
  std::optional<std::int64_t> stamp_;
  // The project's id as the session first read it: another id found later is another file's.
  std::optional<std::string> projectID_;
  std::unique_ptr<ScheduledTask> logResetTask_;
  TaskScheduler* scheduler_ = nullptr;
  LogKeeper* keeper_ = nullptr;
  bool writing_ = false;  // a write runs through writeLargeStep or writeFlushing
  bool writingLarge_ = false;  // through writeLargeStep
  // What a pending log reset reaches the session through: it points at the session wherever it
  // moved to, and expires with it, so a late action never touches a session that is gone.
  std::shared_ptr<ProjectSession*> self_;
};

}  // namespace quillmere
