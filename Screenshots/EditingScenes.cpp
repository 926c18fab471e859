// The canvas with a title being edited in place, light and dark: the editor over a rounded
// rectangle holding a two-line title, beside a circle and a connection with a text, and the
// shortcut hints showing the editing keys.
#include <QApplication>

#include "Canvas/CanvasView.hpp"
#include "Canvas/LabelEditor.hpp"
#include "SceneNodes.hpp"
#include "Session/ProjectSession.hpp"
#include "Shooter.hpp"
#include "System/Theme.hpp"

namespace quillmere::screenshots {
namespace {

QUILLMERE_SCREENSHOT("canvas-editing-title", [](Shooter& shooter) {
  std::filesystem::create_directories(shooter.home() / "editing");
  ProjectSession session = ProjectSession::create(shooter.home() / "editing/plan.qmere");
  const Node plan = addNode(session, {"Pricing", {-110, 0}, NodeShape::roundedRect, "tiers and trials"});
  const Node users = addNode(session, {"Users", {130, 0}, NodeShape::circle, "who pays"});
  session.perform(Transaction{"Connect", ChangeOrigin::user,
                              {GraphOperation::insertEdge(Edge{EdgeID::random(), users.id, plan.id,
                                                               EdgeKind::childOf, "depends on",
                                                               ChangeOrigin::user, std::nullopt})}});
  const QPalette saved = QApplication::palette();
  for (const auto& [appearance, suffix] : {std::pair{Appearance::light, "-light"}, std::pair{Appearance::dark, "-dark"}}) {
    QApplication::setPalette(Theme::standardPalette(appearance));
    CanvasView canvas;
    canvas.resize(720, 450);
    canvas.setSession(&session);
    canvas.setCamera(Camera(Point{0, 0}, 1.5));
    canvas.editTitle(plan.id);
    if (LabelEditor* editor = canvas.labelEditor()) {
      editor->setPlainText(QStringLiteral("Pricing for teams\nand schools"));
      editor->moveCursor(QTextCursor::End);
    }
    shooter.save(canvas, std::string("canvas-editing-title") + suffix);
    canvas.setSession(nullptr);
  }
  QApplication::setPalette(saved);
  session.close();
});

}  // namespace
}  // namespace quillmere::screenshots
