// The entry of the application benchmarks: the offscreen platform with widgets at device pixel
// ratio 2, the label font the application tests use, so text costs what it costs there, and the
// allocator set as the application sets it.
#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "Platform/Process.hpp"
#include "QtTextEngine.hpp"
#include "TreeProject.hpp"

namespace {

double longestStretch = 0;

/// The longest stretch the thread went without returning to an event loop: it runs from the start
/// of an outermost event, or from the moment a loop woke, to the next time a loop takes over (it
/// wakes again or goes to sleep) or the outermost event ends. An event handled inside another's
/// handling without a loop between is part of its stretch; one handled by a loop run inside it (a
/// dialog's, or a large change's while its file write runs elsewhere) ends the stretch before it.
class StretchClock {
 public:
  void begin() { mark_ = std::chrono::steady_clock::now(); busy_ = true; }
  void end() {
    if (busy_) {
      longestStretch = std::max(
          longestStretch, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - mark_).count());
    }
    busy_ = false;
  }
  void loopTurns() {
    end();
    begin();
  }

 private:
  std::chrono::steady_clock::time_point mark_;
  bool busy_ = false;
};

StretchClock stretch;

class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_ > 0) return QApplication::notify(receiver, event);
    ++depth_;
    stretch.begin();
    const auto began = std::chrono::steady_clock::now();
    const bool handled = QApplication::notify(receiver, event);
    // QUILLMERE_BENCH_TRACE names every outermost event handled for over 100 ms (nested loops
    // included), to find what a long stretch was.
    if (tracing) {
      const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
      if (took > 100)
        std::fprintf(stderr, "stretch %.0f ms: event %d to %s %s (parent %s, interval %d)\n", took,
                     static_cast<int>(event->type()), receiver->metaObject()->className(),
                     qPrintable(receiver->objectName()),
                     receiver->parent() ? receiver->parent()->metaObject()->className() : "-",
                     qobject_cast<QTimer*>(receiver) ? qobject_cast<QTimer*>(receiver)->interval() : -1);
    }
    stretch.end();
    --depth_;
    return handled;
  }

 private:
  int depth_ = 0;
  const bool tracing = !qEnvironmentVariableIsEmpty("QUILLMERE_BENCH_TRACE");
};

}  // namespace

double quillmere::benchmarks::takeLongestStretch() { return std::exchange(longestStretch, 0.0); }

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  setenv("QT_SCALE_FACTOR", "2", 1);
  TimedApplication application(argc, argv);
  // The allocator as the application's entry sets it (prepareDesktopApplication).
  quillmere::keepLittleFreeMemory();
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [] { stretch.loopTurns(); });
  QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [] { stretch.end(); });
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
