// What the user types while something else acts on the project, in the running application: the
// node a title is typed into deleted by another connection (the text is told and can be placed
// again, copied or let go, and no key of it reaches the canvas), an alert raised between two keys
// of a title (it takes none of the keys already on their way), and a title the full disk refused
// when the window leaves the project (the text is in the alert that says why).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <sqlite3.h>
#include <algorithm>
#include <fstream>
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
    EXPECT_EQ(alert.typed, "Plan");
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
    EXPECT_EQ(alert.typed, c.typed);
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
    EXPECT_EQ(alert.informativeText, "What you typed was not stored:");
    EXPECT_EQ(alert.typed, "whilefull");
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
  launchDesktop(file, [&] { return clock; });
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
  // Should the polling tell the damage in an alert of its own meanwhile, it may take no key either.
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

  // However long the pause, a space is typing, not an answer; the alert that has the keyboard holds
  // what was typed into it. Return answers it once no key came for a second.
  clock += 5s;
  QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Space);
  QTest::qWait(300);
  ASSERT_TRUE(allOpen(seen)) << "a space answered an alert raised while typing";
  auto* answering = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  ASSERT_NE(answering, nullptr);
  EXPECT_TRUE(answering->informativeText().contains("oi ")) << answering->informativeText().toStdString();
  clock += 1s;
  QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !allOpen(seen); }, 10000));
  EXPECT_EQ(alerts().size(), seen.size() - 1);
  // Told once: the polling reads the version again once the hand's frames are copied into the file,
  // and finds the damage the refusal told.
  QTest::qWait(1500);
  EXPECT_TRUE(alerts().empty()) << "the damage was told again";
  for (const QPointer<QMessageBox>& alert : alerts()) alert->close();
}


// An alert that appears while the person types: within a second of a printable key (anywhere), with
// a text editor holding the keyboard, or holding typed text itself. No other alert is.
TEST(KeyGuard, AnAlertAppearsWhileTypingWithinASecondOfAKeyOrWhileTextIsBeingWritten) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point now{1000s};
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> keyBefore;
    bool editorHasKeyboard;
    bool holdsTypedText;
    bool typing;
  } cases[] = {
      {"a key just before", 0ms, false, false, true},
      {"a key within the second", 999ms, false, false, true},
      {"the last key a second before", 1000ms, false, false, false},
      {"no key ever", std::nullopt, false, false, false},
      {"an editor has the keyboard", 5000ms, true, false, true},
      {"it holds typed text", std::nullopt, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Clock::time_point> typed;
    if (c.keyBefore) typed = now - *c.keyBefore;
    EXPECT_EQ(appearsWhileTyping(typed, now, 1000ms, c.editorHasKeyboard, c.holdsTypedText), c.typing);
  }
  EXPECT_FALSE(appearsWhileTyping(now, now, 0ms, true, true));  // no guard
}

// In an alert that appeared while typing, what is typed goes to its text however long the pause:
// Return and Escape answer only once no key came for a second; commands pass.
TEST(KeyGuard, WhileTypingKeysGoToTheTextAndOnlyReturnOrEscapeAfterAQuietSecondAnswer) {
  struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    std::optional<std::chrono::milliseconds> since;
    TypedKey effect;
  } cases[] = {
      {"a letter at once", Qt::Key_L, {}, "l", 100ms, TypedKey::add},
      {"a letter after a long pause", Qt::Key_L, {}, "l", 60s, TypedKey::add},
      {"a capital", Qt::Key_H, Qt::ShiftModifier, "H", 100ms, TypedKey::add},
      {"the space after a pause", Qt::Key_Space, {}, " ", 1500ms, TypedKey::add},
      {"a letter beyond ASCII", Qt::Key_unknown, {}, "\u00E9", 100ms, TypedKey::add},
      {"Backspace", Qt::Key_Backspace, {}, "\b", 100ms, TypedKey::erase},
      {"Return within the second", Qt::Key_Return, {}, "\r", 999ms, TypedKey::hold},
      {"Return after a quiet second", Qt::Key_Return, {}, "\r", 1000ms, TypedKey::answer},
      {"Enter after a quiet second", Qt::Key_Enter, Qt::KeypadModifier, "\r", 1000ms, TypedKey::answer},
      {"Return with no key before", Qt::Key_Return, {}, "\r", std::nullopt, TypedKey::answer},
      {"Escape within the second", Qt::Key_Escape, {}, "\x1b", 300ms, TypedKey::hold},
      {"Escape after a quiet second", Qt::Key_Escape, {}, "\x1b", 2000ms, TypedKey::answer},
      {"Tab, which would move to another button", Qt::Key_Tab, {}, "\t", 5000ms, TypedKey::hold},
      {"an arrow", Qt::Key_Right, {}, "", 5000ms, TypedKey::hold},
      {"Shift alone", Qt::Key_Shift, Qt::ShiftModifier, "", 100ms, TypedKey::hold},
      {"a command", Qt::Key_C, Qt::ControlModifier, "\x03", 100ms, TypedKey::pass},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(typedKeyEffect(c.key, c.modifiers, c.text, c.since, 1000ms), c.effect);
  }
}

