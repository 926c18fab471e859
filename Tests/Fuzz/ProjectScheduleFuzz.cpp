// A schedule of what happens to one project on a real disk, picked by the input's bytes: writers in
// processes of their own (the application's session with its log keeper, servers keeping sessions
// between calls) adding nodes, closing and being killed; a reader holding the file and letting go;
// the -wal and -shm deleted, the -shm replaced by an old copy; the file renamed over by an older copy
// or another project, or overwritten in place by one; the file renamed under the writers, its -wal
// and -shm left at the old name as git leaves them; the disk full and freed and the folder
// read-only and writable (the tests' SQLite file systems, in every writer), a backup restored
// right after a write the full disk refused, and a server that read the file once sitting idle
// while it holds it (while one does and no reader holds the file, no write may be refused busy);
// and a while in which every program holding the file sits idle (a killed writer's commits no reader
// keeps in the log are in the database file by its end, wherever the window holds the file).
// A server also renames its latest node through the handle it was given for it, as an assistant
// does, after its node may have gone with a drop and another writer's node taken the handle: such
// an edit never changes another writer's node.
// A person's step on the files never meets a writer's checkpoint half-way, and a reader holding the
// log of a writer killed meanwhile is closed before the files are deleted or overwritten (see
// below). After every step the project is opened as another program would open it, and:
//   - it passes integrity_check and foreign_key_check;
//   - every node a writer was told was added is in it, unless that writer was told since that its
//     latest changes could not be kept, or the file that held it was replaced (renamed over or
//     overwritten: what was written before belongs to the file replaced, not to the one copied in);
//   - no node a writer was told was not added is in it, and none of a file replaced;
//   - a writer told its changes could not be kept had a change missing from the file.
// Checked exactly at the end, once the reader let go, the disk is free and every writer looked again,
// and after every writer closed. A violation aborts with the step, the event and what was found.
//
// A copy of the folder (cp -a or cp -r, beside it or to another disk) is opened alone at once and
// must hold what the project holds at the next look. An input whose first byte has the bit 0x20 set
// may pick the later events (the copy); older inputs keep the schedules they were found with.
//
// An input whose first byte has the bit 0x40 set runs unwatched: nothing opens the project between
// the steps (an opening program may itself rescue or checkpoint what a step left, and hide a fault),
// and it is checked only at the end. A reader, which cannot tell a log left beside the path by the
// file renamed away, then starts only once one of the writers opened the file renamed in.
//
// The same program is the writers: started with QUILLMERE_SCHEDULE_WORKER set, it reads commands
// from its standard input instead. With QUILLMERE_SCHEDULE_TRACE set, every step, each writer's
// reply and what was found after it are printed on the standard error.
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
  }

  ~Writer() {
    resume();
    close();
  }

  std::string run(const std::string& command, const std::string& argument) {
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
      if (app_->resetLogSoon() && fs::exists(file_, error) && ProjectStore::looksLikeProject(file_)) {
        app_->close();
        app_.reset();
      }
      return "ok";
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

// MARK: - The schedule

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

/// What a program opening the file finds.
struct Found {
  bool opened = false;
  std::string failure;
  std::string integrity;
  std::size_t foreignKeyFaults = 0;
  std::set<std::string> titles;
};

Found look(const fs::path& file) {
  Found found;
  try {
    ProjectSession session = ProjectSession::open(file);
    Database& database = session.store().database();
    found.integrity = database.scalar("PRAGMA integrity_check", [](const Row& row) { return row.text(0); }).value_or("");
    found.foreignKeyFaults =
        database.query("PRAGMA foreign_key_check", [](const Row& row) { return row.integer(0); }).size();
    for (const auto& [id, node] : session.graph().nodes()) found.titles.insert(node.label);
    session.close();
    found.opened = true;
  } catch (const SQLiteError& error) {
    found.failure = error.description();
  } catch (const std::exception& error) {
    found.failure = localizedDescription(error);
  }
  return found;
}

/// A project of its own with these titles, as bytes.
std::string projectBytes(const fs::path& folder, const std::string& name, const std::vector<std::string>& titles) {
  const fs::path file = folder / (name + ".qmere");
  {
    ProjectSession session = ProjectSession::create(file);
    for (const std::string& title : titles) performAddNode(session, title);
    session.close();
  }
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ProjectStore::removeFiles(file);
  return bytes;
}

enum class Event {
  add,          // the chosen writer adds a node
  tick,         // the chosen writer looks (the window's poll)
  close,        // the chosen writer closes its sessions
  kill,         // the chosen writer is killed
  hold,         // a reader holds the file, or lets go
  clean,        // -wal and -shm deleted (git clean -X)
  restoreIndex, // the -shm replaced by a copy taken earlier (git restore)
  snapshot,     // a copy of the project is taken (a backup) and of its -shm
  renameOlder,  // the backup renamed over the file
  renameOther,  // another project renamed over the file
  overwriteOlder,  // the backup copied into the file in place
  overwriteOther,  // another project copied into the file in place
  disk,         // the disk fills, or is freed
  folder,       // the folder becomes read-only, or writable again
  copyFolder,   // the folder copied, with its attributes or without, beside it or to another disk
  count
};

/// Events given meaning since the first ones, each reached by the byte 0xff followed by its number:
/// no older input holds such a pair, so each still reads as it always did.
enum class Extra {
  rename,  // the file renamed under the writers (git mv), its -wal and -shm left at the old name
  refusedBeforeRestore,  // the disk is full, a writer's next write is refused, a backup is restored
  idle,  // a server reads the file once and then sits idle holding it; or it lets go
  folderBackup,   // the folder's files copied aside as they lie (cp -a): a backup of the folder
  folderRestore,  // that backup copied back in place (cp -a, or rsync --inplace)
  renameThroughHandle,  // a server renames its latest node through its handle, maybe after a drop
  twoWritersCleaned,  // a reader holds, two writers add, a clean, both look
  renameAwayAndBack,  // renamed away, one writer's call made on the name between, and back
  checkout,       // another branch's file (the snapshot and a commit of its own) renamed over the file alone
  settle,  // every program holding the file sits idle a while, and nobody steps in
  count
};
constexpr std::uint8_t extraEscape = 0xff;
const char* const extraNames[] = {"rename", "refused on a full disk, then a restore", "an idle holder",
                                  "a backup of the folder", "the folder's backup restored in place",
                                  "a rename through a handle", "two writers committing into one cleaned log",
                                  "the file renamed away and back under a reader", "a checkout of another branch",
                                  "every holder idle a while"};

const char* const eventNames[] = {"add",      "tick",        "close",          "kill",          "hold",
                                  "clean",    "restore -shm", "snapshot",      "rename older",  "rename other",
                                  "overwrite older", "overwrite other", "disk", "folder", "copy folder"};

// Inputs from before the later events (their first byte lacks this bit) pick among the earlier
// events only, so that each keeps the schedule it was found with.
constexpr std::uint8_t laterEvents = 0x20;
constexpr int earlierEventCount = static_cast<int>(Event::copyFolder);

class Schedule {
 public:
  Schedule(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
    folder_ = quillmere::fuzzing::throwawayHome() / ("schedule-" + std::to_string(::getpid()) + "-" +
                                                     std::to_string(runs_++));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    file_ = folder_ / "plan.qmere";
    const fs::path scratch = folder_ / "scratch";
    fs::create_directories(scratch);
    other_ = projectBytes(scratch, "other", {"Other 1", "Other 2", "Other 3"});
    otherTitles_ = {"Other 1", "Other 2", "Other 3"};
    backup_ = projectBytes(scratch, "plan", {"Start"});
    backupTitles_ = {"Start"};
    writeFile(file_, backup_);
    expected_ = backupTitles_;
    present_ = expected_;
    writerCount_ = size_ > 0 && data_[0] % 2 == 1 ? 3 : 2;
    unwatched_ = size_ > 0 && (data_[0] & 0x40) != 0;
    writers_.resize(writerCount_);
    otherDisk_ = otherDiskFolder(folder_);
  }

  ~Schedule() {
    reader_.reset();
    idle_.reset();
    writers_.clear();
    std::error_code ignored;
    if (otherDisk_) fs::remove_all(*otherDisk_, ignored);
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder_, ignored);
  }

  void run() {
    constexpr std::size_t maxSteps = 64;
    const int events = size_ > 0 && (data_[0] & laterEvents) != 0 ? static_cast<int>(Event::count) : earlierEventCount;
    for (std::size_t at = 1; at < size_ && step_ < maxSteps; at += 1) {
      const std::uint8_t byte = data_[at];
      if (byte == extraEscape && at + 1 < size_ && data_[at + 1] < static_cast<int>(Extra::count)) {
        const auto extra = static_cast<Extra>(data_[++at]);
        ++step_;
        doing_ = extraNames[static_cast<int>(extra)];
        if (tracing()) std::fprintf(stderr, "step %zu: %s\n", step_, doing_.c_str());
        perform(extra);
        if (!unwatched_) check(false);
        continue;
      }
      const auto event = static_cast<Event>(byte % events);
      const int writer = (byte / events) % writerCount_;
      ++step_;
      doing_ = std::string(eventNames[static_cast<int>(event)]) + " (writer " + std::to_string(writer) + ")";
      if (tracing()) std::fprintf(stderr, "step %zu: %s\n", step_, doing_.c_str());
      perform(event, writer);
      if (!unwatched_) check(false);
    }
    // Quiet: the reader lets go, space is back, the folder writable, and every writer looks twice.
    ++step_;
    doing_ = "the end: everything let go";
    letReaderGo();
    letIdleHolderGo();
    if (diskFull_) broadcast("free");
    if (readOnly_) broadcast("writable");
    for (int round = 0; round < 2; ++round)
      for (int w = 0; w < writerCount_; ++w)
        if (writers_[w]) reply(w, writers_[w]->ask("tick"));
    check(true);
    ++step_;
    doing_ = "the end: every writer closed";
    for (int w = 0; w < writerCount_; ++w)
      if (writers_[w]) reply(w, writers_[w]->ask("close"));
    check(true);
  }

 private:
  static void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  static std::string fileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  WriterProcess& writer(int index) {
    if (!writers_[index]) {
      writers_[index] = std::make_unique<WriterProcess>(index == 0 ? "app" : "server", file_);
      process_[index] = nextProcess_++;
      if (diskFull_) told(index, writers_[index]->ask("full"));
      if (readOnly_) told(index, writers_[index]->ask("readonly"));
    }
    return *writers_[index];
  }

  void broadcast(const std::string& command) {
    for (int w = 0; w < writerCount_; ++w)
      if (writers_[w]) told(w, writers_[w]->ask(command));
    if (idle_) told(-1, idle_->ask(command));
  }

  /// What every program is told is answered by each: one that went away meanwhile is a fault of its
  /// own, and a reply missed would be taken for the next question's.
  void told(int w, const std::string& said) {
    if (endedUnasked(said))
      fail((w < 0 ? std::string("the idle holder") : "writer " + std::to_string(w)) + " ended: " + said, look(file_));
  }

  /// Before a person's step on the files: no checkpoint of a writer's log keeper is under way
  /// until "resume" (`settled`: after each finished what it had to do, for a while).
  void pauseKeepers(bool settled) {
    for (int w = 0; w < writerCount_; ++w)
      if (writers_[w] && writers_[w]->ask(settled ? "pause settled" : "pause") != "ok") {
        std::fprintf(stderr, "schedule step %zu (%s): writer %d's log keeper did not pause\n", step_, doing_.c_str(), w);
        std::abort();
      }
    if (idle_ && idle_->ask(settled ? "pause settled" : "pause") != "ok") {
      std::fprintf(stderr, "schedule step %zu (%s): the idle holder's log keeper did not pause\n", step_, doing_.c_str());
      std::abort();
    }
  }

  /// Before the working files are deleted or the file overwritten in place: a writer killed while
  /// the reader held the file (or before it, unwatched) may have left frames that only the reader's
  /// index still counts, and no running program can tell that index they are gone. Closing last,
  /// the reader would copy them into whatever file then has that inode (one overwritten in place
  /// keeps it), over pages committed since: nothing a program can prevent. A person closes such a
  /// reader first.
  void closeReaderHoldingAKilledWritersLog() {
    if (reader_ && killedUnderReader_) letReaderGo();
  }

  /// Before the file is overwritten in place, likewise for a writer that closed while the reader
  /// held the file: no checkpoint can copy frames a reader's snapshot predates, so they stay in the
  /// log for the reader to copy when it closes last, into the file copied in by then.
  void closeReaderHoldingALogItsWritersLeft() {
    if (reader_ && closedUnderReader_) letReaderGo();
    closeReaderHoldingAKilledWritersLog();
  }

  /// The reader lets go. Closing last after its -wal and -shm were deleted, SQLite deletes whatever
  /// -wal and -shm then stand at the path, by name: as with a clean, a killed writer's commits only
  /// in them are gone, and nobody can be told. (While any writer holds the file it is not last.)
  void letReaderGo() {
    if (!reader_) return;
    // What the file holds by itself stays whoever closes last: read while no keeper copies.
    std::optional<std::set<std::string>> inFile;
    if (readerLostItsFiles_) {
      pauseKeepers(false);
      inFile = titlesInTheFileAlone();
    }
    reader_.reset();
    if (readerLostItsFiles_) {
      broadcast("resume");
      forgiveKilledWritersCommits(inFile);
    }
    killedUnderReader_ = false;
    closedUnderReader_ = false;
    readerLostItsFiles_ = false;
  }

  /// Commits a clean took wait in their writer, to be made again once the folder takes writes and
  /// the disk has room: until then its answers settle nothing of them.
  void answeredSince(int w) {
    if (!readOnly_ && !diskFull_) answeredSinceClean_.insert(process_[w]);
  }

  /// A writer killed before it answered again after a clean: its commits the clean took (missing
  /// at the last look) were only in the deleted log it held, and it never got the word out.
  void forgiveWhatACleanTookUnsaid(int process) {
    if (answeredSinceClean_.contains(process)) return;
    for (const auto& [title, owner] : acknowledged_)
      if (owner == process && !present_.contains(title)) forgivable_.insert(title);
  }

  /// A killed writer's commits that only the log held when it went (its own emptying never came):
  /// nobody is left to be told. Those the database file holds by itself (`inFile`; unknown: none)
  /// stay, whatever becomes of the log.
  void forgiveKilledWritersCommits(const std::optional<std::set<std::string>>& inFile) {
    for (const auto& [title, process] : acknowledged_)
      if (dead_.contains(process) && !(inFile && inFile->contains(title))) forgivable_.insert(title);
  }

  /// The titles in the database file as a program reading it alone finds them, without its log;
  /// nothing when it cannot be read so.
  std::optional<std::set<std::string>> titlesInTheFileAlone() const {
    try {
      Database alone = Database::readOnlyMedium(file_);
      std::set<std::string> titles;
      alone.forEachRow("SELECT label FROM nodes", {}, [&](const Row& row) { titles.insert(row.text(0)); });
      alone.close();
      return titles;
    } catch (...) {
      return std::nullopt;
    }
  }

  /// The writer process went away by itself (only `kill` ends one on purpose, and asks it nothing after).
  static bool endedUnasked(const std::string& said) {
    return said.ends_with("(gone)") || said.find("(ended by signal ") != std::string::npos ||
           said.find("(exited with ") != std::string::npos;
  }

  /// A reply of writer `w`: a drop told is remembered against the nodes it acknowledged so far.
  void reply(int w, const std::string& said) {
    if (tracing()) std::fprintf(stderr, "  writer %d: %s\n", w, said.c_str());
    if (endedUnasked(said)) fail("writer " + std::to_string(w) + " ended: " + said, look(file_));
    if (!said.starts_with("dropped")) return;
    Told told{process_[w], said, {}};
    for (const auto& [title, process] : acknowledged_)
      if (process == told.process) told.candidates.insert(title);
    told_.push_back(std::move(told));
  }

  /// The file's content while a log lies at the path: a log still there was begun on one of them.
  void noteContentUnderLog() {
    std::error_code error;
    const std::uintmax_t logSize = fs::file_size(fs::path(file_.string() + "-wal"), error);
    if (error || logSize == 0) {
      contentsUnderLog_.clear();
      loggedTitles_.clear();
    }
    contentsUnderLog_.insert(fileBytes(file_));
  }

  /// Whether `incoming`, put at the path now, takes the log that lies there as its own: byte for byte
  /// a content the file had under that log, or a content every program judges that log's (a backup
  /// made through SQLite carries the marks of the content the log was begun on, not always its
  /// bytes; a log no program of ours marked is any file's).
  bool takesTheLogAtThePath(const std::string& incoming) {
    noteContentUnderLog();
    if (contentsUnderLog_.contains(incoming)) return true;
    const fs::path judged = folder_ / "scratch" / "judged.qmere";
    writeFile(judged, incoming);
    const bool taken = logTakenByFile(fs::path(file_.string() + "-wal"), judged);
    if (tracing()) std::fprintf(stderr, "  the file put at the path takes the log there: %s\n", taken ? "yes" : "no");
    std::error_code ignored;
    fs::remove(judged, ignored);
    return taken;
  }

  /// Whatever replaces the file: what was acknowledged before belongs to the file replaced, unless
  /// the copy takes the log at the path as its own (then what that log held may come back with it,
  /// also what an earlier replacement took away while the log lay there unread).
  void replaced(const std::set<std::string>& incoming, bool takesTheLog) {
    if (takesTheLog) {
      for (const std::string& title : loggedTitles_) gone_.erase(title);
    } else {
      for (const std::string& title : present_)
        if (!incoming.contains(title)) gone_.insert(title);
      // Unwatched, the file was not looked at since: every node ever acknowledged may be in it.
      for (const std::string& title : everAcknowledged_)
        if (!incoming.contains(title)) gone_.insert(title);
    }
    acknowledged_.clear();
    told_.clear();
    expected_ = incoming;
    ++generation_;
  }

  void perform(Event event, int w) {
    noteContentUnderLog();
    switch (event) {
      case Event::add: {
        const std::string title = "w" + std::to_string(w) + "-" + std::to_string(step_);
        const std::string said = writer(w).ask("add " + title);
        // A writer that crashed or exited told nobody anything: a fault of its own, not a refusal.
        if (endedUnasked(said)) fail("writer " + std::to_string(w) + " ended while adding " + title + ": " + said, look(file_));
        answeredSince(w);
        if (tracing()) std::fprintf(stderr, "  writer %d adds %s\n", w, title.c_str());
        // Nothing holds the file but programs sitting idle (and the writers between their steps):
        // none of them may keep a write out.
        if (idle_ && !reader_ && said.starts_with("refused (busy)"))
          fail("writer " + std::to_string(w) + " was refused as busy while only idle programs held the file: " + said,
               look(file_));
        if (said == "ok") {
          acknowledged_[title] = process_[w];
          addedBy_[title] = process_[w];
          latestOwn_[process_[w]] = LatestOwn{title, generation_};
          everAcknowledged_.insert(title);
          loggedTitles_.insert(title);
          renamedInUnopened_ = false;
        } else {
          refused_.insert(title);
          reply(w, said);
        }
        break;
      }
      case Event::tick:
        reply(w, writer(w).ask("tick"));
        answeredSince(w);
        break;
      case Event::close:
        if (writers_[w]) {
          closedUnderReader_ = closedUnderReader_ || reader_.has_value();
          reply(w, writers_[w]->ask("close"));
          answeredSince(w);
        }
        break;
      case Event::kill:
        if (writers_[w]) {
          killedUnderReader_ = killedUnderReader_ || reader_.has_value();
          forgiveWhatACleanTookUnsaid(process_[w]);
          writers_[w]->kill();
          writers_[w].reset();
          dead_.insert(process_[w]);
        }
        break;
      case Event::hold:
        if (reader_) {
          letReaderGo();
        } else if (!renamedInUnopened_) {
          reader_.emplace(file_);
          // Unwatched, nothing of ours may have opened the file since a writer was killed: the
          // reader's index may count the frames it left.
          killedUnderReader_ = unwatched_ && !dead_.empty();
        }
        break;
      case Event::clean: {
        closeReaderHoldingAKilledWritersLog();
        pauseKeepers(false);
        const std::optional<std::set<std::string>> inFile = titlesInTheFileAlone();
        std::error_code ignored;
        // Every working file of the folder, those a rename left at the old name too.
        for (const char* name : {"plan.qmere", "roadmap.qmere"}) {
          fs::remove(folder_ / (std::string(name) + "-wal"), ignored);
          fs::remove(folder_ / (std::string(name) + "-shm"), ignored);
        }
        broadcast("resume");
        answeredSinceClean_.clear();
        readerLostItsFiles_ = reader_.has_value();
        // A killed writer's commits only in the deleted log are gone with it, and nobody can be told.
        forgiveKilledWritersCommits(inFile);
        break;
      }
      case Event::restoreIndex: {
        const fs::path copy = folder_ / "scratch" / "plan.qmere-shm";
        std::error_code error;
        if (!fs::exists(copy, error)) break;
        const fs::path staged = folder_ / "scratch" / "staged-shm";
        fs::copy_file(copy, staged, fs::copy_options::overwrite_existing, error);
        pauseKeepers(false);
        if (!error) fs::rename(staged, fs::path(file_.string() + "-shm"), error);
        broadcast("resume");
        break;
      }
      case Event::snapshot: {
        // A backup as a person makes one: a copy of the project as it is (through SQLite, so that it
        // holds what the log held), and a copy of the -shm as it lies.
        const fs::path backup = folder_ / "scratch" / "backup.qmere";
        std::error_code error;
        fs::remove(backup, error);
        try {
          ProjectStore store = ProjectStore::open(file_);
          store.copy(backup);
          store.close();
          // Opened once, as every copy of a project that was ever open is: in WAL mode.
          const Found found = look(backup);
          std::ifstream in(backup, std::ios::binary);
          std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
          if (found.opened) {
            backup_ = std::move(bytes);
            backupTitles_ = found.titles;
          }
          ProjectStore::removeFiles(backup);
        } catch (...) {
        }
        fs::copy_file(fs::path(file_.string() + "-shm"), folder_ / "scratch" / "plan.qmere-shm",
                      fs::copy_options::overwrite_existing, error);
        break;
      }
      case Event::renameOlder:
      case Event::renameOther: {
        const bool older = event == Event::renameOlder;
        const fs::path staged = folder_ / "scratch" / "incoming.qmere";
        writeFile(staged, older ? backup_ : other_);
        const bool takesTheLog = takesTheLogAtThePath(older ? backup_ : other_);
        std::error_code error;
        fs::rename(staged, file_, error);
        if (!error) {
          replaced(older ? backupTitles_ : otherTitles_, takesTheLog);
          renamedInUnopened_ = unwatched_;
        }
        break;
      }
      case Event::overwriteOlder:
      case Event::overwriteOther: {
        const bool older = event == Event::overwriteOlder;
        // Whatever opens the path before the programs holding it notice reads the bytes copied in
        // through the -shm and -wal of the file overwritten (its size, its frames), as any program
        // would. With frames in the log, or a reader (which none of them can tell) holding the
        // index, a person restoring a backup also deletes the working files; otherwise each
        // program holding the file looks (the window's poll, a server's next call) before anything
        // else opens it.
        closeReaderHoldingALogItsWritersLeft();
        pauseKeepers(true);
        std::error_code error;
        const std::uintmax_t logSize = fs::file_size(fs::path(file_.string() + "-wal"), error);
        if ((!error && logSize > 0) || reader_) {
          fs::remove(fs::path(file_.string() + "-wal"), error);
          fs::remove(fs::path(file_.string() + "-shm"), error);
          readerLostItsFiles_ = reader_.has_value();
        }
        const bool takesTheLog = takesTheLogAtThePath(older ? backup_ : other_);
        writeFile(file_, older ? backup_ : other_);
        broadcast("resume");
        replaced(older ? backupTitles_ : otherTitles_, takesTheLog);
        for (int other = 0; other < writerCount_; ++other)
          if (writers_[other]) reply(other, writers_[other]->ask("tick"));
        break;
      }
      case Event::disk:
        diskFull_ = !diskFull_;
        broadcast(diskFull_ ? "full" : "free");
        break;
      case Event::folder:
        readOnly_ = !readOnly_;
        broadcast(readOnly_ ? "readonly" : "writable");
        break;
      case Event::copyFolder:
        copyFolder((w + static_cast<int>(step_)) % 2 == 1, (w + static_cast<int>(step_)) / 2 % 2 == 1);
        break;
      case Event::count:
        break;
    }
  }

  /// A person copies the project's folder (the file, its -wal and -shm as they lie) with cp -a or
  /// cp -r, beside it or to another disk where the machine has one: the copy, opened alone, holds
  /// what the project holds, the log it carries replayed into it as its own. Checked at once, and
  /// against the project at the next look.
  void copyFolder(bool attributes, bool otherDisk) {
    const fs::path destination = (otherDisk && otherDisk_ ? *otherDisk_ : folder_ / "copies") / ("copy-" + std::to_string(step_));
    std::error_code error;
    fs::create_directories(destination, error);
    std::vector<std::string> arguments = {attributes ? "-a" : "-r"};
    for (const char* suffix : {"", "-wal", "-shm"})
      if (fs::exists(fs::path(file_.string() + suffix), error)) arguments.push_back(file_.string() + suffix);
    arguments.push_back(destination.string() + "/");
    // Between two of the programs' steps, as a person's copy comes: no checkpoint is under way.
    pauseKeepers(true);
    const auto copied = ChildProcess::run("/bin/cp", arguments, std::chrono::seconds(120), std::chrono::seconds(5));
    broadcast("resume");
    if (!copied || copied->status != 0) {
      std::fprintf(stderr, "schedule step %zu (%s): cp failed: %s\n", step_, doing_.c_str(),
                   copied ? copied->output.c_str() : "did not run");
      std::abort();
    }
    const Found found = look(destination / file_.filename());
    fs::remove_all(destination, error);
    if (!found.opened) fail("the copy of the folder does not open", found);
    if (found.integrity != "ok" || found.foreignKeyFaults != 0) fail("the copy of the folder is damaged", found);
    for (const std::string& title : found.titles)
      if (refused_.contains(title)) fail("a node its writer was told was not added is in the copy: " + title, found);
    for (const std::string& title : expected_)
      if (!found.titles.contains(title)) fail("a node of the file copied in is missing from the copy: " + title, found);
    // Unwatched, nothing opens the project between the steps.
    if (!unwatched_) copied_ = found.titles;
  }

  /// A folder on another file system (a RAM disk) for this schedule's copies, where there is one.
  static std::optional<fs::path> otherDiskFolder(const fs::path& folder) {
    struct stat here {};
    struct stat there {};
    if (::stat(folder.c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev)
      return std::nullopt;
    const fs::path other = fs::path("/dev/shm") / ("quillmere-" + folder.filename().string());
    std::error_code error;
    fs::create_directories(other, error);
    if (error) return std::nullopt;
    return other;
  }

  void perform(Extra extra) {
    switch (extra) {
      case Extra::rename: {
        // Between two names, as `git mv` goes and comes back: the companions stay where they are.
        const fs::path to = folder_ / (file_.filename() == "plan.qmere" ? "roadmap.qmere" : "plan.qmere");
        std::error_code error;
        if (fs::exists(to, error)) break;
        fs::rename(file_, to, error);
        if (error) break;
        file_ = to;
        broadcast("follow " + to.string());
        // Unwatched, a reader must not be the first to open the new name (it would make companions
        // of its own beside a log our programs still hold by the old one).
        renamedInUnopened_ = unwatched_;
        break;
      }
      case Extra::refusedBeforeRestore: {
        // A person whose disk filled restores a backup (copied over the file in place) right after
        // an assistant's write was refused for want of space; the disk stays full.
        const int w = static_cast<int>(step_) % writerCount_;
        if (!diskFull_) perform(Event::disk, w);
        perform(Event::add, w);
        perform(Event::overwriteOlder, w);
        break;
      }
      case Extra::idle:
        // A server that answered one reading call (get_outline) keeps its session, holding the file,
        // and is asked nothing more; the next such event lets it go.
        if (idle_) {
          letIdleHolderGo();
        } else {
          idle_ = std::make_unique<WriterProcess>("server", file_);
          if (diskFull_) told(-1, idle_->ask("full"));
          if (readOnly_) told(-1, idle_->ask("readonly"));
          const std::string said = idle_->ask("read");
          if (tracing()) std::fprintf(stderr, "  idle holder: %s\n", said.c_str());
          if (endedUnasked(said)) fail("the idle holder ended: " + said, look(file_));
        }
        break;
      case Extra::folderBackup:
        backUpFolder();
        break;
      case Extra::folderRestore:
        restoreFolderInPlace();
        break;
      case Extra::renameThroughHandle:
        if (writerCount_ > 1) renameThroughHandle(1 + static_cast<int>(step_) % (writerCount_ - 1));
        break;
      case Extra::twoWritersCleaned:
        twoWritersInOneCleanedLog();
        break;
      case Extra::renameAwayAndBack:
        renameAwayAndBack();
        break;
      case Extra::checkout:
        checkOutBranch();
        break;
      case Extra::settle:
        settleIdle();
        break;
      case Extra::count:
        break;
    }
  }

  /// git checkout of another branch: the project as the last snapshot left it with a commit made on
  /// that branch, written beside the file and renamed over it alone (the -wal and -shm stay), as git
  /// does whether or not a reader keeps the latest commits in the log.
  void checkOutBranch() {
    const fs::path branch = folder_ / "scratch" / "branch.qmere";
    ProjectStore::removeFiles(branch);
    writeFile(branch, backup_);
    const std::string title = "branch-" + std::to_string(step_);
    std::set<std::string> titles = backupTitles_;
    try {
      ProjectSession session = ProjectSession::open(branch);
      performAddNode(session, title);
      session.close();
      titles.insert(title);
    } catch (...) {
      ProjectStore::removeFiles(branch);
      return;
    }
    const std::string bytes = fileBytes(branch);
    ProjectStore::removeFiles(branch);
    const fs::path staged = folder_ / "scratch" / "incoming.qmere";
    writeFile(staged, bytes);
    const bool takesTheLog = takesTheLogAtThePath(bytes);
    std::error_code error;
    fs::rename(staged, file_, error);
    if (error) return;
    replaced(titles, takesTheLog);
    renamedInUnopened_ = unwatched_;
  }

  /// A person backs up the project's folder: the file, its -wal and -shm as they lie, commits only
  /// the log holds too (a reader may be keeping them there). What it holds is what the copy, opened
  /// alone, holds.
  void backUpFolder() {
    const fs::path backup = folder_ / "scratch" / "folder-backup";
    const fs::path looked = folder_ / "scratch" / "folder-looked";
    std::error_code error;
    fs::remove_all(backup, error);
    fs::remove_all(looked, error);
    fs::create_directories(backup, error);
    std::vector<std::string> arguments = {"-a"};
    // A folder whose working files a clean took is the file alone: restored, it is a copy of the
    // file written in place, which other events make.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      if (!fs::exists(fs::path(file_.string() + suffix), error)) return;
      arguments.push_back(file_.string() + suffix);
    }
    arguments.push_back(backup.string() + "/");
    // Between two of the programs' steps, as a person's copy comes.
    pauseKeepers(true);
    const auto copied = ChildProcess::run("/bin/cp", arguments, std::chrono::seconds(120), std::chrono::seconds(5));
    broadcast("resume");
    if (!copied || copied->status != 0) return;
    fs::copy(backup, looked, fs::copy_options::recursive, error);
    const Found found = look(looked / file_.filename());
    fs::remove_all(looked, error);
    if (!found.opened || found.integrity != "ok") {
      fs::remove_all(backup, error);
      folderBackup_.reset();
      return;
    }
    folderBackup_ = FolderBackup{file_.filename().string(), found.titles};
  }

  /// The folder's backup copied back over the files in place (the same files on the disk, the
  /// backup's bytes in them) while the programs hold the project: it opens with what the backup
  /// held, the commits its own log held too. A reader lets go first (a plain SQLite program reading
  /// through an index overwritten under it is nothing a program can prevent), and so does a killed
  /// writer's log: its commits only in the log overwritten are gone, and nobody can be told.
  void restoreFolderInPlace() {
    const fs::path backup = folder_ / "scratch" / "folder-backup";
    if (!folderBackup_ || folderBackup_->name != file_.filename().string()) return;
    letReaderGo();
    pauseKeepers(true);
    forgiveKilledWritersCommits(titlesInTheFileAlone());
    const bool rsync = step_ % 2 == 1 && fs::exists("/usr/bin/rsync");
    std::vector<std::string> arguments;
    if (rsync) arguments = {"-aI", "--inplace", backup.string() + "/", folder_.string() + "/"};
    else arguments = {"-a", backup.string() + "/.", folder_.string() + "/"};
    if (tracing()) std::fprintf(stderr, "  restored with %s\n", rsync ? "rsync --inplace" : "cp -a");
    const auto copied = ChildProcess::run(rsync ? "/usr/bin/rsync" : "/bin/cp", arguments, std::chrono::seconds(120),
                                          std::chrono::seconds(5));
    broadcast("resume");
    if (!copied || copied->status != 0) {
      std::fprintf(stderr, "schedule step %zu (%s): the restore failed: %s\n", step_, doing_.c_str(),
                   copied ? copied->output.c_str() : "did not run");
      std::abort();
    }
    replaced(folderBackup_->titles, false);
    for (int other = 0; other < writerCount_; ++other)
      if (writers_[other]) reply(other, writers_[other]->ask("tick"));
  }

  /// Server `w` renames its latest node, added in the file as it is now (no other file replaced it
  /// since), through the handle it was given. Whatever that node became (dropped, another writer's
  /// node bearing the handle since), the edit changes that node or nothing: watched, no node of
  /// another writer, nor one the file brought, is gone right after it.
  void renameThroughHandle(int w) {
    const auto own = latestOwn_.find(process_[w]);
    if (!writers_[w] || own == latestOwn_.end() || own->second.generation != generation_) return;
    const std::string from = own->second.title;
    const std::string title = from + "-r" + std::to_string(step_);
    const std::string said = writers_[w]->ask("rename-own " + title);
    if (tracing()) std::fprintf(stderr, "  writer %d renames %s to %s\n", w, from.c_str(), title.c_str());
    if (endedUnasked(said))
      fail("writer " + std::to_string(w) + " ended while renaming " + from + ": " + said, look(file_));
    answeredSince(w);
    if (said == "ok") {
      const auto was = acknowledged_.find(from);
      if (was != acknowledged_.end() && was->second == process_[w]) acknowledged_.erase(was);
      acknowledged_[title] = process_[w];
      addedBy_[title] = process_[w];
      everAcknowledged_.insert(title);
      loggedTitles_.insert(title);
      own->second.title = title;
    } else {
      refused_.insert(title);
      reply(w, said);
    }
    if (unwatched_) return;
    const Found found = look(file_);
    for (const std::string& gone : present_) {
      if (found.titles.contains(gone) || (said == "ok" && gone == from)) continue;
      const auto owner = addedBy_.find(gone);
      // Its own nodes may go with a drop told now; nothing else may go.
      if (owner == addedBy_.end() || owner->second != process_[w])
        fail("writer " + std::to_string(w) + "'s edit through the handle of " + from + " changed another node: " +
                 gone + " is gone (" + said + ")",
             found);
    }
  }

  /// A database browser reads the file while two writers commit into one log (the window and a
  /// server, or two servers), and git clean -X takes it; then both look, in either order. Nobody
  /// else committed meanwhile: each commit is made again in the file, whoever looks first, and
  /// neither writer is told of a drop. Held to that where the log began empty with the first of
  /// the two commits, with room on the disk and a folder that takes writes; elsewhere, as any step.
  void twoWritersInOneCleanedLog() {
    const int first = writerCount_ == 3 && step_ % 2 == 1 ? 1 : 0;
    const int second = first + 1;
    const bool firstLooksFirst = step_ / 2 % 2 == 0;
    noteContentUnderLog();
    // What went before is settled: the reader lets go, and each writer looks (making again, or
    // telling, what an earlier clean took) and empties the log it can.
    letReaderGo();
    for (const int w : {first, second}) {
      reply(w, writer(w).ask("tick"));
      answeredSince(w);
    }
    pauseKeepers(true);
    broadcast("resume");
    std::error_code error;
    const std::uintmax_t logSize = fs::file_size(fs::path(file_.string() + "-wal"), error);
    const bool logEmpty = error || logSize == 0;
    if (!renamedInUnopened_) reader_.emplace(file_);
    const std::string titleOf[] = {"w" + std::to_string(first) + "-" + std::to_string(step_) + "a",
                                   "w" + std::to_string(second) + "-" + std::to_string(step_) + "b"};
    const int writerOf[] = {first, second};
    bool bothAcknowledged = true;
    for (int k = 0; k < 2; ++k) {
      const int w = writerOf[k];
      const std::string said = writer(w).ask("add " + titleOf[k]);
      if (tracing()) std::fprintf(stderr, "  writer %d adds %s: %s\n", w, titleOf[k].c_str(), said.c_str());
      if (endedUnasked(said)) fail("writer " + std::to_string(w) + " ended while adding: " + said, look(file_));
      answeredSince(w);
      if (said == "ok") {
        acknowledged_[titleOf[k]] = process_[w];
        everAcknowledged_.insert(titleOf[k]);
        loggedTitles_.insert(titleOf[k]);
      } else {
        bothAcknowledged = false;
        refused_.insert(titleOf[k]);
        reply(w, said);
      }
    }
    perform(Event::clean, first);
    std::vector<std::string> saids;
    for (const int w : firstLooksFirst ? std::vector<int>{first, second} : std::vector<int>{second, first}) {
      const std::string said = writer(w).ask("tick");
      reply(w, said);
      answeredSince(w);
      saids.push_back("writer " + std::to_string(w) + ": " + said);
    }
    const bool held = bothAcknowledged && logEmpty && reader_ && !diskFull_ && !readOnly_ && !unwatched_;
    if (tracing()) std::fprintf(stderr, "  held to both made again: %s\n", held ? "yes" : "no");
    if (!held) return;
    const Found found = look(file_);
    for (const std::string& said : saids)
      if (said.find(": dropped") != std::string::npos)
        fail("a writer was told its commit was dropped though nobody changed its rows: " + said, found);
    for (const std::string& title : titleOf)
      if (!found.titles.contains(title)) fail("a commit of the cleaned log was not made again: " + title, found);
  }

  /// A checkout away and back, as `mv` does it: one writer follows the file to the name between and
  /// writes there; the file comes back, and the others, who never saw that name, look first.
  void renameAwayAndBack() {
    const fs::path back = file_;
    const fs::path between = folder_ / (back.filename() == "plan.qmere" ? "roadmap.qmere" : "plan.qmere");
    std::error_code error;
    if (fs::exists(between, error)) return;
    fs::rename(back, between, error);
    if (error) return;
    file_ = between;
    const int w = static_cast<int>(step_) % writerCount_;
    told(w, writer(w).ask("follow " + between.string()));
    reply(w, writer(w).ask("tick"));
    perform(Event::add, w);
    fs::rename(between, back, error);
    if (error) {
      broadcast("follow " + between.string());
      return;
    }
    file_ = back;
    for (int other = 0; other < writerCount_; ++other) {
      if (other == w || !writers_[other]) continue;
      reply(other, writers_[other]->ask("tick"));
      answeredSince(other);
    }
    told(w, writers_[w]->ask("follow " + back.string()));
  }

  /// Every program holding the file sits idle a while. A killed writer's commits that no reader
  /// keeps in the log, and that the last look found, are in the database file by then wherever the
  /// window holds the file through the -wal and -shm at the path: left in the log, the next clean
  /// or checkout would take them without a word.
  void settleIdle() {
    bool held = false;
    for (int w = 0; w < writerCount_; ++w) {
      if (!writers_[w]) continue;
      const std::string said = writers_[w]->ask("settle");
      if (tracing()) std::fprintf(stderr, "  writer %d: %s\n", w, said.c_str());
      held = held || said == "held";
      if (said != "held") reply(w, said);
      answeredSince(w);
    }
    if (idle_) told(-1, idle_->ask("settle"));
    if (!held || reader_ || readOnly_ || diskFull_ || unwatched_) return;
    const std::optional<std::set<std::string>> inFile = titlesInTheFileAlone();
    if (!inFile) return;
    for (const auto& [title, process] : acknowledged_)
      if (dead_.contains(process) && present_.contains(title) && !inFile->contains(title))
        fail("a killed writer's commit is still only in the log while idle programs hold the file: " + title,
             look(file_));
  }

  /// The idle holder closes its session and ends.
  void letIdleHolderGo() {
    if (!idle_) return;
    const std::string said = idle_->ask("close");
    if (endedUnasked(said)) fail("the idle holder ended: " + said, look(file_));
    idle_.reset();
  }

  [[noreturn]] void fail(const std::string& what, const Found& found) {
    std::ostringstream text;
    text << "schedule step " << step_ << " (" << doing_ << "): " << what << "\n  found:";
    if (!found.opened) text << " could not open (" << found.failure << ")";
    for (const std::string& title : found.titles) text << " " << title;
    text << "\n  integrity: " << found.integrity << ", foreign key faults: " << found.foreignKeyFaults << "\n";
    std::fputs(text.str().c_str(), stderr);
    std::abort();
  }

  void check(bool quiet) {
    const Found found = look(file_);
    if (tracing()) {
      std::string titles;
      for (const std::string& title : found.titles) titles += " " + title;
      std::fprintf(stderr, "  found:%s\n", titles.c_str());
    }
    if (!found.opened) {
      // A project copied in while a log of the file it replaced was still at the path would be read
      // through that log: whatever opens it must not find it damaged.
      fail("the project does not open", found);
    }
    if (found.integrity != "ok" || found.foreignKeyFaults != 0) fail("the file is damaged", found);
    if (copied_ && *copied_ != found.titles) {
      std::string copy;
      for (const std::string& title : *copied_) copy += " " + title;
      fail("a copy of the folder held other nodes than the project:" + copy, found);
    }
    copied_.reset();
    present_ = found.titles;
    for (const std::string& title : found.titles) {
      if (refused_.contains(title)) fail("a node its writer was told was not added is in the file: " + title, found);
      if (gone_.contains(title) && !expected_.contains(title))
        fail("a node of a file replaced is in the file now: " + title, found);
    }
    // A drop told: the writer's missing nodes acknowledged before it are forgiven; at least one must
    // be missing.
    for (const Told& told : told_) {
      bool missing = false;
      bool any = false;
      for (const std::string& title : told.candidates) {
        if (!acknowledged_.contains(title) && !found.titles.contains(title)) missing = true;  // forgiven already
        if (!acknowledged_.contains(title)) continue;
        any = true;
        if (!found.titles.contains(title)) {
          missing = true;
          acknowledged_.erase(title);
        }
      }
      // (Told about changes made before the file was replaced: those are nowhere to compare.)
      if (any && !missing)
        fail("writer process " + std::to_string(told.process) + " was told its changes were lost, but all are kept: " +
                 told.said,
             found);
    }
    told_.clear();
    renamedInUnopened_ = false;
    for (const std::string& title : expected_)
      if (!found.titles.contains(title)) fail("a node of the file copied in is missing: " + title, found);
    if (!quiet) return;
    for (const auto& [title, w] : acknowledged_) {
      if (!found.titles.contains(title) && !forgivable_.contains(title))
        fail("an acknowledged node is lost without a word: " + title + " (writer process " + std::to_string(w) + ")",
             found);
    }
  }

  static inline int runs_ = 0;
  const std::uint8_t* data_;
  std::size_t size_;
  fs::path folder_;
  fs::path file_;
  std::string other_;
  std::set<std::string> otherTitles_;
  std::string backup_;
  // The contents the file had since a log last appeared at the path (see noteContentUnderLog).
  std::set<std::string> contentsUnderLog_;
  // The titles acknowledged since then: the log may hold them.
  std::set<std::string> loggedTitles_;
  std::set<std::string> backupTitles_;
  int writerCount_ = 2;
  std::vector<std::unique_ptr<WriterProcess>> writers_;
  // Each writer process started gets a number of its own: a writer started again is another one.
  std::vector<int> process_ = std::vector<int>(3, 0);
  int nextProcess_ = 1;
  std::optional<HeldRead> reader_;
  // A server that read the file once and sits idle, asked nothing but what every program is told.
  std::unique_ptr<WriterProcess> idle_;
  // A writer was killed while the reader held the file; the reader's -wal and -shm were deleted.
  bool killedUnderReader_ = false;
  bool closedUnderReader_ = false;
  bool readerLostItsFiles_ = false;
  bool diskFull_ = false;
  bool readOnly_ = false;
  std::size_t step_ = 0;
  std::string doing_;
  // The model: the nodes the file copied in brought, the acknowledged ones since, the refused ones,
  // those of files replaced, drops told since the last look, and what a killed writer may lose.
  std::set<std::string> expected_;
  std::map<std::string, int> acknowledged_;
  std::set<std::string> refused_;
  std::set<std::string> gone_;
  std::set<std::string> present_;
  struct Told {
    int process;
    std::string said;
    std::set<std::string> candidates;  // what the process had acknowledged when told
  };
  std::vector<Told> told_;
  std::set<std::string> everAcknowledged_;
  bool unwatched_ = false;
  // Unwatched: another file was renamed in and none of the writers opened it since.
  bool renamedInUnopened_ = false;
  std::set<int> dead_;
  std::set<std::string> forgivable_;
  // Where copies go on another disk; what the last copy of the folder held, until the next look.
  std::optional<fs::path> otherDisk_;
  std::optional<std::set<std::string>> copied_;
  // The folder backed up last: the name the file had, and the nodes the backup holds.
  struct FolderBackup {
    std::string name;
    std::set<std::string> titles;
  };
  std::optional<FolderBackup> folderBackup_;
  // Writer processes that answered since the last clean.
  std::set<int> answeredSinceClean_;
  // Which writer process added (or renamed to) each title; each process's latest node and the file
  // it was added in (counted up whenever another file replaces the project).
  std::map<std::string, int> addedBy_;
  struct LatestOwn {
    std::string title;
    int generation = 0;
  };
  std::map<int, LatestOwn> latestOwn_;
  int generation_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* kind = std::getenv(workerVariable)) serveAsWriter(kind);
  quillmere::fuzzing::throwawayHome();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Schedule schedule(data, size);
  schedule.run();
  return 0;
}
