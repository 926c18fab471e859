// Click counting, modifier mapping, key dispatch and menu validation of the canvas.
#include "Canvas/CanvasInput.hpp"

#include <cmath>

#include "Camera.hpp"

namespace quillmere {

// Each press is compared with the one just before it, not with the first of the series. With an
// interval of 0.5, presses at 0, 0.3 and 0.7 seconds on one spot count 1, 2 and 3, although the
// third comes 0.7 after the first. For this the caller must remember every press together with the
// count returned here.
int clickCount(const std::optional<PressRecord>& previous, double time, Point point, double interval) {
  if (!previous) return 1;
  const double elapsed = time - previous->time;
  // The distance is a straight line: a press 4 right and 4 down is about 5.7 away and repeats, one
  // 5 right and 5 down is about 7.1 away and does not.
  const double distance = std::hypot(point.x - previous->point.x, point.y - previous->point.y);
  // A clock that went backwards is no repeat either.
  if (elapsed < 0 || elapsed > interval || distance > repeatedClickDistance) return 1;
  // The count has no upper limit; it grows for as long as presses keep repeating.
  return previous->clickCount + 1;
}

PointerModifiers pointerModifiers(Qt::KeyboardModifiers modifiers) {
  PointerModifiers result;
  // The tests are independent, so combinations add up: Ctrl+Shift gives both command and shift.
  if (modifiers & Qt::ShiftModifier) result |= PointerModifiers::shift;
  if (modifiers & Qt::AltModifier) result |= PointerModifiers::option;
  if (modifiers & Qt::ControlModifier) result |= PointerModifiers::command;
  return result;
}

bool hasNoModifiers(Qt::KeyboardModifiers modifiers) {
  constexpr Qt::KeyboardModifiers counted = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                            Qt::MetaModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier;
  // Only the listed flags are looked at; any other bit in `modifiers` leaves the key unmodified.
  return !(modifiers & counted);
}

CanvasKeyAction canvasKeyAction(int key, Qt::KeyboardModifiers modifiers, bool hasNodeSelection) {
  // These keys are settled before the modifiers are checked, so Shift+Delete, or a Delete that
  // carries the keypad flag, still deletes. The other keys go on to the second switch.
  switch (key) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete: return CanvasKeyAction::deleteSelection;
    case Qt::Key_Escape: return CanvasKeyAction::escape;
    default: break;
  }
  // Combinations with a modifier belong to the menus (Ctrl+R, Shift+Tab…).
  if (!hasNoModifiers(modifiers)) return CanvasKeyAction::passOn;
  switch (key) {
    case Qt::Key_Space: return CanvasKeyAction::spaceDown;
    case Qt::Key_R: return CanvasKeyAction::placeRoundedRect;
    case Qt::Key_O: return CanvasKeyAction::placeCircle;
    case Qt::Key_D: return CanvasKeyAction::placeDiamond;
    // With only connections selected, or nothing, the key is left to the parent.
    case Qt::Key_I: return hasNodeSelection ? CanvasKeyAction::chooseIcon : CanvasKeyAction::passOn;
    case Qt::Key_T: return CanvasKeyAction::switchConnectionKind;
    case Qt::Key_Tab: return CanvasKeyAction::addChild;
    default: return CanvasKeyAction::passOn;
  }
}

// Keep this list in step with canvasMenuState: an action added here without a case there gets the
// default state. zoomToActualSize and zoomToFit are the two that rely on that now.
bool canvasRespondsTo(MenuAction action) {
  switch (action) {
    case MenuAction::undo:
    case MenuAction::redo:
    case MenuAction::deleteSelection:
    case MenuAction::selectAll:
    case MenuAction::addChild:
    case MenuAction::insertRectangle:
    case MenuAction::insertCircle:
    case MenuAction::insertDiamond:
    case MenuAction::bringToFront:
    case MenuAction::bringForward:
    case MenuAction::sendBackward:
    case MenuAction::sendToBack:
    case MenuAction::zoomIn:
    case MenuAction::zoomOut:
    case MenuAction::zoomToActualSize:
    case MenuAction::zoomToFit:
    case MenuAction::toggleFrameStats:
    case MenuAction::toggleShortcutHints:
    case MenuAction::toggleAgentBadges:
    case MenuAction::toggleColours:
    case MenuAction::chooseFileFormat:
    case MenuAction::exportPNG: return true;
    default: return false;
  }
}

