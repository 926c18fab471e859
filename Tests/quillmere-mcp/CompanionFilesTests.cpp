// The files SQLite keeps beside a project (its -wal and -shm) deleted or replaced while the server
// keeps the project open between calls, as `git clean -X`, `git restore` and sync tools do, and the
// other programs that open the file meanwhile: every program writes through the -wal and -shm at
// the path, so that every acknowledged change is in the file and the file stays sound. And the
// frames a reader keeps in the log: they leave it without waiting for another call, and a file
// renamed over the project is read as it was written.
#include <gtest/gtest.h>

#include <signal.h>

#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "DroppedRename.hpp"
#include "Platform/Files.hpp"
#include "Platform/JSON.hpp"
#include "ServerProcess.hpp"
#include "Session/ProjectSession.hpp"
#include "Session/SessionEdits.hpp"
#include "Store/ProjectStore.hpp"
#include "Store/CommentStore.hpp"
#include "Support/Eventually.hpp"
#include "Support/FoundOnDisk.hpp"
#include "Support/HeldRead.hpp"
#include "Support/TempDirectory.hpp"

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// Adds a node with the title to "plan" through the server.
ToolAnswer add(ServerProcess& server, const std::string& title) {
  return server.callTool("add_nodes", {{"project", "plan"}, {"nodes", {{{"title", title}}}}});
}

/// SIGTERM, as a service manager or a closing assistant application ends it; the exit status.
int terminate(ServerProcess& server) {
  ::kill(server.pid(), SIGTERM);
  return server.waitForExit();
}

enum class Holder { server, thisProcess };

struct CompanionChange {
  const char* name;
  /// Deletes or replaces files beside `file`; `copies` holds copies taken earlier.
  void (*apply)(const fs::path& file, const fs::path& copies);
};

void copyCompanions(const fs::path& file, const fs::path& copies) {
  for (const char* suffix : {"-wal", "-shm"}) fs::copy_file(companion(file, suffix), companion(copies / "copy", suffix));
}

void renameCopyOver(const fs::path& file, const fs::path& copies, const char* suffix) {
  const fs::path staged = companion(copies / "staged", suffix);
  fs::copy_file(companion(copies / "copy", suffix), staged);
  fs::rename(staged, companion(file, suffix));
}

const CompanionChange changes[] = {
    {"shm deleted", [](const fs::path& file, const fs::path&) { fs::remove(companion(file, "-shm")); }},
    {"wal and shm deleted (git clean -X)",
     [](const fs::path& file, const fs::path&) {
       fs::remove(companion(file, "-wal"));
       fs::remove(companion(file, "-shm"));
     }},
    {"shm replaced by a copy (git restore)",
     [](const fs::path& file, const fs::path& copies) { renameCopyOver(file, copies, "-shm"); }},
    {"wal and shm replaced by copies",
     [](const fs::path& file, const fs::path& copies) {
       renameCopyOver(file, copies, "-wal");
       renameCopyOver(file, copies, "-shm");
     }},
};

class CompanionFilesTest : public ::testing::Test {
 protected:
  TempDirectory temporary;
  ServerWorld world{temporary.path()};
  fs::path plan = world.repository() / "plan.qmere";
  fs::path copies = temporary.path() / "copies";

  void SetUp() override {
    fs::create_directories(copies);
    ProjectSession session = ProjectSession::create(plan);
    performAddNode(session, "Start");
    session.close();
  }

  /// The session the application keeps: every write asks for the file and its companions at the path.
  ProjectSession applicationSession() {
    ProjectSession session = ProjectSession::open(plan);
    session.store().database().requireFileAtPathForWrites();
    return session;
  }

  /// The server's "Mine" goes with the log a reader kept there (git clean -X took it); another
  /// assistant adds "Theirs" through the files made since, before the server looks again, even by
  /// itself while idle.
  void dropMineUnderTheirs(ServerProcess& server) {
    std::optional<StoppedServer> stopped;
    {
      HeldRead reader(plan);
      ASSERT_TRUE(reader.holding());
      ASSERT_FALSE(add(server, "Mine").isError);
      stopped.emplace(server);
      fs::remove(companion(plan, "-wal"));
      fs::remove(companion(plan, "-shm"));
    }
    ServerProcess other(world);
    ASSERT_FALSE(add(other, "Theirs").isError);
    EXPECT_EQ(other.finish(), 0);
  }
};

