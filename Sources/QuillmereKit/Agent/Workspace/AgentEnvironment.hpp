// The single value every agent tool receives besides its own arguments: where projects live, what
// the user opened last, the repository the assistant works in, what the application shows, who the
// assistant is, and how to reach the application. Nothing else of the outside world reaches a tool,
// so a tool runs as easily against a hand-built environment as against the live one. Also the
// error a tool throws when the request itself is wrong, worded for the assistant.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Agent/Workspace/AgentActivity.hpp"
#include "Agent/Workspace/Viewing.hpp"
#include "Agent/Workspace/Workspace.hpp"
#include "Session/SessionPool.hpp"
#include "Platform/Error.hpp"

namespace quillmere {

namespace AgentTools {
/// The project argument that names the untitled canvas the application shows, and the label of
/// every untitled canvas.
inline constexpr std::string_view untitledPath = "untitled";
}  // namespace AgentTools

/// Built for one tool call and never changed by the tool. Every field has a default (absent, empty,
/// Viewing::nothing), so a hand-built environment names only what it needs, in field order:
///   AgentEnvironment{.projectsDirectory = p, .untitledDirectory = u, .commentsDirectory = c}.
struct AgentEnvironment {
  /// Where projects outside a repository are listed and new canvases go by default.
  std::filesystem::path projectsDirectory{};
  /// The last project the application opened; the fallback project.
  std::optional<std::string> lastProjectPath{};
  /// The application's recent projects, newest first.
  std::vector<std::string> recentProjectPaths{};
  /// The client's name: labels of the assistant's changes, creator fields, comment read marks.
  std::optional<std::string> agentName{};
  /// The repository the assistant works in.
  std::optional<Workspace> workspace{};
  /// What the application shows.
  Viewing viewing{};
  /// Records the server's activity after a tool call about a project; empty when unavailable.
  std::function<void(const AgentActivity&)> recordActivity{};
  /// The folder of the untitled canvases.
  std::filesystem::path untitledDirectory{};
  /// The folder that holds comments.sqlite.
  std::filesystem::path commentsDirectory{};
  /// Asks the application to show a file; true when it does. Empty when unavailable.
  std::function<bool(const std::filesystem::path&)> openInApp{};
  /// The sessions the server keeps between calls; absent: every call opens and closes its own.
  SessionPool* sessions = nullptr;

  /// The live environment for one tool call. Reads the shared preferences once, now (last and
  /// recent projects, what the application shows: `unknown` when they cannot be had), discovers
  /// the workspace from the process environment, `roots` and the current folder, and wires
  /// `recordActivity` (opens the preferences afresh on each call; does nothing without them) and
  /// `openInApp`. Never fails.
  static AgentEnvironment live(std::optional<std::string> agentName, const std::vector<std::filesystem::path>& roots);

  /// Whether the file lies directly in the untitled folder (standardized paths, compared as text);
  /// a file in a subfolder is not untitled.
  bool isUntitled(const std::filesystem::path& url) const;
  /// The file the application shows when it is an untitled canvas that still exists.
  std::optional<std::filesystem::path> viewingUntitled() const;
  /// How results name a project file: "untitled" for an untitled canvas; else its path relative
  /// to the workspace (extension included); else its file name without the extension.
  std::string label(const std::filesystem::path& url) const;
};

/// A refused tool request. The description is the whole of it: a sentence addressed to the
/// assistant, usually naming what exists and what to do instead.
class AgentError : public LocalizedError {
 public:
  explicit AgentError(std::string description) : LocalizedError(std::move(description)) {}

  std::string description() const { return what(); }

  friend bool operator==(const AgentError& a, const AgentError& b) { return a.description() == b.description(); }
};

}  // namespace quillmere
