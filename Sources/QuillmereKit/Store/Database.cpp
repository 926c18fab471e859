// The SQLite connection: opening with the shared-file settings, the statement cache, binding,
// stepping, immediate transactions that join, and closing.
#include "Store/Database.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>

#include "Platform/Files.hpp"
#include "Store/LogKeeper.hpp"
#include "Store/OwnChanges.hpp"

namespace quillmere {

namespace {

std::string describe(int code, const std::string& message) {
  return "SQLite error " + std::to_string(code) + ": " + message;
}

constexpr int busyTimeoutMilliseconds = 2000;

[[noreturn]] void refuseClosed() {
  throw SQLiteError(SQLiteError::misuse, "database is closed");
}

/// The result code a failure is reported with: a disk with no room left reaches SQLite as an I/O
/// error of the write (or of sizing the -shm) that ran out of space, and is said as a full disk.
int reportedCode(sqlite3* handle, int code) {
  if ((code & 255) != SQLITE_IOERR) return code;
  if (code == SQLITE_IOERR_SHMSIZE || (handle != nullptr && sqlite3_system_errno(handle) == ENOSPC)) return SQLITE_FULL;
  return code;
}

}  // namespace

SQLiteError::SQLiteError(int code, std::string message)
    : LocalizedError(describe(code, message)), code_(code), message_(std::move(message)) {}

SQLiteError::SQLiteError(int code, std::string message, std::filesystem::path file)
    : SQLiteError(code, std::move(message)) {
  file_ = std::move(file);
}

CommitsDroppedError::CommitsDroppedError(std::filesystem::path file)
    : LocalizedError("the latest changes were dropped: the files beside the project were replaced while a reader "
                     "held them"),
      file_(std::move(file)) {}

std::string CommitsDroppedError::localizedDescription() const {
  return "The files beside \u201C" + file_.filename().string() +
         "\u201D on the disk were deleted or replaced while another program was reading it, so the latest changes "
         "could not be kept.";
}

FileNotAtPathError::FileNotAtPathError(std::filesystem::path file, bool replaced)
    : std::filesystem::filesystem_error("the project file no longer exists", std::move(file),
                                        std::make_error_code(std::errc::no_such_file_or_directory)),
      replaced_(replaced) {}

// MARK: - Row

std::int64_t Row::integer(int column) const {
  return sqlite3_column_int64(statement_, column);
}

double Row::real(int column) const {
  return sqlite3_column_double(statement_, column);
}

std::string Row::text(int column) const {
  const unsigned char* bytes = sqlite3_column_text(statement_, column);
  if (bytes == nullptr) return {};
  // The length is asked after the text so that it counts the UTF-8 form.
  int length = sqlite3_column_bytes(statement_, column);
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

bool Row::isNull(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

SQLiteValue::Kind Row::kind(int column) const {
  switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_INTEGER: return SQLiteValue::Kind::integer;
    case SQLITE_FLOAT: return SQLiteValue::Kind::real;
    case SQLITE_NULL: return SQLiteValue::Kind::null;
    default: return SQLiteValue::Kind::text;
  }
}

// MARK: - Opening and closing

struct Database::CommitMarks {
  bool wrote = false;
  // Whether the connection records its row changes, and whether a commit since the log was last
  // known empty went unrecorded (both on the connection's own thread).
  bool recording = false;
  bool unrecorded = false;
  // Commits made through the connection (counted by its commit hook on its own thread), and how
  // many of them are known to have left the log.
  std::int64_t commits = 0;
  std::atomic<std::int64_t> emptiedThrough{0};
  // How many are known to be in the database file: copied there by a checkpoint that could not
  // empty the log (a reader still read it), or emptied from it.
  std::atomic<std::int64_t> copiedThrough{0};

  static void raise(std::atomic<std::int64_t>& mark, std::int64_t through) {
    std::int64_t known = mark.load();
    while (known < through && !mark.compare_exchange_weak(known, through)) {
    }
  }
  void emptied(std::int64_t through) {
    raise(emptiedThrough, through);
    raise(copiedThrough, through);
  }
  void copied(std::int64_t through) { raise(copiedThrough, through); }
};

namespace {

/// The -wal or -shm of a database file whose full path (as SQLite knows it) is `base`.
std::filesystem::path beside(const std::filesystem::path& base, const char* suffix) {
  return std::filesystem::path(base.string() + suffix);
}

/// Whether the -wal and -shm beside `base` are the files `wal` and `index`.
bool companionsAre(const std::filesystem::path& base, const std::optional<FileIdentity>& wal,
                   const std::optional<FileIdentity>& index) {
  return fileIdentity(beside(base, "-wal")) == wal && fileIdentity(beside(base, "-shm")) == index;
}

// MARK: Telling an overwrite in place from a checkpoint

/// The file at a path as the disk shows it: which file, when its bytes last changed, how many.
struct DiskState {
  FileIdentity identity;
  std::int64_t modified = 0;
  std::int64_t size = 0;
};

std::optional<DiskState> diskState(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return DiskState{FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)},
                   static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
                   static_cast<std::int64_t>(status.st_size)};
}

// The -shm's first bytes as SQLite documents them: two copies of the index header (48 bytes each;
// a writer updates the second copy first), then the checkpoint counters. Commits never write the
// database file in WAL mode; a checkpoint that does first raises "backfill attempted" above
// "backfilled", and a log started over changes the header's salts. So whatever writes the file
// through the index changes the salts or the counters before its first byte reaches the file.
constexpr std::size_t indexHeaderSize = 48;
constexpr std::size_t indexSaltsOffset = 32;
constexpr std::size_t indexBackfilledOffset = 96;
constexpr std::size_t indexBackfillAttemptedOffset = 128;
constexpr int indexRegionSize = 32768;

struct IndexState {
  // The salts, "backfilled" and "backfill attempted".
  std::array<unsigned char, 16> key{};
  bool checkpointing = false;
};

std::uint32_t nativeWord(const unsigned char* bytes) {
  std::uint32_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

/// The database file a connection reads and the first region of its -shm as SQLite maps it (no
/// descriptor of our own, whose closing would drop the process's locks).
struct MappedIndex {
  // Null when the connection has no file with the methods asked for, or (where asked) the file is
  // not in WAL mode.
  sqlite3_file* file = nullptr;
  // Null when the region could not be mapped.
  volatile unsigned char* shared = nullptr;
};

struct IndexNeeds {
  // The file's shared locks as well as its mapping.
  bool locks = false;
  // Only a file in WAL mode: mapping the index of any other would make one.
  bool walMode = false;
};

MappedIndex mappedIndex(sqlite3* handle, IndexNeeds needs = {}) {
  MappedIndex index;
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
      file->pMethods == nullptr || file->pMethods->iVersion < 2 || file->pMethods->xShmMap == nullptr ||
      (needs.locks && file->pMethods->xShmLock == nullptr))
    return index;
  if (needs.walMode) {
    unsigned char fileHeader[20];
    if (file->pMethods->xRead(file, fileHeader, sizeof fileHeader, 0) != SQLITE_OK || fileHeader[18] != 2 ||
        fileHeader[19] != 2)
      return index;
  }
  index.file = file;
  void volatile* region = nullptr;
  if (file->pMethods->xShmMap(file, 0, indexRegionSize, 0, &region) == SQLITE_OK && region != nullptr)
    index.shared = static_cast<volatile unsigned char*>(region);
  return index;
}

/// The -shm this connection reads. Nothing when the connection has none mapped or a writer kept
/// changing the header.
std::optional<IndexState> indexState(sqlite3* handle) {
  const MappedIndex index = mappedIndex(handle);
  if (index.shared == nullptr) return std::nullopt;
  const volatile unsigned char* shared = index.shared;
  std::array<unsigned char, indexBackfillAttemptedOffset + 4> bytes{};
  for (int attempt = 0; attempt < 16; ++attempt) {
    for (std::size_t i = 0; i < indexHeaderSize; ++i) bytes[i] = shared[i];
    std::atomic_thread_fence(std::memory_order_seq_cst);
    for (std::size_t i = indexHeaderSize; i < bytes.size(); ++i) bytes[i] = shared[i];
    if (std::memcmp(bytes.data(), bytes.data() + indexHeaderSize, indexHeaderSize) != 0) continue;
    IndexState state;
    std::memcpy(state.key.data(), bytes.data() + indexSaltsOffset, 8);
    std::memcpy(state.key.data() + 8, bytes.data() + indexBackfilledOffset, 4);
    std::memcpy(state.key.data() + 12, bytes.data() + indexBackfillAttemptedOffset, 4);
    state.checkpointing =
        nativeWord(bytes.data() + indexBackfilledOffset) != nativeWord(bytes.data() + indexBackfillAttemptedOffset);
    return state;
  }
  return std::nullopt;
}

/// The witness of a connection's pages: the index read first, then the disk, so that a checkpoint
/// that wrote the file after the disk was looked at left its trace in the index after it was read.
std::optional<Database::ContentWitness> takeWitness(sqlite3* handle, const std::filesystem::path& url,
                                                    const FileIdentity& file) {
  const std::optional<IndexState> index = indexState(handle);
  if (!index) return std::nullopt;
  const std::optional<DiskState> disk = diskState(url);
  if (!disk || disk->identity != file) return std::nullopt;
  Database::ContentWitness witness;
  witness.modified = disk->modified;
  witness.size = disk->size;
  witness.index = index->key;
  witness.checkpointing = index->checkpointing;
  return witness;
}

/// Whether the file's bytes changed on the disk since the witness while the index shows no
/// checkpoint since (nor one under way then): somebody wrote them without it. Anything else that
/// changed becomes the witness (a checkpoint, which may have written the file). `onlyIfUnchanged`
/// answers false without taking a new witness when the index changed.
enum class Written { no, outside, unknown };
Written writtenSince(sqlite3* handle, const std::filesystem::path& url, const FileIdentity& file,
                     const Database::ContentWitness& witness) {
  const std::optional<DiskState> disk = diskState(url);
  if (!disk || disk->identity != file) return Written::no;
  const std::optional<IndexState> index = indexState(handle);
  if (!index) return Written::no;
  const bool sameBytes = disk->modified == witness.modified && disk->size == witness.size;
  if (index->key != witness.index || (!sameBytes && witness.checkpointing)) return Written::unknown;
  return sameBytes ? Written::no : Written::outside;
}

/// Whether the database file disagrees with the index on how long it is, where the index says
/// every frame of its log is in the file and no checkpoint is under way: the checkpoint that copied
/// the last frame cut the file to the pages the index counts, and the file's header counts them too.
/// Bytes copied in from another file need not agree; a checkpoint never leaves them otherwise.
bool fileDisagreesWithIndex(sqlite3* handle) {
  const MappedIndex index = mappedIndex(handle);
  if (index.shared == nullptr) return false;
  sqlite3_file* file = index.file;
  const volatile unsigned char* shared = index.shared;
  std::array<unsigned char, indexBackfillAttemptedOffset + 4> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = shared[i];
  if (std::memcmp(bytes.data(), bytes.data() + indexHeaderSize, indexHeaderSize) != 0 || bytes[12] == 0) return false;
  const std::uint32_t lastFrame = nativeWord(bytes.data() + 16);
  const std::uint32_t pages = nativeWord(bytes.data() + 20);
  std::uint16_t pageSizeField = 0;
  std::memcpy(&pageSizeField, bytes.data() + 14, sizeof pageSizeField);
  const std::int64_t pageSize = pageSizeField == 1 ? 65536 : pageSizeField;
  if (pages == 0 || pageSize == 0 || nativeWord(bytes.data() + indexBackfilledOffset) != lastFrame ||
      nativeWord(bytes.data() + indexBackfillAttemptedOffset) != lastFrame)
    return false;
  sqlite3_int64 size = -1;
  if (file->pMethods->xFileSize(file, &size) != SQLITE_OK) return false;
  if (size != static_cast<sqlite3_int64>(pages) * pageSize) return true;
  unsigned char header[100];
  if (file->pMethods->xRead(file, header, sizeof header, 0) != SQLITE_OK) return false;
  const auto bigEndian = [&](std::size_t at) {
    return (std::uint32_t{header[at]} << 24) | (std::uint32_t{header[at + 1]} << 16) |
           (std::uint32_t{header[at + 2]} << 8) | std::uint32_t{header[at + 3]};
  };
  // The header's page count holds while the number it is valid for is the change counter.
  return bigEndian(92) == bigEndian(24) && bigEndian(28) != pages;
}

bool writtenOutside(sqlite3* handle, const std::filesystem::path& url, const FileIdentity& file,
                    Database::ContentWitness& witness) {
  const Written written = writtenSince(handle, url, file, witness);
  if (written == Written::unknown) {
    if (std::optional<Database::ContentWitness> now = takeWitness(handle, url, file)) witness = *now;
  }
  return written == Written::outside;
}

// The locks SQLite documents for its files: every connection to a file in WAL mode holds a shared
// lock on the SHARED range of the database file's lock page, and one on the dead-man switch byte
// of the -shm file, for as long as it is open; the -shm file's eight locks come right before it.
constexpr std::int64_t sharedLockFirst = 0x40000002;
constexpr std::int64_t sharedLockSize = 510;
constexpr std::int64_t indexLocksFirst = 120;
constexpr std::int64_t indexDeadManSwitch = 128;

/// Whether a process other than this one holds a lock on bytes [start, start + length) of the open
/// file `file`, as the system lists them: asked without opening the file, since closing any
/// descriptor of it would drop the locks SQLite holds on it in this process.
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

// MARK: Which file a log was begun for
//
// SQLite pairs a -wal with whatever database file stands at its name. A log nobody holds (its writer
// was killed, or the last close copied it into the file and left its frames, as a persistent log
// does) is replayed, by whoever opens the path next, into a file renamed over it meanwhile (a git
// checkout, a sync tool) as that file's pages. Neither the log nor the database file tells whose the
// frames are, so every connection marks the log it reads and writes with its database file: an
// extended attribute naming the file's device, inode and birth time (an inode number freed and
// given to a later file comes with another birth time). A file renamed in is another inode. An
// unmarked log (another program made it, or the file system keeps no attributes) is left to SQLite.
constexpr const char* logOwnerAttribute = "user.quillmere.database";
// A log no longer than its header holds no frame.
constexpr std::int64_t logHeaderSize = 32;

/// The mark on the log at `path`; nothing when it has none.
std::optional<std::string> markOnLog(const std::filesystem::path& path) {
  return fileAttribute(path, logOwnerAttribute);
}

/// Marks the log at `base`'s path as the file's at `url` (failures ignored: an unmarked log is
/// replayed as SQLite replays it).
void markLog(const std::filesystem::path& base, const std::filesystem::path& url) {
  const std::filesystem::path log = beside(base, "-wal");
  const std::optional<std::string> mark = fileOriginMark(url);
  if (!mark || markOnLog(log) == mark) return;
  setFileAttribute(log, logOwnerAttribute, *mark);
}

/// Before anything opens the file at `url`, with nobody using the -wal and -shm beside it: a log
/// with frames, marked as another file's, is renamed next to it (its frames may be all that is
/// left of that file's latest commits, so it is never deleted), and the index describing it goes.
void setAsideLogOfAnotherFile(const std::filesystem::path& url, const std::filesystem::path& base) {
  const std::filesystem::path log = beside(base, "-wal");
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
      ::unlink(beside(base, "-shm").c_str());
      return;
    }
    if (errno != EEXIST) return;
  }
}

