// What becomes of a connection's own commits when the -wal holding them leaves the path (deleted by
// a clean, or replaced) while a reader kept them there: nobody else will ever read that log, and
// nothing of it is copied into the file (its pages may be older than what others committed since).
// The rows they changed are recorded while the log may hold them (OwnChanges); once the log went,
// that record waits for the one decision: made again in the file at the path, where every row is
// still as they found it (or holds them already), or dropped, and the owner told, once.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Store/Companions/OwnChanges.hpp"
#include "Store/SQLiteError.hpp"

struct sqlite3;

namespace quillmere {

/// A connection's commits as its commit hook counts them, and how many are known to have left the
/// log or to be in the database file. Shared with the log keeper's thread.
struct CommitMarks {
  bool wrote = false;
  // Whether the connection records its row changes, and whether a commit since the log was last
  // known empty went unrecorded (both on the connection's own thread).
  bool recording = false;
  bool unrecorded = false;
  // Commits made through the connection (counted by its commit hook on its own thread), and how
  // many of them are known to have left the log.
  std::int64_t commits = 0;
  std::atomic<std::int64_t> emptiedThrough{0};
  // How many are known to be in the database file: copied there by a checkpoint that could not
  // empty the log (a reader still read it), or emptied from it.
  std::atomic<std::int64_t> copiedThrough{0};

  static void raise(std::atomic<std::int64_t>& mark, std::int64_t through) {
    std::int64_t known = mark.load();
    while (known < through && !mark.compare_exchange_weak(known, through)) {
    }
  }
  void emptied(std::int64_t through) {
    raise(emptiedThrough, through);
    raise(copiedThrough, through);
  }
  void copied(std::int64_t through) { raise(copiedThrough, through); }
  /// Whether the log may hold commits of the connection (some perhaps not yet in the file).
  bool logMayHoldCommits() const { return commits > emptiedThrough.load(); }
};

/// One connection's record of its own changes, and the changes waiting for the decision once the
/// log holding them went. Used on the connection's thread.
class OwnCommits {
 public:
  // MARK: The record

  /// Records `handle`'s row changes from now on (forgetting what was recorded before); `schema` is
  /// the file's schema version now.
  void startRecording(sqlite3* handle, CommitMarks& marks, std::int64_t schema);
  /// Stops recording and forgets the record.
  void stopRecording(CommitMarks* marks) noexcept;
  /// Stops recording while the connection opens its path again, the log holding the commits
  /// recorded still there: startRecording() on the new connection goes on with the record.
  void detachRecording(CommitMarks& marks) noexcept;
  bool recordDetached() const { return detached_; }
  /// The record, for the transaction to take its changes into; null when none was ever started.
  OwnChanges* record() const { return record_.get(); }

  // MARK: Leaving a log

  /// The log holding commits of the connection left the path: what the record holds of them waits
  /// for the decision. `writtenOutside`: the file was written since where the old index cannot see
  /// it (true: copied into in place; then nothing is made again, and they are lost), or cannot be
  /// told (nothing: they are kept only where the file holds them already). `schema` gives the
  /// file's schema version now. Recording stops either way.
  void takeAway(const std::optional<bool>& writtenOutside, CommitMarks& marks,
                const std::function<std::int64_t()>& schema);

  /// The numbers the log taken away had handed out (its other programs' commits included): kept
  /// in the file along with the changes made again.
  void noteHandedOut(const std::optional<HandedOut>& numbers);
  /// The log taken away, by its first mark's own field (empty: not known): made again, the file
  /// records it, so that another program whose commits the same log held can tell the file written
  /// since through the companions at the path from a copy written over it.
  void noteLeftLog(const std::string& ownLog) {
    if (waiting()) leftLog_ = ownLog;
  }

  /// The commits taken away went with bytes another copy wrote over the file in place: the words
  /// name the copy.
  void noteCopiedOver() noexcept { copiedOver_ = true; }

  // MARK: The decision

  /// Whether changes wait for the decision.
  bool waiting() const { return changes_.has_value() || lost_; }
  /// Whether they are known lost already (no record of them, or the file was copied into).
  bool lost() const { return lost_; }
  /// Applies the waiting changes through `handle`, inside the immediate transaction the caller
  /// holds (it commits only on `applied`). `schema` is the file's schema version now. Throws
  /// SQLiteError for a failure of the file itself.
  Reapplied reapply(sqlite3* handle, std::int64_t schema) const;
  /// The error that tells the waiting changes dropped, naming their nodes when the record of them
  /// is whole.
  CommitsDroppedError droppedError(const std::filesystem::path& file) const;
  /// Forgets the waiting changes (decided on, or the connection ends).
  void forget() noexcept;
  /// Counts a decision to drop them, told to the owner with a CommitsDroppedError.
  void countDrop() noexcept { ++dropsDecided_; }
  /// Takes back the last count: the file was found to hold the commits after all.
  void uncountDrop() noexcept {
    if (dropsDecided_ > 0) --dropsDecided_;
  }
  std::uint64_t dropsDecided() const { return dropsDecided_; }

 private:
  void noteNodes(const std::string* changes);

  std::unique_ptr<OwnChanges> record_;
  // The schema version when recording started: a schema change is no row.
  std::int64_t schemaAtRecording_ = 0;
  // The changes waiting for the decision, and the schema version the file must have for them to be
  // made again (0: any).
  std::optional<std::string> changes_;
  std::int64_t schemaWanted_ = 0;
  std::optional<HandedOut> handedOut_;
  std::string leftLog_;
  bool lost_ = false;
  // Lost because the file was copied into in place: the words name the copy.
  bool copiedOver_ = false;
  // Taken away from a file written since where the old index could not see it, or could not tell.
  bool writtenOutside_ = false;
  // The nodes the waiting changes added or changed; nothing when not all are known.
  std::optional<std::set<std::string>> nodes_ = std::set<std::string>();
  // The file was written since by somebody the old index cannot tell: they go only where it holds
  // them already.
  bool unsure_ = false;
  // The record was detached from a connection that closed to open its path again.
  bool detached_ = false;
  std::uint64_t dropsDecided_ = 0;
};

}  // namespace quillmere
