// A thin, synchronous layer over the SQLite C interface that every database of the system goes
// through (project files and the comments database). A Database owns one connection, keeps every
// prepared statement for the connection's life (keyed by its SQL text), binds a few kinds of values,
// turns every failing SQLite call into SQLiteError, and runs immediate transactions that nest by
// joining the outermost one. Opening sets a 2000 ms busy timeout and keeps the write-ahead log files
// between connections, because the application and the servers open the same files at once.
// What a connection does with the files beside its database (the -wal and -shm) when git, sync tools
// and backups move them keeps the rules stated in Companions/Companions.hpp; this class is the
// connection, and the files of Companions/ each keep one of those concerns.
//
// SQL texts are fixed; values always go through bound parameters (even the path of VACUUM INTO).
#pragma once

#include <array>
#include <cassert>
#include <concepts>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Error.hpp"
#include "Platform/Files.hpp"
#include "Platform/Time.hpp"
#include "Store/Companions/Companions.hpp"
#include "Store/Companions/DiskWitness.hpp"
#include "Store/Companions/LogFrames.hpp"
#include "Store/Companions/LogOwner.hpp"
#include "Store/Companions/OwnCommits.hpp"
#include "Store/SQLiteError.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace quillmere {

class LogKeeper;
struct LogResetWork;

/// A value ready to bind: integer, real, text or null. Converts implicitly from every kind the
/// system binds: integers and booleans (as integer 1/0), floating point, text, Date (as real seconds
/// since 2001-01-01), an absent optional or std::nullopt (as null).
class SQLiteValue {
 public:
  enum class Kind { integer, real, text, null };
  using Storage = std::variant<std::int64_t, double, std::string, std::monostate>;

  SQLiteValue() noexcept : storage_(std::monostate{}) {}
  SQLiteValue(std::nullopt_t) noexcept : SQLiteValue() {}
  template <std::integral T>
  SQLiteValue(T value) : storage_(static_cast<std::int64_t>(value)) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
      assert(value <= static_cast<T>(std::numeric_limits<std::int64_t>::max()));
    }
  }
  template <std::floating_point T>
  SQLiteValue(T value) : storage_(static_cast<double>(value)) {}
  SQLiteValue(std::string value) : storage_(std::move(value)) {}
  SQLiteValue(std::string_view value) : storage_(std::string(value)) {}
  SQLiteValue(const char* value) : storage_(std::string(value)) {}
  SQLiteValue(Date date) : storage_(date.sinceReferenceDate) {}
  template <class T>
  SQLiteValue(const std::optional<T>& value) : SQLiteValue(value ? SQLiteValue(*value) : SQLiteValue()) {}

  static SQLiteValue integer(std::int64_t value) { return SQLiteValue(value); }
  static SQLiteValue real(double value) { return SQLiteValue(value); }
  static SQLiteValue text(std::string value) { return SQLiteValue(std::move(value)); }
  static SQLiteValue null() { return SQLiteValue(); }

  Kind kind() const { return static_cast<Kind>(storage_.index()); }
  const Storage& storage() const { return storage_; }

  /// Per kind: reals compare numerically, texts by byte equality.
  friend bool operator==(const SQLiteValue&, const SQLiteValue&) = default;

 private:
  Storage storage_;
};

/// Anything that can be bound to an SQL parameter.
template <class T>
concept SQLiteBindable = std::convertible_to<const T&, SQLiteValue>;

/// The value a bindable binds as.
template <SQLiteBindable T>
SQLiteValue sqliteValue(const T& value) {
  return SQLiteValue(value);
}

/// Parameter values, bound at indexes 1, 2, 3 … in order.
using SQLiteValues = std::vector<SQLiteValue>;

/// The current result row of a statement, handed to row readers. Columns are numbered from 0.
/// Valid only during the reader call.
class Row {
 public:
  explicit Row(sqlite3_stmt* statement) : statement_(statement) {}

  /// The column as a 64-bit integer; NULL reads 0.
  std::int64_t integer(int column) const;
  /// Same as integer().
  std::int64_t int64(int column) const { return integer(column); }
  /// The column as a double; NULL reads 0.
  double real(int column) const;
  /// The column's UTF-8 text; NULL reads "".
  std::string text(int column) const;
  /// True when the integer value is not 0.
  bool boolean(int column) const { return integer(column) != 0; }
  /// True when the column's type is NULL.
  bool isNull(int column) const;
  /// The storage class of the column's value (a blob reads as text).
  SQLiteValue::Kind kind(int column) const;

 private:
  sqlite3_stmt* statement_;
};

