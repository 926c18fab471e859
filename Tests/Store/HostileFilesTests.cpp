// Project files written or damaged by another program: rows holding text where numbers belong,
// identifiers that are no UUIDs or point nowhere, numbers that are not finite or absurdly large, a
// child-of chain a million nodes deep, and bytes that are no database at all. Each is refused with
// the store's own errors or read as it stands; none may crash, hang or exhaust memory.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "Model/GraphTestValues.hpp"
#include "Store/ProjectError.hpp"
#include "Store/ProjectStore.hpp"
#include "Support/ForeignFiles.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using namespace quillmere::testing;

namespace {

class HostileFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store.emplace(ProjectStore::create(file, Date{0}));
    version = store->currentVersionID();
    store->commit(Transaction{"Add", ChangeOrigin::user,
                              {GraphOperation::insertNode(makeNode(1, "one")),
                               GraphOperation::insertNode(makeNode(2, "two")),
                               GraphOperation::insertEdge(makeEdge(1, 2, 1))}},
                  version, Date{1});
    // Another program's connection: SQLite leaves foreign keys unchecked unless asked.
    store->database().execute("PRAGMA foreign_keys = OFF");
  }

  /// Changes rows as another program would: plain SQL, no checks of ours.
  void damage(const std::string& sql, const SQLiteValues& values = {}) { store->database().run(sql, values); }

  /// The detail of loadFailure() with the rows changed by `sql`, the change then rolled back.
  std::string failureWith(const std::string& sql, const SQLiteValues& values) {
    std::string detail = "<not loaded>";
    try {
      store->writing([&] {
        damage(sql, values);
        detail = loadFailure();
        throw std::runtime_error("roll back");
      });
    } catch (const std::runtime_error&) {
    }
    return detail;
  }

  /// The detail of the ProjectError that loading the version gives, or "" when it loads.
  std::string loadFailure() {
    try {
      store->loadGraph(version);
      return "";
    } catch (const ProjectError& error) {
      EXPECT_EQ(error.kind(), ProjectError::Kind::corrupt);
      EXPECT_EQ(error.localizedDescription(), "The project file is damaged: " + error.detail());
      return error.detail();
    }
  }

  TempDirectory folder;
  std::filesystem::path file = folder / "hostile.qmere";
  std::optional<ProjectStore> store;
  VersionID version;
};

TEST_F(HostileFilesTest, DamagedRowsAreReportedByTheirIdentifier) {
  const std::string node = nid(1).string();
  const std::string edge = eid(1).string();
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::string sql;
    SQLiteValues values;
    std::string detail;
  } cases[] = {
      {"text in the handle", "UPDATE nodes SET handle = 'first' WHERE id = ?", {node}, "bad node row " + node},
      {"text in the shape", "UPDATE nodes SET shape = 'circle' WHERE id = ?", {node}, "bad node row " + node},
      {"a shape out of range", "UPDATE nodes SET shape = 9223372036854775807 WHERE id = ?", {node},
       "bad node row " + node},
      {"a real in the shape", "UPDATE nodes SET shape = 1.5 WHERE id = ?", {node}, "bad node row " + node},
      {"a huge handle", "UPDATE nodes SET handle = -9223372036854775807 - 1 WHERE id = ?", {node},
       "bad node row " + node},
      {"text in x", "UPDATE nodes SET x = 'NaN' WHERE id = ?", {node}, "bad node row " + node},
      {"an infinite y", "UPDATE nodes SET y = ? WHERE id = ?", {-infinity, node}, "bad node row " + node},
      {"an infinite scale", "UPDATE nodes SET scale = ? WHERE id = ?", {infinity, node}, "bad node row " + node},
      {"text in z", "UPDATE nodes SET z = 'top' WHERE id = ?", {node}, "bad node row " + node},
      {"an infinite creation time", "UPDATE nodes SET created_at = ? WHERE id = ?", {infinity, node},
       "bad node row " + node},
      {"an id that is no UUID", "UPDATE nodes SET id = 'node one' WHERE id = ?", {node}, "bad node row node one"},
      {"an empty id", "UPDATE nodes SET id = '' WHERE id = ?", {node}, "bad node row "},
      {"bytes that are not UTF-8 as the id", "UPDATE nodes SET id = CAST(X'FFFE' AS TEXT) WHERE id = ?", {node},
       "bad node row \uFFFD\uFFFD"},
      {"text in the kind", "UPDATE edges SET kind = 'relates' WHERE id = ?", {edge}, "bad edge row " + edge},
      {"a kind out of range", "UPDATE edges SET kind = 2 WHERE id = ?", {edge}, "bad edge row " + edge},
      {"a source that is no UUID", "UPDATE edges SET source_id = 'n1' WHERE id = ?", {edge},
       "bad edge row " + edge},
      {"a creator robot", "UPDATE edges SET created_by = 'robot' WHERE id = ?", {edge}, "bad edge row " + edge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failureWith(c.sql, c.values), c.detail);
  }
}

