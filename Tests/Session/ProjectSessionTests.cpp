// The project session in one process: edits, refused edits and handles, noticing a second
// connection's commits, undo and redo, switching versions, opening by reference, the log emptied
// after every change (retried on a fake clock while a reader holds it) and at close, moving and closing a session, and a session that stays
// stale after a reload failed.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "ManualScheduler.hpp"
#include "Model/GraphTestValues.hpp"
#include "SessionEdits.hpp"
#include "Store/ProjectError.hpp"
#include "Support/Errors.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using namespace quillmere::testing;
using namespace std::chrono_literals;

namespace {

class ProjectSessionTest : public ::testing::Test {
 protected:
  TempDirectory directory;
  std::filesystem::path path = directory / "session.qmere";
  ManualScheduler scheduler;
  ProjectSession session = ProjectSession::create(path, &scheduler);
  int changes = 0;

  void SetUp() override {
    performAddNode(session, "One");
    performAddNode(session, "Two");
    session.onChange = [this] { ++changes; };
    changes = 0;
  }

  /// Another connection to the same file, as another process would have.
  ProjectStore otherConnection() { return ProjectStore::open(path); }

  NodeID idOf(int handle) { return session.graph().node(NodeHandle(handle))->id; }
  std::string storedLabel(int handle) {
    return session.store()
        .database()
        .scalar("SELECT label FROM nodes WHERE handle = ? AND version_id = ?", {handle, session.versionID().string()},
                [](const Row& row) { return row.text(0); })
        .value_or("<none>");
  }
};

}  // namespace

TEST_F(ProjectSessionTest, PerformCommitsAppliesAndNotifiesOnce) {
  Transaction done = performRelabel(session, NodeHandle(1), "Uno");
  EXPECT_EQ(done.label, "Rename");
  EXPECT_EQ(session.graph().node(NodeHandle(1))->label, "Uno");
  EXPECT_EQ(storedLabel(1), "Uno");
  EXPECT_EQ(session.undoLabel(), "Rename");
  EXPECT_FALSE(session.canRedo());
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(session.store().transactionCount(session.versionID()), 3);
  // The session's own commits are never news to it.
  EXPECT_FALSE(session.refreshIfChangedElsewhere());
}

TEST_F(ProjectSessionTest, ATransactionWithoutOperationsWritesAndChangesNothing) {
  const std::size_t pending = scheduler.pending();
  Transaction empty = session.perform([](const SceneGraph&, const ProjectSession::HandleAllocator&) {
    return Transaction{"Nothing", ChangeOrigin::agent, {}};
  });
  EXPECT_EQ(empty.label, "Nothing");
  EXPECT_EQ(session.store().transactionCount(session.versionID()), 2);
  EXPECT_EQ(session.undoLabel(), "Add Node");
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(scheduler.pending(), pending);
}

TEST_F(ProjectSessionTest, ARefusedEditWritesNothingAndKeepsTheHandlesItDrew) {
  const SceneGraph before = session.graph();
  auto error = errorOf<GraphError>([&] {
    session.perform([&](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
      allocate();
      allocate();
      return Transaction{"Stale", ChangeOrigin::user, {GraphOperation::setLabel(idOf(1), "not the title", "x")}};
    });
  });
  EXPECT_EQ(error.kind, GraphError::Kind::staleLabel);
  EXPECT_EQ(session.graph(), before);
  EXPECT_EQ(session.store().transactionCount(session.versionID()), 2);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(session.allocateHandle(), NodeHandle(5));
}

TEST_F(ProjectSessionTest, HandlesCountOnFromTheLargestInTheGraph) {
  EXPECT_EQ(session.allocateHandle(), NodeHandle(3));
  EXPECT_EQ(session.allocateHandle(), NodeHandle(4));
  // nextHandle is 5; a node with handle 7 raises it to 8.
  session.perform(Transaction{"Add", ChangeOrigin::user, {GraphOperation::insertNode(freshNode(NodeHandle(7), "Seven"))}});
  EXPECT_EQ(session.allocateHandle(), NodeHandle(8));
  EXPECT_EQ(performAddNode(session, "Nine"), NodeHandle(9));
}

