// What the fuzz targets share: the libFuzzer entry points they define, a throwaway home folder so
// that no input ever reaches the real preferences or projects, and the JSON texts of an input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace quillmere::fuzzing {

/// A fresh folder under the system's temporary folder, made once per process and removed at exit.
/// HOME and the XDG folders point into it and CLAUDE_PROJECT_DIR names a repository inside it. The
/// working folder stays, so that corpus paths given relative to it keep working.
inline const std::filesystem::path& throwawayHome() {
  static const std::filesystem::path home = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillmere-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    std::filesystem::path folder(pattern);
    std::filesystem::create_directories(folder / "repo" / ".git");
    std::filesystem::create_directories(folder / "config");
    std::filesystem::create_directories(folder / "data");
    ::setenv("HOME", folder.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    ::setenv("CLAUDE_PROJECT_DIR", (folder / "repo").c_str(), 1);
    static const std::string removed = folder.string();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removed, ignored);
    });
    return folder;
  }();
  return home;
}

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace quillmere::fuzzing
