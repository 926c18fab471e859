// Costs of the session's hot paths: the application's quarter-second poll when nothing changed
// (one data-version read), an edit on a large canvas (the write lock, the data-version check, the
// graph copy and the commit), reloading after another connection's commit, and forking a large
// version inside SQLite.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "BenchmarkFixtures.hpp"
#include "Session/ProjectSession.hpp"

using namespace quillmere;
using quillmere::benchmarks::ScratchFile;

namespace {

Node node(NodeHandle handle) {
  return Node::make(NodeID::random(), handle, NodeShape::roundedRect, NodeGeometry{{handle.number * 10.0, 0}, 1},
                    "Node " + std::to_string(handle.number), "", std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt, false, Date{0}, ChangeOrigin::user, std::nullopt);
}

/// A session on a new project whose version holds `count` nodes in a chain of child-of connections.
ProjectSession sessionWithNodes(const std::filesystem::path& path, std::int64_t count) {
  ProjectSession session = ProjectSession::create(path);
  session.perform([count](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
    Transaction bulk{"Add Nodes", ChangeOrigin::user, {}};
    std::optional<NodeID> previous;
    for (std::int64_t i = 0; i < count; ++i) {
      Node added = node(allocate());
      bulk.operations.push_back(GraphOperation::insertNode(added));
      if (previous) {
        bulk.operations.push_back(GraphOperation::insertEdge(
            Edge{EdgeID::random(), added.id, *previous, EdgeKind::childOf, "", ChangeOrigin::user, std::nullopt}));
      }
      previous = added.id;
    }
    return bulk;
  });
  return session;
}

Transaction rename(const SceneGraph& graph, std::int64_t serial) {
  const Node* first = graph.node(NodeHandle(1));
  return Transaction{"Rename", ChangeOrigin::user,
                     {GraphOperation::setLabel(first->id, first->label, "Title " + std::to_string(serial))}};
}

void BM_RefreshWhenNothingChanged(benchmark::State& state) {
  ScratchFile file;
  ProjectSession session = sessionWithNodes(file.path(), 1000);
  for (auto _ : state) benchmark::DoNotOptimize(session.refreshIfChangedElsewhere());
}
BENCHMARK(BM_RefreshWhenNothingChanged);

void BM_PerformRename(benchmark::State& state) {
  ScratchFile file;
  ProjectSession session = sessionWithNodes(file.path(), state.range(0));
  std::int64_t serial = 0;
  for (auto _ : state) {
    session.perform([&](const SceneGraph& graph, const ProjectSession::HandleAllocator&) {
      return rename(graph, ++serial);
    });
  }
}
BENCHMARK(BM_PerformRename)->Arg(100)->Arg(2000);

void BM_ReloadAfterAnotherConnectionsCommit(benchmark::State& state) {
  ScratchFile file;
  ProjectSession session = sessionWithNodes(file.path(), state.range(0));
  ProjectStore other = ProjectStore::open(file.path());
  SceneGraph theirs = other.loadGraph(session.versionID());
  std::int64_t serial = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Transaction change = rename(theirs, ++serial);
    theirs = theirs.applying(change.operations);
    other.commit(change, session.versionID(), Date{0});
    state.ResumeTiming();
    benchmark::DoNotOptimize(session.refreshIfChangedElsewhere());
  }
  other.close();
}
BENCHMARK(BM_ReloadAfterAnotherConnectionsCommit)->Arg(2000);

void BM_ForkVersion(benchmark::State& state) {
  ScratchFile file;
  ProjectSession session = sessionWithNodes(file.path(), state.range(0));
  ProjectStore& store = session.store();
  for (auto _ : state) {
    VersionID fork = store.fork(session.versionID(), "", ChangeOrigin::user, std::nullopt, Date{0});
    state.PauseTiming();
    store.deleteVersion(fork);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ForkVersion)->Arg(2000);

}  // namespace
