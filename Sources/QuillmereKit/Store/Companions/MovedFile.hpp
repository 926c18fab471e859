// A database file renamed or moved while programs hold it (`git mv`, `mv`, a sync tool's rename, a
// renamed folder): its -wal and -shm belong with it. Git renames the tracked file alone and leaves
// the ignored companions at the old name; every connection that holds the file goes on through
// them by descriptor, while whatever opens the new name finds none there and makes new ones, and
// SQLite gives a second connection of the same process the -shm it already maps (one per file) but
// the -wal found by the new name: a log and an index that do not belong together. So the
// companions are brought beside the file, renamed, wherever it went: descriptors and mappings stay
// valid across a rename, and every program opening the new name then pairs the file with the log
// and the index every holder uses.
#pragma once

#include <filesystem>

#include "Platform/Files.hpp"
#include "Store/Companions/Companions.hpp"

namespace quillmere {

/// Brings the -wal and -shm of the file `file` (now at `url`) from beside `from` to beside `to`
/// (full paths as SQLite names companions after them), when those beside `from` are `companions`
/// and nothing stands at the new names but companions that hold nothing (a log without a frame)
/// and nobody uses, which go: a holder that could not bring its own along left them there. The -shm goes first: a program opening the file in between
/// finds the index every holder uses and no log, which our connections refuse and SQLite counts as
/// missing frames, never a second index of the same log (two sets of locks on one file). Done
/// under the copy lock, so that none of our programs opens the companions meanwhile; a -shm
/// brought whose -wal cannot follow goes back. True when `companions` stand beside `to` now.
bool bringCompanions(const FileIdentity& file, const std::filesystem::path& url, const std::filesystem::path& from,
                     const std::filesystem::path& to, const CompanionFiles& companions);

/// A connection of the file `file` (at `url`) left its -wal and -shm (`companions`, the log standing
/// at `leftLog`) beside a name no file has any more (the file was renamed on while the new name had
/// a log of its own), after it took its commits from them to be made again at the file's path: once
/// nobody uses that index, a log holding frames goes from that name with its index. Its frames are
/// told copied; left there, they would be replayed into whatever file takes the name later (an older
/// copy of the content they were begun on), which never held them. Never throws.
void removeLogLeftBesideNoFile(const FileIdentity& file, const std::filesystem::path& url,
                               const std::filesystem::path& leftLog, const CompanionFiles& companions) noexcept;

/// Before the file at `url` is opened with no -wal beside it (or one that holds nothing and nobody
/// uses, which goes): a -wal in its folder (or, beside no file, elsewhere in its git work tree: a
/// `git mv` into another folder) begun on this file's content (see LogOwner.hpp), which a rename left at the name the file had (a program killed while it held the file,
/// or one that holds it still and has not looked since), is brought beside it with its -shm. Taken
/// only while a program still uses that index, or when the file was not written since the log was
/// (a log older than the file's last write may hold frames the file has moved past). Never throws.
void bringCompanionsLeftBehind(const std::filesystem::path& url);

}  // namespace quillmere
