// What the application and the server share outside the project files: the preferences domain
// and its keys, the projects folder, and the action that asks the application to show a file.
#pragma once

#include <filesystem>
#include <optional>

#include "Agent/Workspace/AgentActivity.hpp"
#include "Agent/Workspace/Viewing.hpp"
#include "Platform/PreferencesFile.hpp"

namespace quillmere {

struct ProjectDirectory {
  static constexpr char defaultsSuite[] = "com.morrowvale.quillmere";
  static constexpr char fileExtension[] = "qmere";
  static constexpr char lastProjectKey[] = "lastProjectPath";
  static constexpr char recentProjectsKey[] = "recentProjectPaths";
  static constexpr char openProjectKey[] = "openProjectPath";
  static constexpr char openProjectPIDKey[] = "openProjectPID";
  static constexpr char agentActivityKey[] = "agentActivity";
  /// How many recent projects are kept.
  static constexpr std::size_t maxRecentProjects = 20;

  /// The shared domain, opened afresh; nothing when no configuration folder can be found.
  static std::optional<PreferencesFile> defaults();
  /// The projects folder, "Quillmere" in the user's documents folder.
  static std::filesystem::path standard();

  /// Records that this process shows `file`: its standardized path and this process's id; unless
  /// the file lies directly in `untitledDirectory`, also the last project and the front of the
  /// recent projects (no duplicates: a path naming the same file through a link goes; at most 20).
  /// One locked change of the domain.
  static void noteOpened(const std::filesystem::path& file, const PreferencesFile& preferences,
                         const std::filesystem::path& untitledDirectory);
  /// Removes the open-project entries; with `file`, only while they name that file (the entries of
  /// a file opened since stay).
  static void noteClosed(const PreferencesFile& preferences,
                         const std::optional<std::filesystem::path>& file = std::nullopt);
  /// The file the application shows, counted only while the process that recorded it runs;
  /// otherwise nothing.
  static Viewing viewing(const PreferencesFile& preferences);

  /// Stores the activity's JSON as data under "agentActivity"; failures are silent.
  static void recordActivity(const AgentActivity& activity, const PreferencesFile& preferences);
  /// The stored activity; nothing when absent, not data, or not decodable.
  static std::optional<AgentActivity> activity(const PreferencesFile& preferences);

  /// Asks the application to show `file` by running the launcher: QUILLMERE_OPEN_COMMAND with
  /// the path as its one argument when that variable is set (set but empty: unavailable, false),
  /// else `quillmere` beside this executable with ["--open", "--", path]. False when the launcher
  /// does not start, times out or exits non-zero. After a successful launch, waits (at most 20
  /// checks 0.1 s apart) until the shared domain says the file is shown, then returns true.
  static bool openInApp(const std::filesystem::path& file);
};

}  // namespace quillmere
