// ProjectStore: one open project file. It owns the file's connection and is the only code that
// reads and writes a project's rows: creating, opening (migrating old formats), closing with a
// truncating checkpoint, copying and previewing files; meta values with the panel layout and colour
// settings kept in them; the camera of each version; reading a version into a SceneGraph, reporting
// every damaged row as ProjectError::corrupt; and the operation log, through which every change of
// an existing version is committed, undone and redone as one immediate transaction.
//
// The store takes in the canvas model's values and transactions and hands on scene graphs; sessions
// (which hold one version in memory) and the agent tools build on it. Two processes may hold stores
// on the same file at once: every write is one immediate transaction or one single statement.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Camera.hpp"
#include "Model/Graph.hpp"
#include "Model/Legend.hpp"
#include "Model/ProjectMetadata.hpp"
#include "Operations/GraphOperation.hpp"
#include "Operations/Transaction.hpp"
#include "Platform/JSON.hpp"
#include "Platform/Time.hpp"
#include "Store/Database.hpp"
#include "Store/OperationLog.hpp"

namespace quillmere {

class LogKeeper;
struct VersionRef;

/// The window's panel state, kept per project in the meta value "panel_layout". The store does
/// not interpret the texts.
struct PanelLayout {
  std::optional<std::string> sidebar;  // absent while the sidebar is collapsed
  bool library = true;
  std::string libraryTab;

  /// Sidebar "versions", library shown, tab "nodes".
  static PanelLayout fresh();

  /// {"library", "libraryTab", "sidebar"}; "sidebar" left out when absent.
  Json toJSON() const;
  /// "library" and "libraryTab" required, "sidebar" optional (null counts as absent).
  static PanelLayout fromJSON(const JSONReader& reader);

  friend bool operator==(const PanelLayout&, const PanelLayout&) = default;
};

class ProjectStore {
 public:
  /// Makes a new project file at `url` with version 1 created at `now` and the meta values
  /// project_id, created_at and current_version_id, replacing whatever was there with its "-wal"
  /// and "-shm" companions. Refuses (std::filesystem::filesystem_error naming the file) when an old
  /// file or companion cannot be removed, so a stale write-ahead log is never replayed into the new
  /// file. Other failures: SQLiteError; what was already written stays on disk.
  static ProjectStore create(const std::filesystem::path& url, Date now);
  /// Opens an existing project and brings it to the current format. A missing file is a
  /// std::filesystem::filesystem_error (no_such_file_or_directory) carrying the path, and nothing
  /// is created. Otherwise ProjectError::notAProject / newerFormat / corrupt (a migration) or
  /// SQLiteError. A file without -wal and -shm whose folder cannot take them (a read-only mount or
  /// folder) opens read-only (isReadOnly()): it is read as it lies, and every write is refused
  /// with SQLITE_READONLY.
  static ProjectStore open(const std::filesystem::path& url);
  /// Whether the file at `url` is a project of a format this build opens, judged from the database
  /// file alone without touching its -wal or -shm (see Database::readOnlyMedium). Never throws.
  static bool looksLikeProject(const std::filesystem::path& url) noexcept;
  /// A read-only store on a file another store of this process keeps open and up to date
  /// (Database::reader): for reading on another thread. Nothing is migrated or checked. Throws
  /// SQLiteError.
  static ProjectStore openReader(const std::filesystem::path& url);
  /// How many graphs loadGraph read on the calling thread so far.
  static std::uint64_t graphReadsOnThisThread();
  /// Deletes the file and its "-wal" and "-shm" companions, ignoring every failure.
  static void removeFiles(const std::filesystem::path& url) noexcept;
  /// The current version's graph of a file of the current format, read without writing anything
  /// (no migration, no connection settings); absent on any failure.
  static std::optional<SceneGraph> previewGraph(const std::filesystem::path& url) noexcept;

  ProjectStore(ProjectStore&&) noexcept = default;
  ProjectStore& operator=(ProjectStore&&) noexcept = default;
  ProjectStore(const ProjectStore&) = delete;
  ProjectStore& operator=(const ProjectStore&) = delete;
  /// Closes the connection without the truncating checkpoint; call close() for that.
  ~ProjectStore() = default;

  const std::filesystem::path& url() const { return db_.url(); }
  /// The store's connection: sessions run their edits in its transactions and read its data version.
  Database& database() { return db_; }
  bool isOpen() const { return db_.isOpen(); }
  /// Whether this store can only read its file: nothing of it can be changed.
  bool isReadOnly() const { return db_.isReadOnly(); }

