// From input to the frame that shows it, on a canvas window's view of 1280 × 800 points at device
// pixel ratio 2 (2560 × 1600 pixels) bound to a real session, over trees of 1k, 10k and 50k nodes
// with relates-to connections from a fifth of them, 1–2k nodes in view:
// - a wheel-pan step: the wheel event through the view's event handling (its hit test and the pan)
//   and the frame the event loop paints for it; target p95 ≤ 8.33 ms, 10k within 1.2× of 1k (also
//   measured with the two canvases' steps taken in turns);
// - another process's one-node change: the poll seeing it (the session catching up, the view
//   pruning and refreshing, the version list and suggestions read again as the poll does) and the
//   frame that shows it; target ≤ 20 ms at 50k and ≤ 2× the same at 1k; on these trees and on the
//   canvas the server builds (200 top-level nodes, then rounds of 200 children, each round under an
//   earlier node, placed as add_nodes places them), where a leaf of the first round moves;
// - a wheel-pan step with the frame statistics shown against one without: target within 1.1×.
// Each step is timed on its own and reported as p50/p95/p99 in milliseconds.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWheelEvent>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "../BenchmarkFixtures.hpp"
#include "Agent/Tools/SubtreeInsertion.hpp"
#include "Agent/Tools/SuggestionLibrary.hpp"
#include "Canvas/CanvasView.hpp"
#include "NodeMetrics.hpp"
#include "Session/ProjectSession.hpp"
#include "TreeProject.hpp"

using namespace quillmere;
using quillmere::benchmarks::ScratchFile;

using quillmere::benchmarks::percentile;

namespace {

/// A project whose version holds a tree of `count` nodes laid out as a mind map, every fifth node
/// also related to the node below it.
void makeTree(const std::filesystem::path& path, int count) {
  ProjectSession session = ProjectSession::create(path);
  session.perform([count](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
    Transaction bulk{"Add Nodes", ChangeOrigin::user, {}};
    const benchmarks::TreeLayout layout(count);
    std::vector<NodeID> ids;
    ids.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      Node added = Node::make(NodeID::random(), allocate(), NodeShape::roundedRect, NodeGeometry{layout.position(i), 1},
                              "Node " + std::to_string(i), i % 2 ? "A detail line" : "", std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt, false, Date{0}, ChangeOrigin::user, std::nullopt);
      bulk.operations.push_back(GraphOperation::insertNode(added));
      ids.push_back(added.id);
    }
    const auto connect = [&](int from, int to, EdgeKind kind) {
      bulk.operations.push_back(GraphOperation::insertEdge(Edge{EdgeID::random(), ids[static_cast<std::size_t>(from)],
                                                                ids[static_cast<std::size_t>(to)], kind, "",
                                                                ChangeOrigin::user, std::nullopt}));
    };
    for (int i = 1; i < count; ++i) connect(i, layout.parent(i), EdgeKind::childOf);
    for (int i = 0; i + layout.columns < count; i += 5) connect(i, i + layout.columns, EdgeKind::relatesTo);
    return bulk;
  });
  session.close();
}

void report(benchmark::State& state, const std::vector<double>& milliseconds, const SceneGraph& graph,
            const Camera& camera) {
  state.counters["p50_ms"] = percentile(milliseconds, 0.5);
  state.counters["p95_ms"] = percentile(milliseconds, 0.95);
  state.counters["p99_ms"] = percentile(milliseconds, 0.99);
  state.counters["visible_nodes"] =
      static_cast<double>(nodesIn(graph, camera.visibleWorldRect(Rect(0, 0, 1280, 800))).size());
}

