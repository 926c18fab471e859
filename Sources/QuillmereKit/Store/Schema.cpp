// Creating, validating and migrating project files. A new file is built the way an old one grows:
// the format-1 script followed by the table changes of every migration step, so that a created file
// and a migrated file have one and the same layout.
#include "Store/Schema.hpp"

#include <algorithm>
#include <cassert>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Store/Database.hpp"
#include "Store/ProjectError.hpp"

namespace quillmere::Schema {

namespace {

// The layout every older file started from.
constexpr const char* formatOneScript =
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);\n"
    "CREATE TABLE steps (id TEXT PRIMARY KEY, ordinal INTEGER NOT NULL UNIQUE, title TEXT NOT NULL DEFAULT '');\n"
    "CREATE TABLE scenes (id TEXT PRIMARY KEY, step_id TEXT NOT NULL REFERENCES steps(id) ON DELETE CASCADE, "
    "slug TEXT NOT NULL, title TEXT NOT NULL DEFAULT '', UNIQUE (step_id, slug));\n"
    "CREATE TABLE versions (id TEXT PRIMARY KEY, scene_id TEXT NOT NULL REFERENCES scenes(id) ON DELETE CASCADE, "
    "number INTEGER NOT NULL, parent_version_id TEXT REFERENCES versions(id), "
    "next_handle INTEGER NOT NULL DEFAULT 1, created_at REAL NOT NULL, UNIQUE (scene_id, number));\n"
    "CREATE TABLE nodes (id TEXT PRIMARY KEY, version_id TEXT NOT NULL REFERENCES versions(id) ON DELETE CASCADE, "
    "handle INTEGER NOT NULL, shape INTEGER NOT NULL, x REAL NOT NULL, y REAL NOT NULL, "
    "scale REAL NOT NULL DEFAULT 1, label TEXT NOT NULL DEFAULT '', user_placed INTEGER NOT NULL DEFAULT 0, "
    "created_at REAL NOT NULL, UNIQUE (version_id, handle));\n"
    "CREATE INDEX nodes_by_version ON nodes(version_id);\n"
    "CREATE TABLE edges (id TEXT PRIMARY KEY, version_id TEXT NOT NULL REFERENCES versions(id) ON DELETE CASCADE, "
    "source_id TEXT NOT NULL REFERENCES nodes(id), target_id TEXT NOT NULL REFERENCES nodes(id), "
    "kind INTEGER NOT NULL, UNIQUE (version_id, source_id, target_id, kind));\n"
    "CREATE INDEX edges_by_version ON edges(version_id);\n"
    "CREATE INDEX edges_by_source ON edges(source_id);\n"
    "CREATE INDEX edges_by_target ON edges(target_id);\n"
    "CREATE TABLE version_links (id TEXT PRIMARY KEY, "
    "from_version_id TEXT NOT NULL REFERENCES versions(id) ON DELETE CASCADE, "
    "to_version_id TEXT NOT NULL REFERENCES versions(id) ON DELETE CASCADE, "
    "UNIQUE (from_version_id, to_version_id));\n"
    "CREATE TABLE view_state (version_id TEXT PRIMARY KEY REFERENCES versions(id) ON DELETE CASCADE, "
    "center_x REAL NOT NULL, center_y REAL NOT NULL, zoom REAL NOT NULL);\n"
    "CREATE TABLE transactions (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
    "version_id TEXT REFERENCES versions(id) ON DELETE CASCADE, label TEXT NOT NULL, origin TEXT NOT NULL, "
    "undone INTEGER NOT NULL DEFAULT 0, created_at REAL NOT NULL);\n"
    "CREATE INDEX transactions_by_version ON transactions(version_id, undone, seq);\n"
    "CREATE TABLE operations (txn_seq INTEGER NOT NULL REFERENCES transactions(seq) ON DELETE CASCADE, "
    "ordinal INTEGER NOT NULL, op TEXT NOT NULL, PRIMARY KEY (txn_seq, ordinal));\n";

// Step 8→9: the steps and scenes of old files become one numbered list of versions. Version ids
// do not change, so meta, nodes, edges, view states and the log stay valid. The step runs in two
// parts so that the copy can be checked before the old tables go.
constexpr const char* flatteningCopyScript =
    "CREATE TABLE versions_v9 (id TEXT PRIMARY KEY, number INTEGER NOT NULL UNIQUE, "
    "parent_version_id TEXT REFERENCES versions(id), next_handle INTEGER NOT NULL DEFAULT 1, "
    "created_at REAL NOT NULL, name TEXT NOT NULL DEFAULT '', created_by TEXT NOT NULL DEFAULT 'user', "
    "agent_name TEXT);\n"
    "WITH labelled AS (\n"
    "  SELECT scenes.id AS scene_id,\n"
    "         CASE WHEN scenes.title <> '' THEN scenes.title\n"
    "              WHEN scenes.slug NOT LIKE 'untitled%' THEN scenes.slug\n"
    "              ELSE 'Step ' || steps.ordinal END AS label\n"
    "  FROM scenes JOIN steps ON steps.id = scenes.step_id),\n"
    "numbered AS (\n"
    "  SELECT versions.*, row_number() OVER (ORDER BY steps.ordinal, scenes.rowid, versions.number) AS new_number\n"
    "  FROM versions JOIN scenes ON scenes.id = versions.scene_id JOIN steps ON steps.id = scenes.step_id)\n"
    "INSERT INTO versions_v9 (id, number, parent_version_id, next_handle, created_at, name, created_by, agent_name)\n"
    "SELECT numbered.id, numbered.new_number, numbered.parent_version_id, numbered.next_handle,\n"
    "       numbered.created_at,\n"
    "       CASE WHEN numbered.scene_id = (SELECT scene_id FROM numbered WHERE new_number = 1) THEN numbered.name\n"
    "            WHEN numbered.name = '' THEN labelled.label\n"
    "            ELSE labelled.label || ' \u00B7 ' || numbered.name END,\n"
    "       numbered.created_by, numbered.agent_name\n"
    "FROM numbered JOIN labelled ON labelled.scene_id = numbered.scene_id;\n";

// A version whose scene or step is missing has no place in the numbering; the copy would drop it
// silently, so the step counts it as a dangling reference instead.
constexpr const char* flatteningLostVersions =
    "SELECT (SELECT count(*) FROM versions) - (SELECT count(*) FROM versions_v9)";

constexpr const char* flatteningRestScript =
    "CREATE TABLE suggestions_v9 (id TEXT PRIMARY KEY, seq INTEGER NOT NULL UNIQUE, payload TEXT NOT NULL, "
    "note TEXT NOT NULL DEFAULT '', parent_handle INTEGER, status TEXT NOT NULL DEFAULT 'new', "
    "used_version_id TEXT, created_by TEXT NOT NULL DEFAULT 'agent', agent_name TEXT, created_at REAL NOT NULL, "
    "kind TEXT NOT NULL DEFAULT 'nodes', name TEXT NOT NULL DEFAULT '', base_version_id TEXT);\n"
    "INSERT INTO suggestions_v9 (id, seq, payload, note, parent_handle, status, used_version_id, created_by, "
    "agent_name, created_at, kind, name, base_version_id)\n"
    "SELECT id, row_number() OVER (ORDER BY created_at, rowid), payload, note, parent_handle, status, "
    "used_version_id, created_by, agent_name, created_at, kind, name, base_version_id FROM suggestions;\n"
    "DROP TABLE version_links;\n"
    "DROP TABLE suggestions;\n"
    "DROP TABLE versions;\n"
    "DROP TABLE scenes;\n"
    "DROP TABLE steps;\n"
    "ALTER TABLE versions_v9 RENAME TO versions;\n"
    "ALTER TABLE suggestions_v9 RENAME TO suggestions;\n";

struct Step {
  int from;                 // the format the step starts from
  const char* tableChanges;  // also run by create()
  const char* dataChanges;   // ends by stamping the new format; never run by create()
};

// Step 8→9 has the flattening scripts as its table changes, run with their checks by
// runFlatteningStep().
constexpr Step steps[] = {
    {1,
     "ALTER TABLE nodes ADD COLUMN detail TEXT NOT NULL DEFAULT '';"
     "ALTER TABLE nodes ADD COLUMN z REAL NOT NULL DEFAULT 0;",
     "UPDATE nodes SET z = handle; PRAGMA user_version = 2;"},
    {2, "ALTER TABLE edges ADD COLUMN label TEXT NOT NULL DEFAULT '';", "PRAGMA user_version = 3;"},
    {3,
     "ALTER TABLE nodes ADD COLUMN created_by TEXT NOT NULL DEFAULT 'user';"
     "ALTER TABLE nodes ADD COLUMN agent_name TEXT;"
     "ALTER TABLE edges ADD COLUMN created_by TEXT NOT NULL DEFAULT 'user';"
     "ALTER TABLE edges ADD COLUMN agent_name TEXT;",
     "PRAGMA user_version = 4;"},
    {4,
     "ALTER TABLE versions ADD COLUMN name TEXT NOT NULL DEFAULT '';"
     "ALTER TABLE versions ADD COLUMN created_by TEXT NOT NULL DEFAULT 'user';"
     "ALTER TABLE versions ADD COLUMN agent_name TEXT;",
     "PRAGMA user_version = 5;"},
    {5,
     "ALTER TABLE scenes ADD COLUMN last_version_id TEXT;"
     "ALTER TABLE version_links ADD COLUMN created_by TEXT NOT NULL DEFAULT 'user';"
     "ALTER TABLE version_links ADD COLUMN agent_name TEXT;",
     // The scene's last version: the current version when it belongs to the scene, else the scene's
     // highest-numbered version.
     "UPDATE scenes SET last_version_id = coalesce("
     "(SELECT versions.id FROM versions WHERE versions.scene_id = scenes.id "
     "AND versions.id = (SELECT value FROM meta WHERE key = 'current_version_id')), "
     "(SELECT versions.id FROM versions WHERE versions.scene_id = scenes.id ORDER BY versions.number DESC LIMIT 1));"
     "PRAGMA user_version = 6;"},
    {6,
     "CREATE TABLE suggestions (id TEXT PRIMARY KEY, "
     "scene_id TEXT NOT NULL REFERENCES scenes(id) ON DELETE CASCADE, seq INTEGER NOT NULL, payload TEXT NOT NULL, "
     "note TEXT NOT NULL DEFAULT '', parent_handle INTEGER, status TEXT NOT NULL DEFAULT 'new', "
     "used_version_id TEXT, created_by TEXT NOT NULL DEFAULT 'agent', agent_name TEXT, created_at REAL NOT NULL, "
     "UNIQUE (scene_id, seq));",
     "PRAGMA user_version = 7;"},
    {7,
     "ALTER TABLE suggestions ADD COLUMN kind TEXT NOT NULL DEFAULT 'nodes';"
     "ALTER TABLE suggestions ADD COLUMN name TEXT NOT NULL DEFAULT '';"
     "ALTER TABLE suggestions ADD COLUMN base_version_id TEXT;",
     "PRAGMA user_version = 8;"},
    {8, nullptr, "PRAGMA user_version = 9;"},
    {9, "ALTER TABLE nodes ADD COLUMN icon TEXT;", "PRAGMA user_version = 10;"},
    {10,
     "ALTER TABLE nodes ADD COLUMN category TEXT;"
     "ALTER TABLE nodes ADD COLUMN colour TEXT;"
     "ALTER TABLE nodes ADD COLUMN format TEXT;"
     "CREATE TABLE categories (version_id TEXT NOT NULL REFERENCES versions(id) ON DELETE CASCADE, "
     "position INTEGER NOT NULL, name TEXT NOT NULL, colour TEXT NOT NULL, meaning TEXT NOT NULL DEFAULT '', "
     "PRIMARY KEY (version_id, position));",
     "PRAGMA user_version = 11;"},
};

constexpr int flatteningStep = 8;

// The change stamps: one row per version whose stamp takes a fresh random value in the same
// transaction as any change of the rows a session holds of that version (its nodes, connections,
// legend, undo log and handle counter), whichever program or tool writes them, so that a session
// can tell a commit that left its version alone from one that did not with one indexed read. A
// random value rather than a count, so that a copy of the file changed apart never arrives at the
// same stamp with other rows. Kept by triggers outside the format number: a build that does not
// know them still opens the file, and its writes move the stamps all the same. Each statement is
// compared as SQLite stores it, so that changeStampsKept() can tell that every trigger is there
// exactly as written here.
struct StampObject {
  std::string name;
  std::string kind;  // "TABLE" or "TRIGGER"
  std::string rest;  // what follows the name
  /// The statement as SQLite stores it.
  std::string sql() const { return "CREATE " + kind + " " + name + " " + rest; }
};

const std::vector<StampObject>& stampObjects() {
  static const std::vector<StampObject> objects = [] {
    std::vector<StampObject> list = {
        {"version_changes", "TABLE", "(version_id TEXT PRIMARY KEY, stamp INTEGER NOT NULL) WITHOUT ROWID"},
        {"version_changes_version_added", "TRIGGER",
         "AFTER INSERT ON versions WHEN NEW.id IS NOT NULL BEGIN "
         "INSERT INTO version_changes (version_id, stamp) VALUES (NEW.id, random()) "
         "ON CONFLICT (version_id) DO UPDATE SET stamp = excluded.stamp; END"},
        // A rename does not change what a session holds.
        {"version_changes_version_changed", "TRIGGER",
         "AFTER UPDATE OF id, next_handle ON versions BEGIN "
         "UPDATE version_changes SET stamp = random() WHERE version_id IN (OLD.id, NEW.id); END"},
        {"version_changes_version_deleted", "TRIGGER",
         "AFTER DELETE ON versions BEGIN DELETE FROM version_changes WHERE version_id = OLD.id; END"},
    };
    for (const char* table : {"nodes", "edges", "categories", "transactions"}) {
      const std::string prefix = std::string("version_changes_") + table;
      list.push_back({prefix + "_inserted", "TRIGGER",
                      std::string("AFTER INSERT ON ") + table +
                          " BEGIN UPDATE version_changes SET stamp = random() WHERE version_id = NEW.version_id; END"});
      list.push_back({prefix + "_updated", "TRIGGER",
                      std::string("AFTER UPDATE ON ") + table +
                          " BEGIN UPDATE version_changes SET stamp = random() "
                          "WHERE version_id IN (OLD.version_id, NEW.version_id); END"});
      list.push_back({prefix + "_deleted", "TRIGGER",
                      std::string("AFTER DELETE ON ") + table +
                          " BEGIN UPDATE version_changes SET stamp = random() WHERE version_id = OLD.version_id; END"});
    }
    return list;
  }();
  return objects;
}

// Every version gets its row; one with a row keeps its stamp.
constexpr const char* stampSeed =
    "INSERT OR IGNORE INTO version_changes (version_id, stamp) SELECT id, random() FROM versions WHERE id IS NOT NULL";

// Creates what is missing of the stamps inside the caller's transaction; leaves what is there alone.
void writeChangeStamps(Database& database) {
  for (const StampObject& object : stampObjects())
    database.execute("CREATE " + object.kind + " IF NOT EXISTS " + object.name + " " + object.rest);
  database.execute(stampSeed);
}

std::int64_t readInteger(const Row& row) {
  return row.integer(0);
}

void runStep(Database& database, const Step& step) {
  database.transaction([&] {
    database.execute(step.tableChanges);
    database.execute(step.dataChanges);
  });
}

// Dropping and renaming the version tables would trip foreign keys, and SQLite ignores the pragma
// inside a transaction, so it is switched off around the step's transaction.
void runFlatteningStep(Database& database, const Step& step) {
  database.execute("PRAGMA foreign_keys = OFF;");
  try {
    database.transaction([&] {
      database.execute(flatteningCopyScript);
      bool lost = database.scalar(flatteningLostVersions, readInteger).value_or(0) != 0;
      database.execute(flatteningRestScript);
      bool dangling = lost || !database.query("PRAGMA foreign_key_check", [](const Row&) { return true; }).empty();
      if (dangling) throw ProjectError::corrupt("dangling references after flattening versions");
      database.execute(step.dataChanges);
    });
  } catch (...) {
    try {
      database.execute("PRAGMA foreign_keys = ON;");
    } catch (...) {
    }
    throw;
  }
  try {
    database.execute("PRAGMA foreign_keys = ON;");
  } catch (...) {
  }
}

}  // namespace

