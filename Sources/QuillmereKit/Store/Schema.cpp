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
}

}  // namespace quillmere::Schema
