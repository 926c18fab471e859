// The project store as a file: creating over old files, opening, closing, copying and previewing;
// meta values and the settings kept in them; the camera per version; and reading a version's rows
// into a graph, including the rows that count as damaged and the ones read leniently.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include <unistd.h>

#include "Model/GraphTestValues.hpp"
#include "Store/ProjectError.hpp"
#include "Store/ProjectStore.hpp"
#include "Store/Schema.hpp"
#include "Support/Errors.hpp"
#include "Support/ReadOnlyMedium.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using namespace quillmere::testing;

namespace {

// Gives -1 when the query yields no value, so a missing row cannot pass for an expected count of 0
// or more.
std::int64_t integer(Database& database, const std::string& sql, const SQLiteValues& values = {}) {
  return database.scalar(sql, values, [](const Row& row) { return row.integer(0); }).value_or(-1);
}

// The text counterpart of integer(): a missing value shows up in a failed comparison as "<no row>"
// rather than as an empty string, which a column might really hold.
std::string text(Database& database, const std::string& sql, const SQLiteValues& values = {}) {
  return database.scalar(sql, values, [](const Row& row) { return row.text(0); }).value_or("<no row>");
}

// Looks at the entry itself without following a symbolic link, so a dangling link counts as
// existing. The error code overload keeps a missing path from throwing. Any other failure to read
// the status gives a type different from not_found and so counts as existing too.
bool fileExists(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found;
}

// Appends to the file name as text, since the path's own / operator would begin a new component:
// "project.qmere" with "-wal" becomes "project.qmere-wal", the name SQLite gives the log. An empty
// suffix gives the file itself, which lets loops cover all three files alike.
std::filesystem::path suffixed(const std::filesystem::path& path, const char* suffix) {
  return path.string() + suffix;
}

// A node with every optional field filled, so that a round trip covers every column.
Node fullNode(int n) {
  Node node = makeNode(n, "Title " + std::to_string(n) + " / with a slash");
  node.shape = NodeShape::diamond;
  // The fractions here, in z and in createdAt are sums of powers of two (12.25 is 12 + 1/4), so a
  // double holds them exactly and a reloaded node can be compared with == without a tolerance.
  node.geometry = NodeGeometry{{-12.25, 40.5}, 1.75};
  node.detail = "Detail\nover two lines";
  node.icon = "lightbulb";
  node.category = "Risks";
  node.colour = PaletteColour::teal;
  node.format = NodeFormat::full;
  node.z = 3.5;
  node.userPlaced = true;
  node.createdAt = Date{812345678.125};
  node.createdBy = ChangeOrigin::agent;
  node.agentName = "Claude Code";
  return node;
}

// The fixture's members depend on their order: the path needs the directory, the store needs the
// path, and v1 is read from the store. They are destroyed in reverse, so the store goes before the
// directory that holds its files.
class ProjectStoreTest : public ::testing::Test {
 public:
  TempDirectory directory;
  std::filesystem::path path = directory / "project.qmere";
  ProjectStore store = ProjectStore::create(path, Date{800000000});
  VersionID v1 = store.currentVersionID();

  Database& db() { return store.database(); }

  // Closes before opening, so that what is read afterwards comes from the files and not from
  // anything the old store kept in memory. v1 stays usable because it is only the version's id;
  // db() asks for the new store's database at each call.
  void reopen() {
    store.close();
    store = ProjectStore::open(path);
  }

  // Writes rows as an old or damaged file would hold them, bypassing every check.
  void insertRawNode(const std::string& id, std::int64_t handle, std::int64_t shape, const std::string& createdBy,
                     SQLiteValue colour = {}, SQLiteValue format = {}) {
    // The row always belongs to v1 and has valid values wherever the caller cannot choose, so a
    // load that fails does so over the id, handle, shape or creator passed in.
    db().run(
        "INSERT INTO nodes (id, version_id, handle, shape, x, y, label, created_at, created_by, colour, format) "
        "VALUES (?, ?, ?, ?, 1, 2, 'raw', 0, ?, ?, ?)",
        {id, v1.string(), handle, shape, createdBy, colour, format});
  }
  void insertRawEdge(const std::string& id, const std::string& source, const std::string& target, std::int64_t kind,
                     const std::string& createdBy) {
    db().execute("PRAGMA foreign_keys = OFF");
    db().run(
        "INSERT INTO edges (id, version_id, source_id, target_id, kind, created_by) VALUES (?, ?, ?, ?, ?, ?)",
        {id, v1.string(), source, target, kind, createdBy});
    db().execute("PRAGMA foreign_keys = ON");
  }

  // Commits everything as one transaction and returns the graph expected from it. That graph is
  // built in memory from the same operations on an empty SceneGraph, not read back, so comparing
  // it with loadGraph is a real check. It matches the file only if v1 was empty before the call.
  SceneGraph commitGraph(const std::vector<Node>& nodes, const std::vector<Edge>& edges,
                         const std::vector<NodeCategory>& legend = {}) {
    Transaction transaction{"Build", ChangeOrigin::user, {}};
    // The order matters: the legend first, then the nodes, and the edges last, because an edge
    // whose end is not yet in the graph is an error. Without a legend no category operation is
    // added.
    if (!legend.empty()) transaction.operations.push_back(GraphOperation::setCategories({}, legend));
    for (const Node& node : nodes) transaction.operations.push_back(GraphOperation::insertNode(node));
    for (const Edge& edge : edges) transaction.operations.push_back(GraphOperation::insertEdge(edge));
    store.commit(transaction, v1, Date{900000000});
    return SceneGraph().applying(transaction.operations);
  }
};

}  // namespace

// MARK: - Files

