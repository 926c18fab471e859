#include <gtest/gtest.h>

#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include "AppShellFixture.hpp"
#include "ProjectController.hpp"
#include "Start/StartWindowController.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::AppShellTest;

QPushButton* button(QWidget* window, const QString& text) {
  for (QPushButton* found : window->findChildren<QPushButton*>()) {
    if (found->text() == text && found->isVisible()) return found;
  }
  return nullptr;
}

TEST_F(AppShellTest, TheStartWindowListsCanvasesThatHoldSomethingAndRecentFiles) {
  ProjectController controller(dialogs);
  controller.newCanvas();
  testing::performAddNode(*controller.session(), "Kept");
  const fs::path kept = controller.session()->url();
  controller.newCanvas();  // stays empty, and is thrown away on close
  const fs::path plan = project("notes/plan.qmere");
  ASSERT_TRUE(controller.open(plan, true));
  controller.closeCurrent();

  controller.showStartWindow();
  QWidget* window = controller.start().window();
  ASSERT_TRUE(window->isVisible());
  EXPECT_NE(button(window, "New Empty Canvas"), nullptr);
  QPushButton* canvas = button(window, "Untitled · Not saved");
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(button(window, "Untitled 2 · Not saved"), nullptr);
  ASSERT_NE(button(window, "plan · notes"), nullptr);

  QTest::mouseClick(canvas, Qt::LeftButton);
  ASSERT_NE(controller.session(), nullptr);
  EXPECT_EQ(controller.session()->url(), kept);
  EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace quillmere
