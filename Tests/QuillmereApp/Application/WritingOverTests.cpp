// Save… writes the canvas over the file the person chose: a project there that holds what the canvas
// does not (an assistant's node, another branch's) is named by those titles before anything is
// written, and nothing is written unless the person agrees.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QTest>
#include <algorithm>

#include "AppShellFixture.hpp"
#include "Application/ProjectController.hpp"
#include "Application/WritingOver.hpp"
#include "Canvas/Breadcrumb.hpp"
#include "Canvas/CanvasView.hpp"
#include "Store/ProjectStore.hpp"
#include "Window/CanvasWindowController.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::AppShellTest;

// Nodes made here differ even when their titles match: each call draws a random id and takes the
// next handle from a counter that keeps running across calls.
Node titled(const std::string& title) {
  static std::int64_t handles = 0;
  Node node;
  node.id = NodeID::random();
  node.handle = NodeHandle(++handles);
  node.label = title;
  return node;
}

TEST(WritingOver, TheTitlesLostAreThoseOfNodesTheCanvasLacksOrTitlesOtherwise) {
  const Node kept = titled("Kept");
  const Node renamed = titled("Their title");
  // The copy keeps the id and handle, so this is one node under two titles. A second call to
  // titled() would make it a node the canvas lacks, which is another case.
  Node renamedOnCanvas = renamed;
  renamedOnCanvas.label = "Our title";
  const Node theirs = titled("Theirs");
  const Node twin = titled("Theirs");
  const Node ours = titled("Ours");
  struct Case {
    const char* name;
    std::vector<Node> there;
    std::vector<Node> canvas;
    // No case expects more than one title, so the order of several lost titles is not checked
    // here.
    std::vector<std::string> lost;
  } cases[] = {
      {"nothing more", {kept}, {kept, ours}, {}},
      {"a node the canvas lacks", {kept, theirs}, {kept}, {"Theirs"}},
      {"a node titled otherwise", {renamed}, {renamedOnCanvas}, {"Their title"}},
      {"two nodes of one title, named once", {theirs, twin}, {}, {"Theirs"}},
      {"an empty file", {}, {kept}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file's graph goes first. Swapped, the first case would report "Ours", which is only on
    // the canvas.
    EXPECT_EQ(titlesOnlyInFile(SceneGraph(c.there, {}), SceneGraph(c.canvas, {})), c.lost);
  }
}

TEST(WritingOver, TheQuestionNamesTheFileAndWhatGoesAndReplacesWithItsFirstButton) {
  const Dialogs::Alert listed = writingOverAlert("plan.qmere", std::vector<std::string>{"M1", "W-A2"});
  EXPECT_EQ(listed.message, "Replace \u201Cplan.qmere\u201D?");
  // The line breaks are part of the match: the titles must stand one to a line, in the order
  // given.
  EXPECT_TRUE(listed.informativeText.contains("\nM1\nW-A2")) << listed.informativeText.toStdString();
  EXPECT_EQ(listed.buttons, QStringList({"Replace", "Cancel"}));
  // An index into the buttons: 0 is "Replace".
  EXPECT_EQ(listed.destructiveButton, 0);
  // No list at all, unlike an empty one, stands for a file whose titles could not be read.
  const Dialogs::Alert unread = writingOverAlert("plan.qmere", std::nullopt);
  EXPECT_TRUE(unread.informativeText.contains("could not be read")) << unread.informativeText.toStdString();
}

class WritingOverTest : public AppShellTest {
 protected:
  ProjectController controller{dialogs};

  // Sorted, so that two readings compare equal whatever order the graph yields its nodes in. The
  // session is closed again before returning.
  static std::vector<std::string> titlesIn(const fs::path& file) {
    ProjectSession session = ProjectSession::open(file);
    std::vector<std::string> titles;
    for (const auto& [id, node] : session.graph().nodes()) titles.push_back(node.label);
    session.close();
    std::sort(titles.begin(), titles.end());
    return titles;
  }
};

// The open file is deleted; its notice's Save… is answered with another project: one that holds a
// node the canvas lacks is named and kept when the person cancels, written over when they agree;
// one that holds nothing more is written over at once.
TEST_F(WritingOverTest, SaveFromTheGoneNoticeSaysWhatAProjectThereHoldsBeforeWritingOverIt) {
  struct Case {
    const char* name;
    bool holdsMore;
    // The index of the button pressed: 0 replaces, 1 cancels.
    std::optional<int> answer;  // none: no question
  } cases[] = {{"holding more, cancelled", true, 1}, {"holding more, replaced", true, 0},
               {"holding nothing more", false, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives each case its own folder, "notes/more1", "notes/more0" and "notes/less2", so no case
    // meets the files of an earlier one.
    const std::string folder = std::string("notes/") + (c.holdsMore ? "more" : "less") + std::to_string(c.answer.value_or(2));
    const fs::path plan = project(folder + "/plan.qmere", 1);
    const fs::path other = temp / folder / "other.qmere";
    if (c.holdsMore) {
      ProjectSession session = ProjectSession::create(other);
      testing::performAddNode(session, "Theirs");
      session.close();
    } else {
      // A copy holds the very nodes the canvas will show, so writing over it loses no title.
      fs::copy_file(plan, other);
    }
    const std::vector<std::string> otherBefore = titlesIn(other);

    ASSERT_TRUE(controller.open(plan, true));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.windowController()->window()));
    CanvasView& canvas = controller.windowController()->canvas();
    ProjectStore::removeFiles(plan);
    // The controller finds out about the deletion by itself, hence the wait; the notice clicked
    // below depends on it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isFileGone(); }, 10000));
    ASSERT_TRUE(canvas.activityPill()->isVisible());
    QTest::mouseClick(canvas.activityPill(), Qt::LeftButton, {}, canvas.activityPill()->rect().center());
    ASSERT_EQ(dialogs.panels.size(), 1u);
    dialogs.answerPanel(other);

    if (c.answer) {
      ASSERT_EQ(dialogs.alerts.size(), 1u);
      EXPECT_EQ(dialogs.alerts.front().alert.message, "Replace \u201Cother.qmere\u201D?");
      EXPECT_TRUE(dialogs.alerts.front().alert.informativeText.contains("Theirs"))
          << dialogs.alerts.front().alert.informativeText.toStdString();
      // The question is still unanswered here, so the file must read as it did before the panel.
      EXPECT_EQ(titlesIn(other), otherBefore) << "written before the answer";
      dialogs.answerAlert(*c.answer);
    } else {
      EXPECT_TRUE(dialogs.alerts.empty()) << dialogs.alertTexts();
    }
    // An empty answer does not equal 1, so the case without a question takes the same branch as
    // the agreed one.
    if (c.answer == 1) {
      EXPECT_TRUE(controller.isFileGone());
      EXPECT_EQ(titlesIn(other), otherBefore);
    } else {
      EXPECT_FALSE(controller.isFileGone());
      ASSERT_NE(controller.session(), nullptr);
      // Both paths are standardized, so two spellings of one location do not fail the comparison.
      EXPECT_EQ(standardizedPath(controller.session()->url()), standardizedPath(other));
      // Closed first, so that the titles are read from the file after the controller has let go of
      // it.
      controller.closeCurrent();
      // "Theirs" must be gone: the canvas replaces the project there and is not merged into it.
      EXPECT_EQ(titlesIn(other), std::vector<std::string>{"Idea 1"});
    }
    controller.closeCurrent();
    // The next case counts its alerts from zero: one when there is a question, none otherwise.
    dialogs.alerts.clear();
  }
}

}  // namespace
}  // namespace quillmere
