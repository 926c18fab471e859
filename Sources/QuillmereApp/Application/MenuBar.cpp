#include "Application/MenuBar.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QScopeGuard>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

#include "System/KeyTexts.hpp"

namespace quillmere {

namespace {

// The menus hold the keyboard only while the user is in them; they never act on the canvas's behalf.
bool isMenu(const QWidget* widget) {
  return qobject_cast<const QMenuBar*>(widget) || qobject_cast<const QMenu*>(widget);
}

// Menu keys carry Ctrl, Alt or Meta, or are function keys (F11); a plain letter or Delete belongs to
// the focused widget alone.
bool mayBeKeyEquivalent(const QKeyEvent& press) {
  if (press.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return true;
  return press.key() >= Qt::Key_F1 && press.key() <= Qt::Key_F35;
}

bool isEscape(const QEvent& event) {
  return event.type() == QEvent::KeyPress && static_cast<const QKeyEvent&>(event).key() == Qt::Key_Escape;
}

// Alt is the canvas's option key (a zoom drag, relates-to while connecting, Alt+double-click): a tap
// of it alone leaves the keys with the canvas instead of handing them to the menu bar. F10 and the
// pointer open the menus.
// A menu bar that holds the keyboard with no menu open (after Escape out of a menu) takes the next
// plain key, so it shows it: its current title is drawn as an open one's.
class MenuBarStyle : public QProxyStyle {
 public:
  MenuBarStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    if (hint == SH_MenuBar_AltKeyNavigation) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element == CE_MenuBarItem && item && widget && widget->hasFocus() && (item->state & State_Selected)) {
      QStyleOptionMenuItem shown = *item;
      shown.state |= State_Sunken;
      return QProxyStyle::drawControl(element, &shown, painter, widget);
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }
};

}  // namespace

QString applicationMenuName(const QString& bundleName) {
  return bundleName.isEmpty() ? QStringLiteral("Quillmere") : bundleName;
}

QStringList menuTitles(const QString& applicationName) {
  return {applicationName, "File", "Edit", "Insert", "Arrange", "Version", "View", "Window", "Help"};
}

std::vector<MenuItemRow> menuItems(const QString& name) {
  using A = MenuAction;
  using M = MenuID;
  constexpr auto first = MenuTarget::firstResponder;
  constexpr auto projects = MenuTarget::projectController;
  constexpr auto versions = MenuTarget::versionsController;
  const auto separator = [](MenuID menu, MenuTarget target = MenuTarget::firstResponder) {
    return MenuItemRow(menu, {}, {}, std::nullopt, target);
  };
  // Hide, Hide Others, Show All and Services belong to macOS alone; full screen is F11 here.
  std::vector<MenuItemRow> items = {
      {M::application, "About " + name, "", A::orderFrontStandardAboutPanel, first},
      separator(M::application),
      {M::application, "Quit " + name, "⌘Q", A::terminate, first},

      {M::file, "New Canvas", "⌘N", A::newCanvas, projects},
      {M::file, "Open…", "⌘O", A::openProject, projects},
      {M::file, "Open Folder…", "⌥⌘O", A::openFolder, projects},
      {M::file, "Open Recent", "", std::nullopt, projects, {}, Submenu::openRecent},
      {M::file, "Show Start Window", "⇧⌘0", A::showStartWindow, projects},
      separator(M::file),
      {M::file, "Close", "⌘W", A::performClose, first},
      {M::file, "Save", "⌘S", A::saveProject, projects},
      {M::file, "Duplicate", "⇧⌘S", A::duplicateCanvas, projects},
      separator(M::file),
      {M::file, "Export as PNG…", "⇧⌘E", A::exportPNG, first},

      {M::edit, "Undo", "⌘Z", A::undo, first},
      {M::edit, "Redo", "⇧⌘Z", A::redo, first},
      separator(M::edit),
      {M::edit, "Delete", "", A::deleteSelection, first},
      {M::edit, "Select All", "⌘A", A::selectAll, first},
      separator(M::edit),
      {M::edit, "Add Child", "", A::addChild, first},

      {M::insert, "Rectangle", "", A::insertRectangle, first},
      {M::insert, "Circle", "", A::insertCircle, first},
      {M::insert, "Diamond", "", A::insertDiamond, first},

      {M::arrange, "Bring to Front", "⇧⌘F", A::bringToFront, first},
      {M::arrange, "Bring Forward", "⌥⇧⌘F", A::bringForward, first},
      {M::arrange, "Send Backward", "⌥⇧⌘B", A::sendBackward, first},
      {M::arrange, "Send to Back", "⇧⌘B", A::sendToBack, first},

      // Every item of the Version menu goes to the versions controller, separators included.
      {M::version, "Copy Version", "⇧⌘D", A::copyVersion, versions},
      {M::version, "New Blank Version", "", A::newBlankVersion, versions},
      {M::version, "Rename Version…", "", A::renameVersion, versions},
      {M::version, "Delete Version…", "", A::deleteVersion, versions},
      separator(M::version, versions),
      {M::version, "Previous Version", "⌘[", A::previousVersion, versions},
      {M::version, "Next Version", "⌘]", A::nextVersion, versions},
      separator(M::version, versions),
      {M::version, "Open in Split", "", std::nullopt, versions, {}, Submenu::openInSplit},
      {M::version, "Close Split", "⌥⌘C", A::stopComparing, versions},
      separator(M::version, versions),

      {M::view, "Show Sidebar", "⌃⌘S", A::toggleSidebarPanel, first},
      {M::view, "Show Right Side Bar", "⌥⌘L", A::toggleSuggestions, first},
      separator(M::view),
      {M::view, "Zoom In", "⌘=", A::zoomIn, first},
      {M::view, "Zoom Out", "⌘-", A::zoomOut, first},
      {M::view, "Actual Size", "⌘1", A::zoomToActualSize, first},
      {M::view, "Zoom to Fit", "⌘0", A::zoomToFit, first},
      separator(M::view),
      {M::view, "Show Frame Stats", "⌥⌘F", A::toggleFrameStats, first},
      {M::view, "Show Shortcuts", "⌘/", A::toggleShortcutHints, first},
      {M::view, "Show Agent Badges", "", A::toggleAgentBadges, first},
      separator(M::view),
      {M::view, "Show Colours", "", A::toggleColours, first},
      {M::view, "Node Style", "", std::nullopt, first, {}, Submenu::nodeStyle},
      separator(M::view),
      {M::view, "Enter Full Screen", "F11", A::toggleFullScreen, first},

      {M::window, "Minimize", "⌘M", A::performMiniaturize, first},
      {M::window, "Zoom", "", A::performZoom, first},
      separator(M::window),
      {M::window, "Bring All to Front", "", A::arrangeInFront, first},

      {M::help, "Connect AI Assistants…", "", A::showConnectAssistants, projects},
  };
  // The node formats in their fixed order; the canvas reads the format's name from the item.
  const std::pair<const char*, const char*> formats[] = {{"Outline and Icon", "outline"}, {"Full Colour", "full"}};
  for (const auto& [title, format] : formats)
    items.push_back({M::nodeStyle, title, "", A::chooseFileFormat, first, QString(format)});
  return items;
}

// The window's own link of the chain: close, minimize, zoom and full screen act on it.
class MenuBar::WindowResponder : public MenuResponder {
 public:
  QPointer<QWidget> window;

