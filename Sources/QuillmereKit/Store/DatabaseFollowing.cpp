// The connection's side of the rules on the files beside the database (Companions/Companions.hpp):
// watching the -wal and -shm it uses, following them when they leave the path, deciding on its own
// commits a left log took away, telling a copy written in place, and copying its log into the file.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "Store/Companions/LogCopy.hpp"
#include "Store/Companions/LogFrames.hpp"
#include "Store/Companions/LogOwner.hpp"
#include "Store/Companions/MovedFile.hpp"
#include "Store/Companions/OpenFiles.hpp"
#include "Store/Companions/SetAsideLog.hpp"
#include "Store/Companions/SharedIndex.hpp"
#include "Store/FailureText.hpp"
#include "Store/Database.hpp"
#include "Store/LogKeeper.hpp"

namespace quillmere {

namespace {

/// Renamed away and back: whatever opened the file under the name between brought its -wal and -shm
/// there, and they stay beside no file when the file comes back to `url` (companions named after
/// `base`). They are still the log every holder uses; left, the commits made under the name between
/// would go with them. So they come back beside the file.
void bringCompanionsBack(const FileIdentity& file, const std::filesystem::path& url, const std::filesystem::path& base,
                         const CompanionFiles& companions) noexcept {
  if (!companions.wal || !companions.shm) return;
  try {
    const std::optional<std::filesystem::path> log = pathOfOpenFile(companions.wal->device, companions.wal->inode);
    if (!log || !log->string().ends_with("-wal")) return;
    const std::string named = log->string();
    const std::filesystem::path from(named.substr(0, named.size() - 4));
    std::error_code error;
    if (from == base || std::filesystem::exists(from, error) || error ||
        !companionsAre(from, companions.wal, companions.shm))
      return;
    bringCompanions(file, url, from, base, companions);
  } catch (...) {
    // Left where they are: the follow decides as for companions that went.
  }
}

}  // namespace

// MARK: - Which file the connection reads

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
  // A folder's backup written back in place, the -wal and -shm with the file (cp -a, rsync -a
  // --inplace): the index changed too, but the file's time went back, which no checkpoint does.
  // Looked for where commits of this connection not yet in the file are at stake.
  const bool copiedBackWithTimes = written == Written::unknown && marks_ &&
                                   marks_->commits > marks_->copiedThrough.load() && fileCopiedBackWithTimes();
  // Bytes copied in right after another program's checkpoint: the file's length tells them.
  if (written == Written::unknown && !copiedBackWithTimes && !writtenSinceKeeperLooked() &&
      !fileDisagreesWithIndex(handle_))
    return false;
  markOverwritten();
  return true;
}

void Database::noteOverwrittenInPlace() noexcept {
  if (overwritten_ || !identity_) return;
  markOverwritten();
}

void Database::markOverwritten() const noexcept {
  if (ownLogWrittenOver()) ownLogCopiedOver_ = true;
  overwritten_ = true;
  // Whatever opens the path next must not read the bytes copied in through the index and log of
  // the file overwritten (its size, its frames).
  setAsideOverwrittenCompanions();
}

bool Database::overwrittenOutOfWalMode() noexcept {
  if (overwritten_) return true;
  if (handle_ == nullptr || !identity_ || fileIdentity(url_) != identity_ || !fileHeaderOutOfWalMode(handle_))
    return false;
  noteOverwrittenInPlace();
  return true;
}

bool Database::fileCopiedBackWithTimes() const {
  return witness_ && identity_ && modifiedBackSince(url_, *identity_, *witness_);
}

bool Database::ownLogWrittenOver() const noexcept {
  if (!marks_ || !companions_ || !logSeen_ || logSeen_->size <= logHeaderSize) return false;
  // The copy wrote the log too: the frames this connection last saw there are gone, and with them
  // its commits that were never copied into the file. The log is read before the marks: the log
  // keeper counts its copy before it empties the log, so a log it emptied shows its commits copied.
  const std::optional<LogHeading> now = logHeading(companionFile(companionBase_, "-wal"));
  if (marks_->commits <= marks_->copiedThrough.load()) return false;
  if (now && now->salts == logSeen_->salts && now->size >= logSeen_->size) return false;
  // Emptied and begun again since by a checkpoint, which copies every frame first (the log keeper
  // may not have counted the latest commits yet): SQLite counts each start on from the last by one,
  // so the index shows a start a few after that log's. A fresh index (one a copy wrote) starts at
  // random.
  if (const std::optional<IndexState> index = handle_ != nullptr ? indexState(handle_) : std::nullopt) {
    const auto first = [](const unsigned char* salts) {
      return (std::uint32_t{salts[0]} << 24) | (std::uint32_t{salts[1]} << 16) | (std::uint32_t{salts[2]} << 8) |
             std::uint32_t{salts[3]};
    };
    const std::uint32_t startsSince = first(index->key.data()) - first(logSeen_->salts.data());
    if (startsSince >= 1 && startsSince <= 64) return false;
  }
  return true;
}