void create(Database& database) {
  database.transaction([&] {
    database.execute(formatOneScript);
    for (const Step& step : steps) {
      if (step.from == flatteningStep) {
        database.execute(flatteningCopyScript);
        database.execute(flatteningRestScript);
      } else {
        database.execute(step.tableChanges);
      }
    }
    writeChangeStamps(database);
    database.execute("PRAGMA application_id = " + std::to_string(applicationID) +
                     "; PRAGMA user_version = " + std::to_string(currentFormat) + ";");
  });
}

void validate(Database& database) {
  std::int64_t application = 0;
  std::int64_t format = 0;
  try {
    application = database.scalar("PRAGMA application_id", readInteger).value_or(0);
    format = database.scalar("PRAGMA user_version", readInteger).value_or(0);
  } catch (const SQLiteError& error) {
    if (error.primaryCode() == 26) throw ProjectError::notAProject(database.url());  // SQLITE_NOTADB
    throw;
  }
  if (application != applicationID) throw ProjectError::notAProject(database.url());
  if (format > currentFormat) throw ProjectError::newerFormat(format, currentFormat);
}

void requireTables(Database& database) {
  const std::int64_t format = database.scalar("PRAGMA user_version", readInteger).value_or(0);
  // Tables of every format, then those a range of formats has (steps and scenes until versions
  // were flattened, suggestions since format 7, categories since format 11).
  std::vector<std::string_view> required = {"meta", "versions", "nodes", "edges", "view_state", "transactions",
                                            "operations"};
  if (format <= flatteningStep) required.insert(required.end(), {"steps", "scenes", "version_links"});
  if (format >= 7) required.push_back("suggestions");
  if (format >= 11) required.push_back("categories");
  const std::vector<std::string> present =
      database.query("SELECT name FROM sqlite_master WHERE type = 'table'", [](const Row& row) { return row.text(0); });
  std::string missing;
  std::size_t missingCount = 0;
  for (std::string_view table : required) {
    if (std::find(present.begin(), present.end(), table) != present.end()) continue;
    missing += (missing.empty() ? "" : ", ") + std::string(table);
    ++missingCount;
  }
  if (missingCount == required.size()) throw ProjectError::notAProject(database.url());
  if (missingCount == 0) return;
  throw ProjectError::corrupt((missingCount == 1 ? "missing table " : "missing tables ") + missing);
}

