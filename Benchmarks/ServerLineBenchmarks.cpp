// What hostile lines cost quillmere-mcp, measured through the real program on pipes: the round
// trip of a ping whose params hold 2 MB of small values (target: well under a second; parsing
// once grew with the square of the element count), of a line nested too deep, and of a line over
// the length limit, which is refused without being parsed, and of a ping after 100,000 blank lines.
// The server's peak resident memory is reported as the counter peak_rss_MB.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "Agent/Server/MCPServer.hpp"
#include "ServerProcess.hpp"

namespace {

namespace fs = std::filesystem;
using quillmere::testing::ServerProcess;
using quillmere::testing::ServerWorld;

fs::path freshFolder() {
  std::string pattern = (fs::temp_directory_path() / "quillmere-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

double peakResidentMB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

/// A ping whose params hold `piece` repeated, comma-separated, to about `bytes` bytes.
std::string pingWith(const std::string& piece, std::size_t bytes) {
  std::string line = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":[)";
  line.reserve(bytes + 64);
  for (bool first = true; line.size() < bytes; first = false) {
    if (!first) line += ',';
    line += piece;
  }
  return line + "]}}\n";
}

void RoundTrip(benchmark::State& state, const std::string& line) {
  ServerWorld world(freshFolder());
  {
    ServerProcess server(world.environment(), world.repository());
    for (auto _ : state) {
      server.write(line);
      if (!server.readLine()) {
        state.SkipWithError("no reply");
        break;
      }
    }
    state.counters["peak_rss_MB"] = peakResidentMB(server.pid());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
    server.finish();
  }
  std::error_code ignored;
  fs::remove_all(world.root, ignored);
}

void TwoMegabytesOfEmptyObjects(benchmark::State& state) { RoundTrip(state, pingWith("{}", 2 << 20)); }
BENCHMARK(TwoMegabytesOfEmptyObjects)->Unit(benchmark::kMillisecond)->UseRealTime();

void TwoMegabytesOfSmallNumbers(benchmark::State& state) { RoundTrip(state, pingWith("7", 2 << 20)); }
BENCHMARK(TwoMegabytesOfSmallNumbers)->Unit(benchmark::kMillisecond)->UseRealTime();

void NestedTooDeep(benchmark::State& state) {
  const std::size_t depth = 1 << 20;
  RoundTrip(state, R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":)" + std::string(depth, '[') +
                       std::string(depth, ']') + "}}\n");
}
BENCHMARK(NestedTooDeep)->Unit(benchmark::kMillisecond)->UseRealTime();

void LongestAcceptedLineOfNumbers(benchmark::State& state) {
  RoundTrip(state, pingWith("7", quillmere::MCPServer::maxLineLength - 64));
}
BENCHMARK(LongestAcceptedLineOfNumbers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void OverTheLineLimit(benchmark::State& state) {
  RoundTrip(state, pingWith("7", quillmere::MCPServer::maxLineLength + 1024));
}
BENCHMARK(OverTheLineLimit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Blank lines cost nothing but their reading: the server once looked for its repository again
// (readlink, stat, getcwd) before every line. 100,000 of them, then a ping to wait for.
void HundredThousandBlankLines(benchmark::State& state) {
  RoundTrip(state, std::string(100000, '\n') + R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n");
}
BENCHMARK(HundredThousandBlankLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
