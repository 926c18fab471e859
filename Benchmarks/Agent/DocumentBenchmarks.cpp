// Costs of what an assistant reads: the scene document and the text outline of a large version
// (10,000 nodes in a tree with extra parents and relates-to connections), built, written as JSON
// and read back.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Agent/Document/SceneDocument.hpp"
#include "Agent/Document/SceneOutline.hpp"
#include "Model/Graph.hpp"

using namespace quillmere;

namespace {

// Makes an ID from a number alone, so the same prefix and number give the same ID again and a
// connection can name its ends without looking the nodes up. Nodes use prefix 0xa and connections
// 0xe, which keeps their IDs apart.
template <class ID>
ID numbered(unsigned prefix, int n) {
  // The text is 36 characters and a terminator, so it fits. The number is written in hexadecimal:
  // node 10 ends in 00000000000a.
  char text[40];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", prefix, n);
  return ID(*UUID::parse(text));
}

/// A version of `count` nodes: every node but the first is a child of an earlier one, every tenth
/// has a second parent, every fifth relates to another node; a few categories.
SceneGraph largeGraph(int count) {
  // The fixed seed, and plain remainders instead of a library distribution, give the same
  // connections on each run, so timings can be compared.
  std::mt19937 random(42);
  std::vector<Node> nodes;
  nodes.reserve(static_cast<std::size_t>(count));
  const NodeShape shapes[] = {NodeShape::circle, NodeShape::roundedRect, NodeShape::diamond};
  for (int i = 1; i <= count; ++i) {
    // Handle and ID share the number i. For i = 205 the position is (5 * 160.25, 2 * 120.75) =
    // (801.25, 241.5), the second geometry value is 1 + 2 * 0.125 = 1.25 and the shape is
    // roundedRect. The diamonds are the nodes with no detail, since both follow from i % 3 == 2.
    Node node = Node::make(numbered<NodeID>(0xa, i), NodeHandle(i), shapes[i % 3],
                           NodeGeometry{{(i % 100) * 160.25, (i / 100) * 120.75}, 1 + (i % 7) * 0.125},
                           "Node title " + std::to_string(i), i % 3 == 2 ? "" : "Some detail\nover two lines",
                           std::nullopt, std::nullopt, std::nullopt, std::nullopt, static_cast<double>(i % 50),
                           i % 2 == 0, Date{0}, i % 4 == 0 ? ChangeOrigin::agent : ChangeOrigin::user,
                           i % 4 == 0 ? std::optional<std::string>("Claude") : std::nullopt);
    if (i % 6 == 0) node.category = "Risk";
    if (i % 9 == 0) node.colour = PaletteColour::teal;
    nodes.push_back(std::move(node));
  }
  std::vector<Edge> edges;
  int edgeNumber = 0;
  auto connect = [&](int source, int target, EdgeKind kind, std::string label) {
    Edge edge;
    edge.id = numbered<EdgeID>(0xe, ++edgeNumber);
    edge.source = numbered<NodeID>(0xa, source);
    edge.target = numbered<NodeID>(0xa, target);
    edge.kind = kind;
    edge.label = std::move(label);
    edges.push_back(std::move(edge));
  };
  for (int i = 2; i <= count; ++i) {
    // The remainder is 0 to i - 2, so the parent is 1 to i - 1: always an earlier node, which
    // rules out cycles. Starting at 2 keeps the divisor above zero.
    int parent = 1 + static_cast<int>(random() % static_cast<unsigned>(i - 1));
    connect(i, parent, EdgeKind::childOf, i % 5 == 0 ? "because" : "");
    // The second parent is the node numbered just before the first, so it is earlier too and
    // differs from it; with parent 1 there is none to take.
    if (i % 10 == 0 && parent > 1) connect(i, parent - 1, EdgeKind::childOf, "");
    if (i % 5 == 0)
      connect(i, 1 + static_cast<int>(random() % static_cast<unsigned>(i - 1)), EdgeKind::relatesTo, "see also");
  }
  // Drop connections that would repeat one already made (a relates-to pair drawn twice).
  std::vector<Edge> kept;
  // The kind is part of the key, so a node may be both a child of another and related to it.
  std::set<std::tuple<NodeID, NodeID, EdgeKind>> seen;
  for (const Edge& edge : edges) {
    if (edge.source == edge.target || !seen.emplace(edge.source, edge.target, edge.kind).second) continue;
    kept.push_back(edge);
  }
  return SceneGraph(nodes, kept,
                    {NodeCategory{"Risk", PaletteColour::red, "things that could go wrong"},
                     NodeCategory{"Idea", PaletteColour::green, ""}});
}

const SceneGraph& graph10k() {
  // Built on the first call and then shared. Each benchmark calls this before its loop, so
  // building the graph is never timed.
  static const SceneGraph graph = largeGraph(10000);
  return graph;
}

void BM_SceneDocument_Build10k(benchmark::State& state) {
  const SceneGraph& graph = graph10k();
  // The temporary document dies within the iteration, so freeing it is timed as well.
  for (auto _ : state) benchmark::DoNotOptimize(SceneDocument(graph, "Plan", "v1"));
}
BENCHMARK(BM_SceneDocument_Build10k)->Unit(benchmark::kMillisecond);

void BM_SceneDocument_BuildAndEncode10k(benchmark::State& state) {
  const SceneGraph& graph = graph10k();
  for (auto _ : state) benchmark::DoNotOptimize(SceneDocument(graph, "Plan", "v1").encoded(false));
}
BENCHMARK(BM_SceneDocument_BuildAndEncode10k)->Unit(benchmark::kMillisecond);

void BM_SceneDocument_Encode10k(benchmark::State& state) {
  // Built ahead of the loop, which leaves only the encoding in the time.
  SceneDocument document(graph10k(), "Plan", "v1");
  for (auto _ : state) benchmark::DoNotOptimize(document.encoded(false));
}
BENCHMARK(BM_SceneDocument_Encode10k)->Unit(benchmark::kMillisecond);

void BM_SceneDocument_Decode10k(benchmark::State& state) {
  std::string bytes = SceneDocument(graph10k(), "Plan", "v1").encoded(false);
  for (auto _ : state) benchmark::DoNotOptimize(SceneDocument::decode(bytes));
}
BENCHMARK(BM_SceneDocument_Decode10k)->Unit(benchmark::kMillisecond);

void BM_SceneOutline_Text10k(benchmark::State& state) {
  SceneDocument document(graph10k(), "Plan", "v1");
  for (auto _ : state) benchmark::DoNotOptimize(SceneOutline::text(document));
}
BENCHMARK(BM_SceneOutline_Text10k)->Unit(benchmark::kMillisecond);

void BM_SceneOutline_FromGraph10k(benchmark::State& state) {
  const SceneGraph& graph = graph10k();
  // Builds a new document each time; the difference from the benchmark above is the document's
  // share.
  for (auto _ : state) benchmark::DoNotOptimize(SceneOutline::text(SceneDocument(graph, "Plan", "v1")));
}
BENCHMARK(BM_SceneOutline_FromGraph10k)->Unit(benchmark::kMillisecond);

void BM_SceneDocument_EntriesOfTwoNodes10k(benchmark::State& state) {
  const SceneGraph& graph = graph10k();
  // Both handles must lie within 1 to 10,000, as the results are dereferenced unchecked.
  std::vector<Node> two = {*graph.node(NodeHandle(17)), *graph.node(NodeHandle(9001))};
  for (auto _ : state) benchmark::DoNotOptimize(SceneDocument::entries(two, graph));
}
BENCHMARK(BM_SceneDocument_EntriesOfTwoNodes10k)->Unit(benchmark::kMillisecond);

}  // namespace
