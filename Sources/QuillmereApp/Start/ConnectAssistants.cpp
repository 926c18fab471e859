#include "Start/ConnectAssistants.hpp"

#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>
#include <QWidget>

namespace quillmere {

ConnectAssistantsController::ConnectAssistantsController(QObject* parent)
    : QObject(parent), window_(std::make_unique<QMainWindow>()) {
  window_->setObjectName("ConnectAssistantsWindow");
  window_->setWindowTitle("Connect AI Assistants");
  window_->resize(520, 220);
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  window_->setCentralWidget(page);
  auto* text = new QLabel(
      "Assistants reach your canvases through the quillmere-mcp server.\n\n"
      "Add it to Claude Desktop, Cursor or VS Code in their MCP settings, or for Claude Code run:\n"
      "claude mcp add quillmere -- /path/to/quillmere-mcp");
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(text);
}

ConnectAssistantsController::~ConnectAssistantsController() = default;

void ConnectAssistantsController::rebuild() {}

StartStatus ConnectAssistantsController::startStatus() { return {{}, {"Connect your AI assistant"}}; }

void ConnectAssistantsController::repairConnections() {}

void ConnectAssistantsController::watchClaudeDesktop() {}

}  // namespace quillmere
