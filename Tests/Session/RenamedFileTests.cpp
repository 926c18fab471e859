// A project renamed or moved while programs hold it (`git mv`, `mv`, a renamed folder): git renames
// the file alone and leaves its -wal and -shm at the old name. The kept session of a server follows
// a call on the new name, another program that still holds the old name follows when it looks, a
// plain SQLite reader keeps holding the old log, a program opening the new name first finds the log
// every holder uses, and a log nobody holds any more (its writer killed) is not left behind: every
// program pairs the file with one log and one index, and every acknowledged commit is in the file.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "Platform/ChildProcess.hpp"
#include "Session/KilledWriter.hpp"
#include "Session/SessionEdits.hpp"
#include "Session/SessionPool.hpp"
#include "Store/Companions/SetAsideLog.hpp"
#include "Store/FailureText.hpp"
#include "Support/ForeignFiles.hpp"
#include "Support/FoundOnDisk.hpp"
#include "Support/HeldRead.hpp"
#include "Support/TempDirectory.hpp"
#include "Session/WaitingPeer.hpp"

using namespace quillmere;
using namespace quillmere::testing;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

/// The titles another program (plain SQLite: no rule of ours can bring or hide a log for it) reads
/// in the file at `file`, through whatever -wal and -shm stand beside it.
std::set<std::string> plainTitles(const fs::path& file) {
  std::set<std::string> found;
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT label FROM nodes", -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW)
        found.insert(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close_v2(handle);
  return found;
}

bool standsThere(const fs::path& file) {
  std::error_code error;
  return fs::exists(file, error);
}

/// The ways a file leaves its name under the programs holding it, git leaving the companions.
struct Move {
  const char* name;
  const char* from;  // below the repository
  const char* to;
  void (*apply)(const fs::path& repository);
};

const Move moves[] = {
    {"the file renamed in its folder (git mv)", "ideas/plan.qmere", "ideas/roadmap.qmere",
     [](const fs::path& repository) { fs::rename(repository / "ideas/plan.qmere", repository / "ideas/roadmap.qmere"); }},
    {"the file moved to another folder", "ideas/plan.qmere", "archive/plan.qmere",
     [](const fs::path& repository) {
       fs::create_directories(repository / "archive");
       fs::rename(repository / "ideas/plan.qmere", repository / "archive/plan.qmere");
     }},
    {"its folder renamed", "ideas/plan.qmere", "concepts/plan.qmere",
     [](const fs::path& repository) { fs::rename(repository / "ideas", repository / "concepts"); }},
};

class RenamedFileTest : public ::testing::Test {
 protected:
  TempDirectory temporary;
  fs::path repository = temporary / "notes";

  fs::path create(const std::string& relative) {
    const fs::path file = repository / relative;
    fs::create_directories(file.parent_path());
    ProjectSession session = ProjectSession::create(file);
    performAddNode(session, "Start");
    session.close();
    return file;
  }
};

// The server keeps its session on the file between calls; this process holds it too, as the window
// does, with a database browser reading now and then. The file leaves its name: a call on the new
// name writes the file through the session kept (no second connection of the server to the file,
// refused busy), the old name answers as a missing file does, the window's session follows and
// writes on, and the log stands beside the file under its new name, with every commit in the file.
TEST_F(RenamedFileTest, EveryHolderFollowsTheFileToItsNewNameAndWritesOn) {
  for (const Move& move : moves) {
    for (const bool reader : {false, true}) {
      SCOPED_TRACE(std::string(move.name) + (reader ? ", a reader holding the old log" : ""));
      fs::remove_all(repository);
      const fs::path plan = create(move.from);
      const fs::path renamed = repository / move.to;
      std::set<std::string> acknowledged = {"Start"};

      SessionPool server;
      ProjectSession& kept = server.acquire(plan);
      performAddNode(kept, "Server before", ChangeOrigin::agent);
      server.release(kept);
      acknowledged.insert("Server before");
      ServingPeer window(plan);
      ASSERT_TRUE(window.opened());
      ASSERT_EQ(window.ask("add Window before"), "ok");
      acknowledged.insert("Window before");
      std::optional<HeldRead> browser;
      if (reader) {
        browser.emplace(plan);
        ASSERT_TRUE(browser->holding());
      }

      move.apply(repository);

      // A call on the new name: the same session, and the write lands.
      ProjectSession& followed = server.acquire(renamed);
      EXPECT_EQ(&followed, &kept);
      EXPECT_EQ(followed.url(), renamed);
      EXPECT_EQ(titles(followed.graph()), acknowledged);
      EXPECT_NO_THROW(performAddNode(followed, "Server after", ChangeOrigin::agent));
      server.release(followed);
      acknowledged.insert("Server after");
      EXPECT_TRUE(standsThere(companion(renamed, "-wal")) && standsThere(companion(renamed, "-shm")));
      EXPECT_FALSE(standsThere(companion(plan, "-wal")) || standsThere(companion(plan, "-shm")));

      // The old name, as a server that never held the file finds it.
      std::string heldAnswer, freshAnswer;
      try {
        server.acquire(plan);
      } catch (const std::exception& error) {
        heldAnswer = failureText(error);
      }
      try {
        SessionPool fresh;
        fresh.acquire(plan);
      } catch (const std::exception& error) {
        freshAnswer = failureText(error);
      }
      EXPECT_FALSE(heldAnswer.empty());
      EXPECT_EQ(heldAnswer, freshAnswer);

      // The window's session: refused under the old name, as for a file gone; followed, it writes.
      EXPECT_NE(window.ask("add Too soon"), "ok");
      ASSERT_EQ(window.ask("follow " + renamed.string()), "ok");
      ASSERT_EQ(window.ask("add Window after"), "ok");
      acknowledged.insert("Window after");
      EXPECT_EQ(window.ask("titles"), "Server after|Server before|Start|Window after|Window before");
      ProjectSession& again = server.acquire(renamed);
      EXPECT_EQ(titles(again.graph()), acknowledged);
      server.release(again);

      if (browser) ASSERT_TRUE(browser->end());
      EXPECT_EQ(window.ask("close"), "ok");
      server.clear();
      EXPECT_EQ(plainTitles(renamed), acknowledged);
      const FoundOnDisk found = foundOnDisk(renamed);
      EXPECT_EQ(found.integrity, "ok");
      EXPECT_EQ(found.titles, acknowledged);
      EXPECT_FALSE(standsThere(companion(plan, "-wal")));
    }
  }
}

// A new program (a new assistant session's server) opens the new name before anyone who holds the
// file by the old one looked: it finds the log and the index they use, not new ones of its own,
// whatever the log holds (a reader kept this process's commit in it). Then the holders follow.
TEST_F(RenamedFileTest, AProgramOpeningTheNewNameFirstSharesTheLogTheHoldersUse) {
  const fs::path plan = create("ideas/plan.qmere");
  const fs::path renamed = repository / "ideas/roadmap.qmere";
  ProjectSession mine = ProjectSession::open(plan);
  mine.store().database().requireFileAtPathForWrites();
  std::optional<HeldRead> browser(std::in_place, plan);
  ASSERT_TRUE(browser->holding());
  performAddNode(mine, "Kept by the reader");
  mine.resetLogSoon();
  ASSERT_GT(fs::file_size(companion(plan, "-wal")), 0u) << "the reader keeps the commit in the log";

  fs::rename(plan, renamed);
  auto result = ChildProcess::run(QUILLMERE_SESSION_PEER, {"add-node", renamed.string(), "New session"}, 120s, 5s);
  ASSERT_TRUE(result && result->status == 0) << (result ? result->output : std::string("not run"));
  EXPECT_FALSE(standsThere(companion(plan, "-wal"))) << "the new program took the log the holders use";

  ASSERT_TRUE(mine.store().database().followFileTo(renamed));
  EXPECT_TRUE(mine.refreshIfChangedElsewhere());
  EXPECT_EQ(titles(mine.graph()), (std::set<std::string>{"Start", "Kept by the reader", "New session"}));
  performAddNode(mine, "After");
  browser.reset();
  mine.close();
  const FoundOnDisk found = foundOnDisk(renamed);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.titles, (std::set<std::string>{"Start", "Kept by the reader", "New session", "After"}));
}

