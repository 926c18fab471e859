// Where a session's commits go when the log cannot be emptied at once: a reader keeps them in it.
// The files beside the project deleted meanwhile: the commits are made again in the file when
// nobody changed what they change since, and are otherwise dropped and said so, never copied over
// another program's. And
// the application's log reset on a thread of its own: the window's thread never syncs the file for
// an edit and never waits for a reader, and a log emptied once is left alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "Platform/ChildProcess.hpp"
#include "Session/PlanProjectTest.hpp"
#include "Session/SessionEdits.hpp"
#include "Session/SessionPool.hpp"
#include "Store/Companions/OpenFiles.hpp"
#include "Store/LogKeeper.hpp"
#include "Support/TestFileSystem.hpp"
#include "Support/Eventually.hpp"
#include "Support/FoundOnDisk.hpp"
#include "Support/HeldRead.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using namespace quillmere::testing;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

/// Another program adding a node through a session of its own.
bool peerAdds(const fs::path& file, const std::string& title) {
  auto result = ChildProcess::run(QUILLMERE_SESSION_PEER, {"add-node", file.string(), title}, 120s, 5s);
  return result && result->status == 0;
}

/// Another program stopped in the moment it copies a log into the file (SessionPeer stop-copying):
/// it holds the copy lock until it is killed.
class StoppedCopier {
 public:
  explicit StoppedCopier(const fs::path& file) {
    child_ = ::fork();
    if (child_ == 0) {
      ::execl(QUILLMERE_SESSION_PEER, QUILLMERE_SESSION_PEER, "stop-copying", file.c_str(), nullptr);
      ::_exit(127);
    }
    int status = 0;
    stopped_ = child_ > 0 && ::waitpid(child_, &status, WUNTRACED) == child_ && WIFSTOPPED(status);
  }
  ~StoppedCopier() { kill(); }
  StoppedCopier(const StoppedCopier&) = delete;
  StoppedCopier& operator=(const StoppedCopier&) = delete;

  bool stopped() const { return stopped_; }
  void kill() {
    if (child_ <= 0) return;
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
    child_ = -1;
  }

 private:
  pid_t child_ = -1;
  bool stopped_ = false;
};

class LogResetTest : public PlanProjectTest {};

TEST_F(LogResetTest, CommitsAReaderKeptGoIntoTheFileWhenItsFilesBesideItGoAndNobodyOpenedItSince) {
  ProjectSession session = applicationSession();
  HeldRead reader(file);
  ASSERT_TRUE(reader.holding());
  performAddNode(session, "Kept by the reader");
  ASSERT_TRUE(session.store().database().logMayHoldOwnCommits());
  removeCompanions();

  // The reader still holds the old log: nothing of it is copied, and the write does not wait for it.
  performAddNode(session, "While still read");
  ASSERT_TRUE(reader.end());
  performAddNode(session, "After the read");
  session.close();

  const FoundOnDisk found = foundOnDisk(file);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.titles,
            (std::set<std::string>{"Start", "Kept by the reader", "While still read", "After the read"}));
}

TEST_F(LogResetTest, CommitsAReaderKeptAreDroppedAndSaidSoWhenAnotherProgramWroteThroughNewFilesBesideIt) {
  ProjectSession session = applicationSession();
  {
    HeldRead reader(file);
    ASSERT_TRUE(reader.holding());
    performAddNode(session, "Kept by the reader");
    removeCompanions();
    ASSERT_TRUE(peerAdds(file, "Another program's node"));
  }
  // Copying the old log now would overwrite what the other program wrote through its own.
  EXPECT_THROW(performAddNode(session, "Refused once"), CommitsDroppedError);
  performAddNode(session, "After the notice");
  EXPECT_TRUE(titles(session.graph()).count("Another program's node"));
  session.close();

  const FoundOnDisk found = foundOnDisk(file);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.titles, (std::set<std::string>{"Start", "Another program's node", "After the notice"}));
}

