// The files beside a project: its write-ahead log (-wal) and the log's shared index (-shm), and
// the rules every connection of ours keeps with them. This header states the decisions; the files
// of this folder each keep one concern, and `Database` (the connection) calls on them:
//
//   SharedIndex    what the -shm says: which frames the log holds, which are copied, who reads.
//   DiskWitness    what is on the disk at the path: the file's state, and whether bytes were
//                  written into it without the index (a copy made in place).
//   OpenFiles      this process's connections by the file they opened, the copy lock, and which
//                  other processes hold a file.
//   LogFrames      what a -wal holds, read from the file as SQLite's recovery reads it.
//   LogOwner       which database file a log belongs to: the mark a log's start carries, and
//                  the judgement before a file is opened.
//   SetAsideLog    a log set aside for a file: its name, what it holds, told once.
//   LogCopy        copying a log into the file: whole or not at all, and on the log keeper's
//                  thread.
//   OwnCommits     what becomes of a connection's own commits when the log holding them leaves
//                  the path (OwnChanges keeps the record of the rows they changed).
//   MovedFile      a file renamed or moved while programs hold it: its -wal and -shm go with it.
//
// Why there are rules at all: SQLite finds a file's -wal and -shm by name, once, at a connection's
// first read (named after the file's full path with every link resolved), and keeps them open.
// Git, sync tools and backups delete, replace, rename and copy files freely; a connection then goes
// on through companions nobody else sees, while every program that opens the path later makes and
// shares new ones. One process maps one -shm per database file (by inode), whatever its name.
//
// The decisions:
// 1. Watching. Once a connection has read a file in WAL mode it records which -wal and -shm it uses
//    (a connection opened while another of this process holds the file shares that one's index),
//    and takes a witness of the file's content. A project's connection marks the log it writes
//    with the content the log was begun on (LogOwner): in the transaction that begins the log anew
//    (every frame before is in the file), and at its own first write to the log.
// 2. Following. Before a write of a session that follows its files (the application's, a server's),
//    a connection whose -wal or -shm are no longer those at the path, while the file still is,
//    leaves them (telling the index it leaves that nothing is left to copy), opens the path again
//    and decides on its own commits that only the left log holds (rule 5). It refuses (busy) while
//    another connection of this process, or another program reading the left log, still uses them.
//    A -wal written back alone over the one it uses (rsync), its -shm still at the path, is judged
//    first, as a log that came with a copy (rule 6): never rebuilt into the index over later commits.
//    So is a log at the path that SQLite could not have written: begun under a start the holder's
//    index showed it leave, the same start cut shorter, or written by something other than SQLite
//    since the holder last saw it; it is never deleted as the holder's own stale log.
// 3. Copying. A log is copied into its file whole or not at all: under the copy lock (a byte of the
//    file's lock page that every connection of ours holds shared while it opens the companions at
//    the path), only through companions still at the path, never while a reader holds an older
//    snapshot (one reading the file alone included: SQLite would sort the whole log before finding
//    that it can copy nothing), never into a file written in place since, nor into one at no name
//    whose log a clean took. The copy holds no writer's lock, so that no writer of any program is
//    refused busy because a log is being copied:
//    it copies past the first reader's slot only once it took every other reader's slot it asked
//    for. The writer's lock is taken only to empty a log already copied whole, and that step copies
//    nothing. The log keeper empties logs on a thread of its own, so that a committing thread never
//    waits for a copy. A holder with nothing of its own in the log copies in, on the same terms,
//    frames nobody else will (a writer killed while a reader kept them): idle, it still holds them.
// 4. Content. A file whose bytes changed on the disk while its index shows no checkpoint since was
//    written without the index (`cp backup.qmere plan.qmere`): the connection writes nothing more
//    into it, and its -wal and -shm go from the path once no connection of this process uses them
//    (commits the log still holds set aside and told, and the index told that nothing is left to
//    copy: a database browser closing last through it would copy them over the copy).
//    So was a file whose modification time went back while the log held this connection's commits
//    not yet in the file (a folder's backup written back in place, -wal and -shm too: the index
//    changed, but no checkpoint moves the time back); those commits went with the log the copy
//    wrote over, and are told dropped in words that name the copy, never taken for copied.
//    So was a file whose header says it is out of WAL mode while a connection holds it: no program
//    can open such bytes while another holds the file, so a process idle with nothing of its own
//    in the log lets go of it. A server whose own commits are in the log takes the log and index
//    from the path as soon as it finds the file written over (between calls too), so that no
//    program opening the copy reads them over it; it then follows as after a clean, and tells.
// 5. Own commits. While the log may hold a connection's commits that are not yet in the file, the
//    rows they change are recorded, each transaction's changes costing what they are; once a
//    checkpoint copied them all (even while a reader keeps the log), the record restarts from
//    nothing; a connection opening the path again while that log stays there (its -shm alone was
//    put back) goes on with it.
//    A copy counts only while its log is still at the path: a program leaving a log that
//    went marks its index copied without writing the file. When that log leaves the path, they are
//    made again in the file at the path, row by row, where every row is still as they found it (or
//    already holds them); otherwise they are dropped and the owner is told (CommitsDroppedError),
//    once (also where a clean took them and another file was renamed over theirs before it looked:
//    told as the holder closes). Rows every commit moves (a version's change stamp and handle counter) belong to nobody:
//    the stamp is renewed, the counters only raised, up to what the left log had handed out, so
//    that another program's commits in that log can be made again too, whoever looks first; and
//    the file records which log's commits were made again in it, which tells that program the
//    write from a copy written in place.
// 6. Foreign companions. Before a file is opened, a -shm at its path that other connections use for
//    another file goes from the path, with the -wal beside it: for a file renamed away or deleted,
//    or for the bytes a copy written in place replaced (the file's header is out of WAL mode, or
//    the log's marks say it was begun on other content); committed frames in its -wal never go with
//    it: a copy stays to be replayed where our programs began that log on this file's content, and
//    is otherwise set aside and told, as below. A log nobody holds is replayed into the
//    file wherever the two were copied or moved to, as SQLite does, unless its frames say it was
//    begun on other content (another project, an older or newer copy of this one): the witness is
//    the content of the log and of the file, never where their bytes lie on a disk; and a log our
//    programs marked is the file's only where its frames, written over the file's pages on a
//    private copy, leave a sound database of the same project (a copy made through SQLite carries
//    its source's marks, not its page layout) that holds every undo step the file holds (an older
//    log written back alone beside a file that went on would take commits back). Such a log is set
//    aside beside the file
//    ("plan.set-aside.qmere-wal", which the ignore lines cover), replacing an older one; the person
//    is told once, and a server's next answer about the file tells the assistant. One that cannot
//    be moved away keeps the file from opening. A log with frames that others still hold for a file
//    renamed over or deleted (a reader kept the last commits there while git switched branches) is
//    judged the same way rather than deleted; and a connection whose file was replaced at its path
//    and is linked nowhere else copies nothing into it: its log, still at the path, is judged so too.
//    One whose file is gone from every name (deleted, or moved alone to another disk) sets aside
//    the log at the path while it holds frames never copied into the file, and tells.
// 7. A -shm that describes another log (its log was deleted and a new one made) is never read
//    through: the connection closes and tries again, or refuses (busy) while another holds it.
// 8. Moves. A file renamed or moved (`git mv`, `mv`, a renamed folder) keeps its -wal and -shm: they
//    are renamed beside it (the -shm first, under the copy lock, replacing nothing but companions
//    that hold nothing and nobody uses) by a connection that holds it as soon as it copies its log,
//    closes, or its owner follows the file to the new path (the server's next call on the new name,
//    the window for a move inside the repository); and by whatever opens the new name while they
//    still stand at the old one (in its folder, or beside no file elsewhere in its git work tree),
//    begun on this file's content, in use or no older than the file's last write; and so after a
//    log at the new name that was another file's was set aside. A connection's path changes only when its owner follows; until then its writes are
//    refused as for a deleted file, and nothing is copied into the file while other companions than
//    its own stand beside it. A close follows the file first: a log never stays behind at a name no
//    file pairs it with.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "Platform/Files.hpp"