/// This process's connections by the file they opened. SQLite gives all connections of a process to
/// one file the same -shm, mapped by the first of them: a connection opened later shares it even
/// when another one now stands at the path.
struct OpenFile {
  int connections = 0;
  std::optional<FileIdentity> index;
  // The descriptor the copy lock (below) is taken through, and how many guards use it. Closed only
  // once no connection of this process has the file open: closing any descriptor of a file drops
  // every lock the process holds on it, SQLite's included.
  int lockDescriptor = -1;
  int lockUsers = 0;
};

std::mutex openFilesMutex;
std::map<FileIdentity, OpenFile>& openFiles() {
  static std::map<FileIdentity, OpenFile> files;
  return files;
}

void addConnection(FileIdentity file) {
  std::lock_guard lock(openFilesMutex);
  ++openFiles()[file].connections;
}

/// Under openFilesMutex.
void forgetIfUnused(std::map<FileIdentity, OpenFile>::iterator found) {
  if (found->second.connections > 0 || found->second.lockUsers > 0) return;
  if (found->second.lockDescriptor >= 0) ::close(found->second.lockDescriptor);
  openFiles().erase(found);
}

void removeConnection(FileIdentity file) {
  std::lock_guard lock(openFilesMutex);
  auto found = openFiles().find(file);
  if (found == openFiles().end()) return;
  --found->second.connections;
  forgetIfUnused(found);
}

// MARK: Copying a log into the file
//
// A checkpoint copies the log's frames into the database file, which every program reads through
// the -wal and -shm it opened. Those can go from the path (a clean) right after the checkpoint made
// sure they are still there, or while it waits for a reader: a program that opens the file then
// makes new ones, reads the pages not yet copied and commits on top of them, and the copying goes on
// under its pages (or under the pages it keeps in its cache, which it checks against its own -shm
// alone). Two -shm files are two sets of SQLite's locks, so SQLite keeps the two apart no more. Our
// programs do, through a lock of their own on a byte of the database file, which a clean leaves in
// place: a checkpoint holds it exclusively from the look at the -wal and -shm at the path until its
// copying is done (and never waits inside SQLite meanwhile), and a connection holds it shared while
// it opens, or makes, the -wal and -shm at the path and first reads through them. So a checkpoint
// that finds its own -wal and -shm at the path copies while nobody of ours reads through others, and
// one that finds others copies nothing. A plain SQLite program does not take it; it only reads.

// A byte of the database file's lock page that SQLite does not lock.
constexpr std::int64_t copyLockByte = sharedLockFirst + sharedLockSize + 64;

std::mutex& copyLockThreads() {
  static std::mutex threads;
  return threads;
}

