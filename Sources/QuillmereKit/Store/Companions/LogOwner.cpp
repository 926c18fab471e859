// Which file a log belongs to, and what stands at a path before a file is opened there (see
// LogOwner.hpp).
#include "Store/Companions/LogOwner.hpp"

#include <sqlite3.h>
#include <stdio.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <sstream>
#include <vector>

#include "Platform/Files.hpp"
#include "Store/Companions/Companions.hpp"
#include "Store/Companions/LogFrames.hpp"
#include "Store/Companions/OpenFiles.hpp"
#include "Store/Companions/SetAsideLog.hpp"
#include "Store/Companions/SharedIndex.hpp"

namespace quillmere {

namespace {

// Stands for a mark a file does not carry.
constexpr const char* noMark = "-";

/// A statement's first row's first column as text; nothing without a row or on any failure.
std::optional<std::string> firstText(sqlite3* handle, const char* sql, const char* parameter = nullptr) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr) != SQLITE_OK) return std::nullopt;
  std::optional<std::string> text;
  if (parameter == nullptr || sqlite3_bind_text(statement, 1, parameter, -1, SQLITE_STATIC) == SQLITE_OK) {
    if (sqlite3_step(statement) == SQLITE_ROW) {
      if (const unsigned char* bytes = sqlite3_column_text(statement, 0))
        text = std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
    }
  }
  sqlite3_finalize(statement);
  return text;
}

constexpr const char* metaValue = "SELECT value FROM meta WHERE key = ?";

/// Sets the meta entry `key` to `value`; true when written.
bool writeMeta(sqlite3* handle, const char* key, const std::string& value) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(handle,
                         "INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                         -1, &statement, nullptr) != SQLITE_OK)
    return false;
  sqlite3_bind_text(statement, 1, key, -1, SQLITE_STATIC);
  sqlite3_bind_text(statement, 2, value.c_str(), static_cast<int>(value.size()), SQLITE_STATIC);
  const bool written = sqlite3_step(statement) == SQLITE_DONE;
  sqlite3_finalize(statement);
  return written;
}

/// A digest of every version's change stamp, which the stamp triggers renew with every write of a
/// version's rows, whichever program makes it; "-" where the file keeps none.
std::string stampsDigest(sqlite3* handle) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(handle, "SELECT version_id, stamp FROM version_changes ORDER BY version_id", -1, &statement,
                         nullptr) != SQLITE_OK)
    return noMark;
  // FNV-1a over "id:stamp;" of every row.
  std::uint64_t digest = 1469598103934665603ull;
  const auto add = [&](const void* bytes, int size) {
    for (int i = 0; i < size; ++i) {
      digest ^= static_cast<const unsigned char*>(bytes)[i];
      digest *= 1099511628211ull;
    }
  };
  int result = SQLITE_ROW;
  while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
    add(sqlite3_column_text(statement, 0), sqlite3_column_bytes(statement, 0));
    add(":", 1);
    const std::string stamp = std::to_string(sqlite3_column_int64(statement, 1));
    add(stamp.data(), static_cast<int>(stamp.size()));
    add(";", 1);
  }
  sqlite3_finalize(statement);
  if (result != SQLITE_DONE) return noMark;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(digest));
  return text;
}

/// A start mark's three fields: the content it was begun on (its mark and stamps), and its own.
struct Start {
  std::string content;
  std::string stamps;
  std::string own;
};

std::optional<Start> parseStart(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::istringstream words(*value);
  Start start;
  std::string more;
  if (!(words >> start.content >> start.stamps >> start.own) || (words >> more)) return std::nullopt;
  return start;
}

/// The file's own mark: its start mark's own field, or "-" where it carries none.
std::string ownMark(const std::optional<std::string>& value) {
  const std::optional<Start> start = parseStart(value);
  return start ? start->own : noMark;
}

/// An entry of the meta table as a row of the log: its two texts.
std::optional<std::pair<std::string, std::string>> metaEntry(const LoggedRow& row) {
  if (row.columns.size() != 2 || !row.columns[0].text() || !row.columns[1].text()) return std::nullopt;
  return std::pair{*row.columns[0].text(), *row.columns[1].text()};
}

