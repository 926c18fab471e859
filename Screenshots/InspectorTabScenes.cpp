// The inspector's style, icons and properties tabs in the canvas window, light and dark: the style
// tab with two coloured nodes selected and with nothing selected, the icons tab on a node with an
// icon, and the properties tab of one node.
#include <QApplication>
#include <QMainWindow>
#include <QPalette>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Canvas/CanvasView.hpp"
#include "Inspector/SuggestionsViewController.hpp"
#include "SceneNodes.hpp"
#include "Session/ProjectSession.hpp"
#include "Shooter.hpp"
#include "System/Theme.hpp"
#include "Versions/VersionsController.hpp"
#include "Window/CanvasWindowController.hpp"

namespace quillmere::screenshots {
namespace {

namespace fs = std::filesystem;

// Each pass takes four pictures while the selection goes from nothing to two nodes to one. The
// steps build on each other: the properties picture uses the selection made for the icons picture.
void inspectorTabScenes(Shooter& shooter) {
  qputenv("QUILLMERE_REDUCE_MOTION", "1");
  fs::create_directories(shooter.home() / "plans");
  ProjectSession session = ProjectSession::create(shooter.home() / "plans/tabs.qmere");
  // The returned nodes are kept because their IDs are needed for selecting. This one and Risks
  // share the teal colour, but only this one has an icon.
  const Node plan = addNode(session, {"Launch plan", {0, 0}, NodeShape::roundedRect,
                                      "Ship the first version to the waitlist in March", PaletteColour::teal, "star"});
  const Node risk =
      addNode(session, {"Risks", {-220, 160}, NodeShape::diamond, "Supplier delays", PaletteColour::teal});
  addNode(session, {"Press kit", {220, 160}, NodeShape::circle});

  VersionsController versions;
  CanvasWindowController window(versions);
  window.window()->resize(1100, 720);
  window.canvas().setSession(&session);
  versions.attach(session, window);

  const QPalette saved = QApplication::palette();
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    const std::string suffix = appearance == Appearance::light ? "-light" : "-dark";
    QApplication::setPalette(Theme::standardPalette(appearance));
    // Lets events left waiting by the palette change run before the panel is laid out and
    // pictured.
    QApplication::processEvents();
    window.apply(PanelLayout{std::nullopt, true, "style"});
    window.canvas().setCamera(Camera(Point{0, 80}, 1));
    SuggestionsViewController& inspector = window.suggestions();

    // The dark pass begins with the plan node still selected from the end of the light pass, so
    // without this its first picture would not show the empty selection.
    window.canvas().clearSelection();
    window.canvas().refreshUI();
    // The tab is set on the class, not on this inspector, so reload() follows to make the open
    // panel show it.
    SuggestionsViewController::setTab(LibraryTab::style);
    inspector.reload();
    shooter.save(*window.window(), "inspector-style-file" + suffix);

    // The selection changes in the canvas's interaction state; refreshUI() and then reload() carry
    // it on to the window and the inspector before the picture is taken.
    window.canvas().interaction().select({plan.id, risk.id});
    window.canvas().refreshUI();
    inspector.reload();
    shooter.save(*window.window(), "inspector-style-selection" + suffix);

    // Narrowed to the plan node, the one with the star icon, which also serves the properties
    // picture below.
    window.canvas().interaction().select({plan.id});
    window.canvas().refreshUI();
    // Opens the icons through the inspector itself, so this step needs neither setTab() nor
    // reload().
    inspector.beginIcons();
    shooter.save(*window.window(), "inspector-icons" + suffix);

    SuggestionsViewController::setTab(LibraryTab::properties);
    inspector.reload();
    shooter.save(*window.window(), "inspector-properties" + suffix);
  }
  QApplication::setPalette(saved);
  // Detaching comes before closing, while the session and window that the controller was attached
  // to are still there.
  versions.detach();
  session.close();
  qunsetenv("QUILLMERE_REDUCE_MOTION");
}

}  // namespace

QUILLMERE_SCREENSHOT("inspector-tabs", inspectorTabScenes);

}  // namespace quillmere::screenshots
