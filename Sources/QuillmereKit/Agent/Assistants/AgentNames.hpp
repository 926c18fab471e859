// The names people see for the assistants that call the server: an MCP client sends its own
// technical name in initialize ("claude-code", "cursor-vscode"), the application shows a friendly one.
#pragma once

#include <string>
#include <string_view>

namespace quillmere {

struct AgentNames {
  /// "Claude", "Claude Code", "Cursor" or "VS Code" for the client names known for them (compared
  /// without regard to case); any other name exactly as given.
  static std::string friendly(std::string_view clientName);
};

}  // namespace quillmere
