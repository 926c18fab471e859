// The kept sessions of a long-running process: finding the kept session of a file, checking that
// the file is still the one it opened and that it holds the version asked for, catching up with
// other processes' commits, the truncating checkpoint after a call that wrote, and the bound on
// how many files are kept.
#include "Session/SessionPool.hpp"

#include <utility>

#include "Store/ProjectError.hpp"

namespace quillmere {

std::list<SessionPool::Entry>::iterator SessionPool::find(const std::filesystem::path& url) {
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry)
    if (entry->url == url) return entry;
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
    Database& database = entry->session.store().database();
    if (database.isFileAtPath() || !database.followFileTo(url)) continue;
    entry->formerUrl = std::exchange(entry->url, url);
    if (const auto memory = droppedHandles_.find(entry->formerUrl); memory != droppedHandles_.end())
      droppedHandles_[url] = memory->second;
    return entry;
  }
  return entries_.end();
}

bool SessionPool::followedFrom(const std::filesystem::path& former, const std::filesystem::path& url) const {
  if (former.empty()) return false;
  for (const Entry& entry : entries_) {
    if (entry.url != url || entry.formerUrl != former) continue;
    std::error_code error;
    return !std::filesystem::exists(former, error) && !error;
  }
  return false;
}

void SessionPool::dropSessionsWhoseCommitsWentWithTheirFile() noexcept {
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    const auto next = std::next(entry);
    if (entry->session.store().database().ownCommitsWentWithReplacedFile()) drop(entry);
    entry = next;
  }
}

ProjectSession& SessionPool::acquire(const std::filesystem::path& url, std::optional<VersionRef> ref) {
  dropSessionsWhoseCommitsWentWithTheirFile();
  if (const auto entry = find(url); entry != entries_.end()) {
    if (ProjectSession* kept = reuse(entry, ref)) {
      entries_.splice(entries_.begin(), entries_, entry);
      entry->changesAtAcquire = kept->store().database().totalChanges();
      return *kept;
    }
  }
  ProjectSession session = ProjectSession::open(url, ref);
  session.store().database().requireFileAtPathForWrites();
  std::shared_ptr<DroppedHandles>& memory = droppedHandles_[url];
  if (!memory) memory = std::make_shared<DroppedHandles>();
  session.shareDroppedHandles(memory);
  const std::int64_t changes = session.store().database().totalChanges();
  entries_.push_front(Entry{url, std::move(session), changes, 0, std::nullopt, std::nullopt, false, {}});
  while (entries_.size() > capacity_) drop(std::prev(entries_.end()));
  return entries_.front().session;
}

ProjectSession* SessionPool::reuse(std::list<Entry>::iterator entry, const std::optional<VersionRef>& ref) {
  tellIdleDrop(*entry);
  ProjectSession& session = entry->session;
  // Its own commits in a log another copy was written over: they are told dropped through the
  // follow below, whether or not an idle round or another program looked first.
  session.store().database().setAsideLogOfFileWrittenOver();
  // Deleted, replaced by another file, or discarded: never touched again.
  if (!session.store().database().isFileAtPath()) {
    drop(entry);
    return nullptr;
  }
  // Companions deleted or replaced since the last call are followed first; their refusals (a
  // reader keeping this session's commits, or commits that had to be dropped) reach the caller.
  try {
    // Through the session, which names the titles that went with dropped commits.
    session.followCompanions();
  } catch (const CommitsDroppedError& dropped) {
    entry->lastDrop = dropped;
    throw;
  } catch (const SQLiteError&) {
    throw;
  } catch (...) {
    drop(entry);
    return nullptr;
  }
  try {
    ProjectStore& store = session.store();
    VersionID wanted;
    if (ref) {
      std::optional<VersionID> named = store.version(*ref);
      if (!named) throw ProjectError::unknownReference(ref->number);
      wanted = *named;
    } else {
      wanted = store.currentVersionID();
    }
    if (wanted != session.versionID()) {
      drop(entry);
      return nullptr;
    }
    session.refreshIfChangedElsewhere();
    return &session;
  } catch (const ProjectError& error) {
    // The same refusal a fresh open gives; the session itself is sound.
    if (error.kind() == ProjectError::Kind::unknownReference) throw;
  } catch (...) {
  }
  // Whatever else went wrong, a fresh open decides (and reports) it.
  drop(entry);
  return nullptr;
}

ProjectStore* SessionPool::keptStore(const std::filesystem::path& url) {
  dropSessionsWhoseCommitsWentWithTheirFile();
  if (const auto entry = find(url); entry != entries_.end()) {
    tellIdleDrop(*entry);
    if (!entry->session.store().database().isFileAtPath()) {
      drop(entry);
      return nullptr;
    }
    // Read through the -wal and -shm every other program uses, as a call on the session would.
    try {
      entry->session.followCompanions();
    } catch (const CommitsDroppedError& dropped) {
      entry->lastDrop = dropped;
      throw;
    } catch (const SQLiteError&) {
      // Busy, a full disk: refused now and tried again by the next call, keeping the commits the
      // session may still have to make again.
      throw;
    } catch (...) {
      drop(entry);
      return nullptr;
    }
    entries_.splice(entries_.begin(), entries_, entry);
    return &entry->session.store();
  }
  return nullptr;
}

