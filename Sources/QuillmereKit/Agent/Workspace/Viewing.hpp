// What the application is showing, as the server learns it from the shared preferences.
#pragma once

#include <filesystem>

namespace quillmere {

struct Viewing {
  enum class Kind {
    file,     // the application shows `url`
    unknown,  // the shared preferences cannot be read
    nothing,  // no file is shown, or the record is stale
  };
  Kind kind = Kind::nothing;
  /// The standardized path of the file shown; empty unless `kind` is file.
  std::filesystem::path url;

  static Viewing file(std::filesystem::path url) { return {Kind::file, std::move(url)}; }
  static Viewing unknown() { return {Kind::unknown, {}}; }
  static Viewing nothing() { return {Kind::nothing, {}}; }
  bool isFile() const { return kind == Kind::file; }

  friend bool operator==(const Viewing&, const Viewing&) = default;
};

}  // namespace quillmere
