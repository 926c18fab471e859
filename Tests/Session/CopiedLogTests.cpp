// A crash (a writer killed while a reader held the file) leaves acknowledged commits in a project's
// -wal. Copied or moved with its folder by any tool, with or without extended attributes, within
// the disk or to another one, the file opens with every one of them: the log is its own, whatever
// the copy did to where its bytes lie. A log beside a file that is not the content it was begun on
// (another project, an older or newer copy renamed over it, an older copy copied into it in place)
// is set aside instead, the file opens as it is, and the set-aside log is told once. Its name is
// covered by the ignore lines both programs write, and there is never more than one per file.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <set>

#include "Platform/ChildProcess.hpp"
#include "Session/KilledWriter.hpp"
#include "Session/SessionEdits.hpp"
#include "Store/Companions/SetAsideLog.hpp"
#include "Store/ProjectStore.hpp"
#include "Support/FoundOnDisk.hpp"
#include "Support/HeldRead.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using namespace quillmere::testing;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// The program `name` in the system's folders; nothing where the machine lacks it.
std::optional<std::string> program(const std::string& name) {
  for (const char* folder : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    std::error_code error;
    if (fs::exists(folder + name, error)) return folder + name;
  }
  return std::nullopt;
}

bool run(const std::string& name, const std::vector<std::string>& arguments) {
  const std::optional<std::string> found = program(name);
  if (!found) return false;
  const auto result = ChildProcess::run(*found, arguments, 120s, 5s);
  if (!result || result->status != 0) {
    ADD_FAILURE() << name << " failed: " << (result ? result->output : std::string("did not run"));
    return false;
  }
  return true;
}

