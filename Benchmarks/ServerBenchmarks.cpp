// Costs an assistant application feels from quillmere-mcp, measured through the real program on
// pipes: start-up to the initialize reply (target: within 20 ms), and the round trip of calls on a
// running server (tools/list, list_icons, and get_scene / get_outline / connect on canvases of
// 1,000 and 10,000 nodes that the server itself built with add_nodes; targets: get_scene of 1,000
// nodes under 15 ms, of 10,000 under 100 ms, with the server's peak resident memory under 64 MB,
// reported as the counter peak_rss_MB). The program is the one built with this benchmark; the
// server runs in a private HOME and XDG world under a temporary folder.
//
// The Tree benchmarks work on connected trees of 1,000, 10,000 and 50,000 nodes built as an
// assistant builds them (add_nodes calls of topics with points, each call under an earlier node),
// so a canvas holds about as many connections as nodes. Targets at 50,000: update_nodes of one node
// and connect of one pair within 10 ms, list_versions within 3 ms at any size, get_scene within
// 300 ms (60 ms at 10,000) with a peak under 150 MB, add_nodes of three nodes within 10 ms (and
// within 2.5 times the same at 200), a first new_version within 1.2 times a second one and 0.8
// times a plain INSERT … SELECT of the same rows, compare_versions with a peak under 150 MB, and
// a mixed session (get_scene, edits, two copies, compare, get_scene again) with a peak under 150 MB.
// The edits of one node or pair and add_nodes run twice at each size: in a world where the
// application never ran (app:0), and in one where it has (app:1: its data folder with
// comments.sqlite holding a comment posted for the canvas, and its connection open on the file),
// whose figures must equal the first's. server_cpu_ms is the server's own CPU time per call.
//
// With the application beside the server (a session of its own on the file, as the application
// holds): a one-node edit while the user pans before each call, and what catching up costs the
// application after new_version and after add_nodes (app_cpu_ms, app_reloads).
//
// Writing beside a held reader: one server adding nodes flat out while a plain SQLite connection (a
// database browser) holds a read open on the file, so the log is never emptied and keeps every
// commit. Median call time early and late in the run (target: late within 1.5 times early, as
// without the reader), and what the server's resident memory grew by per node written (target:
// about what it grows by without the reader).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "ServerProcess.hpp"
#include "Session/ProjectSession.hpp"
#include "Store/CommentStore.hpp"

namespace {

namespace fs = std::filesystem;
using quillmere::testing::ServerProcess;
using quillmere::testing::ServerWorld;

/// The CPU time this thread has run, in milliseconds.
double threadCPUMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

/// Runs one SQL text on the connection; false (with the message in `problem`) on failure.
bool runSQL(sqlite3* db, const std::string& sql, std::string& problem) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  problem = message ? message : "SQLite failed";
  sqlite3_free(message);
  return false;
}

/// A private world for the server under a fresh temporary folder, removed afterwards.
struct World {
  ServerWorld world;
  World() : world(freshFolder()) { fs::create_directories(world.repository() / "ideas"); }
  ~World() {
    std::error_code ignored;
    fs::remove_all(world.root, ignored);
  }
  static fs::path freshFolder() {
    std::string pattern = (fs::temp_directory_path() / "quillmere-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
  }
};

/// The real program on pipes, started in the world's repository.
class Server {
 public:
  explicit Server(const World& world) : process_(world.world.environment(), world.world.repository()) {}

  /// Sends one request line and returns the first line written back (valid until the next request).
  const std::string& request(const std::string& line) {
    process_.write(line + "\n");
    if (!process_.readLine(reply_)) throw std::runtime_error("the server ended");
    return reply_;
  }

