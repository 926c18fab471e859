// The server between calls, while the assistant sends nothing: a node it added, whose commit a
// database browser's read kept in the log, comes back into the file by itself after `git clean -X`
// took that log, unless another program changed what it touched (then the assistant's next call is
// told); nodes a killed server left in the log reach the file through the idle servers; and a server
// with nothing to catch up writes nothing while it waits.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "DroppedRename.hpp"
#include "Platform/Files.hpp"
#include "Platform/JSON.hpp"
#include "ServerProcess.hpp"
#include "Session/ProjectSession.hpp"
#include "Session/SessionEdits.hpp"
#include "Store/CommentStore.hpp"
#include "Support/Eventually.hpp"
#include "Support/FoundOnDisk.hpp"
#include "Support/HeldRead.hpp"
#include "Support/TempDirectory.hpp"

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// The file's modification time in nanoseconds, 0 when it is missing.
std::int64_t modified(const fs::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return 0;
  return std::int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
}

class IdleServerTest : public ::testing::Test {
 protected:
  TempDirectory temporary;
  ServerWorld world{temporary.path()};
  fs::path plan = world.repository() / "plan.qmere";
  // The server appends a byte here after each of its idle rounds.
  fs::path idleMark = temporary.path() / "idle-rounds";

  void SetUp() override {
    ProjectSession session = ProjectSession::create(plan);
    performAddNode(session, "Start");
    session.close();
  }

  /// `idleAfter`: how long the server waits for a call before its idle rounds, where not its own.
  std::map<std::string, std::string> environment(std::optional<std::chrono::milliseconds> idleAfter = {}) const {
    std::map<std::string, std::string> variables = world.environment();
    variables["QUILLMERE_MCP_IDLE_MARK"] = idleMark.string();
    if (idleAfter) variables["QUILLMERE_MCP_IDLE_AFTER_MS"] = std::to_string(idleAfter->count());
    return variables;
  }

  /// Waits until the server went through `rounds` more idle rounds than it had now.
  bool idleRoundsPass(std::uintmax_t rounds) { return quillmere::testing::idleRoundsPass(idleMark, rounds); }

  /// The server renames the node "Assistant" while a database browser's read keeps the commit in
  /// the log; stopped, it cannot look while git clean -X takes that log, the read ends and the
  /// browser renames the node "Browser".
  void renameThenCleanAndBrowserRenames(ServerProcess& server) {
    HeldRead reader(plan);
    ASSERT_TRUE(reader.holding());
    const ToolAnswer renamed = server.callTool(
        "update_nodes", {{"project", "plan"}, {"updates", {{{"node", "n1"}, {"title", "Assistant"}}}}});
    ASSERT_FALSE(renamed.isError) << renamed.text;
    StoppedServer stopped(server);
    fs::remove(companion(plan, "-wal"));
    fs::remove(companion(plan, "-shm"));
    ASSERT_TRUE(reader.end());
    ASSERT_TRUE(HeldRead::run(plan, "UPDATE nodes SET label = 'Browser' WHERE label = 'Start'"));
  }

  /// The window showing the project: it follows the files at the path as it polls.
  ProjectSession windowSession() {
    ProjectSession session = ProjectSession::open(plan);
    session.store().database().requireFileAtPathForWrites();
    return session;
  }
};

/// The titles the window shows after a poll (a refused poll shows what it showed).
std::set<std::string> polled(ProjectSession& window) {
  try {
    window.refreshIfChangedElsewhere();
  } catch (const std::exception&) {
  }
  return titles(window.graph());
}

