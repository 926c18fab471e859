#include "Support/TestFileSystem.hpp"

#include <sqlite3.h>

#include <stdexcept>
#include <utility>

namespace quillmere::testing {

namespace {

// Static, not an object's: connections opened through the wrapper may outlive the objects.
sqlite3_vfs wrapper{};
sqlite3_vfs* realVFS = nullptr;
std::atomic<CountingFileSystem*> counting = nullptr;
std::atomic<FullDisk*> fullDisk = nullptr;

struct File {
  sqlite3_file base;
  sqlite3_file* real;
  const char* name;  // valid until the file closes
  bool mainDatabase;
  bool log;
};

sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

}  // namespace

struct TestFileSystem {
  static void synced(const File& file) {
    CountingFileSystem* counts = counting.load();
    if (!counts) return;
    if (file.mainDatabase) {
      std::function<void()> action;
      {
        std::lock_guard lock(counts->actionMutex_);
        action = std::exchange(counts->beforeFileSync_, nullptr);
      }
      if (action) action();
    }
    if (file.log) {
      std::function<void()> action;
      {
        std::lock_guard lock(counts->actionMutex_);
        action = std::exchange(counts->beforeLogSync_, nullptr);
      }
      if (action) action();
    }
    if (std::this_thread::get_id() == counts->watched_) {
      if (file.mainDatabase) ++counts->fileSyncs_;
      if (file.log) ++counts->logSyncs_;
    }
    if (const auto delay = counts->syncDelay_.load(); delay > 0)
      std::this_thread::sleep_for(std::chrono::microseconds(delay));
  }

  static void slept() {
    CountingFileSystem* counts = counting.load();
    if (!counts) return;
    std::function<void()> action;
    {
      std::lock_guard lock(counts->actionMutex_);
      action = std::exchange(counts->beforeWait_, nullptr);
    }
    if (action) action();
    if (std::this_thread::get_id() == counts->watched_) ++counts->waits_;
  }

  /// Whether growing the file to `end` bytes finds the disk full.
  static bool refused(sqlite3_file* file, sqlite3_int64 end) {
    FullDisk* disk = fullDisk.load();
    const File& wrapped = *reinterpret_cast<File*>(file);
    if (!disk || !disk->full_ || !wrapped.name || !std::string(wrapped.name).starts_with(disk->folder_)) return false;
    sqlite3_int64 size = 0;
    if (real(file)->pMethods->xFileSize(real(file), &size) != SQLITE_OK || end <= size) return false;
    ++disk->refusals_;
    return true;
  }

  static void install() {
    if (!realVFS) {
      realVFS = sqlite3_vfs_find(nullptr);
      if (!realVFS) throw std::logic_error("no SQLite file system");
      wrapper = *realVFS;
      wrapper.pNext = nullptr;
      wrapper.szOsFile = static_cast<int>(sizeof(File)) + realVFS->szOsFile;
      wrapper.zName = "quillmere-test";
      wrapper.pAppData = nullptr;
      wrapper.xOpen = open;
      // The real one's, with the real one as the file system they are given.
      wrapper.xDelete = [](sqlite3_vfs*, const char* n, int s) { return realVFS->xDelete(realVFS, n, s); };
      wrapper.xAccess = [](sqlite3_vfs*, const char* n, int f, int* r) { return realVFS->xAccess(realVFS, n, f, r); };
      wrapper.xFullPathname = [](sqlite3_vfs*, const char* n, int size, char* out) {
        return realVFS->xFullPathname(realVFS, n, size, out);
      };
      wrapper.xSleep = [](sqlite3_vfs*, int microseconds) {
        slept();
        return realVFS->xSleep(realVFS, microseconds);
      };
    }
    sqlite3_vfs_register(&wrapper, 1);
  }

  static void uninstall() {
    if (!counting.load() && !fullDisk.load()) sqlite3_vfs_register(realVFS, 1);
  }

