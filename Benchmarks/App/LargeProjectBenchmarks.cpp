// Large projects in the world users have: trees of 10,000 and 50,000 nodes, the application's data
// folder present and a second connection to the file held open (an assistant's server, say), the
// application launched as a user launches it (the delegate, its menu bar, the project controller
// and its windows, shown offscreen). Each figure is the longest stretch the window's thread went
// without returning to an event loop (target ≤ 250 ms) and the time a person waits:
// - Ctrl+W: the window's close, until the start window shows (and the window's thread's CPU time
//   until then) and until the closed file's thumbnail is on its card;
// - Ctrl+Q: until the application is told to end, and whether a start window was built on the way
//   (none should be);
// - the start window at launch with the large project among the recent files (target: shown
//   within 1 s), and until the large file's thumbnail is on its card;
// - resident memory after a whole-canvas Delete, Undo and Redo, and after each of four
//   Delete–Undo cycles (no growth from cycle to cycle);
// - returns to a version left, with the time while what it held is freed and given back.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMainWindow>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "../BenchmarkFixtures.hpp"
#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Application/AppDelegate.hpp"
#include "Application/ProjectController.hpp"
#include "Canvas/CanvasView.hpp"
#include "Session/ProjectSession.hpp"
#include "Start/StartWindowController.hpp"
#include "System/Dialogs.hpp"
#include "LaunchedWindow.hpp"
#include "TreeProject.hpp"
#include "Window/CanvasWindowController.hpp"

using namespace quillmere;
using quillmere::benchmarks::PrivateHome;
using quillmere::benchmarks::launchInWindow;
using quillmere::benchmarks::makeTreeProject;
using quillmere::benchmarks::percentile;
using quillmere::benchmarks::statusMB;
using quillmere::benchmarks::takeLongestStretch;
using quillmere::benchmarks::threadMilliseconds;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

/// Runs the event loop, asleep while nothing happens as the application's own loop is, until
/// `done` holds (looked at every 10 ms) or `seconds` passed; true when it held.
bool runUntil(const std::function<bool()>& done, double seconds = 120) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  QEventLoop loop;
  QTimer look;
  bool held = done();
  QObject::connect(&look, &QTimer::timeout, [&] {
    held = done();
    if (held || Clock::now() >= until) loop.quit();
  });
  if (held) return true;
  look.start(10);
  loop.exec();
  return held;
}

/// Runs the event loop for `seconds`, whatever happens.
void idle(double seconds) {
  runUntil([] { return false; }, seconds);
}

/// Runs the event loop for two seconds, for what the application gives back after a change.
void memoryGivenBack() { idle(2); }

/// The start window, when one was built.
QMainWindow* startWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == "StartWindow") return qobject_cast<QMainWindow*>(widget);
  return nullptr;
}

/// The card of the file named `name` on the start window, when shown.
FileCard* card(const std::string& name) {
  QMainWindow* window = startWindow();
  if (!window) return nullptr;
  for (FileCard* found : window->findChildren<FileCard*>())
    if (found->accessibleName() == QString::fromStdString(name)) return found;
  return nullptr;
}

/// A tree of `count` nodes at `file`, with a copy of it as a second version when `versions` is 2.
/// Made by a child process, so that what building it takes is not counted in this one's memory.
void makeProject(const std::filesystem::path& file, int count, int versions = 1) {
  const pid_t child = ::fork();
  if (child == 0) {
    makeTreeProject(file, count);
    if (versions > 1) {
      ProjectStore store = ProjectStore::open(file);
      store.fork(store.versions().front().id, "", ChangeOrigin::user, std::nullopt, Date::now());
      store.close();
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
}

/// The application launched on `file`, its canvas window active, 1200 × 800, the canvas focused;
/// "quitting" closes the windows, as the real application's end does, and is counted.
struct LaunchedApp {
  QtDialogs dialogs;
  std::optional<AppDelegate> delegate;
  int quits = 0;

  explicit LaunchedApp(const std::filesystem::path& file) {
    QCoreApplication::setApplicationName("Quillmere");
    delegate.emplace(dialogs);
    delegate->quitApplication = [this] {
      ++quits;
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && qobject_cast<QMainWindow*>(widget)) widget->close();
    };
    launchInWindow(*delegate, file);
    canvas().repaint();
    idle(0.3);
  }
  ~LaunchedApp() {
    delegate->willTerminate();
    delegate.reset();
    for (QWidget* widget : QApplication::topLevelWidgets()) widget->hide();
  }

  ProjectController& projects() { return delegate->projects(); }
  CanvasWindowController& controller() { return *projects().windowController(); }
  QMainWindow* window() { return controller().window(); }
  CanvasView& canvas() { return controller().canvas(); }
  ProjectSession* session() { return projects().session(); }

  /// A key as the window system sends it to whatever has the keyboard.
  void key(int code, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : window(), Qt::Key(code), modifiers);
  }
};

