// File paths in the forms the two programs compare them in, and whole-file reads and atomic writes.
//
// A standardized path is absolute, without "." and ".." components, duplicate separators or a
// trailing separator; symbolic links are left as they are. A resolved path additionally has every
// symbolic link of its existing part resolved.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

/// The standardized form of a path; a relative path is taken relative to the current folder.
std::filesystem::path standardizedPath(const std::filesystem::path& path);
/// The standardized path with the symbolic links of its existing prefix resolved; where that
/// fails the standardized path.
std::filesystem::path resolvedPath(const std::filesystem::path& path);

/// The whole file as bytes; nothing when it does not exist or cannot be read.
std::optional<std::string> readFileContents(const std::filesystem::path& file);
/// Writes the bytes to a temporary file beside `file` and renames it into place, so a reader sees
/// either the old or the new contents. False when any step fails (the temporary file is removed).
bool writeFileAtomically(const std::filesystem::path& file, std::string_view bytes);

/// Where a file this process holds open (found by its device and inode) is linked now: a renamed
/// folder takes an open file with it. Nothing when no open descriptor reaches it, when it was
/// deleted, or where the system cannot tell (only Linux's /proc is asked).
std::optional<std::filesystem::path> pathOfOpenFile(std::uint64_t device, std::uint64_t inode);

}  // namespace quillmere
