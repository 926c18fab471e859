// posix_spawn runner. One thread does everything: it polls the pipe and the child's pidfd (or,
// where pidfds are missing, checks the child every few milliseconds), so the pipe is drained while
// the child runs and a grandchild that keeps the pipe open cannot strand a reader thread.
#include "Platform/ChildProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "Platform/JSON.hpp"

extern char** environ;

namespace quillmere {

namespace {

using SteadyClock = std::chrono::steady_clock;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

int pidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

int millisecondsUntil(SteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  if (left <= 0) return 0;
  // Round up so a poll never returns just before the deadline and spins.
  return static_cast<int>(left) + 1;
}

std::int32_t statusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return WTERMSIG(waitStatus);
  return waitStatus;
}

enum class Reaped { running, exited, lost };

// Collects the child without blocking. `lost` means its status went elsewhere (SIGCHLD ignored).
Reaped reap(pid_t pid, int& waitStatus) {
  for (;;) {
    pid_t result = ::waitpid(pid, &waitStatus, WNOHANG);
    if (result == pid) return Reaped::exited;
    if (result < 0 && errno == EINTR) continue;
    return result < 0 ? Reaped::lost : Reaped::running;
  }
}

// Asks a child that overstayed to terminate; a background thread reaps it so it never lingers as
// a zombie, however long it takes to go.
void abandon(pid_t pid) {
  ::kill(pid, SIGTERM);
  std::thread([pid] {
    int ignored;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Reads what is available; false at the end of the pipe or on an error.
bool drain(int fd, std::string& output) {
  char buffer[16384];
  for (;;) {
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count > 0) {
      output.append(buffer, static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

}  // namespace

std::optional<ChildProcess::Result> ChildProcess::run(const std::string& executable,
                                                      const std::vector<std::string>& arguments,
                                                      std::chrono::milliseconds timeLimit,
                                                      std::chrono::milliseconds outputGrace) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  FileDescriptor readEnd(ends[0]);
  FileDescriptor writeEnd(ends[1]);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return std::nullopt;
  }
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The child starts with no blocked signals and default dispositions, whatever this process set.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  int spawnError = posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  writeEnd.reset();
  if (spawnError != 0) return std::nullopt;

  ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);
  FileDescriptor pidfd(pidfdOpen(pid));

  std::string output;
  bool pipeOpen = true;
  bool exited = false;
  int waitStatus = 0;
  const auto exitDeadline = SteadyClock::now() + timeLimit;
  auto outputDeadline = SteadyClock::time_point::max();

  for (;;) {
    if (!exited) {
      Reaped state = reap(pid, waitStatus);
      if (state == Reaped::lost) return std::nullopt;
      exited = state == Reaped::exited;
    }
    if (exited && !pipeOpen) break;
    if (exited && outputDeadline == SteadyClock::time_point::max()) outputDeadline = SteadyClock::now() + outputGrace;

    auto deadline = exited ? outputDeadline : exitDeadline;
    int wait = millisecondsUntil(deadline);
    if (wait == 0) {
      if (!exited) {
        abandon(pid);
        return std::nullopt;
      }
      output.clear();  // a program the child started still holds the pipe
      break;
    }

    pollfd watched[2];
    nfds_t count = 0;
    if (pipeOpen) watched[count++] = {readEnd.get(), POLLIN, 0};
    if (!exited && pidfd.get() >= 0) watched[count++] = {pidfd.get(), POLLIN, 0};
    // Without a pidfd the child is checked every few milliseconds.
    if (!exited && pidfd.get() < 0) wait = std::min(wait, 5);
    int ready = ::poll(watched, count, wait);
    if (ready < 0 && errno != EINTR) {
      if (!exited) {
        abandon(pid);
        return std::nullopt;
      }
      output.clear();
      break;
    }
    if (ready > 0 && pipeOpen && watched[0].revents != 0) pipeOpen = drain(readEnd.get(), output);
  }

  return Result{statusOf(waitStatus), repairUTF8(output)};
}

}  // namespace quillmere