  bool respondsTo(MenuAction action) const override {
    switch (action) {
      case MenuAction::performClose:
      case MenuAction::performMiniaturize:
      case MenuAction::performZoom:
      case MenuAction::toggleFullScreen: return window != nullptr;
      default: return false;
    }
  }
  MenuItemState validate(MenuAction action, const QVariant&) const override {
    MenuItemState state;
    if (action == MenuAction::toggleFullScreen)
      state.title = window && window->isFullScreen() ? "Exit Full Screen" : "Enter Full Screen";
    return state;
  }
  void perform(MenuAction action, const QVariant&) override {
    if (!window) return;
    switch (action) {
      case MenuAction::performClose: window->close(); break;
      case MenuAction::performMiniaturize: window->showMinimized(); break;
      case MenuAction::performZoom: window->isMaximized() ? window->showNormal() : window->showMaximized(); break;
      case MenuAction::toggleFullScreen: window->isFullScreen() ? window->showNormal() : window->showFullScreen(); break;
      default: break;
    }
  }
};

// An editable text field's own typing: Undo and Redo in it undo its text, before the window's
// controller would take them for the canvas.
class MenuBar::TextFieldResponder : public MenuResponder {
 public:
  QPointer<QWidget> field;

  /// Whether the widget keeps a typing history of its own that the user edits.
  static bool isTextField(const QWidget* widget) {
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
    return false;
  }

