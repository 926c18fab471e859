// The project store's versions: listing and numbering them, forking a version into a new child
// version entirely inside SQLite (fresh node and connection ids made in SQL, everything else copied
// row for row, nothing logged), blank versions, renaming, choosing the current version and deleting
// a version with its refusals and its rule for the next current version. Also the lookups between
// version references ("v" and a number) and version ids.
#include <string>

#include "Store/VersionRef.hpp"
#include "Store/ProjectError.hpp"
#include "Store/ProjectStore.hpp"
#include "Store/VersionRefusal.hpp"

namespace quillmere {

namespace {

// A lowercase random version-4 UUID made per row inside SQLite. The variant digit is taken from
// the bits of a random byte: abs(random()) overflows (and fails the whole statement) when random()
// returns the smallest 64-bit integer.
#define QUILLMERE_NEW_ID_SQL                                                                          \
  "lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || substr(hex(randomblob(2)), 2) || '-'\n" \
  "      || substr('89ab89ab89ab89ab', instr('0123456789ABCDEF', substr(hex(randomblob(1)), 1, 1)), 1)"        \
  " || substr(hex(randomblob(2)), 2) || '-'\n"                                                        \
  "      || hex(randomblob(6)))"

constexpr const char* mapNodeIDs = "INSERT INTO fork_ids SELECT id, " QUILLMERE_NEW_ID_SQL " FROM nodes WHERE version_id = ?";

constexpr const char* copyEdges =
    "INSERT INTO edges (id, version_id, source_id, target_id, kind, label, created_by, agent_name)\n"
    "SELECT " QUILLMERE_NEW_ID_SQL
    ", ?, s.new, t.new, kind, label, created_by, agent_name\n"
    "FROM edges JOIN fork_ids s ON s.old = edges.source_id JOIN fork_ids t ON t.old = edges.target_id\n"
    "WHERE edges.version_id = ?";

#undef QUILLMERE_NEW_ID_SQL

[[noreturn]] void missingVersion(const VersionID& id) { throw ProjectError::corrupt("missing version " + id.string()); }

/// Lets the page cache grow for one large copy and gives the memory back afterwards: fresh random
/// ids land all over the indexes, and with the default cache every insert would read and evict
/// pages (a copy of 50,000 nodes took seconds).
class LargeCopyCache {
 public:
  explicit LargeCopyCache(Database& db) : db_(db) {
    previous_ = db_.scalar("PRAGMA cache_size", [](const Row& row) { return row.integer(0); }).value_or(-2000);
    db_.execute("PRAGMA cache_size = -262144");  // at most 256 MiB, taken only as pages are used
  }
  ~LargeCopyCache() {
    try {
      db_.execute("PRAGMA cache_size = " + std::to_string(previous_));
    } catch (...) {
      // The larger cache only costs memory until the connection closes.
    }
  }
  LargeCopyCache(const LargeCopyCache&) = delete;
  LargeCopyCache& operator=(const LargeCopyCache&) = delete;

