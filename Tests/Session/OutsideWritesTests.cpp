// What another connection's commit costs a session holding a version: a commit that leaves the
// version's rows alone (a camera, a panel layout, a new version, a suggestion, another version's
// steps, a checkpoint, a connection closing) is only noted, a step of the version's log is followed
// in place, and rows written beside the log (by hand, with plain SQL) reload the version. Each row of
// the table writes through a second real connection on the file; the count of whole reads is what is
// checked, and the session must then hold exactly what a fresh load gives.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <string>

#include "Session/SessionPool.hpp"
#include "SessionEdits.hpp"
#include "Store/Schema.hpp"
#include "Store/SuggestionStore.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using namespace quillmere::testing;

namespace {

namespace fs = std::filesystem;

/// A plain SQLite connection on the file, as the sqlite3 shell or another program would open it.
class PlainConnection {
 public:
  explicit PlainConnection(const fs::path& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    sqlite3_busy_timeout(db_, 2000);
  }
  ~PlainConnection() { sqlite3_close(db_); }
  PlainConnection(const PlainConnection&) = delete;
  PlainConnection& operator=(const PlainConnection&) = delete;

  void run(const std::string& sql) {
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << sql << ": " << (message ? message : "");
    sqlite3_free(message);
  }

 private:
  sqlite3* db_ = nullptr;
};

/// Takes the change stamps out, leaving the file as a build without them made it.
void dropStamps(PlainConnection& plain) {
  plain.run("DROP TABLE version_changes");
  for (const char* table : {"version", "nodes", "edges", "categories", "transactions"})
    for (const char* event : {"added", "changed", "deleted", "inserted", "updated"})
      plain.run(std::string("DROP TRIGGER IF EXISTS version_changes_") + table + "_" + event);
}

enum class Outcome {
  noted,     // nothing of the version changed: no reload, no onChange
  followed,  // the log told what changed: applied in place
  reloaded,  // read whole again
};

class OutsideWrites : public ::testing::Test {
 protected:
  TempDirectory directory;
  fs::path path = directory / "watched.qmere";

  /// Four nodes, the last three children of the first, a legend entry, a camera.
  ProjectSession makeWatched() {
    ProjectSession session = createRootWithThreeChildren(path);
    session.saveViewState(Camera(Point{0, 0}, 1));
    return session;
  }

