// One undoable change of a canvas: graph operations applied together, the label shown as the
// undo and redo title, and who made the change. Also the builders for deleting nodes and
// connections and for switching connection kinds. Builders only read the graph and never throw;
// whether their operations apply is decided by `SceneGraph::apply`.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Model/ChangeOrigin.hpp"
#include "Model/Graph.hpp"
#include "Operations/GraphOperation.hpp"

namespace quillmere {

struct Transaction {
  std::string label;
  ChangeOrigin origin = ChangeOrigin::user;
  std::vector<GraphOperation> operations;

  /// Same label and origin; the operations reversed, each replaced by its inverse. Applying a
  /// transaction and then its inverse leaves a graph as it was.
  Transaction inverse() const;

  /// Deletes the named nodes (repeats and ids naming no node ignored) and every connection
  /// touching them: `deleteEdge` of those connections, then `deleteNode` of the nodes, each in
  /// identifier order and carrying the current value. Possibly without operations.
  static Transaction deleteNodes(const std::vector<NodeID>& nodes, const SceneGraph& graph, std::string label,
                                 ChangeOrigin origin);

  /// Deletes the named connections that exist and do not touch a named node, then the named
  /// nodes with their connections (as deleteNodes). Absent when nothing would be deleted.
  /// Labelled by the nodes actually deleted ("Delete Node", "Delete 3 Nodes"), or when none is,
  /// by the connections ("Delete Connection", "Delete 2 Connections"). Never adds the children
  /// a deletion orphans; callers wanting them use SceneGraph::cascadeDeletion first.
  static std::optional<Transaction> deletion(const std::set<NodeID>& nodes, const std::set<EdgeID>& edges,
                                             const SceneGraph& graph, ChangeOrigin origin);

  /// Turns each child-of connection into a relates-to connection and the reverse, swapping
  /// source and target and keeping every other field: per connection, in identifier order,
  /// `deleteEdge` of it then `insertEdge` of the switched one. "Switch Connection Type" for one
  /// connection, else "Switch N Connection Types".
  static Transaction switchKind(const std::vector<Edge>& edges, ChangeOrigin origin);

  friend bool operator==(const Transaction& a, const Transaction& b);
};

/// An undo title that counts: "<verb> <Noun>" for a count of 1, else "<verb> <count> <Nouns>"
/// ("Delete Node", "Delete 3 Nodes", "Delete 0 Nodes").
std::string countedLabel(std::string_view verb, std::size_t count, std::string_view singular,
                         std::string_view plural);

}  // namespace quillmere
