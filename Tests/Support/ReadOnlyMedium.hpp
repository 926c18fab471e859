// A folder that behaves as if it lay on a read-only medium, for as long as the object lives, even for
// root (whom a folder's missing write permission does not stop): SQLite's default file system is
// wrapped so that, below the folder, files open only for reading, nothing can be made and nothing
// deleted, each refusal answered as the system answers it. SQLite itself meets the refusals, on
// every connection the process opens by path, exactly where it would meet a read-only mount.
// Header only: the test binaries that use it link the store.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quillmere::testing {

class ReadOnlyMedium {
 public:
  /// How making a file below the folder fails: a read-only mount answers "unable to open"
  /// (SQLITE_CANTOPEN), a folder without write permission "readonly directory"
  /// (SQLITE_READONLY_DIRECTORY).
  enum class Refusal { readOnlyMount, folderWithoutWritePermission };

  ReadOnlyMedium(const std::filesystem::path& folder, Refusal refusal)
      : folder_(std::filesystem::weakly_canonical(folder).string() + "/"),
        refusal_(refusal == Refusal::readOnlyMount ? SQLITE_CANTOPEN : SQLITE_READONLY_DIRECTORY),
        base_(sqlite3_vfs_find(nullptr)) {
    if (base_ == nullptr) throw std::logic_error("no SQLite file system");
    vfs_.iVersion = 2;
    vfs_.szOsFile = base_->szOsFile;
    vfs_.mxPathname = base_->mxPathname;
    vfs_.zName = "read-only-medium";
    vfs_.pAppData = this;
    vfs_.xOpen = [](sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
      return self(vfs).open(name, file, flags, outFlags);
    };
    vfs_.xDelete = [](sqlite3_vfs* vfs, const char* name, int sync) {
      if (self(vfs).below(name)) return SQLITE_IOERR_DELETE;
      return base(vfs)->xDelete(base(vfs), name, sync);
    };
    vfs_.xAccess = [](sqlite3_vfs* vfs, const char* name, int flags, int* result) {
      if (flags == SQLITE_ACCESS_READWRITE && self(vfs).below(name)) {
        *result = 0;
        return SQLITE_OK;
      }
      return base(vfs)->xAccess(base(vfs), name, flags, result);
    };
    vfs_.xFullPathname = [](sqlite3_vfs* vfs, const char* name, int size, char* out) {
      return base(vfs)->xFullPathname(base(vfs), name, size, out);
    };
    vfs_.xDlOpen = [](sqlite3_vfs* vfs, const char* name) { return base(vfs)->xDlOpen(base(vfs), name); };
    vfs_.xDlError = [](sqlite3_vfs* vfs, int size, char* out) { base(vfs)->xDlError(base(vfs), size, out); };
    vfs_.xDlSym = [](sqlite3_vfs* vfs, void* library, const char* symbol) {
      return base(vfs)->xDlSym(base(vfs), library, symbol);
    };
    vfs_.xDlClose = [](sqlite3_vfs* vfs, void* library) { base(vfs)->xDlClose(base(vfs), library); };
    vfs_.xRandomness = [](sqlite3_vfs* vfs, int size, char* out) {
      return base(vfs)->xRandomness(base(vfs), size, out);
    };
    vfs_.xSleep = [](sqlite3_vfs* vfs, int microseconds) { return base(vfs)->xSleep(base(vfs), microseconds); };
    vfs_.xCurrentTime = [](sqlite3_vfs* vfs, double* now) { return base(vfs)->xCurrentTime(base(vfs), now); };
    vfs_.xGetLastError = [](sqlite3_vfs* vfs, int size, char* out) {
      return base(vfs)->xGetLastError(base(vfs), size, out);
    };
    vfs_.xCurrentTimeInt64 = [](sqlite3_vfs* vfs, sqlite3_int64* now) {
      return base(vfs)->xCurrentTimeInt64(base(vfs), now);
    };
    if (sqlite3_vfs_register(&vfs_, 1) != SQLITE_OK) throw std::logic_error("cannot wrap SQLite's file system");
  }

  /// Every connection opened while it lived must be closed before it ends.
  ~ReadOnlyMedium() {
    sqlite3_vfs_register(base_, 1);
    sqlite3_vfs_unregister(&vfs_);
  }
  ReadOnlyMedium(const ReadOnlyMedium&) = delete;
  ReadOnlyMedium& operator=(const ReadOnlyMedium&) = delete;

  /// While false the folder takes writes again, as a medium mounted writable (connections opened
  /// meanwhile keep what they were given).
  void setRefusing(bool refusing) { refusing_ = refusing; }

 private:
  static ReadOnlyMedium& self(sqlite3_vfs* vfs) { return *static_cast<ReadOnlyMedium*>(vfs->pAppData); }
  static sqlite3_vfs* base(sqlite3_vfs* vfs) { return self(vfs).base_; }

  bool below(const char* name) const {
    return refusing_ && name != nullptr && std::string(name).starts_with(folder_);
  }

  int open(const char* name, sqlite3_file* file, int flags, int* outFlags) {
    if (!below(name)) return base_->xOpen(base_, name, file, flags, outFlags);
    std::error_code error;
    // A file that is not there cannot be made; one that is opens for reading only, as the system
    // opens it when asked for writing on such a medium.
    if (!std::filesystem::exists(name, error)) return refusal_;
    if ((flags & SQLITE_OPEN_READWRITE) != 0) {
      flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    }
    return base_->xOpen(base_, name, file, flags, outFlags);
  }

  std::string folder_;
  std::atomic<bool> refusing_ = true;
  int refusal_;
  sqlite3_vfs* base_;
  sqlite3_vfs vfs_{};
};

}  // namespace quillmere::testing
