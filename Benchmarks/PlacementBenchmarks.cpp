// Placement costs an assistant's edit pays: building the engine from the whole graph plus fitting a
// batch. Canvases are grids of small trees (a parent with four children in a row below it), so the
// content is dense where it exists; 50 children of one leaf at the content's lower edge, the same
// under a parent in the middle of the canvas (the block cannot fit, so members are searched one by
// one and ring searches run out past the crowd), and 200 loose nodes right of everything.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Model/Graph.hpp"
#include "Placement/Placement.hpp"

namespace {

using namespace quillmere;

struct Canvas {
  SceneGraph graph;
  std::vector<NodeID> ids;
  NodeID bottomLeaf;
  NodeID middleParent;
};

// Trees of five nodes (a parent above a row of four children) laid out on a grid of cells
// 800 × 400, until `count` nodes exist.
Canvas makeCanvas(int count) {
  std::vector<Node> nodes;
  std::vector<Edge> edges;
  int trees = (count + 4) / 5;
  int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(trees))));
  for (int t = 0; t < trees && static_cast<int>(nodes.size()) < count; ++t) {
    double cx = (t % columns) * 800.0, cy = (t / columns) * 400.0;
    auto add = [&](Point p) {
      auto handle = static_cast<std::int64_t>(nodes.size()) + 1;
      nodes.push_back(Node::make(NodeID::random(), NodeHandle(handle), NodeShape::roundedRect, {p, 1}, "node", "", {},
                                 {}, {}, {}, std::nullopt, false, {}, ChangeOrigin::user, {}));
      return nodes.back().id;
    };
    NodeID parent = add({cx, cy});
    for (int k = 0; k < 4 && static_cast<int>(nodes.size()) < count; ++k) {
      NodeID child = add({cx - 264 + k * 176, cy + 160});
      edges.push_back(Edge{EdgeID::random(), child, parent, EdgeKind::childOf, "", ChangeOrigin::user, {}});
    }
  }
  Canvas canvas{SceneGraph(nodes, edges), {}, {}, {}};
  for (const Node& n : nodes) canvas.ids.push_back(n.id);
  // The last tree's first child lies on the bottom row; the middle tree's parent is surrounded.
  canvas.bottomLeaf = nodes[(trees - 1) * 5 + 1].id;
  canvas.middleParent = nodes[static_cast<std::size_t>((trees / 2 + columns / 2) * 5)].id;
  return canvas;
}

void placeChildren(benchmark::State& state, bool inTheMiddle) {
  Canvas canvas = makeCanvas(static_cast<int>(state.range(0)));
  NodeID parent = inTheMiddle ? canvas.middleParent : canvas.bottomLeaf;
  std::vector<PlacementRequest> requests(50, PlacementRequest{NodeShape::roundedRect, 1, {PlacementAnchor::node(parent)}, {}});
  for (auto _ : state) benchmark::DoNotOptimize(Placement::place(requests, canvas.graph));
}

void fiftyChildrenOfALeaf(benchmark::State& state) { placeChildren(state, false); }
BENCHMARK(fiftyChildrenOfALeaf)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void fiftyChildrenInACrowd(benchmark::State& state) { placeChildren(state, true); }
BENCHMARK(fiftyChildrenInACrowd)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void twoHundredLooseNodes(benchmark::State& state) {
  Canvas canvas = makeCanvas(static_cast<int>(state.range(0)));
  std::vector<PlacementRequest> requests(200, PlacementRequest{NodeShape::roundedRect, 1, {}, {}});
  for (auto _ : state) benchmark::DoNotOptimize(Placement::place(requests, canvas.graph));
}
BENCHMARK(twoHundredLooseNodes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void oneChildOfALeaf(benchmark::State& state) {
  Canvas canvas = makeCanvas(static_cast<int>(state.range(0)));
  std::vector<PlacementRequest> requests{PlacementRequest{NodeShape::roundedRect, 1, {PlacementAnchor::node(canvas.bottomLeaf)}, {}}};
  for (auto _ : state) benchmark::DoNotOptimize(Placement::place(requests, canvas.graph));
}
BENCHMARK(oneChildOfALeaf)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
