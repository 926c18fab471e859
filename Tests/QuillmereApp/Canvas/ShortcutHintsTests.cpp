// The shortcut hints: the rows of every context and their accessibility text, the native key texts,
// which context the canvas's state gives, rebuilding only on a change, and clicks passing through.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include "Canvas/ShortcutHints.hpp"

namespace quillmere {
namespace {

using Context = ShortcutHints::Context;
using Kind = Context::Kind;
using Rows = std::vector<ShortcutHints::Row>;

// Each context is checked twice: first the rows as data, then a panel showing them. The expected
// keys are written with Mac glyphs because rows() returns them untranslated; the panel's texts go
// through nativeKey.
TEST(ShortcutHints, EveryContextHasItsRowsAndAccessibilityText) {
  struct Case {
    const char* name;
    Context context;
    Rows rows;
  } cases[] = {
      {"confirming 3", Context::confirmingDelete(3), {{"⌫", "Delete 3 nodes"}, {"Esc", "Cancel"}}},
      {"confirming 1 stays plural", Context::confirmingDelete(1), {{"⌫", "Delete 1 nodes"}, {"Esc", "Cancel"}}},
      {"editing a title without detail",
       Context::editing(LabelRole::title, false),
       {{"↩", "Done"}, {"⇧↩", "New line"}, {"Esc", "Cancel"}}},
      {"editing a title with detail",
       Context::editing(LabelRole::title, true),
       {{"↩", "Done"}, {"⇧↩", "New line"}, {"⇥", "Detail"}, {"Esc", "Cancel"}}},
      {"editing the detail",
       Context::editing(LabelRole::detail, true),
       {{"↩", "Done"}, {"⇧↩", "New line"}, {"⇧⇥", "Title"}, {"Esc", "Cancel"}}},
      {"idle",
       Context::of(Kind::idle),
       {{"Double-click", "Rectangle"},
        {"⌥ Double-click", "Circle"},
        {"R  /  O  /  D", "Place at pointer"},
        {"Drag", "Select area"},
        {"Scroll", "Pan"},
        {"Space Drag", "Pan"},
        {"Pinch", "Zoom"},
        {"⌥ Drag ↑ / ↓", "Zoom"},
        {"⇧⌘D", "Copy version"},
        {"⌥⌘L", "Side bar"},
        {"⌘Z", "Undo"}}},
      {"selection",
       Context::of(Kind::selection),
       {{"⇥", "Add child"},
        {"Double-click", "Edit text"},
        {"Drag", "Move"},
        {"Drag a dot", "Connect"},
        {"Scroll (hover)", "Resize"},
        {"I", "Icon"},
        {"Right-click", "More"},
        {"⌫", "Delete"},
        {"Esc", "Deselect"}}},
      {"multiple",
       Context::of(Kind::multipleSelected),
       {{"Drag", "Move"},
        {"Scroll (hover)", "Resize"},
        {"I", "Icon"},
        {"Right-click", "Arrange"},
        {"⌫", "Delete"},
        {"Esc", "Deselect"}}},
      {"edge",
       Context::of(Kind::edgeSelected),
       {{"Double-click", "Edit text"}, {"Right-click", "Reverse"}, {"T", "Switch type"}, {"⌫", "Delete"}, {"Esc", "Deselect"}}},
      {"connecting",
       Context::of(Kind::connecting),
       {{"Release on a node", "Connect"}, {"Release on canvas", "New node"}, {"⌥", "Relates-to"}, {"Esc", "Cancel"}}},
      {"placing", Context::of(Kind::placing), {{"Click", "Place"}, {"Esc", "Cancel"}}},
      {"commenting",
       Context::of(Kind::commenting),
       {{"Click a node", "Comment on it"},
        {"Click the canvas", "Comment on all of it"},
        {"Scroll", "Pan"},
        {"Esc", "Stop commenting"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShortcutHints::rows(c.context), c.rows);
    // A new panel for every case, so the label count below covers a single build.
    ShortcutHints hints;
    hints.show(c.context);
    QStringList parts;
    // The expected name is translated with nativeKey itself, so this loop checks how keys and
    // actions are joined; the translations are pinned by literals in the next test.
    for (const auto& [key, action] : c.rows) parts << ShortcutHints::nativeKey(key) + ", " + action;
    EXPECT_EQ(hints.accessibleName(), "Shortcuts: " + parts.join("; "));
    // No Mac glyph reaches the accessible text: keys read in the desktop's words.
    for (const QString glyph : {"⌘", "⌥", "⇧", "⌫", "↩", "⇥"}) EXPECT_FALSE(hints.accessibleName().contains(glyph));
    // One key label and one action label per row, keys in the desktop's words.
    const QList<QLabel*> labels = hints.findChildren<QLabel*>();
    // findChildren searches the whole subtree, so a further QLabel anywhere in the panel breaks
    // this count. The two placing rows, for example, need exactly four labels.
    ASSERT_EQ(labels.size(), qsizetype(2 * c.rows.size()));
  }
  // A literal here, so the prefix and both separators are checked without the joining code used in
  // the loop.
  EXPECT_EQ(ShortcutHints::accessibleText(ShortcutHints::rows(Context::of(Kind::placing))),
            "Shortcuts: Click, Place; Esc, Cancel");
}

// Modifiers come out in the desktop's order, not the glyphs': ⇧⌘D puts Ctrl before Shift. A plus
// joins a modifier to a key that follows directly, while a space after the glyph stays a space, as
// in "Alt Double-click". The arrows ↑ and ↓ are kept.
TEST(ShortcutHints, GlyphKeysReadAsTheDesktopWritesThemAndWordsStay) {
  struct Case {
    QString glyphs, shown;
  } cases[] = {
      {"⌘Z", "Ctrl+Z"},
      {"⇧⌘D", "Ctrl+Shift+D"},
      {"⌥⌘L", "Ctrl+Alt+L"},
      {"⌫", "Backspace"},
      {"⇥", "Tab"},
      {"⇧⇥", "Shift+Tab"},
      {"↩", "Return"},
      {"⇧↩", "Shift+Return"},
      {"⌥", "Alt"},
      {"⌥ Double-click", "Alt Double-click"},
      {"⌥ Drag ↑ / ↓", "Alt Drag ↑ / ↓"},
      {"Esc", "Esc"},
      {"I", "I"},
      {"R  /  O  /  D", "R  /  O  /  D"},
      {"Scroll (hover)", "Scroll (hover)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.glyphs.toStdString());
    EXPECT_EQ(ShortcutHints::nativeKey(c.glyphs), c.shown);
  }
}

// The early cases switch on several states at once, so only the order of precedence can decide:
// deletion, connecting, commenting, placing, then the selection. Connections count only when no
// node is selected, so one node with one connection still gives the selection context.
TEST(ShortcutHints, TheCanvasStateGivesTheFirstContextThatHolds) {
  struct Case {
    const char* name;
    // Holds the number of nodes awaiting confirmation, which the context must carry on; nullopt
    // means no deletion is pending.
    std::optional<int> pending;
    bool connecting, commenting, placing;
    int nodes, edges;
    Context context;
  } cases[] = {
      {"a pending deletion wins", 4, true, true, true, 4, 1, Context::confirmingDelete(4)},
      {"connecting before commenting", std::nullopt, true, true, true, 1, 0, Context::of(Kind::connecting)},
      {"commenting before placing", std::nullopt, false, true, true, 1, 0, Context::of(Kind::commenting)},
      {"placing before the selection", std::nullopt, false, false, true, 2, 0, Context::of(Kind::placing)},
      {"nothing selected", std::nullopt, false, false, false, 0, 0, Context::of(Kind::idle)},
      {"only connections", std::nullopt, false, false, false, 0, 2, Context::of(Kind::edgeSelected)},
      {"one node and a connection", std::nullopt, false, false, false, 1, 1, Context::of(Kind::selection)},
      {"two nodes", std::nullopt, false, false, false, 2, 0, Context::of(Kind::multipleSelected)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Three bools and then two ints go in by position, so the compiler would not notice a swapped
    // pair.
    EXPECT_EQ(hintContext(c.pending, c.connecting, c.commenting, c.placing, c.nodes, c.edges), c.context);
  }
}

TEST(ShortcutHints, RowsAreRebuiltOnlyWhenTheContextChanges) {
  ShortcutHints hints;
  EXPECT_EQ(hints.current(), std::nullopt);
  hints.show(Context::of(Kind::idle));
  // The same context again must not build, so the count stays at 1.
  hints.show(Context::of(Kind::idle));
  EXPECT_EQ(hints.buildCount(), 1);
  // value(0) gives a null pointer for an empty list, where indexing would be invalid; the
  // assertion below then stops the test.
  const QLabel* first = hints.findChildren<QLabel*>().value(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->text(), "Double-click");
  hints.show(Context::confirmingDelete(3));
  // Same kind but another count is another context, because the row's text holds the number. That
  // makes builds two and three.
  hints.show(Context::confirmingDelete(4));
  EXPECT_EQ(hints.buildCount(), 3);
  EXPECT_EQ(hints.current(), Context::confirmingDelete(4));
  // The old rows are gone: the key of the delete row reads as this desktop writes it.
  const QList<QLabel*> labels = hints.findChildren<QLabel*>();
  // No event loop has run since the rebuilds, so labels merely queued with deleteLater would still
  // be found here. Idle alone had 11 rows, thus 22 labels; the two rows of the confirmation leave
  // 4.
  ASSERT_EQ(labels.size(), 4);
  QStringList texts;
  for (const QLabel* label : labels) texts << label->text();
  EXPECT_TRUE(texts.contains("Backspace"));
  EXPECT_TRUE(texts.contains("Delete 4 nodes"));
}

// The canvas stand-in: counts the presses that reach it.
class PressCounter : public QWidget {
 public:
  int presses = 0;

 protected:
  // Only presses are counted, so a full click, press and release, adds one.
  void mousePressEvent(QMouseEvent*) override { ++presses; }
};

TEST(ShortcutHints, AClickOnThePanelReachesTheCanvasBeneath) {
  PressCounter canvas;
  canvas.resize(400, 300);
  // The canvas owns the panel as its parent and deletes it at the end of the test.
  auto* hints = new ShortcutHints(&canvas);
  hints->show(Context::of(Kind::idle));
  // The context is shown before this because the panel's height sets its place, 16 above the
  // canvas's bottom edge: a height of 100 would put its top at 184.
  hints->move(16, 300 - 16 - hints->height());
  canvas.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
  ASSERT_GT(hints->width(), 0);
  const QPoint centre = hints->geometry().center();
  // childAt passes over widgets that are transparent for mouse events, so null at the panel's
  // centre means the canvas itself is hit.
  EXPECT_EQ(canvas.childAt(centre), nullptr);
  // The click goes to the window, not to a widget: QTest would hand a widget's click straight to
  // it, and Qt's search for the widget under the pointer would never run.
  QTest::mouseClick(canvas.windowHandle(), Qt::LeftButton, {}, centre);
  EXPECT_EQ(canvas.presses, 1);
}

}  // namespace
}  // namespace quillmere
