// The project store's versions: listing and numbering them, forking a version into a new child
// version entirely inside SQLite (fresh node and connection ids from a keyed function each copy
// defines on the connection, everything else copied row for row, nothing logged), blank versions,
// renaming, choosing the current version and deleting a version with its refusals and its rule for
// the next current version. Also the lookups between version references ("v" and a number) and
// version ids.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "Platform/UUID.hpp"
#include "Store/LargeWorkCache.hpp"
#include "Store/VersionRef.hpp"
#include "Store/ProjectError.hpp"
#include "Store/ProjectStore.hpp"
#include "Store/VersionRefusal.hpp"

namespace quillmere {

namespace {

// SipHash-2-4 of `data` under the 128-bit key (k0, k1).
std::uint64_t sipHash(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
  std::uint64_t v0 = k0 ^ 0x736f6d6570736575ULL;
  std::uint64_t v1 = k1 ^ 0x646f72616e646f6dULL;
  std::uint64_t v2 = k0 ^ 0x6c7967656e657261ULL;
  std::uint64_t v3 = k1 ^ 0x7465646279746573ULL;
  auto rounds = [&](int count) {
    for (int i = 0; i < count; ++i) {
      v0 += v1, v1 = std::rotl(v1, 13), v1 ^= v0, v0 = std::rotl(v0, 32);
      v2 += v3, v3 = std::rotl(v3, 16), v3 ^= v2;
      v0 += v3, v3 = std::rotl(v3, 21), v3 ^= v0;
      v2 += v1, v1 = std::rotl(v1, 17), v1 ^= v2, v2 = std::rotl(v2, 32);
    }
  };
  auto word = [&](std::size_t at, std::size_t count) {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < count; ++i) m |= std::uint64_t{static_cast<unsigned char>(data[at + i])} << (8 * i);
    return m;
  };
  // Whole little-endian words are read at once: a copy hashes every id of a version.
  auto wholeWord = [&](std::size_t at) {
    if constexpr (std::endian::native == std::endian::little) {
      std::uint64_t m;
      std::memcpy(&m, data.data() + at, sizeof m);
      return m;
    } else {
      return word(at, 8);
    }
  };
  const std::size_t whole = data.size() / 8 * 8;
  for (std::size_t at = 0; at < whole; at += 8) {
    const std::uint64_t m = wholeWord(at);
    v3 ^= m, rounds(2), v0 ^= m;
  }
  const std::uint64_t last = word(whole, data.size() - whole) | (std::uint64_t{data.size() & 0xff} << 56);
  v3 ^= last, rounds(2), v0 ^= last;
  v2 ^= 0xff, rounds(4);
  return v0 ^ v1 ^ v2 ^ v3;
}

/// The identifiers of one copy: each original id mapped to a lowercase version-4 UUID by a keyed
/// pseudo-random function under a key drawn for this copy. A copied node's id follows from the
/// original's alone, so connections find their copied ends without a lookup table, and each copy
/// gets ids of its own. (Made in SQL, each id cost more than its row's insert.) The copied nodes
/// are remembered by their mapped values, so that a connection can tell whether both its ends were
/// copied without looking them up in the file.
class CopyIDs {
 public:
  CopyIDs() { secureRandomBytes(key_.data(), sizeof key_); }

  /// A copied node's id.
  std::string node(std::string_view original) {
    const Mapped mapped = map(original);
    copiedNodes_.insert(mapped);
    return text(mapped);
  }
  /// Whether the node was copied.
  bool copied(std::string_view original) const { return copiedNodes_.contains(map(original)); }
  /// Any other copied row's id.
  std::string operator()(std::string_view original) const { return text(map(original)); }

 private:
  struct Mapped {
    std::uint64_t high = 0, low = 0;
    bool operator==(const Mapped&) const = default;
  };
  // The values are keyed and pseudo-random already.
  struct MappedHash {
    std::size_t operator()(const Mapped& mapped) const { return static_cast<std::size_t>(mapped.high ^ mapped.low); }
  };

  Mapped map(std::string_view original) const {
    return Mapped{sipHash(key_[0], key_[1], original), sipHash(key_[2], key_[3], original)};
  }
  static std::string text(const Mapped& mapped) {
    UUID id;
    for (std::size_t i = 0; i < 8; ++i) {
      id.bytes[i] = static_cast<std::uint8_t>(mapped.high >> (56 - 8 * i));
      id.bytes[8 + i] = static_cast<std::uint8_t>(mapped.low >> (56 - 8 * i));
    }
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
    return id.string();
  }

