// The project store's file life (create, open, close, checkpoints, copy, preview), its meta values
// and settings, the camera per version, and the reading of one version's rows into a scene graph
// with the rules that decide which stored rows count as damaged.
#include "Store/ProjectStore.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <sqlite3.h>

#include "Platform/UUID.hpp"
#include "Store/ProjectError.hpp"
#include "Store/Schema.hpp"

namespace quillmere {

namespace {

// A step over a whole canvas changes tens of thousands of rows: each statement's journal stays in
// memory (in a file it was written page by page, over and over, for every statement of the step).
// The last connection to close leaves the log empty rather than holding frames already copied:
// the next program to open the file would count them again, and copy them over whatever the file
// then holds (a backup copied in place meanwhile) when it closes last.
constexpr const char* connectionSettings =
    "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON; PRAGMA wal_autocheckpoint = 0; "
    "PRAGMA journal_size_limit = 0; PRAGMA temp_store = MEMORY;";

constexpr const char* companionSuffixes[] = {"", "-wal", "-shm"};

std::filesystem::path withSuffix(const std::filesystem::path& url, const char* suffix) {
  return std::filesystem::path(url.string() + suffix);
}

// Text read from the file is used as UTF-8 everywhere; bytes that are not are replaced.
std::string storedText(const Row& row, int column) {
  std::string text = row.text(column);
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return text;
  }
  return repairUTF8(text);
}

// Another program may have written text where a number belongs, or a number no edit can make
// (commits refuse non-finite numbers): both count as damage, not as the 0 SQLite would read.
bool holdsInteger(const Row& row, int column) { return row.kind(column) == SQLiteValue::Kind::integer; }

bool holdsFiniteNumber(const Row& row, int column) {
  const SQLiteValue::Kind kind = row.kind(column);
  return (kind == SQLiteValue::Kind::integer || kind == SQLiteValue::Kind::real) && std::isfinite(row.real(column));
}

std::optional<std::string> optionalStoredText(const Row& row, int column) {
  if (row.isNull(column)) return std::nullopt;
  return storedText(row, column);
}

Node nodeFrom(const Row& row) {
  auto bad = [&] { return ProjectError::corrupt("bad node row " + storedText(row, 0)); };
  auto id = NodeID::fromString(row.text(0));
  if (!id) throw bad();
  if (!holdsInteger(row, 1) || !holdsInteger(row, 2)) throw bad();
  for (int column : {3, 4, 5, 8, 10})  // x, y, scale, created_at, z
    if (!holdsFiniteNumber(row, column)) throw bad();
  std::int64_t handle = row.integer(1);
  if (handle < 1) throw bad();
  auto shape = nodeShapeFromRawValue(row.integer(2));
  if (!shape) throw bad();
  auto createdBy = row.isNull(11) ? std::nullopt : changeOriginFromRawValue(row.text(11));
  if (!createdBy) throw bad();

  Node node;
  node.id = *id;
  node.handle = NodeHandle(handle);
  node.shape = *shape;
  node.geometry = NodeGeometry{Point{row.real(3), row.real(4)}, row.real(5)};
  node.label = storedText(row, 6);
  node.userPlaced = row.boolean(7);
  node.createdAt = Date{row.real(8)};
  node.detail = storedText(row, 9);
  node.z = row.real(10);
  node.createdBy = *createdBy;
  node.agentName = optionalStoredText(row, 12);
  node.icon = optionalStoredText(row, 13);
  node.category = optionalStoredText(row, 14);
  node.colour = row.isNull(15) ? std::nullopt : paletteColourFromName(row.text(15));
  node.format = row.isNull(16) ? std::nullopt : nodeFormatFromName(row.text(16));
  return node;
}

Edge edgeFrom(const Row& row) {
  auto bad = [&] { return ProjectError::corrupt("bad edge row " + storedText(row, 0)); };
  auto id = EdgeID::fromString(row.text(0));
  auto source = NodeID::fromString(row.text(1));
  auto target = NodeID::fromString(row.text(2));
  if (!id || !source || !target) throw bad();
  if (!holdsInteger(row, 3)) throw bad();
  auto kind = edgeKindFromRawValue(row.integer(3));
  if (!kind) throw bad();
  auto createdBy = row.isNull(5) ? std::nullopt : changeOriginFromRawValue(row.text(5));
  if (!createdBy) throw bad();

  Edge edge;
  edge.id = *id;
  edge.source = *source;
  edge.target = *target;
  edge.kind = *kind;
  edge.label = storedText(row, 4);
  edge.createdBy = *createdBy;
  edge.agentName = optionalStoredText(row, 6);
  return edge;
}

// Removes the file at `url` with its companions and makes sure none is left: an old -wal beside a
// new database file would be replayed into it when SQLite opens it.
void clearForNewFile(const std::filesystem::path& url) {
  ProjectStore::removeFiles(url);
  for (const char* suffix : companionSuffixes) {
    std::filesystem::path file = withSuffix(url, suffix);
    std::error_code error;
    if (std::filesystem::symlink_status(file, error).type() != std::filesystem::file_type::not_found) {
      throw std::filesystem::filesystem_error("cannot replace the old project file", file,
                                              std::make_error_code(std::errc::file_exists));
    }
  }
}

/// Whether the file's -wal or -shm companion is there (where SQLite keeps them: beside the file a
/// link leads to).
bool hasCompanions(const std::filesystem::path& url) {
  std::error_code error;
  return std::filesystem::exists(Database::companionPath(url, "-wal"), error) ||
         std::filesystem::exists(Database::companionPath(url, "-shm"), error);
}

/// Refuses, before anything is written, a file that is not a project of a format this build reads.
/// A refused file is closed as it was found: nothing of it changed and no companion made by reading
/// it left behind.
void examine(Database& database, bool companionsExisted) {
  try {
    Schema::validate(database);
    Schema::requireTables(database);
  } catch (...) {
    database.closeAsFound(!companionsExisted);
    throw;
  }
}

/// Whether a writable open failed for want of -wal and -shm files that the folder cannot take: a
/// read-only mount gives "unable to open", a folder without write permission "readonly directory".
bool cannotMakeCompanions(const SQLiteError& failure) {
  return failure.primaryCode() == SQLITE_CANTOPEN || failure.primaryCode() == SQLITE_READONLY;
}

[[noreturn]] void refuseMissingFile(const std::filesystem::path& url) {
  throw std::filesystem::filesystem_error("cannot open the project", url,
                                          std::make_error_code(std::errc::no_such_file_or_directory));
}

/// A log beside the file that belongs to another file, and could not be moved away: SQLite would
/// replay it into this one.
[[noreturn]] void refuseForeignLog(const std::filesystem::path& url) {
  throw SQLiteError(SQLITE_CANTOPEN, "the -wal file beside it holds changes of another file and could not be moved aside",
                    url);
}

}  // namespace