  static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* wrapped = reinterpret_cast<File*>(file);
    wrapped->base.pMethods = nullptr;
    wrapped->real = reinterpret_cast<sqlite3_file*>(wrapped + 1);
    wrapped->name = name;
    wrapped->mainDatabase = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    wrapped->log = (flags & SQLITE_OPEN_WAL) != 0;
    const int result = realVFS->xOpen(realVFS, name, wrapped->real, flags, outFlags);
    if (result == SQLITE_OK && wrapped->real->pMethods) wrapped->base.pMethods = &methods;
    return result;
  }

  static const sqlite3_io_methods methods;
};

const sqlite3_io_methods TestFileSystem::methods = {
    3,
    [](sqlite3_file* f) {
      const int result = real(f)->pMethods->xClose(real(f));
      f->pMethods = nullptr;
      return result;
    },
    [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), b, n, o); },
    [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
      if (TestFileSystem::refused(f, o + n)) return SQLITE_FULL;
      return real(f)->pMethods->xWrite(real(f), b, n, o);
    },
    [](sqlite3_file* f, sqlite3_int64 s) {
      if (TestFileSystem::refused(f, s)) return SQLITE_FULL;
      return real(f)->pMethods->xTruncate(real(f), s);
    },
    [](sqlite3_file* f, int flags) {
      TestFileSystem::synced(*reinterpret_cast<File*>(f));
      return real(f)->pMethods->xSync(real(f), flags);
    },
    [](sqlite3_file* f, sqlite3_int64* s) { return real(f)->pMethods->xFileSize(real(f), s); },
    [](sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); },
    [](sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); },
    [](sqlite3_file* f, int* r) { return real(f)->pMethods->xCheckReservedLock(real(f), r); },
    [](sqlite3_file* f, int op, void* a) { return real(f)->pMethods->xFileControl(real(f), op, a); },
    [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); },
    [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
    [](sqlite3_file* f, int i, int s, int e, void volatile** p) { return real(f)->pMethods->xShmMap(real(f), i, s, e, p); },
    [](sqlite3_file* f, int o, int n, int fl) { return real(f)->pMethods->xShmLock(real(f), o, n, fl); },
    [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); },
    [](sqlite3_file* f, int d) { return real(f)->pMethods->xShmUnmap(real(f), d); },
    [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return real(f)->pMethods->xFetch(real(f), o, n, p); },
    [](sqlite3_file* f, sqlite3_int64 o, void* p) { return real(f)->pMethods->xUnfetch(real(f), o, p); },
};

CountingFileSystem::CountingFileSystem() : watched_(std::this_thread::get_id()) {
  if (counting.exchange(this)) throw std::logic_error("one counting file system at a time");
  TestFileSystem::install();
}

CountingFileSystem::~CountingFileSystem() {
  counting.store(nullptr);
  TestFileSystem::uninstall();
}

void CountingFileSystem::beforeNextFileSync(std::function<void()> action) {
  std::lock_guard lock(actionMutex_);
  beforeFileSync_ = std::move(action);
}

void CountingFileSystem::beforeNextLogSync(std::function<void()> action) {
  std::lock_guard lock(actionMutex_);
  beforeLogSync_ = std::move(action);
}

void CountingFileSystem::beforeNextWait(std::function<void()> action) {
  std::lock_guard lock(actionMutex_);
  beforeWait_ = std::move(action);
}

void CountingFileSystem::resetCounts() {
  fileSyncs_ = 0;
  logSyncs_ = 0;
  waits_ = 0;
}

FullDisk::FullDisk(const std::filesystem::path& folder)
    : folder_(std::filesystem::weakly_canonical(folder).string() + "/") {
  if (fullDisk.exchange(this)) throw std::logic_error("one full disk at a time");
  TestFileSystem::install();
}

FullDisk::~FullDisk() {
  fullDisk.store(nullptr);
  TestFileSystem::uninstall();
}

}  // namespace quillmere::testing
