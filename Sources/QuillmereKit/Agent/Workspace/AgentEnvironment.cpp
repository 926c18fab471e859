// The live agent environment (the shared preferences read once per tool call, the workspace
// discovered afresh) and the rules by which tools recognise and name project files.
#include "Agent/Workspace/AgentEnvironment.hpp"

#include <system_error>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Platform/Files.hpp"
#include "Platform/Process.hpp"
#include "Store/CommentStore.hpp"
#include "Store/UntitledCanvases.hpp"

namespace quillmere {

namespace fs = std::filesystem;

AgentEnvironment AgentEnvironment::live(std::optional<std::string> agentName, const std::vector<fs::path>& roots) {
  AgentEnvironment environment;
  std::optional<PreferencesFile> preferences = ProjectDirectory::defaults();

  std::error_code error;
  fs::path workingDirectory = fs::current_path(error);
  environment.workspace = Workspace::discover(processEnvironment(), roots, workingDirectory);
  environment.projectsDirectory = ProjectDirectory::standard();

  // Read once: a tool sees the state of the moment its call began.
  if (preferences) {
    environment.lastProjectPath = preferences->text(ProjectDirectory::lastProjectKey);
    environment.recentProjectPaths =
        preferences->texts(ProjectDirectory::recentProjectsKey).value_or(std::vector<std::string>{});
    environment.viewing = ProjectDirectory::viewing(*preferences);
  } else {
    environment.viewing = Viewing::unknown();
  }

  environment.commentsDirectory = CommentStore::directory();
  environment.untitledDirectory = UntitledCanvases::directory();
  environment.openInApp = [](const fs::path& file) { return ProjectDirectory::openInApp(file); };
  environment.recordActivity = [](const AgentActivity& activity) {
    // Opened afresh on every call, so a preferences folder that appears later is used.
    if (auto current = ProjectDirectory::defaults()) ProjectDirectory::recordActivity(activity, *current);
  };
  environment.agentName = std::move(agentName);
  return environment;
}

bool AgentEnvironment::isUntitled(const fs::path& url) const {
  return standardizedPath(url).parent_path().string() == standardizedPath(untitledDirectory).string();
}

std::optional<fs::path> AgentEnvironment::viewingUntitled() const {
  if (!viewing.isFile() || !isUntitled(viewing.url)) return std::nullopt;
  std::error_code error;
  if (!fs::exists(viewing.url, error)) return std::nullopt;
  return viewing.url;
}

std::string AgentEnvironment::label(const fs::path& url) const {
  if (isUntitled(url)) return std::string(AgentTools::untitledPath);
  if (workspace) {
    if (auto relative = workspace->relativePath(url)) return *relative;
  }
  return standardizedPath(url).stem().string();
}

}  // namespace quillmere
