/*
 * Drives alerts, text prompts and a save panel of QtDialogs through real windows, clicks and key
 * presses, and checks what they show and what their callbacks receive. Opening a dialog returns
 * before it is answered, so the tests find the open one through QApplication, answer it, and let
 * the event loop run until the callback has written into a local. Those callbacks capture locals
 * by reference, so an answer has to arrive before its test's scope ends. An alert answers with an
 * index into the caller's button list, or -1 when dismissed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "Support/TempDirectory.hpp"
#include "System/Dialogs.hpp"

namespace quillmere {
namespace {

TEST(QtDialogs, AnAlertIsAWindowModalSheetThatAnswersWithTheButtonClicked) {
  QMainWindow window;
  window.show();
  QtDialogs dialogs;
  // Neither an index nor the -1 of a dismissal, so it still reads -2 for as long as no answer has
  // come.
  int answer = -2;
  dialogs.alert(&window, {"Keep <b>this</b>?", "It & that.", {"Keep", "Discard", "Cancel"}},
                [&](int button) { answer = button; });
  // qWaitFor runs the event loop and returns as soon as the condition holds; the 10 seconds are
  // only the limit.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() != nullptr; }, 10000));
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowModality(), Qt::WindowModal);
  EXPECT_EQ(box->parentWidget(), &window);
  EXPECT_EQ(box->textFormat(), Qt::PlainText);  // names from files are never markup
  // The box's textFormat() speaks for its main text only. The informative text sits in a label of
  // its own, reached by the object name Qt gives it.
  auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel");
  ASSERT_NE(informative, nullptr);
  EXPECT_EQ(informative->textFormat(), Qt::PlainText);
  EXPECT_EQ(informative->text().toStdString(), "It & that.");
  EXPECT_EQ(answer, -2);                         // open() returned before any answer
  QPushButton* discard = nullptr;
  // Found by title, since the order of box->buttons() need not be that of the alert's list.
  for (QAbstractButton* button : box->buttons()) {
    if (button->text() == "Discard") discard = qobject_cast<QPushButton*>(button);
  }
  ASSERT_NE(discard, nullptr);
  QTest::mouseClick(discard, Qt::LeftButton);
  // Discard is the second of the three titles given, hence index 1.
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer == 1; }, 10000));
}

// An alert holding typed text shows it and can always copy it: the caller's Copy Text, or else one
// of the dialogs' own before the last button, which copies the text and answers as a dismissal;
// the caller's buttons keep their indexes.
TEST(QtDialogs, AnAlertHoldingTypedTextAlwaysOffersCopyText) {
  // The answer is an index into `buttons`, not `shown`: in the question, Cancel is third on screen
  // but still answers 1. `copied` is true only where the dialogs' own button was clicked; a
  // caller's Copy Text answers 0 and leaves the clipboard alone.
  struct Case {
    const char* name;
    QStringList buttons;
    QStringList shown;  // the buttons in the order of the alert's
    QString clicked;
    int answer;
    bool copied;
  } cases[] = {
      {"only telling", {}, {"Copy Text", "OK"}, "Copy Text", -1, true},
      {"only telling, OK", {}, {"Copy Text", "OK"}, "OK", 0, false},
      {"a question", {"Retry", "Cancel"}, {"Retry", "Copy Text", "Cancel"}, "Cancel", 1, false},
      {"its own Copy Text", {"Copy Text", "OK"}, {"Copy Text", "OK"}, "Copy Text", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMainWindow window;
    window.show();
    QtDialogs dialogs;
    // The first case leaves the typed text on the clipboard, and the next expects it empty.
    QGuiApplication::clipboard()->clear();
    Dialogs::Alert alert{"It could not be kept.", "What you typed:", c.buttons};
    alert.typed = "A title\nof two lines";
    // Empty until the callback runs, so an answer of -1 can't be mistaken for none.
    std::optional<std::pair<int, QString>> answer;
    dialogs.alertHoldingText(&window, alert, [&](int button, const QString& typed) { answer = {button, typed}; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() != nullptr; }, 10000));
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->informativeText(), "What you typed:\nA title\nof two lines");
    QStringList titles;
    QAbstractButton* clicked = nullptr;
    for (QAbstractButton* button : box->buttons()) {
      titles << button->text();
      if (button->text() == c.clicked) clicked = button;
    }
    // Both lists are sorted, so the titles are compared whatever order the box returns them in.
    std::sort(titles.begin(), titles.end());
    QStringList expected = c.shown;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(titles, expected);
    // The default is the first button shown: Copy Text where the alert brought no buttons, Retry
    // for the question.
    EXPECT_EQ(box->defaultButton()->text(), c.shown.front());
    ASSERT_NE(clicked, nullptr);
    QTest::mouseClick(clicked, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
    EXPECT_EQ(answer->first, c.answer);
    EXPECT_EQ(answer->second, "A title\nof two lines");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied ? "A title\nof two lines" : QString());
  }
}

// Each dialog answered from the keyboard, whose answer closes and deletes the window the dialog
// hangs from (and so the dialog): the answer comes after the dialog's own signal has returned,
// and nothing is used after it was freed.
TEST(QtDialogs, AnAnswerThatDeletesTheWindowArrivesAfterTheDialogHasFinished) {
  // The save panel's case captures this by reference, so it has to outlive the cases.
  testing::TempDirectory temp;
  struct Case {
    const char* name;
    // Wraps three callbacks of different signatures as one that only says an answer came; what was
    // answered doesn't matter here.
    std::function<void(QtDialogs&, QWidget*, std::function<void()>)> open;
    std::function<void(QDialog&)> answer;
  } cases[] = {
      {"an alert",
       [](QtDialogs& dialogs, QWidget* window, std::function<void()> answered) {
         dialogs.alert(window, {"Close it?", {}, {"Close", "Cancel"}}, [answered](int) { answered(); });
       },
       [](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Return); }},
      {"a text prompt",
       [](QtDialogs& dialogs, QWidget* window, std::function<void()> answered) {
         dialogs.textPrompt(window, {"Name", {}, "Idea", {}, "Rename", "Cancel"},
                            [answered](std::optional<QString>) { answered(); });
       },
       [](QDialog& dialog) { QTest::keyClick(dialog.findChild<QLineEdit*>("promptField"), Qt::Key_Return); }},
      {"a save panel",
       [&](QtDialogs& dialogs, QWidget* window, std::function<void()> answered) {
         QtDialogs::FilePanel panel;
         panel.kind = QtDialogs::FilePanel::Kind::saveFile;
         panel.directory = temp.path();
         panel.proposedName = "Plan";
         // The key goes to fileNameEdit, the name field of Qt's own file dialog; a native panel
         // would have no such child.
         dialogs.filePanel(window, panel, [answered](std::optional<std::filesystem::path>) { answered(); });
       },
       [](QDialog& dialog) { QTest::keyClick(dialog.findChild<QLineEdit*>("fileNameEdit"), Qt::Key_Return); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // On the heap because the answer deletes it; a window on the stack would be destroyed a second
    // time at the end of the scope.
    auto* window = new QMainWindow;
    window->show();
    // A QPointer turns null when its object is destroyed, which lets the checks below ask about
    // the window and the dialog without touching freed memory. A second answer would delete null,
    // which does nothing, and show up in the count.
    const QPointer<QMainWindow> alive(window);
    QtDialogs dialogs;
    int answers = 0;
    c.open(dialogs, window, [&] {
      ++answers;
      delete alive.data();  // the answer closes the window
    });
    const QPointer<QDialog> dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_TRUE(dialog);
    c.answer(*dialog);
    EXPECT_EQ(answers, 0);  // not inside the dialog's own finishing
    // The first call delivers the queued answer. Deferred deletions have to be asked for by type,
    // because outside a running event loop the plain call leaves them pending.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(alive);
    // The dialog is a child of the window, so it is gone as well.
    EXPECT_FALSE(dialog);
  }
}

TEST(QtDialogs, AnAlertWithoutAWindowIsApplicationModal) {
  QtDialogs dialogs;
  int answer = -2;
  // With no buttons given, the box shows a single OK, which answers 0.
  dialogs.alert(nullptr, {"The project file is damaged: x", {}, {}}, [&](int button) { answer = button; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() != nullptr; }, 10000));
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
  ASSERT_EQ(box->buttons().size(), 1);
  EXPECT_EQ(box->buttons().front()->text(), "OK");
  QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer == 0; }, 10000));
}

TEST(QtDialogs, AnAlertThatOnlyTellsShowsTheInformationIcon) {
  QtDialogs dialogs;
  struct Case {
    Dialogs::Alert::Icon icon;
    QMessageBox::Icon shown;
  } cases[] = {{Dialogs::Alert::Icon::warning, QMessageBox::Warning},
               {Dialogs::Alert::Icon::information, QMessageBox::Information}};
  for (const Case& c : cases) {
    // No callback is given, so the test watches for the box to go away instead of for an answer.
    dialogs.alert(nullptr, {"Quillmere", {}, {}, std::nullopt, c.icon}, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() != nullptr; }, 10000));
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->icon(), c.shown);
    QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
    // Without this wait the next case could find this box still active and check the wrong icon.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == nullptr; }, 10000));
  }
  // Left out, an alert warns: most report a failure or ask before something is lost.
  EXPECT_EQ(Dialogs::Alert{"x"}.icon, Dialogs::Alert::Icon::warning);
}

// The alerts and prompts asked about one project close, unanswered, when that project is left; those
// of another owner and those of none stay.
TEST(QtDialogs, ClosingAllOfAnOwnerClosesItsAlertsAndPromptsAsDismissed) {
  QMainWindow window;
  window.show();
  QtDialogs dialogs;
  // Owners are told apart by address: both values are 0, and only &project and &other are used.
  const int project = 0, other = 0;
  std::vector<std::string> answers;
  Dialogs::Alert deleting{"Delete v2?", {}, {"Delete", "Cancel"}, 0};
  deleting.belongsTo = &project;
  dialogs.alert(&window, deleting, [&](int button) { answers.push_back("alert " + std::to_string(button)); });
  dialogs.textPrompt(&window, {"Rename v2", {}, "pricing", {}, "Rename", "Cancel", &project},
                     [&](std::optional<QString> typed) { answers.push_back(typed ? "named" : "prompt dismissed"); });
  Dialogs::Alert kept{"Keep this?", {}, {"Keep", "Cancel"}};
  kept.belongsTo = &other;
  dialogs.alert(&window, kept, [&](int button) { answers.push_back("other " + std::to_string(button)); });
  dialogs.alert(&window, {"Nobody's", {}, {}}, [&](int button) { answers.push_back("none " + std::to_string(button)); });
  // Lists the visible dialogs: alerts by their text, others as "prompt". A QMessageBox is a
  // QDialog too, so the second test excludes it or each alert would be listed twice. The result is
  // sorted because topLevelWidgets() promises no order.
  const auto shown = [] {
    QStringList texts;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) texts << box->text();
      if (auto* prompt = qobject_cast<QDialog*>(widget); prompt && !qobject_cast<QMessageBox*>(widget) &&
                                                         prompt->isVisible())
        texts << "prompt";
    }
    texts.sort();
    return texts;
  };
  // All four are open at once, though three share a window with one opened before them.
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown().size() == 4; }, 10000));

  dialogs.closeAll(&project);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, 10000));
  // The answers come in the order the two were opened: -1 for the alert, no text for the prompt.
  EXPECT_EQ(answers, (std::vector<std::string>{"alert -1", "prompt dismissed"}));
  EXPECT_EQ(shown(), (QStringList{"Keep this?", "Nobody's"}));
  dialogs.closeAll(&project);  // nothing of it is left
  // The alert "Nobody's" has no owner, and a null argument must not match it.
  dialogs.closeAll(nullptr);   // nor can anything be closed as nobody's
  // Gives a box closed by mistake the chance to vanish before the check.
  QCoreApplication::processEvents();
  EXPECT_EQ(shown(), (QStringList{"Keep this?", "Nobody's"}));
  // The others answered too, before the answers they write to go with this test.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) box->reject();
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 4; }, 10000));
  // The first two answers belong to the project and were checked above. The rest are sorted, as
  // the loop rejects the boxes in no fixed order.
  std::vector<std::string> others(answers.begin() + 2, answers.end());
  std::sort(others.begin(), others.end());
  EXPECT_EQ(others, (std::vector<std::string>{"none -1", "other -1"}));
}

}  // namespace
}  // namespace quillmere
