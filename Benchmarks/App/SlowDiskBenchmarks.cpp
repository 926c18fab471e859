// The window's thread on a disk whose syncs are slow (a laptop's: 20 ms each), on a 1,000-node
// canvas shown in a 1280 × 800 view bound to a real session, with a second connection open on the
// file (the server keeping it) and the application's data folder in place:
// - a node placed with R and its title committed with Return: the time each key takes on the
//   window's thread, as the application empties the log (on its own thread, the first commit after
//   that made on another) and, for comparison, as it did before (on the window's thread, after
//   every commit); target ≤ 45 ms each with the log emptied off the window's thread;
// - the camera saved at the end of a pan stroke: target ≤ 50 ms;
// - in the running application on a project of two versions, every flush (the project's and the
//   preferences file's) 200 ms slower, and for comparison as the disk gives it: Ctrl+] and Ctrl+[
//   in turn (a version left, its camera saved, and another shown), then Ctrl+Q: the longest stretch
//   the window's thread goes without its event loop for a switch and for the quit, and the syncs
//   that thread makes itself; target < 250 ms each;
// - the same at 10,000 nodes for what a person does from the sidebar and the Version menu, each
//   right after a pan (so that the camera left is saved): a return to the version shown before
//   with a click on its row, Copy Version (Ctrl+Shift+D), New Blank Version, then Ctrl+Q; target
//   < 250 ms each with every flush 200 ms slower.
// Between steps the log is left to empty, as it does while a person looks at what they did. Each
// step is reported as p50/p95/max in milliseconds, with the syncs the window's thread made.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "../BenchmarkFixtures.hpp"
#include "Application/AppDelegate.hpp"
#include "Application/MenuBar.hpp"
#include "Canvas/CanvasView.hpp"
#include "Canvas/LabelEditor.hpp"
#include "Platform/FileFlushes.hpp"
#include "Session/ProjectSession.hpp"
#include "Store/LogKeeper.hpp"
#include "Support/TestFileSystem.hpp"
#include "System/Dialogs.hpp"
#include "System/HeldInput.hpp"
#include "System/WriteAside.hpp"
#include "Versions/VersionsController.hpp"
#include "Window/SidebarViewController.hpp"
#include "LaunchedWindow.hpp"
#include "TreeProject.hpp"

using namespace quillmere;
using quillmere::benchmarks::ScratchFile;
using quillmere::benchmarks::percentile;
using quillmere::benchmarks::takeLongestStretch;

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
    if (offTheWindowsThread) {
      session->setLogKeeper(&keeper);
      session->writeFlushing = WriteAside::runSmall;
    }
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
    // Input held while a commit is made on another thread is delivered once it is done.
    const auto delivered = [] { (void)QTest::qWaitFor([] { return !HeldInput::holding(); }, 10000); };
    place.push_back(milliseconds([&] {
      QTest::keyClick(&view, Qt::Key_R);
      delivered();
    }));
    LabelEditor* editor = view.labelEditor();
    if (!editor) {
      state.SkipWithError("R opened no title editor");
      break;
    }
    QTest::keyClicks(editor, "Idea");
    title.push_back(milliseconds([&] {
      QTest::keyClick(editor, Qt::Key_Return);
      delivered();
    }));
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

std::atomic<std::int64_t> preferencesFlushDelayMs{0};

void slowPreferencesFlush(const std::filesystem::path&) {
  std::this_thread::sleep_for(std::chrono::milliseconds(preferencesFlushDelayMs.load()));
}