  // MARK: - The file

  /// Truncating checkpoint when this connection wrote (its failure ignored, for example while
  /// another process reads), then closes the connection. Never fails; does nothing when already
  /// closed. A file deleted or replaced since it was opened gets only what this connection itself
  /// left in the log (see truncateLog()).
  void close() noexcept;
  /// close(), and then CommitsDroppedError when commits of this connection that only a -wal no
  /// longer at the path held could not be kept (Database::close). Nothing else is thrown.
  void closeTellingDropped();
  /// "PRAGMA wal_checkpoint(TRUNCATE)" without closing, waiting up to the busy timeout for readers;
  /// its failure ignored. When the file at the path is no longer this connection's, the log there is
  /// emptied only while it may still hold this connection's own commits: they are copied into the
  /// file the connection holds open (wherever it is now, or deleted), so that no file that takes
  /// the path later reads them as its own pages. Another log is never touched.
  void truncateLog() noexcept;
  /// Empties the log when this connection committed since it was last emptied, without waiting for
  /// readers (into the connection's own file, as truncateLog() does). True when nothing of this
  /// connection's is left in the log. Never throws.
  bool resetLogIfWritten() noexcept;
  /// Empties the log of this connection's commits on `keeper`'s thread (see
  /// Database::resetLogInBackground). Never throws.
  void resetLogInBackground(LogKeeper& keeper) noexcept;
  /// Copies the log into the file, whole or not at all (Database::checkpointPassively); never waits
  /// for readers. Throws SQLiteError, or
  /// FileNotAtPathError when writes require the file at the path and it is gone (after the log was
  /// emptied of this connection's own commits).
  void checkpoint();
  /// Writes a compacted copy of the whole project to `destination`, replacing any file there and
  /// its companions. The path is bound as a parameter, never spliced into SQL. Refused with
  /// std::filesystem::filesystem_error when the destination is this very file (by any path) or an
  /// old file or companion there cannot be removed.
  void copy(const std::filesystem::path& destination);
  /// Changes whenever another connection commits to the file.
  std::int64_t dataVersion();

  // MARK: - Meta values (single statements; they join a caller's transaction)

  std::optional<std::string> meta(std::string_view key);
  void setMeta(std::string_view key, std::string_view value);
  void removeMeta(std::string_view key);
  /// The project's id; ProjectError::corrupt "no project id" when missing.
  std::string projectID();
  /// ProjectError::corrupt "no current version" when missing or not a UUID.
  VersionID currentVersionID();

  // MARK: - Reading

  /// The version with its node count, or absent when there is no such row.
  std::optional<Version> version(const VersionID& id);
  /// Reads one row of the version query (id, number, parent_version_id, created_at, name,
  /// created_by, agent_name, node count). Lenient: an id that is no UUID reads as a fresh random
  /// one, a parent that is no UUID as absent, a creator other than "agent" as the user.
  static Version versionFrom(const Row& row);
  /// The columns of that query before the node count.
  static constexpr std::string_view versionColumns =
      "versions.id, versions.number, versions.parent_version_id, versions.created_at,\n"
      "       versions.name, versions.created_by, versions.agent_name";
  /// That query with each version's node count counted, ending in `tail` (its WHERE or ORDER BY).
  static std::string countedVersionQuery(std::string_view tail);
  /// The version's nodes, connections and legend. A row that breaks the stored forms is
  /// ProjectError::corrupt "bad node row <id>" / "bad edge row <id>"; rows that do not form a valid
  /// graph are "stored graph is inconsistent: <graph error>". The three reads share one snapshot of
  /// the file, so another process's commit between them cannot look like damage.
  SceneGraph loadGraph(const VersionID& version);
  /// The legend in position order; an unknown colour reads as blue.
  std::vector<NodeCategory> categories(const VersionID& version);
  /// The number of nodes in all versions of the file.
  std::int64_t totalNodeCount();

  // MARK: - Camera and settings

  /// The saved camera of the version (zoom limited to 0.1…8), or absent.
  std::optional<Camera> viewState(const VersionID& version);
  void saveViewState(const Camera& camera, const VersionID& version);
  /// Absent when missing, unreadable or not a layout.
  std::optional<PanelLayout> panelLayout();
  /// Writes nothing when the stored layout is already equal (the data version stays).
  void savePanelLayout(const PanelLayout& layout);
  /// The stored settings, or `defaultSettings` when missing or unreadable.
  ColourSettings colourSettings(const ColourSettings& defaultSettings);
  /// Writes nothing when the stored settings are already equal.
  void saveColourSettings(const ColourSettings& settings);