/// One open SQLite connection with a single owner. Closing happens on close() or destruction (the
/// destructor swallows errors; close() reports them). Used from one thread at a time.
class Database {
 public:
  /// Opens the file read-write; `create` also creates it. Throws SQLiteError (a missing file with
  /// `create` false: code 14, nothing created). Sets extended result codes, a 2000 ms busy timeout
  /// and persistent WAL (the -wal and -shm files stay after the last connection closes).
  Database(std::filesystem::path url, bool create);
  /// Opens the file read-only as immutable: SQLite reads the database file alone, takes no lock and
  /// never opens or makes -wal and -shm. For a medium nothing can be written to (a read-only mount
  /// or folder), and for judging a file without disturbing what another connection of this process
  /// holds on the companions at its path. Every write fails with SQLITE_READONLY. Throws SQLiteError.
  static Database readOnlyMedium(std::filesystem::path url);
  /// Opens the file read-only the shared way, through its -wal and -shm like any other connection:
  /// a reader of its own for another thread, which sees every commit as the writers do. It never
  /// checkpoints. Throws SQLiteError.
  static Database reader(std::filesystem::path url);
  ~Database();

  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;

  const std::filesystem::path& url() const { return url_; }
  /// Until close(); also while a reopen on the path waits to be tried again.
  bool isOpen() const { return handle_ != nullptr || reconnectPending_; }
  /// Whether the connection can only read the file (opened on a read-only medium, or a file SQLite
  /// could only open for reading).
  bool isReadOnly() const;

  /// Whether the file at the path is still the one this connection opened (same device and inode):
  /// false once it was deleted, or replaced by another file (renamed over it, created anew), or
  /// overwritten in place (another project or an older copy copied into it: see overwrittenInPlace()).
  bool isFileAtPath() const;
  /// Whether other bytes were written into the file this connection opened, in place, while its
  /// -wal and -shm stayed (`cp backup.qmere plan.qmere`, `rsync --inplace`): SQLite trusts its page
  /// cache as long as the -shm says nobody committed, which such a copy never touches. Told by the
  /// file changing on the disk (its status change time or size) while the -shm shows no checkpoint
  /// since. Once true, it stays true: the connection's pages are another file's, and it writes
  /// nothing more (the owner opens the path again).
  bool overwrittenInPlace() const;
  /// The owner found another file's bytes in it (another project's identity): from now on the
  /// connection counts as overwritten in place, and its -wal and -shm go from the path as they do
  /// when the disk tells it.
  void noteOverwrittenInPlace() noexcept;
  /// Whether the bytes now in the file this connection opened, still at the path, are not in WAL
  /// mode: a copy written over it in place (see fileHeaderOutOfWalMode), which no other program
  /// can open while this connection holds the file. Then it counts as overwritten in place.
  bool overwrittenOutOfWalMode() noexcept;
  /// Between uses: this connection's commits may be in the log at the path, and another copy was
  /// written over the file in place since (its bytes changed while the index shows no checkpoint,
  /// or they are out of WAL mode, or its time went back with the -wal and -shm written too). That
  /// log and its index leave the path now, so that no program opening the copy reads them over it;
  /// this connection finds them gone at its next use, as after a clean, and tells its commits
  /// dropped in words that name the copy. Whether they left.
  bool setAsideLogOfFileWrittenOver() noexcept;
  /// Whether the file's bytes changed on the disk since this was last asked where the disk could
  /// not tell a copy written in place from a checkpoint (the index changed too): then the owner
  /// looks whether the bytes are still its project's. Asking clears it; false once the file is
  /// found overwritten in place.
  bool takeUnconfirmedRewrite() const;
  /// What the owner runs then: throws when the bytes are not its project's. Every write
  /// transaction runs it (refuseUnconfirmedRewrite()) before it writes.
  void setRewriteCheck(std::function<void()> check) { rewriteCheck_ = std::move(check); }
  /// Runs the owner's check when takeUnconfirmedRewrite() says so.
  void refuseUnconfirmedRewrite();

  /// Where SQLite keeps the -wal or -shm (`suffix`) of the file at `url`: beside the file the path
  /// leads to, every symbolic link resolved (SQLite names them after the file's full path).
  static std::filesystem::path companionPath(const std::filesystem::path& url, std::string_view suffix);

  // MARK: The files beside the database (-wal and -shm)
  //
  // SQLite finds a file's write-ahead log and its shared index by name once, when a connection first
  // reads, and keeps them open. Deleted (git clean, a sync tool) or replaced (a copy renamed over),
  // the connection goes on through the old ones while every program that opens the file later makes
  // and shares new ones: two programs would then lock through different indexes and write one file.

