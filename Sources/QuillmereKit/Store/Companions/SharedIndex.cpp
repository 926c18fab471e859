// Reading the -shm the way SQLite documents its layout (see SharedIndex.hpp).
#include "Store/Companions/SharedIndex.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>

namespace quillmere {

namespace {

// The index header's fields and the checkpoint counters that follow the two copies of it.
constexpr std::size_t indexHeaderSize = 48;
constexpr std::size_t indexSaltsOffset = 32;
constexpr std::size_t indexBackfilledOffset = 96;
constexpr std::size_t indexBackfillAttemptedOffset = 128;
constexpr int indexRegionSize = 32768;

std::uint32_t nativeWord(const unsigned char* bytes) {
  std::uint32_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

/// The database file a connection reads and the first region of its -shm as SQLite maps it (no
/// descriptor of our own, whose closing would drop the process's locks).
struct MappedIndex {
  // Null when the connection has no file with the methods asked for, or (where asked) the file is
  // not in WAL mode.
  sqlite3_file* file = nullptr;
  // Null when the region could not be mapped.
  volatile unsigned char* shared = nullptr;
};

struct IndexNeeds {
  // The file's shared locks as well as its mapping.
  bool locks = false;
  // Only a file in WAL mode: mapping the index of any other would make one.
  bool walMode = false;
};

MappedIndex mappedIndex(sqlite3* handle, IndexNeeds needs = {}) {
  MappedIndex index;
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
      file->pMethods == nullptr || file->pMethods->iVersion < 2 || file->pMethods->xShmMap == nullptr ||
      (needs.locks && file->pMethods->xShmLock == nullptr))
    return index;
  if (needs.walMode) {
    unsigned char fileHeader[20];
    if (file->pMethods->xRead(file, fileHeader, sizeof fileHeader, 0) != SQLITE_OK || fileHeader[18] != 2 ||
        fileHeader[19] != 2)
      return index;
  }
  index.file = file;
  void volatile* region = nullptr;
  if (file->pMethods->xShmMap(file, 0, indexRegionSize, 0, &region) == SQLITE_OK && region != nullptr)
    index.shared = static_cast<volatile unsigned char*>(region);
  return index;
}

// The index's locks as SQLite numbers them (the writer's, the checkpointer's), and where its header
// keeps the last frame committed and the readers' marks.
constexpr int indexWriterLock = 0;
constexpr int indexCheckpointerLock = 1;
constexpr std::size_t indexLastFrameOffset = 16;
constexpr std::size_t indexInitializedOffset = 12;

constexpr std::size_t indexReadMarksOffset = 100;
constexpr int indexReaders = 5;
constexpr std::uint32_t readMarkUnused = 0xffffffff;

// The log's layout: each frame's header, the salts in the log's header and in each frame's.
constexpr std::int64_t logFrameHeaderSize = 24;
constexpr std::size_t logSaltsOffset = 16;
constexpr std::size_t logFrameSaltsOffset = 8;

}  // namespace

std::optional<IndexState> indexState(sqlite3* handle) {
  const MappedIndex index = mappedIndex(handle);
  if (index.shared == nullptr) return std::nullopt;
  const volatile unsigned char* shared = index.shared;
  std::array<unsigned char, indexBackfillAttemptedOffset + 4> bytes{};
  for (int attempt = 0; attempt < 16; ++attempt) {
    for (std::size_t i = 0; i < indexHeaderSize; ++i) bytes[i] = shared[i];
    std::atomic_thread_fence(std::memory_order_seq_cst);
    for (std::size_t i = indexHeaderSize; i < bytes.size(); ++i) bytes[i] = shared[i];
    if (std::memcmp(bytes.data(), bytes.data() + indexHeaderSize, indexHeaderSize) != 0) continue;
    IndexState state;
    std::memcpy(state.key.data(), bytes.data() + indexSaltsOffset, 8);
    std::memcpy(state.key.data() + 8, bytes.data() + indexBackfilledOffset, 4);
    std::memcpy(state.key.data() + 12, bytes.data() + indexBackfillAttemptedOffset, 4);
    state.checkpointing =
        nativeWord(bytes.data() + indexBackfilledOffset) != nativeWord(bytes.data() + indexBackfillAttemptedOffset);
    state.frames = nativeWord(bytes.data() + indexLastFrameOffset);
    return state;
  }
  return std::nullopt;
}

bool fileHeaderOutOfWalMode(sqlite3* handle) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
      file->pMethods == nullptr)
    return false;
  // Bytes 18 and 19: the versions to write and read with, 2 in WAL mode and 1 out of it.
  unsigned char versions[2] = {};
  if (file->pMethods->xRead(file, versions, sizeof versions, 18) != SQLITE_OK) return false;
  return versions[0] == 1 && versions[1] == 1;
}