/// The database file read alone (immutable: no lock, no -wal, no -shm), as it lies on the disk.
struct FileAlone {
  FileRecord record;
  std::map<std::string, std::string> titles;
};

/// The file opened read-only as its bytes lie (no -wal, no -shm); null where it cannot be.
sqlite3* openAsItLies(const std::filesystem::path& url) {
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(immutableFileURI(url).c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                      nullptr) == SQLITE_OK)
    return handle;
  sqlite3_close_v2(handle);
  return nullptr;
}

/// Whether the opened file is a project: it holds a meta table.
bool isProject(sqlite3* handle) {
  return firstText(handle, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = 'meta'").has_value();
}

std::optional<FileAlone> readFileAlone(const std::filesystem::path& url, bool titles) {
  sqlite3* handle = openAsItLies(url);
  if (handle == nullptr) return std::nullopt;
  FileAlone alone;
  // A file that holds no meta table is no project: SQLite replays into it as it always did.
  const bool project = isProject(handle);
  if (project) {
    alone.record.start = firstText(handle, metaValue, logStartKey);
    alone.record.projectID = firstText(handle, metaValue, "project_id");
    alone.record.stamps = stampsDigest(handle);
    if (titles) {
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(handle, "SELECT id, label FROM nodes", -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
          const auto* id = sqlite3_column_text(statement, 0);
          const auto* label = sqlite3_column_text(statement, 1);
          if (id != nullptr)
            alone.titles[reinterpret_cast<const char*>(id)] = label != nullptr ? reinterpret_cast<const char*>(label) : "";
        }
      }
      sqlite3_finalize(statement);
    }
  }
  sqlite3_close_v2(handle);
  if (!project) return std::nullopt;
  return alone;
}

/// The log's marks and project id, as its committed frames hold them; nothing when the log cannot be
/// read or a replay would take in none of its frames.
std::optional<LogRecord> readLogRecord(const std::filesystem::path& log) {
  LogRecord record;
  std::int64_t projectFrame = 0;
  const std::optional<std::int64_t> committed = forEachLoggedRow(log, LoggedImages::every, [&](const LoggedRow& row) {
    const auto entry = metaEntry(row);
    if (!entry) return;
    if (entry->first == logStartKey) {
      // Each image of the meta page holds the value it had then: each mark once.
      if (record.marks.empty() || record.marks.back() != entry->second) record.marks.push_back(entry->second);
    } else if (entry->first == "project_id" && row.frame >= projectFrame) {
      projectFrame = row.frame;
      record.projectID = entry->second;
    }
  });
  if (!committed || *committed == 0) return std::nullopt;
  return record;
}

/// Whether the log's committed frames, written over the pages of the file at `url` as a replay
/// writes them, leave a sound database of the project `projectID`. The marks tell which content a
/// log was begun on, not which bytes: a copy made through SQLite (`VACUUM INTO`, an export) carries
/// the marks of its source with its pages laid out anew, and another file's pages would mix with
/// them. Done on a private copy in memory; the file and the log are only read. Checked for the
/// structure SQLite reads (quick_check): a replay onto pages laid out otherwise breaks it.
/// The highest step of the undo log `handle` holds (every commit of canvas rows takes the next).
std::int64_t highestStep(sqlite3* handle) {
  const std::optional<std::string> text = firstText(
      handle,
      "SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'transactions'), 0), "
      "coalesce((SELECT max(seq) FROM transactions), 0))");
  return text ? std::strtoll(text->c_str(), nullptr, 10) : 0;
}

/// Whether `replayed` (the file at `url` with a log's frames written over it) holds fewer steps than
/// the file alone: the file took commits after the last the log holds (an older log written back
/// beside it), which a replay would take back page by page.
bool loggedStepsTakenBack(const std::filesystem::path& url, sqlite3* replayed) {
  std::int64_t inFile = 0;
  if (sqlite3* handle = openAsItLies(url)) {
    inFile = highestStep(handle);
    sqlite3_close_v2(handle);
  }
  return highestStep(replayed) < inFile;
}

