// A session's own commits that only a deleted -wal holds: another program (a database browser, a
// backup) read the file while they were made, so they stayed in the log, and git clean -X or a sync
// tool deleted the -wal and -shm. Wherever the session meets them (its next write, a poll, a
// server's call, its close, the end of a server's sessions) they go into the file when nobody
// changed what they change since, are never said lost when they are in the file, and are otherwise
// dropped and said so, never written over another program's commits. Real processes read and write
// beside the session.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <atomic>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/ChildProcess.hpp"
#include "Session/KeeperStepGate.hpp"
#include "Session/KilledWriter.hpp"
#include "Session/PlanProjectTest.hpp"
#include "Session/SessionEdits.hpp"
#include "Session/SessionPool.hpp"
#include "Session/WaitingPeer.hpp"
#include "Store/Companions/LogCopy.hpp"
#include "Store/Companions/SharedIndex.hpp"
#include "Store/LogKeeper.hpp"
#include "Support/FoundOnDisk.hpp"
#include "Support/HeldRead.hpp"
#include "Support/ReadOnlyMedium.hpp"
#include "Support/TempDirectory.hpp"
#include "Support/TestFileSystem.hpp"

using namespace quillmere;
using namespace quillmere::testing;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

/// Another program adding a node through a session of its own (which empties the log as it closes).
bool peerAdds(const fs::path& file, const std::string& title) {
  auto result = ChildProcess::run(QUILLMERE_SESSION_PEER, {"add-node", file.string(), title}, 120s, 5s);
  return result && result->status == 0;
}

/// While alive, every file this process opens goes through SQLite's own methods, except that once
/// `arm` was called, the checkpointer's lock taken after `skipped` others runs `step` first: another
/// program's commit lands between any look at the readers made before and the checkpoint's own
/// reading of the log.
class StepAtCheckpoint {
 public:
  StepAtCheckpoint() {
    real_ = sqlite3_vfs_find(nullptr);
    shim_ = *real_;
    shim_.zName = "step-at-checkpoint";
    shim_.pNext = nullptr;
    shim_.xOpen = &open;
    sqlite3_vfs_register(&shim_, 1);
    current_ = this;
  }
  ~StepAtCheckpoint() {
    sqlite3_vfs_register(real_, 1);
    sqlite3_vfs_unregister(&shim_);
    current_ = nullptr;
  }
  StepAtCheckpoint(const StepAtCheckpoint&) = delete;
  StepAtCheckpoint& operator=(const StepAtCheckpoint&) = delete;

  void arm(std::function<void()> step, int skipped = 0) {
    step_ = std::move(step);
    skipped_ = skipped;
  }
  /// Whether the step ran.
  bool stepped() const { return stepped_; }

 private:
  static constexpr int checkpointerLock = 1;

  static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    const int result = current_->real_->xOpen(current_->real_, name, file, flags, outFlags);
    if (result == SQLITE_OK && (flags & SQLITE_OPEN_MAIN_DB) != 0 && file->pMethods != nullptr) {
      current_->original_ = file->pMethods;
      current_->methods_ = *file->pMethods;
      current_->methods_.xShmLock = &shmLock;
      file->pMethods = &current_->methods_;
    }
    return result;
  }
  static int shmLock(sqlite3_file* file, int offset, int n, int flags) {
    StepAtCheckpoint& self = *current_;
    if (self.step_ && offset == checkpointerLock && n == 1 && flags == (SQLITE_SHM_LOCK | SQLITE_SHM_EXCLUSIVE) &&
        self.skipped_-- == 0) {
      std::exchange(self.step_, nullptr)();
      self.stepped_ = true;
    }
    return self.original_->xShmLock(file, offset, n, flags);
  }

  static inline StepAtCheckpoint* current_ = nullptr;
  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs shim_{};
  const sqlite3_io_methods* original_ = nullptr;
  sqlite3_io_methods methods_{};
  std::function<void()> step_;
  int skipped_ = 0;
  bool stepped_ = false;
};

/// Where a session meets its commits in a log no longer at the path.
enum class Road { write, poll, close, poolCall, poolEnd };

std::string roadName(const ::testing::TestParamInfo<Road>& info) {
  switch (info.param) {
    case Road::write: return "TheNextWrite";
    case Road::poll: return "APoll";
    case Road::close: return "TheClose";
    case Road::poolCall: return "AServersNextCall";
    case Road::poolEnd: return "TheEndOfAServersSessions";
  }
  return "";
}

class DeletedLogTest : public PlanProjectTest {};

/// Makes `edit` (given the session and the origin of its changes) through the application's
/// session `own`, or else through a server's kept session of `pool`: released as a failed call
/// when refused where `failedWhenRefused`, as the server releases one.
template <class Edit>
void editThrough(std::optional<ProjectSession>& own, SessionPool& pool, const fs::path& file, bool failedWhenRefused,
                 Edit edit) {
  if (own) {
    edit(*own, ChangeOrigin::user);
    return;
  }
  ProjectSession& kept = pool.acquire(file);
  try {
    edit(kept, ChangeOrigin::agent);
  } catch (...) {
    pool.release(kept, failedWhenRefused);
    throw;
  }
  pool.release(kept);
}

/// The session (the application's, or a server's kept one) and what it is told.
class RoadTest : public DeletedLogTest, public ::testing::WithParamInterface<Road> {
 protected:
  std::optional<ProjectSession> session;
  SessionPool pool;
  std::vector<std::string> toldAtClose;

  bool pooled() const { return GetParam() == Road::poolCall || GetParam() == Road::poolEnd; }

  void SetUp() override {
    DeletedLogTest::SetUp();
    pool.onDroppedAtClose = [this](const CommitsDroppedError& dropped) {
      toldAtClose.push_back(dropped.localizedDescription());
    };
    if (!pooled()) session.emplace(applicationSession());
  }

  void add(const std::string& title) {
    editThrough(session, pool, file, false,
                [&](ProjectSession& edited, ChangeOrigin origin) { performAddNode(edited, title, origin); });
  }

  void renameFirst(const std::string& title) {
    editThrough(session, pool, file, false, [&](ProjectSession& edited, ChangeOrigin origin) {
      performRelabel(edited, NodeHandle(1), title, origin);
    });
  }

  std::vector<std::string> told;

  /// Goes down the road; what the session was told is kept in `told`.
  void travel() {
    try {
      switch (GetParam()) {
        case Road::write: add("Next"); break;
        case Road::poll: session->refreshIfChangedElsewhere(); break;
        case Road::close: session->closeTellingDropped(); break;
        case Road::poolCall: add("Next"); break;
        case Road::poolEnd: pool.clear(); break;
      }
    } catch (const CommitsDroppedError& dropped) {
      told.push_back(dropped.localizedDescription());
      for (const std::string& title : dropped.titles()) told.push_back("title: " + title);
    }
  }

  /// Closes what is still open; what it was told comes back (empty when nothing was said).
  std::vector<std::string> finish() {
    if (session) session->close();
    pool.clear();
    told.insert(told.end(), toldAtClose.begin(), toldAtClose.end());
    return told;
  }

  /// For the next case of a table, after finish(): a fresh project, and nothing told yet.
  void startOver() {
    ProjectStore::removeFiles(file);
    told.clear();
    toldAtClose.clear();
    SetUp();
  }
};

TEST_P(RoadTest, CommitsAReaderKeptGoIntoTheFileWhileItStillReadsWhenNobodyWroteSince) {
  HeldRead reader(file);
  ASSERT_TRUE(reader.holding());
  add("Mine");
  removeCompanions();
  // Nothing waits for the reader: what the session changed is made again in the file at the path.
  travel();
  // A reader that closes the file last copies the log it holds into it (SQLite's own close), which
  // no other program can prevent once all of them have closed: here the session outlives it.
  ASSERT_TRUE(reader.end());
  const std::vector<std::string> told = finish();
  EXPECT_TRUE(told.empty()) << told.front();

  const FoundOnDisk found = foundOnDisk(file);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.foreignKeyFaults, 0);
  EXPECT_TRUE(found.titles.count("Mine")) << found;
  if (GetParam() == Road::write || GetParam() == Road::poolCall) EXPECT_TRUE(found.titles.count("Next")) << found;
}

// A database browser (plain SQLite, whose commits add no rows of ours that the ones made again
// could collide with) renames, or deletes, the node the session renamed after the clean took the
// log holding the session's rename: the browser's change stands, and the session's is said dropped.
TEST_P(RoadTest, ARenameAReaderKeptNeverGoesOverADatabaseBrowsersChangeOfTheNodeSince) {
  struct Case {
    const char* name;
    const char* browser;
    std::set<std::string> titles;
  };
  const Case cases[] = {
      {"renamed", "UPDATE nodes SET label = 'Browser' WHERE label = 'Start'", {"Browser"}},
      {"deleted", "DELETE FROM nodes WHERE label = 'Start'", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != cases) startOver();
    {
      HeldRead reader(file);
      ASSERT_TRUE(reader.holding());
      renameFirst("Mine");
      removeCompanions();
    }
    ASSERT_TRUE(HeldRead::run(file, c.browser));
    travel();
    const std::vector<std::string> said = finish();
    EXPECT_FALSE(said.empty()) << "the rename was dropped without a word";
    if (GetParam() == Road::write || GetParam() == Road::poll) {
      EXPECT_NE(std::find(said.begin(), said.end(), "title: Mine"), said.end());
    }

    const FoundOnDisk found = foundOnDisk(file);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_EQ(found.titles, c.titles) << found;
  }
}

