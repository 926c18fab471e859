// A project renamed or moved in the repository (`git mv`, a renamed folder) while the server keeps
// its session between calls and the application holds it: the assistant's next call on the new name
// writes the file, the old name answers as a missing file does, and the application's session,
// following the file as the window does, writes on beside it. Nothing is left under the old name.
#include <gtest/gtest.h>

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

struct Move {
  const char* name;
  const char* from;  // the project's name below the repository, and where it goes
  const char* to;
  bool folder;  // its folder is renamed, else the file
};

const Move moves[] = {
    {"the file renamed in its folder (git mv)", "ideas/plan", "ideas/roadmap", false},
    {"the file moved to another folder", "ideas/plan", "archive/plan", false},
    {"its folder renamed", "ideas/plan", "concepts/plan", true},
};

class RenamedProjectTest : public ::testing::Test {
 protected:
  TempDirectory temporary;
  ServerWorld world{temporary.path()};

  fs::path file(const std::string& name) const { return world.repository() / (name + ".qmere"); }

  /// The project as an assistant names it: its path in the repository.
  static std::string named(const std::string& name) { return name + ".qmere"; }
  static ToolAnswer add(ServerProcess& server, const std::string& name, const std::string& title) {
    return server.callTool("add_nodes", {{"project", named(name)}, {"nodes", {{{"title", title}}}}});
  }
};

TEST_F(RenamedProjectTest, TheNextCallOnTheNewNameWritesTheFileAndTheOldNameIsMissing) {
  for (const Move& move : moves) {
    for (const bool reader : {false, true}) {
      SCOPED_TRACE(std::string(move.name) + (reader ? ", a reader holding the old log" : ""));
      fs::remove_all(world.repository());
      fs::create_directories(file(move.from).parent_path());
      {
        ProjectSession session = ProjectSession::create(file(move.from));
        performAddNode(session, "Start");
        session.close();
      }
      std::set<std::string> acknowledged = {"Start"};
      ServerProcess server(world);
      const ToolAnswer first = add(server, move.from, "Agent before");
      ASSERT_FALSE(first.isError) << first.text;
      acknowledged.insert("Agent before");
      // The application's session, as the window keeps it.
      ProjectSession app = ProjectSession::open(file(move.from));
      app.store().database().requireFileAtPathForWrites();
      performAddNode(app, "Mine before");
      acknowledged.insert("Mine before");
      std::optional<HeldRead> browser;
      if (reader) {
        browser.emplace(file(move.from));
        ASSERT_TRUE(browser->holding());
      }

      const fs::path to = file(move.to);
      if (move.folder) {
        fs::rename(file(move.from).parent_path(), to.parent_path());
      } else {
        fs::create_directories(to.parent_path());
        fs::rename(file(move.from), to);
      }

      const ToolAnswer renamed = add(server, move.to, "Agent after");
      EXPECT_FALSE(renamed.isError) << renamed.text;
      acknowledged.insert("Agent after");
      const ToolAnswer old = server.callTool("get_scene", {{"project", named(move.from)}});
      EXPECT_TRUE(old.isError);
      {
        ServerProcess fresh(world);
        EXPECT_EQ(old.text, fresh.callTool("get_scene", {{"project", named(move.from)}}).text);
        EXPECT_EQ(fresh.finish(), 0);
      }

      // The window follows the file (inside the repository) and writes on; both see each other.
      ASSERT_TRUE(app.store().database().followFileTo(to));
      EXPECT_TRUE(app.refreshIfChangedElsewhere());
      EXPECT_EQ(titles(app.graph()), acknowledged);
      performAddNode(app, "Mine after");
      acknowledged.insert("Mine after");
      const ToolAnswer scene = server.callTool("get_scene", {{"project", named(move.to)}});
      ASSERT_FALSE(scene.isError) << scene.text;
      EXPECT_NE(scene.text.find("Mine after"), std::string::npos);

      if (browser) ASSERT_TRUE(browser->end());
      app.close();
      EXPECT_EQ(server.finish(), 0);
      const FoundOnDisk found = foundOnDisk(to);
      EXPECT_EQ(found.integrity, "ok");
      EXPECT_EQ(found.titles, acknowledged);
      for (const char* suffix : {"-wal", "-shm"}) {
        std::error_code error;
        EXPECT_FALSE(fs::exists(companion(file(move.from), suffix), error)) << suffix << " left under the old name";
      }
    }
  }
}

}  // namespace
}  // namespace quillmere::testing
