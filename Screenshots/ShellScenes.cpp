// The shell's windows: the start window with unsaved canvases and recent files and the empty start
// window, and the canvas window on a sample project with four versions (the sidebar on its versions
// and on its files, the shortcut hints in the corner), each in a light and a dark palette.
#include <QApplication>
#include <QMainWindow>
#include <QPalette>
#include <fstream>
#include <functional>

#include "Application/AppDelegate.hpp"
#include "Application/ProjectController.hpp"
#include "Canvas/CanvasView.hpp"
#include "SceneNodes.hpp"
#include "Session/ProjectSession.hpp"
#include "Shooter.hpp"
#include "Start/StartWindowController.hpp"
#include "Store/UntitledCanvases.hpp"
#include "System/Dialogs.hpp"
#include "System/Theme.hpp"
#include "Window/CanvasWindowController.hpp"
#include "Window/SidebarViewController.hpp"

namespace quillmere::screenshots {
namespace {

namespace fs = std::filesystem;

// A named project with a few nodes, in a repository folder "notes".
fs::path sampleProject(const fs::path& home) {
  const fs::path file = home / "notes/ideas/plan.qmere";
  fs::create_directories(home / "notes/.git");
  fs::create_directories(file.parent_path());
  ProjectSession session = ProjectSession::create(file);
  double x = 0;
  for (const char* title : {"Pricing", "Usage tiers", "Free plan"}) addNode(session, {title, {x += 160, 0}});
  session.close();
  return file;
}

// Versions beside the first: a named copy, a blank one and an assistant's copy of the copy.
void addVersions(const fs::path& file) {
  ProjectSession session = ProjectSession::open(file);
  ProjectStore& store = session.store();
  const VersionID v1 = session.versionID();
  const VersionID v2 = store.fork(v1, "usage pricing", ChangeOrigin::user, std::nullopt, Date::now());
  store.blankVersion("", ChangeOrigin::user, std::nullopt, Date::now());
  store.fork(v2, "annual discount", ChangeOrigin::agent, std::string("Claude"), Date::now());
  session.close();
}

// The repository's files as the files tab lists them.
class SampleFiles : public FilesSource {
 public:
  explicit SampleFiles(const fs::path& home) : root_(home / "notes") {}
  FilesListing listing() const override {
    return {root_,
            {root_ / "roadmap.qmere", root_ / "ideas/plan.qmere", root_ / "ideas/pricing.qmere",
             root_ / "team/hiring.qmere"},
            root_ / "ideas/plan.qmere",
            {(root_ / "ideas/pricing.qmere").string()}};
  }
  bool open(const fs::path&, bool) override { return false; }
  void newFile() override {}

 private:
  fs::path root_;
};

// The answers a person would give: none of these scenes asks anything.
class SilentDialogs : public Dialogs {
 public:
  void alert(QWidget*, const Alert&, std::function<void(int)> done) override {
    if (done) done(-1);
  }
  void textPrompt(QWidget*, const TextPrompt&, std::function<void(std::optional<QString>)> done) override {
    if (done) done(std::nullopt);
  }
  void filePanel(QWidget*, const FilePanel&, std::function<void(std::optional<fs::path>)> done) override {
    if (done) done(std::nullopt);
  }
  void closeAll(const void*) override {}
};

// The application as main() sets it up, with every window carrying the menu bar.
struct Application {
  SilentDialogs dialogs;
  AppDelegate delegate{dialogs};
  ProjectController& projects = delegate.projects();

