// The rows one connection changed since its commits were last all in the database file, recorded
// as SQLite's sessions record them (each row's values before and after). When the -wal holding
// those commits is deleted from the path while a reader keeps it, nobody else will ever read it:
// the record is what the connection applies to the file at the path again, row by row through a
// connection that shares the log every other program uses, and only where each row is still as
// the connection found it. Copying the old log's pages instead would write pages older than what
// others committed since.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_session;
struct sqlite3_changegroup;

namespace quillmere {

/// The record of one connection's row changes. Used on the connection's thread.
class OwnChanges {
 public:
  OwnChanges() = default;
  ~OwnChanges() { stop(); }
  OwnChanges(const OwnChanges&) = delete;
  OwnChanges& operator=(const OwnChanges&) = delete;

  /// Records `handle`'s changes from now on, forgetting what was recorded before; after detach(),
  /// after what the record holds. False when the record could not be started or gone on with (then
  /// nothing is recorded, and a detached record is forgotten).
  bool start(sqlite3* handle) noexcept;
  /// Stops recording and forgets the record.
  void stop() noexcept;
  /// Stops recording while keeping the record: its connection closes to open the path again, and
  /// the log still holds the commits recorded. start() on the new connection records after them.
  void detach() noexcept;
  bool recording() const { return session_ != nullptr; }
  /// Off, what the connection changes is left out of the record until it is on again: rows the
  /// connection keeps for itself, which are never made again.
  void setRecording(bool on) noexcept;
  /// Takes the changes of the transaction about to commit, while it still sees its own rows: read
  /// later, through an index another program may have marked as copied by then, the rows could be
  /// the file's older ones. Called under the write lock, right before "COMMIT".
  void capture() noexcept;
  /// The "COMMIT" after capture() succeeded (true) or failed (false: its changes never happened).
  void captured(bool committed) noexcept;
  /// At "BEGIN": what statements committed on their own since the last capture changed is kept, so
  /// that the transaction's changes alone are what capture() or rolledBack() takes.
  void beginning() noexcept;
  /// The transaction rolled back: its changes never happened and leave the record.
  void rolledBack() noexcept;
  /// Appends the record to `changeset` (changes made later come after those already in it) and
  /// stops recording. False when the record could not be taken: then what it held is lost.
  bool takeInto(std::string& changeset) noexcept;
  /// The bytes of changes the record holds in memory (what it set aside in its file left out).
  std::size_t heldInMemory() const noexcept;

 private:
  bool restartSession() noexcept;

  /// Merges the changesets set aside in the file, then those held in `taken_`, into `committed_`.
  /// False when that failed.
  bool merge() noexcept;
  /// Moves the changesets held in `taken_` to the end of the file. False when they could not all
  /// be written there (then they stay held, and nothing more is set aside).
  bool setAside() noexcept;

  /// A changeset as SQLite made it.
  struct Changeset {
    std::unique_ptr<void, void (*)(void*)> bytes{nullptr, nullptr};
    int size = 0;
  };

  sqlite3* handle_ = nullptr;
  sqlite3_session* session_ = nullptr;
  // The committed transactions' changes, each taken before its commit: merged, and the latest
  // ones still as taken, in order (merged only when the record is taken or grows large: a whole
  // canvas's changes cost more to merge, or even to copy, than to take).
  sqlite3_changegroup* committed_ = nullptr;
  std::vector<Changeset> taken_;
  std::size_t takenSize_ = 0;
  // Changesets set aside, in order, between those merged and those taken: a reader can keep the
  // log from being emptied for hours, and the record of every row written meanwhile (about a
  // kilobyte a node) would stay in memory. An unnamed temporary file, gone with the record.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> setAside_{nullptr, std::fclose};
  std::vector<int> setAsideSizes_;
  bool setAsideRefused_ = false;
  // The changes of the transaction about to commit.
  Changeset pending_;
  bool failed_ = false;
  bool detached_ = false;
};

/// What became of recorded changes applied again.
enum class Reapplied {
  applied,     // every row was still as the connection found it, and now holds its changes
  inFile,      // every row already held the changes (another program copied them into the file)
  overwrites,  // a row was changed by somebody else meanwhile, or the changes break a constraint:
               // nothing was written
};

/// Applies `changeset` through `handle`, inside the immediate transaction the caller holds (it
/// commits or rolls back). Decides from the rows themselves: when no row misses the changes (each
/// holds the values after them, or was changed again since), they are in the file; otherwise every
/// row must hold either the values before them or those after, and any other row, or a constraint
/// the changes would break, gives overwrites and leaves the rows as they were. Throws SQLiteError
/// for a failure of the file itself (full, read-only, an I/O error).
Reapplied reapplyOwnChanges(sqlite3* handle, const std::string& changeset);

/// The numbers a log's commits handed out, read through a connection that sees that log: each
/// version's handle counter and the undo log's last step. Kept in the file with a connection's
/// commits made again, they keep whatever is committed next from taking a number that commits of
/// another program, still to be made again from the same log, hold (that program's node and step).
struct HandedOut {
  std::vector<std::pair<std::string, std::int64_t>> nextHandles;
  std::int64_t lastStep = 0;
};
/// Reads them through `handle`; nothing when they cannot be read.
std::optional<HandedOut> handedOut(sqlite3* handle) noexcept;
/// Raises the file's counters to `numbers` where they stand lower, inside the caller's transaction.
/// Throws SQLiteError.
void keepHandedOut(sqlite3* handle, const HandedOut& numbers);

/// The primary keys, as text, of the rows of `table` that `changeset` inserts or updates.
std::set<std::string> rowsAddedOrChanged(const std::string& changeset, const std::string& table);

}  // namespace quillmere
