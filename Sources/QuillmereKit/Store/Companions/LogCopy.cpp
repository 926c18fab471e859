// Copying a log into its file, whole or not at all (see LogCopy.hpp).
#include "Store/Companions/LogCopy.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include "Platform/Files.hpp"
#include "Store/Companions/Companions.hpp"
#include "Store/Companions/OpenFiles.hpp"
#include "Store/Companions/OwnCommits.hpp"
#include "Store/Companions/SharedIndex.hpp"

namespace quillmere {

namespace {

// The index's locks as SQLite numbers them: the readers' slots from the first one, which stands
// for whoever reads the database file alone and which a checkpoint holds while it copies.
constexpr int firstReaderSlot = 3;
constexpr int readerSlots = 5;

/// While it lives, a checkpoint through `handle` copies a page only when it could take every
/// reader's slot it asked for (`copyNothing`: never). SQLite looks at the readers' slots against the
/// log as it read it, then takes the first reader's slot before it syncs the log and copies its
/// first page: refused there, it copies nothing and counts the frames it did not copy. So the lock
/// method of this connection's database file is SQLite's own but for that answer, and is put back
/// afterwards (a connection is used by one thread at a time; no other connection shares the file
/// object).
class CopyGate {
 public:
  CopyGate(sqlite3* handle, bool copyNothing) : copyNothing_(copyNothing) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
        file->pMethods == nullptr || file->pMethods->iVersion < 2 || file->pMethods->xShmLock == nullptr)
      return;
    gated_.methods = *file->pMethods;
    gated_.methods.xShmLock = &lock;
    gated_.original = file->pMethods;
    gated_.gate = this;
    file_ = file;
    file_->pMethods = &gated_.methods;
  }
  ~CopyGate() {
    if (file_ != nullptr) file_->pMethods = gated_.original;
  }
  CopyGate(const CopyGate&) = delete;
  CopyGate& operator=(const CopyGate&) = delete;

 private:
  // The file's methods point at the first member: the rest is found from them.
  struct Gated {
    sqlite3_io_methods methods;
    const sqlite3_io_methods* original;
    CopyGate* gate;
  };

  static int lock(sqlite3_file* file, int offset, int count, int flags) {
    const Gated& gated = *reinterpret_cast<const Gated*>(file->pMethods);
    CopyGate& gate = *gated.gate;
    const bool exclusive = count == 1 && flags == (SQLITE_SHM_LOCK | SQLITE_SHM_EXCLUSIVE);
    if (exclusive && offset == firstReaderSlot && (gate.copyNothing_ || gate.readerHeld_)) return SQLITE_BUSY;
    const int result = gated.original->xShmLock(file, offset, count, flags);
    // A reader holds a snapshot older than the log: the copy would stop at it.
    if (exclusive && result == SQLITE_BUSY && offset > firstReaderSlot && offset < firstReaderSlot + readerSlots)
      gate.readerHeld_ = true;
    return result;
  }

  bool copyNothing_;
  bool readerHeld_ = false;
  sqlite3_file* file_ = nullptr;
  Gated gated_{};
};

/// Empties a log that is in the file already: TRUNCATE, under the writer's lock for as long as it
/// takes to look at the log and the readers and to start the log over, copying nothing. A frame not
/// yet copied (committed since the copy), a reader or a writer leave the log as it is (SQLITE_BUSY).
int emptyCopiedLog(sqlite3* handle, int* logFrames) {
  const CopyGate gate(handle, true);
  int copiedFrames = 0;
  return sqlite3_wal_checkpoint_v2(handle, "main", SQLITE_CHECKPOINT_TRUNCATE, logFrames, &copiedFrames);
}

/// A step tests run on the keeper's thread at one point of its work; nothing when unset.
class KeeperHook {
 public:
  void set(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    set_.store(static_cast<bool>(hook));
    hook_ = std::move(hook);
  }
  void run() {
    if (!set_.load()) return;
    std::lock_guard lock(mutex_);
    if (hook_) hook_();
  }

 private:
  std::mutex mutex_;
  std::function<void()> hook_;
  std::atomic<bool> set_{false};
};

KeeperHook beforeCheckpoint;
KeeperHook afterCheckpoint;

}  // namespace

void setBeforeKeeperCheckpointForTesting(std::function<void()> hook) { beforeCheckpoint.set(std::move(hook)); }

void setAfterKeeperCheckpointForTesting(std::function<void()> hook) { afterCheckpoint.set(std::move(hook)); }

int copyLogWhole(sqlite3* handle, int* logFrames, int* copiedFrames) {
  const CopyGate gate(handle, false);
  return sqlite3_wal_checkpoint_v2(handle, "main", SQLITE_CHECKPOINT_PASSIVE, logFrames, copiedFrames);
}