bool Database::setAsideLogOfFileWrittenOver() noexcept {
  if (overwritten_ || handle_ == nullptr || !identity_ || !witness_ || !companions_) return false;
  if (!logMayHoldOwnCommits() || !companionsAtPath() || fileIdentity(url_) != identity_) return false;
  if (!fileHeaderOutOfWalMode(handle_) && writtenSince(handle_, url_, *identity_, *witness_) != Written::outside &&
      !fileCopiedBackWithTimes())
    return false;
  if (logAtPathCameWithCopy() && settleLogThatCameWithCopy(url_, companionBase_) != CopiedLog::none) return true;
  ::unlink(companionFile(companionBase_, "-wal").c_str());
  ::unlink(companionFile(companionBase_, "-shm").c_str());
  return true;
}

std::filesystem::path Database::companionPath(const std::filesystem::path& url, std::string_view suffix) {
  return std::filesystem::path(resolvedPath(url).string() + std::string(suffix));
}

void Database::witnessContent() const {
  const std::optional<ContentWitness> before = std::exchange(witness_, std::nullopt);
  if (handle_ == nullptr || !registered_ || !identity_) return;
  witness_ = takeWitness(handle_, url_, *identity_);
  if (witness_) noteLogIndexShows();
  // Bytes written since the last witness and counted as a checkpoint: a copy that landed right
  // around a checkpoint looks the same on the disk, so the owner looks at what the file holds.
  if (before && witness_ && (before->modified != witness_->modified || before->size != witness_->size))
    rewriteUnconfirmed_ = true;
}

bool Database::takeUnconfirmedRewrite() const {
  if (overwrittenInPlace()) return false;
  return std::exchange(rewriteUnconfirmed_, false);
}

void Database::refuseUnconfirmedRewrite() {
  if (rewriteCheck_ && takeUnconfirmedRewrite()) rewriteCheck_();
}

std::optional<bool> Database::writtenOutsideIndex() const {
  if (!witness_ || handle_ == nullptr || !identity_) return false;
  // The file carries the mark of another log begun on the very content this connection's log was
  // begun on: a program of ours wrote it through the companions at the path (a window saving its
  // camera as it closes), which a copy written in place cannot account for.
  const auto writtenFromOurContent = [this] {
    return logBegunOn_ && (fileWrittenFromContent(url_, logBegunOn_->content, logBegunOn_->own) ||
                           fileMadeAgainFrom(url_, logBegunOn_->own));
  };
  const Written written = writtenSince(handle_, url_, *identity_, *witness_);
  if (written == Written::outside && writtenFromOurContent()) return false;
  if (written != Written::unknown) return written == Written::outside;
  // The file's time went back: a copy keeping its source's times (a folder's backup written back
  // in place with its -wal and -shm), which no checkpoint accounts for.
  if (fileCopiedBackWithTimes() && !writtenFromOurContent()) return true;
  // Only the keeper's checkpoint, with nothing since, accounts for the change: another program may
  // have changed the index without writing the file (marking a log it left as copied), and a copy
  // written in place after it looks like that program's checkpoint.
  const std::optional<ContentWitness> after = keeperLook();
  const Written sinceKeeper = after ? writtenSince(handle_, url_, *identity_, *after) : Written::unknown;
  if (sinceKeeper == Written::outside && !writtenFromOurContent()) {
    witness_ = after;
    return true;
  }
  // The index changed and the file kept every byte: another program marked the log it left as
  // copied, which a copy written in place cannot account for (it writes the file).
  const bool bytesKept = bytesUnchangedSince(url_, *identity_, *witness_);
  witnessContent();
  if (sinceKeeper == Written::no || bytesKept || writtenFromOurContent()) return false;
  return std::nullopt;
}

std::optional<ContentWitness> Database::keeperLook() const {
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
  // Another connection of this process still reads through them (it would go on sharing them with
  // whatever this process opens next): the last one sets them aside.
  const std::optional<OpenFileState> held = openFileState(*identity_);
  if (held && held->connections > (registered_ ? 1 : 0)) return;
  // A log older than this connection's came with the copy: judged as any log beside a file is.
  if (logAtPathCameWithCopy() && settleLogThatCameWithCopy(url_, companionBase_) != CopiedLog::none) return;
  // Commits the log still holds (a keeper had not come to them, a reader kept them) went with the
  // bytes the copy replaced: set aside and told, never deleted unsaid, nor replayed over a copy
  // written back on purpose.
  const std::optional<ReplayedPages> logged = replayedPages(companionFile(companionBase_, "-wal"));
  if (logged && logged->committed > 0 && setAsideLogOfFileGoneFrom(url_, companionBase_) != CopiedLog::none) return;
  ::unlink(companionFile(companionBase_, "-wal").c_str());
  ::unlink(companionFile(companionBase_, "-shm").c_str());
}

