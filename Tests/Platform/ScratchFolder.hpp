// Test helpers: a temporary folder removed afterwards, and environment variables set for the
// length of a scope (so no test ever touches the real HOME).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/UUID.hpp"

namespace quillmere::testing {

class ScratchFolder {
 public:
  ScratchFolder() {
    // Resolved, so paths built here compare equal to the ones the code resolves.
    path_ = std::filesystem::canonical(std::filesystem::temp_directory_path()) /
            ("quillmere-test-" + UUID::random().string());
    std::filesystem::create_directories(path_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

/// Sets (or with nothing, unsets) variables and restores the old values when it leaves scope.
class EnvironmentOverride {
 public:
  EnvironmentOverride(std::map<std::string, std::optional<std::string>> values) {
    for (const auto& [name, value] : values) {
      const char* old = ::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      apply(name, value);
    }
  }
  EnvironmentOverride(const EnvironmentOverride&) = delete;
  EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;
  ~EnvironmentOverride() {
    for (const auto& [name, value] : saved_) apply(name, value);
  }

 private:
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

/// HOME inside the scratch folder, and no XDG variables that could point elsewhere.
inline std::map<std::string, std::optional<std::string>> homeIn(const ScratchFolder& folder) {
  return {{"HOME", (folder / "home").string()},
          {"XDG_CONFIG_HOME", std::nullopt},
          {"XDG_DATA_HOME", std::nullopt},
          {"XDG_DOCUMENTS_DIR", std::nullopt}};
}

}  // namespace quillmere::testing