// The typed text an alert holds stands below its texts; text typed only while it was up says so.
TEST(KeyGuard, TheTypedTextStandsBelowTheAlertsTexts) {
  EXPECT_EQ(informativeWithTyped("Why:", true, "Hello world"), "Why:\nHello world");
  EXPECT_EQ(informativeWithTyped("", true, "Hello"), "Hello");
  EXPECT_EQ(informativeWithTyped("Advice.", false, ""), "Advice.");
  EXPECT_EQ(informativeWithTyped("Advice.", false, "ro ir"),
            "Advice.\nTyped while this alert was open, and not stored:\nro ir");
}

/// The application as its program sets it up, its key guard on the test's clock; keys go where the
/// system delivers them, to the window that has the keyboard, the pauses between them on that clock.
class TypingOnTest : public testing::RunningAppTest {
 protected:
  std::chrono::steady_clock::time_point clock{1000s};

  void launchOn(const fs::path& file) { launchDesktop(file, [this] { return clock; }); }
  void key(Qt::Key key, std::chrono::milliseconds after = 100ms) {
    clock += after;
    if (QWindow* window = keyboardWindow()) QTest::keyClick(window, key);
  }
  void typeOn(const QString& text, std::chrono::milliseconds first = 100ms) {
    for (qsizetype i = 0; i < text.size(); ++i) {
      clock += i == 0 ? first : 100ms;
      if (QWindow* window = keyboardWindow()) QTest::keyClick(window, text[i].toLatin1());
    }
  }
  static QWindow* keyboardWindow() {
    QWindow* window = QGuiApplication::focusWindow();
    if (!window) ADD_FAILURE() << "no window has the keyboard";
    return window;
  }
  /// The alert that takes the keyboard, once one does.
  static QPointer<QMessageBox> alertShown() {
    if (!QTest::qWaitFor([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }, 10000))
      return nullptr;
    QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The keyboard's own window: a sheet counts as active while its window still has the keyboard.
    if (!QTest::qWaitFor([&] { return box && QGuiApplication::focusWindow() == box->windowHandle(); }, 10000))
      return nullptr;
    return box;
  }
  static QAbstractButton* button(QMessageBox& box, const QString& title) {
    for (QAbstractButton* button : box.buttons())
      if (button->text() == title) return button;
    return nullptr;
  }
  void quit() {
    desktop->delegate().willTerminate();
    desktop.reset();
  }
};

// "Hello wor" into a node's title; an assistant deletes the node; the alert holding the text
// appears; the person pauses, reading, then types on. However long the pause, the rest goes into
// the alert's text (the space never presses "Place as New Node", no letter reaches the canvas), a
// Return within the second after a key is held, and the alert is answered by Return, Escape or a
// click once typing stopped, with the text as completed.
TEST_F(TypingOnTest, ATitleTypedOnAcrossAPauseCompletesTheAlertsTextAndNeverAnswersIt) {
  enum class Answer { returnKey, escapeKey, clickCopy };
  struct Case {
    const char* name;
    const char* before;
    std::chrono::milliseconds pause;
    const char* after;
    Answer answer;
  } cases[] = {
      {"half a second, then Return places it", "Hello wor", 500ms, "ld o", Answer::returnKey},
      {"a second, then Escape lets it go", "Hello wor", 1000ms, "ld oi", Answer::escapeKey},
      {"a second and a half, then Copy Text", "keepme", 1500ms, "ro ir", Answer::clickCopy},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = project("paused/plan-" + std::to_string(++index) + ".qmere");
    launchOn(file);
    QGuiApplication::clipboard()->clear();
    const auto tab = controller().suggestions().tab();
    const QString completed = QString(c.before) + c.after;

    key(Qt::Key_R);
    ASSERT_NE(editor(), nullptr);
    typeOn(c.before);
    deleteEverythingElsewhere(file);
    const QPointer<QMessageBox> box = alertShown();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text().toStdString(),
              "The node whose title you were typing was deleted by another program. What you typed was not stored:");
    EXPECT_EQ(box->informativeText(), c.before);
    ASSERT_NE(button(*box, "Place as New Node"), nullptr);
    ASSERT_NE(button(*box, "Copy Text"), nullptr);

    typeOn(c.after, c.pause);
    QTest::qWait(100);
    ASSERT_TRUE(box) << "a key of the title answered the alert";
    EXPECT_EQ(box->informativeText(), completed);
    EXPECT_TRUE(session().graph().nodes().empty()) << "a key of the title reached the canvas";
    EXPECT_EQ(controller().suggestions().tab(), tab) << "a key of the title opened an inspector tab";
    key(Qt::Key_Return);  // within the second after the last key: held
    key(Qt::Key_Escape);
    QTest::qWait(100);
    ASSERT_TRUE(box) << "Return or Escape answered while the keys still came";

    switch (c.answer) {
      case Answer::returnKey: key(Qt::Key_Return, 1s); break;
      case Answer::escapeKey: key(Qt::Key_Escape, 1s); break;
      case Answer::clickCopy: QTest::mouseClick(button(*box, "Copy Text"), Qt::LeftButton); break;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.isNull() || !box->isVisible(); }, 10000));
    if (c.answer == Answer::returnKey) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return session().graph().nodes().size() == 1; }, 10000));
      EXPECT_EQ(session().graph().nodes().begin()->second.label, completed.toStdString());
    } else {
      QTest::qWait(100);
      EXPECT_TRUE(session().graph().nodes().empty());
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.answer == Answer::clickCopy ? completed : QString());
    quit();
    EXPECT_EQ(titlesIn(file), c.answer == Answer::returnKey ? std::vector<std::string>{completed.toStdString()}
                                                             : std::vector<std::string>{});
  }
}

