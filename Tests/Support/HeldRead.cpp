/*
 * Runs a helper program as a child process that holds a project file open, steered through two
 * pipes. The constructor spawns it with the pipes as its standard input and output, then blocks
 * until it has written one line or closed its output. Closing the input pipe is how end() asks it
 * to finish, while crash() kills it outright; both reap the child and reset the shared state, so
 * the destructor can follow either. The static calls spawn the same program for a single job and
 * judge it by its exit status.
 */
#include "Support/HeldRead.hpp"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace quillmere::testing {

namespace {

// A signal (a fuzzer's timer) interrupts a wait now and then: only the helper's end ends it.
ssize_t readRetrying(int fd, char* into) {
  for (;;) {
    const ssize_t count = ::read(fd, into, 1);
    if (count >= 0 || errno != EINTR) return count;
  }
}

bool reaped(pid_t pid, int& status) {
  for (;;) {
    const pid_t result = ::waitpid(pid, &status, 0);
    if (result == pid) return true;
    if (result >= 0 || errno != EINTR) return false;
  }
}

}  // namespace

HeldRead::HeldRead(const std::filesystem::path& file, bool idle) {
  int toChild[2];
  int fromChild[2];
  // Not inherited by other children started meanwhile, which would keep its input open.
  if (::pipe2(toChild, O_CLOEXEC) != 0) return;
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  posix_spawn_file_actions_addclose(&actions, toChild[1]);
  posix_spawn_file_actions_addclose(&actions, fromChild[0]);
  std::string program = QUILLMERE_HOLD_READ;
  std::string path = file.string();
  std::string idleFlag = "--idle";
  // Without idle the third slot is null, which ends the argument list after the path.
  std::vector<char*> argv = {program.data(), path.data(), idle ? idleFlag.data() : nullptr, nullptr};
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  // The parent's copy of the output's write end must go before the read loop, or a helper that
  // dies without a newline would never produce end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  input_ = toChild[1];
  std::string said;
  char c = 0;
  while (pid_ > 0 && readRetrying(fromChild[0], &c) == 1 && c != '\n') said += c;
  ::close(fromChild[0]);
  holding_ = said == "holding";
}

bool HeldRead::end() {
  // Closed before the wait below, since a helper still waiting on its input would otherwise block
  // waitpid forever.
  if (input_ >= 0) {
    ::close(input_);
    input_ = -1;
  }
  if (pid_ <= 0) return false;
  int status = 0;
  const bool waited = reaped(pid_, status);
  pid_ = -1;
  holding_ = false;
  return waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void HeldRead::crash() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    reaped(pid_, status);
    // Keeps a later end() from waiting on a process already reaped.
    pid_ = -1;
  }
  if (input_ >= 0) ::close(std::exchange(input_, -1));
  holding_ = false;
}

HeldRead::~HeldRead() { end(); }

bool HeldRead::run(const std::filesystem::path& file, const std::string& sql) {
  std::string program = QUILLMERE_HOLD_READ;
  std::string path = file.string();
  std::string statements = sql;
  std::vector<char*> argv = {program.data(), path.data(), statements.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return reaped(pid, status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool HeldRead::checkpoint(const std::filesystem::path& file) { return run(file, "--checkpoint"); }

}  // namespace quillmere::testing
