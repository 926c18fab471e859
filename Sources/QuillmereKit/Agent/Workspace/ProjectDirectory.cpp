// The shared preferences entries of the open, last and recent projects and the agent activity,
// and the open-in-application action through the application's launcher.
#include "Agent/Workspace/ProjectDirectory.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "Agent/Assistants/AssistantConnections.hpp"
#include "Platform/Files.hpp"
#include "Platform/Folders.hpp"
#include "Platform/Process.hpp"

namespace quillmere {

namespace fs = std::filesystem;

// Keeps the small state the application and the server exchange through one preferences domain.
// noteOpened writes the open file together with this process's id, noteClosed erases the pair, and
// viewing believes the pair only while that process runs. openInApp closes the loop: it starts the
// launcher, then polls viewing until the file it asked for appears. Paths are standardized before
// they are stored or compared as text, and links are resolved where two spellings of one file must
// match.
std::optional<PreferencesFile> ProjectDirectory::defaults() { return PreferencesFile::domain(defaultsSuite); }

fs::path ProjectDirectory::standard() {
  if (auto projects = Folders::projects()) return *projects;
  return standardizedPath("Documents/Quillmere");  // no home folder at all: beside the current folder
}

void ProjectDirectory::noteOpened(const fs::path& file, const PreferencesFile& preferences,
                                  const fs::path& untitledDirectory) {
  std::string path = standardizedPath(file).string();
  bool untitled = standardizedPath(file).parent_path() == standardizedPath(untitledDirectory);
  preferences.update([&](PreferencesFile::Entries& entries) {
    entries.insert_or_assign(openProjectKey, path);
    entries.insert_or_assign(openProjectPIDKey, std::int64_t{currentProcessID()});
    // The open-project pair is already written at this point, so an untitled canvas counts as
    // shown but leaves the last and recent projects as they were.
    if (untitled) return;
    entries.insert_or_assign(lastProjectKey, path);
    std::vector<std::string> recent;
    // A missing entry, or one of another type, counts as an empty list and is replaced below.
    if (auto found = entries.find(recentProjectsKey); found != entries.end()) {
      if (auto* list = std::get_if<std::vector<std::string>>(&found->second)) recent = *list;
    }
    // Reached through a linked folder and by its real path, a file is still one recent project.
    const fs::path resolved = resolvedPath(path);
    // Removing before inserting moves a known project to the front: with a, b, c stored, opening c
    // gives c, a, b.
    std::erase_if(recent, [&](const std::string& kept) { return kept == path || resolvedPath(kept) == resolved; });
    recent.insert(recent.begin(), path);
    // Cut after the insertion, so a new project on a full list makes 21 entries and the oldest
    // drops off the end.
    if (recent.size() > maxRecentProjects) recent.resize(maxRecentProjects);
    entries.insert_or_assign(recentProjectsKey, std::move(recent));
  });
}

void ProjectDirectory::noteClosed(const PreferencesFile& preferences, const std::optional<fs::path>& file) {
  // Standardized the same way as in noteOpened; the text comparison below depends on it.
  const std::optional<std::string> path = file ? std::optional(standardizedPath(*file).string()) : std::nullopt;
  preferences.update([&](PreferencesFile::Entries& entries) {
    if (path) {
      const auto found = entries.find(openProjectKey);
      const std::string* named = found == entries.end() ? nullptr : std::get_if<std::string>(&found->second);
      // Tested inside the same update that erases, so the decision rests on the entries being
      // changed and not on an earlier read. A missing or non-string entry also ends here.
      if (!named || *named != *path) return;
    }
    entries.erase(openProjectKey);
    entries.erase(openProjectPIDKey);
  });
}

Viewing ProjectDirectory::viewing(const PreferencesFile& preferences) {
  // One read, so the path and the id belong together.
  PreferencesFile::Entries entries = preferences.entries();
  // Remains 0 when the id is missing or not an integer, and the `pid < 1` test below then reports
  // nothing.
  std::int64_t pid = 0;
  if (auto found = entries.find(openProjectPIDKey); found != entries.end()) {
    if (auto* value = std::get_if<std::int64_t>(&found->second)) pid = *value;
  }
  auto found = entries.find(openProjectKey);
  const std::string* path = found == entries.end() ? nullptr : std::get_if<std::string>(&found->second);
  if (!path || pid < 1 || !processIsRunning(pid)) return Viewing::nothing();
  return Viewing::file(standardizedPath(*path));
}

void ProjectDirectory::recordActivity(const AgentActivity& activity, const PreferencesFile& preferences) {
  std::string encoded;
  try {
    encoded = writeJSONStored(activity.json());
  } catch (const std::exception&) {
    return;
  }
  preferences.set(agentActivityKey, PreferencesFile::Data{std::move(encoded)});
}

std::optional<AgentActivity> ProjectDirectory::activity(const PreferencesFile& preferences) {
  auto data = preferences.data(agentActivityKey);
  if (!data) return std::nullopt;
  try {
    return AgentActivity::fromJSON(parseJSON(data->bytes));
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

bool ProjectDirectory::openInApp(const fs::path& file) {
  std::string program;
  std::vector<std::string> arguments;
  if (const char* command = std::getenv("QUILLMERE_OPEN_COMMAND")) {
    if (*command == '\0') return false;
    program = command;
    arguments = {file.string()};
  } else {
    auto executable = currentExecutablePath();
    if (!executable) return false;
    program = (executable->parent_path() / "quillmere").string();
    // By convention "--" ends the options, so a path that begins with a dash is still taken as a
    // file.
    arguments = {"--open", "--", file.string()};
  }
  auto result = AssistantConnections::runProgram(program, arguments);
  if (!result || result->status != 0) return false;

  // Resolved on both sides of the comparison below, because the recorded path is standardized but
  // may still run through a linked folder.
  fs::path target = resolvedPath(file);
  // Waits about two seconds at most. Running out of checks still returns true, since the launcher
  // has already reported success; the wait gives the application time to record the file, so that
  // a following read of the preferences sees it.
  for (int check = 0; check < 20; ++check) {
    if (auto preferences = defaults()) {
      Viewing shown = viewing(*preferences);
      if (shown.isFile() && resolvedPath(shown.url) == target) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

}  // namespace quillmere