// Each row draws a handle, lets something happen to the file, and draws again: the second draw
// must be new, and above every handle the graph holds. A server that keeps its session open
// between calls interleaves draws with reloads and its own inserts all the time.
TEST_F(ProjectSessionTest, AHandleIsNeverHandedOutTwice) {
  struct Case {
    const char* name;
    std::function<void(NodeHandle drawn)> between;
  } cases[] = {
      {"another connection commits a relabel (the file's counter is behind the draw)",
       [&](NodeHandle) {
         ProjectStore other = otherConnection();
         other.commit(relabel(other.loadGraph(session.versionID()), NodeHandle(1), "Theirs"), session.versionID(),
                      Date{9});
         other.close();
       }},
      {"this session inserts the very handle it would hand out next",
       [&](NodeHandle drawn) {
         session.perform(Transaction{
             "Add", ChangeOrigin::user, {GraphOperation::insertNode(freshNode(NodeHandle(drawn.number + 1), "Next"))}});
       }},
      {"another connection inserts above the counter",
       [&](NodeHandle drawn) {
         ProjectStore other = otherConnection();
         other.commit(Transaction{"Add Node", ChangeOrigin::agent,
                                  {GraphOperation::insertNode(freshNode(NodeHandle(drawn.number + 5), "Far"))}},
                      session.versionID(), Date{10});
         other.close();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NodeHandle first = session.allocateHandle();
    c.between(first);
    const NodeHandle second = session.allocateHandle();
    EXPECT_GT(second.number, first.number);
    EXPECT_GT(second.number, session.graph().maxHandle()->number);
  }
}

TEST_F(ProjectSessionTest, AnotherConnectionsCommitIsNoticedOnce) {
  ProjectStore other = otherConnection();
  SceneGraph theirs = other.loadGraph(session.versionID());
  other.commit(relabel(theirs, NodeHandle(2), "Theirs", ChangeOrigin::agent), session.versionID(), Date{5});
  other.commit(Transaction{"Add Node", ChangeOrigin::agent,
                           {GraphOperation::insertNode(freshNode(NodeHandle(3), "Third"))}},
               session.versionID(), Date{6});

  EXPECT_TRUE(session.refreshIfChangedElsewhere());
  EXPECT_EQ(session.graph().node(NodeHandle(2))->label, "Theirs");
  EXPECT_EQ(session.graph().nodes().size(), 3u);
  EXPECT_EQ(session.undoLabel(), "Add Node");
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(session.refreshIfChangedElsewhere());
  EXPECT_EQ(changes, 1);
  // Handles continue above what the other connection stored.
  EXPECT_EQ(session.allocateHandle(), NodeHandle(4));
  other.close();
}

TEST_F(ProjectSessionTest, UndoAndRedoTakeTheLatestStepWhoeverMadeIt) {
  session.onChange = nullptr;
  EXPECT_TRUE(session.undo());
  EXPECT_TRUE(session.undo());
  session.onChange = [this] { ++changes; };
  EXPECT_FALSE(session.undo()) << "nothing left to undo";
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(session.graph().nodes().empty());
  EXPECT_TRUE(session.redo());
  EXPECT_TRUE(session.redo());
  EXPECT_FALSE(session.redo());
  EXPECT_EQ(changes, 2);

  const SceneGraph before = session.graph();
  performRelabel(session, NodeHandle(1), "Mine");
  ProjectStore other = otherConnection();
  other.commit(relabel(other.loadGraph(session.versionID()), NodeHandle(2), "Theirs"), session.versionID(), Date{7});
  other.close();

  EXPECT_TRUE(session.undo());  // the other connection's rename
  EXPECT_EQ(session.graph().node(NodeHandle(2))->label, "Two");
  EXPECT_EQ(session.redoLabel(), "Rename");
  EXPECT_TRUE(session.undo());  // this session's rename
  EXPECT_EQ(session.graph(), before);
  EXPECT_EQ(session.store().loadGraph(session.versionID()), before);
  EXPECT_EQ(session.allocateHandle(), NodeHandle(3)) << "undo and redo leave the handle counter alone";
}

// Rows changed behind the log's back (an older build, a hand edit) make the logged step's inverse
// stale: undo is refused and changes nothing rather than writing over the current title.
TEST_F(ProjectSessionTest, UndoIsRefusedWhenTheRowsNoLongerMatchTheStep) {
  performRelabel(session, NodeHandle(1), "Logged");
  ProjectStore other = otherConnection();
  other.database().run("UPDATE nodes SET label = 'Unlogged' WHERE handle = 1");
  other.close();

  EXPECT_THROW(session.undo(), GraphError);
  EXPECT_EQ(storedLabel(1), "Unlogged");
  EXPECT_EQ(session.graph().node(NodeHandle(1))->label, "Unlogged");
  EXPECT_EQ(session.undoLabel(), "Rename");
  EXPECT_FALSE(session.canRedo());
}

TEST_F(ProjectSessionTest, SwitchingVersionsLoadsTheOtherVersionAndMakesItCurrent) {
  const VersionID first = session.versionID();
  session.switchVersion(first);
  EXPECT_EQ(changes, 0);

  VersionID blank = session.store().blankVersion("", ChangeOrigin::user, std::nullopt, Date{1});
  const std::size_t pending = scheduler.pending();
  session.switchVersion(blank);
  EXPECT_EQ(session.versionID(), blank);
  EXPECT_TRUE(session.graph().nodes().empty());
  EXPECT_FALSE(session.canUndo());
  EXPECT_EQ(session.store().currentVersionID(), blank);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(scheduler.pending(), pending) << "switching schedules no checkpoint";
  EXPECT_EQ(performAddNode(session, "First of the blank"), NodeHandle(1));

  VersionID ghost = VersionID::random();
  EXPECT_EQ(errorOf<ProjectError>([&] { session.switchVersion(ghost); }),
            ProjectError::corrupt("missing version " + ghost.string()));
  EXPECT_EQ(session.versionID(), blank);
  EXPECT_EQ(session.store().currentVersionID(), blank);
}

// A return to the version left takes back the very graph held when leaving (what was built for it
// stays good) while its rows stand; a change made to them meanwhile, or another version left since,
// means reading it again.
TEST_F(ProjectSessionTest, ReturningToTheVersionLeftTakesItsGraphBackWhileItsRowsStand) {
  const VersionID first = session.versionID();
  performAddNode(session, "Kept");
  const VersionID second = session.store().fork(first, "", ChangeOrigin::user, std::nullopt, Date{1});
  const VersionID third = session.store().fork(first, "", ChangeOrigin::user, std::nullopt, Date{2});
  const SceneGraph held = session.graph();

  session.switchVersion(second);
  const SceneGraph heldSecond = session.graph();
  session.switchVersion(first);
  EXPECT_TRUE(session.graph().isIdentical(held));
  EXPECT_EQ(session.undoLabel(), "Add Node");
  session.switchVersion(second);
  EXPECT_TRUE(session.graph().isIdentical(heldSecond));

  // Another connection adds a node to the first version while the second is shown.
  {
    ProjectSession other = ProjectSession::open(path);
    other.switchVersion(first);
    performAddNode(other, "Elsewhere");
  }
  session.switchVersion(first);
  EXPECT_FALSE(session.graph().isIdentical(held));
  EXPECT_EQ(session.graph().nodes().size(), held.nodes().size() + 1);
  EXPECT_EQ(session.allocateHandle(), NodeHandle(held.maxHandle()->number + 2));

  // Only the version left last is kept.
  const SceneGraph changed = session.graph();
  session.switchVersion(second);
  session.switchVersion(third);
  const SceneGraph heldThird = session.graph();
  session.switchVersion(first);
  EXPECT_FALSE(session.graph().isIdentical(changed));
  EXPECT_EQ(session.graph(), changed);
  session.switchVersion(third);
  EXPECT_TRUE(session.graph().isIdentical(heldThird));
}

// A version left of keepsLeftBelow nodes or more is not held beside the one shown: a return reads it
// again, and gets the same graph; one node fewer and it is kept.
TEST_F(ProjectSessionTest, AVersionLeftOfTheLimitOrMoreIsReadAgainOnReturn) {
  const VersionID first = session.versionID();
  const VersionID second = session.store().fork(first, "", ChangeOrigin::user, std::nullopt, Date{1});
  const SceneGraph held = session.graph();
  const std::size_t nodes = held.nodes().size();
  ASSERT_GT(nodes, 0u);

  session.keepsLeftBelow = nodes;
  session.switchVersion(second);
  EXPECT_FALSE(session.keptVersion(first));
  std::uint64_t reads = ProjectStore::graphReadsOnThisThread();
  session.switchVersion(first);
  EXPECT_EQ(ProjectStore::graphReadsOnThisThread() - reads, 1u);
  EXPECT_FALSE(session.graph().isIdentical(held));
  EXPECT_EQ(session.graph(), held);
  EXPECT_EQ(session.undoLabel(), "Add Node");

  session.keepsLeftBelow = nodes + 1;
  const SceneGraph reread = session.graph();
  session.switchVersion(second);
  ASSERT_TRUE(session.keptVersion(first));
  reads = ProjectStore::graphReadsOnThisThread();
  session.switchVersion(first);
  EXPECT_EQ(ProjectStore::graphReadsOnThisThread() - reads, 0u);
  EXPECT_TRUE(session.graph().isIdentical(reread));
}

// A version read through a connection of its own (as on another thread) is taken only while the
// rows it was read from stand; a read made stale by another connection's commit changes nothing.
TEST_F(ProjectSessionTest, AVersionReadApartIsTakenOnlyWhileItsRowsStand) {
  const VersionID first = session.versionID();
  const VersionID second = session.store().fork(first, "", ChangeOrigin::user, std::nullopt, Date{1});
  const VersionID third = session.store().fork(first, "", ChangeOrigin::user, std::nullopt, Date{2});
  const SceneGraph held = session.graph();

  std::optional<ProjectSession::VersionRead> stale = ProjectSession::readApart(path, second);
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->graph.nodes().size(), held.nodes().size());
  {
    ProjectStore other = otherConnection();
    const Node node = *other.loadGraph(second).node(NodeHandle(1));
    other.commit(Transaction{"Rename", ChangeOrigin::agent, {GraphOperation::setLabel(node.id, node.label, "Elsewhere")}},
                 second, Date{3});
    other.close();
  }
  EXPECT_FALSE(session.switchVersion(second, std::move(*stale))) << "a read older than the rows is refused";
  EXPECT_EQ(session.versionID(), first);
  EXPECT_TRUE(session.graph().isIdentical(held));
  EXPECT_EQ(session.store().currentVersionID(), first);
  EXPECT_EQ(changes, 0);

  std::optional<ProjectSession::VersionRead> other = ProjectSession::readApart(path, third);
  ASSERT_TRUE(other);
  EXPECT_FALSE(session.switchVersion(second, std::move(*other))) << "a read of another version is refused";
  EXPECT_EQ(session.versionID(), first);

  std::optional<ProjectSession::VersionRead> fresh = ProjectSession::readApart(path, second);
  ASSERT_TRUE(fresh);
  const SceneGraph read = fresh->graph;
  EXPECT_TRUE(session.switchVersion(second, std::move(*fresh)));
  EXPECT_EQ(session.versionID(), second);
  EXPECT_TRUE(session.graph().isIdentical(read));
  EXPECT_EQ(session.graph().node(NodeHandle(1))->label, "Elsewhere");
  EXPECT_EQ(session.store().currentVersionID(), second);
  EXPECT_EQ(session.undoLabel(), "Rename");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(session.allocateHandle(), NodeHandle(3));

  // The version left comes back as the session kept it, and only that version.
  EXPECT_FALSE(session.keptVersion(third));
  std::optional<ProjectSession::VersionRead> kept = session.keptVersion(first);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->graph.isIdentical(held));
  EXPECT_TRUE(session.switchVersion(first, std::move(*kept)));
  EXPECT_TRUE(session.graph().isIdentical(held));
  performAddNode(session, "Three");
  EXPECT_EQ(session.graph().nodes().size(), 3u);
}

