// Click feedback: the splash's radius and alpha over its life, the splashes' lifecycle and redraw
// timer on a clock the tests set, no splash under reduce motion, and the pixels of a splash ring
// and of the zoom marker, alone and drawn by the canvas view during a zoom drag.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>

#include "AppShellFixture.hpp"
#include "Canvas/CanvasView.hpp"
#include "Canvas/ClickFeedback.hpp"
#include "ManualAnimationClock.hpp"
#include "System/Theme.hpp"
#include "WidgetPixels.hpp"

namespace quillmere {
namespace {

using testing::AppShellTest;
using testing::ManualAnimationClock;
using testing::maxAlpha;

TEST(ClickFeedbackLookTest, GrowsFromRadius3To18WhileFadingOverALifeOf035Seconds) {
  const struct {
    double elapsed, radius, alpha;
  } cases[] = {
      {-0.1, 3, 0.55},  // a start in the future counts as the start
      {0, 3, 0.55},
      {0.175, 3 + 15 * 0.875, 0.275},
      {0.35, 18, 0},
      {2, 18, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elapsed);
    const ClickFeedback::Look look = ClickFeedback::look(c.elapsed);
    EXPECT_NEAR(look.radius, c.radius, 1e-12);
    EXPECT_NEAR(look.alpha, c.alpha, 1e-12);
  }
}

class ClickFeedbackTest : public AppShellTest {
 protected:
  ManualAnimationClock clock{50};
  QWidget view;
  ClickFeedback feedback{&view, clock};
};

TEST_F(ClickFeedbackTest, SplashesLiveTheirLifetimeAndTheTimerRunsExactlyWhileAnyDoes) {
  EXPECT_FALSE(feedback.isAnimating());
  feedback.splash(Point{1, 2});
  clock.time = 50.2;
  feedback.splash(Point{3, 4});
  EXPECT_TRUE(feedback.isAnimating());

  const struct {
    double time;
    std::vector<Point> alive;
  } ticks[] = {
      {50.3, {{1, 2}, {3, 4}}},
      {50.36, {{3, 4}}},  // the first is older than 0.35 s
      {50.54, {{3, 4}}},
      {50.56, {}},
  };
  for (const auto& tick : ticks) {
    SCOPED_TRACE(tick.time);
    clock.time = tick.time;
    feedback.tick();
    std::vector<Point> alive;
    for (const auto& splash : feedback.splashes()) alive.push_back(splash.point);
    EXPECT_EQ(alive, tick.alive);
    EXPECT_EQ(feedback.isAnimating(), !tick.alive.empty());
  }
}

TEST_F(ClickFeedbackTest, ShowsNoSplashUnderReduceMotion) {
  preferences().set("reduceMotion", true);
  feedback.splash(Point{1, 2});
  EXPECT_TRUE(feedback.splashes().empty());
  EXPECT_FALSE(feedback.isAnimating());
}

TEST_F(ClickFeedbackTest, TheRealTimerEndsOnceTheSplashIsGone) {
  ClickFeedback real(&view);
  real.splash(Point{1, 2});
  EXPECT_TRUE(real.isAnimating());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !real.isAnimating(); }, 10000));
  EXPECT_TRUE(real.splashes().empty());
}

QImage transparentImage() {
  QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

TEST_F(ClickFeedbackTest, DrawsTheRingAtItsRadiusAndAlphaForItsAge) {
  const int accentAlpha = Theme::current().accent.alpha();
  const struct {
    double age;
    int radius;
    double alpha;
  } cases[] = {{0, 3, 0.55}, {0.175, 16, 0.275}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.age);
    ClickFeedback one(&view, clock);
    clock.time = 50;
    one.splash(Point{60, 60});
    clock.time = 50 + c.age;
    QImage image = transparentImage();
    {
      QPainter painter(&image);
      one.drawSplashes(painter);
    }
    const int onRing = maxAlpha(image, QRect(60 + c.radius - 1, 59, 3, 3));
    EXPECT_NEAR(onRing, c.alpha * accentAlpha, 0.25 * c.alpha * accentAlpha + 8);
    EXPECT_EQ(maxAlpha(image, QRect(59, 59, 2, 2)), 0) << "the ring is hollow";
    EXPECT_EQ(maxAlpha(image, QRect(60 + c.radius + 4, 55, 6, 10)), 0) << "nothing beyond the ring";
  }
}

TEST_F(ClickFeedbackTest, DrawsTheZoomMarkerAsARingAroundADot) {
  const int accentAlpha = Theme::current().accent.alpha();
  QImage image = transparentImage();
  {
    QPainter painter(&image);
    ClickFeedback::drawZoomMarker(painter, Point{60, 60});
  }
  EXPECT_NEAR(image.pixelColor(60, 60).alpha(), 0.8 * accentAlpha, 0.3 * accentAlpha);  // the dot
  EXPECT_EQ(maxAlpha(image, QRect(63, 60, 1, 1)), 0);                                     // between dot and ring
  EXPECT_NEAR(maxAlpha(image, QRect(65, 59, 2, 3)), 0.6 * accentAlpha, 0.2 * accentAlpha);  // the ring
  EXPECT_EQ(maxAlpha(image, QRect(69, 55, 10, 10)), 0);
}

TEST_F(ClickFeedbackTest, TheCanvasDrawsTheZoomMarkerOnlyDuringAZoomDrag) {
  preferences().set("showsShortcutHints", false);  // the hints panel would cover the sampled point
  CanvasView canvas;
  canvas.resize(400, 300);
  const QColor accent = Theme::current().accent;
  const auto dotIsAccent = [&] {
    const QColor dot = canvas.grab().toImage().pixelColor(100, 100);
    return std::abs(dot.hue() - accent.hue()) <= 12 && dot.saturation() > 60;
  };
  EXPECT_FALSE(dotIsAccent());

  // An Alt press on empty canvas moved upwards is a zoom drag anchored at the press.
  CanvasInteraction interaction = canvas.interaction();
  const auto allocate = [] { return NodeHandle{1}; };
  const SceneGraph empty;
  PointerEvent press{canvas.camera().viewToWorld(Rect(0, 0, 400, 300)).apply(Point{100, 100}), Point{100, 100},
                     PointerModifiers::option, 1, 1};
  interaction.pointerDown(press, empty, allocate);
  PointerEvent drag = press;
  drag.viewLocation = Point{100, 80};
  drag.location = canvas.camera().viewToWorld(Rect(0, 0, 400, 300)).apply(drag.viewLocation);
  interaction.pointerDragged(drag, empty);
  ASSERT_EQ(interaction.zoomAnchor(), std::optional<Point>(Point{100, 100}));
  canvas.setInteraction(interaction);
  EXPECT_TRUE(dotIsAccent());
}

}  // namespace
}  // namespace quillmere