bool fileHeaderOutOfWalMode(const std::filesystem::path& url) {
  const int descriptor = ::open(url.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) return false;
  unsigned char versions[2] = {};
  const bool read = ::pread(descriptor, versions, sizeof versions, 18) == static_cast<ssize_t>(sizeof versions);
  ::close(descriptor);
  return read && versions[0] == 1 && versions[1] == 1;
}

bool fileDisagreesWithIndex(sqlite3* handle) {
  const MappedIndex index = mappedIndex(handle);
  if (index.shared == nullptr) return false;
  sqlite3_file* file = index.file;
  const volatile unsigned char* shared = index.shared;
  std::array<unsigned char, indexBackfillAttemptedOffset + 4> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = shared[i];
  if (std::memcmp(bytes.data(), bytes.data() + indexHeaderSize, indexHeaderSize) != 0 || bytes[12] == 0) return false;
  const std::uint32_t lastFrame = nativeWord(bytes.data() + 16);
  const std::uint32_t pages = nativeWord(bytes.data() + 20);
  std::uint16_t pageSizeField = 0;
  std::memcpy(&pageSizeField, bytes.data() + 14, sizeof pageSizeField);
  const std::int64_t pageSize = pageSizeField == 1 ? 65536 : pageSizeField;
  if (pages == 0 || pageSize == 0 || nativeWord(bytes.data() + indexBackfilledOffset) != lastFrame ||
      nativeWord(bytes.data() + indexBackfillAttemptedOffset) != lastFrame)
    return false;
  sqlite3_int64 size = -1;
  if (file->pMethods->xFileSize(file, &size) != SQLITE_OK) return false;
  if (size != static_cast<sqlite3_int64>(pages) * pageSize) return true;
  unsigned char header[100];
  if (file->pMethods->xRead(file, header, sizeof header, 0) != SQLITE_OK) return false;
  const auto bigEndian = [&](std::size_t at) {
    return (std::uint32_t{header[at]} << 24) | (std::uint32_t{header[at + 1]} << 16) |
           (std::uint32_t{header[at + 2]} << 8) | std::uint32_t{header[at + 3]};
  };
  // The header's page count holds while the number it is valid for is the change counter.
  return bigEndian(92) == bigEndian(24) && bigEndian(28) != pages;
}

namespace {

struct IndexFrames {
  std::uint32_t last = 0;        // the log's last committed frame
  std::uint32_t backfilled = 0;  // frames copied into the file
};

/// The index header's frame counts, read as SQLite reads them: the two copies agree.
std::optional<IndexFrames> indexFrames(sqlite3* handle) {
  const MappedIndex index = mappedIndex(handle, {.walMode = true});
  if (index.shared == nullptr) return std::nullopt;
  const volatile unsigned char* shared = index.shared;
  std::array<unsigned char, indexBackfilledOffset + 4> bytes{};
  for (int attempt = 0; attempt < 16; ++attempt) {
    for (std::size_t i = 0; i < 2 * indexHeaderSize; ++i) bytes[i] = shared[i];
    std::atomic_thread_fence(std::memory_order_seq_cst);
    for (std::size_t i = 2 * indexHeaderSize; i < bytes.size(); ++i) bytes[i] = shared[i];
    if (std::memcmp(bytes.data(), bytes.data() + indexHeaderSize, indexHeaderSize) != 0 ||
        bytes[indexInitializedOffset] == 0)
      continue;
    return IndexFrames{nativeWord(bytes.data() + indexLastFrameOffset), nativeWord(bytes.data() + indexBackfilledOffset)};
  }
  return std::nullopt;
}

}  // namespace

