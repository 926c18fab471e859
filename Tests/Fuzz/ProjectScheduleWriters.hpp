// The writers of the schedule: the same program, started with QUILLMERE_SCHEDULE_WORKER set, is a
// writer process (the window's session or a server's kept sessions) that reads commands from its
// standard input; WriterProcess is the schedule's end of one.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Agent/Tools/AgentTools.hpp"
#include "FuzzSupport.hpp"
#include "Platform/ChildProcess.hpp"
#include "Session/ManualScheduler.hpp"
#include "Session/ProjectSession.hpp"
#include "Session/SessionEdits.hpp"
#include "Session/SessionPool.hpp"
#include "Store/Companions/LogOwner.hpp"
#include "Store/FailureText.hpp"
#include "Store/LogKeeper.hpp"
#include "Support/HeldRead.hpp"
#include "Support/ReadOnlyMedium.hpp"
#include "Support/TestFileSystem.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace quillmere;
using namespace quillmere::testing;

constexpr const char* workerVariable = "QUILLMERE_SCHEDULE_WORKER";
constexpr const char* fileVariable = "QUILLMERE_SCHEDULE_FILE";
constexpr const char* traceVariable = "QUILLMERE_SCHEDULE_TRACE";

/// How long a log keeper may take to reach the gate, and how long it stays there without "resume":
/// generous, so that only a keeper that never comes (or a checker that died) ends the wait.
constexpr auto gateDeadline = std::chrono::minutes(5);

bool tracing() {
  static const bool on = std::getenv(traceVariable) != nullptr;
  return on;
}

std::string oneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// MARK: - The writers

/// One writer process: "app" holds one session as the window does (its tick, its log keeper), "server"
/// keeps sessions between calls as the server does. Replies: "ok", "refused TEXT" (the write was not
/// made and the writer was told), "dropped TEXT" (told that its latest changes could not be kept).
class Writer {
 public:
  Writer(std::string kind, fs::path file)
      : kind_(std::move(kind)), file_(std::move(file)), disk_(file_.parent_path()),
        medium_(file_.parent_path(), ReadOnlyMedium::Refusal::folderWithoutWritePermission) {
    medium_.setRefusing(false);
    // A session the server closes (its file replaced or deleted) tells what it dropped as the
    // server does: with the next answer.
    pool_.onDroppedAtClose = [this](const CommitsDroppedError& error) {
      if (droppedAtClose_.empty()) droppedAtClose_ = "dropped " + oneLine(error.localizedDescription());
    };
  }

  ~Writer() {
    resume();
    close();
  }

  std::string run(const std::string& command, const std::string& argument) {
    if (command == "tick" || command == "settle" || command == "close") {
      std::string said = command == "tick" ? tick() : command == "settle" ? settle() : closeTelling();
      if ((said == "ok" || said == "held") && !droppedAtClose_.empty()) said = std::exchange(droppedAtClose_, "");
      return said;
    }
    if (command == "add") return add(argument);
    if (command == "rename-own") return renameOwn(argument);
    if (command == "read") return read();
    if (command == "tick") return tick();
    if (command == "settle") return settle();
    if (command == "close") return closeTelling();
    if (command == "pause") return pause(argument == "settled");
    if (command == "resume") {
      resume();
      return "ok";
    }
    // The file was renamed: the next call names it so, and the window follows it.
    if (command == "follow") file_ = argument;
    if (command == "full") disk_.fill();
    if (command == "free") disk_.free();
    if (command == "readonly") medium_.setRefusing(true);
    if (command == "writable") medium_.setRefusing(false);
    return "ok";
  }

 private:
  std::string add(const std::string& title) {
    if (kind_ == "server") return call(title);
    try {
      if (!app_) {
        // The window opens the file again after it was replaced (and after a close).
        app_.emplace(ProjectSession::open(file_, std::nullopt, &scheduler_));
        app_->store().database().requireFileAtPathForWrites();
        app_->setLogKeeper(&keeper_);
      }
      performAddNode(*app_, title);
      scheduler_.advance(std::chrono::milliseconds(0));
      return "ok";
    } catch (const CommitsDroppedError& error) {
      return "dropped " + oneLine(error.localizedDescription());
    } catch (const std::exception& error) {
      return refusal(error);
    }
  }

  /// "refused TEXT", with "(busy) " before the text when another program's lock (or what SQLite took
  /// for one) kept the write out.
  static std::string refusal(const std::exception& error) {
    const auto* failure = dynamic_cast<const SQLiteError*>(&error);
    const bool busy = failure && (failure->primaryCode() == SQLITE_BUSY || failure->primaryCode() == SQLITE_LOCKED);
    return std::string("refused ") + (busy ? "(busy) " : "") + oneLine(localizedDescription(error));
  }

