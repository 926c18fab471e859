// The write runs on a std::thread that never touches Qt; this thread runs a local event loop that
// takes every event, the window system's input included, so that the input reaches the hold in the
// order it was given, before whatever work is deferred behind it.
#include "System/WriteAside.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <exception>
#include <future>
#include <thread>
#include <utility>

#include "System/HeldInput.hpp"

namespace quillmere {

std::function<void()> WriteAside::beforeWriting;

namespace {

bool writing = false;

}  // namespace

void WriteAside::run(const std::function<void()>& write) {
  const HeldInput::Scope held;
  writing = true;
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
  loop.exec(QEventLoop::AllEvents);
  release();
  worker.join();
  writing = false;
  if (failure) std::rethrow_exception(failure);
}

bool WriteAside::running() { return writing; }

}  // namespace quillmere
