#include "System/RecentDocuments.hpp"

#include <algorithm>
#include <string>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Platform/Files.hpp"

namespace quillmere {

namespace fs = std::filesystem;

std::vector<fs::path> RecentDocuments::paths() {
  std::vector<fs::path> result;
  const auto preferences = ProjectDirectory::defaults();
  if (!preferences) return result;
  for (const std::string& path : preferences->texts(key).value_or(std::vector<std::string>{})) {
    if (!path.empty()) result.emplace_back(path);
  }
  return result;
}

void RecentDocuments::note(const fs::path& file) {
  const auto preferences = ProjectDirectory::defaults();
  if (!preferences) return;
  const std::string path = standardizedPath(file).string();
  preferences->update([&](PreferencesFile::Entries& entries) {
    std::vector<std::string> list;
    if (auto found = entries.find(key); found != entries.end()) {
      if (const auto* stored = std::get_if<std::vector<std::string>>(&found->second)) list = *stored;
    }
    std::erase(list, path);
    list.insert(list.begin(), path);
    if (list.size() > limit) list.resize(limit);
    entries[key] = list;
  });
}

void RecentDocuments::clear() {
  if (const auto preferences = ProjectDirectory::defaults()) preferences->remove(key);
}

}  // namespace quillmere
