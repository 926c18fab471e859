// Planning, resolving and building the insertion of new-node trees. Planning measures the request
// with its own stack before flattening it, so neither an oversized nor a deeply nested request is
// copied or walked recursively; flattening is an explicit pre-order walk.
#include "Agent/Tools/SubtreeInsertion.hpp"

#include <algorithm>
#include <map>

#include "Agent/Tools/AgentTools.hpp"
#include "Agent/Document/SceneDocument.hpp"
#include "Icons/IconCatalog.hpp"
#include "Icons/IconSearch.hpp"
#include "Placement/Placement.hpp"
#include "Placement/PlacementIndex.hpp"
#include "Platform/Time.hpp"
#include "Platform/Unicode.hpp"

namespace quillmere::SubtreeInsertion {

namespace {

using AgentTools::NewNode;

/// The number of nodes and the deepest level of the trees (1 for an empty list).
std::pair<std::size_t, std::size_t> measure(const std::vector<NewNode>& nodes) {
  // Holds pointers into the request, so nothing is copied, and sits on the heap, so deep nesting
  // can't exhaust the call stack. A root with a child and a grandchild measures as 3 nodes and 3
  // levels.
  std::vector<std::pair<const NewNode*, std::size_t>> stack;
  for (const NewNode& node : nodes) stack.emplace_back(&node, 1);
  std::size_t count = 0;
  std::size_t deepest = 1;
  while (!stack.empty()) {
    // `auto` copies the pair, which must happen before pop_back destroys the element.
    auto [node, level] = stack.back();
    stack.pop_back();
    ++count;
    deepest = std::max(deepest, level);
    if (node->children) {
      for (const NewNode& child : *node->children) stack.emplace_back(&child, level + 1);
    }
  }
  return {count, deepest};
}

std::string shapeNames() {
  std::string text;
  for (std::string_view name : SceneDocument::ShapeName::all) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

/// The problems of one node, in the order shape, icon, diamond, title, detail, text.
NodeShape checkNode(const NewNode& request, const std::string& path, std::vector<std::string>& problems) {
  // The default shape also stands in for an unknown one, so the remaining checks can go on and
  // report their problems in the same pass.
  NodeShape shape = NodeShape::roundedRect;
  if (request.shape) {
    if (auto named = SceneDocument::nodeShape(*request.shape)) {
      shape = *named;
    } else {
      problems.push_back(path + ": shape \"" + *request.shape + "\" isn't one of " + shapeNames() + ".");
    }
  }
  if (request.icon && !IconCatalog::exists(*request.icon)) {
    problems.push_back(path + ": " + IconSearch::unknownSlugMessage(*request.icon, false));
  }
  // An empty detail is accepted on a diamond, as it amounts to leaving the field out.
  if (shape == NodeShape::diamond && request.detail && !request.detail->empty()) {
    problems.push_back(path + ": a diamond has no detail; use a rectangle or circle, or leave detail out.");
  }
  // Pointers spare copying long texts, and a null one marks a field that wasn't given.
  const std::pair<const char*, const std::string*> lengths[] = {
      {"title", &request.title},
      {"detail", request.detail ? &*request.detail : nullptr},
      {"text", request.text ? &*request.text : nullptr},
  };
  for (const auto& [field, text] : lengths) {
    if (text == nullptr) continue;
    // Counting clusters is linear; a text within the limit in bytes cannot exceed it in clusters.
    if (text->size() <= AgentTools::maxTextLength) continue;
    std::size_t count = unicode::graphemeCount(*text);
    if (count > AgentTools::maxTextLength) {
      problems.push_back(path + ": " + field + " is " + std::to_string(count) + " characters; the limit is " +
                         std::to_string(AgentTools::maxTextLength) + ".");
    }
  }
  return shape;
}

// The flag lets the first node set the value. Starting from 0 alone would be wrong for negative
// heights: nodes at -5 and -3 must give -3. An empty graph gives 0.
double topZ(const SceneGraph& graph) {
  bool any = false;
  double top = 0;
  for (const auto& [id, node] : graph.nodes()) {
    top = any ? std::max(top, node.z) : node.z;
    any = true;
  }
  return top;
}

// Each call draws a fresh random id, so repeated links between the same nodes would be separate
// edges; keeping them from repeating is up to the callers.
Edge agentEdge(const NodeID& source, const NodeID& target, EdgeKind kind, std::string label,
               const std::optional<std::string>& agentName) {
  Edge edge;
  edge.id = EdgeID::random();
  edge.source = source;
  edge.target = target;
  edge.kind = kind;
  edge.label = std::move(label);
  edge.createdBy = ChangeOrigin::agent;
  edge.agentName = agentName;
  return edge;
}

}  // namespace

AgentError sizeRefusal(std::size_t count) {
  return AgentError("That's " + std::to_string(count) + " nodes; add at most " +
                    std::to_string(AgentTools::maxNewNodes) + " per call. Nothing was added.");
}

AgentError depthRefusal(std::size_t levels) {
  return AgentError("children nest " + std::to_string(levels) + " levels deep; the limit is " +
                    std::to_string(AgentTools::maxDepth) + ". Nothing was added.");
}

// Throws for size and depth, and returns the other problems in the result for the caller to act
// on. The planned list is in pre-order, so a parent's index is lower than its children's; build
// depends on that.
Plan plan(const std::vector<NewNode>& nodes, std::string_view path) {
  auto [count, deepest] = measure(nodes);
  // Size is tested before depth, so a request that breaks both limits gets the size refusal.
  if (count > AgentTools::maxNewNodes) throw sizeRefusal(count);
  if (deepest > AgentTools::maxDepth) throw depthRefusal(deepest);

  Plan result;
  result.planned.reserve(count);
  struct Pending {
    const NewNode* request;
    std::optional<std::size_t> parent;
    std::string path;
  };
  // Pre-order: siblings are pushed in reverse, so the first is taken next and its whole subtree
  // comes before its next sibling.
  std::vector<Pending> stack;
  auto pushList = [&](const std::vector<NewNode>& list, std::optional<std::size_t> parent, const std::string& prefix) {
    // Testing and then decrementing lets an unsigned index run down to 0 without wrapping, and an
    // empty list skips the loop.
    for (std::size_t i = list.size(); i-- > 0;) {
      stack.push_back({&list[i], parent, prefix + "[" + std::to_string(i) + "]"});
    }
  };
  pushList(nodes, std::nullopt, std::string(path));
  // For roots A (children B and C) and D, the stack holds D and A with A on top. A is taken as 0
  // and pushes C, then B; so B becomes 1, C 2 and D 3.
  while (!stack.empty()) {
    Pending next = std::move(stack.back());
    stack.pop_back();
    NodeShape shape = checkNode(*next.request, next.path, result.problems);
    // Read before the push, this is the position the node is about to take, and its children carry
    // it as their parent. A first child of the second root gets a path like
    // "nodes[1].children[0]".
    std::size_t index = result.planned.size();
    result.planned.push_back({next.path, *next.request, shape, next.parent});
    if (next.request->children && !next.request->children->empty()) {
      pushList(*next.request->children, index, next.path + ".children");
    }
  }

  // Keys are compared exactly as written, so "a" and "A" are two keys; trimming serves the
  // emptiness test alone. The first use in pre-order keeps the key, and later ones are reported
  // with the path of the first.
  std::map<std::string, std::string> firstUse;
  for (const Planned& node : result.planned) {
    if (!node.spec.key) continue;
    const std::string& key = *node.spec.key;
    if (unicode::trimmingNarrow(key).empty()) {
      result.problems.push_back(node.path + ": `key` is empty; give it a short name or leave it out.");
    } else if (auto used = firstUse.find(key); used != firstUse.end()) {
      result.problems.push_back(node.path + ": key \"" + key + "\" is already used by " + used->second + ".");
    } else {
      firstUse.emplace(key, node.path);
    }
  }
  return result;
}

// Sorts each `related` entry into a link to another new node or to a node of the graph. `strict`
// decides whether an entry that matches neither is a problem or is silently dropped; a
// self-reference or a repeat is recorded either way.
Resolution resolveRelated(const std::vector<Planned>& planned, const SceneGraph* graph, bool strict,
                          const DroppedNodes* dropped) {
  // emplace ignores a key that is already present, so a duplicate keeps pointing to its first
  // user, as in plan.
  std::map<std::string, std::size_t> keys;
  for (std::size_t i = 0; i < planned.size(); ++i) {
    if (planned[i].spec.key) keys.emplace(*planned[i].spec.key, i);
  }

  Resolution result;
  result.existing.reserve(planned.size());
  result.newNodes.reserve(planned.size());
  // Every planned node gets one entry in both result lists, even when it has no relations, because
  // build looks them up by the node's index.
  for (std::size_t i = 0; i < planned.size(); ++i) {
    std::vector<Node> existing;
    std::vector<std::size_t> newNodes;
    const auto& related = planned[i].spec.related;
    // The optional is tested in the loop condition, so a node without `related` goes round zero
    // times.
    for (std::size_t j = 0; related && j < related->size(); ++j) {
      const std::string& entry = (*related)[j];
      const std::string entryPath = planned[i].path + ".related[" + std::to_string(j) + "]";
      // Keys are tried before handles: if a new node has the key "n7", the entry "n7" means that
      // node and not the existing n7.
      if (auto key = keys.find(entry); key != keys.end()) {
        std::size_t k = key->second;
        if (k == i) {
          result.problems.push_back(entryPath + ": a node can't relate to itself.");
        } else if (std::find(newNodes.begin(), newNodes.end(), k) != newNodes.end()) {
          result.problems.push_back(entryPath + ": \"" + entry + "\" is listed twice.");
        } else {
          newNodes.push_back(k);
        }
      } else if (graph != nullptr) {
        // The lookup reports a miss by throwing. Catching it for each entry lets the remaining
        // ones still be checked.
        try {
          Node found = AgentTools::node(entry, *graph, dropped);
          // Compared by id and not by text, since "n7" and "7" are two spellings of one node.
          bool twice = std::any_of(existing.begin(), existing.end(), [&](const Node& n) { return n.id == found.id; });
          if (twice) {
            result.problems.push_back(entryPath + ": " + found.handle.description() + " is listed twice.");
          } else {
            existing.push_back(std::move(found));
          }
        } catch (const AgentError& error) {
          if (strict) result.problems.push_back(entryPath + ": " + error.description());
        }
      } else if (strict) {
        result.problems.push_back(entryPath + ": \"" + entry + "\" isn't the key of another node here; give that node `key: \"" +
                                  entry + "\"`.");
      }
    }
    result.existing.push_back(std::move(existing));
    result.newNodes.push_back(std::move(newNodes));
  }
  return result;
}

// Produces operations and leaves the graph untouched. `related`, and `relatedNew` when given, need
// one entry per planned node, and `planned` must keep plan's order. allocateHandle is called once
// per node in that order, so handles follow the pre-order walk.
Built build(const std::vector<Planned>& planned, const std::optional<Node>& parent,
            const std::vector<std::vector<Node>>& related,
            const std::optional<std::vector<std::vector<std::size_t>>>& relatedNew,
            const std::optional<Point>& droppedAt, bool rootPlacedByUser, const SceneGraph& graph,
            const std::function<NodeHandle()>& allocateHandle, const std::optional<std::string>& agentName,
            const Placement::Index* placement) {
  // Stands in for missing new-node links with one empty list per node, so that `newLinks[i]` is
  // valid below. With links given it stays empty and the caller's lists are used by reference.
  const std::vector<std::vector<std::size_t>> noNewNodes(relatedNew ? 0 : planned.size());
  const std::vector<std::vector<std::size_t>>& newLinks = relatedNew ? *relatedNew : noNewNodes;

  std::vector<PlacementRequest> requests;
  requests.reserve(planned.size());
  for (std::size_t i = 0; i < planned.size(); ++i) {
    PlacementRequest request;
    request.shape = planned[i].shape;
    // The parent's request is already in `requests`, since parents come first in the order. Scale
    // passes down the tree this way: under an existing parent at 0.5, the new root and its
    // descendants all get 0.5.
    if (planned[i].newParent) {
      request.scale = requests[*planned[i].newParent].scale;
      request.parents.push_back(PlacementAnchor::newNode(static_cast<std::int64_t>(*planned[i].newParent)));
    } else if (parent) {
      request.scale = parent->geometry.scale;
      request.parents.push_back(PlacementAnchor::node(parent->id));
    } else {
      request.scale = 1.0;
    }
    for (const Node& node : related[i]) request.related.push_back(PlacementAnchor::node(node.id));
    // A related new node may come later in the list than this one, so it is given by index; no
    // position exists for it yet.
    for (std::size_t k : newLinks[i]) request.related.push_back(PlacementAnchor::newNode(static_cast<std::int64_t>(k)));
    requests.push_back(std::move(request));
  }

  // A drop point takes precedence over the prepared index, and the index over placing from the
  // graph alone. The positions are read back by the same index as the requests.
  const std::vector<Point> positions =
      droppedAt ? Placement::placeDropped(requests, graph, *droppedAt)
      : placement ? Placement::place(requests, graph, *placement)
                  : Placement::place(requests, graph);

  // New nodes stack above what is there: with a top of 4, three nodes get 5, 6 and 7. A given
  // index supplies the top without a walk over the graph's nodes.
  const double base = placement ? placement->topZ() : topZ(graph);
  Built result;
  // Edges are gathered apart and appended after the node insertions, because a relation can point
  // to a new node that comes later in the list and must exist before its edge.
  std::vector<GraphOperation> edges;
  result.created.reserve(planned.size());
  for (std::size_t i = 0; i < planned.size(); ++i) {
    const NewNode& given = planned[i].spec;
    NodeHandle handle = allocateHandle();
    // The condition after the height holds for the first planned node alone, and just when a drop
    // point was given and the caller sets `rootPlacedByUser`; the other nodes get false.
    Node node = Node::make(NodeID::random(), handle, planned[i].shape, NodeGeometry{positions[i], requests[i].scale},
                           given.title, given.detail.value_or(""), given.icon, std::nullopt, std::nullopt, std::nullopt,
                           base + static_cast<double>(i) + 1, i == 0 && droppedAt && rootPlacedByUser, Date::now(),
                           ChangeOrigin::agent, agentName);
    // The id is copied out first, as the next line moves the node away.
    const NodeID id = node.id;
    result.operations.push_back(GraphOperation::insertNode(std::move(node)));
    result.created.push_back(id);

    std::optional<NodeID> parentEnd;
    // `created` already holds the parent's id, because the parent was handled in an earlier turn
    // of this loop.
    if (planned[i].newParent) parentEnd = result.created[*planned[i].newParent];
    else if (parent) parentEnd = parent->id;
    // The edge runs from the child to its parent and carries the request's `text` as label. A root
    // inserted without an existing parent gets no such edge.
    if (parentEnd) {
      edges.push_back(GraphOperation::insertEdge(
          agentEdge(id, *parentEnd, EdgeKind::childOf, given.text.value_or(""), agentName)));
    }
    for (const Node& other : related[i]) {
      edges.push_back(GraphOperation::insertEdge(agentEdge(id, other.id, EdgeKind::relatesTo, "", agentName)));
      // `touched` gathers existing nodes that gain a link; new nodes are reported in `created`
      // instead.
      result.touched.insert(other.id);
    }
  }

  // Two new nodes may each list the other. Ordering the pair by min and max makes 0 to 1 and 1 to
  // 0 the same entry, so one edge is made, in the direction met first.
  std::set<std::pair<std::size_t, std::size_t>> joined;
  for (std::size_t j = 0; j < planned.size(); ++j) {
    for (std::size_t k : newLinks[j]) {
      if (!joined.insert({std::min(j, k), std::max(j, k)}).second) continue;
      edges.push_back(GraphOperation::insertEdge(
          agentEdge(result.created[j], result.created[k], EdgeKind::relatesTo, "", agentName)));
    }
  }
  if (parent) result.touched.insert(parent->id);

  result.operations.insert(result.operations.end(), std::make_move_iterator(edges.begin()),
                           std::make_move_iterator(edges.end()));
  return result;
}

// Runs plan, resolveRelated and build in turn, and answers with nothing where the tools would send
// a refusal.
std::optional<std::pair<Transaction, std::vector<NodeID>>> transaction(
    const std::vector<NewNode>& nodes, const std::optional<NodeID>& under, const std::optional<Point>& droppedAt,
    const SceneGraph& graph, const std::function<NodeHandle()>& allocateHandle,
    const std::optional<std::string>& agentName, std::string label) {
  Plan planning;
  // plan throws for a request that is too large or too deep; here that becomes an absent result.
  try {
    planning = plan(nodes, "nodes");
  } catch (const AgentError&) {
    return std::nullopt;
  }
  // One problem in any node gives up the whole insertion, as does an empty request.
  if (!planning.problems.empty() || planning.planned.empty()) return std::nullopt;

  std::optional<Node> parent;
  if (under) {
    // If `under` names a node that isn't in the graph, the parent stays absent and the trees are
    // inserted as free roots.
    if (const Node* found = graph.nodes().get(*under)) parent = *found;
  }
  // Resolved leniently, and the resolution's problems aren't read: an entry that is unknown,
  // repeated or refers to its own node is left out while the rest go in.
  Resolution resolution = resolveRelated(planning.planned, &graph, false);
  Built built = build(planning.planned, parent, resolution.existing, resolution.newNodes, droppedAt, true, graph,
                      allocateHandle, agentName);
  // The transaction is recorded as the user's change, although the nodes and edges in it are
  // marked as created by the agent.
  return std::pair{Transaction{std::move(label), ChangeOrigin::user, std::move(built.operations)},
                   std::move(built.created)};
}

}  // namespace quillmere::SubtreeInsertion
