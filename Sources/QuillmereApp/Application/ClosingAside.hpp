// The end of an open project's session on a thread of its own: its truncating checkpoint (which
// copies whatever the log still holds into the file, and waits for a checkpoint of the log keeper
// under way), the freeing of a large canvas and the discarding of an empty untitled canvas never
// hold up the window. One close runs at a time, in the order asked; what waits for a close (the
// same file opened again, the application's end) runs on the window's thread once it ended.
#pragma once

#include <QObject>
#include <QThreadPool>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Store/Database.hpp"

namespace quillmere {

class ProjectSession;

class ClosingAside : public QObject {
  Q_OBJECT
 public:
  /// What one close came to.
  struct Closed {
    std::filesystem::path file;
    /// Commits that only a log no longer at the path held, which could not be kept.
    std::optional<CommitsDroppedError> dropped;
  };

  explicit ClosingAside(QObject* parent = nullptr);
  /// Waits for every close asked for.
  ~ClosingAside() override;

  /// Closes `session`, unused from now on, on the closing thread (its pending log reset already
  /// cancelled here), after `last` wrote there what goes into the file as it closes (a commit may
  /// wait for the disk); frees it there and calls `giveBack` there (the memory it freed goes back to
  /// the system); then discards the file when `discardWhenEmpty` and it is an untitled canvas that
  /// holds nothing. `done` runs on this thread afterwards.
  void close(std::unique_ptr<ProjectSession> session, bool discardWhenEmpty,
             std::function<void(ProjectSession&)> last, std::function<void()> giveBack,
             std::function<void(const Closed&)> done);
  /// Runs `job` on the closing thread after the closes asked for so far (a write that waits for the
  /// disk's flush); waited for with them as this object goes.
  void write(std::function<void()> job);
  /// Whether a close runs or waits.
  bool running() const { return !closing_.empty(); }
  /// Whether the file at `file` is being closed.
  bool isClosing(const std::filesystem::path& file) const;
  /// Runs `action` on this thread, by the event loop, once every close asked for so far ended; at
  /// once when none runs.
  void afterward(std::function<void()> action);
  /// Waits here for every close asked for and takes in their ends; what waited for them runs by the
  /// event loop afterwards.
  void finish();

  /// Called on the closing thread before each close (tests hold a close here).
  std::function<void(const std::filesystem::path&)> beforeClosing;

 private:
  void ended(const Closed& closed, const std::function<void(const Closed&)>& done);

  QThreadPool pool_;
  std::vector<std::filesystem::path> closing_;
  std::vector<std::function<void()>> afterward_;
};

}  // namespace quillmere
