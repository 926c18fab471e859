// The canvas's shape toolbar with a place tool armed and with comment mode on, and the context
// menu of a node with its Colour submenu open, each in a light and a dark palette.
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QMenu>
#include <QElapsedTimer>

#include "Canvas/CanvasView.hpp"
#include "Canvas/ShapeToolbar.hpp"
#include "Session/ProjectSession.hpp"
#include "Shooter.hpp"
#include "System/Theme.hpp"

namespace quillmere::screenshots {

namespace {

// The handle can only be had from the allocator passed to the callback, so the node is made in
// there and kept in an optional outside it. Reading the optional afterwards relies on perform()
// having run the callback before it returns.
Node sampleNode(ProjectSession& session, const std::string& label, Point at, NodeShape shape,
                std::optional<PaletteColour> colour) {
  std::optional<Node> made;
  session.perform([&](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
    made = Node::make(NodeID::random(), allocate(), shape, NodeGeometry{at, 1}, label, "", std::nullopt,
                      std::nullopt, colour, std::nullopt, std::nullopt, true, Date{100}, ChangeOrigin::user,
                      std::nullopt);
    return Transaction{"Add Node", ChangeOrigin::user, {GraphOperation::insertNode(*made)}};
  });
  return *made;
}

// Lets a popup be laid out and painted.
void settle() {
  // Runs for at least 50 ms rather than for one pass, because showing a popup can queue further
  // layout and paint events.
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 50) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Encodes in memory: the buffer writes into data, which is declared first so that it outlives the
// buffer.
QByteArray png(const QPixmap& pixmap) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  pixmap.save(&buffer, "PNG");
  return data;
}

void menus(Shooter& shooter, Appearance appearance) {
  const std::string mode = appearance == Appearance::dark ? "-dark" : "-light";
  const QPalette saved = QApplication::palette();
  QApplication::setPalette(Theme::standardPalette(appearance));
  {
    ProjectSession session = ProjectSession::create(shooter.home() / ("menus" + mode + ".qmere"));
    // With the camera at (0, 0) and scale 1, the world origin falls at (280, 160), the middle of
    // the 560 × 320 view. This node is therefore at (280 − 120, 160 − 30) = (160, 130), the point
    // the menu is built for below. Moving the node, the camera or the view size means changing
    // that point too.
    sampleNode(session, "Pricing", {-120, -30}, NodeShape::roundedRect, PaletteColour::teal);
    sampleNode(session, "Launch?", {120, -30}, NodeShape::diamond, std::nullopt);
    CanvasView view;
    view.resize(560, 320);
    view.setSession(&session);
    view.setCamera(Camera(Point{0, 0}, 1));
    view.onComment = [](std::optional<NodeID>) {};
    view.refreshUI();

    view.toggleTool(NodeShape::circle);
    shooter.save(view, "toolbar-armed" + mode);
    // Toggling the same shape again disarms the tool, so the next picture shows comment mode
    // alone.
    view.toggleTool(NodeShape::circle);
    view.setCommenting(true);
    shooter.save(view, "toolbar-commenting" + mode);
    view.setCommenting(false);

    // The node's menu, and its Colour submenu beside it.
    std::unique_ptr<QMenu> menu = view.buildMenu({160, 130});
    // popup() returns at once, while exec() would wait here until the menu was closed and the
    // picture could not be taken.
    menu->popup(view.mapToGlobal(QPoint(160, 130)));
    settle();
    shooter.save(png(menu->grab()), "context-menu-node" + mode);
    for (QAction* action : menu->actions()) {
      // The submenu is found by its visible text, so renaming it in the menu without changing this
      // string would leave out the picture silently.
      if (action->text() != "Colour" || !action->menu()) continue;
      action->menu()->popup(view.mapToGlobal(QPoint(300, 130)));
      settle();
      shooter.save(png(action->menu()->grab()), "context-menu-colour" + mode);
      action->menu()->hide();
    }
    // The menu is closed before the canvas it was built from lets go of its session.
    menu->hide();
    view.setSession(nullptr);
  }
  QApplication::setPalette(saved);
}

}  // namespace

QUILLMERE_SCREENSHOT("menus-light", [](Shooter& shooter) { menus(shooter, Appearance::light); });
QUILLMERE_SCREENSHOT("menus-dark", [](Shooter& shooter) { menus(shooter, Appearance::dark); });

}  // namespace quillmere::screenshots
