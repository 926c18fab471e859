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
// an edit never changes another writer's node. A backup of the folder's -wal alone may be written
// back over the log (rsync, in place or renamed over): judged by content, never replayed over
// commits the file took since, and what the log it replaced held made again or told.
// A person's step on the files never meets a writer's checkpoint half-way, and a reader holding the
// log of a writer killed meanwhile is closed before the files are deleted or overwritten (see
// below). After every step the project is opened as another program would open it, and:
//   - it passes integrity_check and foreign_key_check;
//   - every node a writer was told was added is in it, unless that writer was told since that its
//     latest changes could not be kept, or the file that held it was replaced (renamed over or
//     overwritten: what the file held belongs to the file replaced, not to the one copied in); what
//     lay only in the log when the file was replaced (a reader kept it there, so the person's tool
//     saw the file unchanged) is in the file by the end, in a log set aside beside it (which is
//     told), or its writer was told;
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

#include <algorithm>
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

#include "ProjectScheduleEvents.hpp"
#include "ProjectScheduleWriters.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillmere;
using namespace quillmere::testing;

// MARK: - The schedule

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
    browser_.reset();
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
    // A browser left open closes last, as a person closes it later: nothing it copies on the way
    // out may reach the file.
    if (browser_) {
      ++step_;
      doing_ = "the end: the browser closed after every writer";
      const std::optional<std::set<std::string>> inFile = titlesInTheFileAlone();
      browser_.reset();
      forgiveKilledWritersCommits(inFile);
      check(true);
    }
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
    for (const auto& [title, process] : heldOver_)
      if (dead_.contains(process)) forgivable_.insert(title);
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
    // Told: what it had only in a log when the file was replaced is told with it (its nodes in the
    // file now are another matter).
    if (std::erase_if(heldOver_, [&](const auto& held) { return held.second == process_[w]; }) > 0) return;
    Told told{process_[w], said, {}};
    // Those the file put at the path carries too (the branch was made from a backup holding them)
    // still went with the log of the file replaced: telling that is no false alarm.
    told.aboutReplacedLog = std::erase_if(carriedOver_, [&](const auto& held) { return held.second == process_[w]; }) > 0;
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

  /// Whatever replaces the file: what the file held (`inFileBefore`, read alone just before) belongs
  /// to the file replaced, unless the copy takes the log at the path as its own (then what that log
  /// held may come back with it, also what an earlier replacement took away while the log lay there
  /// unread). What was acknowledged but lay only in the log is not the replaced file's: it is held
  /// over (see heldOver_). Where the file could not be read alone, everything is the file's.
  void replaced(const std::set<std::string>& incoming, bool takesTheLog,
                const std::optional<std::set<std::string>>& inFileBefore) {
    std::set<std::string> toldBefore;
    for (const Told& told : told_) toldBefore.insert(told.candidates.begin(), told.candidates.end());
    for (auto held = heldOver_.begin(); held != heldOver_.end();)
      held = !inFileBefore || inFileBefore->contains(held->first) ? heldOver_.erase(held) : std::next(held);
    if (inFileBefore)
      for (const auto& [title, process] : acknowledged_)
        if (!inFileBefore->contains(title) && !toldBefore.contains(title)) heldOver_[title] = process;
    if (tracing() && !heldOver_.empty()) {
      std::string titles;
      for (const auto& [title, process] : heldOver_) titles += " " + title;
      std::fprintf(stderr, "  only in the log as the file was replaced:%s\n", titles.c_str());
    }
    if (takesTheLog) {
      for (const std::string& title : loggedTitles_) gone_.erase(title);
    } else {
      for (const std::string& title : present_)
        if (!incoming.contains(title) && !heldOver_.contains(title)) gone_.insert(title);
      // Unwatched, the file was not looked at since: every node ever acknowledged may be in it.
      for (const std::string& title : everAcknowledged_)
        if (!incoming.contains(title) && !heldOver_.contains(title)) gone_.insert(title);
    }
    acknowledged_.clear();
    told_.clear();
    carriedOver_.clear();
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
        // What the file holds by itself as it is replaced: no checkpoint moves anything meanwhile.
        pauseKeepers(false);
        const std::optional<std::set<std::string>> inFile = titlesInTheFileAlone();
        std::error_code error;
        fs::rename(staged, file_, error);
        broadcast("resume");
        if (!error) {
          replaced(older ? backupTitles_ : otherTitles_, takesTheLog, inFile);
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
        const std::optional<std::set<std::string>> inFile = titlesInTheFileAlone();
        std::error_code error;
        const std::uintmax_t logSize = fs::file_size(fs::path(file_.string() + "-wal"), error);
        if ((!error && logSize > 0) || reader_) {
          fs::remove(fs::path(file_.string() + "-wal"), error);
          fs::remove(fs::path(file_.string() + "-shm"), error);
          readerLostItsFiles_ = reader_.has_value();
          // A killed writer's commits only in the deleted log are gone with it, and nobody can be told.
          forgiveKilledWritersCommits(inFile);
        }
        const bool takesTheLog = takesTheLogAtThePath(older ? backup_ : other_);
        writeFile(file_, older ? backup_ : other_);
        broadcast("resume");
        replaced(older ? backupTitles_ : otherTitles_, takesTheLog, inFile);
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

  // The roads beyond the basic events, in ProjectScheduleRoads.hpp.
  void copyFolder(bool attributes, bool otherDisk);
  static std::optional<fs::path> otherDiskFolder(const fs::path& folder);
  void perform(Extra extra);
  void checkOutBranch();
  void backUpFolder();
  void restoreFolderInPlace();
  void restoreLogAlone();
  void renameThroughHandle(int w);
  void twoWritersInOneCleanedLog();
  void renameAwayAndBack();
  void settleIdle();
  void letIdleHolderGo();
  void overwriteBesideIdleBrowser();


  /// What lay only in the log when the file was replaced is settled once it is in the file (then
  /// acknowledged in it as any node), or in a log set aside beside it (told by its notice).
  void settleHeldOver(const Found& found) {
    if (heldOver_.empty()) return;
    std::string setAside;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder_, error))
      if (entry.path().filename().string().ends_with(".set-aside.qmere-wal")) setAside += fileBytes(entry.path());
    for (auto held = heldOver_.begin(); held != heldOver_.end();) {
      if (found.titles.contains(held->first)) {
        acknowledged_[held->first] = held->second;
        carriedOver_[held->first] = held->second;
        held = heldOver_.erase(held);
      } else if (setAside.find(held->first) != std::string::npos) {
        if (tracing()) std::fprintf(stderr, "  set aside: %s\n", held->first.c_str());
        held = heldOver_.erase(held);
      } else {
        ++held;
      }
    }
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
      std::string files;
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(folder_, error))
        if (entry.is_regular_file(error))
          files += " " + entry.path().filename().string() + " (" + std::to_string(entry.file_size(error)) + ")";
      std::fprintf(stderr, "  beside it:%s\n", files.c_str());
      std::string alone = " (unread)";
      if (const std::optional<std::set<std::string>> inFile = titlesInTheFileAlone()) {
        alone.clear();
        for (const std::string& title : *inFile) alone += " " + title;
      }
      std::fprintf(stderr, "  in the file alone:%s\n", alone.c_str());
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
      if (any && !missing && !told.aboutReplacedLog)
        fail("writer process " + std::to_string(told.process) + " was told its changes were lost, but all are kept: " +
                 told.said,
             found);
    }
    told_.clear();
    renamedInUnopened_ = false;
    for (const std::string& title : expected_)
      if (!found.titles.contains(title)) fail("a node of the file copied in is missing: " + title, found);
    settleHeldOver(found);
    if (!quiet) return;
    for (const auto& [title, w] : heldOver_)
      if (!forgivable_.contains(title))
        fail("a node that lay only in the log when the file was replaced is lost without a word: " + title +
                 " (writer process " + std::to_string(w) + ")",
             found);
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
  // A database browser holding the file open without reading (until its event comes again, or it
  // closes after every writer at the end).
  std::optional<HeldRead> browser_;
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
    bool aboutReplacedLog = false;     // it had commits only in the log of a file replaced since
  };
  std::vector<Told> told_;
  std::set<std::string> everAcknowledged_;
  // Acknowledged nodes that lay only in the log when the file was replaced, and their writer
  // processes: until they are in the file or set aside, or their writer was told.
  std::map<std::string, int> heldOver_;
  // Of those, the ones found in the file put at the path (its content held them already), until the
  // next replacement: their writers may still be told of the log that went.
  std::map<std::string, int> carriedOver_;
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

#include "ProjectScheduleRoads.hpp"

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