  /// The program's peak resident memory so far, in megabytes (0 when it cannot be read).
  double peakResidentMB() const {
    std::ifstream status("/proc/" + std::to_string(process_.pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0;
  }

  /// The program's resident memory now, in megabytes (0 when it cannot be read).
  double residentMB() const {
    std::ifstream status("/proc/" + std::to_string(process_.pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0;
  }

  /// The CPU time the program's threads have run so far, in milliseconds: on a shared machine the
  /// figure of a call that waiting for the processor does not inflate.
  double cpuMilliseconds() const {
    double total = 0;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(process_.pid()) + "/task", error)) {
      std::ifstream schedstat(task.path() / "schedstat");
      double nanoseconds = 0;
      if (schedstat >> nanoseconds) total += nanoseconds / 1e6;
    }
    return total;
  }

  /// Ends the input and waits for the program to exit.
  void finish() { process_.finish(); }

 private:
  ServerProcess process_;
  std::string reply_;
};

const std::string initialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench"}}})";

void StartUpToInitializeReply(benchmark::State& state) {
  World world;
  for (auto _ : state) {
    Server server(world);
    benchmark::DoNotOptimize(server.request(initialize));
    // The exit (removing the registry entry) is no part of the start-up.
    state.PauseTiming();
    server.finish();
    state.ResumeTiming();
  }
}
BENCHMARK(StartUpToInitializeReply)->Unit(benchmark::kMillisecond)->UseRealTime();

void RoundTrip(benchmark::State& state, const std::string& line) {
  World world;
  Server server(world);
  server.request(initialize);
  for (auto _ : state) benchmark::DoNotOptimize(server.request(line));
  server.finish();
}

void ToolsList(benchmark::State& state) { RoundTrip(state, R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"); }
BENCHMARK(ToolsList)->Unit(benchmark::kMicrosecond)->UseRealTime();

void ListIcons(benchmark::State& state) {
  RoundTrip(state, R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"list_icons","arguments":{"query":"customer"}}})");
}
BENCHMARK(ListIcons)->Unit(benchmark::kMicrosecond)->UseRealTime();

/// Fills a new canvas with `count` nodes through add_nodes calls of 200; an error text on failure.
std::string buildCanvas(Server& server, int count) {
  server.request(initialize);
  std::string created = server.request(
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"create_canvas","arguments":{"name":"big"}}})");
  if (created.find("\"isError\":true") != std::string::npos) return created;
  for (int first = 0; first < count; first += 200) {
    std::string nodes;
    for (int i = first; i < std::min(count, first + 200); ++i) {
      if (i > first) nodes += ",";
      nodes += R"({"title":"Idea )" + std::to_string(i) + R"(","category":"Idea"})";
    }
    std::string added = server.request(
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"add_nodes","arguments":{"nodes":[)" + nodes +
        "]}}}");
    if (added.find("\"isError\":true") != std::string::npos) return added.substr(0, 300);
  }
  return {};
}

std::string call(const std::string& tool, const std::string& arguments) {
  return R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" +
         arguments + "}}";
}

/// A running server whose canvas holds state.range(0) nodes; `ready` is false (and the benchmark
/// skipped with the reason) when it could not be built.
struct LargeCanvas {
  World world;
  Server server{world};
  int count;
  bool ready;

  explicit LargeCanvas(benchmark::State& state) : count(static_cast<int>(state.range(0))) {
    std::string problem = buildCanvas(server, count);
    ready = problem.empty();
    if (!ready) state.SkipWithError(problem.c_str());
  }
  /// Reports the server's peak memory and ends it.
  void finish(benchmark::State& state) {
    state.counters["peak_rss_MB"] = server.peakResidentMB();
    server.finish();
  }
};

void CallOnLargeCanvas(benchmark::State& state, const std::string& tool) {
  LargeCanvas canvas(state);
  if (!canvas.ready) return;
  const std::string line = call(tool, "{}");
  for (auto _ : state) benchmark::DoNotOptimize(canvas.server.request(line));
  canvas.finish(state);
}

void GetScene(benchmark::State& state) { CallOnLargeCanvas(state, "get_scene"); }
BENCHMARK(GetScene)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void GetOutline(benchmark::State& state) { CallOnLargeCanvas(state, "get_outline"); }
BENCHMARK(GetOutline)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

/// One new relates-to connection per call, each between a pair of nodes not yet connected.
void Connect(benchmark::State& state) {
  LargeCanvas canvas(state);
  if (!canvas.ready) return;
  const int count = canvas.count;
  long pair = 0;
  for (auto _ : state) {
    long source = pair % count;
    long target = (source + 1 + pair / count) % count;
    ++pair;
    std::string arguments = R"({"connections":[{"from":"n)" + std::to_string(source + 1) + R"(","to":"n)" +
                            std::to_string(target + 1) + R"(","type":"relates-to"}]})";
    benchmark::DoNotOptimize(canvas.server.request(call("connect", arguments)));
  }
  canvas.finish(state);
}
BENCHMARK(Connect)->Arg(1000)->Arg(10000)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// MARK: - Connected trees