// A session that never follows (the window shows a move out of the repository, a server's session
// dropped) closes while the reader keeps its commit in the log: the log goes with the file, so that
// any program opening the file where it is now reads the commit, and none is left at a name no
// file pairs it with.
TEST_F(RenamedFileTest, ASessionClosingAfterItsFileMovedTakesItsLogAlong) {
  for (const Move& move : moves) {
    SCOPED_TRACE(move.name);
    fs::remove_all(repository);
    const fs::path plan = create(move.from);
    const fs::path renamed = repository / move.to;
    std::optional<ProjectSession> mine(ProjectSession::open(plan));
    mine->store().database().requireFileAtPathForWrites();
    std::optional<HeldRead> browser(std::in_place, plan);
    ASSERT_TRUE(browser->holding());
    performAddNode(*mine, "Only in the log");
    ASSERT_GT(fs::file_size(companion(plan, "-wal")), 0u);

    move.apply(repository);
    mine->close();
    mine.reset();
    EXPECT_FALSE(standsThere(companion(plan, "-wal")));
    EXPECT_TRUE(standsThere(companion(renamed, "-wal")));
    browser.reset();
    EXPECT_EQ(plainTitles(renamed), (std::set<std::string>{"Start", "Only in the log"}));
  }
}

// A writer killed with commits in the log, then the file renamed (a crash, then `git mv`): whoever
// opens the new name takes the log the rename left behind. A log the file was written past since
// (a plain program opened the new name first, without it, and wrote) stays where it is: its frames
// are older than what the file holds.
TEST_F(RenamedFileTest, ALogTheRenameLeftBehindComesAlongUnlessTheFileWasWrittenSince) {
  {
    const fs::path plan = create("plan.qmere");
    const fs::path renamed = repository / "roadmap.qmere";
    const std::vector<std::string> reported = killWriterAfterCommits(plan, "Killed", 3);
    ASSERT_GE(reported.size(), 3u);
    ASSERT_GT(fs::file_size(companion(plan, "-wal")), 0u);
    fs::rename(plan, renamed);
    const FoundOnDisk found = foundOnDisk(renamed);
    EXPECT_EQ(found.integrity, "ok");
    // Every commit the killed writer reported is in the file (it may have made more unreported).
    const std::vector<std::string> nodes = reportedNodes(reported);
    for (const std::string& title : nodes) EXPECT_TRUE(found.titles.contains(title)) << title;
    EXPECT_GE(nodes.size(), 2u);
    EXPECT_FALSE(standsThere(companion(plan, "-wal")));
  }
  {
    fs::remove_all(repository);
    const fs::path plan = create("plan.qmere");
    const fs::path renamed = repository / "roadmap.qmere";
    ASSERT_GE(killWriterAfterCommits(plan, "Lost", 2).size(), 2u);
    fs::rename(plan, renamed);
    std::this_thread::sleep_for(20ms);  // the file's time moves past the log's on any file system
    ASSERT_TRUE(HeldRead::run(renamed, "INSERT INTO meta (key, value) VALUES ('written', 'by another program')"));
    const FoundOnDisk found = foundOnDisk(renamed);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_EQ(found.titles, (std::set<std::string>{"Start"}));
    ProjectStore store = ProjectStore::open(renamed);
    EXPECT_EQ(store.meta("written"), "by another program");
    store.close();
    EXPECT_TRUE(standsThere(companion(plan, "-wal"))) << "the older log stays where it is";
  }
}