TEST_P(RoadTest, CommitsAReaderKeptAreDroppedAndSaidWithTheirTitlesWhenAnotherProgramWroteSince) {
  {
    HeldRead reader(file);
    ASSERT_TRUE(reader.holding());
    // Another program's node in the same log, which the session shows and which goes with the log:
    // none of what the person typed.
    ASSERT_TRUE(peerAdds(file, "Gone with the log"));
    add("Mine");
    removeCompanions();
    // Committed since, the second takes the handle and the undo log's step the session's node had.
    ASSERT_TRUE(peerAdds(file, "Theirs"));
    ASSERT_TRUE(peerAdds(file, "Theirs too"));
  }
  travel();
  const std::vector<std::string> told = finish();
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.front(),
            "The files beside \u201Cplan.qmere\u201D on the disk were deleted or replaced while another program was "
            "reading it, so the latest changes could not be kept.");
  // The person is told what they typed; an assistant reads its own call.
  if (GetParam() == Road::write || GetParam() == Road::poll)
    EXPECT_NE(std::find(told.begin(), told.end(), "title: Mine"), told.end());
  EXPECT_EQ(std::find(told.begin(), told.end(), "title: Gone with the log"), told.end());

  const FoundOnDisk found = foundOnDisk(file);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.foreignKeyFaults, 0);
  EXPECT_TRUE(found.titles.count("Theirs")) << found;
  EXPECT_FALSE(found.titles.count("Mine")) << found;
}

// Another program that had committed to the same log leaves it first, marking its index as copied
// so that a reader closing last copies nothing, and writes the file, making its own commit again:
// what this session takes from that log is what it committed, never the file's older rows read
// through that index. The file says which log that program made commits of again, which no copy
// written in place carries: the session's rename, which the file lacks, is made again too, never
// gone without a word.
TEST_P(RoadTest, CommitsInTheOldLogAreMadeAgainWhenAnotherProgramLeftItFirstMakingItsOwnAgain) {
  // The read is held before the other program commits, so that its commit begins the log and stays
  // in it: a commit copied into the file first would let this session begin a log of its own.
  std::optional<HeldRead> reader;
  reader.emplace(file);
  ASSERT_TRUE(reader->holding());
  WaitingPeer peer(file, "Theirs");
  {
    ASSERT_TRUE(peer.added());
    // A change of rows that were there before: read afterwards through an index marked as copied,
    // it would look made already.
    renameFirst("Mine");
    // A server's keeper tries to empty its log again and again: not while the files are deleted.
    std::optional<KeeperGate> gate;
    if (pooled()) {
      gate.emplace(pool.keeper());
      gate->waitUntilEntered();
    }
    removeCompanions();
    gate.reset();
    reader.reset();
  }
  // Nobody reads the old log any more: the other program marks it all copied as it leaves it.
  ASSERT_TRUE(peer.goOn());
  travel();
  const std::vector<std::string> told = finish();

  const FoundOnDisk found = foundOnDisk(file);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.foreignKeyFaults, 0);
  std::set<std::string> expected{"Mine", "Theirs"};
  if (GetParam() == Road::write || GetParam() == Road::poolCall) expected.insert("Next");
  EXPECT_EQ(found.titles, expected) << found;
  EXPECT_TRUE(told.empty()) << told.front();
}

// git clean -X took the log holding the session's node while a database browser read the file,
// and another program holding that log looks first: a second window polls, or a server's kept
// session answers a call. Leaving the log, it marks it copied, which changes the index the session
// reads without writing a byte of the file; a window that then saves its camera as it closes
// writes the file through a log begun on the content the session's log was begun on, which no copy
// written in place carries. Whoever looks first, the node is made again when nothing was committed
// since; a node committed since changes what the session's commit changed (the version's rows), and
// the session's commit is dropped and said. So too when the window opens the file only after the
// clean, through new files beside it, and saves its camera as it closes: the file changed where the
// session's index cannot see it, through a log begun on the content the session's log was begun on.
TEST_P(RoadTest, CommitsAReaderKeptAreMadeAgainWhoeverLooksFirstUnlessItCommittedSince) {
  struct Case {
    const char* name;
    std::vector<std::string> peer;  // the helper's command and its arguments after the path
    bool commits;
    bool opensAfterClean = false;
  };
  const Case cases[] = {
      {"a second window polls", {"open-wait-poll"}, false},
      {"a second window polls, then saves its camera as it closes", {"open-wait-poll-save"}, false},
      {"a window opened after the clean saves its camera as it closes", {"open-wait-poll-save"}, false, true},
      {"a server's call only reads", {"pool-wait-read"}, false},
      {"a server's call adds a node", {"pool-wait-add", "Theirs"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != cases) startOver();
    std::vector<std::string> arguments{c.peer.front(), file.string()};
    arguments.insert(arguments.end(), c.peer.begin() + 1, c.peer.end());
    std::optional<WaitingPeer> peer;
    if (!c.opensAfterClean) {
      peer.emplace(arguments);
      ASSERT_TRUE(peer->added());
    }
    HeldRead reader(file);
    ASSERT_TRUE(reader.holding());
    add("Mine");
    removeCompanions();
    if (c.opensAfterClean) {
      peer.emplace(arguments);
      ASSERT_TRUE(peer->added());
    }
    ASSERT_TRUE(peer->goOn());
    travel();
    const std::vector<std::string> said = finish();
    ASSERT_TRUE(reader.end());

    const FoundOnDisk found = foundOnDisk(file);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_EQ(found.foreignKeyFaults, 0);
    if (!c.commits) {
      EXPECT_TRUE(found.titles.count("Mine")) << found;
      EXPECT_TRUE(said.empty()) << said.front();
      continue;
    }
    EXPECT_TRUE(found.titles.count("Theirs")) << found;
    EXPECT_FALSE(found.titles.count("Mine")) << found;
    ASSERT_FALSE(said.empty()) << found;
    // A clean, said as one: no copy was written over the file.
    EXPECT_EQ(said.front(),
              "The files beside \u201Cplan.qmere\u201D on the disk were deleted or replaced while another program was "
              "reading it, so the latest changes could not be kept.");
    if (GetParam() == Road::write || GetParam() == Road::poll) {
      EXPECT_NE(std::find(said.begin(), said.end(), "title: Mine"), said.end());
    }
  }
}

// A database browser reads the file while programs commit into the one log: the session and one or
// two others holding the file (the person in the window and assistants, or assistants only).
// git clean -X takes the log. Each commit changed rows of its own (its node, its step of the undo
// log) and rows of the version all keep (the handle counter, the change stamp), which nobody else
// changed since: whoever looks first, all are made again, in the order they were made, and nobody
// is told of a drop. So too when it happens again to the log those commits were made again in.
// Where two renamed one node in turn, the later rename is made again only over the earlier one:
// looking first, its program finds the node as nobody left it, and its rename is dropped and said,
// while the earlier one is made again.
TEST_P(RoadTest, TwoProgramsCommitsInOneCleanedLogAreMadeAgainWhoeverLooksFirst) {
  struct Case {
    const char* name;
    bool sessionCommitsFirst;
    bool sessionLooksFirst;
    bool bothRename = false;
    int others = 1;
    int rounds = 1;
  };
  const Case cases[] = {
      {"the session adds, then the other; the session looks first", true, true},
      {"the session adds, then the other; the other looks first", true, false},
      {"the other adds, then the session; the session looks first", false, true},
      {"the other adds, then the session; the other looks first", false, false},
      {"the session renames, then the other; the session looks first", true, true, true},
      {"the session renames, then the other; the other looks first", true, false, true},
      {"three programs: the session adds first and looks first", true, true, false, 2},
      {"three programs: the session adds first and looks last", true, false, false, 2},
      {"three programs: the session adds last and looks first", false, true, false, 2},
      {"three programs: the session adds last and looks last", false, false, false, 2},
      {"twice: the session adds, then the other; the session looks first", true, true, false, 1, 2},
      {"twice: the session adds, then the other; the other looks first", true, false, false, 1, 2},
      {"three programs, twice: the others add first and look first", false, false, false, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != cases) startOver();
    std::vector<std::unique_ptr<WaitingPeer>> others;
    for (int k = 0; k < c.others; ++k) {
      others.push_back(std::make_unique<WaitingPeer>(std::vector<std::string>{"serve", file.string()}));
      ASSERT_TRUE(others.back()->added());
    }
    const auto otherTitle = [](int k, int round) {
      return std::string(k == 0 ? "Theirs" : "Others") + (round == 0 ? "" : " " + std::to_string(round + 1));
    };
    const auto sessionTitle = [](int round) { return "Mine" + (round == 0 ? std::string() : " " + std::to_string(round + 1)); };
    std::vector<std::string> made;
    std::vector<std::string> othersSaw;
    std::vector<std::string> said;
    for (int round = 0; round < c.rounds; ++round) {
      const bool last = round + 1 == c.rounds;
      HeldRead reader(file);
      ASSERT_TRUE(reader.holding());
      const auto sessionCommits = [&] {
        if (c.bothRename) {
          renameFirst("Mine");
        } else {
          add(sessionTitle(round));
          made.push_back(sessionTitle(round));
        }
      };
      const auto othersCommit = [&] {
        for (int k = 0; k < c.others; ++k) {
          ASSERT_EQ(others[k]->ask(c.bothRename ? "rename 1 Theirs" : "add " + otherTitle(k, round)), "ok");
          if (!c.bothRename) made.push_back(otherTitle(k, round));
        }
      };
      if (c.sessionCommitsFirst) {
        sessionCommits();
        othersCommit();
      } else {
        othersCommit();
        sessionCommits();
      }
      removeCompanions();
      // Before the last round the session only reads, and stays open.
      const auto sessionLooks = [&] {
        if (last) {
          travel();
        } else if (session) {
          session->refreshIfChangedElsewhere();
        } else {
          ProjectSession& kept = pool.acquire(file);
          kept.refreshIfChangedElsewhere();
          pool.release(kept);
        }
      };
      const auto othersLook = [&] {
        for (const auto& other : others) othersSaw.push_back(other->ask("titles"));
      };
      if (c.sessionLooksFirst) {
        sessionLooks();
        othersLook();
      } else {
        othersLook();
        sessionLooks();
      }
      if (last) {
        for (const auto& other : others) ASSERT_EQ(other->ask("close"), "ok");
        said = finish();
      }
      ASSERT_TRUE(reader.end());
    }

    const FoundOnDisk found = foundOnDisk(file);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_EQ(found.foreignKeyFaults, 0);
    EXPECT_TRUE(said.empty()) << said.front();
    if (c.bothRename) {
      // The other program renamed the session's "Mine": looking first, it finds "Start" there.
      if (c.sessionLooksFirst) {
        EXPECT_EQ(othersSaw.front().rfind("refused", 0), std::string::npos) << othersSaw.front();
        EXPECT_TRUE(found.titles.count("Theirs")) << found;
      } else {
        EXPECT_EQ(othersSaw.front().rfind("refused", 0), 0u) << othersSaw.front();
        EXPECT_TRUE(found.titles.count("Mine")) << found;
      }
      continue;
    }
    for (const std::string& saw : othersSaw) EXPECT_EQ(saw.rfind("refused", 0), std::string::npos) << saw;
    for (const std::string& title : made) EXPECT_TRUE(found.titles.count(title)) << title << ": " << found;

    // The undo log holds each step once, in the order made: undone from the last, each takes its
    // own node away, and the handles stay apart.
    if (GetParam() == Road::write || GetParam() == Road::poolCall) made.push_back("Next");
    ProjectSession later = ProjectSession::open(file);
    std::set<NodeHandle> handles;
    for (const auto& [id, node] : later.graph().nodes()) handles.insert(node.handle);
    EXPECT_EQ(handles.size(), later.graph().nodes().size());
    for (auto title = made.rbegin(); title != made.rend(); ++title) {
      EXPECT_TRUE(titles(later.graph()).count(*title)) << *title;
      ASSERT_TRUE(later.undo());
      EXPECT_FALSE(titles(later.graph()).count(*title)) << *title;
    }
    EXPECT_EQ(titles(later.graph()), (std::set<std::string>{"Start"}));
    later.close();
  }
}

// As above, and then a backup taken before the session's commit is copied over the file in place,
// its working files deleted with it. The other program changed the old index as it left without
// writing the file, so nothing the session can see tells the copy from that program's checkpoint,
// and every row the session changed is in the copy as it found it: its commit is never made in the
// copy, and it is said.
TEST_P(RoadTest, CommitsInTheOldLogNeverGoIntoAnOlderCopyWrittenInPlaceAfterAnotherProgramLeftIt) {
  WaitingPeer peer(file, "Theirs");
  ASSERT_TRUE(peer.added());
  std::string older;
  {
    const fs::path backup = directory / "backup.qmere";
    ProjectStore store = ProjectStore::open(file);
    store.copy(backup);
    store.close();
    // Opened once, as every copy of a project that was ever open is: in WAL mode.
    ProjectSession::open(backup).close();
    older = fileBytes(backup);
    ProjectStore::removeFiles(backup);
  }
  {
    HeldRead reader(file);
    ASSERT_TRUE(reader.holding());
    add("Mine");
    removeCompanions();
  }
  ASSERT_TRUE(peer.goOn());
  removeCompanions();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << older;
  }
  travel();
  const std::vector<std::string> told = finish();

  const FoundOnDisk found = foundOnDisk(file);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.foreignKeyFaults, 0);
  EXPECT_EQ(found.titles, (std::set<std::string>{"Start", "Theirs"})) << found;
  EXPECT_FALSE(told.empty()) << found;
}

