// Costs of the SQLite layer that every commit and read of the store pays (a cached statement's
// reset, bind and step, inside one immediate transaction and as a point read), and of the project
// store itself: opening a file (also after a crash left a log) and loading a large version, and
// committing a transaction into one.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "BenchmarkFixtures.hpp"
#include "Store/Database.hpp"
#include "Store/ProjectStore.hpp"
#include "Store/Schema.hpp"

using namespace quillmere;
using quillmere::benchmarks::ScratchFile;

namespace {

Database openProject(const std::filesystem::path& path) {
  Database database(path, true);
  database.execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;");
  Schema::create(database);
  database.run("INSERT INTO versions (id, number, created_at) VALUES (?, 1, ?)", {"version", 0.0});
  return database;
}

// One logged operation as the store writes it: a row insert through a cached statement.
void BM_CachedInsertInTransaction(benchmark::State& state) {
  ScratchFile file;
  Database database = openProject(file.path());
  const auto rows = state.range(0);
  std::int64_t next = 0;
  for (auto _ : state) {
    database.transaction([&] {
      for (std::int64_t i = 0; i < rows; ++i) {
        ++next;
        database.run(
            "INSERT INTO nodes (id, version_id, handle, shape, x, y, label, created_at) VALUES (?, ?, ?, 1, ?, ?, ?, ?)",
            {"node-" + std::to_string(next), "version", next, 1.5, -2.5, "Label", 0.0});
      }
    });
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_CachedInsertInTransaction)->Arg(1)->Arg(100);

void BM_CachedPointRead(benchmark::State& state) {
  ScratchFile file;
  Database database = openProject(file.path());
  database.transaction([&] {
    for (int i = 1; i <= 1000; ++i) {
      database.run("INSERT INTO nodes (id, version_id, handle, shape, x, y, created_at) VALUES (?, ?, ?, 1, 0, 0, 0)",
                   {"node-" + std::to_string(i), "version", i});
    }
  });
  int i = 0;
  for (auto _ : state) {
    auto label = database.scalar("SELECT label FROM nodes WHERE id = ?", {"node-" + std::to_string(i++ % 1000 + 1)},
                                 [](const Row& row) { return row.text(0); });
    benchmark::DoNotOptimize(label);
  }
}
BENCHMARK(BM_CachedPointRead);

// MARK: - Project store

Node benchNode(std::int64_t n) {
  Node node;
  node.id = NodeID::random();
  node.handle = NodeHandle(n);
  node.shape = static_cast<NodeShape>(n % 3);
  node.geometry = NodeGeometry{{static_cast<double>(n % 100) * 200, static_cast<double>(n / 100) * 150}, 1};
  node.label = "Node " + std::to_string(n) + " with a title of a usual length";
  node.detail = n % 4 == 0 ? "Some detail text that explains the node in a sentence or two." : "";
  node.z = static_cast<double>(n);
  node.createdAt = Date{800000000.0 + static_cast<double>(n)};
  if (n % 5 == 0) node.colour = PaletteColour::teal;
  return node;
}

// A project whose version 1 holds `count` nodes in a tree: node n is a child of node n / 2.
struct LargeProject {
  ScratchFile file;
  VersionID version;
  std::vector<NodeID> ids;

  explicit LargeProject(std::int64_t count) {
    ProjectStore store = ProjectStore::create(file.path(), Date{800000000});
    version = store.currentVersionID();
    std::vector<GraphOperation> operations;
    ids.push_back(NodeID());  // handles count from 1
    for (std::int64_t n = 1; n <= count; ++n) {
      Node node = benchNode(n);
      ids.push_back(node.id);
      operations.push_back(GraphOperation::insertNode(node));
      if (n > 1) {
        Edge edge;
        edge.id = EdgeID::random();
        edge.source = node.id;
        edge.target = ids[static_cast<std::size_t>(n / 2)];
        operations.push_back(GraphOperation::insertEdge(edge));
      }
    }
    store.seed(operations, version);
    store.close();
  }
};

void BM_OpenAndLoadVersion(benchmark::State& state) {
  LargeProject project(state.range(0));
  for (auto _ : state) {
    ProjectStore store = ProjectStore::open(project.file.path());
    SceneGraph graph = store.loadGraph(store.currentVersionID());
    benchmark::DoNotOptimize(graph);
    state.PauseTiming();
    store.close();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenAndLoadVersion)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_LoadVersion(benchmark::State& state) {
  LargeProject project(state.range(0));
  ProjectStore store = ProjectStore::open(project.file.path());
  for (auto _ : state) {
    SceneGraph graph = store.loadGraph(project.version);
    benchmark::DoNotOptimize(graph);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  store.close();
}
BENCHMARK(BM_LoadVersion)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Opening a large project after a crash left a commit in its log that nobody holds: before SQLite
// replays it, the log is judged the file's (its marks, and a replay on a private copy in memory).
void BM_OpenAfterACrash(benchmark::State& state) {
  namespace fs = std::filesystem;
  LargeProject project(state.range(0));
  const fs::path file = project.file.path();
  const fs::path log = file.string() + "-wal";
  ScratchFile savedFile;
  const fs::path savedLog = savedFile.path().string() + "-wal";
  {
    // A reader keeps the commit in the log; the file and the log are taken as a crash leaves them.
    Database reader(file, false);
    reader.execute("BEGIN; SELECT count(*) FROM nodes;");
    ProjectStore store = ProjectStore::open(file);
    Transaction move{"Move", ChangeOrigin::user, {}};
    Node node = benchNode(400);
    NodeGeometry to = node.geometry;
    to.position.x += 10;
    move.operations.push_back(GraphOperation::setGeometry(project.ids[400], node.geometry, to));
    store.commit(move, project.version, Date{900000000});
    fs::copy_file(file, savedFile.path(), fs::copy_options::overwrite_existing);
    fs::copy_file(log, savedLog, fs::copy_options::overwrite_existing);
    reader.execute("COMMIT;");
    store.close();
    reader.close();
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ignored;
    fs::remove(file.string() + "-shm", ignored);
    fs::copy_file(savedFile.path(), file, fs::copy_options::overwrite_existing);
    fs::copy_file(savedLog, log, fs::copy_options::overwrite_existing);
    state.ResumeTiming();
    ProjectStore store = ProjectStore::open(file);
    benchmark::DoNotOptimize(store.currentVersionID());
    state.PauseTiming();
    store.close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenAfterACrash)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// A drag of 20 nodes: 20 setGeometry operations committed into a version of 10,000 nodes. The
// write-ahead log is checkpointed now and then outside the timing, as a session does.
void BM_CommitMoveOf20Nodes(benchmark::State& state) {
  LargeProject project(10000);
  ProjectStore store = ProjectStore::open(project.file.path());
  double offset = 0;
  std::int64_t commits = 0;
  for (auto _ : state) {
    Transaction move{"Move 20 Nodes", ChangeOrigin::user, {}};
    for (std::size_t i = 1; i <= 20; ++i) {
      Node node = benchNode(static_cast<std::int64_t>(i * 400));
      NodeGeometry to = node.geometry;
      to.position.x += ++offset;
      move.operations.push_back(GraphOperation::setGeometry(project.ids[i * 400], node.geometry, to));
    }
    store.commit(move, project.version, Date{900000000});
    if (++commits % 500 == 0) {
      state.PauseTiming();
      store.checkpoint();
      state.ResumeTiming();
    }
  }
  store.close();
}
BENCHMARK(BM_CommitMoveOf20Nodes)->Unit(benchmark::kMicrosecond);

// An insertion of 10 new children: 10 insertNode and 10 insertEdge operations, which also raise the
// version's handle counter.
void BM_CommitAddOf10Children(benchmark::State& state) {
  LargeProject project(10000);
  ProjectStore store = ProjectStore::open(project.file.path());
  std::int64_t handle = 10000;
  std::int64_t commits = 0;
  for (auto _ : state) {
    Transaction add{"Add 10 Nodes", ChangeOrigin::agent, {}};
    for (int i = 0; i < 10; ++i) {
      Node node = benchNode(++handle);
      Edge edge;
      edge.id = EdgeID::random();
      edge.source = node.id;
      edge.target = project.ids[1];
      add.operations.push_back(GraphOperation::insertNode(node));
      add.operations.push_back(GraphOperation::insertEdge(edge));
    }
    store.commit(add, project.version, Date{900000000});
    if (++commits % 500 == 0) {
      state.PauseTiming();
      store.checkpoint();
      state.ResumeTiming();
    }
  }
  store.close();
}
BENCHMARK(BM_CommitAddOf10Children)->Unit(benchmark::kMicrosecond);

// Nodes added in one commit (a paste, an assistant's add_nodes) into a version of 10,000 nodes,
// through a store whose writes follow the files beside it as the application's and the server's
// do ("following" 1: each transaction checks the file and its -wal and -shm at the path, and the
// rows it changes are recorded until they leave the log) and through one that does not. The log is
// emptied after every commit, outside the timing, as the log keeper does.
void BM_CommitAddOfNodes(benchmark::State& state) {
  LargeProject project(10000);
  ProjectStore store = ProjectStore::open(project.file.path());
  if (state.range(1) == 1) store.database().requireFileAtPathForWrites();
  std::int64_t handle = 10000;
  for (auto _ : state) {
    state.PauseTiming();
    Transaction add{"Add Nodes", ChangeOrigin::agent, {}};
    for (std::int64_t i = 0; i < state.range(0); ++i)
      add.operations.push_back(GraphOperation::insertNode(benchNode(++handle)));
    state.ResumeTiming();
    store.commit(add, project.version, Date{900000000});
    state.PauseTiming();
    store.truncateLog();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  store.close();
}
BENCHMARK(BM_CommitAddOfNodes)
    ->ArgNames({"nodes", "following"})
    ->ArgsProduct({{1, 100, 5000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