TEST_F(HostileFilesTest, ReferencesThatDangleMakeTheGraphInconsistent) {
  const std::string edge = eid(1).string();
  const std::string otherVersion = store->fork(version, "", ChangeOrigin::user, std::nullopt, Date{2}).string();
  struct Case {
    const char* name;
    std::string sql;
    SQLiteValues values;
  } cases[] = {
      {"a parent that is no node", "UPDATE edges SET target_id = ? WHERE id = ?",
       {"00000000-0000-4000-8000-000000000000", edge}},
      {"a parent in another version",
       "UPDATE edges SET target_id = (SELECT id FROM nodes WHERE version_id = ? LIMIT 1) WHERE id = ?",
       {otherVersion, edge}},
      {"a version id as the child", "UPDATE edges SET source_id = ? WHERE id = ?", {version.string(), edge}},
      {"a connection to itself", "UPDATE edges SET target_id = source_id WHERE id = ?", {edge}},
      {"a child-of loop", "INSERT INTO edges (id, version_id, source_id, target_id, kind, created_by) "
       "VALUES (?, ?, ?, ?, 0, 'user')", {eid(2).string(), version.string(), nid(1).string(), nid(2).string()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failureWith(c.sql, c.values).rfind("stored graph is inconsistent: ", 0), 0u);
  }
}

TEST_F(HostileFilesTest, ExtremeButFiniteNumbersAreReadAsStored) {
  damage("UPDATE nodes SET scale = 1e308, x = -1e308, y = 4.9e-324, z = 1e308 WHERE id = ?", {nid(1).string()});
  damage("UPDATE nodes SET handle = 9223372036854775807 WHERE id = ?", {nid(2).string()});
  SceneGraph graph = store->loadGraph(version);
  const Node* node = graph.nodes().get(nid(1));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->geometry.scale, 1e308);
  EXPECT_EQ(node->geometry.position.x, -1e308);
  EXPECT_EQ(node->z, 1e308);
  EXPECT_NE(graph.node(NodeHandle(std::numeric_limits<std::int64_t>::max())), nullptr);
}

TEST_F(HostileFilesTest, MillionDeepChildOfChainClosedIntoALoopIsReported) {
  constexpr std::int64_t depth = 1'000'000;
  // A chain below node 1: each new node is the child of the one before it.
  store->writing([&] {
    damage("CREATE TEMP TABLE chain (n INTEGER PRIMARY KEY, id TEXT NOT NULL)");
    damage(
        "INSERT INTO chain WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < ?) "
        "SELECT n, printf('%08x-0000-4000-8000-%012x', n, n) FROM c",
        {depth});
    damage(
        "INSERT INTO nodes (id, version_id, handle, shape, x, y, scale, label, created_at, created_by) "
        "SELECT id, ?, 10 + n, 1, 0, n, 1, 'deep', 0, 'user' FROM chain",
        {version.string()});
    damage(
        "INSERT INTO edges (id, version_id, source_id, target_id, kind, created_by) "
        "SELECT printf('%08x-0000-4000-9000-%012x', n, n), ?, id, "
        "coalesce((SELECT id FROM chain p WHERE p.n = chain.n - 1), ?), 0, 'user' FROM chain",
        {version.string(), nid(1).string()});
  });
  // Damage closes the chain into a loop: node 1 becomes the child of the deepest node, so finding
  // the loop walks the whole chain.
  damage("INSERT INTO edges (id, version_id, source_id, target_id, kind, created_by) VALUES (?, ?, ?, ?, 0, 'user')",
         {"ffffffff-0000-4000-9000-000000000000", version.string(), nid(1).string(),
          "000f4240-0000-4000-8000-0000000f4240"});
  EXPECT_EQ(loadFailure().rfind("stored graph is inconsistent: ", 0), 0u);
}

TEST_F(HostileFilesTest, FilesThatAreNoProjectAreRefused) {
  store->close();
  store.reset();
  std::string contents;
  {
    std::ifstream stream(file, std::ios::binary);
    contents.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  }
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"text", "This is not a database.\n"},
      {"an SQLite header and nothing else", std::string("SQLite format 3\0", 16)},
      {"the first half of a project", contents.substr(0, contents.size() / 2)},
      {"a project with its header torn", std::string(100, '\xff') + contents.substr(100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path hostile = folder / "refused.qmere";
    ProjectStore::removeFiles(hostile);
    {
      std::ofstream stream(hostile, std::ios::binary);
      stream << c.bytes;
    }
    try {
      ProjectStore opened = ProjectStore::open(hostile);
      opened.loadGraph(opened.currentVersionID());
      ADD_FAILURE() << "the file was read as a project";
    } catch (const LocalizedError& error) {
      EXPECT_FALSE(error.localizedDescription().empty());
    }
    EXPECT_FALSE(ProjectStore::previewGraph(hostile).has_value());
  }
}

// A foreign file with our application id was once switched to WAL (a write to its header) before
// it was found to hold none of our tables; one in WAL mode was left with -wal and -shm files.
TEST(ForeignFiles, AreRefusedBeforeAnythingIsWritten) {
  for (const ForeignFile& foreign : foreignFiles()) {
    SCOPED_TRACE(foreign.name);
    TempDirectory caseFolder;
    const std::filesystem::path file = caseFolder / "foreign.qmere";
    foreign.write(file);
    const std::string bytes = fileBytes(file);
    const std::set<std::string> names = folderNames(caseFolder.path());
    ASSERT_EQ(names, std::set<std::string>{"foreign.qmere"});

    try {
      ProjectStore::open(file);
      ADD_FAILURE() << "the file was opened as a project";
    } catch (const ProjectError& error) {
      EXPECT_EQ(error.localizedDescription(), refusalOf(foreign, file));
    }
    EXPECT_FALSE(ProjectStore::previewGraph(file).has_value());
    EXPECT_EQ(fileBytes(file), bytes);
    EXPECT_EQ(folderNames(caseFolder.path()), names);
  }
}

}  // namespace
