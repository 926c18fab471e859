// The open project renamed or moved on disk while an assistant's server keeps it between calls: a
// rename or move inside the repository is followed (the title names the new path, the canvas shows
// what the assistant writes there, with no notice as if about another file, and the person's edits
// go on); a move out of the repository is told as before (ProjectControllerTests). And the recent
// lists name each file once, however it was reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

#include <QCursor>
#include <QMainWindow>
#include <QProcess>
#include <QTest>

#include "AppShellFixture.hpp"
#include "KeptServer.hpp"
#include "Application/ProjectController.hpp"
#include "Canvas/CanvasView.hpp"
#include "Canvas/LabelEditor.hpp"
#include "Platform/Files.hpp"
#include "Platform/JSON.hpp"
#include "Rendering/RenderFrame.hpp"
#include "Start/StartWindowController.hpp"
#include "Support/FoundOnDisk.hpp"
#include "System/RecentDocuments.hpp"
#include "Window/CanvasWindowController.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::AppShellTest;
using testing::KeptServer;

std::set<std::string> shownTitles(ProjectController& controller) {
  return testing::titles(controller.windowController()->canvas().frame().graph());
}

class MovedProjectTest : public AppShellTest {
 protected:
  ProjectController controller{dialogs};
  testing::ScopedEnvironment quietLeaks{"ASAN_OPTIONS", "detect_leaks=0"};

  /// R with the pointer over the canvas, a title, Return: true when the node is in the session.
  bool placeANode(const std::string& title) {
    if (!testing::typeNewNode(controller.windowController()->canvas(), title)) return false;
    return testing::titles(controller.session()->graph()).contains(title);
  }

  /// Opens the project in the window, waits for it, lets the .gitignore offer go and starts an
  /// assistant's server in the repository: the window, or null when one of these failed.
  QMainWindow* openBesideServer(const fs::path& plan, std::optional<KeptServer>& server) {
    if (!controller.open(plan, true)) return nullptr;
    QMainWindow* window = controller.windowController()->window();
    if (!QTest::qWaitForWindowExposed(window)) return nullptr;
    dialogs.alerts.clear();  // the .gitignore offer
    server.emplace(temp / "notes");
    return server->started() ? window : nullptr;
  }
};

// Item by item as the person meets it: the assistant's call on the new name is written (it is the
// same file), the canvas shows it without a notice that another file changed, the title names the
// new path, the person's next node is in the file there, the server is told which file the window
// shows, and the old name is a missing file to the assistant.
TEST_F(MovedProjectTest, ARenameOrMoveInsideTheRepositoryIsFollowedWhileAnAssistantWrites) {
  struct Case {
    const char* name;
    const char* from;  // below the repository "notes", as the assistant names it
    const char* to;
    bool folder;  // the folder is renamed, else the file
  };
  const Case cases[] = {
      {"the file renamed in its folder (git mv)", "ideas/plan.qmere", "ideas/roadmap.qmere", false},
      {"its folder renamed", "ideas/plan.qmere", "concepts/plan.qmere", true},
      {"the file moved to another folder", "ideas/plan.qmere", "archive/plan.qmere", false},
  };
  fs::create_directories(temp / "notes/.git");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(temp / "notes/ideas");
    RecentDocuments::clear();
    preferences().remove(ProjectDirectory::recentProjectsKey);
    const fs::path plan = project(std::string("notes/") + c.from, 1);
    const fs::path moved = temp / "notes" / c.to;
    std::optional<KeptServer> started;
    QMainWindow* window = openBesideServer(plan, started);
    ASSERT_NE(window, nullptr);
    KeptServer& server = *started;
    const KeptServer::Answer before =
        server.call("add_nodes", {{"project", c.from}, {"nodes", {{{"title", "Agent before"}}}}});
    ASSERT_FALSE(before.isError) << before.text;
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownTitles(controller).contains("Agent before"); }, 10000));

    if (c.folder) {
      fs::rename(plan.parent_path(), moved.parent_path());
    } else {
      fs::create_directories(moved.parent_path());
      fs::rename(plan, moved);
    }
    const KeptServer::Answer after =
        server.call("add_nodes", {{"project", c.to}, {"nodes", {{{"title", "Agent after"}}}}});
    EXPECT_FALSE(after.isError) << after.text;
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownTitles(controller).contains("Agent after"); }, 10000))
        << "the canvas follows the file";
    EXPECT_EQ(window->windowTitle().toStdString(), std::string("notes \u2014 ") + c.to);
    EXPECT_EQ(window->windowFilePath().toStdString(), standardizedPath(moved).string());
    EXPECT_FALSE(controller.isFileGone());
    QTest::qWait(600);  // more ticks: still nothing to tell
    EXPECT_FALSE(controller.windowController()->canvas().activityPill()->isVisible())
        << controller.windowController()->canvas().activityPill()->text().toStdString();
    EXPECT_EQ(ProjectDirectory::viewing(preferences()), Viewing::file(standardizedPath(moved)));
    // Each recent list names the file where it is now, and no longer the name it left.
    const std::vector<fs::path> listed{standardizedPath(moved)};
    EXPECT_EQ(RecentDocuments::paths(), listed);
    EXPECT_EQ(startRecentFiles(preferences(), UntitledCanvases::directory()), listed);

    ASSERT_TRUE(placeANode("Mine after"));
    EXPECT_TRUE(dialogs.alerts.empty()) << dialogs.alertTexts();
    const KeptServer::Answer scene = server.call("get_scene", {{"project", c.to}});
    EXPECT_NE(scene.text.find("Mine after"), std::string::npos) << scene.text.substr(0, 300);
    EXPECT_TRUE(server.call("get_scene", {{"project", c.from}}).isError);

    controller.closeCurrent();
    const testing::FoundOnDisk found = testing::foundOnDisk(moved);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_EQ(found.titles, (std::set<std::string>{"Idea 1", "Agent before", "Agent after", "Mine after"}));
    std::error_code error;
    EXPECT_FALSE(fs::exists(plan.string() + "-wal", error));
    fs::remove_all(moved.parent_path());
  }
}

