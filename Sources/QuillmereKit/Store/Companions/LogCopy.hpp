// Copying a write-ahead log into its database file: whole or not at all, and on the log keeper's
// thread so that the thread that committed never waits for the copying, its syncs or a reader.
// Cut short at a reader's snapshot, a copy skips every page written again after it and leaves the
// file readable only together with the log, which a clean may delete: so nothing is copied while a
// reader holds an older snapshot, and the log is copied whole another time.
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

/// A checkpoint (`mode` FULL or TRUNCATE, which hold the writer's lock while they look at the
/// readers and copy, so that no commit comes between) that copies the whole log or nothing: a
/// reader holding an older snapshot, or a writer, stops it before it writes a page. Waits for
/// nobody; afterwards the connection waits for no lock at all. SQLite's result code.
int checkpointWhole(sqlite3* handle, int mode, int* logFrames, int* copiedFrames);

/// Copies the log into the file and empties it, each all or nothing (checkpointWhole), on a
/// connection that waits for no lock. True when the log is empty; `copiedAll` tells whether every
/// frame it held is in the file (a reader may keep the log from being emptied once everything is
/// copied). `stillShared`, asked again after the copying (which syncs the file, and takes a while):
/// whether the log is still the one every program reads; one emptied under an index replaced
/// meanwhile would be cut short under the programs that index it afresh.
bool checkpointAndTruncate(sqlite3* handle, bool& copiedAll, const std::function<bool()>& stillShared);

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

  bool attempt() noexcept override;
  /// Closes the connection (no checkpoint), waiting for an attempt in progress.
  void close() noexcept;
};

}  // namespace quillmere
