// What the tests of the whole running application share: the application launched on a project
// (its canvas window active and the canvas focused), keys typed where the keyboard is, a disk that
// can fill, and the titles a file holds once the application let it go.
#pragma once

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "AppShellFixture.hpp"
#include "Application/AppDelegate.hpp"
#include "Application/DesktopApplication.hpp"
#include "Application/MenuBar.hpp"
#include "Application/ProjectController.hpp"
#include "Canvas/CanvasView.hpp"
#include "Canvas/LabelEditor.hpp"
#include "Support/TestFileSystem.hpp"
#include "System/Dialogs.hpp"
#include "Versions/VersionsController.hpp"
#include "Window/CanvasWindowController.hpp"

namespace quillmere::testing {

/// The titles of the nodes of the file's current version, sorted.
inline std::vector<std::string> titlesIn(const std::filesystem::path& file) {
  ProjectSession session = ProjectSession::open(file);
  std::vector<std::string> titles;
  for (const auto& [id, node] : session.graph().nodes()) titles.push_back(node.label);
  std::sort(titles.begin(), titles.end());
  session.close();
  return titles;
}

class RunningAppTest : public AppShellTest {
 protected:
  void SetUp() override {
    AppShellTest::SetUp();
    qputenv("QUILLMERE_REDUCE_MOTION", "1");
    // The test's own comments database.
    dataHome_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((temp / "data").string()));
  }
  void TearDown() override {
    if (delegate) {
      delegate->willTerminate();
      delegate.reset();
    }
    if (desktop) {
      desktop->delegate().willTerminate();
      desktop.reset();
    }
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    qputenv("XDG_DATA_HOME", dataHome_);
    qunsetenv("QUILLMERE_REDUCE_MOTION");
    AppShellTest::TearDown();
  }

  /// Launches the application on the file, asking through `seam`, its canvas window active and the
  /// canvas focused.
  void launch(const std::filesystem::path& file, Dialogs& seam) {
    delegate.emplace(seam);
    delegate->quitApplication = [] {};
    delegate->willFinishLaunching();
    delegate->open({file});
    delegate->didFinishLaunching();
    showLaunched();
  }
  void launch(const std::filesystem::path& file) { launch(file, dialogs); }
  /// Launches the application as its program does (DesktopApplication: the real dialogs with the
  /// desktop's key guard) on the file given as its argument, the guard reading `clock`.
  void launchDesktop(const std::filesystem::path& file, KeyGuard::Clock clock) {
    desktop.emplace(DesktopApplication::Options{std::move(clock), false});
    desktop->delegate().quitApplication = [] {};
    desktop->launch({QString::fromStdString(file.string())}, temp.path());
    showLaunched();
  }
  void showLaunched() {
    app().menuBar()->beep = [] {};
    window()->resize(1200, 800);
    window()->show();
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    focusCanvas();
  }
  AppDelegate& app() { return delegate ? *delegate : desktop->delegate(); }
  void focusCanvas() {
    canvas().setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas().hasFocus(); }, 10000));
  }

  ProjectController& projects() { return app().projects(); }
  CanvasWindowController& controller() { return *projects().windowController(); }
  QMainWindow* window() { return controller().window(); }
  CanvasView& canvas() { return controller().canvas(); }
  VersionsController& versions() { return projects().versions(); }
  ProjectSession& session() { return *projects().session(); }
  LabelEditor* editor() { return canvas().labelEditor(); }

  /// A key where the keyboard is, as the user types it.
  static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
  }
  static void type(const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); }

  /// Fills the disk once the application emptied the file's log after the last edit (as it does a
  /// moment after each): full then means that nothing more fits. A log still holding copied frames
  /// would be written over from its start, and a commit would fit in it after all.
  static void fillOnceTheLogIsEmpty(FullDisk& disk, const std::filesystem::path& file) {
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          std::error_code error;
          return std::filesystem::file_size(file.string() + "-wal", error) == 0 && !error;
        },
        10000));
    disk.fill();
  }

  // Before the application: its connections close before the disk goes, and it asks through the
  // real dialogs until it ends.
  std::optional<FullDisk> fullDisk;
  std::optional<QtDialogs> realDialogs;
  std::optional<AppDelegate> delegate;
  std::optional<DesktopApplication> desktop;

 private:
  QByteArray dataHome_;
};

}  // namespace quillmere::testing