/// The world of every benchmark here: a private home with the application's data folder, the
/// project, and a second connection to it held open throughout.
struct World {
  PrivateHome home;
  std::filesystem::path file;
  std::optional<ProjectStore> other;

  World(int count, int versions = 1) : file(home.root() / "large.qmere") {
    std::filesystem::create_directories(home.root() / "data" / "Quillmere");
    makeProject(file, count, versions);
    other.emplace(ProjectStore::open(file));
  }
  ~World() {
    if (other) other->close();
  }
};

// Ctrl+W on a large canvas: the start window replaces it, with the closed file among the recent
// files.
void BM_CloseLargeProject(benchmark::State& state) {
  World world(static_cast<int>(state.range(0)));
  std::vector<double> stretch, shown, shownCPU, pictured;
  for (auto _ : state) {
    state.PauseTiming();
    LaunchedApp app(world.file);
    state.ResumeTiming();
    takeLongestStretch();
    const auto start = Clock::now();
    const double cpu = threadMilliseconds();
    app.key(Qt::Key_W, Qt::ControlModifier);
    if (!runUntil([] { return startWindow() && startWindow()->isVisible(); }))
      return state.SkipWithError("the start window did not show");
    shown.push_back(millisecondsSince(start));
    shownCPU.push_back(threadMilliseconds() - cpu);
    if (!runUntil([] { return card("large") && card("large")->hasThumbnail(); }))
      return state.SkipWithError("the closed file has no thumbnail");
    pictured.push_back(millisecondsSince(start));
    idle(1);
    stretch.push_back(takeLongestStretch());
    if (app.session()) return state.SkipWithError("the project is still open");
  }
  state.counters["stretch_max_ms"] = percentile(stretch, 1);
  state.counters["start_shown_ms"] = percentile(shown, 0.5);
  // On a loaded machine the stretches wait for a processor too: the thread's own time tells.
  state.counters["start_shown_cpu_max_ms"] = percentile(shownCPU, 1);
  state.counters["thumbnail_ms"] = percentile(pictured, 0.5);
}
BENCHMARK(BM_CloseLargeProject)->Arg(10'000)->Arg(50'000)->Iterations(3)->Unit(benchmark::kMillisecond);

// Ctrl+Q on a large canvas, fresh and after a whole-canvas Delete and Undo: until the application
// is told to end.
void BM_QuitLargeProject(benchmark::State& state) {
  World world(static_cast<int>(state.range(0)));
  std::vector<double> stretch, ended;
  double startWindows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    LaunchedApp app(world.file);
    if (state.range(1)) {
      app.key(Qt::Key_A, Qt::ControlModifier);
      app.key(Qt::Key_Delete);
      runUntil([&] { return app.session()->graph().nodes().empty(); });
      app.key(Qt::Key_Z, Qt::ControlModifier);
      runUntil([&] { return !app.session()->graph().nodes().empty(); });
      idle(0.5);
    }
    state.ResumeTiming();
    takeLongestStretch();
    const auto start = Clock::now();
    app.key(Qt::Key_Q, Qt::ControlModifier);
    if (!runUntil([&] { return app.quits > 0; })) return state.SkipWithError("the application did not end");
    ended.push_back(millisecondsSince(start));
    stretch.push_back(takeLongestStretch());
    if (startWindow() && !startWindow()->findChildren<FileCard*>().empty()) ++startWindows;
  }
  state.counters["stretch_max_ms"] = percentile(stretch, 1);
  state.counters["ended_ms"] = percentile(ended, 0.5);
  state.counters["start_windows_built"] = startWindows;
}
BENCHMARK(BM_QuitLargeProject)
    ->ArgNames({"nodes", "after_edits"})
    ->ArgsProduct({{10'000, 50'000}, {0, 1}})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// Launching with the large project first among the recent files (and two small ones after it):
// from the delegate's creation to the start window on screen, and to the large file's thumbnail.
void BM_StartWindowAtLaunch(benchmark::State& state) {
  World world(static_cast<int>(state.range(0)));
  std::vector<std::string> recents{world.file.string()};
  for (const char* name : {"small-a.qmere", "small-b.qmere"}) {
    const std::filesystem::path small = world.home.root() / name;
    makeTreeProject(small, 40);
    recents.push_back(small.string());
  }
  std::vector<double> stretch, shown, pictured;
  for (auto _ : state) {
    ProjectDirectory::defaults()->set(ProjectDirectory::recentProjectsKey, recents);
    takeLongestStretch();
    QtDialogs dialogs;
    std::optional<AppDelegate> delegate;
    const auto start = Clock::now();
    // Called as main() calls them, outside any event: each call is a stretch of its own.
    double direct = 0;
    const auto call = [&](const std::function<void()>& body) {
      const auto began = Clock::now();
      body();
      direct = std::max(direct, millisecondsSince(began));
    };
    call([&] {
      delegate.emplace(dialogs);
      delegate->quitApplication = [] {};
      delegate->willFinishLaunching();
      delegate->open({});
    });
    call([&] { delegate->didFinishLaunching(); });
    if (!runUntil([] { return startWindow() && startWindow()->isVisible() && startWindow()->isActiveWindow(); }, 60))
      return state.SkipWithError("the start window did not show");
    shown.push_back(millisecondsSince(start));
    if (!runUntil([] { return card("large") && card("large")->hasThumbnail(); }))
      return state.SkipWithError("the large file has no thumbnail");
    pictured.push_back(millisecondsSince(start));
    idle(0.5);
    stretch.push_back(std::max(direct, takeLongestStretch()));
    delegate->willTerminate();
    delegate.reset();
  }
  state.counters["stretch_max_ms"] = percentile(stretch, 1);
  state.counters["shown_ms"] = percentile(shown, 0.5);
  state.counters["thumbnail_ms"] = percentile(pictured, 0.5);
}
BENCHMARK(BM_StartWindowAtLaunch)->Arg(10'000)->Arg(50'000)->Iterations(3)->Unit(benchmark::kMillisecond);

