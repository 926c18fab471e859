// quillmere-screenshots OUTPUT [NAME...]: runs every registered scene (or the ones named), each in
// a temporary HOME, and writes one PNG per window it saves.
#include <QApplication>
#include <QFile>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <unistd.h>

#include "Labels/TextEngine.hpp"
#include "QtTextEngine.hpp"
#include "Shooter.hpp"
#include "System/Theme.hpp"

namespace quillmere::screenshots {

namespace fs = std::filesystem;

namespace {

// The map is created on the first call, so scenes registering during static initialisation find it
// ready whatever order the source files are initialised in. Being sorted, it also makes the scenes
// run in order of their names.
std::map<std::string, Scene>& scenes() {
  static std::map<std::string, Scene> all;
  return all;
}

void useHome(const fs::path& home) {
  const auto set = [](const char* name, const fs::path& path) {
    fs::create_directories(path);
    ::setenv(name, path.c_str(), 1);
  };
  set("HOME", home);
  set("XDG_CONFIG_HOME", home / ".config");
  set("XDG_DATA_HOME", home / ".local/share");
  set("XDG_CACHE_HOME", home / ".cache");
  set("XDG_RUNTIME_DIR", home / "runtime");
  // The XDG rules want the runtime folder open to its owner alone, so the permissions are
  // replaced, not added to.
  fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
}

}  // namespace

bool registerScene(const std::string& name, Scene scene) {
  // A name registered twice keeps only the later scene.
  scenes()[name] = std::move(scene);
  // The result exists to initialise the macro's static variable, which is what makes the call run
  // before main().
  return true;
}

void inBothAppearances(const std::function<void(const std::string& suffix)>& scene) {
  const QPalette saved = QApplication::palette();
  QApplication::setPalette(Theme::standardPalette(Appearance::light));
  scene("-light");
  QApplication::setPalette(Theme::standardPalette(Appearance::dark));
  scene("-dark");
  QApplication::setPalette(saved);
}

Shooter::Shooter(fs::path output, fs::path home) : output_(std::move(output)), home_(std::move(home)) {}

void Shooter::save(QWidget& widget, const std::string& name) {
  widget.show();
  widget.raise();
  // Ten rounds with 20 ms pauses give layouts, timers and repaints at least 200 ms to settle
  // before the grab.
  for (int i = 0; i < 10; ++i) {
    QApplication::processEvents();
    QThread::msleep(20);
  }
  const fs::path file = output_ / (name + ".png");
  if (!widget.grab().save(QString::fromStdString(file.string()), "PNG"))
    std::fprintf(stderr, "could not write %s\n", file.c_str());
  else
    std::printf("%s\n", file.c_str());
}

void Shooter::save(const QByteArray& png, const std::string& name) {
  const fs::path file = output_ / (name + ".png");
  QFile out(QString::fromStdString(file.string()));
  // A short write counts as a failure too, hence the comparison with the full size.
  if (!out.open(QIODevice::WriteOnly) || out.write(png) != png.size())
    std::fprintf(stderr, "could not write %s\n", file.c_str());
  else
    std::printf("%s\n", file.c_str());
}

}  // namespace quillmere::screenshots

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using namespace quillmere::screenshots;
  if (argc < 2) {
    std::fprintf(stderr, "usage: quillmere-screenshots OUTPUT [NAME...]\n");
    return 2;
  }
  const fs::path output = fs::absolute(argv[1]);
  fs::create_directories(output);
  // With OUTPUT alone argc is 2, both pointers are equal and the set is empty, which the loop
  // below takes as every scene.
  std::set<std::string> wanted(argv + 2, argv + argc);
  // The process ID keeps runs going on at the same time out of each other's folders.
  const fs::path homes = fs::temp_directory_path() / ("quillmere-screenshots-" + std::to_string(::getpid()));
  // Set before QApplication exists, so that what Qt looks up at startup already comes from a
  // temporary home.
  useHome(homes / "start");
  QApplication application(argc, argv);
  if (auto engine = quillmere::QtTextEngine::fromFontFile(QUILLMERE_SCREENSHOT_FONT))
    quillmere::TextEngine::install(engine);
  quillmere::installApplicationStyle();
  int index = 0;
  for (auto& [name, scene] : scenes()) {
    if (!wanted.empty() && !wanted.contains(name)) continue;
    const fs::path home = homes / std::to_string(index++);
    useHome(home);
    Shooter shooter(output, home);
    scene(shooter);
    // Handles events the scene left posted while its home is still the current one.
    QApplication::processEvents();
  }
  fs::remove_all(homes);
  return 0;
}
