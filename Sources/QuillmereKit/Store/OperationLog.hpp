// The operation log's record of one committed transaction, as the project store reads it back for
// undo and redo. The log itself (commit, undo, redo, seeding, the handle counter) is a part of
// ProjectStore; its statements live in OperationLog.cpp.
#pragma once

#include <cstdint>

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

}  // namespace quillmere
