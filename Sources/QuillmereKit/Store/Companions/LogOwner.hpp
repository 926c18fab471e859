// Which database file a write-ahead log belongs to. SQLite pairs a -wal with whatever database file
// stands at its name. A log nobody holds (its writer was killed, or the last close copied it into
// the file and left its frames, as a persistent log does) is replayed, by whoever opens the path
// next, into a file renamed over it meanwhile (a git checkout, a sync tool) as that file's pages;
// and a -shm that other programs still use for the file that stood at the path before would send
// a new file's readers to that file's pages. Both are kept from the file before it is opened.
//
// Neither the log nor the database file tells whose the frames are, so every connection marks the
// log it reads and writes with its database file: an extended attribute naming the file's device,
// inode and birth time (an inode number freed and given to a later file comes with another birth
// time). A file renamed in is another inode. An unmarked log (another program made it, or the file
// system keeps no attributes) is left to SQLite.
#pragma once

#include <filesystem>

namespace quillmere {

/// Marks the log beside `base` (the file's full path as SQLite names companions) as the file's at
/// `url`. Failures are ignored: an unmarked log is replayed as SQLite replays it.
void markLogAsFiles(const std::filesystem::path& base, const std::filesystem::path& url);

/// Whether the log at `log` is marked as the file's at `url` (a file renamed keeps its mark).
bool logMarkedAsFiles(const std::filesystem::path& log, const std::filesystem::path& url);

/// Before a file is opened at `url`: a -shm there that other connections (of any program) use for
/// another file goes from the path, with the -wal beside it, so that this file is not read through
/// that file's index and log. Their users keep them open. With nobody using them, a -wal with
/// frames marked as another file's is renamed beside the file (".set-aside") instead of being
/// replayed into it; its frames may be all that is left of that file's latest commits, so it is
/// never deleted. Never throws.
void setAsideForeignCompanions(const std::filesystem::path& url);

}  // namespace quillmere