// MARK: - Panel layout

PanelLayout PanelLayout::fresh() { return PanelLayout{"versions", true, "nodes"}; }

Json PanelLayout::toJSON() const {
  Json json = Json::object();
  json["library"] = library;
  json["libraryTab"] = libraryTab;
  if (sidebar) json["sidebar"] = *sidebar;
  return json;
}

PanelLayout PanelLayout::fromJSON(const JSONReader& reader) {
  PanelLayout layout;
  layout.library = reader["library"].boolean();
  layout.libraryTab = reader["libraryTab"].string();
  layout.sidebar = reader.optionalString("sidebar");
  return layout;
}

// MARK: - Files

ProjectStore ProjectStore::create(const std::filesystem::path& url, Date now) {
  clearForNewFile(url);

  ProjectStore store{Database(url, true)};
  store.db_.keepSettings(connectionSettings);
  Schema::create(store.db_);
  const std::string versionID = VersionID::random().string();
  store.db_.transaction([&] {
    store.db_.run("INSERT INTO versions (id, number, created_at) VALUES (?, 1, ?)", {versionID, now});
    constexpr const char* insertMeta = "INSERT INTO meta (key, value) VALUES (?, ?)";
    store.db_.run(insertMeta, {"project_id", UUID::random().string()});
    store.db_.run(insertMeta, {"created_at", now.iso8601()});
    store.db_.run(insertMeta, {"current_version_id", versionID});
  });
  store.db_.watchCompanions();
  store.db_.markLogStarts();
  return store;
}

