// The node renderer alone, over grids of 1k, 10k and 50k nodes (mixed shapes, every fourth coloured,
// every third with an icon, every seventh an assistant's) into a 2560 × 1600 image at device pixel
// ratio 2: still frames at the zoom that shows about 1.5k nodes and at the farthest zoom, pans close
// up and at the farthest zoom that shows every text, and a frame whose zoom changes every time (few
// sprites reused). Each frame is timed on its own and reported as p50/p95/p99 in milliseconds, with
// the nodes drawn and the sprites held.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Rendering/NodeRenderer.hpp"
#include "TreeProject.hpp"

namespace quillmere {
using quillmere::benchmarks::percentile;

namespace {

constexpr double spacing = 180;

int columnsFor(int count) { return static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count)))); }

const SceneGraph& grid(int count) {
  static std::map<int, std::unique_ptr<SceneGraph>> made;
  auto& slot = made[count];
  if (slot) return *slot;
  const int columns = columnsFor(count);
  const char* icons[] = {"database", "server", "hard-drive"};
  std::vector<Node> nodes;
  nodes.reserve(count);
  for (int i = 0; i < count; ++i) {
    Node node = Node::make(NodeID::random(), NodeHandle(i + 1), allNodeShapes[i % 3],
                           {{spacing * (i % columns), spacing * (i / columns)}, 1}, "Node " + std::to_string(i),
                           i % 2 ? "A detail line" : "", {}, {}, {}, {}, {}, false, {}, ChangeOrigin::user, {});
    if (i % 4 == 0) node.colour = allPaletteColours[i / 4 % 8];
    if (i % 8 == 0) node.format = NodeFormat::full;
    if (i % 3 == 0) node.icon = icons[i / 3 % 3];
    if (i % 7 == 0) node.createdBy = ChangeOrigin::agent;
    nodes.push_back(std::move(node));
  }
  slot = std::make_unique<SceneGraph>(nodes, std::vector<Edge>{});
  return *slot;
}

enum class Motion { still, pan, zoom };

void Nodes(benchmark::State& state, double zoom, Motion motion) {
  const int count = static_cast<int>(state.range(0));
  const SceneGraph& graph = grid(count);
  const int columns = columnsFor(count);
  const Point centre{spacing * (columns - 1) / 2, spacing * ((count - 1) / columns) / 2};
  QImage image(2560, 1600, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  NodeRenderer renderer;
  RenderFrame frame;
  frame.bounds = Rect(0, 0, 1280, 800);
  frame.backingScale = 2;
  frame.scene = &graph;
  frame.theme = Theme::make(Theme::standardPalette(Appearance::light));
  frame.camera = Camera(centre, zoom);

  std::vector<double> milliseconds;
  std::size_t drawn = 0;
  int step = 0;
  for (auto _ : state) {
    ++step;
    if (motion == Motion::pan) frame.camera.center = Point{centre.x + 7.0 * step, centre.y + 3.0 * step};
    if (motion == Motion::zoom) frame.camera = Camera(centre, zoom * (1 + 0.002 * (step % 200)));
    const auto start = std::chrono::steady_clock::now();
    {
      QPainter painter(&image);
      renderer.draw(frame, painter);
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    milliseconds.push_back(took.count());
  }
  drawn = renderer.plan(frame).size();
  state.counters["p50_ms"] = percentile(milliseconds, 0.5);
  state.counters["p95_ms"] = percentile(milliseconds, 0.95);
  state.counters["p99_ms"] = percentile(milliseconds, 0.99);
  state.counters["nodes_drawn"] = static_cast<double>(drawn);
  state.counters["sprites"] = static_cast<double>(renderer.sprites().count());
}

// Zoom 0.2 shows about 1.6k nodes of the grid; zoom 0.1 about 6k.
void NodesStill(benchmark::State& state) { Nodes(state, 0.2, Motion::still); }
void NodesFarZoom(benchmark::State& state) { Nodes(state, 0.1, Motion::still); }
void NodesClosePan(benchmark::State& state) { Nodes(state, 1, Motion::pan); }
// Zoom 0.4, the farthest at which every text, badge and agent mark still shows: about 300 nodes.
void NodesTextPan(benchmark::State& state) { Nodes(state, 0.4, Motion::pan); }
void NodesZooming(benchmark::State& state) { Nodes(state, 0.2, Motion::zoom); }

#define QUILLMERE_NODE_BENCHMARK(name) \
  BENCHMARK(name)->Arg(1000)->Arg(10000)->Arg(50000)->Iterations(200)->Unit(benchmark::kMillisecond)
QUILLMERE_NODE_BENCHMARK(NodesStill);
QUILLMERE_NODE_BENCHMARK(NodesFarZoom);
QUILLMERE_NODE_BENCHMARK(NodesClosePan);
QUILLMERE_NODE_BENCHMARK(NodesTextPan);
QUILLMERE_NODE_BENCHMARK(NodesZooming);

}  // namespace
}  // namespace quillmere