/// A folder on another file system than the temporary folder (a RAM disk), removed at the end;
/// nothing where the machine has none.
class OtherDisk {
 public:
  OtherDisk() {
    struct stat here {};
    struct stat there {};
    if (::stat(fs::temp_directory_path().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 ||
        here.st_dev == there.st_dev)
      return;
    std::string pattern = "/dev/shm/quillmere-test-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~OtherDisk() {
    std::error_code ignored;
    if (path_) fs::remove_all(*path_, ignored);
  }
  const std::optional<fs::path>& path() const { return path_; }

 private:
  std::optional<fs::path> path_;
};

/// A project with `titles`, closed (its log emptied), then written once more and closed: the file
/// carries the mark of a log of ours, as any project used for a while does.
void makeProject(const fs::path& file, const std::vector<std::string>& titles) {
  ProjectSession session = ProjectSession::create(file);
  for (const std::string& title : titles) performAddNode(session, title);
  session.close();
  ProjectSession again = ProjectSession::open(file);
  performAddNode(again, "Kept");
  again.close();
}

/// Another program alone writes a node while a reader holds the file, and both are killed: the log
/// holds a commit no program of ours marked.
std::vector<std::string> crashWithAnotherProgramsCommitInLog(const fs::path& file) {
  HeldRead reader(file);
  if (!reader.holding()) return {};
  const bool written = HeldRead::run(
      file,
      "INSERT INTO nodes (id, version_id, handle, shape, x, y, label, created_at) VALUES "
      "('6f1c2a4e-0000-4000-8000-000000000001', (SELECT value FROM meta WHERE key = 'current_version_id'), 900, 0, "
      "0, 0, 'Browser', 0)");
  reader.crash();
  return written ? std::vector<std::string>{"Browser"} : std::vector<std::string>{};
}

struct CopyWay {
  const char* name;
  bool anotherDisk;
  bool keepsSource;
  std::function<bool(const fs::path& from, const fs::path& to)> copy;
  std::vector<const char*> programs;
};

bool tarCopy(const fs::path& from, const fs::path& to, bool attributes) {
  const fs::path archive = to.string() + ".tar";
  std::vector<std::string> pack = {"-C", from.string(), "-cf", archive.string(), "."};
  std::vector<std::string> unpack = {"-C", to.string(), "-xf", archive.string()};
  if (attributes) {
    pack.insert(pack.begin(), "--xattrs");
    unpack.insert(unpack.begin(), "--xattrs");
  }
  fs::create_directories(to);
  const bool copied = run("tar", pack) && run("tar", unpack);
  fs::remove(archive);
  return copied;
}

const std::vector<CopyWay>& copyWays() {
  static const std::vector<CopyWay> ways = {
      {"cp -a", false, true, [](const fs::path& f, const fs::path& t) { return run("cp", {"-a", f, t}); }, {"cp"}},
      {"cp -r", false, true, [](const fs::path& f, const fs::path& t) { return run("cp", {"-r", f, t}); }, {"cp"}},
      {"rsync -a", false, true,
       [](const fs::path& f, const fs::path& t) { return run("rsync", {"-a", f.string() + "/", t.string() + "/"}); },
       {"rsync"}},
      {"rsync -aX", false, true,
       [](const fs::path& f, const fs::path& t) { return run("rsync", {"-aX", f.string() + "/", t.string() + "/"}); },
       {"rsync"}},
      {"tar", false, true, [](const fs::path& f, const fs::path& t) { return tarCopy(f, t, false); }, {"tar"}},
      {"tar --xattrs", false, true, [](const fs::path& f, const fs::path& t) { return tarCopy(f, t, true); }, {"tar"}},
      {"mv within the disk", false, false,
       [](const fs::path& f, const fs::path& t) {
         fs::rename(f, t);
         return true;
       },
       {}},
      {"cp -a to another disk", true, true, [](const fs::path& f, const fs::path& t) { return run("cp", {"-a", f, t}); },
       {"cp"}},
      {"rsync -aX to another disk", true, true,
       [](const fs::path& f, const fs::path& t) { return run("rsync", {"-aX", f.string() + "/", t.string() + "/"}); },
       {"rsync"}},
      {"mv to another disk", true, false, [](const fs::path& f, const fs::path& t) { return run("mv", {f, t}); },
       {"mv"}},
  };
  return ways;
}

// Every acknowledged commit the log holds opens with the copy, whether a writer of ours began the
// log (it carries marks) or another program alone wrote it (it carries none: SQLite replays it).
TEST(CopiedLog, ACopyOfTheFolderOpensWithEveryCommitItsLogHolds) {
  OtherDisk otherDisk;
  for (const bool ours : {true, false}) {
    for (const CopyWay& way : copyWays()) {
      SCOPED_TRACE(std::string(way.name) + (ours ? ", a log of ours" : ", a log another program wrote"));
      bool available = !way.anotherDisk || otherDisk.path();
      for (const char* needed : way.programs) available = available && program(needed);
      if (!available) {
        std::printf("[ SKIPPED  ] %s: not on this machine\n", way.name);
        continue;
      }
      TempDirectory directory;
      const fs::path folder = directory / "ideas";
      fs::create_directories(folder);
      const fs::path file = folder / "plan.qmere";
      makeProject(file, {"Start"});
      const std::vector<std::string> acknowledged =
          ours ? crashWithCommitsInLog(file, "Acked", 3) : crashWithAnotherProgramsCommitInLog(file);
      ASSERT_GE(acknowledged.size(), ours ? 3u : 1u);
      ASSERT_GT(fs::file_size(companion(file, "-wal")), 32u) << "the log holds them";

      const fs::path destination = (way.anotherDisk ? *otherDisk.path() : directory.path()) / "copied";
      ASSERT_TRUE(way.copy(folder, destination));
      std::vector<fs::path> opened = {destination / "plan.qmere"};
      if (way.keepsSource) opened.push_back(file);
      for (const fs::path& copy : opened) {
        SCOPED_TRACE(copy.string());
        const FoundOnDisk found = foundOnDisk(copy);
        EXPECT_EQ(found.integrity, "ok");
        for (const std::string& title : acknowledged) EXPECT_TRUE(found.titles.contains(title)) << title;
        EXPECT_TRUE(found.titles.contains("Start"));
        EXPECT_FALSE(fs::exists(setAsideLogPath(copy))) << "its own log set aside";
      }
      EXPECT_FALSE(takeSetAsideLog(destination / "plan.qmere"));
      if (way.anotherDisk) fs::remove_all(destination);
    }
  }
}

/// What a test of another file's log works with: the project with a killed writer's log beside it,
/// and the files that take its place.
struct Scene {
  TempDirectory directory;
  fs::path folder = directory / "ideas";
  fs::path file = folder / "plan.qmere";
  std::string older;
  std::set<std::string> olderTitles;
  // The content the killed writer's log was begun on, copied through SQLite: the same rows and
  // marks, its pages laid out anew.
  std::string exported;
  std::vector<std::string> acknowledged;
  std::uintmax_t logSize = 0;

