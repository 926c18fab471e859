// Another program with a session of its own on the project (the SessionPeer helper), driven line
// by line from the test.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::testing {

/// Another program with a session open across the clean: it adds a node, waits to be told to go on,
/// then catches up with the file (following the files at the path first) and ends.
class WaitingPeer {
 public:
  /// With no title it only opens the file, and says "open" once it has read it.
  explicit WaitingPeer(const std::filesystem::path& file, const std::string& title = {})
      : WaitingPeer(title.empty() ? std::vector<std::string>{"open-wait-poll", file.string()}
                                  : std::vector<std::string>{"add-wait-poll", file.string(), title}) {}
  /// The helper run with `arguments` (one of its commands that wait for a line to go on).
  explicit WaitingPeer(const std::vector<std::string>& arguments) {
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::dup2(input[0], STDIN_FILENO);
      ::dup2(output[1], STDOUT_FILENO);
      ::close(input[1]);
      ::close(output[0]);
      std::vector<char*> argv{const_cast<char*>(QUILLMERE_SESSION_PEER)};
      for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      ::execv(QUILLMERE_SESSION_PEER, argv.data());
      ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    input_ = input[1];
    output_ = output[0];
  }
  ~WaitingPeer() {
    if (input_ >= 0) ::close(input_);
    if (output_ >= 0) ::close(output_);
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
  }
  /// Waits until the node is committed (or, with no title, the file read).
  bool added() { return readLine(); }
  /// Sends one command line to a peer that answers each (`serve`) and returns the answer.
  std::string ask(const std::string& command) {
    const std::string line = command + "\n";
    if (::write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "(not sent)";
    std::string answer;
    return readLine(&answer) ? answer : "(no answer)";
  }
  /// Reads the next line it writes.
  std::string nextLine() {
    std::string line;
    readLine(&line);
    return line;
  }
  /// Closes its input, so that it ends as a program let go of does, and waits for it.
  void letEnd() {
    if (input_ >= 0) ::close(std::exchange(input_, -1));
    if (child_ > 0) ::waitpid(std::exchange(child_, -1), nullptr, 0);
  }
  /// Lets it catch up and waits for it to end; true when it succeeded.
  bool goOn() {
    if (::write(input_, "\n", 1) != 1) return false;
    int status = 0;
    const bool ended = ::waitpid(std::exchange(child_, -1), &status, 0) > 0;
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  bool readLine(std::string* text = nullptr) {
    char c = 0;
    while (::read(output_, &c, 1) == 1) {
      if (c == '\n') return true;
      if (text) *text += c;
    }
    return false;
  }
  pid_t child_ = -1;
  int input_ = -1;
  int output_ = -1;
};

/// Another program holding the project in a session of its own, as the window does, driven one
/// line at a time (SessionPeer serve); at the end it is let go of, never killed.
class ServingPeer : public WaitingPeer {
 public:
  explicit ServingPeer(const std::filesystem::path& file) : WaitingPeer(std::vector<std::string>{"serve", file.string()}) {
    opened_ = nextLine() == "open";
  }
  ~ServingPeer() { letEnd(); }
  bool opened() const { return opened_; }

 private:
  bool opened_ = false;
};

}  // namespace quillmere::testing
