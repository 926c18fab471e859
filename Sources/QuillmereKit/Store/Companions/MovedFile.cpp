// Bringing a file's -wal and -shm along when the file was renamed or moved (see MovedFile.hpp).
#include "Store/Companions/MovedFile.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "Store/Companions/LogOwner.hpp"
#include "Store/Companions/OpenFiles.hpp"
#include "Store/Companions/SetAsideLog.hpp"

namespace quillmere {

namespace {

bool renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

bool nothingAt(const std::filesystem::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

/// A log's header, before its first frame.
constexpr off_t walHeaderSize = 32;

/// Whether the -wal at `log` holds no frame.
bool holdsNothing(const std::filesystem::path& log) {
  struct stat status {};
  return ::lstat(log.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= walHeaderSize;
}

/// Nanoseconds since the epoch of the last change of the bytes of the file at `path`.
std::optional<std::int64_t> modified(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
}

/// Whether a program maps the index `index`: a connection of this process, or another process
/// holding its dead-man switch (asked without opening it, which would drop this process's locks).
bool indexInUse(const FileIdentity& index) {
  return fileMappingIndex(index).has_value() || anotherProcessLocksOpenFile(index, indexDeadManSwitch, 1);
}

/// Whether no -wal and -shm stand at `base` now: none were there, or those there hold nothing (a
/// log without a frame) and nobody uses them, and were removed. A connection whose file was renamed
/// while the new name already had companions leaves its own at the old name; renamed back, the file
/// finds them at its name, in the way of the log every holder uses. Under the copy lock.
bool clearCompanionsHoldingNothing(const std::filesystem::path& base) {
  const std::filesystem::path log = companionFile(base, "-wal");
  const std::filesystem::path index = companionFile(base, "-shm");
  const bool logThere = !nothingAt(log);
  if (logThere && !holdsNothing(log)) return false;
  const std::optional<FileIdentity> indexFile = fileIdentity(index);
  if (!indexFile && !nothingAt(index)) return false;
  if (indexFile && indexInUse(*indexFile)) return false;
  if (logThere) ::unlink(log.c_str());
  if (indexFile) ::unlink(index.c_str());
  return nothingAt(log) && nothingAt(index);
}

/// The -wal in `folder` that a rename left behind for the file at `url` (other than `ownLog`): the
/// newest one marked as this file's, beside a name no longer this file's.
std::optional<std::filesystem::path> logLeftBehind(const std::filesystem::path& folder,
                                                   const std::filesystem::path& url, const FileIdentity& file,
                                                   const std::filesystem::path& ownLog) {
  std::optional<std::filesystem::path> found;
  std::int64_t newest = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::filesystem::path log = entry->path();
    const std::string name = log.filename().string();
    // A log set aside was judged another file's: it is told, never brought back.
    if (log == ownLog || !name.ends_with("-wal") || name.size() <= 4 || isSetAsideLog(log)) continue;
    // A second link of the file itself pairs with this log under its own name.
    const std::filesystem::path database = std::filesystem::path(log.string().substr(0, log.string().size() - 4));
    if (fileIdentity(database) == file || !logBegunOnFile(log, url)) continue;
    const std::optional<std::int64_t> at = modified(log);
    if (at && (!found || *at > newest)) {
      found = log;
      newest = *at;
    }
  }
  return found;
}

/// The work tree a `git mv` moves files within: the nearest folder at or above `folder` that holds
/// an entry named ".git".
std::optional<std::filesystem::path> workTreeOf(const std::filesystem::path& folder) {
  std::error_code error;
  for (std::filesystem::path current = folder; !current.empty(); current = current.parent_path()) {
    if (std::filesystem::exists(current / ".git", error)) return current;
    if (current == current.parent_path()) break;
  }
  return std::nullopt;
}

/// Entries a look through a work tree visits at most: a log left in another folder is sought on
/// every open of a file without one, which must stay cheap in a large repository.
constexpr int workTreeEntriesVisited = 20000;

/// The -wal elsewhere in the work tree of `folder` that a move into another folder left behind for
/// the file at `url`: the newest one beside no file at all and marked as this file's. A log beside
/// a file is that file's, and is never read here.
std::optional<std::filesystem::path> logLeftInAnotherFolder(const std::filesystem::path& folder,
                                                            const std::filesystem::path& url) {
  const std::optional<std::filesystem::path> root = workTreeOf(folder);
  if (!root) return std::nullopt;
  std::optional<std::filesystem::path> found;
  std::int64_t newest = 0;
  int visited = 0;
  std::error_code error;
  std::filesystem::recursive_directory_iterator entry(*root, std::filesystem::directory_options::skip_permission_denied,
                                                      error);
  for (const std::filesystem::recursive_directory_iterator end; !error && entry != end && visited < workTreeEntriesVisited;
       entry.increment(error), ++visited) {
    const std::filesystem::path path = entry->path();
    const std::string name = path.filename().string();
    if (name == ".git") {
      entry.disable_recursion_pending();
      continue;
    }
    if (!name.ends_with("-wal") || name.size() <= 4 || path.parent_path() == folder || isSetAsideLog(path)) continue;
    const std::filesystem::path database = std::filesystem::path(path.string().substr(0, path.string().size() - 4));
    if (!nothingAt(database) || !logBegunOnFile(path, url)) continue;
    const std::optional<std::int64_t> at = modified(path);
    if (at && (!found || *at > newest)) {
      found = path;
      newest = *at;
    }
  }
  return found;
}

}  // namespace

bool bringCompanions(const FileIdentity& file, const std::filesystem::path& url, const std::filesystem::path& from,
                     const std::filesystem::path& to, const CompanionFiles& companions) {
  if (companionsAre(to, companions.wal, companions.shm)) return true;
  if (!companions.wal || !companions.shm || from == to) return false;
  const CopyLock moving(file, url, true, CopyLock::waitToCopy);
  if (moving.keptWaiting()) return false;
  if (!companionsAre(from, companions.wal, companions.shm)) return companionsAre(to, companions.wal, companions.shm);
  const std::filesystem::path index = companionFile(from, "-shm");
  const std::filesystem::path log = companionFile(from, "-wal");
  if (!clearCompanionsHoldingNothing(to)) return false;
  if (!renameWithoutReplacing(index, companionFile(to, "-shm"))) return false;
  if (renameWithoutReplacing(log, companionFile(to, "-wal"))) return true;
  // The log's new name was taken meanwhile: the index goes back to its own log.
  renameWithoutReplacing(companionFile(to, "-shm"), index);
  return false;
}

void removeLogLeftBesideNoFile(const FileIdentity& file, const std::filesystem::path& url,
                               const std::filesystem::path& leftLog, const CompanionFiles& companions) noexcept {
  try {
    const std::string named = leftLog.string();
    if (!companions.wal || !companions.shm || !named.ends_with("-wal") || holdsNothing(leftLog)) return;
    const std::filesystem::path from(named.substr(0, named.size() - 4));
    const CopyLock removing(file, url, true, CopyLock::waitToCopy);
    if (removing.keptWaiting() || !nothingAt(from) || !companionsAre(from, companions.wal, companions.shm) ||
        indexInUse(*companions.shm))
      return;
    ::unlink(leftLog.c_str());
    ::unlink(companionFile(from, "-shm").c_str());
  } catch (...) {
    // Left where they are.
  }
}

void bringCompanionsLeftBehind(const std::filesystem::path& url) {
  const std::optional<FileIdentity> file = fileIdentity(url);
  const std::filesystem::path base = resolvedPath(url);
  const std::filesystem::path ownLog = companionFile(base, "-wal");
  if (!file || !(nothingAt(ownLog) || holdsNothing(ownLog))) return;
  std::optional<std::filesystem::path> log = logLeftBehind(base.parent_path(), url, *file, ownLog);
  // `git mv` into another folder leaves the companions in the folder the file was in.
  if (!log) log = logLeftInAnotherFolder(base.parent_path(), url);
  if (!log) return;
  const std::filesystem::path from = std::filesystem::path(log->string().substr(0, log->string().size() - 4));
  const std::optional<FileIdentity> index = fileIdentity(companionFile(from, "-shm"));
  const bool inUse = index && indexInUse(*index);
  if (inUse) {
    // A program holds the file by its old name: its index and log come along together, as it
    // would bring them itself.
    bringCompanions(*file, url, from, base, CompanionFiles{fileIdentity(*log), index});
    return;
  }
  // Nobody holds them (their writer was killed, or closed before it looked): the frames are the
  // file's latest unless the file was written since.
  const std::optional<std::int64_t> logWritten = modified(*log);
  const std::optional<std::int64_t> fileWritten = modified(url);
  if (!logWritten || !fileWritten || *logWritten < *fileWritten) return;
  const CopyLock moving(file, url, true);
  moving.requireHeld();
  if (!clearCompanionsHoldingNothing(base)) return;
  // An index nobody maps is built afresh from the log by whoever opens the file first.
  if (index && nothingAt(companionFile(base, "-shm"))) renameWithoutReplacing(companionFile(from, "-shm"), companionFile(base, "-shm"));
  renameWithoutReplacing(*log, ownLog);
}

}  // namespace quillmere
