// Routing of wheel, trackpad-scroll, pinch and two-finger double-tap events onto a canvas-like
// view: the view adopts CanvasNavigating, and the router turns each event into a pan, an immediate
// or gliding zoom, or a resize of the selected nodes. Ctrl with the wheel zooms by exp(0.01 × dy);
// a trackpad gesture that begins over a selected node resizes it for the whole gesture, one that
// begins elsewhere pans; a mouse wheel over a selected node resizes, committed once 0.3 s after its
// last step. Devices that report no scroll phases (X11 touchpads among them) act as a wheel.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "Interaction/ScrollGesture.hpp"
#include "Platform/Geometry.hpp"

class QNativeGestureEvent;
class QWheelEvent;

namespace quillmere {

class ScheduledTask;
class TaskScheduler;

/// What the router drives: pans, zooms and resizes of a canvas-like view, in view points.
class CanvasNavigating {
 public:
  virtual ~CanvasNavigating() = default;
  /// Moves the view by a delta in view points: the camera centre moves by −delta / zoom.
  virtual void pan(Size delta) = 0;
  /// Zooms at once by the factor, keeping the world point under `about` fixed.
  virtual void zoom(double by, Point about) = 0;
  /// The same as a glide.
  virtual void glideZoom(double by, Point about) = 0;
  /// Whether the topmost node under the view point is selected.
  virtual bool isSelectedNode(Point at) = 0;
  /// Starts resizing the selection when the point is over a selected node; false if nothing began.
  virtual bool beginResize(Point at) = 0;
  /// Multiplies the running resize's factor.
  virtual void resize(double by) = 0;
  /// Finishes the resize and commits it.
  virtual void endResize() = 0;
};

/// One scroll event as the router sees it.
struct ScrollInput {
  /// The event's deltas in view points: precise ones as delivered, a line-based wheel's lines × 12.
  Size delta;
  /// Where the pointer is, in view points.
  Point location;
  ScrollPhase phase = ScrollPhase::none;
  ScrollPhase momentumPhase = ScrollPhase::none;
  /// Ctrl held (⌘ on macOS): the wheel zooms.
  bool command = false;
  /// The device reports its direction inverted ("natural" scrolling).
  bool isDirectionInverted = false;
  friend bool operator==(const ScrollInput&, const ScrollInput&) = default;
};

/// The points one wheel line scrolls.
inline constexpr double wheelLinePoints = 12;

/// A QWheelEvent as a ScrollInput: pixelDelta() when the device gives one, else angleDelta() / 120
/// lines of 12 points; Qt's phases mapped onto the gesture and momentum phases (ScrollMomentum is
/// momentum, NoScrollPhase is none in both); the position in the receiving widget's points.
ScrollInput scrollInput(const QWheelEvent& event);

/// The previous pointer point of a pan made by dragging with the space bar held; none when no such
/// pan runs.
struct SpaceDrag {
  std::optional<Point> last;
  friend bool operator==(const SpaceDrag&, const SpaceDrag&) = default;
};

class InputRouter {
 public:
  /// The pause after a wheel's last resize step before the resize is committed.
  static constexpr std::chrono::milliseconds wheelResizeDelay{300};

  /// Wheel resizes end on main-thread timers.
  InputRouter();
  /// Wheel resizes end through `scheduler`, which must outlive the router.
  explicit InputRouter(TaskScheduler& scheduler);
  /// Cancels a pending wheel-resize end: it never reaches a canvas after the router is gone.
  ~InputRouter();
  InputRouter(const InputRouter&) = delete;
  InputRouter& operator=(const InputRouter&) = delete;

  /// The view driven; none drives nothing. Not owned: the owner clears it (or destroys the
  /// router) before the view goes.
  CanvasNavigating* canvas = nullptr;
  /// The zoom factor of a two-finger double tap.
  double doubleTapZoom = 2;
  /// Ctrl-scroll zooms by exp(rate × dy).
  double scrollZoomRate = 0.01;
  /// Scroll resizes by exp(rate × dy).
  double scrollResizeRate = 0.006;

  /// A wheel or trackpad scroll event of the view.
  void scrollWheel(const QWheelEvent& event);
  /// A native gesture of the view: a pinch zooms at once by 1 + its value, a two-finger double
  /// tap (smart zoom) glides by doubleTapZoom about its position. Returns whether it was one of
  /// those two.
  bool nativeGesture(const QNativeGestureEvent& event);
  /// A pinch step: zoom at once by 1 + magnification.
  void magnify(double magnification, Point location);
  /// A two-finger double tap: glide by doubleTapZoom.
  void smartMagnify(Point location);
  /// Routes one scroll event: Ctrl zooms, else the gesture's classification pans or resizes.
  void routeScroll(const ScrollInput& input);

  /// Whether a wheel resize waits for its end.
  bool isWheelResizePending() const { return wheelResizeEnd_ != nullptr; }

 private:
  void scheduleWheelResizeEnd();

  TaskScheduler& scheduler_;
  ScrollGesture scrollGesture_;
  std::unique_ptr<ScheduledTask> wheelResizeEnd_;
};

}  // namespace quillmere
