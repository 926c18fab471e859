/*
 * Ties the application's launch, windows and end to one project controller. Launching builds the
 * menu bar and hooks it to the controller through callbacks: new windows get the bar attached, and
 * state changes validate it again. An event filter on the whole application notices main windows
 * closing and posts a check that quits once nothing is visible or open. The menu's quit instead
 * has the controller close the project first. Both ways end in quitApplication, which may be
 * replaced or empty.
 */
#include "Application/AppDelegate.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include "Application/ProjectController.hpp"
#include "Start/ConnectAssistants.hpp"
#include "Start/StartWindowController.hpp"
#include "System/Dialogs.hpp"
#include "Window/CanvasWindowController.hpp"

namespace quillmere {

// Both conditions count: a visible start window keeps the application running without a project,
// and an open project keeps it running without a visible window.
bool shouldQuitAfterWindowClosed(bool anyWindowVisible, bool projectOpen) { return !anyWindowVisible && !projectOpen; }

namespace {

// The application's own windows that count as open: visible top-level windows, minimized ones too,
// not popups, tooltips or the menus themselves. The first of them, or null.
QWidget* firstOpenWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!widget->isVisible() || !widget->isWindow()) continue;
    const Qt::WindowType type = widget->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen) continue;
    return widget;
  }
  return nullptr;
}

bool anyWindowVisible() { return firstOpenWindow() != nullptr; }

}  // namespace

AppDelegate::AppDelegate(Dialogs& dialogs, QObject* parent)
    : QObject(parent),
      quitApplication([] { QCoreApplication::quit(); }),
      dialogs_(dialogs),
      projects_(std::make_unique<ProjectController>(dialogs)) {
  // The application decides itself when the last window's closing ends it.
  QApplication::setQuitOnLastWindowClosed(false);
  // Installed on the application object, the filter sees events for objects all over the
  // application, so eventFilter has to pick out the few it wants.
  qApp->installEventFilter(this);
}

AppDelegate::~AppDelegate() {
  qApp->removeEventFilter(this);
  // The controller is destroyed here by hand while the menu bar still exists. Left to member order
  // the bar would go first, and the controller's callbacks hold a bare pointer to it. The state
  // callback is cleared so that tearing down does not validate menus.
  projects_->onStateChange = nullptr;
  projects_.reset();
}

void AppDelegate::willFinishLaunching() {
  const QString name = applicationMenuName(QCoreApplication::applicationName());
  menuBar_ = std::make_unique<MenuBar>(
      name, MenuBar::Targets{projects_.get(), &projects_->versions(), this});
  menuBar_->setCompareMenu(projects_->versions().compareMenu());
  projects_->versions().watchMenu(*menuBar_->menu(MenuID::version));
  menuBar_->setOpenRecentFiller([projects = projects_.get()](QMenu& menu) { projects->fillOpenRecent(menu); });
  MenuBar* bar = menuBar_.get();
  projects_->onWindowCreated = [bar](QMainWindow& window, MenuResponder* controller) { bar->attach(window, controller); };
  projects_->onStateChange = [bar] { bar->validateAll(); };
}

void AppDelegate::open(const std::vector<std::filesystem::path>& files) {
  // Needed before back(), which is undefined on an empty vector.
  if (files.empty()) return;
  projects_->open(files.back(), true);
}

void AppDelegate::didFinishLaunching() {
  if (!projects_->session()) showStartWindow();
  ConnectAssistantsController::repairConnections();
  ConnectAssistantsController::watchClaudeDesktop();
}

void AppDelegate::reopen() {
  if (!anyWindowVisible()) {
    showStartWindow();
    return;
  }
  // As a click on the application's icon would: its window comes forward, out of the task bar when
  // minimized.
  QWidget* window = QApplication::activeWindow();
  // The candidates go from best to weakest: the active window, then the project's window if
  // visible, then whichever open window is found first.
  if (!window && projects_->windowController() && projects_->windowController()->window()->isVisible())
    window = projects_->windowController()->window();
  if (!window) window = firstOpenWindow();
  if (window) {
    // Clears only the minimized bit, so a maximized window comes back maximized.
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
  }
}

void AppDelegate::willTerminate() { projects_->finishClosing(); }

void AppDelegate::showStartWindow() { projects_->showStartWindow(); }

// Keep this list in step with the cases in perform, where an action without a case does nothing.
bool AppDelegate::respondsTo(MenuAction action) const {
  return action == MenuAction::orderFrontStandardAboutPanel || action == MenuAction::terminate ||
         action == MenuAction::arrangeInFront;
}

void AppDelegate::perform(MenuAction action, const QVariant&) {
  switch (action) {
    case MenuAction::orderFrontStandardAboutPanel:
      dialogs_.alert(QApplication::activeWindow(),
                     {"Quillmere",
                      "A canvas for thinking in diagrams, edited together with AI assistants.",
                      {"OK"},
                      std::nullopt,
                      Dialogs::Alert::Icon::information},
                     nullptr);
      break;
    case MenuAction::terminate:
      // Closed first, so that changes the project could not keep are said before the end.
      if (projects_->closeBeforeQuitting([quit = quitApplication] {
            if (quit) quit();
          }))
        break;
      // Reached only when closeBeforeQuitting returned false. On true, quitting is left to the
      // callback it was given, which carries its own copy of quitApplication.
      if (quitApplication) quitApplication();
      break;
    case MenuAction::arrangeInFront:
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(widget) && widget->isVisible()) widget->raise();
      }
      break;
    default: break;
  }
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
  // The close event arrives before the window has dealt with it, so nothing can be decided yet.
  // The event is only observed and goes on to its target.
  if (event->type() == QEvent::Close && qobject_cast<QMainWindow*>(watched)) {
    // Decided once the close is done and whatever it shows instead (the start window) is shown.
    QTimer::singleShot(0, this, [self = QPointer(this)] {
      if (self) self->quitIfNothingIsLeft();
    });
  }
  return QObject::eventFilter(watched, event);
}

void AppDelegate::quitIfNothingIsLeft() {
  // Reads the state when the posted check runs: a window that refused to close is still visible
  // and keeps the application alive.
  if (shouldQuitAfterWindowClosed(anyWindowVisible(), projects_->session() != nullptr) && quitApplication)
    quitApplication();
}

}  // namespace quillmere