/// A project whose version holds `count` nodes as the server's add_nodes builds them: one call of
/// 200 top-level nodes, then calls of 200 children, the k-th under the node of handle k.
void makeServerTree(const std::filesystem::path& path, int count) {
  ProjectSession session = ProjectSession::create(path);
  for (int made = 0, round = 0; made < count; ++round) {
    std::vector<AgentTools::NewNode> nodes;
    for (int i = made; i < std::min(count, made + 200); ++i) nodes.emplace_back("Idea " + std::to_string(i));
    const SubtreeInsertion::Plan plan = SubtreeInsertion::plan(nodes, "nodes");
    session.perform([&](const SceneGraph& graph, const ProjectSession::HandleAllocator& allocate) {
      std::optional<Node> parent;
      if (round > 0) parent = *graph.node(NodeHandle(round));
      const std::vector<std::vector<Node>> related(plan.planned.size());
      SubtreeInsertion::Built built = SubtreeInsertion::build(plan.planned, parent, related, std::nullopt, std::nullopt,
                                                              true, graph, allocate, "claude-code",
                                                              &session.placementIndex());
      return Transaction{"Add Nodes", ChangeOrigin::agent, std::move(built.operations)};
    });
    made += static_cast<int>(nodes.size());
  }
  session.close();
}

/// The node of the server's canvas that the benchmarks move: the middle child of the first round,
/// a leaf under the first top-level node at every size.
const NodeHandle serverTreeLeaf{301};

/// The file, a session on it and a shown canvas view bound to it, looking at the tree's middle at
/// zoom 0.15 (about 1.5k nodes in view); with `serverBuilt`, the server's canvas instead, looking at
/// `serverTreeLeaf` at the same zoom.
struct ShownCanvas {
  ScratchFile file;
  ProjectSession session;
  CanvasView view;

  explicit ShownCanvas(int count, bool serverBuilt = false)
      : session(((serverBuilt ? makeServerTree : makeTree)(file.path(), count), ProjectSession::open(file.path()))) {
    view.resize(1280, 800);
    view.setSession(&session);
    view.show();
    view.setCamera(Camera(serverBuilt ? session.graph().node(serverTreeLeaf)->geometry.position
                                      : benchmarks::TreeLayout(count).middle(),
                          0.15));
    view.repaint();
    QApplication::processEvents();
  }
  ~ShownCanvas() { view.setSession(nullptr); }
};

