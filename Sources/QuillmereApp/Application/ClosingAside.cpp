#include "Application/ClosingAside.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <algorithm>
#include <utility>

#include "Platform/Files.hpp"
#include "Session/ProjectSession.hpp"
#include "Store/UntitledCanvases.hpp"

namespace quillmere {

ClosingAside::ClosingAside(QObject* parent) : QObject(parent) { pool_.setMaxThreadCount(1); }

ClosingAside::~ClosingAside() { pool_.waitForDone(); }

void ClosingAside::close(std::unique_ptr<ProjectSession> session, bool discardWhenEmpty,
                         std::function<void(ProjectSession&)> last, std::function<void()> giveBack,
                         std::function<void(const Closed&)> done) {
  if (!session) return;
  // Its timers belong to this thread: none may fire for it once it is elsewhere.
  session->releaseScheduler();
  // Its writes run where it closes: the window's thread's writers (which hold its input) are not
  // that thread's.
  session->writeLargeStep = nullptr;
  session->writeFlushing = nullptr;
  const std::filesystem::path file = session->url();
  closing_.push_back(file);
  std::shared_ptr<ProjectSession> held(std::move(session));
  const QPointer<ClosingAside> self(this);
  pool_.start([self, held, file, discardWhenEmpty, last = std::move(last), giveBack = std::move(giveBack),
               done = std::move(done), before = beforeClosing]() mutable {
    if (before) before(file);
    if (last) last(*held);
    Closed closed{file, std::nullopt};
    try {
      held->closeTellingDropped();
    } catch (const CommitsDroppedError& dropped) {
      closed.dropped = dropped;
    } catch (...) {
      // Closing goes on: the connection is closed whatever its checkpoint came to.
    }
    // A large canvas is tens of megabytes of small blocks: freed here, not on the window's thread.
    held.reset();
    if (discardWhenEmpty && UntitledCanvases::isUntitled(file, UntitledCanvases::directory()))
      UntitledCanvases::discardIfEmpty(file);
    if (giveBack) giveBack();
    // The closer waits for this job before it goes, so it is still here to post to.
    QMetaObject::invokeMethod(
        self.data(), [self, closed = std::move(closed), done = std::move(done)] {
          if (self) self->ended(closed, done);
        },
        Qt::QueuedConnection);
  });
}

void ClosingAside::write(std::function<void()> job) { pool_.start(std::move(job)); }

bool ClosingAside::isClosing(const std::filesystem::path& file) const {
  const std::filesystem::path wanted = standardizedPath(file);
  return std::any_of(closing_.begin(), closing_.end(),
                     [&](const std::filesystem::path& closing) { return standardizedPath(closing) == wanted; });
}

void ClosingAside::afterward(std::function<void()> action) {
  if (!running()) {
    action();
    return;
  }
  afterward_.push_back(std::move(action));
}

void ClosingAside::ended(const Closed& closed, const std::function<void(const Closed&)>& done) {
  if (const auto found = std::find(closing_.begin(), closing_.end(), closed.file); found != closing_.end())
    closing_.erase(found);
  if (done) done(closed);
  if (running()) return;
  // Posted, in order, never run from inside whatever waited for this end (a close waited for while
  // a project is being installed must not install another one under it).
  for (std::function<void()>& action : std::exchange(afterward_, {}))
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(action), Qt::QueuedConnection);
}

void ClosingAside::finish() {
  // Each turn takes in the ends posted to this object so far (what waits for them is posted elsewhere).
  for (int turn = 0; running() && turn < 100; ++turn) {
    pool_.waitForDone();
    // The ends were posted to this thread: taken now, in order.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  }
}

}  // namespace quillmere
