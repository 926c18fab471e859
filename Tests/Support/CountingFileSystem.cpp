/*
 * Puts a thin layer between SQLite and its default file system (VFS) and counts the syncs and
 * sleeps that pass through. While a CountingFileSystem exists, the layer is SQLite's default, so
 * connections opened without naming a VFS use it. Each call is handed on to the real file system;
 * only syncs and sleeps do more on the way. The functions SQLite calls are free functions, which
 * find the counting object through one shared pointer, so only one such object may exist at a
 * time.
 */
#include "Support/CountingFileSystem.hpp"

#include <sqlite3.h>

#include <stdexcept>

namespace quillmere::testing {

namespace {

// The object that counts at present, or null. When it is null, calls are still forwarded but
// nothing is counted or delayed.
CountingFileSystem* active = nullptr;
// Static, not the object's: connections opened through it may outlive the object that counted.
sqlite3_vfs shim{};
// The default file system found when the first object is made, then kept. Null means the shim has
// not been filled in yet.
sqlite3_vfs* realVFS = nullptr;

// What SQLite sees as an open file. The base must stay first, because SQLite hands back a pointer
// to it that is cast to File. The real file system's own file object lies directly behind this
// struct, in the same block of memory, and the two flags record what kind of file was opened.
struct File {
  sqlite3_file base;
  sqlite3_file* real;
  bool mainDatabase;
  bool log;
};

sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

}  // namespace

// Gathers the code that touches the counting object's fields, so that the plain functions below
// need not.
struct CountingFileSystemAccess {
  static bool watched(const CountingFileSystem& fs) { return std::this_thread::get_id() == fs.watched_.load(); }

  // Every sync raises the total, whichever thread makes it. The separate counts for the database
  // file and the log rise only on the watched thread. A log sync on another thread thus adds to
  // allSyncs_ alone, as does a sync of a file that is neither.
  static void synced(const File& file) {
    if (!active) return;
    ++active->allSyncs_;
    if (watched(*active)) {
      if (file.mainDatabase) ++active->fileSyncs_;
      if (file.log) ++active->logSyncs_;
    }
    // The delay is in microseconds and holds up syncs on all threads, not only the watched one.
    // Zero means none.
    if (const auto delay = active->syncDelay_.load(); delay > 0)
      std::this_thread::sleep_for(std::chrono::microseconds(delay));
  }

  // Counts the calls, not how long they last.
  static void slept() {
    if (active && watched(*active)) ++active->waits_;
  }

  static sqlite3_vfs* realFileSystem(sqlite3_vfs*) { return realVFS; }
};

namespace {

using Access = CountingFileSystemAccess;

// If the real open failed without setting methods, there is nothing to close underneath. Clearing
// the pointer marks the file as closed for SQLite.
int fileClose(sqlite3_file* file) {
  sqlite3_file* inner = real(file);
  const int result = inner->pMethods ? inner->pMethods->xClose(inner) : SQLITE_OK;
  file->pMethods = nullptr;
  return result;
}
int fileRead(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), b, n, o); }
int fileWrite(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
  return real(f)->pMethods->xWrite(real(f), b, n, o);
}
int fileTruncate(sqlite3_file* f, sqlite3_int64 s) { return real(f)->pMethods->xTruncate(real(f), s); }
// Counted and delayed before the real sync runs, so a sync that then fails is counted too.
int fileSync(sqlite3_file* f, int flags) {
  Access::synced(*reinterpret_cast<File*>(f));
  return real(f)->pMethods->xSync(real(f), flags);
}
int fileSize(sqlite3_file* f, sqlite3_int64* s) { return real(f)->pMethods->xFileSize(real(f), s); }
int fileLock(sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); }
int fileUnlock(sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); }
int fileReserved(sqlite3_file* f, int* r) { return real(f)->pMethods->xCheckReservedLock(real(f), r); }
int fileControl(sqlite3_file* f, int op, void* a) { return real(f)->pMethods->xFileControl(real(f), op, a); }
int fileSector(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int fileDevice(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int fileShmMap(sqlite3_file* f, int i, int s, int e, void volatile** p) {
  return real(f)->pMethods->xShmMap(real(f), i, s, e, p);
}
int fileShmLock(sqlite3_file* f, int o, int n, int fl) { return real(f)->pMethods->xShmLock(real(f), o, n, fl); }
void fileShmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int fileShmUnmap(sqlite3_file* f, int d) { return real(f)->pMethods->xShmUnmap(real(f), d); }
int fileFetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return real(f)->pMethods->xFetch(real(f), o, n, p); }
int fileUnfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return real(f)->pMethods->xUnfetch(real(f), o, p); }

// Version 3 tells SQLite that the shared-memory and memory-mapping functions are there. They
// forward without checking, so the real file's methods must offer them as well. The entries have
// to follow the order of SQLite's struct.
const sqlite3_io_methods fileMethods = {3,          fileClose,      fileRead,       fileWrite,     fileTruncate,
                                        fileSync,   fileSize,       fileLock,       fileUnlock,    fileReserved,
                                        fileControl, fileSector,    fileDevice,     fileShmMap,    fileShmLock,
                                        fileShmBarrier, fileShmUnmap, fileFetch,    fileUnfetch};