void BM_VersionSwitchAndQuitOnASlowDisk(benchmark::State& state) {
  const std::chrono::milliseconds delay(state.range(0));
  quillmere::benchmarks::PrivateHome home;
  testing::CountingFileSystem disk;
  const std::filesystem::path file = home.root() / "versions.qmere";
  benchmarks::makeTreeProject(file, 1000);
  {
    ProjectStore store = ProjectStore::open(file);
    store.fork(store.versions().front().id, "", ChangeOrigin::user, std::nullopt, Date::now());
    store.close();
  }
  QtDialogs dialogs;
  AppDelegate delegate(dialogs);
  bool quit = false;
  delegate.quitApplication = [&] { quit = true; };
  benchmarks::launchInWindow(delegate, file);
  QWindow* window = delegate.projects().windowController()->window()->windowHandle();
  const auto session = [&]() -> ProjectSession& { return *delegate.projects().session(); };
  disk.setSyncDelay(delay);
  preferencesFlushDelayMs.store(delay.count());
  beforeFileFlush.store(&slowPreferencesFlush);
  std::vector<double> switches;
  std::int64_t switchSyncs = 0;
  bool forward = true;
  for (auto _ : state) {
    settle(session());
    const VersionID from = session().versionID();
    disk.resetCounts();
    takeLongestStretch();
    QTest::keyClick(window, forward ? Qt::Key_BracketRight : Qt::Key_BracketLeft, Qt::ControlModifier);
    if (!QTest::qWaitFor([&] { return session().versionID() != from; }, 10000)) {
      state.SkipWithError("the key did not switch");
      break;
    }
    QTest::qWait(50);  // what the switch left for the event loop
    switches.push_back(takeLongestStretch());
    switchSyncs += disk.fileSyncs() + disk.logSyncs();
    forward = !forward;
  }
  settle(session());
  disk.resetCounts();
  takeLongestStretch();
  QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
  if (!QTest::qWaitFor([&] { return quit; }, 20000)) state.SkipWithError("Ctrl+Q did not quit");
  const double quitting = takeLongestStretch();
  state.counters["switch_stretch_p50_ms"] = percentile(switches, 0.5);
  state.counters["switch_stretch_max_ms"] = percentile(switches, 1);
  state.counters["switch_window_syncs"] =
      static_cast<double>(switchSyncs) / static_cast<double>(std::max<std::size_t>(switches.size(), 1));
  state.counters["quit_stretch_ms"] = quitting;
  state.counters["quit_window_syncs"] = static_cast<double>(disk.fileSyncs() + disk.logSyncs());
  beforeFileFlush.store(nullptr);
  disk.setSyncDelay(std::chrono::milliseconds(0));
  delegate.willTerminate();
}
BENCHMARK(BM_VersionSwitchAndQuitOnASlowDisk)
    ->ArgNames({"flush_delay_ms"})
    ->Arg(0)
    ->Arg(200)
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);

/// Dialogs that answer every name prompt with no name at once, as a person dismissing it does.
class DismissingDialogs : public QtDialogs {
 public:
  void textPrompt(QWidget*, const TextPrompt&, std::function<void(std::optional<QString>)> done) override {
    QTimer::singleShot(0, [done = std::move(done)] { done(std::nullopt); });
  }
};

/// A person's click on the sidebar's row of the version; false when it has none.
bool clickVersionRow(SidebarViewController& sidebar, const VersionID& id) {
  QTreeView& tree = *sidebar.outline();
  for (QModelIndex index = tree.model()->index(0, 0); index.isValid(); index = tree.indexBelow(index)) {
    const SidebarItem* item = sidebar.item(index);
    if (item->kind != SidebarItem::Kind::version || item->version.id != id) continue;
    tree.scrollTo(index);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(index).center());
    return true;
  }
  return false;
}

