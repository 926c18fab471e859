// The decisions of the project controller's quarter-second polling, as plain functions: whether an
// assistant's recorded write deserves a notice and what the notice says, how long the file scan
// rests after a walk, and which running servers count as connected to the open file. The clock the
// polling reads is a seam so that tests can step time.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "Agent/Workspace/AgentActivity.hpp"
#include "Agent/Workspace/AgentSessions.hpp"
#include "Platform/Time.hpp"

namespace quillmere {

/// The two clocks the polling reads: the wall clock that activity times are compared with, and a
/// monotonic one that spaces the file scans.
struct PollingClock {
  std::function<Date()> now = [] { return Date::now(); };
  std::function<std::chrono::steady_clock::time_point()> monotonicNow = [] {
    return std::chrono::steady_clock::now();
  };
};

/// What to do with the recorded agent activity.
struct ActivityDecision {
  /// Set when the activity is handled now: the new last-handled time.
  std::optional<Date> handled;
  /// Set when it concerns a file other than the open one: that file (standardized) and the notice.
  std::optional<std::filesystem::path> changedFile;
  QString notice;
  /// Set when the assistant's latest changes to the open file, which the canvas drew, could not be
  /// kept: the person is told, with the titles they had set.
  std::optional<std::vector<std::string>> dropped;
  friend bool operator==(const ActivityDecision&, const ActivityDecision&) = default;
};

/// An activity is handled once, when it wrote, is strictly newer than `lastShown`, less than 120
/// seconds old at `now`, and a file is open. It asks for a notice unless it names the open file
/// (both compared with their links resolved). `workspaceRoot` is asked only for a notice. One that
/// says the assistant's changes were dropped is handled likewise whether it wrote or not, and asks
/// for the person to be told only when it names the open file. `followedFrom` are the paths the open
/// file was followed away from: one of them, where no project stands now, names the open file (a
/// call sent on the old name wrote into it).
ActivityDecision agentActivityDecision(
    const std::optional<AgentActivity>& activity, Date lastShown, Date now,
    const std::optional<std::filesystem::path>& openFile,
    const std::function<std::optional<std::filesystem::path>()>& workspaceRoot,
    const std::vector<std::filesystem::path>& followedFrom = {});

/// "✦ <agent> updated <path below the root> · Open" for a file under the workspace root, else
/// "✦ <agent> is working in <repo or the file's name>; you're viewing <root or open file's folder>
/// · Open". The agent is the name as stored, "An agent" without one.
QString agentActivityNotice(const AgentActivity& activity, const std::filesystem::path& changedFile,
                            const std::optional<std::filesystem::path>& workspaceRoot,
                            const std::filesystem::path& openFile);

/// "<agent>'s latest changes to “<file name>” could not be kept: …", the agent as in the notice.
QString droppedAgentChangesText(const AgentActivity& activity);

/// Where the window follows its open file, named at `opened`, that the system finds at `now` (links
/// resolved) after a rename or a move: a place inside `workspaceRoot` (the root as it stood for
/// `opened`), spelled below that root as the window names it. Nothing for a file deleted, at its
/// path, or moved out of the root (or without one): that is told, not followed. Nor for a file
/// opened through a link that led to `linkTarget`, still standing there: the file did not move, the
/// link changed (`ln -sfn`), and that is told.
std::optional<std::filesystem::path> movedFileToFollow(
    const std::filesystem::path& opened, const std::optional<std::filesystem::path>& now,
    const std::optional<std::filesystem::path>& workspaceRoot,
    const std::optional<std::filesystem::path>& linkTarget = std::nullopt);

/// How long after a walk ends the next one may start: ten times its duration, at least 2 seconds.
std::chrono::steady_clock::duration fileScanSpacing(std::chrono::steady_clock::duration scanDuration);

/// The friendly names of the servers that reach `openFile`, this process excluded, "An agent" for
/// one without a name, each name once (the first). None without an open file.
std::vector<QString> connectedAgentNames(const std::vector<AgentSession>& live,
                                         const std::optional<std::filesystem::path>& openFile,
                                         const std::filesystem::path& untitledDirectory, std::int32_t ownPID);

}  // namespace quillmere
