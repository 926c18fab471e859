// What the user types while something else acts on the project, in the running application: the
// node a title is typed into deleted by another connection (the text is told and can be placed
// again, copied or let go, and no key of it reaches the canvas), an alert raised between two keys
// of a title (it takes none of the keys already on their way), and a title the full disk refused
// when the window leaves the project (the text is in the alert that says why).
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <sqlite3.h>
#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "Application/AppDelegate.hpp"
#include "Application/ProjectController.hpp"
#include "Canvas/CanvasEditing.hpp"
#include "Canvas/CanvasView.hpp"
#include "Canvas/LabelEditor.hpp"
#include "Inspector/SuggestionsViewController.hpp"
#include "RunningAppFixture.hpp"
#include "Store/Database.hpp"
#include "Store/FailureText.hpp"
#include "Support/TestFileSystem.hpp"
#include "Window/CanvasWindowController.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::titlesIn;

/// Deletes every node of the file's current version through a connection of its own, as an
/// assistant's server does.
void deleteEverythingElsewhere(const fs::path& file) {
  ProjectSession assistant = ProjectSession::open(file);
  assistant.perform([](const SceneGraph& graph, const ProjectSession::HandleAllocator&) {
    Transaction deletion{"Delete", ChangeOrigin::agent, {}};
    for (const auto& [id, edge] : graph.edges()) deletion.operations.push_back(GraphOperation::deleteEdge(edge));
    for (const auto& [id, node] : graph.nodes()) deletion.operations.push_back(GraphOperation::deleteNode(node));
    return deletion;
  });
  assistant.close();
}

using TypingTest = testing::RunningAppTest;
using CanvasTypingTest = testing::AppShellTest;

// The node being titled is deleted by another connection: while the title is typed (told at the
// next poll), or just before Return or Tab takes the title to the file. Each time an alert says so
// and holds the text; its buttons place it again where the node stood, copy it, or let it go.
TEST_F(TypingTest, ATitleWhoseNodeAnotherConnectionDeletesIsToldWithItsText) {
  enum class Ends { byThePoll, byReturn, byTab };
  struct Case {
    const char* name;
    Ends ends;
    GoneTextChoice answer;
  } cases[] = {
      {"told by the poll, placed again", Ends::byThePoll, GoneTextChoice::placeAgain},
      {"told by the poll, copied", Ends::byThePoll, GoneTextChoice::copy},
      {"told by the poll, let go", Ends::byThePoll, GoneTextChoice::discard},
      {"Return before the poll, placed again", Ends::byReturn, GoneTextChoice::placeAgain},
      {"Tab before the poll, copied", Ends::byTab, GoneTextChoice::copy},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = project("gone/plan-" + std::to_string(++index) + ".qmere");
    launch(file);
    QGuiApplication::clipboard()->clear();

    press(Qt::Key_R);
    ASSERT_NE(editor(), nullptr);
    const Node placed = session().graph().nodes().begin()->second;
    type("Plan");
    deleteEverythingElsewhere(file);
    if (c.ends == Ends::byReturn) press(Qt::Key_Return);
    if (c.ends == Ends::byTab) press(Qt::Key_Tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.alerts.empty(); }, 10000));
    QTest::qWait(600);  // the polls after it tell nothing more
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    const Dialogs::Alert& alert = dialogs.alerts.front().alert;
    EXPECT_EQ(alert.message.toStdString(),
              "The node whose title you were typing was deleted by another program. What you typed was not stored:");
    EXPECT_EQ(alert.informativeText, "Plan");
    EXPECT_EQ(alert.buttons, (QStringList{"Place as New Node", "Copy Text", "Discard"}));
    EXPECT_EQ(editor(), nullptr);
    EXPECT_TRUE(session().graph().nodes().empty());

    const std::vector<GoneTextChoice> choices = typedTextGoneChoices({placed.id, std::nullopt}, QString("Plan"));
    dialogs.answerAlert(int(std::find(choices.begin(), choices.end(), c.answer) - choices.begin()));
    EXPECT_TRUE(dialogs.alerts.empty());
    switch (c.answer) {
      case GoneTextChoice::placeAgain: {
        ASSERT_EQ(session().graph().nodes().size(), 1u);
        const Node& again = session().graph().nodes().begin()->second;
        EXPECT_EQ(again.label, "Plan");
        EXPECT_EQ(again.shape, placed.shape);
        EXPECT_EQ(again.geometry.position, placed.geometry.position);
        EXPECT_EQ(editor(), nullptr);
        break;
      }
      case GoneTextChoice::copy:
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "Plan");
        EXPECT_TRUE(session().graph().nodes().empty());
        break;
      case GoneTextChoice::discard:
        EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
        EXPECT_TRUE(session().graph().nodes().empty());
        break;
    }
    delegate->willTerminate();
    delegate.reset();
    EXPECT_EQ(titlesIn(file), c.answer == GoneTextChoice::placeAgain ? std::vector<std::string>{"Plan"}
                                                                     : std::vector<std::string>{});
  }
}

