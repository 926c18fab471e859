// The latest thing an assistant did to a project file, as the server records it in the shared
// preferences and the application reads it back.
#pragma once

#include <optional>
#include <string>

#include "Platform/JSON.hpp"
#include "Platform/Time.hpp"

namespace quillmere {

struct AgentActivity {
  /// The last component of the server's workspace root; empty without a workspace.
  std::string repo;
  /// The full path of the project file the tool call was about.
  std::string file;
  std::optional<std::string> agentName;
  /// Whether the tool was one of the writing tools.
  bool wrote = false;
  /// When the tool call finished.
  Date at;

  /// {"repo", "file", "agentName" (omitted when absent), "wrote", "at" (seconds since 2001)}.
  Json json() const;
  /// Reads that form in any key order, ignoring unknown keys; a null "agentName" is absent.
  /// Throws DecodingError when "repo", "file", "wrote" or "at" is missing or of another type.
  static AgentActivity fromJSON(const Json& json);

  friend bool operator==(const AgentActivity&, const AgentActivity&) = default;
};

}  // namespace quillmere
