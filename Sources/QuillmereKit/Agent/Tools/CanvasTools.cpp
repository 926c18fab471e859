// create_canvas and open_canvas. A folder inside a repository is judged by where it really
// leads: the deepest part of it that exists is resolved through its symbolic links before anything
// is created, and again once the missing folders are made. The new file is claimed exclusively
// before the project is written into it, so an existing file (or one appearing meanwhile) is never
// replaced, and whatever the call made is removed again when a later step refuses or fails.
#include "Agent/Tools/CanvasTools.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "Platform/Files.hpp"
#include "Platform/Time.hpp"
#include "Platform/Unicode.hpp"
#include "Store/ProjectStore.hpp"

namespace quillmere::AgentTools {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view defaultFolder = "ideas";
constexpr std::size_t maxNameLength = 120;
constexpr std::string_view notOpened = "Quillmere couldn't be opened; the user can open the file from the app.";

/// The path with its deepest existing part resolved through every symbolic link, the rest
/// appended as written; absent when that part cannot be resolved (a dangling or looping link, a
/// folder that cannot be read), so nothing can be said about where it leads. `path` is
/// standardized.
std::optional<fs::path> resolvedThroughExisting(const fs::path& path) {
  fs::path existing = path.root_path();
  fs::path rest;
  bool missing = false;
  for (const fs::path& piece : path.relative_path()) {
    if (!missing) {
      std::error_code error;
      fs::file_status status = fs::symlink_status(existing / piece, error);
      if (status.type() == fs::file_type::not_found) {
        missing = true;
      } else if (error) {
        return std::nullopt;
      } else {
        existing /= piece;
        continue;
      }
    }
    rest /= piece;
  }
  std::error_code error;
  fs::path resolved = fs::canonical(existing, error);
  if (error) return std::nullopt;
  return rest.empty() ? resolved : resolved / rest;
}

/// Whether a file directly inside `folder` lies below the repository root.
bool insideRepository(const fs::path& folder, const Workspace& workspace) {
  auto resolved = resolvedThroughExisting(folder / "x");
  if (!resolved) return false;
  std::string prefix = workspace.root.string();
  if (!prefix.ends_with('/')) prefix += '/';
  return resolved->string().starts_with(prefix);
}

/// Folders made by this call, removed again (deepest first, only while empty) unless kept.
class CreatedFolders {
 public:
  CreatedFolders() = default;
  CreatedFolders(const CreatedFolders&) = delete;
  CreatedFolders& operator=(const CreatedFolders&) = delete;
  ~CreatedFolders() {
    if (kept_) return;
    for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder) {
      std::error_code ignored;
      fs::remove(*folder, ignored);
    }
  }

  /// Makes every missing folder of `path`, remembering each one made. Throws the file system's
  /// error, for example when a piece exists and is no folder.
  void create(const fs::path& path) {
    fs::path current = path.root_path();
    for (const fs::path& piece : path.relative_path()) {
      current /= piece;
      std::error_code error;
      if (fs::is_directory(current, error)) continue;
      if (fs::create_directory(current, error)) {
        made_.push_back(current);
        continue;
      }
      if (!error) error = std::make_error_code(std::errc::not_a_directory);
      throw fs::filesystem_error("cannot create directory", current, error);
    }
  }

  void keep() { kept_ = true; }

 private:
  std::vector<fs::path> made_;
  bool kept_ = false;
};

/// Claims the file by creating it empty, never following a link and never opening an existing
/// entry; false when something is already there.
bool claim(const fs::path& file) {
  int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (descriptor < 0) {
    if (errno == EEXIST) return false;
    throw fs::filesystem_error("cannot create file", file, std::error_code(errno, std::generic_category()));
  }
  ::close(descriptor);
  return true;
}

std::string withoutProjectExtension(std::string name) {
  constexpr std::string_view extension = ".qmere";
  if (name.size() < extension.size()) return name;
  std::string_view tail(name.data() + name.size() - extension.size(), extension.size());
  for (std::size_t i = 0; i < extension.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != extension[i]) return name;
  }
  name.resize(name.size() - extension.size());
  return name;
}

}  // namespace

Json CanvasResult::toJSON() const {
  return {{"project", project}, {"opened", opened}, {"gitignoreUpdated", gitignoreUpdated}, {"message", message}};
}

