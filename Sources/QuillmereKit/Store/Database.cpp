// The SQLite connection: opening with the shared-file settings, the statement cache, binding,
// stepping, immediate transactions that join, and closing.
#include "Store/Database.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <system_error>

#include "Platform/Files.hpp"

namespace quillmere {

namespace {

std::string describe(int code, const std::string& message) {
  return "SQLite error " + std::to_string(code) + ": " + message;
}

constexpr int busyTimeoutMilliseconds = 2000;

[[noreturn]] void refuseClosed() {
  throw SQLiteError(SQLiteError::misuse, "database is closed");
}

}  // namespace

SQLiteError::SQLiteError(int code, std::string message)
    : LocalizedError(describe(code, message)), code_(code), message_(std::move(message)) {}

SQLiteError::SQLiteError(int code, std::string message, std::filesystem::path file)
    : SQLiteError(code, std::move(message)) {
  file_ = std::move(file);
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

namespace {

std::optional<std::pair<std::uint64_t, std::uint64_t>> fileIdentity(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return std::pair<std::uint64_t, std::uint64_t>(status.st_dev, status.st_ino);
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

}  // namespace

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

void Database::connect(const std::string& name, int flags) {
  sqlite3* connection = nullptr;
  const std::string path = url_.string();
  // SQLite opens the file at once; the same identity before and after means it opened that file
  // (a file swapped in between leaves the identity unknown, and the connection counts as replaced).
  const auto before = fileIdentity(path);
  int result = sqlite3_open_v2(name.c_str(), &connection, flags, nullptr);
  const auto after = fileIdentity(path);
  if (after && (!before || before == after)) identity_ = after;
  if (result != SQLITE_OK || connection == nullptr) {
    std::string message = connection != nullptr ? sqlite3_errmsg(connection) : "cannot open " + path;
    if (connection != nullptr) sqlite3_close_v2(connection);
    throw SQLiteError(result, std::move(message), url_);
  }
  handle_ = connection;
  sqlite3_extended_result_codes(handle_, 1);
  sqlite3_busy_timeout(handle_, busyTimeoutMilliseconds);
  // Keep -wal and -shm after the last connection closes, so the other process never finds them
  // missing while it opens the file.
  int persist = 1;
  sqlite3_file_control(handle_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  marks_ = std::make_unique<CommitMarks>();
  sqlite3_commit_hook(
      handle_,
      [](void* marks) {
        static_cast<CommitMarks*>(marks)->wrote = true;
        static_cast<CommitMarks*>(marks)->logHoldsCommits = true;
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

Database::Database(Database&& other) noexcept
    : url_(std::move(other.url_)),
      handle_(std::exchange(other.handle_, nullptr)),
      statements_(std::move(other.statements_)),
      transactionDepth_(std::exchange(other.transactionDepth_, 0)),
      identity_(other.identity_),
      requiresFileForWrites_(other.requiresFileForWrites_),
      marks_(std::move(other.marks_)) {
  other.statements_.clear();
}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    try {
      close();
    } catch (...) {
    }
    url_ = std::move(other.url_);
    handle_ = std::exchange(other.handle_, nullptr);
    statements_ = std::move(other.statements_);
    other.statements_.clear();
    transactionDepth_ = std::exchange(other.transactionDepth_, 0);
    identity_ = other.identity_;
    requiresFileForWrites_ = other.requiresFileForWrites_;
    marks_ = std::move(other.marks_);
  }
  return *this;
}

bool Database::isFileAtPath() const {
  if (!identity_) return false;
  return fileIdentity(url_.string()) == identity_;
}

std::optional<std::filesystem::path> Database::currentPath() const {
  if (!identity_) return std::nullopt;
  if (isFileAtPath()) return url_;
  return pathOfOpenFile(identity_->first, identity_->second);
}

void Database::refuseUnlessFileAtPath() const {
  if (!requiresFileForWrites_ || isFileAtPath()) return;
  std::error_code error;
  throw FileNotAtPathError(url_, std::filesystem::exists(url_, error));
}

bool Database::resetLog(bool waitForReaders) noexcept {
  if (handle_ == nullptr || transactionDepth_ > 0) return false;
  if (!waitForReaders) sqlite3_busy_timeout(handle_, 0);
  int logFrames = 0;
  int copiedFrames = 0;
  // The copying (and its syncs) goes first without the write lock, which a truncating checkpoint
  // holds for all it does: the other process's edits wait only for the log's header to be reset.
  sqlite3_wal_checkpoint_v2(handle_, "main", SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copiedFrames);
  const int result =
      sqlite3_wal_checkpoint_v2(handle_, "main", SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copiedFrames);
  if (!waitForReaders) sqlite3_busy_timeout(handle_, busyTimeoutMilliseconds);
  // A file not in WAL mode reports -1 frames: it has no log to empty.
  if (result != SQLITE_OK || logFrames > 0) return false;
  marks_->logHoldsCommits = false;
  return true;
}

std::int64_t Database::totalChanges() const { return handle_ != nullptr ? sqlite3_total_changes64(handle_) : 0; }

void Database::close() {
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  statements_.clear();
  if (handle_ == nullptr) return;
  if (!isFileAtPath()) sqlite3_db_config(handle_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  int result = sqlite3_close_v2(std::exchange(handle_, nullptr));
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

// MARK: - Statements

void Database::requireOpen() const {
  if (handle_ == nullptr) refuseClosed();
}

void Database::fail(int resultCode) const {
  throw SQLiteError(resultCode, handle_ != nullptr ? sqlite3_errmsg(handle_) : sqlite3_errstr(resultCode), url_);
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
  throw SQLiteError(result, std::move(message), url_);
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
        // The byte length (not -1) so that a text holding U+0000 is stored whole.
        const std::string& text = std::get<std::string>(value.storage());
        result = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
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
}

Database::TextFunction::~TextFunction() {
  if (database_.handle_ == nullptr) return;
  sqlite3_create_function_v2(database_.handle_, name_.c_str(), 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, nullptr,
                             nullptr, nullptr, nullptr);
}

std::int64_t Database::dataVersion() {
  return scalar("PRAGMA data_version", [](const Row& row) { return row.integer(0); }).value_or(0);
}

std::int64_t Database::lastInsertRowID() const {
  return handle_ != nullptr ? sqlite3_last_insert_rowid(handle_) : 0;
}

// MARK: - Transactions

ImmediateTransaction::ImmediateTransaction(Database& database) : database_(database) {
  if (database_.transactionDepth_ >= 1) {
    joined_ = true;
    ++database_.transactionDepth_;
    return;
  }
  // A file already known to be gone is not even locked: its lock file may be another file's.
  database_.refuseUnlessFileAtPath();
  // Taking the write lock before reading anything is what keeps two processes' edits apart.
  database_.execute("BEGIN IMMEDIATE");
  database_.transactionDepth_ = 1;
  // Under the write lock nobody can commit to the file, but it can still have been deleted or
  // replaced while this connection waited for the lock.
  try {
    database_.refuseUnlessFileAtPath();
  } catch (...) {
    finish();
    throw;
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
  try {
    database_.execute("COMMIT");
  } catch (...) {
    finish();  // rolls back; the COMMIT's error is the one reported
    throw;
  }
  finished_ = true;
  database_.transactionDepth_ = 0;
}

void ImmediateTransaction::finish() noexcept {
  if (finished_) return;
  finished_ = true;
  if (joined_) {
    --database_.transactionDepth_;
    return;
  }
  try {
    database_.execute("ROLLBACK");
  } catch (...) {
    // The first error is the one that matters; a failing rollback leaves the connection as SQLite
    // leaves it.
  }
  database_.transactionDepth_ = 0;
}

}  // namespace quillmere