TEST_F(ProjectStoreTest, NewProjectHoldsVersionOneAndThreeMetaValuesWithTheConnectionSettings) {
  EXPECT_EQ(integer(db(), "SELECT count(*) FROM versions"), 1);
  auto version = store.version(v1);
  ASSERT_TRUE(version);
  EXPECT_EQ(version->number, 1);
  EXPECT_EQ(version->createdAt, Date{800000000});
  EXPECT_EQ(version->nodeCount, 0);
  EXPECT_FALSE(version->parentID);

  auto keys = db().query("SELECT key FROM meta ORDER BY key", [](const Row& row) { return row.text(0); });
  EXPECT_EQ(keys, (std::vector<std::string>{"created_at", "current_version_id", "project_id"}));
  EXPECT_EQ(store.meta("created_at"), Date{800000000}.iso8601());
  // Fixes the epoch of Date, which the comparison above would not notice if it moved: 800000000
  // seconds counted from the start of 2001 in UTC end at 06:13:20 on 9 May 2026.
  EXPECT_EQ(store.meta("created_at"), "2026-05-09T06:13:20Z");
  EXPECT_EQ(store.meta("current_version_id"), v1.string());
  auto projectID = store.projectID();
  // Asserted, not expected, because the next line dereferences the parsed value.
  ASSERT_TRUE(UUID::parse(projectID));
  EXPECT_EQ(projectID, UUID::parse(projectID)->string()) << "stored lowercased";
  EXPECT_NE(projectID, v1.string());

  EXPECT_EQ(text(db(), "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(integer(db(), "PRAGMA synchronous"), 1);
  EXPECT_EQ(integer(db(), "PRAGMA foreign_keys"), 1);
  // Zero turns SQLite's automatic checkpoints off, so commits stay in the -wal file until
  // checkpoint() or close() moves them. Several tests below rely on finding the log non-empty
  // after a commit.
  EXPECT_EQ(integer(db(), "PRAGMA wal_autocheckpoint"), 0);

  // Only the journal mode is remembered by the file. synchronous, foreign_keys and
  // wal_autocheckpoint belong to a connection and would fall back to SQLite's defaults if open()
  // did not set them as create() does.
  reopen();
  SCOPED_TRACE("after open");
  EXPECT_EQ(text(db(), "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(integer(db(), "PRAGMA synchronous"), 1);
  EXPECT_EQ(integer(db(), "PRAGMA user_version"), Schema::currentFormat);
  EXPECT_EQ(integer(db(), "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(integer(db(), "PRAGMA wal_autocheckpoint"), 0);
  EXPECT_EQ(store.currentVersionID(), v1);
}

TEST_F(ProjectStoreTest, CreatingOverAProjectReplacesItAndNeverReplaysItsWriteAheadLog) {
  commitGraph({makeNode(1), makeNode(2)}, {});
  // Keep the old log as it stands before the truncating close, then put it back beside the file.
  auto staleLog = directory / "stale-wal";
  // Taken while the store is open, because its close empties the log. The copy holds the frames
  // that added the two nodes.
  std::filesystem::copy_file(suffixed(path, "-wal"), staleLog);
  ASSERT_GT(std::filesystem::file_size(staleLog), 0u);
  store.close();
  // The log now beside the file is a genuine one of the old project. Had create() left it there,
  // SQLite could take its frames for part of the database, which is why the old companions have to
  // go before the new file is made.
  std::filesystem::copy_file(staleLog, suffixed(path, "-wal"), std::filesystem::copy_options::overwrite_existing);

  ProjectStore fresh = ProjectStore::create(path, Date{850000000});
  VersionID freshVersion = fresh.currentVersionID();
  EXPECT_NE(freshVersion, v1);
  EXPECT_EQ(fresh.loadGraph(freshVersion), SceneGraph());
  EXPECT_EQ(fresh.totalNodeCount(), 0);
  EXPECT_EQ(integer(fresh.database(), "SELECT count(*) FROM versions"), 1);
  EXPECT_EQ(integer(fresh.database(), "SELECT count(*) FROM meta"), 3);
  fresh.close();

  // Opened once more because a leftover log would be replayed by the next connection to open the
  // file, not necessarily by the one that created it.
  ProjectStore reopened = ProjectStore::open(path);
  EXPECT_EQ(reopened.totalNodeCount(), 0);
  EXPECT_EQ(reopened.currentVersionID(), freshVersion);
}

TEST_F(ProjectStoreTest, CreatingRefusesWhenAnOldCompanionCannotBeRemoved) {
  store.close();
  // close() leaves an empty -wal file behind, and a directory cannot be made under a name that is
  // taken.
  std::filesystem::remove(suffixed(path, "-wal"));
  std::filesystem::create_directory(suffixed(path, "-wal"));
  // The file inside is what makes the removal fail: std::filesystem::remove deletes an empty
  // directory but not one with contents.
  std::ofstream(suffixed(path, "-wal") / "keep") << "x";

  auto error = errorOf<std::filesystem::filesystem_error>([&] { ProjectStore::create(path, Date{}); });
  // The error names the companion that stood in the way, not the project path the caller passed.
  EXPECT_EQ(error.path1(), suffixed(path, "-wal"));
  EXPECT_FALSE(fileExists(path)) << "no new database beside the old log";
}

TEST(ProjectStoreFiles, OpeningAMissingFileNamesItAndCreatesNothing) {
  TempDirectory directory;
  auto missing = directory / "missing.qmere";
  auto error = errorOf<std::filesystem::filesystem_error>([&] { ProjectStore::open(missing); });
  EXPECT_EQ(error.path1(), missing);
  // The code is compared as well as the type, so that a missing file can be told from one that
  // exists but cannot be read.
  EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
  EXPECT_NE(std::string(error.what()).find(missing.string()), std::string::npos);
  for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_FALSE(fileExists(suffixed(missing, suffix))) << suffix;
}

TEST(ProjectStoreFiles, OpeningAForeignFileIsNotAProject) {
  TempDirectory directory;
  auto notes = directory / "notes.qmere";
  std::ofstream(notes) << "just some text, long enough to be read as a database header by SQLite\n";
  // The caller gets a ProjectError naming the file, not the SQLiteError that reading a
  // non-database would raise.
  auto error = errorOf<ProjectError>([&] { ProjectStore::open(notes); });
  EXPECT_EQ(error, ProjectError::notAProject(notes));
}

// Judging a file that took another's place must not open its -wal or -shm: they may still be the
// old file's, held by a connection of this very process.
TEST(ProjectStoreFiles, LooksLikeProjectReadsTheFileAloneByAnyNameAndMakesNoCompanion) {
  TempDirectory directory;
  // Makes a project that lies alone. close() moves the log into the file but keeps both
  // companions, so they are removed here without losing data, and any companion found after the
  // check must have been made by the check.
  const auto project = [&](const std::string& name) {
    const std::filesystem::path file = directory / name;
    ProjectStore store = ProjectStore::create(file, Date{1});
    store.close();
    std::filesystem::remove(suffixed(file, "-wal"));
    std::filesystem::remove(suffixed(file, "-shm"));
    return file;
  };
  const std::filesystem::path newer = project("newer.qmere");
  // One above format 11, the one that opening migrates to, so this is a sound project file that is
  // still answered with false. The temporary connection is gone by the end of the statement,
  // before the companions are removed.
  Database(newer, false).execute("PRAGMA user_version = 12");
  std::filesystem::remove(suffixed(newer, "-wal"));
  std::filesystem::remove(suffixed(newer, "-shm"));
  const std::filesystem::path notes = directory / "notes.qmere";
  std::ofstream(notes) << "just some text, long enough to be read as a database header by SQLite\n";
  // The odd names hold characters with a meaning in a file URI: put in unescaped, "what? #1 100%
  // ready&done=yes.qmere" would end at "what", with the rest taken as a query. The missing file
  // must give false, not an exception.
  struct Case {
    std::filesystem::path file;
    bool project;
  } cases[] = {
      {project("plan.qmere"), true},
      {project("what? #1 100% ready&done=yes.qmere"), true},
      {project("pläne – ideen.qmere"), true},
      {newer, false},
      {notes, false},
      {directory / "missing.qmere", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    EXPECT_EQ(ProjectStore::looksLikeProject(c.file), c.project);
    EXPECT_FALSE(fileExists(suffixed(c.file, "-wal")));
    EXPECT_FALSE(fileExists(suffixed(c.file, "-shm")));
  }
}

TEST_F(ProjectStoreTest, OpeningMigratesAnOlderFormat) {
  // A format-10 file lacks the legend and the node style columns that format 11 added.
  db().execute(
      "DROP TABLE categories; ALTER TABLE nodes DROP COLUMN category; ALTER TABLE nodes DROP COLUMN colour; "
      "ALTER TABLE nodes DROP COLUMN format; PRAGMA user_version = 10;");
  // The store is still open on the altered file here. The preview gives nothing for format 10, and
  // the next line shows that it left the number alone.
  EXPECT_FALSE(ProjectStore::previewGraph(path)) << "a preview never migrates";
  EXPECT_EQ(integer(db(), "PRAGMA user_version"), 10);
  reopen();
  EXPECT_EQ(integer(db(), "PRAGMA user_version"), 11);
  // Loading reads the legend and the style columns, so it would fail if the migration had raised
  // the number without making them again.
  EXPECT_EQ(store.loadGraph(v1), SceneGraph());
}

TEST_F(ProjectStoreTest, CloseTruncatesTheLogKeepsTheCompanionsAndRefusesLaterCalls) {
  commitGraph({makeNode(1)}, {});
  // Makes sure there is something to truncate, or the size of 0 below would prove nothing.
  ASSERT_GT(std::filesystem::file_size(suffixed(path, "-wal")), 0u);
  store.close();
  // The log is emptied but still there. By default SQLite's last connection deletes both
  // companions as it closes, so this also pins that they are kept.
  EXPECT_EQ(std::filesystem::file_size(suffixed(path, "-wal")), 0u);
  EXPECT_TRUE(fileExists(suffixed(path, "-shm")));
  EXPECT_FALSE(store.isOpen());
  store.close();  // the second close does nothing
  auto error = errorOf<SQLiteError>([&] { store.meta("project_id"); });
  // 21 is SQLITE_MISUSE. A call on a closed store fails with an error the caller can catch.
  EXPECT_EQ(error, SQLiteError(21, "database is closed"));
}

// Truncating the log rewrites its header even with nothing to copy, and every other connection
// answers that as another process's commit (a kept session reloads its whole version): a store
// that only read leaves the log as it was.
TEST_F(ProjectStoreTest, CloseOfAStoreThatOnlyReadLeavesTheLogAsTheOthersSawIt) {
  commitGraph({makeNode(1)}, {});
  const auto logged = std::filesystem::file_size(suffixed(path, "-wal"));
  ASSERT_GT(logged, 0u);
  // This number moves when another connection commits, so the open store serves as the observer of
  // what the reader and the writer below do to the log.
  const std::int64_t seen = store.dataVersion();
  {
    ProjectStore reader = ProjectStore::open(path);
    EXPECT_TRUE(reader.meta("project_id"));
    EXPECT_EQ(reader.loadGraph(v1).nodes().size(), 1u);
    reader.close();
  }
  EXPECT_EQ(store.dataVersion(), seen);
  // The size is checked besides the data version, since the node's commit is still in the log and
  // a checkpoint by the reader would have emptied it.
  EXPECT_EQ(std::filesystem::file_size(suffixed(path, "-wal")), logged);

  {
    ProjectStore writer = ProjectStore::open(path);
    // A single written value is enough to make this store's close truncate the log, including the
    // frames the first store committed earlier.
    writer.setMeta("untitled_name", "Plan");
    writer.close();
  }
  EXPECT_EQ(std::filesystem::file_size(suffixed(path, "-wal")), 0u) << "a store that wrote truncates";
  EXPECT_NE(store.dataVersion(), seen);
}

TEST_F(ProjectStoreTest, CheckpointMovesTheLogIntoTheFile) {
  commitGraph({makeNode(1)}, {});
  store.checkpoint();
  Database reader(path, false);
  EXPECT_EQ(integer(reader, "SELECT count(*) FROM nodes"), 1);
}

TEST_F(ProjectStoreTest, CopyWritesTheWholeProjectToAPathWithAnApostrophe) {
  SceneGraph graph = commitGraph({fullNode(1), makeNode(2)}, {makeEdge(1, 2, 1)});
  store.savePanelLayout(PanelLayout::fresh());
  // The apostrophe would end a string literal if the path were pasted into an SQL statement, and
  // the text after it would be run as SQL. The source's graph is checked after the copy for that
  // reason too.
  auto destination = directory / "it's a copy'; DROP TABLE nodes; --.qmere";
  std::ofstream(destination) << "an old file in the way";
  // Both leftovers have to go: an old log beside the copy would belong to another database.
  std::ofstream(suffixed(destination, "-wal")) << "an old log in the way";

  store.copy(destination);
  EXPECT_EQ(store.loadGraph(v1), graph) << "the source is untouched";
  ProjectStore copy = ProjectStore::open(destination);
  EXPECT_EQ(copy.loadGraph(v1), graph);
  EXPECT_EQ(copy.projectID(), store.projectID());
  EXPECT_EQ(copy.panelLayout(), PanelLayout::fresh());
  // These two numbers live in the database header, not in a table, so a copy made row by row would
  // lose them, and open() could then not recognise the file or its format.
  EXPECT_EQ(integer(copy.database(), "PRAGMA application_id"), Schema::applicationID);
  EXPECT_EQ(integer(copy.database(), "PRAGMA user_version"), Schema::currentFormat);
}

TEST_F(ProjectStoreTest, CopyOntoItselfIsRefusedAndLosesNothing) {
  SceneGraph graph = commitGraph({makeNode(1)}, {});
  std::filesystem::create_directory(directory / "sub");
  std::filesystem::create_symlink(path, directory / "link.qmere");
  // Three spellings of one file: the path itself, a detour through "sub/..", which resolves only
  // because sub exists, and a symbolic link. Comparing the paths as text would catch just the
  // first, and clearing the destination for the other two would delete the source.
  for (const auto& same : {path, directory / "sub" / ".." / "project.qmere", directory / "link.qmere"}) {
    SCOPED_TRACE(same.string());
    auto error = errorOf<std::filesystem::filesystem_error>([&] { store.copy(same); });
    // The path is reported as the caller spelled it, not as it was resolved.
    EXPECT_EQ(error.path1(), same);
  }
  // One more commit after the refusals, then a fresh open: 1 + 1 nodes show that the store was
  // still writing to the file at the path and not to one that had been unlinked.
  commitGraph({makeNode(2)}, {});
  reopen();
  EXPECT_EQ(store.totalNodeCount(), 2);
}

TEST_F(ProjectStoreTest, CopyRefusesWhenAnOldCompanionAtTheDestinationCannotBeRemoved) {
  commitGraph({makeNode(1)}, {});
  auto destination = directory / "copy.qmere";
  // Nothing stands at the destination itself, only a companion that cannot be removed, so a file
  // found there afterwards would be an unfinished copy.
  std::filesystem::create_directory(suffixed(destination, "-wal"));
  std::ofstream(suffixed(destination, "-wal") / "keep") << "x";
  auto error = errorOf<std::filesystem::filesystem_error>([&] { store.copy(destination); });
  EXPECT_EQ(error.path1(), suffixed(destination, "-wal"));
  EXPECT_FALSE(fileExists(destination));
}

TEST_F(ProjectStoreTest, RemoveFilesDeletesTheFileAndItsCompanionsAndIgnoresMissingOnes) {
  // After close() all three files still exist, so the loop below sees each of them actually
  // removed.
  store.close();
  ProjectStore::removeFiles(path);
  for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_FALSE(fileExists(suffixed(path, suffix))) << suffix;
  // With nothing left to delete the call must return normally; an exception would fail the test.
  ProjectStore::removeFiles(path);
}

TEST_F(ProjectStoreTest, PreviewReadsTheCurrentVersionWithoutWriting) {
  SceneGraph graph = commitGraph({fullNode(1), makeNode(2)}, {makeEdge(1, 2, 1)});
  // A connection of its own to watch from: had the preview committed anything, the number read
  // here would have moved.
  Database other(path, false);
  const auto before = other.dataVersion();
  // The store is open and has not checkpointed, so the nodes are only in the log. The preview must
  // read through it, and not just the main file, to find them.
  EXPECT_EQ(ProjectStore::previewGraph(path), graph);
  EXPECT_EQ(other.dataVersion(), before);

  EXPECT_FALSE(ProjectStore::previewGraph(directory / "missing.qmere"));
  EXPECT_FALSE(fileExists(directory / "missing.qmere"));
  auto notes = directory / "notes.qmere";
  std::ofstream(notes) << "not a project";
  EXPECT_FALSE(ProjectStore::previewGraph(notes));
  // A file without a current version gives no preview, whereas currentVersionID() throws a
  // ProjectError for the same damage.
  store.removeMeta("current_version_id");
  EXPECT_FALSE(ProjectStore::previewGraph(path));
}

// An archive, a read-only mount or a checkout on a read-only share holds the file alone: SQLite
// cannot make the -wal and -shm it reads a file in WAL mode through, and opening it read-write
// failed. It is read as it lies instead, and nothing beside it is made or changed. The folder's
// name needs escaping in the URI the file is then opened by. The medium is simulated below SQLite
// (a folder's permissions do not stop root); run by another user, a folder without write permission
// is tried for real as well.
TEST(ProjectStoreReadOnlyMedium, AFileWithoutItsCompanionsOpensReadOnlyAndRefusesEveryWrite) {
  struct Case {
    const char* name;
    std::optional<ReadOnlyMedium::Refusal> simulated;  // none: the folder's permissions
  } cases[] = {
      {"a read-only mount", ReadOnlyMedium::Refusal::readOnlyMount},
      {"a folder without write permission", ReadOnlyMedium::Refusal::folderWithoutWritePermission},
      {"a real folder without write permission", std::nullopt},
  };
  constexpr auto writable = std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                            std::filesystem::perms::others_write;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.simulated && ::geteuid() == 0) continue;  // root writes there anyway
    TempDirectory directory;
    // Besides ?, # and a lone %, the name ends in a literal "%25". Left unescaped in a URI it
    // would be decoded to "%", and SQLite would look for a folder ending in "100%".
    const std::filesystem::path folder = directory / "archive ?#%'é 100%25";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "plan.qmere";
    // The project is built and closed before the folder turns read-only. close() moves the commit
    // into the main file, so removing the companions below loses nothing.
    const SceneGraph graph = [&] {
      ProjectStore store = ProjectStore::create(file, Date{800000000});
      const Transaction transaction{"Build", ChangeOrigin::user,
                                    {GraphOperation::insertNode(makeNode(1, "One")),
                                     GraphOperation::insertNode(makeNode(2, "Two"))}};
      store.commit(transaction, store.currentVersionID(), Date{900000000});
      store.close();
      return SceneGraph().applying(transaction.operations);
    }();
    std::filesystem::remove(suffixed(file, "-wal"));
    std::filesystem::remove(suffixed(file, "-shm"));
    const std::string bytes = [&] {
      std::ifstream stream(file, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(stream), {});
    }();
    // Byte 18 of an SQLite header is the write version, 2 for WAL and 1 for a rollback journal. In
    // the older mode a file can be read without companions, and the case would pass without
    // testing anything.
    ASSERT_EQ(bytes[18], 2) << "the file is in WAL mode";

    // Held in an optional so that the simulation can be ended by reset() while the files are still
    // there to be looked at.
    std::optional<ReadOnlyMedium> medium;
    if (c.simulated) medium.emplace(folder, *c.simulated);
    else std::filesystem::permissions(folder, writable, std::filesystem::perm_options::remove);
    {
      ProjectStore store = ProjectStore::open(file);
      EXPECT_TRUE(store.isReadOnly());
      EXPECT_EQ(store.loadGraph(store.currentVersionID()), graph);
      auto refused = errorOf<SQLiteError>([&] {
        store.commit(Transaction{"Add", ChangeOrigin::user, {GraphOperation::insertNode(makeNode(3))}},
                     store.currentVersionID(), Date{900000001});
      });
      // Compared by primary code, because SQLite may report an extended code, which carries more
      // detail above the low byte.
      EXPECT_EQ(refused.primaryCode(), SQLITE_READONLY) << refused.description();
      EXPECT_EQ(errorOf<SQLiteError>([&] { store.setMeta("untitled_name", "Plan"); }).primaryCode(), SQLITE_READONLY);
      store.close();
    }
    // The obstacle has to go before the file is opened again: the simulation ends here, and the
    // next line gives the real folder its write permission back. For the simulated cases no
    // permission had been taken.
    medium.reset();
    std::filesystem::permissions(folder, writable, std::filesystem::perm_options::add);
    EXPECT_FALSE(fileExists(suffixed(file, "-wal")));
    EXPECT_FALSE(fileExists(suffixed(file, "-shm")));
    std::ifstream stream(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stream), {}), bytes) << "the file was changed";

    // Where the companions can be made, the same file opens for writing.
    ProjectStore writable = ProjectStore::open(file);
    // Being read-only comes from where the file lies when it is opened. Nothing about it is stored
    // in the project.
    EXPECT_FALSE(writable.isReadOnly());
    writable.close();
  }
}

// A file that is not a project stays refused as such on a read-only medium, and a missing one as
// missing.
TEST(ProjectStoreReadOnlyMedium, OnlyProjectFilesOpenReadOnly) {
  TempDirectory directory;
  const std::filesystem::path notes = directory / "notes.qmere";
  std::ofstream(notes) << "not a project";
  {
    // A real SQLite database in WAL mode, but with a table of its own and not a project's. Unlike
    // the notes it gets past SQLite's header check, so the refusal has to come from the project's
    // own check.
    Database foreign(directory / "foreign.qmere", true);
    foreign.execute("PRAGMA journal_mode = WAL; CREATE TABLE t (x); INSERT INTO t VALUES (1);");
  }
  std::filesystem::remove(directory / "foreign.qmere-wal");
  std::filesystem::remove(directory / "foreign.qmere-shm");
  // Set up only after the files are made and their companions removed, since it would refuse those
  // steps as well.
  ReadOnlyMedium medium(directory.path(), ReadOnlyMedium::Refusal::readOnlyMount);
  for (const std::filesystem::path& file : {notes, directory / "foreign.qmere"})
    EXPECT_EQ(errorOf<ProjectError>([&] { ProjectStore::open(file); }).kind(), ProjectError::Kind::notAProject);
  EXPECT_THROW(ProjectStore::open(directory / "missing.qmere"), std::filesystem::filesystem_error);
}

// MARK: - Meta values and settings

TEST_F(ProjectStoreTest, MetaValuesAreSetReplacedAndRemoved) {
  EXPECT_FALSE(store.meta("untitled_name"));
  store.setMeta("untitled_name", "Canvas 1");
  store.setMeta("untitled_name", "Canvas 2");
  EXPECT_EQ(store.meta("untitled_name"), "Canvas 2");
  store.removeMeta("untitled_name");
  EXPECT_FALSE(store.meta("untitled_name"));
}

TEST_F(ProjectStoreTest, MissingOrBrokenIdentityMetaValuesAreDamage) {
  store.removeMeta("project_id");
  EXPECT_EQ(errorOf<ProjectError>([&] { store.projectID(); }), ProjectError::corrupt("no project id"));
  // An empty value, a word, and a UUID with its last group cut off. Each is as much damage as the
  // missing key tested after the loop.
  for (const char* value : {"", "v1", "0b5c2a9e-1d2f-4c3b-8a7d"}) {
    SCOPED_TRACE(value);
    store.setMeta("current_version_id", value);
    EXPECT_EQ(errorOf<ProjectError>([&] { store.currentVersionID(); }), ProjectError::corrupt("no current version"));
  }
  store.removeMeta("current_version_id");
  auto error = errorOf<ProjectError>([&] { store.currentVersionID(); });
  EXPECT_STREQ(error.what(), "The project file is damaged: no current version");
  // An id in capitals is accepted and comes out in lower case, the form in which ids are written
  // to the file.
  store.setMeta("current_version_id", "ABCDEF01-2345-4678-89AB-CDEF01234567");
  EXPECT_EQ(store.currentVersionID().string(), "abcdef01-2345-4678-89ab-cdef01234567");
}

TEST_F(ProjectStoreTest, PanelLayoutIsStoredCompactSortedAndWrittenOnlyWhenChanged) {
  EXPECT_FALSE(store.panelLayout());
  // The layout is watched from a second connection, for which a write by the store counts as a
  // commit by somebody else.
  Database other(path, false);
  auto version = other.dataVersion();

  store.savePanelLayout(PanelLayout::fresh());
  // The text is pinned exactly: keys in alphabetical order and no spaces. A fixed form lets an
  // unchanged layout be recognised.
  EXPECT_EQ(store.meta("panel_layout"), R"({"library":true,"libraryTab":"nodes","sidebar":"versions"})");
  EXPECT_NE(other.dataVersion(), version);
  version = other.dataVersion();
  store.savePanelLayout(PanelLayout::fresh());
  EXPECT_EQ(other.dataVersion(), version) << "an unchanged layout is not written";

  // A closed sidebar is left out of the JSON, not written as null, and the slash in the tab's name
  // is stored escaped as \/.
  PanelLayout collapsed{std::nullopt, false, "style/icons"};
  store.savePanelLayout(collapsed);
  EXPECT_EQ(store.meta("panel_layout"), R"({"library":false,"libraryTab":"style\/icons"})");
  EXPECT_EQ(store.panelLayout(), collapsed);

  // Reading is all or nothing. A null sidebar equals an absent one and unknown keys are ignored,
  // but a missing libraryTab or a library that is not a boolean gives no layout at all, never a
  // half-filled one.
  struct Case {
    const char* stored;
    std::optional<PanelLayout> read;
  } cases[] = {
      {R"({"library":true,"libraryTab":"icons","sidebar":null})", PanelLayout{std::nullopt, true, "icons"}},
      {R"({"library":true,"libraryTab":"icons","extra":1})", PanelLayout{std::nullopt, true, "icons"}},
      {R"({"library":true})", std::nullopt},
      {R"({"library":"yes","libraryTab":"icons"})", std::nullopt},
      {"[1, 2]", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    store.setMeta("panel_layout", c.stored);
    EXPECT_EQ(store.panelLayout(), c.read);
  }
}

TEST_F(ProjectStoreTest, ColourSettingsFallBackToTheDefaultAndAreWrittenOnlyWhenChanged) {
  const ColourSettings fallback{false, NodeFormat::full};
  EXPECT_EQ(store.colourSettings(fallback), fallback);
  store.setMeta("colour_settings", "not json");
  EXPECT_EQ(store.colourSettings(fallback), fallback);
  // The format is missing, so the whole default is used: showsColours comes back false although
  // the stored text says true.
  store.setMeta("colour_settings", R"({"showsColours":true})");
  EXPECT_EQ(store.colourSettings(fallback), fallback);

  store.saveColourSettings(ColourSettings{true, NodeFormat::outline});
  EXPECT_EQ(store.meta("colour_settings"), R"({"format":"outline","showsColours":true})");
  EXPECT_EQ(store.colourSettings(fallback), (ColourSettings{true, NodeFormat::outline}));

  // Opened after the first save, so the number it starts from already includes that write and only
  // the repeated save could move it.
  Database other(path, false);
  auto version = other.dataVersion();
  store.saveColourSettings(ColourSettings{true, NodeFormat::outline});
  EXPECT_EQ(other.dataVersion(), version);
}

TEST_F(ProjectStoreTest, CameraIsKeptPerVersionAndItsZoomReadWithinTheLimits) {
  EXPECT_FALSE(store.viewState(v1));
  store.saveViewState(Camera({120.5, -40}, 2.5), v1);
  EXPECT_EQ(store.viewState(v1), Camera({120.5, -40}, 2.5));
  store.saveViewState(Camera({1, 2}, 0.5), v1);
  EXPECT_EQ(store.viewState(v1), Camera({1, 2}, 0.5));
  // Saving again for the same version replaced its row and did not add a second one.
  EXPECT_EQ(integer(db(), "SELECT count(*) FROM view_state"), 1);

  // The zoom is held between 0.1 and 8 on reading: 20 becomes 8 and 0.01 becomes 0.1, while both
  // limits and anything between them come back unchanged.
  struct Case {
    double stored, read;
  } cases[] = {{20, 8}, {0.01, 0.1}, {8, 8}, {0.1, 0.1}, {1.25, 1.25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // Written straight into the table, so that the limit is shown to be applied by the read and
    // not by an earlier save. Without a WHERE it changes the only row there is.
    db().run("UPDATE view_state SET zoom = ?", {c.stored});
    ASSERT_TRUE(store.viewState(v1));
    EXPECT_EQ(store.viewState(v1)->zoom(), c.read);
  }
}

// MARK: - Reading a version

TEST_F(ProjectStoreTest, GraphRoundTripsThroughTheFileWithEveryField) {
  // Deliberately not in alphabetical order, so a load that sorted the legend by name would fail.
  // The empty meaning has to come back as an empty text.
  std::vector<NodeCategory> legend = {{"Risks", PaletteColour::red, "what may go wrong"},
                                      {"Ideas", PaletteColour::yellow, ""},
                                      {"Done", PaletteColour::green, "finished / shipped"}};
  Edge labelled = makeEdge(2, 3, 1, EdgeKind::relatesTo, "depends on");
  labelled.createdBy = ChangeOrigin::agent;
  labelled.agentName = "Cursor";
  SceneGraph graph = commitGraph({fullNode(1), makeNode(2), makeNode(3)}, {makeEdge(1, 2, 1), labelled}, legend);
  reopen();
  SceneGraph loaded = store.loadGraph(v1);
  EXPECT_EQ(loaded, graph);
  // Compared with a node built afresh, so this check does not depend on how commitGraph worked out
  // its graph.
  EXPECT_EQ(loaded.nodes().at(nid(1)), fullNode(1));
  EXPECT_EQ(loaded.categories(), legend);
  EXPECT_EQ(store.categories(v1), legend);
  EXPECT_EQ(store.version(v1)->nodeCount, 3);
  EXPECT_EQ(store.totalNodeCount(), 3);
}

TEST_F(ProjectStoreTest, DamagedRowsAreReportedWithTheRowsId) {
  const std::string good = nid(1).string();
  // Each case adds one bad row beside the good node and names the detail the error must carry. A
  // row's id is reported as stored, even when it is no UUID, like "node-five". The last two rows
  // are well formed by themselves and fail only once the graph is put together.
  struct Case {
    const char* name;
    std::function<void(ProjectStoreTest&)> damage;
    std::string detail;
  } cases[] = {
      {"shape 3", [](auto& t) { t.insertRawNode(nid(5).string(), 5, 3, "user"); }, "bad node row " + nid(5).string()},
      {"shape -1", [](auto& t) { t.insertRawNode(nid(5).string(), 5, -1, "user"); }, "bad node row " + nid(5).string()},
      {"handle 0", [](auto& t) { t.insertRawNode(nid(5).string(), 0, 1, "user"); }, "bad node row " + nid(5).string()},
      {"creator robot", [](auto& t) { t.insertRawNode(nid(5).string(), 5, 1, "robot"); },
       "bad node row " + nid(5).string()},
      {"creator in capitals", [](auto& t) { t.insertRawNode(nid(5).string(), 5, 1, "User"); },
       "bad node row " + nid(5).string()},
      {"id not a UUID", [](auto& t) { t.insertRawNode("node-five", 5, 1, "user"); }, "bad node row node-five"},
      {"edge kind 2", [&](auto& t) { t.insertRawEdge(eid(5).string(), good, good, 2, "user"); },
       "bad edge row " + eid(5).string()},
      {"edge source not a UUID", [&](auto& t) { t.insertRawEdge(eid(5).string(), "n1", good, 0, "user"); },
       "bad edge row " + eid(5).string()},
      {"edge id not a UUID", [&](auto& t) { t.insertRawEdge("edge-5", good, good, 1, "user"); }, "bad edge row edge-5"},
      {"edge creator robot", [&](auto& t) { t.insertRawEdge(eid(5).string(), good, good, 1, "robot"); },
       "bad edge row " + eid(5).string()},
      {"edge to a node of no version",
       [&](auto& t) { t.insertRawEdge(eid(5).string(), good, nid(9).string(), 1, "user"); },
       "stored graph is inconsistent: " + describe(GraphError::ofNode(GraphError::Kind::missingEndpoint, nid(9)))},
      {"edge onto itself", [&](auto& t) { t.insertRawEdge(eid(5).string(), good, good, 1, "user"); },
       "stored graph is inconsistent: " + describe(GraphError::ofNode(GraphError::Kind::selfLoop, nid(1)))},
  };
  commitGraph({makeNode(1)}, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage(*this);
    auto error = errorOf<ProjectError>([&] { store.loadGraph(v1); });
    EXPECT_EQ(error, ProjectError::corrupt(c.detail));
    EXPECT_EQ(error.what(), "The project file is damaged: " + c.detail);
    // Edges go first because they refer to nodes and foreign keys are enforced again by now.
    db().run("DELETE FROM edges");
    db().run("DELETE FROM nodes WHERE id <> ?", {good});
    // Shows that the clean-up worked and the good row still loads, so the next case's error can
    // only come from its own row.
    EXPECT_NO_THROW(store.loadGraph(v1));
  }
}

TEST_F(ProjectStoreTest, ChildOfLoopInTheRowsIsDamage) {
  commitGraph({makeNode(1), makeNode(2)}, {makeEdge(1, 2, 1)});
  // The committed edge runs from node 2 to node 1. This one runs from 1 to 2 with kind 0 and
  // closes the circle, which a commit would not be asked to check here because the row is written
  // directly.
  insertRawEdge(eid(2).string(), nid(1).string(), nid(2).string(), 0, "user");
  auto error = errorOf<ProjectError>([&] { store.loadGraph(v1); });
  EXPECT_EQ(error.kind(), ProjectError::Kind::corrupt);
  // Only the start of the detail is pinned; how the loop itself is described is left open.
  EXPECT_TRUE(error.detail().starts_with("stored graph is inconsistent: ")) << error.detail();
}

TEST_F(ProjectStoreTest, StyleColumnsAreReadLeniently) {
  // Case and surrounding blanks are forgiven, including a tab, a no-break space and an em space,
  // but a trailing line break is not: "red\n" reads as no colour. An unknown value leaves the
  // field empty and does not make the row damaged.
  struct Case {
    SQLiteValue colour, format;
    std::optional<PaletteColour> readColour;
    std::optional<NodeFormat> readFormat;
  } cases[] = {
      {" Teal ", "\tFULL ", PaletteColour::teal, NodeFormat::full},
      {"mauve", "bold", std::nullopt, std::nullopt},
      {"red\n", "outline", std::nullopt, NodeFormat::outline},
      {"\u00a0yellow\u2003", {}, PaletteColour::yellow, std::nullopt},
      {{}, {}, std::nullopt, std::nullopt},
  };
  int n = 1;
  // The comma puts the increment into the loop's single statement, so row n gets the id nid(n) and
  // the handle n, starting at 1. The reading loop below counts the same way.
  for (const Case& c : cases) insertRawNode(nid(n).string(), n, 1, "user", c.colour, c.format), ++n;
  // Position 1 is inserted before position 0, so the expected order A, B comes from the position
  // column and not from the order of insertion. The unknown colour of B reads as blue, since a
  // category has no empty colour to fall back to as a node does.
  db().run("INSERT INTO categories (version_id, position, name, colour, meaning) VALUES (?, 1, 'B', 'mauve', '')",
           {v1.string()});
  db().run("INSERT INTO categories (version_id, position, name, colour, meaning) VALUES (?, 0, 'A', ' Pink', 'm')",
           {v1.string()});

  SceneGraph graph = store.loadGraph(v1);
  n = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const Node& node = graph.nodes().at(nid(n++));
    EXPECT_EQ(node.colour, c.readColour);
    EXPECT_EQ(node.format, c.readFormat);
  }
  EXPECT_EQ(graph.categories(), (std::vector<NodeCategory>{{"A", PaletteColour::pink, "m"},
                                                           {"B", PaletteColour::blue, ""}}));
}

TEST_F(ProjectStoreTest, TextThatIsNotUTF8IsRepairedWhenRead) {
  insertRawNode(nid(1).string(), 1, 1, "user");
  // The cast keeps the bytes as they are. FF can never occur in UTF-8, so it alone is replaced by
  // U+FFFD, the three bytes EF BF BD, while "Ok" and "!" around it survive.
  db().run("UPDATE nodes SET label = CAST(X'4F6BFF21' AS TEXT)");
  EXPECT_EQ(store.loadGraph(v1).nodes().at(nid(1)).label, "Ok\xEF\xBF\xBD!");
}

TEST_F(ProjectStoreTest, VersionRowsAreReadLeniently) {
  EXPECT_FALSE(store.version(VersionID::random()));
  // The parent "nor-this" is no version's id, and enforcement would refuse the row.
  db().execute("PRAGMA foreign_keys = OFF");
  db().run(
      "INSERT INTO versions (id, number, parent_version_id, created_at, name, created_by, agent_name) "
      "VALUES ('not-a-uuid', 2, 'nor-this', 5, 'Draft', 'robot', 'Cursor')");
  db().execute("PRAGMA foreign_keys = ON");
  // versionFrom is given the rows directly because store.version() takes a VersionID, and
  // "not-a-uuid" cannot be made into one.
  auto versions = db().query(
      "SELECT versions.id, versions.number, versions.parent_version_id, versions.created_at,\n"
      "versions.name, versions.created_by, versions.agent_name,\n"
      "(SELECT count(*) FROM nodes WHERE nodes.version_id = versions.id)\n"
      "FROM versions ORDER BY number",
      ProjectStore::versionFrom);
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions[1].number, 2);
  EXPECT_FALSE(versions[1].parentID);
  // An unknown creator reads as the user here, while the same "robot" on a node or an edge is
  // damage. The unreadable parent likewise becomes none.
  EXPECT_EQ(versions[1].createdBy, ChangeOrigin::user);
  EXPECT_EQ(versions[1].agentName, "Cursor");
  EXPECT_EQ(versions[1].name, "Draft");
  EXPECT_EQ(versions[1].createdAt, Date{5});

  VersionID agentVersion = VersionID::random();
  db().run(
      "INSERT INTO versions (id, number, parent_version_id, created_at, created_by) VALUES (?, 3, ?, 6, 'agent')",
      {agentVersion.string(), v1.string()});
  auto read = store.version(agentVersion);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->parentID, v1);
  EXPECT_EQ(read->createdBy, ChangeOrigin::agent);
  // A missing agent name stays absent, but a missing version name becomes an empty text.
  EXPECT_FALSE(read->agentName);
  EXPECT_EQ(read->name, "");
}

// Another process commits nodes with their connections while this one loads: every load sees one
// committed state, never a connection whose node it has not read.
TEST_F(ProjectStoreTest, LoadingReadsOneSnapshotWhileAnotherProcessCommits) {
  commitGraph({makeNode(1)}, {});
  std::atomic<bool> done = false;
  std::thread writer([&] {
    // A store of its own, and so a connection of its own, made inside the thread that uses it.
    ProjectStore other = ProjectStore::open(path);
    for (int n = 2; n < 200 && !done; ++n) {
      // Node n and its edge to node 1 go in as one transaction. Starting from one node and no
      // edges, every committed state therefore has exactly one node more than it has edges.
      Transaction add{"Add", ChangeOrigin::agent,
                      {GraphOperation::insertNode(makeNode(n)), GraphOperation::insertEdge(makeEdge(n, n, 1))}};
      other.commit(add, v1, Date{});
    }
    other.close();
  });
  // Stops and joins the writer however the test ends, by the break or by an exception from
  // loadGraph. Destroying a std::thread that is still joinable would terminate the whole test
  // program. It is declared after the writer and the flag, so it is destroyed before them.
  struct Join {
    std::atomic<bool>& done;
    std::thread& thread;
    ~Join() {
      done = true;
      thread.join();
    }
  } join{done, writer};
  for (int load = 0; load < 300; ++load) {
    SceneGraph graph = store.loadGraph(v1);
    // With nodes 1 to 5 committed there are 4 edges, and 4 + 1 = 5 holds. Reading the two tables
    // from different states could give 5 nodes with 5 edges, the last of them leading from a node
    // that was not read.
    if (graph.edges().size() + 1 != graph.nodes().size()) {
      ADD_FAILURE() << graph.nodes().size() << " nodes with " << graph.edges().size() << " connections";
      break;
    }
  }
}
