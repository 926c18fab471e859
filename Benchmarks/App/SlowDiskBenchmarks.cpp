// The window's thread on a disk whose syncs are slow (a laptop's: 20 ms each), on a 1,000-node
// canvas shown in a 1280 × 800 view bound to a real session, with a second connection open on the
// file (the server keeping it) and the application's data folder in place:
// - a node placed with R and its title committed with Return: the time each key takes on the
//   window's thread, as the application empties the log (on its own thread) and, for comparison,
//   as it did before (on the window's thread, after every commit); target ≤ 45 ms each with the
//   log emptied off the window's thread;
// - the camera saved at the end of a pan stroke: target ≤ 50 ms.
// Between steps the log is left to empty, as it does while a person looks at what they did. Each
// step is reported as p50/p95/max in milliseconds, with the syncs the window's thread made.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "../BenchmarkFixtures.hpp"
#include "Canvas/CanvasView.hpp"
#include "Canvas/LabelEditor.hpp"
#include "Session/ProjectSession.hpp"
#include "Store/LogKeeper.hpp"
#include "Support/TestFileSystem.hpp"
#include "TreeProject.hpp"

using namespace quillmere;
using quillmere::benchmarks::ScratchFile;
using quillmere::benchmarks::percentile;

namespace {

template <class Step>
double milliseconds(Step&& step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

/// The log emptied, as it is by the time a person acts again.
void settle(ProjectSession& session) {
  for (int i = 0; i < 400 && session.store().database().logMayHoldOwnCommits(); ++i) {
    QApplication::processEvents();
    session.resetLogSoon();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

struct Fixture {
  quillmere::benchmarks::PrivateHome home;
  testing::CountingFileSystem disk;
  ScratchFile file;
  LogKeeper keeper;
  std::optional<ProjectSession> session;
  std::optional<ProjectStore> server;
  std::unique_ptr<CanvasView> view;

  Fixture(bool offTheWindowsThread, std::chrono::milliseconds syncDelay) {
    benchmarks::makeTreeProject(file.path(), 1000);
    session.emplace(ProjectSession::open(file.path()));
    session->store().database().requireFileAtPathForWrites();
    if (offTheWindowsThread) session->setLogKeeper(&keeper);
    server.emplace(ProjectStore::open(file.path()));
    view = std::make_unique<CanvasView>();
    view->resize(1280, 800);
    view->beep = [] {};
    view->setSession(&*session);
    view->setCamera(Camera(Point{0, 0}, 1));
    view->show();
    QApplication::processEvents();
    disk.setSyncDelay(syncDelay);
  }
  ~Fixture() {
    view->setSession(nullptr);
    view.reset();
    disk.setSyncDelay(std::chrono::milliseconds(0));
    session->close();
    server->close();
  }
};

void BM_PlaceAndTitleOnASlowDisk(benchmark::State& state) {
  Fixture fixture(state.range(0) != 0, std::chrono::milliseconds(state.range(1)));
  CanvasView& view = *fixture.view;
  std::vector<double> place, title;
  std::int64_t syncs = 0;
  for (auto _ : state) {
    settle(*fixture.session);
    fixture.disk.resetCounts();
    QTest::mouseMove(&view, QPoint(300 + static_cast<int>(place.size() % 20) * 40, 200));
    place.push_back(milliseconds([&] { QTest::keyClick(&view, Qt::Key_R); }));
    LabelEditor* editor = view.labelEditor();
    if (!editor) {
      state.SkipWithError("R opened no title editor");
      break;
    }
    QTest::keyClicks(editor, "Idea");
    title.push_back(milliseconds([&] { QTest::keyClick(editor, Qt::Key_Return); }));
    syncs += fixture.disk.fileSyncs() + fixture.disk.logSyncs();
  }
  state.counters["place_p50_ms"] = percentile(place, 0.5);
  state.counters["place_p95_ms"] = percentile(place, 0.95);
  state.counters["place_max_ms"] = percentile(place, 1);
  state.counters["title_p50_ms"] = percentile(title, 0.5);
  state.counters["title_p95_ms"] = percentile(title, 0.95);
  state.counters["title_max_ms"] = percentile(title, 1);
  state.counters["window_syncs_per_edit"] = static_cast<double>(syncs) / static_cast<double>(place.size());
}
BENCHMARK(BM_PlaceAndTitleOnASlowDisk)
    ->ArgNames({"off_window_thread", "sync_ms"})
    ->Args({0, 20})
    ->Args({1, 20})
    ->Args({1, 0})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

void BM_PanStrokeEndOnASlowDisk(benchmark::State& state) {
  Fixture fixture(state.range(0) != 0, std::chrono::milliseconds(state.range(1)));
  CanvasView& view = *fixture.view;
  std::vector<double> ends;
  double x = 0;
  for (auto _ : state) {
    settle(*fixture.session);
    x += 37;
    view.setCamera(Camera(Point{x, 0}, 1));
    ends.push_back(milliseconds([&] { view.saveViewStateNow(); }));
  }
  state.counters["p50_ms"] = percentile(ends, 0.5);
  state.counters["p95_ms"] = percentile(ends, 0.95);
  state.counters["max_ms"] = percentile(ends, 1);
}
BENCHMARK(BM_PanStrokeEndOnASlowDisk)
    ->ArgNames({"off_window_thread", "sync_ms"})
    ->Args({0, 20})
    ->Args({1, 20})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