// Ctrl+A and Delete, Ctrl+Z, Ctrl+Shift+Z on the whole canvas, each followed by a second at rest
// and the memory freed going back, then four cycles of Ctrl+A, Delete and Ctrl+Z: what the process
// holds after each.
void BM_WholeCanvasMemory(benchmark::State& state) {
  World world(static_cast<int>(state.range(0)));
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    LaunchedApp app(world.file);
    const auto step = [&](int code, Qt::KeyboardModifiers modifiers, std::size_t expected) {
      app.key(code, modifiers);
      const bool done = runUntil([&] { return app.session()->graph().nodes().size() == expected; });
      idle(1);
      memoryGivenBack();
      return done;
    };
    memoryGivenBack();
    state.counters["opened_MB"] = statusMB("VmRSS:");
    app.key(Qt::Key_A, Qt::ControlModifier);
    if (!step(Qt::Key_Delete, {}, 0)) return state.SkipWithError("Delete left nodes");
    state.counters["delete_MB"] = statusMB("VmRSS:");
    if (!step(Qt::Key_Z, Qt::ControlModifier, count)) return state.SkipWithError("Undo did not restore");
    state.counters["undo_MB"] = statusMB("VmRSS:");
    if (!step(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, 0)) return state.SkipWithError("Redo failed");
    state.counters["redo_MB"] = statusMB("VmRSS:");
    if (!step(Qt::Key_Z, Qt::ControlModifier, count)) return state.SkipWithError("Undo did not restore");
    std::vector<double> cycles;
    for (int cycle = 0; cycle < 4; ++cycle) {
      app.key(Qt::Key_A, Qt::ControlModifier);
      if (!step(Qt::Key_Delete, {}, 0)) return state.SkipWithError("Delete left nodes");
      if (!step(Qt::Key_Z, Qt::ControlModifier, count)) return state.SkipWithError("Undo did not restore");
      cycles.push_back(statusMB("VmRSS:"));
      state.counters["cycle" + std::to_string(cycle + 1) + "_MB"] = cycles.back();
    }
    state.counters["growth_MB"] = cycles.back() - cycles.front();
  }
}
BENCHMARK(BM_WholeCanvasMemory)->Arg(10'000)->Arg(50'000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Ctrl+] and Ctrl+[ in turn between a large canvas and its copy: the first visit of the copy, then
// returns to the version left a moment before, each followed by three seconds in which what the
// version left held is freed and handed back to the system.
void BM_VersionReturn(benchmark::State& state) {
  World world(static_cast<int>(state.range(0)), 2);
  LaunchedApp app(world.file);
  std::vector<double> firstStretch, returnStretch, returnShown;
  std::set<VersionID> seen{app.session()->versionID()};
  bool forward = true;
  for (auto _ : state) {
    const VersionID from = app.session()->versionID();
    takeLongestStretch();
    const auto start = Clock::now();
    app.key(forward ? Qt::Key_BracketRight : Qt::Key_BracketLeft, Qt::ControlModifier);
    if (!runUntil([&] { return app.session()->versionID() != from; }, 60))
      return state.SkipWithError("the key did not switch");
    app.canvas().repaint();
    const double shown = millisecondsSince(start);
    idle(3);
    const bool first = seen.insert(app.session()->versionID()).second;
    (first ? firstStretch : returnStretch).push_back(takeLongestStretch());
    if (!first) returnShown.push_back(shown);
    forward = !forward;
  }
  state.counters["first_stretch_max_ms"] = percentile(firstStretch, 1);
  state.counters["return_stretch_p50_ms"] = percentile(returnStretch, 0.5);
  state.counters["return_stretch_max_ms"] = percentile(returnStretch, 1);
  state.counters["return_shown_p50_ms"] = percentile(returnShown, 0.5);
  memoryGivenBack();
  state.counters["resident_MB"] = statusMB("VmRSS:");
}
BENCHMARK(BM_VersionReturn)->Arg(10'000)->Arg(50'000)->Iterations(17)->Unit(benchmark::kMillisecond);

}  // namespace