// The alert about a title whose node went is answered only once the canvas shows another file: a
// copy renamed over it, holding the same version, bound through a new session in the very place of
// memory the old one stood in. "Place as New Node" cannot put the text where the user no longer is:
// it copies the text instead, and the other file gets nothing.
TEST_F(CanvasTypingTest, PlacingAgainOnceTheCanvasShowsAnotherFileCopiesTheText) {
  const fs::path file = project("gone/plan.qmere");
  const fs::path copy = temp / "gone/copy.qmere";
  fs::copy_file(file, copy);
  std::optional<ProjectSession> session(ProjectSession::open(file));
  QMainWindow window;
  auto* view = new CanvasView;
  window.setCentralWidget(view);
  window.resize(800, 600);
  view->setDialogs(&dialogs);
  view->setSession(&*session);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QGuiApplication::clipboard()->clear();

  view->setFocus();
  QTest::keyClick(view, Qt::Key_R);
  ASSERT_NE(view->labelEditor(), nullptr);
  const NodeID placed = session->graph().nodes().begin()->first;
  QTest::keyClicks(view->labelEditor(), "Plan");
  deleteEverythingElsewhere(file);
  view->refreshIfChangedElsewhere();  // the polling
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.alerts.empty(); }, 10000));

  view->setSession(nullptr);
  session->close();
  session.reset();
  fs::rename(copy, file);
  session.emplace(ProjectSession::open(file));
  view->setSession(&*session);
  const std::vector<GoneTextChoice> choices = typedTextGoneChoices({placed, std::nullopt}, QString("Plan"));
  dialogs.answerAlert(int(std::find(choices.begin(), choices.end(), GoneTextChoice::placeAgain) - choices.begin()));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Plan");
  EXPECT_TRUE(session->graph().nodes().empty());
  EXPECT_EQ(view->labelEditor(), nullptr);
  view->setSession(nullptr);
  session->close();
  EXPECT_EQ(titlesIn(file), std::vector<std::string>{});
}

// Nothing typed yet (R pressed, the title still empty): the alert still says what went, so that
// the keys that follow go to it, not to the canvas.
TEST_F(TypingTest, AnEmptyTitleWhoseNodeIsDeletedIsToldToo) {
  const fs::path file = project("gone/empty.qmere");
  launch(file);
  press(Qt::Key_R);
  ASSERT_NE(editor(), nullptr);
  deleteEverythingElsewhere(file);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.alerts.empty(); }, 10000));
  const Dialogs::Alert& alert = dialogs.alerts.front().alert;
  EXPECT_EQ(alert.message.toStdString(), "The node whose title you were editing was deleted by another program.");
  EXPECT_TRUE(alert.buttons.isEmpty());
  EXPECT_EQ(editor(), nullptr);
}

