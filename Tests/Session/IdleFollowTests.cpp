// A pool's kept sessions caught up between calls: commits that only a deleted -wal held are made
// again in the file without a call where nothing changed them; a drop decided there is the next
// call's answer however the call meets the session, or is said at closing; a session with nothing
// away is left alone.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Session/PlanProjectTest.hpp"
#include "Session/SessionEdits.hpp"
#include "Session/SessionPool.hpp"
#include "Support/FoundOnDisk.hpp"
#include "Support/HeldRead.hpp"

using namespace quillmere;
using namespace quillmere::testing;

namespace {

namespace fs = std::filesystem;

/// Whether another program (plain SQLite, through whatever -wal and -shm stand at the path) finds
/// exactly one node with the title in the file: a connection of this process would be given the
/// kept session's old files.
bool anotherProgramFinds(const fs::path& file, const std::string& title) {
  return HeldRead::run(file, "CREATE TEMP TABLE found(count CHECK (count = 1)); "
                             "INSERT INTO found SELECT count(*) FROM nodes WHERE label = '" + title + "'");
}

class IdleFollowTest : public PlanProjectTest {
 protected:
  SessionPool pool;

  /// A call on the pool: the kept session relabels the first node while a reader keeps the commit in
  /// the log, which git clean then deletes; the reader ends.
  void relabelUnderReadThenClean(const std::string& title, const std::string& peerSQL = "") {
    HeldRead reader(file);
    ASSERT_TRUE(reader.holding());
    pool.markDropsTold();
    ProjectSession& kept = pool.acquire(file);
    performRelabel(kept, NodeHandle(1), title);
    pool.release(kept);
    removeCompanions();
    ASSERT_TRUE(reader.end());
    if (!peerSQL.empty()) {
      ASSERT_TRUE(HeldRead::run(file, peerSQL));
    }
  }
};

TEST_F(IdleFollowTest, CommitsOnlyADeletedLogHeldAreMadeAgainWithoutACall) {
  relabelUnderReadThenClean("Assistant");
  EXPECT_TRUE(anotherProgramFinds(file, "Start")) << "gone with the log";
  EXPECT_FALSE(anotherProgramFinds(file, "Assistant"));

  pool.followIdle();
  EXPECT_TRUE(anotherProgramFinds(file, "Assistant"));
  EXPECT_FALSE(anotherProgramFinds(file, "Start"));
  EXPECT_TRUE(fs::exists(companion(file, "-wal")));
  EXPECT_EQ(fs::file_size(companion(file, "-wal")), 0u) << "made again and out of the log, as a call leaves it";

  // Nothing away any more: the next rounds and call find the session as it was.
  ProjectSession& kept = pool.acquire(file);
  const std::int64_t changes = kept.store().database().totalChanges();
  pool.release(kept);
  pool.followIdle();
  ProjectSession& next = pool.acquire(file);
  EXPECT_EQ(next.store().database().totalChanges(), changes);
  pool.release(next);
  EXPECT_FALSE(pool.takeUntoldDrop(file));
  pool.clear();
  EXPECT_EQ(foundOnDisk(file).titles, (std::set<std::string>{"Assistant"}));
}

// Another program renamed the node after the clean: the idle round drops the session's rename and
// announces it at once, once however many rounds follow. The next call is told once, with the title,
// whether it starts by taking the session (after marking drops told, as every call starts) or only
// meets it in a step that goes on past the refusal; what it is told is marked announced.
TEST_F(IdleFollowTest, ADropDecidedBetweenCallsIsTheNextCallsAnswer) {
  for (const bool throughStep : {false, true}) {
    SCOPED_TRACE(throughStep ? "met in a step" : "taken by the call");
    pool.clear();
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(companion(file, suffix));
    SetUp();
    std::vector<std::vector<std::string>> announced;
    pool.onIdleDrop = [&](const CommitsDroppedError& dropped) { announced.push_back(dropped.titles()); };
    relabelUnderReadThenClean("Assistant", "UPDATE nodes SET label = 'Browser' WHERE label = 'Start'");
    pool.followIdle();
    pool.followIdle();
    EXPECT_EQ(foundOnDisk(file).titles, (std::set<std::string>{"Browser"}));
    EXPECT_EQ(announced, (std::vector<std::vector<std::string>>{{"Assistant"}}));

    pool.markDropsTold();
    std::optional<CommitsDroppedError> told;
    if (throughStep) {
      try {
        pool.keptStore(file);
      } catch (const CommitsDroppedError&) {
        // Gone past, as a step that only adds to the answer does.
      }
      told = pool.takeUntoldDrop(file);
    } else {
      try {
        pool.release(pool.acquire(file));
      } catch (const CommitsDroppedError& dropped) {
        told = dropped;
      }
      // The call's answer already is the drop: whatever this says, the call ends here.
      pool.takeUntoldDrop(file);
    }
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(told->titles(), std::vector<std::string>{"Assistant"});
    EXPECT_TRUE(told->announcedAt().has_value());

    pool.markDropsTold();
    ProjectSession& again = pool.acquire(file);
    EXPECT_EQ(titles(again.graph()), (std::set<std::string>{"Browser"}));
    pool.release(again);
    EXPECT_FALSE(pool.takeUntoldDrop(file));
  }
}

TEST_F(IdleFollowTest, ADropDecidedBetweenCallsIsSaidWhenTheSessionClosesFirst) {
  std::vector<std::vector<std::string>> said;
  pool.onDroppedAtClose = [&](const CommitsDroppedError& dropped) { said.push_back(dropped.titles()); };
  relabelUnderReadThenClean("Assistant", "UPDATE nodes SET label = 'Browser' WHERE label = 'Start'");
  pool.followIdle();
  EXPECT_TRUE(said.empty());
  pool.clear();
  EXPECT_EQ(said, (std::vector<std::vector<std::string>>{{"Assistant"}}));
  EXPECT_EQ(foundOnDisk(file).titles, (std::set<std::string>{"Browser"}));
}

// A reader keeps the session's commit in the log at the path: nothing is away, and the round
// touches neither the file nor the log.
TEST_F(IdleFollowTest, ARoundWithNothingAwayWritesNothing) {
  HeldRead reader(file);
  ASSERT_TRUE(reader.holding());
  ProjectSession& kept = pool.acquire(file);
  performAddNode(kept, "Kept", ChangeOrigin::agent);
  pool.release(kept);
  ASSERT_GT(fileBytes(companion(file, "-wal")).size(), 0u) << "the reader keeps the commit in the log";
  const std::string bytes = fileBytes(file);
  const std::string log = fileBytes(companion(file, "-wal"));
  const std::int64_t changes = kept.store().database().totalChanges();
  pool.followIdle();
  EXPECT_EQ(fileBytes(file), bytes);
  EXPECT_EQ(fileBytes(companion(file, "-wal")), log);
  EXPECT_EQ(kept.store().database().totalChanges(), changes);
  EXPECT_TRUE(reader.end());
  pool.clear();
  EXPECT_EQ(foundOnDisk(file).titles.count("Kept"), 1u);
}

}  // namespace
