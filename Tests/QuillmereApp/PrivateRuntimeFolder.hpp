// A runtime folder of the test's own while the object lives. The single-instance socket and its
// claim live in $XDG_RUNTIME_DIR/quillmere, so an instance the test listens as or starts is nobody
// else's: not one an earlier test of the same process left quitting, nor one of a program running
// beside it. The programs the test launches inherit the folder.
#pragma once

#include <filesystem>
#include <string>

#include "Support/TempDirectory.hpp"

namespace quillmere::testing {

class PrivateRuntimeFolder {
 public:
  PrivateRuntimeFolder() : variable_("XDG_RUNTIME_DIR", made(folder_).c_str()) {}

  std::filesystem::path path() const { return folder_ / "runtime"; }

 private:
  static std::string made(const TempDirectory& folder) {
    const std::filesystem::path runtime = folder / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    return runtime.string();
  }

  TempDirectory folder_;
  ScopedEnvironment variable_;
};

}  // namespace quillmere::testing
