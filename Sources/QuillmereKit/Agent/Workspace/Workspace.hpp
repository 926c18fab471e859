// Agent/Workspace holds the state the server and the application share: the repository and its files, the projects directory (file on screen, recent projects, open in app), viewing, agent activity, the running-server registry and the agent environment.
//
// The repository an assistant works in: its root folder, how that folder is found, the project
// files below it in natural order, paths relative to it, and the ignore lines that keep the
// project files' working companions out of version control.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

struct Workspace {
  /// The repository folder, standardized and with symbolic links resolved.
  std::filesystem::path root;

  /// Standardizes `root` and resolves its symbolic links.
  explicit Workspace(const std::filesystem::path& root);

  /// Folder names the file scan never enters (compared exactly, case-sensitive).
  static const std::set<std::string>& skippedFolders();

  /// The first of: CLAUDE_PROJECT_DIR when non-empty and an existing folder (a relative value is
  /// taken from the current folder); the first client root that is an existing folder; the git
  /// root above `workingDirectory`. Nothing when none applies.
  static std::optional<Workspace> discover(const std::map<std::string, std::string>& environment,
                                           const std::vector<std::filesystem::path>& roots,
                                           const std::filesystem::path& workingDirectory);
  /// The nearest folder at or above `url` that holds an entry named ".git" (folder or file).
  static std::optional<std::filesystem::path> gitRoot(const std::filesystem::path& url);

  /// The path of `file` (standardized, links resolved) below the root; nothing for the root
  /// itself and for anything outside it.
  std::optional<std::string> relativePath(const std::filesystem::path& file) const;
  bool contains(const std::filesystem::path& file) const { return relativePath(file).has_value(); }
  /// The root's last path component.
  std::string name() const;

  /// The one project file an assistant's text names (spaces and tabs around it ignored): an
  /// absolute or "~" path inside the repository (returned standardized when something exists
  /// there, whatever it is), a path relative to the root that one of `files()` has exactly, or a
  /// file name with or without a final ".qmere", letter case ignored. Throws AgentError naming the
  /// repository's files when the text leads outside the root, names nothing or names several
  /// files. Scans the repository once; changes nothing. (WorkspaceFileLookup.cpp)
  std::filesystem::path file(std::string_view named) const;

  /// What one scan of the repository found: its project files, and apart from them the entries
  /// named like project files whose real path (links resolved) lies outside the root, which are
  /// never offered as the repository's files.
  struct Scan {
    std::vector<std::filesystem::path> files;
    std::vector<std::filesystem::path> outside;
  };
  /// Every entry below the root with the extension "qmere", in natural order of relative path,
  /// sorted into `files` and `outside`. Hidden folders and skipped folders are not entered, nor
  /// are links to folders. Never fails: what cannot be read is left out. Safe on any thread.
  Scan scan() const;
  /// The project files of `scan()`: a link leading out of the repository is none of them, so no
  /// listing or lookup reaches a file elsewhere through it.
  std::vector<std::filesystem::path> files() const;

  /// Adds "*.qmere-wal" and "*.qmere-shm" to the folder's .gitignore (atomically) unless it
  /// already mentions "qmere-wal". True when the file was written; false when it was left
  /// alone, is not UTF-8 text, or could not be written.
  static bool ignoreWorkingFiles(const std::filesystem::path& folder);

  friend bool operator==(const Workspace&, const Workspace&) = default;
};

}  // namespace quillmere
