// Which database file a write-ahead log belongs to. SQLite pairs a -wal with whatever database file
// stands at its name: a log nobody holds (its writer was killed, or another program left its
// frames) is replayed, by whoever opens the path next, into that file as its pages. That is right
// wherever the file and its log were copied or moved together (cp, rsync, tar, mv to another disk,
// with or without their attributes), and wrong where the file is another one: another project, or
// an older or newer copy of this one renamed or copied over it, whose pages the log's would mix
// with. Nothing about where the bytes lie tells the two apart; their content does.
//
// So a log records which content it was begun on. A connection of ours that begins a log anew
// (every frame before it is in the file) writes, in the transaction that begins it, the meta value
// "log_start": the mark of the file's content at that moment (the file's own mark, and a digest of
// the versions' change stamps, which every program's writes of canvas rows renew) and a new mark of
// the log's own. Every connection of ours marks the log likewise at its first write to it, naming
// the mark the file carries (a copy of a file and its log, opened and written elsewhere, thereby
// goes on under a mark of its own). Read from the log's frames and from the database file alone,
// the marks tell whether the file is the content the log was begun on, or content the file reached
// through this very log (a checkpoint copied part of it: the file carries one of its marks). Logs
// without marks (another program wrote them alone) are left to SQLite, unless the project they
// name is another.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace quillmere {

/// The meta key of a log's start mark.
inline constexpr const char* logStartKey = "log_start";

/// At the start of a write transaction, under the write lock: what the log's mark is to name, when
/// the transaction marks the log: when every frame of the log is in the file (it begins the log
/// anew), the file's own mark and its stamps' digest; with `firstWrite` (the connection's first
/// write to this log), the mark the content carries now. Nothing when it marks nothing, or when it
/// cannot be read.
std::optional<std::string> logMarkContent(sqlite3* handle, bool firstWrite) noexcept;
/// Inside that transaction, once it changed rows: writes the log's mark, naming `content` and a new
/// mark of its own, which it gives. Nothing when not written; a failure leaves the log one mark
/// short, nothing worse.
std::optional<std::string> markLog(sqlite3* handle, const std::string& content) noexcept;

/// At a connection's first write to a log another program of ours began anew, before its own mark
/// replaces the latest one: the content the log was begun on (as logMarkContent gave it) and the
/// own mark of the program that began it. Nothing when neither the log's mark nor the note beside
/// it (noteLogBegunOn) names that content for this log.
std::optional<std::pair<std::string, std::string>> joinedLogBegunOn(sqlite3* handle) noexcept;

/// The meta key of the note, beside a log's mark, of the content the log was begun on.
inline constexpr const char* logBegunKey = "log_begun";
/// Inside the transaction that marked the log `latest` (its own mark): notes that the log was begun
/// on `content` by the mark `began`, so that every later program's first write learns it too, not
/// only the next one's (each mark replaces the one before). A failure leaves the note out.
void noteLogBegunOn(sqlite3* handle, const std::string& content, const std::string& began,
                    const std::string& latest) noexcept;

/// The meta key naming the log (the own field of its first mark) whose commits a program made again
/// in the file, row by row, after that log left the path.
inline constexpr const char* madeAgainKey = "log_made_again";
/// Inside the transaction that makes commits of the log `ownLog` again: records so in the file. A
/// failure leaves the file without the record, nothing worse.
void markMadeAgain(sqlite3* handle, const std::string& ownLog) noexcept;
/// Whether the database file at `url`, read alone, says that commits of the log `ownLog` were made
/// again in it: it was written through the companions at the path since that log went, which no
/// copy of an older content written over it carries.
bool fileMadeAgainFrom(const std::filesystem::path& url, const std::string& ownLog);

/// Whether the database file at `url`, read alone, reached its content through the log one of our
/// programs began with the own mark `began` (that log, or a copy of it, was replayed into it).
bool fileReachedThroughLog(const std::filesystem::path& url, const std::string& began);

/// Whether the database file at `url`, read alone, was written through another log one of our
/// programs began on `content` (what logMarkContent gave for a log begun anew: a mark and the
/// stamps' digest): its start mark names that content, and its own mark is not `ownLog`. The file
/// then holds that content and what was committed since through the companions at the path, not a
/// copy written over it. False when `content` names no stamps or the file cannot be read.
bool fileWrittenFromContent(const std::filesystem::path& url, const std::string& content, const std::string& ownLog);

