// What a user sees first in the canvas window when texts run long, light and dark: an assistant's
// notice about a file with a long name, the notice about a file deleted or moved away beside both
// panes, a comparison in a narrow canvas, a long version name with
// the unseen dot in the title bar, and a long title being edited in place.
#include <QApplication>
#include <QMainWindow>
#include <QPalette>
#include <filesystem>
#include <functional>

#include "Application/ProjectController.hpp"
#include "Canvas/CanvasView.hpp"
#include "Canvas/LabelEditor.hpp"
#include "SceneNodes.hpp"
#include "Session/ProjectSession.hpp"
#include "Shooter.hpp"
#include "System/Theme.hpp"
#include "Versions/VersionsController.hpp"
#include "Window/CanvasWindowController.hpp"
#include "Window/SidebarViewController.hpp"

namespace quillmere::screenshots {
namespace {

namespace fs = std::filesystem;

// The window on a fresh plan of three nodes whose first version has `name`, with a copy v2; `show`
// sets the scene up once the window is shown.
void windowScene(Shooter& shooter, const std::string& name, QSize size, const std::string& versionName,
                 const std::function<void(CanvasWindowController&, VersionsController&, ProjectSession&)>& show) {
  inBothAppearances([&](const std::string& suffix) {
    const fs::path file = shooter.home() / ("notes/" + name + suffix + ".qmere");
    fs::create_directories(file.parent_path());
    ProjectSession session = ProjectSession::create(file);
    addNode(session, {"Launch plan for the spring release", {190, 0}});
    addNode(session, {"Pricing", {380, 60}});
    addNode(session, {"Free plan", {570, 60}});
    session.store().setName(versionName, session.versionID());
    VersionsController versions;
    CanvasWindowController window(versions);
    window.window()->resize(size);
    window.window()->show();
    window.canvas().setSession(&session);
    versions.attach(session, window);
    show(window, versions, session);
    shooter.save(*window.window(), name + suffix);
    versions.detach();
    window.canvas().setSession(nullptr);
    session.close();
  });
}

QUILLMERE_SCREENSHOT("canvas-long-notice", [](Shooter& shooter) {
  windowScene(shooter, "canvas-long-notice", QSize(1200, 800), "", [](CanvasWindowController& window, auto&, auto&) {
    window.canvas().setUnseenSuggestions({3, 1});
    window.canvas().showActivity(
        "✦ claude-code updated ideas/launch-plan-for-the-spring-release-with-the-whole-team.qmere", [] {});
  });
});

// At the window's first size, with the side bar and the inspector open.
void goneFileScene(Shooter& shooter, const std::string& name, const std::optional<fs::path>& movedTo) {
  windowScene(shooter, name, QSize(1200, 800), "", [&](CanvasWindowController& window, auto&, auto&) {
    if (window.isInspectorCollapsed()) {
      window.toggleSuggestions();
      // Fitted beside the inspector, as a window opened with it shows the canvas.
      QApplication::processEvents();
      qputenv("QUILLMERE_REDUCE_MOTION", "1");
      window.canvas().zoomToFit();
      qunsetenv("QUILLMERE_REDUCE_MOTION");
    }
    window.canvas().showFileNotice(fileGoneNoticeForms("launch-plan.qmere", movedTo),
                                   fileGoneNotice("launch-plan.qmere", movedTo), [] {});
  });
}

QUILLMERE_SCREENSHOT("canvas-deleted-file", [](Shooter& shooter) {
  goneFileScene(shooter, "canvas-deleted-file", std::nullopt);
});

QUILLMERE_SCREENSHOT("canvas-moved-file", [](Shooter& shooter) {
  goneFileScene(shooter, "canvas-moved-file", fs::path("/home/someone/notes/ideas-renamed/launch-plan.qmere"));
});

QUILLMERE_SCREENSHOT("canvas-narrow-compare", [](Shooter& shooter) {
  windowScene(shooter, "canvas-narrow-compare", QSize(1000, 640), "",
              [](CanvasWindowController&, VersionsController& versions, ProjectSession& session) {
                const VersionID copy = session.store().fork(session.versionID(), "usage pricing", ChangeOrigin::user,
                                                            std::nullopt, Date::now());
                versions.reload();
                versions.compare(copy);
              });
});

QUILLMERE_SCREENSHOT("canvas-long-version-name", [](Shooter& shooter) {
  windowScene(shooter, "canvas-long-version-name", QSize(1200, 800),
              "a direction with a name far longer than the title bar has room for",
              [](CanvasWindowController& window, VersionsController& versions, ProjectSession& session) {
                // A version an assistant made while the files tab showed: the title bar carries the dot.
                window.sidebar().select(SidebarTab::files);
                session.store().fork(session.versionID(), "", ChangeOrigin::agent, std::string("Scout"), Date::now());
                versions.reload();
              });
});

QUILLMERE_SCREENSHOT("canvas-editing-long-title", [](Shooter& shooter) {
  windowScene(shooter, "canvas-editing-long-title", QSize(1200, 800), "",
              [](CanvasWindowController& window, auto&, ProjectSession& session) {
                CanvasView& canvas = window.canvas();
                canvas.setCamera(Camera(Point{300, 30}, 1.6));
                const Node* first = session.graph().node(NodeHandle(1));
                if (!first) return;
                canvas.editTitle(first->id);
                if (LabelEditor* editor = canvas.labelEditor()) editor->moveCursor(QTextCursor::End);
              });
});

}  // namespace
}  // namespace quillmere::screenshots