  /// A server's call that only reads (get_outline): its session stays kept, holding the file.
  std::string read() {
    ProjectSession* session = nullptr;
    try {
      session = &pool_.acquire(file_);
      pool_.release(*session);
      return "ok";
    } catch (const std::exception& error) {
      if (session) pool_.release(*session, true);
      return refusal(error);
    }
  }

  /// The server's call: a kept session, released as the call ends.
  std::string call(const std::string& title) {
    ProjectSession* session = nullptr;
    try {
      session = &pool_.acquire(file_);
      const NodeHandle handle = performAddNode(*session, title, ChangeOrigin::agent);
      ownHandle_ = handle;
      pool_.release(*session);
      return "ok";
    } catch (const CommitsDroppedError& error) {
      if (session) pool_.release(*session, true);
      return "dropped " + oneLine(error.localizedDescription());
    } catch (const std::exception& error) {
      if (session) pool_.release(*session, true);
      return refusal(error);
    }
  }

  /// A server's update_nodes call renaming its latest node through the handle its add was given;
  /// "none" before it added one.
  std::string renameOwn(const std::string& title) {
    if (kind_ != "server" || !ownHandle_) return "none";
    AgentEnvironment environment;
    environment.sessions = &pool_;
    try {
      AgentTools::updateNodes(file_.string(), std::nullopt,
                              {AgentTools::NodeUpdate{.node = ownHandle_->description(), .title = title}}, environment);
      return "ok";
    } catch (const CommitsDroppedError& error) {
      return "dropped " + oneLine(error.localizedDescription());
    } catch (const std::exception& error) {
      return refusal(error);
    }
  }

