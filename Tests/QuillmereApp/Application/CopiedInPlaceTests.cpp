// An older copy of the open project written over it in place (`cp older.qmere plan.qmere`: the same
// file on the disk, other bytes) while assistants' servers keep it between calls, one of them idle.
// The window shows the copy and keeps the title being typed; every server's next call reads and
// writes the copy, never refused "busy" because another program sits idle on the file.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QTest>
#include <fstream>

#include "AppShellFixture.hpp"
#include "Application/ProjectController.hpp"
#include "Canvas/CanvasView.hpp"
#include "Canvas/LabelEditor.hpp"
#include "KeptServer.hpp"
#include "Rendering/RenderFrame.hpp"
#include "Support/FoundOnDisk.hpp"
#include "Window/CanvasWindowController.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::AppShellTest;
using testing::KeptServer;

class CopiedInPlaceTest : public AppShellTest {
 protected:
  ProjectController controller{dialogs};
  testing::ScopedEnvironment quietLeaks{"ASAN_OPTIONS", "detect_leaks=0"};

  std::set<std::string> shown() { return testing::titles(controller.windowController()->canvas().frame().graph()); }
};

/// A call's answer, asked again once when refused: the refusal must not be the busy one.
KeptServer::Answer callTakingUpTheCopy(KeptServer& server, const std::string& tool, const Json& arguments) {
  KeptServer::Answer answer = server.call(tool, arguments);
  if (answer.isError) {
    EXPECT_EQ(answer.text.find("busy"), std::string::npos) << tool << ": " << answer.text;
    answer = server.call(tool, arguments);
  }
  return answer;
}

TEST_F(CopiedInPlaceTest, TheWindowShowsTheCopyAndKeepsTheTypedTitleWhileAnotherServerSitsIdle) {
  fs::create_directories(temp / "notes/.git");
  const fs::path plan = project("notes/ideas/plan.qmere", 3);
  const std::string older = testing::fileBytes(plan);
  const std::set<std::string> inTheCopy = {"Idea 1", "Idea 2", "Idea 3"};
  const std::string name = "ideas/plan.qmere";

  ASSERT_TRUE(controller.open(plan, true));
  QMainWindow* window = controller.windowController()->window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  dialogs.alerts.clear();  // the .gitignore offer
  KeptServer writer(temp / "notes");
  KeptServer idle(temp / "notes");
  ASSERT_TRUE(writer.started());
  ASSERT_TRUE(idle.started());
  const KeptServer::Answer idleBefore = idle.call("add_nodes", {{"project", name}, {"nodes", {{{"title", "Idle before"}}}}});
  ASSERT_FALSE(idleBefore.isError) << idleBefore.text;
  const KeptServer::Answer before = writer.call("add_nodes", {{"project", name}, {"nodes", {{{"title", "Agent before"}}}}});
  ASSERT_FALSE(before.isError) << before.text;
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown().contains("Agent before") && shown().contains("Idle before"); }, 10000));

  // A title being typed through the keys when the copy lands.
  CanvasView& canvas = controller.windowController()->canvas();
  const auto& nodes = controller.session()->graph().nodes();
  const auto typedOn = std::find_if(nodes.begin(), nodes.end(), [](const auto& entry) { return entry.second.label == "Idea 1"; });
  ASSERT_NE(typedOn, nodes.end());
  canvas.editTitle(typedOn->first);
  ASSERT_NE(canvas.labelEditor(), nullptr);
  canvas.labelEditor()->selectAll();
  QTest::keyClicks(canvas.labelEditor(), "Typed meanwhile");

  std::ofstream(plan, std::ios::binary | std::ios::trunc) << older;

  ASSERT_TRUE(QTest::qWaitFor([&] { return controller.session() && shown() == inTheCopy; }, 10000))
      << "the window shows the copy";
  EXPECT_TRUE(window->isVisible()) << "the project window stays";
  EXPECT_FALSE(controller.isFileGone());
  // The same node is in the copy: the text waits in its editor there (said once in an alert).
  ASSERT_NE(canvas.labelEditor(), nullptr);
  EXPECT_EQ(canvas.labelEditor()->toPlainText(), "Typed meanwhile");
  ASSERT_EQ(dialogs.alerts.size(), 1u) << dialogs.alertTexts();
  EXPECT_EQ(dialogs.alerts.front().alert.typed, "Typed meanwhile");
  dialogs.alerts.clear();

  // Every server's next call reads and writes the copy.
  const KeptServer::Answer outline = callTakingUpTheCopy(writer, "get_outline", {{"project", name}});
  ASSERT_FALSE(outline.isError) << outline.text;
  EXPECT_EQ(outline.text.find("before"), std::string::npos) << outline.text;
  const KeptServer::Answer after = callTakingUpTheCopy(writer, "add_nodes", {{"project", name}, {"nodes", {{{"title", "Agent after"}}}}});
  EXPECT_FALSE(after.isError) << after.text;
  {
    KeptServer fresh(temp / "notes");
    const KeptServer::Answer read = callTakingUpTheCopy(fresh, "get_outline", {{"project", name}});
    EXPECT_FALSE(read.isError) << read.text;
    EXPECT_NE(read.text.find("Agent after"), std::string::npos) << read.text;
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown().contains("Agent after"); }, 10000)) << "the canvas follows";
  ASSERT_NE(canvas.labelEditor(), nullptr);
  QTest::keyClick(canvas.labelEditor(), Qt::Key_Return);
  EXPECT_TRUE(shown().contains("Typed meanwhile"));
  const KeptServer::Answer idleAfter = callTakingUpTheCopy(idle, "add_nodes", {{"project", name}, {"nodes", {{{"title", "Idle after"}}}}});
  EXPECT_FALSE(idleAfter.isError) << idleAfter.text;
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown().contains("Idle after"); }, 10000));
  EXPECT_TRUE(dialogs.alerts.empty()) << dialogs.alertTexts();

  controller.closeCurrent();
  const testing::FoundOnDisk found = testing::foundOnDisk(plan);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.titles, (std::set<std::string>{"Typed meanwhile", "Idea 2", "Idea 3", "Agent after", "Idle after"}));
}

