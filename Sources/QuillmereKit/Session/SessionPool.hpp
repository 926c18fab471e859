// The sessions a long-running process (the assistants' server) keeps open between calls, one per
// project file, so that a call costs what it changes rather than a reload of the whole canvas.
// A kept session is used again only while the file at its path is still the file its connection
// opened (same device and inode, compared on every call) and only after it has caught up with other
// processes' commits through the file's data version; a call that names the file by the name it was
// renamed or moved to uses the session kept under the old name, which follows it there; a file deleted, replaced or discarded
// meanwhile is dropped without a byte written into it and opened afresh, so every call behaves as
// one that opened the file itself; a dropped session first moves what it left in the log into the
// file it opened. Before every call a kept session follows a -wal or -shm deleted or replaced at the
// path, so that it shares them with every other program again; between calls, a session whose own
// commits went with them does so as soon as the process is idle (followIdle), and a session whose
// file a copy out of WAL mode was written over lets go of it. A call that wrote ends with a log
// reset; when a reader prevents it, a thread of the pool's tries again every
// quarter of a second until it is done, between calls as well. At most a few files are kept, the least recently used
// closed first; the pool closes everything when it is cleared or destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <optional>

#include <memory>

#include "Session/ProjectSession.hpp"
#include "Store/LogKeeper.hpp"
#include "Store/VersionRef.hpp"

namespace quillmere {

class SessionPool {
 public:
  /// How many files a pool keeps by default.
  static constexpr std::size_t defaultCapacity = 4;

  explicit SessionPool(std::size_t capacity = defaultCapacity) : capacity_(capacity == 0 ? 1 : capacity) {}
  /// Closes every kept session.
  ~SessionPool() { clear(); }
  SessionPool(const SessionPool&) = delete;
  SessionPool& operator=(const SessionPool&) = delete;

  /// A session on the version `ref` names (absent: the project's current version, as the file
  /// records it now) of the file at `url`, seeing everything committed to the file so far. Every
  /// write through it first checks, under the write lock, that the file is still at its path.
  /// Fails as ProjectSession::open does (unknownReference for a version the file lacks); a kept
  /// session that cannot catch up is closed and the file opened afresh. A kept session whose last
  /// commits had to be dropped because the files beside the project were replaced under a reader
  /// says so once (CommitsDroppedError); it is then usable again. The reference stays valid
  /// until the next call of acquire, release or clear. Pair each call with release.
  ProjectSession& acquire(const std::filesystem::path& url, std::optional<VersionRef> ref = std::nullopt);
  /// Ends the use of the session acquire gave: a truncating checkpoint when its connection wrote
  /// since then; with `failed` the session is closed and forgotten, so a call that failed in an
  /// unknown way leaves nothing behind for the next one. Only while its own commits are still in
  /// the log (a reader keeps them from the file) is it kept all the same, read whole before its
  /// next use: of our programs, only a connection holding that log can tell it, should it leave
  /// the path, that it is no longer the file's (and decide on those commits).
  void release(ProjectSession& session, bool failed = false) noexcept;
  /// The store of the file's kept session, for reads and writes that need no graph: nothing is
  /// reloaded. Null when no session of the file is kept, or when the file at the path is no longer
  /// the one it opened (that session is dropped). Following its -wal and -shm passes on its refusals
  /// (busy, a full disk) and CommitsDroppedError, keeping the session and what it holds.
  /// Valid until the next call of the pool.
  ProjectStore* keptStore(const std::filesystem::path& url);
  /// Closes every kept session (with the truncating checkpoint, into files still at their paths).
  void clear() noexcept;
  /// Between calls, when the process has nothing else to do: every kept session whose own commits
  /// only a -wal no longer at the path holds follows the files at the path as the start of a call
  /// would, making those commits again where nothing changed them, so that the other programs see
  /// them without waiting for a call; the log is then emptied as after a call that wrote. A drop
  /// decided here is passed to onIdleDrop at once (the window that drew the commits takes them away
  /// as it polls: the person is told then, not at the assistant's next call); it is the answer of
  /// the next call that uses the session, or, should it close first, is passed to onDroppedAtClose.
  /// A refusal (busy, a full disk) leaves it to the next round or call, and a file no longer at the
  /// path to the next call. A session with nothing of its own in the log, whose file a copy out of
  /// WAL mode was written over in place, is closed, as the next call would close it: held, it
  /// would keep every other program from opening the copy. A session with nothing away has the log
  /// copied into its file on the pool's thread when it holds frames nobody copied (a writer killed
  /// while a reader kept them), once no reader prevents it. Never throws.
  void followIdle() noexcept;
  /// Counts every drop the kept sessions decided so far as told: a call starts from here.
  void markDropsTold() noexcept;
  /// Whether a kept session of the file decided since markDropsTold to drop its commits, or met a
  /// drop decided between calls, without the call being told (a step that only adds information
  /// went on past the CommitsDroppedError); counts it told. The drop as last met (with the titles it named), or one naming only the file.
  std::optional<CommitsDroppedError> takeUntoldDrop(const std::filesystem::path& url) noexcept;
  /// Called when a session closing (cleared, dropped, or pushed out by others) had to drop its
  /// last commits, which only a -wal no longer at the path held: nobody's call is left to say it.
  std::function<void(const CommitsDroppedError&)> onDroppedAtClose;
  /// Called when an idle round decided to drop a session's commits (see followIdle), with the drop
  /// marked announced now, as the call that later answers it carries it.
  std::function<void(const CommitsDroppedError&)> onIdleDrop;

