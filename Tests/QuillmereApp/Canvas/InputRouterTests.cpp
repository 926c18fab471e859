// The input router against a recording canvas: wheel, trackpad phases and momentum, inversion and
// Ctrl, wheel lines, the wheel resize committed once after its pause, pinch and double tap; the
// conversion of Qt's wheel events; and an offscreen canvas view on a real project receiving
// synthesised wheel and gesture events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "AppShellFixture.hpp"
#include "Canvas/CameraAnimator.hpp"
#include "Canvas/CanvasView.hpp"
#include "Canvas/InputRouter.hpp"
#include "NodeMetrics.hpp"
#include "Session/ManualScheduler.hpp"

namespace quillmere {
namespace {

using testing::AppShellTest;
using testing::ManualScheduler;
using testing::performAddNode;

// Four fixed decimals make calls comparable as text: exp(0.06) reads 1.0618 whichever way it was
// computed, and differences too small to change the rounded digits vanish. The sign is kept, so a
// negative zero would print as -0.0000 and not match 0.0000. Text beyond the 31 characters that
// fit is cut off.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  return text;
}
std::string at(Point p) { return " at " + number(p.x) + "," + number(p.y); }

// The recording canvas and the expected lists both build their lines with these helpers, so the
// wording can change here without breaking a comparison. Only the order, the kind of call and the
// rounded numbers decide a test.
std::string panCall(double dx, double dy) { return "pan " + number(dx) + "," + number(dy); }
std::string zoomCall(double by, Point p) { return "zoom " + number(by) + at(p); }
std::string glideCall(double by, Point p) { return "glideZoom " + number(by) + at(p); }
std::string beginCall(Point p) { return "beginResize" + at(p); }
std::string resizeCall(double by) { return "resize " + number(by); }
const std::string endCall = "endResize";

/// Records every move as a line of text; answers the two questions as the test sets them.
class RecordingCanvas : public CanvasNavigating {
 public:
  std::vector<std::string> calls;
  // The answer to isSelectedNode for every point. Tests set it before routing an input, since the
  // router asks while it handles that input.
  bool overSelected = false;
  // What beginResize returns. The attempt is recorded even when this is false, so a refused resize
  // still leaves its begin line and nothing after it.
  bool resizeBegins = true;

