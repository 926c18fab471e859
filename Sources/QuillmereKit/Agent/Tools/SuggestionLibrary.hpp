// A project's library of suggestions as the tools and the application use it: stored suggestions
// with their payload read as new-node trees (one JSON object for a node suggestion, an array for a
// version suggestion), storing them, turning a version suggestion into the operations that build
// its canvas from an empty one (its graph for a preview, a new version on acceptance), placing a
// node suggestion on the shown version as one undoable edit, and the status changes. The rows,
// numbers and refusals are the store's (SuggestionStore); this layer adds the trees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Agent/Tools/NewNode.hpp"
#include "Model/Graph.hpp"
#include "Operations/GraphOperation.hpp"
#include "Platform/Geometry.hpp"
#include "Store/SuggestionStore.hpp"

namespace quillmere {

class ProjectSession;
class ProjectStore;

/// One stored suggestion.
struct Suggestion {
  using Kind = SuggestionKind;
  using Status = SuggestionStatus;

  /// A lowercase UUID: what the application names a suggestion by.
  std::string id;
  /// Shown to assistants as "s" and the number.
  std::int64_t number = 0;
  Kind kind = Kind::nodes;
  /// A node suggestion: exactly one tree. A version suggestion: its top-level trees, in order.
  std::vector<AgentTools::NewNode> nodes;
  /// A version suggestion's name; empty for a node suggestion.
  std::string name;
  /// A version suggestion: the version it is an alternative to.
  std::optional<VersionID> baseVersionID;
  std::string note;
  /// A node suggestion: the node it is meant to go under (only the handle is kept).
  std::optional<NodeHandle> parent;
  Status status = Status::fresh;
  /// The version a node suggestion was placed in, or the one a version suggestion became.
  std::optional<VersionID> usedVersionID;
  ChangeOrigin createdBy = ChangeOrigin::agent;
  std::optional<std::string> agentName;
  Date createdAt;

  /// The first tree. Precondition: `nodes` is not empty (true of every stored node suggestion).
  const AgentTools::NewNode& node() const;
  /// Every node of every tree, descendants at any depth included; 0 for no trees.
  std::size_t nodeCount() const;

  friend bool operator==(const Suggestion&, const Suggestion&) = default;
};

/// The payload text of a node suggestion: one object, keys sorted, "/" written "\/".
std::string suggestionPayload(const AgentTools::NewNode& tree);
/// The payload text of a version suggestion: an array of objects, even for one tree.
std::string suggestionPayload(const std::vector<AgentTools::NewNode>& trees);
/// Reads a payload as an array of trees, else as one tree (a list of one); when both fail, the
/// error of reading it as one tree.
std::vector<AgentTools::NewNode> suggestionTrees(std::string_view payload);

/// The suggestions of one open project. Holds a reference to the store, which must outlive it.
/// The writing operations are one immediate transaction each (joining the caller's).
class SuggestionLibrary {
 public:
  /// One node suggestion to store.
  struct Item {
    AgentTools::NewNode node;
    std::string note;
    std::optional<NodeHandle> parent;
  };

  explicit SuggestionLibrary(ProjectStore& store) : store_(store), rows_(store) {}

  /// Every suggestion, ascending by number. A payload that reads neither way fails the whole read.
  std::vector<Suggestion> suggestions();
  /// Stores the items with consecutive numbers, in order; returns the numbers.
  std::vector<std::int64_t> addSuggestions(const std::vector<Item>& items, ChangeOrigin createdBy,
                                           const std::optional<std::string>& agentName, Date now);
  /// Stores one version suggestion based on `base`; returns its number. A base that is gone is
  /// ProjectError::corrupt "missing version <uuid>".
  std::int64_t addVersionSuggestion(const std::vector<AgentTools::NewNode>& trees, std::string_view name,
                                    std::string_view note, const VersionID& base, ChangeOrigin createdBy,
                                    const std::optional<std::string>& agentName, Date now);
  /// Makes the version suggestion a new version holding `graph(suggestion)`'s nodes and
  /// connections and marks it used there; the store's refusals (VersionRefusal) apply. Every
  /// payload of the library must read, as for `suggestions()`.
  VersionID acceptVersionSuggestion(std::string_view id, Date now);
  /// The operations that build the suggestion's canvas from an empty one: tree by tree its nodes
  /// (handles 1, 2, 3 … across the suggestion, placed among the trees before) and child-of
  /// connections, then one relates-to connection per pair of nodes that name each other's `key`.
  /// Entries that name no key are dropped. Passes on the planner's refusal or a graph error.
  static std::vector<GraphOperation> operations(const Suggestion& suggestion);
  /// The empty graph with `operations(suggestion)` applied: what accepting it would create.
  static SceneGraph graph(const Suggestion& suggestion);

  /// Status used in `version`; an unknown id changes nothing.
  void markSuggestionUsed(std::string_view id, const VersionID& version) { rows_.markUsed(id, version); }
  /// Status dismissed; an unknown id changes nothing.
  void dismissSuggestion(std::string_view id) { rows_.dismiss(id); }
  /// Deletes the suggestions with these numbers, with the store's refusals.
  void withdrawSuggestions(const std::vector<std::int64_t>& numbers);

  /// Places a node suggestion on the session's version as one undoable user edit labelled
  /// "Add Suggestion “<title>”", then marks it used there. The parent is `under`; else, without
  /// `at`, the node that bears the suggestion's parent handle, when one still does. `at` is used
  /// only without a parent: the root goes there. A tree that makes no valid insertion is
  /// VersionRefusal "That suggestion can't be placed; it doesn't make a valid node." and nothing
  /// is written. `created` receives the created nodes as soon as they are committed, so that when
  /// marking fails (the nodes stay placed and the error passes) the caller still has them.
  static void place(ProjectSession& session, const Suggestion& suggestion, const std::optional<NodeID>& under,
                    const std::optional<Point>& at, std::vector<NodeID>& created);

 private:
  ProjectStore& store_;
  SuggestionStore rows_;
};

}  // namespace quillmere
