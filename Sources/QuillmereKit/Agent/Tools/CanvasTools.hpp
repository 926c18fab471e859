// The canvas tools: create_canvas starts a new, empty project file (inside a repository in one
// of its folders, by default "ideas"; elsewhere in the projects folder), never touching an
// existing file, and asks the application to open it; open_canvas asks the application to show
// the file a project argument names.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Agent/Tools/AgentTools.hpp"

namespace quillmere::AgentTools {

/// What both canvas tools answer.
struct CanvasResult {
  /// create_canvas: the new file's path relative to the repository root, or its full path outside
  /// a repository; open_canvas: the file's label.
  std::string project;
  /// Whether the application accepted the request to show the file.
  bool opened = false;
  /// Whether the repository's .gitignore gained the working-file lines (never for open_canvas).
  bool gitignoreUpdated = false;
  std::string message;

  /// {"gitignoreUpdated", "message", "opened", "project"}.
  Json toJSON() const;
  friend bool operator==(const CanvasResult&, const CanvasResult&) = default;
};

/// create_canvas: "<name>.qmere" (a final ".qmere" in any case dropped) holding version 1 with an
/// empty canvas, in `canvasFolder`. Refuses with AgentError a name that is empty, hidden, holds
/// "/" or ":", or is longer than 120 characters, and any existing entry at the file's path (the
/// file is claimed exclusively, so a file appearing meanwhile is not replaced either). Folders it
/// creates are checked to stay inside the repository after creation too, and are removed again,
/// like a half-made project file, when a later step refuses or fails. Then adds the working-file
/// lines to the git root's .gitignore, asks `openInApp` and records the activity. Failures to
/// create folders or the file pass on as the file system or the project store reports them.
CanvasResult createCanvas(const std::string& name, const std::optional<std::string>& folder,
                          const AgentEnvironment& environment);

/// The folder a new canvas goes to: outside a repository the projects folder (any folder text is
/// refused); inside one the workspace root joined with the folder text (blank: "ideas"),
/// standardized. Refused with AgentError: an absolute or "~" text, a folder that leads outside the
/// repository once the symbolic links of its deepest existing ancestor are resolved, and a folder
/// with a hidden or skipped piece. Creates nothing.
std::filesystem::path canvasFolder(const std::optional<std::string>& folder, const AgentEnvironment& environment);

/// open_canvas: asks the application to show the file `project` resolves to. Writes nothing;
/// the errors of resolveProject pass on.
Resolved<CanvasResult> openCanvas(const std::optional<std::string>& project, const AgentEnvironment& environment);

}  // namespace quillmere::AgentTools
