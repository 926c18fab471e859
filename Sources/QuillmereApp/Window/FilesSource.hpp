// What the sidebar's files tab lists and how it opens them, provided by the owner of the open
// project so that the window never includes it.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillmere {

/// What the sidebar's files tab shows.
struct FilesListing {
  std::optional<std::filesystem::path> root;
  std::vector<std::filesystem::path> files;
  /// The open file as its session has it.
  std::optional<std::filesystem::path> current;
  /// Standardized paths of files an assistant wrote while another file was open.
  std::set<std::string> changed;
};

/// Through this the sidebar lists and opens project files (held weakly).
class FilesSource {
 public:
  virtual ~FilesSource() = default;
  virtual FilesListing listing() const = 0;
  /// Opens the file; true when it is open afterwards.
  virtual bool open(const std::filesystem::path& url, bool reportErrors) = 0;
  /// Asks for a new named file and opens it.
  virtual void newFile() = 0;
};

}  // namespace quillmere