bool replayHoldsTogether(const std::filesystem::path& log, const std::filesystem::path& url,
                         const std::optional<std::string>& projectID) {
  const std::optional<ReplayedPages> pages = replayedPages(log);
  if (!pages) return false;
  if (pages->committed == 0) return true;
  const int descriptor = ::open(url.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) return false;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    ::close(descriptor);
    return false;
  }
  // Read into memory of our own, as long as the replayed file (never mapped: another program
  // cutting the file short meanwhile would fault the reader).
  const auto fileSize = static_cast<std::size_t>(status.st_size);
  const std::size_t replayedSize = static_cast<std::size_t>(pages->pagesAfter) * pages->pageSize;
  const std::size_t length = std::max(fileSize, replayedSize);
  if (replayedSize < 100) {
    ::close(descriptor);
    return false;
  }
  void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (mapped == MAP_FAILED) {
    ::close(descriptor);
    return false;
  }
  auto* image = static_cast<unsigned char*>(mapped);
  bool placed = true;
  for (std::size_t done = 0; placed && done < fileSize;) {
    const ssize_t count = ::pread(descriptor, image + done, fileSize - done, static_cast<off_t>(done));
    if (count < 0 && errno == EINTR) continue;
    placed = count > 0;
    if (placed) done += static_cast<std::size_t>(count);
  }
  ::close(descriptor);
  bool whole = false;
  const std::optional<std::uint32_t> pageSize = filePageSize(image, fileSize);
  if (placed && (!pageSize || *pageSize == pages->pageSize) && writeReplayedPages(log, *pages, image)) {
    // Read on its own: the header's WAL mode would have SQLite look for a log beside it.
    image[18] = 1;
    image[19] = 1;
    sqlite3* handle = nullptr;
    const auto size = static_cast<sqlite3_int64>(replayedSize);
    if (sqlite3_open_v2(":memory:", &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK &&
        sqlite3_deserialize(handle, "main", image, size, size, SQLITE_DESERIALIZE_READONLY) == SQLITE_OK) {
      whole = firstText(handle, "PRAGMA quick_check(1)") == "ok" &&
              (!projectID || firstText(handle, metaValue, "project_id") == projectID) &&
              !loggedStepsTakenBack(url, handle);
    }
    sqlite3_close_v2(handle);
  }
  ::munmap(mapped, length);
  return whole;
}

/// The log's origin as judgeLog gives it, where a log our programs marked counts as the file's only
/// when a replay into it holds together.
LogOrigin judgeLogAgainstFile(const std::filesystem::path& log, const LogRecord& record, const std::filesystem::path& url,
                              const FileRecord& file) {
  const LogOrigin origin = judgeLog(record, file);
  if (origin != LogOrigin::thisFile || record.marks.empty()) return origin;
  return replayHoldsTogether(log, url, file.projectID) ? LogOrigin::thisFile : LogOrigin::anotherCopy;
}

struct LogLook {
  std::optional<FileIdentity> identity;
  std::int64_t size = -1;
  std::int64_t modified = -1;
  friend bool operator==(const LogLook&, const LogLook&) = default;
};

LogLook lookAtLog(const std::filesystem::path& log) {
  struct stat status {};
  if (::stat(log.c_str(), &status) != 0) return {};
  return {FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)},
          static_cast<std::int64_t>(status.st_size),
          static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

/// Whether a program other than this one has the index at `indexPath` open (SQLite holds its
/// dead-man switch for as long as it does): it then reads the log beside it as the file's already.
bool indexHeldElsewhere(const std::filesystem::path& indexPath) {
  return fileIdentity(indexPath).has_value() && anotherProcessLocks(indexPath, indexDeadManSwitch, 1);
}

/// Puts a copy of the file at `path` in its place: the same bytes in a file of its own. False when
/// it could not.
bool renewFile(const std::filesystem::path& path) {
  const std::optional<std::string> bytes = readFileContents(path);
  return bytes && writeFileAtomically(path, *bytes);
}

