#include "Store/Companions/OwnChanges.hpp"

// Declared by SQLite's header only when asked for; the system's library carries them.
#ifndef SQLITE_ENABLE_SESSION
#define SQLITE_ENABLE_SESSION 1
#endif
#ifndef SQLITE_ENABLE_PREUPDATE_HOOK
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#endif
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "Store/SQLiteError.hpp"

namespace quillmere {

bool OwnChanges::start(sqlite3* handle) noexcept {
  if (detached_) {
    // Going on after the changes recorded, or nothing: a record without them would tell too little.
    detached_ = false;
    handle_ = handle;
    if (handle != nullptr && committed_ != nullptr && !failed_ && restartSession()) return true;
    stop();
    return false;
  }
  stop();
  if (handle == nullptr) return false;
  handle_ = handle;
  if (sqlite3changegroup_new(&committed_) != SQLITE_OK || !restartSession()) {
    stop();
    return false;
  }
  return true;
}

bool OwnChanges::restartSession() noexcept {
  if (session_ != nullptr) sqlite3session_delete(session_);
  session_ = nullptr;
  sqlite3_session* session = nullptr;
  if (sqlite3session_create(handle_, "main", &session) != SQLITE_OK) return false;
  if (sqlite3session_attach(session, nullptr) != SQLITE_OK) {
    sqlite3session_delete(session);
    return false;
  }
  session_ = session;
  return true;
}

void OwnChanges::setRecording(bool on) noexcept {
  if (session_ != nullptr) sqlite3session_enable(session_, on ? 1 : 0);
}

void OwnChanges::detach() noexcept {
  // A session must go before the connection it is attached to closes.
  if (session_ != nullptr) sqlite3session_delete(session_);
  session_ = nullptr;
  handle_ = nullptr;
  detached_ = committed_ != nullptr;
}

void OwnChanges::stop() noexcept {
  if (session_ != nullptr) sqlite3session_delete(session_);
  session_ = nullptr;
  if (committed_ != nullptr) sqlite3changegroup_delete(committed_);
  committed_ = nullptr;
  taken_.clear();
  takenSize_ = 0;
  setAside_.reset();
  setAsideSizes_.clear();
  setAsideRefused_ = false;
  pending_ = {};
  failed_ = false;
  detached_ = false;
  handle_ = nullptr;
}

std::size_t OwnChanges::heldInMemory() const noexcept { return takenSize_; }

namespace {

// Held changesets go to the record's file once they pass this size: a few writes of a large step,
// or a few hundred small ones, then one sequential write.
constexpr std::size_t setAsideAbove = std::size_t{4} << 20;

// Where they cannot be set aside, they are merged once they pass this size, so that a log nobody
// empties for a long time (a reader holding it) does not keep every transaction's changes apart in
// memory. Above a whole-canvas step of a large canvas (tens of megabytes), whose merge would
// otherwise fall on it.
constexpr std::size_t mergeAbove = std::size_t{64} << 20;

}  // namespace

void OwnChanges::capture() noexcept {
  pending_ = {};
  // A transaction that changed nothing leaves the session as it is: a new one costs a read of
  // each table's columns on its first change.
  if (session_ == nullptr || sqlite3session_isempty(session_)) return;
  int size = 0;
  void* bytes = nullptr;
  if (sqlite3session_changeset(session_, &size, &bytes) != SQLITE_OK) {
    failed_ = true;
    sqlite3_free(bytes);
  } else if (size > 0) {
    // Kept as SQLite made it (a whole canvas's changeset is tens of megabytes), but no larger: its
    // buffer grew by doubling, and the record may keep it for as long as a reader holds the log.
    if (void* exact = sqlite3_realloc64(bytes, static_cast<sqlite3_uint64>(size))) bytes = exact;
    pending_ = Changeset{{bytes, sqlite3_free}, size};
  } else {
    sqlite3_free(bytes);
  }
  // The next transaction is recorded from nothing: what this one changed is in pending_.
  if (!restartSession()) failed_ = true;
}

void OwnChanges::captured(bool committed) noexcept {
  Changeset changes = std::move(pending_);
  pending_ = {};
  if (!committed || changes.size == 0) return;
  try {
    takenSize_ += static_cast<std::size_t>(changes.size);
    taken_.push_back(std::move(changes));
  } catch (...) {
    failed_ = true;
    return;
  }
  if (takenSize_ > setAsideAbove && setAside()) return;
  if (takenSize_ > mergeAbove && !merge()) failed_ = true;
}

bool OwnChanges::setAside() noexcept {
  if (setAsideRefused_) return false;
  if (!setAside_) setAside_.reset(std::tmpfile());
  std::size_t written = 0;
  if (setAside_) {
    for (const Changeset& changes : taken_) {
      if (std::fwrite(changes.bytes.get(), 1, static_cast<std::size_t>(changes.size), setAside_.get()) !=
          static_cast<std::size_t>(changes.size))
        break;
      ++written;
    }
  }
  // Whole or not at all, and flushed: what is in the file is read back only up to the sizes kept.
  if (!setAside_ || written != taken_.size() || std::fflush(setAside_.get()) != 0) {
    if (setAside_) std::clearerr(setAside_.get());
    setAsideRefused_ = true;
    return false;
  }
  try {
    for (const Changeset& changes : taken_) setAsideSizes_.push_back(changes.size);
  } catch (...) {
    failed_ = true;
  }
  taken_.clear();
  takenSize_ = 0;
  return true;
}

bool OwnChanges::merge() noexcept {
  bool merged = committed_ != nullptr;
  // What was set aside came before what is held: read back in order.
  if (setAside_) {
    merged = merged && std::fseek(setAside_.get(), 0, SEEK_SET) == 0;
    std::vector<char> bytes;
    for (const int size : setAsideSizes_) {
      if (!merged) break;
      try {
        bytes.resize(static_cast<std::size_t>(size));
      } catch (...) {
        merged = false;
        break;
      }
      merged = std::fread(bytes.data(), 1, bytes.size(), setAside_.get()) == bytes.size() &&
               sqlite3changegroup_add(committed_, size, bytes.data()) == SQLITE_OK;
    }
    setAside_.reset();
    setAsideSizes_.clear();
  }
  // In the order taken, as each would have been merged when it came; each freed once merged, so
  // that the record never holds its changes twice over.
  for (Changeset& changes : taken_) {
    merged = merged && sqlite3changegroup_add(committed_, changes.size, changes.bytes.get()) == SQLITE_OK;
    changes = {};
  }
  taken_.clear();
  takenSize_ = 0;
  return merged;
}

void OwnChanges::beginning() noexcept {
  if (session_ == nullptr || sqlite3session_isempty(session_)) return;
  capture();
  captured(true);
}

void OwnChanges::rolledBack() noexcept {
  capture();
  captured(false);
}

bool OwnChanges::takeInto(std::string& changeset) noexcept {
  if ((session_ == nullptr && !detached_) || committed_ == nullptr || failed_ || !merge()) {
    stop();
    return false;
  }
  // Changes committed without a capture (a statement outside an immediate transaction) are read
  // as the rows stand now.
  int size = 0;
  void* bytes = nullptr;
  int result = session_ != nullptr ? sqlite3session_changeset(session_, &size, &bytes) : SQLITE_OK;
  if (result == SQLITE_OK && size > 0) result = sqlite3changegroup_add(committed_, size, bytes);
  sqlite3_free(bytes);
  bytes = nullptr;
  size = 0;
  if (result == SQLITE_OK) result = sqlite3changegroup_output(committed_, &size, &bytes);
  stop();
  if (result != SQLITE_OK) {
    sqlite3_free(bytes);
    return false;
  }
  if (size == 0) {
    sqlite3_free(bytes);
    return true;
  }
  if (changeset.empty()) {
    changeset.assign(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
    sqlite3_free(bytes);
    return true;
  }
  int joinedSize = 0;
  void* joined = nullptr;
  const int joining = sqlite3changeset_concat(static_cast<int>(changeset.size()), changeset.data(), size, bytes,
                                              &joinedSize, &joined);
  sqlite3_free(bytes);
  if (joining != SQLITE_OK) {
    sqlite3_free(joined);
    return false;
  }
  changeset.assign(static_cast<const char*>(joined), static_cast<std::size_t>(joinedSize));
  sqlite3_free(joined);
  return true;
}

namespace {

/// Equal values of one storage class (an integer and a real compare as numbers).
bool sameValue(sqlite3_value* a, sqlite3_value* b) {
  if (a == nullptr || b == nullptr) return a == b;
  const int kindA = sqlite3_value_type(a);
  const int kindB = sqlite3_value_type(b);
  const auto numeric = [](int kind) { return kind == SQLITE_INTEGER || kind == SQLITE_FLOAT; };
  if (kindA != kindB) return numeric(kindA) && numeric(kindB) && sqlite3_value_double(a) == sqlite3_value_double(b);
  switch (kindA) {
    case SQLITE_NULL: return true;
    case SQLITE_INTEGER: return sqlite3_value_int64(a) == sqlite3_value_int64(b);
    case SQLITE_FLOAT: return sqlite3_value_double(a) == sqlite3_value_double(b);
    default: {
      const void* bytesA = kindA == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(a)) : sqlite3_value_blob(a);
      const void* bytesB = kindB == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(b)) : sqlite3_value_blob(b);
      const int sizeA = sqlite3_value_bytes(a);
      const int sizeB = sqlite3_value_bytes(b);
      return sizeA == sizeB && (sizeA == 0 || std::memcmp(bytesA, bytesB, static_cast<std::size_t>(sizeA)) == 0);
    }
  }
}

std::string sqlName(const std::string& name) {
  std::string text = "\"";
  for (const char c : name) {
    if (c == '"') text += '"';
    text += c;
  }
  return text + "\"";
}

struct Statement {
  sqlite3_stmt* statement = nullptr;
  ~Statement() { sqlite3_finalize(statement); }
};

void check(sqlite3* handle, int result) {
  if (result == SQLITE_OK || result == SQLITE_ROW || result == SQLITE_DONE) return;
  // The changeset functions return their failure without always leaving it on the connection
  // (whose words would then be "not an error"): what they returned is the failure.
  const int code = sqlite3_extended_errcode(handle);
  if ((code & 255) == (result & 255)) throw SQLiteError(code, sqlite3_errmsg(handle));
  throw SQLiteError(result, sqlite3_errstr(result));
}

/// Reads rows of one table by primary key, its columns in the table's order (as changesets hold them).
class RowReader {
 public:
  RowReader(sqlite3* handle, const std::string& table, int columns, const unsigned char* primaryKey) {
    std::vector<std::string> names;
    {
      Statement info;
      check(handle, sqlite3_prepare_v2(handle, ("PRAGMA main.table_info(" + sqlName(table) + ")").c_str(), -1,
                                       &info.statement, nullptr));
      while (sqlite3_step(info.statement) == SQLITE_ROW)
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(info.statement, 1)));
    }
    // A table laid out otherwise than when the changes were made: they cannot be matched to it.
    if (static_cast<int>(names.size()) != columns) return;
    names_ = names;
    std::string sql = "SELECT ";
    for (int column = 0; column < columns; ++column) sql += (column ? ", " : "") + sqlName(names[column]);
    sql += " FROM main." + sqlName(table) + " WHERE ";
    bool first = true;
    for (int column = 0; column < columns; ++column) {
      if (!primaryKey[column]) continue;
      sql += (first ? "" : " AND ") + sqlName(names[column]) + " = ?";
      keys_.push_back(column);
      first = false;
    }
    check(handle, sqlite3_prepare_v2(handle, sql.c_str(), -1, &select_.statement, nullptr));
  }

  bool usable() const { return select_.statement != nullptr; }

  /// Steps to the row whose key `key(column)` gives; false when there is none.
  template <class Key>
  bool find(sqlite3* handle, Key&& key) {
    sqlite3_reset(select_.statement);
    int index = 1;
    for (const int column : keys_) check(handle, sqlite3_bind_value(select_.statement, index++, key(column)));
    const int result = sqlite3_step(select_.statement);
    if (result == SQLITE_ROW) return true;
    check(handle, result);
    return false;
  }
  sqlite3_value* column(int index) const { return sqlite3_column_value(select_.statement, index); }
  const std::string& name(int column) const { return names_[static_cast<std::size_t>(column)]; }

 private:
  Statement select_;
  std::vector<int> keys_;
  std::vector<std::string> names_;
};

