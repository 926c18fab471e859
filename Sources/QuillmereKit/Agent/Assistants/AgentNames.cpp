// The table of known MCP client names.
#include "Agent/Assistants/AgentNames.hpp"

#include <array>
#include <utility>

#include "Platform/Unicode.hpp"

namespace quillmere {

// Lowercases the client's name and looks for a whole-string match in a fixed table, so
// "Cursor-VSCode" gives "Cursor".
std::string AgentNames::friendly(std::string_view clientName) {
  // Keys must be in lower case, since they are compared with the lowered name; one with a capital
  // would never match.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> names{{
      {"claude-ai", "Claude"},
      {"claude-desktop", "Claude"},
      {"claude desktop", "Claude"},
      {"claude-code", "Claude Code"},
      {"claude code", "Claude Code"},
      {"cursor", "Cursor"},
      {"cursor-vscode", "Cursor"},
      {"visual studio code", "VS Code"},
      {"vscode", "VS Code"},
      {"vs code", "VS Code"},
  }};
  std::string lowered = unicode::lowercased(clientName);
  for (const auto& [client, display] : names) {
    if (client == lowered) return std::string(display);
  }
  // Returns the caller's spelling, not the lowered copy, so "My-Client" keeps its capitals.
  return std::string(clientName);
}

}  // namespace quillmere