  bool respondsTo(MenuAction action) const override {
    return field && (action == MenuAction::undo || action == MenuAction::redo);
  }
  MenuItemState validate(MenuAction action, const QVariant&) const override {
    const bool undo = action == MenuAction::undo;
    bool available = false;
    if (const auto* line = qobject_cast<const QLineEdit*>(field)) {
      available = undo ? line->isUndoAvailable() : line->isRedoAvailable();
    } else if (const QTextDocument* document = this->document()) {
      available = undo ? document->isUndoAvailable() : document->isRedoAvailable();
    }
    return MenuItemState::enabledWhen(available, undo ? QStringLiteral("Undo Typing") : QStringLiteral("Redo Typing"));
  }
  void perform(MenuAction action, const QVariant&) override {
    const bool undo = action == MenuAction::undo;
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
      undo ? line->undo() : line->redo();
    } else if (auto* text = qobject_cast<QTextEdit*>(field)) {
      undo ? text->undo() : text->redo();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
      undo ? plain->undo() : plain->redo();
    }
  }

 private:
  const QTextDocument* document() const {
    if (const auto* text = qobject_cast<const QTextEdit*>(field)) return text->document();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(field)) return plain->document();
    return nullptr;
  }
};

MenuBar::MenuBar(const QString& applicationName, Targets targets, QObject* parent)
    : QObject(parent),
      beep([] { QApplication::beep(); }),
      targets_(targets),
      windowResponder_(std::make_unique<WindowResponder>()),
      textFieldResponder_(std::make_unique<TextFieldResponder>()) {
  const QStringList titles = menuTitles(applicationName);
  const MenuID order[] = {MenuID::application, MenuID::file, MenuID::edit, MenuID::insert, MenuID::arrange,
                          MenuID::version, MenuID::view, MenuID::window, MenuID::help};
  for (int i = 0; i < titles.size(); ++i) {
    auto* menu = new QMenu(plainActionText(titles[i]));
    owned_.push_back(menu);
    menus_[order[i]] = menu;
  }
  auto* nodeStyle = new QMenu("Node Style");
  openRecent_ = new QMenu("Open Recent");
  openInSplit_ = new QMenu("Open in Split");
  owned_.insert(owned_.end(), {nodeStyle, openRecent_, openInSplit_});
  menus_[MenuID::nodeStyle] = nodeStyle;

  for (MenuItemRow& row : menuItems(applicationName)) {
    QMenu* menu = menus_.at(row.menu);
    QAction* action = nullptr;
    if (row.isSeparator()) {
      action = menu->addSeparator();
    } else if (row.submenu != Submenu::none) {
      QMenu* submenu = row.submenu == Submenu::openRecent ? openRecent_
                       : row.submenu == Submenu::nodeStyle ? nodeStyle
                                                            : openInSplit_;
      action = menu->addMenu(submenu);
    } else {
      action = menu->addAction(row.title);
      action->setShortcut(keySequence(row.key));
      if (row.action == MenuAction::orderFrontStandardAboutPanel) action->setMenuRole(QAction::AboutRole);
      else if (row.action == MenuAction::terminate) action->setMenuRole(QAction::QuitRole);
      else action->setMenuRole(QAction::NoRole);
      connect(action, &QAction::triggered, this, [this, action] { trigger(action); });
    }
    entryOf_[action] = entries_.size();
    entries_.push_back({std::move(row), action});
  }
  for (auto& [id, menu] : menus_) connect(menu, &QMenu::aboutToShow, this, [this, menu = menu] { validateMenu(menu); });
  for (const MenuID id : {MenuID::application, MenuID::file, MenuID::edit, MenuID::insert, MenuID::arrange,
                          MenuID::version, MenuID::view, MenuID::window, MenuID::help}) {
    menus_.at(id)->installEventFilter(this);
    titleMenus_.insert(menus_.at(id));
  }
  connect(openRecent_, &QMenu::aboutToShow, this, [this] {
    if (fillOpenRecent_) fillOpenRecent_(*openRecent_);
  });
  // Keys act on what has the focus now; a menu taking the keyboard leaves the chain where it was.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && !isMenu(now)) {
      if (const auto link = windows_.find(now->window()); link != windows_.end()) link->second.lastFocus = now;
    }
    validateAll();
  });
  validateAll();
}

