// What a person opening a project file later finds in it, read through a session of its own, and
// the way git and sync tools put another file in its place. Header only: the test programs that use
// it link the session layer.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "Session/ProjectSession.hpp"

namespace quillmere::testing {

inline std::filesystem::path companion(const std::filesystem::path& file, const char* suffix) {
  return std::filesystem::path(file.string() + suffix);
}

inline std::set<std::string> titles(const SceneGraph& graph) {
  std::set<std::string> result;
  for (const auto& [id, node] : graph.nodes()) result.insert(node.label);
  return result;
}

/// The titles the database file holds by itself, as whoever opens it after a clean reads it.
inline std::set<std::string> titlesInFileAlone(const std::filesystem::path& file) {
  Database alone = Database::readOnlyMedium(file);
  std::set<std::string> result;
  for (std::string& label : alone.query("SELECT label FROM nodes", [](const Row& row) { return row.text(0); }))
    result.insert(std::move(label));
  alone.close();
  return result;
}

struct Meta {
  std::optional<std::string> projectID, currentVersion, createdAt, panelLayout;
  friend bool operator==(const Meta&, const Meta&) = default;
};

inline Meta metaOf(ProjectStore& store) {
  return {store.meta("project_id"), store.meta("current_version_id"), store.meta("created_at"),
          store.meta("panel_layout")};
}

struct FoundOnDisk {
  std::string integrity;
  std::int64_t foreignKeyFaults = 0;
  Meta meta;
  std::set<std::string> titles;
  std::optional<Camera> camera;
  friend bool operator==(const FoundOnDisk&, const FoundOnDisk&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const FoundOnDisk& found) {
  out << found.integrity << ", " << found.foreignKeyFaults << " key faults, titles";
  for (const std::string& title : found.titles) out << " " << title;
  return out;
}

inline FoundOnDisk foundOnDisk(const std::filesystem::path& file) {
  FoundOnDisk found;
  ProjectSession session = ProjectSession::open(file);
  Database& database = session.store().database();
  found.integrity = database.scalar("PRAGMA integrity_check", [](const Row& row) { return row.text(0); }).value_or("");
  found.foreignKeyFaults = static_cast<std::int64_t>(
      database.query("PRAGMA foreign_key_check", [](const Row& row) { return row.integer(0); }).size());
  found.meta = metaOf(session.store());
  found.titles = titles(session.graph());
  found.camera = session.viewState();
  return found;
}

/// Renames `incoming`'s bytes over `file` as git and sync tools do, leaving whatever stands beside it.
inline void renameOver(const std::filesystem::path& file, const std::string& incoming) {
  const std::filesystem::path written = std::filesystem::path(file.string() + ".incoming");
  {
    std::ofstream out(written, std::ios::binary);
    out << incoming;
  }
  std::filesystem::rename(written, file);
}

}  // namespace quillmere::testing
