// The short-lived session a tool call works in, and version references worded for assistants:
// a reference that does not parse or names no version is refused with the list of versions the
// project has, read through a connection of its own that is closed on every path.
#include <string>

#include "Agent/Tools/AgentTools.hpp"
#include "Store/ProjectError.hpp"
#include "Store/UntitledCanvases.hpp"

namespace quillmere::AgentTools {

namespace fs = std::filesystem;

ProjectSession open(const std::optional<std::string>& project, const std::optional<std::string>& ref,
                    const AgentEnvironment& environment) {
  fs::path file = resolveProject(project, environment);
  std::optional<VersionRef> version;
  if (!isBlank(ref)) version = parseRef(*ref, "ref", file);
  try {
    // No scheduler: the session lives for one call, and closing it checkpoints.
    return ProjectSession::open(file, version);
  } catch (const ProjectError& error) {
    if (error.kind() != ProjectError::Kind::unknownReference) throw;
    throw AgentError("There is no version v" + std::to_string(error.versionNumber()) +
                     ". This project has: " + existingRefs(file) + ".");
  }
}

VersionRef parseRef(std::string_view text, std::string_view argument, const fs::path& file) {
  if (auto ref = VersionRef::parse(text)) return *ref;
  throw AgentError(std::string(argument) + " \"" + std::string(text) +
                   "\" should be a version like v2. This project has: " + existingRefs(file) + ".");
}

std::string existingRefs(const fs::path& file) {
  ProjectStore store = ProjectStore::open(file);
  std::vector<VersionRef> refs;
  try {
    refs = store.allReferences();
  } catch (...) {
    store.close();
    throw;
  }
  store.close();
  std::string text;
  for (const VersionRef& ref : refs) {
    if (!text.empty()) text += ", ";
    text += ref.description();
  }
  return text;
}

std::pair<std::string, std::string> names(ProjectSession& session) {
  std::optional<std::string> untitledName;
  try {
    untitledName = session.store().meta(UntitledCanvases::nameKey);
  } catch (const std::exception&) {
    // An unreadable name counts as none: the file name stands in.
  }
  std::string project = untitledName ? *untitledName : session.url().stem().string();
  return {std::move(project), session.store().reference(session.versionID()).description()};
}

}  // namespace quillmere::AgentTools