MenuBar::~MenuBar() {
  for (QMenu* menu : owned_) delete menu;
}

void MenuBar::attach(QMainWindow& window, MenuResponder* controller) {
  auto* bar = new QMenuBar(&window);
  auto* style = new MenuBarStyle;
  style->setParent(bar);
  bar->setStyle(style);
  for (const MenuID id : {MenuID::application, MenuID::file, MenuID::edit, MenuID::insert, MenuID::arrange,
                          MenuID::version, MenuID::view, MenuID::window, MenuID::help})
    bar->addMenu(menus_.at(id));
  // A window's own corner widget (the canvas window's inspector toggle) moves to the new bar.
  if (auto* old = qobject_cast<QMenuBar*>(window.menuWidget())) {
    if (QWidget* corner = old->cornerWidget(Qt::TopRightCorner)) bar->setCornerWidget(corner, Qt::TopRightCorner);
  }
  window.setMenuBar(bar);
  QWidget* key = &window;
  windows_[key] = {controller, nullptr};
  window.installEventFilter(this);
  connect(&window, &QObject::destroyed, this, [this, key] { windows_.erase(key); });
}

void MenuBar::setOpenRecentFiller(std::function<void(QMenu&)> fill) { fillOpenRecent_ = std::move(fill); }

void MenuBar::setCompareMenu(QMenu* menu) {
  for (Entry& entry : entries_) {
    if (entry.row.submenu == Submenu::openInSplit) entry.action->setMenu(menu ? menu : openInSplit_);
  }
}

QWidget* MenuBar::chainStart(QWidget* window) const {
  QWidget* focus = QApplication::focusWidget();
  if (!focus || !isMenu(focus)) return focus;
  // The menu bar took the keyboard (Escape out of a menu reached with F10): the chain starts where the
  // focus was and goes back to, else at the window's canvas.
  const auto link = window ? windows_.find(window) : windows_.end();
  if (link == windows_.end()) return nullptr;
  if (QWidget* before = link->second.lastFocus; before && before->window() == window) return before;
  return link->second.controller ? link->second.controller->initialFirstResponder() : nullptr;
}

std::vector<MenuResponder*> MenuBar::responderChain() const {
  std::vector<MenuResponder*> chain;
  QWidget* window = QApplication::activeWindow();
  QWidget* start = chainStart(window);
  for (QWidget* widget = start; widget; widget = widget->parentWidget()) {
    if (auto* responder = dynamic_cast<MenuResponder*>(widget)) chain.push_back(responder);
    if (widget->isWindow()) break;
  }
  textFieldResponder_->field = TextFieldResponder::isTextField(start) ? start : nullptr;
  if (textFieldResponder_->field) chain.push_back(textFieldResponder_.get());
  if (window) {
    if (auto found = windows_.find(window); found != windows_.end() && found->second.controller)
      chain.push_back(found->second.controller);
    windowResponder_->window = window;
    chain.push_back(windowResponder_.get());
  } else {
    windowResponder_->window = nullptr;
  }
  if (targets_.application) chain.push_back(targets_.application);
  return chain;
}

MenuResponder* MenuBar::targetFor(const MenuItemRow& row, const std::vector<MenuResponder*>& chain) const {
  switch (row.target) {
    case MenuTarget::projectController: return targets_.projectController;
    case MenuTarget::versionsController: return targets_.versionsController;
    case MenuTarget::firstResponder: return row.action ? firstResponder(chain, *row.action) : nullptr;
  }
  return nullptr;
}

void MenuBar::validate(Entry& entry, const std::vector<MenuResponder*>& chain) {
  if (!entry.row.action) return;  // separators and submenus stay enabled
  MenuResponder* target = targetFor(entry.row, chain);
  if (!target || !target->respondsTo(*entry.row.action)) {
    // Nothing takes it here: the item says no more than its own title.
    entry.action->setEnabled(false);
    entry.action->setText(entry.row.title);
    return;
  }
  const MenuItemState state = target->validate(*entry.row.action, entry.row.representedObject);
  entry.action->setEnabled(state.enabled);
  entry.action->setCheckable(state.checked.has_value());
  if (state.checked) entry.action->setChecked(*state.checked);
  entry.action->setText(state.title.value_or(entry.row.title));
}