// Two programs write in turn after the files beside the project went: one that held the project
// before (the server between calls, or this process as the application) and one that opened it
// afterwards (a new server for the application, this process for the server).
TEST_F(CompanionFilesTest, EveryAcknowledgedChangeIsKeptWhenTheFilesBesideTheProjectGoWhileItIsHeld) {
  for (const CompanionChange& change : changes) {
    for (const Holder holder : {Holder::server, Holder::thisProcess}) {
      SCOPED_TRACE(std::string(change.name) + (holder == Holder::server ? ", held by the server" : ", held here"));
      fs::remove_all(copies);
      fs::create_directories(copies);
      SetUp();
      copyCompanions(plan, copies);

      std::set<std::string> acknowledged = {"Start"};
      std::optional<ServerProcess> server;
      std::optional<ProjectSession> app;
      if (holder == Holder::server) {
        server.emplace(world);
        ASSERT_FALSE(add(*server, "Server first").isError);
        acknowledged.insert("Server first");
      } else {
        app.emplace(applicationSession());
        performAddNode(*app, "App first");
        acknowledged.insert("App first");
      }

      change.apply(plan, copies);

      if (holder == Holder::server) {
        app.emplace(applicationSession());
      } else {
        server.emplace(world);
      }
      for (int round = 1; round <= 3; ++round) {
        const std::string fromServer = "Server " + std::to_string(round);
        const ToolAnswer added = add(*server, fromServer);
        if (!added.isError) acknowledged.insert(fromServer);
        EXPECT_FALSE(added.isError) << added.text;
        app->refreshIfChangedElsewhere();
        const std::string fromApp = "App " + std::to_string(round);
        performAddNode(*app, fromApp);
        acknowledged.insert(fromApp);
        EXPECT_EQ(titles(app->graph()).count(fromServer), 1u) << "the application sees " << fromServer;
      }
      app->close();
      EXPECT_EQ(server->finish(), 0);

      const FoundOnDisk found = foundOnDisk(plan);
      EXPECT_EQ(found.integrity, "ok");
      EXPECT_EQ(found.titles, acknowledged);
      fs::remove(plan);
      for (const char* suffix : {"-wal", "-shm"}) fs::remove(companion(plan, suffix));
    }
  }
}

// Another program reads the file while the server adds a node: the frames stay in the log past the
// call, and leave it once the reader is done, without another call. A copy of the file from before
// renamed over it then is exactly what it was.
TEST_F(CompanionFilesTest, FramesAReaderKeptLeaveTheLogWithoutAnotherCall) {
  ServerProcess server(world);
  ASSERT_FALSE(add(server, "Before the read").isError);
  const std::string older = fileBytes(plan);
  const FoundOnDisk olderFound = foundOnDisk(plan);

  HeldRead reader(plan);
  ASSERT_TRUE(reader.holding());
  const ToolAnswer added = add(server, "During the read");
  ASSERT_FALSE(added.isError) << added.text;
  EXPECT_GT(fs::file_size(companion(plan, "-wal")), 0u) << "the reader keeps the frames in the log";
  ASSERT_TRUE(reader.end());

  EXPECT_TRUE(eventually([&] { return fs::file_size(companion(plan, "-wal")) == 0; }))
      << "the server empties the log once the reader is done, before any other call";
  EXPECT_EQ(foundOnDisk(plan).titles.count("During the read"), 1u);

  renameOver(plan, older);
  EXPECT_EQ(foundOnDisk(plan), olderFound) << "the replacing file is read as it was written";
  const ToolAnswer scene = server.callTool("get_scene", {{"project", "plan"}});
  ASSERT_FALSE(scene.isError) << scene.text;
  EXPECT_EQ(scene.text.find("During the read"), std::string::npos);
  EXPECT_FALSE(add(server, "After the swap").isError);
  EXPECT_EQ(server.finish(), 0);

  const FoundOnDisk found = foundOnDisk(plan);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.titles, (std::set<std::string>{"Start", "Before the read", "After the swap"}));
}

// The file is replaced while the reader still holds the old one's log and the server still keeps the
// old file: whoever opens the path reads the new file whole, not through the old file's index (which
// knows the old file's size) and log.
TEST_F(CompanionFilesTest, AFileRenamedOverWhileOthersHoldTheOldOneIsReadAsItWasWritten) {
  struct Incoming {
    const char* name;
    int nodes;  // more than the old file: larger; none: a copy of the old file from before
  };
  for (const Incoming incoming : {Incoming{"a larger project", 400}, Incoming{"an older copy", 0}}) {
    SCOPED_TRACE(incoming.name);
    fs::remove(plan);
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(companion(plan, suffix));
    SetUp();
    std::string bytes = fileBytes(plan);
    if (incoming.nodes > 0) {
      const fs::path other = temporary.path() / "other.qmere";
      fs::remove(other);
      ProjectSession session = ProjectSession::create(other);
      session.perform([&](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
        Transaction many{"Add", ChangeOrigin::user, {}};
        for (int i = 0; i < incoming.nodes; ++i)
          many.operations.push_back(GraphOperation::insertNode(freshNode(allocate(), "Other " + std::to_string(i))));
        return many;
      });
      session.close();
      bytes = fileBytes(other);
    }
    const fs::path staged = temporary.path() / "staged.qmere";
    {
      std::ofstream out(staged, std::ios::binary);
      out << bytes;
    }
    const FoundOnDisk expected = foundOnDisk(staged);

    ServerProcess server(world);
    ASSERT_FALSE(add(server, "Old file's node").isError);
    HeldRead reader(plan);
    ASSERT_TRUE(reader.holding());
    ASSERT_FALSE(add(server, "Kept by the reader").isError);

    renameOver(plan, bytes);
    EXPECT_EQ(foundOnDisk(plan), expected);
    const ToolAnswer scene = server.callTool("get_outline", {{"project", "plan"}});
    ASSERT_FALSE(scene.isError) << scene.text;
    EXPECT_EQ(scene.text.find("Kept by the reader"), std::string::npos);
    EXPECT_FALSE(add(server, "New file's node").isError);
    ASSERT_TRUE(reader.end());
    EXPECT_EQ(server.finish(), 0);

    FoundOnDisk found = foundOnDisk(plan);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_EQ(found.titles.count("New file's node"), 1u);
    found.titles.erase("New file's node");
    EXPECT_EQ(found.titles, expected.titles);
  }
}