// Rows every program's commits move alike, which tell nothing of whose rows changed: a version's
// change stamp, renewed by any change of its rows, and its handle counter, only ever raised. Two
// programs' commits in one log both move them, so that each, made again, would find them moved by
// the other. A handle taken twice is a node's row the other holds (one version, one handle), and
// the constraint refuses it.
bool isChangeStamp(const char* table) { return std::strcmp(table, "version_changes") == 0; }
bool isCounter(const char* table, const std::string& column) {
  return std::strcmp(table, "versions") == 0 && column == "next_handle";
}

/// A version's handle counter as the changes leave it: never lower than it stands now.
struct CounterRaise {
  std::string version;
  std::int64_t value = 0;
};

enum class RowState { before, after, both, other, countersOnly };

/// Where the row a change touches stands in the file now: as before the change, as after it, or neither.
RowState rowState(sqlite3* handle, RowReader& reader, sqlite3_changeset_iter* change, int operation, int columns,
                  const char* table, std::vector<CounterRaise>& raises) {
  const auto oldValue = [&](int column) {
    sqlite3_value* value = nullptr;
    sqlite3changeset_old(change, column, &value);
    return value;
  };
  const auto newValue = [&](int column) {
    sqlite3_value* value = nullptr;
    sqlite3changeset_new(change, column, &value);
    return value;
  };
  const bool found = operation == SQLITE_INSERT ? reader.find(handle, newValue) : reader.find(handle, oldValue);
  if (operation == SQLITE_INSERT || operation == SQLITE_DELETE) {
    const bool inserted = operation == SQLITE_INSERT;
    if (!found) return inserted ? RowState::before : RowState::after;
    // Present: the row the change inserted, or the one it deleted, column for column.
    for (int column = 0; column < columns; ++column)
      if (!sameValue(reader.column(column), inserted ? newValue(column) : oldValue(column))) return RowState::other;
    return inserted ? RowState::after : RowState::before;
  }
  if (!found) return RowState::other;
  bool before = true;
  bool after = true;
  bool owned = false;
  for (int column = 0; column < columns; ++column) {
    sqlite3_value* changed = newValue(column);
    if (changed == nullptr) continue;  // a column the update left alone
    if (isCounter(table, reader.name(column))) {
      sqlite3_value* key = oldValue(0);
      const std::int64_t now = sqlite3_value_int64(reader.column(column));
      if (key != nullptr && sqlite3_value_type(key) == SQLITE_TEXT)
        raises.push_back({reinterpret_cast<const char*>(sqlite3_value_text(key)),
                          std::max<std::int64_t>(now, sqlite3_value_int64(changed))});
      continue;
    }
    owned = true;
    before = before && sameValue(reader.column(column), oldValue(column));
    after = after && sameValue(reader.column(column), changed);
  }
  if (!owned) return RowState::countersOnly;
  if (before && after) return RowState::both;
  if (before) return RowState::before;
  if (after) return RowState::after;
  return RowState::other;
}