/// The copy lock of the file `file` (at `url`), exclusive or shared, held while the guard lives.
/// Threads of one process take it one at a time. Holds nothing where the file cannot be opened
/// again, is no longer the one at the path, or the system has no such lock.
class CopyLock {
 public:
  CopyLock(const std::optional<FileIdentity>& file, const std::filesystem::path& url, bool exclusive)
      : threads_(copyLockThreads()) {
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
    }
    file_ = file;
    if (descriptor >= 0 && lockDescriptionByte(descriptor, copyLockByte, exclusive)) descriptor_ = descriptor;
  }
  ~CopyLock() {
    if (!file_) return;
    if (descriptor_ >= 0) unlockDescriptionByte(descriptor_, copyLockByte);
    std::lock_guard lock(openFilesMutex);
    if (auto found = openFiles().find(*file_); found != openFiles().end()) {
      --found->second.lockUsers;
      forgetIfUnused(found);
    }
  }
  CopyLock(const CopyLock&) = delete;
  CopyLock& operator=(const CopyLock&) = delete;

 private:
  std::lock_guard<std::mutex> threads_;
  std::optional<FileIdentity> file_;
  int descriptor_ = -1;
};

/// What SQLite opened by name: the file found there before it opened and still there after, or the
/// one it made. Unknown when another took its place meanwhile.
std::optional<FileIdentity> settled(const std::optional<FileIdentity>& before, const std::optional<FileIdentity>& after) {
  if (!after || (before && before != after)) return std::nullopt;
  return after;
}

/// The URI that opens `file` read-only as immutable. Every byte of the path but the unreserved
/// ones and "/" is percent-escaped, so that "?", "#" or "%" in a name stays part of the path.
std::string immutableURI(const std::filesystem::path& file) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(file, error);
  if (error) absolute = file;
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : absolute.string()) {
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~' || c == '/';
    if (unreserved) {
      uri += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      uri += '%';
      uri += digits[byte >> 4];
      uri += digits[byte & 15];
    }
  }
  return uri + "?immutable=1";
}

/// Whether a reader holds a snapshot older than the log's last commit. A checkpoint then copies
/// only the pages whose latest frame that reader sees, and leaves the file readable only together
/// with the log: deleted afterwards (git clean), the log takes half of the file's latest pages
/// with it. Asked as a checkpointer asks, by trying each reader's lock; unknown counts as held.
bool readerHoldsOlderSnapshot(sqlite3* handle);

/// A checkpoint (`mode` FULL or TRUNCATE, which hold the writer's lock while they look at the
/// readers and copy, so that no commit comes between) that copies the whole log or nothing: a
/// reader holding an older snapshot, or a writer, stops it before it writes a page. Cut short at a
/// reader's snapshot, a copy skips every page written again after it, and leaves the file readable
/// only with the log. Waits for nobody; afterwards the connection waits for no lock at all.
int checkpointWhole(sqlite3* handle, int mode, int* logFrames, int* copiedFrames) {
  // SQLite asks the busy handler before it settles for a part; interrupted, it copies no page.
  sqlite3_busy_handler(
      handle,
      [](void* connection, int) {
        sqlite3_interrupt(static_cast<sqlite3*>(connection));
        return 0;
      },
      handle);
  const int result = sqlite3_wal_checkpoint_v2(handle, "main", mode, logFrames, copiedFrames);
  sqlite3_busy_handler(handle, nullptr, nullptr);
  return result;
}

/// Copies the log into the file and empties it, each all or nothing (checkpointWhole), on a
/// connection that waits for no lock. True when the log is empty; `copiedAll` tells whether every
/// frame it held is in the file (a reader may keep the log from being emptied once everything is
/// copied). `stillShared`, asked again after the copying (which syncs the file, and takes a while):
/// whether the log is still the one every program reads; one emptied under an index replaced
/// meanwhile would be cut short under the programs that index it afresh.
template <typename StillShared>
bool checkpointAndTruncate(sqlite3* handle, bool& copiedAll, const StillShared& stillShared) {
  int logFrames = 0;
  int copiedFrames = 0;
  // Nothing is copied that would leave the file torn: the log is copied whole, later.
  copiedAll = false;
  if (readerHoldsOlderSnapshot(handle)) return false;
  copiedAll = checkpointWhole(handle, SQLITE_CHECKPOINT_FULL, &logFrames, &copiedFrames) == SQLITE_OK &&
              logFrames >= 0 && copiedFrames == logFrames;
  if (!stillShared()) return false;
  const int result = checkpointWhole(handle, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copiedFrames);
  // A file not in WAL mode reports -1 frames: it has no log to empty.
  return result == SQLITE_OK && logFrames <= 0;
}

/// Whether the log the connection holds open is empty: a truncating checkpoint (through any
/// connection) left every commit made before it in the file.
bool heldLogIsEmpty(sqlite3* handle) {
  sqlite3_file* log = nullptr;
  if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || log == nullptr ||
      log->pMethods == nullptr)
    return false;
  sqlite3_int64 size = -1;
  return log->pMethods->xFileSize(log, &size) == SQLITE_OK && size == 0;
}

// The index's locks as SQLite numbers them (the writer's, the checkpointer's), and where its header
// keeps the last frame committed.
constexpr int indexWriterLock = 0;
constexpr int indexCheckpointerLock = 1;
constexpr std::size_t indexLastFrameOffset = 16;
constexpr std::size_t indexInitializedOffset = 12;

constexpr std::size_t indexReadMarksOffset = 100;
constexpr int indexReaders = 5;
constexpr std::uint32_t readMarkUnused = 0xffffffff;

bool readerHoldsOlderSnapshot(sqlite3* handle) {
  const MappedIndex index = mappedIndex(handle, {.locks = true, .walMode = true});
  // Not in WAL mode (or not read yet): there is no log to copy.
  if (index.file == nullptr) return false;
  if (index.shared == nullptr) return true;
  sqlite3_file* file = index.file;
  const volatile unsigned char* shared = index.shared;
  const auto word = [&](std::size_t offset) {
    unsigned char bytes[4];
    for (std::size_t i = 0; i < 4; ++i) bytes[i] = shared[offset + i];
    return nativeWord(bytes);
  };
  const std::uint32_t last = word(indexLastFrameOffset);
  if (word(indexBackfilledOffset) >= last) return false;
  // The first reader reads the file alone: a checkpoint copies all or nothing while it reads.
  for (int reader = 1; reader < indexReaders; ++reader) {
    const std::uint32_t mark = word(indexReadMarksOffset + 4 * static_cast<std::size_t>(reader));
    if (mark == readMarkUnused || mark >= last) continue;
    const int lock = 3 + reader;
    const int result = file->pMethods->xShmLock(file, lock, 1, SQLITE_SHM_LOCK | SQLITE_SHM_EXCLUSIVE);
    if (result != SQLITE_OK) return true;
    file->pMethods->xShmLock(file, lock, 1, SQLITE_SHM_UNLOCK | SQLITE_SHM_EXCLUSIVE);
  }
  return false;
}

/// Records in the index `handle` reads (the -shm it maps) that every frame of its log is in the
/// database file, as a finished checkpoint does, without copying any: whoever closes that log last
/// (SQLite checkpoints on the last close) then copies nothing. Done under the checkpointer's and
/// the writer's locks of that index, waiting for them a short while. True when the index says so now.
bool markLogCopied(sqlite3* handle) {
  const MappedIndex index = mappedIndex(handle, {.locks = true});
  if (index.shared == nullptr) return false;
  sqlite3_file* file = index.file;
  const auto lock = [&](int which) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      const int result = file->pMethods->xShmLock(file, which, 1, SQLITE_SHM_LOCK | SQLITE_SHM_EXCLUSIVE);
      if (result == SQLITE_OK) return true;
      if (result != SQLITE_BUSY) return false;
      sqlite3_sleep(10);
    }
    return false;
  };
  const auto unlock = [&](int which) {
    file->pMethods->xShmLock(file, which, 1, SQLITE_SHM_UNLOCK | SQLITE_SHM_EXCLUSIVE);
  };
  if (!lock(indexCheckpointerLock)) return false;
  bool marked = false;
  if (lock(indexWriterLock)) {
    volatile unsigned char* shared = index.shared;
    std::array<unsigned char, 2 * indexHeaderSize> header{};
    for (std::size_t i = 0; i < header.size(); ++i) header[i] = shared[i];
    // Two copies that differ: a writer died half-way, and the next one to read rebuilds the index
    // from the log. Left alone.
    if (std::memcmp(header.data(), header.data() + indexHeaderSize, indexHeaderSize) == 0 &&
        header[indexInitializedOffset] != 0) {
      const std::uint32_t last = nativeWord(header.data() + indexLastFrameOffset);
      const auto store = [&](std::size_t offset, std::uint32_t value) {
        unsigned char bytes[4];
        std::memcpy(bytes, &value, sizeof value);
        for (std::size_t i = 0; i < 4; ++i) shared[offset + i] = bytes[i];
      };
      unsigned char copied[4];
      for (std::size_t i = 0; i < 4; ++i) copied[i] = shared[indexBackfilledOffset + i];
      if (nativeWord(copied) < last) {
        // "Attempted" first, as a checkpoint raises it before it writes.
        store(indexBackfillAttemptedOffset, last);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        store(indexBackfilledOffset, last);
        std::atomic_thread_fence(std::memory_order_seq_cst);
      }
      marked = true;
    }
    unlock(indexWriterLock);
  }
  unlock(indexCheckpointerLock);
  return marked;
}