namespace quillmere {

/// The -wal or -shm (`suffix`) of a database file whose full path, as SQLite names companions
/// after it, is `base`.
inline std::filesystem::path companionFile(const std::filesystem::path& base, const char* suffix) {
  return std::filesystem::path(base.string() + suffix);
}

/// The URI that opens `file` read-only as immutable: SQLite reads the database file alone, takes no
/// lock and never opens or makes -wal and -shm. Every byte of the path but the unreserved ones and
/// "/" is percent-escaped, so that "?", "#" or "%" in a name stays part of the path.
inline std::string immutableFileURI(const std::filesystem::path& file) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(file, error);
  if (error) absolute = file;
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : absolute.string()) {
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~' || c == '/';
    if (unreserved) {
      uri += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      uri += '%';
      uri += digits[byte >> 4];
      uri += digits[byte & 15];
    }
  }
  return uri + "?immutable=1";
}

/// Which -wal and -shm (by identity) a connection uses, or stood at a path.
struct CompanionFiles {
  std::optional<FileIdentity> wal;
  std::optional<FileIdentity> shm;
};

/// Whether the -wal and -shm beside `base` are the files `wal` and `shm`.
inline bool companionsAre(const std::filesystem::path& base, const std::optional<FileIdentity>& wal,
                          const std::optional<FileIdentity>& shm) {
  return fileIdentity(companionFile(base, "-wal")) == wal && fileIdentity(companionFile(base, "-shm")) == shm;
}

/// What SQLite opened by name: the file found there before it opened and still there after, or the
/// one it made. Unknown when another took its place meanwhile.
inline std::optional<FileIdentity> settledIdentity(const std::optional<FileIdentity>& before,
                                                   const std::optional<FileIdentity>& after) {
  if (!after || (before && before != after)) return std::nullopt;
  return after;
}

}  // namespace quillmere
