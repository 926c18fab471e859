// An assistant's handle whose node went with dropped commits (a database browser kept them in the
// -wal, and git clean -X took it) while another program gave the same handle to a node of its own:
// no edit through it acts on that node, call after call, until the assistant reads the canvas again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "Agent/Server/ToolCalls.hpp"
#include "EditingFixtures.hpp"
#include "Platform/ChildProcess.hpp"
#include "Session/SessionPool.hpp"
#include "Support/FoundOnDisk.hpp"
#include "Support/HeldRead.hpp"

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// Another program adding a node through a session of its own.
bool peerAdds(const fs::path& file, const std::string& title) {
  auto result = ChildProcess::run(QUILLMERE_SESSION_PEER, {"add-node", file.string(), title}, 120s, 5s);
  return result && result->status == 0;
}

bool refused(const Json& result) { return result.contains("isError") && result["isError"] == true; }
std::string textOf(const Json& result) { return result["content"][0]["text"].get<std::string>(); }

/// The server's tools with the sessions it keeps between calls.
class DroppedHandleTest : public EditingTest {
 protected:
  SessionPool pool;

  Json call(const std::string& tool, const Json& arguments) {
    AgentEnvironment environment = EditingTest::environment();
    environment.sessions = &pool;
    return ToolCalls::call(tool, arguments, environment);
  }

  /// The assistant adds "Mine" (n2) while a reader holds the file; git clean -X; another program
  /// adds "Theirs", which gets n2 too; the assistant's next call is told that "Mine" went.
  void dropMineUnderTheirs() {
    seed({editingNode(1, "Start")});
    {
      HeldRead reader(file);
      ASSERT_TRUE(reader.holding());
      const Json added = call("add_nodes", {{"nodes", {{{"title", "Mine"}}}}});
      ASSERT_FALSE(refused(added)) << textOf(added);
      fs::remove(companion(file, "-wal"));
      fs::remove(companion(file, "-shm"));
    }
    ASSERT_TRUE(peerAdds(file, "Theirs"));
    const Json told = call("update_nodes", {{"updates", {{{"node", "n2"}, {"title", "First try"}}}}});
    ASSERT_TRUE(refused(told));
    EXPECT_NE(textOf(told).find("could not be kept"), std::string::npos) << textOf(told);
    EXPECT_NE(textOf(told).find("\u201CMine\u201D"), std::string::npos) << textOf(told);
    ASSERT_EQ(storedNode(2).label, "Theirs");
  }
};

TEST_F(DroppedHandleTest, AHandleWhoseNodeWasDroppedActsOnNoOtherNodeUntilTheCanvasIsReadAgain) {
  struct Case {
    const char* name;
    const char* tool;
    Json arguments;
  };
  const Case cases[] = {
      {"renamed", "update_nodes", {{"updates", {{{"node", "n2"}, {"title", "Renamed"}}}}}},
      {"deleted", "delete", {{"nodes", {"n2"}}}},
      {"connected", "connect", {{"connections", {{{"from", "n2"}, {"to", "n1"}}}}}},
      {"a parent", "add_nodes", {{"parent", "n2"}, {"nodes", {{{"title", "Child"}}}}}},
      {"related", "add_nodes", {{"nodes", {{{"title", "Related"}, {"related", {"n2"}}}}}}},
  };
  for (const Case& road : cases) {
    SCOPED_TRACE(road.name);
    dropMineUnderTheirs();
    if (HasFatalFailure()) return;
    // Twice: a refused call leaves no session behind, and the next one opened afresh still knows.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const Json again = call(road.tool, road.arguments);
      ASSERT_TRUE(refused(again)) << textOf(again);
      EXPECT_NE(textOf(again).find("n2 named \"Mine\", which went with changes that could not be kept; n2 now names "
                                   "\"Theirs\", another node."),
                std::string::npos)
          << textOf(again);
    }
    const SceneGraph untouched = stored();
    EXPECT_EQ(untouched.nodes().size(), 2u);
    EXPECT_TRUE(untouched.edges().empty());
    EXPECT_EQ(storedNode(2).label, "Theirs");

    // Read again, n2 is the node the assistant saw.
    ASSERT_FALSE(refused(call("get_outline", Json::object())));
    const Json read = call(road.tool, road.arguments);
    EXPECT_FALSE(refused(read)) << textOf(read);

    pool.clear();
    ProjectStore::removeFiles(file);
  }
}

// The session hands a remembered handle out itself (opened afresh on a file whose counter never
// saw the dropped node): the result names its new node, and edits through it are its own.
TEST_F(DroppedHandleTest, AHandleTheSessionHandsOutAgainNamesItsNewNode) {
  seed({editingNode(1, "Start")});
  {
    HeldRead reader(file);
    ASSERT_TRUE(reader.holding());
    ASSERT_FALSE(refused(call("add_nodes", {{"nodes", {{{"title", "Mine"}}}}})));
    fs::remove(companion(file, "-wal"));
    fs::remove(companion(file, "-shm"));
  }
  // A database browser's step since takes the undo step the assistant's commit had, and not its
  // handle: that commit is not made again, and the file's counter never saw n2.
  ASSERT_TRUE(HeldRead::run(file, "INSERT INTO transactions (version_id, label, origin, created_at) "
                                  "VALUES (NULL, 'Browser', 'browser', 0)"));
  const Json told = call("update_nodes", {{"updates", {{{"node", "n1"}, {"title", "Start again"}}}}});
  ASSERT_TRUE(refused(told));
  ASSERT_NE(textOf(told).find("\u201CMine\u201D"), std::string::npos) << textOf(told);
  // The session is opened afresh: the file's counter gives n2 again.
  pool.clear();
  const Json added = call("add_nodes", {{"nodes", {{{"title", "Again"}}}}});
  ASSERT_FALSE(refused(added)) << textOf(added);
  ASSERT_EQ(storedNode(2).label, "Again");
  const Json renamed = call("update_nodes", {{"updates", {{{"node", "n2"}, {"title", "Again, renamed"}}}}});
  EXPECT_FALSE(refused(renamed)) << textOf(renamed);
}

}  // namespace
}  // namespace quillmere::testing