void BM_VersionActionsAndQuitOnASlowDisk(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::chrono::milliseconds delay(state.range(1));
  quillmere::benchmarks::PrivateHome home;
  testing::CountingFileSystem disk;
  const std::filesystem::path file = home.root() / "versions.qmere";
  benchmarks::makeTreeProject(file, count);
  VersionID earlier;
  {
    ProjectStore store = ProjectStore::open(file);
    earlier = store.versions().front().id;
    store.fork(earlier, "", ChangeOrigin::user, std::nullopt, Date::now());
    store.close();
  }
  DismissingDialogs dialogs;
  AppDelegate delegate(dialogs);
  bool quit = false;
  delegate.quitApplication = [&] { quit = true; };
  benchmarks::launchInWindow(delegate, file);
  CanvasWindowController& controller = *delegate.projects().windowController();
  if (controller.isSidebarCollapsed()) controller.toggleSidebarPanel();
  QWindow* window = controller.window()->windowHandle();
  const auto session = [&]() -> ProjectSession& { return *delegate.projects().session(); };
  const auto choose = [&](const char* title) {
    QAction* item = delegate.menuBar()->item(MenuID::version, title);
    return item && delegate.menuBar()->trigger(item);
  };
  // The other version seen once, so that what follows are returns.
  QTest::keyClick(window, Qt::Key_BracketRight, Qt::ControlModifier);
  (void)QTest::qWaitFor([&] { return session().versionID() != earlier; }, 20000);
  const VersionID later = session().versionID();
  QTest::qWait(200);
  disk.setSyncDelay(delay);
  preferencesFlushDelayMs.store(delay.count());
  beforeFileFlush.store(&slowPreferencesFlush);
  std::vector<double> returns, copies, blanks;
  std::int64_t syncs = 0;
  int actions = 0;
  double x = 0;
  // One action right after a pan; its longest stretch, until the version is shown and settled.
  const auto measure = [&](std::vector<double>& into, const std::function<bool()>& act) {
    settle(session());
    (void)QTest::qWaitFor([&] { return !delegate.projects().versions().loadingVersion(); }, 20000);
    x += 97;
    controller.canvas().setCamera(Camera(Point{x, 40}, 1));
    const VersionID from = session().versionID();
    disk.resetCounts();
    takeLongestStretch();
    if (!act()) return false;
    if (!QTest::qWaitFor(
            [&] {
              return session().versionID() != from && !delegate.projects().versions().loadingVersion() &&
                     !HeldInput::holding();
            },
            20000))
      return false;
    QTest::qWait(50);  // what the action left for the event loop
    into.push_back(takeLongestStretch());
    syncs += disk.fileSyncs() + disk.logSyncs();
    ++actions;
    return true;
  };
  for (auto _ : state) {
    if (!measure(returns, [&] { return clickVersionRow(controller.sidebar(), earlier); }))
      return state.SkipWithError("the sidebar's row did not return");
    if (!measure(copies, [&] {
          QTest::keySequence(window, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
          return true;
        }))
      return state.SkipWithError("Copy Version made nothing");
    if (!measure(blanks, [&] { return choose("New Blank Version"); }))
      return state.SkipWithError("New Blank Version made nothing");
    if (!measure(returns, [&] { return clickVersionRow(controller.sidebar(), later); }))
      return state.SkipWithError("the sidebar's row did not return");
  }
  settle(session());
  controller.canvas().setCamera(Camera(Point{x + 50, 40}, 1));
  disk.resetCounts();
  takeLongestStretch();
  QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
  if (!QTest::qWaitFor([&] { return quit; }, 20000)) state.SkipWithError("Ctrl+Q did not quit");
  state.counters["return_stretch_p50_ms"] = percentile(returns, 0.5);
  state.counters["return_stretch_max_ms"] = percentile(returns, 1);
  state.counters["copy_stretch_max_ms"] = percentile(copies, 1);
  state.counters["blank_stretch_max_ms"] = percentile(blanks, 1);
  state.counters["quit_stretch_ms"] = takeLongestStretch();
  state.counters["action_window_syncs"] = static_cast<double>(syncs) / static_cast<double>(std::max(actions, 1));
  state.counters["quit_window_syncs"] = static_cast<double>(disk.fileSyncs() + disk.logSyncs());
  beforeFileFlush.store(nullptr);
  disk.setSyncDelay(std::chrono::milliseconds(0));
  delegate.willTerminate();
}
BENCHMARK(BM_VersionActionsAndQuitOnASlowDisk)
    ->ArgNames({"nodes", "flush_delay_ms"})
    ->Args({10'000, 0})
    ->Args({10'000, 200})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
