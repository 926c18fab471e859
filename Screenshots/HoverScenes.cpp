// The canvas's hover texts and passive pills: the pill showing a clipped title whole under the
// resting pointer, the status line naming two connected assistants with the hints above it, and the
// pill counting unseen suggestions, then the pill naming the assistant that added a node, in a light
// and a dark palette.
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPalette>
#include <QThread>
#include <functional>

#include "Canvas/CanvasView.hpp"
#include "Canvas/HoverPill.hpp"
#include "NodeMetrics.hpp"
#include "SceneNodes.hpp"
#include "Session/ProjectSession.hpp"
#include "Shooter.hpp"
#include "System/Theme.hpp"

namespace quillmere::screenshots {
namespace {

namespace fs = std::filesystem;

// Rests the pointer at a view point until the hover pill shows (the real half-second delay).
void restAt(CanvasView& view, QPoint at) {
  QMouseEvent move(QEvent::MouseMove, QPointF(at), view.mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(&view, &move);
  QElapsedTimer waited;
  waited.start();
  while (view.hoverPill()->isHidden() && waited.elapsed() < 3000) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(10);
  }
}

void hover(Shooter& shooter, const std::string& suffix) {
  const fs::path file = shooter.home() / ("hover" + suffix + ".qmere");
  fs::remove(file);
  ProjectSession session = ProjectSession::create(file);
  addNode(session, {"Quarterly pricing review with the finance team, the usage tiers and what the free plan keeps "
                    "after the change next spring",
                    {-90, 0}});
  addNode(session, {.title = "Risks", .centre = {150, -40}, .origin = ChangeOrigin::agent, .agentName = "claude-code"});
  addNode(session, {.title = "Launch plan", .centre = {150, 90}, .origin = ChangeOrigin::agent});

  CanvasView view;
  view.resize(720, 460);
  view.setSession(&session);
  view.setCamera(Camera(Point{0, 0}, 1.2));
  view.setConnectedAgents({"Claude", "Claude Code"});
  view.setUnseenSuggestions({2, 1});
  view.show();
  QApplication::processEvents();
  // The pointer rests on the clipped title, left of the centre.
  const Point title = view.camera().worldToView(Rect(0, 0, 720, 460)).apply(Point{-100, -20});
  restAt(view, QPoint(int(title.x), int(title.y)));
  shooter.save(view, "canvas-hover" + suffix);

  // Then on the badge of the assistant's node.
  for (const auto& [id, node] : session.graph().nodes()) {
    if (node.label != "Risks") continue;
    const Rect badge = *agentBadgeRect(node);
    const Point at = view.camera().worldToView(Rect(0, 0, 720, 460)).apply(Point{badge.midX(), badge.midY()});
    restAt(view, QPoint(int(at.x), int(at.y)));
  }
  shooter.save(view, "canvas-hover-badge" + suffix);
  view.setSession(nullptr);
  session.close();
}

}  // namespace

QUILLMERE_SCREENSHOT("canvas-hover", [](Shooter& shooter) {
  inBothAppearances([&](const std::string& suffix) { hover(shooter, suffix); });
});

}  // namespace quillmere::screenshots
