// Whole canvas frames through the one painter renderer into a 2560 × 1600 image at device pixel
// ratio 2 (a 1280 × 800 point view), over connected trees of 1k, 10k and 50k nodes: a still frame,
// a pan, the farthest zoom, dark mode and a 100-node drag. Each frame is timed on its own and
// reported as p50/p95/p99 in milliseconds with the process's peak resident size; the target is
// p95 ≤ 8.33 ms (120 frames a second) with 1–2k nodes in view.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "NodeMetrics.hpp"
#include "Rendering/PainterRenderer.hpp"
#include "TreeProject.hpp"

namespace quillmere {
using quillmere::benchmarks::percentile;

namespace {

// Every tenth node also relates to the node below it, and every twentieth child-of connection
// carries a label.
const SceneGraph& tree(int count) {
  static std::map<int, std::unique_ptr<SceneGraph>> made;
  auto& slot = made[count];
  if (slot) return *slot;
  const benchmarks::TreeLayout layout(count);
  const NodeShape shapes[] = {NodeShape::roundedRect, NodeShape::circle, NodeShape::diamond};
  std::vector<Node> nodes;
  std::vector<Edge> edges;
  nodes.reserve(count);
  for (int i = 0; i < count; ++i) {
    nodes.push_back(Node::make(NodeID::random(), NodeHandle(i + 1), shapes[i % 3], {layout.position(i), 1},
                               "Node " + std::to_string(i), i % 2 ? "A detail line" : "", {}, {}, {}, {}, {},
                               false, {}, ChangeOrigin::user, {}));
  }
  for (int i = 1; i < count; ++i) {
    edges.push_back(Edge{EdgeID::random(), nodes[i].id, nodes[layout.parent(i)].id, EdgeKind::childOf,
                         i % 20 == 0 ? "part of" : "", ChangeOrigin::user, {}});
    if (i % 10 == 5 && i + layout.columns < count)
      edges.push_back(Edge{EdgeID::random(), nodes[i].id, nodes[i + layout.columns].id, EdgeKind::relatesTo, "",
                           ChangeOrigin::user, {}});
  }
  slot = std::make_unique<SceneGraph>(nodes, edges);
  return *slot;
}

/// The middle of the tree's grid.
Point middle(int count) { return benchmarks::TreeLayout(count).middle(); }

enum class Motion { still, pan, drag };

struct Scenario {
  double zoom;
  bool dark;
  Motion motion;
};

double peakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024;  // kilobytes on Linux
}

void Frame(benchmark::State& state, Scenario scenario) {
  const int count = static_cast<int>(state.range(0));
  const SceneGraph& graph = tree(count);
  QImage image(2560, 1600, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  PainterRenderer renderer;
  RenderFrame frame;
  frame.bounds = Rect(0, 0, 1280, 800);
  frame.backingScale = 2;
  frame.scene = &graph;
  frame.theme = Theme::make(Theme::standardPalette(scenario.dark ? Appearance::dark : Appearance::light));
  const Point centre = middle(count);
  frame.camera = Camera(centre, scenario.zoom);
  if (scenario.motion == Motion::drag) {
    // The 100 nodes nearest the view's middle, by handle order from the middle one.
    DragPreview drag;
    const int columns = benchmarks::TreeLayout(count).columns;
    const int first = static_cast<int>(centre.y / benchmarks::TreeLayout::spacingY) * columns + columns / 2;
    for (int i = 0; i < 100; ++i)
      if (const Node* node = graph.node(NodeHandle(std::min(count, first + i + 1)))) drag.nodes.insert(node->id);
    frame.dragPreview = drag;
  }
  const std::size_t visible = nodesIn(graph, frame.camera.visibleWorldRect(frame.bounds)).size();

  std::vector<double> milliseconds;
  int step = 0;
  for (auto _ : state) {
    ++step;
    if (scenario.motion == Motion::pan) frame.camera.center = Point{centre.x + 7.0 * step, centre.y + 3.0 * step};
    if (scenario.motion == Motion::drag) frame.dragPreview->offset = Point{2.0 * step, 1.0 * step};
    const auto start = std::chrono::steady_clock::now();
    {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      renderer.render(frame, painter);
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    milliseconds.push_back(took.count());
  }
  state.counters["p50_ms"] = percentile(milliseconds, 0.5);
  state.counters["p95_ms"] = percentile(milliseconds, 0.95);
  state.counters["p99_ms"] = percentile(milliseconds, 0.99);
  state.counters["visible_nodes"] = static_cast<double>(visible);
  state.counters["peak_rss_MB"] = peakResidentMegabytes();
}

// Zoom 0.15 shows about 1.5k nodes of the grid; zoom 0.1 about 3.4k.
void Static(benchmark::State& state) { Frame(state, {0.15, false, Motion::still}); }
void Pan(benchmark::State& state) { Frame(state, {0.15, false, Motion::pan}); }
void FarZoom(benchmark::State& state) { Frame(state, {0.1, false, Motion::still}); }
void Dark(benchmark::State& state) { Frame(state, {0.15, true, Motion::still}); }
void Drag100(benchmark::State& state) { Frame(state, {0.15, false, Motion::drag}); }
void Close(benchmark::State& state) { Frame(state, {1, false, Motion::pan}); }

#define QUILLMERE_RENDER_BENCHMARK(name) \
  BENCHMARK(name)->Arg(1000)->Arg(10000)->Arg(50000)->Iterations(200)->Unit(benchmark::kMillisecond)
QUILLMERE_RENDER_BENCHMARK(Static);
QUILLMERE_RENDER_BENCHMARK(Pan);
QUILLMERE_RENDER_BENCHMARK(FarZoom);
QUILLMERE_RENDER_BENCHMARK(Dark);
QUILLMERE_RENDER_BENCHMARK(Drag100);
QUILLMERE_RENDER_BENCHMARK(Close);

}  // namespace
}  // namespace quillmere