  Application() {
    QApplication::setApplicationName("Quillmere");
    delegate.willFinishLaunching();
  }
};

QUILLMERE_SCREENSHOT("start-window", [](Shooter& shooter) {
  Application application;
  ProjectController& projects = application.projects;
  // Recent files, oldest first so the sample plan ends up newest: a wide map in a plain folder, a
  // tall list deeper in the repository, a file that is not a project, and the sample plan.
  const fs::path roadmap = shooter.home() / "Documents/Quillmere/Roadmap.qmere";
  fs::create_directories(roadmap.parent_path());
  {
    ProjectSession session = ProjectSession::create(roadmap);
    for (int i = 0; i < 6; ++i) addNode(session, {"Milestone", {i * 170.0, (i % 2) * 90.0}});
    session.close();
  }
  const fs::path steps = shooter.home() / "notes/ideas/2024/Launch steps.qmere";
  fs::create_directories(steps.parent_path());
  {
    ProjectSession session = ProjectSession::create(steps);
    for (int i = 0; i < 5; ++i) addNode(session, {"Step", {0, i * 110.0}, NodeShape::circle});
    session.close();
  }
  const fs::path broken = shooter.home() / "notes/broken.qmere";
  std::ofstream(broken) << "not a project";
  for (const fs::path& file : {roadmap, steps, broken}) {
    projects.open(file, false);
    projects.closeCurrent();
  }
  projects.open(sampleProject(shooter.home()), false);
  projects.closeCurrent();
  projects.newCanvas();
  addNode(*projects.session(), {"Launch", {0, 0}, NodeShape::circle});
  projects.closeCurrent();
  projects.newCanvas();
  addNode(*projects.session(), {"A very long canvas title that has to be cut short", {0, 0}, NodeShape::diamond});
  addNode(*projects.session(), {"Why", {220, 40}});
  projects.closeCurrent();
  inBothAppearances([&](const std::string& suffix) {
    projects.showStartWindow();
    shooter.save(*projects.start().window(), "start-window" + suffix);
  });
});

QUILLMERE_SCREENSHOT("start-window-empty", [](Shooter& shooter) {
  Application application;
  ProjectController& projects = application.projects;
  inBothAppearances([&](const std::string& suffix) {
    projects.showStartWindow();
    shooter.save(*projects.start().window(), "start-window-empty" + suffix);
  });
});

QUILLMERE_SCREENSHOT("canvas-window", [](Shooter& shooter) {
  Application application;
  ProjectController& projects = application.projects;
  qputenv("QUILLMERE_REDUCE_MOTION", "1");  // panes take their place at once
  const fs::path file = sampleProject(shooter.home());
  addVersions(file);
  projects.open(file, false);
  CanvasWindowController& window = *projects.windowController();
  SampleFiles files(shooter.home());
  inBothAppearances([&](const std::string& suffix) {
    window.apply(PanelLayout{"versions", true, "style"});
    shooter.save(*window.window(), "canvas-window" + suffix);
    window.setFilesSource(&files);
    window.apply(PanelLayout{"files", false, "style"});
    window.canvas().selectAll();
    shooter.save(*window.window(), "canvas-window-files" + suffix);
    window.canvas().clearSelection();
    window.setFilesSource(&projects);
    window.apply(PanelLayout{std::nullopt, false, "style"});
    shooter.save(*window.window(), "canvas-window-collapsed" + suffix);
    // An assistant's write to another file of the repository, as the polling announces it.
    window.apply(PanelLayout{"files", true, "style"});
    window.setFilesBadge(true);
    window.canvas().showActivity(QStringLiteral("✦ claude-code updated ideas/plan.qmere · Open"), nullptr);
    shooter.save(*window.window(), "canvas-window-activity" + suffix);
  });
  qunsetenv("QUILLMERE_REDUCE_MOTION");
});

// The canvas alone, zoomed in far enough for the fine grid level to show between the coarse dots,
// with the frame-time display on.
QUILLMERE_SCREENSHOT("canvas-grid", [](Shooter& shooter) {
  fs::create_directories(shooter.home() / "grid");
  ProjectSession session = ProjectSession::create(shooter.home() / "grid/grid.qmere");
  CanvasView canvas;
  canvas.resize(720, 450);
  canvas.setSession(&session);
  canvas.setCamera(Camera(Point{0, 0}, 1.6));
  canvas.toggleFrameStats();
  inBothAppearances([&](const std::string& suffix) {
    for (int frame = 0; frame < 3; ++frame) canvas.grab();  // a few samples for the display
    shooter.save(canvas, "canvas-grid" + suffix);
  });
  canvas.setSession(nullptr);
  session.close();
});

}  // namespace
}  // namespace quillmere::screenshots
