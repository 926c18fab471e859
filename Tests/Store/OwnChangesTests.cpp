// A connection's own changes made again in the file at the path after the log holding them went:
// decided from the rows as another program left them. The other program here is plain SQLite (a
// database browser, the sqlite3 shell), whose commits add no rows of ours that could collide with
// the ones made again and so hide a row it changed.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Store/Companions/OwnChanges.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using quillmere::testing::TempDirectory;

namespace {

/// A plain SQLite connection, closed when it goes.
struct Connection {
  sqlite3* handle = nullptr;
  explicit Connection(const std::filesystem::path& file) {
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  }
  ~Connection() { sqlite3_close_v2(handle); }
  void run(const std::string& sql) const {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
  }
  /// Every row of both tables, as text.
  std::vector<std::string> rows() const {
    std::vector<std::string> found;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(handle,
                       "SELECT 'note ' || id || ' ' || text FROM notes UNION ALL "
                       "SELECT 'log ' || seq || ' ' || what FROM log ORDER BY 1",
                       -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW)
      found.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    return found;
  }
};

/// The file as it stood before the connection's step: three notes, and a log its steps add to.
void makeFile(const std::filesystem::path& file) {
  Connection made(file);
  made.run("PRAGMA journal_mode = WAL;"
           "CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT NOT NULL);"
           "CREATE TABLE log (seq INTEGER PRIMARY KEY, what TEXT NOT NULL);"
           "INSERT INTO notes VALUES (1, 'first'), (2, 'second'), (3, 'third');");
}

/// The changes of one step of the connection, recorded as it records them: `sql`, and its log row.
std::string recordedStep(const std::filesystem::path& file, const std::string& sql) {
  Connection mine(file);
  OwnChanges record;
  EXPECT_TRUE(record.start(mine.handle));
  mine.run("BEGIN IMMEDIATE");
  record.beginning();
  mine.run(sql + "; INSERT INTO log VALUES (1, 'mine')");
  record.capture();
  mine.run("COMMIT");
  record.captured(true);
  std::string changes;
  EXPECT_TRUE(record.takeInto(changes));
  return changes;
}

const char* outcomeName(Reapplied outcome) {
  switch (outcome) {
    case Reapplied::applied: return "applied";
    case Reapplied::inFile: return "in the file";
    case Reapplied::overwrites: return "overwrites";
  }
  return "?";
}

}  // namespace

