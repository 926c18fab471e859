// Input held while the window waits on long work, on plain widgets with real key events: it acts
// afterwards in the order it came, each key where the keyboard is then (a dialog a held key opened
// takes the keys after it, and so does a menu a held click opened), before the work deferred
// meanwhile; holds nest, a hold begun by held input holds what comes next behind the rest; closes
// wait; and the pointer shows the wait.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <string>
#include <vector>

#include "MenuWatch.hpp"
#include "System/HeldInput.hpp"

namespace quillmere {
namespace {

using testing::MenuWatch;

/// A window with a text field that has the keyboard, whose Ctrl+O (a shortcut of the window) opens
/// a window-modal dialog with a text field of its own, as the File menu's panel does.
class Window {
 public:
  Window() {
    auto* layout = new QVBoxLayout(&main_);
    field = new QLineEdit(&main_);
    layout->addWidget(field);
    auto* open = new QAction("Open", &main_);
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    main_.addAction(open);
    QObject::connect(open, &QAction::triggered, [this] {
      events.push_back("open");
      dialog = new QDialog(&main_);
      dialog->setAttribute(Qt::WA_DeleteOnClose);
      dialogField = new QLineEdit(dialog);
      (new QVBoxLayout(dialog))->addWidget(dialogField);
      QObject::connect(dialog, &QDialog::rejected, [this] { events.push_back("dialog closed: " + dialogField->text().toStdString()); });
      dialog->open();
      dialogField->setFocus();
    });
    main_.resize(300, 100);
    main_.show();
    main_.activateWindow();
  }
  ~Window() { HeldInput::busyAfter = std::chrono::milliseconds(300); }

  bool ready() {
    if (!QTest::qWaitForWindowActive(&main_)) return false;
    field->setFocus();
    return QTest::qWaitFor([&] { return field->hasFocus(); }, 10000);
  }
  QWidget& widget() { return main_; }

  QLineEdit* field = nullptr;
  QPointer<QDialog> dialog;
  QPointer<QLineEdit> dialogField;
  std::vector<std::string> events;