// `git mv` there and back under a kept session and the window's: each follows both ways, the log
// with them, and nothing is left under the name the file no longer has.
TEST_F(RenamedFileTest, AFileRenamedAndBackIsFollowedBothWays) {
  const fs::path plan = create("plan.qmere");
  const fs::path renamed = repository / "roadmap.qmere";
  SessionPool server;
  ProjectSession& kept = server.acquire(plan);
  server.release(kept);
  ServingPeer window(plan);
  ASSERT_TRUE(window.opened());

  fs::rename(plan, renamed);
  ASSERT_EQ(window.ask("follow " + renamed.string()), "ok");
  ASSERT_EQ(window.ask("add There"), "ok");
  ProjectSession& there = server.acquire(renamed);
  EXPECT_EQ(&there, &kept);
  performAddNode(there, "Server there", ChangeOrigin::agent);
  server.release(there);

  fs::rename(renamed, plan);
  ProjectSession& back = server.acquire(plan);
  EXPECT_EQ(&back, &kept);
  performAddNode(back, "Server back", ChangeOrigin::agent);
  server.release(back);
  ASSERT_EQ(window.ask("follow " + plan.string()), "ok");
  ASSERT_EQ(window.ask("add Back"), "ok");
  EXPECT_EQ(window.ask("titles"), "Back|Server back|Server there|Start|There");
  EXPECT_FALSE(standsThere(companion(renamed, "-wal")) || standsThere(companion(renamed, "-shm")));

  EXPECT_EQ(window.ask("close"), "ok");
  server.clear();
  const FoundOnDisk found = foundOnDisk(plan);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.titles, (std::set<std::string>{"Start", "There", "Server there", "Server back", "Back"}));
}