// The same road while a checkpoint waits for the reader (a program closing the file waits for it):
// the old log is not copied into the file once the reader lets go, under the other program's pages.
TEST_F(LogResetTest, ACheckpointWaitingForAReaderCopiesNothingOnceTheFilesBesideItWentMeanwhile) {
  CountingFileSystem counting;
  ProjectSession session = applicationSession();
  HeldRead reader(file);
  ASSERT_TRUE(reader.holding());
  performAddNode(session, "Kept by the reader");
  bool peerAdded = false;
  bool readEnded = false;
  counting.beforeNextWait([&] {
    removeCompanions();
    peerAdded = peerAdds(file, "Another program's node");
    readEnded = reader.end();
  });

  EXPECT_FALSE(session.store().database().resetLog(true));
  ASSERT_TRUE(peerAdded);
  ASSERT_TRUE(readEnded);
  EXPECT_THROW(performAddNode(session, "Refused once"), CommitsDroppedError);
  performAddNode(session, "After the notice");
  session.close();

  const FoundOnDisk found = foundOnDisk(file);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.titles, (std::set<std::string>{"Start", "Another program's node", "After the notice"}));
}

// The files beside the project deleted while a checkpoint copies the log into the file: another
// program of ours opening the file meanwhile waits for the copying to end, rather than reading the
// pages not yet copied and committing on top of them.
TEST_F(LogResetTest, AProgramOpeningTheFileWhileALogIsCopiedInWaitsForTheCopying) {
  CountingFileSystem counting;
  ProjectSession session = applicationSession();
  {
    HeldRead reader(file);
    ASSERT_TRUE(reader.holding());
    performAddNode(session, "Copied");
  }
  ASSERT_TRUE(session.store().database().logMayHoldOwnCommits());
  std::thread peer;
  std::atomic<bool> peerDone = false;
  bool peerAdded = false;
  counting.beforeNextLogSync([&] {
    removeCompanions();
    peer = std::thread([&] {
      peerAdded = peerAdds(file, "Another program's node");
      peerDone = true;
    });
    // Time enough for the other program to write, were it not kept waiting.
    for (int waited = 0; waited < 300 && !peerDone; ++waited) std::this_thread::sleep_for(10ms);
  });
  session.store().database().resetLog(false);
  ASSERT_TRUE(peer.joinable());
  peer.join();
  ASSERT_TRUE(peerAdded);
  session.close();

  const FoundOnDisk found = foundOnDisk(file);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.titles, (std::set<std::string>{"Start", "Copied", "Another program's node"}));
}

// The application's edits, undo, redo and camera saves: the log is emptied on the keeper's thread,
// and the first of them after that, which writes the log's new header and waits for the
// disk to flush it, is made where the session's writeFlushing runs it; this thread syncs nothing of
// the file and never sleeps waiting for a reader.
TEST_F(LogResetTest, TheWindowsThreadNeitherSyncsTheFileNorWaitsForAReader) {
  CountingFileSystem counting;
  LogKeeper keeper;
  ProjectSession session = applicationSession();
  session.setLogKeeper(&keeper);
  int flushingWrites = 0;
  session.writeFlushing = [&](const std::function<void()>& write) {
    ++flushingWrites;
    std::exception_ptr failure;
    std::thread writer([&] {
      try {
        write();
      } catch (...) {
        failure = std::current_exception();
      }
    });
    writer.join();
    if (failure) std::rethrow_exception(failure);
  };
  const Database& database = session.store().database();
  int pans = 0;

  struct Change {
    const char* name;
    std::function<void()> make;
  };
  const Change changes[] = {
      {"edit", [&] { performAddNode(session, "Idea"); }},
      {"undo", [&] { ASSERT_TRUE(session.undo()); }},
      {"redo", [&] { ASSERT_TRUE(session.redo()); }},
      {"camera", [&] { session.saveViewState(Camera(Point{40.0 + ++pans, 10}, 1.5)); }},
  };
  for (const bool read : {false, true}) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(change.name) + (read ? " while another program reads" : ""));
      std::optional<HeldRead> reader;
      if (read) {
        reader.emplace(file);
        ASSERT_TRUE(reader->holding());
      }
      ASSERT_TRUE(eventually([&] { return !database.logMayHoldOwnCommits() && keeper.idle(); }));
      counting.resetCounts();
      flushingWrites = 0;
      change.make();
      // Its first commit after the log was emptied, made through writeFlushing.
      EXPECT_EQ(flushingWrites, 1);
      EXPECT_EQ(counting.fileSyncs(), 0);
      EXPECT_EQ(counting.logSyncs(), 0);
      EXPECT_EQ(counting.waits(), 0);
      if (reader) {
        EXPECT_TRUE(database.logMayHoldOwnCommits());
        reader->end();
      }
      EXPECT_TRUE(eventually([&] { return !database.logMayHoldOwnCommits(); }));
      EXPECT_EQ(fs::file_size(companion(file, "-wal")), 0u);
    }
  }
}