ProjectStore ProjectStore::open(const std::filesystem::path& url) {
  std::error_code error;
  if (!std::filesystem::exists(url, error)) refuseMissingFile(url);
  if (Database::setAsideForeignCompanions(url) == ForeignCompanions::stuck) refuseForeignLog(url);
  const bool companionsExisted = hasCompanions(url);
  try {
    ProjectStore store{Database(url, false)};
    // Switching to WAL (the connection settings) is a write: a file not ours must be refused before.
    examine(store.db_, companionsExisted);
    store.db_.markLogStarts();
    store.db_.keepSettings(connectionSettings);
    store.db_.watchCompanions();
    Schema::migrate(store.db_);
    return store;
  } catch (const SQLiteError& failure) {
    // On a read-only medium a file in WAL mode cannot be read the shared way, which needs its -wal
    // and -shm. Without them nobody is writing it: it is read as it lies on the disk.
    if (companionsExisted || !cannotMakeCompanions(failure)) throw;
    ProjectStore store{[&] {
      try {
        return Database::readOnlyMedium(url);
      } catch (const SQLiteError&) {
        throw failure;  // what kept it from opening in the first place
      }
    }()};
    examine(store.db_, false);
    Schema::migrate(store.db_);  // an older format cannot be brought up to date: refused as read-only
    return store;
  }
}

ProjectStore ProjectStore::openReader(const std::filesystem::path& url) { return ProjectStore{Database::reader(url)}; }

namespace {
thread_local std::uint64_t graphReads = 0;
}  // namespace

std::uint64_t ProjectStore::graphReadsOnThisThread() { return graphReads; }

bool ProjectStore::looksLikeProject(const std::filesystem::path& url) noexcept {
  try {
    Database database = Database::readOnlyMedium(url);
    Schema::validate(database);
    Schema::requireTables(database);
    return true;
  } catch (...) {
    return false;
  }
}

void ProjectStore::removeFiles(const std::filesystem::path& url) noexcept {
  for (const char* suffix : companionSuffixes) {
    std::error_code ignored;
    std::filesystem::remove(withSuffix(url, suffix), ignored);
  }
}

std::optional<SceneGraph> ProjectStore::previewGraph(const std::filesystem::path& url) noexcept {
  try {
    std::error_code error;
    if (!std::filesystem::exists(url, error)) return std::nullopt;
    if (Database::setAsideForeignCompanions(url) == ForeignCompanions::stuck) return std::nullopt;
    const bool companionsExisted = hasCompanions(url);
    ProjectStore store{Database(url, false)};
    examine(store.db_, companionsExisted);
    // Known to this process as the file's index, so that nothing here opens it behind SQLite's back.
    store.db_.watchCompanions();
    auto format = store.db_.scalar("PRAGMA user_version", [](const Row& row) { return row.integer(0); });
    if (format != Schema::currentFormat) return std::nullopt;
    return store.loadGraph(store.currentVersionID());
  } catch (...) {
    return std::nullopt;
  }
}

void ProjectStore::close() noexcept {
  try {
    closeTellingDropped();
  } catch (...) {
  }
}

void ProjectStore::closeTellingDropped() {
  if (!db_.isOpen()) return;
  std::exception_ptr dropped;
  // Commits that only a -wal no longer at the path holds are decided on first; kept, they join
  // the log at the path, which the truncation below empties.
  try {
    db_.followCompanions();
  } catch (const CommitsDroppedError&) {
    dropped = std::current_exception();
  } catch (...) {
    // The close decides.
  }
  // Even with nothing to copy, the truncation rewrites the log's header, which every other
  // connection sees as a change and answers with a reload: only a connection that wrote truncates.
  if (db_.hasWritten()) truncateLog();
  try {
    db_.close();
  } catch (const CommitsDroppedError&) {
    dropped = std::current_exception();
  } catch (...) {
  }
  if (dropped) std::rethrow_exception(dropped);
}

void ProjectStore::truncateLog() noexcept {
  if (!db_.isOpen()) return;
  // The log at the path may be another file's by now: emptied only while it may hold this
  // connection's own commits, which then go into the file the connection holds open.
  if (!db_.isFileAtPath() && !db_.logMayHoldOwnCommits()) return;
  db_.resetLog(true);
}

bool ProjectStore::resetLogIfWritten() noexcept {
  if (!db_.isOpen() || !db_.logMayHoldOwnCommits()) return true;
  return db_.resetLog(false);
}

void ProjectStore::resetLogInBackground(LogKeeper& keeper) noexcept {
  if (db_.isOpen()) db_.resetLogInBackground(keeper);
}