bool checkpointAndTruncate(sqlite3* handle, bool& copiedAll, const std::function<bool()>& stillShared) {
  // SQLite asks for the writer's lock and the readers' slots through the busy handler: none is
  // waited for here.
  sqlite3_busy_handler(handle, nullptr, nullptr);
  copiedAll = false;
  // A commit between the copy and the emptying leaves frames to copy: copied in turn, a few times.
  for (int round = 0; round < 3; ++round) {
    // Nothing is copied that would leave the file torn: the log is copied whole, later.
    if (readerHoldsOlderSnapshot(handle)) return false;
    int logFrames = 0;
    int copiedFrames = 0;
    const int copied = copyLogWhole(handle, &logFrames, &copiedFrames);
    // A file not in WAL mode reports -1 frames: it has no log to empty.
    if (copied == SQLITE_OK && logFrames < 0) return true;
    if (copied != SQLITE_OK || copiedFrames != logFrames) return false;
    // Counted only while the log is still the one at the path: a program leaving a log that went
    // from the path marks its index copied without writing a byte of the file, and a copy then
    // finds nothing left to copy.
    if (!stillShared()) return false;
    copiedAll = true;
    const int emptied = emptyCopiedLog(handle, &logFrames);
    if (emptied == SQLITE_OK && logFrames <= 0) return true;
    if ((emptied & 255) != SQLITE_BUSY) return false;
  }
  return false;
}

bool LogResetWork::attempt() noexcept {
  std::lock_guard lock(mutex);
  if (handle == nullptr) return true;
  const std::int64_t target = wanted.load();
  if (marks->emptiedThrough.load() >= target && !leftFrames.load()) return true;
  const CopyLock copying(file, url, true, CopyLock::waitToCopy);
  if (copying.keptWaiting()) return false;
  // Renamed or moved since (git mv): the -wal and -shm that count are those beside the file where
  // it stands now, which its owner brings along, or a clean there deleted meanwhile.
  const bool atItsPath = fileIdentity(url) == file;
  const std::optional<std::filesystem::path> movedTo =
      atItsPath ? std::nullopt : pathOfOpenFile(file.device, file.inode);
  const std::filesystem::path beside = movedTo ? resolvedPath(*movedTo) : base;
  // At no name any more (another file renamed over it, or deleted) and its log gone from the path
  // too (a clean took it): nothing copied into it reaches anyone, and emptying the log would take
  // commits that are nowhere else. The owner judges the log and tells.
  if (!atItsPath && !movedTo && !companionsAre(base, wal, index)) {
    leftFrames.store(false);
    return true;
  }
  // The file at a path with other -wal or -shm beside it: the log there may be another program's
  // by now. The owner follows them and asks again.
  if ((atItsPath || movedTo) && !companionsAre(beside, wal, index)) {
    // Frames others left went with the log this connection reads, or are the new log's.
    leftFrames.store(false);
    return marks->emptiedThrough.load() >= target;
  }
  // Other bytes copied into the file in place: nothing of the old file's log goes into them. The
  // owner finds its file replaced. So with a folder's backup written back in place, its -wal and
  // -shm too (the index then changed, but the file's time went back): the index written back shows
  // a log emptied, which this connection's commits never left for the file.
  const auto copiedOver = [&] {
    return witness && (modifiedBackSince(url, file, *witness) || writtenOutside(handle, url, file, *witness));
  };
  if (copiedOver()) return true;
  bool copiedAll = false;
  beforeCheckpoint.run();
  // Looked at again as late as can be: a copy landing since the look above would take the old
  // file's frames over its own pages.
  if (copiedOver()) return true;
  // The owner's commits counted by now are in the log the copy below reads: counted as copied and
  // emptied with it, not only those asked for when this attempt began.
  const std::int64_t counted = std::max(target, wanted.load());
  const bool emptied = checkpointAndTruncate(handle, copiedAll, [&] {
    const bool shared = fileIdentity(url) == file ? companionsAre(base, wal, index)
                                                  : !movedTo || companionsAre(beside, wal, index);
    // Counted before the log is emptied: an owner that finds it empty then finds its commits copied,
    // never taken for gone with a copy written over the file meanwhile.
    if (shared) marks->copied(counted);
    return shared;
  });
  if (copiedAll) leftFrames.store(false);
  afterCheckpoint.run();
  if (std::optional<ContentWitness> now = takeWitness(handle, url, file)) {
    witness = now;
    std::lock_guard afterLock(afterMutex);
    after = now;
  }
  if (!emptied) return marks->emptiedThrough.load() >= target && !leftFrames.load();
  marks->emptied(counted);
  return marks->emptiedThrough.load() >= wanted.load() && !leftFrames.load();
}

void LogResetWork::close() noexcept {
  std::lock_guard lock(mutex);
  if (handle == nullptr) return;
  sqlite3_close_v2(std::exchange(handle, nullptr));
  removeConnection(file);
}

}  // namespace quillmere
