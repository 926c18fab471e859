// Sync tools and git replace a project by writing a new file and renaming it over the old one,
// leaving the old -wal and -shm behind, which the new file then uses by name. A session that asks
// for its file at the path before every write refuses each kind of write into the replaced (or
// deleted) file, and its close checkpoints nothing into another file's log. What the old file's
// connections committed leaves the log at once, or, when a reader held it, goes into the old file
// before anything opens the new one: the new file never reads the old one's pages as its own.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "Platform/ChildProcess.hpp"
#include "Platform/Files.hpp"
#include "Session/KeeperStepGate.hpp"
#include "Session/KilledWriter.hpp"
#include "Session/ManualScheduler.hpp"
#include "Session/SessionEdits.hpp"
#include "Session/SessionPool.hpp"
#include "Store/Companions/LogCopy.hpp"
#include "Store/Companions/SetAsideLog.hpp"
#include "Store/LogKeeper.hpp"
#include "Store/FailureText.hpp"
#include "Store/ProjectStore.hpp"
#include "Support/Eventually.hpp"
#include "Support/HeldRead.hpp"
#include "Support/FoundOnDisk.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using namespace quillmere::testing;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

struct WriteKind {
  const char* name;
  std::function<void(ProjectSession&)> write;
  bool refused;  // false: the write does not throw (closing), but writes nothing either
};

const std::vector<WriteKind>& writeKinds() {
  static const std::vector<WriteKind> kinds = {
      {"transaction", [](ProjectSession& s) { performAddNode(s, "Lost"); }, true},
      {"undo", [](ProjectSession& s) { s.undo(); }, true},
      {"redo", [](ProjectSession& s) { s.redo(); }, true},
      {"camera save", [](ProjectSession& s) { s.saveViewState(Camera(Point{120, -40}, 2)); }, true},
      {"layout save",
       [](ProjectSession& s) {
         PanelLayout layout = PanelLayout::fresh();
         layout.library = !layout.library;
         layout.sidebar = "files";
         s.store().savePanelLayout(layout);
       },
       true},
      {"meta", [](ProjectSession& s) { s.store().setMeta("probe", "1"); }, true},
      {"checkpoint", [](ProjectSession& s) { s.checkpoint(); }, true},
      {"close", [](ProjectSession& s) { s.close(); }, false},
  };
  return kinds;
}

/// A session on `file` as the application holds one: guarded, with a step to undo and one to redo,
/// and its log folded into the file and emptied.
ProjectSession openedAsTheApplicationDoes(const fs::path& file, TaskScheduler* scheduler = nullptr) {
  ProjectSession session = ProjectSession::create(file, scheduler);
  session.store().database().requireFileAtPathForWrites();
  performAddNode(session, "Old");
  performAddNode(session, "Undone");
  session.undo();
  session.saveViewState(Camera(Point{5, 5}, 1));
  session.store().truncateLog();
  return session;
}

TEST(ReplacedFile, NoKindOfWriteReachesAFileRenamedOverTheOpenOne) {
  for (const WriteKind& kind : writeKinds()) {
    SCOPED_TRACE(kind.name);
    TempDirectory directory;
    const fs::path file = directory / "a.qmere";
    ProjectSession mine = openedAsTheApplicationDoes(file);

    // Another project arrives the way a sync tool writes it: a new file renamed over the old one.
    const fs::path incoming = directory / "a.qmere.tmp";
    {
      ProjectSession other = ProjectSession::create(incoming);
      performAddNode(other, "New");
      other.close();
    }
    fs::remove(companion(incoming, "-wal"));
    fs::remove(companion(incoming, "-shm"));
    fs::rename(incoming, file);
    ASSERT_TRUE(fs::exists(companion(file, "-wal"))) << "the old companions stay";

    // The second connection, as the server holds one, on the file now at the path.
    ProjectSession peer = ProjectSession::open(file);
    const Meta meta = metaOf(peer.store());
    const std::string fileBefore = fileBytes(file);
    const std::string logBytes = fileBytes(companion(file, "-wal"));

    if (kind.refused) {
      EXPECT_THROW(kind.write(mine), FileNotAtPathError);
      EXPECT_EQ(mine.store().database().transactionDepth(), 0);
    } else {
      kind.write(mine);
    }
    EXPECT_TRUE(fileBytes(file) == fileBefore) << "the file changed";
    EXPECT_TRUE(fileBytes(companion(file, "-wal")) == logBytes) << "its log changed";
    EXPECT_FALSE(peer.refreshIfChangedElsewhere()) << "the peer saw a commit";

    // Leaving after a refused write writes nothing either.
    mine.close();
    EXPECT_TRUE(fileBytes(file) == fileBefore) << "the file changed at close";
    EXPECT_TRUE(fileBytes(companion(file, "-wal")) == logBytes) << "its log changed at close";
    EXPECT_FALSE(peer.refreshIfChangedElsewhere());
    peer.close();

    ProjectSession reopened = ProjectSession::open(file);
    EXPECT_EQ(metaOf(reopened.store()), meta);
    EXPECT_EQ(titles(reopened.graph()), std::set<std::string>{"New"});
    EXPECT_FALSE(reopened.store().meta("probe"));
    EXPECT_FALSE(reopened.viewState());
    reopened.close();
  }
}

