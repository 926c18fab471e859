/*
 * Turns a caught exception into one text for the reader by testing its type in turn: a file gone
 * from its path, an SQLite failure, a file-system error, then damage found in a project's rows.
 * The first branch that returns wins, and what none of them words ends in localizedDescription.
 * SQLite failures go through sqliteFailureText, which gets its plain words from a switch on the
 * error code.
 */
#include "Store/FailureText.hpp"

#include <sqlite3.h>

#include "Platform/Error.hpp"
#include "Store/Database.hpp"
#include "Store/ProjectError.hpp"

namespace quillmere {

namespace {

/// What went wrong, for the SQLite failures whose own words name no file and no cause (a held write
/// lock reads "database is locked").
std::optional<std::string> plainWords(const SQLiteError& error, FailedStep step) {
  const std::string notDone = step == FailedStep::read ? "so it was not read" : "so the change was not saved";
  // The cases are SQLite's primary codes: an extended one such as SQLITE_IOERR_READ (266, which is
  // 10 + 256) would match none and yield nothing.
  switch (error.primaryCode()) {
    case SQLITE_READONLY: return "the file cannot be changed because it or its folder is read-only";
    case SQLITE_IOERR: return "the disk reported an error while the file was read or written";
    case SQLITE_CORRUPT: return "the file is damaged and cannot be read";
    case SQLITE_FULL: return "the disk is full, " + notDone;
    case SQLITE_CANTOPEN: return "the file cannot be opened; it or its folder may be missing or out of reach";
    case SQLITE_NOTADB: return "the file is damaged or no Quillmere project";
    // One code covers several causes, told apart by comparing the whole message with the header's
    // constants. A message that differs by one character gets the last return, which advises
    // trying again.
    case SQLITE_BUSY:
      // Held by something that does not let go by itself: waiting a moment changes nothing.
      if (error.message() == oldCompanionsHeldHere)
        return "the -wal and -shm files beside it were replaced on the disk while this program still holds the old "
               "ones open, " +
               notDone + "; closing the file in this program, or restarting it, lets go of them";
      if (error.message() == deletedLogReadElsewhere || error.message() == deletedLogIndexHeldElsewhere)
        return "the -wal file beside it was deleted on the disk while another program (a database browser, say) "
               "still reads it, " +
               notDone + "; it can be done again once that program ends its read";
      if (error.message() == copyOverFileHeldElsewhere)
        return "a copy of it (a backup, say) was written over the file on the disk while another program (a "
               "database browser, say) still holds it open, " +
               notDone + "; it can be done again once that program closes the file";
      return "another program kept the file busy for too long, " + notDone + "; try again in a moment";
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> sqliteFailureText(const SQLiteError& error, std::string_view name, FailedStep step) {
  std::optional<std::string> words = plainWords(error, step);
  if (!words) return std::nullopt;
  // `name` is put in as given, so quotation marks are the caller's part. A full disk during a
  // change gives: name: the disk is full, so the change was not saved (database or disk is full).
  return std::string(name) + ": " + *words + " (" + error.message() + ").";
}

std::string failureText(const std::exception& error, const FileNamer& name,
                        const std::optional<std::filesystem::path>& about, FailedStep step) {
  if (const auto* gone = dynamic_cast<const FileNotAtPathError*>(&error)) {
    if (gone->replaced())
      return name(gone->path1()) +
             ": another file has taken its place on the disk, so the change was not written into either file.";
    return name(gone->path1()) +
           ": the file was deleted or moved away on the disk, so the change was not saved. Choose Save… to "
           "write the canvas to a file again.";
  }
  // Without a file there is no name to put first, and a code without plain words, such as
  // SQLITE_CONSTRAINT, returns nothing: both fall through to the localized description.
  if (const auto* failure = dynamic_cast<const SQLiteError*>(&error); failure && !failure->file().empty()) {
    if (std::optional<std::string> text = sqliteFailureText(*failure, name(failure->file()), step)) return *text;
  }
  if (const auto* failure = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
    // Its own text carries the absolute paths.
    const std::string reason = failure->code().message();
    if (failure->path1().empty()) return reason + ".";
    // Only the first path is named, so a failed rename mentions its source and not its target.
    return name(failure->path1()) + ": " + reason + ".";
  }
  if (const auto* damage = dynamic_cast<const ProjectError*>(&error);
      about && damage && damage->kind() == ProjectError::Kind::corrupt) {
    // The detail may be a sentence of its own: its full stop would end the text twice.
    std::string_view detail = damage->detail();
    while (detail.ends_with('.')) detail.remove_suffix(1);
    // With its full stops stripped, a detail "bad row." ends the text as "(bad row).".
    return name(*about) + ": the file is damaged and cannot be read (" + std::string(detail) + ").";
  }
  return localizedDescription(error);
}

// `step` keeps its default here, so a full or busy file reads "the change was not saved"; a caller
// that was reading needs the longer overload.
std::string failureText(const std::exception& error, const std::optional<std::filesystem::path>& about) {
  return failureText(
      error, [](const std::filesystem::path& file) { return "\u201C" + file.filename().string() + "\u201D"; }, about);
}

}  // namespace quillmere
