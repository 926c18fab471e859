// Turning a list of new-node trees into the graph operations that add them to one version's
// canvas, in three steps callers use separately or together: planning flattens the trees and lists
// every problem of the request (each line starting with the node's JSON path); resolving turns
// `related` entries into other new nodes (by key) or existing nodes (by handle); building asks the
// automatic placement for every position and makes one insertNode per node and one insertEdge per
// connection. The transaction operation chains the three for the application's placing of a
// suggested tree. Nothing here applies or commits anything.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Agent/Workspace/AgentEnvironment.hpp"
#include "Agent/Tools/NewNode.hpp"
#include "Model/Graph.hpp"
#include "Operations/GraphOperation.hpp"
#include "Operations/Transaction.hpp"
#include "Placement/Placement.hpp"
#include "Platform/Geometry.hpp"

namespace quillmere::SubtreeInsertion {

/// One node of a flattened request. The planned list is in depth-first pre-order, so a node's
/// `newParent` is always smaller than its own index.
struct Planned {
  /// The node's JSON path, such as nodes[0].children[1].
  std::string path;
  /// The requested node exactly as given, its children included.
  AgentTools::NewNode spec;
  NodeShape shape = NodeShape::roundedRect;
  /// The planned index of the node's parent within the request; absent at the top level.
  std::optional<std::size_t> newParent;

  friend bool operator==(const Planned&, const Planned&) = default;
};

struct Plan {
  std::vector<Planned> planned;
  /// Node by node in planned order (shape, icon, diamond, title, detail, text), then the key
  /// problems in planned order.
  std::vector<std::string> problems;
};

struct Resolution {
  /// Per planned node: the existing nodes it relates to, in entry order.
  std::vector<std::vector<Node>> existing;
  /// Per planned node: the planned indices of the new nodes it relates to, in entry order.
  std::vector<std::vector<std::size_t>> newNodes;
  std::vector<std::string> problems;
};

struct Built {
  /// Every insertNode in planned order, then every insertEdge.
  std::vector<GraphOperation> operations;
  /// The new nodes, in planned order.
  std::vector<NodeID> created;
  /// The existing nodes that gain a connection: related existing nodes and the parent.
  std::set<NodeID> touched;
};

/// "That's <count> nodes; add at most 200 per call. Nothing was added."
AgentError sizeRefusal(std::size_t count);
/// "children nest <levels> levels deep; the limit is 12. Nothing was added."
AgentError depthRefusal(std::size_t levels);

/// Flattens and checks the trees; `path` prefixes every node path ("nodes"). Throws sizeRefusal
/// above AgentTools::maxNewNodes nodes, else depthRefusal above AgentTools::maxDepth levels (both
/// measured without recursion, before anything is copied); the problems are then dropped.
Plan plan(const std::vector<AgentTools::NewNode>& nodes, std::string_view path);

/// Resolves each planned node's `related` entries: a key of the request first (a key shadows a
/// handle), else, when `graph` is given, a handle of an existing node. Self-references and
/// entries listed twice are always problems; `strict` decides whether an entry that resolves to
/// nothing is a problem or silently dropped. One list per planned node in both results. Handles are
/// looked up past `dropped` (AgentTools::node). Never fails.
Resolution resolveRelated(const std::vector<Planned>& planned, const SceneGraph* graph, bool strict,
                          const DroppedNodes* dropped = nullptr);

/// The operations that insert the planned nodes under `parent` (or at the top level) with their
/// child-of connections, relates-to connections to the `related` existing nodes and between new
/// nodes (one per pair, from the earlier), all credited to the agent. Positions come from
/// Placement::place; with `droppedAt` from Placement::placeDropped: the first node stands there,
/// the rest keeps its shape around it unless that would put a node on an existing one (and, with
/// `rootPlacedByUser`, only the first is marked as placed by the user). New nodes lie above every
/// existing one in planned order; handles are drawn in planned order. Preconditions: `planned` made
/// by plan, one entry of `related` (and of `relatedNew` when given) per planned node, indices within
/// the list, handles of 1 or more. `placement`, when given, is a placement index of `graph` kept by
/// the caller (the positions are the same either way). Never fails.
Built build(const std::vector<Planned>& planned, const std::optional<Node>& parent,
            const std::vector<std::vector<Node>>& related,
            const std::optional<std::vector<std::vector<std::size_t>>>& relatedNew,
            const std::optional<Point>& droppedAt, bool rootPlacedByUser, const SceneGraph& graph,
            const std::function<NodeHandle()>& allocateHandle, const std::optional<std::string>& agentName,
            const Placement::Index* placement = nullptr);

/// The application's placing of a suggested tree: plan (path "nodes"), then resolve leniently
/// against the graph, then build under the node `under` names (top level when the graph lacks it)
/// at the drop point. A user transaction whose nodes and connections are still the agent's,
/// with the created ids; absent when planning refuses, finds any problem or plans nothing.
std::optional<std::pair<Transaction, std::vector<NodeID>>> transaction(
    const std::vector<AgentTools::NewNode>& nodes, const std::optional<NodeID>& under,
    const std::optional<Point>& droppedAt, const SceneGraph& graph, const std::function<NodeHandle()>& allocateHandle,
    const std::optional<std::string>& agentName, std::string label);

}  // namespace quillmere::SubtreeInsertion
