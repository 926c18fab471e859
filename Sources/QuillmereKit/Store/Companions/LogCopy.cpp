// Copying a log into its file, whole or not at all (see LogCopy.hpp).
#include "Store/Companions/LogCopy.hpp"

#include <sqlite3.h>

#include <utility>

#include "Store/Companions/Companions.hpp"
#include "Store/Companions/OpenFiles.hpp"
#include "Store/Companions/OwnCommits.hpp"
#include "Store/Companions/SharedIndex.hpp"

namespace quillmere {

int checkpointWhole(sqlite3* handle, int mode, int* logFrames, int* copiedFrames) {
  // SQLite asks the busy handler before it settles for a part; interrupted, it copies no page.
  sqlite3_busy_handler(
      handle,
      [](void* connection, int) {
        sqlite3_interrupt(static_cast<sqlite3*>(connection));
        return 0;
      },
      handle);
  const int result = sqlite3_wal_checkpoint_v2(handle, "main", mode, logFrames, copiedFrames);
  sqlite3_busy_handler(handle, nullptr, nullptr);
  return result;
}

bool checkpointAndTruncate(sqlite3* handle, bool& copiedAll, const std::function<bool()>& stillShared) {
  int logFrames = 0;
  int copiedFrames = 0;
  // Nothing is copied that would leave the file torn: the log is copied whole, later.
  copiedAll = false;
  if (readerHoldsOlderSnapshot(handle)) return false;
  copiedAll = checkpointWhole(handle, SQLITE_CHECKPOINT_FULL, &logFrames, &copiedFrames) == SQLITE_OK &&
              logFrames >= 0 && copiedFrames == logFrames;
  if (!stillShared()) return false;
  const int result = checkpointWhole(handle, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copiedFrames);
  // A file not in WAL mode reports -1 frames: it has no log to empty.
  return result == SQLITE_OK && logFrames <= 0;
}

bool LogResetWork::attempt() noexcept {
  std::lock_guard lock(mutex);
  if (handle == nullptr) return true;
  const std::int64_t target = wanted.load();
  if (marks->emptiedThrough.load() >= target) return true;
  const CopyLock copying(file, url, true);
  // The file still at its path with other -wal or -shm beside it: the log there may be another
  // program's by now. The owner follows them and asks again.
  if (fileIdentity(url) == file && !companionsAre(base, wal, index)) return false;
  // Other bytes copied into the file in place: nothing of the old file's log goes into them. The
  // owner finds its file replaced.
  if (witness && writtenOutside(handle, url, file, *witness)) return true;
  bool copiedAll = false;
  const bool emptied = checkpointAndTruncate(
      handle, copiedAll, [&] { return fileIdentity(url) != file || companionsAre(base, wal, index); });
  if (copiedAll) marks->copied(target);
  if (std::optional<ContentWitness> now = takeWitness(handle, url, file)) {
    witness = now;
    std::lock_guard afterLock(afterMutex);
    after = now;
  }
  if (!emptied) return false;
  marks->emptied(target);
  return marks->emptiedThrough.load() >= wanted.load();
}

void LogResetWork::close() noexcept {
  std::lock_guard lock(mutex);
  if (handle == nullptr) return;
  sqlite3_close_v2(std::exchange(handle, nullptr));
  removeConnection(file);
}

}  // namespace quillmere