// Renamed away and back while a database browser reads: a second program opens the file under the
// name it has meanwhile and commits there, while the first, a server's kept session, holds it by
// its first name all along. The log holding both programs' commits comes back beside the file, and
// every acknowledged commit ends in the file; nothing stays at the name the file no longer has.
TEST_F(RenamedFileTest, ACommitMadeUnderTheNameBetweenIsKeptWhenTheFileIsRenamedBack) {
  const fs::path plan = create("plan.qmere");
  const fs::path between = repository / "roadmap.qmere";
  HeldRead reader(plan);
  ASSERT_TRUE(reader.holding());
  SessionPool server;
  {
    ProjectSession& kept = server.acquire(plan);
    performAddNode(kept, "First", ChangeOrigin::agent);
    server.release(kept);
  }
  fs::rename(plan, between);
  {
    ServingPeer second(between);
    ASSERT_TRUE(second.opened());
    ASSERT_EQ(second.ask("add Between"), "ok");
    fs::rename(between, plan);
    ProjectSession& back = server.acquire(plan);
    EXPECT_TRUE(back.graph().node(NodeHandle(3)) != nullptr) << "the commit made between is read";
    performAddNode(back, "Back", ChangeOrigin::agent);
    server.release(back);
    EXPECT_EQ(second.ask("close"), "ok");
  }
  ASSERT_TRUE(reader.end());
  server.clear();
  EXPECT_FALSE(standsThere(companion(between, "-wal")) || standsThere(companion(between, "-shm")));
  const FoundOnDisk found = foundOnDisk(plan);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.titles, (std::set<std::string>{"Start", "First", "Between", "Back"})) << found;
}

// Renamed away and back while a server's kept session holds the file by its first name: the window
// opened it under the name between, and its commit there lies only in the log (a database browser
// kept it there) when the file comes back. The window cannot bring that log along (the server's
// stands at the first name); closing, it makes its commit again in the file. The log it left at the
// name between goes: a person who then checks out the older file and renames it to that name (git
// mv) finds what that file holds, not the window's commit, which it never held.
TEST_F(RenamedFileTest, ALogLeftAtTheNameBetweenNeverComesBackIntoAnOlderFileGivenThatName) {
  const fs::path plan = create("plan.qmere");
  const fs::path between = repository / "roadmap.qmere";
  const std::string older = fileBytes(plan);
  SessionPool server;
  server.release(server.acquire(plan));
  fs::rename(plan, between);
  {
    ServingPeer window(between);
    ASSERT_TRUE(window.opened());
    {
      HeldRead browser(between);
      ASSERT_TRUE(browser.holding());
      ASSERT_EQ(window.ask("add Between"), "ok");
      fs::rename(between, plan);
    }
    ASSERT_GT(fs::file_size(companion(between, "-wal")), 32u) << "nothing here leaves the commit in the log";
    EXPECT_EQ(window.ask("close"), "ok");
  }
  server.clear();
  EXPECT_EQ(foundOnDisk(plan).titles, (std::set<std::string>{"Start", "Between"}));
  EXPECT_FALSE(standsThere(companion(between, "-wal")) || standsThere(companion(between, "-shm")));

  // git checkout of the older commit (a new file renamed over this one), then git mv.
  const fs::path incoming = repository / "incoming.qmere";
  {
    std::ofstream out(incoming, std::ios::binary);
    out << older;
  }
  fs::rename(incoming, plan);
  fs::rename(plan, between);
  EXPECT_EQ(plainTitles(between), std::set<std::string>{"Start"});
  const FoundOnDisk found = foundOnDisk(between);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.titles, std::set<std::string>{"Start"}) << found;
}

