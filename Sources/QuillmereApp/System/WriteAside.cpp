// The write runs on a std::thread that never touches Qt; this thread runs a local event loop that
// leaves the window system's input queued, and an application event filter holds the input and
// closes that reach widgets all the same (sent directly, posted) until the write ended.
#include "System/WriteAside.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <exception>
#include <future>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace quillmere {

std::function<void()> WriteAside::beforeWriting;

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

// A close held for a window (the window manager's) or a widget (close()) is asked again of its widget.
void closeAgain(QObject* target) {
  if (auto* widget = qobject_cast<QWidget*>(target)) {
    widget->close();
    return;
  }
  auto* window = qobject_cast<QWindow*>(target);
  if (!window) return;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->windowHandle() == window) {
      widget->close();
      return;
    }
  }
  window->close();
}

class Holder : public QObject {
 public:
  std::vector<std::function<void()>> held;

  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() == QEvent::Close) {
      event->ignore();
      held.push_back([target = QPointer<QObject>(receiver)] {
        if (target) closeAgain(target);
      });
      return true;
    }
    if (!isInput(event->type())) return false;
    std::shared_ptr<QEvent> copy(event->clone());
    held.push_back([target = QPointer<QObject>(receiver), copy] {
      if (target) QCoreApplication::sendEvent(target, copy.get());
    });
    event->accept();
    return true;
  }
};

Holder* holding = nullptr;

}  // namespace

void WriteAside::run(const std::function<void()>& write) {
  Holder holder;
  holding = &holder;
  qApp->installEventFilter(&holder);
  QEventLoop loop;
  QObject here;  // what the worker's end and the start reach this thread through
  std::promise<void> go;
  std::exception_ptr failure;
  std::thread worker([&, started = go.get_future()] {
    started.wait();
    try {
      write();
    } catch (...) {
      failure = std::current_exception();
    }
    QMetaObject::invokeMethod(&here, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  bool released = false;
  const auto release = [&] {
    if (std::exchange(released, true)) return;
    go.set_value();
  };
  QMetaObject::invokeMethod(
      &here,
      [&] {
        try {
          if (beforeWriting) beforeWriting();
        } catch (...) {
        }
        release();
      },
      Qt::QueuedConnection);
  // Returns early only when the application quits: the write is then waited for here.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  release();
  worker.join();
  qApp->removeEventFilter(&holder);
  holding = nullptr;
  // Delivered by the event loop, after this change was taken in: a key acts on the new graph.
  for (std::function<void()>& action : holder.held) QMetaObject::invokeMethod(qApp, std::move(action), Qt::QueuedConnection);
  if (failure) std::rethrow_exception(failure);
}

bool WriteAside::running() { return holding != nullptr; }

void WriteAside::afterward(std::function<void()> action) {
  if (holding) holding->held.push_back(std::move(action));
  else action();
}

}  // namespace quillmere
