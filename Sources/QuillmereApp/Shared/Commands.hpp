// Shared/: the small widgets several windows use and the command vocabulary their menus and keys speak.
//
// The actions a menu item or key equivalent sends, what validation decides about an item, and the
// responders the actions travel along. The menu bar builds its items from these; the canvas, the
// compare pane and the window controllers answer them without knowing the menu bar.
#pragma once

#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

class QWidget;

namespace quillmere {

/// Every action a menu item can send (the selector of the item, such as "newCanvas:").
enum class MenuAction {
  orderFrontStandardAboutPanel,
  terminate,
  newCanvas,
  openProject,
  openFolder,
  showStartWindow,
  performClose,
  saveProject,
  duplicateCanvas,
  exportPNG,
  undo,
  redo,
  deleteSelection,
  selectAll,
  addChild,
  insertRectangle,
  insertCircle,
  insertDiamond,
  bringToFront,
  bringForward,
  sendBackward,
  sendToBack,
  copyVersion,
  newBlankVersion,
  renameVersion,
  deleteVersion,
  previousVersion,
  nextVersion,
  stopComparing,
  toggleSidebarPanel,
  toggleSuggestions,
  zoomIn,
  zoomOut,
  zoomToActualSize,
  zoomToFit,
  toggleFrameStats,
  toggleShortcutHints,
  toggleAgentBadges,
  toggleColours,
  chooseFileFormat,
  toggleFullScreen,
  performMiniaturize,
  performZoom,
  arrangeInFront,
  showConnectAssistants,
  openRecent,
  clearRecents,
};

/// The selector's name, for example "newCanvas:" ("delete:" for deleteSelection).
const char* selectorName(MenuAction action);

/// What validation decides about one item.
struct MenuItemState {
  bool enabled = true;
  /// Set: the item shows a check mark in this state.
  std::optional<bool> checked;
  /// Set: the item's title becomes this.
  std::optional<QString> title;

  /// Enabled or not, optionally retitled.
  static MenuItemState enabledWhen(bool enabled, std::optional<QString> title = std::nullopt) {
    MenuItemState state;
    state.enabled = enabled;
    state.title = std::move(title);
    return state;
  }

  friend bool operator==(const MenuItemState&, const MenuItemState&) = default;
};

/// An object that menu actions can reach.
class MenuResponder {
 public:
  virtual ~MenuResponder() = default;
  /// Whether this object takes the action at all; the chain passes it on when not.
  virtual bool respondsTo(MenuAction action) const = 0;
  /// Enables, checks or retitles the item that sends `action`; enabled by default.
  virtual MenuItemState validate(MenuAction action, const QVariant& representedObject) const {
    (void)action, (void)representedObject;
    return {};
  }
  virtual void perform(MenuAction action, const QVariant& representedObject) = 0;
  /// Bracket a run of validate calls over which nothing changes (a menu's items, every key
  /// equivalent): what the items read may be gathered once at the start and let go at the end.
  /// Runs may nest.
  virtual void beginValidation() {}
  virtual void endValidation() {}
  /// For a window's controller: where the chain starts while the window's focus is on its menu bar
  /// and nothing had it before (the canvas); null for none.
  virtual QWidget* initialFirstResponder() const { return nullptr; }
};

/// The first object of the chain that takes `action`; null when none does.
MenuResponder* firstResponder(const std::vector<MenuResponder*>& chain, MenuAction action);

}  // namespace quillmere