void ProjectStore::checkpoint() {
  // The log at the path may by now be another file's: copying it into this one, or resetting it,
  // would damage that file. What this connection left there goes first.
  if (db_.requiresFileAtPathForWrites() && !db_.isFileAtPath()) {
    truncateLog();
    db_.refuseUnlessFileAtPath();
  }
  // Another program's log and index at the path: they are followed, never checkpointed from here.
  if (db_.requiresFileAtPathForWrites()) db_.followCompanions();
  db_.checkpointPassively();
}

void ProjectStore::copy(const std::filesystem::path& destination) {
  // Removing the destination first would delete this very file, and its unsaved log, from under
  // the open connection.
  std::error_code error;
  if (std::filesystem::equivalent(destination, url(), error)) {
    throw std::filesystem::filesystem_error("cannot copy a project onto itself", destination,
                                            std::make_error_code(std::errc::file_exists));
  }
  clearForNewFile(destination);
  db_.run("VACUUM INTO ?", {destination.string()});
}

std::int64_t ProjectStore::dataVersion() { return db_.dataVersion(); }

// MARK: - Meta values

std::optional<std::string> ProjectStore::meta(std::string_view key) {
  return db_.scalar("SELECT value FROM meta WHERE key = ?", {key}, [](const Row& row) { return row.text(0); });
}

void ProjectStore::setMeta(std::string_view key, std::string_view value) {
  db_.run("INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
          {key, value});
}

void ProjectStore::removeMeta(std::string_view key) { db_.run("DELETE FROM meta WHERE key = ?", {key}); }

std::string ProjectStore::projectID() {
  auto id = meta("project_id");
  if (!id) throw ProjectError::corrupt("no project id");
  return *id;
}

VersionID ProjectStore::currentVersionID() {
  auto text = db_.scalar("SELECT value FROM meta WHERE key = 'current_version_id'",
                         [](const Row& row) { return row.text(0); });
  std::optional<VersionID> id = text ? VersionID::fromString(*text) : std::nullopt;
  if (!id) throw ProjectError::corrupt("no current version");
  return *id;
}

// MARK: - Reading

std::optional<Version> ProjectStore::version(const VersionID& id) {
  static const std::string sql = countedVersionQuery("WHERE versions.id = ?");
  return db_.scalar(sql, {id.string()}, [](const Row& row) { return versionFrom(row); });
}

std::string ProjectStore::countedVersionQuery(std::string_view tail) {
  std::string sql = "SELECT ";
  sql += versionColumns;
  sql += ",\n       (SELECT count(*) FROM nodes WHERE nodes.version_id = versions.id)\nFROM versions ";
  sql += tail;
  return sql;
}

Version ProjectStore::versionFrom(const Row& row) {
  Version version;
  version.id = VersionID::fromString(row.text(0)).value_or(VersionID::random());
  version.number = row.integer(1);
  version.parentID = row.isNull(2) ? std::nullopt : VersionID::fromString(row.text(2));
  version.createdAt = Date{row.real(3)};
  version.name = storedText(row, 4);
  version.createdBy = row.text(5) == "agent" ? ChangeOrigin::agent : ChangeOrigin::user;
  version.agentName = optionalStoredText(row, 6);
  version.nodeCount = row.integer(7);
  return version;
}

void ProjectStore::reading(const std::function<void()>& body) {
  if (db_.transactionDepth() > 0 || readingDepth_ > 0) {
    body();
    return;
  }
  // A deferred transaction reads one snapshot of the write-ahead log, and takes no write lock.
  db_.execute("BEGIN");
  ++readingDepth_;
  try {
    body();
  } catch (...) {
    --readingDepth_;
    try {
      db_.execute("ROLLBACK");
    } catch (...) {
    }
    throw;
  }
  --readingDepth_;
  db_.execute("COMMIT");
}