  std::array<std::uint64_t, 4> key_{};
  std::unordered_set<Mapped, MappedHash> copiedNodes_;
};

// The source's rows become the target's; connections are copied only when both ends are nodes of
// the source version, which the nodes' copy has just seen.
constexpr const char* copyNodes =
    "INSERT INTO nodes (id, version_id, handle, shape, x, y, scale, label, user_placed, created_at,\n"
    "                   detail, z, created_by, agent_name, icon, category, colour, format)\n"
    "SELECT copy_node_id(id), ?1, handle, shape, x, y, scale, label, user_placed, created_at,\n"
    "       detail, z, created_by, agent_name, icon, category, colour, format\n"
    "FROM nodes WHERE version_id = ?2";

constexpr const char* copyEdges =
    "INSERT INTO edges (id, version_id, source_id, target_id, kind, label, created_by, agent_name)\n"
    "SELECT copy_id(id), ?1, copy_id(source_id), copy_id(target_id), kind, label, created_by, agent_name\n"
    "FROM edges\n"
    "WHERE version_id = ?2 AND copied_node(source_id) IS NOT NULL AND copied_node(target_id) IS NOT NULL";

[[noreturn]] void missingVersion(const VersionID& id) { throw ProjectError::corrupt("missing version " + id.string()); }

// Copies the source's rows into the target inside the caller's transaction; no row passes through
// the program.
void copyContents(Database& db, const std::string& source, const std::string& target) {
  LargeWorkCache cache(db);
  CopyIDs ids;
  Database::TextFunction copyNodeID =
      db.defineTextFunction("copy_node_id", [&ids](std::string_view id) { return ids.node(id); });
  // Empty for a copied node, NULL for any other id.
  Database::TextFunction copiedNode = db.defineTextFunction("copied_node", [&ids](std::string_view id) {
    return ids.copied(id) ? std::optional<std::string>("") : std::nullopt;
  });
  Database::TextFunction copyID = db.defineTextFunction("copy_id", std::cref(ids));
  db.run(copyNodes, {target, source});
  db.run(copyEdges, {target, source});
  db.run(
      "INSERT INTO categories (version_id, position, name, colour, meaning)\n"
      "SELECT ?, position, name, colour, meaning FROM categories WHERE version_id = ?",
      {target, source});
  db.run(
      "INSERT INTO view_state (version_id, center_x, center_y, zoom)\n"
      "SELECT ?, center_x, center_y, zoom FROM view_state WHERE version_id = ?",
      {target, source});
}

/// Turns the connection's foreign-key checks off for one copy made outside any transaction (inside
/// one the setting cannot change) and back on afterwards. A copy is consistent by construction: the
/// new version's row comes first and connections are copied only between copied nodes, so checking
/// every copied row against its parents only doubled the work.
class ForeignKeysOffForCopy {
 public:
  explicit ForeignKeysOffForCopy(Database& db) : db_(db) {
    if (db_.transactionDepth() > 0) return;
    enforced_ = db_.scalar("PRAGMA foreign_keys", [](const Row& row) { return row.boolean(0); }).value_or(false);
    if (enforced_) db_.execute("PRAGMA foreign_keys = OFF");
  }
  ~ForeignKeysOffForCopy() {
    if (!enforced_) return;
    try {
      db_.execute("PRAGMA foreign_keys = ON");
    } catch (...) {
      // Only fails on a closed connection, which enforces nothing any more.
    }
  }
  ForeignKeysOffForCopy(const ForeignKeysOffForCopy&) = delete;
  ForeignKeysOffForCopy& operator=(const ForeignKeysOffForCopy&) = delete;

 private:
  Database& db_;
  bool enforced_ = false;
};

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
    list = countedVersions();
    keptVersions_ = KeptVersions{dataVersion, changes, list};
  });
  return list;
}