TEST_F(ProjectSessionTest, OpeningNamesTheVersionByReferenceOrTakesTheCurrentOne) {
  VersionID v2 = session.store().fork(session.versionID(), "", ChangeOrigin::user, std::nullopt, Date{1});
  {
    ProjectSession current = ProjectSession::open(path);
    EXPECT_EQ(current.versionID(), session.versionID());
    ProjectSession second = ProjectSession::open(path, VersionRef(2));
    EXPECT_EQ(second.versionID(), v2);
    EXPECT_EQ(second.graph().nodes().size(), 2u);
    EXPECT_FALSE(second.canUndo());
  }
  auto unknown = errorOf<ProjectError>([&] { ProjectSession::open(path, VersionRef(9)); });
  EXPECT_EQ(unknown.localizedDescription(), "There is no version v9 in this project.");
  EXPECT_THROW(ProjectSession::open(directory / "missing.qmere"), std::filesystem::filesystem_error);
  EXPECT_FALSE(std::filesystem::exists(directory / "missing.qmere"));
}

TEST_F(ProjectSessionTest, ASessionForAMissingVersionFailsAndLeavesTheStoreToTheCaller) {
  ProjectStore store = otherConnection();
  VersionID ghost = VersionID::random();
  EXPECT_EQ(errorOf<ProjectError>([&] { ProjectSession failed(std::move(store), ghost); }),
            ProjectError::corrupt("missing version " + ghost.string()));
  ASSERT_TRUE(store.isOpen());
  ProjectSession working(std::move(store));
  EXPECT_EQ(working.graph(), session.graph());
}

