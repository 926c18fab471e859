// The SQLite layer: opening, the statement cache, binding and reading, errors, immediate
// transactions that join, and two connections contending for the write lock.
#include <gtest/gtest.h>

#include <functional>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <limits>
#include <thread>

#include "Store/Database.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using quillmere::testing::TempDirectory;

namespace {

// Returns the error by value so that a test can compare its code and message. Other exceptions
// pass through and fail the test. If nothing is thrown, the failure is recorded and an error with
// code 0 is returned, which is SQLite's code for success and so does not match the codes expected
// here.
template <class Call>
SQLiteError errorOf(Call&& call) {
  try {
    call();
  } catch (const SQLiteError& error) {
    return error;
  }
  ADD_FAILURE() << "expected an SQLiteError";
  return SQLiteError(0, "");
}

// The table name is joined into the text because SQL parameters can stand for values only, not for
// names. count(*) gives one row even for an empty table, so the optional can be dereferenced.
std::int64_t count(Database& database, const std::string& table) {
  return *database.scalar("SELECT count(*) FROM " + table, [](const Row& row) { return row.integer(0); });
}

// The path is kept as a member so that tests can open a second connection to the same file. The
// directory is declared first because the path is built from it, and it is destroyed last, after
// the connection.
class DatabaseTest : public ::testing::Test {
 protected:
  TempDirectory directory;
  std::filesystem::path path = directory / "test.sqlite";
  Database database{path, true};
};

}  // namespace

TEST(SQLiteError, DescribesCodeAndMessageAndKeepsTheMessageForPeople) {
  SQLiteError error(5, "database is locked");
  EXPECT_EQ(error.description(), "SQLite error 5: database is locked");
  EXPECT_STREQ(error.what(), "SQLite error 5: database is locked");
  EXPECT_EQ(error.localizedDescription(), "database is locked");
  // Extended codes carry the primary code in their low byte: 517 = 2 * 256 + 5 gives 5, while 26
  // is below 256 and stays as it is.
  EXPECT_EQ(SQLiteError(517, "x").primaryCode(), 5);  // SQLITE_BUSY_SNAPSHOT
  EXPECT_EQ(SQLiteError(26, "x").primaryCode(), 26);
  EXPECT_EQ(error, SQLiteError(5, "database is locked"));
  // Both the code and the message take part in equality, which lets other tests compare whole
  // errors.
  EXPECT_FALSE(error == SQLiteError(5, "other"));
  EXPECT_FALSE(error == SQLiteError(6, "database is locked"));
}

TEST(SQLiteValue, ConvertsEveryBindableKind) {
  struct Case {
    const char* name;
    SQLiteValue value;
    SQLiteValue expected;
  };
  // Typed optionals go through the conversion for optional values: an empty one becomes NULL, a
  // filled one converts like the value inside it.
  std::optional<std::string> absentText;
  std::optional<int> presentNumber = 7;
  const Case cases[] = {
      {"int", 42, SQLiteValue::integer(42)},
      {"int64", std::int64_t{-9}, SQLiteValue::integer(-9)},
      {"true", true, SQLiteValue::integer(1)},
      {"false", false, SQLiteValue::integer(0)},
      {"double", 2.5, SQLiteValue::real(2.5)},
      {"float", 0.5f, SQLiteValue::real(0.5)},
      {"literal", "abc", SQLiteValue::text("abc")},
      {"string", std::string("abc"), SQLiteValue::text("abc")},
      {"date", Date{100.25}, SQLiteValue::real(100.25)},
      {"absent", absentText, SQLiteValue::null()},
      {"present", presentNumber, SQLiteValue::integer(7)},
      {"nullopt", std::nullopt, SQLiteValue::null()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value, c.expected);
  }
  // Equality includes the kind of value, although SQL itself would call 1 and 1.0 equal.
  EXPECT_FALSE(SQLiteValue::integer(1) == SQLiteValue::real(1));
  EXPECT_FALSE(SQLiteValue::text("") == SQLiteValue::null());
}

