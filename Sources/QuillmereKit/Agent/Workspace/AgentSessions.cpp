// Recording, listing and purging server registry entries.
#include "Agent/Workspace/AgentSessions.hpp"

#include <algorithm>
#include <limits>

#include "Agent/Workspace/Workspace.hpp"
#include "Platform/Files.hpp"
#include "Platform/PreferencesFile.hpp"
#include "Platform/Process.hpp"

namespace quillmere {

namespace fs = std::filesystem;

// Moves registry entries between AgentSession values and the shared preferences, one entry per
// process id. Recording encodes a session as JSON and stores the bytes under the key built from
// its pid, so a second record from the same process replaces the first. Listing takes one
// snapshot, decodes the entries that carry the prefix and probes each process, then purges the
// rest in a separate update. Because that update comes after the snapshot, it compares values
// again before it erases.
Json AgentSession::json() const {
  Json object = {{"pid", pid}};
  if (agentName) object["agentName"] = *agentName;
  if (root) object["root"] = *root;
  return object;
}

AgentSession AgentSession::fromJSON(const Json& json) {
  JSONReader reader(json);
  AgentSession session;
  JSONReader pid = reader["pid"];
  std::int64_t value = pid.integer();
  // Checked in 64 bits before the cast below: 2147483648 is refused here, where a plain cast would
  // turn it into -2147483648.
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    pid.corrupted("Parsed JSON number <" + json["pid"].dump() + "> does not fit in Int32.");
  session.pid = static_cast<std::int32_t>(value);
  session.agentName = reader.optionalString("agentName");
  session.root = reader.optionalString("root");
  return session;
}

bool AgentSession::reaches(const fs::path& file, const fs::path& untitledDirectory) const {
  if (!root) return true;
  // Comes before the root test because the untitled folder need not lie inside a repository. Only
  // the direct parent counts, so a file in a subfolder goes on to the root test.
  if (standardizedPath(file).parent_path() == standardizedPath(untitledDirectory)) return true;
  return Workspace(fs::path(*root)).contains(file);
}

std::string AgentSessions::key(std::int32_t pid) { return keyPrefix + std::to_string(pid); }

void AgentSessions::record(const AgentSession& session, const PreferencesFile& preferences) {
  std::string encoded;
  try {
    encoded = writeJSONStored(session.json());
  } catch (const std::exception&) {
    return;  // an entry that cannot be encoded is not stored
  }
  preferences.set(key(session.pid), PreferencesFile::Data{std::move(encoded)});
}

void AgentSessions::remove(std::int32_t pid, const PreferencesFile& preferences) { preferences.remove(key(pid)); }

bool AgentSessions::defaultIsRunning(std::int32_t pid) { return processIsRunning(pid); }

std::vector<AgentSession> AgentSessions::live(const PreferencesFile& preferences,
                                              const std::function<bool(std::int32_t)>& isRunning) {
  PreferencesFile::Entries snapshot = preferences.entries();
  std::vector<AgentSession> kept;
  PreferencesFile::Entries stale;
  for (const auto& [key, value] : snapshot) {
    if (!key.starts_with(keyPrefix)) continue;
    // Stays empty when the value is not data or does not decode, which sends the entry to `stale`.
    std::optional<AgentSession> session;
    if (const auto* data = std::get_if<PreferencesFile::Data>(&value)) {
      try {
        session = AgentSession::fromJSON(parseJSON(data->bytes));
      } catch (const DecodingError&) {
      }
    }
    // An id below 1 would make the probe answer for this process's own group.
    if (session && session->pid >= 1 && isRunning(session->pid)) {
      kept.push_back(std::move(*session));
    } else {
      // The value is kept along with the key, since the update below needs it to tell an untouched
      // entry from a rewritten one.
      stale.emplace(key, value);
    }
  }
  if (!stale.empty()) {
    // Removes only what is still as it was read, so an entry a server rewrote meanwhile stays.
    preferences.update([&](PreferencesFile::Entries& entries) {
      for (const auto& [key, value] : stale) {
        auto current = entries.find(key);
        if (current != entries.end() && current->second == value) entries.erase(current);
      }
    });
  }
  // Sorted by number, because as text "agentSession.10" comes before "agentSession.9".
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  return kept;
}

}  // namespace quillmere
