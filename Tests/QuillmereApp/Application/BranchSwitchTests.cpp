// `git checkout` and `git pull` replace the open project by renaming another file over it, leaving
// the -wal and -shm beside it. A database browser holding a read keeps the last commits in the -wal,
// so git sees nothing changed and replaces the file anyway. Once the browser lets go, the window
// shows the file now at the path and takes edits; the nodes only the old -wal held are set aside
// and told with their titles, never lost without a word. Save… from the gone-file notice never
// writes over a project without saying what that file holds that the canvas does not.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QTest>
#include <algorithm>
#include <fstream>

#include "AppShellFixture.hpp"
#include "Application/FileStanding.hpp"
#include "Application/ProjectController.hpp"
#include "Canvas/Breadcrumb.hpp"
#include "Canvas/CanvasView.hpp"
#include "KeptServer.hpp"
#include "Rendering/RenderFrame.hpp"
#include "Store/ProjectStore.hpp"
#include "Support/HeldRead.hpp"
#include "Window/CanvasWindowController.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::AppShellTest;

class BranchSwitchTest : public AppShellTest {
 protected:
  ProjectController controller{dialogs};

  /// A fresh assistant's server (its own process) adding a node titled `title` to `file`.
  static void assistantAdds(const fs::path& file, const std::string& title) {
    testing::KeptServer server(file.parent_path());
    ASSERT_TRUE(server.started());
    const testing::KeptServer::Answer answer =
        server.call("add_nodes", {{"project", file.stem().string()}, {"nodes", {{{"title", title}}}}});
    ASSERT_FALSE(answer.isError) << answer.text;
  }

  /// The bytes of `file` once a session added `titles` to it, as the other branch committed it.
  std::string branchBytes(const fs::path& file, const std::vector<std::string>& titles) {
    const fs::path branch = temp / "branch.qmere";
    fs::copy_file(file, branch);
    {
      ProjectSession session = ProjectSession::open(branch);
      for (const std::string& title : titles) testing::performAddNode(session, title);
      session.close();
    }
    std::ifstream in(branch, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ProjectStore::removeFiles(branch);
    return bytes;
  }

  /// Writes `bytes` beside `file` and renames them over it, as git does: the -wal and -shm stay.
  static void renameOver(const fs::path& file, const std::string& bytes) {
    const fs::path written = file.string() + ".incoming";
    std::ofstream(written, std::ios::binary) << bytes;
    fs::rename(written, file);
  }

  static std::vector<std::string> titlesOf(const SceneGraph& graph) {
    std::vector<std::string> titles;
    for (const auto& [id, node] : graph.nodes()) titles.push_back(node.label);
    std::sort(titles.begin(), titles.end());
    return titles;
  }

  static std::string joined(const std::vector<std::string>& titles) {
    std::string text;
    for (const std::string& title : titles) text += (text.empty() ? "" : ", ") + title;
    return text;
  }

  static bool holds(const std::vector<std::string>& titles, const std::string& title) {
    return std::ranges::count(titles, title) > 0;
  }
};

// The browser holds its read while the person and an assistant add a node each, git switches the
// branch, and (in one row) another assistant writes into the new branch's file during the hold.
TEST_F(BranchSwitchTest, OnceTheReaderLetsGoTheWindowShowsTheBranchsFileAndTakesEdits) {
  testing::ScopedEnvironment quietLeaks{"ASAN_OPTIONS", "detect_leaks=0"};
  struct Case {
    const char* name;
    const char* folder;
    bool writesDuringTheHold;
    bool cleanedFirst;  // git clean -fX took the -wal and -shm before the switch
  };
  for (const Case c : {Case{"an assistant writes during the hold", "written", true, false},
                       Case{"nobody writes during the hold", "quiet", false, false},
                       Case{"a clean took the log before the switch", "cleaned", false, true}}) {
    SCOPED_TRACE(c.name);
    const fs::path plan = project(std::string("notes/") + c.folder + "/plan.qmere", 1);
    const std::string mainBytes = branchBytes(plan, {"M1"});
    ASSERT_TRUE(controller.open(plan, true));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.windowController()->window()));
    CanvasView& canvas = controller.windowController()->canvas();
    dialogs.alerts.clear();
    {
      testing::HeldRead reader(plan);
      ASSERT_TRUE(reader.holding());
      ASSERT_TRUE(testing::typeNewNode(canvas, "W-U1"));
      ASSERT_TRUE(holds(titlesOf(controller.session()->graph()), "W-U1"));
      assistantAdds(plan, "W-A1");
      if (c.cleanedFirst) {
        fs::remove(plan.string() + "-wal");
        fs::remove(plan.string() + "-shm");
      }
      renameOver(plan, mainBytes);
      if (c.writesDuringTheHold) assistantAdds(plan, "W-A2");
      QTest::qWait(600);  // a few ticks under the hold
      ASSERT_TRUE(reader.end());
    }
    std::vector<std::string> expected = {"Idea 1", "M1"};
    if (c.writesDuringTheHold) expected.push_back("W-A2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return titlesOf(canvas.frame().graph()) == expected; }, 10000))
        << joined(titlesOf(canvas.frame().graph()));
    EXPECT_FALSE(controller.isFileGone());
    EXPECT_FALSE(canvas.activityPill()->isVisible() &&
                 canvas.activityPill()->text().contains("deleted or moved away"));

    // The nodes only the old -wal held are told while the window is open, with their titles where
    // the log is still there to read them (after a clean, the assistant's are its server's to tell).
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.alerts.empty(); }, 10000));
    std::string told;
    for (const auto& request : dialogs.alerts)
      told += request.alert.message.toStdString() + " " + request.alert.informativeText.toStdString() + " " +
              request.alert.typed.value_or(QString()).toStdString();
    if (c.cleanedFirst) {
      EXPECT_NE(told.find("latest changes could not be kept"), std::string::npos) << told;
    } else {
      EXPECT_NE(told.find("W-U1"), std::string::npos) << told;
      EXPECT_NE(told.find("W-A1"), std::string::npos) << told;
    }
    dialogs.alerts.clear();

    // Edits reach the file now at the path.
    ASSERT_TRUE(testing::typeNewNode(canvas, "After"));
    EXPECT_TRUE(holds(titlesOf(controller.session()->graph()), "After"));
    EXPECT_TRUE(dialogs.alerts.empty()) << dialogs.alertTexts();
    controller.closeCurrent();
    dialogs.alerts.clear();

    ProjectSession reopened = ProjectSession::open(plan);
    EXPECT_EQ(reopened.store().database().scalar("PRAGMA integrity_check", [](const Row& row) { return row.text(0); }),
              "ok");
    expected.push_back("After");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(titlesOf(reopened.graph()), expected);
    reopened.close();
  }
}

}  // namespace
}  // namespace quillmere