// A kept session whose file was renamed while the new name already had companions of its own (the
// window opened it first) cannot bring its own along: once it moves on, they stay at the old name,
// holding nothing. Renamed back, the file finds them at its name. They must not stand in the way of
// the log every holder uses, which holds the window's commit while a reader keeps it there: whoever
// opens the file first, and the window when it follows, pair the file with that log.
TEST_F(RenamedFileTest, EmptyCompanionsLeftAtANameDoNotKeepTheLogAwayWhenTheFileComesBack) {
  const fs::path plan = create("plan.qmere");
  const fs::path renamed = repository / "roadmap.qmere";
  std::optional<SessionPool> server(std::in_place);
  server->release(server->acquire(plan));
  fs::rename(plan, renamed);
  ServingPeer window(renamed);
  ASSERT_TRUE(window.opened());
  ProjectSession& there = server->acquire(renamed);
  performAddNode(there, "Server there", ChangeOrigin::agent);
  server->release(there);
  server.reset();
  ASSERT_TRUE(standsThere(companion(plan, "-wal")) && standsThere(companion(plan, "-shm")))
      << "nothing here shows the empty companions left at the old name";
  ASSERT_EQ(fs::file_size(companion(plan, "-wal")), 0u);

  std::optional<HeldRead> browser(std::in_place, renamed);
  ASSERT_TRUE(browser->holding());
  ASSERT_EQ(window.ask("add Only in the log"), "ok");
  ASSERT_GT(fs::file_size(companion(renamed, "-wal")), 0u);
  browser.reset();
  fs::rename(renamed, plan);

  const FoundOnDisk first = foundOnDisk(plan);
  EXPECT_EQ(first.integrity, "ok");
  EXPECT_EQ(first.titles, (std::set<std::string>{"Start", "Server there", "Only in the log"}));
  ASSERT_EQ(window.ask("follow " + plan.string()), "ok");
  ASSERT_EQ(window.ask("add Back"), "ok");
  EXPECT_EQ(window.ask("titles"), "Back|Only in the log|Server there|Start");
  EXPECT_EQ(window.ask("close"), "ok");
  EXPECT_FALSE(standsThere(companion(renamed, "-wal")) || standsThere(companion(renamed, "-shm")));
  const FoundOnDisk found = foundOnDisk(plan);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.titles, (std::set<std::string>{"Start", "Server there", "Only in the log", "Back"}));
  EXPECT_EQ(plainTitles(plan), found.titles);
}

