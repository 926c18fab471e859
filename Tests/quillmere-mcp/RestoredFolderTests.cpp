// A folder's backup written back in place (`cp -a backup/. ideas/`, `rsync -aI --inplace`: the same
// files on the disk, the backup's bytes and times in them, the -wal and -shm with the project) while
// a database browser's read kept the latest commits of the window and of a server in the log. The
// backup's index shows its own log, emptied long ago: read as a checkpoint, it would let both
// programs take their commits for copied into the file, and they would be gone without a word.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/ChildProcess.hpp"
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

constexpr const char* copyWords =
    "Another copy of \u201Creal.qmere\u201D was written over it on the disk, so the latest changes could not be kept.";

/// Runs a copying program; true when it exited cleanly.
bool copiedWith(const std::string& program, const std::vector<std::string>& arguments) {
  const fs::path found = fs::path("/usr/bin") / program;
  if (!fs::exists(found)) return false;
  const auto ran = ChildProcess::run(found.string(), arguments, std::chrono::seconds(120), std::chrono::seconds(5));
  return ran && ran->status == 0;
}

ToolAnswer add(ServerProcess& server, const std::string& project, const std::string& title) {
  return server.callTool("add_nodes", {{"project", project}, {"nodes", {{{"title", title}}}}});
}

struct Road {
  const char* name;
  const char* program;
  bool rsync;
  bool windowLooksFirst;
  // The window's log keeper comes back to the log the browser kept it from before the window looks.
  bool keeperComesFirst = false;
};

const Road roads[] = {
    {"cp -a, the window looks first", "cp", false, true},
    {"cp -a, the server looks first", "cp", false, false},
    {"rsync --inplace, the window looks first", "rsync", true, true},
    {"rsync --inplace, the server looks first", "rsync", true, false},
    {"cp -a, the window's log keeper comes first", "cp", false, true, true},
};

/// Whether the keeper has nothing left to try, within a generous bound.
bool settles(const LogKeeper& keeper) {
  for (int waited = 0; waited < 3000 && !keeper.idle(); ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return keeper.idle();
}

// Whoever looks first finds the copy; each program is told, in words that name the copy, the title
// of its own change that went with the log, and then reads and writes what the backup holds.
TEST(RestoredFolder, ChangesOnlyTheLogHeldWhenTheBackupIsWrittenBackAreToldToTheirOwners) {
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    if (!fs::exists(fs::path("/usr/bin") / road.program)) GTEST_SKIP() << "no " << road.program << " here";
    TempDirectory temporary;
    ServerWorld world(temporary.path());
    const fs::path ideas = world.repository() / "ideas";
    const fs::path real = ideas / "real.qmere";
    const fs::path backup = temporary.path() / "backup";
    const std::string project = "ideas/real.qmere";
    fs::create_directories(ideas);
    fs::create_directories(backup);
    {
      ProjectSession session = ProjectSession::create(real);
      performAddNode(session, "Start");
      session.close();
    }
    // No idle round of the server looks before the order the row gives.
    std::map<std::string, std::string> environment = world.environment();
    environment["QUILLMERE_MCP_IDLE_AFTER_MS"] = "3600000";
    ServerProcess server(environment, world.repository());
    ASSERT_FALSE(add(server, project, "Base").isError);
    LogKeeper keeper;
    std::optional<ProjectSession> window(ProjectSession::open(real));
    window->store().database().requireFileAtPathForWrites();
    window->setLogKeeper(&keeper);
    ASSERT_EQ(titles(window->graph()), (std::set<std::string>{"Start", "Base"}));

    // The backup, made a while ago: its files keep the times they had then.
    ASSERT_TRUE(fs::exists(companion(real, "-wal")) && fs::exists(companion(real, "-shm")));
    ASSERT_TRUE(copiedWith("cp", {"-a", ideas.string() + "/.", backup.string() + "/"}));
    for (const char* suffix : {"", "-wal", "-shm"})
      fs::last_write_time(companion(backup / "real.qmere", suffix),
                          fs::last_write_time(real) - std::chrono::hours(1));

    // The browser's read keeps both programs' next commits in the log, through the copy.
    std::optional<HeldRead> browser(std::in_place, real);
    ASSERT_TRUE(browser->holding());
    performAddNode(*window, "Window's");
    ASSERT_FALSE(add(server, project, "Server's").isError);
    ASSERT_EQ(titlesInFileAlone(real), (std::set<std::string>{"Start", "Base"}));

    const std::vector<std::string> arguments =
        road.rsync ? std::vector<std::string>{"-aI", "--inplace", backup.string() + "/", ideas.string() + "/"}
                   : std::vector<std::string>{"-a", backup.string() + "/.", ideas.string() + "/"};
    ASSERT_TRUE(copiedWith(road.program, arguments));
    ASSERT_TRUE(browser->end());
    browser.reset();
    if (road.keeperComesFirst) ASSERT_TRUE(settles(keeper));

    // The window's poll, as the window polls: a file found replaced is closed, and what went is told.
    const auto windowLooks = [&] {
      std::optional<CommitsDroppedError> told;
      try {
        window->refreshIfChangedElsewhere();
      } catch (const CommitsDroppedError& dropped) {
        told = dropped;
      } catch (const FileNotAtPathError&) {
      }
      if (!told && !window->store().database().isFileAtPath()) {
        try {
          window->closeTellingDropped();
        } catch (const CommitsDroppedError& dropped) {
          told = dropped;
        }
      }
      ASSERT_TRUE(told.has_value()) << "the window's change that went with the log is told";
      EXPECT_EQ(told->localizedDescription(), copyWords);
      EXPECT_EQ(told->titles(), std::vector<std::string>{"Window's"});
      window.reset();
      window.emplace(ProjectSession::open(real));
      window->store().database().requireFileAtPathForWrites();
      window->setLogKeeper(&keeper);
      EXPECT_EQ(titles(window->graph()), (std::set<std::string>{"Start", "Base"}));
    };
    // The server's next call.
    const auto serverLooks = [&] {
      const ToolAnswer outline = server.callTool("get_outline", {{"project", project}});
      ASSERT_TRUE(outline.isError) << "the server's change that went with the log is told: " << outline.text;
      EXPECT_NE(outline.text.find(copyWords), std::string::npos) << outline.text;
      EXPECT_NE(outline.text.find("\u201CServer's\u201D"), std::string::npos) << outline.text;
      EXPECT_EQ(outline.text.find("Window's"), std::string::npos) << outline.text;
    };
    if (road.windowLooksFirst) {
      windowLooks();
      serverLooks();
    } else {
      serverLooks();
      windowLooks();
    }
    if (HasFatalFailure()) return;

    performAddNode(*window, "Window after");
    ASSERT_FALSE(add(server, project, "Server after").isError);
    window->close();
    EXPECT_EQ(server.finish(), 0);
    const FoundOnDisk found = foundOnDisk(real);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_EQ(found.titles, (std::set<std::string>{"Start", "Base", "Window after", "Server after"}));
  }
}

}  // namespace
}  // namespace quillmere::testing