/// Another connection in the middle of a read, which keeps the log from being emptied.
std::unique_ptr<Database> readerOf(const std::filesystem::path& file) {
  auto reader = std::make_unique<Database>(file, false);
  reader->execute("BEGIN");
  reader->scalar("SELECT count(*) FROM nodes", [](const Row& row) { return row.integer(0); });
  return reader;
}

std::uintmax_t logSize(const std::filesystem::path& file) { return std::filesystem::file_size(file.string() + "-wal"); }

TEST_F(ProjectSessionTest, EveryChangeEmptiesTheLogAtOnceAndAReaderOnlyDelaysIt) {
  const std::string before = fileBytes(path);
  performRelabel(session, NodeHandle(1), "a");
  EXPECT_EQ(logSize(path), 0u);
  EXPECT_NE(fileBytes(path), before) << "the edit is in the database file";
  session.saveViewState(Camera(Point{1, 2}, 3));
  EXPECT_EQ(logSize(path), 0u);
  EXPECT_EQ(session.viewState()->zoom(), 3);
  session.undo();
  EXPECT_EQ(logSize(path), 0u);
  EXPECT_EQ(scheduler.pending(), 0u) << "nothing left to retry";

  // A reader keeps the log; the session tries again until it is gone.
  auto reader = readerOf(path);
  performRelabel(session, NodeHandle(1), "b");
  EXPECT_GT(logSize(path), 0u);
  EXPECT_TRUE(session.store().database().logMayHoldOwnCommits());
  scheduler.advance(5s);
  EXPECT_GT(logSize(path), 0u);
  EXPECT_EQ(scheduler.pending(), 1u);
  reader.reset();
  const int ran = scheduler.ran();
  scheduler.advance(ProjectSession::logResetRetryDelay);
  EXPECT_EQ(scheduler.ran(), ran + 1);
  EXPECT_EQ(logSize(path), 0u);
  EXPECT_FALSE(session.store().database().logMayHoldOwnCommits());
  EXPECT_EQ(scheduler.pending(), 0u);

  // A passive checkpoint asked for at once replaces the pending retry.
  reader = readerOf(path);
  performRelabel(session, NodeHandle(1), "c");
  reader.reset();
  session.checkpoint();
  EXPECT_EQ(scheduler.pending(), 0u);
  EXPECT_EQ(ProjectSession::open(path).graph().node(NodeHandle(1))->label, "c");
}