TEST(ReplacedFile, NoKindOfWriteBringsADeletedFileBack) {
  for (const WriteKind& kind : writeKinds()) {
    SCOPED_TRACE(kind.name);
    TempDirectory directory;
    const fs::path file = directory / "a.qmere";
    ProjectSession mine = openedAsTheApplicationDoes(file);
    ProjectStore::removeFiles(file);
    if (kind.refused) {
      try {
        kind.write(mine);
        ADD_FAILURE() << "written";
      } catch (const FileNotAtPathError& error) {
        EXPECT_FALSE(error.replaced());
        EXPECT_EQ(error.path1(), file);
      }
    }
    mine.close();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(companion(file, "-wal")));
  }
}

// MARK: - The old file's log

enum class Incoming { anotherProject, olderCopy };

/// Another project's bytes, its log folded in.
std::string anotherProject(const fs::path& directory) {
  const fs::path file = directory / "other.qmere";
  {
    ProjectSession other = ProjectSession::create(file);
    for (const char* title : {"New", "Newer", "Newest", "Latest"}) performAddNode(other, title);
    other.close();
  }
  return fileBytes(file);
}

class OldLog : public ::testing::TestWithParam<Incoming> {
 protected:
  TempDirectory directory;
  fs::path file = directory / "plan.qmere";
  ManualScheduler scheduler;

  /// The application's session with a saved state to go back to; the replacing bytes, and what a
  /// file of those bytes holds on its own.
  std::string incoming;
  FoundOnDisk expected;

  ProjectSession openWithIncoming() {
    ProjectSession session = openedAsTheApplicationDoes(file, &scheduler);
    incoming = GetParam() == Incoming::olderCopy ? fileBytes(file) : anotherProject(directory.path());
    const fs::path alone = directory / "alone.qmere";
    {
      std::ofstream out(alone, std::ios::binary);
      out << incoming;
    }
    expected = foundOnDisk(alone);
    return session;
  }
};

TEST_P(OldLog, AnEditIsOutOfTheLogBeforeAFileCanBeRenamedOverIt) {
  ProjectSession mine = openWithIncoming();
  performAddNode(mine, "Placed");
  mine.saveViewState(Camera(Point{40, 40}, 2));
  // Well within what used to be the checkpoint's delay.
  renameOver(file, incoming);
  {
    ProjectSession peer = ProjectSession::open(file);
    EXPECT_EQ(titles(peer.graph()), expected.titles) << "the server reads the new file";
    EXPECT_EQ(peer.viewState(), expected.camera);
  }
  mine.close();
  EXPECT_EQ(foundOnDisk(file), expected);
}

struct FollowUp {
  const char* name;
  std::function<void(ProjectSession&, ManualScheduler&)> act;
};

// git checkout and pull replace the file while a reader keeps the last commits in the log: the
// file they were made on is linked nowhere any more, so nothing is copied into it. The log is
// replayed into the file now at the path when it was begun on that very content (an older copy of
// this one), and otherwise set aside beside it to be told, with the titles it holds.
TEST_P(OldLog, FramesAReaderKeptInTheLogAreReplayedIntoTheirOwnContentOrSetAsideNeverCopiedIntoTheReplacedFile) {
  const std::vector<FollowUp> followUps = {
      {"the session's retry", [](ProjectSession&, ManualScheduler& s) { s.advance(ProjectSession::logResetRetryDelay); }},
      {"a reset asked for again", [](ProjectSession& m, ManualScheduler&) { m.resetLogSoon(); }},
      {"a checkpoint", [](ProjectSession& m, ManualScheduler&) { EXPECT_THROW(m.checkpoint(), FileNotAtPathError); }},
      {"closing", [](ProjectSession& m, ManualScheduler&) { m.close(); }},
  };
  for (const FollowUp& followUp : followUps) {
    SCOPED_TRACE(followUp.name);
    ProjectSession mine = openWithIncoming();
    {
      // A reader in the middle of a read: the log cannot be emptied under it.
      Database reader(file, false);
      reader.execute("BEGIN");
      reader.scalar("SELECT count(*) FROM nodes", [](const Row& row) { return row.integer(0); });
      performAddNode(mine, "Placed");
      performRelabel(mine, NodeHandle(1), "Renamed");
      ASSERT_TRUE(mine.store().database().logMayHoldOwnCommits());
      reader.execute("COMMIT");
    }
    renameOver(file, incoming);
    followUp.act(mine, scheduler);
    EXPECT_FALSE(mine.store().isOpen() && mine.store().database().logMayHoldOwnCommits());
    const fs::path aside = directory / "plan.set-aside.qmere-wal";
    std::set<std::string> want = expected.titles;
    if (GetParam() == Incoming::olderCopy) {
      // Begun on these very bytes: its commits go on in them.
      EXPECT_FALSE(fs::exists(aside));
      want.erase("Old");
      want.insert({"Renamed", "Placed"});
    } else {
      const std::optional<SetAsideLog> told = untoldSetAsideLog(file, expected.meta.projectID, {});
      ASSERT_TRUE(told.has_value());
      ASSERT_TRUE(told->titles.has_value());
      EXPECT_EQ(std::set<std::string>(told->titles->begin(), told->titles->end()),
                (std::set<std::string>{"Placed", "Renamed"}));
      fs::remove(aside);
    }
    {
      ProjectSession peer = ProjectSession::open(file);
      EXPECT_EQ(titles(peer.graph()), want);
      performAddNode(peer, "Assistant's");
    }
    mine.close();
    FoundOnDisk found = foundOnDisk(file);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_EQ(found.foreignKeyFaults, 0);
    EXPECT_EQ(found.meta.projectID, expected.meta.projectID);
    found.titles.erase("Assistant's");
    EXPECT_EQ(found.titles, want);
    EXPECT_EQ(found.camera, expected.camera);
    fs::remove(file);
    ProjectStore::removeFiles(file);
  }
}

// A server's kept session whose call a reader kept in the log finds its file replaced: the new file
// takes that log only when it was begun on the very content now at the path (an older copy: the call
// goes on in it); otherwise it is set aside, holding the call's node, and never copied into the
// file replaced, nor read into the new one.
TEST_P(OldLog, AKeptSessionFindingItsFileReplacedLeavesItsLogToTheNewFileOnlyWhenBegunOnIt) {
  openWithIncoming().close();
  SessionPool pool;
  {
    // A call whose resets a reader prevented: its commit is still in the log.
    Database reader(file, false);
    reader.execute("BEGIN");
    reader.scalar("SELECT count(*) FROM nodes", [](const Row& row) { return row.integer(0); });
    performAddNode(pool.acquire(file), "Assistant's");
    reader.execute("COMMIT");
  }
  ASSERT_TRUE(pool.keptStore(file)->database().logMayHoldOwnCommits());
  renameOver(file, incoming);
  ProjectSession& fresh = pool.acquire(file);
  std::set<std::string> want = expected.titles;
  if (GetParam() == Incoming::olderCopy) {
    want.insert("Assistant's");
  } else {
    const std::optional<SetAsideLog> aside = untoldSetAsideLog(file, expected.meta.projectID, {});
    ASSERT_TRUE(aside.has_value());
    ASSERT_TRUE(aside->titles.has_value());
    EXPECT_TRUE(std::ranges::count(*aside->titles, std::string("Assistant's"))) << aside->titles->size();
  }
  EXPECT_EQ(titles(fresh.graph()), want);
  pool.release(fresh);
  pool.clear();
  FoundOnDisk found = foundOnDisk(file);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.meta.projectID, expected.meta.projectID);
  EXPECT_EQ(found.titles, want);
}

// Another program commits and empties the log into the file, and right after, before the session
// looks again, other bytes are copied into the file in place: the session, whose index changed since
// it last looked, finds the file replaced as it would without that checkpoint (by its length where
// the index disagrees, else by the project's identity, or by a log that never reached the steps the
// session read), and opening the path again reads the bytes copied in.
TEST_P(OldLog, ACopyRightAfterAnotherProgramsCheckpointIsFoundReplaced) {
  // As a person copies a file: another program, writing into the same file in place (reading or
  // writing the file here would drop the locks this process's connections hold on it).
  const auto copy = [](const fs::path& from, const fs::path& to) {
    const auto copied = ChildProcess::run("/bin/cp", {from.string(), to.string()}, 120s, 5s);
    return copied && copied->status == 0;
  };
  for (const bool longer : {false, true}) {
    SCOPED_TRACE(longer ? "the bytes copied in are longer" : "the bytes copied in are as long");
    ProjectSession mine = openedAsTheApplicationDoes(file, &scheduler);
    const fs::path source = directory / "incoming.qmere";
    if (GetParam() == Incoming::olderCopy) {
      ASSERT_TRUE(copy(file, source));
    } else {
      std::ofstream(source, std::ios::binary | std::ios::trunc) << anotherProject(directory.path());
    }
    if (longer) {
      // Many more pages than the file the index counts.
      ProjectSession grown = ProjectSession::open(source);
      for (int node = 0; node < 300; ++node) performAddNode(grown, "Grown " + std::to_string(node));
    }
    expected = foundOnDisk(source);
    fs::remove(companion(source, "-wal"));
    fs::remove(companion(source, "-shm"));

    performAddNode(mine, "Placed");
    ASSERT_FALSE(mine.store().database().logMayHoldOwnCommits());
    const auto peer = ChildProcess::run(QUILLMERE_SESSION_PEER, {"add-node", file.string(), "Theirs"}, 120s, 5s);
    ASSERT_TRUE(peer && peer->status == 0);
    ASSERT_TRUE(copy(source, file));
    // The window's tick asks first, before anything is read through the index of the file overwritten;
    // then its poll, which never says a version damaged or missing.
    if (longer) EXPECT_FALSE(mine.store().database().isFileAtPath());
    if (mine.store().database().isFileAtPath()) {
      try {
        mine.refreshIfChangedElsewhere();
      } catch (const FileNotAtPathError& error) {
        EXPECT_TRUE(error.replaced());
      }
    }
    // An older copy as long as the file too: the disk cannot tell it from that checkpoint, but its
    // log ends before the steps the session made and read.
    EXPECT_FALSE(mine.store().database().isFileAtPath());
    try {
      performAddNode(mine, "Lost");
      ADD_FAILURE() << "a write reached the bytes copied in";
    } catch (const FileNotAtPathError& error) {
      EXPECT_TRUE(error.replaced());
    }
    mine.close();
    EXPECT_EQ(foundOnDisk(file), expected);
    ProjectStore::removeFiles(file);
    ProjectStore::removeFiles(source);
  }
}

