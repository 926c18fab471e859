// The roads beyond the basic events: folders copied and backed up, backups and logs written back, a
// checkout, renames, cleaned logs shared by writers, idle holders. Included by the schedule after
// its class, inside its namespace.
#pragma once

/// A person copies the project's folder (the file, its -wal and -shm as they lie) with cp -a or
/// cp -r, beside it or to another disk where the machine has one: the copy, opened alone, holds
/// what the project holds, the log it carries replayed into it as its own. Checked at once, and
/// against the project at the next look.
inline void Schedule::copyFolder(bool attributes, bool otherDisk) {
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
inline std::optional<fs::path> Schedule::otherDiskFolder(const fs::path& folder) {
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

inline void Schedule::perform(Extra extra) {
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
    case Extra::logAloneRestored:
      restoreLogAlone();
      break;
    case Extra::reserved11:
      break;
    case Extra::overwriteBesideBrowser:
      overwriteBesideIdleBrowser();
      break;
    case Extra::count:
      break;
  }
}

/// git checkout of another branch: the project as the last snapshot left it with a commit made on
/// that branch, written beside the file and renamed over it alone (the -wal and -shm stay), as git
/// does whether or not a reader keeps the latest commits in the log.
inline void Schedule::checkOutBranch() {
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
  pauseKeepers(false);
  const std::optional<std::set<std::string>> inFile = titlesInTheFileAlone();
  std::error_code error;
  fs::rename(staged, file_, error);
  broadcast("resume");
  if (error) return;
  replaced(titles, takesTheLog, inFile);
  renamedInUnopened_ = unwatched_;
}

/// A person backs up the project's folder: the file, its -wal and -shm as they lie, commits only
/// the log holds too (a reader may be keeping them there). What it holds is what the copy, opened
/// alone, holds.
inline void Schedule::backUpFolder() {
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
inline void Schedule::restoreFolderInPlace() {
  const fs::path backup = folder_ / "scratch" / "folder-backup";
  if (!folderBackup_ || folderBackup_->name != file_.filename().string()) return;
  letReaderGo();
  pauseKeepers(true);
  const std::optional<std::set<std::string>> inFile = titlesInTheFileAlone();
  forgiveKilledWritersCommits(inFile);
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
  replaced(folderBackup_->titles, false, inFile);
  for (int other = 0; other < writerCount_; ++other)
    if (writers_[other]) reply(other, writers_[other]->ask("tick"));
}

/// `rsync -aX backup/ ideas/` where only the -wal differs: the folder backup's -wal alone written
/// back over the one at the path (in place, or a copy renamed over it), the file left as it is.
/// The log is judged by its content: where the file now at the path takes it in (it was begun on
/// that content and its replay holds together), the project opens with what it held; otherwise
/// it is set aside. Either way the log it replaced went as in a clean: its commits are made again
/// or told, except a killed writer's, which nobody can tell.
inline void Schedule::restoreLogAlone() {
  const fs::path backup = folder_ / "scratch" / "folder-backup";
  if (!folderBackup_ || folderBackup_->name != file_.filename().string()) return;
  const fs::path backedUpLog = backup / (file_.filename().string() + "-wal");
  std::error_code error;
  if (!fs::exists(backedUpLog, error) || !fs::exists(file_, error)) return;
  letReaderGo();
  pauseKeepers(true);
  std::optional<std::set<std::string>> inFile = titlesInTheFileAlone();
  std::optional<std::set<std::string>> replayed;
  if (logTakenByFile(backedUpLog, file_)) {
    // What the file and that log hold together, opened alone beside each other.
    const fs::path judged = folder_ / "scratch" / "log-alone";
    fs::remove_all(judged, error);
    fs::create_directories(judged, error);
    fs::copy_file(file_, judged / file_.filename(), error);
    fs::copy_file(backedUpLog, judged / backedUpLog.filename(), error);
    const Found found = look(judged / file_.filename());
    fs::remove_all(judged, error);
    if (found.opened && found.integrity == "ok") replayed = found.titles;
  }
  const bool inPlace = step_ % 2 == 0;
  const fs::path log = fs::path(file_.string() + "-wal");
  if (tracing())
    std::fprintf(stderr, "  the backup's -wal written back %s; the file takes it: %s\n",
                 inPlace ? "in place" : "renamed over", replayed ? "yes" : "no");
  if (fs::exists("/usr/bin/rsync")) {
    std::vector<std::string> arguments = {"-aXI"};
    if (inPlace) arguments.push_back("--inplace");
    arguments.push_back(backedUpLog.string());
    arguments.push_back(log.string());
    const auto copied =
        ChildProcess::run("/usr/bin/rsync", arguments, std::chrono::seconds(120), std::chrono::seconds(5));
    if (!copied || copied->status != 0) {
      std::fprintf(stderr, "schedule step %zu (%s): the copy failed: %s\n", step_, doing_.c_str(),
                   copied ? copied->output.c_str() : "did not run");
      std::abort();
    }
  } else if (inPlace) {
    writeFile(log, fileBytes(backedUpLog));
  } else {
    const fs::path staged = folder_ / "scratch" / "incoming-wal";
    writeFile(staged, fileBytes(backedUpLog));
    fs::rename(staged, log, error);
  }
  broadcast("resume");
  if (replayed) {
    for (const std::string& title : *replayed) expected_.insert(title);
    if (inFile) inFile->insert(replayed->begin(), replayed->end());
  }
  forgiveKilledWritersCommits(inFile);
  for (int other = 0; other < writerCount_; ++other)
    if (writers_[other]) reply(other, writers_[other]->ask("tick"));
}

/// Server `w` renames its latest node, added in the file as it is now (no other file replaced it
/// since), through the handle it was given. Whatever that node became (dropped, another writer's
/// node bearing the handle since), the edit changes that node or nothing: watched, no node of
/// another writer, nor one the file brought, is gone right after it.
inline void Schedule::renameThroughHandle(int w) {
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

/// A database browser reads the file while writers commit into one log (the window and a server,
/// or two servers; with three writers, all three), and git clean -X takes it; then each looks, in
/// one order or the other. Nobody else committed meanwhile: each commit is made again in the file,
/// whoever looks first, and no writer is told of a drop. Held to that where the log began empty
/// with the first of the commits, with room on the disk and a folder that takes writes; elsewhere,
/// as any step.
inline void Schedule::twoWritersInOneCleanedLog() {
  std::vector<int> writerOf{0, 1};
  if (writerCount_ == 3) writerOf = {static_cast<int>(step_ % 3), static_cast<int>((step_ + 1) % 3),
                                     static_cast<int>((step_ + 2) % 3)};
  const int first = writerOf.front();
  const bool firstLooksFirst = step_ / 2 % 2 == 0;
  noteContentUnderLog();
  // What went before is settled: the reader lets go, and each writer looks (making again, or
  // telling, what an earlier clean took) and empties the log it can.
  letReaderGo();
  for (const int w : writerOf) {
    reply(w, writer(w).ask("tick"));
    answeredSince(w);
  }
  pauseKeepers(true);
  broadcast("resume");
  std::error_code error;
  const std::uintmax_t logSize = fs::file_size(fs::path(file_.string() + "-wal"), error);
  const bool logEmpty = error || logSize == 0;
  if (!renamedInUnopened_) reader_.emplace(file_);
  std::vector<std::string> titleOf;
  for (std::size_t k = 0; k < writerOf.size(); ++k)
    titleOf.push_back("w" + std::to_string(writerOf[k]) + "-" + std::to_string(step_) + static_cast<char>('a' + k));
  bool allAcknowledged = true;
  for (std::size_t k = 0; k < writerOf.size(); ++k) {
    const int w = writerOf[k];
    const std::string said = writer(w).ask("add " + titleOf[k]);
    if (tracing()) std::fprintf(stderr, "  writer %d adds %s: %s\n", w, titleOf[k].c_str(), said.c_str());
    if (endedUnasked(said)) fail("writer " + std::to_string(w) + " ended while adding: " + said, look(file_));
    answeredSince(w);
    if (said == "ok") {
      acknowledged_[titleOf[k]] = process_[w];
      // The server's handle now names this node: a later rename through it is held to this one.
      addedBy_[titleOf[k]] = process_[w];
      latestOwn_[process_[w]] = LatestOwn{titleOf[k], generation_};
      everAcknowledged_.insert(titleOf[k]);
      loggedTitles_.insert(titleOf[k]);
    } else {
      allAcknowledged = false;
      refused_.insert(titleOf[k]);
      reply(w, said);
    }
  }
  perform(Event::clean, first);
  std::vector<std::string> saids;
  std::vector<int> lookers = writerOf;
  if (!firstLooksFirst) std::reverse(lookers.begin(), lookers.end());
  for (const int w : lookers) {
    const std::string said = writer(w).ask("tick");
    reply(w, said);
    answeredSince(w);
    saids.push_back("writer " + std::to_string(w) + ": " + said);
  }
  const bool held = allAcknowledged && logEmpty && reader_ && !diskFull_ && !readOnly_ && !unwatched_;
  if (tracing()) std::fprintf(stderr, "  held to every commit made again: %s\n", held ? "yes" : "no");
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
inline void Schedule::renameAwayAndBack() {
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
inline void Schedule::settleIdle() {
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
inline void Schedule::letIdleHolderGo() {
  if (!idle_) return;
  const std::string said = idle_->ask("close");
  if (endedUnasked(said)) fail("the idle holder ended: " + said, look(file_));
  idle_.reset();
}

/// A database browser opens the file and holds it without reading; a writer commits, and before its
/// log keeper comes to the commit a person copies the older backup over the file in place (cp: the
/// same inode), leaving the -wal and -shm as they lie. Every writer looks; the browser stays open
/// until this event comes again or the end, where it closes after every writer.
inline void Schedule::overwriteBesideIdleBrowser() {
  if (renamedInUnopened_ || diskFull_ || readOnly_) return;
  closeReaderHoldingALogItsWritersLeft();
  browser_.reset();
  browser_.emplace(file_, true);
  if (!browser_->holding()) browser_.reset();
  const int w = static_cast<int>(step_) % writerCount_;
  writer(w);
  pauseKeepers(false);
  perform(Event::add, w);
  const bool takesTheLog = takesTheLogAtThePath(backup_);
  const std::optional<std::set<std::string>> inFile = titlesInTheFileAlone();
  const fs::path staged = folder_ / "scratch" / "incoming.qmere";
  writeFile(staged, backup_);
  const auto copied = ChildProcess::run("/bin/cp", {staged.string(), file_.string()}, std::chrono::seconds(120),
                                        std::chrono::seconds(5));
  broadcast("resume");
  if (!copied || copied->status != 0) {
    std::fprintf(stderr, "schedule step %zu (%s): cp failed: %s\n", step_, doing_.c_str(),
                 copied ? copied->output.c_str() : "did not run");
    std::abort();
  }
  replaced(backupTitles_, takesTheLog, inFile);
  for (int other = 0; other < writerCount_; ++other)
    if (writers_[other]) reply(other, writers_[other]->ask("tick"));
}