/// Sets the log beside the file at `url` (whose full path is `base`) aside, to be told, and the
/// index beside it goes. A log other programs hold (`held`) is set aside as a copy of its bytes:
/// they go on with the file they opened, and may still copy it into their file or empty it.
CopiedLog setAsideBesideFile(const std::filesystem::path& url, const std::filesystem::path& base,
                             const std::optional<std::string>& projectID, bool held = false) {
  const std::filesystem::path log = companionFile(base, "-wal");
  const std::filesystem::path aside = setAsideLogPath(base);
  // One per file: the newer replaces the older.
  if (held) {
    const std::optional<std::string> bytes = readFileContents(log);
    if (!bytes) return CopiedLog::none;
    if (!writeFileAtomically(aside, *bytes)) return CopiedLog::stuck;
    ::unlink(log.c_str());
  } else if (::rename(log.c_str(), aside.c_str()) != 0) {
    return errno == ENOENT ? CopiedLog::none : CopiedLog::stuck;
  }
  ::unlink(companionFile(base, "-shm").c_str());
  markSetAsideLogUntold(aside);
  const std::optional<FileAlone> titled = readFileAlone(url, true);
  std::optional<SetAsideLog> described =
      describeLog(aside, projectID, titled ? titled->titles : std::map<std::string, std::string>());
  if (!described) described = SetAsideLog{base, aside, false, std::nullopt};
  described->file = base;
  noteSetAsideLog(std::move(*described));
  return CopiedLog::setAside;
}

/// Before anything opens the file at `url` (whose full path is `base`), with nobody using the -wal
/// and -shm beside it: a log with frames another file's content began is set aside beside it, and
/// the index describing it goes.
ForeignCompanions setAsideLogOfAnotherFile(const std::filesystem::path& url, const std::filesystem::path& base,
                                           const FileIdentity& file) {
  const std::filesystem::path log = companionFile(base, "-wal");
  const LogLook before = lookAtLog(log);
  if (!before.identity || before.size <= logHeaderSize) return ForeignCompanions::none;
  // Our programs open, or make, the companions at the path only under the copy lock, shared: none
  // of them takes up this log while it is judged and moved.
  const CopyLock judging(file, url, true);
  judging.requireHeld();
  const std::optional<LogRecord> record = readLogRecord(log);
  if (!record) return ForeignCompanions::none;
  const std::optional<FileAlone> alone = readFileAlone(url, false);
  if (!alone) return ForeignCompanions::none;
  if (judgeLogAgainstFile(log, *record, url, alone->record) == LogOrigin::thisFile) return ForeignCompanions::none;
  // Another program took it up meanwhile (it replays it as it opens), or wrote it.
  const std::filesystem::path indexPath = companionFile(base, "-shm");
  if (indexHeldElsewhere(indexPath) || lookAtLog(log) != before) return ForeignCompanions::none;
  switch (setAsideBesideFile(url, base, alone->record.projectID)) {
    case CopiedLog::setAside: return ForeignCompanions::setAside;
    case CopiedLog::stuck: return ForeignCompanions::stuck;
    default: return ForeignCompanions::none;
  }
}

/// The log others hold at the path for another file leaves it, as its index does: its committed
/// frames may be all that is left of a writer killed while a reader kept them there. A copy of a
/// log our programs began on this file's content stays at the path, for whoever opens the file
/// next to replay; any other log with committed frames is set aside as a copy, and told.
CopiedLog settleHeldLogOfAnotherFile(const std::filesystem::path& url, const std::filesystem::path& base) {
  const std::filesystem::path log = companionFile(base, "-wal");
  const std::optional<LogRecord> record = readLogRecord(log);
  if (!record) return CopiedLog::none;
  const std::optional<FileAlone> alone = readFileAlone(url, false);
  if (!alone) return setAsideBesideFile(url, base, std::nullopt, true);
  // An unmarked log tells nothing of the content it was begun on: it is never replayed here.
  if (!record->marks.empty() && judgeLogAgainstFile(log, *record, url, alone->record) == LogOrigin::thisFile)
    return renewFile(log) ? CopiedLog::kept : CopiedLog::stuck;
  return setAsideBesideFile(url, base, alone->record.projectID, true);
}

