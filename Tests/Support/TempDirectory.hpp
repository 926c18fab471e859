// Test helpers: a temporary directory removed with everything in it when the test ends, and
// environment variables set for the length of a scope (so no test ever touches the real HOME).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::testing {

class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  /// Resolved, so paths built here compare equal to the ones the code resolves.
  const std::filesystem::path& path() const { return path_; }
  /// path() / relative.
  std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

/// Sets (or, given nothing, unsets) variables and restores the old values when it leaves scope.
class EnvironmentOverride {
 public:
  explicit EnvironmentOverride(const std::map<std::string, std::optional<std::string>>& values);
  ~EnvironmentOverride();
  EnvironmentOverride(const EnvironmentOverride&) = delete;
  EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

/// One variable; a null value unsets it.
class ScopedEnvironment : public EnvironmentOverride {
 public:
  ScopedEnvironment(const std::string& name, const char* value)
      : EnvironmentOverride({{name, value ? std::optional<std::string>(value) : std::nullopt}}) {}
};

/// HOME inside the directory, and no XDG variables that could point elsewhere.
std::map<std::string, std::optional<std::string>> homeIn(const TempDirectory& directory);

/// A file's bytes as they are on disk; empty when it can't be read.
std::string fileBytes(const std::filesystem::path& file);

}  // namespace quillmere::testing
