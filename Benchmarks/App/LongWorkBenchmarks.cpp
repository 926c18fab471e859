// Long work the window waits on, in the running application (the delegate, its menu bar, the
// project controller and the canvas window, shown offscreen and active) in the world users have:
// trees of 10,000 and 50,000 nodes, the application's data folder, and a second connection to the
// file open beside it, as a server keeps one.
// - Ctrl+A then Delete, and Ctrl+Z, on the whole canvas (each written aside): the longest stretch
//   the window's thread goes without its event loop before the write goes aside (target ≤ 250 ms
//   at 10k and 50k), the window's thread's CPU time until then, the time from the key to the end of
//   the first frame that draws the step's result (target ≤ 1.5 s at 50k on a quiet machine), the
//   longest stretch after the write went aside (taking in the new graph), and the whole key;
// - Ctrl+] to a version never shown (a copy of the first, read apart): the longest stretch, the
//   time until the window names it and until the frame that draws it;
// - in a title editor over the 10k and 50k canvas, the whole tree in view as the file opens:
//   Shift+Left, Ctrl+A and Ctrl+C (target < 16 ms each), and R and Return (target < 50 ms each);
//   the first R after the file opened apart from the rest, as the same target.
// Figures are in milliseconds: p50 and max over the iterations.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCursor>
#include <QMainWindow>
#include <QPaintEvent>
#include <QTest>
#include <time.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../BenchmarkFixtures.hpp"
#include "Application/AppDelegate.hpp"
#include "Application/ProjectController.hpp"
#include "Canvas/CanvasView.hpp"
#include "Canvas/LabelEditor.hpp"
#include "Rendering/RenderFrame.hpp"
#include "Session/ProjectSession.hpp"
#include "System/Dialogs.hpp"
#include "System/WriteAside.hpp"
#include "LaunchedWindow.hpp"
#include "TreeProject.hpp"
#include "Versions/VersionTitleButton.hpp"
#include "Versions/VersionsController.hpp"
#include "Window/CanvasWindowController.hpp"

using namespace quillmere;
using quillmere::benchmarks::PrivateHome;
using quillmere::benchmarks::launchInWindow;
using quillmere::benchmarks::threadMilliseconds;
using quillmere::benchmarks::makeTreeProject;
using quillmere::benchmarks::percentile;
using quillmere::benchmarks::takeLongestStretch;
using Steady = std::chrono::steady_clock;

namespace {

double millisecondsSince(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

/// The application launched on a file, its canvas window shown, active and 1200 × 800 with the
/// whole tree in view, the canvas focused; beside it a second connection to the file.
struct RunningApp {
  QtDialogs dialogs;
  std::optional<AppDelegate> delegate;
  ProjectStore other;

  explicit RunningApp(const std::filesystem::path& file) : other(ProjectStore::open(file)) {
    QCoreApplication::setApplicationName("Quillmere");
    delegate.emplace(dialogs);
    delegate->quitApplication = [] {};
    launchInWindow(*delegate, file);
    canvas().repaint();
    settle();
  }
  ~RunningApp() {
    WriteAside::beforeWriting = nullptr;
    delegate->willTerminate();
    delegate.reset();
    other.close();
  }

  CanvasWindowController& controller() { return *delegate->projects().windowController(); }
  QMainWindow* window() { return controller().window(); }
  CanvasView& canvas() { return controller().canvas(); }
  ProjectSession& session() { return *delegate->projects().session(); }
  VersionsController& versions() { return delegate->projects().versions(); }

  /// A key as the window system sends it to whatever has the keyboard.
  void key(int code, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : window(), Qt::Key(code), modifiers);
  }

  /// Lets the events due after a step run (the camera's save, the log's reset), untimed.
  static void settle() {
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      QCoreApplication::processEvents();
    }
  }
};

/// Notes when the canvas has drawn a frame that `drawn` accepts: the end of that frame's paint.
class PictureWatch : public QObject {
 public:
  PictureWatch(CanvasView& canvas, std::function<bool(const RenderFrame&)> drawn)
      : canvas_(canvas), drawn_(std::move(drawn)) {
    canvas_.installEventFilter(this);
  }
  ~PictureWatch() override { canvas_.removeEventFilter(this); }
  const std::optional<Steady::time_point>& shown() const { return shown_; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &canvas_ || event->type() != QEvent::Paint || shown_) return false;
    const bool wanted = drawn_(canvas_.frame());
    // Painted here, so that the end of this very paint is known.
    static_cast<QObject&>(canvas_).event(event);
    if (wanted) shown_ = Steady::now();
    return true;
  }

 private:
  CanvasView& canvas_;
  std::function<bool(const RenderFrame&)> drawn_;
  std::optional<Steady::time_point> shown_;
};

