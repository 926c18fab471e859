// Leaving a version for another in the running application (Ctrl+] and Ctrl+[, a row of the
// sidebar, a version read apart as a large one is; a version copied or made blank) right after a
// pan, the project's log emptied: the camera left and the version now shown are written by another
// thread, since the first commit after the log was emptied waits for the disk's flush, which on a
// busy disk froze the window. The window's thread flushes nothing, and both are in the file once
// the version is shown.
#include <gtest/gtest.h>

#include <QAction>
#include <QTest>
#include <QTreeView>
#include <functional>
#include <string>

#include "Application/MenuBar.hpp"
#include "FileFlushWatch.hpp"
#include "RunningAppFixture.hpp"
#include "SidebarClicks.hpp"
#include "Store/ProjectStore.hpp"
#include "System/HeldInput.hpp"
#include "Window/SidebarViewController.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::FileFlushWatch;

class VersionLeftTest : public testing::RunningAppTest {
 public:
  /// A project whose v1 holds two nodes and whose v2 is a copy of it.
  fs::path twoVersions(const std::string& name) {
    const fs::path file = project(name, 2);
    ProjectStore store = ProjectStore::open(file);
    v1 = store.currentVersionID();
    v2 = store.fork(v1, "", ChangeOrigin::user, std::nullopt, Date::now());
    store.close();
    return file;
  }

  void clickVersionRow(const VersionID& id) { testing::clickVersionRow(controller().sidebar(), id); }

  /// The camera the file holds for a version left is the one it was left with.
  static void expectCamera(const std::optional<Camera>& saved, const Camera& left) {
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->center.x, left.center.x);
    EXPECT_EQ(saved->center.y, left.center.y);
    EXPECT_EQ(saved->zoom(), left.zoom());
  }

  VersionID v1, v2;
};

TEST_F(VersionLeftTest, LeavingAVersionLeavesTheFlushToAnotherThreadAndKeepsTheCameraAndTheVersionShown) {
  testing::CountingFileSystem disk;
  const FileFlushWatch flushes;
  const fs::path file = twoVersions("left.qmere");
  launch(file);
  if (controller().isSidebarCollapsed()) controller().toggleSidebarPanel();
  struct Case {
    const char* name;
    bool readApart;
    std::function<void(VersionLeftTest&)> leave;
  } cases[] = {
      {"Ctrl+]", false, [](VersionLeftTest&) { press(Qt::Key_BracketRight, Qt::ControlModifier); }},
      {"the sidebar's row", false, [](VersionLeftTest& test) { test.clickVersionRow(test.v1); }},
      {"Ctrl+] to a version read apart", true, [](VersionLeftTest&) { press(Qt::Key_BracketRight, Qt::ControlModifier); }},
      {"the sidebar's row of a version read apart", true,
       [](VersionLeftTest& test) { test.clickVersionRow(test.v1); }},
  };
  double x = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    versions().loadApartFrom = c.readApart ? 1 : 1'000'000;
    const VersionID left = session().versionID();
    const VersionID shown = left == v1 ? v2 : v1;
    const Database& database = session().store().database();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !database.logMayHoldOwnCommits() && fs::file_size(file.string() + "-wal") == 0; }, 10000));
    // Panned, its camera not saved yet.
    x += 111;
    const Camera panned(Point{x, -87}, 1.5);
    canvas().setCamera(panned);
    ASSERT_TRUE(canvas().isViewStateSavePending());
    focusCanvas();
    disk.resetCounts();
    const std::size_t flushesBefore = FileFlushWatch::threads().size();

    c.leave(*this);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return session().versionID() == shown && !versions().loadingVersion() && !HeldInput::holding(); },
        10000));
    EXPECT_EQ(disk.fileSyncs(), 0);
    EXPECT_EQ(disk.logSyncs(), 0);
    EXPECT_EQ(FileFlushWatch::madeHere(flushesBefore), 0u);
    // Nothing was lost on the way: the camera left and the version shown are in the file.
    ProjectStore reader = ProjectStore::openReader(file);
    EXPECT_EQ(reader.currentVersionID(), shown);
    const std::optional<Camera> saved = reader.viewState(left);
    reader.close();
    expectCamera(saved, panned);
  }
}

// Copy Version and New Blank Version: the camera left and the version made go through the same
// writer; the new version is shown and asks for its name, the one left keeps its camera.
TEST_F(VersionLeftTest, MakingAVersionLeavesTheFlushToAnotherThreadAndKeepsTheCameraLeft) {
  testing::CountingFileSystem disk;
  const FileFlushWatch flushes;
  const fs::path file = twoVersions("made.qmere");
  launch(file);
  const auto choose = [&](const char* title) {
    QAction* item = delegate->menuBar()->item(MenuID::version, title);
    ASSERT_NE(item, nullptr) << title;
    ASSERT_TRUE(delegate->menuBar()->trigger(item)) << title;
  };
  struct Case {
    const char* name;
    std::function<void()> make;
    std::size_t nodes;  // in the version made
  } cases[] = {
      {"Copy Version, Ctrl+Shift+D",
       [&] { QTest::keySequence(window(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)); }, 2},
      {"New Blank Version", [&] { choose("New Blank Version"); }, 0},
      {"Copy Version of the blank one", [&] { choose("Copy Version"); }, 0},
  };
  double x = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VersionID left = session().versionID();
    const Database& database = session().store().database();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !database.logMayHoldOwnCommits() && fs::file_size(file.string() + "-wal") == 0; }, 10000));
    const std::size_t versionsBefore = versions().versions.size();
    x += 111;
    const Camera panned(Point{x, 53}, 0.75);
    canvas().setCamera(panned);
    ASSERT_TRUE(canvas().isViewStateSavePending());
    focusCanvas();
    disk.resetCounts();
    const std::size_t flushesBefore = FileFlushWatch::threads().size();

    c.make();
    ASSERT_TRUE(QTest::qWaitFor([&] { return session().versionID() != left && !HeldInput::holding(); }, 10000));
    EXPECT_EQ(disk.fileSyncs(), 0);
    EXPECT_EQ(disk.logSyncs(), 0);
    EXPECT_EQ(FileFlushWatch::madeHere(flushesBefore), 0u);
    EXPECT_EQ(session().graph().nodes().size(), c.nodes);
    ASSERT_EQ(dialogs.prompts.size(), 1u);
    EXPECT_EQ(dialogs.prompts.front().prompt.message, "Name this version?");
    dialogs.answerPrompt(std::nullopt);
    ProjectStore reader = ProjectStore::openReader(file);
    EXPECT_EQ(reader.currentVersionID(), session().versionID());
    EXPECT_EQ(reader.versions().size(), versionsBefore + 1);
    const std::optional<Camera> saved = reader.viewState(left);
    reader.close();
    expectCamera(saved, panned);
  }
}

}  // namespace
}  // namespace quillmere
