/*
 * Keeps the recent files as a list of strings in the preferences, looked up at every call instead
 * of held in memory. Adding and forgetting go through changeList, which edits the list inside a
 * single update, while clearing removes the key. Without preferences, reading gives an empty list
 * and changes do nothing.
 */
#include "System/RecentDocuments.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Platform/Files.hpp"

namespace quillmere {

namespace fs = std::filesystem;

std::vector<fs::path> RecentDocuments::paths() {
  std::vector<fs::path> result;
  const auto preferences = ProjectDirectory::defaults();
  if (!preferences) return result;
  std::set<fs::path> files;
  for (const std::string& path : preferences->texts(key).value_or(std::vector<std::string>{})) {
    // Duplicates are judged by resolved path, but the stored spelling is returned; the first and
    // so newest one wins.
    if (!path.empty() && files.insert(resolvedPath(path)).second) result.emplace_back(path);
  }
  return result;
}

namespace {

/// Changes the stored list in one read–modify–write of the preferences.
void changeList(const std::function<void(std::vector<std::string>&)>& change) {
  const auto preferences = ProjectDirectory::defaults();
  if (!preferences) return;
  preferences->update([&](PreferencesFile::Entries& entries) {
    std::vector<std::string> list;
    if (auto found = entries.find(RecentDocuments::key); found != entries.end()) {
      // A stored value of another type counts as an empty list and is replaced below.
      if (const auto* stored = std::get_if<std::vector<std::string>>(&found->second)) list = *stored;
    }
    change(list);
    entries[RecentDocuments::key] = list;
  });
}

}  // namespace

void RecentDocuments::note(const fs::path& file) {
  const std::string path = standardizedPath(file).string();
  const fs::path resolved = resolvedPath(file);
  changeList([&](std::vector<std::string>& list) {
    // Erasing before inserting matters for the limit: noting one of ten stored files again moves
    // it to the front and pushes nothing off the end.
    std::erase_if(list, [&](const std::string& kept) { return kept == path || resolvedPath(kept) == resolved; });
    list.insert(list.begin(), path);
    if (list.size() > limit) list.resize(limit);
  });
}

// Compares the spelling only, without resolving links, so an entry that reaches the same file by
// another path stays.
void RecentDocuments::forget(const fs::path& file) {
  const std::string path = standardizedPath(file).string();
  changeList([&](std::vector<std::string>& list) { std::erase(list, path); });
}

void RecentDocuments::clear() {
  if (const auto preferences = ProjectDirectory::defaults()) preferences->remove(key);
}

}  // namespace quillmere