// Asking again after the log was emptied does nothing: other connections would otherwise see their
// data version move four times a second, with nothing committed.
TEST_F(LogResetTest, ALogEmptiedOnceIsLeftAlone) {
  for (const bool inBackground : {true, false}) {
    SCOPED_TRACE(inBackground ? "on the keeper's thread" : "on the session's thread");
    LogKeeper keeper;
    ProjectSession session = applicationSession();
    if (inBackground) session.setLogKeeper(&keeper);
    performAddNode(session, "Idea");
    ASSERT_TRUE(eventually([&] { return !session.store().database().logMayHoldOwnCommits() && keeper.idle(); }));

    ProjectStore other = ProjectStore::open(file);
    const std::int64_t seen = other.dataVersion();
    const std::size_t attempts = keeper.attempts();
    for (int tick = 0; tick < 8; ++tick) {
      session.resetLogSoon();
      ASSERT_TRUE(eventually([&] { return keeper.idle(); }));
    }
    EXPECT_EQ(keeper.attempts(), attempts);
    EXPECT_EQ(other.dataVersion(), seen);
    other.close();
  }
}

// The server's calls: one that commits while another program reads returns without waiting for the
// reader, and its frames leave the log once the reader is done, with no further call.
TEST_F(LogResetTest, APoolsCallNeverWaitsForAReaderAndItsFramesLeaveTheLogAfterwards) {
  CountingFileSystem counting;
  SessionPool pool;
  {
    ProjectSession& session = pool.acquire(file);
    pool.release(session);
  }
  HeldRead reader(file);
  ASSERT_TRUE(reader.holding());
  counting.resetCounts();
  ProjectSession& session = pool.acquire(file);
  performAddNode(session, "During the read", ChangeOrigin::agent);
  pool.release(session);
  EXPECT_EQ(counting.waits(), 0);
  EXPECT_GT(fs::file_size(companion(file, "-wal")), 0u);
  ASSERT_TRUE(reader.end());
  EXPECT_TRUE(eventually([&] { return fs::file_size(companion(file, "-wal")) == 0; }));
  pool.clear();
  EXPECT_EQ(foundOnDisk(file).titles, (std::set<std::string>{"Start", "During the read"}));
}

// A file renamed over the open one, which other programs (SQLite with its defaults) then open and
// write through the -wal and -shm they found beside it: the commit stays in that log while one of
// them keeps the file open. The old file's connection, holding none of its own commits there,
// leaves that log alone when it closes.
// An index put in place of the -shm while a checkpoint copied the log into the file (a git
// checkout): whoever opens the file now indexes the log afresh through it, and the log must not be
// emptied under them, on the window's thread or the log keeper's.
TEST_F(LogResetTest, ALogIsNotEmptiedUnderAnIndexPutInItsPlaceWhileItWasCopied) {
  for (const bool background : {false, true}) {
    SCOPED_TRACE(background ? "the log keeper's reset" : "a reset on the session's thread");
    CountingFileSystem counting;
    LogKeeper keeper;
    ProjectSession session = applicationSession();
    {
      HeldRead reader(file);
      ASSERT_TRUE(reader.holding());
      performAddNode(session, background ? "Copied by the keeper" : "Copied");
    }
    const fs::path index = companion(file, "-shm");
    const fs::path restored = directory / "restored-shm";
    fs::copy_file(index, restored);
    const auto logSize = fs::file_size(companion(file, "-wal"));
    ASSERT_GT(logSize, 0u);
    counting.beforeNextFileSync([&] { fs::rename(restored, index); });

    if (background) {
      session.store().resetLogInBackground(keeper);
      // The first attempt copies and finds the index replaced; the next ones find it at once.
      ASSERT_TRUE(eventually([&] { return keeper.attempts() >= 2 || keeper.idle(); }));
    } else {
      EXPECT_FALSE(session.store().database().resetLog(true));
    }
    EXPECT_FALSE(fs::exists(restored));
    EXPECT_EQ(fs::file_size(companion(file, "-wal")), logSize);
    session.close();
  }
  const FoundOnDisk found = foundOnDisk(file);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.titles, (std::set<std::string>{"Start", "Copied", "Copied by the keeper"}));
}