/// While applying: rows the checks found as before the changes, or already after them; a row
/// differing now was made so by the changes' own triggers (a change stamp), and takes their values.
int onConflict(void*, int conflict, sqlite3_changeset_iter* change) {
  switch (conflict) {
    case SQLITE_CHANGESET_DATA: return SQLITE_CHANGESET_REPLACE;
    case SQLITE_CHANGESET_NOTFOUND: return SQLITE_CHANGESET_OMIT;  // deleted with its parent already
    case SQLITE_CHANGESET_CONFLICT: {
      // An inserted row that is already there as inserted stays; one a trigger made takes its values.
      const char* table = nullptr;
      int columns = 0;
      int operation = 0;
      sqlite3changeset_op(change, &table, &columns, &operation, nullptr);
      for (int column = 0; column < columns; ++column) {
        sqlite3_value* present = nullptr;
        sqlite3_value* inserted = nullptr;
        sqlite3changeset_conflict(change, column, &present);
        sqlite3changeset_new(change, column, &inserted);
        if (!sameValue(present, inserted)) return SQLITE_CHANGESET_REPLACE;
      }
      return SQLITE_CHANGESET_OMIT;
    }
    default: return SQLITE_CHANGESET_ABORT;  // a constraint or a foreign key the changes would break
  }
}

}  // namespace

