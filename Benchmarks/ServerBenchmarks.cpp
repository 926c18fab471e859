// Costs an assistant application feels from quillmere-mcp, measured through the real program on
// pipes: start-up to the initialize reply (target: within 20 ms), and the round trip of calls on a
// running server (tools/list, list_icons, and get_scene / get_outline / connect on canvases of
// 1,000 and 10,000 nodes that the server itself built with add_nodes; targets: get_scene of 1,000
// nodes under 15 ms, of 10,000 under 100 ms, with the server's peak resident memory under 64 MB,
// reported as the counter peak_rss_MB). The program is the one built
// beside this benchmark; the server runs in a private HOME and XDG world under a temporary folder.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Process.hpp"

namespace {

namespace fs = std::filesystem;

fs::path program() {
  auto self = quillmere::currentExecutablePath();
  if (!self) throw std::runtime_error("cannot find this executable");
  return self->parent_path().parent_path() / "Sources" / "quillmere-mcp" / "quillmere-mcp";
}

/// A private world for the server, removed afterwards.
struct World {
  fs::path root;
  World() {
    std::string pattern = (fs::temp_directory_path() / "quillmere-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root = pattern;
    for (const char* folder : {"home", "config", "data", "repo/ideas"}) fs::create_directories(root / folder);
  }
  ~World() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  std::vector<std::string> environment() const {
    std::vector<std::string> variables = {
        "HOME=" + (root / "home").string(),         "XDG_CONFIG_HOME=" + (root / "config").string(),
        "XDG_DATA_HOME=" + (root / "data").string(), "CLAUDE_PROJECT_DIR=" + (root / "repo").string(),
        "QUILLMERE_OPEN_COMMAND=",
    };
    if (const char* path = std::getenv("PATH")) variables.push_back(std::string("PATH=") + path);
    return variables;
  }
};

class Server {
 public:
  explicit Server(const World& world) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> variables = world.environment();
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string path = program().string();
    std::vector<char*> argv = {path.data(), nullptr};
    int status = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
    if (status != 0) throw std::runtime_error("cannot start " + path);
  }
  ~Server() { finish(); }

  /// Sends one request line and returns the first line written back.
  std::string request(const std::string& line) {
    std::string bytes = line + "\n";
    if (write(input_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("write failed");
    // Only the bytes not searched yet are searched: a reply of megabytes arrives in many reads.
    std::size_t searched = 0;
    while (true) {
      if (std::size_t end = buffered_.find('\n', searched); end != std::string::npos) {
        std::string reply = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return reply;
      }
      searched = buffered_.size();
      char chunk[65536];
      ssize_t n = read(output_, chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("the server ended");
      buffered_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  /// The program's peak resident memory so far, in megabytes (0 when it cannot be read).
  double peakResidentMB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0;
  }

  /// Ends the input and waits for the program to exit.
  void finish() {
    if (input_ < 0) return;
    close(input_);
    input_ = -1;
    close(output_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffered_;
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

void CallOnLargeCanvas(benchmark::State& state, const std::string& tool) {
  World world;
  Server server(world);
  int count = static_cast<int>(state.range(0));
  if (std::string problem = buildCanvas(server, count); !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  const std::string line = call(tool, "{}");
  for (auto _ : state) benchmark::DoNotOptimize(server.request(line));
  state.counters["peak_rss_MB"] = server.peakResidentMB();
  server.finish();
}

void GetScene(benchmark::State& state) { CallOnLargeCanvas(state, "get_scene"); }
BENCHMARK(GetScene)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void GetOutline(benchmark::State& state) { CallOnLargeCanvas(state, "get_outline"); }
BENCHMARK(GetOutline)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

/// One new relates-to connection per call, each between a pair of nodes not yet connected.
void Connect(benchmark::State& state) {
  World world;
  Server server(world);
  int count = static_cast<int>(state.range(0));
  if (std::string problem = buildCanvas(server, count); !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  long pair = 0;
  for (auto _ : state) {
    long source = pair % count;
    long target = (source + 1 + pair / count) % count;
    ++pair;
    std::string arguments = R"({"connections":[{"from":"n)" + std::to_string(source + 1) + R"(","to":"n)" +
                            std::to_string(target + 1) + R"(","type":"relates-to"}]})";
    benchmark::DoNotOptimize(server.request(call("connect", arguments)));
  }
  state.counters["peak_rss_MB"] = server.peakResidentMB();
  server.finish();
}
BENCHMARK(Connect)->Arg(1000)->Arg(10000)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
