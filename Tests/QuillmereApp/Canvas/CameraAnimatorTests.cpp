// The camera glide on a clock the tests set: the eased path and its end, a glide restarted from a
// new start, a glide that goes nowhere, reduce motion, the real timer, and the canvas view's zoom
// steps compounding from the running target.
#include <gtest/gtest.h>

#include <QTest>
#include <vector>

#include "AppShellFixture.hpp"
#include "Canvas/CameraAnimator.hpp"
#include "Canvas/CanvasView.hpp"
#include "ManualAnimationClock.hpp"

namespace quillmere {
namespace {

using testing::AppShellTest;
using testing::ManualAnimationClock;

/// Equal up to the rounding of the clock's subtraction.
void expectNear(const Camera& a, const Camera& b) {
  EXPECT_NEAR(a.center.x, b.center.x, 1e-9);
  EXPECT_NEAR(a.center.y, b.center.y, 1e-9);
  EXPECT_NEAR(a.zoom(), b.zoom(), 1e-12);
}

class CameraAnimatorTest : public AppShellTest {
 protected:
  ManualAnimationClock clock{100};
  std::vector<Camera> applied;
  CameraAnimator animator{[this](const Camera& camera) { applied.push_back(camera); }, clock};

  const Camera from{Point{0, 0}, 1};
  const Camera to{Point{200, -100}, 4};
};

TEST(CameraEasingTest, EasesOutCubicallyWithinZeroToOne) {
  const struct {
    double t, expected;
  } cases[] = {{-0.5, 0}, {0, 0}, {0.25, 1 - 0.421875}, {0.5, 0.875}, {1, 1}, {3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_DOUBLE_EQ(CameraAnimator::eased(c.t), c.expected);
  }
}

TEST_F(CameraAnimatorTest, GlidesAlongTheEasedPathForAQuarterSecondAndStopsOnTheTarget) {
  animator.glide(from, to);
  EXPECT_TRUE(animator.isRunning());
  EXPECT_EQ(animator.target(), std::optional<Camera>(to));
  EXPECT_TRUE(applied.empty());  // the first step comes with the timer

  for (const double elapsed : {0.0, 0.05, 0.125, 0.2}) {
    SCOPED_TRACE(elapsed);
    clock.time = 100 + elapsed;
    animator.step();
    const Camera expected = Camera::interpolated(from, to, CameraAnimator::eased(elapsed / 0.25));
    expectNear(applied.back(), expected);
    EXPECT_TRUE(animator.isRunning());
  }
  clock.time = 100.3;  // past the end: lands exactly on the target
  animator.step();
  EXPECT_EQ(applied.back(), to);
  EXPECT_FALSE(animator.isRunning());
  EXPECT_FALSE(animator.target());

  const std::size_t steps = applied.size();
  animator.step();  // idle: nothing more
  EXPECT_EQ(applied.size(), steps);
}

TEST_F(CameraAnimatorTest, AGlideStartedDuringAnotherContinuesFromItsNewStartWithAFreshQuarterSecond) {
  animator.glide(from, to);
  clock.time = 100.2;
  animator.step();
  const Camera midway = applied.back();
  const Camera next{Point{-50, 50}, 0.5};
  animator.glide(midway, next);
  EXPECT_EQ(animator.target(), std::optional<Camera>(next));

  clock.time = 100.3;  // 0.1 s into the new glide, past the end of the old one
  animator.step();
  expectNear(applied.back(), Camera::interpolated(midway, next, CameraAnimator::eased(0.4)));
  EXPECT_TRUE(animator.isRunning());
  clock.time = 100.45;
  animator.step();
  EXPECT_EQ(applied.back(), next);
  EXPECT_FALSE(animator.isRunning());
}

TEST_F(CameraAnimatorTest, AGlideThatGoesNowhereOrUnderReduceMotionJumpsAndStopsAnyGlide) {
  struct Case {
    const char* name;
    bool reduceMotion;
    Camera start, end;
  };
  const Case cases[] = {
      {"from equals to", false, to, to},
      {"reduce motion", true, from, to},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    preferences().set("reduceMotion", false);
    animator.glide(Camera{Point{9, 9}, 2}, Camera{Point{1, 1}, 3});
    ASSERT_TRUE(animator.isRunning());
    preferences().set("reduceMotion", c.reduceMotion);
    applied.clear();
    animator.glide(c.start, c.end);
    EXPECT_EQ(applied, std::vector<Camera>{c.end});
    EXPECT_FALSE(animator.isRunning());
    EXPECT_FALSE(animator.target());
  }
}

TEST_F(CameraAnimatorTest, AJumpStopsTheGlideAndAppliesAtOnce) {
  animator.glide(from, to);
  ASSERT_TRUE(animator.isRunning());
  const Camera there{Point{5, 5}, 2};
  animator.jump(there);
  EXPECT_EQ(applied, std::vector<Camera>{there});
  EXPECT_FALSE(animator.isRunning());
  EXPECT_FALSE(animator.target());
}

// The real timer, on the test's clock: each tick steps the glide to the clock's time, however late
// a busy machine delivers the ticks, and the last one ends it on the target.
TEST_F(CameraAnimatorTest, TheTimerDrivesAGlideToItsEnd) {
  std::vector<Camera> steps;
  CameraAnimator real([&steps](const Camera& camera) { steps.push_back(camera); }, clock);
  real.glide(from, to);
  for (const double elapsed : {0.05, 0.15}) {
    SCOPED_TRACE(elapsed);
    clock.time = 100 + elapsed;
    const std::size_t before = steps.size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return steps.size() > before; }, 10000));
    EXPECT_TRUE(real.isRunning());
  }
  clock.time = 100.3;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !real.isRunning(); }, 10000));
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(steps.back(), to);
  for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_GE(steps[i].zoom(), steps[i - 1].zoom());
}

TEST_F(CameraAnimatorTest, CanvasZoomStepsCompoundFromTheRunningTarget) {
  CanvasView view;
  view.resize(400, 300);
  const Point centre{200, 150};
  view.glideZoom(1.25, centre);
  view.glideZoom(1.25, centre);
  ASSERT_TRUE(view.cameraAnimator().target());
  EXPECT_NEAR(view.cameraAnimator().target()->zoom(), 1.5625, 1e-12);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.cameraAnimator().isRunning(); }, 10000));
  EXPECT_NEAR(view.camera().zoom(), 1.5625, 1e-12);
  EXPECT_EQ(view.camera().center, (Point{0, 0}));

  // With reduce motion the step lands at once.
  preferences().set("reduceMotion", true);
  view.glideZoom(0.8, centre);
  EXPECT_FALSE(view.cameraAnimator().isRunning());
  EXPECT_NEAR(view.camera().zoom(), 1.25, 1e-12);
}

}  // namespace
}  // namespace quillmere
