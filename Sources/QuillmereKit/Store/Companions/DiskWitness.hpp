// What is on the disk at a database file's path, and whether the bytes a connection reads are
// still the file's. A copy written in place (`cp backup.qmere plan.qmere`, `rsync --inplace`)
// keeps the file's inode and its -wal and -shm: SQLite then trusts its page cache as long as the
// -shm says nobody committed, which such a copy never touches. It is told by the file changing on
// the disk (its modification time or size) while the -shm shows no checkpoint since: every
// checkpoint changes the index's salts or counters before its first byte reaches the file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "Platform/Files.hpp"

struct sqlite3;

namespace quillmere {

/// The file on the disk and the -shm's checkpoint state together, when a connection's pages were
/// last known to be the file's.
struct ContentWitness {
  std::int64_t modified = 0;  // nanoseconds
  std::int64_t size = -1;
  // The -shm's salts and checkpoint counters (whatever a checkpoint changes first).
  std::array<unsigned char, 16> index{};
  bool checkpointing = false;  // a checkpoint was under way (or died half-way)
};

/// The witness of the pages of `handle`, a connection to `file` at `url`: the index read first,
/// then the disk, so that a checkpoint that wrote the file after the disk was looked at left its
/// trace in the index after it was read. Nothing when the index is not mapped or another file
/// stands at the path.
std::optional<ContentWitness> takeWitness(sqlite3* handle, const std::filesystem::path& url, const FileIdentity& file);

/// Since a witness: nothing was written (`no`); the file's bytes changed while the index shows no
/// checkpoint since, nor one under way then (`outside`: somebody wrote them without it); or the
/// index changed, so that a checkpoint may account for it (`unknown`).
enum class Written { no, outside, unknown };
Written writtenSince(sqlite3* handle, const std::filesystem::path& url, const FileIdentity& file,
                     const ContentWitness& witness);

/// Whether the file at `url` is still `file` with the time and length it had at `witness`: nothing
/// wrote a byte of it since, whatever became of the index (another program leaving a deleted log
/// marks that log's index copied without writing the file).
bool bytesUnchangedSince(const std::filesystem::path& url, const FileIdentity& file, const ContentWitness& witness);

/// Whether the file at `url` is still `file`, its modification time earlier than at `witness`: no
/// write of SQLite moves it back, a copy keeping its source's times does (`cp -a`, `rsync -a` of a
/// folder's backup written back in place, its -wal and -shm with it, so that the index changed too).
bool modifiedBackSince(const std::filesystem::path& url, const FileIdentity& file, const ContentWitness& witness);

/// Whether written outside the index since `witness`; where the index changed, the present state
/// becomes the witness.
bool writtenOutside(sqlite3* handle, const std::filesystem::path& url, const FileIdentity& file,
                    ContentWitness& witness);

}  // namespace quillmere