/// What a log's frames and the file tell about each other.
struct LogRecord {
  // Every value of the log's mark its committed frames hold, in frame order; and the project id as
  // its latest frames hold it, nothing when they do not.
  std::vector<std::string> marks;
  std::optional<std::string> projectID;
};
struct FileRecord {
  // The database file alone: its start mark, the digest of its change stamps, its project id.
  std::optional<std::string> start;
  std::optional<std::string> stamps;
  std::optional<std::string> projectID;
};

/// Whose a log is.
enum class LogOrigin { thisFile, anotherCopy, anotherProject };
/// The judgement: a log whose frames wrote the mark the file carries (the file reached its content
/// through this log) is the file's; otherwise one that names another project is that project's; one
/// begun on the file's content (its first mark names the file's mark and stamps) is the file's; one
/// with marks is otherwise another copy's, and one without is the file's.
LogOrigin judgeLog(const LogRecord& log, const FileRecord& file);

/// What setAsideForeignCompanions did.
enum class ForeignCompanions {
  none,      // nothing at the path is another file's (or nothing is there)
  removed,   // a -shm other programs use for another file went, with the -wal beside it
  setAside,  // a log, another file's, was set aside (see SetAsideLog.hpp)
  stuck,     // such a log could not be moved away: opening the file would replay it
};

/// Whether the log at `log`, begun by one of our programs, was begun on the content of the file at
/// `url` (a log left at a renamed file's old name is its own wherever it lies).
bool logBegunOnFile(const std::filesystem::path& log, const std::filesystem::path& url);

/// Whether the file at `url`, opened while nobody holds the log at `log`, takes in that log's
/// committed frames as its own: the log is judged the file's (judgeLog; an unmarked one is) and, if
/// our programs marked it, a replay into the file's pages holds together and takes back no undo step
/// the file holds; or the file is no project (SQLite replays into it as it always did).
bool logTakenByFile(const std::filesystem::path& log, const std::filesystem::path& url);

/// The content the log at `log` was begun on, as logMarkContent gave it to the program of ours that
/// began it; nothing for a log no program of ours marked, or one that cannot be read.
std::optional<std::string> logBegunOnContent(const std::filesystem::path& log);

/// What became of a log that came with a copy written over the file in place (a folder's files
/// restored from a backup, `rsync --inplace`): it is judged as logTakenByFile is, never deleted as
/// the log of the bytes replaced.
enum class CopiedLog {
  none,      // it holds no committed frame: nothing to keep
  kept,      // the file's: left at the path for whoever opens the file next to replay
  setAside,  // another file's: set aside beside the file, to be told (see SetAsideLog.hpp)
  stuck,     // it could not be moved away, or put in a file of its own
};
/// Settles the log beside the file at `url` (whose full path is `base`) that came with a copy
/// written over it; the index beside it goes either way (it describes the bytes replaced, or was
/// copied from a file in use). Never throws.
CopiedLog settleLogThatCameWithCopy(const std::filesystem::path& url, const std::filesystem::path& base);
/// Sets the log beside where the file at `url` (whose full path is `base`) was aside, the file
/// being gone from every name, and notes it to be told; the index beside it goes. Never throws.
CopiedLog setAsideLogOfFileGoneFrom(const std::filesystem::path& url, const std::filesystem::path& base);

/// Before a file is opened at `url`: a -shm there that other connections (of any program) use for
/// another file (renamed away or deleted, or the bytes a copy written in place replaced: the header
/// is out of WAL mode, or the log's marks name other content) goes from the path, with the -wal
/// beside it, so that this file is not read through that file's index and log. Their users keep
/// them open; a log with committed frames leaves as a copy, set aside and told (or left at the path
/// to be replayed, where our programs began it on this file's content). With nobody using them, a
/// -wal whose frames another file's content began is set aside beside the file instead of being
/// replayed into it (judged as logTakenByFile does); its frames
/// may be all that is left of that file's latest commits, so it is never deleted (but replaces an
/// older one set aside for this file). Never throws.
ForeignCompanions setAsideForeignCompanions(const std::filesystem::path& url);

}  // namespace quillmere