namespace {

/// "Undo" or "Redo", followed by a space and the label when there is one.
QString historyTitle(const char* verb, const std::optional<std::string>& label) {
  QString title = QString::fromLatin1(verb);
  // Without a label the title is the bare verb, which is also what a disabled item with nothing to
  // undo or redo shows.
  if (label) title += ' ' + QString::fromStdString(*label);
  return title;
}

MenuItemState checkedState(bool enabled, bool on) {
  MenuItemState state = MenuItemState::enabledWhen(enabled);
  state.checked = on;
  return state;
}

}  // namespace

MenuItemState canvasMenuState(MenuAction action, const CanvasMenuContext& c, const QVariant& representedObject) {
  using A = MenuAction;
  switch (action) {
    case A::undo:
      // An open editor's history replaces the session's entirely. When the editor has nothing to
      // undo the item is disabled; it does not fall back to the canvas's last step.
      if (c.editor) return MenuItemState::enabledWhen(c.editor->canUndo, c.editor->undoTitle);
      return MenuItemState::enabledWhen(c.hasSession && c.undoLabel, historyTitle("Undo", c.undoLabel));
    case A::redo:
      if (c.editor) return MenuItemState::enabledWhen(c.editor->canRedo, c.editor->redoTitle);
      return MenuItemState::enabledWhen(c.hasSession && c.redoLabel, historyTitle("Redo", c.redoLabel));
    case A::deleteSelection:
      // A deletion awaiting confirmation keeps the item enabled by itself, even with nothing
      // selected.
      return MenuItemState::enabledWhen(c.selectedNodes > 0 || c.selectedEdges > 0 || c.hasPendingDeletion);
    case A::selectAll: return MenuItemState::enabledWhen(c.hasSession && c.nodeCount > 0);
    case A::insertRectangle:
    case A::insertCircle:
    case A::insertDiamond: return MenuItemState::enabledWhen(c.hasSession);
    // The four arrange answers are worked out before the call, so this function only passes them
    // on and can be tested with plain values.
    case A::bringToFront: return MenuItemState::enabledWhen(c.canBringToFront);
    case A::bringForward: return MenuItemState::enabledWhen(c.canBringForward);
    case A::sendBackward: return MenuItemState::enabledWhen(c.canSendBackward);
    case A::sendToBack: return MenuItemState::enabledWhen(c.canSendToBack);
    // Exactly one node must be selected; the number of selected connections plays no part.
    case A::addChild: return MenuItemState::enabledWhen(c.selectedNodes == 1);
    // The three display switches work without a session, while the two colour items below need
    // one.
    case A::toggleFrameStats: return checkedState(true, c.showsFrameStats);
    case A::toggleShortcutHints: return checkedState(true, c.showsShortcutHints);
    case A::toggleAgentBadges: return checkedState(true, c.showsAgentBadges);
    case A::toggleColours: return checkedState(c.hasSession, c.colours.showsColours);
    case A::chooseFileFormat: {
      // An exact comparison: the menu's own items carry the lower-case names.
      const bool isText = representedObject.typeId() == QMetaType::QString;
      // The type is checked first because QVariant would also turn other types, such as numbers,
      // into text. An argument that is not a string leaves the item unchecked.
      const QString word = isText ? representedObject.toString() : QString();
      // The settings hold one format, so of the "full" and "outline" items just one is checked;
      // "Full" would match neither.
      const bool on = isText && ((word == "full" && c.colours.format == NodeFormat::full) ||
                                 (word == "outline" && c.colours.format == NodeFormat::outline));
      return checkedState(c.hasSession, on);
    }
    case A::exportPNG: return MenuItemState::enabledWhen(c.nodeCount > 0 && c.isVisible && !c.windowShowsSheet);
    // The comparisons are strict, so each zoom item is disabled once its limit is reached exactly.
    case A::zoomIn: return MenuItemState::enabledWhen(c.zoom < Camera::maxZoom);
    case A::zoomOut: return MenuItemState::enabledWhen(c.zoom > Camera::minZoom);
    default: return {};
  }
}

}  // namespace quillmere
