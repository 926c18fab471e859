// What the schedule finds when it opens the project, and the events it is made of.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Session/ProjectSession.hpp"
#include "Session/SessionEdits.hpp"
#include "Store/FailureText.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillmere;
using namespace quillmere::testing;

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
  twoWritersCleaned,  // a reader holds, two or three writers add, a clean, each looks
  renameAwayAndBack,  // renamed away, one writer's call made on the name between, and back
  checkout,       // another branch's file (the snapshot and a commit of its own) renamed over the file alone
  settle,  // every program holding the file sits idle a while, and nobody steps in
  logAloneRestored,  // the folder backup's -wal alone written back (rsync), in place or renamed over
  reserved11,        // reserved
  overwriteBesideBrowser,  // a browser holds the file reading nothing; a commit, then an older copy in place
  count
};
constexpr std::uint8_t extraEscape = 0xff;
const char* const extraNames[] = {"rename", "refused on a full disk, then a restore", "an idle holder",
                                  "a backup of the folder", "the folder's backup restored in place",
                                  "a rename through a handle", "the writers committing into one cleaned log",
                                  "the file renamed away and back under a reader", "a checkout of another branch",
                                  "every holder idle a while", "the backup's -wal alone written back in place",
                                  "reserved", "an older copy written in place beside an idle browser"};

const char* const eventNames[] = {"add",      "tick",        "close",          "kill",          "hold",
                                  "clean",    "restore -shm", "snapshot",      "rename older",  "rename other",
                                  "overwrite older", "overwrite other", "disk", "folder", "copy folder"};

// Inputs from before the later events (their first byte lacks this bit) pick among the earlier
// events only, so that each keeps the schedule it was found with.
constexpr std::uint8_t laterEvents = 0x20;
constexpr int earlierEventCount = static_cast<int>(Event::copyFolder);

}  // namespace