std::vector<Version> ProjectStore::countedVersions() {
  // Every change this system makes to a version's nodes is a step of its log or writes a new
  // version. While the version's latest applied step stays, so do its rows; when it moved, the
  // steps applied or undone since tell how the count moved. Counting 50,000 rows after each change
  // another process makes would cost more than the change. A change made beside the log (a hand
  // edit of the file, another tool) moves only the version's change stamp: its rows are counted
  // again.
  const std::int64_t schema = schemaVersion();
  if (schema != countedSchema_) {
    nodeCounts_.clear();
    countedSchema_ = schema;
    stampsCounted_ = changeStampsKept();
  }
  struct Listed {
    Version version;
    LogPosition position;
    std::optional<std::int64_t> stamp;
  };
  const auto listQuery = [](std::string_view stamp) {
    return "SELECT " + std::string(versionColumns) +
           ",\n       (SELECT max(seq) FROM transactions WHERE transactions.version_id = versions.id AND undone = 0),\n"
           "       (SELECT max(seq) FROM transactions WHERE transactions.version_id = versions.id AND undone = 1),\n"
           "       " +
           std::string(stamp) + "\nFROM versions ORDER BY versions.number";
  };
  static const std::string withStamps =
      listQuery("(SELECT stamp FROM version_changes WHERE version_changes.version_id = versions.id)");
  static const std::string withoutStamps = listQuery("NULL");
  std::vector<Listed> listed = db_.query(stampsCounted_ ? withStamps : withoutStamps, [](const Row& row) {
    const std::int64_t applied = row.isNull(7) ? 0 : row.integer(7);
    const std::int64_t undone = row.isNull(8) ? 0 : row.integer(8);
    return Listed{versionFrom(row), LogPosition{applied, std::max(applied, undone)},
                  row.isNull(9) ? std::nullopt : std::optional(row.integer(9))};
  });
  std::unordered_map<VersionID, NodeCount, TableHash, TableEqual> counts;
  std::vector<Version> list;
  list.reserve(listed.size());
  for (Listed& entry : listed) {
    std::optional<std::int64_t> count;
    if (auto known = nodeCounts_.find(entry.version.id); known != nodeCounts_.end())
      count = followedNodeCount(entry.version.id, known->second, NodeCount{entry.position, 0, entry.stamp});
    if (!count) {
      count = db_.scalar("SELECT count(*) FROM nodes WHERE version_id = ?", {entry.version.id.string()},
                         [](const Row& row) { return row.integer(0); })
                  .value_or(0);
    }
    entry.version.nodeCount = *count;
    counts[entry.version.id] = NodeCount{entry.position, *count, entry.stamp};
    list.push_back(std::move(entry.version));
  }
  // Deleted versions leave with the list.
  nodeCounts_ = std::move(counts);
  return list;
}

std::optional<std::int64_t> ProjectStore::followedNodeCount(const VersionID& version, const NodeCount& known,
                                                            const NodeCount& current) {
  const LogPosition& then = known.position;
  const LogPosition& now = current.position;
  if (known.stamp && current.stamp) {
    if (*known.stamp == *current.stamp) return known.count;
    // Changed, and not by a step applied or undone.
    if (now.latestApplied == then.latestApplied) return std::nullopt;
  }
  if (now.latestApplied == then.latestApplied) return known.count;
  const std::string ver = version.string();
  // Applied steps are always the oldest of the log: undo takes back the newest applied one, redo
  // applies the oldest undone one, and a new step first drops every undone one.
  // Reading the steps costs what they hold: a step over much of the canvas (everything deleted,
  // say) is counted again instead, which costs an index walk.
  constexpr std::int64_t mostOperationsRead = 2000;
  const auto change = [&](std::int64_t after, std::int64_t upTo) -> std::optional<std::int64_t> {
    const std::vector<std::int64_t> steps =
        db_.query("SELECT seq FROM transactions WHERE version_id = ? AND seq > ? AND seq <= ?", {ver, after, upTo},
                  [](const Row& row) { return row.integer(0); });
    std::int64_t operations = 0;
    for (std::int64_t seq : steps) {
      operations += db_.scalar("SELECT count(*) FROM operations WHERE txn_seq = ?", {seq},
                               [](const Row& row) { return row.integer(0); })
                        .value_or(0);
      if (operations > mostOperationsRead) return std::nullopt;
    }
    std::int64_t nodes = 0;
    for (std::int64_t seq : steps) {
      for (const GraphOperation& operation : loggedOperations(seq)) {
        if (operation.as<GraphOperation::InsertNode>()) ++nodes;
        if (operation.as<GraphOperation::DeleteNode>()) --nodes;
      }
    }
    return nodes;
  };
  if (now.latestApplied > then.latestApplied) {
    // The step that was newest applied still is, so nothing applied then was dropped: the steps
    // after it that stand now were applied since (redone or new).
    if (then.latestApplied != 0) {
      const auto undone = db_.scalar("SELECT undone FROM transactions WHERE seq = ? AND version_id = ?",
                                     {then.latestApplied, ver}, [](const Row& row) { return row.integer(0); });
      if (!undone || *undone != 0) return std::nullopt;
    }
    const std::optional<std::int64_t> added = change(then.latestApplied, now.latestApplied);
    if (!added) return std::nullopt;
    return known.count + *added;
  }
  // Undone since. A new step would stand after every step there was (and only a new step drops
  // undone ones), so with none the steps between are all still there.
  if (now.newest != then.newest) return std::nullopt;
  const std::optional<std::int64_t> undone = change(now.latestApplied, then.latestApplied);
  if (!undone) return std::nullopt;
  return known.count - *undone;
}

std::vector<Version> ProjectStore::queryVersions() {
  static const std::string sql = countedVersionQuery("ORDER BY versions.number");
  return db_.query(sql, [](const Row& row) { return versionFrom(row); });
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
  ForeignKeysOffForCopy unchecked(db_);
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
