// Label layout on the Qt text engine: building layouts of distinct titles (the target is under
// 0.5 ms each) and cached lookups (under 1 µs).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <random>
#include <string>
#include <vector>

#include "Labels/EdgeLabelLayout.hpp"
#include "Labels/LabelLayout.hpp"
#include "QtTextEngine.hpp"

namespace quillmere {
namespace {

// Built once, on the first call, and shared by the benchmarks here. That call must come after main
// has made the QGuiApplication, since Qt's font classes need one. A null result from the font file
// falls back to a default-constructed engine.
std::shared_ptr<const TextEngine> engine() {
  static std::shared_ptr<const TextEngine> loaded = [] {
    std::shared_ptr<const TextEngine> fromFile = QtTextEngine::fromFontFile(QUILLMERE_BENCH_FONT);
    return fromFile ? fromFile : std::make_shared<QtTextEngine>();
  }();
  return loaded;
}

// 10,000 distinct titles of one to eight words, some long enough to shrink or be cut.
const std::vector<std::string>& titles() {
  static const std::vector<std::string> made = [] {
    const char* words[] = {"Auth",    "service",  "gateway", "user",    "session", "token", "cache",  "queue",
                           "billing", "invoice",  "report",  "search",  "index",   "store", "payment", "ledger",
                           "mobile",  "frontend", "backend", "metrics", "alerts",  "retry", "webhook", "schema"};
    // The fixed seed gives the same titles in every run, so figures from different runs can be
    // compared.
    std::mt19937 random(7);
    std::vector<std::string> result;
    for (int i = 0; i < 10000; ++i) {
      std::string title;
      int count = 1 + int(random() % 8);
      for (int w = 0; w < count; ++w) title += std::string(words[random() % std::size(words)]) + " ";
      // The index keeps titles distinct even when the same words are drawn twice, as in "user
      // token 12" and "user token 857".
      result.push_back(title + std::to_string(i));
    }
    return result;
  }();
  return made;
}

void LayoutDistinctTitles(benchmark::State& state) {
  const auto& all = titles();
  const TextEngine& qt = *engine();
  std::size_t i = 0;
  for (auto _ : state) {
    LabelLayout layout(all[i++ % all.size()], NodeShape::roundedRect, LabelRole::title, qt);
    benchmark::DoNotOptimize(layout.fontSize());
  }
  state.SetItemsProcessed(state.iterations());
}
// One iteration per title, so no title comes round twice within a run.
BENCHMARK(LayoutDistinctTitles)->Iterations(10000)->Unit(benchmark::kMicrosecond);

void CachedTitleLookups(benchmark::State& state) {
  const auto& all = titles();
  LabelLayoutCache cache(4096, engine());
  // Asks for these thousand keys before timing starts, so the timed loop only repeats them; at i =
  // 1000 it wraps to title 0.
  for (std::size_t i = 0; i < 1000; ++i) cache.layout(all[i], NodeShape::circle, LabelRole::title);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.layout(all[i++ % 1000], NodeShape::circle, LabelRole::title));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CachedTitleLookups);

void LayoutDistinctConnectionLabels(benchmark::State& state) {
  const auto& all = titles();
  const TextEngine& qt = *engine();
  std::size_t i = 0;
  for (auto _ : state) {
    EdgeLabelLayout layout(all[i++ % all.size()], qt);
    benchmark::DoNotOptimize(layout.size);
  }
  state.SetItemsProcessed(state.iterations());
}
// The library picks the iteration count here, so past 10,000 the titles repeat.
BENCHMARK(LayoutDistinctConnectionLabels)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillmere

int main(int argc, char** argv) {
  // Must precede the QGuiApplication, which picks its platform when constructed; offscreen needs
  // no display, and a value already set wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  // Qt has already taken its own options out of argv, so only the remaining ones are parsed here.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