fs::path canvasFolder(const std::optional<std::string>& folder, const AgentEnvironment& environment) {
  std::string text = unicode::trimmingWide(folder.value_or(""));
  if (!environment.workspace) {
    if (text.empty()) return environment.projectsDirectory;
    throw AgentError("`folder` only applies inside a repo; leave it out to use the Quillmere folder.");
  }
  const Workspace& workspace = *environment.workspace;
  const std::string repository = workspace.name();
  if (text.empty()) text = defaultFolder;
  // A NUL would end the path early for the file system, so that the folder made is not the one
  // checked and reported.
  if (text.starts_with('/') || text.starts_with('~') || text.find('\0') != std::string::npos) {
    throw AgentError("`folder` should be a path inside this repo (" + repository + "), like \"ideas\".");
  }
  fs::path result = standardizedPath(workspace.root / text);
  if (!insideRepository(result, workspace)) throw AgentError("That folder isn't in this repo (" + repository + ").");

  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    std::string piece = text.substr(start, end - start);
    if (!piece.empty() && (piece.starts_with('.') || Workspace::skippedFolders().contains(piece))) {
      throw AgentError("Canvases in \"" + text +
                       "\" wouldn't be listed; choose a folder that isn't hidden or generated.");
    }
    start = end + 1;
  }
  return result;
}

CanvasResult createCanvas(const std::string& name, const std::optional<std::string>& folder,
                          const AgentEnvironment& environment) {
  const std::string base = withoutProjectExtension(unicode::trimmingWide(name));
  if (base.empty() || base.starts_with('.') || base.find_first_of(std::string_view("/:\0", 3)) != std::string::npos) {
    throw AgentError("`name` should be a plain file name like \"launch plan\", with no folders in it.");
  }
  if (std::size_t length = unicode::graphemeCount(base); length > maxNameLength) {
    throw AgentError("name is " + std::to_string(length) + " characters; the limit is " +
                     std::to_string(maxNameLength) + ".");
  }

  const fs::path directory = canvasFolder(folder, environment);
  const std::optional<Workspace>& workspace = environment.workspace;
  CreatedFolders created;
  created.create(directory);
  if (workspace && !insideRepository(directory, *workspace)) {
    throw AgentError("That folder isn't in this repo (" + workspace->name() + ").");
  }

  const fs::path file = directory / (base + ".qmere");
  std::string shown = file.string();
  if (workspace) {
    if (auto relative = workspace->relativePath(file)) shown = *relative;
  }
  if (!claim(file)) {
    throw AgentError(shown + " already exists; nothing was changed. Use it by passing it as `project`, or choose "
                             "another name.");
  }
  try {
    ProjectStore store = ProjectStore::create(file, Date::now());
    store.close();
  } catch (...) {
    // The file is this call's own: nothing of it may stay behind half made.
    ProjectStore::removeFiles(file);
    throw;
  }
  created.keep();

  bool gitignoreUpdated = false;
  if (workspace) {
    if (auto gitRoot = Workspace::gitRoot(workspace->root)) gitignoreUpdated = Workspace::ignoreWorkingFiles(*gitRoot);
  }
  const bool opened = environment.openInApp ? environment.openInApp(file) : false;
  if (environment.recordActivity) {
    AgentActivity activity;
    activity.repo = workspace ? workspace->name() : std::string();
    activity.file = file.string();
    activity.agentName = environment.agentName;
    activity.wrote = true;
    activity.at = Date::now();
    environment.recordActivity(activity);
  }

  CanvasResult result;
  result.project = shown;
  result.opened = opened;
  result.gitignoreUpdated = gitignoreUpdated;
  result.message = "Created " + shown + ".";
  if (gitignoreUpdated) result.message += " Added Quillmere's temporary files to .gitignore.";
  if (!opened) result.message += " " + std::string(notOpened);
  return result;
}

Resolved<CanvasResult> openCanvas(const std::optional<std::string>& project, const AgentEnvironment& environment) {
  fs::path file = resolveProject(project, environment);
  CanvasResult result;
  result.project = environment.label(file);
  result.opened = environment.openInApp ? environment.openInApp(file) : false;
  result.message = result.opened ? "Quillmere is showing " + result.project + "." : std::string(notOpened);
  return {std::move(result), std::move(file)};
}

}  // namespace quillmere::AgentTools