  /// With `handles`, the next handle too (which takes one from the watched session).
  void expectSameAsFreshLoad(ProjectSession& watched, bool handles = true) {
    ProjectSession fresh(ProjectStore::open(path), watched.versionID());
    EXPECT_TRUE(watched.graph() == fresh.graph());
    EXPECT_EQ(watched.undoLabel(), fresh.undoLabel());
    EXPECT_EQ(watched.redoLabel(), fresh.redoLabel());
    if (handles) EXPECT_EQ(watched.allocateHandle(), fresh.allocateHandle());
  }
};

struct Case {
  const char* name;
  std::function<void(const fs::path& path, const VersionID& version)> write;
  Outcome outcome;
};

// Each write opens its own connection, as another process does, and closes it again unless it says
// otherwise (closing a connection that wrote truncates the log).
const Case outsideWrites[] = {
    {"a camera saved",
     [](const fs::path& path, const VersionID& version) {
       ProjectSession other = ProjectSession::open(path);
       other.saveViewState(Camera(Point{40, -20}, 2));
       (void)version;
     },
     Outcome::noted},
    {"a panel layout saved",
     [](const fs::path& path, const VersionID&) {
       ProjectStore other = ProjectStore::open(path);
       other.savePanelLayout(PanelLayout{std::nullopt, false, "comments"});
       other.close();
     },
     Outcome::noted},
    {"a new version copied from the one held",
     [](const fs::path& path, const VersionID& version) {
       ProjectStore other = ProjectStore::open(path);
       other.fork(version, "Alternative", ChangeOrigin::agent, "Claude", Date::now());
       other.close();
     },
     Outcome::noted},
    {"a blank version made current, as the versions panel does",
     [](const fs::path& path, const VersionID&) {
       ProjectStore other = ProjectStore::open(path);
       other.setCurrentVersion(other.blankVersion("Blank", ChangeOrigin::user, std::nullopt, Date::now()));
       other.close();
     },
     Outcome::noted},
    {"a node suggestion",
     [](const fs::path& path, const VersionID&) {
       ProjectStore other = ProjectStore::open(path);
       SuggestionStore(other).addNodeSuggestions({{R"({"title":"Idea"})", "try this", NodeHandle(1)}},
                                                 ChangeOrigin::agent, "Claude", Date::now());
       other.close();
     },
     Outcome::noted},
    {"another version's steps, undone and renamed",
     [](const fs::path& path, const VersionID& version) {
       ProjectSession other = ProjectSession::open(path);
       const VersionID fork = other.store().fork(version, "Fork", ChangeOrigin::agent, std::nullopt, Date::now());
       other.switchVersion(fork);
       performRelabel(other, NodeHandle(2), "In the fork", ChangeOrigin::agent);
       performAddNode(other, "Added in the fork", ChangeOrigin::agent);
       other.undo();
       other.store().setName("Renamed", fork);
       other.switchVersion(version);
     },
     Outcome::noted},
    {"the held version renamed",
     [](const fs::path& path, const VersionID& version) {
       ProjectStore other = ProjectStore::open(path);
       other.setName("Named elsewhere", version);
       other.close();
     },
     Outcome::noted},
    {"another version deleted",
     [](const fs::path& path, const VersionID& version) {
       ProjectStore other = ProjectStore::open(path);
       other.deleteVersion(other.fork(version, "Gone", ChangeOrigin::user, std::nullopt, Date::now()));
       other.close();
     },
     Outcome::noted},
    {"a step of the version's log",
     [](const fs::path& path, const VersionID&) {
       ProjectSession other = ProjectSession::open(path);
       performRelabel(other, NodeHandle(2), "Theirs", ChangeOrigin::agent);
     },
     Outcome::followed},
    {"an undo of the version's latest step",
     [](const fs::path& path, const VersionID&) {
       ProjectSession other = ProjectSession::open(path);
       other.undo();
     },
     Outcome::followed},
    {"a title written by hand",
     [](const fs::path& path, const VersionID&) {
       PlainConnection(path).run("UPDATE nodes SET label = 'By hand' WHERE handle = 2");
     },
     Outcome::reloaded},
    {"a node inserted by hand",
     [](const fs::path& path, const VersionID& version) {
       PlainConnection(path).run(
           "INSERT INTO nodes (id, version_id, handle, shape, x, y, label, created_at) VALUES "
           "('5b0c3f52-4a6e-4c57-9d1e-0f6a1b2c3d4e', '" +
           version.string() + "', 9, 0, 300, 300, 'By hand', 0)");
     },
     Outcome::reloaded},
    {"a connection deleted by hand",
     [](const fs::path& path, const VersionID&) {
       PlainConnection(path).run("DELETE FROM edges WHERE rowid = (SELECT min(rowid) FROM edges)");
     },
     Outcome::reloaded},
    {"a legend written by hand",
     [](const fs::path& path, const VersionID& version) {
       PlainConnection(path).run("INSERT INTO categories (version_id, position, name, colour) VALUES ('" +
                                 version.string() + "', 0, 'Risk', 'red')");
     },
     Outcome::reloaded},
    {"the handle counter raised by hand",
     [](const fs::path& path, const VersionID&) { PlainConnection(path).run("UPDATE versions SET next_handle = 50"); },
     Outcome::reloaded},
    {"an undo title rewritten by hand",
     [](const fs::path& path, const VersionID&) {
       PlainConnection(path).run("UPDATE transactions SET label = 'By hand' WHERE seq = (SELECT max(seq) FROM transactions)");
     },
     Outcome::reloaded},
    {"the stamps' triggers dropped by hand, then a title written",
     [](const fs::path& path, const VersionID&) {
       PlainConnection plain(path);
       plain.run("DROP TRIGGER version_changes_nodes_updated");
       plain.run("UPDATE nodes SET label = 'Unstamped' WHERE handle = 3");
     },
     Outcome::reloaded},
    {"a step of the log with rows written by hand in the same transaction",
     [](const fs::path& path, const VersionID& version) {
       ProjectStore other = ProjectStore::open(path);
       other.writing([&] {
         other.commit(relabel(other.loadGraph(version), NodeHandle(3), "Logged"), version, Date::now());
         other.database().run("UPDATE nodes SET x = 999 WHERE handle = 4");
         other.database().run("UPDATE versions SET next_handle = next_handle + 5");
       });
       other.close();
     },
     Outcome::reloaded},
};

}  // namespace