// Each case: the connection's step, what another program committed to the file at the path since
// the log holding the step went, and what becomes of the step there.
TEST(OwnChanges, AStepIsMadeAgainOnlyOverRowsAsItFoundThemOrAsItLeftThem) {
  struct Case {
    const char* name;
    const char* mine;
    const char* theirs;  // plain SQL; empty: nobody wrote
    Reapplied outcome;
    std::vector<std::string> rows;
  };
  const std::vector<std::string> mineMade = {"log 1 mine", "note 1 mine", "note 2 second", "note 3 third"};
  const Case cases[] = {
      {"nobody wrote since", "UPDATE notes SET text = 'mine' WHERE id = 1", "", Reapplied::applied, mineMade},
      {"another row changed", "UPDATE notes SET text = 'mine' WHERE id = 1",
       "UPDATE notes SET text = 'theirs' WHERE id = 2", Reapplied::applied,
       {"log 1 mine", "note 1 mine", "note 2 theirs", "note 3 third"}},
      {"the row changed since", "UPDATE notes SET text = 'mine' WHERE id = 1",
       "UPDATE notes SET text = 'theirs' WHERE id = 1", Reapplied::overwrites,
       {"note 1 theirs", "note 2 second", "note 3 third"}},
      {"the row changed was deleted since", "UPDATE notes SET text = 'mine' WHERE id = 1",
       "DELETE FROM notes WHERE id = 1", Reapplied::overwrites, {"note 2 second", "note 3 third"}},
      {"the row deleted was changed since", "DELETE FROM notes WHERE id = 3",
       "UPDATE notes SET text = 'theirs' WHERE id = 3", Reapplied::overwrites,
       {"note 1 first", "note 2 second", "note 3 theirs"}},
      {"the row deleted was deleted since too", "DELETE FROM notes WHERE id = 3", "DELETE FROM notes WHERE id = 3",
       Reapplied::applied, {"log 1 mine", "note 1 first", "note 2 second"}},
      {"the row added was added since with other values", "INSERT INTO notes VALUES (4, 'mine')",
       "INSERT INTO notes VALUES (4, 'theirs')", Reapplied::overwrites,
       {"note 1 first", "note 2 second", "note 3 third", "note 4 theirs"}},
      {"the step is in the file already", "UPDATE notes SET text = 'mine' WHERE id = 1",
       "UPDATE notes SET text = 'mine' WHERE id = 1; INSERT INTO log VALUES (1, 'mine')", Reapplied::inFile,
       mineMade},
      {"the step is in the file, its row changed again after it", "UPDATE notes SET text = 'mine' WHERE id = 1",
       "UPDATE notes SET text = 'mine' WHERE id = 1; INSERT INTO log VALUES (1, 'mine');"
       "UPDATE notes SET text = 'later' WHERE id = 1",
       Reapplied::inFile, {"log 1 mine", "note 1 later", "note 2 second", "note 3 third"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory directory;
    // The step committed to a log that went: the file at the path never saw it.
    const std::filesystem::path gone = directory / "gone.db";
    const std::filesystem::path file = directory / "plan.db";
    makeFile(gone);
    makeFile(file);
    const std::string changes = recordedStep(gone, c.mine);
    ASSERT_FALSE(changes.empty());
    if (*c.theirs != '\0') Connection(file).run(c.theirs);

    Connection mine(file);
    mine.run("BEGIN IMMEDIATE");
    const Reapplied outcome = reapplyOwnChanges(mine.handle, changes);
    mine.run(outcome == Reapplied::applied ? "COMMIT" : "ROLLBACK");
    EXPECT_STREQ(outcomeName(outcome), outcomeName(c.outcome));
    EXPECT_EQ(Connection(file).rows(), c.rows);
  }
}

// A reader can keep the log from being emptied for hours: the record of every row written
// meanwhile stayed in memory, about a kilobyte a node. It is set aside in a file of its own as it
// grows, and taken back whole and in order.
TEST(OwnChanges, ALongRecordIsSetAsideAndTakenBackWholeAndInOrder) {
  TempDirectory directory;
  const std::filesystem::path gone = directory / "gone.db";
  const std::filesystem::path file = directory / "plan.db";
  makeFile(gone);
  makeFile(file);
  const std::string text(64 * 1024, 'x');
  constexpr int steps = 160;  // ten megabytes of rows
  std::string changes;
  {
    Connection mine(gone);
    OwnChanges record;
    ASSERT_TRUE(record.start(mine.handle));
    std::size_t mostHeld = 0;
    const auto step = [&](const std::string& sql) {
      mine.run("BEGIN IMMEDIATE");
      record.beginning();
      mine.run(sql);
      record.capture();
      mine.run("COMMIT");
      record.captured(true);
      mostHeld = std::max(mostHeld, record.heldInMemory());
    };
    for (int n = 0; n < steps; ++n)
      step("INSERT INTO notes VALUES (" + std::to_string(100 + n) + ", '" + text + "')");
    // Changes of rows whose earlier changes were set aside: merged after them.
    step("UPDATE notes SET text = 'changed later' WHERE id = 100; DELETE FROM notes WHERE id = 101;"
         "UPDATE notes SET text = 'mine' WHERE id = 1");
    EXPECT_LT(mostHeld, std::size_t{5} << 20);
    ASSERT_TRUE(record.takeInto(changes));
  }
  Connection mine(file);
  mine.run("BEGIN IMMEDIATE");
  EXPECT_STREQ(outcomeName(reapplyOwnChanges(mine.handle, changes)), outcomeName(Reapplied::applied));
  mine.run("COMMIT");
  Connection made(gone);
  EXPECT_EQ(Connection(file).rows(), made.rows());
  const std::vector<std::string> rows = made.rows();
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(3 + steps - 1));
  EXPECT_NE(std::find(rows.begin(), rows.end(), "note 100 changed later"), rows.end());
}
