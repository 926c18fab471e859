// The registry of running servers in the shared preferences: one entry per server process under
// "agentSession.<pid>", holding the JSON of an AgentSession as a data value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/JSON.hpp"

namespace quillmere {

class PreferencesFile;

struct AgentSession {
  std::int32_t pid = 0;
  /// The assistant's display name as the server knows it.
  std::optional<std::string> agentName;
  /// The path of the repository root the server works in.
  std::optional<std::string> root;

  /// {"pid", "agentName", "root"}, absent fields omitted.
  Json json() const;
  /// Reads an object with an integer "pid" in the 32-bit range and optional (or null) string
  /// "agentName" and "root"; other keys are ignored. Throws DecodingError otherwise.
  static AgentSession fromJSON(const Json& json);

  /// Whether the server may work on `file`: always without a root; always for a file directly in
  /// the untitled folder; otherwise when the file lies inside the root (links resolved).
  bool reaches(const std::filesystem::path& file, const std::filesystem::path& untitledDirectory) const;

  friend bool operator==(const AgentSession&, const AgentSession&) = default;
};

struct AgentSessions {
  static constexpr char keyPrefix[] = "agentSession.";

  /// The preferences key of a server's entry, "agentSession.<pid>".
  static std::string key(std::int32_t pid);
  /// Stores the entry, replacing any earlier one for its pid.
  static void record(const AgentSession& session, const PreferencesFile& preferences);
  /// Removes the entry of that pid.
  static void remove(std::int32_t pid, const PreferencesFile& preferences);
  /// The entries whose process runs, ascending by pid. Every other "agentSession." entry (not
  /// data, not decodable, pid below 1, or not running) is removed from the preferences.
  static std::vector<AgentSession> live(const PreferencesFile& preferences,
                                        const std::function<bool(std::int32_t)>& isRunning = defaultIsRunning);

  /// The signal-0 probe; a pid below 1 is never running.
  static bool defaultIsRunning(std::int32_t pid);
};

}  // namespace quillmere
