// File paths in the forms the two programs compare them in, and whole-file reads and atomic writes.
//
// A standardized path is absolute, without "." and ".." components, duplicate separators or a
// trailing separator; symbolic links are left as they are. A resolved path additionally has every
// symbolic link of its existing part resolved.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

/// The standardized form of a path; a relative path is taken relative to the current folder.
std::filesystem::path standardizedPath(const std::filesystem::path& path);
/// The standardized path with the symbolic links of its existing prefix resolved; where that
/// fails the standardized path.
std::filesystem::path resolvedPath(const std::filesystem::path& path);

/// The whole file as bytes; nothing when it does not exist or cannot be read.
std::optional<std::string> readFileContents(const std::filesystem::path& file);
/// Writes the bytes to a temporary file beside `file` and renames it into place, so a reader sees
/// either the old or the new contents. False when any step fails (the temporary file is removed).
bool writeFileAtomically(const std::filesystem::path& file, std::string_view bytes);

/// A file as the system knows it, whatever its path: its device and inode.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

/// The identity of the file at `path` (symbolic links followed); nothing when there is none.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path);

/// Whether another process holds a lock (shared or exclusive) on any byte of [start, start + length)
/// of the file at `path`. False when the file is missing or cannot be asked. Opening and closing a
/// descriptor drops every lock this process holds on the file, so it must hold none there.
bool anotherProcessLocks(const std::filesystem::path& path, std::int64_t start, std::int64_t length);

/// A byte range of a file locked exclusively through a descriptor of its own, which other processes'
/// locks respect: unlocked and closed when the guard ends.
class RangeLock {
 public:
  /// Locks the range of the file at `path`; with `create`, makes the file first with `mode` (it
  /// must not exist yet). Nothing when the file is missing (or, with `create`, already there),
  /// another process holds a lock in the range, or on any other failure (a file made is removed).
  static std::optional<RangeLock> lock(const std::filesystem::path& path, bool create, unsigned mode,
                                       std::int64_t start, std::int64_t length);
  /// A guard that holds nothing.
  static RangeLock none() { return RangeLock(-1); }
  bool held() const { return descriptor_ >= 0; }
  RangeLock(RangeLock&& other) noexcept;
  RangeLock& operator=(RangeLock&&) = delete;
  RangeLock(const RangeLock&) = delete;
  ~RangeLock();

 private:
  explicit RangeLock(int descriptor) : descriptor_(descriptor) {}
  int descriptor_ = -1;
};

/// What lockDescriptionByte did.
enum class ByteLock {
  locked,
  unsupported,    // the system has no such lock, or it failed: nothing is locked
  heldElsewhere,  // a conflicting lock outlasted the wait: nothing is locked
};

/// Locks the byte at `offset` of the open file `descriptor`, shared or exclusive, for that
/// descriptor's open file description rather than for the process: SQLite's own locks on the file
/// are neither taken nor dropped by it, and descriptions of one process exclude each other as other
/// processes' do. Waits up to `wait` for conflicting locks: their holder may be stopped or hung.
ByteLock lockDescriptionByte(int descriptor, std::int64_t offset, bool exclusive, std::chrono::milliseconds wait);
/// Unlocks what lockDescriptionByte locked.
void unlockDescriptionByte(int descriptor, std::int64_t offset);

/// A name for the file at `path` that no later file takes: its device and inode and, where the
/// system keeps it, its birth time (an inode number freed and given to a later file comes with
/// another). Nothing when there is no file.
std::optional<std::string> fileOriginMark(const std::filesystem::path& path);

/// The user attribute `name` of the file at `path`; nothing when it has none, or where the file
/// system or the system keeps no attributes.
std::optional<std::string> fileAttribute(const std::filesystem::path& path, const char* name);
/// Sets it; false where it cannot be kept.
bool setFileAttribute(const std::filesystem::path& path, const char* name, std::string_view value);

/// Where a file this process holds open (found by its device and inode) is linked now: a renamed
/// folder takes an open file with it. Nothing when no open descriptor reaches it, when it was
/// deleted, or where the system cannot tell (only Linux's /proc is asked).
std::optional<std::filesystem::path> pathOfOpenFile(std::uint64_t device, std::uint64_t inode);
/// Whether a file this process holds open is still linked under some name (a hard link made
/// elsewhere counts, though pathOfOpenFile cannot name it). True where the system cannot tell.
bool openFileLinked(std::uint64_t device, std::uint64_t inode);

}  // namespace quillmere
