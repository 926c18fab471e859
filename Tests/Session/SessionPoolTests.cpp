// The pool of kept sessions: a kept session is used again only for the same file and version and
// reloads only after another connection committed; a replaced or deleted file is dropped and
// opened afresh; a call that wrote ends with an empty log; the least recently used file goes first.
#include <gtest/gtest.h>

#include "Session/SessionPool.hpp"
#include "SessionEdits.hpp"
#include "Store/ProjectError.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using namespace quillmere::testing;

namespace {

namespace fs = std::filesystem;

// Each test writes real project files into its own temporary directory and drives a pool through
// acquire and release. Reuse is told from reopening by the session's address, the pool's size and
// the label of node 1.
class SessionPoolTest : public ::testing::Test {
 protected:
  TempDirectory directory;

  // The session that builds the file is local and ends on return, so the pool later opens the file
  // for itself. The node added here gets handle 1, which firstLabel looks up.
  fs::path project(const std::string& name, const std::string& label) {
    fs::path file = directory / (name + ".qmere");
    ProjectSession session = ProjectSession::create(file);
    performAddNode(session, label);
    return file;
  }
  static std::string firstLabel(const ProjectSession& session) {
    const Node* node = session.graph().node(NodeHandle(1));
    return node ? node->label : "<none>";
  }
};

TEST_F(SessionPoolTest, AKeptSessionReloadsOnlyAfterAnotherConnectionCommitted) {
  const fs::path file = project("plan", "First");
  SessionPool pool;
  ProjectSession& session = pool.acquire(file);
  int reloads = 0;
  // The callback stays on the kept session after release, so it counts reloads made inside later
  // acquire calls.
  session.onChange = [&] { ++reloads; };
  pool.release(session);

  EXPECT_EQ(&pool.acquire(file), &session);
  EXPECT_EQ(reloads, 0);
  pool.release(session);

  {
    // A second session has its own connection, so its commit counts as one from elsewhere; the
    // block ends it before the pool is asked again.
    ProjectSession other = ProjectSession::open(file);
    performRelabel(other, NodeHandle(1), "Changed elsewhere");
  }
  ProjectSession& again = pool.acquire(file);
  EXPECT_EQ(&again, &session);
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(firstLabel(again), "Changed elsewhere");

  performAddNode(again, "Written here");
  pool.release(again);
  // The log must exist and be empty, as file_size throws for a missing file.
  EXPECT_EQ(fs::file_size(fs::path(file.string() + "-wal")), 0u);
}

TEST_F(SessionPoolTest, ReplacedOrDeletedFilesAreOpenedAfresh) {
  const fs::path file = project("plan", "Original");
  SessionPool pool;
  ProjectSession& first = pool.acquire(file);
  pool.release(first);

  const fs::path replacement = project("replacement", "Replacement");
  // The rename puts a different file at the same path while the pool still keeps a session on the
  // old one.
  fs::rename(replacement, file);
  ProjectSession& reopened = pool.acquire(file);
  EXPECT_EQ(firstLabel(reopened), "Replacement");
  pool.release(reopened);
  EXPECT_EQ(pool.size(), 1u);

  ProjectStore::removeFiles(file);
  EXPECT_THROW(pool.acquire(file), std::filesystem::filesystem_error);
  EXPECT_EQ(pool.size(), 0u);
  // The failed acquire must not have created a new project at the path.
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(SessionPoolTest, VersionsFollowTheReferenceAndTheFilesCurrentVersion) {
  const fs::path file = project("plan", "In v1");
  SessionPool pool;
  ProjectSession& current = pool.acquire(file);
  const VersionID v1 = current.versionID();
  const VersionID v2 = current.store().fork(v1, "", ChangeOrigin::user, std::nullopt, Date::now());
  pool.release(current);

  ProjectSession& second = pool.acquire(file, VersionRef(2));
  EXPECT_EQ(second.versionID(), v2);
  pool.release(second);
  // With no reference the current version is served: the fork left that at v1, although v2 was
  // used last.
  EXPECT_EQ(pool.acquire(file).versionID(), v1);
  pool.release(pool.acquire(file));

  try {
    pool.acquire(file, VersionRef(9));
    // Reached only if acquire returns instead of throwing.
    FAIL() << "v9 was found";
  } catch (const ProjectError& error) {
    EXPECT_EQ(error.kind(), ProjectError::Kind::unknownReference);
  }
}

TEST_F(SessionPoolTest, TheLeastRecentlyUsedFileIsClosedFirst) {
  const fs::path a = project("a", "A");
  const fs::path b = project("b", "B");
  const fs::path c = project("c", "C");
  // Room for two files: after a, b, a the oldest is b, so c pushes b out and a keeps its session.
  SessionPool pool(2);
  ProjectSession* kept = &pool.acquire(a);
  pool.release(*kept);
  pool.release(pool.acquire(b));
  EXPECT_EQ(&pool.acquire(a), kept);  // a is now the most recent
  pool.release(*kept);
  pool.release(pool.acquire(c));  // b goes
  EXPECT_EQ(pool.size(), 2u);
  EXPECT_EQ(&pool.acquire(a), kept);
  pool.release(*kept);
  pool.clear();
  EXPECT_EQ(pool.size(), 0u);
}

TEST_F(SessionPoolTest, AFailedCallLeavesNoKeptSession) {
  const fs::path file = project("plan", "A");
  SessionPool pool;
  ProjectSession& session = pool.acquire(file);
  // The flag marks the call as failed; it alone drops the session, since nothing was written here.
  pool.release(session, true);
  EXPECT_EQ(pool.size(), 0u);
}

}  // namespace
