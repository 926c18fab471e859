// A session catching up with another connection's commits from the operation log must end with
// exactly what a fresh load of the file gives: the graph, the undo and redo titles, the handle
// counter. Each row has the other connection (as another process would) commit, undo, redo, switch
// versions, replace the file or change its tables, and says whether the log can tell what changed
// (the graph in memory is then changed in place and keeps sharing storage with the one before) or
// the version must be reloaded whole.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <string>

#include "SessionEdits.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using namespace quillmere::testing;

namespace {

/// How many non-empty parts of the node tables the two graphs hold in common: none after a
/// reload, most after following a small change.
int sharedNodeParts(const SceneGraph& a, const SceneGraph& b) {
  int shared = 0;
  for (std::size_t part = 0; part < SceneGraph::NodeTable::shardCount; ++part) {
    if (a.nodes().shard(part) && a.nodes().shard(part) == b.nodes().shard(part)) ++shared;
  }
  return shared;
}

/// Copies the project file at `from` over the one at `to` page by page, in place, as restoring a
/// backup with SQLite does: connections open on `to` see it as another process's commit.
void restoreOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  sqlite3* source = nullptr;
  sqlite3* destination = nullptr;
  ASSERT_EQ(sqlite3_open(from.c_str(), &source), SQLITE_OK);
  ASSERT_EQ(sqlite3_open(to.c_str(), &destination), SQLITE_OK);
  sqlite3_backup* backup = sqlite3_backup_init(destination, "main", source, "main");
  ASSERT_NE(backup, nullptr) << sqlite3_errmsg(destination);
  EXPECT_EQ(sqlite3_backup_step(backup, -1), SQLITE_DONE);
  EXPECT_EQ(sqlite3_backup_finish(backup), SQLITE_OK);
  sqlite3_close(source);
  sqlite3_close(destination);
}

/// Writes the rows of the project file at `from` over those of the one at `to` in one transaction,
/// as restoring an earlier copy in place does when it leaves the schema alone (a restore page by page
/// also raises the schema's version, which alone makes a session reload): only the operation log then
/// tells the two histories apart.
void restoreRowsOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  sqlite3* destination = nullptr;
  ASSERT_EQ(sqlite3_open(to.c_str(), &destination), SQLITE_OK);
  sqlite3_stmt* attach = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(destination, "ATTACH DATABASE ? AS earlier", -1, &attach, nullptr), SQLITE_OK);
  sqlite3_bind_text(attach, 1, from.c_str(), -1, SQLITE_TRANSIENT);
  ASSERT_EQ(sqlite3_step(attach), SQLITE_DONE) << sqlite3_errmsg(destination);
  sqlite3_finalize(attach);
  std::string script = "BEGIN IMMEDIATE;";
  sqlite3_stmt* tables = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(destination, "SELECT name FROM earlier.sqlite_master WHERE type = 'table'", -1, &tables,
                               nullptr),
            SQLITE_OK);
  while (sqlite3_step(tables) == SQLITE_ROW) {
    const std::string table = std::string("\"") + reinterpret_cast<const char*>(sqlite3_column_text(tables, 0)) + "\"";
    script += "DELETE FROM main." + table + "; INSERT INTO main." + table + " SELECT * FROM earlier." + table + ";";
  }
  sqlite3_finalize(tables);
  script += "COMMIT; DETACH DATABASE earlier;";
  EXPECT_EQ(sqlite3_exec(destination, script.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(destination);
  sqlite3_close(destination);
}

class LogFollowing : public ::testing::Test {
 protected:
  TempDirectory directory;
  std::filesystem::path path = directory / "followed.qmere";

  /// A version of four nodes, the last three children of the first, made in five steps.
  ProjectSession makeWatched() {
    ProjectSession session = createRootWithThreeChildren(path);
    return session;
  }

  /// What a session opened afresh on the watched version holds now; with `handles`, the next
  /// handle too (which takes one from the watched session).
  void expectSameAsFreshLoad(ProjectSession& watched, bool handles) {
    ProjectSession fresh(ProjectStore::open(path), watched.versionID());
    EXPECT_TRUE(watched.graph() == fresh.graph());
    EXPECT_EQ(watched.undoLabel(), fresh.undoLabel());
    EXPECT_EQ(watched.redoLabel(), fresh.redoLabel());
    if (handles) {
      EXPECT_EQ(watched.allocateHandle(), fresh.allocateHandle());
    }
  }
};

}  // namespace