/// "n" and the handle, appended piece by piece: "n" + std::to_string(...) draws a false -Wrestrict
/// warning from GCC 12 in optimized builds.
std::string nodeRef(long handle) {
  std::string text = "n";
  text += std::to_string(handle);
  return text;
}

/// Builds the tree canvas "tree" of `count` nodes, the only project of the world's repository; an
/// error text on failure.
std::string buildTree(Server& server, int count) {
  server.request(initialize);
  std::string created = server.request(call("create_canvas", R"({"name":"tree"})"));
  if (created.find("\"isError\":true") != std::string::npos) return created.substr(0, 300);
  std::string root = server.request(call("add_nodes", R"({"nodes":[{"title":"Root"}]})"));
  if (root.find("\"isError\":true") != std::string::npos) return root.substr(0, 300);
  int made = 1;
  for (int round = 0; made < count; ++round) {
    std::string nodes;
    for (int topic = 0; topic < 20 && made < count; ++topic) {
      if (!nodes.empty()) nodes += ",";
      nodes += R"({"title":"Topic )" + std::to_string(round) + "." + std::to_string(topic) + R"(","children":[)";
      ++made;
      for (int point = 0; point < 9 && made < count; ++point, ++made) {
        if (point > 0) nodes += ",";
        nodes += R"({"title":"Point )" + std::to_string(made) + R"("})";
      }
      nodes += "]}";
    }
    // Every round goes under an earlier node, so the tree grows both wide and deep.
    const std::string parent = nodeRef(round + 1);
    std::string added = server.request(
        call("add_nodes", R"({"parent":")" + parent + R"(","nodes":[)" + nodes + "]}"));
    if (added.find("\"isError\":true") != std::string::npos) return added.substr(0, 300);
  }
  return {};
}

/// The tree canvas of state.range(0) nodes, built once per size and copied into a fresh world for
/// each benchmark, with a running server that has already answered one call on it.
struct TreeCanvas {
  World world;
  std::optional<Server> server;
  int count;
  bool ready = false;