// A backup of the file as it stood when the session's first write (its camera) began a log, which
// went into the file. A window then saved its camera while a reader held the file, beginning the
// next log, and the session's node went into that log. The backup is copied over the file in place
// and a second window, looking first, saves its camera in it through a log begun on the backup's
// content: the content the session's first log was begun on, not the one its node's log was. The
// node is never made in the copy, and it is said.
TEST_P(RoadTest, CommitsInAnotherProgramsLogNeverGoIntoACopyOfTheContentAnEarlierLogWasBegunOn) {
  const std::string older = fileBytes(file);
  if (pooled()) {
    ProjectSession& kept = pool.acquire(file);
    kept.saveViewState(Camera(Point{10, 20}, 2));
    pool.release(kept);
  } else {
    session->saveViewState(Camera(Point{10, 20}, 2));
  }
  WaitingPeer window(std::vector<std::string>{"save-wait", file.string()});
  {
    HeldRead reader(file);
    ASSERT_TRUE(reader.holding());
    ASSERT_TRUE(window.added());
    add("Mine");
    removeCompanions();
    ASSERT_TRUE(reader.end());
  }
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << older;
  }
  {
    WaitingPeer second(std::vector<std::string>{"open-wait-poll-save", file.string()});
    ASSERT_TRUE(second.added());
    ASSERT_TRUE(second.goOn());
  }
  travel();
  const std::vector<std::string> said = finish();
  ASSERT_TRUE(window.goOn());

  const FoundOnDisk found = foundOnDisk(file);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.foreignKeyFaults, 0);
  EXPECT_FALSE(found.titles.count("Mine")) << found;
  EXPECT_FALSE(said.empty()) << found;
}

INSTANTIATE_TEST_SUITE_P(Roads, RoadTest,
                         ::testing::Values(Road::write, Road::poll, Road::close, Road::poolCall, Road::poolEnd),
                         roadName);