  /// Records which -wal and -shm this connection reads and writes the file through; called once the
  /// file is in WAL mode and has been read. Until then every question below answers as if they
  /// were at the path. The index of a file is shared by all connections of a process, so a
  /// connection opened while another one of this process holds the file takes that one's.
  void watchCompanions();
  /// Whether the -wal and -shm at the path are the ones this connection uses. True for a connection
  /// that does not watch them.
  bool companionsAtPath() const;
  /// How many times this connection took up a -wal and -shm other than those it used before (at
  /// its opening, and each time it followed new ones): what was read through earlier ones may be
  /// gone with them.
  std::uint64_t companionsTaken() const { return companionsTaken_; }
  /// When the -wal or -shm at the path are no longer this connection's and the file itself still
  /// is, reopens the connection on the path so that it shares them with every other program again.
  /// Its own commits that are only in a log no longer at the path are then decided on, here and
  /// nowhere else: made again in the file at the path, row by row, where every row is still as they
  /// found it (or are there already), and otherwise dropped and reported (CommitsDroppedError). Where
  /// the file was written since in a way its old index cannot tell from a copy written in place,
  /// they are kept only when they are there already.
  /// True when it reopened. Does nothing inside a transaction or while a function is defined on
  /// the connection. Throws SQLiteError and writes nothing when the reopen or the decision cannot
  /// be made now (another connection of this process holds the old files: busy; a full disk, a
  /// read-only folder): the connection then has no handle until the next use, which tries again.
  bool followCompanions();
  /// Before a file is opened at `url`: a -shm there that other connections (of any program) use for
  /// another file (the one that stood at the path before this one was renamed over it or made anew)
  /// goes from the path, with the -wal beside it, so that this file is not read through that file's
  /// index and log. Their users keep them open. First, with no -wal at the path, the -wal and -shm a
  /// rename left at the file's old name come along (see Companions/MovedFile.hpp). With nobody
  /// using them, a -wal whose frames were begun on another file's content (another project, an
  /// older or newer copy renamed or copied over this one) is set aside beside the file instead of
  /// being replayed into it; one begun on this content, wherever the two were copied or moved to, is
  /// left to be replayed. `stuck`: such a log could not be moved, and opening the file would replay
  /// it. Never throws.
  static ForeignCompanions setAsideForeignCompanions(const std::filesystem::path& url);
  /// From now on, a write transaction that begins the log anew (every frame before it is in the
  /// file), and this connection's first write to a log, record in the file which content the log
  /// was begun on (see LogOwner.hpp): only for a project file, whose meta table takes it.
  void markLogStarts() { marksLogStarts_ = true; }
  /// Where the file this connection opened is linked now: its path while it is there, else the
  /// path it was moved to when the system can tell (pathOfOpenFile); nothing once deleted.
  std::optional<std::filesystem::path> currentPath() const;
  /// The owner follows its file renamed or moved (git mv, mv, a sync tool, a renamed folder): when
  /// the file at `to` is the one this connection opened (same device and inode), `to` is the
  /// connection's path from now on (its writes, its reopens, and the -wal and -shm named after it),
  /// and its -wal and -shm come along when they still stand beside the old place, this
  /// connection's, and nothing stands at the new names (Companions/MovedFile.hpp). False, changing
  /// nothing, for another file, one overwritten in place, or inside a transaction. Never throws.
  bool followFileTo(const std::filesystem::path& to) noexcept;
  /// From now on, every outermost transaction checks once it holds the write lock that the file is
  /// still at its path, and otherwise rolls back and throws FileNotAtPathError (a
  /// std::filesystem::filesystem_error, no_such_file_or_directory, "the project file no longer
  /// exists"): a write that waited for another process's lock never lands in a file deleted or
  /// replaced meanwhile. A writing statement run outside a transaction gets a transaction of its own
  /// for that check; a checkpoint asks refuseUnlessFileAtPath() itself.
  void requireFileAtPathForWrites() { requiresFileForWrites_ = true; }
  bool requiresFileAtPathForWrites() const { return requiresFileForWrites_; }
  /// Throws FileNotAtPathError when writes require the file at the path and it is not there.
  void refuseUnlessFileAtPath() const;
  /// Throws SQLiteError (busy) when writes require the file at the path, it is there, and the -wal or
  /// -shm beside it are no longer this connection's.
  void refuseUnlessCompanionsAtPath() const;
  /// Rows inserted, updated or deleted through this connection since it opened (reopens included).
  std::int64_t totalChanges() const;
  /// Whether this connection has committed a write transaction since it opened (schema changes and
  /// empty immediate transactions included; a commit that then failed counts too).
  bool hasWritten() const;
  /// Whether this connection has committed since the write-ahead log was last emptied (through it, or
  /// through its background reset): the log may then hold its frames (some perhaps not yet in the
  /// database file).
  bool logMayHoldOwnCommits() const;
  /// Whether the write-ahead log this connection reads through holds no frames: what it reads is
  /// then the database file's own content.
  bool readsFileAlone() const;
  /// Whether this connection's next commit begins the write-ahead log anew (the log holds no frame
  /// the database file lacks): that commit waits for the disk to flush the log's new header. Asked
  /// within a write transaction, where no other commit can come between.
  bool commitBeginsLog() const;
  /// How often this connection decided to drop its own commits (each time with a
  /// CommitsDroppedError), so that a caller can tell one that a step on the way swallowed.
  std::uint64_t dropsDecided() const { return ownCommits_.dropsDecided(); }
  /// The drop just decided turned out to lose nothing (the file taken in holds the commits): it is
  /// not counted, so that nobody is told of it.
  void dropFoundKept() noexcept { ownCommits_.uncountDrop(); }
  /// How many commits this connection made (its commit hook counts them).
  std::int64_t ownCommitsMade() const { return marks_ ? marks_->commits : 0; }
  /// Whether this connection has commits that only a log no longer at the path holds: what
  /// followCompanions() would decide on now. A look at the disk only when some of its commits are
  /// not known to be in the file.
  bool ownCommitsAway() const;
  /// The file this connection opened is at no name any more (another was renamed over it, after a
  /// clean took the log that held this connection's commits not yet in the file): nothing is left
  /// to make them again in or to set aside, so its owner is told as it closes.
  bool ownCommitsWentWithReplacedFile() const;
  /// As the file is found written over in place: whether the copy wrote over the -wal too, taking
  /// away the frames of this connection's commits not known to be in the file.
  bool ownLogWrittenOver() const noexcept;
  /// Whether the file's modification time went back since the witness: bytes written by a copy
  /// keeping its source's times, which no checkpoint accounts for.
  bool fileCopiedBackWithTimes() const;
  /// "wal_checkpoint(TRUNCATE)": copies every frame of the log into the database file this connection
  /// has open (by its descriptor, not by the path) and empties the log. `waitForReaders` waits up to
  /// the busy timeout for readers and the writer; otherwise it gives up at once. True when the log
  /// is empty now; false when a reader or writer kept it, on any failure, and without touching
  /// anything when the file is still at its path but its -wal or -shm are no longer this
  /// connection's (the log there may be another program's). A file replaced at its path and linked
  /// nowhere else (a branch switch, a pull) gets nothing more: its log, still at the path, is
  /// judged against the file there now (setAsideLogOfReplacedFile), and once it left the path
  /// nothing of this connection's is in the log there. Never throws.
  bool resetLog(bool waitForReaders) noexcept;
  /// Copies the log into the file without waiting for anyone: all of it (other writers commit
  /// meanwhile, past what it copies), or nothing when the file is at its path with other -wal or
  /// -shm beside it, or while a reader holds an older snapshot (the copy would be cut short) or
  /// another checkpoint runs. Throws SQLiteError.
  void checkpointPassively();
  /// Empties the log on `keeper`'s thread, through a second connection to the same file and the same
  /// -wal and -shm, tried again until it is done: this thread never waits for the copying, its syncs
  /// or a reader. Falls back to resetLog(false) where no such connection can be had. With no commit
  /// of its own in the log, copies in (whole, once no reader prevents it) the frames another
  /// program left there uncopied, a writer killed while a reader held the log: through the -wal and
  /// -shm at the path only, never into a file written in place since. Never throws.
  void resetLogInBackground(LogKeeper& keeper) noexcept;
  /// 0 outside a transaction, 1 in the outermost one, one more per joined call.
  int transactionDepth() const { return transactionDepth_; }

