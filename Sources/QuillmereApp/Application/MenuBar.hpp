// The menu bar, built in code once and shared by every window, and the small responder chain its
// items travel along. An item either names its target (the project controller, the versions
// controller) or goes to the first responder: the focused widget or one of its ancestors that
// takes the action (the canvas, the compare pane), else an editable text field's own Undo and Redo,
// else the active window's controller, else the window itself (close, minimize, zoom, full
// screen), else the application (about, quit). The menu bar itself never counts as focused: while
// it holds the keyboard the chain starts where the focus was before, else at the window's canvas.
// Items are validated by the object that would receive them each time their menu opens, and a key
// equivalent is validated again at the very press, so it acts whenever its item would be enabled
// then, and beeps when refused. A validation finds the chain once and lets each responder gather
// what its items read once.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Shared/Commands.hpp"

class QAction;
class QKeyEvent;
class QMainWindow;
class QMenu;
class QWidget;

namespace quillmere {

/// The menus of the bar, in order; nodeStyle is the View menu's submenu.
enum class MenuID { application, file, edit, insert, arrange, version, view, window, help, nodeStyle };

/// Where an item's action goes.
enum class MenuTarget { firstResponder, projectController, versionsController };

/// Which submenu an item opens instead of sending an action.
enum class Submenu { none, openRecent, nodeStyle, openInSplit };

/// One row of the menu table.
struct MenuItemRow {
  MenuItemRow(MenuID menu, QString title, std::string key, std::optional<MenuAction> action, MenuTarget target,
               QVariant representedObject = {}, Submenu submenu = Submenu::none)
      : menu(menu),
        title(std::move(title)),
        key(std::move(key)),
        action(action),
        target(target),
        representedObject(std::move(representedObject)),
        submenu(submenu) {}

  MenuID menu;
  /// Empty for a separator.
  QString title;
  /// The key in glyphs ("⇧⌘0"); empty for none.
  std::string key;
  std::optional<MenuAction> action;
  MenuTarget target = MenuTarget::firstResponder;
  QVariant representedObject;
  Submenu submenu = Submenu::none;

  bool isSeparator() const { return title.isEmpty(); }
};

/// The application's name for its menu: `bundleName` unless empty, else "Quillmere".
QString applicationMenuName(const QString& bundleName);
/// The top-level menu titles in order: the application's name, "File", "Edit", …, "Help".
QStringList menuTitles(const QString& applicationName);
/// Every item in order, submenus' items after their menu's (Node Style's after View's).
std::vector<MenuItemRow> menuItems(const QString& applicationName);

/// The menus, built once and attached to every window's own QMenuBar, and the dispatch of their
/// actions.
class MenuBar : public QObject {
  Q_OBJECT
 public:
  struct Targets {
    MenuResponder* projectController = nullptr;
    MenuResponder* versionsController = nullptr;
    /// The end of the chain: quit, about, bring all to front.
    MenuResponder* application = nullptr;
  };

  MenuBar(const QString& applicationName, Targets targets, QObject* parent = nullptr);
  ~MenuBar() override;

  /// Gives the window a menu bar holding the shared menus, and makes `controller` (may be null) the
  /// window's link in the chain.
  void attach(QMainWindow& window, MenuResponder* controller);
  /// Fills the "Open Recent" submenu when it opens.
  void setOpenRecentFiller(std::function<void(QMenu&)> fill);
  /// The "Open in Split" submenu's contents come from this menu (the versions controller's).
  void setCompareMenu(QMenu* menu);

  /// The chain for the focused widget of the active window, in order.
  std::vector<MenuResponder*> responderChain() const;
  /// Revalidates every item.
  void validateAll();
  /// Sends the item's action, as a click would, after validating it; false (and a beep) when it
  /// went nowhere.
  bool trigger(QAction* item);

  /// The system beep of a refused key equivalent; replaceable for tests.
  std::function<void()> beep;

  /// The item with this title in the menu (the first one), or null.
  QAction* item(MenuID menu, const QString& title) const;
  QMenu* menu(MenuID menu) const;
  QMenu* openRecentMenu() const { return openRecent_; }

 protected:
  /// Validates key equivalents as they are pressed in an attached window, and beeps for those that
  /// reach the window refused.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Entry {
    MenuItemRow row;
    QAction* action = nullptr;
  };
  /// An attached window's link of the chain, and the widget that had its focus before a menu took it.
  struct WindowLink {
    MenuResponder* controller = nullptr;
    QPointer<QWidget> lastFocus;
  };
  class WindowResponder;
  class TextFieldResponder;

  MenuResponder* targetFor(const MenuItemRow& row, const std::vector<MenuResponder*>& chain) const;
  QWidget* chainStart(QWidget* window) const;
  void validate(Entry& entry, const std::vector<MenuResponder*>& chain);
  /// Validates the entries that `which` picks in one run: the chain is found once, and every
  /// responder that may be asked gathers what it reads once.
  void validateEntries(const std::function<bool(const Entry&)>& which);
  void validateMenu(QMenu* menu);
  void validateKeyEquivalents();
  const Entry* keyEquivalentFor(const QKeyEvent& press) const;

  Targets targets_;
  std::map<MenuID, QMenu*> menus_;
  std::vector<QMenu*> owned_;
  std::set<const QObject*> titleMenus_;  // the menus the bar's titles open
  QMenu* openRecent_ = nullptr;
  QMenu* openInSplit_ = nullptr;
  std::vector<Entry> entries_;
  std::map<QAction*, std::size_t> entryOf_;
  std::map<QWidget*, WindowLink> windows_;
  std::unique_ptr<WindowResponder> windowResponder_;
  std::unique_ptr<TextFieldResponder> textFieldResponder_;
  std::function<void(QMenu&)> fillOpenRecent_;
};

}  // namespace quillmere
