// What a person or an assistant reads when a file fails: SQLite's bare words once named no file
// and no cause, and a file-system error carried absolute paths.
#include <gtest/gtest.h>

#include "Store/Database.hpp"
#include "Store/FailureText.hpp"
#include "Store/ProjectError.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using quillmere::testing::TempDirectory;

namespace fs = std::filesystem;

TEST(FailureText, SQLiteFailuresOfAFileComeInPlainWordsAfterItsName) {
  const fs::path file = "/home/someone/ideas/plan.qmere";
  struct Case {
    int code;
    std::string message;
    std::string words;  // after the file's name and ": "; empty: the message stands alone
  };
  const Case cases[] = {
      {11, "database disk image is malformed",
       "the file is damaged and cannot be read (database disk image is malformed)."},
      {14, "unable to open database file",
       "the file cannot be opened; it or its folder may be missing or out of reach (unable to open database file)."},
      {522, "disk I/O error",  // SQLITE_IOERR_SHORT_READ
       "the disk reported an error while the file was read or written (disk I/O error)."},
      {8, "attempt to write a readonly database",
       "the file cannot be changed because it or its folder is read-only (attempt to write a readonly database)."},
      {13, "database or disk is full", "the disk is full, so the change was not saved (database or disk is full)."},
      {26, "file is not a database", "the file is damaged or no Quillmere project (file is not a database)."},
      {5, "database is locked",
       "another program kept the file busy for too long, so the change was not saved; try again in a moment "
       "(database is locked)."},
      {517, "database is locked",  // SQLITE_BUSY_SNAPSHOT
       "another program kept the file busy for too long, so the change was not saved; try again in a moment "
       "(database is locked)."},
      // Failures with words of their own stay as they are.
      {2067, "UNIQUE constraint failed: t.x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const SQLiteError error(c.code, c.message, file);
    // Named as a person knows the file, and as an assistant does.
    EXPECT_EQ(failureText(error), c.words.empty() ? c.message : "\u201Cplan.qmere\u201D: " + c.words);
    EXPECT_EQ(failureText(error, [](const fs::path&) { return "ideas/plan.qmere"; }),
              c.words.empty() ? c.message : "ideas/plan.qmere: " + c.words);
    // Without a file there is nothing to name.
    EXPECT_EQ(failureText(SQLiteError(c.code, c.message)), c.message);
  }
  EXPECT_EQ(failureText(fs::filesystem_error("cannot create directory", fs::path("/home/someone/notes"),
                                             std::make_error_code(std::errc::not_a_directory))),
            "\u201Cnotes\u201D: Not a directory.");
  EXPECT_EQ(failureText(std::runtime_error("plain")), "plain");
}

// A busy file is named with what keeps it busy; "try again in a moment" only where waiting ends it,
// and a refused read never says a change was lost.
TEST(FailureText, ABusyFileSaysWhatKeepsItBusyAndWhatWasNotDone) {
  const fs::path file = "/home/someone/ideas/plan.qmere";
  struct Case {
    const char* message;
    FailedStep step;
    std::string words;
  };
  const Case cases[] = {
      {"database is locked", FailedStep::change,
       "another program kept the file busy for too long, so the change was not saved; try again in a moment "
       "(database is locked)."},
      {"database is locked", FailedStep::read,
       "another program kept the file busy for too long, so it was not read; try again in a moment "
       "(database is locked)."},
      {oldCompanionsHeldHere, FailedStep::change,
       "the -wal and -shm files beside it were replaced on the disk while this program still holds the old ones "
       "open, so the change was not saved; closing the file in this program, or restarting it, lets go of them "
       "(another connection of this program still uses the old -wal and -shm files)."},
      {deletedLogReadElsewhere, FailedStep::read,
       "the -wal file beside it was deleted on the disk while another program (a database browser, say) still "
       "reads it, so it was not read; it can be done again once that program ends its read (another program "
       "still reads the -wal file that was deleted)."},
      {deletedLogIndexHeldElsewhere, FailedStep::change,
       "the -wal file beside it was deleted on the disk while another program (a database browser, say) still "
       "reads it, so the change was not saved; it can be done again once that program ends its read (its -shm "
       "file describes a -wal file that was deleted, and another program still holds it)."},
      {copyOverFileHeldElsewhere, FailedStep::change,
       "a copy of it (a backup, say) was written over the file on the disk while another program (a database "
       "browser, say) still holds it open, so the change was not saved; it can be done again once that program "
       "closes the file (a copy was written over the file while another program still holds it open)."},
      {copyOverFileHeldElsewhere, FailedStep::read,
       "a copy of it (a backup, say) was written over the file on the disk while another program (a database "
       "browser, say) still holds it open, so it was not read; it can be done again once that program closes "
       "the file (a copy was written over the file while another program still holds it open)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const SQLiteError error(5, c.message, file);
    EXPECT_EQ(failureText(error, [](const fs::path&) { return "ideas/plan.qmere"; }, std::nullopt, c.step),
              "ideas/plan.qmere: " + c.words);
  }
  EXPECT_EQ(failureText(SQLiteError(13, "database or disk is full", file),
                        [](const fs::path&) { return "ideas/plan.qmere"; }, std::nullopt, FailedStep::read),
            "ideas/plan.qmere: the disk is full, so it was not read (database or disk is full).");
}

// A write refused because the file left its path says which way it went.
TEST(FailureText, AFileDeletedOrReplacedOnDiskIsNamedWithWhatHappened) {
  const fs::path file = "/home/someone/ideas/plan.qmere";
  EXPECT_EQ(failureText(FileNotAtPathError(file, false)),
            "\u201Cplan.qmere\u201D: the file was deleted or moved away on the disk, so the change was not saved. "
            "Choose Save… to write the canvas to a file again.");
  EXPECT_EQ(failureText(FileNotAtPathError(file, true)),
            "\u201Cplan.qmere\u201D: another file has taken its place on the disk, so the change was not written "
            "into either file.");
  // Assistants read the file system's words.
  EXPECT_NE(std::string(FileNotAtPathError(file, true).what()).find("no longer exists"), std::string::npos);
}

// Damage found in a project file's rows names no file of its own: the reader is told which file was
// being read, as every other failure of a file is told.
TEST(FailureText, DamageInAProjectFileNamesTheFileBeingRead) {
  const fs::path file = "/home/someone/ideas/plan.qmere";
  const ProjectError damaged = ProjectError::corrupt("bad node row ce5edef5-0000");
  EXPECT_EQ(failureText(damaged, file),
            "\u201Cplan.qmere\u201D: the file is damaged and cannot be read (bad node row ce5edef5-0000).");
  EXPECT_EQ(failureText(damaged, [](const fs::path&) { return "ideas/plan.qmere"; }, file),
            "ideas/plan.qmere: the file is damaged and cannot be read (bad node row ce5edef5-0000).");
  // A detail that is a sentence of its own ends the text once.
  EXPECT_EQ(failureText(ProjectError::corrupt("stored graph is inconsistent: node n3 is missing."), file),
            "\u201Cplan.qmere\u201D: the file is damaged and cannot be read (stored graph is inconsistent: node n3 "
            "is missing).");
  // Without the file the detail stands as before; other failures keep their own naming.
  EXPECT_EQ(failureText(damaged), "The project file is damaged: bad node row ce5edef5-0000");
  EXPECT_EQ(failureText(ProjectError::notAProject("/else/where.qmere"), file),
            "\u201Cwhere.qmere\u201D is not a Quillmere project.");
  EXPECT_EQ(failureText(SQLiteError(11, "database disk image is malformed", "/else/disk.qmere"), file),
            "\u201Cdisk.qmere\u201D: the file is damaged and cannot be read (database disk image is malformed).");
  EXPECT_EQ(failureText(std::runtime_error("plain"), file), "plain");
}

// The connection names its file in every error it raises, from opening to closing.
TEST(FailureText, ConnectionErrorsCarryTheirFile) {
  TempDirectory folder;
  const fs::path missing = folder / "missing.qmere";
  try {
    Database database(missing, false);
    ADD_FAILURE() << "a missing file was opened";
  } catch (const SQLiteError& error) {
    EXPECT_EQ(error.file(), missing);
  }
  Database database(folder / "file.qmere", true);
  try {
    database.run("SELECT * FROM nowhere");
    ADD_FAILURE() << "a missing table was read";
  } catch (const SQLiteError& error) {
    EXPECT_EQ(error.file(), folder / "file.qmere");
    EXPECT_EQ(error, SQLiteError(1, "no such table: nowhere"));  // the file is no part of equality
  }
}