void Database::seeLog() const noexcept {
  logSeen_.reset();
  contentSeen_.reset();
  if (handle_ == nullptr || !companions_ || !companionsAtPath()) return;
  std::optional<LogHeading> seen = logHeading(companionFile(companionBase_, "-wal"));
  if (!seen) {
    // An emptied log: the index keeps the salts its next header takes.
    const std::optional<IndexState> index = indexState(handle_);
    if (!index) return;
    seen.emplace();
    std::copy_n(index->key.begin(), seen->salts.size(), seen->salts.begin());
    contentSeen_ = logMarkContent(handle_, false);
  }
  logSeen_ = seen;
}

void Database::noteLogIndexShows() const noexcept {
  const std::optional<IndexState> index = indexState(handle_);
  if (!index) return;
  LogHeading shown;
  std::copy_n(index->key.begin(), shown.salts.size(), shown.salts.begin());
  shown.frames = index->frames;
  // An index built afresh for an empty log knows no salts.
  if (shown.salts == LogHeading().salts) return;
  if (!newestLogSeen_) {
    newestLogSeen_ = shown;
  } else if (shown.salts == newestLogSeen_->salts) {
    if (shown.frames > newestLogSeen_->frames) newestLogSeen_ = shown;
  } else if (!leftSeen(shown.salts) && (shown.frames == 0 || logOlderThan(*newestLogSeen_, shown))) {
    // The log begun again since (a fresh index starts it at random: empty, it is the latest), never
    // one left before nor an older start written back with a copy.
    logsLeftSeen_.push_back(newestLogSeen_->salts);
    if (logsLeftSeen_.size() > 256) logsLeftSeen_.pop_front();
    newestLogSeen_ = shown;
  }
}

bool Database::leftSeen(const std::array<unsigned char, 8>& salts) const noexcept {
  return std::find(logsLeftSeen_.begin(), logsLeftSeen_.end(), salts) != logsLeftSeen_.end();
}

bool Database::logAtPathCameWithCopy() const noexcept {
  if (!logSeen_) return false;
  const std::filesystem::path log = companionFile(companionBase_, "-wal");
  const std::optional<LogHeading> now = logHeading(log);
  if (!now) return false;
  // An index built afresh for an empty log knows no salts: a log begun since by a program of ours
  // names the content this connection saw; one that came with an older copy names another.
  if (logSeen_->size == 0 && logSeen_->salts == LogHeading().salts) {
    if (!contentSeen_) return false;
    const std::optional<std::string> begunOn = logBegunOnContent(log);
    return begunOn && *begunOn != *contentSeen_;
  }
  if (logOlderThan(*now, *logSeen_)) return true;
  // Its index showed a later log since (others moved it on while this connection only read): an
  // older start, or the same start cut shorter, came with a copy, whatever times the copy gave it.
  if (newestLogSeen_ && (now->salts == newestLogSeen_->salts ? now->frames < newestLogSeen_->frames
                                                              : leftSeen(now->salts) || logOlderThan(*now, *newestLogSeen_)))
    return true;
  // The log this connection last saw, written back by a copy together with the file it was begun on
  // (a folder restored from a backup made as it lay). Its status alone is no proof: a program may
  // touch a log without moving it on, and a copy of the file alone must still win over the log.
  // Or a longer copy of the log this connection last saw, written back with its times by a copy:
  // SQLite moving the log on never sets them.
  if (!logWrittenBackSince(*now, *logSeen_) && !logGrownOnByCopySince(log, *now, *logSeen_)) return false;
  try {
    return logTakenByFile(log, url_);
  } catch (...) {
    return false;
  }
}

bool Database::setAsideLogOfReplacedFile() noexcept {
  if (!identity_ || overwritten_ || !companions_ || !registered_) return false;
  const std::optional<FileIdentity> atPath = fileIdentity(url_);
  if (atPath == identity_ || pathOfOpenFile(identity_->device, identity_->inode)) return false;
  // Still linked under another name (a hard link): what is copied into it can be reached there.
  if (openFileLinked(identity_->device, identity_->inode)) return false;
  if (!atPath) return setAsideLogOfFileGone();
  if (companionsAtPath()) {
    // A log without frames is emptied as any other: nothing of it is lost.
    const std::optional<LogHeading> heading = logHeading(companionFile(companionBase_, "-wal"));
    if (!heading || heading->size <= logHeaderSize) return false;
    // Judged under the copy lock of the file now at the path: none of our programs takes the log
    // up as that file's meanwhile.
    const CopyLock judging(atPath, url_, true, CopyLock::waitToCopy);
    if (judging.keptWaiting() || fileIdentity(url_) != atPath) return false;
    if (settleLogThatCameWithCopy(url_, companionBase_) == CopiedLog::stuck) return false;
  }
  return !companionsAtPath();
}

