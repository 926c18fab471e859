// The rows of a project's suggestions table: the library of node and version suggestions that
// assistants leave for the user, numbered s1, s2, … per project. This layer stores and reads rows
// with their payload as the stored JSON text, numbers them, changes their status (new, used,
// dismissed), withdraws them with their refusals, and turns a version suggestion into a new version
// from operations its caller builds. Reading the payload as new-node trees and building those
// operations belong to the agent layer (SuggestionLibrary), which wraps this store.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Model/ChangeOrigin.hpp"
#include "Model/Identifiers.hpp"
#include "Operations/GraphOperation.hpp"
#include "Platform/Time.hpp"

namespace quillmere {

class ProjectStore;

/// A node suggestion (one tree of new nodes) or a version suggestion (a whole alternative canvas).
enum class SuggestionKind { nodes, version };
/// `fresh` is the status whose raw value is "new".
enum class SuggestionStatus { fresh, used, dismissed };

/// "nodes" / "version".
std::string_view rawValue(SuggestionKind kind);
/// "new" / "used" / "dismissed".
std::string_view rawValue(SuggestionStatus status);
/// Exactly the raw values; nothing for any other text.
std::optional<SuggestionKind> suggestionKindFromRawValue(std::string_view text);
std::optional<SuggestionStatus> suggestionStatusFromRawValue(std::string_view text);

/// One row of the suggestions table as stored, the payload still JSON text.
struct SuggestionRow {
  /// A lowercase UUID.
  std::string id;
  /// 1 or more, unique within the project.
  std::int64_t number = 0;
  SuggestionKind kind = SuggestionKind::nodes;
  /// One JSON object (a node suggestion) or an array of objects (a version suggestion).
  std::string payload;
  /// A version suggestion's name; empty for a node suggestion.
  std::string name;
  std::optional<VersionID> baseVersionID;
  std::string note;
  std::optional<NodeHandle> parent;
  SuggestionStatus status = SuggestionStatus::fresh;
  std::optional<VersionID> usedVersionID;
  ChangeOrigin createdBy = ChangeOrigin::agent;
  std::optional<std::string> agentName;
  Date createdAt;

  friend bool operator==(const SuggestionRow&, const SuggestionRow&) = default;
};

/// A node suggestion to store: its tree already encoded as one JSON object.
struct NodeSuggestionRow {
  std::string payload;
  std::string note;
  std::optional<NodeHandle> parent;
};

/// The suggestions table of one open project. Holds a reference to the store, which must outlive
/// it. Every writing operation is one immediate transaction of the store's database (joining the
/// caller's); a failure rolls everything back and passes on.
class SuggestionStore {
 public:
  /// Builds the graph operations of a version suggestion's canvas from its row.
  using OperationsBuilder = std::function<std::vector<GraphOperation>(const SuggestionRow&)>;

  explicit SuggestionStore(ProjectStore& store) : store_(store) {}

  /// Every row, ascending by number. Lenient: an unknown kind reads as nodes, an unknown status as
  /// new, a creator other than "user" as agent, an identifier that is no UUID as absent, a parent
  /// handle below 1 as absent, a NULL note as "". SQLiteError on a database failure.
  std::vector<SuggestionRow> rows();
  /// The highest number stored plus 1; 1 for an empty table.
  std::int64_t nextNumber();

  /// Stores node suggestions with consecutive numbers in the order given and returns them; an
  /// empty list stores nothing.
  std::vector<std::int64_t> addNodeSuggestions(const std::vector<NodeSuggestionRow>& items, ChangeOrigin createdBy,
                                               const std::optional<std::string>& agentName, Date now);
  /// Stores one version suggestion (payload: a JSON array) based on `base` and returns its number.
  /// A base that is gone is ProjectError::corrupt "missing version <uuid>"; nothing is stored.
  std::int64_t addVersionSuggestion(std::string_view payload, std::string_view name, std::string_view note,
                                    const VersionID& base, ChangeOrigin createdBy,
                                    const std::optional<std::string>& agentName, Date now);

  /// Makes the version suggestion `id` a new version (the next number; parent its base while that
  /// exists) holding `operations(row)`, written without undo history, and marks the suggestion used
  /// in it. Refuses with VersionRefusal "That isn't a suggested version." (no such id, or a node
  /// suggestion) and "It was already accepted as v<N>." (used, and that version still exists).
  /// The current version is not changed.
  VersionID acceptVersionSuggestion(std::string_view id, Date now, const OperationsBuilder& operations);
  /// Status used in `version`, whatever it was; an unknown id changes nothing.
  void markUsed(std::string_view id, const VersionID& version);
  /// Status dismissed (the used version is kept); an unknown id changes nothing.
  void dismiss(std::string_view id);
  /// Deletes the suggestions with these numbers. Refuses with VersionRefusal, deleting nothing:
  /// "There is no s4, s9." for numbers no suggestion has (checked first), then "s3 has already
  /// been used, so can't be withdrawn." / "s3, s5 have already been used, …" for used ones.
  void withdraw(const std::vector<std::int64_t>& numbers);

 private:
  ProjectStore& store_;
};

}  // namespace quillmere
