// The entry of the application benchmarks: the offscreen platform with widgets at device pixel
// ratio 2, and the label font the application tests use, so text costs what it costs there.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <utility>

#include "QtTextEngine.hpp"
#include "TreeProject.hpp"

namespace {

double longestStretch = 0;

/// Times each outermost event: an event handled inside another's handling is part of its stretch.
class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_ > 0) return QApplication::notify(receiver, event);
    ++depth_;
    const auto start = std::chrono::steady_clock::now();
    const bool handled = QApplication::notify(receiver, event);
    --depth_;
    longestStretch = std::max(longestStretch,
                              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    return handled;
  }

 private:
  int depth_ = 0;
};

}  // namespace

double quillmere::benchmarks::takeLongestStretch() { return std::exchange(longestStretch, 0.0); }

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  setenv("QT_SCALE_FACTOR", "2", 1);
  TimedApplication application(argc, argv);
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
