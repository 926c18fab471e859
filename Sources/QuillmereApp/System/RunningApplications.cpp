/*
 * Reads the proc file system to list one user's applications and to tell whether a process has
 * ended. The listing first gathers every matching process, then drops those whose parent matched
 * too and looks up what starts the rest again. Processes may vanish between two reads, so the
 * helpers answer a failed read with an empty result instead of an error. Terminating and starting
 * go straight to the system and do not use the proc folder.
 */
#include "System/RunningApplications.hpp"

#include <QProcess>
#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace fs = std::filesystem;

namespace {

struct ProcessStatus {
  char state = '?';
  std::int64_t parent = 0;
};

// From /proc/<pid>/stat: "pid (comm) state ppid …". The command name may hold spaces and
// parentheses, so the fields are read after the last ')'.
std::optional<ProcessStatus> processStatus(const fs::path& folder) {
  std::ifstream file(folder / "stat");
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  // For "7 (a) b) S 1" the last ')' leaves " S 1", so the state is S and the parent 1. From the
  // first ')' the rest would be " b) S 1", and no parent could be read.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  ProcessStatus status;
  if (!(fields >> status.state >> status.parent)) return std::nullopt;
  return status;
}

std::optional<std::int64_t> pidOf(const fs::path& folder) {
  const std::string name = folder.filename().string();
  // Only names made of digits are processes; entries such as "self" or "meminfo" are passed over.
  if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // A run of digits too long for 64 bits makes stoll throw, and counts as no pid.
  try {
    return std::stoll(name);
  } catch (...) {
    return std::nullopt;
  }
}

fs::path executableOf(const fs::path& folder) {
  std::error_code error;
  std::string target = fs::read_symlink(folder / "exe", error).string();
  if (error) return {};
  constexpr std::string_view deleted = " (deleted)";
  // Left in place, the suffix would become part of the file name and the comparison with the
  // wanted names would fail.
  if (target.ends_with(deleted)) target.resize(target.size() - deleted.size());
  return target;
}

// $APPIMAGE from the process's environment: the file a user started, which outlives the mount its
// executable runs from.
fs::path appImageOf(const fs::path& folder) {
  std::ifstream file(folder / "environ", std::ios::binary);
  std::string entry;
  constexpr std::string_view key = "APPIMAGE=";
  // Entries in environ end in NUL characters, not line breaks, so a value that holds a line break
  // stays whole.
  while (std::getline(file, entry, '\0')) {
    // An empty or relative value is passed over and the search goes on.
    if (entry.starts_with(key) && entry.size() > key.size() && entry[key.size()] == '/') return entry.substr(key.size());
  }
  return {};
}

}  // namespace

std::vector<RunningApplication> runningApplications(const std::vector<std::string>& names, const fs::path& proc) {
  struct Candidate {
    fs::path folder;
    fs::path executable;
    std::int64_t parent;
  };
  // Keyed by pid, which gives both the increasing order of the result and the quick parent lookup
  // in the second loop.
  std::map<std::int64_t, Candidate> matching;
  std::error_code error;
  for (fs::directory_iterator it(proc, error), end; !error && it != end; it.increment(error)) {
    const std::optional<std::int64_t> pid = pidOf(it->path());
    if (!pid) continue;
    struct stat info {};
    // The owner of the process's folder is compared with this process's real user id, not the
    // effective one.
    if (::stat(it->path().c_str(), &info) != 0 || info.st_uid != ::getuid()) continue;
    const fs::path executable = executableOf(it->path());
    if (executable.empty()) continue;
    if (std::find(names.begin(), names.end(), executable.filename().string()) == names.end()) continue;
    const std::optional<ProcessStatus> status = processStatus(it->path());
    if (!status || status->state == 'Z' || status->state == 'X') continue;
    matching[*pid] = {it->path(), executable, status->parent};
  }
  std::vector<RunningApplication> applications;
  for (const auto& [pid, candidate] : matching) {
    // This needs the complete map, since a parent may be listed after its child. With 100, 101
    // (parent 100) and 102 (parent 101) all matching, only 100 stays.
    if (matching.contains(candidate.parent)) continue;
    fs::path launch = appImageOf(candidate.folder);
    if (launch.empty()) launch = candidate.executable;
    applications.push_back({pid, candidate.executable, launch});
  }
  return applications;
}

bool processHasEnded(std::int64_t pid, const fs::path& proc) {
  if (pid < 1) return true;
  const std::optional<ProcessStatus> status = processStatus(proc / std::to_string(pid));
  // A status that cannot be read counts as ended, just like a zombie or dead process.
  return !status || status->state == 'Z' || status->state == 'X';
}

bool askToTerminate(std::int64_t pid) {
  // Never 0 or -1: those would signal a whole process group or every process.
  if (pid < 1 || pid > 0x7fffffff) return false;
  // The upper bound keeps this cast exact: 4294967295 would otherwise become -1 in a 32-bit pid_t.
  // True means only that the signal was sent, so whether the process is gone is for
  // processHasEnded to tell.
  return ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}

bool startDetached(const fs::path& program, const std::vector<std::string>& arguments) {
  QStringList list;
  for (const std::string& argument : arguments) list << QString::fromStdString(argument);
  QProcess process;
  process.setProgram(QString::fromStdString(program.string()));
  process.setArguments(list);
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  // The started program outlives the local QProcess, which only carries the settings; true says it
  // was started, not that it went on running.
  return process.startDetached();
}

}  // namespace quillmere