  /// Runs a script of statements separated by semicolons; binds nothing, bypasses the cache.
  /// A text without statements does nothing.
  void execute(std::string_view sql);
  /// Runs the script now and again after every reopen (the connection's settings: pragmas).
  void keepSettings(std::string sql);

  /// Steps the (cached) statement once and returns the connection's change count.
  std::int64_t run(std::string_view sql, const SQLiteValues& values = {});

  /// Steps the statement to the end, calling the reader once per row; the first reader failure
  /// stops the query and passes on. `expectedRows` (when the caller counted them) sizes the list
  /// once, instead of growing it by copies.
  template <class Reader>
  auto query(std::string_view sql, const SQLiteValues& values, Reader&& reader, std::size_t expectedRows = 0)
      -> std::vector<std::remove_cvref_t<std::invoke_result_t<Reader&, const Row&>>> {
    std::vector<std::remove_cvref_t<std::invoke_result_t<Reader&, const Row&>>> results;
    results.reserve(expectedRows);
    forEachRow(sql, values, [&](const Row& row) { results.push_back(reader(row)); });
    return results;
  }

  /// Steps the statement to the end, calling `visit` once per row and keeping nothing; the first
  /// failure stops the query and passes on.
  template <class Visit>
  void forEachRow(std::string_view sql, const SQLiteValues& values, Visit&& visit) {
    Lease lease = prepared(sql, values);
    while (lease.step()) visit(Row(lease.statement()));
  }

