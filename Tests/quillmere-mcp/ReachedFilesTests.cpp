// A project reached another way than by its own path (through a linked file, a linked folder, a
// relative spelling) and a project overwritten in place under open programs (`cp backup.qmere
// plan.qmere`, `rsync --inplace`: the same file on the disk, other bytes in it). The real server
// keeps its session between calls and this process holds the application's session: every write
// through any spelling lands in the file, and an overwrite is taken up as the project now in the
// file, never mixed with the pages the programs held.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "Platform/ChildProcess.hpp"
#include "Platform/JSON.hpp"
#include "ServerProcess.hpp"
#include "Session/ProjectSession.hpp"
#include "Session/SessionEdits.hpp"
#include "Store/FailureText.hpp"
#include "Store/LogKeeper.hpp"
#include "Support/FoundOnDisk.hpp"
#include "Support/HeldRead.hpp"
#include "Support/TempDirectory.hpp"

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;

/// Adds a node with the title to the project through the server.
ToolAnswer add(ServerProcess& server, const std::string& project, const std::string& title) {
  return server.callTool("add_nodes", {{"project", project}, {"nodes", {{{"title", title}}}}});
}

/// The session the application keeps: every write asks for the file and its companions at the path.
ProjectSession applicationSession(const fs::path& file) {
  ProjectSession session = ProjectSession::open(file);
  session.store().database().requireFileAtPathForWrites();
  return session;
}

/// What a server's call says when its change, titled `title`, went with a copy of real.qmere
/// written over the file.
void expectToldOfTheCopy(const ToolAnswer& answer, const std::string& title) {
  EXPECT_NE(answer.text.find("Another copy of \u201Creal.qmere\u201D was written over it on the disk"),
            std::string::npos)
      << answer.text;
  EXPECT_NE(answer.text.find("\u201C" + title + "\u201D"), std::string::npos) << answer.text;
}