// The project's folder is renamed inside the repository while the assistant writes to it call
// after call, the window polling all along: the title follows, every write the assistant was told
// was kept is drawn, no notice tells of another file, and the person's edits go on there.
TEST_F(MovedProjectTest, AFolderRenamedWhileAnAssistantWritesIsFollowed) {
  fs::create_directories(temp / "notes/.git");
  const fs::path plan = project("notes/ideas/plan.qmere", 1);
  const fs::path moved = temp / "notes/concepts/plan.qmere";
  std::optional<KeptServer> started;
  QMainWindow* window = openBesideServer(plan, started);
  ASSERT_NE(window, nullptr);
  KeptServer& server = *started;
  ASSERT_FALSE(server.call("add_nodes", {{"project", "ideas/plan.qmere"}, {"nodes", {{{"title", "Agent 0"}}}}}).isError);

  std::set<std::string> kept = {"Idea 1", "Agent 0"};
  bool renamed = false;
  for (int i = 1; i <= 12; ++i) {
    const std::string title = "Agent " + std::to_string(i);
    const int call = server.send(
        "add_nodes", {{"project", renamed ? "concepts/plan.qmere" : "ideas/plan.qmere"}, {"nodes", {{{"title", title}}}}});
    // Renamed while the call is under way, and the window looks meanwhile.
    if (i == 4) {
      fs::rename(plan.parent_path(), moved.parent_path());
      renamed = true;
    }
    if (!server.awaitAnswer(call).isError) kept.insert(title);
  }
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const std::set<std::string> shown = shownTitles(controller);
        return std::includes(shown.begin(), shown.end(), kept.begin(), kept.end());
      },
      10000))
      << "the canvas follows the file";
  EXPECT_GE(kept.size(), 13u) << "the calls on the new name are written";
  EXPECT_EQ(window->windowTitle().toStdString(), "notes \u2014 concepts/plan.qmere");
  EXPECT_FALSE(controller.isFileGone());
  QTest::qWait(600);  // more ticks: still nothing to tell
  EXPECT_FALSE(controller.windowController()->canvas().activityPill()->isVisible())
      << controller.windowController()->canvas().activityPill()->text().toStdString();
  EXPECT_TRUE(dialogs.alerts.empty()) << dialogs.alertTexts();

  ASSERT_TRUE(placeANode("Mine after"));
  controller.closeCurrent();
  const testing::FoundOnDisk found = testing::foundOnDisk(moved);
  EXPECT_EQ(found.integrity, "ok");
  kept.insert("Mine after");
  EXPECT_EQ(found.titles, kept);
}

