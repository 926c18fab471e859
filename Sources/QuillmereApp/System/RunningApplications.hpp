// Finding another application's running processes by the file name of their executable, as
// /proc shows it, asking them to end, and starting an application again. Only this user's processes are listed, so nothing here
// ever signals another user's program, also when run as root. An application's helper processes
// (an Electron renderer, a sandbox) run the same executable as their parent: they are left out,
// so that one application is one entry, as a desktop's list of running applications shows it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillmere {

struct RunningApplication {
  std::int64_t pid = 0;
  /// The executable it runs (/proc/<pid>/exe, without the " (deleted)" of a replaced file).
  std::filesystem::path executable;
  /// What starts it again: the AppImage it was started from ($APPIMAGE in its environment), else
  /// its executable.
  std::filesystem::path launchPath;
  friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

/// This user's processes whose executable's file name is one of `names`, without those whose
/// parent is one of them too, by increasing pid. Ended processes (zombies) are left out. `proc` is
/// the proc file system's mount point.
std::vector<RunningApplication> runningApplications(const std::vector<std::string>& names,
                                                    const std::filesystem::path& proc = "/proc");

/// Whether the process has ended: it is gone, or it is a zombie its parent has not yet reaped.
bool processHasEnded(std::int64_t pid, const std::filesystem::path& proc = "/proc");

/// Asks the process to end (SIGTERM), as quitting an application ordinarily would. False when the
/// signal could not be sent.
bool askToTerminate(std::int64_t pid);

/// Starts the program detached, as a desktop starts an application: an argument vector (no shell),
/// standard input from and output and error to /dev/null, so it never writes into this process's
/// terminal or holds open a pipe that someone waits on. False when it could not be started.
bool startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments = {});

}  // namespace quillmere