TEST_F(LogFollowing, EndsAsAFreshLoadWhetherTheLogTellsOrTheVersionIsReloaded) {
  using Act = std::function<void(ProjectSession& watched, ProjectSession& other)>;
  struct Case {
    const char* name;
    int earlierSteps;  // renames the watched session makes before the other connection opens
    Act act;
    bool follows;  // the log tells what changed
  };
  const auto rename = [](ProjectSession& session, int handle, const std::string& text) {
    performRelabel(session, NodeHandle(handle), text, ChangeOrigin::agent);
  };
  const Case cases[] = {
      {"a new step", 0, [&](ProjectSession&, ProjectSession& other) { rename(other, 2, "Theirs"); }, true},
      {"several steps adding, connecting and moving", 0,
       [&](ProjectSession&, ProjectSession& other) {
         const NodeHandle added = performAddNode(other, "Added", ChangeOrigin::agent);
         other.perform([&](const SceneGraph& graph, const ProjectSession::HandleAllocator&) {
           const Node& node = *graph.node(added);
           return Transaction{"Move", ChangeOrigin::agent,
                              {GraphOperation::setGeometry(node.id, node.geometry, {{500, 500}, 2}),
                               GraphOperation::insertEdge(Edge{EdgeID::random(), node.id, graph.node(NodeHandle(2))->id,
                                                               EdgeKind::relatesTo, "see", ChangeOrigin::agent, {}})}};
         });
       },
       true},
      {"an undo", 0, [](ProjectSession&, ProjectSession& other) { other.undo(); }, true},
      {"an undo of a node's insertion under its connections' undo", 0,
       [](ProjectSession&, ProjectSession& other) {
         other.undo();
         other.undo();
       },
       true},
      {"undo then redo, which leaves the log as it was", 0,
       [](ProjectSession&, ProjectSession& other) {
         other.undo();
         other.redo();
       },
       false},
      {"two undos and one redo", 0,
       [](ProjectSession&, ProjectSession& other) {
         other.undo();
         other.undo();
         other.redo();
       },
       true},
      {"the watcher undid, the other redoes", 0,
       [](ProjectSession& watched, ProjectSession& other) {
         watched.undo();
         ASSERT_TRUE(other.refreshIfChangedElsewhere());
         other.redo();
       },
       true},
      {"the watcher undid, the other's new step drops the redo", 0,
       [&](ProjectSession& watched, ProjectSession& other) {
         watched.undo();
         rename(other, 3, "Over");
       },
       true},
      {"the watcher's own step, then the other undoes it", 0,
       [&](ProjectSession& watched, ProjectSession& other) {
         rename(watched, 4, "Mine");
         other.undo();
       },
       true},
      {"a switch away and back with a step between", 0,
       [&](ProjectSession& watched, ProjectSession& other) {
         const VersionID mine = watched.versionID();
         const VersionID fork =
             other.store().fork(other.versionID(), "Fork", ChangeOrigin::agent, std::nullopt, Date::now());
         other.switchVersion(fork);
         other.switchVersion(mine);
         rename(other, 1, "Back");
       },
       true},
      {"an undo then a new step, which drops the undone one", 0,
       [&](ProjectSession&, ProjectSession& other) {
         other.undo();
         rename(other, 2, "Instead");
       },
       false},
      {"more undos than the session remembers", 70,
       [](ProjectSession&, ProjectSession& other) {
         for (int i = 0; i < 66; ++i) ASSERT_TRUE(other.undo());
       },
       false},
      {"undos within what the session remembers, on a long log", 70,
       [](ProjectSession&, ProjectSession& other) {
         for (int i = 0; i < 60; ++i) ASSERT_TRUE(other.undo());
       },
       true},
      {"a change of the file's tables", 0,
       [&](ProjectSession&, ProjectSession& other) {
         other.store().database().execute("CREATE TABLE scratch (x INTEGER)");
         rename(other, 2, "After");
       },
       false},
      {"the file replaced by a copy with another history", 0,
       [&](ProjectSession& watched, ProjectSession&) {
         const std::filesystem::path copy = directory / "copy.qmere";
         watched.store().copy(copy);
         rename(watched, 2, "Kept here");
         {
           ProjectSession elsewhere = ProjectSession::open(copy);
           rename(elsewhere, 3, "Made there");
           rename(elsewhere, 4, "And there");
         }
         restoreOver(copy, path);
       },
       false},
      {"the file's rows restored to an earlier copy whose log goes on with steps of the same numbers", 0,
       [&](ProjectSession& watched, ProjectSession&) {
         const std::filesystem::path earlier = directory / "earlier.qmere";
         watched.store().copy(earlier);
         rename(watched, 2, "Kept here");
         {
           ProjectSession elsewhere = ProjectSession::open(earlier);
           rename(elsewhere, 3, "Made there");
           rename(elsewhere, 4, "And there");
         }
         restoreRowsOver(earlier, path);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectStore::removeFiles(path);
    ProjectSession watched = makeWatched();
    for (int i = 0; i < c.earlierSteps; ++i) rename(watched, 1 + i % 2, "Step " + std::to_string(i));
    ProjectSession other = ProjectSession::open(path);
    c.act(watched, other);
    const SceneGraph before = watched.graph();
    int changes = 0;
    watched.onChange = [&] { ++changes; };
    ASSERT_TRUE(watched.refreshIfChangedElsewhere());
    EXPECT_EQ(changes, 1);
    expectSameAsFreshLoad(watched, true);
    EXPECT_EQ(sharedNodeParts(before, watched.graph()) > 0, c.follows);
    // Following goes on from there: the watcher's next step and the other's undo (in its version).
    other.refreshIfChangedElsewhere();
    rename(watched, 1, "Next");
    if (other.undo()) {
      EXPECT_TRUE(watched.refreshIfChangedElsewhere());
    }
    expectSameAsFreshLoad(watched, false);
    watched.onChange = nullptr;
  }
}

TEST_F(LogFollowing, CommitsTheLogDoesNotShowReloadTheVersion) {
  struct Case {
    const char* name;
    std::function<void(ProjectStore& other, const VersionID& version)> act;
  } cases[] = {
      {"a title written by hand", [](ProjectStore& other, const VersionID&) {
         other.database().run("UPDATE nodes SET label = 'By hand' WHERE handle = 2");
       }},
      {"a node inserted by hand beside a step", [](ProjectStore& other, const VersionID& version) {
         other.writing([&] {
           other.commit(relabel(other.loadGraph(version), NodeHandle(3), "Logged"), version, Date::now());
           other.seed({GraphOperation::insertNode(freshNode(NodeHandle(9), "Unlogged"))}, version);
         });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectStore::removeFiles(path);
    ProjectSession watched = makeWatched();
    ProjectStore other = ProjectStore::open(path);
    c.act(other, watched.versionID());
    other.close();
    const SceneGraph before = watched.graph();
    ASSERT_TRUE(watched.refreshIfChangedElsewhere());
    EXPECT_EQ(sharedNodeParts(before, watched.graph()), 0);
    expectSameAsFreshLoad(watched, true);
  }
}

// A handle drawn for a node not stored yet (the canvas draws one before it places the node) stays
// taken whatever the session does to catch up with another connection's commit.
TEST_F(LogFollowing, AHandleDrawnBeforeAnotherConnectionsCommitIsNeverHandedOutAgain) {
  struct Case {
    const char* name;
    std::function<void(ProjectStore& other, const VersionID& version)> act;
    bool reloads;
  } cases[] = {
      {"a title written by hand, which the log cannot explain",
       [](ProjectStore& other, const VersionID&) {
         other.database().run("UPDATE nodes SET label = 'By hand' WHERE handle = 2");
       },
       true},
      {"a camera saved, which leaves the version's rows as they were",
       [](ProjectStore& other, const VersionID& version) { other.saveViewState(Camera(Point{10, 20}, 2), version); },
       false},
      {"a logged step",
       [](ProjectStore& other, const VersionID& version) {
         other.writing([&] {
           other.commit(relabel(other.loadGraph(version), NodeHandle(3), "Logged"), version, Date::now());
         });
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectStore::removeFiles(path);
    ProjectSession watched = makeWatched();
    const NodeHandle drawn = watched.allocateHandle();
    ProjectStore other = ProjectStore::open(path);
    c.act(other, watched.versionID());
    other.close();
    const SceneGraph before = watched.graph();
    const NodeHandle next = watched.allocateHandle();  // notices the commit first
    EXPECT_EQ(sharedNodeParts(before, watched.graph()) == 0, c.reloads);
    EXPECT_GT(next.number, drawn.number);
    // Both become nodes of one edit, which the graph would refuse with a handle given twice.
    watched.perform(Transaction{"Add Nodes", ChangeOrigin::user,
                                {GraphOperation::insertNode(freshNode(drawn, "Drawn first")),
                                 GraphOperation::insertNode(freshNode(next, "Drawn after"))}});
    ASSERT_NE(watched.graph().node(drawn), nullptr);
    EXPECT_EQ(watched.graph().node(drawn)->label, "Drawn first");
    expectSameAsFreshLoad(watched, true);
  }
}

// Undo and redo take the operations of the step the session performed, undid or redid last from
// memory instead of decoding them again, but only while the file's log row is that very step;
// whatever another connection did in between, the session undoes or redoes what the file says.
TEST_F(LogFollowing, UndoAndRedoStepWhatTheFileHoldsWhateverAnotherConnectionDid) {
  const auto rename = [](ProjectSession& session, int handle, const std::string& text) {
    performRelabel(session, NodeHandle(handle), text, ChangeOrigin::agent);
  };
  const std::filesystem::path earlier = directory / "earlier.qmere";
  using Act = std::function<void(ProjectSession& watched, ProjectSession& other)>;
  struct Case {
    const char* name;
    bool copyFirst;  // a copy of the file is made before the watched session's own step
    Act act;
    bool backwards;
    bool stepped;
    const char* two;    // node 2's title afterwards
    const char* three;  // node 3's
  };
  const Case cases[] = {
      {"undo: nothing happened elsewhere", false, [](ProjectSession&, ProjectSession&) {}, true, true, "One", "Two"},
      {"undo: the other undid the step and made its own", false,
       [&](ProjectSession&, ProjectSession& other) {
         other.undo();
         rename(other, 2, "Theirs");
       },
       true, true, "One", "Two"},
      {"undo: the other undid the step and redid it", false,
       [](ProjectSession&, ProjectSession& other) {
         other.undo();
         other.redo();
       },
       true, true, "One", "Two"},
      {"undo: the other made a step after it", false,
       [&](ProjectSession&, ProjectSession& other) { rename(other, 3, "Theirs"); }, true, true, "Mine", "Two"},
      {"undo: the rows restored to a copy whose log has another step of the same number", true,
       [&](ProjectSession&, ProjectSession&) {
         {
           ProjectSession elsewhere = ProjectSession::open(earlier);
           rename(elsewhere, 3, "Made there");
         }
         restoreRowsOver(earlier, path);
       },
       true, true, "One", "Two"},
      {"redo: the other redid the step and undid it again", false,
       [](ProjectSession& watched, ProjectSession& other) {
         watched.undo();
         other.refreshIfChangedElsewhere();
         other.redo();
         other.undo();
       },
       false, true, "Mine", "Two"},
      {"redo: the other's step dropped the undone one", false,
       [&](ProjectSession& watched, ProjectSession& other) {
         watched.undo();
         rename(other, 3, "Theirs");
       },
       false, false, "One", "Theirs"},
      {"redo: the rows restored to a copy whose log has another undone step of the same number", true,
       [&](ProjectSession& watched, ProjectSession&) {
         watched.undo();
         {
           ProjectSession elsewhere = ProjectSession::open(earlier);
           rename(elsewhere, 3, "Made there");
           elsewhere.undo();
         }
         restoreRowsOver(earlier, path);
       },
       false, true, "One", "Made there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectStore::removeFiles(path);
    ProjectStore::removeFiles(earlier);
    ProjectSession watched = makeWatched();
    if (c.copyFirst) watched.store().copy(earlier);
    rename(watched, 2, "Mine");
    ProjectSession other = ProjectSession::open(path);
    c.act(watched, other);
    EXPECT_EQ(c.backwards ? watched.undo() : watched.redo(), c.stepped);
    EXPECT_EQ(watched.graph().node(NodeHandle(2))->label, c.two);
    EXPECT_EQ(watched.graph().node(NodeHandle(3))->label, c.three);
    expectSameAsFreshLoad(watched, false);
    // And back again, from what the session keeps of this step.
    if (c.stepped) {
      EXPECT_TRUE(c.backwards ? watched.redo() : watched.undo());
      expectSameAsFreshLoad(watched, false);
    }
  }
}
