// A connection knows the file it opened: it tells when the file at its path was deleted or replaced,
// refuses writes into such a file once asked to, and closes without checkpointing another file's
// log into it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "Platform/ChildProcess.hpp"
#include "Store/ProjectStore.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using namespace quillmere::testing;

namespace {

namespace fs = std::filesystem;

TEST(FileIdentity, DeletedAndReplacedFilesAreToldApart) {
  TempDirectory directory;
  const fs::path file = directory / "plan.qmere";
  ProjectStore store = ProjectStore::create(file, Date::now());
  EXPECT_TRUE(store.database().isFileAtPath());

  fs::path other = directory / "other.qmere";
  ProjectStore::create(other, Date::now()).close();
  fs::rename(other, file);
  EXPECT_FALSE(store.database().isFileAtPath()) << "replaced";
  ProjectStore::removeFiles(file);
  EXPECT_FALSE(store.database().isFileAtPath()) << "deleted";
  store.close();
}

// Where the file is now: its path while there; the new one after its folder was renamed (this
// system can tell); nothing once it was deleted, or when another file took its path and it is gone.
TEST(FileIdentity, TheCurrentPathFollowsARenamedFolderAndEndsWithTheFile) {
  TempDirectory directory;
  const fs::path file = directory / "notes/plan.qmere";
  fs::create_directories(file.parent_path());
  ProjectStore store = ProjectStore::create(file, Date::now());
  EXPECT_EQ(store.database().currentPath(), file);

  fs::rename(directory / "notes", directory / "notes-renamed");
  EXPECT_FALSE(store.database().isFileAtPath());
#if defined(__linux__)
  // The system names it with the links of the folders above resolved.
  EXPECT_EQ(store.database().currentPath(), fs::canonical(directory / "notes-renamed/plan.qmere"));
#endif

  fs::create_directories(file.parent_path());
  ProjectStore::create(file, Date::now()).close();  // another file at the old path
  ProjectStore::removeFiles(directory / "notes-renamed/plan.qmere");
  EXPECT_EQ(store.database().currentPath(), std::nullopt);
  store.close();
}

// Bytes out of WAL mode under a connection were copied in: nobody takes a file out of WAL mode
// while a connection holds it. A copy in WAL mode, or another file at the path, is told elsewhere.
TEST(FileIdentity, ACopyOutOfWalModeWrittenInPlaceCountsAsOverwritten) {
  enum class Written { nothing, copyOutOfWalMode, copyInWalMode, anotherFileAtThePath };
  const struct {
    const char* name;
    Written written;
    bool overwritten;
  } cases[] = {
      {"nothing written", Written::nothing, false},
      {"a copy written out anew (VACUUM INTO)", Written::copyOutOfWalMode, true},
      {"a copy of the file as it is on the disk", Written::copyInWalMode, false},
      {"another file renamed over it", Written::anotherFileAtThePath, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    TempDirectory directory;
    const fs::path file = directory / "plan.qmere";
    const fs::path copy = directory / "copy.qmere";
    ProjectStore store = ProjectStore::create(file, Date::now());
    store.setMeta("probe", "1");
    if (row.written == Written::copyOutOfWalMode) store.database().run("VACUUM INTO ?", {copy.string()});
    if (row.written == Written::copyInWalMode || row.written == Written::anotherFileAtThePath)
      fs::copy_file(file, copy);
    if (row.written == Written::anotherFileAtThePath) {
      fs::rename(copy, file);
    } else if (row.written != Written::nothing) {
      // Another program writes it, as a person's `cp` does: the file keeps its inode.
      const auto copied = ChildProcess::run("/bin/cp", {copy.string(), file.string()}, std::chrono::seconds(120),
                                            std::chrono::seconds(5));
      ASSERT_TRUE(copied && copied->status == 0);
    }
    EXPECT_EQ(store.database().overwrittenOutOfWalMode(), row.overwritten);
    if (row.overwritten) EXPECT_FALSE(store.database().isFileAtPath());
    store.close();
  }
}

TEST(FileIdentity, AGuardedWriteIntoADeletedFileIsRefusedAndRolledBack) {
  TempDirectory directory;
  const fs::path file = directory / "plan.qmere";
  ProjectStore store = ProjectStore::create(file, Date::now());
  store.database().requireFileAtPathForWrites();
  store.writing([&] { store.setMeta("probe", "1"); });
  EXPECT_EQ(store.meta("probe"), "1");

  ProjectStore::removeFiles(file);
  EXPECT_THROW(store.writing([&] { store.setMeta("probe", "2"); }), fs::filesystem_error);
  EXPECT_EQ(store.database().transactionDepth(), 0);
  EXPECT_EQ(store.meta("probe"), "1");
  store.close();
  EXPECT_FALSE(fs::exists(file));
}

// What the connection left in the log goes into the file it holds open, wherever that is now (here
// a second name of it), and the log is emptied: the file at the path never reads it. A connection
// that left nothing there writes nothing anywhere.
TEST(FileIdentity, ClosingAReplacedFileMovesOnlyItsOwnCommitsIntoIt) {
  for (const bool leftInTheLog : {true, false}) {
    SCOPED_TRACE(leftInTheLog ? "a commit left in the log" : "nothing left in the log");
    TempDirectory directory;
    const fs::path file = directory / "plan.qmere";
    const fs::path old = directory / "old.qmere";
    ProjectStore store = ProjectStore::create(file, Date::now());
    store.truncateLog();
    if (leftInTheLog) {
      // A reader keeps the commit in the log.
      Database reader(file, false);
      reader.execute("BEGIN");
      reader.scalar("SELECT count(*) FROM meta", [](const Row& row) { return row.integer(0); });
      store.setMeta("pending", "only in the log");
      store.truncateLog();
      reader.execute("COMMIT");
      ASSERT_TRUE(store.database().logMayHoldOwnCommits());
    }
    fs::create_hard_link(file, old);
    const std::string before = fileBytes(old);

    ProjectStore::create(directory / "new.qmere", Date::now()).close();
    fs::remove(directory / "new.qmere-wal");
    fs::remove(directory / "new.qmere-shm");
    fs::rename(directory / "new.qmere", file);
    const std::string replacing = fileBytes(file);
    store.close();
    EXPECT_EQ(fileBytes(file), replacing);
    EXPECT_EQ(fs::file_size(file.string() + "-wal"), 0u);
    if (leftInTheLog) {
      ProjectStore kept = ProjectStore::open(old);
      EXPECT_EQ(kept.meta("pending"), "only in the log");
      kept.close();
    } else {
      EXPECT_EQ(fileBytes(old), before);
    }
    ProjectStore replaced = ProjectStore::open(file);
    EXPECT_FALSE(replaced.meta("pending"));
    replaced.close();
  }
}

}  // namespace