// A project opened through a linked folder and by its real path is one entry of each recent list
// (the start window's, which the server reads too, and Open Recent): the path opened last.
TEST_F(MovedProjectTest, TheRecentListsNameAFileOnceHoweverItWasReached) {
  fs::create_directories(temp / "real");
  fs::create_symlink(temp / "real", temp / "linked");
  const fs::path real = project("real/plan.qmere", 1);
  const fs::path linked = temp / "linked/plan.qmere";
  const fs::path other = project("real/other/plan.qmere", 1);
  fs::create_symlink(temp / "real/other", temp / "other-linked");
  const fs::path otherLinked = temp / "other-linked/plan.qmere";
  struct Case {
    const char* name;
    std::vector<fs::path> opened;
    std::vector<fs::path> listed;  // newest first
  };
  const Case cases[] = {
      {"a linked folder, then the real path", {linked, real}, {real}},
      {"the real path, then a linked folder", {real, linked}, {linked}},
      {"back and forth", {linked, real, linked}, {linked}},
      {"two files of one name, each through a link", {linked, otherLinked}, {otherLinked, linked}},
      {"two files, one reached both ways", {real, other, linked}, {linked, other}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    preferences().remove(ProjectDirectory::recentProjectsKey);
    RecentDocuments::clear();
    for (const fs::path& file : c.opened) {
      ASSERT_TRUE(controller.open(file, true));
      controller.closeCurrent();
    }
    EXPECT_EQ(RecentDocuments::paths(), c.listed);
    EXPECT_EQ(startRecentFiles(preferences(), UntitledCanvases::directory()), c.listed);
    std::vector<fs::path> stored;
    for (const std::string& path : preferences().texts(ProjectDirectory::recentProjectsKey).value_or(std::vector<std::string>{}))
      stored.emplace_back(path);
    EXPECT_EQ(stored, c.listed);
  }
  // A list written before, with both forms: shown once, the newer form.
  preferences().set(ProjectDirectory::recentProjectsKey, std::vector<std::string>{linked.string(), real.string()});
  EXPECT_EQ(startRecentFiles(preferences(), UntitledCanvases::directory()), std::vector<fs::path>{linked});
  preferences().set(RecentDocuments::key, std::vector<std::string>{real.string(), linked.string()});
  EXPECT_EQ(RecentDocuments::paths(), std::vector<fs::path>{real});
}

// The decision of what the window follows, as a table: a place inside the root as the window
// names it (its spelling of the root kept), and nothing for what is told instead.
TEST(MovedFileToFollow, InsideTheRootOnly) {
  testing::TempDirectory temp;
  fs::create_directories(temp / "real/notes/ideas");
  fs::create_directories(temp / "real/elsewhere");
  fs::create_symlink(temp / "real", temp / "linked");
  const fs::path opened = temp / "linked/notes/ideas/plan.qmere";
  const fs::path root = temp / "linked/notes";
  struct Case {
    const char* name;
    std::optional<fs::path> now;
    std::optional<fs::path> root;
    std::optional<fs::path> followed;
    std::optional<fs::path> linkTarget = std::nullopt;  // where a link `opened` was led
  };
  const Case cases[] = {
      {"renamed in its folder", temp / "real/notes/ideas/roadmap.qmere", root, temp / "linked/notes/ideas/roadmap.qmere"},
      {"its folder renamed", temp / "real/notes/concepts/plan.qmere", root, temp / "linked/notes/concepts/plan.qmere"},
      {"moved out of the root", temp / "real/elsewhere/plan.qmere", root, std::nullopt},
      {"at its path", temp / "real/notes/ideas/plan.qmere", root, std::nullopt},
      {"deleted", std::nullopt, root, std::nullopt},
      {"no root", temp / "real/notes/ideas/roadmap.qmere", std::nullopt, std::nullopt},
      {"still where the link it was opened through led", temp / "real/notes/ideas/roadmap.qmere", root, std::nullopt,
       temp / "real/notes/ideas/roadmap.qmere"},
      {"moved from where that link led", temp / "real/notes/concepts/roadmap.qmere", root,
       temp / "linked/notes/concepts/roadmap.qmere", temp / "real/notes/ideas/roadmap.qmere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(movedFileToFollow(opened, c.now, c.root, c.linkTarget), c.followed);
  }
}

}  // namespace
}  // namespace quillmere