  template <class Reader>
  auto query(std::string_view sql, Reader&& reader) {
    return query(sql, SQLiteValues{}, std::forward<Reader>(reader));
  }

  /// Steps once: the reader's result for the first row, or nothing when there is no row.
  template <class Reader>
  auto scalar(std::string_view sql, const SQLiteValues& values, Reader&& reader)
      -> std::optional<std::remove_cvref_t<std::invoke_result_t<Reader&, const Row&>>> {
    Lease lease = prepared(sql, values);
    if (!lease.step()) return std::nullopt;
    return reader(Row(lease.statement()));
  }
  template <class Reader>
  auto scalar(std::string_view sql, Reader&& reader) {
    return scalar(sql, SQLiteValues{}, std::forward<Reader>(reader));
  }

  /// Runs the body in an immediate transaction, or joins the enclosing one (no savepoint: a
  /// failure inside a joined call reaches the outermost call, which rolls everything back). A
  /// failing body or COMMIT rolls back and passes on the first error.
  template <class Body>
  auto transaction(Body&& body) -> std::invoke_result_t<Body&>;

  /// An SQL function of one text argument, defined on this connection while the returned object
  /// lives (which must end before the connection closes or moves). Statements run on the connection
  /// call it; triggers and views cannot. A body without an answer gives NULL; a NULL argument, or a
  /// body that throws, fails the statement.
  class TextFunction {
   public:
    using Body = std::function<std::optional<std::string>(std::string_view)>;
    ~TextFunction();
    TextFunction(const TextFunction&) = delete;
    TextFunction& operator=(const TextFunction&) = delete;

   private:
    friend class Database;
    TextFunction(Database& database, std::string name, Body body);

    Database& database_;
    std::string name_;
    std::unique_ptr<Body> body_;
  };
  [[nodiscard]] TextFunction defineTextFunction(std::string name, TextFunction::Body body) {
    return TextFunction(*this, std::move(name), std::move(body));
  }

  /// "PRAGMA data_version": changes whenever another connection commits to the file.
  std::int64_t dataVersion();
  /// The connection's last inserted row id; 0 when closed.
  std::int64_t lastInsertRowID() const;
  /// How many parameters one statement may take on this connection (SQLite's oldest limit, 999,
  /// when closed).
  int parameterLimit() const;

  /// Sets the page cache back to `size` (a "PRAGMA cache_size" value) once the outermost
  /// transaction open now has ended, committed or rolled back; the first size asked for while it
  /// is open is the one set. Outside a transaction, at once. Never throws.
  void restoreCacheSizeAfterTransaction(std::int64_t size) noexcept;

  /// While held, the triggers stored in the file do not run on this connection (temporary ones
  /// still do): for a large write that does itself, once, what they would do for every row.
  /// Statements prepared meanwhile are prepared again afterwards. Nothing on a closed database.
  class StoredTriggersOff {
   public:
    explicit StoredTriggersOff(Database& database);
    ~StoredTriggersOff();
    StoredTriggersOff(const StoredTriggersOff&) = delete;
    StoredTriggersOff& operator=(const StoredTriggersOff&) = delete;

   private:
    Database& database_;
  };

  /// Finalizes every cached statement and closes the connection; nothing on a closed database.
  /// A file renamed or moved meanwhile is followed first (followFileTo), so that its log goes with
  /// it. Commits of this connection only in a log no longer at the path are decided on first, as
  /// followCompanions() does; those that cannot be kept are reported, once the connection is
  /// closed, by CommitsDroppedError. When the file or its -wal or -shm at the path are no longer
  /// this connection's, SQLite's checkpoint on close is turned off: the log there may by now be
  /// another file's or another program's, and must not be copied or reset through this connection.
  void close();

  /// Closes a connection that has only read, leaving the file as it was found: SQLite's checkpoint
  /// on close is skipped, except that when `removeLog` (the -wal and -shm files were not there
  /// before this connection read a file in WAL mode and made them) they are checkpointed, being
  /// empty, and removed as the last connection closes. Never throws.
  void closeAsFound(bool removeLog) noexcept;

  /// Succeeds for SQLITE_OK, SQLITE_ROW and SQLITE_DONE; otherwise throws with that code and the
  /// connection's message.
  void check(int resultCode) const;

 private:
  friend class ImmediateTransaction;