// A server's log keeper found its own -wal and -shm at the path and is about to copy the log, which
// a reader keeps. Right then git clean -X takes them, and another program holding that log (a
// second window) leaves it, marking its index copied without writing a byte of the file. The
// keeper's copy then finds nothing left to copy: that is no sign that the session's node is in the
// file. It is made again at the server's next call, or as its sessions end, never dropped unsaid.
TEST_F(DeletedLogTest, ACopyFindingTheLogMarkedCopiedAfterACleanTakesNothingForInTheFile) {
  for (const bool nextCall : {true, false}) {
    SCOPED_TRACE(nextCall ? "the server's next call" : "the end of the server's sessions");
    ProjectStore::removeFiles(file);
    SetUp();
    std::vector<std::string> said;
    SessionPool pool;
    pool.onDroppedAtClose = [&](const CommitsDroppedError& dropped) { said.push_back(dropped.localizedDescription()); };
    HeldRead reader(file);
    ASSERT_TRUE(reader.holding());

    KeeperStepGate gate(&setBeforeKeeperCheckpointForTesting);
    ProjectSession& kept = pool.acquire(file);
    performAddNode(kept, "Mine", ChangeOrigin::agent);
    pool.release(kept);
    // The other program reads through the same log and index (a connection of this process shares
    // the index the session maps), and leaves them once they went from the path, as every program
    // of ours does.
    sqlite3* leaving = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &leaving, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(leaving, "SELECT count(*) FROM nodes", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_TRUE(gate.waitUntilReached(60s));
    removeCompanions();
    EXPECT_TRUE(markLogCopied(leaving));
    sqlite3_db_config(leaving, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(leaving);
    gate.release();

    try {
      if (nextCall) {
        ProjectSession& next = pool.acquire(file);
        performAddNode(next, "Next", ChangeOrigin::agent);
        pool.release(next);
      }
      pool.clear();
    } catch (const CommitsDroppedError& dropped) {
      said.push_back(dropped.localizedDescription());
    }
    ASSERT_TRUE(reader.end());
    const FoundOnDisk found = foundOnDisk(file);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_TRUE(found.titles.count("Mine")) << found;
    EXPECT_TRUE(said.empty()) << said.front();
  }
}

// A reader's snapshot in the middle of the log: a checkpoint then copies only the pages whose latest
// frame it sees, and the file is readable only together with the log. Deleted then, the log must
// not take half of the file's latest pages with it: the file a program opens afresh is whole.
TEST_F(DeletedLogTest, ALogCopiedUpToAReadersSnapshotNeverLeavesATornFileWhenItIsDeleted) {
  ProjectSession session = applicationSession();
  std::optional<HeldRead> older(std::in_place, file);
  ASSERT_TRUE(older->holding());
  // Kept in the log by the reader of the file alone.
  performAddNode(session, "Mine");
  HeldRead reader(file);
  ASSERT_TRUE(reader.holding());
  ASSERT_TRUE(older->end());
  older.reset();
  // The same pages again, after the reader's snapshot.
  performRelabel(session, NodeHandle(1), "Renamed");
  removeCompanions();
  ASSERT_TRUE(reader.end());

  // Another program opens the file afresh and writes.
  EXPECT_TRUE(peerAdds(file, "Theirs"));
  try {
    session.closeTellingDropped();
  } catch (const CommitsDroppedError&) {
    // Made again or said: either way the file stays whole.
  }
  const FoundOnDisk found = foundOnDisk(file);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.foreignKeyFaults, 0);
  EXPECT_TRUE(found.titles.count("Theirs")) << found;
}

// A reader holds a snapshot with the session's last commit, still only in the log, and another
// program commits right after the look at the readers, before the checkpoint reads the log: a
// checkpoint copying up to the reader's snapshot would skip every page written again since, and the
// file alone would be torn once `git clean -X` deleted the log. The log is copied whole or not at
// all, by the passive checkpoint and by the reset alike, and by the reset's truncation, before which
// another reader may begin between two commits.
TEST_F(DeletedLogTest, ACommitRightBeforeTheCheckpointNeverLeavesATornFileWhenTheLogIsDeleted) {
  enum class Way { reset, passiveCheckpoint, resetsTruncation };
  for (const Way way : {Way::reset, Way::passiveCheckpoint, Way::resetsTruncation}) {
    SCOPED_TRACE(way == Way::reset ? "reset" : way == Way::passiveCheckpoint ? "passive checkpoint" : "truncation");
    SetUp();  // a project of its own for each way
    StepAtCheckpoint checkpoint;
    ProjectSession session = applicationSession();
    std::optional<HeldRead> older(std::in_place, file);
    ASSERT_TRUE(older->holding());
    performAddNode(session, "Mine");
    std::optional<HeldRead> reader(std::in_place, file);
    ASSERT_TRUE(reader->holding());
    ASSERT_TRUE(older->end());
    older.reset();

    bool theirsCommitted = false;
    std::optional<HeldRead> later;
    if (way == Way::resetsTruncation) {
      ASSERT_TRUE(reader->end());
      reader.reset();
      // Everything is copied first; then a commit of a page of nodes and one of its indexes, a
      // reader of it, and a commit of that page of nodes again.
      checkpoint.arm(
          [&] {
            theirsCommitted = HeldRead::run(file, "UPDATE nodes SET handle = handle + 100");
            later.emplace(file);
            theirsCommitted = theirsCommitted && later->holding() && HeldRead::run(file, "UPDATE nodes SET x = x + 1");
          },
          1);
    } else {
      // The same page of nodes as the session's commit, none of its indexes.
      checkpoint.arm([&] { theirsCommitted = HeldRead::run(file, "UPDATE nodes SET x = x + 1"); });
    }
    Database& database = session.store().database();
    switch (way) {
      case Way::reset:
      case Way::resetsTruncation: database.resetLog(false); break;
      case Way::passiveCheckpoint: database.checkpointPassively(); break;
    }
    ASSERT_TRUE(checkpoint.stepped());
    ASSERT_TRUE(theirsCommitted);
    removeCompanions();

    // The file alone, as whoever opens it after the clean reads it.
    {
      Database alone = Database::readOnlyMedium(file);
      EXPECT_EQ(alone.scalar("PRAGMA integrity_check", [](const Row& row) { return row.text(0); }), "ok");
      EXPECT_TRUE(alone.query("PRAGMA foreign_key_check", [](const Row& row) { return row.integer(0); }).empty());
      alone.close();
    }
    if (later) EXPECT_TRUE(later->end());
    if (reader) EXPECT_TRUE(reader->end());
    session.close();
  }
}

// Every road by which a connection could copy the log it opened into the file after `git clean -X`
// while a reader held it: another program has written through the new files since (and emptied
// them into the file), so that log's pages are older than the file's. None of them may go in.
// Renamed first (`git mv`, a program opening the new name bringing the -wal and -shm along), the
// keeper's copy judges by where the file stands now.
TEST_F(DeletedLogTest, NoRoadCopiesALogNoLongerAtThePathOverAnotherProgramsCommit) {
  enum class Way { reset, backgroundAttempt, backgroundAttemptAfterARename, close, follow };
  for (const Way way :
       {Way::reset, Way::backgroundAttempt, Way::backgroundAttemptAfterARename, Way::close, Way::follow}) {
    SCOPED_TRACE(static_cast<int>(way));
    SetUp();  // a project of its own for each road
    const fs::path renamed = directory / "roadmap.qmere";
    const fs::path at = way == Way::backgroundAttemptAfterARename ? renamed : file;
    LogKeeper keeper;
    ProjectSession session = applicationSession();
    if (way == Way::backgroundAttempt || way == Way::backgroundAttemptAfterARename)
      session.setLogKeeper(&keeper);
    {
      HeldRead reader(file);
      ASSERT_TRUE(reader.holding());
      performAddNode(session, "Mine");
      ASSERT_TRUE(session.store().database().logMayHoldOwnCommits());
      if (at == renamed) {
        fs::rename(file, renamed);
        for (const char* suffix : {"-wal", "-shm"}) fs::rename(companion(file, suffix), companion(renamed, suffix));
      }
      fs::remove(companion(at, "-wal"));
      fs::remove(companion(at, "-shm"));
      ASSERT_TRUE(peerAdds(at, "Theirs"));
    }
    switch (way) {
      case Way::reset: session.store().database().resetLog(true); break;
      case Way::backgroundAttempt:
      case Way::backgroundAttemptAfterARename:
        // The keeper tries again every quarter of a second now that the reader is gone.
        std::this_thread::sleep_for(1s);
        break;
      case Way::close: session.close(); break;
      case Way::follow: EXPECT_THROW(session.refreshIfChangedElsewhere(), CommitsDroppedError); break;
    }
    session.close();
    const FoundOnDisk found = foundOnDisk(at);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_EQ(found.foreignKeyFaults, 0);
    EXPECT_TRUE(found.titles.count("Theirs")) << found;
    ProjectStore::removeFiles(at);
  }
}

// A step that only adds to a server's answer (an early checkpoint, the comments note) may meet the
// drop and go on past it: the pool still knows, once, so that the call answers with it.
TEST_F(DeletedLogTest, ADropAStepWentPastIsKnownToTheCallOnce) {
  SessionPool pool;
  {
    HeldRead reader(file);
    ASSERT_TRUE(reader.holding());
    ProjectSession& kept = pool.acquire(file);
    performAddNode(kept, "Mine", ChangeOrigin::agent);
    pool.release(kept);
    pool.markDropsTold();
    EXPECT_FALSE(pool.takeUntoldDrop(file));
    removeCompanions();
    ASSERT_TRUE(peerAdds(file, "Theirs"));
  }
  try {
    pool.keptStore(file);
  } catch (const CommitsDroppedError&) {
    // Gone past, as the step does.
  }
  EXPECT_FALSE(pool.takeUntoldDrop(directory / "other.qmere"));
  EXPECT_TRUE(pool.takeUntoldDrop(file));
  EXPECT_FALSE(pool.takeUntoldDrop(file));
  pool.clear();
  EXPECT_FALSE(foundOnDisk(file).titles.count("Mine"));
}

// What the session makes again is what it committed, in steps or statement by statement: a step
// that failed and rolled back, and another program's change to the row it had touched, are none of it.
TEST_F(DeletedLogTest, AStepRolledBackIsNoneOfWhatIsMadeAgain) {
  {
    Database setup(file, false);
    setup.execute("CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT)");
    setup.execute("INSERT INTO notes VALUES (1, 'first')");
  }
  Database mine(file, false);
  mine.requireFileAtPathForWrites();
  mine.watchCompanions();
  const auto add = [&](int id, const char* text) {
    ImmediateTransaction step(mine);
    mine.run("INSERT INTO notes VALUES (?, ?)", {SQLiteValue::integer(id), SQLiteValue::text(text)});
    step.commit();
  };
  add(2, "second");
  {
    HeldRead reader(file);
    ASSERT_TRUE(reader.holding());
    // Committed on its own, outside any step.
    mine.execute("INSERT INTO notes VALUES (5, 'alone')");
    {
      ImmediateTransaction failed(mine);
      mine.execute("UPDATE notes SET text = 'never' WHERE id = 1");
    }
    ASSERT_TRUE(HeldRead::run(file, "UPDATE notes SET text = 'theirs' WHERE id = 1"));
    add(3, "mine");
    removeCompanions();
  }
  // Made since the clean, on the row only the failed step and the other program's lost commit touched.
  ASSERT_TRUE(HeldRead::run(file, "UPDATE notes SET text = 'after' WHERE id = 1"));
  EXPECT_NO_THROW(add(4, "next"));
  mine.close();

  Database found(file, false);
  const auto rows = found.query("SELECT id, text FROM notes ORDER BY id", {}, [](const Row& row) {
    return std::to_string(row.integer(0)) + " " + row.text(1);
  });
  EXPECT_EQ(rows, (std::vector<std::string>{"1 after", "2 second", "3 mine", "4 next", "5 alone"}));
}

// A program using SQLite with its defaults (a database browser, the sqlite3 shell) holds the file
// open while the -wal keeps frames nobody copied into the file yet, and outlives every session after
// git clean -X. Closing last, SQLite copies the log it still holds into the file: those frames are
// older than everything committed through the files made since, and must not take the file back.
TEST_F(DeletedLogTest, AReaderClosingLastAfterTheCleanNeverTakesTheFileBack) {
  struct Case {
    const char* name;
    bool readerHolds;      // a read transaction, or only the file open after one read
    bool followedByAPoll;  // the session follows on a poll before its next write
  };
  for (const Case& c : {Case{"a read held, the next write follows", true, false},
                        Case{"a read held, a poll follows", true, true},
                        Case{"the file only open, another program's commit in the log", false, false}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::set<std::string> acknowledged = {"Next", "Theirs"};
    {
      HeldRead reader(file, !c.readerHolds);
      ASSERT_TRUE(reader.holding());
      {
        ProjectSession session = applicationSession();
        if (c.readerHolds) {
          performAddNode(session, "Mine");
          acknowledged.insert("Mine");
        } else {
          // Its close cannot copy the log while the reader has the file open.
          ASSERT_TRUE(HeldRead::run(file, "UPDATE nodes SET label = 'Browser' WHERE label = 'Start'"));
        }
        ASSERT_GT(fs::file_size(companion(file, "-wal")), 0u);
        removeCompanions();
        if (c.followedByAPoll) session.refreshIfChangedElsewhere();
        performAddNode(session, "Next");
        ASSERT_TRUE(peerAdds(file, "Theirs"));
        session.refreshIfChangedElsewhere();
        EXPECT_NO_THROW(session.closeTellingDropped());
      }
      // Everything committed since the clean is in the file; the reader closes last.
      const FoundOnDisk before = foundOnDisk(file);
      EXPECT_EQ(before.integrity, "ok");
      for (const std::string& title : acknowledged) EXPECT_TRUE(before.titles.count(title)) << title << ": " << before;
      ASSERT_TRUE(reader.end());
    }
    const FoundOnDisk found = foundOnDisk(file);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_EQ(found.foreignKeyFaults, 0);
    for (const std::string& title : acknowledged) EXPECT_TRUE(found.titles.count(title)) << title << ": " << found;
    ProjectStore::removeFiles(file);
  }
}

// The session's commits are in the file although the -wal that went still holds them: another
// program emptied the log into the file before the files went (its own close), or a checkpoint (the
// session's own, or another program's) copied them in while a later reader kept the log from being
// emptied. Nothing is said, and nothing is lost.
TEST_F(DeletedLogTest, CommitsAnotherProgramAlreadyPutInTheFileAreNeverSaidLost) {
  enum class Road { emptiedByAnotherProgram, copiedByAnotherProgram, copiedByTheSession };
  const std::pair<Road, const char*> roads[] = {
      {Road::emptiedByAnotherProgram, "another program's close emptied the log"},
      {Road::copiedByAnotherProgram, "another program's checkpoint copied the log, a reader kept it"},
      {Road::copiedByTheSession, "the session's checkpoint copied the log, a reader kept it"}};
  for (const auto& [road, name] : roads) {
    SCOPED_TRACE(name);
    SetUp();
    std::set<std::string> expected = {"Start", "Mine", "Theirs again", "Next"};
    {
      ProjectSession session = applicationSession();
      {
        HeldRead reader(file);
        ASSERT_TRUE(reader.holding());
        performAddNode(session, "Mine");
      }
      ASSERT_TRUE(session.store().database().logMayHoldOwnCommits());
      if (road == Road::emptiedByAnotherProgram) {
        ASSERT_TRUE(peerAdds(file, "Theirs"));
        expected.insert("Theirs");
        removeCompanions();
      } else {
        HeldRead later(file);
        ASSERT_TRUE(later.holding());
        // Every frame is copied; the reader keeps them in the log.
        if (road == Road::copiedByAnotherProgram) ASSERT_TRUE(HeldRead::checkpoint(file));
        else EXPECT_FALSE(session.resetLogSoon());
        ASSERT_TRUE(session.store().database().logMayHoldOwnCommits());
        ASSERT_GT(fs::file_size(companion(file, "-wal")), 0u);
        removeCompanions();
      }
      ASSERT_TRUE(peerAdds(file, "Theirs again"));

      EXPECT_NO_THROW(performAddNode(session, "Next"));
      EXPECT_NO_THROW(session.closeTellingDropped());
    }
    const FoundOnDisk found = foundOnDisk(file);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_EQ(found.titles, expected);
    ProjectStore::removeFiles(file);
  }
}

// The session's rename went into the file with a checkpoint that copied the log whole while a later
// reader kept it from being emptied, and a database browser then renamed the node again. The
// session's next node is only in the log when git clean -X takes it: it is made again, and what the
// file already held is no part of what is made again, so the browser's later rename never drops it.
TEST_F(DeletedLogTest, CommitsCopiedIntoTheFileAreNoPartOfWhatIsMadeAgain) {
  for (const bool polled : {false, true}) {
    SCOPED_TRACE(polled ? "a poll meets the clean" : "the next write meets the clean");
    SetUp();
    {
      ProjectSession session = applicationSession();
      {
        HeldRead reader(file);
        ASSERT_TRUE(reader.holding());
        performRelabel(session, NodeHandle(1), "Mine");
      }
      {
        HeldRead later(file);
        ASSERT_TRUE(later.holding());
        EXPECT_FALSE(session.resetLogSoon());
        ASSERT_GT(fs::file_size(companion(file, "-wal")), 0u);
      }
      ASSERT_TRUE(HeldRead::run(file, "UPDATE nodes SET label = 'Browser' WHERE label = 'Mine'"));
      ASSERT_TRUE(HeldRead::checkpoint(file));
      {
        HeldRead reader(file);
        ASSERT_TRUE(reader.holding());
        performAddNode(session, "Next");
        removeCompanions();
      }
      if (polled) {
        EXPECT_NO_THROW(session.refreshIfChangedElsewhere());
      }
      EXPECT_NO_THROW(performAddNode(session, "After"));
      EXPECT_NO_THROW(session.closeTellingDropped());
    }
    const FoundOnDisk found = foundOnDisk(file);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_EQ(found.titles, (std::set<std::string>{"Browser", "Next", "After"})) << found;
    ProjectStore::removeFiles(file);
  }
}

// A commit the record of the session's changes missed (made on its connection before it recorded)
// leaves that record not whole when the log holding it goes: the commits are dropped, and while
// the graph takes in the file, every node that goes with them may be the session's own, so that
// the window holds what was being typed into it with the drop rather than blame another program.
TEST_F(DeletedLogTest, EveryNodeDroppedWithARecordNotWholeMayBeTheSessionsOwn) {
  ProjectSession session = ProjectSession::open(file);
  {
    HeldRead reader(file);
    ASSERT_TRUE(reader.holding());
    session.store().database().execute("UPDATE nodes SET detail = 'Unrecorded' WHERE label = 'Start'");
    session.store().database().requireFileAtPathForWrites();
    performAddNode(session, "Mine");
    removeCompanions();
  }
  ASSERT_TRUE(peerAdds(file, "Theirs"));
  std::map<std::string, bool> askedWhileDropping;
  const SceneGraph before = session.graph();
  session.onChange = [&] {
    for (const auto& [id, node] : before.nodes()) askedWhileDropping[node.label] = session.droppedWithOwnCommits(id);
  };
  std::vector<std::string> titles;
  try {
    session.refreshIfChangedElsewhere();
    ADD_FAILURE() << "nothing was said";
  } catch (const CommitsDroppedError& dropped) {
    EXPECT_FALSE(dropped.ownNodes().has_value());
    titles = dropped.titles();
  }
  EXPECT_EQ(askedWhileDropping, (std::map<std::string, bool>{{"Mine", true}, {"Start", true}}));
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Mine"), titles.end());
  for (const auto& [id, node] : before.nodes()) EXPECT_FALSE(session.droppedWithOwnCommits(id)) << "after the drop";
  session.close();
}

/// Every row of the tables a session's steps change, each value quoted as SQLite prints it (a real
/// in full). Without rowids: changes applied again give the rows new ones, as any copy does.
std::vector<std::string> everyRow(Database& db) {
  std::vector<std::string> rows;
  for (const char* table : {"nodes", "edges", "transactions", "operations", "versions", "version_changes"}) {
    const std::vector<std::string> columns = db.query(std::string("SELECT name FROM pragma_table_info('") + table +
                                                          "')",
                                                      [](const Row& row) { return row.text(0); });
    std::string select = std::string("SELECT '") + table + "'";
    // The stamp is random by design: only that the row is there counts.
    for (const std::string& column : columns)
      if (column != "stamp") select += " || '|' || quote(" + column + ")";
    select += std::string(" FROM ") + table + " ORDER BY 1";
    for (std::string& row : db.query(select, [](const Row& row) { return row.text(0); })) rows.push_back(std::move(row));
  }
  return rows;
}

// Many steps of one session, whole-canvas ones among them, a refused one between them, all kept
// in the log by a reader: after git clean -X they go into the file at the path row for row, the
// log included, exactly as the session left them.
TEST_F(DeletedLogTest, ManyStepsAReaderKeptGoIntoTheFileRowForRow) {
  for (const int count : {1, 40, 1300}) {
    SCOPED_TRACE(count);
    SetUp();
    std::vector<std::string> expected;
    {
      ProjectSession session = applicationSession();
      HeldRead reader(file);
      ASSERT_TRUE(reader.holding());
      session.perform([&](const SceneGraph& graph, const ProjectSession::HandleAllocator& allocate) {
        Transaction added{"Add Nodes", ChangeOrigin::user, {}};
        std::optional<NodeID> parent = graph.node(NodeHandle(1))->id;
        for (int i = 0; i < count; ++i) {
          const Node node = freshNode(allocate(), "N" + std::to_string(i));
          added.operations.push_back(GraphOperation::insertNode(node));
          added.operations.push_back(GraphOperation::insertEdge(
              Edge{EdgeID::random(), node.id, *parent, EdgeKind::childOf, "", ChangeOrigin::user, std::nullopt}));
          parent = node.id;
        }
        return added;
      });
      performRelabel(session, NodeHandle(2), "Renamed");
      const auto deleteAll = [&] {
        session.perform([](const SceneGraph& graph, const ProjectSession::HandleAllocator&) {
          std::vector<NodeID> all;
          for (const auto& [id, node] : graph.nodes()) all.push_back(id);
          return Transaction::deleteNodes(all, graph, "Delete", ChangeOrigin::user);
        });
      };
      deleteAll();
      ASSERT_TRUE(session.undo());
      ASSERT_TRUE(session.redo());
      ASSERT_TRUE(session.undo());
      // Refused by the graph: nothing of it reaches the file.
      EXPECT_ANY_THROW(session.perform([](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
        return Transaction{"Add Node", ChangeOrigin::user,
                           {GraphOperation::insertNode(freshNode(allocate(), "Ghost")),
                            GraphOperation::deleteNode(freshNode(NodeHandle(999999), "Nobody"))}};
      }));
      performRelabel(session, NodeHandle(1), "First again");
      deleteAll();
      ASSERT_TRUE(session.undo());
      ASSERT_TRUE(session.store().database().logMayHoldOwnCommits());
      expected = everyRow(session.store().database());
      removeCompanions();
      EXPECT_NO_THROW(session.refreshIfChangedElsewhere());
      ASSERT_TRUE(reader.end());
      EXPECT_NO_THROW(session.closeTellingDropped());
    }
    const FoundOnDisk found = foundOnDisk(file);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_EQ(found.foreignKeyFaults, 0);
    EXPECT_TRUE(found.titles.count("Renamed")) << found;
    {
      ProjectStore store = ProjectStore::open(file);
      EXPECT_EQ(everyRow(store.database()), expected);
      store.close();
    }
    ProjectStore::removeFiles(file);
  }
}

// A second clean takes the log another program wrote through after the first: the file at the path
// holds that program's commit, and the session's old pages must never go over it.
TEST_F(DeletedLogTest, ASecondCleanNeverLetsOldPagesOverAnotherProgramsCommit) {
  for (const bool renames : {false, true}) {
  SCOPED_TRACE(renames ? "the other program renames a node" : "the other program adds a node");
  SetUp();
  SessionPool pool;
  std::vector<std::string> toldAtClose;
  pool.onDroppedAtClose = [&](const CommitsDroppedError& dropped) { toldAtClose.push_back(dropped.what()); };
  {
    HeldRead reader(file);
    ASSERT_TRUE(reader.holding());
    ProjectSession& kept = pool.acquire(file);
    performAddNode(kept, "A1", ChangeOrigin::agent);
    pool.release(kept);
    removeCompanions();
    if (renames) {
      auto result = ChildProcess::run(QUILLMERE_SESSION_PEER, {"set-label", file.string(), "1", "B1"}, 120s, 5s);
      ASSERT_TRUE(result && result->status == 0);
    } else {
      ASSERT_TRUE(peerAdds(file, "B1"));
    }
    removeCompanions();
  }
  bool told = false;
  try {
    ProjectSession& kept = pool.acquire(file);
    performAddNode(kept, "A2", ChangeOrigin::agent);
    pool.release(kept);
  } catch (const CommitsDroppedError&) {
    told = true;
  }
  ASSERT_TRUE(told);
  ProjectSession& kept = pool.acquire(file);
  performAddNode(kept, "A2", ChangeOrigin::agent);
  pool.release(kept);
  pool.clear();
  EXPECT_TRUE(toldAtClose.empty());

  const FoundOnDisk found = foundOnDisk(file);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.foreignKeyFaults, 0);
  const std::set<std::string> expected =
      renames ? std::set<std::string>{"B1", "A2"} : std::set<std::string>{"Start", "B1", "A2"};
  EXPECT_EQ(found.titles, expected);
  ProjectStore::removeFiles(file);
  }
}

// The follow fails while the disk is full: the write is refused with the disk's own words, nothing
// goes through the old files, and once there is space again the commits are kept and the files
// beside the project are followed through every later clean.
TEST_F(DeletedLogTest, AFollowTheFullDiskRefusedIsTriedAgainAndFollowingGoesOn) {
  FullDisk disk(directory.path());
  ProjectSession session = applicationSession();
  {
    HeldRead reader(file);
    ASSERT_TRUE(reader.holding());
    performAddNode(session, "Mine");
    removeCompanions();
    disk.fill();
    try {
      performAddNode(session, "While full");
      ADD_FAILURE() << "a write on a full disk was acknowledged";
    } catch (const SQLiteError& error) {
      EXPECT_EQ(error.primaryCode(), 13) << error.what();  // SQLITE_FULL
    }
    disk.free();
  }
  performAddNode(session, "Space again");
  // A later clean, while another program writes through the files it makes.
  removeCompanions();
  ASSERT_TRUE(peerAdds(file, "Theirs"));
  performAddNode(session, "After the next clean");
  EXPECT_TRUE(titles(session.graph()).count("Theirs"));
  session.close();

  const FoundOnDisk found = foundOnDisk(file);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.titles, (std::set<std::string>{"Start", "Mine", "Space again", "Theirs", "After the next clean"}));
}

