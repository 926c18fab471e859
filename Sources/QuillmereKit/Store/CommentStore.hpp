// The comments the user writes to assistants, kept for all projects in one SQLite database,
// "comments.sqlite" in the application's data folder. A row names its project by the project's
// "project_id" meta value, so a project keeps its comments when the file is moved or renamed. A
// comment is a draft (only the user sees it), then posted (waiting for an assistant), then read
// (an assistant fetched it); read comments are purged 90 days after reading. The application and
// every running server open the file at the same time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Model/Identifiers.hpp"
#include "Platform/Geometry.hpp"
#include "Platform/Time.hpp"
#include "Store/Database.hpp"

namespace quillmere {

struct Node;

/// One row of the comments database.
struct Comment {
  /// Derived from the posting and reading times, never stored.
  enum class Status { draft, posted, read };

  /// A lowercased random UUID made when the comment is added.
  std::string id;
  /// The project's "project_id" meta value.
  std::string projectID;
  /// The version the comment was written on.
  VersionID versionID;
  /// The node the comment is about; absent for a comment on the canvas or the version.
  std::optional<NodeID> nodeID;
  std::optional<NodeHandle> nodeHandle;
  /// The node's title when the comment was written; "" when not about a node.
  std::string nodeTitle;
  /// The canvas point of a comment that is not about a node.
  std::optional<Point> position;
  std::string body;
  Date createdAt;
  std::optional<Date> postedAt;
  std::optional<Date> readAt;
  /// The reading assistant's name; absent when unread or the name was not known.
  std::optional<std::string> readBy;

  /// read when readAt is present (even without postedAt); else draft without postedAt; else posted.
  Status status() const;

  /// "draft", "posted", "read".
  static std::string_view rawValue(Status status);
  /// The status of one of those texts; nothing for any other text.
  static std::optional<Status> statusFromRawValue(std::string_view text);

  friend bool operator==(const Comment&, const Comment&) = default;
};

/// The comments database. One owner; closes on close() or destruction.
class CommentStore {
 public:
  /// Read comments older than this (90 days, in seconds) are purged.
  static constexpr double retention = 7'776'000;
  /// The database's file name inside its folder.
  static constexpr char fileName[] = "comments.sqlite";

  /// The application's data folder, <data home>/Quillmere.
  static std::filesystem::path directory();
  /// Whether "comments.sqlite" exists in `folder`; looks only, never creates anything.
  static bool exists(const std::filesystem::path& folder);
  /// Creates `folder` when missing (its failure: std::filesystem::filesystem_error), opens or
  /// creates the database in it (SQLiteError), creates the table and index when missing and adds
  /// the x, y columns to an older table (ProjectError::corrupt "comments table has no x, y" when
  /// they cannot be added).
  static CommentStore open(const std::filesystem::path& folder);

  /// Adds a draft. With a node the comment stores the node's id, handle and title and never a
  /// point (`at` is ignored); without one it stores `at` (which may be absent). The body is kept
  /// as given. Autocommit.
  Comment add(const std::string& project, const VersionID& version, const Node* node, const std::string& body,
              std::optional<Point> at, Date now);
  /// Replaces the body of a draft; a posted, read or unknown id changes nothing, silently.
  void edit(const std::string& id, const std::string& body);
  /// Deletes a draft; a posted, read or unknown id changes nothing, silently.
  void remove(const std::string& id);
  /// Posts the drafts among `ids` at `now`, in one immediate transaction (all or nothing).
  /// Comments already posted keep their first posting time.
  void post(const std::vector<std::string>& ids, Date now);
  /// Posts every draft of the project, of every version, at `now`.
  void postAll(const std::string& project, Date now);
  /// Marks the unread comments among `ids` read by `reader` at `now`, in one immediate
  /// transaction. A comment already read keeps its first reader and time.
  void markRead(const std::vector<std::string>& ids, const std::optional<std::string>& reader, Date now);

  /// The posted, unread comments of the project, oldest written first.
  /// Throws ProjectError::corrupt "bad comment row" when a row is damaged.
  std::vector<Comment> waiting(const std::string& project);
  /// Every comment of the project with `includePosted`, else its drafts only; newest first.
  /// Throws ProjectError::corrupt "bad comment row" when a row is damaged.
  std::vector<Comment> comments(const std::string& project, bool includePosted);
  /// Deletes the comments read more than 90 days before `now`; drafts and unread comments are
  /// never purged. Returns how many rows were deleted.
  std::int64_t purgeExpired(Date now);

  /// "PRAGMA data_version": changes when another connection commits to the file.
  std::int64_t dataVersion();
  /// Closes the connection, reporting a failure; afterwards every call fails with
  /// "database is closed".
  void close();

  /// The connection itself.
  Database& database() { return db_; }

 private:
  explicit CommentStore(Database db) : db_(std::move(db)) {}

  Database db_;
};

}  // namespace quillmere
