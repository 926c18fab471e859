// A server killed (SIGKILL) while a database browser held a read: the nodes it acknowledged stay in
// the -wal. The other servers holding the project are idle; one of them copies those nodes into the
// file once the browser lets go, so that `git clean -fX` afterwards takes nothing with it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/JSON.hpp"
#include "ServerProcess.hpp"
#include "Session/ProjectSession.hpp"
#include "Session/SessionEdits.hpp"
#include "Support/FoundOnDisk.hpp"
#include "Support/HeldRead.hpp"
#include "Support/TempDirectory.hpp"

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// Waits, up to a bound no machine comes near, for `done`.
template <class Condition>
bool eventually(Condition done) {
  for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

/// The titles the database file holds by itself, as whoever opens it after a clean reads it.
std::set<std::string> titlesInFileAlone(const fs::path& file) {
  Database alone = Database::readOnlyMedium(file);
  const std::vector<std::string> labels = alone.query("SELECT label FROM nodes", [](const Row& row) { return row.text(0); });
  alone.close();
  return {labels.begin(), labels.end()};
}

class KilledServerTest : public ::testing::Test {
 protected:
  TempDirectory temporary;
  ServerWorld world{temporary.path()};
  fs::path plan = world.repository() / "plan.qmere";
  // The idle servers append a byte here after each of their idle rounds.
  fs::path idleMark = temporary.path() / "idle-rounds";

  void SetUp() override {
    ProjectSession session = ProjectSession::create(plan);
    performAddNode(session, "Start");
    session.close();
  }

  std::map<std::string, std::string> environment() const {
    std::map<std::string, std::string> variables = world.environment();
    variables["QUILLMERE_MCP_IDLE_MARK"] = idleMark.string();
    variables["QUILLMERE_MCP_IDLE_AFTER_MS"] = "100";
    return variables;
  }
};

TEST_F(KilledServerTest, IdleServersCopyAKilledServersNodesInOnceTheBrowserLetsGo) {
  ServerProcess first(environment(), world.repository());
  ServerProcess second(environment(), world.repository());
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
    ASSERT_TRUE(idleRoundsPass(idleMark, 6));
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
  ASSERT_TRUE(idleRoundsPass(idleMark, 4));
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