// The disk fills while the log stands at its full length, every frame of it already copied: a
// server's commit is written over it from the start and acknowledged, and copying it into the file,
// which must grow, fails again and again, each time after rewriting pages the file already had. The
// window polling meanwhile takes none of that for a copy written in place, and the commit reaches
// the file once there is space again.
TEST_F(LogResetTest, ACommitInALogStartedOverOnAFullDiskIsKeptThroughTheCopiesTheDiskRefuses) {
  FullDisk disk(directory.path());
  ProjectSession window = applicationSession();
  // Frames that leave the file as long as it is: one row written again and again, then copied.
  Database other(file, false);
  other.execute("PRAGMA wal_autocheckpoint = 0");
  other.run("INSERT OR REPLACE INTO meta (key, value) VALUES ('note', '')");
  for (int round = 0; round < 300; ++round)
    other.run("UPDATE meta SET value = ? WHERE key = 'note'", {std::string(1500, static_cast<char>('a' + round % 26))});
  other.execute("PRAGMA wal_checkpoint(PASSIVE)");
  const std::uintmax_t logLength = fs::file_size(companion(file, "-wal"));
  ASSERT_GT(logLength, 300u * 4096u);

  disk.fill();
  SessionPool pool;
  ProjectSession& server = pool.acquire(file);
  performAddChain(server, 150);
  pool.release(server);
  ASSERT_GT(disk.refusals(), 0) << "the copy into the file never needed more space";
  const std::size_t attempts = pool.keeper().attempts();
  ASSERT_TRUE(eventually([&] {
    window.refreshIfChangedElsewhere();
    return pool.keeper().attempts() >= attempts + 3;
  }));
  EXPECT_TRUE(window.store().database().isFileAtPath());
  EXPECT_TRUE(titles(window.graph()).count("N149"));

  disk.free();
  performAddNode(window, "After");
  EXPECT_TRUE(eventually([&] { return pool.keeper().idle(); }));
  pool.clear();
  window.close();
  other.close();
  const FoundOnDisk found = foundOnDisk(file);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_TRUE(found.titles.count("N0"));
  EXPECT_TRUE(found.titles.count("N149"));
  EXPECT_TRUE(found.titles.count("After"));
}

TEST_F(LogResetTest, AReplacedFilesConnectionLeavesAnotherProgramsLogAlone) {
  ProjectSession session = applicationSession();
  performAddNode(session, "Old file's node");
  ASSERT_FALSE(session.store().database().logMayHoldOwnCommits());
  renameOver(file, fileBytes(file));

  HeldRead open(file, true);
  ASSERT_TRUE(open.holding());
  ASSERT_TRUE(HeldRead::run(file, "INSERT INTO meta (key, value) VALUES ('note', 'written by another program')"));
  ASSERT_GT(fs::file_size(companion(file, "-wal")), 0u);
  session.close();
  ASSERT_TRUE(open.end());

  ProjectStore store = ProjectStore::open(file);
  EXPECT_EQ(store.meta("note"), "written by another program");
  store.close();
}