  /// `prepare` (when given) runs first on a server of its own that ends before the measured one
  /// starts, so that its memory and caches are not the measured server's.
  /// `adjust` (when given) then changes the file directly and returns a problem text, empty on success.
  explicit TreeCanvas(benchmark::State& state, const std::string& prepare = {}, bool warm = true,
                      const std::function<std::string(const fs::path&)>& adjust = {})
      : count(static_cast<int>(state.range(0))) {
    static std::map<int, std::unique_ptr<World>> built;
    auto& source = built[count];
    if (!source) {
      source = std::make_unique<World>();
      Server builder(*source);
      std::string problem = buildTree(builder, count);
      builder.finish();
      if (!problem.empty()) {
        source.reset();
        state.SkipWithError(problem.c_str());
        return;
      }
    }
    fs::copy(source->world.repository(), world.world.repository(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    if (!prepare.empty()) {
      Server preparing(world);
      preparing.request(initialize);
      std::string prepared = preparing.request(prepare);
      preparing.finish();
      if (prepared.find("\"isError\":true") != std::string::npos) {
        state.SkipWithError(prepared.substr(0, 300).c_str());
        return;
      }
    }
    if (adjust) {
      if (std::string problem = adjust(file()); !problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
      }
    }
    server.emplace(world);
    server->request(initialize);
    if (!warm) {
      ready = true;
      return;
    }
    std::string first = server->request(call("get_outline", "{}"));
    ready = first.find("\"isError\":true") == std::string::npos;
    if (!ready) state.SkipWithError(first.substr(0, 300).c_str());
  }
  void finish(benchmark::State& state) {
    state.counters["peak_rss_MB"] = server->peakResidentMB();
    server->finish();
  }
  /// The project file of the canvas (wherever create_canvas put it in the repository).
  fs::path file() const {
    for (const auto& entry : fs::recursive_directory_iterator(world.world.repository())) {
      if (entry.path().extension() == ".qmere") return entry.path();
    }
    return {};
  }
};

/// What the application leaves on a machine where it has run, beside a tree canvas: its data folder
/// with comments.sqlite holding a comment posted for the canvas (so every reply counts the waiting
/// comments), and a connection of its own open on the project file. Made when the benchmark's second
/// argument is 1, after the server's first call; figures must equal those of the world without.
struct ApplicationRan {
  sqlite3* connection = nullptr;

  ApplicationRan(benchmark::State& state, const TreeCanvas& canvas) {
    if (state.range(1) == 0 || !canvas.ready) return;
    std::string problem;
    if (sqlite3_open_v2(canvas.file().c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      state.SkipWithError("cannot open the canvas as the application does");
      return;
    }
    const auto meta = [&](const char* key) {
      std::string value;
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(connection, "SELECT value FROM meta WHERE key = ?", -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, key, -1, SQLITE_STATIC);
        if (sqlite3_step(statement) == SQLITE_ROW)
          value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      }
      sqlite3_finalize(statement);
      return value;
    };
    const std::string project = meta("project_id");
    const auto version = quillmere::VersionID::fromString(meta("current_version_id"));
    if (project.empty() || !version) {
      state.SkipWithError("the canvas has no project id");
      return;
    }
    quillmere::CommentStore comments = quillmere::CommentStore::open(canvas.world.world.data() / "Quillmere");
    const quillmere::Comment comment =
        comments.add(project, *version, nullptr, "Why two roots?", std::nullopt, quillmere::Date::now());
    comments.post({comment.id}, quillmere::Date::now());
    comments.close();
  }
  ~ApplicationRan() { sqlite3_close(connection); }
  ApplicationRan(const ApplicationRan&) = delete;
  ApplicationRan& operator=(const ApplicationRan&) = delete;
};

/// The sizes of a tree benchmark, each in the world without the application and in the world where
/// it has run (the second argument).
void treeSizes(benchmark::internal::Benchmark* benchmark, std::initializer_list<int> sizes) {
  benchmark->ArgNames({"nodes", "app"});
  for (int ran : {0, 1})
    for (int size : sizes) benchmark->Args({size, ran});
}

void TreeUpdateOneNode(benchmark::State& state) {
  TreeCanvas canvas(state);
  if (!canvas.ready) return;
  ApplicationRan application(state, canvas);
  long round = 0;
  const double cpuBefore = canvas.server->cpuMilliseconds();
  for (auto _ : state) {
    const std::string node = nodeRef(1 + (round * 7919) % canvas.count);
    std::string arguments = R"({"updates":[{"node":")" + node + R"(","title":"Revised )" +
                            std::to_string(round++) + R"("}]})";
    benchmark::DoNotOptimize(canvas.server->request(call("update_nodes", arguments)));
  }
  state.counters["server_cpu_ms"] =
      benchmark::Counter(canvas.server->cpuMilliseconds() - cpuBefore, benchmark::Counter::kAvgIterations);
  canvas.finish(state);
}
BENCHMARK(TreeUpdateOneNode)
    ->Apply([](benchmark::internal::Benchmark* b) { treeSizes(b, {200, 1000, 10000, 50000}); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void TreeConnectOnePair(benchmark::State& state) {
  TreeCanvas canvas(state);
  if (!canvas.ready) return;
  ApplicationRan application(state, canvas);
  const int count = canvas.count;
  const double cpuBefore = canvas.server->cpuMilliseconds();
  long pair = 0;
  for (auto _ : state) {
    long source = (pair * 7919) % count;
    long target = (source + 1 + pair / count) % count;
    ++pair;
    std::string arguments = R"({"connections":[{"from":"n)" + std::to_string(source + 1) +
                            R"(","to":"n)" + std::to_string(target + 1) + R"(","type":"relates-to"}]})";
    benchmark::DoNotOptimize(canvas.server->request(call("connect", arguments)));
  }
  state.counters["server_cpu_ms"] =
      benchmark::Counter(canvas.server->cpuMilliseconds() - cpuBefore, benchmark::Counter::kAvgIterations);
  canvas.finish(state);
}
BENCHMARK(TreeConnectOnePair)
    ->Apply([](benchmark::internal::Benchmark* b) { treeSizes(b, {1000, 10000, 50000}); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/// The same call, over and over, on the tree canvas.
void RepeatOnTree(benchmark::State& state, const std::string& line) {
  TreeCanvas canvas(state);
  if (!canvas.ready) return;
  for (auto _ : state) benchmark::DoNotOptimize(canvas.server->request(line));
  canvas.finish(state);
}

void TreeGetScene(benchmark::State& state) { RepeatOnTree(state, call("get_scene", "{}")); }
// At least two seconds, so that the first call (which also grows both sides' reply buffers) is
// not the only one timed at 50,000 nodes.
BENCHMARK(TreeGetScene)->Arg(1000)->Arg(10000)->Arg(50000)->MinTime(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void TreeListVersions(benchmark::State& state) { RepeatOnTree(state, call("list_versions", "{}")); }
BENCHMARK(TreeListVersions)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

void TreeNewVersion(benchmark::State& state) { RepeatOnTree(state, call("new_version", "{}")); }
BENCHMARK(TreeNewVersion)->Arg(1000)->Arg(10000)->Arg(50000)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();



/// add_nodes of three children under a node somewhere in the tree, as an assistant adds a few ideas
/// (target at 50,000: within 10 ms, and within 2.5 times the same at 200). server_cpu_ms is the
/// server's own CPU time per call; first_cpu_ms that of the server's first add_nodes on the canvas,
/// made before the timed calls.
void TreeAddThreeNodes(benchmark::State& state) {
  TreeCanvas canvas(state);
  if (!canvas.ready) return;
  ApplicationRan application(state, canvas);
  long round = 0;
  auto addThree = [&] {
    const std::string parent = nodeRef(1 + (round * 7919) % canvas.count);
    std::string nodes;
    for (int k = 1; k <= 3; ++k) {
      if (k > 1) nodes += ",";
      nodes += R"({"title":"Added )" + std::to_string(round) + "." + std::to_string(k) + R"("})";
    }
    ++round;
    return canvas.server->request(call("add_nodes", R"({"parent":")" + parent + R"(","nodes":[)" + nodes + "]}"));
  };
  const double cpuAtStart = canvas.server->cpuMilliseconds();
  addThree();
  const double cpuBefore = canvas.server->cpuMilliseconds();
  for (auto _ : state) benchmark::DoNotOptimize(addThree());
  state.counters["first_cpu_ms"] = cpuBefore - cpuAtStart;
  state.counters["server_cpu_ms"] =
      benchmark::Counter(canvas.server->cpuMilliseconds() - cpuBefore, benchmark::Counter::kAvgIterations);
  canvas.finish(state);
}
BENCHMARK(TreeAddThreeNodes)
    ->Apply([](benchmark::internal::Benchmark* b) { treeSizes(b, {200, 1000, 10000, 50000}); })
    ->MinTime(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/// The floor of a version copy: a plain INSERT … SELECT of the same rows into a new version of the
/// same file, on a connection with the project's pragmas, the copy's large cache and no foreign-key
/// checks, ids made by a cheap text expression that keeps them as spread as random ones, then the
/// commit and the truncating checkpoint a server call also ends with. Milliseconds, or a negative
/// number with `problem` set.
double plainCopyMilliseconds(const fs::path& file, std::string& problem, double& cpu) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const double cpuAtStart = threadCPUMilliseconds();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    problem = "cannot open " + file.string();
    sqlite3_close(db);
    return -1;
  }
  static int serial = 0;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%08x", 0x5eed0000 + ++serial);
  const std::string id = std::string("substr(%1, 1, 28) || '") + suffix + "'";
  auto mapped = [&](const std::string& column) {
    std::string text = id;
    text.replace(text.find("%1"), 2, column);
    return text;
  };
  const std::string target = std::string("00000000-0000-4000-8000-0000") + suffix;
  const std::string source = "(SELECT value FROM meta WHERE key = 'current_version_id')";
  const std::string sql =
      "PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = OFF; PRAGMA wal_autocheckpoint = 0;"
      "PRAGMA cache_size = -262144; BEGIN IMMEDIATE;"
      "INSERT INTO versions (id, number, parent_version_id, next_handle, created_at, name, created_by, agent_name)"
      " SELECT '" + target + "', (SELECT max(number) + 1 FROM versions), id, next_handle, created_at, '', 'agent', NULL"
      " FROM versions WHERE id = " + source + ";"
      "INSERT INTO nodes (id, version_id, handle, shape, x, y, scale, label, user_placed, created_at, detail, z,"
      " created_by, agent_name, icon, category, colour, format)"
      " SELECT " + mapped("id") + ", '" + target + "', handle, shape, x, y, scale, label, user_placed, created_at,"
      " detail, z, created_by, agent_name, icon, category, colour, format FROM nodes WHERE version_id = " + source + ";"
      "INSERT INTO edges (id, version_id, source_id, target_id, kind, label, created_by, agent_name)"
      " SELECT " + mapped("id") + ", '" + target + "', " + mapped("source_id") + ", " + mapped("target_id") +
      ", kind, label, created_by, agent_name FROM edges WHERE version_id = " + source + ";"
      "INSERT INTO categories (version_id, position, name, colour, meaning)"
      " SELECT '" + target + "', position, name, colour, meaning FROM categories WHERE version_id = " + source + ";"
      "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);";
  const bool copied = runSQL(db, sql, problem);
  sqlite3_close(db);
  if (!copied) return -1;
  cpu = threadCPUMilliseconds() - cpuAtStart;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

/// new_version as an assistant's single call meets it: the first copy of a server that has just
/// read the canvas (the time reported), then a second copy in the same server, then the plain
/// INSERT … SELECT of the same rows in the same file. Targets: first_ms within 1.2 times
/// second_ms, and within 0.8 times plain_ms. The *_cpu_ms counters are the CPU time of each (the
/// server's, and this thread's for the plain copy), which a busy machine's waits do not inflate.
void TreeNewVersionFirstCopy(benchmark::State& state) {
  double first = 0, second = 0, plain = 0, firstCPU = 0, secondCPU = 0, plainCPU = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TreeCanvas canvas(state);
    if (!canvas.ready) return;
    state.ResumeTiming();
    using Clock = std::chrono::steady_clock;
    double cpu = canvas.server->cpuMilliseconds();
    auto start = Clock::now();
    const bool firstFailed = canvas.server->request(call("new_version", "{}")).find("\"isError\":true") != std::string::npos;
    first += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    state.PauseTiming();
    firstCPU += canvas.server->cpuMilliseconds() - cpu;
    cpu = canvas.server->cpuMilliseconds();
    start = Clock::now();
    const bool secondFailed = canvas.server->request(call("new_version", "{}")).find("\"isError\":true") != std::string::npos;
    second += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    secondCPU += canvas.server->cpuMilliseconds() - cpu;
    if (firstFailed || secondFailed) {
      state.SkipWithError("new_version failed");
      return;
    }
    std::string problem;
    double floorCPU = 0;
    double floor = plainCopyMilliseconds(canvas.file(), problem, floorCPU);
    if (floor < 0) {
      state.SkipWithError(problem.c_str());
      return;
    }
    plain += floor;
    plainCPU += floorCPU;
    canvas.finish(state);
    state.ResumeTiming();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["first_ms"] = first / n;
  state.counters["second_ms"] = second / n;
  state.counters["plain_ms"] = plain / n;
  state.counters["first_over_second"] = first / second;
  state.counters["first_over_plain"] = first / plain;
  state.counters["first_cpu_ms"] = firstCPU / n;
  state.counters["second_cpu_ms"] = secondCPU / n;
  state.counters["plain_cpu_ms"] = plainCPU / n;
}
BENCHMARK(TreeNewVersionFirstCopy)->Arg(1000)->Arg(10000)->Arg(50000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

/// compare_versions of the canvas with a copy of it made by an earlier server, whose nodes then
/// lost their creation times, so that every node pairs by its title as in two canvases built apart
/// (target at 50,000: peak memory within 150 MB).
void TreeCompareVersions(benchmark::State& state) {
  TreeCanvas canvas(state, call("new_version", "{}"), true, [](const fs::path& file) {
    sqlite3* db = nullptr;
    std::string problem;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      runSQL(db,
             "UPDATE nodes SET created_at = created_at + 1 "
             "WHERE version_id = (SELECT id FROM versions WHERE number = 2); PRAGMA wal_checkpoint(TRUNCATE);",
             problem);
    } else {
      problem = "cannot open " + file.string();
    }
    sqlite3_close(db);
    return problem;
  });
  if (!canvas.ready) return;
  const std::string line = call("compare_versions", R"({"with":"v2"})");
  for (auto _ : state) benchmark::DoNotOptimize(canvas.server->request(line));
  canvas.finish(state);
}
BENCHMARK(TreeCompareVersions)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

/// A session as an assistant works through it on the tree canvas, timed as a whole: get_scene, a
/// one-node edit, add_nodes of three, two copies, compare_versions with the first copy, and
/// get_scene again (target at 50,000: peak memory within 150 MB, peak_rss_MB; peak_before_scene_MB
/// is the peak before the last get_scene).
void TreeMixedSession(benchmark::State& state) {
  TreeCanvas canvas(state);
  if (!canvas.ready) return;
  const std::vector<std::string> first = {
      call("get_scene", "{}"),
      call("update_nodes", R"({"updates":[{"node":"n77","title":"Revised"}]})"),
      call("add_nodes", R"({"parent":"n99","nodes":[{"title":"A"},{"title":"B"},{"title":"C"}]})"),
      call("new_version", "{}"),
      call("new_version", "{}"),
      call("compare_versions", R"({"with":"v2"})"),
  };
  const std::string last = call("get_scene", "{}");
  double beforeScene = 0;
  for (auto _ : state) {
    for (const std::string& line : first) {
      const std::string& reply = canvas.server->request(line);
      if (reply.find("\"isError\":true") != std::string::npos) {
        state.SkipWithError(reply.substr(0, 300).c_str());
        return;
      }
    }
    beforeScene = canvas.server->peakResidentMB();
    benchmark::DoNotOptimize(canvas.server->request(last));
  }
  state.counters["peak_before_scene_MB"] = beforeScene;
  canvas.finish(state);
}
BENCHMARK(TreeMixedSession)->Arg(10000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// MARK: - The application beside the server

/// The application as a second real connection on the canvas: a session of its own on the version
/// shown, which pans (its camera saved and, as the application does after its own commits, the log
/// truncated) before each call and catches up after it. app_cpu_ms is what catching up costs this
/// thread, app_reloads how often it read the whole version again.
struct ApplicationBeside {
  std::optional<quillmere::ProjectSession> session;
  double cpu = 0;
  std::int64_t loadsAtStart = 0;

  explicit ApplicationBeside(const TreeCanvas& canvas) {
    if (!canvas.ready) return;
    session.emplace(quillmere::ProjectSession::open(canvas.file()));
    loadsAtStart = session->loadCount();
  }
  void pan(long step) {
    session->saveViewState(quillmere::Camera(quillmere::Point{step * 40.0, step * 10.0}, 1));
    session->store().truncateLog();
  }
  void catchUp() {
    const double start = threadCPUMilliseconds();
    session->refreshIfChangedElsewhere();
    cpu += threadCPUMilliseconds() - start;
  }
  void report(benchmark::State& state) const {
    state.counters["app_cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.counters["app_reloads"] =
        benchmark::Counter(double(session->loadCount() - loadsAtStart), benchmark::Counter::kAvgIterations);
  }
};

/// update_nodes of one node while the user pans the canvas in the application before each call
/// (target: server_cpu_ms at most 2.5 times TreeUpdateOneNode's without the application, and within
/// 10 ms at 50,000). The server's kept session must not reload for the application's camera, nor the
/// application for the server's truncating checkpoint.
void TreeUpdateOneNodeWhilePanning(benchmark::State& state) {
  TreeCanvas canvas(state);
  if (!canvas.ready) return;
  ApplicationBeside application(canvas);
  long round = 0;
  double serverCPU = 0;
  for (auto _ : state) {
    state.PauseTiming();
    application.pan(round);
    state.ResumeTiming();
    const double before = canvas.server->cpuMilliseconds();
    const std::string node = nodeRef(1 + (round * 7919) % canvas.count);
    benchmark::DoNotOptimize(canvas.server->request(
        call("update_nodes", R"({"updates":[{"node":")" + node + R"(","title":"Panned )" + std::to_string(round++) +
                                 R"("}]})")));
    serverCPU += canvas.server->cpuMilliseconds() - before;
    state.PauseTiming();
    application.catchUp();
    state.ResumeTiming();
  }
  state.counters["server_cpu_ms"] = benchmark::Counter(serverCPU, benchmark::Counter::kAvgIterations);
  application.report(state);
  canvas.finish(state);
}
BENCHMARK(TreeUpdateOneNodeWhilePanning)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/// What the application's catching up costs after an assistant's new_version (a copy beside the
/// version shown) and after an add_nodes of three nodes into it (target at 10,000: the first at most
/// twice the second; a reload of 50,000 nodes is the 50 ms step the wheel must not wait for).
void TreeApplicationCatchesUp(benchmark::State& state) {
  TreeCanvas canvas(state);
  if (!canvas.ready) return;
  ApplicationBeside application(canvas);
  const bool newVersion = state.range(1) == 1;
  state.SetLabel(newVersion ? "after new_version" : "after add_nodes of three");
  long round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string parent = nodeRef(1 + (round++ * 7919) % canvas.count);
    const std::string line =
        newVersion ? call("new_version", "{}")
                   : call("add_nodes", R"({"parent":")" + parent +
                                           R"(","nodes":[{"title":"A"},{"title":"B"},{"title":"C"}]})");
    const std::string reply = canvas.server->request(line);
    if (reply.find("\"isError\":true") != std::string::npos) {
      state.SkipWithError(reply.substr(0, 300).c_str());
      break;
    }
    state.ResumeTiming();
    application.catchUp();
  }
  application.report(state);
  canvas.finish(state);
}
BENCHMARK(TreeApplicationCatchesUp)
    ->ArgNames({"nodes", "new_version"})
    ->ArgsProduct({{10000, 50000}, {0, 1}})
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// MARK: - Writing beside a held reader

