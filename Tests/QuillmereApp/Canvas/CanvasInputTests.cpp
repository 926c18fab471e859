// The canvas's input decisions as tables: repeated clicks counted within the double-click interval
// and 6 points, Qt's modifiers as the interaction's, what each key does with and without
// modifiers, and the menu validation of every canvas command; then the camera save's debounce on a
// fake clock.
#include <gtest/gtest.h>

#include "AppShellFixture.hpp"
#include "Canvas/CanvasInput.hpp"
#include "Canvas/CanvasView.hpp"
#include "Session/ManualScheduler.hpp"

namespace quillmere {
namespace {

using namespace std::chrono_literals;

// A press continues the count only when it passes both the time and the distance test against the
// previous press. Failing either one restarts the count at 1 rather than keeping the old value,
// and the rows put both limits on the accepting side.
TEST(CanvasClickCount, RepeatsOnlyWithinTheIntervalAndSixPoints) {
  constexpr double interval = 0.5;
  // The last field is the count that press had reached. A continuing press is expected to return
  // it plus one, so single leads to 2 and doubled to 3.
  const PressRecord single{10.0, {100, 100}, 1};
  const PressRecord doubled{10.0, {100, 100}, 2};
  struct Case {
    const char* name;
    std::optional<PressRecord> previous;
    // At 10.5 the gap is exactly 0.5 and still counts, while 10.51 is too late. At 9.9 the gap is
    // -0.1, which a bare upper bound would accept, so the last row demands a restart for negative
    // gaps.
    double time;
    // Distance is measured in a straight line: (103, 104) is 3 across and 4 down, so 5 away and
    // accepted, although the two offsets add up to 7.
    Point point;
    int expected;
  } cases[] = {
      {"the first press ever", std::nullopt, 10.0, {100, 100}, 1},
      {"5 points away, soon after", single, 10.2, {103, 104}, 2},
      {"7 points away, soon after", single, 10.2, {107, 100}, 1},
      {"exactly 6 points away", single, 10.2, {100, 106}, 2},
      {"later than the interval", single, 10.51, {100, 100}, 1},
      {"exactly at the interval", single, 10.5, {100, 100}, 2},
      {"a third click counts on", doubled, 10.3, {101, 101}, 3},
      {"a clock that went backwards", single, 9.9, {100, 100}, 1},
  };
  for (const Case& c : cases) {
    // The row's name is added to a failure message, and EXPECT lets the remaining rows run after
    // one fails.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clickCount(c.previous, c.time, c.point, interval), c.expected);
  }
}

// On macOS Qt by default reports the Command key as ControlModifier and the Control key as
// MetaModifier, so Ctrl maps to command there too and Meta yields an empty set.
TEST(CanvasModifiers, ShiftAltAndCtrlBecomeShiftOptionAndCommand) {
  const auto shift = PointerModifiers::shift;
  const auto option = PointerModifiers::option;
  const auto command = PointerModifiers::command;
  struct Case {
    const char* name;
    Qt::KeyboardModifiers qt;
    PointerModifiers expected;
  } cases[] = {
      {"none", Qt::NoModifier, {}},
      {"Shift", Qt::ShiftModifier, shift},
      {"Alt", Qt::AltModifier, option},
      {"Ctrl", Qt::ControlModifier, command},
      {"Alt and Ctrl", Qt::AltModifier | Qt::ControlModifier, option | command},
      {"all three", Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier, shift | option | command},
      {"Meta is not passed on", Qt::MetaModifier, {}},
      {"nor the numeric pad", Qt::KeypadModifier, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pointerModifiers(c.qt), c.expected);
  }
}

// A key with no canvas meaning, or with a modifier its row forbids, must come back as passOn so
// that menus and other handlers can still receive it. Delete, Backspace and Escape tolerate the
// modifiers tried here; the letters, Space and Tab do not.
TEST(CanvasKeys, EachKeyActsOnlyWithTheModifiersItsRowAllows) {
  using K = CanvasKeyAction;
  struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool selection;
    K expected;
  } cases[] = {
      {"Backspace", Qt::Key_Backspace, Qt::NoModifier, false, K::deleteSelection},
      {"Delete with Ctrl", Qt::Key_Delete, Qt::ControlModifier, false, K::deleteSelection},
      {"Backspace with Shift", Qt::Key_Backspace, Qt::ShiftModifier, false, K::deleteSelection},
      {"Escape with Shift", Qt::Key_Escape, Qt::ShiftModifier, false, K::escape},
      {"Space", Qt::Key_Space, Qt::NoModifier, false, K::spaceDown},
      {"Space with Ctrl passes on", Qt::Key_Space, Qt::ControlModifier, false, K::passOn},
      {"R", Qt::Key_R, Qt::NoModifier, false, K::placeRoundedRect},
      // Caps Lock is not a modifier to Qt: the key and its (empty) modifiers stay the same.
      {"R with Caps Lock", Qt::Key_R, Qt::NoModifier, true, K::placeRoundedRect},
      {"Ctrl+R reaches the menus", Qt::Key_R, Qt::ControlModifier, false, K::passOn},
      {"Shift+R passes on", Qt::Key_R, Qt::ShiftModifier, false, K::passOn},
      {"O", Qt::Key_O, Qt::NoModifier, false, K::placeCircle},
      {"Ctrl+O reaches the menus", Qt::Key_O, Qt::ControlModifier, false, K::passOn},
      {"D", Qt::Key_D, Qt::NoModifier, false, K::placeDiamond},
      {"D on the numeric pad's layer passes on", Qt::Key_D, Qt::KeypadModifier, false, K::passOn},
      {"I with a selection", Qt::Key_I, Qt::NoModifier, true, K::chooseIcon},
      {"I with nothing selected passes on", Qt::Key_I, Qt::NoModifier, false, K::passOn},
      {"T", Qt::Key_T, Qt::NoModifier, false, K::switchConnectionKind},
      {"Alt+T passes on", Qt::Key_T, Qt::AltModifier, false, K::passOn},
      {"Tab", Qt::Key_Tab, Qt::NoModifier, true, K::addChild},
      {"Ctrl+Tab passes on", Qt::Key_Tab, Qt::ControlModifier, true, K::passOn},
      {"Meta+Tab passes on", Qt::Key_Tab, Qt::MetaModifier, true, K::passOn},
      {"another letter", Qt::Key_X, Qt::NoModifier, true, K::passOn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(canvasKeyAction(c.key, c.modifiers, c.selection), c.expected);
  }
}

// The contexts are plain values filled in by hand, so menu rules can be checked without a view, a
// window or an open project.
TEST(CanvasMenuValidation, EnablesChecksAndTitlesEachCommand) {
  using A = MenuAction;
  // Most contexts below are copies of this one with a field or two changed, so altering it shifts
  // the meaning of many rows.
  CanvasMenuContext bound;
  bound.hasSession = true;
  bound.nodeCount = 3;

  // Labels hold just the edit's name and validation puts the verb in front: "Move 3 Nodes" becomes
  // "Undo Move 3 Nodes". With no label the item is disabled and reads plain "Undo".
  CanvasMenuContext withHistory = bound;
  withHistory.undoLabel = "Move 3 Nodes";
  withHistory.redoLabel = "Add Circle";

  // The canvas history is kept on purpose, to show that the text editor wins over it: redo is
  // expected disabled although "Add Circle" could be redone on the canvas. The editor's titles are
  // used whole, with no verb added.
  CanvasMenuContext editing = withHistory;
  editing.editor = CanvasMenuContext::EditorHistory{true, false, "Undo Typing", "Redo"};

  CanvasMenuContext oneNode = bound;
  oneNode.selectedNodes = 1;
  // The ordering items follow their own flags, not the selection count: with the same single node,
  // bring to front is enabled and send to back is not.
  oneNode.canBringToFront = true;
  CanvasMenuContext twoNodes = bound;
  twoNodes.selectedNodes = 2;
  CanvasMenuContext oneEdge = bound;
  oneEdge.selectedEdges = 1;
  // Nothing is selected here, so the pending deletion alone has to enable the delete command.
  CanvasMenuContext pending = bound;
  pending.hasPendingDeletion = true;
  CanvasMenuContext emptyGraph = bound;
  emptyGraph.nodeCount = 0;
  // Export needs a visible canvas, at least one node and no sheet. The two contexts derived from
  // this one each break a single condition.
  CanvasMenuContext onScreen = bound;
  onScreen.isVisible = true;
  CanvasMenuContext emptyOnScreen = onScreen;
  emptyOnScreen.nodeCount = 0;
  CanvasMenuContext underSheet = onScreen;
  underSheet.windowShowsSheet = true;

  // Reaching a limit exactly disables only the item that would go past it, so at 8 zooming in is
  // off while zooming out stays on.
  CanvasMenuContext atMost = bound;
  atMost.zoom = 8;
  CanvasMenuContext atLeast = bound;
  atLeast.zoom = 0.1;

  CanvasMenuContext shown = bound;
  shown.showsFrameStats = true;
  shown.showsShortcutHints = false;
  shown.showsAgentBadges = false;
  // The first value hides the colours, yet the format items stay enabled and the one matching full
  // stays checked.
  shown.colours = {false, NodeFormat::full};

  // An absent checked value means the item has no check state, which is different from false. The
  // comparison covers the whole state, so a stray check mark or title fails a row.
  const auto state = [](bool enabled, std::optional<QString> title = std::nullopt, std::optional<bool> checked = {}) {
    MenuItemState s = MenuItemState::enabledWhen(enabled, std::move(title));
    s.checked = checked;
    return s;
  };
  const CanvasMenuContext none;
  struct Case {
    const char* name;
    A action;
    CanvasMenuContext context;
    // Only the format rows pass an argument. It is matched with case, so "Full" does not match
    // full, and a missing one leaves the item unchecked but enabled.
    QVariant argument;
    MenuItemState expected;
  } cases[] = {
      {"undo without a session", A::undo, none, {}, state(false, "Undo")},
      {"undo with nothing to undo", A::undo, bound, {}, state(false, "Undo")},
      {"undo names the last edit", A::undo, withHistory, {}, state(true, "Undo Move 3 Nodes")},
      {"redo names the undone edit", A::redo, withHistory, {}, state(true, "Redo Add Circle")},
      {"undo follows the editor's typing", A::undo, editing, {}, state(true, "Undo Typing")},
      {"redo follows the editor's typing", A::redo, editing, {}, state(false, "Redo")},
      {"delete with nothing selected", A::deleteSelection, bound, {}, state(false)},
      {"delete a node", A::deleteSelection, oneNode, {}, state(true)},
      {"delete a connection", A::deleteSelection, oneEdge, {}, state(true)},
      {"delete a pending deletion", A::deleteSelection, pending, {}, state(true)},
      {"select all without a session", A::selectAll, none, {}, state(false)},
      {"select all on an empty canvas", A::selectAll, emptyGraph, {}, state(false)},
      {"select all", A::selectAll, bound, {}, state(true)},
      {"insert without a session", A::insertCircle, none, {}, state(false)},
      {"insert", A::insertDiamond, emptyGraph, {}, state(true)},
      {"bring to front with nothing selected", A::bringToFront, bound, {}, state(false)},
      {"bring to front when it would change the order", A::bringToFront, oneNode, {}, state(true)},
      {"send to back when it would not", A::sendToBack, oneNode, {}, state(false)},
      {"add child to one node", A::addChild, oneNode, {}, state(true)},
      {"add child to two nodes", A::addChild, twoNodes, {}, state(false)},
      {"frame stats off", A::toggleFrameStats, none, {}, state(true, {}, false)},
      {"frame stats on", A::toggleFrameStats, shown, {}, state(true, {}, true)},
      {"shortcut hints on by default", A::toggleShortcutHints, none, {}, state(true, {}, true)},
      {"shortcut hints off", A::toggleShortcutHints, shown, {}, state(true, {}, false)},
      {"agent badges off", A::toggleAgentBadges, shown, {}, state(true, {}, false)},
      {"colours without a session", A::toggleColours, none, {}, state(false, {}, true)},
      {"colours hidden", A::toggleColours, shown, {}, state(true, {}, false)},
      {"the format in use", A::chooseFileFormat, shown, QString("full"), state(true, {}, true)},
      {"the other format", A::chooseFileFormat, shown, QString("outline"), state(true, {}, false)},
      {"a format compared exactly", A::chooseFileFormat, shown, QString("Full"), state(true, {}, false)},
      {"a format item without its name", A::chooseFileFormat, shown, {}, state(true, {}, false)},
      {"zoom in below the limit", A::zoomIn, bound, {}, state(true)},
      {"zoom in at 8", A::zoomIn, atMost, {}, state(false)},
      {"zoom out at 0.1", A::zoomOut, atLeast, {}, state(false)},
      {"zoom out at 8", A::zoomOut, atMost, {}, state(true)},
      {"fit is always there", A::zoomToFit, none, {}, state(true)},
      {"actual size is always there", A::zoomToActualSize, none, {}, state(true)},
      {"export a shown canvas", A::exportPNG, onScreen, {}, state(true)},
      {"export a hidden canvas", A::exportPNG, bound, {}, state(false)},
      {"export an empty canvas", A::exportPNG, emptyOnScreen, {}, state(false)},
      {"export while a sheet is shown", A::exportPNG, underSheet, {}, state(false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(canvasRespondsTo(c.action));
    EXPECT_EQ(canvasMenuState(c.action, c.context, c.argument), c.expected);
  }
  // These guard the opposite direction: a canvasRespondsTo that accepted everything would pass the
  // whole loop above.
  EXPECT_FALSE(canvasRespondsTo(A::newCanvas));
  EXPECT_FALSE(canvasRespondsTo(A::copyVersion));
}

using CanvasCameraSave = testing::AppShellTest;

TEST_F(CanvasCameraSave, ABurstOfChangesIsWrittenOnceHalfASecondAfterItsLastChange) {
  const auto file = project("burst.qmere", 1);
  // Session and scheduler are declared before the view, which holds pointers to them, so the view
  // is destroyed first.
  ProjectSession session = ProjectSession::open(file);
  testing::ManualScheduler scheduler;
  CanvasView view;
  view.resize(400, 300);
  // The fake clock goes in before the session and the camera changes, so that saves wait on it and
  // not on real time.
  view.setScheduler(&scheduler);
  view.setSession(&session);
  const std::optional<Camera> before = session.viewState();

  Camera last;
  // Changes fall at 0, 100, 200, 300 and 400 ms, and the loop ends at 500. A wait counted from the
  // first change would have run by then, so the zero below shows that each change restarts it.
  for (int i = 1; i <= 5; ++i) {
    last = Camera(Point{10.0 * i, 0}, 1);
    view.setCamera(last);
    scheduler.advance(100ms);
  }
  EXPECT_EQ(scheduler.ran(), 0);
  scheduler.advance(399ms);  // 499 ms after the last change
  EXPECT_EQ(scheduler.ran(), 0);
  EXPECT_EQ(session.viewState(), before);
  // This completes 100 + 399 + 1 = 500 ms since the last change. One run for five changes shows
  // that earlier waits were replaced, not queued.
  scheduler.advance(1ms);
  EXPECT_EQ(scheduler.ran(), 1);
  EXPECT_EQ(session.viewState(), std::optional<Camera>(last));
  EXPECT_FALSE(view.isViewStateSavePending());

  // Saving at once drops the waiting save.
  const Camera now(Point{-7, 3}, 2);
  view.setCamera(now);
  view.saveViewStateNow();
  EXPECT_EQ(session.viewState(), std::optional<Camera>(now));
  // A full second is twice the wait, so a save left behind would have run. The count includes the
  // earlier burst, hence still 1.
  scheduler.advance(1s);
  EXPECT_EQ(scheduler.ran(), 1);
  view.setSession(nullptr);
}

}  // namespace
}  // namespace quillmere
