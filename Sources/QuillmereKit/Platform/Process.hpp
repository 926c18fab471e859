// Facts about processes: whether one is running, this process's id, environment and executable;
// and giving this process's freed memory back to the system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace quillmere {

/// Whether the process runs and this user may signal it (signal 0 succeeds). An id below 1 or
/// above the 32-bit range is never running: kill(0, 0) and kill(-1, 0) would otherwise answer
/// for the caller's own process group.
bool processIsRunning(std::int64_t pid);

/// This process's id.
std::int32_t currentProcessID();

/// Gives the memory this process freed back to the system, where the allocator keeps it otherwise
/// (after a large reply of the server, a closed canvas or a drawn thumbnail of the application).
/// Costs a walk over the free lists; with less than 16 MB free it does nothing.
void returnFreeMemory() noexcept;

/// Fixes the allocator's thresholds for the rest of the process: a block of 32 MB or more is mapped
/// on its own, and the free end of any heap beyond 1 MB goes back to the system as soon as a free
/// reaches it. Left to itself, glibc raises both after every large block freed (the free end kept
/// up to 64 MB), for each thread's heap; returnFreeMemory trims the first thread's heap end only,
/// so every thread doing large work kept tens of megabytes of it. Once, early in the process.
void keepLittleFreeMemory() noexcept;

/// This process's environment as a map from names to values.
std::map<std::string, std::string> processEnvironment();

/// The path of this process's executable (/proc/self/exe resolved); nothing when unknown.
std::optional<std::filesystem::path> currentExecutablePath();

}  // namespace quillmere
