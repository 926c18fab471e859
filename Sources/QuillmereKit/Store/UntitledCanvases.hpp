// Canvases the user has not saved yet. Each is a real project file with a random name in the
// application's untitled folder; its friendly name ("Untitled", "Untitled 2", …) lives inside the
// file as the meta value "untitled_name". Nothing is cached: names, lists and emptiness are read from
// the files on every call. The server may hold one of these files open while the application works
// on the folder, so new files appear only once complete and are never put over an existing file,
// and emptiness is decided under the file's write lock.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Time.hpp"

namespace quillmere {

class ProjectStore;

struct UntitledCanvases {
  /// The meta value that holds a canvas's friendly name.
  static constexpr char nameKey[] = "untitled_name";
  /// The first friendly name; the next are "Untitled 2", "Untitled 3", …
  static constexpr char baseName[] = "Untitled";

  /// One canvas of the folder as the start window lists it.
  struct Entry {
    /// The canvas file, standardized.
    std::filesystem::path url;
    /// Its friendly name; "Untitled" when the file has none or it cannot be read.
    std::string name;
    /// The file's content modification time; the earliest representable time when unreadable.
    Date modified;

    friend bool operator==(const Entry&, const Entry&) = default;
  };

  /// <application data>/Untitled, beside the comments database.
  static std::filesystem::path directory();

  /// Whether `file` lies directly in `folder` (standardized paths compared as text); files in
  /// subfolders do not count.
  static bool isUntitled(const std::filesystem::path& file, const std::filesystem::path& folder);
  /// The friendly name of a canvas; nothing when the file does not open as a project.
  static std::optional<std::string> name(const std::filesystem::path& file);

  /// Makes a new empty canvas in `folder` (created when missing) under the first of "Untitled",
  /// "Untitled 2", … that no listed canvas carries, and returns its file. The file appears only
  /// once it is complete with its name, and never replaces a file that is already there. Throws
  /// what the store throws (ProjectError, SQLiteError, std::filesystem::filesystem_error); on
  /// failure nothing is left in the folder.
  static std::filesystem::path create(const std::filesystem::path& folder);
  /// The canvases of `folder` that open as projects, newest first (equal times in listing order).
  /// Only files with the extension exactly "qmere" are looked at. Never throws.
  static std::vector<Entry> all(const std::filesystem::path& folder);
  /// Copies the open project into a new canvas of `folder` named "<name> copy", with a new
  /// project id (so the copy starts without the comments of its source). Published like create();
  /// throws what the store throws.
  static std::filesystem::path duplicate(ProjectStore& store, const std::string& name,
                                         const std::filesystem::path& folder);

  /// True only when the file opens and holds no node in any version and no suggestion.
  /// Never throws.
  static bool isEmpty(const std::filesystem::path& file);
  /// Removes the file with its "-wal" and "-shm" companions when it is empty (as isEmpty()). The
  /// decision and the removal happen under the file's write lock, so a server's commit either
  /// lands before (and the canvas is kept) or fails afterwards. Never throws.
  static void discardIfEmpty(const std::filesystem::path& file);
  /// Removes the file and its companions unconditionally, ignoring failures.
  static void discard(const std::filesystem::path& file);
};

}  // namespace quillmere