  /// Whether the kept session of the file at `url` followed it there from `former` (git mv, a
  /// renamed folder), nothing standing at `former` since: the file once at `former` is this one.
  bool followedFrom(const std::filesystem::path& former, const std::filesystem::path& url) const;

  /// How many sessions are kept.
  std::size_t size() const { return entries_.size(); }
  /// The thread that retries log resets readers prevented; made on first need.
  LogKeeper& keeper();

 private:
  struct Entry {
    std::filesystem::path url;
    ProjectSession session;
    std::int64_t changesAtAcquire = 0;
    std::uint64_t dropsTold = 0;
    // The last drop met following the session's files, for a call that went on past it.
    std::optional<CommitsDroppedError> lastDrop;
    // A drop decided between calls, for the next call that uses the session; and whether this
    // call met it (told unless the call's answer already says it).
    std::optional<CommitsDroppedError> idleDrop;
    bool idleDropMet = false;
    // The path the file had before the session last followed it to `url`.
    std::filesystem::path formerUrl;
  };

  /// The kept session of the file at `url`: kept under that path, or under the path the file had
  /// before it was renamed or moved there (git mv, a renamed folder), which it then follows, its
  /// -wal and -shm with it. A second connection of this process to the same file would be given
  /// the index the first one maps and a log found by the new name.
  std::list<Entry>::iterator find(const std::filesystem::path& url);
  /// The kept session of the file when it is still usable for `ref`; drops it otherwise.
  ProjectSession* reuse(std::list<Entry>::iterator entry, const std::optional<VersionRef>& ref);
  void drop(std::list<Entry>::iterator entry) noexcept;
  /// Sessions whose file is at no name any more, with their own commits gone with the log a clean
  /// took (their file renamed away, then another file put at that name): no call will name that
  /// file again, so they close now and tell the drop (onDroppedAtClose) with the answer being made.
  void dropSessionsWhoseCommitsWentWithTheirFile() noexcept;
  /// Throws the drop decided between calls, once.
  static void tellIdleDrop(Entry& entry);

  std::size_t capacity_;
  std::unique_ptr<LogKeeper> keeper_;
  // By file, the handles of dropped nodes, shared by every session opened on it: a session closed
  // and opened again (after a failed call, say) still refuses edits through them.
  std::map<std::filesystem::path, std::shared_ptr<DroppedHandles>> droppedHandles_;
  std::list<Entry> entries_;  // most recently used first
};

}  // namespace quillmere
