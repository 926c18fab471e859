// The SQLite connection: opening with the shared-file settings, the statement cache, binding,
// stepping, immediate transactions that join, and closing. What it does with the files beside the
// database (the -wal and -shm) follows the rules in Companions/Companions.hpp, and is done in
// DatabaseFollowing.cpp.
#include "Store/Database.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <exception>

#include "Platform/Files.hpp"
#include "Store/Companions/LogCopy.hpp"
#include "Store/Companions/LogOwner.hpp"
#include "Store/Companions/MovedFile.hpp"
#include "Store/Companions/OpenFiles.hpp"
#include "Store/Companions/SharedIndex.hpp"
#include "Store/FailureText.hpp"
#include "Store/LogKeeper.hpp"

namespace quillmere {

namespace {

[[noreturn]] void refuseClosed() {
  throw SQLiteError(SQLiteError::misuse, "database is closed");
}

/// Whether a reader holds a snapshot older than the log's last commit. A checkpoint then copies
/// only the pages whose latest frame that reader sees, and leaves the file readable only together
/// with the log: deleted afterwards (git clean), the log takes half of the file's latest pages
/// with it. Asked as a checkpointer asks, by trying each reader's lock; unknown counts as held.

}  // namespace

int Database::reportedCode(sqlite3* handle, int code) {
  if ((code & 255) != SQLITE_IOERR) return code;
  if (code == SQLITE_IOERR_SHMSIZE || (handle != nullptr && sqlite3_system_errno(handle) == ENOSPC)) return SQLITE_FULL;
  return code;
}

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
  database.connect(immutableFileURI(database.url_), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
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
  markedLog_ = false;
  logBegunOn_.reset();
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
  if ((flags & SQLITE_OPEN_URI) == 0) {
    opening.emplace(before, url_, false);
    opening->requireHeld();
  }
  int result = SQLITE_OK;
  for (int attempt = 1;; ++attempt) {
    companionsBefore_ = {fileIdentity(companionFile(companionBase_, "-wal")), fileIdentity(companionFile(companionBase_, "-shm"))};
    result = sqlite3_open_v2(name.c_str(), &connection, flags, nullptr);
    if (result != SQLITE_OK || connection == nullptr || !opening) break;
    sqlite3_busy_timeout(connection, busyTimeoutMilliseconds);
    sqlite3_exec(connection, "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr, nullptr);
    if (indexFitsHeldLog(connection) != IndexFit::describesAnotherLog) break;
    // Nothing is read or written through an index and a log that do not belong together, and
    // nothing copied: the first connection to map that index once nobody else does builds it
    // afresh from the log at the path.
    const std::optional<OpenFileState> heldHere = before ? openFileState(*before) : std::nullopt;
    const bool sharedInProcess = heldHere && heldHere->connections > 0;
    const std::optional<FileIdentity> index = fileIdentity(companionFile(companionBase_, "-shm"));
    // Where the log and the index this connection opened are still those at the path, the log that
    // index describes is gone: its builder, closing last, would copy it into the file over whatever
    // is committed since, so the index is told that nothing is left to copy (as an old index is
    // when a connection leaves it). Where either changed meanwhile (or the index is another
    // connection's of this process), the index may be the one every program uses now: left alone.
    if (!sharedInProcess && index && settledIdentity(companionsBefore_.shm, index) &&
        settledIdentity(companionsBefore_.wal, fileIdentity(companionFile(companionBase_, "-wal"))))
      markLogCopied(connection);
    sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(std::exchange(connection, nullptr));
    const bool held = sharedInProcess || (index && anotherProcessLocksOpenFile(*index, indexDeadManSwitch, 1));
    if (held || attempt == 3)
      throw SQLiteError(SQLITE_BUSY,
                        deletedLogIndexHeldElsewhere,
                        url_);
  }
  const auto after = fileIdentity(url_);
  identity_ = settledIdentity(before, after);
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
    marksLogStarts_ = other.marksLogStarts_;
    logStartContent_ = std::move(other.logStartContent_);
    changesAtLogStart_ = other.changesAtLogStart_;
    markedLog_ = other.markedLog_;
    logBegunOn_ = std::move(other.logBegunOn_);
    companionsBefore_ = other.companionsBefore_;
    companions_ = other.companions_;
    companionsTaken_ = other.companionsTaken_;
    settings_ = std::move(other.settings_);
    textFunctions_ = std::exchange(other.textFunctions_, 0);
    changesBeforeReopen_ = other.changesBeforeReopen_;
    dataVersionShift_ = other.dataVersionShift_;
    lastDataVersion_ = other.lastDataVersion_;
    registered_ = std::exchange(other.registered_, false);
    ownCommits_ = std::exchange(other.ownCommits_, OwnCommits());
    reconnectPending_ = std::exchange(other.reconnectPending_, false);
    witness_ = other.witness_;
    logSeen_ = other.logSeen_;
    contentSeen_ = std::move(other.contentSeen_);
    newestLogSeen_ = other.newestLogSeen_;
    logsLeftSeen_ = other.logsLeftSeen_;
    rewriteUnconfirmed_ = other.rewriteUnconfirmed_;
    rewriteCheck_ = std::move(other.rewriteCheck_);
    keeperLook_ = other.keeperLook_;
    overwritten_ = other.overwritten_;
    ownCommitsLostWithFile_ = std::exchange(other.ownCommitsLostWithFile_, false);
    ownLogCopiedOver_ = std::exchange(other.ownLogCopiedOver_, false);
    marks_ = std::move(other.marks_);
    background_ = std::move(other.background_);
  }
  return *this;
}

void Database::keepSettings(std::string sql) {
  applySettings(sql);
  settings_ = std::move(sql);
}

void Database::applySettings(const std::string& sql) {
  try {
    execute(sql);
  } catch (const SQLiteError& failure) {
    // Our programs leave a project in WAL mode, and none can take it out while another holds it:
    // bytes out of WAL mode that another program keeps from being taken back in are a copy written
    // over the file in place, and waiting does not end that program's hold.
    if (failure.primaryCode() == SQLITE_BUSY && handle_ != nullptr && fileHeaderOutOfWalMode(handle_))
      throw SQLiteError(SQLITE_BUSY, copyOverFileHeldElsewhere, url_);
    throw;
  }
}

std::int64_t Database::schemaVersion() {
  return scalar("PRAGMA schema_version", [](const Row& row) { return row.integer(0); }).value_or(0);
}

std::int64_t Database::totalChanges() const {
  return changesBeforeReopen_ + (handle_ != nullptr ? sqlite3_total_changes64(handle_) : 0);
}

void Database::close() {
  closeBackground();
  // Renamed or moved: the connection follows its file for its last steps, so that its log goes
  // with it, and commits only in a log that could not come along are decided on where it is now.
  if (handle_ != nullptr && !isFileAtPath()) {
    if (const std::optional<std::filesystem::path> now = currentPath()) followFileTo(*now);
  }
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
    if (!dropped && (ownCommits_.waiting() || ownCommitsAway())) {
      ownCommits_.countDrop();
      dropped = std::make_exception_ptr(ownCommitsAway() ? CommitsDroppedError(url_) : ownCommits_.droppedError(url_));
    }
  }
  if (!dropped && ownCommitsWentWithReplacedFile()) {
    ownCommits_.countDrop();
    dropped = std::make_exception_ptr(CommitsDroppedError(url_));
  }
  const bool logKeptForFileNowAtPath = !dropped && logSeenKeptForFileNowAtPath();
  ownCommits_.forget();
  reconnectPending_ = false;
  stopOwnChanges();
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  statements_.clear();
  if (handle_ == nullptr) {
    if (dropped) std::rethrow_exception(dropped);
    return;
  }
  // Bytes copied in over the file: its log and index go from the path while this connection still
  // maps the index, which is told that nothing is left to copy, so that another program closing
  // last through it (a database browser holding the file open) copies no frame over the copy.
  if (overwritten_) {
    setAsideOverwrittenCompanions();
    markLeftIndexCopied();
  }
  int result = SQLITE_OK;
  {
    // Closing last, SQLite copies the log into the file: looked at and done under the copy lock.
    std::optional<CopyLock> copying;
    // Gone from every name: its commits only in the log are set aside, not copied into it.
    if (registered_ && !isFileAtPath()) setAsideLogOfFileGone();
    if (registered_) copying.emplace(identity_, url_, true, CopyLock::waitToCopy);
    if ((copying && copying->keptWaiting()) || !isFileAtPath() || resetWouldReachForeignLog())
      sqlite3_db_config(handle_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    result = sqlite3_close_v2(std::exchange(handle_, nullptr));
  }
  if (registered_) removeConnection(*identity_);
  registered_ = false;
  if (overwritten_) {
    setAsideOverwrittenCompanions();
    copyInLogKeptForFile();
  }
  if (logKeptForFileNowAtPath) copyInLogTakenByFileNowAtPath();
  if (dropped) std::rethrow_exception(dropped);
  // The companion files carry no hidden attribute on this platform, so there is nothing to hide.
  if (result != SQLITE_OK) throw SQLiteError(result, sqlite3_errstr(result), url_);
}

void Database::copyInLogKeptForFile() const noexcept {
  if (!identity_ || openFileState(*identity_) || fileIdentity(url_) != identity_) return;
  const std::optional<LogHeading> heading = logHeading(companionFile(companionBase_, "-wal"));
  if (!heading || heading->size <= logHeaderSize) return;
  // The log the copy left at the path is the file's: its commits reach the file only through a
  // connection opening it afresh. Left there, a plain SQLite program closing last through the index
  // of the bytes replaced (marked copied) deletes it by name, and them with it.
  copyLogAtPathIn(url_);
}

bool Database::logSeenKeptForFileNowAtPath() const {
  if (handle_ == nullptr || !identity_ || overwritten_ || !logSeen_) return false;
  const std::optional<FileIdentity> atPath = fileIdentity(url_);
  if (!atPath || atPath == identity_) return false;
  const std::optional<LogHeading> heading = logHeading(companionFile(companionBase_, "-wal"));
  return heading && heading->size > logHeaderSize && heading->salts == logSeen_->salts;
}

void Database::copyInLogTakenByFileNowAtPath() const noexcept {
  if (logAtPathInUse()) return;
  try {
    if (!logTakenByFile(companionFile(companionBase_, "-wal"), url_)) return;
  } catch (...) {
    return;
  }
  copyLogAtPathIn(url_);
}

bool Database::logAtPathInUse() const {
  // Other holders of the file replaced still read and commit through them: opened for the file now
  // at the path, its pages would be copied from their log. The last of them to close copies it.
  if (identity_ && openFileState(*identity_)) return true;
  const std::optional<FileIdentity> index = fileIdentity(companionFile(companionBase_, "-shm"));
  return index && anotherProcessLocksOpenFile(*index, indexDeadManSwitch, 1);
}

void Database::copyLogAtPathIn(const std::filesystem::path& url) noexcept {
  try {
    Database replaying(url, false);
    replaying.checkpointPassively();
    replaying.close();
  } catch (...) {
    // Left at the path for whoever opens the file next.
  }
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

ForeignCompanions Database::setAsideForeignCompanions(const std::filesystem::path& url) {
  bringCompanionsLeftBehind(url);
  const ForeignCompanions found = quillmere::setAsideForeignCompanions(url);
  // The log set aside was another file's (the file renamed over this one took its name): the file's
  // own may still stand at the name the file had.
  if (found == ForeignCompanions::setAside) bringCompanionsLeftBehind(url);
  return found;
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

void Database::beginImmediate() {
  // SQLite's busy handler polls, and gives up once its sleeps add up to the busy timeout, however
  // often the lock changed hands meanwhile: on a busy machine a writer that keeps missing the moments
  // the lock is free is refused while the others commit one after another. Refused so, it asks again
  // for as long as the file moves on (another connection committed or checkpointed while it waited);
  // a lock held by one writer throughout the busy timeout is refused, as SQLite refuses it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMilliseconds) * 15;
  std::optional<std::int64_t> seen;
  const auto look = [&]() -> std::optional<std::int64_t> {
    try {
      return scalar("PRAGMA data_version", [](const Row& row) { return row.integer(0); });
    } catch (...) {
      return std::nullopt;
    }
  };
  seen = look();
  for (;;) {
    try {
      execute("BEGIN IMMEDIATE");
      return;
    } catch (const SQLiteError& error) {
      if (error.primaryCode() != SQLITE_BUSY || !seen || std::chrono::steady_clock::now() >= deadline) throw;
      const std::optional<std::int64_t> now = look();
      if (!now || *now == *seen) throw;
      seen = now;
    }
  }
}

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
    database_.reopenIfOpenedReadOnly();
    // Locked through the -shm every other program uses, not one they no longer see.
    if (database_.requiresFileForWrites_) database_.followCompanions();
    // Taking the write lock before reading anything is what keeps two processes' edits apart.
    database_.beginImmediate();
    database_.transactionDepth_ = 1;
    finished_ = false;
    // Under the write lock nobody can commit to the file, but it can still have been deleted or
    // replaced (or its -wal and -shm) while this connection waited for the lock.
    try {
      database_.refuseUnlessFileAtPath();
      // Bytes copied in place around a checkpoint: the owner tells whether they are its own.
      database_.refuseUnconfirmedRewrite();
      if (attempt < lockAttemptsAfterCompanionsWent && database_.requiresFileForWrites_ &&
          !database_.companionsAtPath()) {
        finish();
        continue;
      }
      database_.refuseUnlessCompanionsAtPath();
      database_.restartOwnChangesIfLogEmpty();
      if (OwnChanges* record = database_.ownCommits_.record()) record->beginning();
      database_.noteLogStart();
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
  OwnChanges* const recorded = database_.ownCommits_.record();
  const bool marked = database_.markLogStartIfBegun();
  try {
    // Taken first, so that a commit refused below leaves none of its changes in the record.
    if (recorded) recorded->capture();
    database_.refuseUnlessCompanionsAtPath();
    database_.execute("COMMIT");
    if (recorded) recorded->captured(true);
  } catch (...) {
    if (recorded) recorded->captured(false);
    // Its mark goes with it: the next write marks the log.
    if (marked) {
      database_.markedLog_ = false;
      database_.noteLogMarkCommitted(false);
    }
    finish();  // rolls back; the COMMIT's error is the one reported
    throw;
  }
  finished_ = true;
  database_.transactionDepth_ = 0;
  if (marked) database_.noteLogMarkCommitted(true);
  database_.restoreCacheSizeNow();
  // The -shm now shows this commit: an overwrite from here on is told from it.
  if (database_.witness_) database_.witnessContent();
  database_.seeLog();
}

void ImmediateTransaction::finish() noexcept {
  if (finished_) return;
  finished_ = true;
  if (joined_) {
    --database_.transactionDepth_;
    return;
  }
  if (OwnChanges* record = database_.ownCommits_.record()) record->rolledBack();
  database_.logStartContent_.reset();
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
