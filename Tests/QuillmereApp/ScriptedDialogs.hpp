// A Dialogs that shows nothing: it records every alert and panel and answers each one when the
// test says so, as a user would.
#pragma once

#include <deque>
#include <string>
#include <vector>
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

  struct PromptRequest {
    QWidget* window;
    TextPrompt prompt;
    std::function<void(std::optional<QString>)> done;
  };

  std::deque<AlertRequest> alerts;
  std::deque<PanelRequest> panels;
  std::deque<PromptRequest> prompts;
  /// The messages of the alerts and prompts closed for their owner, oldest first.
  std::vector<QString> closed;

  void alert(QWidget* window, const Alert& alert, std::function<void(int)> done) override {
    alerts.push_back({window, alert, std::move(done)});
  }
  void textPrompt(QWidget* window, const TextPrompt& prompt, std::function<void(std::optional<QString>)> done) override {
    prompts.push_back({window, prompt, std::move(done)});
  }
  void filePanel(QWidget* window, const FilePanel& panel,
                 std::function<void(std::optional<std::filesystem::path>)> done) override {
    panels.push_back({window, panel, std::move(done)});
  }

  void closeAll(const void* owner) override {
    if (!owner) return;
    // Answered as the real sheets are once closed: dismissed, after they left the lists.
    std::vector<std::function<void()>> answers;
    std::erase_if(alerts, [&](AlertRequest& request) {
      if (request.alert.belongsTo != owner) return false;
      closed.push_back(request.alert.message);
      if (request.done) answers.push_back([done = std::move(request.done)] { done(-1); });
      return true;
    });
    std::erase_if(prompts, [&](PromptRequest& request) {
      if (request.prompt.belongsTo != owner) return false;
      closed.push_back(request.prompt.message);
      if (request.done) answers.push_back([done = std::move(request.done)] { done(std::nullopt); });
      return true;
    });
    for (const auto& answer : answers) answer();
  }

  /// What the alerts still open say, oldest first, for a failure message.
  std::string alertTexts() const {
    std::string texts;
    for (const AlertRequest& request : alerts)
      texts += "\n  " + request.alert.message.toStdString() + " / " + request.alert.informativeText.toStdString() +
               (request.alert.typed ? " / typed: " + request.alert.typed->toStdString() : std::string());
    return texts;
  }

  /// Clicks the button of the oldest alert.
  void answerAlert(int button) {
    if (alerts.empty()) throw std::logic_error("no alert to answer");
    AlertRequest request = std::move(alerts.front());
    alerts.pop_front();
    if (request.done) request.done(button);
  }
  /// Confirms the oldest prompt with the text, or (given nothing) cancels it.
  void answerPrompt(std::optional<QString> text) {
    if (prompts.empty()) throw std::logic_error("no prompt to answer");
    PromptRequest request = std::move(prompts.front());
    prompts.pop_front();
    if (request.done) request.done(std::move(text));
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
