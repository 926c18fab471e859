// The canvas's input decisions as plain functions, apart from the widget so they can be checked as
// tables: counting repeated clicks (Qt reports a second press as a double click and never counts
// further, so the canvas counts itself), mapping Qt's modifier keys to the interaction's, choosing
// what a key does, and enabling, checking and titling the menu items the canvas answers.
#pragma once

#include <QString>
#include <QVariant>
#include <Qt>
#include <optional>
#include <string>

#include "Interaction/CanvasInteraction.hpp"
#include "Model/NodeColour.hpp"
#include "Platform/Geometry.hpp"
#include "Shared/Commands.hpp"

namespace quillmere {

/// One press as remembered for counting the next: when (seconds), where (view points) and the
/// count it was given.
struct PressRecord {
  double time = 0;
  Point point;
  int clickCount = 1;
  friend bool operator==(const PressRecord&, const PressRecord&) = default;
};

/// The farthest, in view points, a press may lie from the previous one and still repeat it.
inline constexpr double repeatedClickDistance = 6;

/// The click count of a press at `time` and `point`: one more than the previous press's when there
/// was one, at most `interval` seconds earlier and at most 6 points away; else 1.
int clickCount(const std::optional<PressRecord>& previous, double time, Point point, double interval);

/// Shift → shift, Alt → option, Ctrl → command; Meta and the rest are not passed on.
PointerModifiers pointerModifiers(Qt::KeyboardModifiers modifiers);

/// Whether a key counts as pressed without modifiers: Caps Lock is not a modifier to Qt, while
/// Shift, Ctrl, Alt, Meta, the numeric pad and group switch all count.
bool hasNoModifiers(Qt::KeyboardModifiers modifiers);

/// What a key press on the canvas does; `passOn` leaves it to the parent and the menus.
enum class CanvasKeyAction {
  deleteSelection,
  escape,
  spaceDown,
  placeRoundedRect,
  placeCircle,
  placeDiamond,
  chooseIcon,
  switchConnectionKind,
  addChild,
  passOn,
};

/// The first matching row: Backspace or Delete and Escape with any modifiers; Space, R, O, D, I
/// (with at least one node selected), T and Tab only without modifiers; anything else passes on.
CanvasKeyAction canvasKeyAction(int key, Qt::KeyboardModifiers modifiers, bool hasNodeSelection);

/// Everything the canvas's menu validation reads, gathered by the view.
struct CanvasMenuContext {
  bool hasSession = false;
  /// The label editor's own history while it is open; none when it is closed.
  struct EditorHistory {
    bool canUndo = false, canRedo = false;
    QString undoTitle, redoTitle;
  };
  std::optional<EditorHistory> editor;
  std::optional<std::string> undoLabel, redoLabel;
  int selectedNodes = 0;
  int selectedEdges = 0;
  bool hasPendingDeletion = false;
  int nodeCount = 0;
  /// Whether each arrange command would change the order (worked out on a copy of the interaction).
  bool canBringToFront = false, canBringForward = false, canSendBackward = false, canSendToBack = false;
  bool showsFrameStats = false;
  bool showsShortcutHints = true;
  bool showsAgentBadges = true;
  ColourSettings colours;
  double zoom = 1;
  /// The view and its ancestors are shown, and its window shows no sheet.
  bool isVisible = false;
  bool windowShowsSheet = false;
};

/// Whether the canvas answers `action` at all (the chain passes the others on).
bool canvasRespondsTo(MenuAction action);

/// Enabled, checked and title of a canvas menu item; `representedObject` is the item's argument
/// (a node style item's format name).
MenuItemState canvasMenuState(MenuAction action, const CanvasMenuContext& context, const QVariant& representedObject);

}  // namespace quillmere
