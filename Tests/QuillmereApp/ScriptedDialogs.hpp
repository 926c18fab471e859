// A Dialogs that shows nothing: it records every alert and panel and answers each one when the
// test says so, as a user would.
#pragma once

#include <deque>
#include <stdexcept>

#include "System/Dialogs.hpp"

namespace quillmere::testing {

class ScriptedDialogs : public Dialogs {
 public:
  struct AlertRequest {
    QWidget* window;
    Alert alert;
    std::function<void(int)> done;
  };
  struct PanelRequest {
    QWidget* window;
    FilePanel panel;
    std::function<void(std::optional<std::filesystem::path>)> done;
  };

  std::deque<AlertRequest> alerts;
  std::deque<PanelRequest> panels;

  void alert(QWidget* window, const Alert& alert, std::function<void(int)> done) override {
    alerts.push_back({window, alert, std::move(done)});
  }
  void filePanel(QWidget* window, const FilePanel& panel,
                 std::function<void(std::optional<std::filesystem::path>)> done) override {
    panels.push_back({window, panel, std::move(done)});
  }

  /// Clicks the button of the oldest alert.
  void answerAlert(int button) {
    if (alerts.empty()) throw std::logic_error("no alert to answer");
    AlertRequest request = std::move(alerts.front());
    alerts.pop_front();
    if (request.done) request.done(button);
  }
  /// Chooses a path in (or, given nothing, cancels) the oldest panel.
  void answerPanel(std::optional<std::filesystem::path> chosen) {
    if (panels.empty()) throw std::logic_error("no panel to answer");
    PanelRequest request = std::move(panels.front());
    panels.pop_front();
    if (request.done) request.done(std::move(chosen));
  }
};

}  // namespace quillmere::testing