void report(benchmark::State& state, const std::string& name, const std::vector<double>& values) {
  state.counters[name + "_p50_ms"] = percentile(values, 0.5);
  state.counters[name + "_max_ms"] = percentile(values, 1);
}

// Ctrl+A then Delete, and Ctrl+Z, on the whole canvas.
void BM_WholeCanvasStepWrittenAside(benchmark::State& state) {
  PrivateHome home;
  const int count = static_cast<int>(state.range(0));
  const std::filesystem::path file = home.root() / "large.qmere";
  makeTreeProject(file, count);
  RunningApp app(file);
  struct Figures {
    std::vector<double> beforeAside, cpuBeforeAside, toPicture, takenIn, whole;
  } figures[2];
  const char* names[2] = {"delete", "undo"};
  for (auto _ : state) {
    app.key(Qt::Key_A, Qt::ControlModifier);
    RunningApp::settle();
    if (app.canvas().interaction().selection().size() != static_cast<std::size_t>(count))
      return state.SkipWithError("Ctrl+A did not select every node");
    const std::pair<int, Qt::KeyboardModifiers> keys[2] = {{Qt::Key_Delete, {}}, {Qt::Key_Z, Qt::ControlModifier}};
    const std::size_t after[2] = {0, static_cast<std::size_t>(count)};
    for (int i = 0; i < 2; ++i) {
      std::optional<double> beforeAside, cpuBeforeAside;
      double cpu = 0;
      WriteAside::beforeWriting = [&] {
        beforeAside = takeLongestStretch();
        cpuBeforeAside = threadMilliseconds() - cpu;
      };
      PictureWatch watch(app.canvas(), [&](const RenderFrame& frame) { return frame.graph().nodes().size() == after[i]; });
      takeLongestStretch();
      cpu = threadMilliseconds();
      const Steady::time_point start = Steady::now();
      app.key(keys[i].first, keys[i].second);
      while (!watch.shown() && millisecondsSince(start) < 120'000) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      const double whole = millisecondsSince(start);
      const double takenIn = takeLongestStretch();
      WriteAside::beforeWriting = nullptr;
      if (!beforeAside) return state.SkipWithError("the step was not written aside");
      if (!watch.shown()) return state.SkipWithError("no frame drew the step");
      if (app.session().graph().nodes().size() != after[i])
        return state.SkipWithError("the step left the canvas with another count");
      figures[i].beforeAside.push_back(*beforeAside);
      figures[i].cpuBeforeAside.push_back(*cpuBeforeAside);
      figures[i].toPicture.push_back(std::chrono::duration<double, std::milli>(*watch.shown() - start).count());
      figures[i].takenIn.push_back(takenIn);
      figures[i].whole.push_back(whole);
      RunningApp::settle();
    }
  }
  for (int i = 0; i < 2; ++i) {
    report(state, std::string(names[i]) + "_before_aside", figures[i].beforeAside);
    report(state, std::string(names[i]) + "_cpu_before_aside", figures[i].cpuBeforeAside);
    report(state, std::string(names[i]) + "_to_picture", figures[i].toPicture);
    report(state, std::string(names[i]) + "_taken_in_stretch", figures[i].takenIn);
  }
}
BENCHMARK(BM_WholeCanvasStepWrittenAside)->Arg(10'000)->Arg(50'000)->Iterations(3)->Unit(benchmark::kMillisecond);

// Ctrl+] to a version never shown, then back (the way back is not timed).
void BM_FirstVisit(benchmark::State& state) {
  PrivateHome home;
  const int count = static_cast<int>(state.range(0));
  const std::filesystem::path file = home.root() / "large.qmere";
  makeTreeProject(file, count);
  std::vector<VersionID> copies;
  {
    ProjectStore store = ProjectStore::open(file);
    const VersionID first = store.versions().front().id;
    for (int i = 0; i < 4; ++i) copies.push_back(store.fork(first, "", ChangeOrigin::user, std::nullopt, Date::now()));
    store.close();
  }
  RunningApp app(file);
  std::vector<double> stretch, named, toPicture;
  int next = 0;
  for (auto _ : state) {
    if (next == static_cast<int>(copies.size())) return state.SkipWithError("no version left to visit first");
    const VersionID target = copies[static_cast<std::size_t>(next++)];
    PictureWatch watch(app.canvas(), [&](const RenderFrame&) { return app.session().versionID() == target; });
    const QString title = "v" + QString::number(next + 1);
    takeLongestStretch();
    const Steady::time_point start = Steady::now();
    app.versions().show(target);
    std::optional<double> namedAt;
    while (!watch.shown() && millisecondsSince(start) < 60'000) {
      if (!namedAt && app.versions().titleButton()->title() == title) namedAt = millisecondsSince(start);
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!watch.shown()) return state.SkipWithError("the version was not drawn");
    if (!namedAt && app.versions().titleButton()->title() == title) namedAt = millisecondsSince(start);
    stretch.push_back(takeLongestStretch());
    named.push_back(namedAt.value_or(-1));
    toPicture.push_back(std::chrono::duration<double, std::milli>(*watch.shown() - start).count());
    RunningApp::settle();
  }
  report(state, "stretch", stretch);
  report(state, "named", named);
  report(state, "to_picture", toPicture);
}
BENCHMARK(BM_FirstVisit)->Arg(10'000)->Arg(50'000)->Iterations(4)->Unit(benchmark::kMillisecond);

// R over the canvas, then Shift+Left, Ctrl+A and Ctrl+C in its title editor, and Return; the whole
// tree in view, so that a frame of the canvas strokes every connection. R and Return also report the
// window's thread's CPU time (what the disk's flushes and other programs leave out).
void BM_TitleEditorKeys(benchmark::State& state) {
  PrivateHome home;
  const int count = static_cast<int>(state.range(0));
  const std::filesystem::path file = home.root() / "large.qmere";
  makeTreeProject(file, count);
  RunningApp app(file);
  const auto timed = [](const std::function<void()>& input) {
    const Steady::time_point start = Steady::now();
    input();
    QCoreApplication::processEvents();
    return millisecondsSince(start);
  };
  std::vector<double> place, shiftLeft, selectAll, copy, commit, placeCPU, commitCPU;
  const auto timedWithCPU = [&](std::vector<double>& cpu, const std::function<void()>& input) {
    const double before = threadMilliseconds();
    const double wall = timed(input);
    cpu.push_back(threadMilliseconds() - before);
    return wall;
  };
  std::optional<double> firstPlace, firstPlaceCPU;
  for (auto _ : state) {
    QCursor::setPos(app.canvas().mapToGlobal(QPoint(700, 475)));
    if (!firstPlace) {
      std::vector<double> cpu;
      firstPlace = timedWithCPU(cpu, [&] { app.key(Qt::Key_R); });
      firstPlaceCPU = cpu.front();
    } else {
      place.push_back(timedWithCPU(placeCPU, [&] { app.key(Qt::Key_R); }));
    }
    if (!app.canvas().labelEditor()) return state.SkipWithError("R opened no editor");
    for (const int code : {Qt::Key_I, Qt::Key_D, Qt::Key_E, Qt::Key_A}) app.key(code);
    RunningApp::settle();
    shiftLeft.push_back(timed([&] { app.key(Qt::Key_Left, Qt::ShiftModifier); }));
    selectAll.push_back(timed([&] { app.key(Qt::Key_A, Qt::ControlModifier); }));
    copy.push_back(timed([&] { app.key(Qt::Key_C, Qt::ControlModifier); }));
    app.key(Qt::Key_End);
    RunningApp::settle();
    commit.push_back(timedWithCPU(commitCPU, [&] { app.key(Qt::Key_Return); }));
    if (app.canvas().labelEditor()) return state.SkipWithError("Return left the editor open");
    RunningApp::settle();
    app.key(Qt::Key_Delete);
    RunningApp::settle();
  }
  state.counters["R_first_ms"] = firstPlace.value_or(0);
  state.counters["R_first_cpu_ms"] = firstPlaceCPU.value_or(0);
  report(state, "R", place);
  report(state, "shift_left", shiftLeft);
  report(state, "ctrl_a", selectAll);
  report(state, "ctrl_c", copy);
  report(state, "return", commit);
  report(state, "R_cpu", placeCPU);
  report(state, "return_cpu", commitCPU);
}
BENCHMARK(BM_TitleEditorKeys)->Arg(10'000)->Arg(50'000)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