  /// One use of a cached statement; resets it when the use ends, whatever the outcome.
  class Lease {
   public:
    Lease(const Database& database, sqlite3_stmt* statement) : database_(database), statement_(statement) {}
    Lease(Lease&& other) noexcept : database_(other.database_), statement_(std::exchange(other.statement_, nullptr)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();
    sqlite3_stmt* statement() const { return statement_; }
    /// True at a row, false when done; throws on any other result.
    bool step();

   private:
    const Database& database_;
    sqlite3_stmt* statement_;
  };

  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };

  Database();
  /// Opens `name` (the path, or a URI naming it) with the flags and the shared-file settings.
  void connect(const std::string& name, int flags);
  /// Runs the connection's settings; a file it cannot take into WAL mode because another program
  /// holds it is refused in words that name the copy written over it.
  void applySettings(const std::string& sql);
  Lease prepared(std::string_view sql, const SQLiteValues& values);
  /// "BEGIN IMMEDIATE", asked again while other connections commit between the refusals (see the
  /// definition); throws the refusal once the lock stayed with one of them for the busy timeout.
  void beginImmediate();
  /// Reconnects first when a reopen waits to be tried again.
  void requireOpen();
  [[noreturn]] void fail(int resultCode) const;
  /// The result code a failure is reported with: a disk with no room left reaches SQLite as an I/O
  /// error of the write (or of sizing the -shm) that ran out of space, and is said as a full disk.
  static int reportedCode(sqlite3* handle, int code);
  void restoreCacheSizeNow() noexcept;
  std::int64_t schemaVersion();

  // MARK: Following the files beside the database (DatabaseFollowing.cpp)

  /// Closes the handle (no checkpoint), keeping the record of its own commits that the log at the
  /// path does not hold; the next use reconnects.
  void leaveOldCompanions();
  /// Whether commits of this connection not yet in the file are in a log still at the path (its
  /// index alone went).
  bool ownCommitsInLogAtPath() const;
  /// Closes the handle without copying or resetting anything through its -wal and -shm, and lets
  /// the next use open the path again.
  void closeForReconnect();
  /// Before the connection lets go of an index that is no longer the one at the path, or whose log
  /// went from it: records in it that nothing is left to copy, for whoever closes last through it.
  void markLeftIndexCopied() noexcept;
  /// Opens the path again with the same flags and settings, all or nothing.
  void reconnect();
  /// A connection asked for writes that SQLite opened for reading only, because its folder or
  /// medium took no writes then, is opened again before a write: it would otherwise refuse every
  /// write for as long as it lives. Still read-only after, the write is refused as before.
  void reopenIfOpenedReadOnly();
  /// The one decision on commits only in a log no longer at the path (see followCompanions).
  void settleOwnCommits();
  /// Inside an outermost transaction: forgets the record of own changes once every commit before
  /// is in the database file, and records while another program reads the log.
  void restartOwnChangesIfLogEmpty();
  void stopOwnChanges() noexcept;
  /// Closes the background connection, waiting for an attempt in progress.
  void closeBackground() noexcept;
  /// Whether a checkpoint through this connection could touch another program's log.
  bool resetWouldReachForeignLog() const;
  /// The file left its path for another place (renamed, moved with its folder) without its owner
  /// following it: its -wal and -shm are named after where it stands now, and brought there when
  /// they are still this connection's beside the old place, so that whatever the log holds stays
  /// paired with the file.
  void keepCompanionsBesideFile() noexcept;
  /// Takes the file's state on the disk and the -shm's checkpoint state as this connection's pages
  /// know them (see overwrittenInPlace()).
  void witnessContent() const;
  /// Whether the file changed on the disk since the witness while the -shm this connection reads
  /// shows no checkpoint since: somebody wrote it without the index (an overwrite in place, or a
  /// checkpoint through other -wal and -shm). Where the index changed too, the log keeper's last
  /// checkpoint tells it (see writtenSinceKeeperLooked(); nothing changed since it: false), and so
  /// does a file whose time and length are still the witness's (the index alone changed: false);
  /// otherwise nothing: it cannot be told. A checkpoint seen becomes the new witness.
  std::optional<bool> writtenOutsideIndex() const;
  /// The index changed since the witness as well as the file: whether the file changed since the
  /// log keeper's last checkpoint while the index stayed as the keeper left it (then nothing but a
  /// write outside the index explains it). Otherwise the present state becomes the witness.
  bool writtenSinceKeeperLooked() const;
  /// What the log keeper saw right after its last checkpoint; nothing when it made none.
  std::optional<ContentWitness> keeperLook() const;
  /// At the start of an outermost write transaction: whether it marks the log (it begins the log
  /// anew, or it is this connection's first write to it), and with what.
  void noteLogStart() noexcept;
  /// Before its commit: the log's mark, when the transaction marks it and changed rows (left out of
  /// the record of own changes: nothing of it is ever made again). True when it wrote one.
  bool markLogStartIfBegun() noexcept;
  /// After the commit that marked the log: whether it did (`committed`), so that the content its log
  /// was begun on is known only while that log's index stays as the commit left it.
  void noteLogMarkCommitted(bool committed) noexcept;