/// Whether the log others hold at the path (with the index beside it) was begun by our programs
/// on content the file at `url` neither is nor reached through it: a copy in WAL mode was written
/// over the file in place, and that log belongs to the bytes replaced. Judged by the marks alone
/// (the log is in use), under the copy lock so that no checkpoint of ours changes the file
/// meanwhile; a log without marks, or one that cannot be read, is the file's.
bool heldLogOfAnotherCopy(const std::filesystem::path& url, const std::filesystem::path& base, const FileIdentity& file) {
  const std::filesystem::path log = companionFile(base, "-wal");
  const LogLook look = lookAtLog(log);
  if (!look.identity || look.size <= logHeaderSize) return false;
  const CopyLock judging(file, url, false);
  judging.requireHeld();
  const std::optional<LogRecord> record = readLogRecord(log);
  if (!record || record->marks.empty()) return false;
  const std::optional<FileAlone> alone = readFileAlone(url, false);
  return alone && judgeLog(*record, alone->record) != LogOrigin::thisFile;
}

}  // namespace

std::optional<std::string> logMarkContent(sqlite3* handle, bool firstWrite) noexcept {
  if (handle == nullptr) return std::nullopt;
  const bool anew = logCopiedWhole(handle);
  if (!anew && !firstWrite) return std::nullopt;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(handle, metaValue, -1, &statement, nullptr) != SQLITE_OK) return std::nullopt;
  sqlite3_bind_text(statement, 1, logStartKey, -1, SQLITE_STATIC);
  std::optional<std::string> value;
  const int result = sqlite3_step(statement);
  if (result == SQLITE_ROW) {
    if (const unsigned char* bytes = sqlite3_column_text(statement, 0)) value = reinterpret_cast<const char*>(bytes);
  }
  sqlite3_finalize(statement);
  if (result != SQLITE_ROW && result != SQLITE_DONE) return std::nullopt;
  // The stamps are those of the file's content only where the log holds nothing the file lacks.
  return ownMark(value) + " " + (anew ? stampsDigest(handle) : std::string(noMark));
}

std::optional<std::string> markLog(sqlite3* handle, const std::string& content) noexcept {
  if (handle == nullptr) return std::nullopt;
  unsigned char random[16];
  sqlite3_randomness(sizeof random, random);
  std::string own;
  for (const unsigned char byte : random) {
    static constexpr char digits[] = "0123456789abcdef";
    own += digits[byte >> 4];
    own += digits[byte & 15];
  }
  const std::string value = content + " " + own;
  if (!writeMeta(handle, logStartKey, value)) return std::nullopt;
  return own;
}

LogOrigin judgeLog(const LogRecord& log, const FileRecord& file) {
  std::vector<Start> marks;
  for (const std::string& value : log.marks)
    if (std::optional<Start> mark = parseStart(value)) marks.push_back(std::move(*mark));
  const std::string fileMark = ownMark(file.start);
  // The file carries a mark this log wrote: a checkpoint copied the log into it up to there, and
  // the rest of the log goes on from that content.
  for (const Start& mark : marks)
    if (mark.own == fileMark) return LogOrigin::thisFile;
  if (log.projectID && file.projectID && *log.projectID != *file.projectID) return LogOrigin::anotherProject;
  if (marks.empty()) return LogOrigin::thisFile;
  // The file is the content the log was begun on.
  const Start& first = marks.front();
  if (fileMark == first.content && (first.stamps == noMark || file.stamps.value_or(noMark) == first.stamps))
    return LogOrigin::thisFile;
  return LogOrigin::anotherCopy;
}

std::optional<std::pair<std::string, std::string>> joinedLogBegunOn(sqlite3* handle) noexcept {
  if (handle == nullptr) return std::nullopt;
  const std::optional<Start> start = parseStart(firstText(handle, metaValue, logStartKey));
  if (!start) return std::nullopt;
  if (start->stamps != noMark) return std::pair{start->content + " " + start->stamps, start->own};
  // Another program joined the log first: the note names the content while the mark it was
  // written with is still the latest.
  const std::optional<std::string> note = firstText(handle, metaValue, logBegunKey);
  if (!note) return std::nullopt;
  std::istringstream words(*note);
  std::string mark, stamps, began, latest, more;
  if (!(words >> mark >> stamps >> began >> latest) || (words >> more) || stamps == noMark || latest != start->own)
    return std::nullopt;
  return std::pair{mark + " " + stamps, began};
}

