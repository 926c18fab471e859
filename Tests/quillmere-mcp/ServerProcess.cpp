// Spawning the server with posix_spawn on pipes, and reading its output line by line with a
// generous guard against a hang (a test must fail, not wait forever).
#include "ServerProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace quillmere::testing {

namespace fs = std::filesystem;

// Lays out a folder tree and environment for a server, runs it as a child, and talks to it in
// lines. Output flows through one buffer that outlives each read, so bytes behind a returned line
// wait for the next. Tool calls go through the exchange of a line and a ping, whose reply marks
// where the answer ends. pid_ and the two descriptors turn -1 once given up, which tells the
// destructor what is left to close or kill. The last part watches or stops a running server from
// outside.
fs::path serverProgram() { return QUILLMERE_MCP_PROGRAM; }

ServerWorld::ServerWorld(fs::path root) : root(std::move(root)) {
  // In this body `root` names the parameter, already moved from; the folder methods read the
  // member, so the paths must come from them.
  for (const fs::path& folder : {home(), config(), data(), repository(), home() / "Documents"})
    fs::create_directories(folder);
}

fs::path ServerWorld::preferences() const { return config() / "Quillmere" / "com.morrowvale.quillmere.json"; }

std::map<std::string, std::string> ServerWorld::environment(bool withProjectDirectory) const {
  std::map<std::string, std::string> variables = {
      {"HOME", home().string()},
      {"XDG_CONFIG_HOME", config().string()},
      {"XDG_DATA_HOME", data().string()},
      // The open-in-application action stays unavailable: no test starts another program.
      {"QUILLMERE_OPEN_COMMAND", ""},
  };
  // The child gets this map alone and inherits nothing else. A variable unset here is left out,
  // not passed as empty.
  for (const char* name : {"PATH", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) variables[name] = value;
  if (withProjectDirectory) variables["CLAUDE_PROJECT_DIR"] = repository().string();
  return variables;
}

ServerProcess::ServerProcess(const std::map<std::string, std::string>& environment, const fs::path& workingDirectory) {
  int in[2];
  int out[2];
  // Without O_CLOEXEC the child would keep its own copy of in[1] and never see its input end. The
  // dup2 actions below clear the flag on descriptors 0 and 1 only.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());

  std::vector<std::string> entries;
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers lead into the strings of `entries`, so that vector must be complete first:
  // growing it later could move them.
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = serverProgram().string();
  std::vector<char*> argv = {program.data(), nullptr};

  int status = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends must be closed here: while this process held out[1], reading would never
  // reach the end of the output.
  close(in[0]);
  close(out[1]);
  input_ = in[1];
  output_ = out[0];
  // posix_spawn returns its error number. The destructor does not run when the constructor throws,
  // so the pipe ends are closed by hand.
  if (status != 0) {
    close(input_);
    close(output_);
    throw std::runtime_error("cannot start " + program);
  }
  // A server that ended early must fail the test, not kill it.
  signal(SIGPIPE, SIG_IGN);
}

ServerProcess::~ServerProcess() {
  if (input_ >= 0) close(input_);
  if (output_ >= 0) close(output_);
  if (pid_ > 0) {
    int status = 0;
    // A result of 0 means still running. The second waitpid collects the killed child, so no
    // zombie stays behind.
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
}

void ServerProcess::write(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A pipe may take only part of the bytes; `done` carries the rest into the next round.
    ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the server's input is closed");
    done += static_cast<std::size_t>(n);
  }
}

std::optional<std::string> ServerProcess::readLine(std::chrono::milliseconds wait) {
  std::string line;
  if (!readLine(line, wait)) return std::nullopt;
  return line;
}

bool ServerProcess::readLine(std::string& line, std::chrono::milliseconds wait) {
  // One deadline covers the whole line; chunks that arrive do not extend it.
  auto deadline = std::chrono::steady_clock::now() + wait;
  // Only the bytes not searched yet are searched: a reply of megabytes arrives in many reads.
  std::size_t searched = 0;
  while (true) {
    // The buffer is searched before the clock is read, so a line already here is returned even
    // with a wait of zero. From "ab\ncd" the caller gets "ab", and "cd" stays.
    if (std::size_t end = buffered_.find('\n', searched); end != std::string::npos) {
      line.assign(buffered_, 0, end);
      buffered_.erase(0, end + 1);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd descriptor{output_, POLLIN, 0};
    int ready = poll(&descriptor, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // On a timeout the unfinished line stays buffered, and a later call can complete it.
    if (ready <= 0) return false;
    searched = buffered_.size();
    char chunk[65536];
    ssize_t n = read(output_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // At the end of the output, a last line without a line end is still handed out once; the call
    // after it returns false.
    if (n <= 0) {
      if (buffered_.empty()) return false;
      line.assign(buffered_);
      buffered_.clear();
      return true;
    }
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
}

ToolAnswer ServerProcess::callTool(const std::string& tool, const Json& arguments) {
  const Json request = {{"jsonrpc", "2.0"},
                        {"id", ++callCount_},
                        {"method", "tools/call"},
                        {"params", {{"name", tool}, {"arguments", arguments}}}};
  const std::vector<std::string> lines = exchange(writeJSONForAgents(request));
  if (lines.size() != 1) return {"<" + std::to_string(lines.size()) + " lines>", true};
  const Json reply = parseJSON(lines.front());
  // A protocol error has no `result`, so at() throws instead of passing it off as a tool answer.
  const Json& result = reply.at("result");
  return {result.at("content").at(0).at("text").get<std::string>(), result.value("isError", false)};
}

std::vector<std::string> ServerProcess::exchange(const std::string& line, const std::string& lineEnd) {
  std::string id = "sync-" + std::to_string(++syncCount_);
  write(line + lineEnd);
  write(R"({"jsonrpc":"2.0","id":")" + id + R"(","method":"ping"})" "\n");
  // Compared byte for byte, so the server must write its keys in this order and without spaces.
  const std::string done = R"({"id":")" + id + R"(","jsonrpc":"2.0","result":{}})";
  std::vector<std::string> lines;
  while (std::optional<std::string> next = readLine()) {
    if (*next == done) return lines;
    lines.push_back(*next);
  }
  throw std::runtime_error("the server stopped answering after: " + line);
}

void ServerProcess::closeOutput() {
  if (output_ >= 0) close(output_);
  // Keeps the destructor from closing a number that may by then belong to another file.
  output_ = -1;
}

int ServerProcess::waitForExit(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  int status = 0;
  while (true) {
    // Asked before the deadline is checked, so a program that has already ended is noticed even
    // with a wait of zero.
    const pid_t ended = waitpid(pid_, &status, WNOHANG);
    if (ended == pid_) break;
    if (ended < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) return -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The child is collected and its number may be reused: the destructor must not signal it.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ServerProcess::finish(std::vector<std::string>* rest) {
  close(input_);
  input_ = -1;
  std::vector<std::string> lines;
  // Read to the end before waiting: a program blocked on a full pipe could not exit. After
  // closeOutput there is nothing to read, and poll, which ignores negative descriptors, would sit
  // out the whole wait.
  if (output_ >= 0)
    while (std::optional<std::string> next = readLine()) lines.push_back(*next);
  if (rest != nullptr) *rest = lines;
  int status = 0;
  if (waitpid(pid_, &status, 0) != pid_) return -1;
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool idleRoundsPass(const std::filesystem::path& mark, std::uintmax_t rounds) {
  const auto marked = [&] {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(mark, error);
    return error ? std::uintmax_t{0} : size;
  };
  // The file's size is the count of rounds, and a missing file counts as 0. At size 3 with
  // `rounds` 2, the wait ends at size 5.
  const std::uintmax_t from = marked();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (marked() < from + rounds) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

namespace {

/// Whether the program holds the copy lock: the one lock our programs take per open file
/// description rather than per process.
bool holdsCopyLock(pid_t pid) {
  std::error_code error;
  // Each open descriptor has a file here that lists its locks. If the folder cannot be opened, the
  // loop is empty and the answer is false.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fdinfo", error)) {
    std::ifstream info(entry.path());
    std::string line;
    while (std::getline(info, line))
      if (line.rfind("lock:", 0) == 0 && line.find("OFDLCK") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

StoppedServer::StoppedServer(const ServerProcess& server) : pid_(server.pid()) {
  // The tests stop an idle server. Stopped in the moment its log keeper copies, it would hold the
  // copy lock and every other program's open would be refused: it is let go on and stopped again.
  const auto deadline = std::chrono::steady_clock::now() + answerDeadline;
  for (;;) {
    ::kill(pid_, SIGSTOP);
    // The signal takes effect when the program is next scheduled: its state in /proc says when.
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      // The name in parentheses may itself hold spaces or ")", so the last ")" counts: in "41 (a)
      // b) T 1" the state letter stands two places after it. An empty text, as from an ended
      // program, also ends the wait.
      const std::size_t end = text.rfind(')');
      if (end == std::string::npos || end + 2 >= text.size() || text[end + 2] == 'T') break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Checked only after the stop, since a running program could take the lock right after the
    // look. At the deadline the constructor returns even if the lock is held.
    if (!holdsCopyLock(pid_) || std::chrono::steady_clock::now() >= deadline) return;
    ::kill(pid_, SIGCONT);
    // Gives the program time to finish its copy before the next stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace quillmere::testing
