// A -wal file set aside beside a project the person opens (it held another copy's or another
// project's changes): the window tells them once which file, where it went and the titles it
// holds, and never again, not after a restart of the application either.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QTest>

#include <fstream>

#include "AppShellFixture.hpp"
#include "Application/FileStanding.hpp"
#include "Application/ProjectController.hpp"
#include "Canvas/Breadcrumb.hpp"
#include "Canvas/CanvasView.hpp"
#include "Application/SetAsideNotice.hpp"
#include "Support/FoundOnDisk.hpp"
#include "Support/HeldRead.hpp"
#include "Window/CanvasWindowController.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::AppShellTest;
using testing::performAddNode;

TEST(SetAsideLogAlert, SaysWhichFileWhereItWentAndWhatItHolds) {
  struct Case {
    const char* name;
    SetAsideLog log;
    const char* informative;
  };
  const fs::path folder = "/home/u/notes/ideas";
  const Case cases[] = {
      {"another copy's titles",
       {folder / "plan.qmere", folder / "plan.set-aside.qmere-wal", false, std::vector<std::string>{"Budget", "Risks"}},
       "The -wal file beside it held changes of an older or newer copy of this project, so they were not read into "
       "it. It was moved to “plan.set-aside.qmere-wal” in /home/u/notes/ideas.\n\nNode titles in it:\nBudget\nRisks"},
      {"another project's, without titles",
       {folder / "plan.qmere", folder / "plan.set-aside.qmere-wal", true, std::vector<std::string>{}},
       "The -wal file beside it held changes of another project, so they were not read into it. It was moved to "
       "“plan.set-aside.qmere-wal” in /home/u/notes/ideas.\n\nIt changes no node titles."},
      {"unreadable", {folder / "plan.qmere", folder / "plan.set-aside.qmere-wal", false, std::nullopt},
       "The -wal file beside it held changes of an older or newer copy of this project, so they were not read into "
       "it. It was moved to “plan.set-aside.qmere-wal” in /home/u/notes/ideas.\n\nWhat it holds could not be read."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Dialogs::Alert alert = setAsideLogAlert(c.log, "plan.qmere");
    EXPECT_EQ(alert.message.toStdString(), "Changes of another file were kept out of “plan.qmere”.");
    EXPECT_EQ(alert.informativeText.toStdString(), c.informative);
    EXPECT_EQ(alert.icon, Dialogs::Alert::Icon::information);
    EXPECT_TRUE(alert.buttons.isEmpty());
  }
  std::vector<std::string> many;
  for (int i = 0; i < 15; ++i) many.push_back("Title " + std::to_string(100 + i));
  const Dialogs::Alert alert = setAsideLogAlert({folder / "plan.qmere", folder / "x", false, many}, "plan.qmere");
  EXPECT_TRUE(alert.informativeText.endsWith("\nTitle 111\nand 3 more")) << alert.informativeText.toStdString();
}

class SetAsideLogNoticeTest : public AppShellTest {
 protected:
  /// plan.qmere with "Start", a backup of it, more work ("Kept"), then a writer's commits left in
  /// the log by a crash (a reader held the file), and the backup renamed over the project.
  fs::path projectWithAnotherCopysLog() {
    const fs::path file = project("notes/plan.qmere");
    {
      ProjectSession session = ProjectSession::open(file);
      performAddNode(session, "Start");
      session.close();
    }
    std::string backup;
    {
      std::ifstream in(file, std::ios::binary);
      backup.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    {
      ProjectSession session = ProjectSession::open(file);
      performAddNode(session, "Kept");
      session.close();
    }
    testing::HeldRead reader(file);
    EXPECT_TRUE(reader.holding());
    {
      ProjectSession session = ProjectSession::open(file);
      performAddNode(session, "Lost in a crash");
      session.close();
    }
    reader.crash();
    EXPECT_GT(fs::file_size(fs::path(file.string() + "-wal")), 32u);
    testing::renameOver(file, backup);
    return file;
  }
};

TEST_F(SetAsideLogNoticeTest, TheWindowTellsOnceEvenAfterARestart) {
  const fs::path file = projectWithAnotherCopysLog();
  {
    ProjectController controller{dialogs};
    ASSERT_TRUE(controller.open(file, true));
    EXPECT_EQ(testing::titles(controller.session()->graph()), std::set<std::string>{"Start"});
    ASSERT_EQ(dialogs.alerts.size(), 1u) << dialogs.alertTexts();
    const Dialogs::Alert& alert = dialogs.alerts.front().alert;
    EXPECT_EQ(alert.message.toStdString(), "Changes of another file were kept out of “plan.qmere”.");
    EXPECT_NE(alert.informativeText.indexOf("“plan.set-aside.qmere-wal” in " +
                                           QString::fromStdString(resolvedPath(file.parent_path()).string())),
              -1)
        << alert.informativeText.toStdString();
    EXPECT_NE(alert.informativeText.indexOf("\nLost in a crash"), -1) << alert.informativeText.toStdString();
    EXPECT_EQ(dialogs.alerts.front().window, controller.windowController()->window());
    dialogs.answerAlert(0);

    // Opened again in this run: nothing more to tell.
    controller.closeCurrent();
    ASSERT_TRUE(controller.open(file, true));
    EXPECT_TRUE(dialogs.alerts.empty()) << dialogs.alertTexts();
    controller.closeCurrent();
  }
  // A restart: the set-aside file itself says the person was told.
  ProjectController restarted{dialogs};
  ASSERT_TRUE(restarted.open(file, true));
  EXPECT_TRUE(dialogs.alerts.empty()) << dialogs.alertTexts();
  EXPECT_TRUE(fs::exists(file.parent_path() / "plan.set-aside.qmere-wal"));
  restarted.closeCurrent();
}

TEST(GoneFileLogAlert, SaysTheChangesDidNotGoWithTheFileWhereTheyAreAndWhatToDo) {
  const fs::path folder = "/home/u/notes/ideas";
  const Dialogs::Alert alert = goneFileLogAlert(
      {folder / "plan.qmere", folder / "plan.set-aside.qmere-wal", false, std::vector<std::string>{"Budget", "Risks"}},
      "plan.qmere");
  EXPECT_EQ(alert.message.toStdString(),
            "The latest changes to “plan.qmere” did not go with it when it was deleted or moved away on the disk.");
  EXPECT_EQ(alert.informativeText.toStdString(),
            "Another program kept them in the -wal file beside it, which stayed behind. That file was moved to "
            "“plan.set-aside.qmere-wal” in /home/u/notes/ideas. The canvas still shows them: choose Save… to write "
            "it to a file again.\n\nNode titles in it:\nBudget\nRisks");
  EXPECT_EQ(alert.icon, Dialogs::Alert::Icon::warning);
}

// A database browser keeps the person's node in the -wal; the project is moved alone to another
// disk (mv across mounts copies the file, then deletes it). The window says the file went, and, once,
// which titles the moved file lacks and where they were set aside.
TEST_F(SetAsideLogNoticeTest, AFileMovedAloneToAnotherDiskTellsWhatItsLogKeptOnce) {
  const fs::path file = project("notes/plan.qmere", 1);
  const fs::path moved = temp / "other disk/plan.qmere";
  fs::create_directories(moved.parent_path());
  ProjectController controller{dialogs};
  ASSERT_TRUE(controller.open(file, true));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.windowController()->window()));
  CanvasView& canvas = controller.windowController()->canvas();
  dialogs.alerts.clear();  // the .gitignore offer
  testing::HeldRead browser(file);
  ASSERT_TRUE(browser.holding());
  ASSERT_TRUE(testing::typeNewNode(canvas, "Typed before the move"));
  fs::copy_file(file, moved);
  fs::remove(file);

  ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isFileGone() && !dialogs.alerts.empty(); }, 10000))
      << dialogs.alertTexts();
  EXPECT_EQ(canvas.activityPill()->text(), fileGoneNotice("plan.qmere"));
  ASSERT_EQ(dialogs.alerts.size(), 1u) << dialogs.alertTexts();
  const Dialogs::Alert& alert = dialogs.alerts.front().alert;
  EXPECT_EQ(alert.message.toStdString(),
            "The latest changes to “plan.qmere” did not go with it when it was deleted or moved away on the disk.");
  EXPECT_NE(alert.informativeText.indexOf("\nTyped before the move"), -1) << alert.informativeText.toStdString();
  EXPECT_TRUE(fs::exists(resolvedPath(file.parent_path()) / "plan.set-aside.qmere-wal"));
  dialogs.answerAlert(0);
  ASSERT_TRUE(browser.end());
  QTest::qWait(600);  // later ticks find the file gone again
  EXPECT_TRUE(dialogs.alerts.empty()) << dialogs.alertTexts();
  EXPECT_TRUE(testing::titles(controller.session()->graph()).contains("Typed before the move"));
  controller.closeCurrent();
}

}  // namespace
}  // namespace quillmere
