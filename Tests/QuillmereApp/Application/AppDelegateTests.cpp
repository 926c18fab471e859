/*
 * Runs the application delegate inside the test process and checks which window, project and
 * preferences each launch, reopen or quit leaves behind. The fixture's tests begin with launch(),
 * which takes the delegate through its start-up steps, then read the session, the start window,
 * the preferences on disk or the recorded alerts. Ending the application is replaced by a counter,
 * so a quit can be observed without stopping the test run. Results that arrive through the event
 * loop are waited for; the others are checked right after the call.
 */
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QTest>

#include "Application/AppDelegate.hpp"
#include "Application/ProjectController.hpp"
#include "AppShellFixture.hpp"
#include "Start/StartWindowController.hpp"
#include "Window/CanvasWindowController.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::AppShellTest;

TEST(QuitPolicy, TheApplicationEndsOnlyWithNothingOpenAndNothingShown) {
  EXPECT_TRUE(shouldQuitAfterWindowClosed(false, false));
  EXPECT_FALSE(shouldQuitAfterWindowClosed(true, false));
  EXPECT_FALSE(shouldQuitAfterWindowClosed(false, true));
  EXPECT_FALSE(shouldQuitAfterWindowClosed(true, true));
}

class AppDelegateTest : public AppShellTest {
 protected:
  // Built before SetUp() empties the preferences folder, and handed the base fixture's dialogs,
  // which exist by then because base members are constructed first.
  AppDelegate delegate{dialogs};
  int quits = 0;

  void SetUp() override {
    AppShellTest::SetUp();
    QCoreApplication::setApplicationName("Quillmere");  // as main() names it
    delegate.quitApplication = [this] { ++quits; };
  }

  // The files are passed between the two launch steps, so didFinishLaunching() already knows
  // whether a project opened: with {} the start window shows, with a good file it stays hidden.
  void launch(const std::vector<fs::path>& files) {
    delegate.willFinishLaunching();
    delegate.open(files);
    delegate.didFinishLaunching();
  }
  bool startWindowVisible() { return delegate.projects().start().window()->isVisible(); }
};

TEST_F(AppDelegateTest, APlainLaunchShowsTheStartWindow) {
  launch({});
  EXPECT_TRUE(startWindowVisible());
  EXPECT_EQ(delegate.projects().session(), nullptr);
  ASSERT_NE(delegate.projects().start().window()->menuBar(), nullptr);
}

TEST_F(AppDelegateTest, ALaunchWithFilesOpensOnlyTheLastAndNoStartWindow) {
  const fs::path a = project("a.qmere"), b = project("b.qmere"), c = project("c.qmere");
  launch({a, b, c});
  ASSERT_NE(delegate.projects().session(), nullptr);
  EXPECT_EQ(delegate.projects().session()->url(), c);
  // The list equals exactly {c}, so a and b were passed over without being noted as recent.
  EXPECT_EQ(preferences().texts(ProjectDirectory::recentProjectsKey), std::vector<std::string>{c.string()});
  EXPECT_FALSE(startWindowVisible());
  // The canvas window carries the menu bar too.
  EXPECT_NE(delegate.projects().windowController()->window()->menuBar(), nullptr);
}

TEST_F(AppDelegateTest, AFileThatFailsAtLaunchIsReportedAndTheStartWindowShows) {
  launch({damaged("broken.qmere")});
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_EQ(dialogs.alerts.front().window, nullptr);  // no canvas window yet: a modal dialog
  EXPECT_TRUE(startWindowVisible());
}

TEST_F(AppDelegateTest, ClosingTheCanvasWindowKeepsRunningAndReopenShowsTheStartWindow) {
  launch({project("plan.qmere")});
  delegate.projects().windowController()->window()->close();
  // Lets the event loop run briefly, so a quit queued by the close would have been counted before
  // the check for 0.
  QTest::qWait(20);
  EXPECT_EQ(quits, 0);
  EXPECT_TRUE(startWindowVisible());

  // A second plain launch while the start window is visible changes nothing.
  delegate.reopen();
  EXPECT_TRUE(startWindowVisible());
  EXPECT_EQ(delegate.projects().session(), nullptr);

  // Closing the last visible window with nothing open ends the application.
  delegate.projects().start().window()->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 10000));
}

TEST_F(AppDelegateTest, ReopenWithoutAVisibleWindowShowsTheStartWindow) {
  launch({project("plan.qmere")});
  // Hiding sends no close event, so this takes the window off the screen without going through the
  // close that the previous test covers.
  delegate.projects().windowController()->window()->hide();  // minimised away, say
  delegate.reopen();
  EXPECT_TRUE(startWindowVisible());
}

TEST_F(AppDelegateTest, AnOpenRequestWhileRunningOpensTheFileAndRecordsItAtOnce) {
  launch({});
  const fs::path plan = project("plan.qmere");
  delegate.open({plan});
  // Read with no event loop run in between: the entry has to be written before open() returns.
  EXPECT_EQ(preferences().text(ProjectDirectory::openProjectKey), plan.string());
  EXPECT_FALSE(startWindowVisible());
}

TEST_F(AppDelegateTest, QuitClosesTheOpenProject) {
  launch({});
  delegate.projects().newCanvas();
  // Copied now, because the session is gone by the time the file's absence is checked.
  const fs::path canvas = delegate.projects().session()->url();
  ASSERT_TRUE(delegate.menuBar()->trigger(delegate.menuBar()->item(MenuID::application, "Quit Quillmere")));
  // The project closes on its own thread; the application ends once it did.
  ASSERT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 10000));
  delegate.willTerminate();
  EXPECT_EQ(delegate.projects().session(), nullptr);
  EXPECT_FALSE(fs::exists(canvas));  // it was empty
}

TEST_F(AppDelegateTest, TheSaveItemFollowsTheOpenProject) {
  launch({});
  // One action pointer serves the whole test, so the menu has to update this item in place:
  // "Save…" for the new untitled canvas, "Save" and disabled once it closes.
  QAction* save = delegate.menuBar()->item(MenuID::file, "Save");
  EXPECT_FALSE(save->isEnabled());
  delegate.projects().newCanvas();
  EXPECT_TRUE(save->isEnabled());
  EXPECT_EQ(save->text().toStdString(), "Save…");
  delegate.projects().closeCurrent();
  EXPECT_FALSE(save->isEnabled());
  EXPECT_EQ(save->text().toStdString(), "Save");
}

TEST_F(AppDelegateTest, AboutOnlyTellsSoItShowsTheInformationIcon) {
  launch({});
  delegate.menuBar()->item(MenuID::application, "About Quillmere")->trigger();
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_EQ(dialogs.alerts.front().alert.message, "Quillmere");
  EXPECT_EQ(dialogs.alerts.front().alert.icon, Dialogs::Alert::Icon::information);
}

}  // namespace
}  // namespace quillmere
