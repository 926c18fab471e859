/*
 * Runs the trim function on a one-thread pool after a second without input. An ask is queued to
 * the application's thread, where arm starts the timer; fire then either waits out the rest of the
 * quiet time or starts the worker, whose end is queued back to the same thread. asked_ and
 * running_ have no lock, so they are to be touched on the application's thread only.
 */
#include "System/IdleMemoryReturn.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include "Platform/Process.hpp"

namespace quillmere {

namespace {

bool isInput(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TabletPress: return true;
    default: return false;
  }
}

}  // namespace

std::function<void()>& IdleMemoryReturn::trim() {
  static std::function<void()> trimming = returnFreeMemory;
  return trimming;
}

IdleMemoryReturn::IdleMemoryReturn() : QObject(QCoreApplication::instance()) {
  pool_.setMaxThreadCount(1);
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &IdleMemoryReturn::fire);
  QCoreApplication::instance()->installEventFilter(this);
}

IdleMemoryReturn& IdleMemoryReturn::instance() {
  // Owned by the application object, made on its thread by the first ask.
  static IdleMemoryReturn* made = new IdleMemoryReturn();
  return *made;
}

void IdleMemoryReturn::soon() {
  QCoreApplication* application = QCoreApplication::instance();
  if (!application) return;
  QMetaObject::invokeMethod(application, [] { instance().arm(); }, Qt::QueuedConnection);
}

bool IdleMemoryReturn::pending() {
  if (!QCoreApplication::instance()) return false;
  IdleMemoryReturn& self = instance();
  return self.asked_ || self.running_;
}

void IdleMemoryReturn::finish() {
  if (!QCoreApplication::instance()) return;
  IdleMemoryReturn& self = instance();
  self.timer_.stop();
  self.asked_ = false;
  // Blocks until the worker is done; running_ stays true until the event loop handles the call the
  // worker queued.
  self.pool_.waitForDone();
}

bool IdleMemoryReturn::eventFilter(QObject* watched, QEvent* event) {
  if (isInput(event->type())) lastInput_ = std::chrono::steady_clock::now();
  return QObject::eventFilter(watched, event);
}

void IdleMemoryReturn::arm() {
  asked_ = true;
  // An ask restarts the timer, so a burst comes to one trim. While a trim runs only asked_ is set,
  // and the end of that trim starts the timer.
  if (!running_) timer_.start(idleBefore);
}

void IdleMemoryReturn::fire() {
  if (!asked_ || running_) return;
  const auto quiet = std::chrono::steady_clock::now() - lastInput_;
  if (quiet < idleBefore) {
    // After 400.3 ms of quiet, 599.7 ms remain; the cast cuts that to 599 and the extra
    // millisecond makes it 600, so the timer is not set short.
    timer_.start(std::chrono::duration_cast<std::chrono::milliseconds>(idleBefore - quiet) + std::chrono::milliseconds(1));
    return;
  }
  asked_ = false;
  running_ = true;
  const QPointer<IdleMemoryReturn> self(this);
  pool_.start([self, trimming = trim()] {
    if (trimming) trimming();
    QMetaObject::invokeMethod(
        self.data(), [self] {
          if (!self) return;
          self->running_ = false;
          // Asked again while it ran: what was freed since is given back after the next quiet second.
          if (self->asked_) self->timer_.start(idleBefore);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace quillmere