void MenuBar::validateEntries(const std::function<bool(const Entry&)>& which) {
  const std::vector<MenuResponder*> chain = responderChain();
  std::vector<MenuResponder*> asked = chain;
  for (MenuResponder* responder : {targets_.projectController, targets_.versionsController}) {
    if (responder && std::find(asked.begin(), asked.end(), responder) == asked.end()) asked.push_back(responder);
  }
  std::size_t begun = 0;
  const auto done = qScopeGuard([&] {
    for (std::size_t i = 0; i < begun; ++i) asked[i]->endValidation();
  });
  for (; begun < asked.size(); ++begun) asked[begun]->beginValidation();
  for (Entry& entry : entries_) {
    if (which(entry)) validate(entry, chain);
  }
}

void MenuBar::validateMenu(QMenu* menu) {
  validateEntries([&](const Entry& entry) { return menus_.at(entry.row.menu) == menu; });
}

void MenuBar::validateAll() {
  validateEntries([](const Entry&) { return true; });
}

void MenuBar::validateKeyEquivalents() {
  validateEntries([](const Entry& entry) { return !entry.row.key.empty(); });
}

const MenuBar::Entry* MenuBar::keyEquivalentFor(const QKeyEvent& press) const {
  const QKeySequence pressed(press.keyCombination());
  const QKeySequence unpadded(QKeyCombination(press.modifiers() & ~Qt::KeypadModifier, Qt::Key(press.key())));
  for (const Entry& entry : entries_) {
    if (entry.row.key.empty()) continue;
    const QKeySequence key = entry.action->shortcut();
    if (key == pressed || key == unpadded) return &entry;
  }
  return nullptr;
}

bool MenuBar::eventFilter(QObject* watched, QEvent* event) {
  // Escape out of a menu opened with the pointer closes it as a click elsewhere would: the keys go
  // back to where they went before, instead of to a menu bar that keeps them with nothing open.
  // A menu reached from the keyboard goes back to the menu bar as usual.
  if (isEscape(*event) && titleMenus_.contains(watched) && !qobject_cast<QMenuBar*>(QApplication::focusWidget())) {
    qobject_cast<QMenu*>(watched)->hide();
    return true;
  }
  const bool attached = watched->isWidgetType() && windows_.contains(static_cast<QWidget*>(watched));
  if (!attached || (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress))
    return QObject::eventFilter(watched, event);
  const auto& press = static_cast<QKeyEvent&>(*event);
  if (!mayBeKeyEquivalent(press)) return QObject::eventFilter(watched, event);
  // F10, which nothing in the window took, opens the first menu: the keyboard's way into the menus.
  if (event->type() == QEvent::KeyPress && press.key() == Qt::Key_F10 && press.modifiers() == Qt::NoModifier) {
    if (auto* window = qobject_cast<QMainWindow*>(watched); window && window->menuBar() &&
                                                           !window->menuBar()->actions().isEmpty()) {
      window->menuBar()->setActiveAction(window->menuBar()->actions().constFirst());
      event->accept();
      return true;
    }
  }
  if (event->type() == QEvent::ShortcutOverride) {
    // Nothing in the window claimed the key: the shortcuts are consulted next, so they see what
    // the state allows now, whatever changed since the last validation.
    validateKeyEquivalents();
    return QObject::eventFilter(watched, event);
  }
  // A key equivalent that comes back as a plain key press was refused at the press.
  const Entry* refused = keyEquivalentFor(press);
  if (!refused || refused->action->isEnabled()) return QObject::eventFilter(watched, event);
  if (beep) beep();
  event->accept();
  return true;
}

bool MenuBar::trigger(QAction* item) {
  const auto found = entryOf_.find(item);
  if (found == entryOf_.end()) return false;
  Entry& entry = entries_[found->second];
  if (!entry.row.action) return false;
  MenuResponder* target = targetFor(entry.row, responderChain());
  if (!target || !target->respondsTo(*entry.row.action) ||
      !target->validate(*entry.row.action, entry.row.representedObject).enabled) {
    if (beep) beep();
    return false;
  }
  target->perform(*entry.row.action, entry.row.representedObject);
  return true;
}

QAction* MenuBar::item(MenuID menu, const QString& title) const {
  for (const Entry& entry : entries_) {
    if (entry.row.menu == menu && entry.row.title == title) return entry.action;
  }
  return nullptr;
}

QMenu* MenuBar::menu(MenuID menu) const { return menus_.at(menu); }

}  // namespace quillmere
