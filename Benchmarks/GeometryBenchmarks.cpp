// Hit-test and arrangement speed on large canvases: every hit test walks all nodes once (the dot
// test and the rectangle query also sort), and arranging re-sorts the draw order per target.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Model/Graph.hpp"
#include "NodeMetrics.hpp"
#include "Operations/Arrange.hpp"

using namespace quillmere;

namespace {

// Nodes scattered over a square that grows with their number, some with icons.
SceneGraph makeGraph(int count) {
  std::mt19937_64 random(7);
  double side = 200.0 * std::sqrt(static_cast<double>(count));
  std::uniform_real_distribution<double> coordinate(0, side);
  std::vector<Node> nodes;
  nodes.reserve(count);
  for (int i = 1; i <= count; ++i) {
    auto shape = static_cast<NodeShape>(i % 3);
    std::optional<std::string> icon = i % 4 == 0 ? std::optional<std::string>("star") : std::nullopt;
    nodes.push_back(Node::make(NodeID::random(), NodeHandle(i), shape, {{coordinate(random), coordinate(random)}, 1},
                               "", "", icon, {}, {}, {}, std::nullopt, false, {}, ChangeOrigin::user, {}));
  }
  return SceneGraph(nodes, {});
}

void BM_TopmostNode(benchmark::State& state) {
  SceneGraph graph = makeGraph(static_cast<int>(state.range(0)));
  Point centre = contentBounds(graph).centre();
  for (auto _ : state) benchmark::DoNotOptimize(topmostNode(graph, centre));
}
BENCHMARK(BM_TopmostNode)->Arg(1000)->Arg(10000);

void BM_DotUnderPoint(benchmark::State& state) {
  SceneGraph graph = makeGraph(static_cast<int>(state.range(0)));
  Point centre = contentBounds(graph).centre();
  for (auto _ : state) benchmark::DoNotOptimize(dot(graph, centre, 1, 6));
}
BENCHMARK(BM_DotUnderPoint)->Arg(1000)->Arg(10000);

void BM_NodesInViewport(benchmark::State& state) {
  SceneGraph graph = makeGraph(static_cast<int>(state.range(0)));
  Rect viewport = Rect::centred(contentBounds(graph).centre(), {1600, 1000});
  for (auto _ : state) benchmark::DoNotOptimize(nodesIn(graph, viewport));
}
BENCHMARK(BM_NodesInViewport)->Arg(1000)->Arg(10000);

void BM_BringForwardTenNodes(benchmark::State& state) {
  SceneGraph graph = makeGraph(static_cast<int>(state.range(0)));
  std::vector<NodeID> targets;
  for (const Node& node : nodesInDrawOrder(graph)) {
    if (targets.size() == 10) break;
    targets.push_back(node.id);
  }
  for (auto _ : state) benchmark::DoNotOptimize(arrange(targets, ArrangeAction::bringForward, graph));
}
BENCHMARK(BM_BringForwardTenNodes)->Arg(1000)->Arg(10000);

}  // namespace
