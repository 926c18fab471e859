/*
 * Keeps a list of click marks, each a point and a start time, and derives their look from the
 * clock at every paint, so no animation state is stored. A new splash starts the timer; each tick
 * drops expired ones, asks the view to repaint and stops the timer once the list is empty. The
 * view's paint code calls the drawing methods, which restore the painter afterwards.
 */
#include "Canvas/ClickFeedback.hpp"

#include <QPainter>
#include <QPen>
#include <QWidget>
#include <algorithm>

#include "System/AnimationClock.hpp"
#include "System/ReduceMotion.hpp"
#include "System/Theme.hpp"

namespace quillmere {

namespace {

// Scales the accent's own alpha instead of replacing it: 0.6 on an accent of alpha 0.5 gives 0.3.
QColor accent(double alpha) {
  QColor colour = Theme::current().accent;
  colour.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0) * colour.alphaF()));
  return colour;
}

void strokeCircle(QPainter& painter, Point centre, double radius, const QColor& colour) {
  QPen pen(colour, 1.5);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QPointF(centre.x, centre.y), radius, radius);
}

}  // namespace

ClickFeedback::Look ClickFeedback::look(double elapsed) {
  const double t = std::clamp(elapsed / lifetime, 0.0, 1.0);
  // Halfway, at 0.175 s, rest is 0.5: the radius is already 3 + 15 × 0.875 = 16.125, while alpha
  // has only halved to 0.275.
  const double rest = 1 - t;
  return Look{3 + 15 * (1 - rest * rest * rest), 0.55 * rest};
}

ClickFeedback::ClickFeedback(QWidget* view) : ClickFeedback(view, AnimationClock::system()) {}

ClickFeedback::ClickFeedback(QWidget* view, const AnimationClock& clock) : view_(view), clock_(clock) {
  timer_.setInterval(redrawInterval);
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { tick(); });
}

void ClickFeedback::splash(Point at) {
  if (reduceMotion()) return;
  splashes_.push_back(Splash{at, clock_.now()});
  if (!timer_.isActive()) timer_.start();
}

void ClickFeedback::tick() {
  const double now = clock_.now();
  std::erase_if(splashes_, [now](const Splash& splash) { return now - splash.start > lifetime; });
  // Also requested when the last splash has just gone, or its ring would stay on screen.
  if (view_) view_->update();
  if (splashes_.empty()) timer_.stop();
}

void ClickFeedback::drawSplashes(QPainter& painter) const {
  if (splashes_.empty()) return;
  const double now = clock_.now();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  for (const Splash& splash : splashes_) {
    const Look shown = look(now - splash.start);
    strokeCircle(painter, splash.point, shown.radius, accent(shown.alpha));
  }
  painter.restore();
}

void ClickFeedback::drawZoomMarker(QPainter& painter, Point at) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  strokeCircle(painter, at, 6, accent(0.6));
  painter.setPen(Qt::NoPen);
  painter.setBrush(accent(0.8));
  painter.drawEllipse(QPointF(at.x, at.y), 1.5, 1.5);
  painter.restore();
}

}  // namespace quillmere