  // MARK: - Operation log (OperationLog.cpp)

  /// In one immediate transaction (or the caller's): drops the version's undone transactions,
  /// writes the log row and one operations row per operation (ordinal from 0, the operation's
  /// stored JSON), applies each operation to the rows and raises next_handle past every inserted
  /// handle. Old values are not compared (the session's graph did that); every update or delete must
  /// find its row, else ProjectError::corrupt "<operation> changed <count> rows" and nothing stays.
  void commit(const Transaction& transaction, const VersionID& version, Date now);
  /// Writes operations into the version's rows without logging them (no redo tail dropped),
  /// raising next_handle as a commit does.
  void seed(const std::vector<GraphOperation>& operations, const VersionID& version);
  /// The most recent applied transaction of the version, or absent. A stored operation that
  /// cannot be decoded throws its DecodingError.
  std::optional<LoggedTransaction> latestUndoable(const VersionID& version);
  /// The oldest undone transaction of the version (the one undone last), or absent.
  std::optional<LoggedTransaction> earliestRedoable(const VersionID& version);
  /// What latestUndoable / earliestRedoable would return, without its operations.
  std::optional<LoggedHead> latestUndoableHead(const VersionID& version);
  std::optional<LoggedHead> earliestRedoableHead(const VersionID& version);
  /// How many operations rows the logged transaction has.
  std::int64_t loggedOperationCount(std::int64_t seq);
  /// Writes the inverse operations, raises next_handle past nodes inserted again and marks the row
  /// undone, in one transaction. The caller read `logged` inside the same transaction.
  void undo(const LoggedTransaction& logged, const VersionID& version);
  /// The same, with `inverse` the inverse of logged.transaction, taken already by the caller.
  void undo(const LoggedTransaction& logged, const Transaction& inverse, const VersionID& version);
  /// Writes the operations again and marks the row applied, in one transaction.
  void redo(const LoggedTransaction& logged, const VersionID& version);
  /// The label of what latestUndoable / earliestRedoable would return.
  std::optional<std::string> undoLabel(const VersionID& version);
  std::optional<std::string> redoLabel(const VersionID& version);
  /// The version's log rows, applied and undone alike.
  std::int64_t transactionCount(const VersionID& version);
  /// The version's log entries with a sequence number of at least `fromSeq`, ascending.
  std::vector<LogEntry> logEntries(const VersionID& version, std::int64_t fromSeq);
  /// The version's latest `limit` applied log entries, ascending.
  std::vector<LogEntry> appliedLogTail(const VersionID& version, std::int64_t limit);
  /// The highest sequence number the file's log ever gave (deleted rows included), 0 for none. No
  /// commit lowers it: a file showing a lower one than was read from it is an older copy.
  std::int64_t highestLoggedSeq();
  /// Where the logged transaction `seq` stands now, whatever its version; absent when the file has
  /// no such row.
  std::optional<LogEntry> loggedEntry(std::int64_t seq);
  /// The operations of the logged transaction, in order; a stored operation that cannot be
  /// decoded throws its DecodingError.
  std::vector<GraphOperation> loggedOperations(std::int64_t seq);
  /// "PRAGMA schema_version": changes whenever the file's tables change (a migration, say).
  std::int64_t schemaVersion();
  /// Whether the file keeps change stamps (Schema::changeStampsKept); worth asking again only when
  /// the schema version changed.
  bool changeStampsKept();
  /// The version's change stamp: a value that moves in the same transaction as any change of the
  /// version's nodes, connections, legend, log rows or handle counter, by whatever writer; absent
  /// without one. One indexed row.
  std::optional<std::int64_t> changeStamp(const VersionID& version);
  /// Every version's change stamp and the log's highest number, as one text: equal only where no
  /// version and no log row changed between two reads (the stamps are random). Absent when the file
  /// keeps no stamps.
  std::optional<std::string> changeStamps();
  /// The version's handle counter; ProjectError::corrupt "missing version <uuid>" without a row.
  std::int64_t nextHandle(const VersionID& version);
  /// Runs the body in one immediate transaction (or the caller's) and returns its result.
  template <class Body>
  auto writing(Body&& body) {
    return db_.transaction(std::forward<Body>(body));
  }
  /// Runs reads in one snapshot: a deferred read transaction of their own, or the caller's (a
  /// write transaction or an enclosing reading call). The body must not write.
  void reading(const std::function<void()>& body);