void migrate(Database& database) {
  // Each step must commit on its own, and the foreign-key pragma of step 8→9 works only outside a
  // transaction.
  assert(database.transactionDepth() == 0);
  std::optional<std::int64_t> format = database.scalar("PRAGMA user_version", readInteger);
  if (!format) return;
  for (const Step& step : steps) {
    // A file stamped 0 is treated as format 1: it starts with the first step.
    if (step.from < *format) continue;
    if (step.from == flatteningStep) {
      runFlatteningStep(database, step);
    } else {
      runStep(database, step);
    }
  }
  try {
    keepChangeStamps(database);
  } catch (const SQLiteError&) {
    // A file that cannot take them now (read-only, or the write lock held too long) works without:
    // every outside commit then reloads the version, as before they existed.
  }
}

bool changeStampsKept(Database& database) {
  const std::vector<std::pair<std::string, std::string>> stored = database.query(
      "SELECT name, sql FROM sqlite_master WHERE name LIKE 'version\\_changes%' ESCAPE '\\'",
      [](const Row& row) { return std::pair{row.text(0), row.text(1)}; });
  for (const StampObject& object : stampObjects()) {
    const std::pair<std::string, std::string> wanted{object.name, object.sql()};
    if (std::find(stored.begin(), stored.end(), wanted) == stored.end()) return false;
  }
  return true;
}

bool onlyChangeStampTriggers(Database& database) {
  if (!changeStampsKept(database)) return false;
  std::int64_t ours = 0;
  for (const StampObject& object : stampObjects()) ours += object.kind == "TRIGGER" ? 1 : 0;
  const std::int64_t triggers =
      database.scalar("SELECT count(*) FROM sqlite_master WHERE type = 'trigger'", readInteger).value_or(-1);
  return triggers == ours;
}

void stampVersion(Database& database, const std::string& versionID) {
  database.run("UPDATE version_changes SET stamp = random() WHERE version_id = ?", {versionID});
}

void keepChangeStamps(Database& database) {
  if (changeStampsKept(database)) return;
  database.transaction([&] {
    // A table of that name laid out otherwise is not ours to write through triggers: every write
    // of a version would fail.
    const StampObject& table = stampObjects().front();
    const std::optional<std::string> existing = database.scalar(
        "SELECT sql FROM sqlite_master WHERE name = ?", {table.name}, [](const Row& row) { return row.text(0); });
    if (existing && *existing != table.sql()) return;
    writeChangeStamps(database);
  });
}

}  // namespace quillmere::Schema