// What each field's alert offers: a title can be placed again, a detail or a connection's text only
// copied or let go; the text goes whole into the alert.
TEST(TypedTextGone, TheAlertOffersWhatTheFieldAllows) {
  const NodeID node = NodeID::random();
  const EdgeID edge = EdgeID::random();
  struct Case {
    const char* name;
    EditTarget target;
    std::optional<QString> typed;
    const char* message;
    QStringList buttons;
  } cases[] = {
      {"a title", {node, std::nullopt, LabelRole::title}, QString("a\nlong title"),
       "The node whose title you were typing was deleted by another program. What you typed was not stored:",
       {"Place as New Node", "Copy Text", "Discard"}},
      {"a detail", {node, std::nullopt, LabelRole::detail}, QString("why"),
       "The node whose detail you were typing was deleted by another program. What you typed was not stored:",
       {"Copy Text", "Discard"}},
      {"a connection's text", {std::nullopt, edge, LabelRole::title}, QString("uses"),
       "The connection whose text you were typing was deleted by another program. What you typed was not stored:",
       {"Copy Text", "Discard"}},
      {"nothing typed", {node, std::nullopt, LabelRole::title}, std::nullopt,
       "The node whose title you were editing was deleted by another program.", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Dialogs::Alert alert = typedTextGoneAlert(c.target, c.typed);
    EXPECT_EQ(alert.message.toStdString(), c.message);
    EXPECT_EQ(alert.informativeText, c.typed.value_or(QString()));
    EXPECT_EQ(alert.buttons, c.buttons);
    EXPECT_EQ(typedTextGoneChoices(c.target, c.typed).size(), std::size_t(c.buttons.size()));
    if (!c.buttons.isEmpty()) {
      EXPECT_EQ(alert.destructiveButton, c.buttons.size() - 1);  // Discard, which Escape answers
    }
  }
}

// A title the full disk refused waits in its editor; the window then leaves the project (another
// file opened, as `quillmere --open` and an assistant's open_canvas do; the window closed). The
// refusal told then holds the text, and its first button copies it.
TEST_F(TypingTest, ATitleTheFullDiskRefusedIsInTheAlertWhenTheWindowLeavesTheProject) {
  enum class Leave { openAnother, closeWindow };
  for (const Leave leave : {Leave::openAnother, Leave::closeWindow}) {
    SCOPED_TRACE(leave == Leave::openAnother ? "another file opened" : "the window closed");
    const std::string folder = leave == Leave::openAnother ? "small-a" : "small-b";
    const fs::path file = project(folder + "/disk.qmere");
    const fs::path other = project("other-" + folder + ".qmere", 1);
    testing::FullDisk& disk = fullDisk.emplace(temp / folder);
    launch(file);
    const std::string full = failureText(SQLiteError(SQLITE_FULL, "database or disk is full", file));
    QGuiApplication::clipboard()->clear();

    press(Qt::Key_R);
    ASSERT_NE(editor(), nullptr);
    type("while");
    ASSERT_NO_FATAL_FAILURE(fillOnceTheLogIsEmpty(disk, file));
    type("full");
    press(Qt::Key_Return);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    dialogs.answerAlert(-1);
    ASSERT_NE(editor(), nullptr);

    if (leave == Leave::openAnother)
      projects().open(other, true);
    else
      projects().closeCurrentWithWindow();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    const Dialogs::Alert& alert = dialogs.alerts.front().alert;
    EXPECT_EQ(alert.message.toStdString(), full);
    EXPECT_EQ(alert.informativeText, "What you typed was not stored:\nwhilefull");
    EXPECT_EQ(alert.buttons, (QStringList{"Copy Text", "OK"}));
    EXPECT_EQ(alert.belongsTo, nullptr);  // it outlives the project it was about
    dialogs.answerAlert(0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "whilefull");
    EXPECT_EQ(editor(), nullptr);

    delegate->willTerminate();
    delegate.reset();
    disk.free();
    fullDisk.reset();
  }
}

// Keys already on their way when an alert appears were meant for something else: it takes none
// within the moment after it appeared, nor while they keep coming that fast; then it takes keys.
TEST(KeyGuard, AnAlertTakesKeysOnlyOnceTypingPausedAfterItAppeared) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point shown{1000s};
  const std::chrono::milliseconds moment = 500ms;
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> lastRefused;  // after shown
    std::chrono::milliseconds now;                          // after shown
    bool taken;
  } cases[] = {
      {"at once", std::nullopt, 0ms, false},
      {"within the moment", std::nullopt, 499ms, false},
      {"after the moment, nothing refused", std::nullopt, 500ms, true},
      {"typing goes on", 400ms, 800ms, false},
      {"typing paused", 400ms, 900ms, true},
      {"long after", 100ms, 5000ms, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Clock::time_point> refused;
    if (c.lastRefused) refused = shown + *c.lastRefused;
    EXPECT_EQ(alertTakesKey(shown, refused, shown + c.now, moment), c.taken);
  }
  EXPECT_TRUE(alertTakesKey(shown, std::nullopt, shown, 0ms));  // no guard
}

