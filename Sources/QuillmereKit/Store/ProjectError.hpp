// ProjectError: why a project file cannot be opened or read. Its localized description (also
// what()) is the sentence that the application's alerts and the server's tool errors show.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "Platform/Error.hpp"

namespace quillmere {

class ProjectError : public LocalizedError {
 public:
  enum class Kind { notAProject, newerFormat, corrupt, unknownReference };

  /// "“<file name>” is not a Quillmere project."
  static ProjectError notAProject(std::filesystem::path file);
  /// "This project was saved by a newer version of Quillmere (format <found>; this version reads up
  /// to <supported>)."
  static ProjectError newerFormat(std::int64_t found, std::int64_t supported);
  /// "The project file is damaged: <detail>"
  static ProjectError corrupt(std::string detail);
  /// "There is no version v<number> in this project."
  static ProjectError unknownReference(std::int64_t versionNumber);

  Kind kind() const { return kind_; }
  /// notAProject: the file's location.
  const std::filesystem::path& file() const { return file_; }
  /// newerFormat: the format found in the file and the highest this build reads.
  std::int64_t foundFormat() const { return found_; }
  std::int64_t supportedFormat() const { return supported_; }
  /// corrupt: what was found damaged.
  const std::string& detail() const { return detail_; }
  /// unknownReference: the version number that was asked for.
  std::int64_t versionNumber() const { return found_; }

  std::string localizedDescription() const override { return what(); }

  /// Equal when case and payload are equal.
  friend bool operator==(const ProjectError& a, const ProjectError& b) {
    return a.kind_ == b.kind_ && a.file_ == b.file_ && a.found_ == b.found_ && a.supported_ == b.supported_ &&
           a.detail_ == b.detail_;
  }

 private:
  ProjectError(Kind kind, std::string description) : LocalizedError(std::move(description)), kind_(kind) {}

  Kind kind_;
  std::filesystem::path file_;
  std::int64_t found_ = 0;
  std::int64_t supported_ = 0;
  std::string detail_;
};

}  // namespace quillmere
