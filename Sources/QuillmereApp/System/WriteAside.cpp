// The write runs on a thread that never touches Qt (the same one for every write); this thread runs
// a local event loop that takes every event, the window system's input included, so that the input
// reaches the hold in the order it was given, before whatever work is deferred behind it.
#include "System/WriteAside.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Process.hpp"
#include "System/HeldInput.hpp"

namespace quillmere {

std::function<void()> WriteAside::beforeWriting;

namespace {

bool writing = false;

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

void WriteAside::run(const std::function<void()>& write) { runOnWriter(write, true); }

void WriteAside::runSmall(const std::function<void()>& write) { runOnWriter(write, false); }

void WriteAside::runOnWriter(const std::function<void()>& write, bool giveBackMemory) {
  const HeldInput::Scope held;
  writing = true;
  QEventLoop loop;
  QObject here;  // what the worker's end and the start reach this thread through
  std::promise<void> go;
  std::exception_ptr failure;
  // Held by the job too, so that setting it never races this frame's end.
  auto ended = std::make_shared<std::promise<void>>();
  Writer::shared().post([&, ended, giveBackMemory, started = go.get_future().share()] {
    started.wait();
    try {
      write();
    } catch (...) {
      failure = std::current_exception();
    }
    // Here, while the window's thread only draws the picture it had: the write's page cache, log
    // texts and row record were freed among what stays (the new graph), and only a trim gives
    // that memory back. Afterwards that thread frees the old graph, into arenas a trim locks.
    if (giveBackMemory) returnFreeMemory();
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
  loop.exec(QEventLoop::AllEvents);
  release();
  ended->get_future().wait();
  writing = false;
  if (failure) std::rethrow_exception(failure);
}

bool WriteAside::running() { return writing; }

}  // namespace quillmere
