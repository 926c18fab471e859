// How an assistant's `project` text becomes one project file: the list of projects it can name
// (the unsaved canvas on screen, then the last, recent and projects-folder files, or a
// repository's files), and the resolution rules with refusals that list what exists. Nothing is
// cached: every call lists the folders and reads the files afresh.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "Agent/Tools/AgentTools.hpp"
#include "Platform/Files.hpp"
#include "Platform/Folders.hpp"
#include "Platform/NaturalOrder.hpp"
#include "Platform/Unicode.hpp"
#include "Store/UntitledCanvases.hpp"

namespace quillmere::AgentTools {

namespace fs = std::filesystem;

namespace {

// The error_code overload keeps a filesystem failure, such as a parent folder that can't be
// searched, from throwing; the path then counts as absent.
bool somethingExists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// Normalizes before folding and again afterwards, because folding can leave text that is no longer
// in composed form. A letter typed with a combining accent and its precomposed twin end up with
// the same key.
std::string caseKey(std::string_view text) { return unicode::nfc(unicode::caseFolded(unicode::nfc(text))); }

// The strings of `entry` live in `buffer`, so the folder is copied into a path before the function
// returns and the buffer goes away.
std::optional<fs::path> homeOfUser(const std::string& user) {
  // sysconf gives -1 when the system states no size, and the buffer then starts at 16384 bytes.
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    int result = ::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the buffer was too small. It doubles until it has reached 1 MiB; an ERANGE
    // after that falls through to the check below and yields no home.
    if (result == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // An unknown user is reported as result 0 with a null `found`, so the result alone doesn't
    // tell success.
    if (result != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') return std::nullopt;
    return fs::path(found->pw_dir);
  }
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string result;
  for (const auto& text : texts) {
    if (!result.empty()) result += separator;
    result += text;
  }
  return result;
}

std::vector<std::string> namesOf(const std::vector<ProjectInfo>& list) {
  std::vector<std::string> names;
  names.reserve(list.size());
  for (const auto& entry : list) names.push_back(entry.name);
  return names;
}

AgentError untitledNotShown() {
  return AgentError(
      "The app isn't showing an unsaved canvas. Other unsaved canvases can't be reached; ask the user to open or "
      "save one.");
}

// The file an entry stands for. The unsaved canvas's entry carries "untitled" as its path, which
// names no file: it stands for the canvas the application shows.
fs::path fileOf(const ProjectInfo& entry, const AgentEnvironment& environment) {
  if (entry.path == untitledPath) {
    if (auto shown = environment.viewingUntitled()) return *shown;
    throw untitledNotShown();  // the canvas went away while the list was built
  }
  return fs::path(entry.path);
}

// Whether the application's record of the file it shows names this file, however it was reached.
bool sameFile(const fs::path& shown, const fs::path& file) {
  // Equal spellings settle the question at once; both paths are resolved just when the spellings
  // differ.
  return shown == file || resolvedPath(shown) == resolvedPath(file);
}

}  // namespace

// MARK: - Texts and paths of arguments

std::string trimmed(std::string_view text) { return unicode::trimmingNarrow(text); }

// An absent argument, an empty one and one that trimming empties all count as "not given".
bool isBlank(const std::optional<std::string>& text) { return !text || trimmed(*text).empty(); }

// The byte comparison comes first so that identical texts skip building two folded keys.
bool equalIgnoringCase(std::string_view a, std::string_view b) { return a == b || caseKey(a) == caseKey(b); }

// "~/a" has an empty user and takes the current home plus "/a"; "~user/b" has its slash at 5, so
// the user is "user" and the rest "/b". A "~" without a slash gives the home folder alone. When no
// home is found the text comes back unchanged, tilde included.
std::string expandingTilde(std::string_view text) {
  if (!text.starts_with('~')) return std::string(text);
  std::size_t slash = text.find('/');
  std::string user(text.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1));
  std::string_view rest = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
  std::optional<fs::path> home = user.empty() ? Folders::home() : homeOfUser(user);
  if (!home) return std::string(text);
  return home->string() + std::string(rest);
}

// MARK: - Known projects

Json ProjectInfo::toJSON() const { return Json{{"name", name}, {"path", path}, {"lastOpened", lastOpened}}; }

// The unsaved canvas goes first, ahead of the saved files. resolveProject takes the first match
// when it walks this list, so the canvas on screen wins over a saved file of the same name.
std::vector<ProjectInfo> listProjects(const AgentEnvironment& environment) {
  std::vector<ProjectInfo> list;
  std::optional<fs::path> untitled = environment.viewingUntitled();
  if (untitled) {
    list.push_back({UntitledCanvases::name(*untitled).value_or(UntitledCanvases::baseName), std::string(untitledPath),
                    true});
  }
  // Passing on that an unsaved canvas is shown keeps the last saved project, outside a workspace,
  // from being flagged `lastOpened` beside it.
  std::vector<ProjectInfo> saved = savedProjects(environment, untitled.has_value());
  list.insert(list.end(), std::make_move_iterator(saved.begin()), std::make_move_iterator(saved.end()));
  return list;
}

// With a workspace the list is its files alone, under their relative paths as both name and path;
// the last, recent and folder projects are not consulted. Without one those three sources are
// merged.
std::vector<ProjectInfo> savedProjects(const AgentEnvironment& environment, bool viewingUntitled) {
  std::vector<ProjectInfo> list;
  if (const auto& workspace = environment.workspace) {
    // At most one file is flagged as shown. Once it is found, `marked` also spares the remaining
    // files the path comparison.
    bool marked = false;
    for (const fs::path& file : workspace->files()) {
      std::string label = workspace->relativePath(file).value_or(file.filename().string());
      bool shown = !marked && environment.viewing.isFile() && sameFile(environment.viewing.url, file);
      marked = marked || shown;
      list.push_back({label, label, shown});
    }
    return list;
  }

  // The order of the sources decides the order of the list, since a path found again later is
  // dropped: last project, then recent ones, then the folder's files in sorted order.
  std::vector<std::string> candidates;
  if (environment.lastProjectPath) candidates.push_back(*environment.lastProjectPath);
  candidates.insert(candidates.end(), environment.recentProjectPaths.begin(), environment.recentProjectPaths.end());
  for (const fs::path& file : projectFiles(environment.projectsDirectory)) candidates.push_back(file.string());

  // Standardized like each candidate below, so that the two can be compared as plain strings. It
  // stays absent without a last project, and an absent value equals no path.
  std::optional<std::string> last;
  if (environment.lastProjectPath && !environment.lastProjectPath->empty()) {
    last = standardizedPath(*environment.lastProjectPath).string();
  }
  std::set<std::string> seen;
  for (const std::string& candidate : candidates) {
    // An empty text would stand for the working folder, which is never a project.
    if (candidate.empty()) continue;
    fs::path path = standardizedPath(candidate);
    // Drops files that are gone and paths already listed. A project that is both recent and in the
    // projects folder appears once, at its earlier place.
    if (!somethingExists(path) || !seen.insert(path.string()).second) continue;
    list.push_back({path.stem().string(), path.string(), !viewingUntitled && last == path.string()});
  }
  return list;
}

// Looks at the folder's direct entries, not into subfolders. A folder that is missing or can't be
// read gives an empty list rather than an error.
std::vector<fs::path> projectFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return files;
  // Advancing with increment(error) instead of ++ avoids an exception; a read error midway ends
  // the walk and keeps the files gathered so far.
  for (auto end = fs::directory_iterator(); entries != end; entries.increment(error)) {
    if (error) break;
    if (entries->path().extension() == ".qmere") files.push_back(entries->path());
  }
  // Directory iteration has no defined order, so sorting by file name keeps the list the same from
  // call to call.
  std::stable_sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    return naturallyPrecedes(a.filename().string(), b.filename().string());
  });
  return files;
}