TEST_F(OutsideWrites, OnlyChangesOfTheVersionsRowsAreCaughtUpAndOnlyUnexplainedOnesReload) {
  for (const Case& c : outsideWrites) {
    SCOPED_TRACE(c.name);
    ProjectStore::removeFiles(path);
    ProjectSession watched = makeWatched();
    const VersionID held = watched.versionID();
    int changes = 0;
    watched.onChange = [&] { ++changes; };
    const std::int64_t loads = watched.loadCount();
    const std::int64_t seen = watched.dataVersionSeen();
    const SceneGraph before = watched.graph();

    c.write(path, held);
    const bool caughtUp = watched.refreshIfChangedElsewhere();

    EXPECT_NE(watched.dataVersionSeen(), seen);  // the commit was noticed either way
    EXPECT_EQ(caughtUp, c.outcome != Outcome::noted);
    EXPECT_EQ(changes, c.outcome == Outcome::noted ? 0 : 1);
    EXPECT_EQ(watched.loadCount() - loads, c.outcome == Outcome::reloaded ? 1 : 0);
    if (c.outcome == Outcome::noted) EXPECT_TRUE(watched.graph() == before);
    EXPECT_EQ(watched.versionID(), held);
    // Nothing more to catch up with, and the next edits build on what is on disk.
    EXPECT_FALSE(watched.refreshIfChangedElsewhere());
    expectSameAsFreshLoad(watched);
    performRelabel(watched, NodeHandle(1), "Mine after");
    expectSameAsFreshLoad(watched, false);
    watched.onChange = nullptr;
  }
}

// The log resets of both programs: the server truncates after each call that wrote, the
// application after its own commits, and a closing connection that wrote truncates too. Each bumps
// the other connections' data version without changing a row.
TEST_F(OutsideWrites, CheckpointsAndClosingConnectionsCostNoReload) {
  struct Reset {
    const char* name;
    const char* pragma;  // run by the other connection after its step; null: the connection closes
  } resets[] = {
      {"a passive checkpoint", "PRAGMA wal_checkpoint(PASSIVE)"},
      {"a truncating checkpoint", "PRAGMA wal_checkpoint(TRUNCATE)"},
      {"a restarting checkpoint", "PRAGMA wal_checkpoint(RESTART)"},
      {"a connection that wrote, closing", nullptr},
  };
  for (const Reset& reset : resets) {
    for (bool followedFirst : {true, false}) {
      SCOPED_TRACE(std::string(reset.name) + (followedFirst ? ", after the step was followed" : ", with the step"));
      ProjectStore::removeFiles(path);
      ProjectSession watched = makeWatched();
      const std::int64_t loads = watched.loadCount();
      {
        ProjectSession other = ProjectSession::open(path);
        performRelabel(other, NodeHandle(2), "Theirs", ChangeOrigin::agent);
        other.saveViewState(Camera(Point{5, 5}, 3));
        if (followedFirst) EXPECT_TRUE(watched.refreshIfChangedElsewhere());
        if (reset.pragma) {
          other.store().database().execute(reset.pragma);
          // Another commit resets the log after a complete checkpoint: the camera again.
          other.saveViewState(Camera(Point{6, 6}, 3));
          other.store().database().execute(reset.pragma);
        }
      }
      if (!reset.pragma) {
        // The closing connection wrote: its close truncates the log.
        EXPECT_EQ(fs::file_size(fs::path(path.string() + "-wal")), 0u);
      }
      EXPECT_EQ(watched.refreshIfChangedElsewhere(), !followedFirst);
      EXPECT_FALSE(watched.refreshIfChangedElsewhere());
      EXPECT_EQ(watched.loadCount(), loads);
      EXPECT_EQ(watched.graph().node(NodeHandle(2))->label, "Theirs");
      expectSameAsFreshLoad(watched);
    }
  }
}

// Its own edits, undos and redos, version switches and camera saves leave the session's stamp where
// the file's is: a checkpoint afterwards costs no reload either.
TEST_F(OutsideWrites, TheSessionsOwnChangesKeepItsStampCurrent) {
  ProjectSession watched = makeWatched();
  const VersionID first = watched.versionID();
  const VersionID second = watched.store().fork(first, "Second", ChangeOrigin::user, std::nullopt, Date::now());
  const std::function<void()> changes[] = {
      [&] { performAddNode(watched, "Mine"); },
      [&] { watched.undo(); },
      [&] { watched.redo(); },
      [&] { watched.switchVersion(second); },
      [&] { performRelabel(watched, NodeHandle(1), "In the second"); },
      [&] { watched.switchVersion(first); },
      [&] { watched.saveViewState(Camera(Point{1, 2}, 1)); },
  };
  const std::int64_t loads = watched.loadCount();
  for (const auto& change : changes) {
    change();
    PlainConnection(path).run("PRAGMA wal_checkpoint(TRUNCATE)");
    EXPECT_FALSE(watched.refreshIfChangedElsewhere());
  }
  EXPECT_EQ(watched.loadCount(), loads);
}