  void pan(Size delta) override { calls.push_back(panCall(delta.width, delta.height)); }
  void zoom(double by, Point about) override { calls.push_back(zoomCall(by, about)); }
  void glideZoom(double by, Point about) override { calls.push_back(glideCall(by, about)); }
  // A question rather than a move, so it is not recorded; the expected lists need not say how
  // often the router asks.
  bool isSelectedNode(Point) override { return overSelected; }
  bool beginResize(Point p) override {
    calls.push_back(beginCall(p));
    return resizeBegins;
  }
  void resize(double by) override { calls.push_back(resizeCall(by)); }
  void endResize() override { calls.push_back(endCall); }
};

constexpr Point pointer{40, 30};

/// A router on a fake scheduler driving a recording canvas.
struct RoutedCanvas {
  // The order of these members matters. The router is built on the scheduler, so the scheduler has
  // to come first, and as members are destroyed in reverse it also goes last. The structured
  // binding in the wheel resize test names them in this order too.
  ManualScheduler scheduler;
  RecordingCanvas canvas;
  InputRouter router{scheduler};
  RoutedCanvas() { router.canvas = &canvas; }
};

// Builds an input at the shared pointer with a fixed horizontal delta of 3. The 3 shows up in
// pans, while the zoom and resize factors expected below come from dy alone. Leaving both phases
// at none stands for a plain mouse wheel.
ScrollInput scroll(double dy, ScrollPhase phase = ScrollPhase::none, ScrollPhase momentum = ScrollPhase::none) {
  ScrollInput input;
  input.delta = Size{3, dy};
  input.location = pointer;
  input.phase = phase;
  input.momentumPhase = momentum;
  return input;
}
// Takes its input by value and returns the changed copy, so the modifiers can be nested, as in
// inverted(withCommand(scroll(120))).
ScrollInput withCommand(ScrollInput input) {
  input.command = true;
  return input;
}
ScrollInput inverted(ScrollInput input) {
  input.isDirectionInverted = true;
  return input;
}

TEST(InputRouterTest, RoutesEachScrollByItsPhaseModifiersAndPlace) {
  using P = ScrollPhase;
  // One input together with what the canvas says about the pointer at that moment. Changing the
  // answer in the middle of a gesture shows that the choice made at its start is kept.
  struct Step {
    ScrollInput input;
    bool overSelected = false;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> expected;
    // Comes last with a default, so only the case of a refused resize has to spell it out.
    bool resizeBegins = true;
  };
  // The resize factor for dy = 10: exp(0.06), about 1.0618. A step of -10, or 10 from an inverted
  // device, gives the reciprocal, about 0.9418, so equal steps in opposite directions cancel out.
  const double up = std::exp(10 * 0.006);
  // Inversion flips the sign of dy for zooms and resizes but leaves pans alone: with dy = 120 a
  // Ctrl zoom is exp(1.2), about 3.3201, or 0.3012 when inverted, while a pan stays 3,10 either
  // way. An ended phase closes a resize with endResize, yet a panning gesture just pans by its
  // last delta, 3,0. The wheel case expects no endResize because the fake clock never moves in
  // this test.
  const Case cases[] = {
      {"a wheel away from the selection pans by the delta as delivered", {{scroll(10)}}, {panCall(3, 10)}},
      {"an inverted wheel still pans by the delta as delivered", {{inverted(scroll(10))}}, {panCall(3, 10)}},
      {"Ctrl zooms by exp(0.01 × dy) about the pointer, even over a selected node",
       {{withCommand(scroll(120)), true}},
       {zoomCall(std::exp(1.2), pointer)}},
      {"Ctrl with an inverted device zooms the other way", {{inverted(withCommand(scroll(120)))}},
       {zoomCall(std::exp(-1.2), pointer)}},
      {"a trackpad gesture begun over a selected node resizes until it ends",
       {{scroll(10, P::began), true}, {scroll(-10, P::changed), false}, {scroll(0, P::ended), false}},
       {beginCall(pointer), resizeCall(up), resizeCall(1 / up), endCall}},
      {"momentum after a resize is ignored",
       {{scroll(10, P::began), true}, {scroll(0, P::ended), true}, {scroll(5, P::none, P::changed), true}},
       {beginCall(pointer), resizeCall(up), endCall}},
      {"an inverted device resizes by exp(0.006 × −dy)", {{inverted(scroll(10, P::began)), true}},
       {beginCall(pointer), resizeCall(1 / up)}},
      {"a gesture begun elsewhere pans throughout, momentum too",
       {{scroll(10, P::began), false},
        {scroll(4, P::changed), true},
        {scroll(0, P::ended), true},
        {scroll(2, P::none, P::changed), true}},
       {panCall(3, 10), panCall(3, 4), panCall(3, 0), panCall(3, 2)}},
      {"a gesture whose beginning was missed decides at its first change",
       {{scroll(10, P::changed), true}, {scroll(10, P::changed), false}},
       {beginCall(pointer), resizeCall(up), resizeCall(up)}},
      {"a resize that does not begin resizes nothing", {{scroll(10, P::began), true}}, {beginCall(pointer)}, false},
      {"may-begin does nothing", {{scroll(0, P::mayBegin), true}}, {}},
      {"a wheel over a selected node begins one resize and goes on with it",
       {{scroll(10), true}, {scroll(10), true}},
       {beginCall(pointer), resizeCall(up), resizeCall(up)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh router for each case, because it remembers between inputs whether the running
    // gesture pans or resizes.
    RoutedCanvas routed;
    routed.canvas.resizeBegins = c.resizeBegins;
    for (const Step& step : c.steps) {
      routed.canvas.overSelected = step.overSelected;
      routed.router.routeScroll(step.input);
    }
    EXPECT_EQ(routed.canvas.calls, c.expected);
  }
}

TEST(InputRouterTest, AWheelResizeIsCommittedOnce300MillisecondsAfterItsLastStep) {
  RoutedCanvas routed;
  // Binds references to the members of routed, so the canvas the router drives is the one
  // inspected here.
  auto& [scheduler, canvas, router] = routed;
  canvas.overSelected = true;

  // The steps fall at 0, 200 and 400 ms and the loop leaves the clock at 600 ms, only 200 ms after
  // the last one. A wait counted from the first step would have run out at 300 ms, and the third
  // step would then have begun a second resize.
  for (int i = 0; i < 3; ++i) {
    router.routeScroll(scroll(10));
    scheduler.advance(std::chrono::milliseconds(200));  // each step restarts the wait
  }
  EXPECT_TRUE(router.isWheelResizePending());
  EXPECT_EQ(std::count(canvas.calls.begin(), canvas.calls.end(), endCall), 0);
  EXPECT_EQ(std::count_if(canvas.calls.begin(), canvas.calls.end(),
                          [](const std::string& call) { return call.starts_with("beginResize"); }),
            1);
  // 299 ms after the last step, one short of the pause; the next single millisecond brings the
  // commit. The pair pins the boundary exactly.
  scheduler.advance(std::chrono::milliseconds(99));
  EXPECT_EQ(std::count(canvas.calls.begin(), canvas.calls.end(), endCall), 0);
  scheduler.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(canvas.calls.back(), endCall);
  EXPECT_FALSE(router.isWheelResizePending());
  // Long after the commit the count is still one, so the wait does not repeat itself.
  scheduler.advance(std::chrono::seconds(5));
  EXPECT_EQ(std::count(canvas.calls.begin(), canvas.calls.end(), endCall), 1);

  // The next wheel step over the selection begins a new resize.
  router.routeScroll(scroll(10));
  // A new resize records its begin and then its first factor, which puts the begin line second
  // from the end.
  EXPECT_EQ(canvas.calls.at(canvas.calls.size() - 2), beginCall(pointer));
}

TEST(InputRouterTest, APendingWheelResizeEndsNothingOnceTheRouterIsGone) {
  ManualScheduler scheduler;
  RecordingCanvas canvas;
  canvas.overSelected = true;
  {
    // The inner scope destroys the router while its commit is still waiting. The scheduler and
    // canvas outlive it, so a callback that still acted would leave an endResize in the calls when
    // the clock passes 300 ms.
    InputRouter router(scheduler);
    router.canvas = &canvas;
    router.routeScroll(scroll(10));
  }
  scheduler.advance(std::chrono::seconds(1));
  EXPECT_EQ(canvas.calls, (std::vector<std::string>{beginCall(pointer), resizeCall(std::exp(0.06))}));
}

TEST(InputRouterTest, PinchZoomsAtOnceAndADoubleTapGlidesByItsFactor) {
  RecordingCanvas canvas;
  InputRouter router;
  // All three entry points have to tolerate a router whose canvas has not been set.
  router.magnify(0.25, pointer);  // no canvas yet: nothing
  router.smartMagnify(pointer);
  router.routeScroll(scroll(10));
  EXPECT_TRUE(canvas.calls.empty());

  router.canvas = &canvas;
  // The factor is 1 plus the magnification: 0.25 gives 1.25 and -0.5 gives 0.5. The first double
  // tap below glides by 2, the value doubleTapZoom holds until the test sets it to 3.
  router.magnify(0.25, pointer);
  router.magnify(-0.5, pointer);
  router.smartMagnify(pointer);
  router.doubleTapZoom = 3;
  router.smartMagnify(Point{1, 2});
  EXPECT_EQ(canvas.calls, (std::vector<std::string>{zoomCall(1.25, pointer), zoomCall(0.5, pointer),
                                                     glideCall(2, pointer), glideCall(3, Point{1, 2})}));
}

// The position serves as both local and global position. Pixels carry a trackpad's precise delta;
// angle is in Qt's eighths of a degree, where 120 is one notch of an ordinary wheel.
QWheelEvent wheel(QPointF position, QPoint pixels, QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                  Qt::ScrollPhase phase = Qt::NoScrollPhase, bool isInverted = false) {
  return QWheelEvent(position, position, pixels, angle, Qt::NoButton, modifiers, phase, isInverted);
}

// A two-finger gesture whose local, scene and global positions are the same point. The value means
// different things by type: a magnification for a zoom, an angle for a rotation.
QNativeGestureEvent gesture(Qt::NativeGestureType type, QPointF position, double value) {
  return QNativeGestureEvent(type, QPointingDevice::primaryPointingDevice(), 2, position, position, position, value,
                             QPointF());
}

TEST(InputRouterTest, ReadsQtWheelEventsAsScrollInputs) {
  using P = ScrollPhase;
  struct Case {
    const char* name;
    QWheelEvent event;
    Size delta;
    P phase, momentum;
    bool command, isInverted;
  };
  // Pixels win when present: {2, -7} is taken as it is, not the 1.6, -5.6 its angle would give.
  // Without pixels, 120 angle units make 12 points, so -15 becomes -1.5. Qt's momentum phase
  // becomes a changed momentumPhase with phase none, which is how the router tells momentum from a
  // gesture's own steps.
  const Case cases[] = {
      {"precise pixels as delivered", wheel({5, 6}, {2, -7}, {16, -56}), {2, -7}, P::none, P::none, false, false},
      {"a wheel notch is one line of 12 points", wheel({5, 6}, {}, {0, 120}), {0, 12}, P::none, P::none, false, false},
      {"ten notches", wheel({5, 6}, {}, {0, -1200}), {0, -120}, P::none, P::none, false, false},
      {"a high-resolution wheel's eighth of a line", wheel({5, 6}, {}, {-15, 0}), {-1.5, 0}, P::none, P::none, false,
       false},
      {"Ctrl is the zoom key; Shift and Alt are not", wheel({5, 6}, {}, {0, 120}, Qt::ControlModifier), {0, 12},
       P::none, P::none, true, false},
      {"Shift and Alt", wheel({5, 6}, {}, {0, 120}, Qt::ShiftModifier | Qt::AltModifier), {0, 12}, P::none, P::none,
       false, false},
      {"began", wheel({5, 6}, {0, 1}, {}, Qt::NoModifier, Qt::ScrollBegin), {0, 1}, P::began, P::none, false, false},
      {"changed, inverted", wheel({5, 6}, {0, 1}, {}, Qt::NoModifier, Qt::ScrollUpdate, true), {0, 1}, P::changed,
       P::none, false, true},
      {"ended", wheel({5, 6}, {}, {}, Qt::NoModifier, Qt::ScrollEnd), {0, 0}, P::ended, P::none, false, false},
      {"momentum", wheel({5, 6}, {0, 3}, {}, Qt::NoModifier, Qt::ScrollMomentum), {0, 3}, P::none, P::changed, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScrollInput input = scrollInput(c.event);
    EXPECT_EQ(input.delta, c.delta);
    EXPECT_EQ(input.location, (Point{5, 6}));
    EXPECT_EQ(input.phase, c.phase);
    EXPECT_EQ(input.momentumPhase, c.momentum);
    EXPECT_EQ(input.command, c.command);
    EXPECT_EQ(input.isDirectionInverted, c.isInverted);
  }
}

TEST(InputRouterTest, TakesPinchAndSmartZoomGesturesOnly) {
  RecordingCanvas canvas;
  InputRouter router;
  router.canvas = &canvas;
  // The result tells whether the router took the gesture. The refused rotation and begin also
  // leave no call on the canvas, and the smart zoom glides by 2 although its event carries the
  // value 1.
  EXPECT_TRUE(router.nativeGesture(gesture(Qt::ZoomNativeGesture, {7, 8}, 0.1)));
  EXPECT_TRUE(router.nativeGesture(gesture(Qt::SmartZoomNativeGesture, {7, 8}, 1)));
  EXPECT_FALSE(router.nativeGesture(gesture(Qt::RotateNativeGesture, {7, 8}, 15)));
  EXPECT_FALSE(router.nativeGesture(gesture(Qt::BeginNativeGesture, {7, 8}, 0)));
  EXPECT_EQ(canvas.calls, (std::vector<std::string>{zoomCall(1.1, Point{7, 8}), glideCall(2, Point{7, 8})}));
}

// ---- The canvas view on a real project ----

class CanvasNavigationTest : public AppShellTest {
 protected:
  // The size is set because the conversions below depend on the view's bounds. The view is given
  // the session's address, so tests declare the session first; even when a failed ASSERT skips the
  // closing setSession(nullptr), the view is destroyed before it.
  std::unique_ptr<CanvasView> makeView(ProjectSession& session) {
    auto view = std::make_unique<CanvasView>();
    view->resize(400, 300);
    view->setSession(&session);
    return view;
  }
  static Rect bounds(const CanvasView& view) { return Rect(0, 0, view.width(), view.height()); }
  // The inverse of viewAt under the same camera and size. A world point taken before an event can
  // thus be mapped back afterwards to see where it went on screen.
  static Point worldAt(const CanvasView& view, Point viewPoint) {
    return view.camera().viewToWorld(bounds(view)).apply(viewPoint);
  }
  static Point viewAt(const CanvasView& view, Point world) {
    return view.camera().worldToView(bounds(view)).apply(world);
  }
  static void expectNear(Point a, Point b) {
    EXPECT_NEAR(a.x, b.x, 1e-6);
    EXPECT_NEAR(a.y, b.y, 1e-6);
  }
};

TEST_F(CanvasNavigationTest, WheelAndGesturesMoveTheCameraAboutThePointer) {
  ProjectSession session = ProjectSession::open(project("navigate.qmere", 1));
  auto view = makeView(session);
  const Point anchor{100, 80};
  const QPointF position(anchor.x, anchor.y);
  struct Case {
    const char* name;
    std::function<void(CanvasView&)> send;
    double factor;  // of the zoom; 1 for a pan
    Size pan;       // of the content, in view points
  };
  // The factors multiply the starting zoom of 1.5: the Ctrl notch gives 1.5 × exp(0.12), about
  // 1.6912, and the pinch 2.25. The wheel's {-120, 240} pans by {-12, 24}, taking the anchor from
  // 100,80 to 88,104. The trackpad case begins a gesture without ending it, and stands last so
  // that no other case follows an open gesture.
  const Case cases[] = {
      {"Ctrl-wheel zooms by exp(0.01 × 12)",
       [&](CanvasView& v) {
         QWheelEvent event = wheel(position, {}, {0, 120}, Qt::ControlModifier);
         QApplication::sendEvent(&v, &event);
       },
       std::exp(0.12), {}},
      {"a pinch zooms by 1 + its value",
       [&](CanvasView& v) {
         QNativeGestureEvent event = gesture(Qt::ZoomNativeGesture, position, 0.5);
         QApplication::sendEvent(&v, &event);
       },
       1.5, {}},
      {"a wheel away from the selection pans the content with the wheel",
       [&](CanvasView& v) {
         QWheelEvent event = wheel(position, {}, {-120, 240});
         QApplication::sendEvent(&v, &event);
       },
       1, {-12, 24}},
      {"a trackpad pans by its pixels",
       [&](CanvasView& v) {
         QWheelEvent event = wheel(position, {5, -3}, {}, Qt::NoModifier, Qt::ScrollBegin);
         QApplication::sendEvent(&v, &event);
       },
       1, {5, -3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Camera before(Point{10, -20}, 1.5);
    // Each case starts from the same camera, off the origin and not at zoom 1, so that a wrong
    // centre or a dropped factor shows.
    view->setCamera(before);
    // Has to be read before the event is sent, as the camera it depends on changes then.
    const Point world = worldAt(*view, anchor);
    c.send(*view);
    EXPECT_NEAR(view->camera().zoom(), before.zoom() * c.factor, 1e-9);
    // The world point under the pointer stays there, or follows the content's move.
    expectNear(viewAt(*view, world), Point{anchor.x + c.pan.width, anchor.y + c.pan.height});
  }
  view->setSession(nullptr);
}

TEST_F(CanvasNavigationTest, ADoubleTapGlidesToTwiceTheZoomAboutThePointerAndRepeatsCompound) {
  ProjectSession session = ProjectSession::open(project("tap.qmere"));
  auto view = makeView(session);
  view->setCamera(Camera(Point{0, 0}, 1));
  const Point anchor{300, 100};
  const Point world = worldAt(*view, anchor);
  // The second tap is sent without waiting for the first glide. It has to build on the target of 2
  // rather than on the camera's place partway there, which makes 1 × 2 × 2 = 4.
  for (int tap = 0; tap < 2; ++tap) {
    QNativeGestureEvent event = gesture(Qt::SmartZoomNativeGesture, QPointF(anchor.x, anchor.y), 1);
    QApplication::sendEvent(view.get(), &event);
  }
  ASSERT_TRUE(view->cameraAnimator().target());
  EXPECT_NEAR(view->cameraAnimator().target()->zoom(), 4, 1e-9);
  // Runs the event loop in real time so that the animation can advance, giving up after ten
  // seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->cameraAnimator().isRunning(); }, 10000));
  EXPECT_NEAR(view->camera().zoom(), 4, 1e-9);
  expectNear(viewAt(*view, world), anchor);

  // A direct change wins over a glide.
  view->glideZoom(2, anchor);
  EXPECT_TRUE(view->cameraAnimator().isRunning());
  view->pan(Size{10, 0});
  EXPECT_FALSE(view->cameraAnimator().isRunning());
  EXPECT_FALSE(view->cameraAnimator().target());
  view->setSession(nullptr);
}

TEST_F(CanvasNavigationTest, AWheelOverASelectedNodeResizesItAndCommitsOnceAfterThePause) {
  ProjectSession session = ProjectSession::open(project("resize.qmere"));
  const NodeHandle handle = performAddNode(session, "Grow me");
  auto view = makeView(session);
  // A copy taken before any resize; its position and id are used from here on.
  const Node node = *session.graph().node(handle);
  // The node's position is in world coordinates. The view point found here lies over the node only
  // under the present camera, which is why the camera is put back after the pan below.
  const Point over = viewAt(*view, node.geometry.position);
  const QPointF position(over.x, over.y);

  // Not selected: the wheel pans.
  EXPECT_FALSE(view->isSelectedNode(over));
  const Camera before = view->camera();
  QWheelEvent first = wheel(position, {}, {0, 120});
  QApplication::sendEvent(view.get(), &first);
  EXPECT_NE(view->camera(), before);
  EXPECT_FALSE(view->interaction().resizePreview());

  view->setCamera(before);
  // The interaction is copied, given its selection and set back as a whole.
  CanvasInteraction selected = view->interaction();
  selected.select({node.id});
  view->setInteraction(selected);
  EXPECT_TRUE(view->isSelectedNode(over));
  // Three notches of 12 points add up in the exponent: exp(36 × 0.006) = exp(0.216), about 1.2411.
  for (int step = 0; step < 3; ++step) {
    QWheelEvent event = wheel(position, {}, {0, 120});
    QApplication::sendEvent(view.get(), &event);
  }
  // An unmoved camera shows that the steps went to the resize and none to a pan.
  EXPECT_EQ(view->camera(), before);
  ASSERT_TRUE(view->interaction().resizePreview());
  EXPECT_NEAR(view->interaction().resizePreview()->factor, std::exp(3 * 12 * 0.006), 1e-9);
  // While the preview is up the session's history is untouched; the newest entry is still the
  // added node.
  EXPECT_EQ(session.undoLabel(), std::optional<std::string>("Add Node"));

  // This view runs on real time, so the test waits for the pause to pass. The preview disappearing
  // marks the commit.
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->interaction().resizePreview() == std::nullopt; }, 10000));
  EXPECT_EQ(session.undoLabel(), std::optional<std::string>("Resize Node"));
  // The node starts at scale 1, so the committed scale equals the preview's factor.
  EXPECT_NEAR(session.graph().node(handle)->geometry.scale, std::exp(3 * 12 * 0.006), 1e-9);
  session.undo();
  EXPECT_EQ(session.undoLabel(), std::optional<std::string>("Add Node"));  // one transaction
  // Compared exactly, without a tolerance: undo has to bring back the old scale itself, not a
  // value that rounding has shifted.
  EXPECT_EQ(session.graph().node(handle)->geometry.scale, 1);
  view->setSession(nullptr);
}

}  // namespace
}  // namespace quillmere
