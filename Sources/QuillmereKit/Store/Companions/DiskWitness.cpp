// Telling an overwrite in place from a checkpoint (see DiskWitness.hpp).
#include "Store/Companions/DiskWitness.hpp"

#include <sys/stat.h>

#include "Store/Companions/SharedIndex.hpp"

namespace quillmere {

namespace {

/// The file at a path as the disk shows it: which file, when its bytes last changed, how many.
struct DiskState {
  FileIdentity identity;
  std::int64_t modified = 0;
  std::int64_t size = 0;
};

// Any failure of stat gives nothing, so callers cannot tell a missing file from one they may not
// look at.
std::optional<DiskState> diskState(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  // Seconds are widened to 64 bits before scaling: 2 s and 5 ns become 2'000'000'005.
  return DiskState{FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)},
                   static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
                   static_cast<std::int64_t>(status.st_size)};
}

}  // namespace

std::optional<ContentWitness> takeWitness(sqlite3* handle, const std::filesystem::path& url,
                                          const FileIdentity& file) {
  const std::optional<IndexState> index = indexState(handle);
  if (!index) return std::nullopt;
  const std::optional<DiskState> disk = diskState(url);
  if (!disk || disk->identity != file) return std::nullopt;
  ContentWitness witness;
  witness.modified = disk->modified;
  witness.size = disk->size;
  witness.index = index->key;
  witness.checkpointing = index->checkpointing;
  return witness;
}

Written writtenSince(sqlite3* handle, const std::filesystem::path& url, const FileIdentity& file,
                     const ContentWitness& witness) {
  // The disk is read before the index, the reverse of takeWitness: a checkpoint marks the index
  // before it writes the file, so bytes it wrote by this look have their trace in the index read
  // next. The other way round, one starting between the two reads would pass for an outside write.
  const std::optional<DiskState> disk = diskState(url);
  // `no` also covers a missing or replaced file and an unreadable index, so it does not prove the
  // bytes unchanged; bytesUnchangedSince does.
  if (!disk || disk->identity != file) return Written::no;
  const std::optional<IndexState> index = indexState(handle);
  if (!index) return Written::no;
  const bool sameBytes = disk->modified == witness.modified && disk->size == witness.size;
  // A changed key gives `unknown` even with the same bytes. With the key unchanged and the size
  // gone from 8192 to 12288, the answer is `outside`, or `unknown` if a checkpoint was under way
  // at the witness, since it may have written them.
  if (index->key != witness.index || (!sameBytes && witness.checkpointing)) return Written::unknown;
  return sameBytes ? Written::no : Written::outside;
}

bool bytesUnchangedSince(const std::filesystem::path& url, const FileIdentity& file, const ContentWitness& witness) {
  const std::optional<DiskState> disk = diskState(url);
  return disk && disk->identity == file && disk->modified == witness.modified && disk->size == witness.size;
}

bool modifiedBackSince(const std::filesystem::path& url, const FileIdentity& file, const ContentWitness& witness) {
  const std::optional<DiskState> disk = diskState(url);
  // Strictly earlier: with 500 at the witness, 400 counts and 500 does not.
  return disk && disk->identity == file && disk->modified < witness.modified;
}

bool writtenOutside(sqlite3* handle, const std::filesystem::path& url, const FileIdentity& file,
                    ContentWitness& witness) {
  const Written written = writtenSince(handle, url, file, witness);
  if (written == Written::unknown) {
    // After `outside` the witness stays, so asking again still finds the overwrite; it also stays
    // when no new one can be taken.
    if (std::optional<ContentWitness> now = takeWitness(handle, url, file)) witness = *now;
  }
  return written == Written::outside;
}

}  // namespace quillmere
