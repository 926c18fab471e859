// The application's own list of recently opened named files, behind "Open Recent": newest first,
// at most ten, kept in the shared preferences as "recentDocumentPaths". It stands apart from the
// recent projects the server reads ("recentProjectPaths"), so "Clear Menu" never touches those.
#pragma once

#include <filesystem>
#include <vector>

namespace quillmere {

struct RecentDocuments {
  static constexpr char key[] = "recentDocumentPaths";
  static constexpr std::size_t limit = 10;

  /// The stored paths, newest first, each file once (a path naming the same file as a newer one
  /// through a link is left out); empty when there are none or no preferences can be found.
  static std::vector<std::filesystem::path> paths();
  /// Puts the file's standardized path first, in place of every path naming the same file (through
  /// a linked folder, or by its real path), keeping at most ten.
  static void note(const std::filesystem::path& file);
  /// Drops the path (its file was renamed or moved away from it).
  static void forget(const std::filesystem::path& file);
  /// Empties the list.
  static void clear();
};

}  // namespace quillmere
