// An application event filter holds what reaches any object while a hold lasts: input as copies of
// its events, closes as the closing to ask again. A key press is held before the shortcuts see it
// (its shortcut override is claimed, so the press itself follows), and is delivered again as a
// press that is not spontaneous, which meets the shortcuts as they stand then. Everything held is
// delivered by one call from the event loop, which stops as soon as another hold begins: what that
// hold holds joins the held input, still before the deferred work.
#include "System/HeldInput.hpp"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <deque>
#include <memory>
#include <utility>

// QtGui's own road for a key press that did not come from the window system (QTest sends every key
// it simulates this way): the shortcut override, then the shortcuts; true when a shortcut took it.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

namespace quillmere {

using namespace std::chrono_literals;

std::chrono::milliseconds HeldInput::busyAfter = 300ms;

namespace {

bool isInput(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture: return true;
    default: return false;
  }
}

bool isKeyboard(QEvent::Type type) {
  return type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::InputMethod;
}

/// The window a receiver belongs to: a widget's own, or the widget a window shows.
QWidget* windowOf(QObject* receiver) {
  if (auto* widget = qobject_cast<QWidget*>(receiver)) return widget->window();
  auto* window = qobject_cast<QWindow*>(receiver);
  if (!window) return nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->windowHandle() == window) return widget;
  return nullptr;
}

// A close held for a window (the window manager's) or a widget (close()) is asked again of its widget.
void closeAgain(QObject* target) {
  if (auto* widget = qobject_cast<QWidget*>(target)) {
    widget->close();
  } else if (QWidget* shown = windowOf(target)) {
    shown->close();
  } else if (auto* window = qobject_cast<QWindow*>(target)) {
    window->close();
  }
}

struct Held {
  QPointer<QObject> receiver;
  QPointer<QWidget> window;  // the receiver's window: a key goes to whatever has its keyboard then
  std::unique_ptr<QEvent> event;  // none for a close
  QPointer<QWidget> modal;        // the modal dialog up when it came, if any
};

class Holder : public QObject {
 public:
  Holder() {
    busy_.setSingleShot(true);
    connect(&busy_, &QTimer::timeout, this, [this] {
      if (shown_) return;
      shown_ = true;
      QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    });
  }
  ~Holder() override { showIdle(); }

  void waitBegins() { busy_.start(HeldInput::busyAfter); }
  void showIdle() {
    busy_.stop();
    if (std::exchange(shown_, false)) QApplication::restoreOverrideCursor();
  }

  bool eventFilter(QObject* receiver, QEvent* event) override;

 private:
  QTimer busy_;
  bool shown_ = false;
};

struct State {
  int depth = 0;
  bool delivering = false;
  bool deliveryPosted = false;
  std::deque<Held> input;
  std::deque<std::function<void()>> deferred;
  std::unique_ptr<Holder> holder;  // installed from the first hold until everything is delivered
};

State& state() {
  static State held;
  return held;
}

void hold(QObject* receiver, std::unique_ptr<QEvent> event) {
  std::deque<Held>& input = state().input;
  // Pointer moves with the same buttons come to the same place as the last of them, as the window
  // system itself merges them.
  if (event && event->type() == QEvent::MouseMove && !input.empty()) {
    Held& last = input.back();
    if (last.event && last.event->type() == QEvent::MouseMove && last.receiver == receiver &&
        static_cast<QMouseEvent&>(*last.event).buttons() == static_cast<QMouseEvent&>(*event).buttons()) {
      last.event = std::move(event);
      return;
    }
  }
  input.push_back({receiver, windowOf(receiver), std::move(event), QApplication::activeModalWidget()});
}

bool Holder::eventFilter(QObject* receiver, QEvent* event) {
  if (!HeldInput::holding()) return false;
  const QEvent::Type type = event->type();
  if (type == QEvent::ShortcutOverride) {
    // Claimed, so that no shortcut acts now: the press follows, is held, and meets the shortcuts
    // when it is delivered.
    event->accept();
    return true;
  }
  if (type == QEvent::Close) {
    event->ignore();
    hold(receiver, nullptr);
    return true;
  }
  if (!isInput(type)) return false;
  hold(receiver, std::unique_ptr<QEvent>(event->clone()));
  event->accept();
  return true;
}