// A file made before the stamps existed (or by a build that does not know them) gets them when it is
// opened, without a new format, and from then on every writer moves them.
TEST_F(OutsideWrites, AFileWithoutStampsGetsThemWhenOpenedAndKeepsItsFormat) {
  makeWatched().close();
  {
    PlainConnection plain(path);
    dropStamps(plain);
  }
  {
    Database plain(path, false);
    EXPECT_FALSE(Schema::changeStampsKept(plain));
  }
  ProjectSession watched = ProjectSession::open(path);
  EXPECT_TRUE(Schema::changeStampsKept(watched.store().database()));
  EXPECT_EQ(watched.store().database().scalar("PRAGMA user_version", [](const Row& row) { return row.integer(0); }),
            Schema::currentFormat);
  const std::int64_t loads = watched.loadCount();
  ProjectSession::open(path).saveViewState(Camera(Point{3, 3}, 2));
  EXPECT_FALSE(watched.refreshIfChangedElsewhere());
  PlainConnection(path).run("UPDATE nodes SET label = 'By hand' WHERE handle = 2");
  EXPECT_TRUE(watched.refreshIfChangedElsewhere());
  EXPECT_EQ(watched.loadCount(), loads + 1);
  EXPECT_EQ(watched.graph().node(NodeHandle(2))->label, "By hand");
}

// The server's kept sessions: the application panning (its camera saved before each call), making a
// version or checkpointing costs a kept session nothing; a step of the version is followed.
TEST_F(OutsideWrites, AKeptSessionOfTheServerReloadsNothingTheApplicationDidBesideTheVersion) {
  makeWatched().close();
  SessionPool pool;
  ProjectSession& kept = pool.acquire(path);
  performRelabel(kept, NodeHandle(1), "First call");
  pool.release(kept);
  const std::int64_t loads = kept.loadCount();

  ProjectSession application = ProjectSession::open(path);
  for (int call = 0; call < 3; ++call) {
    application.saveViewState(Camera(Point{call * 10.0, 0}, 1));
    application.store().truncateLog();
    ProjectSession& session = pool.acquire(path);
    EXPECT_EQ(&session, &kept);
    performRelabel(session, NodeHandle(2), "Call " + std::to_string(call), ChangeOrigin::agent);
    pool.release(session);  // the call wrote: the log is truncated
    EXPECT_TRUE(application.refreshIfChangedElsewhere());
    EXPECT_EQ(application.graph().node(NodeHandle(2))->label, "Call " + std::to_string(call));
  }
  application.store().fork(application.versionID(), "Made in the application", ChangeOrigin::user, std::nullopt,
                           Date::now());
  performRelabel(application, NodeHandle(3), "Edited in the application");
  application.store().truncateLog();
  ProjectSession& session = pool.acquire(path);
  EXPECT_EQ(session.graph().node(NodeHandle(3))->label, "Edited in the application");
  pool.release(session);
  EXPECT_EQ(kept.loadCount(), loads);
  EXPECT_EQ(application.loadCount(), 1);
}

// A file holding a table of that name laid out otherwise gets no triggers that would fail its
// writes: edits work, and every outside commit is followed or reloaded as before the stamps.
TEST_F(OutsideWrites, AForeignTableOfTheStampsNameIsLeftAloneAndEditsStillWork) {
  makeWatched().close();
  {
    PlainConnection plain(path);
    dropStamps(plain);
    plain.run("CREATE TABLE version_changes (note TEXT)");
  }
  ProjectSession watched = ProjectSession::open(path);
  EXPECT_FALSE(Schema::changeStampsKept(watched.store().database()));
  performAddNode(watched, "Still writable");
  const std::int64_t loads = watched.loadCount();
  ProjectSession::open(path).saveViewState(Camera(Point{3, 3}, 2));
  EXPECT_TRUE(watched.refreshIfChangedElsewhere());
  EXPECT_EQ(watched.loadCount(), loads + 1);
  expectSameAsFreshLoad(watched);
}