/// The median of `times` (milliseconds).
double median(std::vector<double> times) {
  if (times.empty()) return 0;
  std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
  return times[times.size() / 2];
}

/// add_nodes of ten nodes per call, state.range(0) calls, with a plain SQLite reader holding a read
/// open on the file the whole time (state.range(1) == 1) or without one. early_ms and late_ms are
/// the median call of the first and the last 200; kb_per_node what the server's resident memory
/// grew by per node between the end of the first 200 calls and the end of the run.
void WritingBesideAHeldReader(benchmark::State& state) {
  const int calls = static_cast<int>(state.range(0));
  const bool held = state.range(1) == 1;
  constexpr int window = 200;
  constexpr int perCall = 10;
  for (auto _ : state) {
    World world;
    Server server(world);
    server.request(initialize);
    const std::string created = server.request(call("create_canvas", R"({"name":"flat out"})"));
    const std::string root = server.request(call("add_nodes", R"({"nodes":[{"title":"Root"}]})"));
    if (created.find("\"isError\":true") != std::string::npos || root.find("\"isError\":true") != std::string::npos) {
      state.SkipWithError("the canvas could not be made");
      return;
    }
    fs::path file;
    for (const auto& entry : fs::recursive_directory_iterator(world.world.repository()))
      if (entry.path().extension() == ".qmere") file = entry.path();
    // The browser: SQLite with its defaults, one read transaction held from now on.
    sqlite3* reader = nullptr;
    std::string problem;
    if (held && (sqlite3_open_v2(file.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
                 !runSQL(reader, "BEGIN; SELECT count(*) FROM nodes;", problem))) {
      sqlite3_close(reader);
      state.SkipWithError(("the reader could not hold the file: " + problem).c_str());
      return;
    }
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(calls));
    double memoryEarly = 0;
    std::string failure;
    for (int made = 0; made < calls; ++made) {
      std::string nodes;
      for (int k = 0; k < perCall; ++k) {
        if (k > 0) nodes += ",";
        nodes += R"({"title":"Idea )" + std::to_string(made) + "." + std::to_string(k) + R"("})";
      }
      // Under an earlier node, as an assistant files ideas under topics.
      const std::string line = call("add_nodes", R"({"parent":")" + nodeRef(1 + (made * 7919L) % (1 + made * perCall)) +
                                                     R"(","nodes":[)" + nodes + "]}");
      const auto start = std::chrono::steady_clock::now();
      const std::string& reply = server.request(line);
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (reply.find("\"isError\":true") != std::string::npos) {
        failure = reply.substr(0, 300);
        break;
      }
      if (made + 1 == window) memoryEarly = server.residentMB();
    }
    const double memoryLate = server.residentMB();
    if (reader) sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    server.finish();
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      return;
    }
    const auto first = std::vector<double>(times.begin(), times.begin() + std::min<long>(window, long(times.size())));
    const auto last = std::vector<double>(times.end() - std::min<long>(window, long(times.size())), times.end());
    state.counters["early_ms"] = median(first);
    state.counters["late_ms"] = median(last);
    state.counters["late_over_early"] = median(last) / median(first);
    state.counters["rss_MB"] = memoryLate;
    state.counters["kb_per_node"] = (memoryLate - memoryEarly) * 1024.0 / double((calls - window) * perCall);
    state.counters["nodes"] = double(calls * perCall + 1);
  }
}
BENCHMARK(WritingBesideAHeldReader)
    ->ArgNames({"calls", "reader"})
    ->Args({3000, 0})
    ->Args({3000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