struct MediumRow {
  const char* name;
  ReadOnlyMedium::Refusal refusal;
  bool pooled;  // a server's kept session, its calls released as failed when refused
};

class ReadOnlyFollowTest : public DeletedLogTest, public ::testing::WithParamInterface<MediumRow> {};

// The companions are cleaned under a reader while the folder takes no writes (a read-only mount, a
// folder without write permission): the connection opened again reads, nothing is made again or
// dropped, and a write is refused in the medium's words. Once the folder takes writes again, the
// commits only the deleted log held are made again and the next write lands. Opened for reading
// only, a connection would refuse every write for as long as it lived; a server's session closed on
// a refused call would take the waiting commits with it.
TEST_P(ReadOnlyFollowTest, CommitsWaitingWhileTheFolderTookNoWritesAreMadeAgainOnceItDoes) {
  ReadOnlyMedium medium(directory.path(), GetParam().refusal);
  medium.setRefusing(false);
  SessionPool pool;
  std::vector<std::string> told;
  pool.onDroppedAtClose = [&](const CommitsDroppedError& dropped) { told.push_back(dropped.localizedDescription()); };
  std::optional<ProjectSession> own;
  if (!GetParam().pooled) own.emplace(applicationSession());
  const auto add = [&](const std::string& title) {
    editThrough(own, pool, file, true,
                [&](ProjectSession& edited, ChangeOrigin origin) { performAddNode(edited, title, origin); });
  };
  const auto look = [&] {
    try {
      if (own) own->refreshIfChangedElsewhere();
      else pool.keptStore(file);
    } catch (const CommitsDroppedError& dropped) {
      told.push_back(dropped.localizedDescription());
    } catch (const std::exception&) {
      // Refused for now: the commits wait.
    }
  };
  {
    HeldRead reader(file);
    ASSERT_TRUE(reader.holding());
    add("Mine");
    medium.setRefusing(true);
    removeCompanions();
    // A program that may write the folder (another user's, a database browser) opens the project
    // meanwhile and makes its -wal and -shm: this connection can open them only for reading.
    HeldRead another(file);
    ASSERT_TRUE(another.holding());
    for (int round = 0; round < 3; ++round) look();
    try {
      add("While read-only");
      ADD_FAILURE() << "a write the folder could not take was acknowledged";
    } catch (const CommitsDroppedError& dropped) {
      ADD_FAILURE() << "dropped: " << dropped.localizedDescription();
    } catch (const std::exception& error) {
      EXPECT_EQ(std::string(error.what()).find("not an error"), std::string::npos) << error.what();
    }
    look();
  }
  medium.setRefusing(false);
  add("Writable again");
  EXPECT_TRUE(told.empty()) << told.front();
  if (own) own->close();
  pool.clear();
  EXPECT_TRUE(told.empty()) << told.front();

  const FoundOnDisk found = foundOnDisk(file);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.titles, (std::set<std::string>{"Start", "Mine", "Writable again"}));
}

