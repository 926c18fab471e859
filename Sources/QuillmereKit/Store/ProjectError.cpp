// The wording of ProjectError's cases.
#include "Store/ProjectError.hpp"

namespace quillmere {

ProjectError ProjectError::notAProject(std::filesystem::path file) {
  // Only the last path component goes into the sentence; the whole path is kept for file().
  ProjectError error(Kind::notAProject, "\u201C" + file.filename().string() + "\u201D is not a Quillmere project.");
  error.file_ = std::move(file);
  return error;
}

ProjectError ProjectError::newerFormat(std::int64_t found, std::int64_t supported) {
  ProjectError error(Kind::newerFormat, "This project was saved by a newer version of Quillmere (format " +
                                            std::to_string(found) + "; this version reads up to " +
                                            std::to_string(supported) + ").");
  error.found_ = found;
  error.supported_ = supported;
  return error;
}

ProjectError ProjectError::corrupt(std::string detail) {
  ProjectError error(Kind::corrupt, "The project file is damaged: " + detail);
  // Moved only after the message has copied the text; moved earlier, the sentence could lose its
  // detail.
  error.detail_ = std::move(detail);
  return error;
}

ProjectError ProjectError::unknownReference(std::int64_t versionNumber) {
  ProjectError error(Kind::unknownReference,
                     "There is no version v" + std::to_string(versionNumber) + " in this project.");
  // Shares the field that newerFormat fills with a format number: after unknownReference(7),
  // foundFormat() returns 7 just as versionNumber() does, so kind() has to tell which meaning
  // holds.
  error.found_ = versionNumber;
  return error;
}

}  // namespace quillmere
