// Copying a write-ahead log into its database file: whole or not at all, and on the log keeper's
// thread so that the thread that committed never waits for the copying, its syncs or a reader.
// Cut short at a reader's snapshot, a copy skips every page written again after it and leaves the
// file readable only together with the log, which a clean may delete: so nothing is copied while a
// reader holds an older snapshot, and the log is copied whole another time. The copy takes no
// writer's lock: a writer of any program commits while it runs (past the frames it copies), and
// none is ever refused busy because a log is being copied. The writer's lock is taken only to empty
// a log already copied whole, which copies nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/Files.hpp"
#include "Store/Companions/DiskWitness.hpp"
#include "Store/LogKeeper.hpp"

struct sqlite3;

namespace quillmere {

struct CommitMarks;

/// Copies the whole log into the file, or nothing: SQLite's passive checkpoint, which takes no
/// writer's lock, let through to its first page only when it could take every reader's slot it
/// had to (a reader holding a snapshot older than the log keeps it from copying at all). It judges
/// the readers against the log as it read it, so a commit meanwhile leaves it whole: that commit's
/// frames come after the ones it copies. Waits for nobody. SQLite's result code; `logFrames` and
/// `copiedFrames` as sqlite3_wal_checkpoint_v2 counts them (all copied: equal).
int copyLogWhole(sqlite3* handle, int* logFrames, int* copiedFrames);

/// Copies the log into the file and empties it, each all or nothing (copyLogWhole; emptying takes
/// the writer's lock briefly and copies nothing, so a commit after the copy leaves the log as it is
/// until the next try), on a connection that waits for no lock. True when the log is empty;
/// `copiedAll` tells whether every frame it held is in the file (a reader may keep the log from
/// being emptied once everything is copied). `stillShared`, asked after the copying (which syncs
/// the file, and takes a while): whether the log is still the one every program reads; one emptied
/// under an index replaced meanwhile would be cut short under the programs that index it afresh,
/// and one that went from the path may have been marked copied by a program leaving it, so a copy
/// that found nothing left to copy tells nothing of the file.
bool checkpointAndTruncate(sqlite3* handle, bool& copiedAll, const std::function<bool()>& stillShared);

/// For tests: run on the keeper's thread right before each of its checkpoints, after it found its
/// own -wal and -shm at the path (a clean can land there). Empty: nothing is run.
void setBeforeKeeperCheckpointForTesting(std::function<void()> hook);

/// For tests: run on the keeper's thread right after each of its checkpoints, before it looks at
/// the file the checkpoint left (a copy written in place can land there). Empty: nothing is run.
void setAfterKeeperCheckpointForTesting(std::function<void()> hook);

/// A second connection to a file, through the same -wal and -shm as its owner's, that empties the
/// log on a keeper's thread. Its owner opens and closes it on its own thread, under the mutex that
/// every attempt holds.
struct LogResetWork : LogKeeper::Work {
  std::mutex mutex;
  sqlite3* handle = nullptr;
  std::filesystem::path url;
  std::filesystem::path base;
  FileIdentity file;
  FileIdentity wal;
  FileIdentity index;
  std::optional<ContentWitness> witness;
  // The file and the index right after this connection's last checkpoint, for the owner: a
  // checkpoint it did not see itself is told from an overwrite by it.
  std::mutex afterMutex;
  std::optional<ContentWitness> after;
  std::shared_ptr<CommitMarks> marks;
  // The owner's commits the log is to be emptied of.
  std::atomic<std::int64_t> wanted{0};
  // Frames no program of ours is emptying the log of (a writer killed while a reader kept them in
  // it): wanted in the file, copied whole; the log need not be emptied for them.
  std::atomic<bool> leftFrames{false};

  bool attempt() noexcept override;
  /// Closes the connection (no checkpoint), waiting for an attempt in progress.
  void close() noexcept;
};

}  // namespace quillmere
