// This process's connections by the database file they opened, the copy lock our programs take
// around a log's copying, and which other processes hold a file. SQLite gives all connections of a
// process to one file (by inode) the same -shm, mapped by the first of them: a connection opened
// later shares it even when another one now stands at the path. And closing any descriptor of a
// file drops every lock the process holds on it, SQLite's included: so the locks of other processes
// are read from the system's list, and the copy lock's descriptor stays open while any connection
// of this process has the file open.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include "Platform/Files.hpp"

namespace quillmere {

// The locks SQLite documents for its files: every connection to a file in WAL mode holds a shared
// lock on the SHARED range of the database file's lock page, and one on the dead-man switch byte
// of the -shm file, for as long as it is open.
inline constexpr std::int64_t sharedLockFirst = 0x40000002;
inline constexpr std::int64_t sharedLockSize = 510;
inline constexpr std::int64_t indexDeadManSwitch = 128;

/// Whether a process other than this one holds a lock on bytes [start, start + length) of the open
/// file `file`, as the system lists them: asked without opening the file.
bool anotherProcessLocksOpenFile(const FileIdentity& file, std::int64_t start, std::int64_t length);

/// What this process has open of one database file.
struct OpenFileState {
  int connections = 0;
  // The -shm the first of them mapped, which all of them share.
  std::optional<FileIdentity> index;
};

/// Counts a connection of this process to `file`, and forgets it.
void addConnection(FileIdentity file);
void removeConnection(FileIdentity file);
/// What this process has open of `file`; nothing when it is not known at all (no connection, and
/// no copy lock taken on it).
std::optional<OpenFileState> openFileState(FileIdentity file);
/// The -shm a connection to `file` that has just read it uses: the one another connection of this
/// process mapped first, else `atPath` (the one at the path), which it records for later ones.
std::optional<FileIdentity> shareIndex(FileIdentity file, const std::optional<FileIdentity>& atPath);
/// The file a connection of this process maps the -shm `index` for; nothing when none does.
std::optional<FileIdentity> fileMappingIndex(FileIdentity index);

/// The copy lock of the file `file` (at `url`), exclusive or shared, held while the guard lives.
///
/// A checkpoint copies the log's frames into the database file, which every program reads through
/// the -wal and -shm it opened. Those can go from the path (a clean) right after the checkpoint made
/// sure they are still there, or while it waits for a reader: a program that opens the file then
/// makes new ones, reads the pages not yet copied and commits on top of them, and the copying goes
/// on under its pages. Two -shm files are two sets of SQLite's locks, so SQLite keeps the two apart
/// no more. Our programs do, through this lock on a byte of the database file's lock page, which a
/// clean leaves in place: a checkpoint holds it exclusively from the look at the -wal and -shm at the
/// path until its copying is done (and never waits inside SQLite meanwhile), and a connection holds
/// it shared while it opens, or makes, the -wal and -shm at the path and first reads through them.
/// A plain SQLite program does not take it; it only reads.
///
/// Threads of one process take it one at a time. Holds nothing where the file cannot be opened
/// again, is no longer the one at the path, or the system has no such lock. A holder copies for a
/// moment, but it may be stopped (a debugger, a suspended job) or hung: the lock is waited for a
/// bounded time, and what needs it is not done when it is not had (keptWaiting).
class CopyLock {
 public:
  /// Long enough for a large log to be copied; a copy that waits gives up sooner and tries later.
  static constexpr std::chrono::milliseconds waitToOpen{10000};
  static constexpr std::chrono::milliseconds waitToCopy{2000};

  CopyLock(const std::optional<FileIdentity>& file, const std::filesystem::path& url, bool exclusive,
           std::chrono::milliseconds wait = waitToOpen);
  ~CopyLock();
  CopyLock(const CopyLock&) = delete;
  CopyLock& operator=(const CopyLock&) = delete;

  /// Another program held the lock past the wait: nothing is held.
  bool keptWaiting() const noexcept { return keptWaiting_; }
  /// Refuses, as a file kept busy, where keptWaiting().
  void requireHeld() const;

 private:
  std::lock_guard<std::mutex> threads_;
  std::optional<FileIdentity> file_;
  std::filesystem::path url_;
  int descriptor_ = -1;
  bool keptWaiting_ = false;
};

}  // namespace quillmere
