// Costs of the session's hot paths: the application's quarter-second poll when nothing changed
// (one data-version read), an edit on a large canvas (the write lock, the data-version check, the
// graph copy and the commit), reloading after another connection's commit, forking a large
// version inside SQLite, and a kept session catching up with another connection's commits beside
// its version (a camera, a new version, a suggestion, a connection closing) on large canvases, and
// deleting, undoing and redoing a whole large canvas as the application's window does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

#include "BenchmarkFixtures.hpp"
#include "Session/ProjectSession.hpp"
#include "Store/LogKeeper.hpp"
#include "Store/SuggestionStore.hpp"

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

/// With state.range(1) 0, the file's change-stamp triggers are dropped first: what the stamps add
/// to a copy, which writes each row of the new version once.
void BM_ForkVersion(benchmark::State& state) {
  ScratchFile file;
  ProjectSession session = sessionWithNodes(file.path(), state.range(0));
  ProjectStore& store = session.store();
  if (state.range(1) == 0) {
    const std::vector<std::string> triggers = store.database().query(
        "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'version_changes%'",
        [](const Row& row) { return row.text(0); });
    for (const std::string& trigger : triggers) store.database().execute("DROP TRIGGER " + trigger);
  }
  for (auto _ : state) {
    VersionID fork = store.fork(session.versionID(), "", ChangeOrigin::user, std::nullopt, Date{0});
    state.PauseTiming();
    store.deleteVersion(fork);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ForkVersion)
    ->ArgNames({"nodes", "stamps"})
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->Args({50000, 0})
    ->Args({50000, 1})
    ->Unit(benchmark::kMillisecond);


// MARK: - Another connection's commits beside the version held

/// What the second connection does before the kept session refreshes.
enum OutsideWrite : std::int64_t {
  cameraSaved,
  versionMade,
  suggestionWritten,
  closedAfterTruncating,   // a connection that wrote closes: its truncating checkpoint
  closedWithoutTruncating, // a connection that wrote goes away without one
  oneNodeEdited,           // a step of the version's log, for comparison
};

const char* outsideWriteName(std::int64_t write) {
  switch (write) {
    case cameraSaved: return "camera";
    case versionMade: return "new_version";
    case suggestionWritten: return "suggestion";
    case closedAfterTruncating: return "close_truncating";
    case closedWithoutTruncating: return "close_plain";
    default: return "one_node_edit";
  }
}

/// A kept session on a canvas of state.range(0) nodes and a second real connection on the file
/// that makes the write state.range(1) names before each refresh; the refresh is timed, and the
/// "reloads" counter says how often it read the whole version again.
void BM_RefreshAfterOutsideWrite(benchmark::State& state) {
  ScratchFile file;
  ProjectSession kept = sessionWithNodes(file.path(), state.range(0));
  const VersionID version = kept.versionID();
  const auto write = static_cast<OutsideWrite>(state.range(1));
  state.SetLabel(outsideWriteName(write));
  ProjectSession other = ProjectSession::open(file.path());
  std::int64_t serial = 0;
  const std::int64_t loadsBefore = kept.loadCount();
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<VersionID> made;
    switch (write) {
      case cameraSaved: other.saveViewState(Camera(Point{double(++serial), 0}, 1)); break;
      case versionMade: made = other.store().fork(version, "Copy", ChangeOrigin::agent, std::nullopt, Date{0}); break;
      case suggestionWritten:
        SuggestionStore(other.store())
            .addNodeSuggestions({{R"({"title":"Idea"})", "", NodeHandle(1)}}, ChangeOrigin::agent, std::nullopt,
                                Date{0});
        break;
      case closedAfterTruncating:
      case closedWithoutTruncating: {
        ProjectStore closing = ProjectStore::open(file.path());
        closing.saveViewState(Camera(Point{double(++serial), 0}, 1), version);
        // Both refreshes below count: the write, then the close.
        state.ResumeTiming();
        kept.refreshIfChangedElsewhere();
        state.PauseTiming();
        if (write == closedAfterTruncating) closing.close();
        break;  // the store without close() goes here, without a checkpoint
      }
      case oneNodeEdited:
        other.perform([&](const SceneGraph& graph, const ProjectSession::HandleAllocator&) {
          return rename(graph, ++serial);
        });
        break;
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(kept.refreshIfChangedElsewhere());
    state.PauseTiming();
    if (made) {
      other.store().deleteVersion(*made);
      kept.refreshIfChangedElsewhere();
    }
    other.refreshIfChangedElsewhere();
    state.ResumeTiming();
  }
  const std::int64_t loadsAfter = kept.loadCount();
  state.counters["reloads"] = benchmark::Counter(double(loadsAfter - loadsBefore), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RefreshAfterOutsideWrite)
    ->ArgNames({"nodes", "write"})
    ->ArgsProduct({{10000, 50000},
                   {cameraSaved, versionMade, suggestionWritten, closedAfterTruncating, closedWithoutTruncating,
                    oneNodeEdited}})
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

// MARK: - Whole-canvas steps

/// Delete every node of a canvas of state.range(0) nodes, undo it and redo it, through a session
/// that follows the files beside the project (it records its own row changes) with a log keeper,
/// while a second connection has the file open, as the application's window does. Each step is
/// reported on its own: the longest wall time of its iterations and the p50 of its CPU time.
/// With state.range(1) the file write of each step runs on a thread of its own, as in the
/// application, and the CPU time is what stays on the calling (the window's) thread.
void BM_WholeCanvasSteps(benchmark::State& state) {
  ScratchFile file;
  const std::int64_t count = state.range(0);
  sessionWithNodes(file.path(), count).close();
  LogKeeper keeper;
  ProjectSession session = ProjectSession::open(file.path());
  session.store().database().requireFileAtPathForWrites();
  session.setLogKeeper(&keeper);
  if (state.range(1) != 0) {
    session.writeLargeStep = [](const std::function<void()>& write) {
      std::exception_ptr failure;
      std::thread worker([&] {
        try {
          write();
        } catch (...) {
          failure = std::current_exception();
        }
      });
      worker.join();
      if (failure) std::rethrow_exception(failure);
    };
  }
  ProjectStore other = ProjectStore::open(file.path());
  const auto inFile = [&] {
    return other.database()
        .scalar("SELECT count(*) FROM nodes WHERE version_id = ?", {session.versionID().string()},
                [](const Row& row) { return row.integer(0); })
        .value_or(-1);
  };
  // Each step as the user waits (wall) and as this thread works (CPU, which other programs on a
  // loaded machine leave alone).
  std::vector<double> wall[3], cpu[3];
  const auto threadMilliseconds = [] {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  };
  const auto timed = [&](int step, const auto& body) {
    const auto start = std::chrono::steady_clock::now();
    const double started = threadMilliseconds();
    body();
    cpu[step].push_back(threadMilliseconds() - started);
    wall[step].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  };
  for (auto _ : state) {
    std::vector<NodeID> all;
    for (const auto& [id, node] : session.graph().nodes()) all.push_back(id);
    timed(0, [&] {
      session.perform([&](const SceneGraph& graph, const ProjectSession::HandleAllocator&) {
        return Transaction::deleteNodes(all, graph, "Delete", ChangeOrigin::user);
      });
    });
    if (inFile() != 0) return state.SkipWithError("the file lags after the delete");
    timed(1, [&] { session.undo(); });
    if (inFile() != count) return state.SkipWithError("the file lags after the undo");
    timed(2, [&] { session.redo(); });
    if (inFile() != 0) return state.SkipWithError("the file lags after the redo");
    session.undo();
    while (!keeper.idle()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  other.close();
  const char* names[3] = {"delete", "undo", "redo"};
  for (int i = 0; i < 3; ++i) {
    state.counters[std::string(names[i]) + "_max_ms"] = *std::max_element(wall[i].begin(), wall[i].end());
    std::sort(cpu[i].begin(), cpu[i].end());
    state.counters[std::string(names[i]) + "_cpu_p50_ms"] = cpu[i][cpu[i].size() / 2];
  }
}
BENCHMARK(BM_WholeCanvasSteps)
    ->ArgNames({"nodes", "aside"})
    ->ArgsProduct({{10000, 50000}, {0, 1}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
