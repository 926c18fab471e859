// Icon catalogue costs paid per call: a search over the whole catalogue (the icon grid searches on
// every keystroke), the refusal text with its suggestions, outline decoding (every node drawn with
// an icon decodes one) and token extraction at label commit.
#include <benchmark/benchmark.h>

#include "Icons/IconCatalog.hpp"
#include "Icons/IconSearch.hpp"
#include "Icons/IconToken.hpp"

namespace {

using namespace quillmere;

void searchWholeCatalogue(benchmark::State& state) {
  const auto& icons = IconCatalog::all();
  for (auto _ : state) {
    benchmark::DoNotOptimize(IconSearch::search("cloud storage server", icons, IconSearch::defaultLimit));
  }
}
BENCHMARK(searchWholeCatalogue);

void unknownSlugMessage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(IconSearch::unknownSlugMessage("data-base", true));
}
BENCHMARK(unknownSlugMessage);

void decodeOutline(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(IconCatalog::path("fingerprint"));
}
BENCHMARK(decodeOutline);

void extractToken(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(IconToken::extract("Deploy at 10:30 :cloud-upload: tonight"));
}
BENCHMARK(extractToken);

}  // namespace
