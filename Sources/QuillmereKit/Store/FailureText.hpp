// What a person or an assistant reads when a file fails them. SQLite words a damaged, unopenable,
// unreadable, read-only or full file in bare words that name no file ("disk I/O error"), and the
// file system's errors name it by its absolute path. Here the file comes first, named as the reader
// knows it, then what went wrong in plain words, with SQLite's own words kept after them.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

class SQLiteError;

/// What the failing call was doing: a change is "not saved", a read is "not read".
enum class FailedStep { change, read };

/// The words of the refusals (busy) that waiting a moment does not end: the -wal and -shm beside the
/// file were replaced or deleted while something still holds the old ones, and only its letting go
/// ends them.
inline constexpr const char* oldCompanionsHeldHere =
    "another connection of this program still uses the old -wal and -shm files";
inline constexpr const char* deletedLogReadElsewhere = "another program still reads the -wal file that was deleted";
inline constexpr const char* deletedLogIndexHeldElsewhere =
    "its -shm file describes a -wal file that was deleted, and another program still holds it";
/// A copy out of WAL mode was written over the file in place while another program holds it open:
/// no program can take the file back into WAL mode until that one closes it.
inline constexpr const char* copyOverFileHeldElsewhere =
    "a copy was written over the file while another program still holds it open";

/// How the reader knows a file: its name in quotation marks for a person, its path in the
/// repository for an assistant.
using FileNamer = std::function<std::string(const std::filesystem::path&)>;

/// `name`, ": ", plain words and SQLite's words in brackets, for an SQLite failure of a file that is
/// damaged, cannot be opened, cannot be read or written, is read-only, lies on a full disk or is kept
/// busy by another program's write, as in
/// “plan.qmere”: the file is damaged and cannot be read (database disk image is malformed).
/// A busy file's words say what keeps it busy, and "try again in a moment" only where waiting ends
/// it. Nothing for any other failure.
std::optional<std::string> sqliteFailureText(const SQLiteError& error, std::string_view name,
                                             FailedStep step = FailedStep::change);

/// The text of any failure: for a write refused because the file was deleted or replaced on disk, the
/// file's name and what happened; sqliteFailureText for an SQLite failure of a known file; the file's name,
/// ": " and the system's reason for a file-system error about a file; for damage found in a project
/// file's rows, which names no file, `about` (the project file being read) when given, as in
/// “plan.qmere”: the file is damaged and cannot be read (bad node row 7f3a…).
/// Otherwise the localized description.
std::string failureText(const std::exception& error, const FileNamer& name,
                        const std::optional<std::filesystem::path>& about = std::nullopt,
                        FailedStep step = FailedStep::change);
/// failureText with every file named as alerts name it: its file name between quotation marks.
std::string failureText(const std::exception& error, const std::optional<std::filesystem::path>& about = std::nullopt);

}  // namespace quillmere
