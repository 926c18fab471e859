// Workspace discovery and the project-file scan. The scan asks only whether each entry is a
// folder (without following links), so it prunes before it descends and never loops.
#include "Agent/Workspace/Workspace.hpp"

#include <algorithm>
#include <utility>

#include "Platform/Files.hpp"
#include "Platform/JSON.hpp"
#include "Platform/NaturalOrder.hpp"

namespace quillmere {

namespace fs = std::filesystem;

namespace {

// Finds the repository folder and lists the project files below it. discover tries its sources in
// order and hands the first usable folder to the constructor, which resolves links; relativePath
// depends on that, as it compares resolved paths by text prefix. A scan collects candidates,
// follows each one's links, and uses relativePath to part the files inside the root from those
// outside, then sorts them and drops duplicates. ignoreWorkingFiles stands apart and touches only
// a folder's .gitignore.
bool isFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

void collect(const fs::path& folder, std::vector<fs::path>& found) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  // A folder that cannot be opened adds nothing, and the scan carries on with its siblings.
  if (error) return;
  for (auto end = fs::directory_iterator(); entries != end; entries.increment(error)) {
    if (error) return;
    const fs::directory_entry& entry = *entries;
    std::string name = entry.path().filename().string();
    std::error_code kindError;
    // The status of the entry itself, so a link to a folder is not a directory here and is never
    // entered. Such a link is still collected when its own name ends in ".qmere", whereas a real
    // folder with that ending is entered and not listed.
    if (entry.symlink_status(kindError).type() == fs::file_type::directory) {
      if (name.starts_with('.') || Workspace::skippedFolders().contains(name)) continue;
      collect(entry.path(), found);
    } else if (entry.path().extension() == ".qmere") {
      found.push_back(entry.path());
    }
  }
}

/// Where a path leads with every link followed, also a dangling one (whose target would be
/// created by opening it for writing); a loop stops after a bounded number of hops.
fs::path followingLinks(fs::path path) {
  std::error_code error;
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(path, error)); ++hops) {
    fs::path target = fs::read_symlink(path, error);
    if (error) break;
    // A relative target counts from the link's own folder: /r/a/x.qmere pointing to ../b/y.qmere
    // becomes /r/a/../b/y.qmere.
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

}  // namespace

// With an unresolved root, relativePath would compare resolved file paths with a path through a
// link and find nothing inside.
Workspace::Workspace(const fs::path& root) : root(resolvedPath(root)) {}

const std::set<std::string>& Workspace::skippedFolders() {
  static const std::set<std::string> folders = {"node_modules", "build", "DerivedData", "Pods",         "Carthage",
                                                "vendor",       "venv",  "site-packages", "__pycache__"};
  return folders;
}

std::optional<Workspace> Workspace::discover(const std::map<std::string, std::string>& environment,
                                             const std::vector<fs::path>& roots, const fs::path& workingDirectory) {
  if (auto found = environment.find("CLAUDE_PROJECT_DIR"); found != environment.end() && !found->second.empty()) {
    fs::path folder = standardizedPath(found->second);
    // A variable that names no existing folder is passed over, and the search goes on with the
    // client roots.
    if (isFolder(folder)) return Workspace(folder);
  }
  for (const auto& root : roots) {
    if (!root.empty() && isFolder(root)) return Workspace(root);
  }
  if (auto git = gitRoot(workingDirectory)) return Workspace(*git);
  return std::nullopt;
}

std::optional<fs::path> Workspace::gitRoot(const fs::path& url) {
  fs::path current = standardizedPath(url);
  for (;;) {
    std::error_code error;
    if (fs::exists(current / ".git", error)) return current;
    fs::path parent = standardizedPath(current.parent_path());
    // The parent of "/" is "/" again, so a path that no longer gets shorter marks the top and ends
    // the loop.
    if (parent.string().size() >= current.string().size()) return std::nullopt;
    current = std::move(parent);
  }
}

std::optional<std::string> Workspace::relativePath(const fs::path& file) const {
  std::string path = resolvedPath(file).string();
  std::string prefix = root.string();
  // The closing slash keeps /work/app from claiming /work/app2/x.qmere, and it also excludes the
  // root itself. A root of "/" already has it.
  if (!prefix.ends_with('/')) prefix += '/';
  if (!path.starts_with(prefix)) return std::nullopt;
  return path.substr(prefix.size());
}

std::string Workspace::name() const { return root.filename().string(); }

Workspace::Scan Workspace::scan() const {
  std::vector<fs::path> found;
  collect(root, found);
  std::vector<std::pair<std::string, fs::path>> keyed;
  keyed.reserve(found.size());
  Scan result;
  for (auto& path : found) {
    // The key is where the entry leads, while the path kept is the one found. A link and its
    // target therefore share a key, which the duplicate test below relies on.
    if (std::optional<std::string> relative = relativePath(followingLinks(path))) {
      keyed.emplace_back(std::move(*relative), std::move(path));
    } else {
      result.outside.push_back(std::move(path));
    }
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return naturallyPrecedes(a.first, b.first); });
  std::sort(result.outside.begin(), result.outside.end());
  result.files.reserve(keyed.size());
  // A link to a project of the workspace is that project: listed once, by the file itself.
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    // Looks only at the neighbour, so it needs the sort above to have brought equal keys together.
    // A non-empty `files` means at least one pass is done, so `i - 1` is in range.
    if (!result.files.empty() && keyed[i].first == keyed[i - 1].first) {
      std::error_code error;
      // The file itself replaces a link listed before it. When the scan met only links, say two
      // that lead into a skipped folder, the first one stays.
      if (!fs::is_symlink(fs::symlink_status(keyed[i].second, error))) result.files.back() = keyed[i].second;
      continue;
    }
    result.files.push_back(keyed[i].second);
  }
  return result;
}

std::vector<fs::path> Workspace::files() const { return scan().files; }

bool Workspace::ignoreWorkingFiles(const fs::path& folder) {
  fs::path file = folder / ".gitignore";
  std::string text;
  std::error_code error;
  // Asks about the entry itself, so a dangling .gitignore link counts as existing and is not
  // mistaken for an absent file.
  if (fs::exists(fs::symlink_status(file, error))) {
    auto contents = readFileContents(file);
    if (!contents) return false;
    text = std::move(*contents);
  }
  // A plain text search: a mention in a comment line or a negated rule is enough to leave the file
  // alone.
  if (text.find("qmere-wal") != std::string::npos) return false;
  // Never rewrite a file that is not UTF-8 text: its bytes would be mangled.
  if (repairUTF8(text) != text) return false;
  // Without this, a last line "dist" would run into the new rule and become "dist*.qmere-wal".
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += "*.qmere-wal\n*.qmere-shm\n";
  return writeFileAtomically(file, text);
}

}  // namespace quillmere