TEST(DatabaseOpening, MissingFileWithoutCreateFailsAndCreatesNothing) {
  TempDirectory directory;
  auto path = directory / "missing.sqlite";
  // The constructor itself throws, so no half-open Database is left behind.
  SQLiteError error = errorOf([&] { Database database(path, false); });
  // SQLITE_CANTOPEN.
  EXPECT_EQ(error.code(), 14);
  EXPECT_EQ(error.message(), "unable to open database file");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(DatabaseOpening, KeepsTheWriteAheadLogAfterClosing) {
  TempDirectory directory;
  auto path = directory / "wal.sqlite";
  {
    Database database(path, true);
    database.execute("PRAGMA journal_mode = WAL; CREATE TABLE t (x);");
    database.run("INSERT INTO t VALUES (1)");
    database.close();
  }
  // By default SQLite deletes both files when the last connection closes, so they remain only
  // because the database asks for it.
  EXPECT_TRUE(std::filesystem::exists(path.string() + "-wal"));
  EXPECT_TRUE(std::filesystem::exists(path.string() + "-shm"));
  // Opened without create, and the row must still be found although it may so far be only in the
  // log.
  Database reopened(path, false);
  EXPECT_EQ(count(reopened, "t"), 1);
}

TEST_F(DatabaseTest, ClosedDatabaseRefusesEveryCall) {
  database.execute("CREATE TABLE t (x)");
  database.run("INSERT INTO t VALUES (1)");
  database.close();
  database.close();  // a second close does nothing
  EXPECT_FALSE(database.isOpen());
  // Gives 0 instead of throwing, even though a row was inserted before the close.
  EXPECT_EQ(database.lastInsertRowID(), 0);
  // 21 is SQLITE_MISUSE. One fixed error is expected from each call, whichever way it would have
  // reached SQLite.
  const SQLiteError closed(21, "database is closed");
  auto reader = [](const Row& row) { return row.integer(0); };
  EXPECT_EQ(errorOf([&] { database.execute("SELECT 1"); }), closed);
  EXPECT_EQ(errorOf([&] { database.run("INSERT INTO t VALUES (1)"); }), closed);
  EXPECT_EQ(errorOf([&] { database.query("SELECT x FROM t", reader); }), closed);
  EXPECT_EQ(errorOf([&] { database.scalar("SELECT x FROM t", reader); }), closed);
  EXPECT_EQ(errorOf([&] { database.dataVersion(); }), closed);
  // The body is empty, so the error can only come from starting the transaction. The depth checked
  // next must not have been raised by the failed start.
  EXPECT_EQ(errorOf([&] { database.transaction([] {}); }), closed);
  EXPECT_EQ(database.transactionDepth(), 0);
}

TEST_F(DatabaseTest, BindsAndReadsEveryKind) {
  // The columns have no declared type, so SQLite stores each value as it was bound, without
  // converting it.
  database.execute("CREATE TABLE t (i, r, s, n)");
  const std::string text = "caf\u00E9 'quoted' \"twice\"; DROP TABLE t; --";
  // The length is given because the constructor would otherwise stop at the zero byte. Binding and
  // reading both have to carry the length too, or the text would come back as "a".
  const std::string withZero("a\0b", 3);
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  const std::int64_t small = std::numeric_limits<std::int64_t>::min();
  database.run("INSERT INTO t VALUES (?, ?, ?, ?)", {big, 0.1, text, std::nullopt});
  database.run("INSERT INTO t VALUES (?, ?, ?, ?)", {small, -2.5e300, withZero, SQLiteValue::null()});

  struct Read {
    std::int64_t i;
    double r;
    std::string s;
    bool nNull;
    std::int64_t nInt;
    double nReal;
    std::string nText;
  };
  auto rows = database.query("SELECT i, r, s, n FROM t ORDER BY rowid", [](const Row& row) {
    // Column 3 is NULL and is read in every way: SQLite turns NULL into 0, 0.0 or empty text, so
    // only isNull() can tell it from a real value.
    return Read{row.int64(0), row.real(1), row.text(2), row.isNull(3), row.integer(3), row.real(3), row.text(3)};
  });
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].i, big);
  EXPECT_EQ(rows[0].r, 0.1);
  EXPECT_EQ(rows[0].s, text);
  EXPECT_TRUE(rows[0].nNull);
  EXPECT_EQ(rows[0].nInt, 0);
  EXPECT_EQ(rows[0].nReal, 0.0);
  EXPECT_EQ(rows[0].nText, "");
  EXPECT_EQ(rows[1].i, small);
  EXPECT_EQ(rows[1].r, -2.5e300);
  EXPECT_EQ(rows[1].s, withZero);
  EXPECT_EQ(count(database, "t"), 2);  // the quoted text was a value, not SQL

  // Any number other than zero counts as true, -1 included.
  auto flags = database.query("SELECT value FROM (SELECT 0 AS value UNION ALL SELECT 3 UNION ALL SELECT -1)",
                              [](const Row& row) { return row.boolean(0) ? 1 : 0; });
  EXPECT_EQ(flags, (std::vector<int>{0, 1, 1}));
}