INSTANTIATE_TEST_SUITE_P(
    Media, ReadOnlyFollowTest,
    ::testing::Values(MediumRow{"ReadOnlyMountWindow", ReadOnlyMedium::Refusal::readOnlyMount, false},
                      MediumRow{"ReadOnlyMountServer", ReadOnlyMedium::Refusal::readOnlyMount, true},
                      MediumRow{"FolderWithoutWritePermissionWindow",
                                ReadOnlyMedium::Refusal::folderWithoutWritePermission, false},
                      MediumRow{"FolderWithoutWritePermissionServer",
                                ReadOnlyMedium::Refusal::folderWithoutWritePermission, true}),
    [](const ::testing::TestParamInfo<MediumRow>& info) { return std::string(info.param.name); });

// A connection opened again on the files at the path keeps its settings: deleting a version takes
// its nodes with it (foreign keys), and the log is not emptied behind the session's back.
TEST_F(DeletedLogTest, AConnectionOpenedAgainKeepsItsForeignKeysAndSettings) {
  ProjectSession session = applicationSession();
  performAddNode(session, "Mine");
  const VersionID fork = session.store().fork(session.versionID(), "", ChangeOrigin::user, std::nullopt, Date::now());
  removeCompanions();
  ASSERT_TRUE(session.store().database().followCompanions());
  Database& database = session.store().database();
  EXPECT_EQ(database.scalar("PRAGMA wal_autocheckpoint", [](const Row& row) { return row.integer(0); }), 0);
  EXPECT_EQ(database.scalar("PRAGMA synchronous", [](const Row& row) { return row.integer(0); }), 1);
  session.store().deleteVersion(fork);
  session.close();

  const FoundOnDisk found = foundOnDisk(file);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.foreignKeyFaults, 0);
}

