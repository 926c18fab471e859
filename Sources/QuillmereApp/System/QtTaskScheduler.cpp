#include "System/QtTaskScheduler.hpp"

#include <QPointer>
#include <QTimer>

namespace quillmere {

namespace {

// The timer owns the action; cancelling stops and deletes it. The handle holds the timer weakly,
// because the timer deletes itself once it has fired.
class TimerTask : public ScheduledTask {
 public:
  explicit TimerTask(QTimer* timer) : timer_(timer) {}
  void cancel() override {
    if (timer_) {
      timer_->stop();
      timer_->deleteLater();
      timer_ = nullptr;
    }
  }

 private:
  QPointer<QTimer> timer_;
};

}  // namespace

std::unique_ptr<ScheduledTask> QtTaskScheduler::schedule(std::chrono::milliseconds delay,
                                                         std::function<void()> action) {
  auto* timer = new QTimer();
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, action = std::move(action)] {
    timer->deleteLater();  // before the action, which may cancel its own handle
    const std::function<void()> run = action;
    run();
  });
  timer->start(delay);
  return std::make_unique<TimerTask>(timer);
}

}  // namespace quillmere