// Two projects in one folder. A database browser (plain SQLite: it marks nothing) edited one while
// another program read it, and both were killed: the log beside that project holds the edit, held
// by nobody. Whatever opens the other project first, by another program or this one, takes nothing
// of that log: only a log our programs marked tells which file it was begun on, so an unmarked one
// is only ever the file's at its own name. Both projects keep what they hold.
TEST_F(RenamedFileTest, AnUnmarkedLogBesideOneProjectIsNeverTakenByAnotherInItsFolder) {
  struct Case {
    const char* name;
    std::function<std::set<std::string>(const fs::path& other)> openOther;  // the titles it then holds
  };
  const Case cases[] = {
      {"another program edits the other project",
       [](const fs::path& other) {
         ServingPeer window(other);
         if (!window.opened() || window.ask("add Beside") != "ok") return std::set<std::string>{"(not edited)"};
         window.ask("close");
         return foundOnDisk(other).titles;
       }},
      {"this program opens the other project", [](const fs::path& other) { return foundOnDisk(other).titles; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(repository);
    // The other project is older than the log, as any file a person has not touched since is.
    const fs::path other = create("other.qmere");
    const fs::path plan = create("plan.qmere");
    {
      HeldRead reader(plan);
      ASSERT_TRUE(reader.holding());
      ASSERT_TRUE(HeldRead::run(plan, "UPDATE nodes SET label = 'Browser' WHERE label = 'Start'"));
      reader.crash();
    }
    ASSERT_GT(fs::file_size(companion(plan, "-wal")), 32u);

    const std::set<std::string> otherTitles = c.openOther(other);
    EXPECT_TRUE(otherTitles.contains("Start")) << "the other project read the log";
    EXPECT_FALSE(otherTitles.contains("Browser"));
    EXPECT_TRUE(standsThere(companion(plan, "-wal"))) << "the log left its project";
    EXPECT_EQ(plainTitles(plan), std::set<std::string>{"Browser"});
    const FoundOnDisk found = foundOnDisk(plan);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_EQ(found.titles, std::set<std::string>{"Browser"}) << found;
    const FoundOnDisk besides = foundOnDisk(other);
    EXPECT_EQ(besides.integrity, "ok");
    EXPECT_EQ(besides.titles, otherTitles) << besides;
  }
}

// Programs killed while their logs held acknowledged commits, then the file moved: the log left at
// the name the file had is the file's wherever it was left, and whoever opens the file next finds
// its commits. A log already at the new name that belongs to another file is set aside and told.
TEST_F(RenamedFileTest, AKilledWritersLogLeftAtTheOldNameComesAlongWhereverTheFileWent) {
  struct Case {
    const char* name;
    const char* from;  // below the repository
    const char* to;
    bool crashAtDestination;  // the file renamed over held a log with commits of its own too
  };
  const Case cases[] = {
      {"a twin renamed over the file, both killed with commits (mv twin.qmere plan.qmere)", "ideas/twin.qmere",
       "ideas/plan.qmere", true},
      {"git mv into another folder", "ideas/plan.qmere", "archive/plan.qmere", false},
      {"git mv into a folder above", "ideas/deep/plan.qmere", "plan.qmere", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(repository);
    fs::create_directories(repository / ".git");  // a work tree, as git makes it
    const fs::path from = create(c.from);
    const fs::path to = repository / c.to;
    std::vector<std::string> replaced;
    if (c.crashAtDestination) {
      create(c.to);
      replaced = crashWithCommitsInLog(to, "Replaced", 2);
      ASSERT_GE(replaced.size(), 2u);
    }
    const std::vector<std::string> moved = crashWithCommitsInLog(from, "Moved", 2);
    ASSERT_GE(moved.size(), 2u);
    ASSERT_GT(fs::file_size(companion(from, "-wal")), 32u);
    fs::create_directories(to.parent_path());
    fs::rename(from, to);

    const FoundOnDisk found = foundOnDisk(to);
    EXPECT_EQ(found.integrity, "ok");
    for (const std::string& title : moved) EXPECT_TRUE(found.titles.contains(title)) << title << ": " << found;
    for (const std::string& title : replaced) EXPECT_FALSE(found.titles.contains(title)) << title << ": " << found;
    EXPECT_FALSE(standsThere(companion(from, "-wal"))) << "a log left beside no file";
    if (c.crashAtDestination) {
      // The other file's commits are not lost: set aside beside the file and told with their titles.
      EXPECT_TRUE(standsThere(setAsideLogPath(to)));
      const std::optional<SetAsideLog> told = takeSetAsideLog(to);
      ASSERT_TRUE(told.has_value());
      ASSERT_TRUE(told->titles.has_value());
      for (const std::string& title : replaced)
        EXPECT_NE(std::find(told->titles->begin(), told->titles->end(), title), told->titles->end()) << title;
    }
  }
}

}  // namespace