bool Database::setAsideLogOfFileGone() noexcept {
  if (!identity_ || overwritten_ || !companions_ || !registered_ || handle_ == nullptr) return false;
  if (fileIdentity(url_) || pathOfOpenFile(identity_->device, identity_->inode) ||
      openFileLinked(identity_->device, identity_->inode))
    return false;
  // Frames every one of which is in the file went with it (a copy taken after the checkpoint).
  if (!companionsAtPath() || !logHoldsUncopiedFrames(handle_)) return false;
  // Another program of ours holding the file sets it aside the same way; whoever comes first does.
  const CopyLock judging(identity_, url_, true, CopyLock::waitToCopy);
  if (judging.keptWaiting() || !companionsAtPath()) return false;
  return setAsideLogOfFileGoneFrom(url_, companionBase_) == CopiedLog::setAside;
}

bool Database::ownCommitsWentWithReplacedFile() const {
  if (ownCommitsLostWithFile_) return true;
  // The file itself at its path (perhaps written over in place: another road) is no such case.
  if (handle_ == nullptr || !companions_ || !companions_->wal || !identity_ || overwritten_ ||
      fileIdentity(url_) == identity_ || currentPath())
    return false;
  if (marks_ == nullptr || marks_->commits <= marks_->copiedThrough.load()) return false;
  const std::filesystem::path log = companionFile(companionBase_, "-wal");
  const std::filesystem::path aside = setAsideLogPath(companionBase_);
  if (fileIdentity(log) == companions_->wal || fileIdentity(aside) == companions_->wal) return false;
  // Kept for the file now at the path (written anew as a file of its own) or set aside as a copy:
  // the same log, under another name or inode.
  if (logSeen_)
    for (const std::filesystem::path& place : {log, aside})
      if (const std::optional<LogHeading> heading = logHeading(place);
          heading && heading->size > logHeaderSize && heading->salts == logSeen_->salts)
        return false;
  // That log was kept for the file now at the path and replayed into it already.
  try {
    if (logBegunOn_ && fileReachedThroughLog(url_, logBegunOn_->own)) return false;
  } catch (...) {
  }
  return true;
}

bool Database::settleLogWrittenBackAlone() noexcept {
  if (!identity_ || overwritten_ || !companions_ || !companions_->shm || !registered_ || !isFileAtPath()) return false;
  const std::filesystem::path log = companionFile(companionBase_, "-wal");
  if (fileIdentity(companionFile(companionBase_, "-shm")) != companions_->shm) return false;
  const std::optional<FileIdentity> written = fileIdentity(log);
  if (!written || written == companions_->wal) return false;
  const std::optional<LogHeading> heading = logHeading(log);
  if (!heading || heading->size <= logHeaderSize) return false;
  const CopyLock judging(identity_, url_, true, CopyLock::waitToCopy);
  if (judging.keptWaiting() || fileIdentity(log) != written) return false;
  const CopiedLog settled = settleLogThatCameWithCopy(url_, companionBase_);
  return settled == CopiedLog::kept || settled == CopiedLog::setAside;
}

std::optional<std::filesystem::path> Database::currentPath() const {
  if (!identity_ || overwritten_) return std::nullopt;
  if (isFileAtPath()) return url_;
  return pathOfOpenFile(identity_->device, identity_->inode);
}

bool Database::followFileTo(const std::filesystem::path& to) noexcept {
  if (!identity_ || overwritten_ || transactionDepth_ > 0 || fileIdentity(to) != identity_) return false;
  // The log keeper's connection names the old place.
  closeBackground();
  const std::filesystem::path base = resolvedPath(to);
  if (companions_ && registered_ && base != companionBase_)
    bringCompanions(*identity_, to, companionBase_, base, *companions_);
  companionBase_ = base;
  url_ = to;
  if ((connectFlags_ & SQLITE_OPEN_URI) == 0) connectName_ = to.string();
  return true;
}