Reapplied reapplyOwnChanges(sqlite3* handle, const std::string& changeset) {
  if (changeset.empty()) return Reapplied::inFile;
  bool toApply = false;
  bool changedSince = false;
  std::vector<CounterRaise> raises;
  std::set<std::string> stamped;
  {
    sqlite3_changeset_iter* raw = nullptr;
    check(handle, sqlite3changeset_start(&raw, static_cast<int>(changeset.size()), const_cast<char*>(changeset.data())));
    std::unique_ptr<sqlite3_changeset_iter, int (*)(sqlite3_changeset_iter*)> iterator(raw, sqlite3changeset_finalize);
    std::map<std::string, std::unique_ptr<RowReader>> readers;
    while (sqlite3changeset_next(iterator.get()) == SQLITE_ROW) {
      const char* table = nullptr;
      int columns = 0;
      int operation = 0;
      check(handle, sqlite3changeset_op(iterator.get(), &table, &columns, &operation, nullptr));
      if (isChangeStamp(table)) {
        sqlite3_value* version = nullptr;
        sqlite3changeset_old(iterator.get(), 0, &version);
        if (version == nullptr) sqlite3changeset_new(iterator.get(), 0, &version);
        if (version != nullptr && sqlite3_value_type(version) == SQLITE_TEXT)
          stamped.emplace(reinterpret_cast<const char*>(sqlite3_value_text(version)));
        continue;
      }
      unsigned char* primaryKey = nullptr;
      int keyColumns = 0;
      check(handle, sqlite3changeset_pk(iterator.get(), &primaryKey, &keyColumns));
      auto& reader = readers[table];
      if (!reader) reader = std::make_unique<RowReader>(handle, table, columns, primaryKey);
      if (!reader->usable()) return Reapplied::overwrites;
      switch (rowState(handle, *reader, iterator.get(), operation, columns, table, raises)) {
        case RowState::before: toApply = true; break;
        case RowState::after:
        case RowState::both:
        case RowState::countersOnly: break;
        case RowState::other: changedSince = true; break;
      }
    }
  }
  // Nothing missing: the changes are in the file, and rows changed since were changed after them
  // (each commit adds rows of its own, to its log, that would be missing otherwise).
  if (!toApply) return Reapplied::inFile;
  if (changedSince) return Reapplied::overwrites;
  // The stamps are renewed below rather than set back to what the changes saw.
  const auto leaveStamps = [](void*, const char* table) { return isChangeStamp(table) ? 0 : 1; };
  const int result = sqlite3changeset_apply_v2(handle, static_cast<int>(changeset.size()),
                                               const_cast<char*>(changeset.data()), leaveStamps, onConflict, nullptr,
                                               nullptr, nullptr, SQLITE_CHANGESETAPPLY_NOSAVEPOINT);
  if (result == SQLITE_ABORT || (result & 255) == SQLITE_CONSTRAINT) return Reapplied::overwrites;
  check(handle, result);
  // A counter the changes found raised by another's commits stays where that left it.
  for (const CounterRaise& raise : raises) {
    Statement update;
    check(handle, sqlite3_prepare_v2(handle, "UPDATE versions SET next_handle = ?1 WHERE id = ?2 AND next_handle < ?1",
                                     -1, &update.statement, nullptr));
    sqlite3_bind_int64(update.statement, 1, raise.value);
    sqlite3_bind_text(update.statement, 2, raise.version.c_str(), -1, SQLITE_TRANSIENT);
    check(handle, sqlite3_step(update.statement));
  }
  // Every session caching a version these changes touch reads it again.
  for (const std::string& version : stamped) {
    Statement update;
    check(handle, sqlite3_prepare_v2(handle, "UPDATE version_changes SET stamp = random() WHERE version_id = ?", -1,
                                     &update.statement, nullptr));
    sqlite3_bind_text(update.statement, 1, version.c_str(), -1, SQLITE_TRANSIENT);
    check(handle, sqlite3_step(update.statement));
  }
  return Reapplied::applied;
}

