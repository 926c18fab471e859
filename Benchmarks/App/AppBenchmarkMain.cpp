// The entry of the application benchmarks: the offscreen platform with widgets at device pixel
// ratio 2, and the label font the application tests use, so text costs what it costs there.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "QtTextEngine.hpp"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  setenv("QT_SCALE_FACTOR", "2", 1);
  QApplication application(argc, argv);
  if (auto engine = quillmere::QtTextEngine::fromFontFile(QUILLMERE_BENCH_FONT))
    quillmere::TextEngine::install(engine);
  else
    quillmere::TextEngine::install(std::make_shared<quillmere::QtTextEngine>());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
