// Opening a large project to its first drawn frame: the session opens the file and loads the
// version, the canvas binds it (fitting the camera to the content) and paints once into a
// 2560 × 1600 image at device pixel ratio 2 (1280 × 800 points) on the offscreen platform. The
// canvas and its image are made once and kept, as the application keeps its window for the next
// project. Trees of 10,000 and 50,000 nodes joined by child-of connections; targets 150 ms and
// 500 ms. Peak resident memory during the opens is reported as peak_rss_MB (the peak is reset after
// the file and the window are made). The time ends with the drawn frame; closing the project
// afterwards is not counted. Also: the first
// frame of a canvas with three 100,000-character titles; and switching the application's window
// between two such canvases, and the start window's thumbnail of one.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../BenchmarkFixtures.hpp"
#include "Application/ProjectController.hpp"
#include "Platform/Process.hpp"
#include "Canvas/CanvasView.hpp"
#include "Session/ProjectSession.hpp"
#include "Start/StartWindowController.hpp"
#include "System/Dialogs.hpp"
#include "TreeProject.hpp"
#include "Window/CanvasWindowController.hpp"

using namespace quillmere;
using quillmere::benchmarks::PrivateHome;
using quillmere::benchmarks::ScratchFile;
using quillmere::benchmarks::statusMB;

namespace {

/// Resets the kernel's peak resident set to the current one.
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

double peakResidentMB() { return statusMB("VmHWM:"); }

/// The application's canvas window, which it keeps from one project to the next: a canvas of
/// 1280 × 800 points and the 2560 × 1600 image it is drawn into.
struct CanvasWindow {
  CanvasView view;
  QImage backing{2560, 1600, QImage::Format_ARGB32_Premultiplied};
  CanvasWindow() {
    view.resize(1280, 800);
    backing.setDevicePixelRatio(2);
  }
};

/// Opens the file and draws the canvas's first frame, timed up to the drawn frame; then closes the
/// project as the application does (the canvas let go, the session closed, freed memory given back),
/// which is not counted.
void timeOpenToFirstFrame(benchmark::State& state, CanvasWindow& window, const std::filesystem::path& file) {
  {
    const auto start = std::chrono::steady_clock::now();
    ProjectSession session = ProjectSession::open(file);
    window.view.setSession(&session);
    window.view.render(&window.backing);
    benchmark::DoNotOptimize(window.backing.constBits());
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    window.view.setSession(nullptr);
  }
  returnFreeMemory();
}

void BM_OpenToFirstFrame(benchmark::State& state) {
  ScratchFile file;
  benchmarks::makeTreeProject(file.path(), static_cast<int>(state.range(0)));
  CanvasWindow window;
  resetPeakResident();
  for (auto _ : state) timeOpenToFirstFrame(state, window, file.path());
  state.counters["peak_rss_MB"] = peakResidentMB();
}
BENCHMARK(BM_OpenToFirstFrame)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();

// The session's share of the above: opening the file and loading the version, without a canvas.
void BM_OpenSessionOnly(benchmark::State& state) {
  ScratchFile file;
  benchmarks::makeTreeProject(file.path(), static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ProjectSession session = ProjectSession::open(file.path());
    benchmark::DoNotOptimize(session.graph().nodes().size());
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_OpenSessionOnly)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();

// Three nodes whose titles another program made 100,000 characters long, among ordinary ones:
// opened to the first drawn frame at a zoom that shows them all. Each long title must cost what
// its shown lines cost, not what its whole text would.
void BM_FirstFrameWithLongTitles(benchmark::State& state) {
  ScratchFile file;
  {
    ProjectSession session = ProjectSession::create(file.path());
    session.perform([](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
      Transaction bulk{"Add Nodes", ChangeOrigin::user, {}};
      std::string sentence = "A title pasted by another program that never ends, ";
      std::string longTitle;
      while (longTitle.size() < 100'000) longTitle += sentence;
      longTitle.resize(100'000);
      for (int i = 0; i < 12; ++i) {
        const NodeHandle handle = allocate();
        const std::string title = i % 4 == 0 ? longTitle + std::to_string(i) : "Node " + std::to_string(i);
        bulk.operations.push_back(GraphOperation::insertNode(
            Node::make(NodeID::random(), handle, NodeShape::roundedRect, NodeGeometry{{(i % 4) * 200.0, (i / 4) * 120.0}, 1},
                       title, "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
                       Date{0}, ChangeOrigin::user, std::nullopt)));
      }
      return bulk;
    });
    session.close();
  }
  CanvasWindow window;
  for (auto _ : state) timeOpenToFirstFrame(state, window, file.path());
}
BENCHMARK(BM_FirstFrameWithLongTitles)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// The application's window switching between two canvases of `range(0)` nodes, through the real
// controller: the next file opens while the current one is still shown (a failed open leaves it
// so), then the current one closes and the window draws the next. Timed from asking to the drawn
// frame. resident_MB is the most the process holds once a switch has drawn, with one canvas open:
// what the closed canvas leaves behind shows here. peak_rss_MB spans the switches, where both
// canvases are held for a moment.
void BM_SwitchCanvases(benchmark::State& state) {
  PrivateHome home;
  const std::filesystem::path files[] = {home.root() / "first.qmere", home.root() / "second.qmere"};
  for (const auto& file : files) benchmarks::makeTreeProject(file, static_cast<int>(state.range(0)));
  QtDialogs dialogs;
  ProjectController controller(dialogs);
  auto showAndDraw = [&](const std::filesystem::path& file) {
    if (!controller.open(file, false)) return false;
    CanvasView& canvas = controller.windowController()->canvas();
    QCoreApplication::processEvents();
    canvas.repaint();
    return true;
  };
  if (!showAndDraw(files[0])) return state.SkipWithError("the first canvas did not open");
  resetPeakResident();
  double resident = 0;
  std::size_t next = 1;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!showAndDraw(files[next])) return state.SkipWithError("the canvas did not open");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    resident = std::max(resident, statusMB("VmRSS:"));
    next = 1 - next;
  }
  state.counters["resident_MB"] = resident;
  state.counters["peak_rss_MB"] = peakResidentMB();
  controller.closeCurrent();
}
BENCHMARK(BM_SwitchCanvases)->Arg(50'000)->Unit(benchmark::kMillisecond)->Iterations(4)->UseManualTime();

// The start window's card of a recent file: the file's canvas read and drawn whole into a
// 220 × 132-point thumbnail at backing scale 2. peak_rss_MB is the most the process held while
// drawing it, above what it held before (before_MB).
void BM_StartWindowThumbnail(benchmark::State& state) {
  ScratchFile file;
  benchmarks::makeTreeProject(file.path(), static_cast<int>(state.range(0)));
  const double before = statusMB("VmRSS:");
  resetPeakResident();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::optional<QImage> image = renderThumbnail(file.path(), 2);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!image) return state.SkipWithError("no thumbnail");
  }
  state.counters["before_MB"] = before;
  state.counters["peak_rss_MB"] = peakResidentMB();
}
BENCHMARK(BM_StartWindowThumbnail)->Arg(50'000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace
