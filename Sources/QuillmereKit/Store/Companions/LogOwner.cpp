// Which file a log belongs to, and what stands at a path before a file is opened there (see
// LogOwner.hpp).
#include "Store/Companions/LogOwner.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "Platform/Files.hpp"
#include "Store/Companions/Companions.hpp"
#include "Store/Companions/OpenFiles.hpp"
#include "Store/Companions/SharedIndex.hpp"

namespace quillmere {

namespace {

constexpr const char* logOwnerAttribute = "user.quillmere.database";

/// The mark on the log at `path`; nothing when it has none.
std::optional<std::string> markOnLog(const std::filesystem::path& path) {
  return fileAttribute(path, logOwnerAttribute);
}

/// Before anything opens the file at `url`, with nobody using the -wal and -shm beside it: a log
/// with frames, marked as another file's, is renamed next to it, and the index describing it goes.
void setAsideLogOfAnotherFile(const std::filesystem::path& url, const std::filesystem::path& base) {
  const std::filesystem::path log = companionFile(base, "-wal");
  struct stat status {};
  if (::stat(log.c_str(), &status) != 0 || status.st_size <= logHeaderSize) return;
  const std::optional<std::string> mark = markOnLog(log);
  if (!mark) return;
  const std::optional<std::string> owner = fileOriginMark(url);
  if (!owner || *owner == *mark) return;
  for (int attempt = 1; attempt < 100; ++attempt) {
    const std::string aside =
        log.string() + ".set-aside" + (attempt > 1 ? "-" + std::to_string(attempt) : std::string());
    if (::renameat2(AT_FDCWD, log.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      ::unlink(companionFile(base, "-shm").c_str());
      return;
    }
    if (errno != EEXIST) return;
  }
}

}  // namespace

void markLogAsFiles(const std::filesystem::path& base, const std::filesystem::path& url) {
  const std::filesystem::path log = companionFile(base, "-wal");
  const std::optional<std::string> mark = fileOriginMark(url);
  if (!mark || markOnLog(log) == mark) return;
  setFileAttribute(log, logOwnerAttribute, *mark);
}

bool logMarkedAsFiles(const std::filesystem::path& log, const std::filesystem::path& url) {
  const std::optional<std::string> mark = markOnLog(log);
  return mark && mark == fileOriginMark(url);
}

void setAsideForeignCompanions(const std::filesystem::path& url) {
  const std::optional<FileIdentity> file = fileIdentity(url);
  const std::filesystem::path base = resolvedPath(url);
  const std::filesystem::path indexPath = companionFile(base, "-shm");
  const std::optional<FileIdentity> index = fileIdentity(indexPath);
  if (!file) return;
  // This process holds the file: its connections tell whether that index is still theirs.
  if (openFileState(*file)) return;
  const std::optional<FileIdentity> mappedFor = index ? fileMappingIndex(*index) : std::nullopt;
  bool foreign = false;
  if (mappedFor) {
    foreign = *mappedFor != *file;
  } else {
    // Asked of the files themselves, which this process holds no lock on (closing a descriptor of a
    // file would drop its locks). An index nobody uses is rebuilt from the log by whoever opens it,
    // which must then be this file's.
    if (!index || !anotherProcessLocks(indexPath, indexDeadManSwitch, 1)) {
      setAsideLogOfAnotherFile(url, base);
      return;
    }
    foreign = !anotherProcessLocks(url, sharedLockFirst, sharedLockSize);
  }
  if (!foreign) return;
  // In use for another file (the one renamed away or deleted from this path): opening this one
  // through them would read its size and pages from that file's index and log. Their users keep
  // them open; this file gets new ones.
  if (fileIdentity(indexPath) == index) {
    ::unlink(companionFile(base, "-wal").c_str());
    ::unlink(indexPath.c_str());
  }
}

}  // namespace quillmere
