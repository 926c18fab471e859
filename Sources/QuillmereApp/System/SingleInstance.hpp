// One running application per user. The first instance listens on a user-only local socket;
// a later `quillmere PATH…` or `quillmere --open -- PATH` hands its paths over (one JSON line each)
// and exits, and a plain second launch asks the running instance to show itself.
#pragma once

#include <QObject>
#include <QStringList>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace quillmere {

namespace InstanceChannel {
class Claim;
}

/// What one launch asks for, read from its arguments.
struct LaunchRequest {
  /// Absolute paths in the order given (only the last one opens).
  std::vector<std::filesystem::path> paths;
  /// Given as `--open -- PATH`: with no instance running, one is started detached and this
  /// process exits at once.
  bool viaOpen = false;
};

/// Reads the arguments after the program name; relative paths are made absolute against
/// `workingDirectory`.
LaunchRequest readLaunchArguments(const QStringList& arguments, const std::filesystem::path& workingDirectory);

/// Called first in main, before any QApplication exists: when another instance runs, hands it the
/// launch's request and returns the exit code; with `--open` and none running, starts a detached
/// instance and returns its exit code; otherwise returns nothing and this process goes on to
/// become the instance.
std::optional<int> handOffToRunningInstance(int argc, char** argv);

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit SingleInstance(QObject* parent = nullptr);
  ~SingleInstance() override;

  /// $XDG_RUNTIME_DIR/quillmere/instance, else a 0700 folder "quillmere-<uid>" in the temporary
  /// folder.
  static std::filesystem::path socketPath();

  /// Starts listening as the one instance (a stale socket is replaced). False when it cannot.
  bool listen();

 signals:
  /// A received absolute path to open (and record at once).
  void openRequested(const QString& path);
  /// A plain second launch: show the start window when no window is visible.
  void reopenRequested();

 private:
  void acceptConnections();
  void readRequests(QLocalSocket* socket);

  QLocalServer* server_ = nullptr;
  /// Held while listening: what makes this process the instance.
  std::unique_ptr<InstanceChannel::Claim> claim_;
};

}  // namespace quillmere