// The window's log keeper empties the log of an edit, and bytes are copied into the file in place
// right after, before the keeper looks at the file it left. The disk cannot tell that copy from the
// keeper's checkpoint, and the window may have read the file in between (the data version then
// tells it nothing new): still no kind of write of the window, even one that reads nothing before it
// writes, takes the bytes copied in for its project, and they stay as they came.
TEST_P(OldLog, ACopyLandingAsTheKeeperEmptiesTheLogIsFoundReplaced) {
  std::vector<std::pair<bool, WriteKind>> cases;
  for (const bool pollBetween : {false, true})
    for (const WriteKind& kind : writeKinds())
      if (kind.refused) cases.emplace_back(pollBetween, kind);
  for (const auto& [pollBetween, first] : cases) {
    SCOPED_TRACE(first.name);
    SCOPED_TRACE(pollBetween ? "the window polled between the emptying and the copy" : "no poll in between");
    ProjectSession mine = openWithIncoming();
    const fs::path source = directory / "alone.qmere";
    ProjectStore::removeFiles(source);
    {
      std::ofstream out(source, std::ios::binary);
      out << incoming;
    }
    KeeperStepGate gate(&setAfterKeeperCheckpointForTesting);
    LogKeeper keeper;
    mine.setLogKeeper(&keeper);
    performAddNode(mine, "Placed");
    ASSERT_TRUE(gate.waitUntilReached(60s));
    if (pollBetween) mine.refreshIfChangedElsewhere();
    // As a person copies a file: another program, writing into the same file in place (writing it
    // from here would drop the locks this process's connections hold on it).
    const auto copied = ChildProcess::run("/bin/cp", {source.string(), file.string()}, 120s, 5s);
    ASSERT_TRUE(copied && copied->status == 0);
    gate.release();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!keeper.idle() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(keeper.idle());

    // The first thing the window does next, with no poll before it; then an edit.
    try {
      first.write(mine);
      ADD_FAILURE() << "a write reached the bytes copied in";
    } catch (const FileNotAtPathError& error) {
      EXPECT_TRUE(error.replaced());
    }
    EXPECT_THROW(performAddNode(mine, "Lost"), FileNotAtPathError);
    EXPECT_FALSE(mine.store().database().isFileAtPath());
    mine.close();
    EXPECT_EQ(foundOnDisk(file), expected);
    ProjectStore::removeFiles(file);
    ProjectStore::removeFiles(source);
  }
}

// As above, and nothing opens the file before a person deletes the working files (git clean -X, or
// a restore that clears them): the commits the file renamed in took with the log were copied into it
// as the session holding them closed; another project's file never takes a frame of that log.
TEST_P(OldLog, ALogTheFileRenamedOverTookIsInItOnceItsSessionClosesWhateverBecomesOfTheWorkingFiles) {
  for (const bool server : {false, true}) {
    SCOPED_TRACE(server ? "a server's kept session" : "the window's session");
    ProjectSession mine = openWithIncoming();
    std::optional<SessionPool> pool;
    if (server) {
      mine.close();
      pool.emplace();
    }
    {
      // A reader in the middle of a read: the log cannot be emptied under it.
      Database reader(file, false);
      reader.execute("BEGIN");
      reader.scalar("SELECT count(*) FROM nodes", [](const Row& row) { return row.integer(0); });
      performAddNode(server ? pool->acquire(file) : mine, "Placed");
      reader.execute("COMMIT");
    }
    renameOver(file, incoming);
    if (server) {
      pool->clear();
    } else {
      mine.close();
    }
    fs::remove(fs::path(file.string() + "-wal"));
    fs::remove(fs::path(file.string() + "-shm"));

    const FoundOnDisk found = foundOnDisk(file);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_EQ(found.meta.projectID, expected.meta.projectID);
    std::set<std::string> want = expected.titles;
    if (GetParam() == Incoming::olderCopy) want.insert("Placed");
    EXPECT_EQ(found.titles, want);
    fs::remove(file);
    ProjectStore::removeFiles(file);
    fs::remove(directory / "plan.set-aside.qmere-wal");
  }
}

