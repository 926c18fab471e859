// What a write-ahead log's shared index (the -shm) says, read the way SQLite documents its layout:
// which frames the log holds and which are copied into the database file, whether a checkpoint is
// under way, and which readers hold a snapshot. Every function reads the index a connection has
// mapped (never a descriptor of its own: closing one would drop the process's locks on the file).
//
// The -shm begins with two copies of the index header (48 bytes each; a writer updates the second
// copy first), then the checkpoint counters and the readers' marks. Commits never write the
// database file in WAL mode; a checkpoint that does first raises "backfill attempted" above
// "backfilled", and a log started over changes the header's salts. So whatever writes the file
// through the index changes the salts or the counters before its first byte reaches the file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

struct sqlite3;

namespace quillmere {

/// A log no longer than its header holds no frame.
inline constexpr std::int64_t logHeaderSize = 32;

/// The index's salts and checkpoint counters: whatever a checkpoint changes first.
struct IndexState {
  // The salts, "backfilled" and "backfill attempted".
  std::array<unsigned char, 16> key{};
  // A checkpoint is under way (or died half-way).
  bool checkpointing = false;
  // The log's frames up to its last commit.
  std::uint32_t frames = 0;
};

/// The -shm the connection reads. Nothing when the connection has none mapped or a writer kept
/// changing the header.
std::optional<IndexState> indexState(sqlite3* handle);

/// Whether the database file disagrees with the index on how long it is, where the index says every
/// frame of its log is in the file and no checkpoint is under way: the checkpoint that copied the
/// last frame cut the file to the pages the index counts, and the file's header counts them too.
/// Bytes copied in from another file need not agree; a checkpoint never leaves them otherwise.
bool fileDisagreesWithIndex(sqlite3* handle);

/// Whether the header of the database file, read from the disk through the connection, says the
/// file is not in WAL mode. Leaving WAL mode takes a lock no program gets while a connection holds
/// the file: bytes that say so under a connection were copied in (a copy `VACUUM INTO` wrote).
bool fileHeaderOutOfWalMode(sqlite3* handle);
/// The same, read from the file at `url` itself (false when it has no header or cannot be read).
/// Only where this process holds no connection to that file: closing a descriptor of a file drops
/// the process's locks on it.
bool fileHeaderOutOfWalMode(const std::filesystem::path& url);

/// Whether a reader holds a snapshot older than the log's last commit. A checkpoint then copies
/// only the pages whose latest frame that reader sees, and leaves the file readable only together
/// with the log: deleted afterwards (git clean), the log takes half of the file's latest pages
/// with it; or, where the reader reads the file alone (it began while the log was all copied), a
/// checkpoint copies nothing at all. Asked as a checkpointer asks, by trying each reader's lock;
/// unknown counts as held.
bool readerHoldsOlderSnapshot(sqlite3* handle);

/// Records in the index `handle` reads that every frame of its log is in the database file, as a
/// finished checkpoint does, without copying any: whoever closes that log last (SQLite checkpoints
/// on the last close) then copies nothing. Done under the checkpointer's and the writer's locks of
/// that index, waiting for them a short while. True when the index says so now.
bool markLogCopied(sqlite3* handle);

/// Whether every frame of the log the connection reads is in the database file (or the log holds
/// none), as the index says: the next commit then begins the log anew, on the file's content as it
/// stands. Asked under the write lock, where no commit can come between. False when the index is
/// not mapped or a writer kept changing its header.
bool logCopiedWhole(sqlite3* handle);

/// Whether the index the connection reads counts frames of its log that are not in the database
/// file yet. False when it cannot tell (the index not mapped, a writer kept changing its header).
bool logHoldsUncopiedFrames(sqlite3* handle);

/// Whether the log the connection holds open is empty: a truncating checkpoint (through any
/// connection) left every commit made before it in the file.
bool heldLogIsEmpty(sqlite3* handle);

/// Whether the index describes the log the connection holds open. git clean -X deletes the -shm,
/// then the -wal: a program opening the file between the two builds a new index from the old log,
/// and that log goes right after. Whoever opens the file next makes a new, empty log and maps that
/// index (its builder still holds it), which counts frames the log lacks: reading them fails, and a
/// commit is written after them into a log without a header, whose hole a checkpoint copies into
/// the file and which no later recovery accepts. An index that counts frames describes a log long
/// enough to hold them whose header, and last frame, carry the index's salts.
enum class IndexFit { fits, describesAnotherLog, unknown };
IndexFit indexFitsHeldLog(sqlite3* handle);

}  // namespace quillmere