// MARK: Whether the index describes the log
//
// SQLite pairs the -shm it maps with the -wal it opens without ever checking that one describes the
// other. git clean -X deletes the -shm, then the -wal: a program opening the file between the two
// builds a new index from the old log, and that log goes right after. Whoever opens the file next
// makes a new, empty log and maps that index (its builder still holds it), which counts frames the
// log lacks: reading them fails, and a commit is written after them into a log without a header
// (SQLite writes one only when the index counts no frame), whose hole a checkpoint copies into the
// file and which no later recovery accepts. An index that counts frames describes a log long enough
// to hold them whose header, and last frame, carry the index's salts.
constexpr std::int64_t logFrameHeaderSize = 24;
constexpr std::size_t logSaltsOffset = 16;
constexpr std::size_t logFrameSaltsOffset = 8;

enum class IndexFit { fits, describesAnotherLog, unknown };

IndexFit indexFitsHeldLog(sqlite3* handle) {
  // Only a file in WAL mode whose log the connection holds open after its first read.
  sqlite3_file* log = nullptr;
  if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || log == nullptr ||
      log->pMethods == nullptr)
    return IndexFit::unknown;
  const MappedIndex index = mappedIndex(handle, {.walMode = true});
  if (index.shared == nullptr) return IndexFit::unknown;
  const volatile unsigned char* shared = index.shared;
  const auto readHeader = [&](std::array<unsigned char, 2 * indexHeaderSize>& header) {
    for (std::size_t i = 0; i < header.size(); ++i) header[i] = shared[i];
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return std::memcmp(header.data(), header.data() + indexHeaderSize, indexHeaderSize) == 0 &&
           header[indexInitializedOffset] != 0;
  };
  // A writer changes the log and then the index: the index is read before and after the log, and
  // only an answer the index did not change under counts.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::array<unsigned char, 2 * indexHeaderSize> header{};
    if (!readHeader(header)) {
      sqlite3_sleep(1);
      continue;
    }
    const std::uint32_t lastFrame = nativeWord(header.data() + indexLastFrameOffset);
    if (lastFrame == 0) return IndexFit::fits;
    std::uint16_t pageSizeField = 0;
    std::memcpy(&pageSizeField, header.data() + 14, sizeof pageSizeField);
    const std::int64_t frameSize = (pageSizeField == 1 ? 65536 : pageSizeField) + logFrameHeaderSize;
    const std::int64_t lastFrameOffset = logHeaderSize + (static_cast<std::int64_t>(lastFrame) - 1) * frameSize;
    sqlite3_int64 size = -1;
    unsigned char logHeader[logHeaderSize] = {};
    unsigned char frameHeader[logFrameHeaderSize] = {};
    bool fits = log->pMethods->xFileSize(log, &size) == SQLITE_OK && size >= lastFrameOffset + frameSize &&
                log->pMethods->xRead(log, logHeader, sizeof logHeader, 0) == SQLITE_OK &&
                log->pMethods->xRead(log, frameHeader, sizeof frameHeader, lastFrameOffset) == SQLITE_OK;
    fits = fits && std::memcmp(logHeader + logSaltsOffset, header.data() + indexSaltsOffset, 8) == 0 &&
           std::memcmp(frameHeader + logFrameSaltsOffset, header.data() + indexSaltsOffset, 8) == 0;
    std::array<unsigned char, 2 * indexHeaderSize> after{};
    if (!readHeader(after) || after != header) continue;
    return fits ? IndexFit::fits : IndexFit::describesAnotherLog;
  }
  return IndexFit::unknown;
}

}  // namespace

/// A second connection to the file, through the same -wal and -shm, that empties the log on a
/// keeper's thread. Its owner opens and closes it on its own thread, under the mutex that every
/// attempt holds.
struct Database::BackgroundReset : LogKeeper::Work {
  std::mutex mutex;
  sqlite3* handle = nullptr;
  std::filesystem::path url;
  std::filesystem::path base;
  FileIdentity file;
  FileIdentity wal;
  FileIdentity index;
  std::optional<ContentWitness> witness;
  // The file and the index right after this connection's last checkpoint, for the owner: a
  // checkpoint it did not see itself is told from an overwrite by it.
  std::mutex afterMutex;
  std::optional<ContentWitness> after;
  std::shared_ptr<CommitMarks> marks;
  std::atomic<std::int64_t> wanted{0};

  bool attempt() noexcept override {
    std::lock_guard lock(mutex);
    if (handle == nullptr) return true;
    const std::int64_t target = wanted.load();
    if (marks->emptiedThrough.load() >= target) return true;
    const CopyLock copying(file, url, true);
    // The file still at its path with other -wal or -shm beside it: the log there may be another
    // program's by now. The owner follows them and asks again.
    if (fileIdentity(url) == file && !companionsAre(base, wal, index)) return false;
    // Other bytes copied into the file in place: nothing of the old file's log goes into them. The
    // owner finds its file replaced.
    if (witness && writtenOutside(handle, url, file, *witness)) return true;
    bool copiedAll = false;
    const bool emptied = checkpointAndTruncate(
        handle, copiedAll, [&] { return fileIdentity(url) != file || companionsAre(base, wal, index); });
    if (copiedAll) marks->copied(target);
    if (std::optional<ContentWitness> now = takeWitness(handle, url, file)) {
      witness = now;
      std::lock_guard afterLock(afterMutex);
      after = now;
    }
    if (!emptied) return false;
    marks->emptied(target);
    return marks->emptiedThrough.load() >= wanted.load();
  }

  void close() noexcept {
    std::lock_guard lock(mutex);
    if (handle == nullptr) return;
    sqlite3_close_v2(std::exchange(handle, nullptr));
    removeConnection(file);
  }
};

Database::Database() = default;

