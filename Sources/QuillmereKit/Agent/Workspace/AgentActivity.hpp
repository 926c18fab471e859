// The latest thing an assistant did to a project file, as the server records it in the shared
// preferences and the application reads it back.
#pragma once

#include <optional>
#include <string>
#include <vector>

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
  /// Set when the call answered that the assistant's latest changes to the file could not be kept
  /// (only a -wal since deleted held them): the titles they had set, as far as known. The window
  /// showing the file drew them, and tells the person.
  std::optional<std::vector<std::string>> dropped;

  /// {"repo", "file", "agentName" (omitted when absent), "wrote", "at" (seconds since 2001),
  /// "dropped" (a list of texts, omitted when absent)}.
  Json json() const;
  /// Reads that form in any key order, ignoring unknown keys; a null "agentName" is absent.
  /// Throws DecodingError when "repo", "file", "wrote" or "at" is missing or of another type.
  static AgentActivity fromJSON(const Json& json);

  friend bool operator==(const AgentActivity&, const AgentActivity&) = default;
};

}  // namespace quillmere
