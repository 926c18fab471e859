// The user's own editing of a large canvas in the running application (the delegate, its menu bar,
// the project controller and the canvas window, shown offscreen and active), on trees of 10,000
// and 50,000 nodes looked at as a user works: zoom 1 over the tree's middle. Each step is timed on
// the UI thread from the input to the events it leaves behind being handled (the frame included),
// and reported as p50 and max of the wall time and p50 of the thread's CPU time, in milliseconds:
// - R with the pointer over the canvas (the node and its title editor appear), typing the title's
//   letters, Shift+Left, Ctrl+A and Ctrl+C in the editor, Return (the title is stored), dragging
//   the node (the release stores the move), Ctrl+C with the node selected, and Delete;
//   target ≤ 50 ms each at 10k and 50k, the keys in the editor under 16 ms (at 50k also with the
//   whole tree in view, where a frame of the canvas draws every connection);
// - moving the keyboard from the canvas to the sidebar and back with a node, every node or every
//   other node selected, and how many whole-canvas arrangements that works out (none);
// - another connection's change while a node is selected, from the poll that sees it to its frame;
//   target ≤ 50 ms at 10k;
// - resident memory after switching to the next version (a copy of the first) at 50k, against what
//   the process held with the file just opened; target: within 10 MB;
// - switching back and forth between two versions at 10k and 50k (the first visit of the second,
//   then returns to versions seen a moment before): the longest the window's thread is busy with
//   one event, target ≤ 250 ms, its CPU time over the switch and the three seconds after, the time
//   from the key to the version drawn (it is read and indexed on another thread meanwhile), and
//   resident memory after five switches each way, target < 130 MB at 50k;
// - Ctrl+A then Delete, Ctrl+Z, Ctrl+Shift+Z and Ctrl+Z again on the whole canvas: the longest
//   single event, target ≤ 250 ms at 10k and ≤ 1 s at 50k, with the file checked to hold each
//   step's result as soon as the step is on screen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCursor>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTest>
#include <QTreeView>
#include <time.h>
#include <algorithm>
#include <chrono>
#include <limits>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../BenchmarkFixtures.hpp"
#include "Application/AppDelegate.hpp"
#include "Application/ProjectController.hpp"
#include "Canvas/CanvasView.hpp"
#include "Operations/Arrange.hpp"
#include "Session/ProjectSession.hpp"
#include "System/Dialogs.hpp"
#include "LaunchedWindow.hpp"
#include "TreeProject.hpp"
#include "Window/CanvasWindowController.hpp"
#include "Window/SidebarViewController.hpp"

using namespace quillmere;
using quillmere::benchmarks::PrivateHome;
using quillmere::benchmarks::launchInWindow;
using quillmere::benchmarks::threadMilliseconds;
using quillmere::benchmarks::makeTreeProject;
using quillmere::benchmarks::percentile;
using quillmere::benchmarks::statusMB;
using quillmere::benchmarks::takeLongestStretch;

namespace {

/// One step's time on this thread, in milliseconds: as the user waits (wall) and as the thread
/// works (CPU, which other programs on the machine leave alone).
struct Step {
  double wall = 0, cpu = 0;
};
using Steps = std::vector<Step>;

/// `input` and the events it leaves behind, the frame included. Never inlined, so that a profiler can
/// collect inside it alone (valgrind --tool=callgrind --toggle-collect='*timed*').
[[gnu::noinline]] Step timed(const std::function<void()>& input) {
  const auto start = std::chrono::steady_clock::now();
  const double cpu = threadMilliseconds();
  input();
  QCoreApplication::processEvents();
  return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
          threadMilliseconds() - cpu};
}

/// The application launched on a file, its canvas window shown, active and 1200 × 800, the canvas
/// focused at zoom 1 over the tree's middle.
struct RunningApp {
  QtDialogs dialogs;
  std::optional<AppDelegate> delegate;
  ulong clock = 0;

  explicit RunningApp(const std::filesystem::path& file, std::optional<Point> lookAt = std::nullopt) {
    QCoreApplication::setApplicationName("Quillmere");
    delegate.emplace(dialogs);
    delegate->quitApplication = [] {};
    launchInWindow(*delegate, file);
    if (lookAt) canvas().setCamera(Camera(*lookAt, 1));
    QCoreApplication::processEvents();
  }
  ~RunningApp() {
    delegate->willTerminate();
    delegate.reset();
  }

