// The operation log's record of one committed transaction, as the project store reads it back for
// undo and redo. The log itself (commit, undo, redo, seeding, the handle counter) is a part of
// ProjectStore; its statements live in OperationLog.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "Operations/Transaction.hpp"

namespace quillmere {

/// A transaction read back from the project file's log, with the sequence number that orders it
/// among every commit of the file (never reused, even after the row is dropped).
struct LoggedTransaction {
  std::int64_t seq = 0;
  Transaction transaction;

  /// Equal seq, label, origin and operations.
  friend bool operator==(const LoggedTransaction& a, const LoggedTransaction& b) {
    return a.seq == b.seq && a.transaction == b.transaction;
  }
};

/// What tells one logged transaction apart without reading its operations: its sequence number,
/// label, origin and commit time. A session that holds the operations it wrote or decoded last
/// uses them again only for the very same row (a file replaced by another copy of the project can
/// bear the number again, with another commit time).
struct LoggedHead {
  std::int64_t seq = 0;
  std::string label;
  ChangeOrigin origin = ChangeOrigin::user;
  double committedAt = 0;

  friend bool operator==(const LoggedHead&, const LoggedHead&) = default;
};

/// Where one logged transaction stands, as a session following the log from outside sees it: its
/// sequence number, whether it is undone, and when it was committed (which tells two transactions
/// with one number apart, in a file replaced by another copy of the project).
struct LogEntry {
  std::int64_t seq = 0;
  bool undone = false;
  double committedAt = 0;

  friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

}  // namespace quillmere