Database::Database(std::filesystem::path url, bool create) : url_(std::move(url)) {
  // A connection is only ever used by one thread at a time, so it goes without SQLite's own lock
  // (taken on every column read, it cost a quarter of loading a large canvas).
  const int flags = (create ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
  connect(url_.string(), flags);
}

Database Database::readOnlyMedium(std::filesystem::path url) {
  Database database;
  database.url_ = std::move(url);
  database.connect(immutableURI(database.url_), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  return database;
}

Database Database::reader(std::filesystem::path url) {
  Database database;
  database.url_ = std::move(url);
  database.connect(database.url_.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  sqlite3_db_config(database.handle_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  return database;
}

void Database::connect(const std::string& name, int flags) {
  connectName_ = name;
  connectFlags_ = flags;
  sqlite3* connection = nullptr;
  const std::string path = url_.string();
  // SQLite opens the file at once; the same identity before and after means it opened that file
  // (a file swapped in between leaves the identity unknown, and the connection counts as replaced).
  const auto before = fileIdentity(url_);
  // SQLite names the -wal and -shm after the file's full path with every link resolved, not after
  // the path it was given.
  companionBase_ = resolvedPath(url_);
  // The -wal and -shm are opened, or made, with the first read: not while one of our programs
  // copies a log into the file. (An immutable connection never opens them.) Those at the path are
  // looked at once the lock is held: a clean may come while it is awaited.
  std::optional<CopyLock> opening;
  if ((flags & SQLITE_OPEN_URI) == 0) opening.emplace(before, url_, false);
  int result = SQLITE_OK;
  for (int attempt = 1;; ++attempt) {
    companionsBefore_ = {fileIdentity(beside(companionBase_, "-wal")), fileIdentity(beside(companionBase_, "-shm"))};
    result = sqlite3_open_v2(name.c_str(), &connection, flags, nullptr);
    if (result != SQLITE_OK || connection == nullptr || !opening) break;
    sqlite3_busy_timeout(connection, busyTimeoutMilliseconds);
    sqlite3_exec(connection, "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr, nullptr);
    if (indexFitsHeldLog(connection) != IndexFit::describesAnotherLog) break;
    // Nothing is read or written through an index and a log that do not belong together, and
    // nothing copied: the first connection to map that index once nobody else does builds it
    // afresh from the log at the path.
    bool sharedInProcess = false;
    if (before) {
      std::lock_guard lock(openFilesMutex);
      const auto found = openFiles().find(*before);
      sharedInProcess = found != openFiles().end() && found->second.connections > 0;
    }
    const std::optional<FileIdentity> index = fileIdentity(beside(companionBase_, "-shm"));
    // Where the log and the index this connection opened are still those at the path, the log that
    // index describes is gone: its builder, closing last, would copy it into the file over whatever
    // is committed since, so the index is told that nothing is left to copy (as an old index is
    // when a connection leaves it). Where either changed meanwhile (or the index is another
    // connection's of this process), the index may be the one every program uses now: left alone.
    if (!sharedInProcess && index && settled(companionsBefore_.shm, index) &&
        settled(companionsBefore_.wal, fileIdentity(beside(companionBase_, "-wal"))))
      markLogCopied(connection);
    sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(std::exchange(connection, nullptr));
    const bool held = sharedInProcess || (index && anotherProcessLocksOpenFile(*index, indexDeadManSwitch, 1));
    if (held || attempt == 3)
      throw SQLiteError(SQLITE_BUSY,
                        "its -shm file describes a -wal file that was deleted, and another program still holds it",
                        url_);
  }
  const auto after = fileIdentity(url_);
  identity_ = settled(before, after);
  if (result != SQLITE_OK || connection == nullptr) {
    std::string message = connection != nullptr ? sqlite3_errmsg(connection) : "cannot open " + path;
    const int code = reportedCode(connection, result);
    if (connection != nullptr) sqlite3_close_v2(connection);
    throw SQLiteError(code, std::move(message), url_);
  }
  handle_ = connection;
  if (const char* full = sqlite3_db_filename(connection, "main"); full != nullptr && *full != '\0')
    companionBase_ = full;
  // An immutable connection takes no lock and never maps the -shm: it shares nothing.
  registered_ = identity_.has_value() && (flags & SQLITE_OPEN_URI) == 0;
  if (registered_) addConnection(*identity_);
  // Counted first, so that the lock's descriptor stays open with the connection.
  opening.reset();
  sqlite3_extended_result_codes(handle_, 1);
  sqlite3_busy_timeout(handle_, busyTimeoutMilliseconds);
  // Keep -wal and -shm after the last connection closes, so the other process never finds them
  // missing while it opens the file.
  int persist = 1;
  sqlite3_file_control(handle_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  if (!marks_) marks_ = std::make_shared<CommitMarks>();
  sqlite3_commit_hook(
      handle_,
      [](void* marks) {
        auto* commitMarks = static_cast<CommitMarks*>(marks);
        commitMarks->wrote = true;
        if (!commitMarks->recording) commitMarks->unrecorded = true;
        ++commitMarks->commits;
        return 0;
      },
      marks_.get());
}

bool Database::isReadOnly() const { return handle_ != nullptr && sqlite3_db_readonly(handle_, "main") == 1; }

Database::~Database() {
  try {
    close();
  } catch (...) {
    // A destructor never throws; callers that care call close() themselves.
  }
}

Database::Database(Database&& other) noexcept { *this = std::move(other); }

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    try {
      close();
    } catch (...) {
    }
    url_ = std::move(other.url_);
    companionBase_ = std::move(other.companionBase_);
    connectName_ = std::move(other.connectName_);
    connectFlags_ = other.connectFlags_;
    handle_ = std::exchange(other.handle_, nullptr);
    statements_ = std::move(other.statements_);
    other.statements_.clear();
    transactionDepth_ = std::exchange(other.transactionDepth_, 0);
    identity_ = other.identity_;
    requiresFileForWrites_ = other.requiresFileForWrites_;
    companionsBefore_ = other.companionsBefore_;
    companions_ = other.companions_;
    settings_ = std::move(other.settings_);
    textFunctions_ = std::exchange(other.textFunctions_, 0);
    changesBeforeReopen_ = other.changesBeforeReopen_;
    dataVersionShift_ = other.dataVersionShift_;
    lastDataVersion_ = other.lastDataVersion_;
    registered_ = std::exchange(other.registered_, false);
    ownChanges_ = std::move(other.ownChanges_);
    schemaAtRecording_ = other.schemaAtRecording_;
    unsettled_ = std::exchange(other.unsettled_, std::nullopt);
    unsettledSchema_ = other.unsettledSchema_;
    unsettledLost_ = std::exchange(other.unsettledLost_, false);
    unsettledUnsure_ = std::exchange(other.unsettledUnsure_, false);
    unsettledNodes_ = std::exchange(other.unsettledNodes_, std::set<std::string>());
    dropsDecided_ = other.dropsDecided_;
    reconnectPending_ = std::exchange(other.reconnectPending_, false);
    witness_ = other.witness_;
    keeperLook_ = other.keeperLook_;
    overwritten_ = other.overwritten_;
    marks_ = std::move(other.marks_);
    background_ = std::move(other.background_);
  }
  return *this;
}

bool Database::isFileAtPath() const {
  if (!identity_ || overwritten_) return false;
  return fileIdentity(url_) == identity_ && !overwrittenInPlace();
}

bool Database::overwrittenInPlace() const {
  if (overwritten_) return true;
  if (!witness_ || handle_ == nullptr || !identity_) return false;
  // Nothing wrote the file and no checkpoint began since the witness: the answer of nearly every
  // write and poll, for a look at the file's status and at the mapped -shm.
  const Written written = writtenSince(handle_, url_, *identity_, *witness_);
  if (written == Written::no) return false;
  // Other -wal and -shm at the path are followed first: the file may have been checkpointed through
  // them, which this connection's index cannot show.
  if (!companionsAtPath()) return false;
  // Bytes copied in right after another program's checkpoint: the file's length tells them.
  if (written == Written::unknown && !writtenSinceKeeperLooked() && !fileDisagreesWithIndex(handle_)) return false;
  overwritten_ = true;
  // Whatever opens the path next must not read the bytes copied in through the index and log of
  // the file overwritten (its size, its frames).
  setAsideOverwrittenCompanions();
  return true;
}

void Database::noteOverwrittenInPlace() noexcept {
  if (overwritten_ || !identity_) return;
  overwritten_ = true;
  setAsideOverwrittenCompanions();
}

std::filesystem::path Database::companionPath(const std::filesystem::path& url, std::string_view suffix) {
  return std::filesystem::path(resolvedPath(url).string() + std::string(suffix));
}

void Database::witnessContent() const {
  witness_.reset();
  if (handle_ == nullptr || !registered_ || !identity_) return;
  witness_ = takeWitness(handle_, url_, *identity_);
}

std::optional<bool> Database::writtenOutsideIndex() const {
  if (!witness_ || handle_ == nullptr || !identity_) return false;
  const Written written = writtenSince(handle_, url_, *identity_, *witness_);
  if (written != Written::unknown) return written == Written::outside;
  // Only the keeper's checkpoint, with nothing since, accounts for the change: another program may
  // have changed the index without writing the file (marking a log it left as copied), and a copy
  // written in place after it looks like that program's checkpoint.
  const std::optional<ContentWitness> after = keeperLook();
  const Written sinceKeeper = after ? writtenSince(handle_, url_, *identity_, *after) : Written::unknown;
  if (sinceKeeper == Written::outside) {
    witness_ = after;
    return true;
  }
  witnessContent();
  if (sinceKeeper == Written::no) return false;
  return std::nullopt;
}

std::optional<Database::ContentWitness> Database::keeperLook() const {
  // Its last look stays known once it was closed: a checkpoint since would have changed the index
  // it saw, so an older look never tells a checkpoint for a copy.
  if (!background_) return keeperLook_;
  std::lock_guard lock(background_->afterMutex);
  return background_->after;
}

bool Database::writtenSinceKeeperLooked() const {
  // The log keeper's checkpoint since may account for the change: what it saw right after is the
  // witness.
  const std::optional<ContentWitness> after = keeperLook();
  if (after && writtenSince(handle_, url_, *identity_, *after) == Written::outside) {
    witness_ = after;
    return true;
  }
  witnessContent();
  return false;
}

void Database::setAsideOverwrittenCompanions() const noexcept {
  if (!companions_ || !identity_ || !companionsAre(companionBase_, companions_->wal, companions_->shm)) return;
  {
    // Another connection of this process still reads through them (it would go on sharing them with
    // whatever this process opens next): the last one sets them aside.
    std::lock_guard lock(openFilesMutex);
    const auto found = openFiles().find(*identity_);
    if (found != openFiles().end() && found->second.connections > (registered_ ? 1 : 0)) return;
  }
  ::unlink(beside(companionBase_, "-wal").c_str());
  ::unlink(beside(companionBase_, "-shm").c_str());
}

std::optional<std::filesystem::path> Database::currentPath() const {
  if (!identity_ || overwritten_) return std::nullopt;
  if (isFileAtPath()) return url_;
  return pathOfOpenFile(identity_->device, identity_->inode);
}

void Database::refuseUnlessFileAtPath() const {
  if (!requiresFileForWrites_ || isFileAtPath()) return;
  std::error_code error;
  throw FileNotAtPathError(url_, std::filesystem::exists(url_, error));
}

void Database::refuseUnlessCompanionsAtPath() const {
  if (!requiresFileForWrites_ || companionsAtPath() || !isFileAtPath()) return;
  throw SQLiteError(SQLITE_BUSY, "its -wal or -shm file was deleted or replaced while the change was made", url_);
}

bool Database::hasWritten() const { return marks_ != nullptr && marks_->wrote; }

bool Database::logMayHoldOwnCommits() const {
  return marks_ != nullptr && marks_->commits > marks_->emptiedThrough.load();
}

// MARK: - The files beside the database

void Database::keepSettings(std::string sql) {
  execute(sql);
  settings_ = std::move(sql);
}

void Database::watchCompanions() {
  if (handle_ == nullptr || !registered_) return;
  // SQLite opens the -wal and maps the -shm with a connection's first read in WAL mode.
  if (sqlite3_get_autocommit(handle_) != 0) execute("SELECT 1 FROM sqlite_schema LIMIT 1");
  Companions used;
  used.wal = settled(companionsBefore_.wal, fileIdentity(beside(companionBase_, "-wal")));
  const std::optional<FileIdentity> index = settled(companionsBefore_.shm, fileIdentity(beside(companionBase_, "-shm")));
  {
    std::lock_guard lock(openFilesMutex);
    OpenFile& file = openFiles()[*identity_];
    // Another connection of this process mapped the file's index first: this one shares it.
    if (file.connections > 1 && file.index) {
      used.shm = file.index;
    } else {
      used.shm = index;
      file.index = index;
    }
  }
  companions_ = used;
  // The log this connection shares is this file's from now on.
  if (used.wal && fileIdentity(beside(companionBase_, "-wal")) == used.wal) markLog(companionBase_, url_);
  witnessContent();
}

bool Database::companionsAtPath() const {
  if (!companions_) return true;
  return companions_->wal && companions_->shm && companionsAre(companionBase_, companions_->wal, companions_->shm);
}

bool Database::resetWouldReachForeignLog() const {
  // A replaced or deleted file: everything this connection reaches is the old file's.
  return companions_.has_value() && isFileAtPath() && !companionsAtPath();
}

bool Database::followCompanions() {
  if (!isOpen() || transactionDepth_ > 0 || textFunctions_ > 0 ||
      (handle_ != nullptr && sqlite3_get_autocommit(handle_) == 0))
    return false;
  bool followed = false;
  if (handle_ != nullptr && companions_ && isFileAtPath() && !companionsAtPath()) {
    closeBackground();
    {
      std::lock_guard lock(openFilesMutex);
      if (openFiles()[*identity_].connections > 1)
        throw SQLiteError(SQLITE_BUSY, "another connection of this program still uses the old -wal and -shm files",
                          url_);
    }
    // The -wal went and the -shm stayed: that index still describes the log that went, and shared
    // with a program reading it, it would send this connection to frames the new log lacks. Once
    // nobody maps it, the first connection to open it builds it afresh from the log at the path.
    const std::filesystem::path indexPath = beside(companionBase_, "-shm");
    if (companions_->shm && fileIdentity(indexPath) == companions_->shm &&
        fileIdentity(beside(companionBase_, "-wal")) != companions_->wal &&
        anotherProcessLocksOpenFile(*companions_->shm, indexDeadManSwitch, 1))
      throw SQLiteError(SQLITE_BUSY, "another program still reads the -wal file that was deleted", url_);
    // The keeper's checkpoint may have taken in commits made after it was asked for: an empty log
    // holds none of them.
    if (logMayHoldOwnCommits() && heldLogIsEmpty(handle_)) marks_->emptied(marks_->commits);
    leaveOldCompanions();
  }
  if (reconnectPending_) {
    reconnect();
    followed = true;
  }
  settleOwnCommits();
  return followed;
}

bool Database::ownCommitsAway() const {
  if (unsettled_ || unsettledLost_) return true;
  // Commits a checkpoint copied into the file are there whatever became of the log.
  if (handle_ == nullptr || !companions_ || marks_->commits <= marks_->copiedThrough.load() || !isFileAtPath())
    return false;
  // A -shm replaced alone leaves the log where every program reads it.
  return fileIdentity(beside(companionBase_, "-wal")) != companions_->wal;
}

void Database::leaveOldCompanions() {
  // Commits only in a log no longer at the path: nobody else will ever read that log, and nothing
  // of it is copied into the file (its pages may be older than what others committed since). What
  // they changed is taken from the rows as this connection sees them, to be made again.
  const std::optional<bool> written = ownCommitsAway() ? writtenOutsideIndex() : false;
  if (written == true) {
    // The file was written where this connection's index cannot see it (copied into in place):
    // nothing read through the old log and index now is sound, and the commits are told lost.
    unsettledLost_ = true;
    // Nothing of the record is made again; it still names the nodes the person changed.
    std::string changes;
    noteUnsettledNodes(!marks_->unrecorded && ownChanges_ && ownChanges_->takeInto(changes) ? &changes : nullptr);
  } else if (ownCommitsAway()) {
    std::string& changes = unsettled_ ? *unsettled_ : unsettled_.emplace();
    const std::int64_t schema =
        scalar("PRAGMA schema_version", [](const Row& row) { return row.integer(0); }).value_or(0);
    // A schema change is no row: recorded changes without it are made again only where the file
    // has it already.
    if (schema != schemaAtRecording_) unsettledSchema_ = schema;
    else if (changes.empty()) unsettledSchema_ = 0;
    if (marks_->unrecorded || !ownChanges_ || !ownChanges_->takeInto(changes)) unsettledLost_ = true;
    noteUnsettledNodes(unsettledLost_ ? nullptr : &changes);
    if (unsettled_->empty() && !unsettledLost_ && unsettledSchema_ == 0) unsettled_.reset();
    // Written by somebody the old index cannot tell: the file may be a copy written in place since,
    // which the changes never go into (they are kept only where it holds them already).
    if (unsettled_ && !written) unsettledUnsure_ = true;
  }
  stopOwnChanges();
  marks_->unrecorded = false;
  const std::int64_t changes = sqlite3_total_changes64(handle_);
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  statements_.clear();
  markLeftIndexCopied();
  // The old -wal and -shm may be shared with others now: nothing is copied or reset through them.
  sqlite3_db_config(handle_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_close_v2(std::exchange(handle_, nullptr));
  if (registered_) removeConnection(*identity_);
  registered_ = false;
  changesBeforeReopen_ += changes;
  companions_.reset();
  // What the old log held of this connection is in the record now, or reported lost.
  marks_->emptied(marks_->commits);
  reconnectPending_ = true;
}

void Database::markLeftIndexCopied() noexcept {
  // The log went from the path while another program may still hold it (a database browser, the
  // sqlite3 shell): closing after everyone else, SQLite would copy its frames into the file, over
  // whatever is committed through the files at the path from now on. Its index is told that
  // nothing is left to copy. Frames another program committed there and nobody
  // reads anywhere else go with the log (what this connection committed there is made again).
  // Likewise an index replaced alone: the log at the path, indexed afresh, holds every frame it
  // knew, and is started over and written anew through the new index, which the old one cannot
  // see; closing last through it, a program would copy frames by their old places into whatever
  // file then has that inode (a copy written in place since, or this file over pages of other
  // frames).
  if (handle_ == nullptr || !companions_) return;
  const bool logWent = companions_->wal && fileIdentity(beside(companionBase_, "-wal")) != companions_->wal;
  const bool indexWent = companions_->shm && fileIdentity(beside(companionBase_, "-shm")) != companions_->shm;
  if (logWent || indexWent) markLogCopied(handle_);
}

void Database::reconnect() {
  const std::optional<FileIdentity> file = identity_;
  std::error_code error;
  if (!file || fileIdentity(url_) != file) throw FileNotAtPathError(url_, std::filesystem::exists(url_, error));
  {
    // SQLite maps one -shm per file and process: while another connection of this process holds the
    // old one, a new connection would share it.
    std::lock_guard lock(openFilesMutex);
    const auto found = openFiles().find(*file);
    if (found != openFiles().end() && found->second.connections > 0 &&
        found->second.index != fileIdentity(beside(companionBase_, "-shm")))
      throw SQLiteError(SQLITE_BUSY, "another connection of this program still uses the old -wal and -shm files",
                        url_);
  }
  reconnectPending_ = false;
  try {
    connect(connectName_, connectFlags_);
    if (identity_ != file) throw FileNotAtPathError(url_, true);
    if (!settings_.empty()) execute(settings_);
    // Data versions of the new connection count from its own start: shifted past every one handed
    // out before, so that nothing read earlier compares equal.
    const std::int64_t raw =
        scalar("PRAGMA data_version", [](const Row& row) { return row.integer(0); }).value_or(0);
    dataVersionShift_ = lastDataVersion_ + 1 - raw;
    watchCompanions();
  } catch (...) {
    // Nothing half-open: no write goes anywhere until the next use opens it whole.
    stopOwnChanges();
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    statements_.clear();
    if (handle_ != nullptr) {
      changesBeforeReopen_ += sqlite3_total_changes64(handle_);
      sqlite3_db_config(handle_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
      sqlite3_close_v2(std::exchange(handle_, nullptr));
    }
    if (registered_) removeConnection(*identity_);
    registered_ = false;
    identity_ = file;
    companions_.reset();
    reconnectPending_ = true;
    throw;
  }
}

void Database::settleOwnCommits() {
  if (!unsettled_ && !unsettledLost_) return;
  bool dropped = unsettledLost_;
  if (!dropped) {
    // Under the write lock of the files every program shares: nobody commits while the rows are
    // compared and written.
    execute("BEGIN IMMEDIATE");
    try {
      const std::int64_t schema =
          scalar("PRAGMA schema_version", [](const Row& row) { return row.integer(0); }).value_or(0);
      Reapplied outcome = Reapplied::overwrites;
      if (unsettledSchema_ == 0 || schema == unsettledSchema_) outcome = reapplyOwnChanges(handle_, *unsettled_);
      if (unsettledUnsure_ && outcome == Reapplied::applied) outcome = Reapplied::overwrites;
      execute(outcome == Reapplied::applied ? "COMMIT" : "ROLLBACK");
      dropped = outcome == Reapplied::overwrites;
    } catch (const SQLiteError& failure) {
      if (sqlite3_get_autocommit(handle_) == 0) sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
      // A full disk, a read-only folder, a busy file: the changes wait for the next try.
      throw SQLiteError(reportedCode(handle_, failure.code()), failure.message(), url_);
    } catch (...) {
      if (sqlite3_get_autocommit(handle_) == 0) sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }
  CommitsDroppedError error = droppedError();
  unsettled_.reset();
  unsettledLost_ = false;
  unsettledNodes_.emplace();
  unsettledUnsure_ = false;
  unsettledSchema_ = 0;
  if (dropped) {
    ++dropsDecided_;
    throw error;
  }
}

CommitsDroppedError Database::droppedError() const {
  CommitsDroppedError error(url_);
  if (unsettledNodes_) error.setOwnNodes(*unsettledNodes_);
  return error;
}

void Database::noteUnsettledNodes(const std::string* changes) {
  if (changes == nullptr) unsettledNodes_.reset();
  else if (unsettledNodes_) unsettledNodes_->merge(rowsAddedOrChanged(*changes, "nodes"));
}

void Database::startOwnChanges() {
  if (!ownChanges_) ownChanges_ = std::make_unique<OwnChanges>();
  marks_->recording = ownChanges_->start(handle_);
  schemaAtRecording_ = scalar("PRAGMA schema_version", [](const Row& row) { return row.integer(0); }).value_or(0);
}

void Database::stopOwnChanges() noexcept {
  if (ownChanges_) ownChanges_->stop();
  if (marks_) marks_->recording = false;
}

void Database::restartOwnChangesIfLogEmpty() {
  if (!companions_ || handle_ == nullptr) return;
  const std::filesystem::path walPath = beside(companionBase_, "-wal");
  bool empty = !logMayHoldOwnCommits();
  if (!empty) {
    // Emptied by another program: under the write lock nobody can append to it or reset it.
    struct stat log {};
    empty = companionsAtPath() && ::stat(walPath.c_str(), &log) == 0 && log.st_size == 0;
    if (empty) marks_->emptied(marks_->commits);
  }
  if (empty) {
    stopOwnChanges();
    marks_->unrecorded = false;
  }
  // The writes of a session that follows the files beside it (the application's, a server's) are
  // recorded; a bulk write of any other connection would only be slower.
  if (!marks_->recording && requiresFileForWrites_) startOwnChanges();
}

void Database::resetLogInBackground(LogKeeper& keeper) noexcept {
  if (handle_ == nullptr || !logMayHoldOwnCommits()) return;
  // As resetLog(): the frames of a file overwritten belong nowhere now.
  if (overwrittenInPlace()) {
    marks_->emptied(marks_->commits);
    return;
  }
  if (!background_ && companions_ && companions_->wal && companions_->shm && identity_ && isFileAtPath() &&
      companionsAtPath()) {
    sqlite3* twin = nullptr;
    // Its -wal and -shm are opened with its first read, below: not while a log is copied in.
    std::optional<CopyLock> opening(std::in_place, identity_, url_, false);
    if (sqlite3_open_v2(url_.c_str(), &twin, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
      addConnection(*identity_);
      sqlite3_busy_timeout(twin, 0);
      int persist = 1;
      sqlite3_file_control(twin, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
      sqlite3_db_config(twin, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
      auto reset = std::make_shared<BackgroundReset>();
      reset->handle = twin;
      reset->url = url_;
      reset->base = companionBase_;
      reset->file = *identity_;
      reset->wal = *companions_->wal;
      reset->index = *companions_->shm;
      reset->marks = marks_;
      // The twin must read the log this connection writes: the same files at the path before its
      // first read and after.
      const bool read = sqlite3_exec(twin, "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr, nullptr) == SQLITE_OK;
      if (read) reset->witness = takeWitness(twin, url_, *identity_);
      opening.reset();
      if (read && isFileAtPath() && companionsAtPath()) background_ = std::move(reset);
      else reset->close();
    } else if (twin != nullptr) {
      sqlite3_close_v2(twin);
    }
  }
  if (!background_) {
    resetLog(false);
    return;
  }
  background_->wanted.store(marks_->commits);
  keeper.post(background_);
}

void Database::closeBackground() noexcept {
  if (!background_) return;
  background_->close();
  {
    std::lock_guard lock(background_->afterMutex);
    if (background_->after) keeperLook_ = background_->after;
  }
  background_.reset();
}

bool Database::resetLog(bool waitForReaders) noexcept {
  if (handle_ == nullptr || transactionDepth_ > 0) return false;
  // The log's frames are the pages of the file that was overwritten: they belong nowhere now.
  if (overwrittenInPlace()) {
    marks_->emptied(marks_->commits);
    return true;
  }
  // Readers are waited for between attempts, never inside SQLite with the copy lock held: a wait
  // there would outlast the look at the -wal and -shm at the path.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMilliseconds);
  sqlite3_busy_timeout(handle_, 0);
  bool emptied = false;
  for (;;) {
    bool copiedAll = false;
    {
      const CopyLock copying(registered_ ? identity_ : std::nullopt, url_, true);
      if (resetWouldReachForeignLog()) break;
      emptied = checkpointAndTruncate(handle_, copiedAll, [&] { return companionsAtPath(); });
    }
    if (copiedAll) marks_->copied(marks_->commits);
    if (emptied || !waitForReaders || std::chrono::steady_clock::now() >= deadline) break;
    sqlite3_sleep(10);
  }
  sqlite3_busy_timeout(handle_, busyTimeoutMilliseconds);
  // What this connection wrote into the file is known to it.
  if (witness_) witnessContent();
  if (!emptied) return false;
  marks_->emptied(marks_->commits);
  return true;
}

void Database::checkpointPassively() {
  requireOpen();
  const CopyLock copying(registered_ ? identity_ : std::nullopt, url_, true);
  // A copy cut short by a reader leaves the file readable only together with the log.
  if (resetWouldReachForeignLog() || readerHoldsOlderSnapshot(handle_)) return;
  int logFrames = 0;
  int copiedFrames = 0;
  const int result = checkpointWhole(handle_, SQLITE_CHECKPOINT_FULL, &logFrames, &copiedFrames);
  sqlite3_busy_timeout(handle_, busyTimeoutMilliseconds);
  // Kept from copying by a reader or a writer: the log is copied whole another time.
  if ((result & 255) == SQLITE_BUSY || (result & 255) == SQLITE_INTERRUPT) return;
  check(result);
}

std::int64_t Database::totalChanges() const {
  return changesBeforeReopen_ + (handle_ != nullptr ? sqlite3_total_changes64(handle_) : 0);
}

void Database::close() {
  closeBackground();
  // Commits only in a log no longer at the path go with it unless decided on now.
  std::exception_ptr dropped;
  if (ownCommitsAway()) {
    try {
      followCompanions();
      // Made again in the log at the path, they are emptied into the file as a closing writer's
      // commits are: left in that log, nobody would tell them lost when the next clean deletes it.
      // Another clean first, and they are away again, and said dropped below.
      if (handle_ != nullptr && logMayHoldOwnCommits()) resetLog(true);
    } catch (const CommitsDroppedError&) {
      dropped = std::current_exception();
    } catch (...) {
      // Not now, and there is no later: the connection ends.
    }
    if (!dropped && (unsettled_ || unsettledLost_ || ownCommitsAway())) {
      ++dropsDecided_;
      dropped = std::make_exception_ptr(ownCommitsAway() ? CommitsDroppedError(url_) : droppedError());
    }
  }
  unsettled_.reset();
  unsettledLost_ = false;
  unsettledUnsure_ = false;
  reconnectPending_ = false;
  unsettledNodes_.emplace();
  stopOwnChanges();
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  statements_.clear();
  if (handle_ == nullptr) {
    if (dropped) std::rethrow_exception(dropped);
    return;
  }
  int result = SQLITE_OK;
  {
    // Closing last, SQLite copies the log into the file: looked at and done under the copy lock.
    std::optional<CopyLock> copying;
    if (registered_) copying.emplace(identity_, url_, true);
    if (!isFileAtPath() || resetWouldReachForeignLog())
      sqlite3_db_config(handle_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    result = sqlite3_close_v2(std::exchange(handle_, nullptr));
  }
  if (registered_) removeConnection(*identity_);
  registered_ = false;
  if (overwritten_) setAsideOverwrittenCompanions();
  if (dropped) std::rethrow_exception(dropped);
  // The companion files carry no hidden attribute on this platform, so there is nothing to hide.
  if (result != SQLITE_OK) throw SQLiteError(result, sqlite3_errstr(result), url_);
}

void Database::closeAsFound(bool removeLog) noexcept {
  if (handle_ != nullptr) {
    if (removeLog) {
      int persist = 0;
      sqlite3_file_control(handle_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    } else {
      sqlite3_db_config(handle_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
  }
  try {
    close();
  } catch (...) {
  }
}

void Database::setAsideForeignCompanions(const std::filesystem::path& url) {
  const std::optional<FileIdentity> file = fileIdentity(url);
  const std::filesystem::path base = resolvedPath(url);
  const std::filesystem::path indexPath = beside(base, "-shm");
  const std::optional<FileIdentity> index = fileIdentity(indexPath);
  if (!file) return;
  std::optional<FileIdentity> mappedFor;
  {
    std::lock_guard lock(openFilesMutex);
    const auto& files = openFiles();
    // This process holds the file: its connections tell whether that index is still theirs.
    if (files.contains(*file)) return;
    for (const auto& [held, entry] : files)
      if (index && entry.index == index) mappedFor = held;
  }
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
    ::unlink(beside(base, "-wal").c_str());
    ::unlink(indexPath.c_str());
  }
}

// MARK: - Statements

void Database::requireOpen() {
  if (handle_ == nullptr && reconnectPending_) reconnect();
  if (handle_ == nullptr) refuseClosed();
}

void Database::fail(int resultCode) const {
  throw SQLiteError(reportedCode(handle_, resultCode),
                    handle_ != nullptr ? sqlite3_errmsg(handle_) : sqlite3_errstr(resultCode), url_);
}

void Database::check(int resultCode) const {
  if (resultCode == SQLITE_OK || resultCode == SQLITE_ROW || resultCode == SQLITE_DONE) return;
  fail(resultCode);
}

void Database::execute(std::string_view sql) {
  requireOpen();
  const std::string script(sql);
  char* error = nullptr;
  int result = sqlite3_exec(handle_, script.c_str(), nullptr, nullptr, &error);
  if (result == SQLITE_OK) return;
  std::string message = error != nullptr ? error : sqlite3_errmsg(handle_);
  sqlite3_free(error);
  throw SQLiteError(reportedCode(handle_, result), std::move(message), url_);
}

Database::Lease Database::prepared(std::string_view sql, const SQLiteValues& values) {
  requireOpen();
  sqlite3_stmt* statement = nullptr;
  if (auto found = statements_.find(sql); found != statements_.end()) {
    statement = found->second;
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
  } else {
    int result = sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                    &statement, nullptr);
    if (result != SQLITE_OK) fail(result);
    if (statement == nullptr) {
      throw SQLiteError(SQLiteError::misuse, "empty statement: " + std::string(sql));
    }
    statements_.emplace(std::string(sql), statement);
  }
  // From here on the lease resets the statement however binding ends.
  Lease lease(*this, statement);
  int index = 1;
  for (const SQLiteValue& value : values) {
    int result = SQLITE_OK;
    switch (value.kind()) {
      case SQLiteValue::Kind::integer:
        result = sqlite3_bind_int64(statement, index, std::get<std::int64_t>(value.storage()));
        break;
      case SQLiteValue::Kind::real:
        result = sqlite3_bind_double(statement, index, std::get<double>(value.storage()));
        break;
      case SQLiteValue::Kind::text: {
        // The byte length (not -1) so that a text holding U+0000 is stored whole. Not copied: the
        // values outlive the lease, which resets the statement, and the next use binds anew.
        const std::string& text = std::get<std::string>(value.storage());
        result = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
        break;
      }
      case SQLiteValue::Kind::null:
        result = sqlite3_bind_null(statement, index);
        break;
    }
    if (result != SQLITE_OK) fail(result);
    ++index;
  }
  return lease;
}

Database::Lease::~Lease() {
  if (statement_ != nullptr) sqlite3_reset(statement_);
}

bool Database::Lease::step() {
  int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  database_.fail(result);
}

std::int64_t Database::run(std::string_view sql, const SQLiteValues& values) {
  // A write on its own would commit into whatever file the path now names, through the log found
  // there by name: it gets a transaction whose start checks the file. VACUUM INTO only reads this
  // file, and cannot run inside a transaction.
  if (requiresFileForWrites_ && transactionDepth_ == 0 && !sql.starts_with("VACUUM") &&
      !sqlite3_stmt_readonly(prepared(sql, {}).statement())) {
    return transaction([&] { return run(sql, values); });
  }
  Lease lease = prepared(sql, values);
  lease.step();
  return sqlite3_changes64(handle_);
}

namespace {

void callTextFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
  const auto& body = *static_cast<const Database::TextFunction::Body*>(sqlite3_user_data(context));
  const unsigned char* text = sqlite3_value_text(arguments[0]);
  if (text == nullptr || sqlite3_value_type(arguments[0]) == SQLITE_NULL) {
    sqlite3_result_error(context, "a text argument is required", -1);
    return;
  }
  try {
    const auto size = static_cast<std::size_t>(sqlite3_value_bytes(arguments[0]));
    const std::optional<std::string> result = body(std::string_view(reinterpret_cast<const char*>(text), size));
    if (result)
      sqlite3_result_text64(context, result->data(), result->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    else
      sqlite3_result_null(context);
  } catch (const std::exception& error) {
    sqlite3_result_error(context, error.what(), -1);
  } catch (...) {
    sqlite3_result_error(context, "the function failed", -1);
  }
}

}  // namespace

Database::TextFunction::TextFunction(Database& database, std::string name, Body body)
    : database_(database), name_(std::move(name)), body_(std::make_unique<Body>(std::move(body))) {
  database_.requireOpen();
  database_.check(sqlite3_create_function_v2(database_.handle_, name_.c_str(), 1, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                             body_.get(), callTextFunction, nullptr, nullptr, nullptr));
  ++database_.textFunctions_;
}

Database::TextFunction::~TextFunction() {
  --database_.textFunctions_;
  if (database_.handle_ == nullptr) return;
  sqlite3_create_function_v2(database_.handle_, name_.c_str(), 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, nullptr,
                             nullptr, nullptr, nullptr);
}

std::int64_t Database::dataVersion() {
  const std::int64_t version =
      scalar("PRAGMA data_version", [](const Row& row) { return row.integer(0); }).value_or(0) + dataVersionShift_;
  lastDataVersion_ = std::max(lastDataVersion_, version);
  return version;
}

std::int64_t Database::lastInsertRowID() const {
  return handle_ != nullptr ? sqlite3_last_insert_rowid(handle_) : 0;
}

int Database::parameterLimit() const {
  return handle_ != nullptr ? sqlite3_limit(handle_, SQLITE_LIMIT_VARIABLE_NUMBER, -1) : 999;
}

void Database::restoreCacheSizeAfterTransaction(std::int64_t size) noexcept {
  if (!cacheSizeAfterTransaction_) cacheSizeAfterTransaction_ = size;
  if (transactionDepth_ == 0) restoreCacheSizeNow();
}

void Database::restoreCacheSizeNow() noexcept {
  const std::optional<std::int64_t> size = std::exchange(cacheSizeAfterTransaction_, std::nullopt);
  if (!size || handle_ == nullptr) return;
  try {
    execute("PRAGMA cache_size = " + std::to_string(*size));
  } catch (...) {
    // A larger cache only costs memory until the connection closes.
  }
}

Database::StoredTriggersOff::StoredTriggersOff(Database& database) : database_(database) {
  if (database_.handle_ != nullptr) sqlite3_db_config(database_.handle_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
}

Database::StoredTriggersOff::~StoredTriggersOff() {
  if (database_.handle_ != nullptr) sqlite3_db_config(database_.handle_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr);
}

// MARK: - Transactions

ImmediateTransaction::ImmediateTransaction(Database& database) : database_(database) {
  if (database_.transactionDepth_ >= 1) {
    joined_ = true;
    ++database_.transactionDepth_;
    return;
  }
  // Companions deleted while this connection waited for the lock are followed and the lock taken
  // again: nothing is written yet, so nothing is lost by starting over.
  for (int attempt = 1;; ++attempt) {
    // A file already known to be gone is not even locked: its lock file may be another file's.
    database_.refuseUnlessFileAtPath();
    // Locked through the -shm every other program uses, not one they no longer see.
    if (database_.requiresFileForWrites_) database_.followCompanions();
    // Taking the write lock before reading anything is what keeps two processes' edits apart.
    database_.execute("BEGIN IMMEDIATE");
    database_.transactionDepth_ = 1;
    finished_ = false;
    // Under the write lock nobody can commit to the file, but it can still have been deleted or
    // replaced (or its -wal and -shm) while this connection waited for the lock.
    try {
      database_.refuseUnlessFileAtPath();
      if (attempt < lockAttemptsAfterCompanionsWent && database_.requiresFileForWrites_ &&
          !database_.companionsAtPath()) {
        finish();
        continue;
      }
      database_.refuseUnlessCompanionsAtPath();
      database_.restartOwnChangesIfLogEmpty();
      if (database_.ownChanges_) database_.ownChanges_->beginning();
    } catch (...) {
      finish();
      throw;
    }
    return;
  }
}

ImmediateTransaction::~ImmediateTransaction() {
  finish();
}

void ImmediateTransaction::commit() {
  if (finished_) return;
  if (joined_) {
    finish();
    return;
  }
  assert(database_.transactionDepth_ == 1 && "a joined transaction is still open");
  OwnChanges* const recorded = database_.ownChanges_.get();
  try {
    // Taken first, so that a commit refused below leaves none of its changes in the record.
    if (recorded) recorded->capture();
    database_.refuseUnlessCompanionsAtPath();
    database_.execute("COMMIT");
    if (recorded) recorded->captured(true);
  } catch (...) {
    if (recorded) recorded->captured(false);
    finish();  // rolls back; the COMMIT's error is the one reported
    throw;
  }
  finished_ = true;
  database_.transactionDepth_ = 0;
  database_.restoreCacheSizeNow();
  // The -shm now shows this commit: an overwrite from here on is told from it.
  if (database_.witness_) database_.witnessContent();
}

void ImmediateTransaction::finish() noexcept {
  if (finished_) return;
  finished_ = true;
  if (joined_) {
    --database_.transactionDepth_;
    return;
  }
  if (database_.ownChanges_) database_.ownChanges_->rolledBack();
  try {
    database_.execute("ROLLBACK");
  } catch (...) {
    // The first error is the one that matters; a failing rollback leaves the connection as SQLite
    // leaves it.
  }
  database_.transactionDepth_ = 0;
  database_.restoreCacheSizeNow();
}

}  // namespace quillmere