SceneGraph ProjectStore::loadGraph(const VersionID& version) {
  ++graphReads;
  const std::string id = version.string();
  std::optional<SceneGraph::Loader> loader;
  std::vector<NodeCategory> legend;
  try {
    reading([&] {
      // Counted first (through the version indexes), so that the tables are made once at their
      // size. Rows go into the graph as they are read: lists of every row beside the graph were
      // tens of megabytes at the peak of a large canvas's load, and left holes the allocator could
      // not fill again.
      const auto count = [&](const char* sql) {
        return static_cast<std::size_t>(
            db_.scalar(sql, {id}, [](const Row& row) { return std::max<std::int64_t>(row.integer(0), 0); }).value_or(0));
      };
      SceneGraph::Loader& rows = loader.emplace(count("SELECT count(*) FROM nodes WHERE version_id = ?"),
                                                count("SELECT count(*) FROM edges WHERE version_id = ?"));
      // Rows are decoded a batch at a time and then added: decoding and adding one row after
      // the other would make each evict the other's working set from the caches.
      const auto load = [&]<class Value>(const char* sql, Value (*decode)(const Row&)) {
        constexpr std::size_t batch = 1024;
        std::vector<Value> values;
        values.reserve(batch);
        const auto flush = [&] {
          for (Value& value : values) rows.add(std::move(value));
          values.clear();
        };
        db_.forEachRow(sql, {id}, [&](const Row& row) {
          values.push_back(decode(row));
          if (values.size() == batch) flush();
        });
        flush();
      };
      load(
          "SELECT id, handle, shape, x, y, scale, label, user_placed, created_at, detail, z, created_by, agent_name,\n"
          "icon, category, colour, format\n"
          "FROM nodes WHERE version_id = ?",
          nodeFrom);
      load("SELECT id, source_id, target_id, kind, label, created_by, agent_name FROM edges WHERE version_id = ?",
           edgeFrom);
      legend = categories(version);
    });
    return std::move(*loader).finish(std::move(legend));
  } catch (const GraphError& error) {
    throw ProjectError::corrupt("stored graph is inconsistent: " + describe(error));
  }
}

std::vector<NodeCategory> ProjectStore::categories(const VersionID& version) {
  return db_.query("SELECT name, colour, meaning FROM categories WHERE version_id = ? ORDER BY position",
                   {version.string()}, [](const Row& row) {
                     return NodeCategory{storedText(row, 0),
                                         paletteColourFromName(row.text(1)).value_or(PaletteColour::blue),
                                         storedText(row, 2)};
                   });
}

std::int64_t ProjectStore::totalNodeCount() {
  return db_.scalar("SELECT count(*) FROM nodes", [](const Row& row) { return row.integer(0); }).value_or(0);
}

// MARK: - Camera and settings

std::optional<Camera> ProjectStore::viewState(const VersionID& version) {
  return db_.scalar("SELECT center_x, center_y, zoom FROM view_state WHERE version_id = ?", {version.string()},
                    [](const Row& row) { return Camera(Point{row.real(0), row.real(1)}, row.real(2)); });
}

void ProjectStore::saveViewState(const Camera& camera, const VersionID& version) {
  db_.run(
      "INSERT INTO view_state (version_id, center_x, center_y, zoom) VALUES (?, ?, ?, ?)\n"
      "ON CONFLICT (version_id) DO UPDATE SET\n"
      "center_x = excluded.center_x, center_y = excluded.center_y, zoom = excluded.zoom",
      {version.string(), camera.center.x, camera.center.y, camera.zoom()});
}

std::optional<PanelLayout> ProjectStore::panelLayout() {
  try {
    auto text = meta("panel_layout");
    if (!text) return std::nullopt;
    Json json = parseJSON(*text);
    return PanelLayout::fromJSON(JSONReader(json));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void ProjectStore::savePanelLayout(const PanelLayout& layout) {
  if (panelLayout() == layout) return;
  setMeta("panel_layout", repairUTF8(writeJSONStored(layout.toJSON())));
}

ColourSettings ProjectStore::colourSettings(const ColourSettings& defaultSettings) {
  try {
    auto text = meta("colour_settings");
    if (!text) return defaultSettings;
    Json json = parseJSON(*text);
    return ColourSettings::fromJSON(JSONReader(json));
  } catch (const std::exception&) {
    return defaultSettings;
  }
}

void ProjectStore::saveColourSettings(const ColourSettings& settings) {
  std::optional<ColourSettings> stored;
  try {
    if (auto text = meta("colour_settings")) {
      Json json = parseJSON(*text);
      stored = ColourSettings::fromJSON(JSONReader(json));
    }
  } catch (const std::exception&) {
  }
  if (stored == settings) return;
  setMeta("colour_settings", repairUTF8(writeJSONStored(settings.toJSON())));
}

}  // namespace quillmere
