// Transient marks a canvas draws over its content: the accent ring that splashes out from a click
// (radius 3 growing to 18 over 0.35 s while it fades from alpha 0.55) and the marker at the anchor
// of a zoom drag. While any splash lives a 1/60-s timer redraws the view; with reduce motion on no
// splash is shown.
#pragma once

#include <QPointer>
#include <QTimer>
#include <vector>

#include "Platform/Geometry.hpp"

class QPainter;
class QWidget;

namespace quillmere {

class AnimationClock;

class ClickFeedback {
 public:
  /// How long a splash lives, in seconds.
  static constexpr double lifetime = 0.35;
  /// The redraw interval while splashes live, in milliseconds (1/60 s).
  static constexpr int redrawInterval = 16;

  struct Splash {
    Point point;   ///< in view points
    double start;  ///< the clock's time of the click
    friend bool operator==(const Splash&, const Splash&) = default;
  };

  /// How a splash looks `elapsed` seconds after its click: the ring's radius and its alpha.
  struct Look {
    double radius;
    double alpha;
  };
  /// Radius 3 + 15 × (1 − (1 − t)³) and alpha 0.55 × (1 − t) with t = elapsed / 0.35 within 0...1
  /// (a start in the future counts as 0).
  static Look look(double elapsed);

  /// No splashes and no timer; redraws `view` (not owned; may go first). `clock` must outlive this.
  explicit ClickFeedback(QWidget* view);
  ClickFeedback(QWidget* view, const AnimationClock& clock);
  ClickFeedback(const ClickFeedback&) = delete;
  ClickFeedback& operator=(const ClickFeedback&) = delete;

  /// A splash at the view point, unless reduce motion is on; starts the redraw timer.
  void splash(Point at);
  /// The live splashes, oldest first.
  const std::vector<Splash>& splashes() const { return splashes_; }
  /// Whether the redraw timer runs.
  bool isAnimating() const { return timer_.isActive(); }
  /// One timer tick: drops the splashes older than the lifetime, redraws, and stops the timer when
  /// none is left. The timer calls it; tests may too.
  void tick();

  /// Strokes each splash's ring, 1.5 points wide, in the accent colour.
  void drawSplashes(QPainter& painter) const;
  /// The zoom-drag anchor: a ring of diameter 12 (1.5 wide, alpha 0.6) around a dot of diameter 3
  /// (alpha 0.8), in the accent colour.
  static void drawZoomMarker(QPainter& painter, Point at);

 private:
  QPointer<QWidget> view_;
  const AnimationClock& clock_;
  std::vector<Splash> splashes_;
  QTimer timer_;
};

}  // namespace quillmere