// A poll alone (no write) follows: another program's commit through the new files is seen.
TEST_F(DeletedLogTest, APollAloneFollowsTheFilesBesideTheProject) {
  ProjectSession session = applicationSession();
  performAddNode(session, "Mine");
  removeCompanions();
  ASSERT_TRUE(peerAdds(file, "Theirs"));
  for (int poll = 0; poll < 3; ++poll) session.refreshIfChangedElsewhere();
  EXPECT_EQ(titles(session.graph()), (std::set<std::string>{"Start", "Mine", "Theirs"}));
}

// Only the -wal deleted, the -shm left (a sync tool): while a reader still maps that index the
// session waits, and its writes after are read by every program.
TEST_F(DeletedLogTest, OnlyTheLogDeletedIsFollowedOnceNobodyReadsThroughTheOldIndex) {
  ProjectSession session = applicationSession();
  {
    HeldRead reader(file);
    ASSERT_TRUE(reader.holding());
    performAddNode(session, "Mine");
    fs::remove(companion(file, "-wal"));
    EXPECT_THROW(performAddNode(session, "While read"), SQLiteError);
  }
  performAddNode(session, "After the read");
  ASSERT_TRUE(peerAdds(file, "Theirs"));
  performAddNode(session, "Last");
  session.close();
  const FoundOnDisk found = foundOnDisk(file);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.titles, (std::set<std::string>{"Start", "Mine", "After the read", "Theirs", "Last"}));
}

// A server's kept session whose follow is refused as busy (another connection of the process still
// holds the old files) stays kept with the commits it has to make again.
TEST_F(DeletedLogTest, AServersKeptSessionRefusedAsBusyKeepsItsCommits) {
  for (const bool throughTheStore : {false, true}) {
    SCOPED_TRACE(throughTheStore ? "keptStore" : "acquire");
    SessionPool pool;
    std::vector<std::string> toldAtClose;
    pool.onDroppedAtClose = [&](const CommitsDroppedError& dropped) { toldAtClose.push_back(dropped.what()); };
    const std::string title = throughTheStore ? "Through the store" : "Through a call";
    {
      HeldRead reader(file);
      ASSERT_TRUE(reader.holding());
      ProjectSession& kept = pool.acquire(file);
      performAddNode(kept, title, ChangeOrigin::agent);
      pool.release(kept);
      std::optional<Database> other(std::in_place, file, false);
      other->execute("SELECT count(*) FROM nodes");
      removeCompanions();
      if (throughTheStore) {
        EXPECT_THROW(pool.keptStore(file), SQLiteError);
      } else {
        EXPECT_THROW(pool.acquire(file), SQLiteError);
      }
      EXPECT_EQ(pool.size(), 1u);
      other->closeAsFound(false);
    }
    ProjectSession& kept = pool.acquire(file);
    EXPECT_TRUE(titles(kept.graph()).count(title));
    pool.release(kept);
    pool.clear();
    EXPECT_TRUE(toldAtClose.empty());
    EXPECT_TRUE(foundOnDisk(file).titles.count(title));
  }
}

// git clean -X deletes the -shm, then the -wal. A program opening the file between the two builds a
// new index from the old log, which goes right after: that index counts frames the log made next
// lacks. Reading them fails; a commit goes past them into a log without a header (which nobody
// recovers), and a checkpoint copies the hole into the file. Whoever meets that index while the
// program that built it holds it refuses to use it (busy), and works once that program is gone.
TEST_F(DeletedLogTest, AnIndexBuiltFromALogDeletedRightAfterIsNeverUsedWithTheLogMadeNext) {
  enum class Builder { plainProgram, ourProgram };
  enum class OldFrames { pagesTheSessionReads, pagesItNeverReads };
  enum class Meeting { opening, followingAfterAWrite };
  for (const Builder builder : {Builder::plainProgram, Builder::ourProgram})
    for (const OldFrames frames : {OldFrames::pagesTheSessionReads, OldFrames::pagesItNeverReads})
      for (const Meeting meeting : {Meeting::opening, Meeting::followingAfterAWrite}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(builder)) + "/" + std::to_string(static_cast<int>(frames)) +
                     "/" + std::to_string(static_cast<int>(meeting)));
        SetUp();
        ASSERT_TRUE(HeldRead::run(file, "CREATE TABLE IF NOT EXISTS scratch (text TEXT)"));
        std::optional<ProjectSession> session;
        if (meeting == Meeting::followingAfterAWrite) session.emplace(applicationSession());
        std::optional<HeldRead> plainBuilder;
        std::optional<WaitingPeer> ourBuilder;
        {
          HeldRead reader(file);
          ASSERT_TRUE(reader.holding());
          if (session) performAddNode(*session, "Before");
          // Frames that stay in the log: the reader keeps them from being copied.
          ASSERT_TRUE(HeldRead::run(file, frames == OldFrames::pagesTheSessionReads
                                              ? "UPDATE nodes SET label = 'Browser' WHERE label = 'Start'"
                                              : "INSERT INTO scratch VALUES ('a note')"));
          fs::remove(companion(file, "-shm"));
          if (builder == Builder::plainProgram) {
            plainBuilder.emplace(file, true);
            ASSERT_TRUE(plainBuilder->holding());
          } else {
            ourBuilder.emplace(file);
            ASSERT_TRUE(ourBuilder->added());
          }
          fs::remove(companion(file, "-wal"));
        }
        std::set<std::string> acknowledged = {"Start"};
        if (session) acknowledged.insert("Before");
        bool told = false;
        const auto add = [&](const std::string& title) {
          try {
            if (!session) session.emplace(applicationSession());
            performAddNode(*session, title);
            acknowledged.insert(title);
          } catch (const CommitsDroppedError&) {
            told = true;
          } catch (const SQLiteError& refused) {
            EXPECT_EQ(refused.primaryCode(), SQLITE_BUSY) << refused.what();
          }
        };
        add("Mine");
        if (plainBuilder) {
          EXPECT_TRUE(plainBuilder->end());
        } else {
          EXPECT_TRUE(ourBuilder->goOn());
        }
        add("After");
        EXPECT_TRUE(acknowledged.count("After"));
        if (session) {
          try {
            session->closeTellingDropped();
          } catch (const CommitsDroppedError&) {
            told = true;
          }
        }
        const FoundOnDisk found = foundOnDisk(file);
        EXPECT_EQ(found.integrity, "ok");
        EXPECT_EQ(found.foreignKeyFaults, 0);
        // The node renamed in the old log may keep either title; "Before" may be dropped only if said.
        for (const std::string& title : acknowledged) {
          if (title == "Start" || (title == "Before" && told)) continue;
          EXPECT_TRUE(found.titles.count(title)) << title << ": " << found;
        }
        Database scratch(file, false);
        EXPECT_NO_THROW(scratch.execute("SELECT count(*) FROM scratch"));
        scratch.close();
        ProjectStore::removeFiles(file);
      }
}