void Database::keepCompanionsBesideFile() noexcept {
  if (!identity_ || overwritten_ || !companions_ || !registered_ || fileIdentity(companionBase_) == identity_) return;
  const std::optional<std::filesystem::path> now = pathOfOpenFile(identity_->device, identity_->inode);
  if (!now) return;
  const std::filesystem::path base = resolvedPath(*now);
  bringCompanions(*identity_, *now, companionBase_, base, *companions_);
  companionBase_ = base;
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

bool Database::logMayHoldOwnCommits() const { return marks_ != nullptr && marks_->logMayHoldCommits(); }

bool Database::readsFileAlone() const { return handle_ != nullptr && heldLogIsEmpty(handle_); }

// A read-only connection commits nothing, and a look at an index it has not mapped would make one.
bool Database::commitBeginsLog() const { return handle_ != nullptr && !isReadOnly() && logCopiedWhole(handle_); }

// MARK: - Which content a log was begun on

void Database::noteLogStart() noexcept {
  logStartContent_.reset();
  if (!marksLogStarts_ || handle_ == nullptr) return;
  if (logBegunOn_) {
    const std::optional<IndexState> index = indexState(handle_);
    if (!index || index->key != logBegunOn_->index) logBegunOn_.reset();
  }
  logStartContent_ = logMarkContent(handle_, !markedLog_);
  changesAtLogStart_ = sqlite3_total_changes64(handle_);
}

bool Database::markLogStartIfBegun() noexcept {
  const std::optional<std::string> content = std::exchange(logStartContent_, std::nullopt);
  if (!content || handle_ == nullptr || sqlite3_total_changes64(handle_) == changesAtLogStart_) return false;
  OwnChanges* const record = ownCommits_.record();
  // A first write into a log another program began anew: that program's mark, which this one's
  // replaces, names the content the log was begun on.
  const bool begunAnew = content->find(' ') != std::string::npos && !content->ends_with(" -");
  const std::optional<std::pair<std::string, std::string>> joined =
      begunAnew ? std::nullopt : joinedLogBegunOn(handle_);
  if (record) record->setRecording(false);
  const std::optional<std::string> own = markLog(handle_, *content);
  if (own && begunAnew) noteLogBegunOn(handle_, *content, *own, *own);
  else if (own && joined) noteLogBegunOn(handle_, joined->first, joined->second, *own);
  if (record) record->setRecording(true);
  if (own) {
    // A log begun anew names the file's content; a first write into another's log names what that
    // log was begun on, when its mark tells.
    logBegunOn_.reset();
    if (begunAnew) logBegunOn_ = LogBegun{*content, *own};
    else if (joined) logBegunOn_ = LogBegun{joined->first, joined->second};
  }
  markedLog_ = markedLog_ || own.has_value();
  return own.has_value();
}

void Database::noteLogMarkCommitted(bool committed) noexcept {
  if (!logBegunOn_) return;
  const std::optional<IndexState> index = committed && handle_ != nullptr ? indexState(handle_) : std::nullopt;
  if (index) logBegunOn_->index = index->key;
  else logBegunOn_.reset();
}

// MARK: - The files beside the database

void Database::watchCompanions() {
  if (handle_ == nullptr || !registered_) return;
  // SQLite opens the -wal and maps the -shm with a connection's first read in WAL mode.
  if (sqlite3_get_autocommit(handle_) != 0) execute("SELECT 1 FROM sqlite_schema LIMIT 1");
  CompanionFiles used;
  used.wal = settledIdentity(companionsBefore_.wal, fileIdentity(companionFile(companionBase_, "-wal")));
  const std::optional<FileIdentity> index = settledIdentity(companionsBefore_.shm, fileIdentity(companionFile(companionBase_, "-shm")));
  // Another connection of this process mapped the file's index first: this one shares it.
  used.shm = shareIndex(*identity_, index);
  if (!companions_ || companions_->wal != used.wal || companions_->shm != used.shm) ++companionsTaken_;
  companions_ = used;
  newestLogSeen_.reset();
  logsLeftSeen_.clear();
  witnessContent();
  seeLog();
}

bool Database::companionsAtPath() const {
  if (!companions_) return true;
  return companions_->wal && companions_->shm && companionsAre(companionBase_, companions_->wal, companions_->shm);
}

bool Database::resetWouldReachForeignLog() const {
  if (!companions_) return false;
  // A replaced or deleted file: everything this connection reaches is the old file's. A file moved:
  // the companions beside it where it stands now may be another program's.
  const bool fileThere = isFileAtPath() || (identity_ && !overwritten_ && fileIdentity(companionBase_) == identity_);
  return fileThere && !companionsAtPath();
}

bool Database::followCompanions() {
  if (!isOpen() || transactionDepth_ > 0 || textFunctions_ > 0 ||
      (handle_ != nullptr && sqlite3_get_autocommit(handle_) == 0))
    return false;
  bool followed = false;
  if (handle_ != nullptr && companions_ && identity_ && isFileAtPath() && !companionsAtPath())
    bringCompanionsBack(*identity_, url_, companionBase_, *companions_);
  if (handle_ != nullptr && companions_ && isFileAtPath() && !companionsAtPath()) {
    closeBackground();
    if (const std::optional<OpenFileState> held = openFileState(*identity_); held && held->connections > 1)
      throw SQLiteError(SQLITE_BUSY, oldCompanionsHeldHere,
                        url_);
    settleLogWrittenBackAlone();
    // The -wal went and the -shm stayed: that index still describes the log that went, and shared
    // with a program reading it, it would send this connection to frames the new log lacks. Once
    // nobody maps it, the first connection to open it builds it afresh from the log at the path.
    const std::filesystem::path indexPath = companionFile(companionBase_, "-shm");
    if (companions_->shm && fileIdentity(indexPath) == companions_->shm &&
        fileIdentity(companionFile(companionBase_, "-wal")) != companions_->wal &&
        anotherProcessLocksOpenFile(*companions_->shm, indexDeadManSwitch, 1))
      throw SQLiteError(SQLITE_BUSY, deletedLogReadElsewhere, url_);
    // The keeper's checkpoint may have taken in commits made after it was asked for: an empty log
    // holds none of them. Unless a copy wrote the index too (its file's time went back): that
    // index shows the copy's log, not what became of this connection's.
    if (logMayHoldOwnCommits() && heldLogIsEmpty(handle_) && !fileCopiedBackWithTimes())
      marks_->emptied(marks_->commits);
    leaveOldCompanions();
  }
  if (reconnectPending_) {
    reconnect();
    followed = true;
  }
  // Its commits went with a log a copy written in place wrote over: told dropped, naming the copy.
  if (std::exchange(ownLogCopiedOver_, false)) {
    ownCommits_.takeAway(true, *marks_, [] { return std::int64_t{0}; });
    ownCommits_.noteCopiedOver();
    marks_->emptied(marks_->commits);
  }
  settleOwnCommits();
  return followed;
}

bool Database::ownCommitsAway() const {
  if (ownCommits_.waiting() || ownLogCopiedOver_) return true;
  // Commits a checkpoint copied into the file are there whatever became of the log.
  if (handle_ == nullptr || !companions_ || marks_->commits <= marks_->copiedThrough.load() || !isFileAtPath())
    return false;
  // A -shm replaced alone leaves the log where every program reads it.
  return fileIdentity(companionFile(companionBase_, "-wal")) != companions_->wal;
}

void Database::leaveOldCompanions() {
  // Commits only in a log no longer at the path: nobody else will ever read that log, and nothing
  // of it is copied into the file (its pages may be older than what others committed since). What
  // they changed is taken from the rows as this connection sees them, to be made again.
  std::optional<std::filesystem::path> leftLog;
  if (ownCommitsAway()) {
    if (companions_ && companions_->wal) leftLog = pathOfOpenFile(companions_->wal->device, companions_->wal->inode);
    // A copy that kept its source's times was written over the file: the words name it.
    const bool copiedBack = fileCopiedBackWithTimes();
    std::optional<bool> outside = writtenOutsideIndex();
    std::int64_t schema = 0;
    bool malformed = false;
    if (outside != true) {
      try {
        schema = schemaVersion();
      } catch (const SQLiteError& failure) {
        // The old log and index laid over bytes copied in since (another size, other pages): what
        // they show is malformed, so the file was written where they cannot see it. Refused here,
        // the connection would stay on them and every call would find the same.
        const int code = failure.code() & 0xff;
        if (code != SQLITE_CORRUPT && code != SQLITE_NOTADB) throw;
        outside = true;
        malformed = true;
      }
    }
    // Read through the log about to be left, which holds every program's commits made there.
    std::optional<HandedOut> numbers;
    if (outside != true) numbers = handedOut(handle_);
    ownCommits_.takeAway(outside, *marks_, [schema] { return schema; });
    ownCommits_.noteHandedOut(numbers);
    ownCommits_.noteLeftLog(logBegunOn_ ? logBegunOn_->own : std::string());
    if (malformed || (outside == true && copiedBack)) ownCommits_.noteCopiedOver();
  } else if (ownCommitsInLogAtPath()) {
    // An index replaced alone (a -shm restored by git) leaves the log at the path, and with it this
    // connection's commits not yet in the file: a clean under a reader can still take them. The
    // record goes on with the connection opened again, and they stay counted as in the log.
    ownCommits_.detachRecording(*marks_);
    markLeftIndexCopied();
    closeForReconnect();
    return;
  } else {
    stopOwnChanges();
    marks_->unrecorded = false;
  }
  markLeftIndexCopied();
  const std::optional<CompanionFiles> left = companions_;
  closeForReconnect();
  // Left beside no file: its frames must not come back with a file given that name later.
  if (leftLog && left && identity_) removeLogLeftBesideNoFile(*identity_, url_, *leftLog, *left);
  // What the old log held of this connection is in the record now, or reported lost.
  marks_->emptied(marks_->commits);
}

bool Database::ownCommitsInLogAtPath() const {
  return handle_ != nullptr && companions_ && companions_->wal && marks_->commits > marks_->copiedThrough.load() &&
         fileIdentity(companionFile(companionBase_, "-wal")) == companions_->wal;
}

void Database::closeForReconnect() {
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  statements_.clear();
  if (handle_ != nullptr) {
    changesBeforeReopen_ += sqlite3_total_changes64(handle_);
    // The -wal and -shm may be shared with others now: nothing is copied or reset through them.
    sqlite3_db_config(handle_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(std::exchange(handle_, nullptr));
  }
  if (registered_) removeConnection(*identity_);
  registered_ = false;
  companions_.reset();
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
  const bool logWent = companions_->wal && fileIdentity(companionFile(companionBase_, "-wal")) != companions_->wal;
  const bool indexWent = companions_->shm && fileIdentity(companionFile(companionBase_, "-shm")) != companions_->shm;
  if (logWent || indexWent) markLogCopied(handle_);
}

void Database::reconnect() {
  const std::optional<FileIdentity> file = identity_;
  std::error_code error;
  if (!file || fileIdentity(url_) != file) throw FileNotAtPathError(url_, std::filesystem::exists(url_, error));
  // SQLite maps one -shm per file and process: while another connection of this process holds the
  // old one, a new connection would share it.
  if (const std::optional<OpenFileState> held = openFileState(*file);
      held && held->connections > 0 && held->index != fileIdentity(companionFile(companionBase_, "-shm")))
    throw SQLiteError(SQLITE_BUSY, oldCompanionsHeldHere,
                      url_);
  reconnectPending_ = false;
  try {
    connect(connectName_, connectFlags_);
    if (identity_ != file) throw FileNotAtPathError(url_, true);
    if (!settings_.empty()) applySettings(settings_);
    // Data versions of the new connection count from its own start: shifted past every one handed
    // out before, so that nothing read earlier compares equal.
    const std::int64_t raw =
        scalar("PRAGMA data_version", [](const Row& row) { return row.integer(0); }).value_or(0);
    dataVersionShift_ = lastDataVersion_ + 1 - raw;
    watchCompanions();
  } catch (...) {
    // Nothing half-open: no write goes anywhere until the next use opens it whole. A record kept
    // for commits still in the log at the path stays for that use.
    if (!ownCommits_.recordDetached()) stopOwnChanges();
    closeForReconnect();
    identity_ = file;
    throw;
  }
}

void Database::reopenIfOpenedReadOnly() {
  if (handle_ == nullptr || transactionDepth_ > 0 || (connectFlags_ & SQLITE_OPEN_READWRITE) == 0 ||
      sqlite3_db_readonly(handle_, "main") != 1)
    return;
  // It wrote nothing: nothing of it is in the log, and nothing is copied or reset as it closes.
  // The record of commits an earlier connection left in the log at the path goes on.
  closeBackground();
  if (ownCommitsInLogAtPath()) ownCommits_.detachRecording(*marks_);
  else stopOwnChanges();
  closeForReconnect();
  reconnect();
}

void Database::settleOwnCommits() {
  if (!ownCommits_.waiting()) return;
  bool dropped = ownCommits_.lost();
  if (!dropped) {
    // Opened again while the folder took no writes (after a clean, say): writable once it does.
    reopenIfOpenedReadOnly();
    // Under the write lock of the files every program shares: nobody commits while the rows are
    // compared and written.
    execute("BEGIN IMMEDIATE");
    // Made again, the commits are in the new log only, which a reader can keep and a clean take as
    // it took the old one: they are recorded, and mark the log, as any commit of the connection.
    OwnChanges* record = nullptr;
    try {
      restartOwnChangesIfLogEmpty();
      record = ownCommits_.record();
      if (record) record->beginning();
      noteLogStart();
      const Reapplied outcome = ownCommits_.reapply(handle_, schemaVersion());
      if (outcome == Reapplied::applied) {
        const bool marked = markLogStartIfBegun();
        if (record) record->capture();
        try {
          execute("COMMIT");
        } catch (...) {
          if (record) record->captured(false);
          if (marked) {
            markedLog_ = false;
            noteLogMarkCommitted(false);
          }
          throw;
        }
        if (record) record->captured(true);
        if (marked) noteLogMarkCommitted(true);
        if (witness_) witnessContent();
        seeLog();
      } else {
        if (record) record->rolledBack();
        logStartContent_.reset();
        execute("ROLLBACK");
      }
      dropped = outcome == Reapplied::overwrites;
    } catch (const SQLiteError& failure) {
      if (record) record->rolledBack();
      logStartContent_.reset();
      if (sqlite3_get_autocommit(handle_) == 0) sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
      // A full disk, a read-only folder, a busy file: the changes wait for the next try.
      throw SQLiteError(reportedCode(handle_, failure.code()), failure.message(), url_);
    } catch (...) {
      if (record) record->rolledBack();
      logStartContent_.reset();
      if (sqlite3_get_autocommit(handle_) == 0) sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }
  CommitsDroppedError error = ownCommits_.droppedError(url_);
  ownCommits_.forget();
  if (dropped) {
    ownCommits_.countDrop();
    throw error;
  }
}

void Database::stopOwnChanges() noexcept { ownCommits_.stopRecording(marks_.get()); }

void Database::restartOwnChangesIfLogEmpty() {
  if (!companions_ || handle_ == nullptr) return;
  const std::filesystem::path walPath = companionFile(companionBase_, "-wal");
  bool empty = !logMayHoldOwnCommits();
  if (!empty) {
    // Emptied by another program: under the write lock nobody can append to it or reset it.
    struct stat log {};
    empty = companionsAtPath() && ::stat(walPath.c_str(), &log) == 0 && log.st_size == 0;
    if (empty) marks_->emptied(marks_->commits);
  }
  // Or every commit is in the database file, copied whole while a reader kept the log from being
  // emptied: the record of them is no longer needed, and restarts from nothing.
  if (empty || marks_->commits <= marks_->copiedThrough.load()) {
    stopOwnChanges();
    marks_->unrecorded = false;
  }
  // The writes of a session that follows the files beside it (the application's, a server's) are
  // recorded; a bulk write of any other connection would only be slower.
  if (!marks_->recording && requiresFileForWrites_) ownCommits_.startRecording(handle_, *marks_, schemaVersion());
}

void Database::resetLogInBackground(LogKeeper& keeper) noexcept {
  if (handle_ == nullptr) return;
  const bool own = logMayHoldOwnCommits();
  // Frames nobody else will copy (their writer was killed while a reader kept them in the log):
  // left there, they go with the next clean or checkout. A holder copies them once nothing
  // prevents it, through the -wal and -shm every program shares.
  const bool left = !own && transactionDepth_ == 0 && !isReadOnly() && logHoldsUncopiedFrames(handle_) &&
                    companions_ && isFileAtPath() && companionsAtPath();
  if (!own && !left) return;
  // Its connection names the place the file left: the log is followed from here.
  if (background_ && !isFileAtPath()) closeBackground();
  // As resetLog(): the frames of a file overwritten belong nowhere now.
  if (overwrittenInPlace()) {
    marks_->emptied(marks_->commits);
    return;
  }
  if (!background_ && companions_ && companions_->wal && companions_->shm && identity_ && isFileAtPath() &&
      companionsAtPath()) {
    sqlite3* twin = nullptr;
    // Its -wal and -shm are opened with its first read, below: not while a log is copied in.
    std::optional<CopyLock> opening(std::in_place, identity_, url_, false, CopyLock::waitToCopy);
    // Another program stopped while it copies: the log is emptied after a later commit.
    if (opening->keptWaiting()) return;
    if (sqlite3_open_v2(url_.c_str(), &twin, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
      addConnection(*identity_);
      sqlite3_busy_timeout(twin, 0);
      int persist = 1;
      sqlite3_file_control(twin, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
      sqlite3_db_config(twin, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
      auto reset = std::make_shared<LogResetWork>();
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
    if (own) resetLog(false);
    return;
  }
  background_->wanted.store(marks_->commits);
  if (left) background_->leftFrames.store(true);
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
  keepCompanionsBesideFile();
  // Counted as emptied below, its commits that went with a cleaned log are still to be told.
  const bool lostWithFile = ownCommitsWentWithReplacedFile();
  // The log's frames are the pages of the file that was overwritten: they belong nowhere now.
  if (overwrittenInPlace() || setAsideLogOfReplacedFile()) {
    if (lostWithFile) ownCommitsLostWithFile_ = true;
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
      const CopyLock copying(registered_ ? identity_ : std::nullopt, url_, true, CopyLock::waitToCopy);
      if (copying.keptWaiting() || resetWouldReachForeignLog()) break;
      emptied = checkpointAndTruncate(handle_, copiedAll, [&] { return companionsAtPath(); });
    }
    if (copiedAll) marks_->copied(marks_->commits);
    if (emptied || !waitForReaders || std::chrono::steady_clock::now() >= deadline) break;
    sqlite3_sleep(10);
  }
  sqlite3_busy_timeout(handle_, busyTimeoutMilliseconds);
  // What this connection wrote into the file is known to it.
  if (witness_) witnessContent();
  seeLog();
  if (!emptied) return false;
  marks_->emptied(marks_->commits);
  return true;
}

void Database::checkpointPassively() {
  requireOpen();
  keepCompanionsBesideFile();
  const CopyLock copying(registered_ ? identity_ : std::nullopt, url_, true, CopyLock::waitToCopy);
  // A copy cut short by a reader leaves the file readable only together with the log.
  if (copying.keptWaiting() || resetWouldReachForeignLog() || readerHoldsOlderSnapshot(handle_)) return;
  int logFrames = 0;
  int copiedFrames = 0;
  const int result = copyLogWhole(handle_, &logFrames, &copiedFrames);
  // Kept from copying by a reader or another checkpoint: the log is copied whole another time.
  if ((result & 255) == SQLITE_BUSY) return;
  check(result);
}

}  // namespace quillmere
