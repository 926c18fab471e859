// The table of this process's open files, the copy lock and other processes' locks (see
// OpenFiles.hpp).
#include "Store/Companions/OpenFiles.hpp"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>

#include "Store/SQLiteError.hpp"

namespace quillmere {

namespace {

struct OpenFile {
  int connections = 0;
  std::optional<FileIdentity> index;
  // The descriptor the copy lock is taken through, and how many guards use it. Closed only once no
  // connection of this process has the file open.
  int lockDescriptor = -1;
  int lockUsers = 0;
  // The last wait for the copy lock outlasted its bound: its holder is likely stopped.
  bool lockKeptWaiting = false;
};

std::mutex openFilesMutex;
std::map<FileIdentity, OpenFile>& openFiles() {
  static std::map<FileIdentity, OpenFile> files;
  return files;
}

/// Under openFilesMutex.
void forgetIfUnused(std::map<FileIdentity, OpenFile>::iterator found) {
  if (found->second.connections > 0 || found->second.lockUsers > 0) return;
  if (found->second.lockDescriptor >= 0) ::close(found->second.lockDescriptor);
  openFiles().erase(found);
}

// A byte of the database file's lock page that SQLite does not lock.
constexpr std::int64_t copyLockByte = sharedLockFirst + sharedLockSize + 64;

std::mutex& copyLockThreads() {
  static std::mutex threads;
  return threads;
}

}  // namespace

bool anotherProcessLocksOpenFile(const FileIdentity& file, std::int64_t start, std::int64_t length) {
  std::ifstream locks("/proc/locks");
  const std::string self = std::to_string(::getpid());
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, pid, where, from, to;
    if (!(fields >> number >> kind)) continue;
    if (kind == "->") fields >> kind;  // a waiter
    if (!(fields >> advisory >> mode >> pid >> where >> from >> to) || pid == self) continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
    if (inode != file.inode || makedev(major, minor) != file.device) continue;
    const std::int64_t first = std::stoll(from);
    const std::int64_t last = to == "EOF" ? std::numeric_limits<std::int64_t>::max() : std::stoll(to);
    if (first < start + length && last >= start) return true;
  }
  return false;
}

void addConnection(FileIdentity file) {
  std::lock_guard lock(openFilesMutex);
  ++openFiles()[file].connections;
}

void removeConnection(FileIdentity file) {
  std::lock_guard lock(openFilesMutex);
  auto found = openFiles().find(file);
  if (found == openFiles().end()) return;
  --found->second.connections;
  forgetIfUnused(found);
}

std::optional<OpenFileState> openFileState(FileIdentity file) {
  std::lock_guard lock(openFilesMutex);
  const auto found = openFiles().find(file);
  if (found == openFiles().end()) return std::nullopt;
  return OpenFileState{found->second.connections, found->second.index};
}

std::optional<FileIdentity> shareIndex(FileIdentity file, const std::optional<FileIdentity>& atPath) {
  std::lock_guard lock(openFilesMutex);
  OpenFile& open = openFiles()[file];
  if (open.connections > 1 && open.index) return open.index;
  open.index = atPath;
  return atPath;
}

std::optional<FileIdentity> fileMappingIndex(FileIdentity index) {
  std::lock_guard lock(openFilesMutex);
  std::optional<FileIdentity> mappedFor;
  for (const auto& [held, entry] : openFiles())
    if (entry.index == index) mappedFor = held;
  return mappedFor;
}

CopyLock::CopyLock(const std::optional<FileIdentity>& file, const std::filesystem::path& url, bool exclusive,
                   std::chrono::milliseconds wait)
    : threads_(copyLockThreads()), url_(url) {
  if (!file) return;
  int descriptor = -1;
  {
    std::lock_guard lock(openFilesMutex);
    OpenFile& open = openFiles()[*file];
    if (open.lockDescriptor < 0) {
      // Written to, as an exclusive lock needs; read-only where it cannot be (nothing is copied
      // into such a file).
      int opened = ::open(url.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
      if (opened < 0) opened = ::open(url.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
      struct stat status {};
      if (opened >= 0 && ::fstat(opened, &status) == 0 && static_cast<std::uint64_t>(status.st_dev) == file->device &&
          static_cast<std::uint64_t>(status.st_ino) == file->inode) {
        open.lockDescriptor = opened;
      } else if (opened >= 0) {
        ::close(opened);
      }
    }
    ++open.lockUsers;
    descriptor = open.lockDescriptor;
    // Copies try once while a stopped holder keeps the lock, rather than make every commit wait.
    if (open.lockKeptWaiting && wait <= waitToCopy) wait = std::chrono::milliseconds(0);
  }
  file_ = file;
  if (descriptor < 0) return;
  const ByteLock outcome = lockDescriptionByte(descriptor, copyLockByte, exclusive, wait);
  if (outcome == ByteLock::locked) descriptor_ = descriptor;
  keptWaiting_ = outcome == ByteLock::heldElsewhere;
  std::lock_guard lock(openFilesMutex);
  if (auto found = openFiles().find(*file); found != openFiles().end()) found->second.lockKeptWaiting = keptWaiting_;
}

void CopyLock::requireHeld() const {
  if (keptWaiting_)
    throw SQLiteError(SQLITE_BUSY, "another program has not finished copying a -wal file into it", url_);
}

CopyLock::~CopyLock() {
  if (!file_) return;
  if (descriptor_ >= 0) unlockDescriptionByte(descriptor_, copyLockByte);
  std::lock_guard lock(openFilesMutex);
  if (auto found = openFiles().find(*file_); found != openFiles().end()) {
    --found->second.lockUsers;
    forgetIfUnused(found);
  }
}

}  // namespace quillmere