 private:
  Database& db_;
  std::int64_t previous_ = -2000;
};

// Copies the source's rows into the target inside the caller's transaction; no row passes through
// the program. Node ids are mapped through a temporary table so that connections can follow them.
void copyContents(Database& db, const std::string& source, const std::string& target) {
  LargeCopyCache cache(db);
  db.execute("CREATE TEMP TABLE IF NOT EXISTS fork_ids (old TEXT PRIMARY KEY, new TEXT NOT NULL);\nDELETE FROM fork_ids;");
  db.run(mapNodeIDs, {source});
  db.run(
      "INSERT INTO nodes (id, version_id, handle, shape, x, y, scale, label, user_placed, created_at,\n"
      "                   detail, z, created_by, agent_name, icon, category, colour, format)\n"
      "SELECT fork_ids.new, ?, handle, shape, x, y, scale, label, user_placed, created_at,\n"
      "       detail, z, created_by, agent_name, icon, category, colour, format\n"
      "FROM nodes JOIN fork_ids ON fork_ids.old = nodes.id",
      {target});
  db.run(copyEdges, {target, source});
  db.execute("DELETE FROM fork_ids;");
  db.run(
      "INSERT INTO categories (version_id, position, name, colour, meaning)\n"
      "SELECT ?, position, name, colour, meaning FROM categories WHERE version_id = ?",
      {target, source});
  db.run(
      "INSERT INTO view_state (version_id, center_x, center_y, zoom)\n"
      "SELECT ?, center_x, center_y, zoom FROM view_state WHERE version_id = ?",
      {target, source});
}

// "v" and the number. Appended piece by piece: "v" + std::to_string(...) draws a false
// -Wrestrict warning from GCC 12 in optimized builds.
std::string versionText(std::int64_t number) {
  std::string text = "v";
  text += std::to_string(number);
  return text;
}

std::string joinedReferences(const std::vector<Version>& versions) {
  std::string text;
  for (const Version& version : versions) {
    if (!text.empty()) text += ", ";
    text += versionText(version.number);
  }
  return text;
}

}  // namespace

// MARK: - Listing and numbering

std::vector<Version> ProjectStore::versions() {
  // Inside a transaction the list may hold changes that are rolled back: never kept from there.
  if (db_.transactionDepth() > 0 || readingDepth_ > 0) return queryVersions();
  std::vector<Version> list;
  reading([&] {
    // Both read first, in the snapshot the list comes from: a commit after them changes them.
    const std::int64_t dataVersion = db_.dataVersion();
    const std::int64_t changes = db_.totalChanges();
    if (keptVersions_ && keptVersions_->dataVersion == dataVersion && keptVersions_->totalChanges == changes) {
      list = keptVersions_->versions;
      return;
    }
    list = queryVersions();
    keptVersions_ = KeptVersions{dataVersion, changes, list};
  });
  return list;
}

std::vector<Version> ProjectStore::queryVersions() {
  return db_.query(
      "SELECT versions.id, versions.number, versions.parent_version_id, versions.created_at,\n"
      "       versions.name, versions.created_by, versions.agent_name,\n"
      "       (SELECT count(*) FROM nodes WHERE nodes.version_id = versions.id)\n"
      "FROM versions ORDER BY versions.number",
      [](const Row& row) { return versionFrom(row); });
}

std::int64_t ProjectStore::nextVersionNumber() {
  // max() of an empty table is NULL, which reads as 0.
  return db_.scalar("SELECT max(number) FROM versions", [](const Row& row) { return row.integer(0); }).value_or(0) + 1;
}

// MARK: - New versions

VersionID ProjectStore::fork(const VersionID& source, std::string_view name, ChangeOrigin createdBy,
                             const std::optional<std::string>& agentName, Date now) {
  const VersionID id = VersionID::random();
  const std::string sourceText = source.string();
  const std::string idText = id.string();
  db_.transaction([&] {
    if (!version(source)) missingVersion(source);
    std::int64_t number = nextVersionNumber();
    db_.run(
        "INSERT INTO versions (id, number, parent_version_id, next_handle, created_at,\n"
        "                      name, created_by, agent_name)\n"
        "SELECT ?, ?, id, next_handle, ?, ?, ?, ? FROM versions WHERE id = ?",
        {idText, number, now, name, rawValue(createdBy), agentName, sourceText});
    copyContents(db_, sourceText, idText);
  });
  return id;
}

VersionID ProjectStore::blankVersion(std::string_view name, ChangeOrigin createdBy,
                                     const std::optional<std::string>& agentName, Date now) {
  const VersionID id = VersionID::random();
  db_.transaction([&] {
    std::int64_t number = nextVersionNumber();
    db_.run(
        "INSERT INTO versions (id, number, parent_version_id, created_at, name, created_by, agent_name)\n"
        "VALUES (?, ?, NULL, ?, ?, ?, ?)",
        {id.string(), number, now, name, rawValue(createdBy), agentName});
  });
  return id;
}

// MARK: - Changing versions

void ProjectStore::setName(std::string_view name, const VersionID& version) {
  db_.transaction([&] { db_.run("UPDATE versions SET name = ? WHERE id = ?", {name, version.string()}); });
}

void ProjectStore::setCurrentVersion(const VersionID& version) {
  db_.transaction(
      [&] { db_.run("UPDATE meta SET value = ? WHERE key = 'current_version_id'", {version.string()}); });
}

void ProjectStore::deleteVersion(const VersionID& id) {
  db_.transaction([&] {
    std::optional<Version> doomed = version(id);
    if (!doomed) missingVersion(id);
    const std::string reference = versionText(doomed->number);

    std::vector<Version> all = versions();
    if (all.size() < 2) throw VersionRefusal(reference + " is the only version.");

    std::vector<Version> forks;
    for (const Version& candidate : all) {
      if (candidate.parentID == id) forks.push_back(candidate);
    }
    if (!forks.empty()) {
      throw VersionRefusal(reference + " has forks: " + joinedReferences(forks) + ". Delete those first.");
    }

    if (currentVersionID() == id) {
      std::optional<VersionID> successor = doomed->parentID;
      if (!successor) {
        for (const Version& candidate : all) {
          if (candidate.id != id) {
            successor = candidate.id;
            break;
          }
        }
      }
      setCurrentVersion(*successor);
    }

    // Connections refer to nodes without a cascade, so they go first. The versions row takes its
    // camera and its undo log with it (ON DELETE CASCADE, foreign keys on).
    const std::string idText = id.string();
    db_.run("DELETE FROM edges WHERE version_id = ?", {idText});
    db_.run("DELETE FROM categories WHERE version_id = ?", {idText});
    db_.run("DELETE FROM nodes WHERE version_id = ?", {idText});
    db_.run("DELETE FROM versions WHERE id = ?", {idText});
  });
}

// MARK: - Version references

VersionRef ProjectStore::reference(const VersionID& version) {
  auto number = db_.scalar("SELECT number FROM versions WHERE id = ?", {version.string()},
                           [](const Row& row) { return row.integer(0); });
  if (!number) missingVersion(version);
  return VersionRef(*number);
}

std::vector<VersionRef> ProjectStore::allReferences() {
  return db_.query("SELECT number FROM versions ORDER BY number",
                   [](const Row& row) { return VersionRef(row.integer(0)); });
}

std::optional<VersionID> ProjectStore::version(const VersionRef& ref) {
  auto text = db_.scalar("SELECT id FROM versions WHERE number = ?", {ref.number},
                         [](const Row& row) { return row.text(0); });
  if (!text) return std::nullopt;
  return VersionID::fromString(*text);
}

}  // namespace quillmere
