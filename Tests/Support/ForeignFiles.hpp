// SQLite files that are not projects of ours, left under a project's name by another program or a
// hostile hand: some even carry our application id. Each must be refused before anything is written
// to it (switching it to WAL is a write), and leave no companion files behind. Header only: the
// test binaries that use it link the store.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "Store/Database.hpp"
#include "Store/Schema.hpp"

namespace quillmere::testing {

struct ForeignFile {
  std::string name;
  /// Writes the file; it leaves no -wal or -shm beside it.
  std::function<void(const std::filesystem::path&)> write;
  /// The refusal's text ("“<name>” is not a Quillmere project." unless given).
  std::string refusal;
};

/// The file's bytes.
inline std::string fileBytes(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

/// The names of the entries of a folder.
inline std::set<std::string> folderNames(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

/// The foreign files, each written by running `script` on a new SQLite file.
inline std::vector<ForeignFile> foreignFiles() {
  auto sqlite = [](std::string script) {
    return [script](const std::filesystem::path& file) {
      {
        Database database(file, true);
        database.execute(script);
      }
      // Persistent WAL keeps the companions of a file in WAL mode; closing checkpointed them.
      std::filesystem::remove(file.string() + "-wal");
      std::filesystem::remove(file.string() + "-shm");
    };
  };
  const std::string ours = "PRAGMA application_id = " + std::to_string(Schema::applicationID) + ";";
  return {
      {"our application id and no tables", sqlite(ours), {}},
      {"our application id, format 11, WAL mode and no tables",
       sqlite("PRAGMA journal_mode = WAL;" + ours + "PRAGMA user_version = 11;"), {}},
      {"our application id on another program's tables",
       sqlite("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT); INSERT INTO notes (text) VALUES ('x');" + ours +
              "PRAGMA user_version = 11;"),
       {}},
      {"our application id and a few of our tables",
       sqlite("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL); CREATE TABLE versions (id TEXT);" + ours +
              "PRAGMA user_version = 11;"),
       "The project file is damaged: missing tables nodes, edges, view_state, transactions, operations, suggestions, "
       "categories"},
      {"another program's file in WAL mode",
       sqlite("PRAGMA journal_mode = WAL; CREATE TABLE t (x); INSERT INTO t VALUES (1);"), {}},
  };
}

/// The refusal's text for `file`.
inline std::string refusalOf(const ForeignFile& foreign, const std::filesystem::path& file) {
  if (!foreign.refusal.empty()) return foreign.refusal;
  return "\u201C" + file.filename().string() + "\u201D is not a Quillmere project.";
}

}  // namespace quillmere::testing