TEST_F(ProjectSessionTest, ClosingBeforeTheRetryRunsOnlyTheTruncatingCheckpoint) {
  auto reader = readerOf(path);
  performRelabel(session, NodeHandle(1), "a");
  reader.reset();
  const int ran = scheduler.ran();
  session.close();
  scheduler.advance(5s);
  EXPECT_EQ(scheduler.ran(), ran);
  EXPECT_EQ(logSize(path), 0u);
  EXPECT_EQ(ProjectSession::open(path).graph().node(NodeHandle(1))->label, "a");
}

TEST_F(ProjectSessionTest, LeavingScopeClosesAndAMovedSessionKeepsItsRetry) {
  ProjectSession moved = std::move(session);
  auto reader = readerOf(path);
  performRelabel(moved, NodeHandle(1), "a");
  reader.reset();
  const int ran = scheduler.ran();
  scheduler.advance(ProjectSession::logResetRetryDelay);
  EXPECT_EQ(scheduler.ran(), ran + 1);
  EXPECT_EQ(logSize(path), 0u);

  {
    ProjectSession scoped = ProjectSession::open(path, std::nullopt, &scheduler);
    reader = readerOf(path);
    performRelabel(scoped, NodeHandle(1), "b");
    reader.reset();
  }
  scheduler.advance(5s);  // the gone session's retry does nothing
  EXPECT_EQ(moved.graph().node(NodeHandle(1))->label, "a");
  EXPECT_TRUE(moved.refreshIfChangedElsewhere());
  EXPECT_EQ(moved.graph().node(NodeHandle(1))->label, "b");
}

