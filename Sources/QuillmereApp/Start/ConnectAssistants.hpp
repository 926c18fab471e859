// The window that connects assistant applications to the server, and the repairs of earlier
// connections at launch. This is the stand-in until that window lands: it says how to connect an
// assistant by hand, and the repairs do nothing.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QMainWindow;

namespace quillmere {

class ConnectAssistantsController : public QObject {
  Q_OBJECT
 public:
  explicit ConnectAssistantsController(QObject* parent = nullptr);
  ~ConnectAssistantsController() override;

  QMainWindow* window() const { return window_.get(); }
  /// Rebuilds the contents from the assistants' state now.
  void rebuild();
  /// Called after a connection changed.
  std::function<void()> onChange;

  /// Repairs the registrations the user made earlier (at launch).
  static void repairConnections();
  /// Starts watching Claude Desktop quit, to repair its registration.
  static void watchClaudeDesktop();

 private:
  std::unique_ptr<QMainWindow> window_;
};

}  // namespace quillmere