  CanvasWindowController& controller() { return *delegate->projects().windowController(); }
  QMainWindow* window() { return controller().window(); }
  CanvasView& canvas() { return controller().canvas(); }
  ProjectSession& session() { return *delegate->projects().session(); }

  /// A left-button mouse event on the canvas; presses far apart in time, so none repeats another.
  void mouse(QEvent::Type type, QPointF at) {
    clock += 1000;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, canvas().mapToGlobal(at), button, held, Qt::NoModifier);
    event.setTimestamp(clock);
    QApplication::sendEvent(&canvas(), &event);
  }

  /// Looks at the node of the handle at zoom 1 and selects it with a click.
  bool clickNode(NodeHandle handle) {
    const Node* node = session().graph().node(handle);
    if (!node) return false;
    canvas().setCamera(Camera(node->geometry.position, 1));
    const QPointF middle(canvas().width() / 2.0, canvas().height() / 2.0);
    mouse(QEvent::MouseButtonPress, middle);
    mouse(QEvent::MouseButtonRelease, middle);
    QCoreApplication::processEvents();
    return canvas().interaction().selection() == std::set<NodeID>{node->id};
  }

  /// A key as the window system sends it to whatever has the keyboard.
  void key(int code, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : window(), Qt::Key(code), modifiers);
  }
};

/// Lets the events due after a step run (the camera's save, the log's reset), untimed.
void settle() {
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QCoreApplication::processEvents();
  }
}

void report(benchmark::State& state, const char* name, const Steps& steps) {
  std::vector<double> wall, cpu;
  for (const Step& step : steps) {
    wall.push_back(step.wall);
    cpu.push_back(step.cpu);
  }
  state.counters[std::string(name) + "_p50_ms"] = percentile(wall, 0.5);
  state.counters[std::string(name) + "_max_ms"] = percentile(wall, 1);
  state.counters[std::string(name) + "_cpu_p50_ms"] = percentile(cpu, 0.5);
}