 private:
  QWidget main_;
};

/// Waits until everything held was delivered.
bool delivered() {
  return QTest::qWaitFor([] { return !HeldInput::holding(); }, 10000);
}

TEST(HeldInput, KeysHeldActAfterwardsInOrderBeforeTheWorkDeferredMeanwhile) {
  Window window;
  ASSERT_TRUE(window.ready());
  HeldInput::begin();
  EXPECT_TRUE(HeldInput::holding());
  // Work asked for before and after the keys: both wait for the keys typed on what was on screen.
  HeldInput::afterward([&] { window.events.push_back("deferred " + window.field->text().toStdString()); });
  QTest::keyClicks(window.field, "ab");
  // From the window system, to the window: it goes where the keyboard is.
  QTest::keyClick(window.widget().windowHandle(), Qt::Key_C);
  HeldInput::afterward([&] { window.events.push_back("deferred again"); });
  QCoreApplication::processEvents();
  EXPECT_EQ(window.field->text(), "") << "nothing acted while held";
  EXPECT_TRUE(window.events.empty());
  HeldInput::end();
  EXPECT_EQ(window.field->text(), "") << "not inside the end: the caller finishes first";
  ASSERT_TRUE(delivered());
  EXPECT_EQ(window.field->text(), "abc");
  EXPECT_EQ(window.events, (std::vector<std::string>{"deferred abc", "deferred again"}));

  // Nothing held: work runs at once, and keys act at once.
  HeldInput::afterward([&] { window.events.push_back("at once"); });
  EXPECT_EQ(window.events.back(), "at once");
  QTest::keyClick(window.field, Qt::Key_D);
  EXPECT_EQ(window.field->text(), "abcd");
}

// Ctrl+O held, then keys: the dialog it opens takes the keys typed after it, Escape closes it, and
// the keys after that go to the window again; the shortcut acts as it would when the keys are let go.
TEST(HeldInput, ADialogAHeldKeyOpensTakesTheHeldKeysAfterIt) {
  struct Case {
    const char* name;
    std::function<void(Window&, Qt::Key, Qt::KeyboardModifiers)> press;
  } cases[] = {
      {"keys sent to the widget with the keyboard",
       [](Window& window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
         QTest::keyClick(window.field, key, modifiers);
       }},
      {"keys from the window system to the window",
       [](Window& window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
         QTest::keyClick(window.widget().windowHandle(), key, modifiers);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window window;
    ASSERT_TRUE(window.ready());
    HeldInput::begin();
    c.press(window, Qt::Key_O, Qt::ControlModifier);
    for (const Qt::Key key : {Qt::Key_X, Qt::Key_Y, Qt::Key_Escape, Qt::Key_Z}) c.press(window, key, {});
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.events.empty()) << "no shortcut acted while held";
    HeldInput::end();
    ASSERT_TRUE(delivered());
    EXPECT_EQ(window.events, (std::vector<std::string>{"open", "dialog closed: xy"}));
    EXPECT_TRUE(!window.dialog || !window.dialog->isVisible()) << "Escape closed the dialog";
    EXPECT_EQ(window.field->text(), "z");
  }
}

// A right-click held, then keys from the window system: the field's menu the click opens once the
// input is let go takes the keys given after it, as an open menu takes the keyboard; Escape closes
// it, and the key after that goes to the field again.
TEST(HeldInput, AMenuAHeldClickOpensTakesTheHeldKeysAfterIt) {
  Window window;
  ASSERT_TRUE(window.ready());
  MenuWatch menus;
  HeldInput::begin();
  QTest::mouseClick(window.widget().windowHandle(), Qt::RightButton, {},
                    window.field->mapTo(&window.widget(), window.field->rect().center()));
  for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Z}) QTest::keyClick(window.widget().windowHandle(), key);
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "nothing opened while held";
  HeldInput::end();
  ASSERT_TRUE(delivered());
  EXPECT_EQ(menus.shown, 1) << "the click opened the menu";
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the Escape closed it";
  EXPECT_EQ(window.field->text(), "z");
  if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
}

// A hold begun by held input as it is delivered (a large change a key started) stops the delivery;
// what it holds joins the held input behind the rest, still before the work deferred.
TEST(HeldInput, AHoldBegunByHeldInputHoldsWhatFollowsBehindTheRest) {
  Window window;
  ASSERT_TRUE(window.ready());
  bool heldAgain = false;
  QObject::connect(window.field, &QLineEdit::textEdited, [&](const QString& text) {
    if (text == "a") {
      heldAgain = true;
      HeldInput::begin();
    }
  });
  HeldInput::begin();
  HeldInput::begin();  // nested: nothing goes until the outermost ends
  QTest::keyClicks(window.field, "ab");
  HeldInput::afterward([&] { window.events.push_back("deferred " + window.field->text().toStdString()); });
  HeldInput::end();
  QCoreApplication::processEvents();
  EXPECT_EQ(window.field->text(), "");
  HeldInput::end();
  ASSERT_TRUE(QTest::qWaitFor([&] { return heldAgain; }, 10000));
  EXPECT_EQ(window.field->text(), "a");
  EXPECT_TRUE(HeldInput::holding());
  QTest::keyClick(window.field, Qt::Key_C);
  HeldInput::afterward([&] { window.events.push_back("deferred later"); });
  QCoreApplication::processEvents();
  EXPECT_EQ(window.field->text(), "a");
  HeldInput::end();
  ASSERT_TRUE(delivered());
  EXPECT_EQ(window.field->text(), "abc");
  EXPECT_EQ(window.events, (std::vector<std::string>{"deferred abc", "deferred later"}));
}

// A window closed while held stays until the input before it acted; the pointer shows the wait
// after a moment, and is itself again once the wait is over.
TEST(HeldInput, AClosedWindowWaitsAndThePointerShowsTheWait) {
  Window window;
  ASSERT_TRUE(window.ready());
  HeldInput::busyAfter = std::chrono::milliseconds(1);
  const auto busy = [] {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
  };
  ASSERT_FALSE(busy());
  HeldInput::begin();
  ASSERT_TRUE(QTest::qWaitFor(busy, 10000));
  QTest::keyClick(window.field, Qt::Key_A);
  window.widget().close();
  QCoreApplication::processEvents();
  EXPECT_TRUE(window.widget().isVisible());
  HeldInput::end();
  EXPECT_FALSE(busy());
  ASSERT_TRUE(delivered());
  EXPECT_EQ(window.field->text(), "a");
  EXPECT_FALSE(window.widget().isVisible());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace quillmere