void noteLogBegunOn(sqlite3* handle, const std::string& content, const std::string& began,
                    const std::string& latest) noexcept {
  if (handle == nullptr) return;
  const std::string value = content + " " + began + " " + latest;
  writeMeta(handle, logBegunKey, value);
}

void markMadeAgain(sqlite3* handle, const std::string& ownLog) noexcept {
  if (handle == nullptr || ownLog.empty()) return;
  writeMeta(handle, madeAgainKey, ownLog);
}

bool fileMadeAgainFrom(const std::filesystem::path& url, const std::string& ownLog) {
  if (ownLog.empty()) return false;
  sqlite3* handle = openAsItLies(url);
  if (handle == nullptr) return false;
  const bool project = isProject(handle);
  const std::optional<std::string> madeAgain = project ? firstText(handle, metaValue, madeAgainKey) : std::nullopt;
  sqlite3_close_v2(handle);
  return madeAgain == ownLog;
}

bool fileReachedThroughLog(const std::filesystem::path& url, const std::string& began) {
  if (began.empty()) return false;
  sqlite3* handle = openAsItLies(url);
  if (handle == nullptr) return false;
  const bool project = isProject(handle);
  const std::optional<Start> start = project ? parseStart(firstText(handle, metaValue, logStartKey)) : std::nullopt;
  const std::optional<std::string> note = project ? firstText(handle, metaValue, logBegunKey) : std::nullopt;
  sqlite3_close_v2(handle);
  if (start && start->own == began) return true;
  if (!note) return false;
  std::istringstream words(*note);
  std::string mark, stamps, noted;
  return (words >> mark >> stamps >> noted) && noted == began;
}

bool fileWrittenFromContent(const std::filesystem::path& url, const std::string& content, const std::string& ownLog) {
  std::istringstream words(content);
  std::string mark, stamps, more;
  if (!(words >> mark >> stamps) || (words >> more) || stamps == noMark) return false;
  const std::optional<FileAlone> alone = readFileAlone(url, false);
  if (!alone) return false;
  const std::optional<Start> start = parseStart(alone->record.start);
  return start && start->content == mark && start->stamps == stamps && start->own != ownLog;
}

bool logBegunOnFile(const std::filesystem::path& log, const std::filesystem::path& url) {
  // Only a log our programs began tells which content it was begun on; an unmarked one tells nothing.
  const std::optional<LogRecord> record = readLogRecord(log);
  if (!record || record->marks.empty()) return false;
  const std::optional<FileAlone> alone = readFileAlone(url, false);
  return alone && judgeLog(*record, alone->record) == LogOrigin::thisFile;
}

bool logTakenByFile(const std::filesystem::path& log, const std::filesystem::path& url) {
  const std::optional<LogRecord> record = readLogRecord(log);
  if (!record) return false;
  const std::optional<FileAlone> alone = readFileAlone(url, false);
  return !alone || judgeLogAgainstFile(log, *record, url, alone->record) == LogOrigin::thisFile;
}

std::optional<std::string> logBegunOnContent(const std::filesystem::path& log) {
  const std::optional<LogRecord> record = readLogRecord(log);
  if (!record) return std::nullopt;
  for (const std::string& value : record->marks)
    if (const std::optional<Start> first = parseStart(value)) return first->content + " " + first->stamps;
  return std::nullopt;
}

CopiedLog settleLogThatCameWithCopy(const std::filesystem::path& url, const std::filesystem::path& base) {
  const std::filesystem::path log = companionFile(base, "-wal");
  // Judged without the copy lock: the holder that finds the copy may be copying, or about to.
  const std::optional<LogRecord> record = readLogRecord(log);
  if (!record) return CopiedLog::none;
  const std::optional<FileAlone> alone = readFileAlone(url, false);
  if (!alone || judgeLogAgainstFile(log, *record, url, alone->record) == LogOrigin::thisFile) {
    // A file of its own at the path: every program holding the file finds its companions gone, as
    // after a clean, and follows; whoever opens the path next replays it.
    if (!renewFile(log)) return CopiedLog::stuck;
    ::unlink(companionFile(base, "-shm").c_str());
    return CopiedLog::kept;
  }
  return setAsideBesideFile(url, base, alone->record.projectID);
}