bool logCopiedWhole(sqlite3* handle) {
  const auto frames = indexFrames(handle);
  return frames && (frames->last == 0 || frames->backfilled >= frames->last);
}

bool logHoldsUncopiedFrames(sqlite3* handle) {
  const auto frames = indexFrames(handle);
  return frames && frames->backfilled < frames->last;
}

bool heldLogIsEmpty(sqlite3* handle) {
  sqlite3_file* log = nullptr;
  if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || log == nullptr ||
      log->pMethods == nullptr)
    return false;
  sqlite3_int64 size = -1;
  return log->pMethods->xFileSize(log, &size) == SQLITE_OK && size == 0;
}

bool readerHoldsOlderSnapshot(sqlite3* handle) {
  const MappedIndex index = mappedIndex(handle, {.locks = true, .walMode = true});
  // Not in WAL mode (or not read yet): there is no log to copy.
  if (index.file == nullptr) return false;
  if (index.shared == nullptr) return true;
  sqlite3_file* file = index.file;
  const volatile unsigned char* shared = index.shared;
  const auto word = [&](std::size_t offset) {
    unsigned char bytes[4];
    for (std::size_t i = 0; i < 4; ++i) bytes[i] = shared[offset + i];
    return nativeWord(bytes);
  };
  const std::uint32_t last = word(indexLastFrameOffset);
  if (word(indexBackfilledOffset) >= last) return false;
  // The first reader reads the file alone, a snapshot older than every frame: a checkpoint copies
  // nothing while it reads, but only after sorting every frame of the log to copy, which costs
  // more with every commit the log keeps.
  for (int reader = 0; reader < indexReaders; ++reader) {
    const std::uint32_t mark = word(indexReadMarksOffset + 4 * static_cast<std::size_t>(reader));
    if (reader > 0 && (mark == readMarkUnused || mark >= last)) continue;
    const int lock = 3 + reader;
    const int result = file->pMethods->xShmLock(file, lock, 1, SQLITE_SHM_LOCK | SQLITE_SHM_EXCLUSIVE);
    if (result != SQLITE_OK) return true;
    file->pMethods->xShmLock(file, lock, 1, SQLITE_SHM_UNLOCK | SQLITE_SHM_EXCLUSIVE);
  }
  return false;
}