// SQLite supplies memory of szOsFile bytes: the front becomes the File and the rest goes to the
// real file system. The flags say whether this is a main database or a write-ahead log.
int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  sqlite3_vfs* inner = Access::realFileSystem(vfs);
  auto* wrapped = reinterpret_cast<File*>(file);
  wrapped->real = reinterpret_cast<sqlite3_file*>(wrapped + 1);
  wrapped->mainDatabase = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  wrapped->log = (flags & SQLITE_OPEN_WAL) != 0;
  const int result = inner->xOpen(inner, name, wrapped->real, flags, outFlags);
  // Follows the real file's methods rather than the result code: SQLite calls xClose even after a
  // failed open if methods are set, and the real file may need that.
  file->pMethods = wrapped->real->pMethods ? &fileMethods : nullptr;
  return result;
}
// Here and below, the real file system is passed to its own function in place of the shim, as it
// may rely on data kept in its own struct.
int remove(sqlite3_vfs* v, const char* n, int s) { return Access::realFileSystem(v)->xDelete(Access::realFileSystem(v), n, s); }
int access(sqlite3_vfs* v, const char* n, int f, int* r) {
  return Access::realFileSystem(v)->xAccess(Access::realFileSystem(v), n, f, r);
}
int fullPath(sqlite3_vfs* v, const char* n, int size, char* out) {
  return Access::realFileSystem(v)->xFullPathname(Access::realFileSystem(v), n, size, out);
}
void* dlOpen(sqlite3_vfs* v, const char* n) { return Access::realFileSystem(v)->xDlOpen(Access::realFileSystem(v), n); }
void dlError(sqlite3_vfs* v, int n, char* m) { Access::realFileSystem(v)->xDlError(Access::realFileSystem(v), n, m); }
void (*dlSym(sqlite3_vfs* v, void* h, const char* s))(void) {
  return Access::realFileSystem(v)->xDlSym(Access::realFileSystem(v), h, s);
}
void dlClose(sqlite3_vfs* v, void* h) { Access::realFileSystem(v)->xDlClose(Access::realFileSystem(v), h); }
int randomness(sqlite3_vfs* v, int n, char* out) {
  return Access::realFileSystem(v)->xRandomness(Access::realFileSystem(v), n, out);
}
int sleep(sqlite3_vfs* v, int microseconds) {
  Access::slept();
  return Access::realFileSystem(v)->xSleep(Access::realFileSystem(v), microseconds);
}
int currentTime(sqlite3_vfs* v, double* t) { return Access::realFileSystem(v)->xCurrentTime(Access::realFileSystem(v), t); }
int lastError(sqlite3_vfs* v, int n, char* m) {
  return Access::realFileSystem(v)->xGetLastError(Access::realFileSystem(v), n, m);
}
int currentTime64(sqlite3_vfs* v, sqlite3_int64* t) {
  return Access::realFileSystem(v)->xCurrentTimeInt64(Access::realFileSystem(v), t);
}

}  // namespace

// The thread that makes the object is the one watched at first. A second object throws before it
// changes anything, so the first goes on counting.
CountingFileSystem::CountingFileSystem() : watched_(std::this_thread::get_id()) {
  if (active) throw std::logic_error("one counting file system at a time");
  if (!realVFS) {
    realVFS = sqlite3_vfs_find(nullptr);
    shim.iVersion = 2;
    // Room for both parts of an open file. If File took 24 bytes and the real file 120, SQLite
    // would set aside 144.
    shim.szOsFile = static_cast<int>(sizeof(File)) + realVFS->szOsFile;
    shim.mxPathname = realVFS->mxPathname;
    shim.zName = "quillmere-counting";
    shim.xOpen = open;
    shim.xDelete = remove;
    shim.xAccess = access;
    shim.xFullPathname = fullPath;
    shim.xDlOpen = dlOpen;
    shim.xDlError = dlError;
    shim.xDlSym = dlSym;
    shim.xDlClose = dlClose;
    shim.xRandomness = randomness;
    shim.xSleep = sleep;
    shim.xCurrentTime = currentTime;
    shim.xGetLastError = lastError;
    shim.xCurrentTimeInt64 = currentTime64;
  }
  real_ = realVFS;
  shim_ = &shim;
  active = this;
  // The 1 makes the shim the default. Connections opened earlier keep the file system they have
  // and are not counted.
  sqlite3_vfs_register(shim_, 1);
}

CountingFileSystem::~CountingFileSystem() {
  // Connections still open keep going through the shim, uncounted.
  sqlite3_vfs_register(real_, 1);
  // From here on the callbacks find no object, so they don't touch the one being destroyed.
  active = nullptr;
}

// Sets only the counts back; the watched thread and the sync delay stay as they are.
void CountingFileSystem::resetCounts() {
  fileSyncs_ = 0;
  logSyncs_ = 0;
  waits_ = 0;
  allSyncs_ = 0;
}

}  // namespace quillmere::testing