// The window drew the assistant's node; the browser's read kept its commit in the log that git clean
// then deleted. Once the browser is done the window reads the file, and the node is back without
// the assistant calling again, whether or not the server was idle before the reader ended.
TEST_F(IdleServerTest, ANodeOnlyADeletedLogHeldComesBackWithoutAnotherCall) {
  for (const bool idleDuringRead : {false, true}) {
    SCOPED_TRACE(idleDuringRead ? "idle rounds while the reader holds the deleted log" : "reader ends first");
    const std::string title = idleDuringRead ? "Assistant during the read" : "Assistant";
    ServerProcess server(environment(), world.repository());
    ProjectSession window = windowSession();
    {
      HeldRead reader(plan);
      ASSERT_TRUE(reader.holding());
      const ToolAnswer added =
          server.callTool("add_nodes", {{"project", "plan"}, {"nodes", {{{"title", title}}}}});
      ASSERT_FALSE(added.isError) << added.text;
      ASSERT_EQ(polled(window).count(title), 1u) << "the window draws it";
      // Without idle rounds until the reader is done, the window looks first.
      std::optional<StoppedServer> stopped;
      if (!idleDuringRead) stopped.emplace(server);
      fs::remove(companion(plan, "-wal"));
      fs::remove(companion(plan, "-shm"));
      if (idleDuringRead) {
        ASSERT_TRUE(idleRoundsPass(2));
      } else {
        ASSERT_TRUE(reader.end());
        EXPECT_EQ(polled(window).count(title), 0u) << "gone from the file with the log";
      }
    }

    EXPECT_TRUE(eventually([&] { return polled(window).count(title) == 1; }))
        << "the node is back on the canvas with no call from the assistant";
    const FoundOnDisk found = foundOnDisk(plan);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_EQ(found.titles.count(title), 1u) << found;

    window.close();
    EXPECT_EQ(server.finish(), 0);
    const FoundOnDisk after = foundOnDisk(plan);
    EXPECT_EQ(after.integrity, "ok");
    EXPECT_EQ(after.titles.count(title), 1u) << "made again once, not twice: " << after;
  }
}

// A database browser renamed the node the assistant had renamed, after the clean and before the
// server looked: the server, idle, drops its own rename, never writing over the browser's, and
// records the drop for the window at once (the window takes the node's title away as it polls: the
// person is told then, and only then); the assistant's next call says so once, naming the title
// that went. Also when
// that call meets the session only in a step that adds to its answer (open_canvas reads the
// person's waiting comments through it).
TEST_F(IdleServerTest, AnIdleServerDropsWhatAnotherProgramChangedSinceAndTheNextCallIsTold) {
  // The application has run here: every answer counts the comments waiting for the assistant.
  CommentStore::open(world.data() / "Quillmere").close();
  for (const char* tool : {"get_outline", "open_canvas"}) {
    SCOPED_TRACE(tool);
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(companion(plan, suffix));
    SetUp();
    ServerProcess server(environment(), world.repository());
    ASSERT_NO_FATAL_FAILURE(renameThenCleanAndBrowserRenames(server));
    // The server decides while idle, then keeps its decision for the next call.
    ASSERT_TRUE(idleRoundsPass(3));
    EXPECT_EQ(foundOnDisk(plan).titles, (std::set<std::string>{"Browser"}));
    const std::optional<AgentActivity> announced = ProjectDirectory::activity(PreferencesFile(world.preferences()));
    ASSERT_TRUE(announced.has_value()) << "the window is told before the assistant calls again";
    EXPECT_EQ(resolvedPath(announced->file), resolvedPath(plan));
    EXPECT_EQ(announced->dropped, std::optional(std::vector<std::string>{"Assistant"}));

    expectTheDroppedRenameToldOnce(server, world, plan, tool, announced->at.sinceReferenceDate);
  }
}

// A drop decided while idle whose session closes before any call (the input ends) is said on
// standard error as any drop at closing is; nothing of the dropped rename reaches the file.
// (Standard error is the test's own here: only the file is checked.)
TEST_F(IdleServerTest, ADropDecidedWhileIdleNeverReachesTheFileWhenTheServerEnds) {
  ServerProcess server(environment(), world.repository());
  ASSERT_NO_FATAL_FAILURE(renameThenCleanAndBrowserRenames(server));
  ASSERT_TRUE(idleRoundsPass(3));
  EXPECT_EQ(server.finish(), 0);
  const FoundOnDisk found = foundOnDisk(plan);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.titles, (std::set<std::string>{"Browser"}));
}

