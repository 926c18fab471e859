// A folder on a disk that can be filled and freed while connections stay open, for as long as the
// object lives: SQLite's default file system is wrapped so that, while the disk is full, a write
// that would make a file below the folder longer fails as the system's ENOSPC reaches SQLite
// (SQLITE_FULL, "database or disk is full"), and a write within a file's present length still
// lands, as on a real disk with no free blocks. It wraps every connection the process opens by path
// while it lives. Header only: the test binaries that use it link the store.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace quillmere::testing {

class FullDisk {
 public:
  explicit FullDisk(const std::filesystem::path& folder)
      : folder_(std::filesystem::weakly_canonical(folder).string() + "/"), base_(sqlite3_vfs_find(nullptr)) {
    if (base_ == nullptr) throw std::logic_error("no SQLite file system");
    vfs_ = *base_;
    vfs_.pNext = nullptr;
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + base_->szOsFile;
    vfs_.zName = "full-disk";
    vfs_.pAppData = this;
    vfs_.xOpen = [](sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
      return self(vfs).open(name, file, flags, outFlags);
    };
    vfs_.xDelete = [](sqlite3_vfs* vfs, const char* name, int sync) {
      return self(vfs).base_->xDelete(self(vfs).base_, name, sync);
    };
    vfs_.xAccess = [](sqlite3_vfs* vfs, const char* name, int flags, int* result) {
      return self(vfs).base_->xAccess(self(vfs).base_, name, flags, result);
    };
    vfs_.xFullPathname = [](sqlite3_vfs* vfs, const char* name, int size, char* out) {
      return self(vfs).base_->xFullPathname(self(vfs).base_, name, size, out);
    };
    // Every other member (randomness, time, libraries, system calls) is the base's own: they do
    // not reach the files.
    methods_ = makeMethods();
    if (sqlite3_vfs_register(&vfs_, 1) != SQLITE_OK) throw std::logic_error("cannot wrap SQLite's file system");
  }

  /// Every connection opened while it lived must be closed before it ends.
  ~FullDisk() {
    sqlite3_vfs_register(base_, 1);
    sqlite3_vfs_unregister(&vfs_);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  /// From now on no file below the folder can grow.
  void fill() { full_ = true; }
  /// Space is back.
  void free() { full_ = false; }
  bool isFull() const { return full_; }
  /// How many writes were refused for want of space.
  int refusals() const { return refusals_; }

 private:
  // The wrapper's file: its own methods first, then the base file system's file.
  struct File {
    sqlite3_file base;
    FullDisk* disk;
    bool below;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };

  static FullDisk& self(sqlite3_vfs* vfs) { return *static_cast<FullDisk*>(vfs->pAppData); }
  static File& wrapper(sqlite3_file* file) { return *reinterpret_cast<File*>(file); }
  static sqlite3_file* real(sqlite3_file* file) { return wrapper(file).real(); }

  bool below(const char* name) const { return name != nullptr && std::string(name).starts_with(folder_); }

  int open(const char* name, sqlite3_file* file, int flags, int* outFlags) {
    File& wrapped = wrapper(file);
    wrapped.base.pMethods = nullptr;
    wrapped.disk = this;
    wrapped.below = below(name);
    const int result = base_->xOpen(base_, name, wrapped.real(), flags, outFlags);
    if (result == SQLITE_OK && wrapped.real()->pMethods != nullptr) wrapped.base.pMethods = &methods_;
    return result;
  }

  // A write past the end of a file needs blocks the full disk does not have.
  static int write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    File& wrapped = wrapper(file);
    if (wrapped.below && wrapped.disk->full_) {
      sqlite3_int64 size = 0;
      if (real(file)->pMethods->xFileSize(real(file), &size) == SQLITE_OK && offset + amount > size) {
        ++wrapped.disk->refusals_;
        return SQLITE_FULL;
      }
    }
    return real(file)->pMethods->xWrite(real(file), data, amount, offset);
  }

  static int truncate(sqlite3_file* file, sqlite3_int64 size) {
    File& wrapped = wrapper(file);
    if (wrapped.below && wrapped.disk->full_) {
      sqlite3_int64 now = 0;
      if (real(file)->pMethods->xFileSize(real(file), &now) == SQLITE_OK && size > now) {
        ++wrapped.disk->refusals_;
        return SQLITE_FULL;
      }
    }
    return real(file)->pMethods->xTruncate(real(file), size);
  }

  static sqlite3_io_methods makeMethods() {
    sqlite3_io_methods methods{};
    methods.iVersion = 3;
    methods.xClose = [](sqlite3_file* file) {
      const int result = real(file)->pMethods->xClose(real(file));
      file->pMethods = nullptr;
      return result;
    };
    methods.xRead = [](sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
      return real(file)->pMethods->xRead(real(file), data, amount, offset);
    };
    methods.xWrite = &FullDisk::write;
    methods.xTruncate = &FullDisk::truncate;
    methods.xSync = [](sqlite3_file* file, int flags) { return real(file)->pMethods->xSync(real(file), flags); };
    methods.xFileSize = [](sqlite3_file* file, sqlite3_int64* size) {
      return real(file)->pMethods->xFileSize(real(file), size);
    };
    methods.xLock = [](sqlite3_file* file, int lock) { return real(file)->pMethods->xLock(real(file), lock); };
    methods.xUnlock = [](sqlite3_file* file, int lock) { return real(file)->pMethods->xUnlock(real(file), lock); };
    methods.xCheckReservedLock = [](sqlite3_file* file, int* out) {
      return real(file)->pMethods->xCheckReservedLock(real(file), out);
    };
    methods.xFileControl = [](sqlite3_file* file, int op, void* argument) {
      return real(file)->pMethods->xFileControl(real(file), op, argument);
    };
    methods.xSectorSize = [](sqlite3_file* file) { return real(file)->pMethods->xSectorSize(real(file)); };
    methods.xDeviceCharacteristics = [](sqlite3_file* file) {
      return real(file)->pMethods->xDeviceCharacteristics(real(file));
    };
    methods.xShmMap = [](sqlite3_file* file, int page, int size, int extend, void volatile** out) {
      if (real(file)->pMethods->iVersion < 2) return SQLITE_IOERR;
      return real(file)->pMethods->xShmMap(real(file), page, size, extend, out);
    };
    methods.xShmLock = [](sqlite3_file* file, int offset, int count, int flags) {
      return real(file)->pMethods->xShmLock(real(file), offset, count, flags);
    };
    methods.xShmBarrier = [](sqlite3_file* file) { real(file)->pMethods->xShmBarrier(real(file)); };
    methods.xShmUnmap = [](sqlite3_file* file, int deleteFlag) {
      return real(file)->pMethods->xShmUnmap(real(file), deleteFlag);
    };
    methods.xFetch = [](sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
      if (real(file)->pMethods->iVersion < 3) {
        *out = nullptr;
        return SQLITE_OK;
      }
      return real(file)->pMethods->xFetch(real(file), offset, amount, out);
    };
    methods.xUnfetch = [](sqlite3_file* file, sqlite3_int64 offset, void* pointer) {
      if (real(file)->pMethods->iVersion < 3) return SQLITE_OK;
      return real(file)->pMethods->xUnfetch(real(file), offset, pointer);
    };
    return methods;
  }

  std::string folder_;
  sqlite3_vfs* base_;
  sqlite3_vfs vfs_{};
  sqlite3_io_methods methods_{};
  std::atomic<bool> full_ = false;
  std::atomic<int> refusals_ = 0;
};

}  // namespace quillmere::testing