/// One wheel-pan step on `canvas`, from the event to the frame it causes, in milliseconds. Steps go
/// back and forth, so the view stays over the tree.
double panStep(ShownCanvas& canvas, int step) {
  const QPointF at(640, 400);
  const QPoint delta = (step / 50) % 2 ? QPoint(-14, -6) : QPoint(14, 6);
  const auto start = std::chrono::steady_clock::now();
  QWheelEvent wheel(at, canvas.view.mapToGlobal(at), delta, QPoint(0, 0), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&canvas.view, &wheel);
  // The frame the event loop paints for it: only what the pan asks to be drawn again.
  QCoreApplication::sendPostedEvents(&canvas.view, QEvent::UpdateRequest);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

void BM_WheelPanStep(benchmark::State& state) {
  ShownCanvas canvas(static_cast<int>(state.range(0)));
  std::vector<double> milliseconds;
  int step = 0;
  for (auto _ : state) milliseconds.push_back(panStep(canvas, ++step));
  report(state, milliseconds, canvas.session.graph(), canvas.view.camera());
}
BENCHMARK(BM_WheelPanStep)->Arg(1000)->Arg(10000)->Arg(50000)->Iterations(1000)->Unit(benchmark::kMillisecond);

/// The 10k canvas against the 1k one, their steps taken in turns (each first in every other turn),
/// so that both meet the machine in the same state: the p50 and p95 ratios of 10k to 1k.
void BM_WheelPanStepTenAgainstOneThousand(benchmark::State& state) {
  ShownCanvas small(1000);
  ShownCanvas large(10000);
  std::vector<double> smallSteps, largeSteps;
  int step = 0;
  for (auto _ : state) {
    ++step;
    if (step % 2) {
      smallSteps.push_back(panStep(small, step));
      largeSteps.push_back(panStep(large, step));
    } else {
      largeSteps.push_back(panStep(large, step));
      smallSteps.push_back(panStep(small, step));
    }
  }
  state.counters["1k_p95_ms"] = percentile(smallSteps, 0.95);
  state.counters["10k_p95_ms"] = percentile(largeSteps, 0.95);
  state.counters["p50_ratio"] = percentile(largeSteps, 0.5) / percentile(smallSteps, 0.5);
  state.counters["p95_ratio"] = percentile(largeSteps, 0.95) / percentile(smallSteps, 0.95);
}
BENCHMARK(BM_WheelPanStepTenAgainstOneThousand)->Iterations(1000)->Unit(benchmark::kMillisecond);

void OutsideChangeToFrame(benchmark::State& state, bool serverBuilt) {
  const int count = static_cast<int>(state.range(0));
  ShownCanvas canvas(count, serverBuilt);
  ProjectStore other = ProjectStore::open(canvas.file.path());
  // A node in the middle of the view, moved back and forth by the other connection.
  const benchmarks::TreeLayout layout(count);
  const int middle = static_cast<int>(layout.middle().y / benchmarks::TreeLayout::spacingY) * layout.columns +
                     layout.columns / 2;
  const Node node = *canvas.session.graph().node(serverBuilt ? serverTreeLeaf : NodeHandle(middle + 1));
  NodeGeometry geometry = node.geometry;
  std::vector<double> milliseconds;
  for (auto _ : state) {
    state.PauseTiming();
    NodeGeometry moved = geometry;
    moved.position.x += geometry.position.x == node.geometry.position.x ? 40 : -40;
    other.commit(Transaction{"Move", ChangeOrigin::agent, {GraphOperation::setGeometry(node.id, geometry, moved)}},
                 canvas.session.versionID(), Date::now());
    geometry = moved;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    // The poll: the session catches up and tells the view; the version list and suggestions follow.
    if (!canvas.session.refreshIfChangedElsewhere()) state.SkipWithError("the change was not seen");
    benchmark::DoNotOptimize(canvas.session.store().versions());
    benchmark::DoNotOptimize(SuggestionLibrary(canvas.session.store()).suggestions());
    // The frame the event loop paints for it: what the change asks to be drawn again.
    QCoreApplication::sendPostedEvents(&canvas.view, QEvent::UpdateRequest);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    milliseconds.push_back(took.count());
  }
  other.close();
  report(state, milliseconds, canvas.session.graph(), canvas.view.camera());
}

void BM_OutsideChangeToFrame(benchmark::State& state) { OutsideChangeToFrame(state, false); }
BENCHMARK(BM_OutsideChangeToFrame)->Arg(1000)->Arg(10000)->Arg(50000)->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_OutsideChangeToFrameOnServerCanvas(benchmark::State& state) { OutsideChangeToFrame(state, true); }
BENCHMARK(BM_OutsideChangeToFrameOnServerCanvas)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

/// Wheel-pan steps on two canvases of the same size, one showing the frame statistics, taken in
/// turns: the share the statistics add to a step (target: within 10 %), as the ratio of the p50
/// and p95 of the CPU time of the steps with them to those without.
void BM_WheelPanStepWithFrameStats(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  ShownCanvas plain(count);
  ShownCanvas measured(count);
  measured.view.toggleFrameStats();
  measured.view.repaint();
  const auto cpu = [] {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  };
  std::vector<double> without, with;
  int step = 0;
  for (auto _ : state) {
    ++step;
    for (ShownCanvas* canvas : {&plain, &measured}) {
      const double before = cpu();
      panStep(*canvas, step);
      (canvas == &plain ? without : with).push_back(cpu() - before);
    }
  }
  state.counters["p50_cpu_ms"] = percentile(without, 0.5);
  state.counters["p50_cpu_ms_stats"] = percentile(with, 0.5);
  state.counters["p50_ratio"] = percentile(with, 0.5) / percentile(without, 0.5);
  state.counters["p95_ratio"] = percentile(with, 0.95) / percentile(without, 0.95);
}
BENCHMARK(BM_WheelPanStepWithFrameStats)->Arg(50000)->Iterations(500)->Unit(benchmark::kMillisecond);

}  // namespace