std::optional<HandedOut> handedOut(sqlite3* handle) noexcept {
  HandedOut numbers;
  try {
    {
      Statement counters;
      check(handle, sqlite3_prepare_v2(handle, "SELECT id, next_handle FROM versions", -1, &counters.statement, nullptr));
      int result = SQLITE_ROW;
      while ((result = sqlite3_step(counters.statement)) == SQLITE_ROW) {
        if (const unsigned char* id = sqlite3_column_text(counters.statement, 0))
          numbers.nextHandles.emplace_back(reinterpret_cast<const char*>(id), sqlite3_column_int64(counters.statement, 1));
      }
      check(handle, result);
    }
    Statement last;
    check(handle, sqlite3_prepare_v2(handle, "SELECT seq FROM sqlite_sequence WHERE name = 'transactions'", -1,
                                     &last.statement, nullptr));
    const int result = sqlite3_step(last.statement);
    if (result == SQLITE_ROW) numbers.lastStep = sqlite3_column_int64(last.statement, 0);
    else check(handle, result);
  } catch (...) {
    return std::nullopt;
  }
  return numbers;
}

void keepHandedOut(sqlite3* handle, const HandedOut& numbers) {
  for (const auto& [version, next] : numbers.nextHandles) {
    Statement update;
    check(handle, sqlite3_prepare_v2(handle, "UPDATE versions SET next_handle = ?1 WHERE id = ?2 AND next_handle < ?1",
                                     -1, &update.statement, nullptr));
    sqlite3_bind_int64(update.statement, 1, next);
    sqlite3_bind_text(update.statement, 2, version.c_str(), -1, SQLITE_TRANSIENT);
    check(handle, sqlite3_step(update.statement));
  }
  Statement update;
  check(handle, sqlite3_prepare_v2(handle, "UPDATE sqlite_sequence SET seq = ?1 WHERE name = 'transactions' AND seq < ?1",
                                   -1, &update.statement, nullptr));
  sqlite3_bind_int64(update.statement, 1, numbers.lastStep);
  check(handle, sqlite3_step(update.statement));
}