bool markLogCopied(sqlite3* handle) {
  const MappedIndex index = mappedIndex(handle, {.locks = true});
  if (index.shared == nullptr) return false;
  sqlite3_file* file = index.file;
  const auto lock = [&](int which) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      const int result = file->pMethods->xShmLock(file, which, 1, SQLITE_SHM_LOCK | SQLITE_SHM_EXCLUSIVE);
      if (result == SQLITE_OK) return true;
      if (result != SQLITE_BUSY) return false;
      sqlite3_sleep(10);
    }
    return false;
  };
  const auto unlock = [&](int which) {
    file->pMethods->xShmLock(file, which, 1, SQLITE_SHM_UNLOCK | SQLITE_SHM_EXCLUSIVE);
  };
  if (!lock(indexCheckpointerLock)) return false;
  bool marked = false;
  if (lock(indexWriterLock)) {
    volatile unsigned char* shared = index.shared;
    std::array<unsigned char, 2 * indexHeaderSize> header{};
    for (std::size_t i = 0; i < header.size(); ++i) header[i] = shared[i];
    // Two copies that differ: a writer died half-way, and the next one to read rebuilds the index
    // from the log. Left alone.
    if (std::memcmp(header.data(), header.data() + indexHeaderSize, indexHeaderSize) == 0 &&
        header[indexInitializedOffset] != 0) {
      const std::uint32_t last = nativeWord(header.data() + indexLastFrameOffset);
      const auto store = [&](std::size_t offset, std::uint32_t value) {
        unsigned char bytes[4];
        std::memcpy(bytes, &value, sizeof value);
        for (std::size_t i = 0; i < 4; ++i) shared[offset + i] = bytes[i];
      };
      unsigned char copied[4];
      for (std::size_t i = 0; i < 4; ++i) copied[i] = shared[indexBackfilledOffset + i];
      if (nativeWord(copied) < last) {
        // "Attempted" first, as a checkpoint raises it before it writes.
        store(indexBackfillAttemptedOffset, last);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        store(indexBackfilledOffset, last);
        std::atomic_thread_fence(std::memory_order_seq_cst);
      }
      marked = true;
    }
    unlock(indexWriterLock);
  }
  unlock(indexCheckpointerLock);
  return marked;
}

IndexFit indexFitsHeldLog(sqlite3* handle) {
  // Only a file in WAL mode whose log the connection holds open after its first read.
  sqlite3_file* log = nullptr;
  if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || log == nullptr ||
      log->pMethods == nullptr)
    return IndexFit::unknown;
  const MappedIndex index = mappedIndex(handle, {.walMode = true});
  if (index.shared == nullptr) return IndexFit::unknown;
  const volatile unsigned char* shared = index.shared;
  const auto readHeader = [&](std::array<unsigned char, 2 * indexHeaderSize>& header) {
    for (std::size_t i = 0; i < header.size(); ++i) header[i] = shared[i];
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return std::memcmp(header.data(), header.data() + indexHeaderSize, indexHeaderSize) == 0 &&
           header[indexInitializedOffset] != 0;
  };
  // A writer changes the log and then the index: the index is read before and after the log, and
  // only an answer the index did not change under counts.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::array<unsigned char, 2 * indexHeaderSize> header{};
    if (!readHeader(header)) {
      sqlite3_sleep(1);
      continue;
    }
    const std::uint32_t lastFrame = nativeWord(header.data() + indexLastFrameOffset);
    if (lastFrame == 0) return IndexFit::fits;
    std::uint16_t pageSizeField = 0;
    std::memcpy(&pageSizeField, header.data() + 14, sizeof pageSizeField);
    const std::int64_t frameSize = (pageSizeField == 1 ? 65536 : pageSizeField) + logFrameHeaderSize;
    const std::int64_t lastFrameOffset = logHeaderSize + (static_cast<std::int64_t>(lastFrame) - 1) * frameSize;
    sqlite3_int64 size = -1;
    unsigned char logHeader[logHeaderSize] = {};
    unsigned char frameHeader[logFrameHeaderSize] = {};
    bool fits = log->pMethods->xFileSize(log, &size) == SQLITE_OK && size >= lastFrameOffset + frameSize &&
                log->pMethods->xRead(log, logHeader, sizeof logHeader, 0) == SQLITE_OK &&
                log->pMethods->xRead(log, frameHeader, sizeof frameHeader, lastFrameOffset) == SQLITE_OK;
    fits = fits && std::memcmp(logHeader + logSaltsOffset, header.data() + indexSaltsOffset, 8) == 0 &&
           std::memcmp(frameHeader + logFrameSaltsOffset, header.data() + indexSaltsOffset, 8) == 0;
    std::array<unsigned char, 2 * indexHeaderSize> after{};
    if (!readHeader(after) || after != header) continue;
    return fits ? IndexFit::fits : IndexFit::describesAnotherLog;
  }
  return IndexFit::unknown;
}

}  // namespace quillmere