std::uint64_t inodeOf(const fs::path& file) {
  struct stat status {};
  return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

/// Writes `bytes` into the file itself, as `cp` and `rsync --inplace` do: same inode, new bytes.
void overwriteInPlace(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class ReachedFilesTest : public ::testing::Test {
 protected:
  TempDirectory temporary;
  ServerWorld world{temporary.path()};
  fs::path ideas = world.repository() / "ideas";
  fs::path real = ideas / "real.qmere";

  void SetUp() override {
    fs::create_directories(ideas);
    ProjectSession session = ProjectSession::create(real);
    performAddNode(session, "Start");
    session.close();
  }
};

// MARK: - Spellings

struct Spelling {
  const char* name;
  /// Makes the link it needs; returns the path the application opens and the server's `project`.
  std::pair<fs::path, std::string> (*reach)(const fs::path& repository, const fs::path& real);
};

const Spelling spellings[] = {
    {"its own path",
     [](const fs::path&, const fs::path& real) { return std::pair{real, std::string("ideas/real.qmere")}; }},
    {"a linked file",
     [](const fs::path&, const fs::path& real) {
       fs::create_symlink("real.qmere", real.parent_path() / "link.qmere");
       return std::pair{real.parent_path() / "link.qmere", std::string("ideas/link.qmere")};
     }},
    {"a linked folder",
     [](const fs::path& repository, const fs::path& real) {
       fs::create_directory_symlink("ideas", repository / "linked");
       return std::pair{repository / "linked" / "real.qmere", std::string("linked/real.qmere")};
     }},
    {"a relative spelling",
     [](const fs::path&, const fs::path& real) {
       const fs::path relative = fs::relative(real.parent_path() / "." / ".." / "ideas" / "real.qmere");
       return std::pair{relative, std::string("./ideas/../ideas/real.qmere")};
     }},
};

// The application and a server write through the spelling in turn, also after `git clean -X` took
// the files SQLite keeps beside the project (where it keeps them: beside the file a link leads to).
TEST_F(ReachedFilesTest, AProjectReachedThroughAnySpellingIsEditedAsThroughItsOwnPath) {
  for (const Spelling& spelling : spellings) {
    SCOPED_TRACE(spelling.name);
    fs::remove_all(ideas);
    fs::remove(world.repository() / "linked");
    fs::create_directories(ideas);
    SetUp();
    const auto [opened, project] = spelling.reach(world.repository(), real);

    std::set<std::string> acknowledged = {"Start"};
    ServerProcess server(world);
    ProjectSession app = applicationSession(opened);
    EXPECT_EQ(app.url(), opened) << "the window names what the user opened";
    for (int round = 1; round <= 3; ++round) {
      const std::string fromServer = "Server " + std::to_string(round);
      const ToolAnswer added = add(server, project, fromServer);
      EXPECT_FALSE(added.isError) << added.text;
      if (!added.isError) acknowledged.insert(fromServer);
      app.refreshIfChangedElsewhere();
      EXPECT_EQ(titles(app.graph()).count(fromServer), 1u) << "the application sees " << fromServer;
      const std::string fromApp = "App " + std::to_string(round);
      try {
        performAddNode(app, fromApp);
        acknowledged.insert(fromApp);
      } catch (const std::exception& error) {
        ADD_FAILURE() << fromApp << ": " << localizedDescription(error);
      }
      if (round == 2) {
        // git clean -X, where the files are.
        fs::remove(companion(real, "-wal"));
        fs::remove(companion(real, "-shm"));
      }
    }
    app.close();
    EXPECT_EQ(server.finish(), 0);

    if (fs::is_symlink(opened)) {
      for (const char* suffix : {"-wal", "-shm"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(companion(opened, suffix)))) << "nothing beside the link";
    }
    const FoundOnDisk found = foundOnDisk(real);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_EQ(found.titles, acknowledged);
  }
}

TEST_F(ReachedFilesTest, AProjectLinkedInsideTheRepositoryIsListedOnce) {
  fs::create_symlink("real.qmere", ideas / "link.qmere");
  ServerProcess server(world);
  const ToolAnswer listed = server.callTool("list_projects", Json::object());
  ASSERT_FALSE(listed.isError) << listed.text;
  const Json projects = parseJSON(listed.text).at("projects");
  ASSERT_EQ(projects.size(), 1u) << listed.text;
  EXPECT_EQ(projects.at(0).at("path").get<std::string>(), "ideas/real.qmere");
  // Without a project named, the one project is the one meant.
  EXPECT_FALSE(server.callTool("add_nodes", {{"nodes", {{{"title", "Unnamed"}}}}}).isError);
  EXPECT_EQ(server.finish(), 0);
  EXPECT_EQ(foundOnDisk(real).titles.count("Unnamed"), 1u);
}

// MARK: - Overwritten in place

enum class Incoming { anotherProject, olderCopy };

struct OverwriteCase {
  const char* name;
  Incoming incoming;
  bool readerHoldsTheLog;  // the programs' last commits are still only in the log at the overwrite
  bool serverFirst;        // the server's call comes before the window's next poll
};

const OverwriteCase overwriteCases[] = {
    {"another project", Incoming::anotherProject, false, false},
    {"an older copy", Incoming::olderCopy, false, false},
    {"another project, a reader holding the log", Incoming::anotherProject, true, false},
    {"an older copy, a reader holding the log", Incoming::olderCopy, true, false},
    {"another project, the server first", Incoming::anotherProject, false, true},
    {"an older copy, the server first", Incoming::olderCopy, false, true},
    {"an older copy, a reader holding the log, the server first", Incoming::olderCopy, true, true},
};

// A server keeps the project between calls and the application holds it; the project is overwritten
// in place. The window's poll finds its file replaced (and its next write is refused in words, never
// made through the pages it held), the server reads and writes the project copied in, and the file
// stays sound with exactly that project and the writes made after.
TEST_F(ReachedFilesTest, AProjectOverwrittenInPlaceIsTakenUpAsTheProjectCopiedIn) {
  for (const OverwriteCase& overwrite : overwriteCases) {
    SCOPED_TRACE(overwrite.name);
    fs::remove_all(ideas);
    fs::create_directories(ideas);
    SetUp();
    const std::string project = "ideas/real.qmere";

    std::string incoming = fileBytes(real);
    if (overwrite.incoming == Incoming::anotherProject) {
      const fs::path other = temporary.path() / "other.qmere";
      fs::remove(other);
      ProjectSession session = ProjectSession::create(other);
      session.perform([&](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
        Transaction many{"Add", ChangeOrigin::user, {}};
        for (int i = 0; i < 300; ++i)
          many.operations.push_back(GraphOperation::insertNode(freshNode(allocate(), "Other " + std::to_string(i))));
        return many;
      });
      session.close();
      incoming = fileBytes(other);
    }
    const fs::path alone = temporary.path() / "alone.qmere";
    {
      std::ofstream out(alone, std::ios::binary | std::ios::trunc);
      out << incoming;
    }
    const FoundOnDisk expected = foundOnDisk(alone);
    fs::remove(alone);
    ProjectStore::removeFiles(alone);

    ServerProcess server(world);
    std::optional<ProjectSession> app = applicationSession(real);
    ASSERT_FALSE(add(server, project, "Server before").isError);
    app->refreshIfChangedElsewhere();
    performAddNode(*app, "App before");
    std::optional<HeldRead> reader;
    if (overwrite.readerHoldsTheLog) {
      reader.emplace(real);
      ASSERT_TRUE(reader->holding());
      ASSERT_FALSE(add(server, project, "Server kept by the reader").isError);
      app->refreshIfChangedElsewhere();
      performAddNode(*app, "App kept by the reader");
    }

    const std::uint64_t inode = inodeOf(real);
    overwriteInPlace(real, incoming);
    ASSERT_EQ(inodeOf(real), inode);
    if (reader) ASSERT_TRUE(reader->end());

    std::set<std::string> later;
    const auto serverCall = [&] {
      ToolAnswer scene = server.callTool("get_outline", {{"project", project}});
      if (scene.isError && overwrite.readerHoldsTheLog) {
        // Its own last changes were only in the log of the file overwritten, which the window set
        // aside: they are told lost (they belonged to that file), never written over the copy, and
        // named by the title they had set.
        EXPECT_NE(scene.text.find("could not be kept"), std::string::npos) << scene.text;
        EXPECT_NE(scene.text.find("\u201CServer kept by the reader\u201D"), std::string::npos) << scene.text;
        scene = server.callTool("get_outline", {{"project", project}});
      }
      ASSERT_FALSE(scene.isError) << scene.text;
      EXPECT_EQ(scene.text.find("before"), std::string::npos) << "the server reads the project copied in";
      const ToolAnswer added = add(server, project, "Server after");
      EXPECT_FALSE(added.isError) << added.text;
      if (!added.isError) later.insert("Server after");
    };
    if (overwrite.serverFirst) {
      serverCall();
      // The window's next write goes into the project copied in, or is refused in words; it is never
      // made through the pages held before.
      try {
        performAddNode(*app, "App next");
        later.insert("App next");
      } catch (const std::exception& error) {
        EXPECT_FALSE(failureText(error, [](const fs::path& file) { return file.filename().string(); }, std::nullopt)
                         .empty());
      }
    } else {
      EXPECT_FALSE(app->store().database().isFileAtPath()) << "the window's poll finds its file replaced";
      try {
        performAddNode(*app, "App into the old pages");
        ADD_FAILURE() << "written through the pages of the file overwritten";
      } catch (const FileNotAtPathError& error) {
        EXPECT_TRUE(error.replaced());
        EXPECT_NE(failureText(error, [](const fs::path& file) { return file.filename().string(); }, std::nullopt)
                      .find("another file has taken its place"),
                  std::string::npos);
      }
      serverCall();
    }
    // The window opens the path again, as after a file renamed over it.
    app->close();
    app.reset();
    ProjectSession reopened = applicationSession(real);
    EXPECT_EQ(titles(reopened.graph()).count("Server after"), 1u);
    EXPECT_EQ(titles(reopened.graph()).count("App before"), 0u);
    performAddNode(reopened, "App after");
    later.insert("App after");
    reopened.close();
    EXPECT_EQ(server.finish(), 0);

    FoundOnDisk found = foundOnDisk(real);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_EQ(found.foreignKeyFaults, 0);
    EXPECT_EQ(found.meta.projectID, expected.meta.projectID);
    for (const std::string& title : later) {
      EXPECT_EQ(found.titles.count(title), 1u) << title;
      found.titles.erase(title);
    }
    EXPECT_EQ(found.titles, expected.titles);
  }
}

// MARK: - What an assistant is told after a copy in place

// A larger copy: the project as it was, with 400 more nodes written by another program in steps
// of its own (its log goes past every number the server's steps had), copied back over it. A
// rewritten copy: the project as it was, written out anew (`VACUUM INTO`: other pages, the same
// rows). A very old copy: older than the project the server first read. A newer copy: made
// through SQLite after the server's last change (so it holds that change), then changed further.
enum class Written { olderCopy, largerCopy, anotherProject, rewrittenCopy, veryOldCopy, newerCopy, nothing };
enum class Reader { none, endsBeforeTheCall, holdsThroughTheCall };

struct CopyWordsCase {
  const char* name;
  Written written;           // what is written over the file in place (nothing: only a clean)
  Reader reader;             // a database browser holding the file while the server writes
  bool companionsRemoved;    // the -wal and -shm removed too (`git clean -fX`, by hand)
  bool windowLooksFirst;     // the window's poll comes before the server's next call
  bool onlyInTheLog = false; // the reader came before the server's first write: none of its steps
                             // ever reached the file
  bool cleanedBeforeTheCopy = false;  // the companions were removed and the window looked before the copy
  bool suggestedAfterTheCopy = false;  // the server suggests a node after the newer copy was made
  bool serverIdleBeforeTheCopy = false;  // the server's idle rounds come between the clean and the copy
};

const CopyWordsCase copyWordsCases[] = {
    {"an older copy", Written::olderCopy, Reader::none, true, false},
    {"another project", Written::anotherProject, Reader::none, true, false},
    {"an older copy, a reader", Written::olderCopy, Reader::endsBeforeTheCall, false, false},
    {"an older copy, a reader, companions removed", Written::olderCopy, Reader::endsBeforeTheCall, true, false},
    {"another project, a reader, companions removed", Written::anotherProject, Reader::endsBeforeTheCall, true,
     false},
    {"an older copy, a reader still reading, companions removed", Written::olderCopy, Reader::holdsThroughTheCall,
     true, false},
    {"another project, a reader still reading, companions removed", Written::anotherProject,
     Reader::holdsThroughTheCall, true, false},
    {"an older copy, a reader, the window first", Written::olderCopy, Reader::endsBeforeTheCall, false, true},
    {"another project, a reader, companions removed, the window first", Written::anotherProject,
     Reader::endsBeforeTheCall, true, true},
    {"an older copy, a reader, companions removed, the window first", Written::olderCopy, Reader::endsBeforeTheCall,
     true, true},
    {"an older copy, a reader still reading, companions removed, the window first", Written::olderCopy,
     Reader::holdsThroughTheCall, true, true},
    {"a larger copy, a reader, companions removed", Written::largerCopy, Reader::endsBeforeTheCall, true, false},
    {"a larger copy, a reader still reading, companions removed", Written::largerCopy, Reader::holdsThroughTheCall,
     true, false},
    {"a larger copy, a reader, the window first", Written::largerCopy, Reader::endsBeforeTheCall, false, true},
    {"a larger copy, a reader, companions removed, the window first", Written::largerCopy,
     Reader::endsBeforeTheCall, true, true},
    {"an older copy, only in the log, companions removed", Written::olderCopy, Reader::endsBeforeTheCall, true,
     false, true},
    {"an older copy, only in the log, still read, companions removed", Written::olderCopy,
     Reader::holdsThroughTheCall, true, false, true},
    {"another project, only in the log, companions removed", Written::anotherProject, Reader::endsBeforeTheCall,
     true, false, true},
    {"an older copy, only in the log, the window first", Written::olderCopy, Reader::endsBeforeTheCall, false,
     true, true},
    {"an older copy, only in the log, companions removed, the window first", Written::olderCopy,
     Reader::endsBeforeTheCall, true, true, true},
    {"an older copy after a clean the window saw", Written::olderCopy, Reader::endsBeforeTheCall, true, true, false,
     true},
    {"an older copy after a clean the window saw, still read", Written::olderCopy, Reader::holdsThroughTheCall, true,
     true, false, true},
    {"a larger copy after a clean the window saw", Written::largerCopy, Reader::endsBeforeTheCall, true, true, false,
     true},
    {"an older copy after a clean the window saw, the server idle before the copy", Written::olderCopy,
     Reader::endsBeforeTheCall, true, true, false, true, false, true},
    {"a larger copy after a clean the window saw, the server idle before the copy", Written::largerCopy,
     Reader::endsBeforeTheCall, true, true, false, true, false, true},
    {"an older copy after a clean the window saw, only in the log", Written::olderCopy, Reader::endsBeforeTheCall,
     true, true, true, true},
    {"another project after a clean the window saw", Written::anotherProject, Reader::endsBeforeTheCall, true, true,
     false, true},
    {"a rewritten older copy, a reader, companions removed", Written::rewrittenCopy, Reader::endsBeforeTheCall, true,
     false},
    {"a rewritten older copy, only in the log, the window first", Written::rewrittenCopy, Reader::endsBeforeTheCall,
     false, true, true},
    {"a very old copy, a reader, companions removed", Written::veryOldCopy, Reader::endsBeforeTheCall, true, false},
    {"a very old copy, only in the log, companions removed", Written::veryOldCopy, Reader::endsBeforeTheCall, true,
     false, true},
    {"a very old copy, only in the log, still read, the window first", Written::veryOldCopy,
     Reader::holdsThroughTheCall, true, true, true},
    {"a newer copy, a reader, companions removed", Written::newerCopy, Reader::endsBeforeTheCall, true, false},
    {"a newer copy, only in the log, the window first", Written::newerCopy, Reader::endsBeforeTheCall, false, true,
     true},
    {"a newer copy, only in the log, still read, companions removed", Written::newerCopy, Reader::holdsThroughTheCall,
     true, false, true},
    {"a newer copy, then a suggestion, a reader, companions removed", Written::newerCopy, Reader::endsBeforeTheCall,
     true, false, false, false, true},
    {"no copy, a reader, companions removed", Written::nothing, Reader::endsBeforeTheCall, true, false},
    {"no copy, only in the log, companions removed", Written::nothing, Reader::endsBeforeTheCall, true, false, true},
    {"no copy, a reader, companions removed, the window first", Written::nothing, Reader::endsBeforeTheCall, true,
     true},
};

// A server keeps the project and wrote it; something is copied over it in place (`cp older.qmere
// plan.qmere`), with or without its -wal and -shm removed. When the server's last change went with
// the bytes replaced, its next call says so once in words that name the copy, never the files
// beside the project; then it reads and writes what was copied in. A clean without a copy takes
// nothing away that nobody changed since.
TEST_F(ReachedFilesTest, AnAssistantWhoseChangeWentWithACopyInPlaceIsToldOfTheCopy) {
  for (const CopyWordsCase& row : copyWordsCases) {
    SCOPED_TRACE(row.name);
    fs::remove_all(ideas);
    fs::create_directories(ideas);
    SetUp();
    const std::string project = "ideas/real.qmere";
    std::string incoming = fileBytes(real);
    if (row.written == Written::anotherProject) {
      const fs::path other = temporary.path() / "other.qmere";
      fs::remove(other);
      ProjectStore::removeFiles(other);
      ProjectSession session = ProjectSession::create(other);
      performAddNode(session, "Other");
      session.close();
      incoming = fileBytes(other);
    }
    std::set<std::string> copied = {row.written == Written::anotherProject ? "Other" : "Start"};
    if (row.written == Written::rewrittenCopy) {
      const fs::path rewritten = temporary.path() / "rewritten.qmere";
      fs::remove(rewritten);
      Database(real, false).run("VACUUM INTO ?", {rewritten.string()});
      ASSERT_NE(fileBytes(rewritten), incoming);
      incoming = fileBytes(rewritten);
    }
    if (row.written == Written::veryOldCopy) {
      // The project goes on before the server first reads it.
      ProjectSession session = ProjectSession::open(real);
      performAddNode(session, "Earlier");
      session.close();
    }
    if (row.written == Written::largerCopy) {
      const fs::path larger = temporary.path() / "larger.qmere";
      fs::remove(larger);
      ProjectStore::removeFiles(larger);
      fs::copy_file(real, larger);
      ProjectSession session = ProjectSession::open(larger);
      for (int step = 0; step < 4; ++step) {
        session.perform([&](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
          Transaction many{"Add", ChangeOrigin::user, {}};
          for (int i = 0; i < 100; ++i)
            many.operations.push_back(
                GraphOperation::insertNode(freshNode(allocate(), "Copied " + std::to_string(step * 100 + i))));
          return many;
        });
      }
      session.close();
      incoming = fileBytes(larger);
      copied = foundOnDisk(larger).titles;
    }

    // Idle, the server makes again by itself what went with a clean. Between the clean the window
    // saw and the copy, it does so only where the row says: then its commits are in the file
    // when the copy comes.
    std::map<std::string, std::string> environment = world.environment();
    const fs::path idleMark = temporary.path() / "idle-rounds";
    if (row.serverIdleBeforeTheCopy)
      environment["QUILLMERE_MCP_IDLE_MARK"] = idleMark.string();
    else if (row.cleanedBeforeTheCopy)
      environment["QUILLMERE_MCP_IDLE_AFTER_MS"] = "3600000";
    ServerProcess server(environment, world.repository());
    std::optional<ProjectSession> window;
    if (row.windowLooksFirst) window = applicationSession(real);
    std::optional<HeldRead> reader;
    if (row.onlyInTheLog) {
      // The server has the project open and has read it before the reader comes.
      ASSERT_FALSE(server.callTool("get_outline", {{"project", project}}).isError);
      reader.emplace(real);
      ASSERT_TRUE(reader->holding());
    }
    ASSERT_FALSE(add(server, project, "Server before").isError);
    if (row.reader != Reader::none) {
      if (!reader) reader.emplace(real);
      ASSERT_TRUE(reader->holding());
      ASSERT_FALSE(add(server, project, "Server kept by the reader").isError);
    }
    // The window has drawn what the server wrote.
    if (window) window->refreshIfChangedElsewhere();
    if (row.written == Written::newerCopy) {
      const fs::path newer = temporary.path() / "newer.qmere";
      fs::remove(newer);
      ProjectStore::removeFiles(newer);
      Database(real, false).run("VACUUM INTO ?", {newer.string()});
      ProjectSession session = ProjectSession::open(newer);
      performAddNode(session, "Newer");
      session.close();
      incoming = fileBytes(newer);
      copied = foundOnDisk(newer).titles;
      ASSERT_EQ(copied.count("Server before") + copied.count("Server kept by the reader"),
                row.reader == Reader::none ? 1u : 2u);
    }
    if (row.suggestedAfterTheCopy) {
      // Not a step of the log: the copy holds the server's last step, and not this.
      ASSERT_FALSE(
          server.callTool("suggest_nodes", {{"project", project}, {"suggestions", {{{"title", "Suggested"}}}}}).isError);
    }
    if (row.cleanedBeforeTheCopy) {
      fs::remove(companion(real, "-wal"));
      fs::remove(companion(real, "-shm"));
      if (reader && row.reader == Reader::endsBeforeTheCall) {
        ASSERT_TRUE(reader->end());
      }
      try {
        window->refreshIfChangedElsewhere();
      } catch (const std::exception& error) {
        ADD_FAILURE() << "the window's poll after the clean: " << localizedDescription(error);
      }
    }
    // Its commits made again in the file, they go with the file when a copy is written over it.
    if (row.serverIdleBeforeTheCopy) ASSERT_TRUE(idleRoundsPass(idleMark, 2));
    if (row.written != Written::nothing) overwriteInPlace(real, incoming);
    if (row.companionsRemoved && !row.cleanedBeforeTheCopy) {
      fs::remove(companion(real, "-wal"));
      fs::remove(companion(real, "-shm"));
    }
    if (reader && row.reader == Reader::endsBeforeTheCall && !row.cleanedBeforeTheCopy) {
      ASSERT_TRUE(reader->end());
    }
    if (window && row.written == Written::nothing) {
      // The window's poll finds the files beside the project gone, and nothing else.
      EXPECT_TRUE(window->store().database().isFileAtPath());
      try {
        window->refreshIfChangedElsewhere();
      } catch (const std::exception& error) {
        ADD_FAILURE() << "the window's poll: " << localizedDescription(error);
      }
    } else if (window) {
      // The window's poll finds the copy and opens the path again, or takes the copy up where it
      // followed the files beside it anew.
      bool replaced = !window->store().database().isFileAtPath();
      if (!replaced) {
        try {
          window->refreshIfChangedElsewhere();
        } catch (const FileNotAtPathError& error) {
          replaced = error.replaced();
          EXPECT_TRUE(replaced);
        }
      }
      if (replaced) {
        window->close();
        window = applicationSession(real);
      }
      EXPECT_EQ(titles(window->graph()), copied);
    }

    ToolAnswer outline = server.callTool("get_outline", {{"project", project}});
    // A copy that holds the server's last change took nothing of it away (the outline below answers
    // at once), unless the server committed more since.
    if (row.suggestedAfterTheCopy) {
      // The suggestion went with the files the copy replaced: that is told, though the copy holds
      // the server's last step.
      ASSERT_TRUE(outline.isError) << "the suggestion that went is told: " << outline.text;
      EXPECT_NE(outline.text.find("could not be kept"), std::string::npos) << outline.text;
      outline = server.callTool("get_outline", {{"project", project}});
    }
    // Whoever finds the copy first (the window, or the server itself) sets the -wal and -shm aside,
    // and the change that went with them is told. Commits the server made again in the file before
    // the copy went with it as any change in the file does: nothing could not be kept.
    if (row.written != Written::nothing && row.written != Written::newerCopy && row.reader != Reader::none &&
        !row.serverIdleBeforeTheCopy) {
      ASSERT_TRUE(outline.isError) << "the change that went is told: " << outline.text;
      EXPECT_NE(outline.text.find("Another copy of \u201Creal.qmere\u201D was written over it on the disk, so the "
                                  "latest changes could not be kept."),
                std::string::npos)
          << outline.text;
      EXPECT_NE(outline.text.find("\u201CServer kept by the reader\u201D"), std::string::npos) << outline.text;
      EXPECT_EQ(outline.text.find("files beside"), std::string::npos) << outline.text;
      outline = server.callTool("get_outline", {{"project", project}});
    }
    ASSERT_FALSE(outline.isError) << outline.text;
    if (row.written == Written::newerCopy) {
      EXPECT_NE(outline.text.find("Newer"), std::string::npos) << "reads the copy: " << outline.text;
    } else if (row.written != Written::nothing) {
      EXPECT_EQ(outline.text.find("Server"), std::string::npos) << "reads the copy: " << outline.text;
    } else {
      // Nobody changed what it touched: it is made again in the file.
      EXPECT_NE(outline.text.find("Server kept by the reader"), std::string::npos) << outline.text;
    }
    EXPECT_FALSE(add(server, project, "Server after").isError);
    if (row.reader == Reader::holdsThroughTheCall) ASSERT_TRUE(reader->end());
    if (window) window->close();
    EXPECT_EQ(server.finish(), 0);

    const FoundOnDisk found = foundOnDisk(real);
    EXPECT_EQ(found.integrity, "ok");
    std::set<std::string> expected = copied;
    if (row.written == Written::nothing) expected.insert({"Server before", "Server kept by the reader"});
    expected.insert("Server after");
    EXPECT_EQ(found.titles, expected);
  }
}


// MARK: - Overwritten in place under a session that sits idle

struct IdleHolderCase {
  const char* name;
  bool applicationHolds;  // this process holds the project as the window does
  bool idleHolderWrote;   // the idle server's last call wrote
  bool applicationWrote;  // the window's session wrote after the servers
  bool outOfWalMode = false;  // the copy was written out anew (`VACUUM INTO`): not in WAL mode
};

const IdleHolderCase idleHolderCases[] = {
    {"the idle server read last", false, false, false},
    {"the idle server wrote last", false, true, false},
    {"the window holds it too and wrote last", true, true, true},
    {"the window holds it too and only reads", true, true, false},
    {"a copy out of WAL mode, the idle server read last", false, false, false, true},
    {"a copy out of WAL mode, the idle server wrote last", false, true, false, true},
};

// Two servers keep the project between calls; one of them makes no call after an older copy is
// written over the file in place. The other's calls, and a fresh server's, read and write the copy:
// refused once at most, in words about the copy, never "busy" because the idle one still holds the
// index of the bytes replaced.
TEST_F(ReachedFilesTest, AProjectOverwrittenInPlaceIsTakenUpWhileAnotherServerSitsIdle) {
  for (const IdleHolderCase& holder : idleHolderCases) {
    SCOPED_TRACE(holder.name);
    fs::remove_all(ideas);
    fs::create_directories(ideas);
    SetUp();
    const std::string project = "ideas/real.qmere";
    std::string older = fileBytes(real);
    if (holder.outOfWalMode) {
      const fs::path written = temporary.path() / "written.qmere";
      fs::remove(written);
      Database(real, false).run("VACUUM INTO ?", {written.string()});
      older = fileBytes(written);
    }

    std::map<std::string, std::string> environment = world.environment();
    const fs::path idleMark = temporary.path() / "idle-rounds";
    environment["QUILLMERE_MCP_IDLE_MARK"] = idleMark.string();
    ServerProcess writer(world);
    ServerProcess idle(environment, world.repository());
    LogKeeper keeper;
    std::optional<ProjectSession> app;
    if (holder.applicationHolds) {
      app = applicationSession(real);
      app->setLogKeeper(&keeper);
    }
    ASSERT_FALSE(add(writer, project, "Writer before").isError);
    if (holder.idleHolderWrote) {
      ASSERT_FALSE(add(idle, project, "Idle before").isError);
    } else {
      ASSERT_FALSE(idle.callTool("get_outline", {{"project", project}}).isError);
    }
    ASSERT_FALSE(add(writer, project, "Writer again").isError);
    if (app) {
      app->refreshIfChangedElsewhere();
      if (holder.applicationWrote) performAddNode(*app, "App before");
      app->resetLogSoon();
      // A copy racing the keeper's checkpoint is nothing a program can prevent.
      for (int waited = 0; waited < 3000 && !keeper.idle(); ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    const std::uint64_t inode = inodeOf(real);
    overwriteInPlace(real, older);
    ASSERT_EQ(inodeOf(real), inode);
    // A copy out of WAL mode is switched to it by the first program that opens it, which no
    // program can while another holds the file: the idle server lets go of it as it sits idle.
    if (holder.outOfWalMode) ASSERT_TRUE(idleRoundsPass(idleMark, 2));

    // Every program's next call: the copy, or one refusal that is not "busy".
    const auto takesUpTheCopy = [&](ServerProcess& server, const char* who) {
      SCOPED_TRACE(who);
      ToolAnswer outline = server.callTool("get_outline", {{"project", project}});
      if (outline.isError) {
        EXPECT_EQ(outline.text.find("busy"), std::string::npos) << outline.text;
        outline = server.callTool("get_outline", {{"project", project}});
      }
      ASSERT_FALSE(outline.isError) << outline.text;
      EXPECT_EQ(outline.text.find("before"), std::string::npos) << "reads the project copied in: " << outline.text;
      const ToolAnswer added = add(server, project, std::string(who) + " after");
      EXPECT_FALSE(added.isError) << added.text;
    };
    if (app) {
      // The window's poll comes first and finds the copy; it opens the path again, as the window
      // does, and shows the copy.
      bool replaced = !app->store().database().isFileAtPath();
      if (!replaced) {
        try {
          app->refreshIfChangedElsewhere();
        } catch (const FileNotAtPathError& error) {
          replaced = error.replaced();
        }
      }
      EXPECT_TRUE(replaced) << "the window's poll finds the copy";
      app->close();
      app.reset();
      try {
        app = applicationSession(real);
        app->setLogKeeper(&keeper);
      } catch (const std::exception& error) {
        ADD_FAILURE() << "the window cannot open the copy: " << localizedDescription(error);
      }
      if (app) {
        EXPECT_EQ(titles(app->graph()), std::set<std::string>{"Start"});
      }
    }
    takesUpTheCopy(writer, "Writer");
    ServerProcess fresh(world);
    takesUpTheCopy(fresh, "Fresh");
    takesUpTheCopy(writer, "Writer");
    if (app) {
      app->refreshIfChangedElsewhere();
      EXPECT_EQ(titles(app->graph()).count("Fresh after"), 1u);
      performAddNode(*app, "App after");
      app->close();
      app.reset();
    }
    takesUpTheCopy(idle, "Idle");
    EXPECT_EQ(fresh.finish(), 0);
    EXPECT_EQ(writer.finish(), 0);
    EXPECT_EQ(idle.finish(), 0);

    const FoundOnDisk found = foundOnDisk(real);
    EXPECT_EQ(found.integrity, "ok");
    std::set<std::string> expected = {"Start", "Writer after", "Fresh after", "Idle after"};
    if (holder.applicationHolds) expected.insert("App after");
    EXPECT_EQ(found.titles, expected);
  }
}


// A server sits idle while its last commit is only in the log (a reader holds the file, so the log
// keeper cannot empty it); a larger copy of the project is written over the file in place while the
// window polls and the other server writes. The idle server's next calls are refused once at most,
// and never called damaged: the file is sound.
TEST_F(ReachedFilesTest, AnIdleServerTakesUpALargerCopyWrittenInPlace) {
  const std::string project = "ideas/real.qmere";
  const fs::path larger = temporary.path() / "larger.qmere";
  fs::copy_file(real, larger);
  {
    ProjectSession session = ProjectSession::open(larger);
    session.perform([&](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
      Transaction many{"Add", ChangeOrigin::user, {}};
      for (int i = 0; i < 400; ++i)
        many.operations.push_back(GraphOperation::insertNode(freshNode(allocate(), "Copied " + std::to_string(i))));
      return many;
    });
    session.close();
  }
  const std::string incoming = fileBytes(larger);
  const std::set<std::string> copied = foundOnDisk(larger).titles;

  ServerProcess writer(world);
  ServerProcess idle(world);
  LogKeeper keeper;
  std::optional<ProjectSession> app = applicationSession(real);
  app->setLogKeeper(&keeper);
  ASSERT_FALSE(add(writer, project, "Writer before").isError);
  HeldRead reader(real);
  ASSERT_TRUE(reader.holding());
  ASSERT_FALSE(add(idle, project, "Idle before").isError);
  ASSERT_FALSE(add(writer, project, "Writer again").isError);
  app->refreshIfChangedElsewhere();

  overwriteInPlace(real, incoming);

  // The window polls, finds the copy and opens the path again; the writer goes on writing.
  for (int round = 0; round < 3; ++round) {
    bool replaced = !app->store().database().isFileAtPath();
    if (!replaced) {
      try {
        app->refreshIfChangedElsewhere();
      } catch (const std::exception&) {
        replaced = true;
      }
    }
    if (replaced) {
      app->close();
      app = applicationSession(real);
      app->setLogKeeper(&keeper);
    }
    add(writer, project, "Writer " + std::to_string(round));
  }
  ASSERT_TRUE(reader.end());

  ToolAnswer outline = idle.callTool("get_outline", {{"project", project}});
  if (outline.isError) {
    expectToldOfTheCopy(outline, "Idle before");
    outline = idle.callTool("get_outline", {{"project", project}});
  }
  ASSERT_FALSE(outline.isError) << outline.text;
  EXPECT_NE(outline.text.find("Copied 399"), std::string::npos) << "reads the copy";
  const ToolAnswer added = add(idle, project, "Idle after");
  EXPECT_FALSE(added.isError) << added.text;

  app->close();
  EXPECT_EQ(writer.finish(), 0);
  EXPECT_EQ(idle.finish(), 0);
  const FoundOnDisk found = foundOnDisk(real);
  EXPECT_EQ(found.integrity, "ok");
  for (const std::string& title : copied) EXPECT_EQ(found.titles.count(title), 1u) << title;
  EXPECT_EQ(found.titles.count("Idle after"), 1u);
}

// A server sits idle while its last commit is only in the log (a database browser read while it
// wrote); an older copy is written over the file in place and the browser lets go. The server's
// log belongs to the file overwritten: a program opening the project next reads the copy, never
// that log over it, whether the copy is in WAL mode or was written out anew; the idle server's
// next call is told its change went with the copy. A copy out of WAL mode shows it was written over
// the file the server holds: the program opening next needs no idle round of the server's first.
TEST_F(ReachedFilesTest, AProgramOpeningACopyWrittenInPlaceNeverReadsTheLogAnIdleServerKept) {
  struct Case {
    const char* name;
    bool outOfWalMode;
    bool idleRoundsFirst;
    bool writtenSinceTheCopy;  // the log is begun on later content than the copy's
  };
  const Case cases[] = {
      {"a copy of the file", false, true, false},
      {"a copy written out anew (out of WAL mode)", true, true, false},
      {"a copy written out anew, opened before the idle server looks", true, false, false},
      {"an older copy, opened before the idle server looks", false, false, true},
  };
  for (const auto& [name, outOfWalMode, idleRoundsFirst, writtenSinceTheCopy] : cases) {
    SCOPED_TRACE(name);
    fs::remove_all(ideas);
    fs::create_directories(ideas);
    SetUp();
    const std::string project = "ideas/real.qmere";
    const fs::path older = temporary.path() / "older.qmere";
    fs::remove(older);
    if (outOfWalMode)
      Database(real, false).run("VACUUM INTO ?", {older.string()});
    else
      fs::copy_file(real, older);
    // Looked at on a copy of its own: opening a file switches it to WAL mode.
    const fs::path looked = temporary.path() / "older-looked.qmere";
    fs::copy_file(older, looked, fs::copy_options::overwrite_existing);
    const std::set<std::string> copied = foundOnDisk(looked).titles;
    ProjectStore::removeFiles(looked);
    if (writtenSinceTheCopy) {
      ProjectSession later = ProjectSession::open(real);
      performAddNode(later, "Later than the copy");
      later.close();
    }

    std::map<std::string, std::string> environment = world.environment();
    const fs::path idleMark = temporary.path() / "idle-rounds";
    environment["QUILLMERE_MCP_IDLE_MARK"] = idleMark.string();
    ServerProcess idle(environment, world.repository());
    ASSERT_FALSE(add(idle, project, "Idle middle").isError);
    std::optional<HeldRead> reader(std::in_place, real);
    ASSERT_TRUE(reader->holding());
    ASSERT_FALSE(add(idle, project, "Idle kept by the reader").isError);

    // Another program writes the copy, as a person's `cp` does.
    const auto written = ChildProcess::run("/bin/cp", {older.string(), real.string()}, std::chrono::seconds(120),
                                           std::chrono::seconds(5));
    ASSERT_TRUE(written && written->status == 0);
    ASSERT_TRUE(reader->end());
    reader.reset();
    if (idleRoundsFirst) ASSERT_TRUE(idleRoundsPass(idleMark, 2));

    ServerProcess fresh(world);
    ToolAnswer outline = fresh.callTool("get_outline", {{"project", project}});
    ASSERT_FALSE(outline.isError) << outline.text;
    EXPECT_EQ(outline.text.find("Idle"), std::string::npos) << "reads the copy: " << outline.text;
    ASSERT_FALSE(add(fresh, project, "Fresh after").isError);

    ToolAnswer told = idle.callTool("get_outline", {{"project", project}});
    ASSERT_TRUE(told.isError) << "the change that went is told: " << told.text;
    expectToldOfTheCopy(told, "Idle kept by the reader");
    outline = idle.callTool("get_outline", {{"project", project}});
    ASSERT_FALSE(outline.isError) << outline.text;
    EXPECT_NE(outline.text.find("Fresh after"), std::string::npos) << outline.text;
    ASSERT_FALSE(add(idle, project, "Idle after").isError);
    EXPECT_EQ(fresh.finish(), 0);
    EXPECT_EQ(idle.finish(), 0);

    const FoundOnDisk found = foundOnDisk(real);
    EXPECT_EQ(found.integrity, "ok");
    std::set<std::string> expected = copied;
    expected.insert({"Fresh after", "Idle after"});
    EXPECT_EQ(found.titles, expected);
  }
}


// MARK: - A folder restored in place from a backup

/// Runs a copying program; true when it exited cleanly.
bool copiedWith(const std::string& program, const std::vector<std::string>& arguments) {
  const fs::path found = fs::path("/usr/bin") / program;
  if (!fs::exists(found)) return false;
  const auto ran = ChildProcess::run(found.string(), arguments, std::chrono::seconds(120), std::chrono::seconds(5));
  return ran && ran->status == 0;
}

// A database browser held a read while a server added nodes, so they were only in the log when the
// folder was backed up; later the folder's three files are copied back in place (the same files on
// the disk, the backup's bytes in them) while a program holds the project, idle. The log came with
// the file it was begun on: the project opens with every commit it holds, never as the file alone.
// Also where the window's last look at the log was the very log the backup caught (same start, same
// length, same bytes), and another program wrote after it; and where the holder (the window, a
// server) last looked before the commits the backup caught, the same log shorter, and others wrote
// them and more since.
TEST_F(ReachedFilesTest, AFolderRestoredInPlaceKeepsTheCommitsItsOwnLogHolds) {
  enum class LastLook {
    afterTheBackup,  // the holder wrote or opened the project after the backup
    theBackedUpLog,  // the window saw the log as the backup caught it; another program wrote since
    beforeTheBackedUpCommits,  // the holder looked before the backed-up commits; others wrote them and more
  };
  struct Case {
    const char* name;
    bool applicationHolds;  // the window holds the project rather than the writing server
    const char* program;
    std::vector<std::string> (*arguments)(const fs::path& from, const fs::path& to);
    LastLook lastLook = LastLook::afterTheBackup;
  };
  const auto cpInPlace = [](const fs::path& from, const fs::path& to) {
    return std::vector<std::string>{"-a", from.string() + "/.", to.string() + "/"};
  };
  const auto rsyncInPlace = [](const fs::path& from, const fs::path& to) {
    return std::vector<std::string>{"-aI", "--inplace", from.string() + "/", to.string() + "/"};
  };
  const auto cpInPlaceNewTimes = [](const fs::path& from, const fs::path& to) {
    return std::vector<std::string>{"-r", from.string() + "/.", to.string() + "/"};
  };
  const Case cases[] = {
      {"cp -a, a server holds it", false, "cp", cpInPlace},
      {"cp -a, the window holds it", true, "cp", cpInPlace},
      {"rsync --inplace, a server holds it", false, "rsync", rsyncInPlace},
      {"rsync --inplace, the window holds it", true, "rsync", rsyncInPlace},
      {"cp -a, the window last saw the log backed up", true, "cp", cpInPlace, LastLook::theBackedUpLog},
      {"rsync --inplace, the window last saw the log backed up", true, "rsync", rsyncInPlace,
       LastLook::theBackedUpLog},
      {"cp -a, the window last looked before the backed-up commits", true, "cp", cpInPlace,
       LastLook::beforeTheBackedUpCommits},
      {"rsync --inplace, the window last looked before the backed-up commits", true, "rsync", rsyncInPlace,
       LastLook::beforeTheBackedUpCommits},
      {"cp -a, a server last looked before the backed-up commits", false, "cp", cpInPlace,
       LastLook::beforeTheBackedUpCommits},
      {"rsync --inplace, a server last looked before the backed-up commits", false, "rsync", rsyncInPlace,
       LastLook::beforeTheBackedUpCommits},
      {"cp -r (new times), the window last looked before the backed-up commits", true, "cp", cpInPlaceNewTimes,
       LastLook::beforeTheBackedUpCommits},
      {"cp -r (new times), a server last looked before the backed-up commits", false, "cp", cpInPlaceNewTimes,
       LastLook::beforeTheBackedUpCommits},
  };
  for (const Case& road : cases) {
    SCOPED_TRACE(road.name);
    if (!copiedWith(road.program, {"--version"})) GTEST_SKIP() << "no " << road.program << " here";
    fs::remove_all(ideas);
    fs::create_directories(ideas);
    SetUp();
    const std::string project = "ideas/real.qmere";
    const fs::path backup = temporary.path() / "backup";
    fs::remove_all(backup);
    fs::create_directories(backup);

    ServerProcess server(world);
    ASSERT_FALSE(add(server, project, "Base").isError);
    LogKeeper keeper;
    std::optional<ProjectSession> app;
    std::optional<HeldRead> reader(std::in_place, real);
    ASSERT_TRUE(reader->holding());
    const bool lookedBefore = road.lastLook == LastLook::beforeTheBackedUpCommits;
    // Where the holder looked before them, another server writes the commits the backup catches.
    std::optional<ServerProcess> writer;
    if (lookedBefore) {
      // The holder's last look is at the log begun under the browser's read, before those commits.
      ASSERT_FALSE(add(server, project, "Early").isError);
      if (road.applicationHolds) {
        app = applicationSession(real);
        app->setLogKeeper(&keeper);
        ASSERT_EQ(titles(app->graph()).count("Early"), 1u);
      }
      writer.emplace(world);
    }
    ServerProcess& writing = writer ? *writer : server;
    ASSERT_FALSE(add(writing, project, "Logged 1").isError);
    ASSERT_FALSE(add(writing, project, "Logged 2").isError);
    ASSERT_TRUE(fs::file_size(fs::path(real.string() + "-wal")) > 0);
    const bool backedUpLogSeen = road.lastLook == LastLook::theBackedUpLog;
    if (backedUpLogSeen) {
      // The window opens while the browser still reads: it sees the log the backup is about to catch.
      app = applicationSession(real);
      app->setLogKeeper(&keeper);
      ASSERT_EQ(titles(app->graph()).count("Logged 2"), 1u);
    }
    ASSERT_TRUE(copiedWith("cp", {"-a", ideas.string() + "/.", backup.string() + "/"}));
    ASSERT_TRUE(reader->end());
    reader.reset();
    if (backedUpLogSeen) {
      // Another program writes after the backup; the holder does not look again before the restore.
      ServerProcess another(world);
      ASSERT_FALSE(add(another, project, "After the backup").isError);
      EXPECT_EQ(another.finish(), 0);
      EXPECT_EQ(server.finish(), 0);
      app->refreshIfChangedElsewhere();
      ASSERT_EQ(titles(app->graph()).count("After the backup"), 1u);
    } else if (lookedBefore) {
      // Others move the log on past the backup while the holder is idle.
      ASSERT_FALSE(add(*writer, project, "After the backup").isError);
      ASSERT_FALSE(add(*writer, project, "After the backup again").isError);
      EXPECT_EQ(writer->finish(), 0);
      // The holder reads what they wrote (the window's poll, a server's call), writing nothing.
      if (app) {
        EXPECT_EQ(server.finish(), 0);
        app->refreshIfChangedElsewhere();
        ASSERT_EQ(titles(app->graph()).count("After the backup again"), 1u);
      } else {
        const ToolAnswer outline = server.callTool("get_outline", {{"project", project}});
        ASSERT_FALSE(outline.isError) << outline.text;
        ASSERT_NE(outline.text.find("After the backup again"), std::string::npos) << outline.text;
      }
    } else {
      ASSERT_FALSE(add(server, project, "After the backup").isError);
    }

    if (road.applicationHolds && !app) {
      // The server lets go; the window holds the project, idle.
      EXPECT_EQ(server.finish(), 0);
      app = applicationSession(real);
      app->setLogKeeper(&keeper);
      ASSERT_EQ(titles(app->graph()).count("After the backup"), 1u);
    } else if (!road.applicationHolds && !lookedBefore) {
      ASSERT_FALSE(server.callTool("get_outline", {{"project", project}}).isError);
    }

    ASSERT_TRUE(copiedWith(road.program, road.arguments(backup, ideas)));

    std::set<std::string> restored = {"Start", "Base", "Logged 1", "Logged 2"};
    if (lookedBefore) restored.insert("Early");
    if (app) {
      // The window's poll finds the copy and opens the path again, as the window does.
      bool replaced = !app->store().database().isFileAtPath();
      if (!replaced) {
        try {
          app->refreshIfChangedElsewhere();
        } catch (const FileNotAtPathError&) {
          replaced = true;
        }
      }
      if (replaced) {
        app->close();
        app = applicationSession(real);
      }
      EXPECT_EQ(titles(app->graph()), restored);
      performAddNode(*app, "App after");
      app->close();
      app.reset();
    } else {
      ToolAnswer outline = server.callTool("get_outline", {{"project", project}});
      if (outline.isError) outline = server.callTool("get_outline", {{"project", project}});
      ASSERT_FALSE(outline.isError) << outline.text;
      for (const char* title : {"Logged 1", "Logged 2"})
        EXPECT_NE(outline.text.find(title), std::string::npos) << title << " in " << outline.text;
      ASSERT_FALSE(add(server, project, "Server after").isError);
      EXPECT_EQ(server.finish(), 0);
    }

    ServerProcess fresh(world);
    const ToolAnswer outline = fresh.callTool("get_outline", {{"project", project}});
    ASSERT_FALSE(outline.isError) << outline.text;
    EXPECT_EQ(fresh.finish(), 0);
    const FoundOnDisk found = foundOnDisk(real);
    EXPECT_EQ(found.integrity, "ok");
    std::set<std::string> expected = restored;
    expected.insert(road.applicationHolds ? "App after" : "Server after");
    EXPECT_EQ(found.titles, expected);
  }
}

// The file alone copied back in place (the backup's bytes, the content the log at the path was begun
// on) while a server that last looked earlier in that log holds the project, and another server's
// commits grew the log since: the copy wins over the log, however much longer the log is than the
// holder last saw it. Only a log whose times a copy kept came with a copy.
TEST_F(ReachedFilesTest, TheFileAloneCopiedBackBesideItsGrownLogWinsOverTheLog) {
  const std::string project = "ideas/real.qmere";
  const fs::path backup = temporary.path() / "real-backup.qmere";
  ServerProcess holder(world);
  ASSERT_FALSE(add(holder, project, "Base").isError);
  std::optional<HeldRead> reader(std::in_place, real);
  ASSERT_TRUE(reader->holding());
  ASSERT_FALSE(add(holder, project, "Early").isError);
  // The file alone is the content the log was begun on: the browser keeps every commit in the log.
  ASSERT_TRUE(copiedWith("cp", {"-p", real.string(), backup.string()}));
  {
    ServerProcess writer(world);
    ASSERT_FALSE(add(writer, project, "Logged 1").isError);
    ASSERT_FALSE(add(writer, project, "Logged 2").isError);
    EXPECT_EQ(writer.finish(), 0);
  }
  const std::uint64_t inode = inodeOf(real);
  ASSERT_TRUE(copiedWith("cp", {backup.string(), real.string()}));
  ASSERT_EQ(inodeOf(real), inode);
  ASSERT_TRUE(reader->end());
  reader.reset();

  ToolAnswer outline = holder.callTool("get_outline", {{"project", project}});
  if (outline.isError) outline = holder.callTool("get_outline", {{"project", project}});
  ASSERT_FALSE(outline.isError) << outline.text;
  for (const char* title : {"Early", "Logged 1", "Logged 2"})
    EXPECT_EQ(outline.text.find(title), std::string::npos) << title << " in " << outline.text;
  ASSERT_FALSE(add(holder, project, "Holder after").isError);
  EXPECT_EQ(holder.finish(), 0);

  ServerProcess fresh(world);
  ASSERT_FALSE(fresh.callTool("get_outline", {{"project", project}}).isError);
  EXPECT_EQ(fresh.finish(), 0);
  const FoundOnDisk found = foundOnDisk(real);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.titles, (std::set<std::string>{"Start", "Base", "Holder after"}));
}

}  // namespace
}  // namespace quillmere::testing
