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

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Application/ProjectController.hpp"
#include "Platform/PreferencesFile.hpp"
#include "Session/ProjectSession.hpp"
#include "System/Dialogs.hpp"

using namespace quillmere;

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

/// A private HOME and XDG folders for the run, removed afterwards.
class PrivateHome {
 public:
  PrivateHome() : root_(std::filesystem::temp_directory_path() / ("quillmere-bench-home-" + std::to_string(::getpid()))) {
    for (const char* folder : {"config", "data", "documents"}) std::filesystem::create_directories(root_ / folder);
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_DOCUMENTS_DIR", (root_ / "documents").c_str(), 1);
  }
  ~PrivateHome() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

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
