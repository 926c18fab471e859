// A log set aside for a file (see LogOwner.hpp): its name beside the file, what it holds, and
// whether the person was told. Its name ends in ".qmere-wal", so the ignore lines both programs
// write (*.qmere-wal, *.qmere-shm) cover it: git neither lists it nor commits it, and `git clean -X`
// removes it. There is at most one per project file: a newer one replaces it, since the person was
// told of the older one already, and it is the newest that holds another copy's latest commits.
// Whether the person was told is kept by the file itself, across restarts: one not yet told can be
// written to by its owner; once told, nobody can.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Store/Companions/LogOwner.hpp"

namespace quillmere {

/// A log set aside, and what it holds.
struct SetAsideLog {
  // The project file it was set aside from (its full path, links resolved), and where it is now.
  std::filesystem::path file;
  std::filesystem::path log;
  // Another project's, when the project id its frames hold is not the file's.
  bool anotherProject = false;
  // The node titles its own commits added or changed; nothing when its frames could not be read.
  std::optional<std::vector<std::string>> titles;
};

/// Where the log of the file whose full path (links resolved) is `base` is set aside: "plan.qmere"
/// gives "plan.set-aside.qmere-wal" beside it.
std::filesystem::path setAsideLogPath(const std::filesystem::path& base);

/// Whether `log` is named as a set-aside log: never a log a file left behind.
bool isSetAsideLog(const std::filesystem::path& log);

/// What the log at `log` holds against the file whose project id is `projectID` and whose nodes are
/// `titles` (node id → title): the titles its own commits add or change that the file lacks (sorted,
/// each once), and whether it is another project's. Where the log holds steps of our undo log,
/// these say what its commits changed (the file may be another copy, whose titles differ for other
/// reasons); otherwise its latest frames are compared with the file. Nothing when it cannot be read.
std::optional<SetAsideLog> describeLog(const std::filesystem::path& log, const std::optional<std::string>& projectID,
                                       const std::map<std::string, std::string>& titles);

/// The log set aside beside the file at `url` that the person was not told of yet, described
/// against the file's project id and nodes; nothing when there is none. Never throws.
std::optional<SetAsideLog> untoldSetAsideLog(const std::filesystem::path& url,
                                             const std::optional<std::string>& projectID,
                                             const std::map<std::string, std::string>& titles);
/// Records that the person was told of the log set aside at `log`. Never throws.
void markSetAsideLogTold(const std::filesystem::path& log);
/// Marks a log just set aside as not told yet.
void markSetAsideLogUntold(const std::filesystem::path& log);

/// Logs this process set aside, kept for whoever tells of them (a server's next answer about the
/// file): noted when set aside, taken once.
void noteSetAsideLog(SetAsideLog log);
/// The log this process set aside last for the file at `url` (by its full path, links resolved),
/// taken: nothing when there is none, or it was taken already.
std::optional<SetAsideLog> takeSetAsideLog(const std::filesystem::path& url);

/// The sentence that tells an assistant of a log set aside for the file it knows as `label`,
/// naming where it is (`logLabel`) and the titles it holds.
std::string setAsideLogNote(const SetAsideLog& log, const std::string& label, const std::string& logLabel);

}  // namespace quillmere
