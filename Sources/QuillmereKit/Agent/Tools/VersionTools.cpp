// The version tools: list_versions lists every version of a project with the version it was
// copied from and marks the one the application shows; new_version makes a copy of a version, or
// an empty one, beside the others without changing what the application shows, so an assistant
// can explore a direction and pass the new ref to the other tools. Their result records convert to
// and from JSON with absent optional fields left out.
#include <map>
#include <string>

#include "Agent/Tools/AgentTools.hpp"
#include "Platform/Time.hpp"
#include "Platform/Unicode.hpp"

namespace quillmere::AgentTools {

namespace {

void putOptional(Json& json, const char* key, const std::optional<std::string>& value) {
  if (value) json[key] = *value;
}

std::string refText(std::int64_t number) { return VersionRef(number).description(); }

}  // namespace

// MARK: - Records

Json VersionEntry::toJSON() const {
  Json json = {{"ref", ref},           {"number", number},       {"name", name},     {"createdBy", createdBy},
               {"createdAt", createdAt}, {"nodeCount", nodeCount}, {"current", current}};
  putOptional(json, "parent", parent);
  putOptional(json, "agentName", agentName);
  return json;
}

VersionEntry VersionEntry::fromJSON(const JSONReader& reader) {
  VersionEntry entry;
  entry.ref = reader["ref"].string();
  entry.number = reader["number"].integer();
  entry.name = reader["name"].string();
  entry.parent = reader.optionalString("parent");
  entry.createdBy = reader["createdBy"].string();
  entry.agentName = reader.optionalString("agentName");
  entry.createdAt = reader["createdAt"].string();
  entry.nodeCount = reader["nodeCount"].integer();
  entry.current = reader["current"].boolean();
  return entry;
}

Json VersionList::toJSON() const {
  Json list = Json::array();
  for (const VersionEntry& entry : versions) list.push_back(entry.toJSON());
  return {{"project", project}, {"versions", std::move(list)}};
}

VersionList VersionList::fromJSON(const JSONReader& reader) {
  VersionList list;
  list.project = reader["project"].string();
  for (const JSONReader& element : reader["versions"].elements()) list.versions.push_back(VersionEntry::fromJSON(element));
  return list;
}

Json NewVersionResult::toJSON() const {
  Json json = {{"project", project}, {"ref", ref}, {"name", name}, {"nodeCount", nodeCount}};
  putOptional(json, "parent", parent);
  return json;
}

NewVersionResult NewVersionResult::fromJSON(const JSONReader& reader) {
  NewVersionResult result;
  result.project = reader["project"].string();
  result.ref = reader["ref"].string();
  result.parent = reader.optionalString("parent");
  result.name = reader["name"].string();
  result.nodeCount = reader["nodeCount"].integer();
  return result;
}

// MARK: - list_versions

Resolved<VersionList> listVersions(const std::optional<std::string>& project, const AgentEnvironment& environment) {
  // The versions table only: listing versions loads no canvas.
  return withStore(project, environment, [](ProjectStore& store) {
    std::vector<Version> versions = store.versions();
    // The stored value, not the session's version: the application may have switched meanwhile.
    VersionID current = store.currentVersionID();
    std::map<VersionID, std::int64_t> numbers;
    for (const Version& version : versions) numbers.emplace(version.id, version.number);

    VersionList list;
    list.project = projectName(store);
    for (const Version& version : versions) {
      VersionEntry entry;
      entry.ref = refText(version.number);
      entry.number = version.number;
      entry.name = version.name;
      if (version.parentID) {
        if (auto parent = numbers.find(*version.parentID); parent != numbers.end()) entry.parent = refText(parent->second);
      }
      entry.createdBy = std::string(rawValue(version.createdBy));
      entry.agentName = version.agentName;
      entry.createdAt = version.createdAt.iso8601();
      entry.nodeCount = version.nodeCount;
      entry.current = version.id == current;
      list.versions.push_back(std::move(entry));
    }
    return list;
  });
}

// MARK: - new_version

namespace {

/// The version `ref` names (blank: the current one), refused as a session on it would be.
VersionID sourceVersion(ProjectStore& store, const std::optional<std::string>& ref) {
  if (isBlank(ref)) return store.currentVersionID();
  VersionRef parsed = parseRef(*ref, "ref", store.url());
  if (std::optional<VersionID> version = store.version(parsed)) return *version;
  throw AgentError("There is no version v" + std::to_string(parsed.number) +
                   ". This project has: " + existingRefs(store.url()) + ".");
}

}  // namespace

Resolved<NewVersionResult> newVersion(const std::optional<std::string>& project, const std::optional<std::string>& ref,
                                      const std::optional<std::string>& name, bool blank,
                                      const AgentEnvironment& environment) {
  const std::string trimmedName = unicode::trimmingWide(name.value_or(""));
  const std::size_t length = unicode::graphemeCount(trimmedName);
  if (length > maxVersionNameLength)
    throw AgentError("name is " + std::to_string(length) + " characters; the limit is " +
                     std::to_string(maxVersionNameLength) + ".");
  // Any ref text, even an empty one, asks for a copy.
  if (blank && ref) throw AgentError("A blank version copies nothing: pass `ref` or `blank`, not both.");

  // The source version is found by its reference and copied in SQL: no canvas is loaded.
  return withStore(project, environment, [&](ProjectStore& store) {
    std::optional<VersionID> source;
    if (!blank) source = sourceVersion(store, ref);
    const Date now = Date::now();
    VersionID made = blank ? store.blankVersion(trimmedName, ChangeOrigin::agent, environment.agentName, now)
                           : store.fork(*source, trimmedName, ChangeOrigin::agent, environment.agentName, now);
    NewVersionResult result;
    std::optional<Version> version = store.version(made);
    result.nodeCount = version ? version->nodeCount : 0;
    result.project = projectName(store);
    result.ref = store.reference(made).description();
    if (!blank) result.parent = store.reference(*source).description();
    result.name = trimmedName;
    return result;
  });
}

}  // namespace quillmere::AgentTools