// MARK: - Resolving the project argument

fs::path resolveProject(const std::optional<std::string>& project, const AgentEnvironment& environment) {
  const bool blank = isBlank(project);
  // The trimmed text serves the comparisons in this function; a workspace receives the argument as
  // it was given.
  const std::string text = project ? trimmed(*project) : std::string();
  // This comes before the workspace check, so an unsaved canvas on screen is also the default
  // inside a repository.
  if (blank || equalIgnoringCase(text, untitledPath)) {
    if (auto shown = environment.viewingUntitled()) return *shown;
    // Asking for the unsaved canvas by name is refused when none is shown, while a blank argument
    // goes on to the defaults below.
    if (!blank) throw untitledNotShown();
  }
  if (environment.workspace) return resolve(project, *environment.workspace, environment);

  std::vector<ProjectInfo> list = listProjects(environment);
  if (!blank) {
    // A path is taken as it stands and need not be among the known projects; it just has to exist.
    if (text.starts_with('/') || text.starts_with('~')) {
      fs::path path = standardizedPath(expandingTilde(text));
      if (somethingExists(path)) return path;
      throw AgentError("No project file at " + path.string() + ".");
    }
    // The suffix is 6 characters long: "plan.qmere" has 10, so the first 4 remain and "plan" is
    // compared with the entry names.
    std::string name = text.ends_with(".qmere") ? text.substr(0, text.size() - 6) : text;
    // Names can repeat across folders. The first entry in list order wins, which favours the last
    // and recent projects over the folder's files.
    for (const ProjectInfo& entry : list) {
      if (equalIgnoringCase(entry.name, name)) return fileOf(entry, environment);
    }
    std::string names = list.empty() ? std::string("none") : joined(namesOf(list), ", ");
    throw AgentError("No project named \"" + name + "\". Known projects: " + names + ".");
  }

  // From here on the argument is blank: the flagged project comes first, then a sole project, and
  // otherwise a refusal that names the choices.
  for (const ProjectInfo& entry : list) {
    if (entry.lastOpened) return fileOf(entry, environment);
  }
  if (list.size() == 1) return fileOf(list.front(), environment);
  if (list.empty()) throw AgentError("There are no Quillmere projects yet. Call create_canvas to start one.");
  throw AgentError("Which project? Pass `project` as one of: " + joined(namesOf(list), ", ") + ".");
}

// The order of preference is the named file, the file being viewed, the repository's single file,
// and finally a refusal.
fs::path resolve(const std::optional<std::string>& project, const Workspace& workspace,
                 const AgentEnvironment& environment) {
  if (!isBlank(project)) return workspace.file(*project);
  const Viewing& viewing = environment.viewing;
  // The viewed file counts if it belongs to this workspace and is still on disk; a deleted one
  // falls through to the choices below.
  if (viewing.isFile() && workspace.contains(viewing.url) && somethingExists(viewing.url)) return viewing.url;

  std::vector<fs::path> files = workspace.files();
  if (files.size() == 1) return files.front();
  const std::string repo = "This repo (" + workspace.name() + ") has ";
  if (files.empty()) throw AgentError(repo + "no Quillmere files yet. Call create_canvas to start one.");
  std::vector<std::string> paths;
  for (const fs::path& file : files) {
    if (auto relative = workspace.relativePath(file)) paths.push_back(*relative);
  }
  throw AgentError(repo + "several Quillmere files and the user isn't viewing any of them. Pass `project` as one of: " +
                   joined(paths, ", ") + ".");
}

}  // namespace quillmere::AgentTools
