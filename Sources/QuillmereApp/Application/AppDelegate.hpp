// Application/: the application delegate, the menu bar, the project controller and its polling.
//
// The application's delegate: it owns the one project controller and the menu bar, routes the
// application's lifecycle to them, shows the start window while nothing is open, and ends the
// application when its last visible window closes with nothing open. main() drives it in launch
// order: willFinishLaunching (menu bar), open (the launch's files), didFinishLaunching (the start
// window unless a file opened).
#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "Application/MenuBar.hpp"

namespace quillmere {

class Dialogs;
class ProjectController;

/// Whether closing a window ends the application: when no window is visible and nothing is open.
bool shouldQuitAfterWindowClosed(bool anyWindowVisible, bool projectOpen);

class AppDelegate : public QObject, public MenuResponder {
  Q_OBJECT
 public:
  /// `dialogs` must outlive the delegate.
  explicit AppDelegate(Dialogs& dialogs, QObject* parent = nullptr);
  ~AppDelegate() override;

  ProjectController& projects() { return *projects_; }
  /// Null before willFinishLaunching.
  MenuBar* menuBar() const { return menuBar_.get(); }

  /// Builds the menu bar.
  void willFinishLaunching();
  /// Files the system or a second launch asks to open: only the last one opens, with its
  /// failure shown.
  void open(const std::vector<std::filesystem::path>& files);
  /// Shows the start window unless a project is open; starts the assistants' repairs.
  void didFinishLaunching();
  /// A second plain launch: shows the start window when no window is visible, else brings the
  /// application's window forward.
  void reopen();
  /// Closes the open project as the application ends.
  void willTerminate();

  /// Ends the application; tests replace it.
  std::function<void()> quitApplication;

  bool respondsTo(MenuAction action) const override;
  void perform(MenuAction action, const QVariant& representedObject) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showStartWindow();
  void quitIfNothingIsLeft();

  Dialogs& dialogs_;
  std::unique_ptr<ProjectController> projects_;
  std::unique_ptr<MenuBar> menuBar_;
};

}  // namespace quillmere
