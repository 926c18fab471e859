// The write runs on a thread that never touches Qt (the same one for every write); this thread runs
// a local event loop that leaves the window system's input queued, and an application event filter
// holds the input and closes that reach widgets all the same (sent directly, posted) until the
// write ended.
#include "System/WriteAside.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <condition_variable>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Process.hpp"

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

// Every write runs on one thread kept for the life of the process. What a write allocates (the
// changed graph, the grown page cache, the record of its rows) lands in that thread's heap arena,
// whose free memory the next write takes again; a thread of its own for each write took whichever
// arena was free at the time, and the free memory each write left behind stayed spread over all
// of them, growing with every whole-canvas step.
class Writer {
 public:
  static Writer& shared() {
    static Writer* writer = new Writer;  // never destroyed: the thread may outlive static teardown
    return *writer;
  }

  void post(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

 private:
  Writer() {
    std::thread([this] { serve(); }).detach();
  }

  [[noreturn]] void serve() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.erase(jobs_.begin());
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::function<void()>> jobs_;
};

}  // namespace

void WriteAside::run(const std::function<void()>& write) {
  Holder holder;
  holding = &holder;
  qApp->installEventFilter(&holder);
  QEventLoop loop;
  QObject here;  // what the worker's end and the start reach this thread through
  std::promise<void> go;
  // Held by the job too, so that setting it never races this frame's end.
  auto ended = std::make_shared<std::promise<void>>();
  std::exception_ptr failure;
  Writer::shared().post([&, ended, started = go.get_future().share()] {
    started.wait();
    try {
      write();
    } catch (...) {
      failure = std::current_exception();
    }
    // Here, while the window's thread only draws the picture it had: the write's page cache, log
    // texts and row record were freed among what stays (the new graph), and only a trim gives
    // that memory back. Afterwards that thread frees the old graph, into arenas a trim locks.
    returnFreeMemory();
    QMetaObject::invokeMethod(&here, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    ended->set_value();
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
  ended->get_future().wait();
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
