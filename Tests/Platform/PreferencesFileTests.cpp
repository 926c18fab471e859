/*
 * Exercises a key-value store kept in one JSON file: typed values, foreign or damaged contents,
 * and changes made by other objects, processes and programs. A write reads the current entries,
 * changes them and stores the whole file, and a read may reuse an earlier parse as long as the
 * file still looks the same. The later tests probe both sides of that bargain: a reused parse must
 * never hide a change, and a writer must not pay for parsing what it just wrote.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "Platform/Files.hpp"
#include "Platform/JSON.hpp"
#include "Platform/PreferencesFile.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using quillmere::testing::TempDirectory;

namespace {

// Each test gets its own folder, in which "prefs" does not exist yet. set() copes with that, but
// tests that put a file there themselves create the directory first.
class PreferencesFileTest : public ::testing::Test {
 protected:
  TempDirectory folder;
  // Members are initialized in the order of their declaration, so the folder must stay above the
  // store whose path is built from it.
  PreferencesFile preferences{folder / "prefs" / "domain.json"};
};

}  // namespace

TEST_F(PreferencesFileTest, MissingFileIsAnEmptyDomain) {
  EXPECT_TRUE(preferences.entries().empty());
  EXPECT_FALSE(preferences.text("anything").has_value());
  // Removing a key that is not there counts as success, even without a file.
  EXPECT_TRUE(preferences.remove("anything"));
}

TEST_F(PreferencesFileTest, TypedValuesRoundTripAndWrongTypesReadAsAbsent) {
  // The explicit length of 12 keeps the leading zero byte. The bytes are not valid UTF-8 and
  // contain the "$data" marker, so they come back intact only if they are encoded and kept apart
  // from the store's own notation.
  const std::string bytes("\x00\xFF{\"$data\"}\n", 12);
  ASSERT_TRUE(preferences.set("text", std::string("a/b \"quoted\"")));
  ASSERT_TRUE(preferences.set("integer", std::int64_t{-4242}));
  ASSERT_TRUE(preferences.set("boolean", true));
  ASSERT_TRUE(preferences.set("real", 2.0));
  ASSERT_TRUE(preferences.set("texts", std::vector<std::string>{"one", "two"}));
  ASSERT_TRUE(preferences.set("data", PreferencesFile::Data{bytes}));

  PreferencesFile reopened(preferences.file());
  EXPECT_EQ(reopened.text("text"), "a/b \"quoted\"");
  EXPECT_EQ(reopened.integer("integer"), -4242);
  EXPECT_EQ(reopened.boolean("boolean"), true);
  EXPECT_EQ(reopened.real("real"), 2.0) << "a whole real stays a real";
  EXPECT_EQ(reopened.texts("texts"), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(reopened.data("data"), PreferencesFile::Data{bytes});

  // No conversion takes place in either direction: 2.0 is not offered as an integer nor -4242 as a
  // real. A caller must read a key with the type it was stored as.
  EXPECT_FALSE(reopened.integer("real").has_value());
  EXPECT_FALSE(reopened.real("integer").has_value());
  EXPECT_FALSE(reopened.text("data").has_value()) << "data is told apart from text";
  EXPECT_FALSE(reopened.data("text").has_value());
  EXPECT_FALSE(reopened.boolean("integer").has_value());
  EXPECT_EQ(reopened.entries().size(), 6u);
}

TEST_F(PreferencesFileTest, EntriesOfUnknownFormSurviveOtherWritesAndCanBeRemoved) {
  std::filesystem::create_directories(preferences.file().parent_path());
  ASSERT_TRUE(writeFileAtomically(preferences.file(),
                                  R"({"mixed": [1, "a"], "object": {"x": 1}, "nothing": null, "kept": "yes"})"));
  auto entries = preferences.entries();
  EXPECT_EQ(entries.size(), 4u);
  // A value of unknown form is held as its JSON text, which is what lets a later write put it
  // back.
  EXPECT_EQ(entries.at("nothing"), PreferencesFile::Value(PreferencesFile::Unrecognized{"null"}));
  EXPECT_FALSE(preferences.texts("mixed").has_value());
  EXPECT_FALSE(preferences.data("object").has_value()) << "an object without $data is not data";

  ASSERT_TRUE(preferences.set("added", std::int64_t{1}));
  ASSERT_TRUE(preferences.remove("nothing"));
  // The comparison is between parsed values, so key order and spacing may change while the foreign
  // entries may not.
  Json stored = parseJSON(*readFileContents(preferences.file()));
  EXPECT_EQ(stored, Json::parse(R"({"mixed": [1, "a"], "object": {"x": 1}, "kept": "yes", "added": 1})"));
}

TEST_F(PreferencesFileTest, DamagedFileReadsAsEmptyAndIsReplacedOnWrite) {
  std::filesystem::create_directories(preferences.file().parent_path());
  ASSERT_TRUE(writeFileAtomically(preferences.file(), "{not json"));
  EXPECT_TRUE(preferences.entries().empty());
  // The write starts from the empty domain that the damaged text reads as, so nothing of the old
  // contents is carried over.
  ASSERT_TRUE(preferences.set("key", std::string("value")));
  EXPECT_EQ(preferences.text("key"), "value");
}

TEST_F(PreferencesFileTest, NonFiniteRealIsRefused) {
  // Infinity cannot be written as JSON; the setter reports failure and leaves the key absent.
  EXPECT_FALSE(preferences.set("real", std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(preferences.real("real").has_value());
}

TEST_F(PreferencesFileTest, EveryReadSeesAnotherWritersChange) {
  // Two objects on one path stand in for two writers, and neither is told of the other's changes.
  PreferencesFile other(preferences.file());
  ASSERT_TRUE(preferences.set("key", std::string("first")));
  EXPECT_EQ(other.text("key"), "first");
  ASSERT_TRUE(other.set("key", std::string("second")));
  EXPECT_EQ(preferences.text("key"), "second");
  ASSERT_TRUE(other.remove("key"));
  EXPECT_FALSE(preferences.text("key").has_value());
}

// A parse is used again only while a stat shows the same file: every way another program can
// change a file already read (and old enough to be trusted) is seen by the next read, even when
// size and modification time stay as they were.
TEST_F(PreferencesFileTest, AnUnchangedLookingRewriteOfAnOldFileIsStillSeen) {
  const auto write = [](const std::filesystem::path& file, const std::string& text) {
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before its times are read or set. Truncating keeps the same inode, unlike a rename.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  };
  const auto modified = [](const std::filesystem::path& file) {
    struct stat status {};
    ::stat(file.c_str(), &status);
    return status.st_mtim;
  };
  const auto keepModified = [](const std::filesystem::path& file, const timespec& time) {
    // Access and modification time are both set to the old value. The call itself moves the change
    // time, which a program cannot set back this way.
    const timespec times[2] = {time, time};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
  };
  // The replacement values have four letters like "aaaa", so the first two cases keep the file's
  // size. The last change drops the closing brace and must read as absent, not as the old value.
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> change;
    std::optional<std::string> expected;
  } cases[] = {
      {"renamed over, same size and time",
       [&](const std::filesystem::path& file) {
         // The time is taken before the write, which would move it. After the rename the path
         // leads to another inode, although size and modification time match.
         const timespec before = modified(file);
         write(file.string() + ".new", R"({"key": "bbbb"})");
         keepModified(file.string() + ".new", before);
         std::filesystem::rename(file.string() + ".new", file);
       },
       "bbbb"},
      {"written in place, same size and time",
       [&](const std::filesystem::path& file) {
         // Here even the inode stays the same, so among the usual stat fields only the change time
         // gives the rewrite away.
         const timespec before = modified(file);
         write(file, R"({"key": "cccc"})");
         keepModified(file, before);
       },
       "cccc"},
      {"removed", [](const std::filesystem::path& file) { std::filesystem::remove(file); }, std::nullopt},
      {"damaged", [&](const std::filesystem::path& file) { write(file, R"({"key": "dddd")"); }, std::nullopt},
  };
  // All files are written before the single wait, so the cases share one delay instead of sleeping
  // once each.
  std::vector<PreferencesFile> files;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    files.emplace_back(folder / ("old" + std::to_string(i) + ".json"));
    write(files.back().file(), R"({"key": "aaaa"})");
  }
  // Files written just now are read afresh every time; wait until these are old enough to be kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(3100));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_EQ(files[i].text("key"), "aaaa");
    ASSERT_EQ(files[i].text("key"), "aaaa");  // the kept parse
    cases[i].change(files[i].file());
    EXPECT_EQ(files[i].text("key"), cases[i].expected);
    // A new object on the path must agree, so an outdated parse may not survive outside the first
    // object either.
    EXPECT_EQ(PreferencesFile(files[i].file()).text("key"), cases[i].expected);
  }
}

// Two forked writers each store 60 keys of their own and lengthen one shared list, so a write
// based on outdated entries shows up as a missing key or a short list.
TEST_F(PreferencesFileTest, TwoProcessesWritingAtOnceLoseNoKey) {
  constexpr int kWriters = 2;
  constexpr int kKeysEach = 60;
  pid_t children[kWriters];
  for (int writer = 0; writer < kWriters; ++writer) {
    children[writer] = ::fork();
    ASSERT_GE(children[writer], 0);
    // The child ends in _exit and so skips destructors and the rest of the test run; a normal
    // return would also destroy its copy of the temporary folder object while the others still use
    // the files.
    if (children[writer] == 0) {
      PreferencesFile mine(preferences.file());
      bool ok = true;
      for (int i = 0; i < kKeysEach; ++i) {
        // The call stands before "&& ok" so that it runs even after an earlier failure, and one
        // failure is still remembered to the end.
        ok = mine.set("writer" + std::to_string(writer) + "." + std::to_string(i), std::int64_t{i}) && ok;
        // Both also rewrite one shared list, so every write is a real read–modify–write.
        ok = mine.update([&](PreferencesFile::Entries& entries) {
          // The list is taken from the entries handed to the callback, not from an earlier read; a
          // list read outside update() could already lack the other writer's additions.
          std::vector<std::string> list;
          if (auto found = entries.find("shared"); found != entries.end())
            list = std::get<std::vector<std::string>>(found->second);
          list.push_back(std::to_string(writer));
          entries["shared"] = list;
        }) && ok;
      }
      ::_exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    // Both children must have ended before the entries are read, or the counts below would race
    // with them.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto entries = preferences.entries();
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int i = 0; i < kKeysEach; ++i) {
      auto key = "writer" + std::to_string(writer) + "." + std::to_string(i);
      EXPECT_TRUE(entries.contains(key)) << key;
    }
  }
  // Every update adds one element, so 2 writers times 60 rounds must give 120.
  EXPECT_EQ(preferences.texts("shared")->size(), std::size_t(kWriters * kKeysEach));
}

// A project switch writes the shared preferences several times and reads them back in between, all
// within a second or two, before a file's times can be trusted. The writer keeps what it wrote, so
// those reads parse nothing, and a large file costs no more parses than a small one.
TEST_F(PreferencesFileTest, AWriterReadsItsOwnWritesBackWithoutParsingTheFileAgain) {
  // Returns how many whole-file parses one simulated switch costs. The starting file is written
  // past the class, so the store has to parse it once; after that, six writes and the reads
  // between them should add none.
  const auto parsesOfASwitch = [&](std::size_t padding) {
    std::filesystem::create_directories(preferences.file().parent_path());
    std::ofstream(preferences.file(), std::ios::binary | std::ios::trunc)
        << R"({"padding": ")" << std::string(padding, 'x') << R"(", "recent": ["a"]})";
    // The counter belongs to the class and keeps running, so only the difference tells what this
    // switch cost.
    const std::uint64_t before = PreferencesFile::wholeFileParses();
    for (int step = 0; step < 6; ++step) {
      const std::string file = "/projects/" + std::to_string(step) + ".qmere";
      EXPECT_TRUE(preferences.set("openProject", file));
      EXPECT_EQ(preferences.text("openProject"), file);
      // A separate object is used on purpose: what the writer kept must serve every object on the
      // same path, not just the one that wrote.
      EXPECT_EQ(PreferencesFile(preferences.file()).texts("recent"), std::vector<std::string>{"a"});
    }
    EXPECT_EQ(preferences.text("padding")->size(), padding);
    return PreferencesFile::wholeFileParses() - before;
  };
  const std::uint64_t small = parsesOfASwitch(16);
  // 2 << 20 is about two million bytes of padding against 16. The second call overwrites the first
  // one's file, which must be noticed and costs its own single parse.
  const std::uint64_t large = parsesOfASwitch(2 << 20);
  EXPECT_EQ(small, 1u) << "only the file found at the start is parsed";
  EXPECT_EQ(large, small);

  // Another program's write, renamed over it, is read again.
  const std::filesystem::path incoming = preferences.file().string() + ".new";
  std::ofstream(incoming, std::ios::binary) << R"({"openProject": "elsewhere"})";
  // The rename puts a different inode at the path, so what the writer kept no longer matches and
  // the next read must parse again.
  std::filesystem::rename(incoming, preferences.file());
  EXPECT_EQ(preferences.text("openProject"), "elsewhere");
}