TEST_F(DatabaseTest, RunReportsChangedRowsAndTheLastInsertedRow) {
  database.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, x)");
  EXPECT_EQ(database.run("INSERT INTO t (x) VALUES (?)", {"a"}), 1);
  EXPECT_EQ(database.lastInsertRowID(), 1);
  EXPECT_EQ(database.run("INSERT INTO t (x) VALUES (?)", {"b"}), 1);
  EXPECT_EQ(database.lastInsertRowID(), 2);
  // No row has id 99, so nothing changes and that is not an error. The update below has no WHERE
  // and counts both rows.
  EXPECT_EQ(database.run("UPDATE t SET x = ? WHERE id = ?", {"c", 99}), 0);
  EXPECT_EQ(database.run("UPDATE t SET x = ?", {"c"}), 2);
}

// Whether a connection wrote decides whether its close truncates the log, which every other
// connection sees as a change: reads never count, any committed write does (a schema change too).
TEST_F(DatabaseTest, HasWrittenCountsCommittedWritesOnlyAndFollowsAMove) {
  database.execute("CREATE TABLE t (x)");
  EXPECT_TRUE(database.hasWritten()) << "a schema change";
  // Each case gets its own connection, because the fixture's has already written and the answer is
  // kept per connection.
  struct Case {
    const char* name;
    std::function<void(Database&)> act;
    bool wrote;
  } cases[] = {
      {"a query", [](Database& db) { count(db, "t"); }, false},
      {"pragmas that read", [](Database& db) { db.execute("PRAGMA user_version; PRAGMA data_version;"); }, false},
      {"a read transaction", [](Database& db) { db.execute("BEGIN; SELECT count(*) FROM t; COMMIT;"); }, false},
      {"a rolled back insert", [](Database& db) { db.execute("BEGIN; INSERT INTO t VALUES (1); ROLLBACK;"); }, false},
      {"an insert", [](Database& db) { db.run("INSERT INTO t VALUES (?)", {2}); }, true},
      {"a format stamp", [](Database& db) { db.execute("PRAGMA user_version = 3"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Database fresh(path, false);
    c.act(fresh);
    EXPECT_EQ(fresh.hasWritten(), c.wrote);
    // In the cases that wrote nothing, a true answer after the move can only come from the insert
    // below, so it shows that the commit is noted in the new object and not in the one moved from.
    Database moved(std::move(fresh));
    moved.run("INSERT INTO t VALUES (?)", {3});
    EXPECT_TRUE(moved.hasWritten()) << "the commit hook follows the connection";
  }
}

TEST_F(DatabaseTest, EmptyResultsGiveEmptyListAndAbsentScalar) {
  database.execute("CREATE TABLE t (x)");
  auto reader = [](const Row& row) { return row.integer(0); };
  EXPECT_TRUE(database.query("SELECT x FROM t", reader).empty());
  // No row gives an absent value, which a caller can tell apart from a stored 0.
  EXPECT_EQ(database.scalar("SELECT x FROM t", reader), std::nullopt);
}

TEST_F(DatabaseTest, ReusedStatementStartsWithFreshBindings) {
  database.execute("CREATE TABLE t (a, b)");
  // The same text is used twice so that the second run meets the cached statement. SQLite keeps
  // bindings when a statement is reset, so they must be cleared or overwritten between runs.
  const std::string insert = "INSERT INTO t VALUES (?, ?)";
  database.run(insert, {1, "first"});
  database.run(insert, {2});  // the second parameter was not given: NULL, not "first"
  auto rows = database.query("SELECT a, b IS NULL FROM t ORDER BY rowid",
                             [](const Row& row) { return std::pair(row.integer(0), row.boolean(1)); });
  EXPECT_EQ(rows, (std::vector<std::pair<std::int64_t, bool>>{{1, false}, {2, true}}));
}

TEST_F(DatabaseTest, TextWithoutStatementIsRefusedByRunAndIgnoredByExecute) {
  // SQLite compiles each of these without error but yields no statement to step. run() expects one
  // and reports its absence, while execute() takes a script, which may be empty.
  for (const std::string sql : {"", "   ", "-- only a comment"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(errorOf([&] { database.run(sql); }), SQLiteError(21, "empty statement: " + sql));
    EXPECT_NO_THROW(database.execute(sql));
  }
}

TEST_F(DatabaseTest, FailuresCarrySQLiteExtendedCodeAndMessage) {
  database.execute("CREATE TABLE t (x UNIQUE)");
  database.run("INSERT INTO t VALUES (1)");
  // 2067 = 8 * 256 + 19, the extended form of SQLITE_CONSTRAINT.
  EXPECT_EQ(errorOf([&] { database.run("INSERT INTO t VALUES (?)", {1}); }),
            SQLiteError(2067, "UNIQUE constraint failed: t.x"));  // SQLITE_CONSTRAINT_UNIQUE
  EXPECT_EQ(errorOf([&] { database.run("SELEC 1"); }), SQLiteError(1, "near \"SELEC\": syntax error"));
  EXPECT_EQ(errorOf([&] { database.execute("CREATE TABLE t (y)"); }), SQLiteError(1, "table t already exists"));
  // check() throws for error codes such as 19, but lets through 0 (SQLITE_OK), 100 (SQLITE_ROW)
  // and 101 (SQLITE_DONE), which report normal progress.
  EXPECT_EQ(errorOf([&] { database.check(19); }).code(), 19);
  EXPECT_NO_THROW(database.check(0));
  EXPECT_NO_THROW(database.check(100));
  EXPECT_NO_THROW(database.check(101));
  // The failed statement was reset: it works again with other values.
  EXPECT_EQ(database.run("INSERT INTO t VALUES (?)", {2}), 1);
}

TEST_F(DatabaseTest, QueryStopsAtTheReaderFailureAndLeavesNoStatementRunning) {
  database.execute("CREATE TABLE t (x); INSERT INTO t VALUES (1); INSERT INTO t VALUES (2);");
  // Two rows are stored, so a count of 1 shows that the exception ended the loop at the first row.
  int calls = 0;
  EXPECT_THROW(database.query("SELECT x FROM t",
                              [&](const Row&) -> int {
                                ++calls;
                                throw std::runtime_error("reader failed");
                              }),
               std::runtime_error);
  EXPECT_EQ(calls, 1);
  // A statement left stepping would keep the table locked against dropping.
  EXPECT_NO_THROW(database.execute("DROP TABLE t"));
}

TEST_F(DatabaseTest, ScalarLeavesNoStatementRunning) {
  database.execute("CREATE TABLE t (x); INSERT INTO t VALUES (1); INSERT INTO t VALUES (2);");
  // Two rows match but only the first is read, so the statement has not run to its end and has to
  // be reset by scalar() itself. Otherwise the drop below would find the table locked.
  EXPECT_EQ(database.scalar("SELECT x FROM t ORDER BY x", [](const Row& row) { return row.integer(0); }), 1);
  EXPECT_NO_THROW(database.execute("DROP TABLE t"));
}

TEST_F(DatabaseTest, VacuumIntoTakesItsPathAsAParameter) {
  database.execute("CREATE TABLE t (x); INSERT INTO t VALUES ('kept');");
  // The quote, semicolon and comment marks would break the statement if the path were pasted into
  // its text.
  auto copy = directory / "it's a copy; -- .sqlite";
  database.run("VACUUM INTO ?", {copy.string()});
  // Opening without create also proves that the copy was written under exactly this name.
  Database copied(copy, false);
  EXPECT_EQ(copied.scalar("SELECT x FROM t", [](const Row& row) { return row.text(0); }), "kept");
}

TEST_F(DatabaseTest, TextFunctionsAnswerWhileDefinedAndOnlyToDirectStatements) {
  const auto call = [&](const std::string& sql) {
    return database.scalar(sql, [](const Row& row) { return row.text(0); });
  };
  database.execute("CREATE TABLE t (x); CREATE TABLE log (y);");
  {
    // The function exists as long as this object does: the end of the scope removes it from the
    // connection, as the call after the scope checks.
    Database::TextFunction shout =
        database.defineTextFunction("shout", [](std::string_view text) -> std::optional<std::string> {
          // The exception must not travel through SQLite's C code; it comes out as an SQL error
          // carrying the same message.
          if (text == "fail") throw std::runtime_error("cannot shout that");
          // An empty optional becomes SQL NULL, which coalesce() in the second call replaces.
          if (text == "quiet") return std::nullopt;
          return std::string(text) + "!";
        });
    EXPECT_EQ(call("SELECT shout('hi')"), "hi!");
    EXPECT_EQ(call("SELECT coalesce(shout('quiet'), 'no answer')"), "no answer");
    // Arguments that are not text are converted first, so 42 arrives as "42". NULL has no text
    // form and is refused before the function is called.
    EXPECT_EQ(call("SELECT shout(42)"), "42!");
    EXPECT_EQ(errorOf([&] { call("SELECT shout(NULL)"); }).message(), "a text argument is required");
    EXPECT_EQ(errorOf([&] { call("SELECT shout('fail')"); }).message(), "cannot shout that");
    // A trigger (which a damaged or hostile file may carry) cannot reach it.
    database.execute("CREATE TRIGGER echo AFTER INSERT ON t BEGIN INSERT INTO log VALUES (shout(new.x)); END;");
    // Creating the trigger succeeds; the refusal comes from SQLite when the insert would fire it.
    // The trigger is then dropped so that it does not outlive the function it names.
    EXPECT_EQ(errorOf([&] { database.run("INSERT INTO t VALUES ('x')"); }).message(), "unsafe use of shout()");
    database.execute("DROP TRIGGER echo");
  }
  EXPECT_EQ(errorOf([&] { call("SELECT shout('hi')"); }).message(), "no such function: shout");
  // The refused insert has left nothing in the log either.
  EXPECT_EQ(count(database, "log"), 0);
}

TEST_F(DatabaseTest, DataVersionChangesWhenAnotherConnectionCommits) {
  database.execute("CREATE TABLE t (x)");
  // The number has no meaning of its own. It is only useful compared with an earlier one from the
  // same connection.
  std::int64_t before = database.dataVersion();
  database.run("INSERT INTO t VALUES (1)");
  EXPECT_EQ(database.dataVersion(), before);  // own commits do not count
  Database other(path, false);
  other.run("INSERT INTO t VALUES (2)");
  EXPECT_NE(database.dataVersion(), before);
}

TEST_F(DatabaseTest, MovedDatabaseKeepsTheConnection) {
  database.execute("CREATE TABLE t (x)");
  // Run before the move so that the insert statement is already in the cache; the same text is
  // used again afterwards through the new object.
  database.run("INSERT INTO t VALUES (?)", {1});
  Database moved(std::move(database));
  // The object moved from counts as closed, so only one of the two owns the connection.
  EXPECT_FALSE(database.isOpen());
  EXPECT_TRUE(moved.isOpen());
  moved.run("INSERT INTO t VALUES (?)", {2});  // the cached statement moved along
  EXPECT_EQ(count(moved, "t"), 2);
}

// MARK: - Transactions

TEST_F(DatabaseTest, TransactionCommitsAndReturnsTheBodysResult) {
  database.execute("CREATE TABLE t (x)");
  // No real depth is -1, so the check below also notices a body that never ran.
  int depthInside = -1;
  std::int64_t changed = database.transaction([&] {
    depthInside = database.transactionDepth();
    return database.run("INSERT INTO t VALUES (1)");
  });
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(depthInside, 1);
  EXPECT_EQ(database.transactionDepth(), 0);
  // A second connection sees committed rows only, so it shows more than the first one could, which
  // would also see its own uncommitted work.
  Database other(path, false);
  EXPECT_EQ(count(other, "t"), 1);
}

TEST_F(DatabaseTest, NestedTransactionJoinsTheOutermost) {
  database.execute("CREATE TABLE t (x)");
  std::vector<int> depths;
  database.transaction([&] {
    database.run("INSERT INTO t VALUES (1)");
    // The inner call raises the depth to 2 but starts nothing new in the database. Its end commits
    // nothing; only the end of the outer call does.
    database.transaction([&] {
      depths.push_back(database.transactionDepth());
      database.run("INSERT INTO t VALUES (2)");
    });
    depths.push_back(database.transactionDepth());
    // Still inside the outermost transaction: another connection sees nothing yet.
    Database other(path, false);
    EXPECT_EQ(count(other, "t"), 0);
  });
  // 2 was noted inside the inner body, 1 after it returned to the outer one.
  EXPECT_EQ(depths, (std::vector<int>{2, 1}));
  EXPECT_EQ(count(database, "t"), 2);
}

TEST_F(DatabaseTest, FailureInANestedBodyRollsBackBothBodies) {
  database.execute("CREATE TABLE t (x)");
  // The exception passes through both levels with its type unchanged. The row inserted by the
  // outer body goes too, as the two bodies share one transaction.
  EXPECT_THROW(database.transaction([&] {
    database.run("INSERT INTO t VALUES (1)");
    database.transaction([&] {
      database.run("INSERT INTO t VALUES (2)");
      throw std::runtime_error("nested body failed");
    });
  }),
               std::runtime_error);
  EXPECT_EQ(database.transactionDepth(), 0);
  EXPECT_EQ(count(database, "t"), 0);
  // The connection is usable for the next transaction.
  database.transaction([&] { database.run("INSERT INTO t VALUES (3)"); });
  EXPECT_EQ(count(database, "t"), 1);
}

TEST_F(DatabaseTest, FailingSQLInTheBodyIsReportedAndRolledBack) {
  database.execute("CREATE TABLE t (x UNIQUE)");
  // The error that comes out is that of the second insert, not one from the rollback that follows,
  // and the first insert is undone with it.
  SQLiteError error = errorOf([&] {
    database.transaction([&] {
      database.run("INSERT INTO t VALUES (1)");
      database.run("INSERT INTO t VALUES (1)");
    });
  });
  EXPECT_EQ(error, SQLiteError(2067, "UNIQUE constraint failed: t.x"));
  EXPECT_EQ(count(database, "t"), 0);
}

TEST_F(DatabaseTest, FailingCommitReportsItsOwnErrorAndRollsBack) {
  // A deferred foreign key is only checked at COMMIT.
  database.execute(
      "PRAGMA foreign_keys = ON;"
      "CREATE TABLE parent (id PRIMARY KEY);"
      "CREATE TABLE child (parent_id REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);");
  // The body succeeds and the failure comes from COMMIT. SQLite leaves the transaction open after
  // such a failure, so a rollback is still needed; without it the next BEGIN would fail. The code
  // is 787 = 3 * 256 + 19.
  SQLiteError error = errorOf([&] {
    database.transaction([&] { database.run("INSERT INTO child VALUES (?)", {"missing"}); });
  });
  EXPECT_EQ(error, SQLiteError(787, "FOREIGN KEY constraint failed"));  // SQLITE_CONSTRAINT_FOREIGNKEY
  EXPECT_EQ(database.transactionDepth(), 0);
  EXPECT_EQ(count(database, "child"), 0);
  EXPECT_NO_THROW(database.execute("BEGIN IMMEDIATE; ROLLBACK;"));  // no transaction was left open
}

TEST_F(DatabaseTest, GuardRollsBackUnlessCommitted) {
  database.execute("CREATE TABLE t (x)");
  {
    // This guard is never committed, so leaving the scope rolls back everything, including the row
    // written under the joined guard that did commit.
    ImmediateTransaction guard(database);
    database.run("INSERT INTO t VALUES (1)");
    {
      ImmediateTransaction joined(database);
      EXPECT_TRUE(joined.isJoined());
      database.run("INSERT INTO t VALUES (2)");
      joined.commit();  // leaves the decision to the outer guard
    }
    // The depth has fallen from 2 to 1: the inner guard has ended but the transaction is still
    // open.
    EXPECT_EQ(database.transactionDepth(), 1);
  }
  EXPECT_EQ(database.transactionDepth(), 0);
  EXPECT_EQ(count(database, "t"), 0);
  {
    ImmediateTransaction guard(database);
    database.run("INSERT INTO t VALUES (3)");
    guard.commit();
  }
  EXPECT_EQ(count(database, "t"), 1);
}

TEST_F(DatabaseTest, BeginWaitsForTheBusyTimeoutThenFails) {
  database.execute("PRAGMA journal_mode = WAL; CREATE TABLE t (x);");
  Database other(path, false);
  // Holds the write lock on the second connection until the COMMIT further down, without
  // committing anything in between.
  other.execute("BEGIN IMMEDIATE");
  other.run("INSERT INTO t VALUES (1)");

  auto started = std::chrono::steady_clock::now();
  SQLiteError error = errorOf([&] { database.transaction([&] { database.run("INSERT INTO t VALUES (2)"); }); });
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(error.primaryCode(), 5);  // SQLITE_BUSY
  EXPECT_EQ(error.message(), "database is locked");
  // Only a lower bound is checked, since a busy machine can make the wait longer but not shorter.
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  // A BEGIN that failed must not count as a level, or the next transaction would join one that
  // does not exist.
  EXPECT_EQ(database.transactionDepth(), 0);

  other.execute("COMMIT");
  database.transaction([&] { database.run("INSERT INTO t VALUES (2)"); });
  // One row from each connection; the attempt that timed out has left none.
  EXPECT_EQ(count(database, "t"), 2);
}

// Another writer commits again and again, taking the lock back at once each time: SQLite's busy
// handler, polling, keeps missing the moments it is free, and would give up after the busy timeout.
// A writer that loses such races waits on while the file moves on, and gets in once they end.
TEST_F(DatabaseTest, BeginWaitsOnWhileAnotherWriterKeepsCommitting) {
  database.execute("PRAGMA journal_mode = WAL; CREATE TABLE t (x);");
  // Each commit holds the lock for at least 50 ms, so the writer is busy for 100 * 50 ms = 5 s or
  // more.
  constexpr int commits = 100;
  // Makes sure the writer already holds the lock before this thread asks for it; otherwise this
  // thread might get in first and wait for nothing.
  std::promise<void> locked;
  auto writer = std::async(std::launch::async, [&] {
    Database other(path, false);
    for (int i = 0; i < commits; ++i) {
      other.transaction([&] {
        other.run("INSERT INTO t VALUES (1)");
        // Only in the first round, because setting a promise twice throws.
        if (i == 0) locked.set_value();
        // Each commit holds the lock a while, all of them together longer than the busy timeout.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      });
    }
  });
  locked.get_future().wait();
  EXPECT_NO_THROW(database.transaction([&] { database.run("INSERT INTO t VALUES (2)"); }));
  // Waits for the writer to end and rethrows an exception from its thread, which would otherwise
  // go unnoticed.
  writer.get();
  // 101 rows: neither side has lost a write, at whichever point the single insert got in.
  EXPECT_EQ(count(database, "t"), commits + 1);
}

TEST_F(DatabaseTest, BeginGetsTheLockWhenTheOtherWriterFinishesWithinTheTimeout) {
  database.execute("PRAGMA journal_mode = WAL; CREATE TABLE t (x);");
  std::promise<void> locked;
  auto writer = std::async(std::launch::async, [&] {
    Database other(path, false);
    // Plain statements keep the transaction open across the signal and the sleep, so the lock is
    // certainly held when the main thread begins.
    other.execute("BEGIN IMMEDIATE");
    other.run("INSERT INTO t VALUES (1)");
    locked.set_value();
    // Well below the 1900 ms that the timeout test above measures as the least wait, so the
    // waiting BEGIN must succeed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.execute("COMMIT");
  });
  locked.get_future().wait();
  // Starts while the lock is held and returns once the other side has committed, with no error and
  // no retry by the caller.
  database.transaction([&] { database.run("INSERT INTO t VALUES (2)"); });
  writer.get();
  EXPECT_EQ(count(database, "t"), 2);
}