// A program stopped while it copies a log into the file (a debugger, a suspended job) holds the
// copy lock for as long as it stays stopped. Nobody waits for it for ever: a program opening the
// file is refused as by a busy file, in words that say why; a session already open writes on, its
// log left to be emptied later, and closes without copying; once that program is gone, the file
// holds every commit. The wait a writer sees is the copy's bound once, not once per commit: the
// bound here lets a loaded machine take a second per commit and still fails a wait per commit.
TEST_F(LogResetTest, AProgramStoppedWhileItCopiesALogKeepsNobodyWaitingForEver) {
  constexpr int commitsWhileStopped = 12;
  for (const bool inBackground : {false, true}) {
    const std::string row = inBackground ? "keeper" : "session";
    SCOPED_TRACE(inBackground ? "the log keeper's reset" : "a reset on the session's thread");
    LogKeeper keeper;
    ProjectSession session = applicationSession();
    if (inBackground) session.setLogKeeper(&keeper);
    performAddNode(session, row + " before");
    StoppedCopier copier(file);
    ASSERT_TRUE(copier.stopped());

    const auto started = std::chrono::steady_clock::now();
    performAddNode(session, row + " while stopped");
    for (int i = 1; i < commitsWhileStopped; ++i) performAddNode(session, row + " while stopped " + std::to_string(i));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_LT(waited, CopyLock::waitToCopy * (commitsWhileStopped / 2))
        << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms for " << commitsWhileStopped
        << " commits";
    EXPECT_TRUE(session.store().database().logMayHoldOwnCommits());
    try {
      ProjectStore::open(file).close();
      ADD_FAILURE() << "opened while another program held the copy lock";
    } catch (const SQLiteError& error) {
      EXPECT_EQ(error.code() & 0xff, SQLITE_BUSY);
      EXPECT_NE(localizedDescription(error).find("another program has not finished copying a -wal file"),
                std::string::npos)
          << localizedDescription(error);
    }
    session.close();
    copier.kill();

    const FoundOnDisk found = foundOnDisk(file);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_TRUE(found.titles.count(row + " before"));
    EXPECT_TRUE(found.titles.count(row + " while stopped"));
    EXPECT_TRUE(found.titles.count(row + " while stopped " + std::to_string(commitsWhileStopped - 1)));
    ProjectSession again = ProjectSession::open(file);
    EXPECT_TRUE(titles(again.graph()).count(row + " while stopped"));
    again.close();
  }
}

// An assistant's call is written while a database browser keeps it in the log; its next call is
// refused for want of space. The person restores a backup (cp over the file, in place, the working
// files deleted with it) and the browser closes. The server keeps the refused call's session while
// its commits are in the log: closing first, it would leave the browser to close that log last,
// which copies it into whatever file then has the inode, the backup included. The file opens as
// the backup, whole.
TEST_F(LogResetTest, AFailedCallsCommitsAReaderKeptNeverGoIntoABackupRestoredOverTheFile) {
  std::optional<std::string> cp;
  for (const char* folder : {"/usr/bin/", "/bin/"})
    if (fs::exists(std::string(folder) + "cp")) cp = std::string(folder) + "cp";
  if (!cp) GTEST_SKIP() << "no cp here";
  const fs::path backup = directory / "backup.qmere";
  fs::copy_file(file, backup);
  {
    // The project moved on since the backup: its pages are laid out otherwise now.
    ProjectSession session = applicationSession();
    performAddChain(session, 40);
    session.close();
  }
  FullDisk disk(directory.path());
  SessionPool pool;
  std::optional<HeldRead> browser(std::in_place, file);
  ASSERT_TRUE(browser->holding());
  ProjectSession& written = pool.acquire(file);
  performAddNode(written, "Assistant", ChangeOrigin::agent);
  pool.release(written);
  ASSERT_GT(fs::file_size(companion(file, "-wal")), 0u);

  disk.fill();
  ProjectSession& refused = pool.acquire(file);
  bool failed = false;
  try {
    performAddChain(refused, 200);
  } catch (const std::exception&) {
    failed = true;
  }
  pool.release(refused, failed);
  ASSERT_TRUE(failed) << "the full disk took the call";

  // Another program writes the file: a close in this one would drop its locks on the file.
  removeCompanions();
  const auto copied = ChildProcess::run(*cp, {backup.string(), file.string()}, 120s, 5s);
  ASSERT_TRUE(copied && copied->status == 0);
  ASSERT_TRUE(browser->end());
  browser.reset();
  disk.free();
  pool.clear();

  const FoundOnDisk found = foundOnDisk(file);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.titles, std::set<std::string>{"Start"}) << found;
}

}  // namespace
