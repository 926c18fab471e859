// The window that connects assistant applications to the server, and the repairs of earlier
// connections at launch. This is the stand-in until that window lands: it says how to connect an
// assistant by hand, and the repairs do nothing.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMainWindow;

namespace quillmere {

/// What the start window's status line shows: the assistants connected (by display name) and the
/// next steps offered (one or two texts).
struct StartStatus {
  std::vector<std::string> connected;
  std::vector<std::string> offers;
  friend bool operator==(const StartStatus&, const StartStatus&) = default;
};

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

  /// The connection summary for the start window. The stand-in knows no connection, so it offers
  /// the first step only.
  static StartStatus startStatus();

  /// Repairs the registrations the user made earlier (at launch).
  static void repairConnections();
  /// Starts watching Claude Desktop quit, to repair its registration.
  static void watchClaudeDesktop();

 private:
  std::unique_ptr<QMainWindow> window_;
};

}  // namespace quillmere