// A writer of the old file was killed with its frames in the log (a reader kept them there), and
// nobody holds the log now: SQLite would replay it into whatever file stands at the path. The file
// renamed in opens as it came, and the log is set aside beside it, not deleted.
TEST_P(OldLog, AKilledWritersLogIsSetAsideRatherThanReadIntoAFileRenamedOverIt) {
  struct Case {
    const char* name;
    std::function<void()> act;
    bool framesLeft;
  };
  const Case beforeTheRename[] = {
      {"nothing", [] {}, true},
      // One of ours that only read the file, closing last: it copies the log into the file and
      // leaves the log empty, so nothing is left to replay.
      {"another of our programs opened and closed it", [&] { foundOnDisk(file); }, false},
  };
  for (const auto& [name, act, framesLeft] : beforeTheRename) {
    SCOPED_TRACE(name);
    openWithIncoming().close();
    {
      // More work before the writer's: an older copy is older than what its log was begun on.
      ProjectSession more = ProjectSession::open(file);
      performAddNode(more, "More");
      more.close();
    }
    const std::vector<std::string> reported = killWriterAfterCommits(file, "Killed", 3);
    ASSERT_GE(reported.size(), 3u);
    act();
    std::error_code error;
    const std::uintmax_t logSize = fs::file_size(companion(file, "-wal"), error);
    if (framesLeft) ASSERT_GT(logSize, 32u);
    else EXPECT_EQ(logSize, 0u);
    renameOver(file, incoming);
    {
      ProjectSession next = ProjectSession::open(file);
      EXPECT_EQ(titles(next.graph()), expected.titles);
    }
    EXPECT_EQ(foundOnDisk(file), expected);
    const fs::path aside = directory / "plan.set-aside.qmere-wal";
    if (framesLeft) EXPECT_EQ(fs::file_size(aside), logSize) << "the old file's frames are kept";
    fs::remove(file);
    ProjectStore::removeFiles(file);
    fs::remove(aside);
  }
}

INSTANTIATE_TEST_SUITE_P(ReplacedFile, OldLog, ::testing::Values(Incoming::anotherProject, Incoming::olderCopy),
                         [](const auto& info) {
                           return info.param == Incoming::anotherProject ? "AnotherProject" : "AnOlderCopy";
                         });

// A backup out of WAL mode (a rollback-journal copy) written over the file in place while a
// database browser holds it open: no program can take the copy back into WAL mode until the browser
// closes the file. Another program opening it is refused in words that name the copy and say what
// ends the refusal, not "busy, try again in a moment"; once the browser closes, it writes.
TEST(ReplacedFile, AProgramRefusedACopyWrittenInPlaceUnderABrowserIsToldOfTheCopy) {
  TempDirectory temporary;
  const fs::path file = temporary / "plan.qmere";
  {
    ProjectSession made = ProjectSession::create(file);
    performAddNode(made, "Start");
    made.close();
  }
  const fs::path backup = temporary / "backup.qmere";
  fs::copy_file(file, backup);
  {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(backup.c_str(), &handle), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(handle, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(handle);
  }
  const std::string older = fileBytes(backup);
  ProjectSession window = ProjectSession::open(file);
  performAddNode(window, "Mine");
  HeldRead browser(file);
  ASSERT_TRUE(browser.holding());
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << older;
  }

  const auto peerAdds = [&](const std::string& title) {
    return ChildProcess::run(QUILLMERE_SESSION_PEER, {"add-node", file.string(), title}, 120s, 5s);
  };
  const auto refused = peerAdds("Refused");
  ASSERT_TRUE(refused.has_value());
  EXPECT_NE(refused->status, 0) << refused->output;
  EXPECT_NE(refused->output.find(copyOverFileHeldElsewhere), std::string::npos) << refused->output;
  EXPECT_EQ(refused->output.find("database is locked"), std::string::npos) << refused->output;

  ASSERT_TRUE(browser.end());
  const auto written = peerAdds("Written");
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->status, 0) << written->output;
  window.close();
  const FoundOnDisk found = foundOnDisk(file);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_TRUE(found.titles.contains("Written")) << found;
  EXPECT_FALSE(found.titles.contains("Refused")) << found;
}

