// What the benchmarks of the running application share: the launch of the application on a file
// into its canvas window, and the thread's own clock.
#pragma once

#include <QMainWindow>
#include <QTest>
#include <time.h>

#include <filesystem>

#include "Application/AppDelegate.hpp"
#include "Application/ProjectController.hpp"
#include "Window/CanvasWindowController.hpp"

namespace quillmere::benchmarks {

/// The CPU time this thread has used, in milliseconds (other programs on the machine leave it alone).
inline double threadMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

/// Launches `delegate` on `file` as the desktop does, its canvas window shown, active and
/// 1200 × 800, the canvas focused.
inline void launchInWindow(AppDelegate& delegate, const std::filesystem::path& file) {
  delegate.willFinishLaunching();
  delegate.open({file});
  delegate.didFinishLaunching();
  delegate.menuBar()->beep = [] {};
  CanvasWindowController& controller = *delegate.projects().windowController();
  QMainWindow* window = controller.window();
  window->resize(1200, 800);
  window->show();
  window->activateWindow();
  (void)QTest::qWaitForWindowActive(window);
  controller.canvas().setFocus();
  (void)QTest::qWaitFor([&] { return controller.canvas().hasFocus(); }, 10000);
}

}  // namespace quillmere::benchmarks