TEST_F(ProjectSessionTest, EveryCallAfterCloseFailsWithDatabaseIsClosed) {
  VersionID first = session.versionID();
  session.close();
  struct Case {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"perform", [&] { performRelabel(session, NodeHandle(1), "x"); }},
      {"undo", [&] { session.undo(); }},
      {"redo", [&] { session.redo(); }},
      {"refresh", [&] { session.refreshIfChangedElsewhere(); }},
      {"viewState", [&] { session.viewState(); }},
      {"saveViewState", [&] { session.saveViewState(Camera()); }},
      {"checkpoint", [&] { session.checkpoint(); }},
      {"switchVersion", [&] { session.switchVersion(VersionID::random()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf<SQLiteError>(c.call), SQLiteError(21, "database is closed"));
  }
  EXPECT_EQ(session.allocateHandle(), NodeHandle(3));
  EXPECT_EQ(session.versionID(), first);
  session.close();
}

// A reload that fails must not let the next edit build on the old graph: the rename below was
// made from a title that is no longer on disk.
TEST_F(ProjectSessionTest, AfterAFailedReloadEditsReloadFirstInsteadOfOverwriting) {
  const Transaction mine = relabel(session.graph(), NodeHandle(1), "Mine");
  ProjectStore other = otherConnection();
  other.writing([&] {
    other.commit(relabel(other.loadGraph(session.versionID()), NodeHandle(1), "Theirs"), session.versionID(), Date{8});
    other.database().run(
        "INSERT INTO nodes (id, version_id, handle, shape, x, y, created_at) VALUES ('bad', ?, 40, 3, 0, 0, 0)",
        {session.versionID().string()});
    // Past the row it wrote, as every writer moves the counter: the log does not explain it.
    other.database().run("UPDATE versions SET next_handle = 41 WHERE id = ?", {session.versionID().string()});
  });

  EXPECT_EQ(errorOf<ProjectError>([&] { session.refreshIfChangedElsewhere(); }),
            ProjectError::corrupt("bad node row bad"));
  EXPECT_FALSE(session.refreshIfChangedElsewhere()) << "polling does not retry until the file changes again";
  EXPECT_THROW(session.perform(mine), ProjectError);
  EXPECT_THROW(session.undo(), ProjectError);
  EXPECT_EQ(storedLabel(1), "Theirs");
  EXPECT_EQ(session.store().transactionCount(session.versionID()), 3);

  other.database().run("DELETE FROM nodes WHERE id = 'bad'");
  other.close();
  EXPECT_THROW(session.perform(mine), GraphError) << "reloaded: the old title is refused";
  EXPECT_EQ(session.graph().node(NodeHandle(1))->label, "Theirs");
  performRelabel(session, NodeHandle(1), "Mine");
  EXPECT_EQ(storedLabel(1), "Mine");
}
