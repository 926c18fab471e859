// The errors of the SQLite layer.
#include "Store/SQLiteError.hpp"

#include <system_error>

namespace quillmere {

namespace {

// Builds the what() text, so code 5 with "database is locked" reads "SQLite error 5: database is
// locked".
std::string describe(int code, const std::string& message) {
  return "SQLite error " + std::to_string(code) + ": " + message;
}

}  // namespace

// The base is initialized before the members, so describe() reads the message before it is moved
// into message_.
SQLiteError::SQLiteError(int code, std::string message)
    : LocalizedError(describe(code, message)), code_(code), message_(std::move(message)) {}

SQLiteError::SQLiteError(int code, std::string message, std::filesystem::path file)
    : SQLiteError(code, std::move(message)) {
  // Assigned in the body because a delegating constructor cannot also initialize members.
  file_ = std::move(file);
}

CommitsDroppedError::CommitsDroppedError(std::filesystem::path file)
    : LocalizedError("the latest changes were dropped: the files beside the project were replaced while a reader "
                     "held them"),
      file_(std::move(file)) {}

std::string CommitsDroppedError::localizedDescription() const {
  // Chosen at each call, since setCopiedOver() may run after construction; what() keeps its fixed
  // text either way.
  if (copiedOver_)
    return "Another copy of \u201C" + file_.filename().string() +
           "\u201D was written over it on the disk, so the latest changes could not be kept.";
  return "The files beside \u201C" + file_.filename().string() +
         "\u201D on the disk were deleted or replaced while another program was reading it, so the latest changes "
         "could not be kept.";
}

// The error code is no_such_file_or_directory even when another file took the path, so only
// replaced() tells the two cases apart.
FileNotAtPathError::FileNotAtPathError(std::filesystem::path file, bool replaced)
    : std::filesystem::filesystem_error("the project file no longer exists", std::move(file),
                                        std::make_error_code(std::errc::no_such_file_or_directory)),
      replaced_(replaced) {}

}  // namespace quillmere
