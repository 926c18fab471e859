// Scene graph speed: building large graphs from stored parts, copying them, and applying a
// 100-operation transaction to a shared graph (the copy-on-write copy included), as storage,
// undo and the canvas's trial applications do; and a deep child-of chain applied top-down.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>

#include "Model/Graph.hpp"
#include "Model/VersionDiff.hpp"
#include "Operations/GraphOperation.hpp"
#include "Operations/Transaction.hpp"

using namespace quillmere;

namespace {

struct Parts {
  std::vector<Node> nodes;
  std::vector<Edge> edges;
};

// A tree (node i is a child of node i / 2) with a relates-to connection for every tenth node.
Parts makeParts(int count) {
  Parts parts;
  parts.nodes.reserve(count);
  std::mt19937_64 random(42);
  for (int i = 1; i <= count; ++i) {
    char label[32];
    std::snprintf(label, sizeof label, "Idea %d", i);
    parts.nodes.push_back(Node::make(NodeID::random(), NodeHandle(i), NodeShape::roundedRect,
                                     NodeGeometry{{i * 1.5, i * -2.0}, 1}, label, "", std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt, false, Date{1000.0 + i},
                                     ChangeOrigin::user, std::nullopt));
  }
  for (int i = 2; i <= count; ++i) {
    Edge e;
    e.id = EdgeID::random();
    e.source = parts.nodes[i - 1].id;
    e.target = parts.nodes[i / 2 - 1].id;
    parts.edges.push_back(e);
    if (i % 10 == 0) {
      Edge r;
      r.id = EdgeID::random();
      r.kind = EdgeKind::relatesTo;
      r.source = parts.nodes[i - 1].id;
      r.target = parts.nodes[random() % count].id;
      if (r.source != r.target) parts.edges.push_back(r);
    }
  }
  return parts;
}

const Parts& parts(int count) {
  static std::map<int, Parts> cache;
  auto it = cache.find(count);
  if (it == cache.end()) it = cache.emplace(count, makeParts(count)).first;
  return it->second;
}

const SceneGraph& graph(int count) {
  static std::map<int, SceneGraph> cache;
  auto it = cache.find(count);
  if (it == cache.end()) it = cache.emplace(count, SceneGraph(parts(count).nodes, parts(count).edges)).first;
  return it->second;
}

// 100 operations: 50 moves, 20 retitles, 10 new nodes each hung under an existing node (20
// operations), 10 z changes; spread over random nodes.
std::vector<GraphOperation> hundredOperations(const SceneGraph& g, int count) {
  std::mt19937_64 random(7);
  const auto& nodes = parts(count).nodes;
  auto pick = [&]() -> const Node& { return g.nodes().at(nodes[random() % nodes.size()].id); };
  std::vector<GraphOperation> ops;
  std::set<NodeID> used;
  auto fresh = [&]() -> const Node& {
    for (;;) {
      const Node& n = pick();
      if (used.insert(n.id).second) return n;
    }
  };
  for (int i = 0; i < 50; ++i) {
    const Node& n = fresh();
    ops.push_back(GraphOperation::setGeometry(n.id, n.geometry, NodeGeometry{{n.geometry.position.x + 10, 0}, 1.25}));
  }
  for (int i = 0; i < 20; ++i) {
    const Node& n = fresh();
    ops.push_back(GraphOperation::setLabel(n.id, n.label, n.label + " (revised)"));
  }
  for (int i = 0; i < 10; ++i) {
    Node n = Node::make(NodeID::random(), NodeHandle(count + 1 + i), NodeShape::circle, {}, "New", "", std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, Date{5}, ChangeOrigin::agent,
                        "Claude");
    Edge e;
    e.id = EdgeID::random();
    e.source = n.id;
    e.target = pick().id;
    ops.push_back(GraphOperation::insertNode(n));
    ops.push_back(GraphOperation::insertEdge(e));
  }
  for (int i = 0; i < 10; ++i) {
    const Node& n = fresh();
    ops.push_back(GraphOperation::setZ(n.id, n.z, n.z + 0.5));
  }
  return ops;
}

void BM_BuildGraph(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  const Parts& p = parts(count);
  for (auto _ : state) {
    auto g = std::make_unique<SceneGraph>(p.nodes, p.edges);
    benchmark::DoNotOptimize(g);
    state.PauseTiming();  // freeing the graph is not part of building it
    g.reset();
    state.ResumeTiming();
  }
  state.counters["edges"] = static_cast<double>(p.edges.size());
}
BENCHMARK(BM_BuildGraph)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_CopyGraph(benchmark::State& state) {
  const SceneGraph& g = graph(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    SceneGraph copy = g;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyGraph)->Arg(10000)->Arg(50000);

void BM_CopyThenModifyOneNode(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  const SceneGraph& g = graph(count);
  const Node& n = g.nodes().at(parts(count).nodes[count / 3].id);
  GraphOperation op = GraphOperation::setGeometry(n.id, n.geometry, NodeGeometry{{1, 1}, 2});
  for (auto _ : state) {
    SceneGraph copy = g;
    copy.apply(op);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyThenModifyOneNode)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// `applying` on a graph that is shared, so every touched shard is copied: the cost of a commit,
// an undo or a trial application.
void BM_ApplyHundredOperationTransaction(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  const SceneGraph& g = graph(count);
  std::vector<GraphOperation> ops = hundredOperations(g, count);
  Transaction transaction{"Edit", ChangeOrigin::agent, ops};
  for (auto _ : state) {
    SceneGraph changed = g.applying(transaction.operations);
    benchmark::DoNotOptimize(changed);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ops.size()));
  state.counters["per_operation_us"] = benchmark::Counter(
      static_cast<double>(state.iterations() * ops.size()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
      benchmark::Counter::kIs1000);
}
BENCHMARK(BM_ApplyHundredOperationTransaction)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_UndoHundredOperationTransaction(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  const SceneGraph& g = graph(count);
  Transaction transaction{"Edit", ChangeOrigin::agent, hundredOperations(g, count)};
  SceneGraph changed = g.applying(transaction.operations);
  Transaction inverse = transaction.inverse();
  for (auto _ : state) {
    SceneGraph restored = changed.applying(inverse.operations);
    benchmark::DoNotOptimize(restored);
  }
}
BENCHMARK(BM_UndoHundredOperationTransaction)->Arg(50000)->Unit(benchmark::kMicrosecond);

// Equality of a graph with an equal copy whose touched shards are no longer shared (a change
// and its undo), so that those shards are compared entry by entry.
void BM_CompareRestoredCopy(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  const SceneGraph& g = graph(count);
  Transaction t{"Edit", ChangeOrigin::user, hundredOperations(g, count)};
  SceneGraph restored = g.applying(t.operations).applying(t.inverse().operations);
  if (!(restored == g) || restored.isIdentical(g)) state.SkipWithError("the copy should be equal, not identical");
  for (auto _ : state) benchmark::DoNotOptimize(restored == g);
}
BENCHMARK(BM_CompareRestoredCopy)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_VersionDiff(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  const SceneGraph& g = graph(count);
  SceneGraph changed = g.applying(hundredOperations(g, count));
  for (auto _ : state) {
    VersionDiff diff(g, changed);
    benchmark::DoNotOptimize(diff);
  }
}
BENCHMARK(BM_VersionDiff)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DeleteSubtree(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  const SceneGraph& g = graph(count);
  NodeID root = parts(count).nodes[3].id;  // a few thousand descendants
  for (auto _ : state) {
    std::set<NodeID> doomed = g.cascadeDeletion({root});
    auto t = Transaction::deletion(doomed, {}, g, ChangeOrigin::user);
    SceneGraph after = g.applying(t->operations);
    benchmark::DoNotOptimize(after);
  }
}
BENCHMARK(BM_DeleteSubtree)->Arg(50000)->Unit(benchmark::kMillisecond);

// A child-of chain applied top-down in one transaction, each node inserted and then made the child
// of the one before (target: a chain 4,000 deep under 5 ms).
void BM_ApplyChildOfChainTopDown(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  std::vector<GraphOperation> ops;
  ops.reserve(2 * static_cast<std::size_t>(depth));
  std::optional<NodeID> above;
  for (int i = 1; i <= depth; ++i) {
    Node node = Node::make(NodeID::random(), NodeHandle(i), NodeShape::roundedRect, NodeGeometry{{0, i * 80.0}, 1},
                           "Step", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
                           Date{1000.0}, ChangeOrigin::agent, std::nullopt);
    ops.push_back(GraphOperation::insertNode(node));
    if (above) {
      Edge edge;
      edge.id = EdgeID::random();
      edge.source = node.id;
      edge.target = *above;
      ops.push_back(GraphOperation::insertEdge(edge));
    }
    above = node.id;
  }
  const SceneGraph empty;
  for (auto _ : state) {
    SceneGraph chain = empty.applying(ops);
    benchmark::DoNotOptimize(chain);
  }
}
BENCHMARK(BM_ApplyChildOfChainTopDown)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