std::set<std::string> rowsAddedOrChanged(const std::string& changeset, const std::string& table) {
  std::set<std::string> keys;
  if (changeset.empty()) return keys;
  sqlite3_changeset_iter* raw = nullptr;
  if (sqlite3changeset_start(&raw, static_cast<int>(changeset.size()), const_cast<char*>(changeset.data())) !=
      SQLITE_OK)
    return keys;
  std::unique_ptr<sqlite3_changeset_iter, int (*)(sqlite3_changeset_iter*)> iterator(raw, sqlite3changeset_finalize);
  while (sqlite3changeset_next(iterator.get()) == SQLITE_ROW) {
    const char* name = nullptr;
    int columns = 0;
    int operation = 0;
    unsigned char* primaryKey = nullptr;
    int keyColumns = 0;
    if (sqlite3changeset_op(iterator.get(), &name, &columns, &operation, nullptr) != SQLITE_OK ||
        operation == SQLITE_DELETE || name == nullptr || table != name ||
        sqlite3changeset_pk(iterator.get(), &primaryKey, &keyColumns) != SQLITE_OK)
      continue;
    for (int column = 0; column < keyColumns; ++column) {
      if (primaryKey[column] == 0) continue;
      sqlite3_value* key = nullptr;
      // An update carries its key among the old values; an insert among the new ones.
      if (operation == SQLITE_INSERT) sqlite3changeset_new(iterator.get(), column, &key);
      else sqlite3changeset_old(iterator.get(), column, &key);
      if (key != nullptr && sqlite3_value_type(key) == SQLITE_TEXT)
        keys.emplace(reinterpret_cast<const char*>(sqlite3_value_text(key)));
      break;
    }
  }
  return keys;
}

}  // namespace quillmere
