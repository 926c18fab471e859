// The shell's windows: the start window with a canvas and a recent file, and the canvas window on
// a sample project, each in a light and a dark palette.
#include <QApplication>
#include <QMainWindow>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <functional>

#include "AppDelegate.hpp"
#include "CanvasWindowController.hpp"
#include "Operations/Transaction.hpp"
#include "ProjectController.hpp"
#include "Session/ProjectSession.hpp"
#include "Shooter.hpp"
#include "Start/StartWindowController.hpp"
#include "Store/UntitledCanvases.hpp"
#include "System/Dialogs.hpp"

namespace quillmere::screenshots {
namespace {

namespace fs = std::filesystem;

QPalette darkPalette() {
  QPalette palette;
  const QColor window(40, 40, 42), base(30, 30, 32), text(235, 235, 240), dim(150, 150, 155);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, window);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, QColor(58, 58, 62));
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::PlaceholderText, dim);
  palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  return palette;
}

// Runs the scene once with the style's own palette and once with the dark one.
void inBothAppearances(const std::function<void(const std::string& suffix)>& scene) {
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  const QPalette light = QApplication::style()->standardPalette();
  QApplication::setPalette(light);
  scene("-light");
  QApplication::setPalette(darkPalette());
  scene("-dark");
  QApplication::setPalette(light);
}

void addNode(ProjectSession& session, const char* title, NodeShape shape, Point centre) {
  session.perform([&](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
    Node node = Node::make(NodeID::random(), allocate(), shape, NodeGeometry{centre, 1}, title, "", std::nullopt,
                           std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, Date::now(),
                           ChangeOrigin::user, std::nullopt);
    return Transaction{"Add Node", ChangeOrigin::user, {GraphOperation::insertNode(node)}};
  });
}

// A named project with a few nodes, in a repository folder "notes".
fs::path sampleProject(const fs::path& home) {
  const fs::path file = home / "notes/ideas/plan.qmere";
  fs::create_directories(home / "notes/.git");
  fs::create_directories(file.parent_path());
  ProjectSession session = ProjectSession::create(file);
  double x = 0;
  for (const char* title : {"Pricing", "Usage tiers", "Free plan"}) addNode(session, title, NodeShape::roundedRect, {x += 160, 0});
  session.close();
  return file;
}

// The answers a person would give: none of these scenes asks anything.
class SilentDialogs : public Dialogs {
 public:
  void alert(QWidget*, const Alert&, std::function<void(int)> done) override {
    if (done) done(-1);
  }
  void filePanel(QWidget*, const FilePanel&, std::function<void(std::optional<fs::path>)> done) override {
    if (done) done(std::nullopt);
  }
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
  projects.open(sampleProject(shooter.home()), false);
  projects.closeCurrent();
  projects.newCanvas();
  addNode(*projects.session(), "Launch", NodeShape::circle, {0, 0});
  projects.closeCurrent();
  inBothAppearances([&](const std::string& suffix) {
    projects.showStartWindow();
    shooter.save(*projects.start().window(), "start-window" + suffix);
  });
});

QUILLMERE_SCREENSHOT("canvas-window", [](Shooter& shooter) {
  Application application;
  ProjectController& projects = application.projects;
  projects.open(sampleProject(shooter.home()), false);
  inBothAppearances([&](const std::string& suffix) {
    shooter.save(*projects.windowController()->window(), "canvas-window" + suffix);
  });
});

}  // namespace
}  // namespace quillmere::screenshots