// A reader keeps an acknowledged call's commit in the log, and `git clean -X` deletes it: the server
// ending (its input closed, or SIGTERM) makes the commit again in the file at the path.
TEST_F(CompanionFilesTest, AnAcknowledgedCallAReaderKeptIsInTheFileAfterACleanWhenTheServerEnds) {
  for (const bool signalled : {false, true}) {
    SCOPED_TRACE(signalled ? "SIGTERM" : "input closed");
    const std::string title = signalled ? "Before SIGTERM" : "Before the input closed";
    {
      HeldRead reader(plan);
      ASSERT_TRUE(reader.holding());
      ServerProcess server(world);
      const ToolAnswer added = add(server, title);
      ASSERT_FALSE(added.isError) << added.text;
      fs::remove(companion(plan, "-wal"));
      fs::remove(companion(plan, "-shm"));
      EXPECT_EQ(signalled ? terminate(server) : server.finish(), 0);
    }
    const FoundOnDisk found = foundOnDisk(plan);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_TRUE(found.titles.count(title)) << found;
  }
}

// A database browser renames the node an assistant renamed, once git clean -X took the log that
// held the assistant's rename (a reader kept it there): the browser's title stands, and the
// assistant's next call says that its change could not be kept, once, naming the title it had set.
TEST_F(CompanionFilesTest, ADatabaseBrowsersRenameAfterACleanStandsOverTheAssistantsOlderOne) {
  ServerProcess server(world);
  {
    // The browser renames before the server looks again, even by itself while idle.
    std::optional<StoppedServer> stopped;
    {
      HeldRead reader(plan);
      ASSERT_TRUE(reader.holding());
      const ToolAnswer renamed = server.callTool(
          "update_nodes", {{"project", "plan"}, {"updates", {{{"node", "n1"}, {"title", "Assistant"}}}}});
      ASSERT_FALSE(renamed.isError) << renamed.text;
      stopped.emplace(server);
      fs::remove(companion(plan, "-wal"));
      fs::remove(companion(plan, "-shm"));
    }
    ASSERT_TRUE(HeldRead::run(plan, "UPDATE nodes SET label = 'Browser' WHERE label = 'Start'"));
  }

  const std::string told = expectTheDroppedRenameToldOnce(server, world, plan, "get_outline");
  EXPECT_NE(told.find("files beside"), std::string::npos) << told;
}

// A call whose own work never reads the file (open_canvas) meets the drop of the server's earlier
// commits in a step that only adds to its answer: the note on the person's waiting comments, read
// through the kept session. The drop is the call's answer, once, never a success, and names the
// title of the node that went.
TEST_F(CompanionFilesTest, ADropMetInAStepThatOnlyAddsToTheAnswerIsTheCallsAnswer) {
  // The application has run here: every answer counts the comments waiting for the assistant.
  CommentStore::open(world.data() / "Quillmere").close();
  ServerProcess server(world);
  ASSERT_NO_FATAL_FAILURE(dropMineUnderTheirs(server));

  const ToolAnswer opened = server.callTool("open_canvas", {{"project", "plan"}});
  EXPECT_TRUE(opened.isError) << opened.text;
  EXPECT_NE(opened.text.find("could not be kept"), std::string::npos) << opened.text;
  EXPECT_NE(opened.text.find("\u201CMine\u201D"), std::string::npos) << opened.text;
  const ToolAnswer again = server.callTool("open_canvas", {{"project", "plan"}});
  EXPECT_FALSE(again.isError) << again.text;
  EXPECT_EQ(server.finish(), 0);

  const FoundOnDisk found = foundOnDisk(plan);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.titles, (std::set<std::string>{"Start", "Theirs"}));
}