  /// The -wal and -shm at the path, this connection's, served the file overwritten (the -shm still
  /// tells its size, the -wal may hold its pages): they go from the path once no other connection
  /// of this process uses them, so that whatever opens the path next reads the bytes copied in.
  void setAsideOverwrittenCompanions() const noexcept;
  /// Closing, written over in place: a log with frames the copy left at the path for the file (its
  /// content was the one the log was begun on) is copied into it through a connection of its own,
  /// once no other connection of this process maps the index of the bytes replaced.
  void copyInLogKeptForFile() const noexcept;
  /// Whether the log this connection last saw, with frames, is still at the path, where another file
  /// now stands (renamed over its own).
  bool logSeenKeptForFileNowAtPath() const;
  /// Closing, such a log that the file now at the path takes is copied into it once nobody else uses
  /// it, not left to whoever opens the file next (a person deleting the working files, or a plain
  /// SQLite program closing last, would take its commits unsaid). Another file's log is left as it
  /// was, for the next opener to judge.
  void copyInLogTakenByFileNowAtPath() const noexcept;
  /// Copies the log at the path into the file at `url` through a connection of its own, opened as
  /// any is: a passive checkpoint; whatever keeps it from copying leaves it for the next opener.
  /// Never throws.
  static void copyLogAtPathIn(const std::filesystem::path& url) noexcept;
  /// Whether another connection (of this process, to the file this one had, or of any other process)
  /// still uses the -wal and -shm at the path.
  bool logAtPathInUse() const;
  /// Records the log at the path as the one this connection uses, as it stands now: after its own
  /// commits and checkpoints, and as it opens.
  void seeLog() const noexcept;
  /// Counts the connection as written over in place from now on; its -wal and -shm go from the path.
  void markOverwritten() const noexcept;
  /// Keeps the latest log the index shows (see newestLogSeen_).
  void noteLogIndexShows() const noexcept;
  /// Whether the index showed a log begun under `salts` before the latest one it showed.
  bool leftSeen(const std::array<unsigned char, 8>& salts) const noexcept;
  /// Whether the log at the path is older than the one this connection saw there last: it came with
  /// a copy of the folder written back in place, and is the copy's to judge, not this connection's.
  bool logAtPathCameWithCopy() const noexcept;
  /// The file this connection opened was replaced at its path by another (git checkout or pull
  /// renames the new one over it) and is linked nowhere else: whatever is copied into it is lost.
  /// Its log, while still at the path and holding frames, is the only place its latest commits
  /// (this connection's and other programs') are: it is judged against the file there now as a log
  /// that came with a copy is (kept for it to replay when it was begun on that very content, else
  /// set aside beside it and told), never copied into the file nobody can reach. True once this
  /// connection's log is no longer at the path: nothing of it is in the log the path pairs with.
  bool setAsideLogOfReplacedFile() noexcept;
  /// The file this connection opened was deleted, or moved where no name reaches it (a move to
  /// another disk copies it and deletes the original), while its log at the path still holds
  /// commits that were never copied into it: the moved copy lacks them, and nothing of them could
  /// be copied where anyone finds them. The log is set aside beside where the file was and told.
  /// True when it was.
  bool setAsideLogOfFileGone() noexcept;
  /// Another -wal was put at the path in place of this connection's while the -shm beside it, which
  /// still describes the log that went, stayed (a backup's log written back alone, renamed over it):
  /// nobody writes that log, and once nobody maps the index, whoever opens the path would rebuild
  /// the index from it and copy its frames into the file, over whatever was committed since. It is
  /// judged as a log that came with a copy is, before this connection leaves its own. True when it
  /// was kept for the file or set aside.
  bool settleLogWrittenBackAlone() noexcept;

  static constexpr int busyTimeoutMilliseconds = 2000;