  /// A person's step on the files must not meet a checkpoint of the log keeper half-way, which no
  /// program can prevent: bytes copied into the file interleave with its pages, a log deleted
  /// under it leaves the file half-copied to whoever opens it meanwhile, and an index replaced
  /// under it lets another program read the log the checkpoint empties. The keeper's thread (the
  /// window's, or the thread a server's sessions retry their log resets on) waits at a gate until
  /// `resume`; `settled`: once it finished all it had to do (for a while).
  std::string pause(bool settled) {
    LogKeeper& keeper = kind_ == "server" ? pool_.keeper() : keeper_;
    if (settled)
      for (int waited = 0; waited < 100 && !keeper.idle(); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    resume();
    gate_ = std::make_shared<Gate>();
    keeper.post(gate_);
    std::unique_lock lock(gate_->mutex);
    gate_->changed.wait_for(lock, gateDeadline, [&] { return gate_->entered; });
    return gate_->entered ? "ok" : "refused the log keeper did not come to the gate";
  }

  void resume() {
    if (!gate_) return;
    {
      std::lock_guard lock(gate_->mutex);
      gate_->released = true;
    }
    gate_->changed.notify_all();
    gate_.reset();
  }

  struct Gate : LogKeeper::Work {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;

    bool attempt() noexcept override {
      std::unique_lock lock(mutex);
      entered = true;
      changed.notify_all();
      changed.wait_for(lock, gateDeadline, [&] { return released; });
      return true;
    }
  };

  /// The window's poll; for a server, its next call on the project.
  std::string tick() {
    if (kind_ == "server") {
      try {
        pool_.keptStore(file_);
      } catch (const CommitsDroppedError& error) {
        return "dropped " + oneLine(error.localizedDescription());
      } catch (...) {
      }
      return "ok";
    }
    if (!app_) return "ok";
    scheduler_.advance(LogKeeper::retryDelay);
    Database& database = app_->store().database();
    // Renamed inside its folder, the file is followed, as the window follows it.
    if (!database.isFileAtPath()) database.followFileTo(file_);
    if (!database.isFileAtPath()) {
      std::error_code error;
      // As the window does: once nothing of its own is left in the log, a file in the path's place is
      // opened (at the next edit); a deleted one waits.
      // Closed as the window closes it: what went with the file replaced is told.
      std::string said = "ok";
      if (app_->resetLogSoon() && fs::exists(file_, error) && ProjectStore::looksLikeProject(file_)) {
        try {
          app_->closeTellingDropped();
        } catch (const CommitsDroppedError& dropped) {
          said = "dropped " + oneLine(dropped.localizedDescription());
        } catch (...) {
        }
        app_.reset();
      }
      return said;
    }
    try {
      app_->resetLogSoon();
      app_->refreshIfChangedElsewhere();
    } catch (const CommitsDroppedError& error) {
      return "dropped " + oneLine(error.localizedDescription());
    } catch (...) {
    }
    return "ok";
  }

  /// A while with nothing asked: the window's poll ticks, a server goes through an idle round, and
  /// whatever its log keeper was given since is done (for a while). "held" when the window then
  /// holds the file at its path through the -wal and -shm there, and could write the file.
  std::string settle() {
    std::string said = "ok";
    if (kind_ == "server") pool_.followIdle();
    else said = tick();
    LogKeeper& keeper = kind_ == "server" ? pool_.keeper() : keeper_;
    for (int waited = 0; waited < 3000 && !keeper.idle(); ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (said != "ok" || !app_) return said;
    const Database& database = app_->store().database();
    return database.isFileAtPath() && database.companionsAtPath() && !database.isReadOnly() ? "held" : "ok";
  }

  /// The window's close: commits of its own it could not keep are told as it closes.
  std::string closeTelling() {
    std::string said = "ok";
    if (app_) {
      try {
        app_->closeTellingDropped();
      } catch (const CommitsDroppedError& error) {
        said = "dropped " + oneLine(error.localizedDescription());
      } catch (...) {
      }
      app_.reset();
    }
    pool_.clear();
    return said;
  }

  void close() {
    if (app_) {
      app_->close();
      app_.reset();
    }
    pool_.clear();
  }

  std::string kind_;
  fs::path file_;
  FullDisk disk_;
  ReadOnlyMedium medium_;
  ManualScheduler scheduler_;
  LogKeeper keeper_;
  std::shared_ptr<Gate> gate_;
  std::optional<ProjectSession> app_;
  SessionPool pool_;
  // The handle the server's latest add was given.
  std::optional<NodeHandle> ownHandle_;
  // A drop told as a session closed, for the next answer.
  std::string droppedAtClose_;
};

[[noreturn]] void serveAsWriter(const char* kind) {
  const char* file = std::getenv(fileVariable);
  int status = 0;
  {
    Writer writer(kind, file ? file : "");
    std::string line;
    while (std::getline(std::cin, line)) {
      const std::size_t space = line.find(' ');
      const std::string command = line.substr(0, space);
      if (command == "exit") break;
      std::cout << writer.run(command, space == std::string::npos ? "" : line.substr(space + 1)) << std::endl;
    }
  }
  std::cout.flush();
  std::exit(status);
}

/// A writer process and its pipes.
class WriterProcess {
 public:
  WriterProcess(const std::string& kind, const fs::path& file) {
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    // Nothing else: a reader's pipe held open by a writer would keep the reader from ever ending.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    environment.push_back(std::string(workerVariable) + "=" + kind);
    environment.push_back(std::string(fileVariable) + "=" + file.string());
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = fs::read_symlink("/proc/self/exe").string();
    std::vector<char*> argv = {program.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    input_ = toChild[1];
    output_ = fromChild[0];
  }

  ~WriterProcess() {
    if (pid_ <= 0) return;
    send("exit");
    ::close(input_);
    ::close(output_);
    int status = 0;
    reap(pid_, status);
  }

  WriterProcess(const WriterProcess&) = delete;
  WriterProcess& operator=(const WriterProcess&) = delete;

  std::string ask(const std::string& command) {
    if (pid_ <= 0) return "(gone)";
    send(command);
    std::string reply;
    char c = 0;
    for (;;) {
      // The fuzzer's timer interrupts waits now and then: only an end of the pipe is the writer's end.
      const ssize_t count = ::read(output_, &c, 1);
      if (count < 0 && errno == EINTR) continue;
      if (count != 1) break;
      if (c == '\n') return reply;
      reply += c;
    }
    // Gone before it answered: how it ended says why.
    int status = 0;
    if (!reap(pid_, status)) return reply + "(gone)";
    pid_ = -1;
    ::close(input_);
    ::close(output_);
    if (WIFSIGNALED(status)) return reply + "(ended by signal " + std::to_string(WTERMSIG(status)) + ")";
    return reply + "(exited with " + std::to_string(WEXITSTATUS(status)) + ")";
  }

  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    reap(pid_, status);
    ::close(input_);
    ::close(output_);
    pid_ = -1;
  }

 private:
  static bool reap(pid_t pid, int& status) {
    for (;;) {
      const pid_t result = ::waitpid(pid, &status, 0);
      if (result == pid) return true;
      if (result < 0 && errno == EINTR) continue;
      return false;
    }
  }

  void send(const std::string& command) {
    const std::string line = command + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
      const ssize_t count = ::write(input_, line.data() + done, line.size() - done);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) std::abort();
      done += static_cast<std::size_t>(count);
    }
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};


}  // namespace