// A program using SQLite with its defaults builds an index from the old log between the two
// deletions of a clean, and holds it through the next clean while the session writes through the
// files made since. Closing last, SQLite would copy that old log into the file, over everything
// committed since: the session marks that index copied when it meets it.
TEST_F(DeletedLogTest, AnIndexBuiltFromALogDeletedRightAfterNeverTakesTheFileBackWhenItsBuilderClosesLast) {
  std::optional<HeldRead> builder;
  std::set<std::string> acknowledged = {"Start"};
  {
    ProjectSession session = applicationSession();
    {
      HeldRead reader(file);
      ASSERT_TRUE(reader.holding());
      performAddNode(session, "Mine");
      acknowledged.insert("Mine");
      fs::remove(companion(file, "-shm"));
      builder.emplace(file, true);
      ASSERT_TRUE(builder->holding());
      fs::remove(companion(file, "-wal"));
    }
    try {
      performAddNode(session, "Refused");
    } catch (const SQLiteError& refused) {
      EXPECT_EQ(refused.primaryCode(), SQLITE_BUSY) << refused.what();
    }
    removeCompanions();
    for (const char* title : {"After", "Last"}) {
      try {
        performAddNode(session, title);
        acknowledged.insert(title);
      } catch (const CommitsDroppedError&) {
        acknowledged.erase("Mine");
      }
    }
    EXPECT_TRUE(acknowledged.count("Last"));
    try {
      session.closeTellingDropped();
    } catch (const CommitsDroppedError&) {
      acknowledged.erase("Mine");
    }
  }
  ASSERT_TRUE(builder->end());
  const FoundOnDisk found = foundOnDisk(file);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.foreignKeyFaults, 0);
  for (const std::string& title : acknowledged) EXPECT_TRUE(found.titles.count(title)) << title << ": " << found;
}

// A session closes while a reader keeps its commit in the log, and git clean -X deletes the files
// beside the project while the close waits for that reader. The commit is made again in the files
// at the path as the close follows them; that log is emptied into the file before the session is
// gone, since nobody would tell the commit lost when the next clean deletes the log too.
TEST_F(DeletedLogTest, ACommitMadeAgainAsTheSessionClosesIsInTheFileWhenItIsGone) {
  CountingFileSystem counting;
  std::vector<std::string> told;
  {
    HeldRead reader(file);
    ASSERT_TRUE(reader.holding());
    ProjectSession session = applicationSession();
    performAddNode(session, "Mine");
    counting.beforeNextWait([&] { removeCompanions(); });
    try {
      session.closeTellingDropped();
    } catch (const CommitsDroppedError& dropped) {
      told.push_back(dropped.localizedDescription());
    }
    // The next clean, before anybody else copies the log at the path into the file.
    removeCompanions();
  }
  const FoundOnDisk found = foundOnDisk(file);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_TRUE(found.titles.count("Mine") || !told.empty()) << found;
}

// The window's log keeper copied its commit into the file but a reader kept it from emptying the
// log; then the -wal and -shm were deleted and an older copy written over the file in place. The
// keeper's checkpoint changed the index as well as the file, so only what the keeper saw right after
// it tells the copy apart: the commit, which was in the file the copy replaced, is never made again
// in the copy, nor said lost (it was kept, in the file replaced), and the session shows the copy.
TEST_F(DeletedLogTest, ACommitTheKeeperCopiedIsNotMadeAgainInAnOlderCopyWrittenInPlace) {
  const std::string older = fileBytes(file);
  LogKeeper keeper;
  ProjectSession session = applicationSession();
  session.setLogKeeper(&keeper);
  auto blocker = std::make_shared<BlockingWork>();
  keeper.post(blocker);
  while (!blocker->started) std::this_thread::sleep_for(1ms);
  performAddNode(session, "Placed");
  {
    // Reading the commit: the keeper's checkpoint copies it, but cannot empty the log under it.
    HeldRead reader(file);
    ASSERT_TRUE(reader.holding());
    const std::size_t attempts = keeper.attempts();
    // Behind the session's attempt: once the gate is entered, the copy and the keeper's look after
    // it are done, and no other attempt meets the person's steps below.
    const KeeperGate gate(keeper);
    blocker->released = true;
    gate.waitUntilEntered();
    ASSERT_EQ(keeper.attempts(), attempts + 2);
    ASSERT_TRUE(session.store().database().logMayHoldOwnCommits());
    removeCompanions();
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << older;
    }
    EXPECT_NO_THROW(session.refreshIfChangedElsewhere());
    EXPECT_EQ(titles(session.graph()), std::set<std::string>{"Start"});
  }
  session.close();
  const FoundOnDisk found = foundOnDisk(file);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.titles, std::set<std::string>{"Start"});
}

// Opening a file whose writer was killed, with nobody else holding it: what the writer committed
// and reported is in its -wal, and stays; also when the file was moved away and back meanwhile (it
// is still the file the log was written for).
TEST_F(DeletedLogTest, AKilledWritersCommitsInTheLogSurviveTheNextOpen) {
  const fs::path away = directory / "away.qmere";
  const std::vector<std::pair<const char*, std::function<void()>>> meanwhile = {
      {"nothing", [] {}},
      {"moved away and back",
       [&] {
         fs::rename(file, away);
         fs::rename(away, file);
       }},
  };
  for (const auto& [name, act] : meanwhile) {
    SCOPED_TRACE(name);
    const std::vector<std::string> reported = killWriterAfterCommits(file, std::string("Killed-") + name, 5);
    ASSERT_GE(reported.size(), 5u);
    ASSERT_GT(fs::file_size(companion(file, "-wal")), 0u);
    act();

    ProjectStore store = ProjectStore::open(file);
    store.close();
    const FoundOnDisk found = foundOnDisk(file);
    EXPECT_EQ(found.integrity, "ok");
    const std::vector<std::string> nodes = reportedNodes(reported);
    for (const std::string& title : nodes) EXPECT_TRUE(found.titles.count(title)) << title;
    EXPECT_GE(nodes.size(), 3u);
  }
}

// The -shm replaced alone by an older copy (git restore) while a program using SQLite with its
// defaults holds the file open through the old index, which counts the session's commit as not yet
// copied: the session follows to the index at the path, built afresh from the same log. Then the
// -wal and -shm are deleted and another project copied over the file in place. Closing last, that
// program must copy nothing by the old index into the file copied in; the session's commit, in no
// file now, is told dropped.
TEST_F(DeletedLogTest, AReaderOnAnIndexReplacedAloneNeverCopiesTheLogIntoAFileCopiedInLater) {
  const fs::path otherFile = directory / "other.qmere";
  {
    ProjectSession other = ProjectSession::create(otherFile);
    performAddNode(other, "Other");
    other.close();
  }
  const std::string otherBytes = fileBytes(otherFile);
  const fs::path olderIndex = directory / "older-shm";
  {
    HeldRead reader(file);
    ASSERT_TRUE(reader.holding());
    fs::copy_file(companion(file, "-shm"), olderIndex);
    ProjectSession session = applicationSession();
    performAddNode(session, "Mine");
    ASSERT_GT(fs::file_size(companion(file, "-wal")), 0u);
    fs::rename(olderIndex, companion(file, "-shm"));
    session.refreshIfChangedElsewhere();
    EXPECT_EQ(titles(session.graph()), (std::set<std::string>{"Start", "Mine"}));
    ASSERT_GT(fs::file_size(companion(file, "-wal")), 0u);

    removeCompanions();
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << otherBytes;
    }
    // The session's commit went with the log the clean took, and is in no file: told dropped, in
    // the words of the copy. The file copied in is not the one the session opened.
    try {
      session.refreshIfChangedElsewhere();
      ADD_FAILURE() << "the dropped commit was not told";
    } catch (const CommitsDroppedError& dropped) {
      EXPECT_TRUE(dropped.copiedOver());
      EXPECT_EQ(dropped.titles(), std::vector<std::string>{"Mine"});
    }
    EXPECT_THROW(session.refreshIfChangedElsewhere(), FileNotAtPathError);
    session.close();
    ASSERT_TRUE(reader.end());
  }
  const FoundOnDisk found = foundOnDisk(file);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.foreignKeyFaults, 0);
  EXPECT_EQ(found.titles, std::set<std::string>{"Other"});
}

}  // namespace
