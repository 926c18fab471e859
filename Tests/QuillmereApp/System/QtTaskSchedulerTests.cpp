/*
 * Runs the scheduler against real timers; qWaitFor and qWait process events meanwhile, which lets
 * the scheduled actions fire.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include "System/QtTaskScheduler.hpp"

namespace quillmere {
namespace {

TEST(QtTaskScheduler, RunsOnceAfterItsDelayAndNeverAfterCancel) {
  QtTaskScheduler scheduler;
  int ran = 0, cancelled = 0;
  QElapsedTimer clock;
  clock.start();
  qint64 ranAfter = -1;
  auto task = scheduler.schedule(std::chrono::milliseconds(30), [&] {
    ++ran;
    ranAfter = clock.elapsed();
  });
  auto other = scheduler.schedule(std::chrono::milliseconds(10), [&] { ++cancelled; });
  other->cancel();
  other->cancel();  // twice is harmless
  ASSERT_TRUE(QTest::qWaitFor([&] { return ran == 1; }, 2000));
  // Waits past both delays again, so a repeated run or a cancelled action would show up.
  QTest::qWait(60);
  EXPECT_EQ(ran, 1);
  // Leaves 5 ms of room for a timer that fires slightly early.
  EXPECT_GE(ranAfter, 25);
  EXPECT_EQ(cancelled, 0);
  task->cancel();  // after it ran: nothing happens
}

TEST(QtTaskScheduler, AnActionMayCancelItsOwnHandle) {
  QtTaskScheduler scheduler;
  std::unique_ptr<ScheduledTask> task;
  int ran = 0;
  task = scheduler.schedule(std::chrono::milliseconds(1), [&] {
    ++ran;
    task->cancel();
    // Destroys the handle while its own action is still running.
    task.reset();
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return ran == 1; }, 2000));
}

}  // namespace
}  // namespace quillmere
