/*
 * Turns what the polling has read (the recorded agent activity, the live agent sessions, where the
 * open file now stands) into decisions and the texts shown for them. Nothing is stored here
 * between calls: the caller passes in the last handled time, the paths the open file was followed
 * away from and the current time, and must carry the returned handled time into the next call. The
 * activity decision builds its notice through the notice function, while the text for dropped
 * changes is a separate call.
 */
#include "Application/ProjectPolling.hpp"

#include <algorithm>

#include "Agent/Assistants/AgentNames.hpp"
#include "Agent/Workspace/Workspace.hpp"
#include "Platform/Files.hpp"
#include "Store/ProjectStore.hpp"

namespace quillmere {

namespace fs = std::filesystem;

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

// A notice older than this is news no longer.
constexpr double activityLifetime = 120;

}  // namespace

ActivityDecision agentActivityDecision(const std::optional<AgentActivity>& activity, Date lastShown, Date now,
                                       const std::optional<fs::path>& openFile,
                                       const std::function<std::optional<fs::path>()>& workspaceRoot,
                                       const std::vector<fs::path>& followedFrom) {
  ActivityDecision decision;
  if (!activity || (!activity->wrote && !activity->dropped)) return decision;
  // Strictly newer, so the same record read again on the next tick, its time now equal to the last
  // handled one, is not announced twice.
  if (!(activity->at > lastShown)) return decision;
  // At 119 seconds old an activity still counts, at exactly 120 it does not. One stamped later
  // than now has a negative age and passes.
  if (now.sinceReferenceDate - activity->at.sinceReferenceDate >= activityLifetime) return decision;
  // Returns before the handled time is set, so an activity met with nothing open can still be
  // announced if a file opens before it expires.
  if (!openFile) return decision;
  decision.handled = activity->at;
  const fs::path changed = standardizedPath(activity->file);
  // The server names files with their links resolved: compare real paths, or a repository reached
  // through a link would announce the open file as another one. A call sent on a name the open file
  // was followed away from wrote into it, unless another project has taken that name since.
  const fs::path real = resolvedPath(changed);
  const bool openOne =
      real == resolvedPath(*openFile) ||
      (std::ranges::any_of(followedFrom, [&](const fs::path& former) { return resolvedPath(former) == real; }) &&
       !ProjectStore::looksLikeProject(changed));
  // Tested ahead of the plain write: an activity that carries dropped changes never yields an
  // update notice, even if it also wrote.
  if (activity->dropped) {
    // Another file's: this window drew none of it.
    if (openOne) decision.dropped = activity->dropped;
    return decision;
  }
  // A write to the open file itself is marked handled but gets no notice.
  if (openOne) return decision;
  decision.changedFile = changed;
  decision.notice = agentActivityNotice(*activity, changed, workspaceRoot(), *openFile);
  return decision;
}

QString agentActivityNotice(const AgentActivity& activity, const fs::path& changedFile,
                            const std::optional<fs::path>& workspaceRoot, const fs::path& openFile) {
  const QString agent = activity.agentName ? qtext(AgentNames::friendly(*activity.agentName)) : QStringLiteral("An agent");
  if (workspaceRoot) {
    // Workspace resolves links on both sides, so a root reached through a link still holds its files.
    if (auto below = Workspace(*workspaceRoot).relativePath(changedFile))
      return QStringLiteral("✦ ") + agent + " updated " + qtext(*below) + QStringLiteral(" · Open");
  }
  const QString repository = activity.repo.empty() ? qtext(changedFile.filename().string()) : qtext(activity.repo);
  // With the root /w/site, or without a root and with /w/site/plan.qmere open, the folder named is
  // "site".
  const fs::path folder = workspaceRoot ? standardizedPath(*workspaceRoot) : standardizedPath(openFile).parent_path();
  return QStringLiteral("✦ ") + agent + " is working in " + repository + "; you're viewing " +
         qtext(folder.filename().string()) + QStringLiteral(" · Open");
}

QString droppedAgentChangesText(const AgentActivity& activity) {
  const QString agent = activity.agentName ? qtext(AgentNames::friendly(*activity.agentName)) : QStringLiteral("An agent");
  return agent + QStringLiteral("’s latest changes to “") + qtext(fs::path(activity.file).filename().string()) +
         QStringLiteral("” could not be kept: the files beside it on the disk were deleted or replaced while "
                        "another program was reading it.");
}

std::optional<fs::path> movedFileToFollow(const fs::path& opened, const std::optional<fs::path>& now,
                                          const std::optional<fs::path>& workspaceRoot,
                                          const std::optional<fs::path>& linkTarget) {
  if (!now || !workspaceRoot || resolvedPath(opened) == resolvedPath(*now)) return std::nullopt;
  if (linkTarget && standardizedPath(*linkTarget) == standardizedPath(*now)) return std::nullopt;
  const std::optional<std::string> below = Workspace(*workspaceRoot).relativePath(*now);
  if (!below) return std::nullopt;
  // Joined to the root as given, not as resolved: with the root /link leading to /data/repo, a
  // file found at /data/repo/docs/a.qmere is followed as /link/docs/a.qmere.
  return standardizedPath(*workspaceRoot) / *below;
}

std::chrono::steady_clock::duration fileScanSpacing(std::chrono::steady_clock::duration scanDuration) {
  // A 50 ms walk would give 500 ms and is raised to 2 seconds; a 300 ms walk gives 3 seconds. The
  // template argument is spelled out because the two durations differ in type.
  return std::max<std::chrono::steady_clock::duration>(scanDuration * 10, std::chrono::seconds(2));
}

std::vector<QString> connectedAgentNames(const std::vector<AgentSession>& live, const std::optional<fs::path>& openFile,
                                         const fs::path& untitledDirectory, std::int32_t ownPID) {
  std::vector<QString> names;
  if (!openFile) return names;
  for (const AgentSession& server : live) {
    if (server.pid == ownPID || !server.reaches(*openFile, untitledDirectory)) continue;
    const QString name = server.agentName ? qtext(AgentNames::friendly(*server.agentName)) : QStringLiteral("An agent");
    // Compares the names as shown, so two servers without a name yield a single "An agent".
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

}  // namespace quillmere
