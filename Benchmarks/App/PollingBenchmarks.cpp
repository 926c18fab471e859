// The application at rest with a project open: what its quarter-second polling costs in CPU time
// when the shared preferences file holds 10 MB (another program's large entries) against a small
// one. The real controller runs its real timer; each iteration is one quarter second of the event
// loop, timed by the process's CPU clock, so the figure is the CPU time of one idle tick.
#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QTimer>
#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <filesystem>
#include <string>

#include "../BenchmarkFixtures.hpp"
#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Application/ProjectController.hpp"
#include "Platform/PreferencesFile.hpp"
#include "Session/ProjectSession.hpp"
#include "System/Dialogs.hpp"

using namespace quillmere;
using quillmere::benchmarks::PrivateHome;

namespace {

double processSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void runEvents(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

void IdleTick(benchmark::State& state) {
  PrivateHome home;
  const auto preferences = ProjectDirectory::defaults();
  if (!preferences) return state.SkipWithError("no preferences domain");
  const std::int64_t megabytes = state.range(0);
  preferences->update([&](PreferencesFile::Entries& entries) {
    const std::string filler(1000, 'q');
    for (std::int64_t i = 0; i < megabytes * 1000; ++i) entries["filler." + std::to_string(i)] = filler;
  });
  const std::filesystem::path file = home.root() / "plan.qmere";
  ProjectSession::create(file).close();

  QtDialogs dialogs;
  ProjectController controller(dialogs);
  if (!controller.open(file, false)) return state.SkipWithError("the project did not open");
  // Opening wrote the preferences: a file written within the last seconds is read afresh each
  // time, so the measurement starts once it has settled.
  runEvents(3500);
  double cpu = 0;
  for (auto _ : state) {
    const double start = processSeconds();
    runEvents(250);
    const double spent = processSeconds() - start;
    cpu += spent;
    state.SetIterationTime(spent);
  }
  // Of one core, while nothing happens.
  state.counters["cpu_percent"] = 100 * cpu / (0.25 * double(state.iterations()));
  controller.closeCurrent();
}
BENCHMARK(IdleTick)->Arg(0)->Arg(10)->Iterations(20)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