// R refused (a damaged row in the shown version) raises the alert between R and the title typed at
// once: the title's keys, the space among them, reach neither the alert's button nor the canvas.
// Once typing paused for the moment, the alert takes the keyboard as any other.
TEST_F(TypingTest, AnAlertRaisedBetweenTwoKeysOfATitleTakesNoneOfTheKeysOnTheirWay) {
  const fs::path file = project("refused.qmere", 1);
  std::chrono::steady_clock::time_point clock{1000s};
  launch(file, realDialogs.emplace(KeyGuard{500ms, [&] { return clock; }}));
  const std::size_t tab = std::size_t(controller().suggestions().tab());

  std::thread hand([&] {
    // Written by hand between two polls: the next read of the version fails.
    Database database(file, false);
    database.run("UPDATE nodes SET id = 'not-an-id'");
    database.close();
  });
  hand.join();
  press(Qt::Key_R);
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() != nullptr; }, 10000));
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowActive(box));
  EXPECT_TRUE(box->text().contains("refused.qmere")) << box->text().toStdString();
  // The polling may tell the damage in an alert of its own meanwhile: none may take a key either.
  const auto alerts = [] {
    std::vector<QPointer<QMessageBox>> shown;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* alert = qobject_cast<QMessageBox*>(widget); alert && alert->isVisible()) shown.emplace_back(alert);
    return shown;
  };
  const auto allOpen = [](const std::vector<QPointer<QMessageBox>>& shown) {
    return std::all_of(shown.begin(), shown.end(), [](const QPointer<QMessageBox>& alert) { return !alert.isNull(); });
  };
  std::vector<QPointer<QMessageBox>> seen = alerts();

  // The rest of the title, key by key, each within the moment of the one before.
  for (const QChar key : QString(" plan of record oi")) {
    clock += 100ms;
    // Where the system delivers keys: the window that has the keyboard.
    QTest::keyClick(QGuiApplication::focusWindow(), key.toLatin1());
    ASSERT_TRUE(allOpen(seen)) << "an alert took a key of the title";
    seen = alerts();
  }
  QTest::qWait(300);
  ASSERT_TRUE(allOpen(seen));
  EXPECT_LE(seen.size(), 2u) << "keys of the title reached the canvas and placed nodes";
  EXPECT_EQ(std::size_t(controller().suggestions().tab()), tab) << "a key opened another inspector tab";
  EXPECT_EQ(canvas().labelEditor(), nullptr);

  // A pause, then the user answers the alert that has the keyboard.
  clock += 600ms;
  QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !allOpen(seen); }, 10000));
  EXPECT_EQ(alerts().size(), seen.size() - 1);
  for (const QPointer<QMessageBox>& alert : alerts()) alert->close();
}

}  // namespace
}  // namespace quillmere