CopiedLog setAsideLogOfFileGoneFrom(const std::filesystem::path& url, const std::filesystem::path& base) {
  const std::optional<LogRecord> record = readLogRecord(companionFile(base, "-wal"));
  return setAsideBesideFile(url, base, record ? record->projectID : std::nullopt);
}

ForeignCompanions setAsideForeignCompanions(const std::filesystem::path& url) {
  const std::optional<FileIdentity> file = fileIdentity(url);
  const std::filesystem::path base = resolvedPath(url);
  const std::filesystem::path indexPath = companionFile(base, "-shm");
  const std::optional<FileIdentity> index = fileIdentity(indexPath);
  if (!file) return ForeignCompanions::none;
  // This process holds the file: its connections tell whether that index is still theirs.
  if (openFileState(*file)) return ForeignCompanions::none;
  const std::optional<FileIdentity> mappedFor = index ? fileMappingIndex(*index) : std::nullopt;
  bool foreign = false;
  // Held for a file no longer at this path (renamed over by git checkout or a pull, or deleted).
  bool heldForAnother = false;
  if (mappedFor) {
    foreign = heldForAnother = *mappedFor != *file;
  } else {
    // Asked of the files themselves, which this process holds no lock on (closing a descriptor of a
    // file would drop its locks). An index nobody uses is rebuilt from the log by whoever opens it,
    // which must then be this file's.
    if (!index || !anotherProcessLocks(indexPath, indexDeadManSwitch, 1)) return setAsideLogOfAnotherFile(url, base, *file);
    // Nobody holds this file (they hold the one renamed away or deleted from this path), or a copy
    // was written over it in place: out of WAL mode (no program leaves WAL mode while another holds
    // the file), or content the log there was not begun on. That index and log describe the bytes
    // the copy replaced.
    heldForAnother = !anotherProcessLocks(url, sharedLockFirst, sharedLockSize);
    foreign = heldForAnother || fileHeaderOutOfWalMode(url) || heldLogOfAnotherCopy(url, base, *file);
  }
  if (!foreign) return ForeignCompanions::none;
  // In use for another file: opening this one through them would read its size and pages from that
  // file's index and log. Their users keep them open (and find them gone, as after a clean); this
  // file gets new ones. A log with frames may hold the only copy of commits a reader kept from the
  // file that was replaced (its writers may be gone): judged against this file, as a log that came
  // with a copy is, it is set aside and told, or kept for this file to replay, never deleted.
  if (heldForAnother && fileIdentity(indexPath) == index) {
    const std::optional<LogHeading> heading = logHeading(companionFile(base, "-wal"));
    if (heading && heading->size > logHeaderSize) {
      const CopyLock judging(file, url, true, CopyLock::waitToCopy);
      if (!judging.keptWaiting()) {
        switch (settleLogThatCameWithCopy(url, base)) {
          case CopiedLog::setAside: return ForeignCompanions::setAside;
          case CopiedLog::kept: return ForeignCompanions::removed;
          case CopiedLog::stuck: return ForeignCompanions::stuck;
          case CopiedLog::none: break;
        }
      }
    }
  }
  if (fileIdentity(indexPath) == index) {
    // A copy written in place over a file others hold: their log is of the bytes replaced, and its
    // holders tell what went with it.
    const CopiedLog log = heldForAnother ? settleHeldLogOfAnotherFile(url, base) : CopiedLog::none;
    if (log == CopiedLog::stuck) return ForeignCompanions::stuck;
    if (log != CopiedLog::kept) ::unlink(companionFile(base, "-wal").c_str());
    ::unlink(indexPath.c_str());
    return log == CopiedLog::setAside ? ForeignCompanions::setAside : ForeignCompanions::removed;
  }
  return ForeignCompanions::none;
}

}  // namespace quillmere
