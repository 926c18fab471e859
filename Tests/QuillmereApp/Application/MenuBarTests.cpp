/*
 * Checks the menus at three levels: the table of items and keys, the rule that picks a responder
 * from a chain, and a real menu bar on shown windows. Recorders stand in for the project
 * controller, the versions controller, the window controller and the application; each takes a
 * fixed set of actions and notes what it is given, so a test triggers an item or presses a key and
 * then looks at who received it. The chain starts from the keyboard focus, so tests wait for
 * activation and focus before they trigger or press anything. Validation decides an item's text
 * and enabled state, and it has to run again after the focus moves.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>

#include "Application/MenuBar.hpp"
#include "System/KeyTexts.hpp"
#include "WidgetPixels.hpp"

namespace quillmere {
namespace {

// A responder that takes a fixed set of actions and records what reaches it.
class Recorder : public MenuResponder {
 public:
  // The state is one answer for the recorder's whole set of actions. Left at its default it lets
  // them through, as Undo on the fixture's canvas shows.
  explicit Recorder(std::set<MenuAction> takes, MenuItemState state = {}) : takes_(std::move(takes)), state_(state) {}
  bool respondsTo(MenuAction action) const override { return takes_.contains(action); }
  MenuItemState validate(MenuAction, const QVariant&) const override { return state_; }
  void perform(MenuAction action, const QVariant& represented) override { received.push_back({action, represented}); }
  // In order of arrival and never cleared, so counts add up over a test and back() is the latest
  // action.
  std::vector<std::pair<MenuAction, QVariant>> received;

 private:
  std::set<MenuAction> takes_;
  MenuItemState state_;
};

// A focusable widget that is itself a link of the chain, as the canvas is.
class ResponderWidget : public QWidget, public Recorder {
 public:
  explicit ResponderWidget(std::set<MenuAction> takes) : Recorder(std::move(takes)) { setFocusPolicy(Qt::StrongFocus); }
};

// Matches the exact title within one menu and returns the first such row, or null when there is
// none. The pointer leads into the caller's vector, which must outlive it and stay unchanged.
const MenuItemRow* find(const std::vector<MenuItemRow>& items, MenuID menu, const QString& title) {
  for (const MenuItemRow& item : items) {
    if (item.menu == menu && item.title == title) return &item;
  }
  return nullptr;
}

TEST(MenuTable, TitlesKeysAndTargetsAreTheApplicationsOwn) {
  const auto items = menuItems("Quillmere");
  // One expected row. An empty key means the item has no shortcut, and an empty action means it
  // sends none itself, as with Open Recent and Open in Split.
  struct Case {
    MenuID menu;
    const char* title;
    const char* key;
    std::optional<MenuAction> action;
    MenuTarget target;
  };
  using A = MenuAction;
  using M = MenuID;
  using T = MenuTarget;
  const Case cases[] = {
      {M::application, "About Quillmere", "", A::orderFrontStandardAboutPanel, T::firstResponder},
      {M::application, "Quit Quillmere", "⌘Q", A::terminate, T::firstResponder},
      {M::file, "New Canvas", "⌘N", A::newCanvas, T::projectController},
      {M::file, "Open Folder…", "⌥⌘O", A::openFolder, T::projectController},
      {M::file, "Open Recent", "", std::nullopt, T::projectController},
      {M::file, "Show Start Window", "⇧⌘0", A::showStartWindow, T::projectController},
      {M::file, "Close", "⌘W", A::performClose, T::firstResponder},
      {M::file, "Save", "⌘S", A::saveProject, T::projectController},
      {M::file, "Duplicate", "⇧⌘S", A::duplicateCanvas, T::projectController},
      {M::file, "Export as PNG…", "⇧⌘E", A::exportPNG, T::firstResponder},
      {M::edit, "Redo", "⇧⌘Z", A::redo, T::firstResponder},
      {M::edit, "Delete", "", A::deleteSelection, T::firstResponder},
      {M::arrange, "Bring Forward", "⌥⇧⌘F", A::bringForward, T::firstResponder},
      {M::arrange, "Send Backward", "⌥⇧⌘B", A::sendBackward, T::firstResponder},
      {M::version, "Copy Version", "⇧⌘D", A::copyVersion, T::versionsController},
      {M::version, "Previous Version", "⌘[", A::previousVersion, T::versionsController},
      {M::version, "Open in Split", "", std::nullopt, T::versionsController},
      {M::version, "Close Split", "⌥⌘C", A::stopComparing, T::versionsController},
      {M::view, "Show Sidebar", "⌃⌘S", A::toggleSidebarPanel, T::firstResponder},
      {M::view, "Show Right Side Bar", "⌥⌘L", A::toggleSuggestions, T::firstResponder},
      {M::view, "Zoom In", "⌘=", A::zoomIn, T::firstResponder},
      {M::view, "Zoom to Fit", "⌘0", A::zoomToFit, T::firstResponder},
      {M::view, "Show Shortcuts", "⌘/", A::toggleShortcutHints, T::firstResponder},
      {M::view, "Enter Full Screen", "F11", A::toggleFullScreen, T::firstResponder},
      {M::window, "Minimize", "⌘M", A::performMiniaturize, T::firstResponder},
      {M::window, "Bring All to Front", "", A::arrangeInFront, T::firstResponder},
      {M::help, "Connect AI Assistants…", "", A::showConnectAssistants, T::projectController},
      {M::nodeStyle, "Outline and Icon", "", A::chooseFileFormat, T::firstResponder},
      {M::nodeStyle, "Full Colour", "", A::chooseFileFormat, T::firstResponder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const MenuItemRow* item = find(items, c.menu, c.title);
    // Fatal, since the lines after it read through the pointer; a missing title ends the test here
    // with its name in the trace.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->key, c.key);
    EXPECT_EQ(item->action, c.action);
    EXPECT_EQ(item->target, c.target);
  }
  // macOS's own items are not there.
  for (const char* title : {"Hide Quillmere", "Hide Others", "Show All", "Services"})
    EXPECT_EQ(find(items, MenuID::application, title), nullptr) << title;
  // Read without a null check because both rows were asserted to exist in the loop above. Both
  // items share the action chooseFileFormat, so the represented object is the one thing that tells
  // the receiver which style was chosen.
  EXPECT_EQ(find(items, MenuID::nodeStyle, "Full Colour")->representedObject.toString(), "full");
  EXPECT_EQ(find(items, MenuID::nodeStyle, "Outline and Icon")->representedObject.toString(), "outline");
  // Every item of the Version menu goes to the versions controller, separators included.
  for (const MenuItemRow& item : items) {
    // Covers the items that the table of cases leaves out, so a new item in this menu with another
    // target fails here.
    if (item.menu == MenuID::version) {
      EXPECT_EQ(item.target, MenuTarget::versionsController) << item.title.toStdString();
    }
  }
}

TEST(MenuTable, MenusInOrderAndTheApplicationsNameWithItsFallback) {
  EXPECT_EQ(menuTitles("Quillmere"),
            QStringList({"Quillmere", "File", "Edit", "Insert", "Arrange", "Version", "View", "Window", "Help"}));
  // An empty name falls back to Quillmere, while a name that is given is kept as it is.
  EXPECT_EQ(applicationMenuName("").toStdString(), "Quillmere");
  EXPECT_EQ(applicationMenuName("Quill").toStdString(), "Quill");
  // The fallback name must also reach the titles built from it, About at the front and Quit.
  const auto items = menuItems(applicationMenuName(""));
  EXPECT_EQ(items.front().title.toStdString(), "About Quillmere");
  EXPECT_NE(find(items, MenuID::application, "Quit Quillmere"), nullptr);
}

TEST(ResponderChain, TheFirstLinkThatTakesTheActionGetsIt) {
  // Canvas and window both take zoomIn, so only their order in the chain can decide who gets it.
  Recorder canvas({MenuAction::undo, MenuAction::zoomIn});
  Recorder window({MenuAction::toggleSidebarPanel, MenuAction::zoomIn});
  Recorder application({MenuAction::terminate});
  const std::vector<MenuResponder*> chain = {&canvas, &window, &application};
  struct Case {
    MenuAction action;
    MenuResponder* expected;
  };
  const Case cases[] = {
      {MenuAction::undo, &canvas},
      {MenuAction::zoomIn, &canvas},  // the focused canvas before its window
      {MenuAction::toggleSidebarPanel, &window},
      {MenuAction::terminate, &application},
      {MenuAction::exportPNG, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(selectorName(c.action));
    // Compares addresses, so the very link is checked; an action that no link takes gives null.
    EXPECT_EQ(firstResponder(chain, c.action), c.expected);
  }
}

class MenuBarTest : public ::testing::Test {
 protected:
  // Takes two actions and answers both with the title "Save…". Duplicate is left out so that a
  // test can see it disabled.
  Recorder projects{{MenuAction::newCanvas, MenuAction::saveProject},
                    MenuItemState::enabledWhen(true, QString("Save…"))};
  // Takes Copy Version but refuses it at validation, which is a different case from an action that
  // nothing takes.
  Recorder versions{{MenuAction::copyVersion}, MenuItemState::enabledWhen(false)};
  Recorder application{{MenuAction::terminate, MenuAction::orderFrontStandardAboutPanel}};
  // Declared after the three recorders whose addresses it is given, so they are constructed before
  // it and destroyed after it.
  MenuBar bar{"Quillmere", {&projects, &versions, &application}};
  QMainWindow window;
  // Shares undo with the canvas, to show which of the two is asked first, and alone takes
  // toggleSidebarPanel, to show an action passing the canvas by.
  Recorder windowController{{MenuAction::toggleSidebarPanel, MenuAction::undo}};
  ResponderWidget* canvas = nullptr;

  // The order matters: the window must be active before the canvas can hold the focus, and the
  // items are validated last, when the chain already starts at the canvas.
  void SetUp() override {
    canvas = new ResponderWidget({MenuAction::undo, MenuAction::chooseFileFormat});
    open(window, {canvas}, &windowController);
    canvas->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->hasFocus(); }, 10000));
    bar.validateAll();
  }

  /// Shows the window active with the widgets stacked in it, attached with its controller.
  void open(QMainWindow& shown, std::initializer_list<QWidget*> widgets, MenuResponder* controller) {
    // The layout and setCentralWidget hand the page and its widgets to the window, which deletes
    // them; this is why tests create them with new and don't free them.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    for (QWidget* widget : widgets) layout->addWidget(widget);
    shown.setCentralWidget(page);
    bar.attach(shown, controller);
    shown.show();
    shown.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
  }
};

TEST_F(MenuBarTest, EveryWindowGetsTheSameMenusWithTheirKeys) {
  QMainWindow other;
  bar.attach(other, nullptr);
  ASSERT_EQ(window.menuBar()->actions().size(), 9);
  // Compares action pointers: the windows share the same actions rather than equal copies, so a
  // change to an item's text or state shows in both.
  EXPECT_EQ(window.menuBar()->actions(), other.menuBar()->actions());
  EXPECT_EQ(bar.item(MenuID::file, "Show Start Window")->shortcut(), keySequence("⇧⌘0"));
  EXPECT_EQ(bar.item(MenuID::view, "Zoom to Fit")->shortcut(), keySequence("⌘0"));
  // In the table's glyphs ⌘ becomes Ctrl and ⌃ becomes Meta, so ⌃⌘S reads "Meta+Ctrl+S".
  EXPECT_EQ(bar.item(MenuID::view, "Show Sidebar")->shortcut().toString(QKeySequence::NativeText).toStdString(),
            "Meta+Ctrl+S");
  EXPECT_EQ(bar.item(MenuID::application, "Quit Quillmere")->menuRole(), QAction::QuitRole);
  EXPECT_EQ(bar.item(MenuID::application, "About Quillmere")->menuRole(), QAction::AboutRole);
}

TEST_F(MenuBarTest, FirstResponderItemsReachTheFocusedWidgetThenTheWindowController) {
  ASSERT_TRUE(bar.trigger(bar.item(MenuID::edit, "Undo")));
  ASSERT_EQ(canvas->received.size(), 1u);
  EXPECT_EQ(canvas->received[0].first, MenuAction::undo);
  // The window controller takes Undo too, so its empty record proves that the action stopped at
  // the canvas.
  EXPECT_TRUE(windowController.received.empty());

  ASSERT_TRUE(bar.trigger(bar.item(MenuID::view, "Show Sidebar")));
  ASSERT_EQ(windowController.received.size(), 1u);
  EXPECT_EQ(windowController.received[0].first, MenuAction::toggleSidebarPanel);

  ASSERT_TRUE(bar.trigger(bar.item(MenuID::nodeStyle, "Full Colour")));
  EXPECT_EQ(canvas->received.back().first, MenuAction::chooseFileFormat);
  EXPECT_EQ(canvas->received.back().second.toString(), "full");

  // With the focus elsewhere the window controller takes Undo.
  canvas->clearFocus();
  // The items were last validated with the canvas focused; this brings them in line with the chain
  // that now lacks it.
  bar.validateAll();
  ASSERT_TRUE(bar.trigger(bar.item(MenuID::edit, "Undo")));
  EXPECT_EQ(windowController.received.back().first, MenuAction::undo);
}

TEST_F(MenuBarTest, ValidationEnablesRetitlesAndDisablesWhatNothingTakes) {
  // Through aboutToShow, as the menu opens.
  emit bar.menu(MenuID::file)->aboutToShow();
  EXPECT_EQ(bar.item(MenuID::file, "Save")->text().toStdString(), "Save…");
  EXPECT_TRUE(bar.item(MenuID::file, "New Canvas")->isEnabled());
  EXPECT_FALSE(bar.item(MenuID::file, "Duplicate")->isEnabled());  // the project controller does not take it here
  EXPECT_FALSE(bar.item(MenuID::file, "Export as PNG…")->isEnabled());  // nothing in the chain takes it
  // None of the recorders takes performClose, yet the item stays enabled because the window can
  // close itself.
  EXPECT_TRUE(bar.item(MenuID::file, "Close")->isEnabled());  // the window itself
  EXPECT_FALSE(bar.item(MenuID::version, "Copy Version")->isEnabled());
  // A refused item reports false and performs nothing, even though a responder for its action
  // exists.
  EXPECT_FALSE(bar.trigger(bar.item(MenuID::version, "Copy Version")));
  EXPECT_TRUE(versions.received.empty());
  EXPECT_EQ(bar.item(MenuID::view, "Enter Full Screen")->text().toStdString(), "Enter Full Screen");
}

// In the dark appearance a disabled item was drawn twice, the second copy one pixel down and right
// in a lighter grey. The Edit menu as it opens: Redo, which nothing takes here, is disabled; its
// text covers no pixel that the same text drawn enabled leaves bare.
TEST_F(MenuBarTest, ADisabledItemIsDrawnOnceInTheDarkAppearance) {
  testing::PaletteScope palette(Appearance::dark);
  // Built in the dark appearance, as the application builds its menus after taking the palette.
  MenuBar dark{"Quillmere", {&projects, &versions, &application}};
  QMenu* edit = dark.menu(MenuID::edit);
  ASSERT_TRUE(isDarkPalette(edit->palette()));
  // Opening runs the validation that disables Redo; without it the item would not yet be in the
  // state to be drawn.
  emit edit->aboutToShow();
  QAction* redo = dark.item(MenuID::edit, "Redo");
  ASSERT_FALSE(redo->isEnabled());
  // The menu is never shown, so it must be polished and sized by hand before its items have a
  // geometry to read.
  edit->ensurePolished();
  edit->adjustSize();
  const QRect item = edit->actionGeometry(redo);
  ASSERT_FALSE(item.isEmpty());
  // Ink: where the text covers at least half a pixel, measured against the strongest contrast with
  // the item's background (sampled at its left end) that the text reaches.
  const auto inked = [&] {
    // Draws the menu anew at each call, so the same lambda measures the item disabled and then
    // enabled.
    QImage image(edit->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    edit->render(&image);
    const QColor background = image.pixelColor(item.left() + 2, item.center().y());
    const auto contrast = [&](int x, int y) {
      const QColor c = image.pixelColor(x, y);
      // The largest difference in one colour channel: against a background of (30, 30, 30), a
      // pixel of (200, 180, 30) gives 170.
      return std::max({std::abs(c.red() - background.red()), std::abs(c.green() - background.green()),
                       std::abs(c.blue() - background.blue())});
    };
    // Taken from the item itself, so a pale disabled text is judged by its own scale. With a
    // strongest contrast of 170, a pixel at 86 counts as ink (172 > 170) and one at 85 does not.
    // An item with nothing drawn has 0 and yields no ink.
    int strongest = 0;
    for (int y = item.top(); y <= item.bottom(); ++y)
      for (int x = item.left(); x <= item.right(); ++x) strongest = std::max(strongest, contrast(x, y));
    std::set<std::pair<int, int>> ink;
    for (int y = item.top(); y <= item.bottom(); ++y)
      for (int x = item.left(); x <= item.right(); ++x)
        if (2 * contrast(x, y) > strongest) ink.insert({x, y});
    return ink;
  };
  // Measured before the item is enabled by hand, over the same rectangle, so the two sets can be
  // compared pixel by pixel.
  const std::set<std::pair<int, int>> disabled = inked();
  redo->setEnabled(true);
  const std::set<std::pair<int, int>> enabled = inked();
  ASSERT_GT(enabled.size(), 20u);
  // Without this floor an item drawn with no text at all would pass, since an empty set has no
  // pixel beyond the enabled one.
  ASSERT_GT(disabled.size(), 10u) << "the disabled text is drawn";
  int beyond = 0;
  // Adds one for each disabled pixel that the enabled text leaves bare. A shifted copy would leave
  // many; up to two are allowed for differences at the edges of the letters.
  for (const auto& pixel : disabled) beyond += !enabled.contains(pixel);
  EXPECT_LE(beyond, 2) << "a second copy of the disabled text";
}

TEST_F(MenuBarTest, AKeyOfAnEnabledItemSendsItsAction) {
  QTest::keyClick(canvas, Qt::Key_N, Qt::ControlModifier);
  // The canvas has the focus, but New Canvas is addressed to the project controller and so does
  // not go through the chain.
  ASSERT_EQ(projects.received.size(), 1u);
  EXPECT_EQ(projects.received[0].first, MenuAction::newCanvas);
  QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
  ASSERT_FALSE(canvas->received.empty());
  EXPECT_EQ(canvas->received.back().first, MenuAction::undo);
}

// A canvas whose undo history changes behind the menu bar's back, as a session's does.
class UndoingCanvas : public ResponderWidget {
 public:
  UndoingCanvas() : ResponderWidget({MenuAction::undo, MenuAction::zoomIn}) {}
  // Set directly by the test, with no signal, so the menu bar can learn of it only by asking
  // validate again.
  bool canUndo = false;
  MenuItemState validate(MenuAction action, const QVariant&) const override {
    return MenuItemState::enabledWhen(action != MenuAction::undo || canUndo);
  }
};

// A window controller that names its canvas, as the canvas window's does.
class CanvasOwner : public Recorder {
 public:
  CanvasOwner() : Recorder({MenuAction::toggleSidebarPanel}) {}
  QWidget* canvas = nullptr;
  // Where the chain starts when the widget that had the focus is gone; null until a test names a
  // canvas.
  QWidget* initialFirstResponder() const override { return canvas; }
};

TEST_F(MenuBarTest, AKeyIsDecidedAtItsPressWhateverWasValidatedBefore) {
  QMainWindow other;
  auto* undoing = new UndoingCanvas;
  open(other, {undoing}, nullptr);
  int beeps = 0;
  // Counts the beeps, the sign that a shortcut was pressed whose action is refused.
  bar.beep = [&] { ++beeps; };
  undoing->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return undoing->hasFocus(); }, 10000));

  struct Case {
    const char* name;
    bool canUndoAtValidation;
    bool canUndoAtPress;
    std::size_t performed;
    int beeps;
  };
  // The counts are totals since the start, so the order of the cases matters. The first performs
  // one undo; the second is refused, leaving one and adding a beep; the third makes two undos and
  // leaves the single beep.
  const Case cases[] = {
      {"validated disabled, enabled since", false, true, 1, 0},
      {"validated enabled, refused since", true, false, 1, 1},
      {"enabled throughout", true, true, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    undoing->canUndo = c.canUndoAtValidation;
    bar.validateAll();
    // Changed after validateAll on purpose: the item's enabled state is now out of date, and the
    // key must follow the value at the press.
    undoing->canUndo = c.canUndoAtPress;
    QTest::keySequence(&other, QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(undoing->received.size(), c.performed);
    EXPECT_EQ(beeps, c.beeps);
  }
  // A plain key is the widget's own: no beep.
  QTest::keyClick(&other, Qt::Key_Z);
  EXPECT_EQ(beeps, 1);
}

TEST_F(MenuBarTest, WhileTheMenuBarHoldsTheKeyboardTheChainStartsWhereTheFocusWas) {
  QMainWindow other;
  auto* field = new ResponderWidget({MenuAction::zoomIn});
  // Takes the same action as the field, so whichever starts the chain receives it.
  auto* canvasOfOther = new ResponderWidget({MenuAction::zoomIn});
  CanvasOwner owner;
  owner.canvas = canvasOfOther;
  open(other, {field, canvasOfOther}, &owner);

  // The widget the menu bar will give the keyboard back to.
  field->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 10000));
  other.menuBar()->setFocus(Qt::MenuBarFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return other.menuBar()->hasFocus(); }, 10000));
  // Guards the front() below, which has no meaning on an empty chain.
  ASSERT_FALSE(bar.responderChain().empty());
  EXPECT_EQ(bar.responderChain().front(), field);
  QTest::keySequence(&other, QKeySequence(Qt::CTRL | Qt::Key_Equal));
  ASSERT_EQ(field->received.size(), 1u);
  EXPECT_EQ(field->received[0].first, MenuAction::zoomIn);

  // That widget gone: the canvas.
  delete field;
  // The remembered widget no longer exists, so the chain must begin at the canvas the owner names
  // and not at the deleted field.
  EXPECT_EQ(bar.responderChain().front(), canvasOfOther);
  QTest::keySequence(&other, QKeySequence(Qt::CTRL | Qt::Key_Equal));
  // Exactly one, so the first press, made while the field was there, did not reach the canvas as
  // well.
  ASSERT_EQ(canvasOfOther->received.size(), 1u);
}

TEST_F(MenuBarTest, CloseGoesToTheActiveWindow) {
  ASSERT_TRUE(bar.trigger(bar.item(MenuID::file, "Close")));
  // Closing only hides this window; it is a member of the fixture and can still be asked.
  EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace quillmere