  Scene() {
    fs::create_directories(folder);
    {
      ProjectSession session = ProjectSession::create(file);
      performAddNode(session, "Start");
      session.close();
    }
    // A backup, then more work: the killed writer's log is begun on content after the backup.
    older = contents(file);
    olderTitles = {"Start"};
    ProjectSession again = ProjectSession::open(file);
    performAddNode(again, "Kept");
    const fs::path export_ = directory / "exported.qmere";
    again.store().copy(export_);
    exported = contents(export_);
    again.close();
    acknowledged = crashWithCommitsInLog(file, "Acked", 3);
    logSize = fs::file_size(companion(file, "-wal"));
  }
};

struct Incoming {
  std::string bytes;
  std::set<std::string> titles;
};

Incoming anotherProject(const fs::path& folder) {
  const fs::path other = folder / "other.qmere";
  makeProject(other, {"Other 1", "Other 2"});
  Incoming incoming{contents(other), titles(ProjectSession::open(other).graph())};
  ProjectStore::removeFiles(other);
  return incoming;
}

/// The project copied with its log elsewhere, opened there (its own log replayed), written on and
/// closed: a newer copy that went on under marks of its own.
Incoming newerCopy(const Scene& scene) {
  const fs::path elsewhere = scene.directory / "elsewhere";
  fs::create_directories(elsewhere);
  for (const char* suffix : {"", "-wal", "-shm"})
    fs::copy_file(companion(scene.file, suffix), companion(elsewhere / "plan.qmere", suffix));
  Incoming incoming;
  {
    ProjectSession session = ProjectSession::open(elsewhere / "plan.qmere");
    performAddNode(session, "Newer");
    incoming.titles = titles(session.graph());
    session.close();
  }
  incoming.bytes = contents(elsewhere / "plan.qmere");
  fs::remove_all(elsewhere);
  return incoming;
}

void copyInPlace(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out << bytes;
  out.close();
  fs::resize_file(file, bytes.size());
}

// Each way another file's content takes the path while a killed writer's log lies beside it.
TEST(CopiedLog, AnotherFilesLogIsSetAsideTheFileOpensAsItIsAndThePersonIsToldOnce) {
  struct Case {
    const char* name;
    std::function<Incoming(Scene&)> place;
    bool anotherProject;
  };
  const Case cases[] = {
      {"another project renamed over it",
       [](Scene& scene) {
         Incoming incoming = anotherProject(scene.directory.path());
         renameOver(scene.file, incoming.bytes);
         return incoming;
       },
       true},
      {"an older copy renamed over it",
       [](Scene& scene) {
         renameOver(scene.file, scene.older);
         return Incoming{scene.older, scene.olderTitles};
       },
       false},
      {"a copy made through SQLite of the content the log was begun on, renamed over it",
       [](Scene& scene) {
         renameOver(scene.file, scene.exported);
         return Incoming{scene.exported, {"Start", "Kept"}};
       },
       false},
      {"a newer copy renamed over it",
       [](Scene& scene) {
         Incoming incoming = newerCopy(scene);
         renameOver(scene.file, incoming.bytes);
         return incoming;
       },
       false},
      {"an older copy copied into it in place",
       [](Scene& scene) {
         copyInPlace(scene.file, scene.older);
         return Incoming{scene.older, scene.olderTitles};
       },
       false},
      {"another project copied into it in place",
       [](Scene& scene) {
         Incoming incoming = anotherProject(scene.directory.path());
         copyInPlace(scene.file, incoming.bytes);
         return incoming;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    ASSERT_GE(scene.acknowledged.size(), 3u);
    ASSERT_GT(scene.logSize, 32u);
    const std::string log = contents(companion(scene.file, "-wal"));
    const Incoming incoming = c.place(scene);
    const fs::path aside = scene.folder / "plan.set-aside.qmere-wal";

    const FoundOnDisk found = foundOnDisk(scene.file);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_EQ(found.titles, incoming.titles) << "opened as it is";
    ASSERT_TRUE(fs::exists(aside));
    EXPECT_TRUE(contents(aside) == log) << "the log is kept whole";

    // The assistant's server tells it in its next answer about the file, once.
    const std::optional<SetAsideLog> noted = takeSetAsideLog(scene.file);
    ASSERT_TRUE(noted);
    EXPECT_EQ(noted->log, aside);
    EXPECT_EQ(noted->anotherProject, c.anotherProject);
    ASSERT_TRUE(noted->titles);
    // What it holds that the file lacks: the killed writer's titles, but for a newer copy, which
    // holds them already.
    for (const std::string& title : scene.acknowledged) {
      const bool held = std::find(noted->titles->begin(), noted->titles->end(), title) != noted->titles->end();
      EXPECT_EQ(held, !incoming.titles.contains(title)) << title;
    }
    EXPECT_FALSE(takeSetAsideLog(scene.file));

    // The person, once: the file itself keeps that they were told.
    ProjectSession session = ProjectSession::open(scene.file);
    std::map<std::string, std::string> shown;
    for (const auto& [id, node] : session.graph().nodes()) shown[id.string()] = node.label;
    const std::optional<std::string> projectID = session.store().meta("project_id");
    const std::optional<SetAsideLog> untold = untoldSetAsideLog(scene.file, projectID, shown);
    ASSERT_TRUE(untold);
    EXPECT_EQ(untold->log, aside);
    EXPECT_EQ(untold->anotherProject, c.anotherProject);
    EXPECT_EQ(untold->titles, noted->titles);
    markSetAsideLogTold(untold->log);
    EXPECT_FALSE(untoldSetAsideLog(scene.file, projectID, shown));
    session.close();
    EXPECT_EQ(foundOnDisk(scene.file).titles, incoming.titles);
    EXPECT_FALSE(untoldSetAsideLog(scene.file, projectID, shown)) << "told again";
  }
}

// A backup's -wal alone written back beside the file (`rsync -aX backup/ ideas/` where only the log
// differs), nobody holding the project. Where the file took commits after those the log holds, a
// replay would take them back page by page: the log is set aside, the file opens as it is. Where the
// file holds no more than the log, the replay takes nothing back and nothing is set aside.
TEST(CopiedLog, ABackedUpLogWrittenBackAloneNeverTakesBackCommitsTheFileTookSince) {
  struct Case {
    const char* name;
    bool committedAfterTheBackup;
  };
  const Case cases[] = {
      {"the file took a commit after the backup", true},
      {"the file took nothing after the backup", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory directory;
    const fs::path folder = directory.path() / "ideas";
    fs::create_directories(folder);
    const fs::path file = folder / "plan.qmere";
    const fs::path backedUp = directory.path() / "plan.qmere-wal";
    {
      ProjectSession session = ProjectSession::create(file);
      performAddNode(session, "Base");
      HeldRead reader(file);
      ASSERT_TRUE(reader.holding());
      performAddNode(session, "Logged 1");
      performAddNode(session, "Logged 2");
      fs::copy_file(companion(file, "-wal"), backedUp);
      ASSERT_TRUE(reader.end());
      if (c.committedAfterTheBackup) performAddNode(session, "After the backup");
      session.close();
    }
    std::error_code error;
    ASSERT_LE(fs::file_size(companion(file, "-wal"), error), 32u) << "every commit is in the file";
    const std::set<std::string> held = foundOnDisk(file).titles;
    ASSERT_EQ(held.count("Logged 2"), 1u);
    ASSERT_EQ(held.count("After the backup"), c.committedAfterTheBackup ? 1u : 0u);

    fs::copy_file(backedUp, companion(file, "-wal"), fs::copy_options::overwrite_existing);
    const fs::path aside = folder / "plan.set-aside.qmere-wal";
    const FoundOnDisk found = foundOnDisk(file);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_EQ(found.titles, held);
    EXPECT_EQ(fs::exists(aside), c.committedAfterTheBackup);
    if (c.committedAfterTheBackup) EXPECT_TRUE(contents(aside) == contents(backedUp)) << "the log is kept whole";
  }
}

// The same backup's -wal written back the way rsync does by default (a copy beside it renamed over
// the log) while a program holds the project, after every frame of the log was copied into the file:
// the index beside it stays and still describes the log that went, under the same salts. Whoever
// maps that index last would rebuild it from the backup's log and copy its frames over what the file
// took since. The written-back log is set aside; every commit stays, the next one too.
TEST(CopiedLog, ABackedUpLogRenamedOverWhileTheFileIsHeldNeverTakesBackCommitsTheFileTookSince) {
  struct Case {
    const char* name;
    bool anotherProgramHolds;
  };
  const Case cases[] = {
      {"the session alone holds the file", false},
      {"another program holds it too", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory directory;
    const fs::path folder = directory.path() / "ideas";
    fs::create_directories(folder);
    const fs::path file = folder / "plan.qmere";
    const fs::path backedUp = directory.path() / "plan.qmere-wal";
    ProjectSession session = ProjectSession::create(file);
    // As the window's and the servers' sessions do: it follows its files before each write.
    session.store().database().requireFileAtPathForWrites();
    performAddNode(session, "Base");
    {
      HeldRead reader(file);
      ASSERT_TRUE(reader.holding());
      performAddNode(session, "Logged 1");
      performAddNode(session, "Logged 2");
      fs::copy_file(companion(file, "-wal"), backedUp);
      performAddNode(session, "After the backup");
      ASSERT_TRUE(reader.end());
    }
    ASSERT_TRUE(HeldRead::checkpoint(file)) << "every frame is in the file, the log stays as it is";
    std::optional<HeldRead> other;
    if (c.anotherProgramHolds) other.emplace(file, true);

    const fs::path staged = folder / ".plan.qmere-wal.staged";
    fs::copy_file(backedUp, staged);
    fs::rename(staged, companion(file, "-wal"));
    EXPECT_NO_THROW(performAddNode(session, "Next"));
    if (other) ASSERT_TRUE(other->end());
    session.close();

    const FoundOnDisk found = foundOnDisk(file);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_EQ(found.titles, (std::set<std::string>{"Base", "Logged 1", "Logged 2", "After the backup", "Next"}));
    const fs::path aside = folder / "plan.set-aside.qmere-wal";
    ASSERT_TRUE(fs::exists(aside));
    EXPECT_TRUE(contents(aside) == contents(backedUp)) << "the log is kept whole";
  }
}

// One set-aside log per file: a later one replaces it (and is told again); set-aside files of any
// other name, however many, change nothing; and a log that cannot be moved away keeps the file from
// opening, rather than being replayed into it.
TEST(CopiedLog, ThereIsOneSetAsideLogPerFileAndNoneIsEverReplayedIntoIt) {
  Scene scene;
  ASSERT_GT(scene.logSize, 32u);
  const fs::path aside = scene.folder / "plan.set-aside.qmere-wal";
  // Names an earlier build gave them: 99 of them.
  for (int n = 1; n < 100; ++n)
    std::ofstream(scene.folder / ("plan.qmere-wal.set-aside" + (n > 1 ? "-" + std::to_string(n) : std::string())))
        << "old";
  renameOver(scene.file, scene.older);
  EXPECT_EQ(foundOnDisk(scene.file).titles, scene.olderTitles);
  markSetAsideLogTold(aside);
  ASSERT_FALSE(untoldSetAsideLog(scene.file, std::nullopt, {}));

  // The same again: the backup renamed over the project while a writer's log lies beside it.
  {
    ProjectSession session = ProjectSession::open(scene.file);
    performAddNode(session, "Again");
    session.close();
  }
  const std::vector<std::string> second = crashWithCommitsInLog(scene.file, "Second", 2);
  ASSERT_GE(second.size(), 2u);
  const std::string log = contents(companion(scene.file, "-wal"));
  renameOver(scene.file, scene.older);
  EXPECT_EQ(foundOnDisk(scene.file).titles, scene.olderTitles) << "replayed";
  EXPECT_TRUE(contents(aside) == log) << "the later log replaces the earlier";
  std::size_t setAside = 0;
  for (const auto& entry : fs::directory_iterator(scene.folder))
    setAside += entry.path().filename().string().ends_with(".set-aside.qmere-wal") ? 1 : 0;
  EXPECT_EQ(setAside, 1u);
  const std::optional<SetAsideLog> untold = untoldSetAsideLog(scene.file, std::nullopt, {});
  ASSERT_TRUE(untold) << "a new one is told";
  ASSERT_TRUE(untold->titles);
  for (const std::string& title : second)
    EXPECT_NE(std::find(untold->titles->begin(), untold->titles->end(), title), untold->titles->end()) << title;

  // Stuck: something the log cannot be renamed over stands in its way.
  {
    ProjectSession session = ProjectSession::open(scene.file);
    performAddNode(session, "Third");
    session.close();
  }
  ASSERT_GE(crashWithCommitsInLog(scene.file, "Third", 2).size(), 2u);
  fs::remove(aside);
  fs::create_directories(aside / "in the way");
  renameOver(scene.file, scene.older);
  const std::string bytes = contents(scene.file);
  const std::string stuck = contents(companion(scene.file, "-wal"));
  try {
    ProjectSession::open(scene.file);
    ADD_FAILURE() << "opened";
  } catch (const SQLiteError& error) {
    EXPECT_NE(error.message().find("could not be moved aside"), std::string::npos) << error.message();
  }
  EXPECT_TRUE(contents(scene.file) == bytes);
  EXPECT_TRUE(contents(companion(scene.file, "-wal")) == stuck);
  fs::remove_all(aside);
  EXPECT_EQ(foundOnDisk(scene.file).titles, scene.olderTitles);
  EXPECT_TRUE(contents(aside) == stuck);
}

// The name is one the ignore lines both programs write cover: git lists it nowhere, a commit of
// everything leaves it out, and `git clean -X` removes it.
TEST(CopiedLog, GitIgnoresASetAsideLogAndCleansItAway) {
  if (!program("git")) GTEST_SKIP() << "no git here";
  Scene scene;
  const fs::path root = scene.directory.path();
  std::ofstream(root / ".gitignore") << "*.qmere-wal\n*.qmere-shm\n";
  ASSERT_TRUE(run("git", {"-C", root.string(), "init", "-q"}));
  renameOver(scene.file, scene.older);
  foundOnDisk(scene.file);
  const fs::path aside = scene.folder / "plan.set-aside.qmere-wal";
  ASSERT_TRUE(fs::exists(aside));
  const auto status = ChildProcess::run(*program("git"), {"-C", root.string(), "status", "--porcelain", "-uall"}, 60s, 5s);
  ASSERT_TRUE(status && status->status == 0);
  EXPECT_EQ(status->output.find("set-aside"), std::string::npos) << status->output;
  EXPECT_NE(status->output.find("ideas/plan.qmere"), std::string::npos) << status->output;
  ASSERT_TRUE(run("git", {"-C", root.string(), "clean", "-fqX"}));
  EXPECT_FALSE(fs::exists(aside));
  EXPECT_TRUE(fs::exists(scene.file));
}

}  // namespace
