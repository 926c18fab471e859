// Path standardization and the atomic whole-file write shared by preferences and ignore files.
#include "Platform/Files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "Platform/FileFlushes.hpp"
#include "Platform/UUID.hpp"

namespace quillmere {

namespace fs = std::filesystem;

// Puts paths into comparable forms, reads and replaces whole files, and asks the system about a
// file's identity, locks and attributes. Failures come back through the return value, as nothing,
// false or an enum value. RangeLock owns the descriptor its lock hangs on, while
// lockDescriptionByte and unlockDescriptionByte work on one the caller keeps open. The two
// searches through /proc/self/fd take a device and inode, the pair that fileIdentity returns. What
// depends on Linux has a plain fallback for other systems.
fs::path standardizedPath(const fs::path& path) {
  std::error_code error;
  fs::path absolute = path.is_absolute() ? path : fs::absolute(path, error);
  // On failure fs::absolute leaves an empty path, so the input is put back; the result may then
  // still be relative.
  if (error) absolute = path;
  // Purely textual: "/a/link/../b" becomes "/a/b" even when "link" points to another folder.
  std::string text = absolute.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

fs::path resolvedPath(const fs::path& path) {
  fs::path standard = standardizedPath(path);
  std::error_code error;
  // Parts that do not exist yet are kept as written, so a file about to be created can be resolved
  // too. Any ".." was already removed by name before links are followed here.
  fs::path resolved = fs::weakly_canonical(standard, error);
  if (error) return standard;
  return standardizedPath(resolved);
}

std::optional<std::string> readFileContents(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return std::nullopt;
  std::ostringstream contents;
  // For an empty file this sets the fail bit on `contents`, not on `stream`, so the result is an
  // empty string rather than nothing.
  contents << stream.rdbuf();
  if (stream.bad()) return std::nullopt;
  return std::move(contents).str();
}

std::atomic<FileFlushHook> beforeFileFlush{nullptr};

bool writeFileAtomically(const fs::path& file, std::string_view bytes) {
  fs::path temporary = file;
  // Appending to the name keeps the temporary file in the same folder, and so on the same file
  // system, which rename needs: "notes" becomes "notes.<UUID>.tmp".
  temporary += ".";
  temporary += UUID::random().string();
  temporary += ".tmp";
  // O_EXCL refuses a name that already exists, so two writers can never share one temporary file.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  const char* cursor = bytes.data();
  std::size_t left = bytes.size();
  // A write may take only part of the bytes: after 4096 of 10000, the cursor moves on and 5904 are
  // left. An interrupted call is repeated from the same place.
  while (ok && left > 0) {
    ssize_t written = ::write(fd, cursor, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      ok = false;
    } else {
      cursor += written;
      left -= static_cast<std::size_t>(written);
    }
  }
  // Flush before the rename so a crash never leaves an empty file in place of the old one.
  if (ok) {
    if (const FileFlushHook hook = beforeFileFlush.load()) hook(file);
    if (::fsync(fd) != 0) ok = false;
  }
  // Runs after a failed write as well, so the descriptor is not leaked; an error reported only at
  // closing also stops the rename.
  if (::close(fd) != 0) ok = false;
  // The rename replaces the directory entry, so if `file` is a symbolic link, the link itself
  // gives way to the new file and its target stays untouched.
  if (ok && ::rename(temporary.c_str(), file.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

std::optional<FileIdentity> fileIdentity(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

bool anotherProcessLocks(const fs::path& path, std::int64_t start, std::int64_t length) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) return false;
  // F_GETLK takes no lock. It overwrites `probe` with a conflicting lock, or sets l_type to
  // F_UNLCK when there is none. Locks of the calling process are not reported.
  struct flock probe {};
  probe.l_type = F_WRLCK;  // conflicts with every lock, shared or exclusive
  probe.l_whence = SEEK_SET;
  probe.l_start = start;
  probe.l_len = length;
  const bool asked = ::fcntl(descriptor, F_GETLK, &probe) == 0;
  ::close(descriptor);
  return asked && probe.l_type != F_UNLCK;
}

std::optional<RangeLock> RangeLock::lock(const fs::path& path, bool create, unsigned mode, std::int64_t start,
                                         std::int64_t length) {
  // A write lock needs a descriptor open for writing, hence O_RDWR even though nothing is written.
  // O_EXCL makes `create` fail on an existing file, so the unlink below can only remove a file
  // made here.
  const int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | (create ? O_CREAT | O_EXCL : 0);
  const int descriptor = ::open(path.c_str(), flags, mode & 0777);
  if (descriptor < 0) return std::nullopt;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  // F_SETLK returns at once instead of waiting for the holder. The lock belongs to the process:
  // two guards in one process do not exclude each other, and closing any other descriptor of the
  // same file, as anotherProcessLocks does, drops it.
  if (::fcntl(descriptor, F_SETLK, &lock) != 0) {
    if (create) ::unlink(path.c_str());
    ::close(descriptor);
    return std::nullopt;
  }
  return RangeLock(descriptor);
}

// The source is left with -1, so its destructor closes nothing and the descriptor has one owner.
RangeLock::RangeLock(RangeLock&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

RangeLock::~RangeLock() {
  // Closing the descriptor drops the lock.
  if (descriptor_ >= 0) ::close(descriptor_);
}

ByteLock lockDescriptionByte(int descriptor, std::int64_t offset, bool exclusive, std::chrono::milliseconds wait) {
#if defined(__linux__) && defined(F_OFD_SETLK)
  // Zeroing the struct matters: l_pid must be 0 for description locks, or the call fails.
  struct flock lock {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = 1;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::chrono::milliseconds pause(1);
  for (;;) {
    if (::fcntl(descriptor, F_OFD_SETLK, &lock) == 0) return ByteLock::locked;
    if (errno == EINTR) continue;
    // Only these two codes mean a conflicting lock. Others end the wait at once, such as EBADF for
    // an exclusive lock on a read-only descriptor.
    if (errno != EAGAIN && errno != EACCES) return ByteLock::unsupported;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return ByteLock::heldElsewhere;
    // The pause doubles from 1 ms up to 10 ms and is cut at the deadline. With a wait of 20 ms the
    // sleeps are about 1, 2, 4, 8 and 5 ms, followed by a last attempt. A wait of zero tries once.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(10));
  }
#else
  (void)descriptor;
  (void)offset;
  (void)exclusive;
  (void)wait;
  return ByteLock::unsupported;
#endif
}

void unlockDescriptionByte(int descriptor, std::int64_t offset) {
#if defined(__linux__) && defined(F_OFD_SETLK)
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = 1;
  ::fcntl(descriptor, F_OFD_SETLK, &lock);
#else
  (void)descriptor;
  (void)offset;
#endif
}

std::optional<fs::path> pathOfOpenFile(std::uint64_t device, std::uint64_t inode) {
#if defined(__linux__)
  const auto isTheFile = [&](const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && static_cast<std::uint64_t>(status.st_dev) == device &&
           static_cast<std::uint64_t>(status.st_ino) == inode;
  };
  std::error_code error;
  for (fs::directory_iterator entry("/proc/self/fd", error), end; !error && entry != end; entry.increment(error)) {
    // The descriptor's link reaches the open file wherever it went, its text names where that is.
    if (!isTheFile(entry->path())) continue;
    std::error_code unread;
    const fs::path linked = fs::read_symlink(entry->path(), unread);
    // A deleted file's link reads "… (deleted)", which is no file: the check below refuses it.
    if (!unread && linked.is_absolute() && isTheFile(linked)) return linked;
  }
#else
  (void)device;
  (void)inode;
#endif
  return std::nullopt;
}

bool openFileLinked(std::uint64_t device, std::uint64_t inode) {
#if defined(__linux__)
  std::error_code error;
  for (fs::directory_iterator entry("/proc/self/fd", error), end; !error && entry != end; entry.increment(error)) {
    struct stat status {};
    if (::stat(entry->path().c_str(), &status) != 0 || static_cast<std::uint64_t>(status.st_dev) != device ||
        static_cast<std::uint64_t>(status.st_ino) != inode)
      continue;
    // The link count belongs to the inode, so the first descriptor that matches answers for all of
    // them.
    return status.st_nlink > 0;
  }
  return false;
#else
  (void)device;
  (void)inode;
  return true;
#endif
}

std::optional<std::string> fileOriginMark(const fs::path& path) {
#if defined(__linux__)
  struct statx status {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_BTIME, &status) != 0) return std::nullopt;
  std::string mark = std::to_string(makedev(status.stx_dev_major, status.stx_dev_minor)) + ":" +
                     std::to_string(status.stx_ino);
  // A file system may not record birth times; the mask tells whether the field was filled in.
  // Without it the mark is just "device:inode".
  if ((status.stx_mask & STATX_BTIME) != 0)
    mark += ":" + std::to_string(status.stx_btime.tv_sec) + "." + std::to_string(status.stx_btime.tv_nsec);
  return mark;
#else
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
#endif
}

std::optional<std::string> fileAttribute(const fs::path& path, const char* name) {
#if defined(__linux__)
  char buffer[256];
  const ssize_t length = ::getxattr(path.c_str(), name, buffer, sizeof buffer);
  // An empty value counts as none. One longer than the 256-byte buffer makes the call fail, so it
  // also reads as nothing.
  if (length <= 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(length));
#else
  (void)path;
  (void)name;
  return std::nullopt;
#endif
}

bool setFileAttribute(const fs::path& path, const char* name, std::string_view value) {
#if defined(__linux__)
  // Flags of 0 create the attribute or replace its value.
  return ::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
#else
  (void)path;
  (void)name;
  (void)value;
  return false;
#endif
}

}  // namespace quillmere