// The assistant's node went with the log (a reader kept it there, git clean -X took it) while
// another assistant's node was given its handle. After the drop is told, the assistant's next calls
// through that handle are refused, naming both nodes, and never touch the other assistant's node;
// once it reads the canvas again, the handle names what it read.
TEST_F(CompanionFilesTest, AHandleWhoseNodeWentNeverActsOnTheNodeAnotherAssistantGaveIt) {
  ServerProcess server(world);
  ASSERT_NO_FATAL_FAILURE(dropMineUnderTheirs(server));
  auto rename = [&] {
    return server.callTool("update_nodes",
                           {{"project", "plan"}, {"updates", {{{"node", "n2"}, {"title", "Renamed"}}}}});
  };

  const ToolAnswer told = rename();
  EXPECT_TRUE(told.isError) << told.text;
  EXPECT_NE(told.text.find("\u201CMine\u201D"), std::string::npos) << told.text;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const ToolAnswer again = rename();
    EXPECT_TRUE(again.isError) << again.text;
    EXPECT_NE(again.text.find("n2 named \"Mine\""), std::string::npos) << again.text;
    EXPECT_NE(again.text.find("n2 now names \"Theirs\""), std::string::npos) << again.text;
  }
  EXPECT_EQ(foundOnDisk(plan).titles, (std::set<std::string>{"Start", "Theirs"}));

  ASSERT_FALSE(server.callTool("get_outline", {{"project", "plan"}}).isError);
  const ToolAnswer read = rename();
  EXPECT_FALSE(read.isError) << read.text;
  EXPECT_EQ(server.finish(), 0);

  const FoundOnDisk found = foundOnDisk(plan);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.titles, (std::set<std::string>{"Start", "Renamed"}));
}

// Two assistants add a node each into one log a database browser keeps, and git clean -X takes it.
// Nobody changed their rows since, so both nodes are made again, whoever looks first, each under the
// handle its add answered: a rename through that handle changes that assistant's own node, never
// the other's, and is not refused.
TEST_F(CompanionFilesTest, AHandleWhoseNodeWasMadeAgainAfterACleanStillNamesItWhoeverLooksFirst) {
  // The handle the add's answer gave its node.
  const auto handleOf = [](const ToolAnswer& added) {
    const std::string key = "\"handle\":\"";
    const std::size_t at = added.text.find(key);
    if (at == std::string::npos) return std::string();
    const std::size_t from = at + key.size();
    return added.text.substr(from, added.text.find('"', from) - from);
  };
  const auto rename = [](ServerProcess& server, const std::string& handle, const std::string& title) {
    return server.callTool("update_nodes",
                           {{"project", "plan"}, {"updates", {{{"node", handle}, {"title", title}}}}});
  };
  for (const bool firstLooksFirst : {true, false}) {
    SCOPED_TRACE(firstLooksFirst ? "the first to add looks first" : "the second to add looks first");
    if (!firstLooksFirst) {
      ProjectStore::removeFiles(plan);
      SetUp();
    }
    ServerProcess first(world);
    ServerProcess second(world);
    {
      HeldRead reader(plan);
      ASSERT_TRUE(reader.holding());
      const ToolAnswer mine = add(first, "Mine");
      const ToolAnswer theirs = add(second, "Theirs");
      ASSERT_FALSE(mine.isError) << mine.text;
      ASSERT_FALSE(theirs.isError) << theirs.text;
      const std::string mineHandle = handleOf(mine);
      const std::string theirsHandle = handleOf(theirs);
      ASSERT_FALSE(mineHandle.empty()) << mine.text;
      ASSERT_NE(mineHandle, theirsHandle);
      fs::remove(companion(plan, "-wal"));
      fs::remove(companion(plan, "-shm"));

      std::vector<std::pair<ServerProcess*, std::pair<std::string, std::string>>> renames{
          {&first, {mineHandle, "Mine renamed"}}, {&second, {theirsHandle, "Theirs renamed"}}};
      if (!firstLooksFirst) std::swap(renames.front(), renames.back());
      for (auto& [server, change] : renames) {
        const ToolAnswer renamed = rename(*server, change.first, change.second);
        EXPECT_FALSE(renamed.isError) << renamed.text;
      }
      EXPECT_EQ(foundOnDisk(plan).titles, (std::set<std::string>{"Start", "Mine renamed", "Theirs renamed"}));
    }
    EXPECT_EQ(first.finish(), 0);
    EXPECT_EQ(second.finish(), 0);

    const FoundOnDisk found = foundOnDisk(plan);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_EQ(found.titles, (std::set<std::string>{"Start", "Mine renamed", "Theirs renamed"}));
  }
}

}  // namespace
}  // namespace quillmere::testing