  // MARK: - Versions and forks (ProjectStoreVersions.cpp)

  /// Every version with its node count, ascending by number. Read outside a transaction, the list
  /// is kept until this connection or another one changes the file (counting a large canvas's
  /// nodes takes milliseconds).
  std::vector<Version> versions();
  /// The highest version number plus 1; 1 for an empty versions table.
  std::int64_t nextVersionNumber();
  /// Copies `source` into a new version (parent `source`, the next number, the source's handle
  /// counter) in one transaction: nodes with fresh ids made in SQL and everything else kept
  /// (handles, positions, texts, styles, z, creators), connections between the copies, the legend
  /// in order and the saved camera. Nothing is logged, so the fork's undo history starts empty; the
  /// current version stays. ProjectError::corrupt "missing version <uuid>" for an unknown source.
  VersionID fork(const VersionID& source, std::string_view name, ChangeOrigin createdBy,
                 const std::optional<std::string>& agentName, Date now);
  /// A new empty version without parent (handle counter 1, no camera), numbered next.
  VersionID blankVersion(std::string_view name, ChangeOrigin createdBy, const std::optional<std::string>& agentName,
                         Date now);
  /// Stores the name as given; an unknown id changes nothing and is no error.
  void setName(std::string_view name, const VersionID& version);
  /// Makes the version the project's current one (meta current_version_id); the id is not looked
  /// up, and the meta row is updated, never inserted.
  void setCurrentVersion(const VersionID& version);
  /// Deletes the version with its nodes, connections, legend, camera and undo log, in one
  /// transaction. Refuses (VersionRefusal) the only version and a version that has direct forks;
  /// ProjectError::corrupt "missing version <uuid>" for an unknown id. Deleting the current version
  /// makes its parent current, else the lowest-numbered other version.
  void deleteVersion(const VersionID& version);

  // MARK: - Version references (ProjectStoreVersions.cpp; one query each, no transaction)

  /// The reference ("v" + number) of the version; ProjectError::corrupt "missing version <uuid>"
  /// when no version has the id.
  VersionRef reference(const VersionID& version);
  /// Every version's reference, ascending by number.
  std::vector<VersionRef> allReferences();
  /// The id of the version with the reference's number; absent when there is none (or its stored
  /// id is not a UUID). Callers word the refusal.
  std::optional<VersionID> version(const VersionRef& ref);

 private:
  explicit ProjectStore(Database db) : db_(std::move(db)) {}

  /// Applies one operation to the version's rows.
  void write(const GraphOperation& operation, const std::string& version);
  /// Writes the operations in order, runs of inserted or deleted nodes or connections each in one
  /// statement.
  void writeAll(const std::vector<GraphOperation>& operations, const std::string& version);
  void advanceNextHandle(const std::vector<GraphOperation>& operations, const std::string& version);
  std::optional<LoggedTransaction> loggedTransaction(std::string_view query, const VersionID& version);
  std::optional<LoggedHead> loggedHead(std::string_view query, const VersionID& version);

  /// The versions query itself.
  std::vector<Version> queryVersions();
  /// The same list, counting the nodes only of versions whose log moved since they were counted.
  std::vector<Version> countedVersions();

  /// A versions list with the data version and change count it was read at.
  struct KeptVersions {
    std::int64_t dataVersion;
    std::int64_t totalChanges;
    std::vector<Version> versions;
  };

  Database db_;
  int readingDepth_ = 0;  // open reading() calls
  std::optional<KeptVersions> keptVersions_;
  /// Where a version's log stood: its newest applied step and its newest step (0 for none).
  struct LogPosition {
    std::int64_t latestApplied = 0;
    std::int64_t newest = 0;
  };
  /// A version's node count with where its log and its change stamp stood when counted.
  struct NodeCount {
    LogPosition position;
    std::int64_t count = 0;
    std::optional<std::int64_t> stamp;  // absent where the file keeps none
  };
  /// The count at `current`'s position and stamp from one taken earlier: the same while the stamp
  /// stayed, else moved by the steps between; absent when the log no longer holds them or the
  /// version changed without a step.
  std::optional<std::int64_t> followedNodeCount(const VersionID& version, const NodeCount& known,
                                                const NodeCount& current);
  std::unordered_map<VersionID, NodeCount, TableHash, TableEqual> nodeCounts_;
  std::int64_t countedSchema_ = -1;
  bool stampsCounted_ = false;  // the file kept change stamps at countedSchema_
};

}  // namespace quillmere