  std::filesystem::path url_;
  // The file's full path as SQLite names its -wal and -shm after it (every link resolved).
  std::filesystem::path companionBase_;
  std::string connectName_;
  int connectFlags_ = 0;
  sqlite3* handle_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> statements_;
  int transactionDepth_ = 0;
  // The file the connection opened, by device and inode; absent when it could not be told.
  std::optional<FileIdentity> identity_;
  bool requiresFileForWrites_ = false;
  // Whether log starts are marked, and, in a transaction that begins the log, the content it began
  // on and the change count then.
  bool marksLogStarts_ = false;
  std::optional<std::string> logStartContent_;
  std::int64_t changesAtLogStart_ = 0;
  // Whether this connection (since it last connected) marked the log it writes.
  bool markedLog_ = false;
  // The content the log this connection last marked was begun on (when it began that log anew), that
  // log's own mark, and its index's salts and checkpoint counters right after the commit that marked
  // it: once they change, the log was copied into the file or begun again, and the file moved on
  // from that content (whatever carries it since is an older copy).
  struct LogBegun {
    std::string content;
    std::string own;
    std::array<unsigned char, 16> index{};
  };
  std::optional<LogBegun> logBegunOn_;
  // What was at the companions' paths when the connection opened, and (once watched) what it uses.
  CompanionFiles companionsBefore_;
  std::optional<CompanionFiles> companions_;
  std::uint64_t companionsTaken_ = 0;
  // The rows this connection changed since its commits were last all in the database file; and
  // what commits only a log no longer at the path holds of them, waiting for the decision.
  OwnCommits ownCommits_;
  // The page cache to set back once the outermost transaction ends (restoreCacheSizeAfterTransaction).
  std::optional<std::int64_t> cacheSizeAfterTransaction_;
  bool reconnectPending_ = false;
  mutable std::optional<ContentWitness> witness_;
  // The log at the path as this connection last knew it to be the one it uses.
  mutable std::optional<LogHeading> logSeen_;
  // While that log was empty: the content of the file then, as a log begun on it names it.
  mutable std::optional<std::string> contentSeen_;
  // The latest log its index showed since it took these -wal and -shm (its start, its committed
  // frames): SQLite only moves a log on, so an older start, or the same cut shorter, came with a copy.
  mutable std::optional<LogHeading> newestLogSeen_;
  // The starts of the logs the index showed before that one, latest last (a few hundred at most).
  // A fresh index gives a log a random start, so starts alone do not order logs; but SQLite never
  // begins a log again under a start it left, so one of these at the path came with a copy.
  mutable std::deque<std::array<unsigned char, 8>> logsLeftSeen_;
  // The file's bytes changed between two witnesses without being told a copy written in place:
  // a checkpoint, or a copy that landed around one (see takeUnconfirmedRewrite()).
  mutable bool rewriteUnconfirmed_ = false;
  std::function<void()> rewriteCheck_;
  // What the log keeper saw right after its last checkpoint, kept once its connection closed.
  std::optional<ContentWitness> keeperLook_;
  mutable bool overwritten_ = false;
  // Its own commits went with a log a clean took, and then its file with another put at its name:
  // told as it closes (see ownCommitsWentWithReplacedFile).
  bool ownCommitsLostWithFile_ = false;
  // Its own commits went with a log a copy written in place wrote over (see ownLogWrittenOver):
  // taken away, and told, by the next follow.
  mutable bool ownLogCopiedOver_ = false;
  // Statements run on every (re)open after the connection's own settings.
  std::string settings_;
  int textFunctions_ = 0;
  std::int64_t changesBeforeReopen_ = 0;
  std::int64_t dataVersionShift_ = 0;
  std::int64_t lastDataVersion_ = 0;
  bool registered_ = false;
  // Set by SQLite's commit hook and by background resets; shared, so that the hook's pointer
  // survives a move and a reset finishing on another thread still reaches the connection.
  std::shared_ptr<CommitMarks> marks_;
  std::shared_ptr<LogResetWork> background_;
};

/// The immediate-transaction guard. The outermost guard of a database begins with
/// "BEGIN IMMEDIATE" (waiting up to the busy timeout for the write lock); a guard made while another
/// is open joins it. The destructor rolls back an outermost guard that was not committed.
class ImmediateTransaction {
 public:
  explicit ImmediateTransaction(Database& database);
  ~ImmediateTransaction();
  ImmediateTransaction(const ImmediateTransaction&) = delete;
  ImmediateTransaction& operator=(const ImmediateTransaction&) = delete;

  /// Outermost: "COMMIT"; a failing COMMIT rolls back and throws its own error. Joined: leaves
  /// the enclosing transaction to its owner.
  void commit();
  bool isJoined() const { return joined_; }

 private:
  void finish() noexcept;

  /// How often the write lock is taken when the -wal or -shm keep going while it is awaited.
  static constexpr int lockAttemptsAfterCompanionsWent = 3;

  Database& database_;
  bool joined_ = false;
  bool finished_ = false;
};

template <class Body>
auto Database::transaction(Body&& body) -> std::invoke_result_t<Body&> {
  ImmediateTransaction guard(*this);
  if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
    body();
    guard.commit();
  } else {
    std::invoke_result_t<Body&> result = body();
    guard.commit();
    return result;
  }
}

}  // namespace quillmere
