// The project file's layout, its identity checks and the migrations from older formats. Old files
// are built here from their own formats' scripts, then migrated and compared row by row.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "Store/Database.hpp"
#include "Store/ProjectError.hpp"
#include "Store/Schema.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using quillmere::testing::TempDirectory;

namespace {

// The project store's connection settings, applied before migrating as the store does.
constexpr const char* connectionSettings =
    "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON; "
    "PRAGMA wal_autocheckpoint = 0;";

// The current layout, written straight from the table descriptions (not composed of migration steps).
constexpr const char* currentLayout =
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE versions (id TEXT PRIMARY KEY, number INTEGER NOT NULL UNIQUE, "
    "  parent_version_id TEXT REFERENCES versions(id), next_handle INTEGER NOT NULL DEFAULT 1, "
    "  created_at REAL NOT NULL, name TEXT NOT NULL DEFAULT '', created_by TEXT NOT NULL DEFAULT 'user', "
    "  agent_name TEXT);"
    "CREATE TABLE nodes (id TEXT PRIMARY KEY, version_id TEXT NOT NULL REFERENCES versions(id) ON DELETE CASCADE, "
    "  handle INTEGER NOT NULL, shape INTEGER NOT NULL, x REAL NOT NULL, y REAL NOT NULL, "
    "  scale REAL NOT NULL DEFAULT 1, label TEXT NOT NULL DEFAULT '', user_placed INTEGER NOT NULL DEFAULT 0, "
    "  created_at REAL NOT NULL, detail TEXT NOT NULL DEFAULT '', z REAL NOT NULL DEFAULT 0, "
    "  created_by TEXT NOT NULL DEFAULT 'user', agent_name TEXT, icon TEXT, category TEXT, colour TEXT, "
    "  format TEXT, UNIQUE (version_id, handle));"
    "CREATE INDEX nodes_by_version ON nodes(version_id);"
    "CREATE TABLE edges (id TEXT PRIMARY KEY, version_id TEXT NOT NULL REFERENCES versions(id) ON DELETE CASCADE, "
    "  source_id TEXT NOT NULL REFERENCES nodes(id), target_id TEXT NOT NULL REFERENCES nodes(id), "
    "  kind INTEGER NOT NULL, label TEXT NOT NULL DEFAULT '', created_by TEXT NOT NULL DEFAULT 'user', "
    "  agent_name TEXT, UNIQUE (version_id, source_id, target_id, kind));"
    "CREATE INDEX edges_by_version ON edges(version_id);"
    "CREATE INDEX edges_by_source ON edges(source_id);"
    "CREATE INDEX edges_by_target ON edges(target_id);"
    "CREATE TABLE categories (version_id TEXT NOT NULL REFERENCES versions(id) ON DELETE CASCADE, "
    "  position INTEGER NOT NULL, name TEXT NOT NULL, colour TEXT NOT NULL, meaning TEXT NOT NULL DEFAULT '', "
    "  PRIMARY KEY (version_id, position));"
    "CREATE TABLE view_state (version_id TEXT PRIMARY KEY REFERENCES versions(id) ON DELETE CASCADE, "
    "  center_x REAL NOT NULL, center_y REAL NOT NULL, zoom REAL NOT NULL);"
    "CREATE TABLE transactions (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
    "  version_id TEXT REFERENCES versions(id) ON DELETE CASCADE, label TEXT NOT NULL, origin TEXT NOT NULL, "
    "  undone INTEGER NOT NULL DEFAULT 0, created_at REAL NOT NULL);"
    "CREATE INDEX transactions_by_version ON transactions(version_id, undone, seq);"
    "CREATE TABLE operations (txn_seq INTEGER NOT NULL REFERENCES transactions(seq) ON DELETE CASCADE, "
    "  ordinal INTEGER NOT NULL, op TEXT NOT NULL, PRIMARY KEY (txn_seq, ordinal));"
    "CREATE TABLE suggestions (id TEXT PRIMARY KEY, seq INTEGER NOT NULL UNIQUE, payload TEXT NOT NULL, "
    "  note TEXT NOT NULL DEFAULT '', parent_handle INTEGER, status TEXT NOT NULL DEFAULT 'new', "
    "  used_version_id TEXT, created_by TEXT NOT NULL DEFAULT 'agent', agent_name TEXT, created_at REAL NOT NULL, "
    "  kind TEXT NOT NULL DEFAULT 'nodes', name TEXT NOT NULL DEFAULT '', base_version_id TEXT);"
    // Each version's change stamp, moved by every change of the rows a session holds of it.
    "CREATE TABLE version_changes (version_id TEXT PRIMARY KEY, stamp INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE TRIGGER version_changes_version_added AFTER INSERT ON versions WHEN NEW.id IS NOT NULL BEGIN "
    "  INSERT INTO version_changes (version_id, stamp) VALUES (NEW.id, random()) "
    "  ON CONFLICT (version_id) DO UPDATE SET stamp = excluded.stamp; END;"
    "CREATE TRIGGER version_changes_version_changed AFTER UPDATE OF id, next_handle ON versions BEGIN "
    "  UPDATE version_changes SET stamp = random() WHERE version_id IN (OLD.id, NEW.id); END;"
    "CREATE TRIGGER version_changes_version_deleted AFTER DELETE ON versions BEGIN "
    "  DELETE FROM version_changes WHERE version_id = OLD.id; END;"
    "CREATE TRIGGER version_changes_nodes_inserted AFTER INSERT ON nodes BEGIN "
    "  UPDATE version_changes SET stamp = random() WHERE version_id = NEW.version_id; END;"
    "CREATE TRIGGER version_changes_nodes_updated AFTER UPDATE ON nodes BEGIN "
    "  UPDATE version_changes SET stamp = random() WHERE version_id IN (OLD.version_id, NEW.version_id); END;"
    "CREATE TRIGGER version_changes_nodes_deleted AFTER DELETE ON nodes BEGIN "
    "  UPDATE version_changes SET stamp = random() WHERE version_id = OLD.version_id; END;"
    "CREATE TRIGGER version_changes_edges_inserted AFTER INSERT ON edges BEGIN "
    "  UPDATE version_changes SET stamp = random() WHERE version_id = NEW.version_id; END;"
    "CREATE TRIGGER version_changes_edges_updated AFTER UPDATE ON edges BEGIN "
    "  UPDATE version_changes SET stamp = random() WHERE version_id IN (OLD.version_id, NEW.version_id); END;"
    "CREATE TRIGGER version_changes_edges_deleted AFTER DELETE ON edges BEGIN "
    "  UPDATE version_changes SET stamp = random() WHERE version_id = OLD.version_id; END;"
    "CREATE TRIGGER version_changes_categories_inserted AFTER INSERT ON categories BEGIN "
    "  UPDATE version_changes SET stamp = random() WHERE version_id = NEW.version_id; END;"
    "CREATE TRIGGER version_changes_categories_updated AFTER UPDATE ON categories BEGIN "
    "  UPDATE version_changes SET stamp = random() WHERE version_id IN (OLD.version_id, NEW.version_id); END;"
    "CREATE TRIGGER version_changes_categories_deleted AFTER DELETE ON categories BEGIN "
    "  UPDATE version_changes SET stamp = random() WHERE version_id = OLD.version_id; END;"
    "CREATE TRIGGER version_changes_transactions_inserted AFTER INSERT ON transactions BEGIN "
    "  UPDATE version_changes SET stamp = random() WHERE version_id = NEW.version_id; END;"
    "CREATE TRIGGER version_changes_transactions_updated AFTER UPDATE ON transactions BEGIN "
    "  UPDATE version_changes SET stamp = random() WHERE version_id IN (OLD.version_id, NEW.version_id); END;"
    "CREATE TRIGGER version_changes_transactions_deleted AFTER DELETE ON transactions BEGIN "
    "  UPDATE version_changes SET stamp = random() WHERE version_id = OLD.version_id; END;";

// Format 1, as the first release wrote it.
constexpr const char* formatOneLayout =
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE steps (id TEXT PRIMARY KEY, ordinal INTEGER NOT NULL UNIQUE, title TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE scenes (id TEXT PRIMARY KEY, step_id TEXT NOT NULL REFERENCES steps(id) ON DELETE CASCADE, "
    "  slug TEXT NOT NULL, title TEXT NOT NULL DEFAULT '', UNIQUE (step_id, slug));"
    "CREATE TABLE versions (id TEXT PRIMARY KEY, scene_id TEXT NOT NULL REFERENCES scenes(id) ON DELETE CASCADE, "
    "  number INTEGER NOT NULL, parent_version_id TEXT REFERENCES versions(id), "
    "  next_handle INTEGER NOT NULL DEFAULT 1, created_at REAL NOT NULL, UNIQUE (scene_id, number));"
    "CREATE TABLE nodes (id TEXT PRIMARY KEY, version_id TEXT NOT NULL REFERENCES versions(id) ON DELETE CASCADE, "
    "  handle INTEGER NOT NULL, shape INTEGER NOT NULL, x REAL NOT NULL, y REAL NOT NULL, "
    "  scale REAL NOT NULL DEFAULT 1, label TEXT NOT NULL DEFAULT '', user_placed INTEGER NOT NULL DEFAULT 0, "
    "  created_at REAL NOT NULL, UNIQUE (version_id, handle));"
    "CREATE INDEX nodes_by_version ON nodes(version_id);"
    "CREATE TABLE edges (id TEXT PRIMARY KEY, version_id TEXT NOT NULL REFERENCES versions(id) ON DELETE CASCADE, "
    "  source_id TEXT NOT NULL REFERENCES nodes(id), target_id TEXT NOT NULL REFERENCES nodes(id), "
    "  kind INTEGER NOT NULL, UNIQUE (version_id, source_id, target_id, kind));"
    "CREATE INDEX edges_by_version ON edges(version_id);"
    "CREATE INDEX edges_by_source ON edges(source_id);"
    "CREATE INDEX edges_by_target ON edges(target_id);"
    "CREATE TABLE version_links (id TEXT PRIMARY KEY, "
    "  from_version_id TEXT NOT NULL REFERENCES versions(id) ON DELETE CASCADE, "
    "  to_version_id TEXT NOT NULL REFERENCES versions(id) ON DELETE CASCADE, "
    "  UNIQUE (from_version_id, to_version_id));"
    "CREATE TABLE view_state (version_id TEXT PRIMARY KEY REFERENCES versions(id) ON DELETE CASCADE, "
    "  center_x REAL NOT NULL, center_y REAL NOT NULL, zoom REAL NOT NULL);"
    "CREATE TABLE transactions (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
    "  version_id TEXT REFERENCES versions(id) ON DELETE CASCADE, label TEXT NOT NULL, origin TEXT NOT NULL, "
    "  undone INTEGER NOT NULL DEFAULT 0, created_at REAL NOT NULL);"
    "CREATE INDEX transactions_by_version ON transactions(version_id, undone, seq);"
    "CREATE TABLE operations (txn_seq INTEGER NOT NULL REFERENCES transactions(seq) ON DELETE CASCADE, "
    "  ordinal INTEGER NOT NULL, op TEXT NOT NULL, PRIMARY KEY (txn_seq, ordinal));";

// Format 8: steps and scenes still hold the versions; suggestions belong to a scene.
constexpr const char* formatEightLayout =
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE steps (id TEXT PRIMARY KEY, ordinal INTEGER NOT NULL UNIQUE, title TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE scenes (id TEXT PRIMARY KEY, step_id TEXT NOT NULL REFERENCES steps(id) ON DELETE CASCADE, "
    "  slug TEXT NOT NULL, title TEXT NOT NULL DEFAULT '', last_version_id TEXT, UNIQUE (step_id, slug));"
    "CREATE TABLE versions (id TEXT PRIMARY KEY, scene_id TEXT NOT NULL REFERENCES scenes(id) ON DELETE CASCADE, "
    "  number INTEGER NOT NULL, parent_version_id TEXT REFERENCES versions(id), "
    "  next_handle INTEGER NOT NULL DEFAULT 1, created_at REAL NOT NULL, name TEXT NOT NULL DEFAULT '', "
    "  created_by TEXT NOT NULL DEFAULT 'user', agent_name TEXT, UNIQUE (scene_id, number));"
    "CREATE TABLE nodes (id TEXT PRIMARY KEY, version_id TEXT NOT NULL REFERENCES versions(id) ON DELETE CASCADE, "
    "  handle INTEGER NOT NULL, shape INTEGER NOT NULL, x REAL NOT NULL, y REAL NOT NULL, "
    "  scale REAL NOT NULL DEFAULT 1, label TEXT NOT NULL DEFAULT '', user_placed INTEGER NOT NULL DEFAULT 0, "
    "  created_at REAL NOT NULL, detail TEXT NOT NULL DEFAULT '', z REAL NOT NULL DEFAULT 0, "
    "  created_by TEXT NOT NULL DEFAULT 'user', agent_name TEXT, UNIQUE (version_id, handle));"
    "CREATE INDEX nodes_by_version ON nodes(version_id);"
    "CREATE TABLE edges (id TEXT PRIMARY KEY, version_id TEXT NOT NULL REFERENCES versions(id) ON DELETE CASCADE, "
    "  source_id TEXT NOT NULL REFERENCES nodes(id), target_id TEXT NOT NULL REFERENCES nodes(id), "
    "  kind INTEGER NOT NULL, label TEXT NOT NULL DEFAULT '', created_by TEXT NOT NULL DEFAULT 'user', "
    "  agent_name TEXT, UNIQUE (version_id, source_id, target_id, kind));"
    "CREATE INDEX edges_by_version ON edges(version_id);"
    "CREATE INDEX edges_by_source ON edges(source_id);"
    "CREATE INDEX edges_by_target ON edges(target_id);"
    "CREATE TABLE version_links (id TEXT PRIMARY KEY, "
    "  from_version_id TEXT NOT NULL REFERENCES versions(id) ON DELETE CASCADE, "
    "  to_version_id TEXT NOT NULL REFERENCES versions(id) ON DELETE CASCADE, "
    "  created_by TEXT NOT NULL DEFAULT 'user', agent_name TEXT, UNIQUE (from_version_id, to_version_id));"
    "CREATE TABLE view_state (version_id TEXT PRIMARY KEY REFERENCES versions(id) ON DELETE CASCADE, "
    "  center_x REAL NOT NULL, center_y REAL NOT NULL, zoom REAL NOT NULL);"
    "CREATE TABLE transactions (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
    "  version_id TEXT REFERENCES versions(id) ON DELETE CASCADE, label TEXT NOT NULL, origin TEXT NOT NULL, "
    "  undone INTEGER NOT NULL DEFAULT 0, created_at REAL NOT NULL);"
    "CREATE INDEX transactions_by_version ON transactions(version_id, undone, seq);"
    "CREATE TABLE operations (txn_seq INTEGER NOT NULL REFERENCES transactions(seq) ON DELETE CASCADE, "
    "  ordinal INTEGER NOT NULL, op TEXT NOT NULL, PRIMARY KEY (txn_seq, ordinal));"
    "CREATE TABLE suggestions (id TEXT PRIMARY KEY, "
    "  scene_id TEXT NOT NULL REFERENCES scenes(id) ON DELETE CASCADE, seq INTEGER NOT NULL, payload TEXT NOT NULL, "
    "  note TEXT NOT NULL DEFAULT '', parent_handle INTEGER, status TEXT NOT NULL DEFAULT 'new', "
    "  used_version_id TEXT, created_by TEXT NOT NULL DEFAULT 'agent', agent_name TEXT, created_at REAL NOT NULL, "
    "  kind TEXT NOT NULL DEFAULT 'nodes', name TEXT NOT NULL DEFAULT '', base_version_id TEXT, "
    "  UNIQUE (scene_id, seq));";

// Row reader for one-column queries. It sees only column 0, so every SELECT that uses it must put
// all it wants to report into a single expression; that is why the layout and dump queries below
// join their columns with ||.
std::string text0(const Row& row) {
  return row.text(0);
}
std::int64_t integer0(const Row& row) {
  return row.integer(0);
}

std::int64_t pragma(Database& database, const std::string& name) {
  return database.scalar("PRAGMA " + name, integer0).value_or(-1);
}

void stamp(Database& database, std::int64_t applicationID, std::int64_t format) {
  database.execute("PRAGMA application_id = " + std::to_string(applicationID) +
                   "; PRAGMA user_version = " + std::to_string(format) + ";");
}

// Sorted by name, so the order in which tables were created doesn't matter. The list includes
// sqlite_sequence, which SQLite adds by itself as soon as a table uses AUTOINCREMENT; expected
// lists have to name it.
std::vector<std::string> tableNames(Database& database) {
  return database.query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", text0);
}

// Every row of a table in the given order, each column as its SQL literal, joined by "|".
std::vector<std::string> dump(Database& database, const std::string& table, const std::string& order) {
  auto columns = database.query("SELECT name FROM pragma_table_info(?) ORDER BY cid", {table}, text0);
  std::string select;
  // For columns a and b this builds quote(a) || '|' || quote(b). quote() is needed because one
  // bare NULL would turn the whole joined string into NULL; it also keeps types apart, so the text
  // '1', the integer 1 and the real 1.0 come out differently.
  for (const std::string& column : columns) select += (select.empty() ? "" : " || '|' || ") + ("quote(" + column + ")");
  // Table and order are pasted into the SQL, so callers pass fixed names only. An unknown table
  // yields no columns and therefore a malformed SELECT, not an empty result that could be taken
  // for an empty table.
  return database.query("SELECT " + select + " FROM " + table + " ORDER BY " + order, text0);
}

// Everything SQLite knows of the layout: per table its columns in order (type, NOT NULL, default,
// primary-key place), whether it counts with AUTOINCREMENT, its indexes with their columns (automatic
// ones by their columns alone) and its foreign keys; then the explicit indexes by name. Triggers and
// views would show up as objects of their own.
std::vector<std::string> layout(Database& database) {
  // One flat list of lines, so two databases can be compared with a single EXPECT_EQ and a
  // difference shows up as readable text. Whatever order SQLite picks for itself is sorted away
  // below; the order of columns is kept because it is part of the layout.
  std::vector<std::string> lines;
  // Triggers and views are recorded by type and name, for example "trigger
  // version_changes_nodes_updated"; their SQL text does not go into the result.
  auto objects = database.query("SELECT type || ' ' || name FROM sqlite_master WHERE type NOT IN ('table', 'index') "
                                "ORDER BY name",
                                text0);
  lines.insert(lines.end(), objects.begin(), objects.end());
  // Tables come sorted by name, so a migrated file that built its tables in another order than a
  // new one still compares equal.
  for (const std::string& table : tableNames(database)) {
    lines.push_back("table " + table);
    auto autoincrement = database.scalar("SELECT sql LIKE '%AUTOINCREMENT%' FROM sqlite_master WHERE name = ?",
                                         {table}, [](const Row& row) { return row.boolean(0); });
    if (autoincrement.value_or(false)) lines.push_back("  autoincrement");
    // A column without a default has a NULL dflt_value, which would make the whole line NULL, so
    // it is shown as "-". pk is the column's place in the primary key, counted from 1, or 0
    // outside it: operations.ordinal reads "ordinal INTEGER notnull=1 default=- pk=2". "notnull"
    // is quoted because it is also an SQL keyword.
    auto columns = database.query(
        "SELECT name || ' ' || type || ' notnull=' || \"notnull\" || ' default=' || coalesce(dflt_value, '-') || "
        "' pk=' || pk FROM pragma_table_info(?) ORDER BY cid",
        {table}, text0);
    for (const std::string& column : columns) lines.push_back("  column " + column);
    // SQLite's listing order depends on how the indexes came about, so the lines go through a
    // sorted set before they join the result.
    std::set<std::string> indexes;
    // An origin of 'c' marks an index made by CREATE INDEX, which is listed by name. One that
    // SQLite made for a constraint is listed by its origin instead, 'u' or 'pk', so its generated
    // name stays out of the comparison: UNIQUE (version_id, handle) on nodes gives "u unique=1
    // (version_id,handle)". The inner ORDER BY seqno keeps the columns in index order, which
    // matters for what the index can serve.
    for (const std::string& index : database.query(
             "SELECT (CASE WHEN origin = 'c' THEN name ELSE origin END) || ' unique=' || \"unique\" || ' (' || "
             "(SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_index_info(list.name) ORDER BY seqno)) || "
             "')' FROM pragma_index_list(?) AS list",
             {table}, text0)) {
      indexes.insert("  index " + index);
    }
    lines.insert(lines.end(), indexes.begin(), indexes.end());
    // Sorted for the same reason as the indexes: the numbering of foreign keys is SQLite's own.
    std::set<std::string> keys;
    // The parent column is NULL when a key names only the parent table, so coalesce keeps the line
    // from becoming NULL. An edge's source gives "source_id -> nodes(id) on delete NO ACTION on
    // update NO ACTION", while its version_id shows CASCADE; losing a cascade in a rebuilt table
    // is therefore visible.
    for (const std::string& key : database.query(
             "SELECT \"from\" || ' -> ' || \"table\" || '(' || coalesce(\"to\", '') || ') on delete ' || on_delete || "
             "' on update ' || on_update FROM pragma_foreign_key_list(?)",
             {table}, text0)) {
      keys.insert("  references " + key);
    }
    lines.insert(lines.end(), keys.begin(), keys.end());
  }
  return lines;
}

// The raw bytes, for comparing a file before and after. Binary mode prevents line-end translation,
// and a file that can't be opened reads as an empty string.
std::string contents(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The names directly inside the directory, without descending. Compared before and after opening a
// database, this reveals side files such as -wal, -shm or -journal that were left behind.
std::set<std::string> listing(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) names.insert(entry.path().filename());
  return names;
}

// Runs the call and hands back the ProjectError it throws, so a test can check the value and the
// wording of the same error. Exceptions of other types are not caught here and end the test as
// unexpected.
template <class Call>
ProjectError projectErrorOf(Call&& call) {
  try {
    call();
  } catch (const ProjectError& error) {
    return error;
  }
  // ADD_FAILURE records the failure and carries on; FAIL can't be used because it returns without
  // a value, and this function has to return one. The error returned below is a filler that lets
  // the caller's comparisons run.
  ADD_FAILURE() << "expected a ProjectError";
  return ProjectError::corrupt("none");
}

// A format-1 project: one step with three scenes; the first scene holds versions 1 and 2, the second
// versions 1 and 3, the third none; nodes, a connection, a link, a camera and one logged transaction.
void writeFormatOneProject(Database& database, std::int64_t format) {
  // The same tables serve formats 0 and 1; the format argument only decides which number is
  // stamped at the end.
  database.execute(formatOneLayout);
  // Rows are given by position, so they depend on the column order in formatOneLayout. Version
  // number 1 occurs in both scenes, and scene-b skips 2 and has its version 3 written before its
  // version 1, so neither the old numbers nor the row order can give the flattened numbering. The
  // operation's txn_seq of 1 relies on the transaction being the first row of an AUTOINCREMENT
  // table.
  database.execute(
      "INSERT INTO meta VALUES ('project_id', 'proj'), ('current_version_id', 'ver-2'), "
      "  ('created_at', '2024-03-01T10:00:00Z');"
      "INSERT INTO steps VALUES ('step-a', 1, '');"
      "INSERT INTO scenes VALUES ('scene-a', 'step-a', 'untitled', ''), ('scene-b', 'step-a', 'branch', ''), "
      "  ('scene-c', 'step-a', 'empty', '');"
      "INSERT INTO versions VALUES ('ver-1', 'scene-a', 1, NULL, 3, 100.5), ('ver-2', 'scene-a', 2, 'ver-1', 2, 200.25),"
      "  ('ver-b3', 'scene-b', 3, NULL, 1, 400), ('ver-b1', 'scene-b', 1, 'ver-2', 1, 300);"
      "INSERT INTO nodes VALUES ('node-1', 'ver-1', 1, 0, 10, 20, 1, 'Root', 1, 101),"
      "  ('node-2', 'ver-1', 2, 2, -5.5, 7.25, 1.5, 'Child', 0, 102),"
      "  ('node-3', 'ver-2', 4, 1, 0, 0, 1, '', 0, 201);"
      "INSERT INTO edges VALUES ('edge-1', 'ver-1', 'node-2', 'node-1', 0);"
      "INSERT INTO version_links VALUES ('link-1', 'ver-1', 'ver-2');"
      "INSERT INTO view_state VALUES ('ver-1', 1.5, -2, 0.75);"
      "INSERT INTO transactions (version_id, label, origin, undone, created_at) "
      "  VALUES ('ver-1', 'Add Node', 'user', 1, 150);"
      "INSERT INTO operations VALUES (1, 0, '{\"insertNode\":{}}');");
  stamp(database, Schema::applicationID, format);
}

// A format-8 project with three steps written out of order: step 1 holds the scene "Plan" (versions 1
// and 2), step 2 an untitled scene (version 1 "Ideas"), step 3 three scenes labelled by slug, by step
// and by title.
void writeFormatEightProject(Database& database) {
  // Here too the rows are given by position, following formatEightLayout. Foreign keys are not
  // switched on by this function; ver-p2 names ver-p1 as its parent although that row comes later
  // in the same statement.
  database.execute(formatEightLayout);
  // The data is arranged so that each naming and ordering rule has a row that shows it. 'research'
  // labels by slug, 'Untitled-9' falls back to its step despite the capital letter, and 'Draft'
  // labels by title. Two suggestions both have seq 1, which the old key on scene and seq allowed
  // but the current UNIQUE seq does not, and sug-a and sug-c share the creation time 50, so only
  // their row order separates them.
  database.execute(
      "INSERT INTO meta VALUES ('project_id', 'proj'), ('current_version_id', 'ver-i1');"
      "INSERT INTO steps VALUES ('step-3', 3, 'Later'), ('step-1', 1, ''), ('step-2', 2, '');"
      "INSERT INTO scenes VALUES ('scene-r', 'step-3', 'research', '', NULL),"
      "  ('scene-u', 'step-3', 'Untitled-9', '', NULL), ('scene-d', 'step-3', 'draft', 'Draft', NULL),"
      "  ('scene-p', 'step-1', 'plan', 'Plan', 'ver-p2'), ('scene-i', 'step-2', 'untitled-2', '', 'ver-i1');"
      "INSERT INTO versions VALUES"
      "  ('ver-p2', 'scene-p', 2, 'ver-p1', 4, 20, 'Second', 'user', NULL),"
      "  ('ver-p1', 'scene-p', 1, NULL, 3, 10, '', 'user', NULL),"
      "  ('ver-i1', 'scene-i', 1, 'ver-p2', 2, 30, 'Ideas', 'agent', 'Claude'),"
      "  ('ver-d1', 'scene-d', 1, NULL, 1, 60, 'Alt 2', 'user', NULL),"
      "  ('ver-u1', 'scene-u', 1, NULL, 1, 50, 'Alt', 'user', NULL),"
      "  ('ver-r1', 'scene-r', 1, NULL, 1, 40, '', 'user', NULL);"
      "INSERT INTO nodes VALUES ('node-1', 'ver-i1', 1, 0, 1, 2, 1, 'Idea', 0, 31, 'more', 5, 'agent', 'Claude'),"
      "  ('node-2', 'ver-i1', 2, 1, 3, 4, 1, 'Other', 1, 32, '', 6, 'user', NULL);"
      "INSERT INTO edges VALUES ('edge-1', 'ver-i1', 'node-2', 'node-1', 1, 'see', 'user', NULL);"
      "INSERT INTO version_links VALUES ('link-1', 'ver-p1', 'ver-p2', 'user', NULL);"
      "INSERT INTO view_state VALUES ('ver-i1', 0, 0, 2);"
      "INSERT INTO transactions (version_id, label, origin, undone, created_at) "
      "  VALUES ('ver-i1', 'Add 2 Nodes (Claude)', 'agent', 0, 33);"
      "INSERT INTO operations VALUES (1, 0, '{}'), (1, 1, '{}');"
      "INSERT INTO suggestions VALUES"
      "  ('sug-a', 'scene-p', 1, '[1]', 'n', 2, 'used', 'ver-p2', 'agent', 'Claude', 50, 'nodes', '', NULL),"
      "  ('sug-b', 'scene-i', 1, '[2]', '', NULL, 'new', NULL, 'agent', NULL, 40, 'version', 'Alt', 'ver-p1'),"
      "  ('sug-c', 'scene-p', 2, '[3]', '', NULL, 'dismissed', NULL, 'user', NULL, 50, 'nodes', '', NULL);");
  stamp(database, Schema::applicationID, 8);
}

// googletest builds a new fixture object for each test, so each starts with its own directory and
// no project file. Nothing is opened in advance, because the tests differ in how the file comes
// into being.
class SchemaTest : public ::testing::Test {
 protected:
  // The layout of a file made by Schema::create, which migrated files have to match exactly. It
  // uses a file name of its own, so it can be called while a test has its project open at path.
  // The result is plain text and outlives the connection.
  std::vector<std::string> createdLayout() {
    Database created(directory / "created.qmere", true);
    created.execute(connectionSettings);
    Schema::create(created);
    return layout(created);
  }

  // Must stay declared before path: members are initialised in declaration order, and path is
  // computed from this one.
  TempDirectory directory;
  std::filesystem::path path = directory / "project.qmere";
};

}  // namespace

// MARK: - Creating

TEST_F(SchemaTest, NewFileHasExactlyTheCurrentLayoutAndStamps) {
  // The new file is checked twice over: a few facts spelled out one by one, which give a short
  // message when they break, and then the complete layout against the script at the top.
  Database database(path, true);
  database.execute(connectionSettings);
  Schema::create(database);
  // Written as a number, not as Schema::applicationID, so that a changed constant fails here.
  // Files already saved carry this number and would no longer be recognised. The same holds for
  // the format number on the next line.
  EXPECT_EQ(pragma(database, "application_id"), 1364021829);
  EXPECT_EQ(pragma(database, "user_version"), 11);
  EXPECT_EQ(tableNames(database),
            (std::vector<std::string>{"categories", "edges", "meta", "nodes", "operations", "sqlite_sequence",
                                      "suggestions", "transactions", "version_changes", "versions", "view_state"}));
  EXPECT_TRUE(Schema::changeStampsKept(database));
  // Indexes that SQLite creates for PRIMARY KEY and UNIQUE have no SQL text, so the condition on
  // sql leaves just the five that are created explicitly.
  EXPECT_EQ(database.query("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name",
                           text0),
            (std::vector<std::string>{"edges_by_source", "edges_by_target", "edges_by_version", "nodes_by_version",
                                      "transactions_by_version"}));
  // The order counts as much as the names: dump() prints rows in this order, and the expected node
  // rows in the migration tests rely on it.
  EXPECT_EQ(database.query("SELECT name FROM pragma_table_info('nodes') ORDER BY cid", text0),
            (std::vector<std::string>{"id", "version_id", "handle", "shape", "x", "y", "scale", "label",
                                      "user_placed", "created_at", "detail", "z", "created_by", "agent_name", "icon",
                                      "category", "colour", "format"}));

  // The reference never goes through Schema, so an error in Schema::create can't appear on both
  // sides. The connection settings are left out because layout() doesn't read them.
  Database reference(directory / "reference.qmere", true);
  reference.execute(currentLayout);
  EXPECT_EQ(layout(database), layout(reference));

  // Already current: migrating changes nothing.
  auto before = layout(database);
  // This is the path of every project that is already up to date, so it must neither fail on
  // existing tables nor move the stamp.
  Schema::migrate(database);
  EXPECT_EQ(layout(database), before);
  EXPECT_EQ(pragma(database, "user_version"), 11);
}

TEST_F(SchemaTest, FailedCreationLeavesNoTables) {
  Database database(path, true);
  database.execute("CREATE TABLE categories (x)");  // in the way of the last table change
  // The clash comes after other tables have been created in the same run, so the single table
  // found afterwards, the test's own, shows that the earlier ones were rolled back.
  EXPECT_THROW(Schema::create(database), SQLiteError);
  EXPECT_EQ(tableNames(database), std::vector<std::string>{"categories"});
  // Both stamps are stored in the database header and take part in transactions. A stamp that
  // survived the failure would make a file without its tables pass as a project.
  EXPECT_EQ(pragma(database, "user_version"), 0);
  EXPECT_EQ(pragma(database, "application_id"), 0);
  // The connection must not be left inside an open transaction, or whatever is run on it next
  // would become part of the failed creation.
  EXPECT_EQ(database.transactionDepth(), 0);
}

// MARK: - Validating

TEST_F(SchemaTest, ForeignAndNewerFilesAreRefusedAndLeftUntouched) {
  // One file that must be refused: how to write it, the error to expect and the exact sentence
  // shown to the user.
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> write;
    ProjectError expected;
    std::string text;
  };
  // Returns a writer for a valid SQLite file with one foreign table and the given stamps. The
  // stamps are captured by value because the writer runs later, inside the loop. Its connection
  // closes when the writer returns, so the file is complete before its bytes are read.
  auto sqliteFile = [](std::int64_t applicationID, std::int64_t format) {
    return [=](const std::filesystem::path& file) {
      Database database(file, true);
      database.execute("CREATE TABLE t (x); INSERT INTO t VALUES (1);");
      stamp(database, applicationID, format);
    };
  };
  // Captures the text by value, since the parameter is gone by the time the writer runs.
  auto textFile = [](std::string text) {
    return [=](const std::filesystem::path& file) { std::ofstream(file, std::ios::binary) << text; };
  };
  std::string longText;
  // 200 lines of 36 characters make 7200 bytes, well past SQLite's 100-byte header, whereas
  // "hello" with its line end is far shorter than the header. SQLite may treat the two lengths
  // differently, yet both must end in the same error.
  for (int i = 0; i < 200; ++i) longText += "This is a text file, not a project.\n";
  const std::string notAProject = "\u201Cfile.qmere\u201D is not a Quillmere project.";
  // The application id decides before the format does. Format 11 doesn't help a file with id 0,
  // and a file with id 1234 and format 12 is reported as no project, not as a newer one. SQLite
  // accepts an empty file as an empty database with both stamps at 0, so that case too depends on
  // the id. Only the right id together with format 12 gives the newer-format error.
  const Case cases[] = {
      {"plain SQLite file", sqliteFile(0, 0), ProjectError::notAProject(directory / "file.qmere"), notAProject},
      {"plain SQLite file at format 11", sqliteFile(0, 11), ProjectError::notAProject(directory / "file.qmere"),
       notAProject},
      {"other application id and newer", sqliteFile(1234, 12), ProjectError::notAProject(directory / "file.qmere"),
       notAProject},
      {"short text file", textFile("hello\n"), ProjectError::notAProject(directory / "file.qmere"), notAProject},
      {"long text file", textFile(longText), ProjectError::notAProject(directory / "file.qmere"), notAProject},
      {"empty file", textFile(""), ProjectError::notAProject(directory / "file.qmere"), notAProject},
      {"newer project", sqliteFile(Schema::applicationID, 12), ProjectError::newerFormat(12, 11),
       "This project was saved by a newer version of Quillmere (format 12; this version reads up to 11)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory for each case, so that the listing holds this case's file and nothing left by an
    // earlier one.
    TempDirectory caseDirectory;
    auto file = caseDirectory / "file.qmere";
    c.write(file);
    // Bytes and names are taken before the file is opened for checking; from here on, any change
    // comes from opening or validating.
    const std::string bytes = contents(file);
    const auto names = listing(caseDirectory.path());

    // Opening and validating both happen inside the call, so the error may arise in either. The
    // connection is also closed again before the file and its directory are compared.
    ProjectError error = projectErrorOf([&] {
      Database database(file, false);
      Schema::validate(database);
    });
    ProjectError expected = c.expected;
    // The table was built with the fixture's directory, but the file lies in this case's own one,
    // so the expected error is rebuilt with the real path. The sentence needs no such change
    // because it shows only the file name.
    if (expected.kind() == ProjectError::Kind::notAProject) expected = ProjectError::notAProject(file);
    EXPECT_EQ(error, expected);
    EXPECT_EQ(error.localizedDescription(), c.text);
    // Refusing a file must not alter it, since it may belong to another program: no switch to WAL,
    // no stamp, no tables, and on the next line no side files either.
    EXPECT_EQ(contents(file), bytes);
    EXPECT_EQ(listing(caseDirectory.path()), names);
  }
}

TEST_F(SchemaTest, ProjectsOfEveryReadableFormatPassValidation) {
  // Both ends of the readable range and two formats between them. Format 0 is accepted here
  // because the application id is right; with id 0 the same format is refused in the test above.
  for (std::int64_t format : {0, 1, 8, 11}) {
    SCOPED_TRACE(format);
    TempDirectory caseDirectory;
    Database database(caseDirectory / "p.qmere", true);
    // Only the stamps are written, no tables, so passing shows that validation asks for nothing
    // beyond them. Damage inside a project has to surface later, for example while migrating.
    stamp(database, Schema::applicationID, format);
    EXPECT_NO_THROW(Schema::validate(database));
  }
}

// A plain TEST, not one on the fixture, because no file is involved.
TEST(ProjectError, WordsEveryCase) {
  EXPECT_EQ(ProjectError::corrupt("no project id").localizedDescription(),
            "The project file is damaged: no project id");
  EXPECT_EQ(ProjectError::unknownReference(7).localizedDescription(), "There is no version v7 in this project.");
  // The message takes the last part of the path and must cope with a space in a directory name.
  EXPECT_EQ(ProjectError::notAProject("/tmp/a b/Plan.qmere").localizedDescription(),
            "\u201CPlan.qmere\u201D is not a Quillmere project.");
  // Equality covers the details as well as the kind, which the other tests rely on when they
  // compare whole errors. The last line gives two different kinds the same number 3, so the kind
  // has to count too.
  EXPECT_EQ(ProjectError::corrupt("a"), ProjectError::corrupt("a"));
  EXPECT_FALSE(ProjectError::corrupt("a") == ProjectError::corrupt("b"));
  EXPECT_FALSE(ProjectError::newerFormat(12, 11) == ProjectError::newerFormat(13, 11));
  EXPECT_FALSE(ProjectError::unknownReference(3) == ProjectError::newerFormat(3, 0));
}

// MARK: - Migrating

TEST_F(SchemaTest, FormatOneFileRunsEveryStep) {
  // Taken once before the loop: files stamped 0 and 1 must both arrive at the layout of a new
  // file.
  const auto expectedLayout = createdLayout();
  for (std::int64_t format : {0, 1}) {
    SCOPED_TRACE(format);
    TempDirectory caseDirectory;
    Database database(caseDirectory / "old.qmere", true);
    writeFormatOneProject(database, format);
    // Validation comes before the connection settings because switching to WAL already changes the
    // file, and a file that is going to be refused must stay as it was.
    Schema::validate(database);
    database.execute(connectionSettings);
    Schema::migrate(database);

    EXPECT_EQ(pragma(database, "user_version"), 11);
    EXPECT_EQ(pragma(database, "application_id"), 1364021829);
    // This setting belongs to the connection and is not stored in the file, so the check shows
    // that migrating hands the connection back with foreign keys still enforced.
    EXPECT_EQ(pragma(database, "foreign_keys"), 1);
    // Comparing the full layout also proves that the steps, scenes and version_links tables are
    // gone, along with any helper table a step may have used.
    EXPECT_EQ(layout(database), expectedLayout);
    // Every migrated version has its change stamp.
    EXPECT_EQ(database.query("SELECT version_id FROM version_changes ORDER BY version_id", text0),
              database.query("SELECT id FROM versions ORDER BY id", text0));
    // Scene-a comes first and keeps 1 and 2. Scene-b's old 1 and 3 become 3 and 4, so the gap
    // closes and ver-b1 precedes ver-b3 although it was written later. Its versions had no names
    // and take the scene's slug 'branch', while scene-a holds version 1 and its names stay empty.
    // Scene-c had no versions and leaves nothing behind. Ids, parents and next_handle are
    // unchanged.
    EXPECT_EQ(dump(database, "versions", "number"),
              (std::vector<std::string>{
                  "'ver-1'|1|NULL|3|100.5|''|'user'|NULL",
                  "'ver-2'|2|'ver-1'|2|200.25|''|'user'|NULL",
                  "'ver-b1'|3|'ver-2'|1|300.0|'branch'|'user'|NULL",
                  "'ver-b3'|4|NULL|1|400.0|'branch'|'user'|NULL",
              }));
    // z takes the handle; every later column has its default.
    EXPECT_EQ(dump(database, "nodes", "id"),
              (std::vector<std::string>{
                  "'node-1'|'ver-1'|1|0|10.0|20.0|1.0|'Root'|1|101.0|''|1.0|'user'|NULL|NULL|NULL|NULL|NULL",
                  "'node-2'|'ver-1'|2|2|-5.5|7.25|1.5|'Child'|0|102.0|''|2.0|'user'|NULL|NULL|NULL|NULL|NULL",
                  "'node-3'|'ver-2'|4|1|0.0|0.0|1.0|''|0|201.0|''|4.0|'user'|NULL|NULL|NULL|NULL|NULL",
              }));
    // The last three columns didn't exist in format 1 and show their defaults: no label, made by
    // the user, no agent.
    EXPECT_EQ(dump(database, "edges", "id"),
              std::vector<std::string>{"'edge-1'|'ver-1'|'node-2'|'node-1'|0|''|'user'|NULL"});
    // The current version is stored by id, not by number, so renumbering doesn't affect it.
    EXPECT_EQ(dump(database, "meta", "key"),
              (std::vector<std::string>{"'created_at'|'2024-03-01T10:00:00Z'", "'current_version_id'|'ver-2'",
                                        "'project_id'|'proj'"}));
    EXPECT_EQ(dump(database, "view_state", "version_id"), std::vector<std::string>{"'ver-1'|1.5|-2.0|0.75"});
    EXPECT_EQ(dump(database, "transactions", "seq"),
              std::vector<std::string>{"1|'ver-1'|'Add Node'|'user'|1|150.0"});
    EXPECT_EQ(dump(database, "operations", "ordinal"), std::vector<std::string>{"1|0|'{\"insertNode\":{}}'"});
    // SQLite's counter for transactions has to survive as well: at 1, the next transaction gets
    // seq 2. If it were lost, a number could be handed out again after its row was deleted.
    EXPECT_EQ(dump(database, "sqlite_sequence", "name"), std::vector<std::string>{"'transactions'|1"});
    // Format 1 had neither of these tables; they must exist but hold no invented rows.
    EXPECT_TRUE(dump(database, "suggestions", "seq").empty());
    EXPECT_TRUE(dump(database, "categories", "position").empty());
    // foreign_key_check returns one row for each broken reference, whether or not enforcement is
    // on, so an empty result means that every reference finds its target.
    EXPECT_TRUE(database.query("PRAGMA foreign_key_check", text0).empty());
  }
}

TEST_F(SchemaTest, FormatEightFileFlattensStepsAndScenesIntoNumberedVersions) {
  const auto expectedLayout = createdLayout();
  Database database(path, true);
  writeFormatEightProject(database);
  Schema::validate(database);
  database.execute(connectionSettings);
  // Step 1 supplies numbers 1 and 2, step 2 number 3, and step 3 numbers 4 to 6. 'Ideas' becomes
  // 'Step 2 · Ideas' because its scene has no title and an untitled slug. ver-r1 had no name and
  // gets the bare label 'research', and 'Alt 2' gets its scene's title in front. A label is joined
  // to an existing name with a dot and never replaces it.
  Schema::migrate(database);

  EXPECT_EQ(pragma(database, "user_version"), 11);
  EXPECT_EQ(pragma(database, "foreign_keys"), 1);
  EXPECT_EQ(layout(database), expectedLayout);
  // Ordered by step ordinal, then scene creation, then old number. The scene of version 1 keeps its
  // names; the others take their scene's label: title, else a slug that is not untitled, else the step.
  EXPECT_EQ(dump(database, "versions", "number"),
            (std::vector<std::string>{
                "'ver-p1'|1|NULL|3|10.0|''|'user'|NULL",
                "'ver-p2'|2|'ver-p1'|4|20.0|'Second'|'user'|NULL",
                "'ver-i1'|3|'ver-p2'|2|30.0|'Step 2 \u00B7 Ideas'|'agent'|'Claude'",
                "'ver-r1'|4|NULL|1|40.0|'research'|'user'|NULL",
                "'ver-u1'|5|NULL|1|50.0|'Step 3 \u00B7 Alt'|'user'|NULL",
                "'ver-d1'|6|NULL|1|60.0|'Draft \u00B7 Alt 2'|'user'|NULL",
            }));
  // Renumbered by creation time, then row order; the scene is dropped, all else kept.
  EXPECT_EQ(dump(database, "suggestions", "seq"),
            (std::vector<std::string>{
                "'sug-b'|1|'[2]'|''|NULL|'new'|NULL|'agent'|NULL|40.0|'version'|'Alt'|'ver-p1'",
                "'sug-a'|2|'[1]'|'n'|2|'used'|'ver-p2'|'agent'|'Claude'|50.0|'nodes'|''|NULL",
                "'sug-c'|3|'[3]'|''|NULL|'dismissed'|NULL|'user'|NULL|50.0|'nodes'|''|NULL",
            }));
  // Format 8 already had z, so the stored 5 and 6 stay; they are not derived from the handles 1
  // and 2 as they are for a format-1 file. The four NULLs at the end are icon, category, colour
  // and format, which this format lacked.
  EXPECT_EQ(dump(database, "nodes", "id"),
            (std::vector<std::string>{
                "'node-1'|'ver-i1'|1|0|1.0|2.0|1.0|'Idea'|0|31.0|'more'|5.0|'agent'|'Claude'|NULL|NULL|NULL|NULL",
                "'node-2'|'ver-i1'|2|1|3.0|4.0|1.0|'Other'|1|32.0|''|6.0|'user'|NULL|NULL|NULL|NULL|NULL",
            }));
  EXPECT_EQ(dump(database, "edges", "id"),
            std::vector<std::string>{"'edge-1'|'ver-i1'|'node-2'|'node-1'|1|'see'|'user'|NULL"});
  EXPECT_EQ(dump(database, "view_state", "version_id"), std::vector<std::string>{"'ver-i1'|0.0|0.0|2.0"});
  // Logged history stays attached to its version by id, with its sequence number, wording and
  // origin as they were; both operations below still point at transaction 1.
  EXPECT_EQ(dump(database, "transactions", "seq"),
            std::vector<std::string>{"1|'ver-i1'|'Add 2 Nodes (Claude)'|'agent'|0|33.0"});
  EXPECT_EQ(dump(database, "operations", "ordinal"), (std::vector<std::string>{"1|0|'{}'", "1|1|'{}'"}));
  // This project had no created_at entry, and migrating doesn't make one up.
  EXPECT_EQ(dump(database, "meta", "key"),
            (std::vector<std::string>{"'current_version_id'|'ver-i1'", "'project_id'|'proj'"}));

  // Foreign keys hold on the new tables: deleting a version removes its nodes.
  database.run("DELETE FROM edges WHERE version_id = ?", {"ver-i1"});
  // No other version names ver-i1 as its parent, so nothing blocks the delete. Its nodes and its
  // view state go only through ON DELETE CASCADE, which proves both that the rebuilt tables kept
  // the clause and that enforcement is on.
  database.run("DELETE FROM versions WHERE id = ?", {"ver-i1"});
  EXPECT_TRUE(dump(database, "nodes", "id").empty());
  EXPECT_TRUE(dump(database, "view_state", "version_id").empty());
}

TEST_F(SchemaTest, DanglingReferenceAfterFlatteningLeavesTheFileAtFormatEight) {
  // The damage is one SQL statement run on an otherwise sound format-8 project, so each case
  // breaks exactly one reference.
  struct Case {
    const char* name;
    const char* damage;
  };
  const Case cases[] = {
      {"parent version missing", "UPDATE versions SET parent_version_id = 'ver-gone' WHERE id = 'ver-r1'"},
      // Such a version has no place in the numbering; it must not vanish without a word.
      {"scene missing", "UPDATE versions SET scene_id = 'scene-gone' WHERE id = 'ver-r1'"},
      {"step missing", "UPDATE scenes SET step_id = 'step-gone' WHERE id = 'scene-u'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory caseDirectory;
    Database database(caseDirectory / "damaged.qmere", true);
    writeFormatEightProject(database);
    // Has to run before the connection settings: once foreign keys are on, SQLite would reject an
    // update that points at a missing row.
    database.execute(c.damage);
    // The damaged rows themselves are the reference for later: a failed migration must neither
    // repair nor drop them. They are ordered by id because format-8 numbers repeat from scene to
    // scene.
    auto versionsBefore = dump(database, "versions", "id");
    database.execute(connectionSettings);

    ProjectError error = projectErrorOf([&] { Schema::migrate(database); });
    // All three kinds of damage end in the same error, although only the first leaves a visibly
    // wrong reference in a version that is kept; the other two concern versions that can't be
    // placed in the new order.
    EXPECT_EQ(error, ProjectError::corrupt("dangling references after flattening versions"));
    EXPECT_EQ(error.localizedDescription(),
              "The project file is damaged: dangling references after flattening versions");
    // The format number must go back together with the tables. A file stamped 9 with format-8
    // tables would be picked up at the wrong step the next time.
    EXPECT_EQ(pragma(database, "user_version"), 8);
    // Enforcement must be on again after a failure too, since the caller may go on using this
    // connection.
    EXPECT_EQ(pragma(database, "foreign_keys"), 1);
    EXPECT_EQ(database.transactionDepth(), 0);
    // Every format-8 table is present, steps, scenes and version_links included, and no half-built
    // replacement remains beside them.
    EXPECT_EQ(tableNames(database),
              (std::vector<std::string>{"edges", "meta", "nodes", "operations", "scenes", "sqlite_sequence", "steps",
                                        "suggestions", "transactions", "version_links", "versions", "view_state"}));
    EXPECT_EQ(dump(database, "versions", "id"), versionsBefore);
  }
}

TEST_F(SchemaTest, FailingStepStopsAtTheLastCompletedFormat) {
  Database database(path, true);
  writeFormatOneProject(database, 1);
  // A stray table in the way of step 6→7.
  database.execute("CREATE TABLE suggestions (x)");
  database.execute(connectionSettings);

  // Caught by hand because the error is SQLite's own and not a ProjectError, so projectErrorOf
  // would let it through. FAIL leaves the test at once, as the checks below mean nothing after a
  // migration that succeeded.
  try {
    Schema::migrate(database);
    FAIL() << "expected the migration to fail";
  } catch (const SQLiteError& error) {
    // Code 1 is SQLite's general SQL error. Comparing the message as well makes sure it was the
    // stray table that stopped the migration and not some other fault.
    EXPECT_EQ(error, SQLiteError(1, "table suggestions already exists"));
  }
  // Each step commits by itself together with its format number. Starting from 1, the steps up to
  // 6 stay done, and only the one that failed is undone.
  EXPECT_EQ(pragma(database, "user_version"), 6);
  // In the rows checked next, ver-2 is the project's current version and lies in scene-a, so that
  // scene gets it. Scene-b holds numbers 1 and 3 and gets ver-b3, the higher one, and scene-c has
  // no version to point at.
  EXPECT_EQ(database.transactionDepth(), 0);
  // Step 5→6 committed: each scene's last version is the current one when it is the scene's, else the
  // scene's highest-numbered version, else none.
  EXPECT_EQ(database.query("SELECT id || '=' || quote(last_version_id) FROM scenes ORDER BY id", text0),
            (std::vector<std::string>{"scene-a='ver-2'", "scene-b='ver-b3'", "scene-c=NULL"}));
  // At format 6 the link table still exists and already has its created_by and agent_name columns;
  // a completed migration no longer has the table at all.
  EXPECT_EQ(dump(database, "version_links", "id"), std::vector<std::string>{"'link-1'|'ver-1'|'ver-2'|'user'|NULL"});

  // Once the obstacle is gone, the next attempt resumes from format 6.
  database.execute("DROP TABLE suggestions");
  // Runs on the same connection that saw the failure, so this also shows that the failed attempt
  // left nothing behind that gets in the way.
  Schema::migrate(database);
  EXPECT_EQ(pragma(database, "user_version"), 11);
  // A migration done in two parts must end with the same layout as one done in a single run, which
  // is that of a new file.
  EXPECT_EQ(layout(database), createdLayout());
}
