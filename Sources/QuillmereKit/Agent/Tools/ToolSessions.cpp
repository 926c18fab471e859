// The session a tool call works in (the server's kept one, or one opened for the call), and
// version references worded for assistants: a reference that does not parse or names no version is
// refused with the list of versions the project has, read through a connection of its own that is
// closed on every path.
#include <string>

#include "Agent/Tools/AgentTools.hpp"
#include "Store/ProjectError.hpp"
#include "Store/UntitledCanvases.hpp"

namespace quillmere::AgentTools {

namespace fs = std::filesystem;

namespace {

/// Runs `opening` and words its unknown-reference refusal for the assistant.
template <class Opening>
auto wordingUnknownVersion(const fs::path& file, Opening&& opening) -> decltype(opening()) {
  try {
    return opening();
  } catch (const ProjectError& error) {
    if (error.kind() != ProjectError::Kind::unknownReference) throw;
    throw AgentError("There is no version v" + std::to_string(error.versionNumber()) +
                     ". This project has: " + existingRefs(file) + ".");
  }
}

std::optional<VersionRef> versionArgument(const std::optional<std::string>& ref, const fs::path& file) {
  if (isBlank(ref)) return std::nullopt;
  return parseRef(*ref, "ref", file);
}

}  // namespace

ProjectSession open(const std::optional<std::string>& project, const std::optional<std::string>& ref,
                    const AgentEnvironment& environment) {
  fs::path file = resolveProject(project, environment);
  std::optional<VersionRef> version = versionArgument(ref, file);
  return wordingUnknownVersion(file, [&] {
    // No scheduler: the session lives for one call, and closing it checkpoints.
    ProjectSession session = ProjectSession::open(file, version);
    session.store().database().requireFileAtPathForWrites();
    return session;
  });
}

SessionLease::SessionLease(const std::optional<std::string>& project, const std::optional<std::string>& ref,
                           const AgentEnvironment& environment) {
  if (!environment.sessions) {
    owned_.emplace(open(project, ref, environment));
    session_ = &*owned_;
    file_ = session_->url();
    return;
  }
  file_ = resolveProject(project, environment);
  std::optional<VersionRef> version = versionArgument(ref, file_);
  session_ = wordingUnknownVersion(file_, [&] { return &environment.sessions->acquire(file_, version); });
  pool_ = environment.sessions;
}

void SessionLease::end(bool failed) noexcept {
  if (!session_) return;
  if (pool_) {
    pool_->release(*session_, failed);
  } else {
    owned_->close();
  }
  session_ = nullptr;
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

std::string projectName(ProjectStore& store) {
  std::optional<std::string> untitledName;
  try {
    untitledName = store.meta(UntitledCanvases::nameKey);
  } catch (const std::exception&) {
    // An unreadable name counts as none: the file name stands in.
  }
  return untitledName ? *untitledName : store.url().stem().string();
}

std::pair<std::string, std::string> names(ProjectSession& session) {
  return {projectName(session.store()), session.store().reference(session.versionID()).description()};
}

}  // namespace quillmere::AgentTools