// A title is being typed when another project is copied in place over the open one: the alert that
// says so holds the text and offers Copy Text; the rest of the title, typed after a pause, goes into
// it, never as canvas commands into the project copied in.
TEST_F(TypingOnTest, ATitleTypedOnWhenAnotherProjectIsCopiedInPlaceStaysInTheAlert) {
  const fs::path plan = project("copied/plan.qmere", 1);
  const fs::path other = project("copied/other.qmere");
  {
    ProjectSession arrived = ProjectSession::open(other);
    testing::performAddNode(arrived, "Arrived");
    arrived.close();
  }
  const std::string otherBytes = testing::fileBytes(other);
  launchOn(plan);
  QGuiApplication::clipboard()->clear();

  key(Qt::Key_R);
  ASSERT_NE(editor(), nullptr);
  typeOn("Typing at cp");
  // Once the placing left the log, as a person copying a file finds it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::file_size(plan.string() + "-wal") == 0; }, 10000));
  std::ofstream(plan, std::ios::binary | std::ios::trunc) << otherBytes;
  const QPointer<QMessageBox> box = alertShown();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text().toStdString(), failureText(FileNotAtPathError(plan, true)));
  EXPECT_TRUE(box->informativeText().endsWith("\nTyping at cp")) << box->informativeText().toStdString();
  EXPECT_EQ(box->defaultButton(), button(*box, "Copy Text"));

  typeOn("re", 1500ms);
  QTest::qWait(100);
  ASSERT_TRUE(box) << "the space or a letter answered the alert";
  EXPECT_TRUE(box->informativeText().endsWith("\nTyping at cpre")) << box->informativeText().toStdString();
  EXPECT_EQ(titlesIn(plan), std::vector<std::string>{"Arrived"});
  key(Qt::Key_Return, 1s);
  ASSERT_TRUE(QTest::qWaitFor([&] { return box.isNull() || !box->isVisible(); }, 10000));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Typing at cpre");
  quit();
  EXPECT_EQ(titlesIn(plan), std::vector<std::string>{"Arrived"});
}

// R pressed, and before a letter of the title the node is deleted by another connection: the alert
// holds nothing typed, but appears within a second of a key. What is typed on goes into it, shown
// as typed meanwhile; its own Copy Text copies that and only dismisses the alert.
TEST_F(TypingOnTest, KeysTypedIntoAnAlertThatHeldNoTextCanBeCopied) {
  const fs::path file = project("empty-title.qmere");
  launchOn(file);
  QGuiApplication::clipboard()->clear();
  key(Qt::Key_R);
  ASSERT_NE(editor(), nullptr);
  deleteEverythingElsewhere(file);
  const QPointer<QMessageBox> box = alertShown();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text().toStdString(), "The node whose title you were editing was deleted by another program.");
  EXPECT_EQ(button(*box, "Copy Text"), nullptr);
  typeOn("plan b", 2s);
  ASSERT_TRUE(box) << "a key answered the alert";
  EXPECT_EQ(box->informativeText(), "Typed while this alert was open, and not stored:\nplan b");
  key(Qt::Key_Backspace);
  EXPECT_EQ(box->informativeText(), "Typed while this alert was open, and not stored:\nplan ");
  EXPECT_TRUE(session().graph().nodes().empty());
  QAbstractButton* copy = button(*box, "Copy Text");
  ASSERT_NE(copy, nullptr);
  QTest::mouseClick(copy, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return box.isNull() || !box->isVisible(); }, 10000));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "plan ");
  quit();
  EXPECT_EQ(titlesIn(file), std::vector<std::string>{});
}

}  // namespace
}  // namespace quillmere