// R, the title typed and edited, Return, a drag, Ctrl+C on the canvas and Delete, again and again.
void BM_PlaceTitleMoveDelete(benchmark::State& state) {
  PrivateHome home;
  const int count = static_cast<int>(state.range(0));
  const std::filesystem::path file = home.root() / "large.qmere";
  makeTreeProject(file, count);
  // range(1): 0 at zoom 1 over the tree's middle, 1 the whole tree in view (as the file opens).
  RunningApp app(file, state.range(1) ? std::nullopt : std::optional<Point>(benchmarks::TreeLayout(count).middle()));
  // Between the nodes of the grid.
  const QPoint pointer(600 + 100, 400 + 75);
  Steps place, letter, shiftLeft, selectAll, copyText, commit, move, copyNode, remove;
  for (auto _ : state) {
    QCursor::setPos(app.canvas().mapToGlobal(pointer));
    const std::size_t before = app.session().graph().nodes().size();
    place.push_back(timed([&] { app.key(Qt::Key_R); }));
    if (app.session().graph().nodes().size() != before + 1 || !app.canvas().labelEditor())
      return state.SkipWithError("R placed no node with its editor open");
    const NodeID placed = *app.canvas().interaction().selection().begin();
    for (const int code : {Qt::Key_I, Qt::Key_D, Qt::Key_E, Qt::Key_A})
      letter.push_back(timed([&] { app.key(code); }));
    shiftLeft.push_back(timed([&] { app.key(Qt::Key_Left, Qt::ShiftModifier); }));
    selectAll.push_back(timed([&] { app.key(Qt::Key_A, Qt::ControlModifier); }));
    copyText.push_back(timed([&] { app.key(Qt::Key_C, Qt::ControlModifier); }));
    app.key(Qt::Key_End);
    commit.push_back(timed([&] { app.key(Qt::Key_Return); }));
    if (app.canvas().labelEditor()) return state.SkipWithError("Return left the editor open");
    settle();
    // The node where the canvas shows it now.
    const Point centre = app.session().graph().nodes().get(placed)->geometry.position;
    const Point shown = app.canvas().camera().worldToView(Rect(0, 0, app.canvas().width(), app.canvas().height())).apply(centre);
    const QPointF at(shown.x, shown.y);
    app.mouse(QEvent::MouseButtonPress, at);
    app.mouse(QEvent::MouseMove, at + QPointF(10, 6));
    app.mouse(QEvent::MouseMove, at + QPointF(30, 20));
    move.push_back(timed([&] { app.mouse(QEvent::MouseButtonRelease, at + QPointF(30, 20)); }));
    if (app.session().undoLabel() != "Move Node") return state.SkipWithError("the drag moved nothing");
    if (app.canvas().interaction().selection().size() != 1) return state.SkipWithError("the node is not selected");
    settle();
    copyNode.push_back(timed([&] { app.key(Qt::Key_C, Qt::ControlModifier); }));
    remove.push_back(timed([&] { app.key(Qt::Key_Delete); }));
    if (app.session().graph().nodes().size() != before) return state.SkipWithError("Delete left the node");
    settle();
  }
  report(state, "R", place);
  report(state, "letter", letter);
  report(state, "shift_left", shiftLeft);
  report(state, "ctrl_a", selectAll);
  report(state, "ctrl_c_editor", copyText);
  report(state, "return", commit);
  report(state, "move", move);
  report(state, "ctrl_c_node", copyNode);
  report(state, "delete", remove);
}
BENCHMARK(BM_PlaceTitleMoveDelete)
    ->Args({10'000, 0})
    ->Args({50'000, 0})
    ->Args({50'000, 1})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// The keyboard going from the canvas, a node selected, to the sidebar's list and back.
void BM_FocusChangeWithSelection(benchmark::State& state) {
  PrivateHome home;
  const int count = static_cast<int>(state.range(0));
  const std::filesystem::path file = home.root() / "large.qmere";
  makeTreeProject(file, count);
  const benchmarks::TreeLayout layout(count);
  RunningApp app(file, layout.middle());
  if (!app.clickNode(NodeHandle(count / 3))) return state.SkipWithError("the node was not selected");
  // range(1): 0 that node alone, 1 every node (Ctrl+A), 2 every other node.
  if (state.range(1) == 1) app.key(Qt::Key_A, Qt::ControlModifier);
  if (state.range(1) == 2) {
    std::set<NodeID> half;
    for (const auto& [id, node] : app.session().graph().nodes())
      if (node.handle.number % 2) half.insert(id);
    app.canvas().interaction().select(half);
    app.canvas().refreshUI();
  }
  QCoreApplication::processEvents();
  state.counters["selected"] = static_cast<double>(app.canvas().interaction().selection().size());
  const std::uint64_t arrangements = arrangementsWorkedOut();
  QWidget* list = app.controller().sidebar().outline();
  Steps away, back;
  for (auto _ : state) {
    away.push_back(timed([&] { list->setFocus(Qt::TabFocusReason); }));
    back.push_back(timed([&] { app.canvas().setFocus(Qt::TabFocusReason); }));
  }
  report(state, "to_sidebar", away);
  report(state, "to_canvas", back);
  // Whole-canvas arrangements worked out meanwhile: none.
  state.counters["arrangements"] = static_cast<double>(arrangementsWorkedOut() - arrangements);
}
BENCHMARK(BM_FocusChangeWithSelection)
    ->Args({10'000, 0})
    ->Args({50'000, 0})
    ->Args({50'000, 1})
    ->Args({50'000, 2})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// Another connection moves a node while the user has one selected: the poll that sees it, the
// lists, the menus and the frame.
void BM_OutsideChangeWithSelection(benchmark::State& state) {
  PrivateHome home;
  const int count = static_cast<int>(state.range(0));
  const std::filesystem::path file = home.root() / "large.qmere";
  makeTreeProject(file, count);
  const benchmarks::TreeLayout layout(count);
  RunningApp app(file, layout.middle());
  if (!app.clickNode(NodeHandle(count / 3))) return state.SkipWithError("the node was not selected");
  ProjectStore other = ProjectStore::open(file);
  const Node moved = *app.session().graph().node(NodeHandle(count / 2));
  NodeGeometry geometry = moved.geometry;
  Steps steps;
  for (auto _ : state) {
    NodeGeometry next = geometry;
    next.position.x += geometry.position.x == moved.geometry.position.x ? 40 : -40;
    other.commit(Transaction{"Move", ChangeOrigin::agent, {GraphOperation::setGeometry(moved.id, geometry, next)}},
                 app.session().versionID(), Date::now());
    geometry = next;
    // The poll runs four times a second: the pass that sees the change is the one timed.
    const std::int64_t seen = app.session().dataVersionSeen();
    for (int i = 0; i < 200 && app.session().dataVersionSeen() == seen; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const Step took = timed([] {});
      if (app.session().dataVersionSeen() != seen) steps.push_back(took);
    }
    if (app.session().dataVersionSeen() == seen) return state.SkipWithError("the change was not seen");
  }
  other.close();
  report(state, "change", steps);
}
BENCHMARK(BM_OutsideChangeWithSelection)->Arg(10'000)->Arg(50'000)->Iterations(10)->Unit(benchmark::kMillisecond);

// Ctrl+] from a file just opened to its second version, a copy of the first: what the process holds
// after the switch against what it held before it.
void BM_VersionSwitchResident(benchmark::State& state) {
  PrivateHome home;
  const int count = static_cast<int>(state.range(0));
  const std::filesystem::path file = home.root() / "large.qmere";
  makeTreeProject(file, count);
  {
    ProjectStore store = ProjectStore::open(file);
    const VersionID first = store.versions().front().id;
    store.fork(first, "", ChangeOrigin::user, std::nullopt, Date::now());
    store.close();
  }
  double opened = 0, switched = 0, took = 0;
  for (auto _ : state) {
    RunningApp app(file, benchmarks::TreeLayout(count).middle());
    const VersionID first = app.session().versionID();
    app.canvas().repaint();
    settle();
    opened = statusMB("VmRSS:");
    took = timed([&] { app.key(Qt::Key_BracketRight, Qt::ControlModifier); }).wall;
    // A large version is read apart: the switch is made when that lands.
    QTest::qWaitFor([&] { return app.session().versionID() != first; }, 30000);
    if (app.session().versionID() == first) return state.SkipWithError("Ctrl+] did not switch");
    app.canvas().repaint();
    settle();
    // What the canvas held of the version left is freed on the loader's thread, once the version
    // shown was drawn.
    const auto freedBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < freedBy) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    app.delegate->projects().versions().waitForLoads();
    switched = statusMB("VmRSS:");
  }
  state.counters["opened_MB"] = opened;
  state.counters["switched_MB"] = switched;
  state.counters["growth_MB"] = switched - opened;
  state.counters["switch_ms"] = took;
}
BENCHMARK(BM_VersionSwitchResident)->Arg(50'000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Ctrl+] and Ctrl+[ in turn between a 50k canvas and its copy: each switch with what it leaves
// for the following second (slices between frames, work finished elsewhere).
void BM_VersionSwitchBackAndForth(benchmark::State& state) {
  PrivateHome home;
  const int count = static_cast<int>(state.range(0));
  const std::filesystem::path file = home.root() / "large.qmere";
  makeTreeProject(file, count);
  {
    ProjectStore store = ProjectStore::open(file);
    store.fork(store.versions().front().id, "", ChangeOrigin::user, std::nullopt, Date::now());
    store.close();
  }
  RunningApp app(file, benchmarks::TreeLayout(count).middle());
  app.canvas().repaint();
  settle();
  const double opened = statusMB("VmRSS:");
  std::vector<double> firstStretch, returnStretch, firstCPU, returnCPU, firstShown, returnShown;
  std::set<VersionID> seen{app.session().versionID()};
  bool forward = true;
  for (auto _ : state) {
    const VersionID from = app.session().versionID();
    takeLongestStretch();
    const double cpu = threadMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    app.key(forward ? Qt::Key_BracketRight : Qt::Key_BracketLeft, Qt::ControlModifier);
    // A large version is read apart; the canvas shows it once that lands, drawn at the next frame.
    std::optional<double> shown;
    const auto until = start + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) {
      QCoreApplication::processEvents();
      if (!shown && app.session().versionID() != from) {
        app.canvas().repaint();
        shown = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!shown) return state.SkipWithError("the key did not switch");
    const bool first = seen.insert(app.session().versionID()).second;
    (first ? firstStretch : returnStretch).push_back(takeLongestStretch());
    (first ? firstCPU : returnCPU).push_back(threadMilliseconds() - cpu);
    (first ? firstShown : returnShown).push_back(*shown);
    forward = !forward;
  }
  state.counters["first_stretch_max_ms"] = percentile(firstStretch, 1);
  state.counters["first_cpu_ms"] = percentile(firstCPU, 1);
  state.counters["first_shown_ms"] = percentile(firstShown, 1);
  state.counters["return_stretch_p50_ms"] = percentile(returnStretch, 0.5);
  state.counters["return_stretch_max_ms"] = percentile(returnStretch, 1);
  state.counters["return_cpu_p50_ms"] = percentile(returnCPU, 0.5);
  state.counters["return_shown_p50_ms"] = percentile(returnShown, 0.5);
  state.counters["opened_MB"] = opened;
  state.counters["resident_MB"] = statusMB("VmRSS:");
}
BENCHMARK(BM_VersionSwitchBackAndForth)->Arg(10'000)->Arg(50'000)->Iterations(10)->Unit(benchmark::kMillisecond);

// Ctrl+A, Delete, Ctrl+Z, Ctrl+Shift+Z, Ctrl+Z on the whole canvas; after each step the file is
// read by another connection: it must hold the step's result already. Each step reports the wall
// time of its key and the longest stretch the window's thread went without running its event loop.
void BM_WholeCanvasEdits(benchmark::State& state) {
  PrivateHome home;
  const int count = static_cast<int>(state.range(0));
  const std::filesystem::path file = home.root() / "large.qmere";
  makeTreeProject(file, count);
  RunningApp app(file, benchmarks::TreeLayout(count).middle());
  // Without "aside", every step is written on the window's thread, as before large ones went aside.
  if (state.range(1) == 0) app.session().largeStepFrom = std::numeric_limits<std::size_t>::max();
  app.canvas().repaint();
  settle();
  ProjectStore reader = ProjectStore::open(file);
  const std::string version = app.session().versionID().string();
  const auto inFile = [&] {
    return reader.database()
        .scalar("SELECT count(*) FROM nodes WHERE version_id = ?", {version},
                [](const Row& row) { return row.integer(0); })
        .value_or(-1);
  };
  std::vector<double> stretches[4];
  Steps steps[4];
  const char* names[4] = {"delete", "undo", "redo", "undo_again"};
  for (auto _ : state) {
    app.key(Qt::Key_A, Qt::ControlModifier);
    QCoreApplication::processEvents();
    if (app.canvas().interaction().selection().size() != static_cast<std::size_t>(count))
      return state.SkipWithError("Ctrl+A did not select every node");
    const std::pair<int, Qt::KeyboardModifiers> keys[4] = {{Qt::Key_Delete, {}},
                                                           {Qt::Key_Z, Qt::ControlModifier},
                                                           {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier},
                                                           {Qt::Key_Z, Qt::ControlModifier}};
    const std::int64_t expected[4] = {0, count, 0, count};
    for (int i = 0; i < 4; ++i) {
      takeLongestStretch();
      steps[i].push_back(timed([&] { app.key(keys[i].first, keys[i].second); }));
      stretches[i].push_back(takeLongestStretch());
      if (static_cast<std::int64_t>(app.session().graph().nodes().size()) != expected[i])
        return state.SkipWithError((std::string(names[i]) + " left the canvas with another count").c_str());
      if (inFile() != expected[i]) return state.SkipWithError((std::string(names[i]) + ": the file lags").c_str());
      settle();
    }
  }
  reader.close();
  for (int i = 0; i < 4; ++i) {
    report(state, names[i], steps[i]);
    state.counters[std::string(names[i]) + "_stretch_max_ms"] = percentile(stretches[i], 1);
  }
}
BENCHMARK(BM_WholeCanvasEdits)
    ->ArgNames({"nodes", "aside"})
    ->ArgsProduct({{10'000, 50'000}, {0, 1}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