// A copy written in place whose shown version another program damaged cannot be opened: the window
// goes, and the failure is told where the person is now, holding the title that was being typed.
TEST_F(CopiedInPlaceTest, ACopyThatCannotBeOpenedIsToldWithTheTypedTitle) {
  const fs::path plan = project("notes/plan.qmere", 3);
  const fs::path damagedCopy = project("damaged.qmere", 2);
  {
    ProjectStore store = ProjectStore::open(damagedCopy);
    store.database().run("UPDATE nodes SET handle = 0 WHERE handle = 1");
    store.close();
  }
  const std::string incoming = testing::fileBytes(damagedCopy);

  ASSERT_TRUE(controller.open(plan, true));
  QMainWindow* window = controller.windowController()->window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  dialogs.alerts.clear();
  CanvasView& canvas = controller.windowController()->canvas();
  const auto& nodes = controller.session()->graph().nodes();
  canvas.editTitle(nodes.begin()->first);
  ASSERT_NE(canvas.labelEditor(), nullptr);
  canvas.labelEditor()->selectAll();
  QTest::keyClicks(canvas.labelEditor(), "Typed meanwhile");

  std::ofstream(plan, std::ios::binary | std::ios::trunc) << incoming;

  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.alerts.empty(); }, 10000));
  EXPECT_EQ(controller.session(), nullptr);
  EXPECT_FALSE(window->isVisible());
  ASSERT_EQ(dialogs.alerts.size(), 1u) << dialogs.alertTexts();
  const testing::ScriptedDialogs::AlertRequest& told = dialogs.alerts.front();
  EXPECT_NE(told.alert.message.toStdString().find("damaged"), std::string::npos) << dialogs.alertTexts();
  EXPECT_EQ(told.alert.typed, "Typed meanwhile");
  EXPECT_NE(told.window, window) << "not on the window that went";
  EXPECT_TRUE(told.window == nullptr || told.window->isVisible());
}

}  // namespace
}  // namespace quillmere
