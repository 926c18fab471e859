// Where writeFileAtomically waits for the disk: a hook, when set, runs on the writing thread right
// before each flush (tests watch which thread flushes, and make flushes slow as on a busy disk).
#pragma once

#include <atomic>
#include <filesystem>

namespace quillmere {

using FileFlushHook = void (*)(const std::filesystem::path& file);
/// Set while no file is being written; null: nothing is called.
extern std::atomic<FileFlushHook> beforeFileFlush;

}  // namespace quillmere