void SessionPool::release(ProjectSession& session, bool failed) noexcept {
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
    if (&entry->session != &session) continue;
    if (failed && session.store().resetLogIfWritten()) {
      drop(entry);
    } else if (failed) {
      // Its commits are still in the log (a reader keeps them from the file): closed now, it would
      // leave them to whichever program closes that log last, which copies them into whatever file
      // then stands at the path, a backup restored over it included; nobody of ours would be left
      // to tell that log, should it leave the path, that it is no longer the file's. So the session
      // stays, read whole before its next use (the failed call may have left it anyhow), and its
      // log is emptied as soon as no reader prevents it.
      session.markStale();
      try {
        session.store().resetLogInBackground(keeper());
      } catch (...) {
      }
    } else if (session.store().database().totalChanges() != entry->changesAtAcquire &&
               !session.store().resetLogIfWritten()) {
      // A reader keeps the log: its frames must not wait for a later call, which may never come.
      try {
        session.store().resetLogInBackground(keeper());
      } catch (...) {
        // Without a thread of its own the next call and the closing try again.
      }
    }
    return;
  }
}

LogKeeper& SessionPool::keeper() {
  if (!keeper_) keeper_ = std::make_unique<LogKeeper>();
  return *keeper_;
}

void SessionPool::followIdle() noexcept {
  for (auto next = entries_.begin(); next != entries_.end();) {
    const auto current = next++;
    Entry& entry = *current;
    if (entry.idleDrop) continue;
    ProjectSession& session = entry.session;
    try {
      Database& database = session.store().database();
      // A copy out of WAL mode written over the file: the next call opens it afresh, and this
      // process's hold on the file would keep every other program from opening it meanwhile. With
      // its own commits in the log, the session is left to its next call, which tells them.
      if (!database.logMayHoldOwnCommits() && database.overwrittenOutOfWalMode()) {
        drop(current);
        continue;
      }
      // Its own commits in a log another copy was written over: no program opening the copy may
      // read that log over it. The follow below tells the commits dropped.
      database.setAsideLogOfFileWrittenOver();
      // A file gone from the path is left to the next call, which drops its session.
      if (!database.isFileAtPath()) continue;
      if (!database.ownCommitsAway()) {
        // Frames a writer killed under a reader left in the log go into the file once nothing
        // prevents it, as this session's own would.
        session.store().resetLogInBackground(keeper());
        continue;
      }
      session.followCompanions();
      // What was made again leaves the log as a call's writes do.
      if (!session.store().resetLogIfWritten()) session.store().resetLogInBackground(keeper());
    } catch (const CommitsDroppedError& dropped) {
      try {
        entry.idleDrop = dropped;
        if (onIdleDrop) {
          entry.idleDrop->setAnnouncedAt(Date::now());
          onIdleDrop(*entry.idleDrop);
        }
      } catch (...) {
        // Without the titles the next call still finds the drop counted (takeUntoldDrop).
      }
    } catch (...) {
      // Busy, a full disk, the file gone meanwhile: the next round or call tries again, and a call
      // decides what a fresh open would.
    }
  }
}

void SessionPool::tellIdleDrop(Entry& entry) {
  if (!entry.idleDrop) return;
  CommitsDroppedError dropped = std::move(*entry.idleDrop);
  entry.idleDrop.reset();
  entry.lastDrop = dropped;
  entry.idleDropMet = true;
  throw dropped;
}

void SessionPool::markDropsTold() noexcept {
  for (Entry& entry : entries_) {
    entry.dropsTold = entry.session.store().database().dropsDecided();
    entry.lastDrop.reset();
    entry.idleDropMet = false;
  }
}

std::optional<CommitsDroppedError> SessionPool::takeUntoldDrop(const std::filesystem::path& url) noexcept {
  std::optional<CommitsDroppedError> untold;
  for (Entry& entry : entries_) {
    if (entry.url != url) continue;
    const std::uint64_t decided = entry.session.store().database().dropsDecided();
    if (!untold && (decided != entry.dropsTold || entry.idleDropMet)) {
      try {
        untold = entry.lastDrop ? *entry.lastDrop : CommitsDroppedError(url);
      } catch (...) {
      }
    }
    entry.dropsTold = decided;
    entry.lastDrop.reset();
    entry.idleDropMet = false;
  }
  return untold;
}

void SessionPool::clear() noexcept {
  while (!entries_.empty()) drop(entries_.begin());
}

void SessionPool::drop(std::list<Entry>::iterator entry) noexcept {
  auto tell = [this](const CommitsDroppedError& dropped) {
    if (!onDroppedAtClose) return;
    try {
      onDroppedAtClose(dropped);
    } catch (...) {
    }
  };
  // Decided between calls and never answered: nobody's call is left to say it.
  if (entry->idleDrop) tell(*entry->idleDrop);
  try {
    entry->session.closeTellingDropped();
  } catch (const CommitsDroppedError& dropped) {
    tell(dropped);
  } catch (...) {
  }
  entries_.erase(entry);
}

}  // namespace quillmere