// A project moved alone to another disk (mv across mounts copies the file, then deletes it) while a
// database browser kept the last commit in the -wal: the moved copy lacks it, and the window still
// holds the deleted file. Nothing copied into that file reaches anyone: the log is set aside beside
// where the file was and told, whichever step of the holder meets it first. A log whose frames all
// went into the file before it was copied sets nothing aside.
TEST(ReplacedFile, CommitsOnlyInTheLogOfAFileMovedToAnotherDiskAreSetAsideAndTold) {
  struct Case {
    const char* name;
    bool readerKeepsTheCommit;
    std::function<void(ProjectSession&)> meet;
  };
  const Case cases[] = {
      {"the holder's look at its log (the window's tick)", true, [](ProjectSession& s) { s.resetLogSoon(); }},
      {"the holder's close", true, [](ProjectSession& s) { s.close(); }},
      {"every frame in the file before the copy", false, [](ProjectSession& s) { s.close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory temporary;
    const fs::path folder = fs::canonical(temporary.path());
    const fs::path file = folder / "plan.qmere";
    const fs::path moved = folder / "other disk" / "plan.qmere";
    fs::create_directories(moved.parent_path());
    {
      ProjectSession made = ProjectSession::create(file);
      performAddNode(made, "Start");
      made.close();
    }
    ProjectSession window = ProjectSession::open(file);
    window.store().database().requireFileAtPathForWrites();
    {
      HeldRead browser(file);
      ASSERT_TRUE(browser.holding());
      performAddNode(window, "Logged");
      if (!c.readerKeepsTheCommit) {
        ASSERT_TRUE(browser.end());
        window.checkpoint();
      }
      fs::copy_file(file, moved);
      fs::remove(file);
    }
    c.meet(window);
    window.close();

    const std::optional<SetAsideLog> told = takeSetAsideLog(file);
    EXPECT_EQ(told.has_value(), c.readerKeepsTheCommit);
    EXPECT_EQ(fs::exists(setAsideLogPath(file)), c.readerKeepsTheCommit);
    if (told) {
      ASSERT_TRUE(told->titles.has_value());
      EXPECT_NE(std::find(told->titles->begin(), told->titles->end(), "Logged"), told->titles->end());
      EXPECT_FALSE(told->anotherProject);
      EXPECT_TRUE(untoldSetAsideLog(file, std::nullopt, {}).has_value()) << "the window is to tell it too";
    }
    if (c.readerKeepsTheCommit)
      EXPECT_FALSE(fs::exists(companion(file, "-wal"))) << "a log beside no file, for the next clean to take";
    const FoundOnDisk found = foundOnDisk(moved);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_TRUE(found.titles.contains("Start")) << found;
    EXPECT_EQ(found.titles.contains("Logged"), !c.readerKeepsTheCommit) << found;
  }
}


// An older copy of the project written over it in place (`cp` over it, `rsync --inplace`: the same
// inode), in WAL mode or out of it, while a session holds the file as the application does (its log
// emptied by a keeper thread, which may be about to copy its latest commit into the file), a
// database browser may keep the file open reading nothing (and closes last), and another program
// may commit into the copy before the session writes again. Nobody's acknowledged commit is lost
// (commits only in the log of the bytes replaced are set aside and told), the file is never
// damaged, and the holder goes on with the copy now at the path, as the window's poll does: a write
// is refused at most in the words of a copy written over the file, never as damage, never for good.
TEST(ReplacedFile, AnOlderCopyWrittenInPlaceBesideAnIdleBrowserIsFollowedAndNeverReadAsDamage) {
  struct Case {
    bool copyInWAL;
    bool browser;
    bool ownCommitInLog;  // the copy lands as the log keeper is about to copy the session's last commit
    bool anotherCommits;  // another program commits into the copy before the session looks again
  };
  std::vector<Case> cases;
  for (const bool copyInWAL : {true, false})
    for (const bool browser : {true, false})
      for (const bool ownCommitInLog : {true, false})
        for (const bool anotherCommits : {true, false})
          if (anotherCommits || ownCommitInLog) cases.push_back({copyInWAL, browser, ownCommitInLog, anotherCommits});
  const auto replacementWords = [](const std::string& text) {
    return text.find("another file has taken its place") != std::string::npos ||
           text.find("was written over it") != std::string::npos ||
           text.find("was written over the file") != std::string::npos;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.copyInWAL ? "a copy in WAL mode" : "a rollback-journal copy") +
                 (c.browser ? ", a browser holding the file" : ", no browser") +
                 (c.ownCommitInLog ? ", the session's last commit in the log" : ", the log emptied") +
                 (c.anotherCommits ? ", another program commits" : ", nobody else commits"));
    TempDirectory temporary;
    const fs::path file = fs::canonical(temporary.path()) / "plan.qmere";
    {
      ProjectSession made = ProjectSession::create(file);
      performAddNode(made, "Start");
      made.close();
    }
    const fs::path backup = temporary / "backup.qmere";
    fs::copy_file(file, backup);
    if (!c.copyInWAL) {
      sqlite3* handle = nullptr;
      ASSERT_EQ(sqlite3_open(backup.c_str(), &handle), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(handle, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(handle);
    }

    LogKeeper keeper;
    const auto openAsTheWindow = [&] {
      ProjectSession session = ProjectSession::open(file);
      session.store().database().requireFileAtPathForWrites();
      session.setLogKeeper(&keeper);
      return session;
    };
    std::optional<ProjectSession> window = openAsTheWindow();
    performAddNode(*window, "Mine 1");
    std::optional<HeldRead> browser;
    if (c.browser) {
      browser.emplace(file, true);
      ASSERT_TRUE(browser->holding());
    }
    std::optional<KeeperStepGate> gate;
    if (c.ownCommitInLog) gate.emplace(&setBeforeKeeperCheckpointForTesting);
    performAddNode(*window, "Mine 2");
    if (gate) {
      ASSERT_TRUE(gate->waitUntilReached(60s));
    } else {
      ASSERT_TRUE(eventually([&] { return !window->store().database().logMayHoldOwnCommits(); }));
    }
    // Commits the file itself held went with the copy, as whoever wrote it over the file meant;
    // those only in the log are kept or told.
    const std::set<std::string> inFileBeforeTheCopy = titlesInFileAlone(file);
    // As a person copies a file: another program writing into the same file (writing it from here
    // would drop the locks this process's connections hold on it).
    const auto copied = ChildProcess::run("/bin/cp", {backup.string(), file.string()}, 120s, 5s);
    ASSERT_TRUE(copied && copied->status == 0);
    if (gate) gate->release();
    bool otherAcknowledged = false;
    if (c.anotherCommits) {
      const auto other = ChildProcess::run(QUILLMERE_SESSION_PEER, {"add-node", file.string(), "Other"}, 120s, 5s);
      ASSERT_TRUE(other.has_value());
      otherAcknowledged = other->status == 0;
      if (!otherAcknowledged) {
        EXPECT_TRUE(replacementWords(other->output)) << other->output;
        EXPECT_EQ(other->output.find("malformed"), std::string::npos) << other->output;
      }
    }

    std::set<std::string> told;
    const auto refused = [&](const std::exception& error) {
      if (const auto* dropped = dynamic_cast<const CommitsDroppedError*>(&error)) {
        told.insert(dropped->titles().begin(), dropped->titles().end());
        EXPECT_TRUE(dropped->copiedOver()) << "the words name the copy";
        return;
      }
      const std::string text =
          failureText(error, [](const fs::path& f) { return f.filename().string(); }, std::nullopt);
      EXPECT_TRUE(replacementWords(text)) << text;
    };
    // The window's poll: a file found replaced is opened again once its log left it; otherwise the
    // canvas catches up.
    // As the window closes: commits dropped at the close are told.
    const auto closeTelling = [&] {
      try {
        window->closeTellingDropped();
      } catch (const std::exception& error) {
        refused(error);
      }
      window.reset();
    };
    // A browser keeping a copy out of WAL mode from going back into it: refused until it closes.
    const auto browserKeepsTheCopyOutOfWalMode = [&] {
      if (!c.copyInWAL && browser && browser->holding()) ASSERT_TRUE(browser->end());
    };
    const auto poll = [&] {
      if (window && !window->store().database().isFileAtPath() && window->resetLogSoon()) {
        closeTelling();
      }
      if (!window) {
        try {
          window = openAsTheWindow();
        } catch (const std::exception& error) {
          refused(error);
          browserKeepsTheCopyOutOfWalMode();
        }
        return;
      }
      if (!window->store().database().isFileAtPath()) return;
      try {
        window->refreshIfChangedElsewhere();
      } catch (const std::exception& error) {
        refused(error);
      }
    };
    bool kept = false;
    for (int attempt = 0; attempt < 3 && !kept; ++attempt) {
      poll();
      if (!window) continue;
      try {
        performAddNode(*window, "Mine after");
        kept = true;
      } catch (const std::exception& error) {
        refused(error);
        browserKeepsTheCopyOutOfWalMode();
      }
    }
    EXPECT_TRUE(kept) << "the window goes on with the copy at the path";
    const std::set<std::string> shown = window ? titles(window->graph()) : std::set<std::string>{};
    if (window) closeTelling();
    if (browser && browser->holding()) ASSERT_TRUE(browser->end());

    const FoundOnDisk found = foundOnDisk(file);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_EQ(found.foreignKeyFaults, 0);
    EXPECT_TRUE(found.titles.contains("Start")) << found;
    if (otherAcknowledged) EXPECT_TRUE(found.titles.contains("Other")) << found;
    EXPECT_EQ(found.titles.contains("Mine after"), kept) << found;
    if (kept) EXPECT_EQ(shown, found.titles);
    const fs::path setAsidePath = setAsideLogPath(file);
    const std::optional<SetAsideLog> setAside =
        fs::exists(setAsidePath) ? describeLog(setAsidePath, std::nullopt, {}) : std::nullopt;
    for (const char* own : {"Mine 1", "Mine 2"}) {
      const bool inSetAside = setAside && setAside->titles &&
                              std::find(setAside->titles->begin(), setAside->titles->end(), own) !=
                                  setAside->titles->end();
      EXPECT_TRUE(inFileBeforeTheCopy.contains(own) || found.titles.contains(own) || told.contains(own) || inSetAside)
          << own << " is kept or told; " << found;
    }
  }
}

// A backup of the file as it lay, written back in place (cp) while a database browser holds the
// file idle and the window's last commit is only in the log: the log was begun on exactly what the
// copy holds, so it is the file's and stays at the path. The window lets go of the file written
// over; the browser, closing last through the index of the bytes replaced, deletes whatever log
// stands at the path by name. By then the commit is in the file, or told.
TEST(ReplacedFile, ACommitInTheLogOfACopyOfItsOwnContentReachesTheFileBeforeTheWindowLetsGo) {
  for (const bool looksFirst : {true, false}) {
    SCOPED_TRACE(looksFirst ? "the window's poll meets the copy, then it closes" : "the window closes");
    TempDirectory temporary;
    const fs::path file = fs::canonical(temporary.path()) / "plan.qmere";
    {
      ProjectSession made = ProjectSession::create(file);
      performAddNode(made, "Start");
      made.close();
    }
    LogKeeper keeper;
    std::optional<ProjectSession> window = ProjectSession::open(file);
    window->store().database().requireFileAtPathForWrites();
    window->setLogKeeper(&keeper);
    HeldRead browser(file, true);
    ASSERT_TRUE(browser.holding());
    // Copied by other programs: a descriptor of the file closed here would drop this process's locks.
    const fs::path backup = temporary / "backup.qmere";
    const auto backedUp = ChildProcess::run("/bin/cp", {file.string(), backup.string()}, 120s, 5s);
    ASSERT_TRUE(backedUp && backedUp->status == 0);
    {
      const KeeperGate gate(keeper);
      gate.waitUntilEntered();
      performAddNode(*window, "Mine");
      ASSERT_FALSE(titlesInFileAlone(file).contains("Mine"));
      const auto copied = ChildProcess::run("/bin/cp", {backup.string(), file.string()}, 120s, 5s);
      ASSERT_TRUE(copied && copied->status == 0);
    }
    std::set<std::string> told;
    const auto tell = [&](const std::function<void()>& step) {
      try {
        step();
      } catch (const CommitsDroppedError& dropped) {
        told.insert(dropped.titles().begin(), dropped.titles().end());
      } catch (const std::exception&) {
        // A refusal of the copy: what it means for the commit is decided as the window closes.
      }
    };
    if (looksFirst) tell([&] {
        window->resetLogSoon();
        window->refreshIfChangedElsewhere();
      });
    tell([&] { window->closeTellingDropped(); });
    window.reset();
    ASSERT_TRUE(browser.end());

    const FoundOnDisk found = foundOnDisk(file);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_TRUE(found.titles.contains("Start")) << found;
    EXPECT_TRUE(found.titles.contains("Mine") || told.contains("Mine")) << found;
  }
}

// git clean -X while a database browser reads the project (the last commit was only in the -wal),
// then git checkout renames another branch's file over it before the holder looked: the commit is
// in no file and no log any more. Whichever way the holder meets it (the window's look, its close,
// a server's next call), the commit is told dropped; the branch's file is left as it came. Where
// instead the content the log was begun on came back (no clean) and another program opened it
// first, the log was replayed into it: nothing is told.
TEST(ReplacedFile, ACommitACleanTookBeforeACheckoutIsToldDropped) {
  struct Case {
    const char* name;
    bool server;
    bool looksFirst;
    bool cleanAndBranch;
  };
  const Case cases[] = {
      {"the window looks, then closes", false, true, true},
      {"the window closes", false, false, true},
      {"a server's next call", true, false, true},
      {"no clean: the log replayed into the content it was begun on", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory temporary;
    const fs::path folder = fs::canonical(temporary.path());
    const fs::path file = folder / "plan.qmere";
    const fs::path branch = folder / "scratch" / "plan.qmere";
    fs::create_directories(branch.parent_path());
    {
      ProjectSession made = ProjectSession::create(file);
      performAddNode(made, "Start");
      made.close();
      if (c.cleanAndBranch) {
        ProjectSession other = ProjectSession::create(branch);
        performAddNode(other, "Branch");
        other.close();
      } else {
        fs::copy_file(file, branch);
      }
    }
    std::optional<ProjectSession> window;
    SessionPool pool;
    std::vector<std::string> toldAtClose;
    pool.onDroppedAtClose = [&](const CommitsDroppedError& dropped) { toldAtClose.push_back(dropped.what()); };
    {
      HeldRead browser(file);
      ASSERT_TRUE(browser.holding());
      if (c.server) {
        ProjectSession& session = pool.acquire(file);
        performAddNode(session, "Logged", ChangeOrigin::agent);
        pool.release(session);
      } else {
        window.emplace(ProjectSession::open(file));
        window->store().database().requireFileAtPathForWrites();
        performAddNode(*window, "Logged");
      }
      if (c.cleanAndBranch) {
        fs::remove(companion(file, "-wal"));
        fs::remove(companion(file, "-shm"));
      }
      fs::rename(branch, file);
      ASSERT_TRUE(browser.end());
    }
    const std::set<std::string> expected =
        c.cleanAndBranch ? std::set<std::string>{"Branch"} : std::set<std::string>{"Start", "Logged"};
    if (!c.cleanAndBranch) ASSERT_EQ(foundOnDisk(file).titles, expected) << "another program opened it first";
    bool told = false;
    if (c.server) {
      EXPECT_EQ(pool.keptStore(file), nullptr) << "the file the session held is gone";
      told = !toldAtClose.empty();
    } else {
      if (c.looksFirst) window->resetLogSoon();
      try {
        window->closeTellingDropped();
      } catch (const CommitsDroppedError&) {
        told = true;
      }
    }
    EXPECT_EQ(told, c.cleanAndBranch);
    const FoundOnDisk found = foundOnDisk(file);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_EQ(found.titles, expected) << found;
  }
}

}  // namespace

