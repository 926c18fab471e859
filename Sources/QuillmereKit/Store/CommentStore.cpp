// The comments database: opening with its schema (and the upgrade of tables made before comments
// could sit on a canvas point), the comment lifecycle statements and the row reader they share.
#include "Store/CommentStore.hpp"

#include <algorithm>

#include "Model/Graph.hpp"
#include "Platform/Files.hpp"
#include "Platform/Folders.hpp"
#include "Store/ProjectError.hpp"

namespace quillmere {

namespace fs = std::filesystem;

namespace {

// Runs at each open, so every statement has to be harmless on a database that already has its
// table. IF NOT EXISTS leaves an older table exactly as it is, which is why a column added here
// also needs an upgrade step like addPositionColumns. WAL mode stays recorded in the file, while
// synchronous holds for this connection only.
constexpr std::string_view schema =
    "PRAGMA journal_mode = WAL;\n"
    "PRAGMA synchronous = NORMAL;\n"
    "CREATE TABLE IF NOT EXISTS comments (\n"
    "    id          TEXT PRIMARY KEY,\n"
    "    project_id  TEXT NOT NULL,\n"
    "    version_id  TEXT NOT NULL,\n"
    "    node_id     TEXT,\n"
    "    node_handle INTEGER,\n"
    "    node_title  TEXT NOT NULL DEFAULT '',\n"
    "    body        TEXT NOT NULL,\n"
    "    created_at  REAL NOT NULL,\n"
    "    posted_at   REAL,\n"
    "    read_at     REAL,\n"
    "    read_by     TEXT,\n"
    "    x           REAL,\n"
    "    y           REAL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS comments_by_project ON comments(project_id, posted_at);";

// Both queries share one column list, in the order commentFrom reads it.
constexpr std::string_view waitingSQL =
    "SELECT id, project_id, version_id, node_id, node_handle, node_title, body, created_at,\n"
    "       posted_at, read_at, read_by, x, y FROM comments"
    " WHERE project_id = ? AND posted_at IS NOT NULL AND read_at IS NULL "
    "ORDER BY created_at";
// The second parameter is the includePosted flag: true makes the bracket hold for every row, false
// leaves the test for a missing posting time.
constexpr std::string_view listingSQL =
    "SELECT id, project_id, version_id, node_id, node_handle, node_title, body, created_at,\n"
    "       posted_at, read_at, read_by, x, y FROM comments"
    " WHERE project_id = ? AND (? OR posted_at IS NULL) ORDER BY created_at DESC";

// Keeps NULL apart from a time of zero, because Comment::status goes by whether a time is present,
// not by its value.
std::optional<Date> optionalDate(const Row& row, int column) {
  if (row.isNull(column)) return std::nullopt;
  return Date{row.real(column)};
}

Comment commentFrom(const Row& row) {
  // The version is read first: a row without a valid one is damaged whatever else it holds.
  auto version = VersionID::fromString(row.text(2));
  // The exception ends the whole query, so one damaged row makes waiting or comments fail for its
  // project instead of being silently left out.
  if (!version) throw ProjectError::corrupt("bad comment row");

  Comment comment;
  comment.versionID = *version;
  comment.id = row.text(0);
  comment.projectID = row.text(1);
  if (!row.isNull(3)) comment.nodeID = NodeID::fromString(row.text(3));
  if (!row.isNull(4)) {
    std::int64_t handle = row.integer(4);
    // The smallest handle accepted is 1; a stored 0 or -3 is reported as damage before a
    // NodeHandle is made from it.
    if (handle < 1) throw ProjectError::corrupt("bad comment row");
    comment.nodeHandle = NodeHandle(handle);
  }
  comment.nodeTitle = row.text(5);
  comment.body = row.text(6);
  comment.createdAt = Date{row.real(7)};
  comment.postedAt = optionalDate(row, 8);
  comment.readAt = optionalDate(row, 9);
  if (!row.isNull(10)) comment.readBy = row.text(10);
  // A point needs both halves. Rows from before the upgrade hold NULL in both columns and so come
  // back without a position.
  if (!row.isNull(11) && !row.isNull(12)) comment.position = Point{row.real(11), row.real(12)};
  return comment;
}

std::vector<std::string> commentColumns(Database& db) {
  // Each row of table_info describes one column of the table; field 1 is its name, field 0 its
  // index.
  return db.query("PRAGMA table_info(comments)", [](const Row& row) { return row.text(1); });
}

bool hasPositionColumns(const std::vector<std::string>& columns) {
  auto has = [&](std::string_view name) { return std::find(columns.begin(), columns.end(), name) != columns.end(); };
  return has("x") && has("y");
}

// Tables made before comments could sit on a canvas point lack x and y. Each ALTER may fail on
// its own (the column is there already), so a table with only one of them gains the other.
void addPositionColumns(Database& db) {
  // A table that is already complete leaves here, so an ordinary open alters nothing.
  if (hasPositionColumns(commentColumns(db))) return;
  for (std::string_view column : {"x", "y"}) {
    try {
      // A column name cannot be a bound parameter, so it is joined into the text; it comes only
      // from the two literals above. Existing rows get NULL in the new column.
      db.execute("ALTER TABLE comments ADD COLUMN " + std::string(column) + " REAL");
    } catch (const SQLiteError&) {
      // Checked below, by reading the columns again.
    }
  }
  // The result decides, not the errors: if another process added the column first, the ALTER fails
  // but the column is found here, while a failure that left it missing is reported.
  if (!hasPositionColumns(commentColumns(db))) throw ProjectError::corrupt("comments table has no x, y");
}


}  // namespace

// MARK: - Comment

Comment::Status Comment::status() const {
  if (readAt) return Status::read;
  if (!postedAt) return Status::draft;
  return Status::posted;
}

std::string_view Comment::rawValue(Status status) {
  switch (status) {
    case Status::draft:
      return "draft";
    case Status::posted:
      return "posted";
    case Status::read:
      return "read";
  }
  return "draft";
}

std::optional<Comment::Status> Comment::statusFromRawValue(std::string_view text) {
  // Compares with rawValue's own texts, so both directions agree. The match is exact ("Draft"
  // gives nothing), and a new status must be added to this list as well.
  for (Status status : {Status::draft, Status::posted, Status::read}) {
    if (rawValue(status) == text) return status;
  }
  return std::nullopt;
}

// MARK: - Opening

fs::path CommentStore::directory() {
  if (auto folder = Folders::applicationData()) return *folder;
  return standardizedPath(".local/share/Quillmere");  // no home folder at all: below the current folder
}

bool CommentStore::exists(const fs::path& folder) {
  std::error_code error;
  // With the error code overload, a path that cannot be examined counts as absent instead of
  // throwing.
  return fs::exists(folder / fileName, error);
}

CommentStore CommentStore::open(const fs::path& folder) {
  // SQLite creates a missing database file but not a missing folder, so this comes first.
  fs::create_directories(folder);
  Database db(folder / fileName, true);
  db.execute(schema);
  // Must follow the schema: on a new file there would be no table yet to inspect or alter.
  addPositionColumns(db);
  return CommentStore(std::move(db));
}

// MARK: - Lifecycle

Comment CommentStore::add(const std::string& project, const VersionID& version, const Node* node,
                          const std::string& body, std::optional<Point> at, Date now) {
  Comment comment;
  comment.id = UUID::random().string();
  comment.projectID = project;
  comment.versionID = version;
  if (node != nullptr) {
    comment.nodeID = node->id;
    comment.nodeHandle = node->handle;
    comment.nodeTitle = node->label;
  } else {
    comment.position = at;  // a comment about a node never stores a point
  }
  comment.body = body;
  comment.createdAt = now;

  // Values left empty here become NULL columns, which commentFrom reads back as absent; a handle
  // stored as 0 instead would be rejected there.
  std::optional<std::string> nodeID;
  std::optional<std::int64_t> handle;
  if (comment.nodeID) nodeID = comment.nodeID->string();
  if (comment.nodeHandle) handle = comment.nodeHandle->number;
  std::optional<double> x, y;
  if (comment.position) {
    x = comment.position->x;
    y = comment.position->y;
  }
  // The posting and reading columns are left out and so stay NULL, which is what makes the new row
  // a draft.
  db_.run(
      "INSERT INTO comments (id, project_id, version_id, node_id, node_handle, node_title, body, created_at, x, y)\n"
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {comment.id, project, version.string(), nodeID, handle, comment.nodeTitle, body, now, x, y});
  return comment;
}

void CommentStore::edit(const std::string& id, const std::string& body) {
  // The draft test is part of the UPDATE itself, so a comment that another process posts just
  // before is not rewritten.
  db_.run("UPDATE comments SET body = ? WHERE id = ? AND posted_at IS NULL", {body, id});
}

void CommentStore::remove(const std::string& id) {
  db_.run("DELETE FROM comments WHERE id = ? AND posted_at IS NULL", {id});
}

void CommentStore::post(const std::vector<std::string>& ids, Date now) {
  db_.transaction([&] {
    for (const std::string& id : ids) {
      // An id listed twice is harmless: the second UPDATE no longer finds a missing posting time.
      db_.run("UPDATE comments SET posted_at = ? WHERE id = ? AND posted_at IS NULL", {now, id});
    }
  });
}

void CommentStore::postAll(const std::string& project, Date now) {
  db_.run("UPDATE comments SET posted_at = ? WHERE project_id = ? AND posted_at IS NULL", {now, project});
}

void CommentStore::markRead(const std::vector<std::string>& ids, const std::optional<std::string>& reader, Date now) {
  db_.transaction([&] {
    for (const std::string& id : ids) {
      // When two servers mark the same comment, the later UPDATE matches no row. An absent reader
      // leaves read_by NULL.
      db_.run("UPDATE comments SET read_at = ?, read_by = ? WHERE id = ? AND read_at IS NULL", {now, reader, id});
    }
  });
}

std::vector<Comment> CommentStore::waiting(const std::string& project) {
  // Fetching changes nothing: the same comments are returned again until markRead is called with
  // their ids.
  return db_.query(waitingSQL, {project}, commentFrom);
}

std::vector<Comment> CommentStore::comments(const std::string& project, bool includePosted) {
  return db_.query(listingSQL, {project, includePosted}, commentFrom);
}

std::int64_t CommentStore::purgeExpired(Date now) {
  // With now at 10,000,000 the limit is 10,000,000 - 7,776,000 = 2,224,000: a comment read at
  // 2,223,999 goes, one read at exactly 2,224,000 stays.
  return db_.run("DELETE FROM comments WHERE read_at IS NOT NULL AND read_at < ?", {now.adding(-retention)});
}

std::int64_t CommentStore::dataVersion() {
  // The number means something only against an earlier one from this same connection, and this
  // connection's own commits do not change it.
  return db_.dataVersion();
}

void CommentStore::close() {
  db_.close();
}

}  // namespace quillmere