// Idle rounds with nothing of the server's away, with and without a reader keeping its commit in
// the log at the path: the file and its log are not written.
TEST_F(IdleServerTest, AnIdleServerWithNothingAwayWritesNothing) {
  for (const bool readerHolds : {false, true}) {
    SCOPED_TRACE(readerHolds ? "a reader keeps the commit in the log" : "nothing in the log");
    ServerProcess server(environment(), world.repository());
    std::optional<HeldRead> reader;
    if (readerHolds) {
      reader.emplace(plan);
      ASSERT_TRUE(reader->holding());
    }
    ASSERT_FALSE(server.callTool("add_nodes", {{"project", "plan"}, {"nodes", {{{"title", "Kept"}}}}}).isError);
    // The call is over once its log reset was tried: the next round starts from what it left.
    ASSERT_TRUE(idleRoundsPass(1));
    const std::string bytes = fileBytes(plan);
    const std::int64_t fileTime = modified(plan);
    const std::string log = fileBytes(companion(plan, "-wal"));
    const std::int64_t logTime = modified(companion(plan, "-wal"));

    ASSERT_TRUE(idleRoundsPass(3));
    EXPECT_EQ(fileBytes(plan), bytes);
    EXPECT_EQ(modified(plan), fileTime);
    EXPECT_EQ(fileBytes(companion(plan, "-wal")), log);
    EXPECT_EQ(modified(companion(plan, "-wal")), logTime);
    if (reader) {
      EXPECT_TRUE(reader->end());
    }
    EXPECT_EQ(server.finish(), 0);
    EXPECT_EQ(foundOnDisk(plan).titles.count("Kept"), 1u);
  }
}

// A server killed (SIGKILL) while a database browser held a read: the nodes it acknowledged stay in
// the -wal. The other servers holding the project are idle; one of them copies those nodes into the
// file once the browser lets go, so that `git clean -fX` afterwards takes nothing with it.
TEST_F(IdleServerTest, IdleServersCopyAKilledServersNodesInOnceTheBrowserLetsGo) {
  ServerProcess first(environment(100ms), world.repository());
  ServerProcess second(environment(100ms), world.repository());
  for (ServerProcess* idle : {&first, &second})
    ASSERT_FALSE(idle->callTool("get_outline", {{"project", "plan"}}).isError);

  const std::vector<std::string> killed = {"Killed-1", "Killed-2"};
  {
    HeldRead browser(plan);
    ASSERT_TRUE(browser.holding());
    ServerProcess writer(world);
    for (const std::string& title : killed) {
      const ToolAnswer added = writer.callTool("add_nodes", {{"project", "plan"}, {"nodes", {{{"title", title}}}}});
      ASSERT_FALSE(added.isError) << added.text;
    }
    ::kill(writer.pid(), SIGKILL);
    ASSERT_EQ(writer.waitForExit(), -1);
    ASSERT_GT(fs::file_size(companion(plan, "-wal")), 0u);
    // Copied now, the log would be cut short at the browser's snapshot.
    ASSERT_TRUE(idleRoundsPass(6));
    for (const std::string& title : killed) EXPECT_FALSE(titlesInFileAlone(plan).contains(title)) << title;
    ASSERT_TRUE(browser.end());
  }
  EXPECT_TRUE(eventually([&] {
    const std::set<std::string> alone = titlesInFileAlone(plan);
    return alone.contains(killed[0]) && alone.contains(killed[1]);
  })) << "the killed server's nodes are still only in the log";

  // git clean -fX.
  fs::remove(companion(plan, "-wal"));
  fs::remove(companion(plan, "-shm"));
  ASSERT_TRUE(idleRoundsPass(4));
  const ToolAnswer outline = first.callTool("get_outline", {{"project", "plan"}});
  ASSERT_FALSE(outline.isError) << outline.text;
  for (const std::string& title : killed) EXPECT_NE(outline.text.find(title), std::string::npos) << title;
  EXPECT_EQ(first.finish(), 0);
  EXPECT_EQ(second.finish(), 0);
  const FoundOnDisk found = foundOnDisk(plan);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.titles, (std::set<std::string>{"Start", killed[0], killed[1]}));
}

}  // namespace
}  // namespace quillmere::testing
