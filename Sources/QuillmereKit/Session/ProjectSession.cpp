// The project session: loading a version in one snapshot, noticing other processes' commits through
// SQLite's data version, performing edits, undo and redo inside immediate transactions that re-check
// the data version under the write lock, handing out node handles, switching versions, and emptying
// the write-ahead log after every change.
#include "Session/ProjectSession.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "Store/LogKeeper.hpp"
#include "Store/ProjectError.hpp"

namespace quillmere {

namespace {

/// Marks the session's connection as another thread's for a scope (isWriting()).
struct Writing {
  bool& flag;
  explicit Writing(bool& f) : flag(f) { flag = true; }
  ~Writing() { flag = false; }
};

}  // namespace

struct ProjectSession::Snapshot {
  VersionID version;
  SceneGraph graph;
  std::int64_t nextHandle = 1;
  std::int64_t dataVersion = 0;
  std::optional<std::string> undoLabel;
  std::optional<std::string> redoLabel;
  LogTail logTail;
  std::int64_t schemaVersion = 0;
  bool stampsKept = false;
  std::optional<std::int64_t> stamp;
  std::optional<std::string> projectID;
};

ProjectSession::LogTail ProjectSession::readLogTail(ProjectStore& store, const VersionID& version) {
  LogTail tail{store.appliedLogTail(version, followedSteps + 1), true};
  if (static_cast<std::int64_t>(tail.entries.size()) > followedSteps) {
    tail.entries.erase(tail.entries.begin());
    tail.complete = false;
  }
  return tail;
}

ProjectSession::Snapshot ProjectSession::read(ProjectStore& store, std::optional<VersionID> version) {
  Snapshot snapshot;
  // The data version comes first and in the same read transaction as the rows: read after them,
  // it could already count a commit that the rows do not show, and that commit would never be
  // noticed (the next edit would overwrite it).
  store.reading([&] {
    snapshot.dataVersion = store.dataVersion();
    snapshot.projectID = store.meta("project_id");
    snapshot.version = version ? *version : store.currentVersionID();
    snapshot.graph = store.loadGraph(snapshot.version);
    snapshot.nextHandle = store.nextHandle(snapshot.version);
    snapshot.undoLabel = store.undoLabel(snapshot.version);
    snapshot.redoLabel = store.redoLabel(snapshot.version);
    snapshot.logTail = readLogTail(store, snapshot.version);
    snapshot.schemaVersion = store.schemaVersion();
    snapshot.stampsKept = store.changeStampsKept();
    if (snapshot.stampsKept) snapshot.stamp = store.changeStamp(snapshot.version);
  });
  return snapshot;
}

// The snapshot is read before the store is moved in, so a failure leaves the caller's store alone.
ProjectSession::ProjectSession(ProjectStore&& store, std::optional<VersionID> version, TaskScheduler* scheduler)
    : ProjectSession(read(store, version), std::move(store), scheduler) {}

ProjectSession::ProjectSession(Snapshot&& snapshot, ProjectStore&& store, TaskScheduler* scheduler)
    : store_(std::move(store)),
      versionID_(snapshot.version),
      graph_(std::move(snapshot.graph)),
      undoLabel_(std::move(snapshot.undoLabel)),
      redoLabel_(std::move(snapshot.redoLabel)),
      nextHandle_(snapshot.nextHandle),
      seenDataVersion_(snapshot.dataVersion),
      logTail_(std::move(snapshot.logTail)),
      schemaVersion_(snapshot.schemaVersion),
      stampsKept_(snapshot.stampsKept),
      stamp_(snapshot.stamp),
      projectID_(std::move(snapshot.projectID)),
      scheduler_(scheduler),
      self_(std::make_shared<ProjectSession*>(this)) {
  stepsCompanions_ = store_.database().companionsTaken();
  // Also before the store's own writes (the panel layout, meta values).
  store_.database().setRewriteCheck([weakSelf = std::weak_ptr<ProjectSession*>(self_)] {
    const std::shared_ptr<ProjectSession*> self = weakSelf.lock();
    if (self && *self) (*self)->refuseAnotherProject();
  });
}

ProjectSession ProjectSession::open(const std::filesystem::path& url, std::optional<VersionRef> ref,
                                    TaskScheduler* scheduler) {
  ProjectStore store = ProjectStore::open(url);
  try {
    std::optional<VersionID> version;
    if (ref) {
      version = store.version(*ref);
      if (!version) throw ProjectError::unknownReference(ref->number);
    }
    return ProjectSession(std::move(store), version, scheduler);
  } catch (...) {
    store.close();
    throw;
  }
}

ProjectSession ProjectSession::create(const std::filesystem::path& url, TaskScheduler* scheduler) {
  ProjectStore store = ProjectStore::create(url, Date::now());
  return ProjectSession(std::move(store), std::nullopt, scheduler);
}

ProjectSession::~ProjectSession() { close(); }

ProjectSession::ProjectSession(ProjectSession&& other) noexcept
    : onChange(std::move(other.onChange)),
      keepsLeftBelow(other.keepsLeftBelow),
      writeLargeStep(std::move(other.writeLargeStep)),
      largeStepFrom(other.largeStepFrom),
      onWritingGraph(std::move(other.onWritingGraph)),
      writeFlushing(std::move(other.writeFlushing)),
      store_(std::move(other.store_)),
      versionID_(other.versionID_),
      graph_(std::move(other.graph_)),
      drawOrder_(std::move(other.drawOrder_)),
      placementIndex_(std::move(other.placementIndex_)),
      undoLabel_(std::move(other.undoLabel_)),
      redoLabel_(std::move(other.redoLabel_)),
      nextHandle_(other.nextHandle_),
      seenDataVersion_(other.seenDataVersion_),
      loads_(other.loads_),
      stale_(other.stale_),
      droppedHandles_(std::move(other.droppedHandles_)),
      logTail_(std::move(other.logTail_)),
      stepsCompanions_(other.stepsCompanions_),
      ownStep_(other.ownStep_),
      stepInFile_(other.stepInFile_),
      commitsAtOwnStep_(other.commitsAtOwnStep_),
      stampsBeforeOwn_(std::move(other.stampsBeforeOwn_)),
      kept_(std::move(other.kept_)),
      left_(std::move(other.left_)),
      schemaVersion_(other.schemaVersion_),
      stampsKept_(other.stampsKept_),
      stamp_(other.stamp_),
      projectID_(std::move(other.projectID_)),
      logResetTask_(std::move(other.logResetTask_)),
      scheduler_(other.scheduler_),
      keeper_(other.keeper_),
      self_(std::move(other.self_)) {
  if (self_) *self_ = this;
}

ProjectSession& ProjectSession::operator=(ProjectSession&& other) noexcept {
  if (this == &other) return *this;
  close();
  onChange = std::move(other.onChange);
  keepsLeftBelow = other.keepsLeftBelow;
  writeLargeStep = std::move(other.writeLargeStep);
  largeStepFrom = other.largeStepFrom;
  onWritingGraph = std::move(other.onWritingGraph);
  writeFlushing = std::move(other.writeFlushing);
  store_ = std::move(other.store_);
  versionID_ = other.versionID_;
  graph_ = std::move(other.graph_);
  drawOrder_ = std::move(other.drawOrder_);
  placementIndex_ = std::move(other.placementIndex_);
  undoLabel_ = std::move(other.undoLabel_);
  redoLabel_ = std::move(other.redoLabel_);
  nextHandle_ = other.nextHandle_;
  seenDataVersion_ = other.seenDataVersion_;
  loads_ = other.loads_;
  stale_ = other.stale_;
  droppedHandles_ = std::move(other.droppedHandles_);
  logTail_ = std::move(other.logTail_);
  stepsCompanions_ = other.stepsCompanions_;
  ownStep_ = other.ownStep_;
  stepInFile_ = other.stepInFile_;
  commitsAtOwnStep_ = other.commitsAtOwnStep_;
  stampsBeforeOwn_ = std::move(other.stampsBeforeOwn_);
  kept_ = std::move(other.kept_);
  left_ = std::move(other.left_);
  schemaVersion_ = other.schemaVersion_;
  stampsKept_ = other.stampsKept_;
  stamp_ = other.stamp_;
  projectID_ = std::move(other.projectID_);
  logResetTask_ = std::move(other.logResetTask_);
  scheduler_ = other.scheduler_;
  keeper_ = other.keeper_;
  self_ = std::move(other.self_);
  if (self_) *self_ = this;
  return *this;
}

void ProjectSession::close() noexcept {
  cancelLogReset();
  store_.close();
}

void ProjectSession::releaseScheduler() noexcept {
  cancelLogReset();
  scheduler_ = nullptr;
}

void ProjectSession::closeTellingDropped() {
  refuseWhileWriting();
  cancelLogReset();
  std::exception_ptr dropped;
  // Followed first while the graph can still tell which titles went with dropped commits.
  try {
    if (store_.isOpen()) followCompanions();
  } catch (const CommitsDroppedError&) {
    dropped = std::current_exception();
  } catch (...) {
  }
  try {
    store_.closeTellingDropped();
  } catch (const CommitsDroppedError&) {
    if (!dropped) dropped = std::current_exception();
  }
  if (dropped) std::rethrow_exception(dropped);
}

// MARK: - Noticing other processes' commits

bool ProjectSession::refreshIfChangedElsewhere() {
  // The connection is busy with a large step: the next look after it catches up.
  if (writing_) return false;
  // Read through the index every other program uses, not one they no longer see.
  followCompanions();
  return refresh(false);
}

void ProjectSession::followCompanions() {
  if (!store_.database().requiresFileAtPathForWrites()) return;
  // The log holding this session's commits was emptied into the file since: they are there.
  if (ownStep_.seq > stepInFile_.seq && !store_.database().logMayHoldOwnCommits()) stepInFile_ = ownStep_;
  try {
    store_.database().followCompanions();
  } catch (CommitsDroppedError& dropped) {
    const LogEntry lastOwn = std::exchange(ownStep_, {});  // went with the log, or is in the file
    const std::optional<std::string> stampsBefore = std::exchange(stampsBeforeOwn_, std::nullopt);
    // The graph still holds what was dropped: it takes in the file as it is, and the titles that
    // went with the dropped commits are said with them.
    const SceneGraph before = graph_;
    stale_ = true;  // reloaded now, or by the next edit or poll
    dropping_ = &dropped;
    bool tookIn = false;
    try {
      refresh(true);
      tookIn = true;
    } catch (const FileNotAtPathError& gone) {
      // The file holds another project, or an older copy of this one: it was written over in place,
      // and the words name that copy rather than the files beside it.
      if (gone.replaced()) dropped.setCopiedOver(true);
    } catch (...) {
    }
    dropping_ = nullptr;
    rememberDroppedHandles(before, tookIn);
    // A copy that holds the session's latest step (made through SQLite since, and copied back in)
    // took nothing of its commits away when none came after that step: there is nothing to tell.
    if (tookIn && lastOwn.seq > 0 && store_.database().ownCommitsMade() == commitsAtOwnStep_) {
      std::optional<LogEntry> there;
      try {
        there = store_.loggedEntry(lastOwn.seq);
      } catch (...) {
      }
      if (there && there->committedAt == lastOwn.committedAt) {
        stepInFile_ = {};
        store_.database().dropFoundKept();
        return;
      }
    }
    // Taken in, the file tells a copy written over it in place, which the words name: its log never
    // reached a step known to have been in the file (an older copy), or holds another step under
    // that number (a copy that went its own way, however far); or the version the
    // project is back exactly as it was before the dropped commits (every version's stamp, random
    // with every change, and the log's number), though the file was written where the old log and
    // index could not see it.
    if (tookIn && !dropped.copiedOver()) {
      try {
        if (stepInFile_.seq > 0) {
          if (store_.highestLoggedSeq() < stepInFile_.seq) dropped.setCopiedOver(true);
          const std::optional<LogEntry> there = store_.loggedEntry(stepInFile_.seq);
          if (there && there->committedAt != stepInFile_.committedAt) dropped.setCopiedOver(true);
        }
        if (stampsBefore && dropped.writtenOutside() && stampsKept_ && store_.changeStamps() == stampsBefore)
          dropped.setCopiedOver(true);
      } catch (...) {
      }
    }
    stepInFile_ = {};  // of the file as it was
    std::vector<std::string> titles;
    const auto& own = dropped.ownNodes();
    for (const auto& [id, node] : before.nodes()) {
      if (node.label.empty() || (own && !own->contains(id.string()))) continue;
      // Not taken in (another copy written over the file, say): what the commits set went with
      // them, as far as it is known to be theirs.
      const Node* now = tookIn ? graph_.nodes().get(id) : nullptr;
      if ((tookIn || own) && (now == nullptr || now->label != node.label)) titles.push_back(node.label);
    }
    dropped.setTitles(std::move(titles));
    throw;
  }
}

void ProjectSession::noteStepInFile() {
  // On an empty log, under the write lock: the latest step read is the file's own.
  if (!store_.database().readsFileAlone()) return;
  if (const std::optional<LogEntry> latest = store_.loggedEntry(store_.highestLoggedSeq())) stepInFile_ = *latest;
}

void ProjectSession::markStale() noexcept {
  stale_ = true;
  // No data version matches: the next look reads instead of finding nothing new.
  seenDataVersion_ = std::numeric_limits<std::int64_t>::min();
}

void ProjectSession::rememberDroppedHandles(const SceneGraph& before, bool tookIn) noexcept {
  try {
    if (!droppedHandles_) droppedHandles_ = std::make_shared<DroppedHandles>();
    droppedHandles_->remember(versionID_, before, tookIn ? &graph_ : nullptr);
  } catch (...) {
    // Out of memory: the drop is still told.
  }
}

void ProjectSession::shareDroppedHandles(std::shared_ptr<DroppedHandles> memory) {
  if (!memory || memory == droppedHandles_) return;
  if (droppedHandles_) memory->takeIn(std::move(*droppedHandles_));
  droppedHandles_ = std::move(memory);
}

void ProjectSession::forgetDroppedHandles() noexcept {
  if (droppedHandles_) droppedHandles_->forget(versionID_);
}

bool ProjectSession::droppedWithOwnCommits(const NodeID& node) const {
  if (dropping_ == nullptr) return false;
  const auto& own = dropping_->ownNodes();
  return !own || own->contains(node.string());
}

bool ProjectSession::refresh(bool whenStale) {
  // A copy in place leaves the data version as it was: the file's bytes changing tells it.
  refuseUnconfirmedRewrite();
  const std::int64_t dataVersion = store_.dataVersion();
  if (dataVersion == seenDataVersion_ && !(whenStale && stale_)) return false;
  // A camera or panel layout saved, a new version, a suggestion, another version's steps, a
  // checkpoint resetting the log: the version held is as it was, and there is nothing to catch up.
  if (!stale_ && versionUntouched()) return false;
  const bool wasStale = stale_;
  // Recorded before catching up, so that a failing reload is not retried by every poll; the stale
  // mark makes the next edit, undo or redo reload (or fail) instead of building on the old graph.
  seenDataVersion_ = dataVersion;
  refuseAnotherProject();
  stale_ = true;
  if (wasStale || !followLog()) {
    Snapshot snapshot = read(store_, versionID_);
    ++loads_;
    seenDataVersion_ = snapshot.dataVersion;
    graph_ = std::move(snapshot.graph);
    // A reloaded graph shares nothing with the one ranked and indexed: let those go now.
    drawOrder_.clear();
    placementIndex_.clear();
    nextHandle_ = std::max(nextHandle_, snapshot.nextHandle);
    undoLabel_ = std::move(snapshot.undoLabel);
    redoLabel_ = std::move(snapshot.redoLabel);
    logTail_ = std::move(snapshot.logTail);
    stepsCompanions_ = store_.database().companionsTaken();
    schemaVersion_ = snapshot.schemaVersion;
    stampsKept_ = snapshot.stampsKept;
    stamp_ = snapshot.stamp;
  }
  stale_ = false;
  if (onChange) onChange();
  return true;
}

void ProjectSession::refuseAnotherProject() {
  if (!projectID_) return;
  std::optional<std::string> now;
  std::int64_t highestSeq = 0;
  try {
    now = store_.meta("project_id");
    highestSeq = store_.highestLoggedSeq();
  } catch (...) {
    return;  // the reload tells what is wrong
  }
  // No commit takes back a sequence number the log gave: a file whose log never reached a step this
  // session read (or made) is an older copy of the project. The steps held count only while they
  // stand for the file: not once own commits were dropped with a log, nor after a failed catching up,
  // nor where the log they were read from or made in left the path or may still hold them.
  const Database& database = store_.database();
  const bool stepsStand = !stale_ && dropping_ == nullptr && database.companionsAtPath() &&
                          database.companionsTaken() == stepsCompanions_ && !database.logMayHoldOwnCommits();
  std::int64_t seen = 0;
  if (stepsStand)
    for (const LogEntry& step : logTail_.entries) seen = std::max(seen, step.seq);
  if (now == projectID_ && highestSeq >= seen) return;
  // Another project's bytes, or an older copy's, were copied into the file in place, where the disk
  // could not tell it from a checkpoint (another program's, or one whose look came after the copy):
  // what the session holds is not what is there. The file counts as replaced, and whoever holds the
  // session opens the path again.
  stale_ = true;
  store_.database().noteOverwrittenInPlace();
  throw FileNotAtPathError(store_.url(), true);
}

void ProjectSession::refuseUnconfirmedRewrite() {
  store_.database().refuseUnconfirmedRewrite();
}

bool ProjectSession::versionUntouched() {
  if (!stamp_) return false;
  try {
    std::optional<std::int64_t> dataVersion;
    store_.reading([&] {
      // The data version first, as in read(): one read after the stamp could count a commit that
      // moved the stamp after it was read, and that commit would never be caught up with.
      const std::int64_t now = store_.dataVersion();
      // Triggers dropped or changed prove nothing any more.
      if (store_.schemaVersion() != schemaVersion_) return;
      if (store_.changeStamp(versionID_) != stamp_) return;
      dataVersion = now;
    });
    if (!dataVersion) return false;
    seenDataVersion_ = *dataVersion;
    return true;
  } catch (...) {
    return false;  // the log or a reload decides
  }
}

std::optional<std::int64_t> ProjectSession::readStamp(const VersionID& version) {
  if (!stampsKept_) return std::nullopt;
  try {
    return store_.changeStamp(version);
  } catch (...) {
    // Without a stamp the next outside commit is followed through the log or reloaded, as before.
    return std::nullopt;
  }
}

bool ProjectSession::followLog() {
  try {
    bool followed = false;
    store_.reading([&] {
      const std::int64_t dataVersion = store_.dataVersion();
      if (store_.schemaVersion() != schemaVersion_) return;
      const std::vector<LogEntry>& seen = logTail_.entries;
      const std::vector<LogEntry> entries = store_.logEntries(versionID_, seen.empty() ? 0 : seen.front().seq);
      // The remembered steps, in order: each must still be there, the same step, either still
      // applied or undone since; the applied ones come first.
      std::size_t kept = 0;
      std::vector<std::int64_t> undone;
      std::size_t at = 0;
      for (const LogEntry& step : seen) {
        if (at == entries.size() || entries[at].seq != step.seq || entries[at].committedAt != step.committedAt)
          return;  // dropped after an undo, or another log altogether
        if (entries[at].undone) {
          undone.push_back(step.seq);
        } else {
          if (!undone.empty()) return;
          ++kept;
        }
        ++at;
      }
      // Everything remembered was undone, and there were older steps: which of those went too?
      if (kept == 0 && !seen.empty() && !logTail_.complete) return;
      // Later steps: committed or redone since (applied), or waiting to be redone (undone).
      std::vector<LogEntry> applied;
      bool sawUndone = !undone.empty();
      for (; at < entries.size(); ++at) {
        if (entries[at].undone) {
          sawUndone = true;
        } else {
          if (sawUndone) return;  // not a log this session's steps lead to
          applied.push_back(entries[at]);
        }
      }
      // The version's stamp moved, yet its log shows nothing new (rows written by hand, say): only
      // a reload can tell what changed.
      if (undone.empty() && applied.empty()) return;
      SceneGraph next = graph_;
      // The handle counter the steps account for: every writer raises it past the nodes it inserts.
      std::int64_t explained = nextHandle_;
      const auto follow = [&](const std::vector<GraphOperation>& operations) {
        for (const GraphOperation& operation : operations) {
          const auto* insert = operation.as<GraphOperation::InsertNode>();
          if (!insert) continue;
          const std::int64_t number = insert->node.handle.number;
          explained = std::max(explained, number == std::numeric_limits<std::int64_t>::max() ? number : number + 1);
        }
        next = next.applying(operations);
      };
      for (auto step = undone.rbegin(); step != undone.rend(); ++step) {
        const Transaction reverted{"", ChangeOrigin::user, store_.loggedOperations(*step)};
        follow(reverted.inverse().operations);
      }
      for (const LogEntry& step : applied) follow(store_.loggedOperations(step.seq));
      const std::int64_t counter = store_.nextHandle(versionID_);
      // Nodes inserted beside the steps (not through the log) raised the counter further. Counting
      // the version's rows would tell more, but costs a walk over the whole canvas per change.
      if (counter > explained) return;

      LogTail tail{std::vector<LogEntry>(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(kept)),
                   logTail_.complete};
      tail.entries.insert(tail.entries.end(), applied.begin(), applied.end());
      if (static_cast<std::int64_t>(tail.entries.size()) > followedSteps) {
        tail.entries.erase(tail.entries.begin(), tail.entries.end() - followedSteps);
        tail.complete = false;
      }
      std::optional<std::string> undoLabel = store_.undoLabel(versionID_);
      std::optional<std::string> redoLabel = store_.redoLabel(versionID_);
      std::optional<std::int64_t> stamp = readStamp(versionID_);

      seenDataVersion_ = dataVersion;
      stamp_ = stamp;
      graph_ = std::move(next);
      nextHandle_ = std::max(nextHandle_, counter);
      undoLabel_ = std::move(undoLabel);
      redoLabel_ = std::move(redoLabel);
      logTail_ = std::move(tail);
      stepsCompanions_ = store_.database().companionsTaken();
      followed = true;
    });
    return followed;
  } catch (...) {
    // A step that does not apply, an undecodable operation, a failed read: the reload decides.
    return false;
  }
}

// MARK: - Changes

Transaction ProjectSession::perform(const Builder& builder) { return perform(builder, true, 0); }

void ProjectSession::perform(const Builder& builder, std::size_t expected) { perform(builder, false, expected); }

Transaction ProjectSession::perform(const Builder& builder, bool giveBack, std::size_t expected) {
  refuseWhileWriting();
  Transaction built;
  std::optional<SceneGraph> changed;
  LogTail tail;
  std::optional<std::int64_t> stamp;
  std::optional<LoggedHead> head;
  Labels labels;
  const HandleAllocator allocate = [this] { return NodeHandle(nextHandle_++); };
  followCompanions();
  {
    ImmediateTransaction transaction(store_.database());
    // Under the write lock: no other process can commit between this look and the commit below.
    refresh(true);
    const auto commitBuilt = [&] {
      SceneGraph next = graph_.applying(built.operations);
      if (writingLarge_ && onWritingGraph) onWritingGraph(next);
      // The first of this session's commits the log may hold: what the project was before it.
      if (!store_.database().logMayHoldOwnCommits()) {
        stampsBeforeOwn_ = stampsKept_ ? store_.changeStamps() : std::nullopt;
        noteStepInFile();
      }
      store_.commit(built, versionID_, Date::now());
      head = store_.latestUndoableHead(versionID_);
      tail = readLogTail(store_, versionID_);
      stamp = readStamp(versionID_);
      labels = readLabels();
      transaction.commit();
      changed = std::move(next);
    };
    if (expected > 0 && writesAside(expected)) {
      // Built where it is written: the graph held stays as it is until the write ended.
      write(expected, [&] {
        built = builder(graph_, allocate);
        if (built.operations.empty()) transaction.commit();
        else commitBuilt();
      });
    } else {
      built = builder(graph_, allocate);
      if (built.operations.empty()) {
        transaction.commit();
        return built;
      }
      write(built.operations.size(), commitBuilt);
    }
  }
  if (!changed) return built;
  stamp_ = stamp;
  // Only inserted nodes can raise the counter: no walk over the whole graph for a small edit.
  for (const GraphOperation& operation : built.operations) {
    const auto* insert = operation.as<GraphOperation::InsertNode>();
    if (!insert) continue;
    const std::int64_t number = insert->node.handle.number;
    if (number >= nextHandle_ && number < std::numeric_limits<std::int64_t>::max()) nextHandle_ = number + 1;
    // Handed out now, the handle names the node just made.
    if (droppedHandles_) droppedHandles_->forget(versionID_, insert->node.handle);
  }
  graph_ = std::move(*changed);
  for (const LogEntry& step : tail.entries)
    if (step.seq > ownStep_.seq) ownStep_ = step;
  commitsAtOwnStep_ = store_.database().ownCommitsMade();
  logTail_ = std::move(tail);
  stepsCompanions_ = store_.database().companionsTaken();
  kept_.reset();
  if (head) {
    kept_ = KeptStep{versionID_, std::move(*head),
                     giveBack ? built.operations : std::exchange(built.operations, {})};
  }
  finishChange(std::move(labels));
  return built;
}

void ProjectSession::perform(const Transaction& transaction) {
  perform([&](const SceneGraph&, const HandleAllocator&) { return transaction; }, false, 0);
}

void ProjectSession::perform(Transaction&& transaction) {
  // A step over a whole large canvas is hundreds of thousands of values: moved, never copied.
  perform([&](const SceneGraph&, const HandleAllocator&) { return std::move(transaction); }, false, 0);
}

bool ProjectSession::undo() { return step(true); }
bool ProjectSession::redo() { return step(false); }

std::vector<GraphOperation> ProjectSession::takeLoggedOperations(const LoggedHead& head) {
  std::optional<KeptStep> kept = std::exchange(kept_, std::nullopt);
  // Sequence numbers are never used twice in a file; the commit time tells a copy of the project
  // written over it, and the count a log changed by hand.
  if (kept && kept->version == versionID_ && kept->head == head &&
      store_.loggedOperationCount(head.seq) == static_cast<std::int64_t>(kept->operations.size()))
    return std::move(kept->operations);
  return store_.loggedOperations(head.seq);
}

bool ProjectSession::step(bool backwards) {
  refuseWhileWriting();
  std::optional<SceneGraph> changed;
  LogTail tail;
  std::optional<std::int64_t> stamp;
  std::optional<KeptStep> kept;
  Labels labels;
  followCompanions();
  {
    ImmediateTransaction transaction(store_.database());
    refresh(true);
    std::optional<LoggedHead> head =
        backwards ? store_.latestUndoableHead(versionID_) : store_.earliestRedoableHead(versionID_);
    if (!head) {
      transaction.commit();
      return false;
    }
    const bool keptFits = kept_ && kept_->version == versionID_ && kept_->head == *head;
    const std::size_t count = keptFits ? kept_->operations.size()
                                       : static_cast<std::size_t>(store_.loggedOperationCount(head->seq));
    write(count, [&] {
      LoggedTransaction logged{head->seq, Transaction{head->label, head->origin, takeLoggedOperations(*head)}};
      if (backwards) {
        const Transaction inverse = logged.transaction.inverse();
        SceneGraph next = graph_.applying(inverse.operations);
        if (writingLarge_ && onWritingGraph) onWritingGraph(next);
        store_.undo(logged, inverse, versionID_);
        changed = std::move(next);
      } else {
        SceneGraph next = graph_.applying(logged.transaction.operations);
        if (writingLarge_ && onWritingGraph) onWritingGraph(next);
        store_.redo(logged, versionID_);
        changed = std::move(next);
      }
      tail = readLogTail(store_, versionID_);
      stamp = readStamp(versionID_);
      labels = readLabels();
      transaction.commit();
      kept = KeptStep{versionID_, std::move(*head), std::move(logged.transaction.operations)};
    });
  }
  if (!changed) return false;
  stamp_ = stamp;
  graph_ = std::move(*changed);
  logTail_ = std::move(tail);
  stepsCompanions_ = store_.database().companionsTaken();
  kept_ = std::move(kept);
  finishChange(std::move(labels));
  return true;
}

void ProjectSession::write(std::size_t operations, const std::function<void()>& body) {
  if (writeLargeStep && operations >= largeStepFrom) {
    const Writing writing(writing_);
    const Writing large(writingLarge_);
    writeLargeStep(body);
    return;
  }
  // The first commit of a log begun anew waits for the disk to flush the log's header.
  if (writeFlushing && store_.database().commitBeginsLog()) {
    const Writing writing(writing_);
    writeFlushing(body);
    return;
  }
  body();
}

void ProjectSession::refuseWhileWriting() const {
  if (writing_) throw std::logic_error("The project is still saving a large change.");
}

// Nothing after the commit may fail: a committed change reported failed would be made again.
void ProjectSession::finishChange(Labels&& labels) {
  undoLabel_ = std::move(labels.undo);
  redoLabel_ = std::move(labels.redo);
  resetLogSoon();
  if (onChange) onChange();
}

ProjectSession::Labels ProjectSession::readLabels() {
  return Labels{store_.undoLabel(versionID_), store_.redoLabel(versionID_)};
}

void ProjectSession::refreshLabels() {
  Labels labels = readLabels();
  undoLabel_ = std::move(labels.undo);
  redoLabel_ = std::move(labels.redo);
}

// MARK: - Versions and handles

void ProjectSession::switchVersion(const VersionID& version, const std::optional<Camera>& cameraLeft) {
  if (version == versionID_) return;
  refuseWhileWriting();
  SceneGraph graph;
  std::int64_t counter = 1;
  LogTail tail;
  std::optional<std::int64_t> stamp;
  store_.reading([&] {
    // In the graph's snapshot: the stamp vouches for exactly these rows.
    stamp = readStamp(version);
    const bool kept = left_ && left_->version == version && stamp && *stamp == left_->stamp &&
                      store_.schemaVersion() == left_->schemaVersion;
    if (kept) {
      graph = left_->graph;
    } else {
      graph = store_.loadGraph(version);
    }
    counter = store_.nextHandle(version);
    tail = readLogTail(store_, version);
  });
  finishSwitch(version, std::move(graph), counter, std::move(tail), stamp, cameraLeft);
}

std::optional<ProjectSession::VersionRead> ProjectSession::readApart(const std::filesystem::path& url,
                                                                      const VersionID& version) {
  ProjectStore store = ProjectStore::openReader(url);
  std::optional<VersionRead> read;
  store.reading([&] {
    // The stamp in the graph's snapshot, as in switchVersion: it vouches for exactly these rows.
    if (!store.changeStampsKept()) return;
    const std::optional<std::int64_t> stamp = store.changeStamp(version);
    if (!stamp) return;
    read = VersionRead{version, store.loadGraph(version), *stamp, store.schemaVersion()};
  });
  store.close();
  return read;
}

std::optional<ProjectSession::VersionRead> ProjectSession::keptVersion(const VersionID& version) const {
  if (!left_ || left_->version != version) return std::nullopt;
  return VersionRead{version, left_->graph, left_->stamp, left_->schemaVersion};
}

bool ProjectSession::switchVersion(const VersionID& version, VersionRead&& read,
                                   const std::optional<Camera>& cameraLeft) {
  if (version == versionID_) return true;
  refuseWhileWriting();
  if (read.version != version) return false;
  // Read by path: only the file this connection holds there is the one the read stands for.
  if (!store_.database().isFileAtPath()) return false;
  bool standing = false;
  std::int64_t counter = 1;
  LogTail tail;
  store_.reading([&] {
    if (store_.schemaVersion() != read.schemaVersion || !store_.changeStampsKept()) return;
    if (store_.changeStamp(version) != read.stamp) return;
    standing = true;
    counter = store_.nextHandle(version);
    tail = readLogTail(store_, version);
  });
  if (!standing) return false;
  finishSwitch(version, std::move(read.graph), counter, std::move(tail), read.stamp, cameraLeft);
  return true;
}

void ProjectSession::finishSwitch(const VersionID& version, SceneGraph&& graph, std::int64_t counter, LogTail&& tail,
                                  std::optional<std::int64_t> stamp, const std::optional<Camera>& cameraLeft) {
  writeLeaving(cameraLeft, [&] { store_.setCurrentVersion(version); });
  // The version left is kept while its rows are vouched for by a stamp and it is small enough to
  // hold beside the one shown; the one kept before goes.
  left_.reset();
  if (stamp_ && stampsKept_ && !stale_ && graph_.nodes().size() < keepsLeftBelow)
    left_ = LeftVersion{versionID_, graph_, *stamp_, schemaVersion_};
  versionID_ = version;
  graph_ = std::move(graph);
  drawOrder_.clear();
  placementIndex_.clear();
  nextHandle_ = counter;
  logTail_ = std::move(tail);
  stepsCompanions_ = store_.database().companionsTaken();
  stamp_ = stamp;
  // The graph was read after seenDataVersion_, so it is at least that fresh.
  stale_ = false;
  refreshLabels();
  if (onChange) onChange();
}

void ProjectSession::adoptDrawOrder(DrawOrder&& order) {
  if (drawOrder_.size() == 0) drawOrder_ = std::move(order);
}

const DrawOrder& ProjectSession::drawOrder() {
  drawOrder_.update(graph_);
  return drawOrder_;
}

const Placement::Index& ProjectSession::placementIndex() {
  placementIndex_.update(graph_);
  return placementIndex_;
}

NodeHandle ProjectSession::allocateHandle() noexcept {
  try {
    if (!writing_) refresh(true);
  } catch (...) {
    // The handle below is still unused here; should another process have taken it meanwhile,
    // the edit that uses it reloads first and the graph refuses the duplicate.
  }
  return NodeHandle(nextHandle_++);
}

// MARK: - Camera and checkpoints

std::optional<Camera> ProjectSession::viewState() {
  refuseWhileWriting();
  return store_.viewState(versionID_);
}

void ProjectSession::saveViewState(const Camera& camera) {
  refuseWhileWriting();
  refuseUnconfirmedRewrite();
  const auto save = [&] { store_.saveViewState(camera, versionID_); };
  // As writeLeaving: the first commit after the log was emptied waits for the disk's flush. Asked
  // before the write lock is taken: a reset the keeper ends in between leaves that flush here.
  if (writeFlushing && store_.database().commitBeginsLog()) {
    const Writing writing(writing_);
    writeFlushing(save);
  } else {
    save();
  }
  resetLogSoon();
}

void ProjectSession::writeLeaving(const std::optional<Camera>& cameraLeft, const std::function<void()>& write) {
  refuseWhileWriting();
  const auto commit = [&] {
    if (cameraLeft) {
      // A convenience: the write goes on without it, unless it met changes the file could not keep,
      // which are told.
      try {
        refuseUnconfirmedRewrite();
        store_.saveViewState(*cameraLeft, versionID_);
      } catch (const CommitsDroppedError&) {
        throw;
      } catch (...) {
      }
    }
    write();
  };
  // Once the log was emptied, the first commit waits for the disk to flush the log's new header.
  if (writeFlushing && !store_.database().logMayHoldOwnCommits()) {
    const Writing writing(writing_);
    writeFlushing(commit);
  } else {
    commit();
  }
}

void ProjectSession::checkpoint() {
  refuseWhileWriting();
  refuseUnconfirmedRewrite();
  cancelLogReset();
  store_.checkpoint();
}

// Sync tools and git rename another file over the path, and SQLite pairs the log it finds by name
// with whatever file stands there: frames left in it would be read, and checkpointed, as the new
// file's pages. So the log is emptied as soon as no reader prevents it, not two seconds later.
bool ProjectSession::resetLogSoon() noexcept {
  // The step being written resets the log once it is done.
  if (writing_) return false;
  cancelLogReset();
  if (keeper_) {
    // The copying and its syncs happen on the keeper's thread; this one goes on at once.
    store_.resetLogInBackground(*keeper_);
    return !store_.database().logMayHoldOwnCommits();
  }
  if (store_.resetLogIfWritten()) return true;
  if (!scheduler_) return false;
  std::weak_ptr<ProjectSession*> weakSelf = self_;
  logResetTask_ = scheduler_->schedule(logResetRetryDelay, [weakSelf] {
    std::shared_ptr<ProjectSession*> self = weakSelf.lock();
    if (!self || !*self) return;
    ProjectSession& session = **self;
    // Dropped before retrying, so that the retry can schedule the next one.
    std::unique_ptr<ScheduledTask> running = std::move(session.logResetTask_);
    session.resetLogSoon();
  });
  return false;
}

void ProjectSession::cancelLogReset() noexcept {
  if (logResetTask_) {
    logResetTask_->cancel();
    logResetTask_.reset();
  }
}

}  // namespace quillmere