/// Where a held key goes now, as the window system's would: to a widget that grabbed the keyboard,
/// into a menu open (a held click may have opened it), into a dialog opened since it came, else to
/// what has the keyboard in the window it was typed in, else to where it was sent.
QObject* keyTarget(const Held& held, QWidget* modalSince) {
  if (QWidget* grabber = QWidget::keyboardGrabber()) return grabber;
  if (QWidget* popup = QApplication::activePopupWidget()) return popup->focusWidget() ? popup->focusWidget() : popup;
  if (modalSince) return modalSince->focusWidget() ? modalSince->focusWidget() : modalSince;
  if (held.window) {
    if (QWidget* focus = held.window->focusWidget()) return focus;
  }
  if (qobject_cast<QWidget*>(held.receiver)) return held.receiver;
  if (held.window) return held.window;
  return QApplication::focusWidget();
}

void deliver(Held& held) {
  if (!held.event) {
    if (held.receiver) closeAgain(held.receiver);
    return;
  }
  QWidget* modal = QApplication::activeModalWidget();
  QWidget* modalSince = modal != held.modal ? modal : nullptr;
  QEvent& event = *held.event;
  if (isKeyboard(event.type())) {
    QObject* target = keyTarget(held, modalSince);
    if (!target) return;
    if (event.type() == QEvent::InputMethod) {
      QCoreApplication::sendEvent(target, &event);
      return;
    }
    const auto& key = static_cast<const QKeyEvent&>(event);
    // A press meets the shortcuts as they stand now (a dialog's own, or none under a dialog).
    if (key.type() == QEvent::KeyPress &&
        qt_sendShortcutOverrideEvent(target, key.timestamp(), key.key(), key.modifiers(), key.text(),
                                     key.isAutoRepeat(), static_cast<ushort>(key.count())))
      return;
    QCoreApplication::sendEvent(target, &event);
    return;
  }
  if (!held.receiver) return;
  // A dialog opened since keeps the pointer from the windows under it, as it would have then.
  if (modalSince) {
    QWidget* window = windowOf(held.receiver);
    if (window != modalSince && !modalSince->isAncestorOf(window)) return;
  }
  QCoreApplication::sendEvent(held.receiver, &event);
}

void deliverHeld() {
  State& s = state();
  s.deliveryPosted = false;
  if (s.depth > 0 || s.delivering) return;
  s.delivering = true;
  // Each held event acts as if it came now; one that begins another hold stops the delivery, and
  // the end of that hold goes on with it.
  while (s.depth == 0) {
    if (!s.input.empty()) {
      Held next = std::move(s.input.front());
      s.input.pop_front();
      deliver(next);
    } else if (!s.deferred.empty()) {
      std::function<void()> next = std::move(s.deferred.front());
      s.deferred.pop_front();
      next();
    } else {
      break;
    }
  }
  s.delivering = false;
  if (s.depth == 0 && s.input.empty() && s.deferred.empty()) s.holder.reset();
}

void postDelivery() {
  State& s = state();
  if (std::exchange(s.deliveryPosted, true)) return;
  QMetaObject::invokeMethod(qApp, &deliverHeld, Qt::QueuedConnection);
}

}  // namespace

void HeldInput::begin() {
  State& s = state();
  if (!s.holder) {
    s.holder = std::make_unique<Holder>();
    qApp->installEventFilter(s.holder.get());
  }
  if (s.depth++ == 0) s.holder->waitBegins();
}

void HeldInput::end() {
  State& s = state();
  if (s.depth == 0 || --s.depth > 0) return;
  if (s.holder) s.holder->showIdle();
  postDelivery();
}

bool HeldInput::holding() {
  const State& s = state();
  return s.depth > 0 || (!s.delivering && (!s.input.empty() || !s.deferred.empty()));
}

void HeldInput::afterward(std::function<void()> action) {
  if (!holding()) {
    action();
    return;
  }
  State& s = state();
  s.deferred.push_back(std::move(action));
  if (s.depth == 0) postDelivery();
}

}  // namespace quillmere
