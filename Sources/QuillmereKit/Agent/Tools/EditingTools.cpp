// The tools with which an assistant changes a canvas: add_nodes (trees of new nodes with legend
// categories), update_nodes (texts, icon and styling of existing nodes) and delete (nodes and
// connections, refusing to orphan children unless asked). Every check runs inside the session's
// write transaction on the graph as it is on disk at that moment, so the transaction is built on
// exactly what it is applied to; any problem means one refusal naming them all and nothing written.
#include <algorithm>
#include <array>
#include <iterator>
#include <set>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "Agent/Tools/AgentTools.hpp"
#include "Agent/Tools/ConnectTool.hpp"
#include "Agent/Tools/RequestValidation.hpp"
#include "Agent/Tools/SubtreeInsertion.hpp"
#include "Icons/IconCatalog.hpp"
#include "Icons/IconSearch.hpp"
#include "Platform/Unicode.hpp"

namespace quillmere::AgentTools {

namespace {

// Serves both the check for unknown keys and the "Allowed keys" text of the refusal, in this
// order. A new field has to be added here as well as to NodeUpdate's toJSON, fromJSON and
// changesSomething, or requests that use it are refused.
constexpr std::array<std::string_view, 7> updateKeys = {"node",     "title",  "detail", "icon",
                                                        "category", "colour", "format"};

// Writes an empty string as "", since in an update that means "remove" and must not turn into an
// absent field, which means "leave alone".
void putOptional(Json& json, const char* key, const std::optional<std::string>& value) {
  if (value) json[key] = *value;
}

Json categoriesJSON(const std::vector<NodeCategory>& categories) {
  Json list = Json::array();
  for (const NodeCategory& category : categories) list.push_back(category.toJSON());
  return list;
}

template <class Entry>
Json entriesJSON(const std::vector<Entry>& entries) {
  Json list = Json::array();
  for (const Entry& entry : entries) list.push_back(entry.toJSON());
  return list;
}

// Both keys are left out when absent, so a result carries legend information only where
// reportedLegend or reportedNewCategories found something to tell.
void putLegend(Json& json, const std::optional<std::vector<NodeCategory>>& categories,
               const std::optional<std::vector<std::string>>& newCategories) {
  if (categories) json["categories"] = categoriesJSON(*categories);
  if (newCategories) json["newCategories"] = *newCategories;
}

/// The legend as results report it: absent when empty.
std::optional<std::vector<NodeCategory>> reportedLegend(const SceneGraph& graph) {
  if (graph.categories().empty()) return std::nullopt;
  return graph.categories();
}

std::optional<std::vector<std::string>> reportedNewCategories(const std::vector<std::string>& added) {
  if (added.empty()) return std::nullopt;
  return added;
}

/// The nodes with these ids that the graph holds, in the given order.
std::vector<Node> nodesIn(const std::vector<NodeID>& ids, const SceneGraph& graph) {
  // Ids that the graph doesn't hold are passed over, so the result can be shorter than the list of
  // ids.
  std::vector<Node> nodes;
  for (const NodeID& id : ids) {
    if (const Node* node = graph.nodes().get(id)) nodes.push_back(*node);
  }
  return nodes;
}

/// The editing tools' frame: a session on the named version, the builder run inside one write
/// transaction (an empty transaction writes nothing; a builder that takes the session first may use
/// what the session keeps of the graph), a passive checkpoint whose failure does not matter, then
/// the report from the graph after the commit and the draw order kept for it. The session closes
/// on every path.
template <class Build, class Report>
auto edit(const std::optional<std::string>& project, const std::optional<std::string>& ref,
          const AgentEnvironment& environment, Build&& builder, Report&& report) {
  return withSession(project, ref, environment, [&](ProjectSession& session) {
    // By the time perform returns, the builder has run and its transaction is committed. Builders
    // leave what the report needs in locals of the calling tool, which both lambdas capture by
    // reference, so those locals must outlive this call.
    Transaction transaction =
        session.perform([&](const SceneGraph& graph, const ProjectSession::HandleAllocator& allocateHandle) {
          // Chosen at compile time by the builder's parameters. The three tools below take the
          // session first, for its dropped handles and, in addNodes, for its placement index.
          if constexpr (std::is_invocable_v<Build&, ProjectSession&, const SceneGraph&,
                                            const ProjectSession::HandleAllocator&>) {
            return builder(session, graph, allocateHandle);
          } else {
            return builder(graph, allocateHandle);
          }
        });
    try {
      session.checkpoint();
    } catch (const CommitsDroppedError&) {
      // Met on the way, the drop of this session's commits is the call's answer.
      throw;
    } catch (const std::exception&) {
      // Only an early checkpoint; closing the session checkpoints again.
    }
    // Asked after the commit, as are the graph and draw order handed to the report, so that the
    // answer describes the version with the change in it.
    auto [name, version] = names(session);
    return report(session.graph(), session.drawOrder(), transaction, std::move(name), std::move(version));
  });
}

std::string handleText(const Node& node) { return node.handle.description(); }

// Counts graphemes, not bytes, so an accented letter counts as one however it is encoded. A text
// of exactly maxTextLength passes. `count` is set in either case, to 0 for an absent text, so the
// caller can quote it.
bool longerThanLimit(const std::optional<std::string>& text, std::size_t& count) {
  count = text ? unicode::graphemeCount(*text) : 0;
  return count > maxTextLength;
}

}  // namespace

// MARK: - Request records

Json CategoryRequest::toJSON() const {
  Json json = {{"name", name}};
  putOptional(json, "meaning", meaning);
  putOptional(json, "colour", colour);
  return json;
}

CategoryRequest CategoryRequest::fromJSON(const JSONReader& reader) {
  CategoryRequest request;
  request.name = reader["name"].string();
  request.meaning = reader.optionalString("meaning");
  request.colour = reader.optionalString("colour");
  return request;
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const std::vector<std::string>& NodeUpdate::allowedKeys() {
  static const std::vector<std::string> keys(updateKeys.begin(), updateKeys.end());
  return keys;
}

// Looks at whether a field is present, not at its content. A title of "" counts, and so does a
// value equal to the current one, which passes here and later simply yields no operation.
bool NodeUpdate::changesSomething() const { return title || detail || icon || category || colour || format; }

Json NodeUpdate::toJSON() const {
  Json json = {{"node", node}};
  putOptional(json, "title", title);
  putOptional(json, "detail", detail);
  putOptional(json, "icon", icon);
  putOptional(json, "category", category);
  putOptional(json, "colour", colour);
  putOptional(json, "format", format);
  return json;
}

NodeUpdate NodeUpdate::fromJSON(const JSONReader& reader) {
  try {
    // The error is caught only to add where in `updates` the element stands and which keys are
    // allowed; it is thrown on as the same type, so callers handle it as they would any invalid
    // document.
    rejectUnknownKeys(reader, updateKeys);
  } catch (const SceneDocument::Invalid& invalid) {
    std::string allowed;
    for (const std::string& key : allowedKeys()) allowed += (allowed.empty() ? "" : ", ") + key;
    throw SceneDocument::Invalid("updates" + codingPathText(reader.path()) + ": " + invalid.description() +
                                 ". Allowed keys: " + allowed + ".");
  }
  NodeUpdate update;
  update.node = reader["node"].string();
  update.title = reader.optionalString("title");
  update.detail = reader.optionalString("detail");
  update.icon = reader.optionalString("icon");
  update.category = reader.optionalString("category");
  update.colour = reader.optionalString("colour");
  update.format = reader.optionalString("format");
  return update;
}

// MARK: - Results

Json AddNodesResult::toJSON() const {
  Json json = {{"project", project},
               {"ref", ref},
               {"created", entriesJSON(created)},
               {"connections", entriesJSON(connections)},
               {"updated", entriesJSON(updated)}};
  putLegend(json, categories, newCategories);
  return json;
}

Json UpdateNodesResult::toJSON() const {
  Json json = {{"project", project}, {"ref", ref}, {"updated", entriesJSON(updated)}};
  putLegend(json, categories, newCategories);
  return json;
}

Json DeleteResult::toJSON() const {
  return {{"project", project},
          {"ref", ref},
          {"deletedNodes", deletedNodes},
          {"deletedConnections", entriesJSON(deletedConnections)},
          {"updated", entriesJSON(updated)}};
}

// MARK: - update_nodes

Resolved<UpdateNodesResult> updateNodes(const std::optional<std::string>& project,
                                        const std::optional<std::string>& ref,
                                        const std::vector<NodeUpdate>& updates, const AgentEnvironment& environment) {
  // Refused before a session is opened.
  if (updates.empty()) throw AgentError("`updates` is empty; nothing to change.");

  // Filled by the builder and read by the report after the commit: the ids in the order of the
  // request, and the names of categories that the styling added.
  std::vector<NodeID> updated;
  std::vector<std::string> added;
  auto builder = [&](ProjectSession& session, const SceneGraph& graph, const ProjectSession::HandleAllocator&) {
    // Starts afresh, so that a repeated run of the builder would not list the nodes twice.
    updated.clear();
    std::vector<std::string> problems;
    std::vector<GraphOperation> operations;
    std::set<NodeID> seen;
    // One styling serves all the updates, so a category that one of them introduces is known to
    // the next. Its problems and its legend change are collected once, after the loop.
    Styling styling(graph.categories());
    const bool single = updates.size() == 1;

    for (std::size_t i = 0; i < updates.size(); ++i) {
      const NodeUpdate& update = updates[i];
      const std::string index = "updates[" + std::to_string(i) + "]";
      const std::string prefix = single ? "" : index + ": ";
      // The styling puts the path into its own messages, so it gets the bare index without the
      // colon, and a plain word when there is only one update.
      const std::string stylePath = single ? "update" : index;

      if (!update.changesSomething()) {
        problems.push_back(prefix + "give `title`, `detail`, `icon`, `category`, `colour`, `format`, " +
                           "or any combination.");
        continue;
      }
      Node node;
      try {
        // Qualified because the local variable `node` hides the function of that name.
        node = AgentTools::node(update.node, graph, session.droppedHandles());
      } catch (const AgentError& error) {
        problems.push_back(prefix + error.description());
        continue;
      }
      // Operations carry the old value as read from the graph before any of them is applied. Two
      // updates of one node would both start from the same old value, so the second is refused.
      // Ids are compared, not the handle texts given.
      if (!seen.insert(node.id).second) {
        problems.push_back(prefix + handleText(node) + " is updated twice; combine them into one update.");
        continue;
      }
      // From here on a problem doesn't skip the rest of the update: an overlong title, an overlong
      // detail and an unknown icon in one update are all reported together.
      for (auto [field, text] : {std::pair{"title", &update.title}, std::pair{"detail", &update.detail}}) {
        std::size_t count = 0;
        if (longerThanLimit(*text, count)) {
          problems.push_back(prefix + field + " is " + std::to_string(count) + " characters; the limit is " +
                             std::to_string(maxTextLength) + ".");
        }
      }
      // An empty detail is let through for a diamond, since it asks only for the detail to be
      // cleared.
      if (update.detail && !update.detail->empty() && node.shape == NodeShape::diamond) {
        problems.push_back(prefix + handleText(node) + " is a diamond, which has no detail.");
      }
      // Recorded even if no operation follows, so a node whose values already match the request
      // still appears in the result.
      updated.push_back(node.id);

      // A value equal to the stored one makes no operation. Where one is made it holds both the
      // old and the new value.
      if (update.title && !textsEqual(update.title, node.label)) {
        operations.push_back(GraphOperation::setLabel(node.id, node.label, *update.title));
      }
      if (update.detail && !textsEqual(update.detail, node.detail)) {
        operations.push_back(GraphOperation::setDetail(node.id, node.detail, *update.detail));
      }
      // Three cases: "" removes the icon if there is one, a slug in the catalogue sets it unless
      // the node already has it, and anything else becomes a problem.
      if (update.icon) {
        if (update.icon->empty()) {
          if (node.icon) operations.push_back(GraphOperation::setIcon(node.id, node.icon, std::nullopt));
        } else if (IconCatalog::exists(*update.icon)) {
          if (node.icon != update.icon) operations.push_back(GraphOperation::setIcon(node.id, node.icon, update.icon));
        } else {
          problems.push_back(prefix + IconSearch::unknownSlugMessage(*update.icon, true));
        }
      }

      // "" removes: it reaches the styling as absent.
      auto given = [](const std::optional<std::string>& value) {
        return value && !value->empty() ? value : std::nullopt;
      };
      Styling::Styled styled =
          styling.style(given(update.category), given(update.colour), given(update.format), stylePath);
      // The styling can't tell "leave alone" from "remove", because both reach it as absent. So
      // each of these conditions asks the update itself: an absent field leaves the node as it is,
      // and one that was given, "" included, is compared with the stored value.
      if (update.category && !textsEqual(styled.category, node.category)) {
        operations.push_back(GraphOperation::setCategory(node.id, node.category, styled.category));
      }
      if (update.colour && styled.colour != node.colour) {
        operations.push_back(GraphOperation::setColour(node.id, node.colour, styled.colour));
      }
      if (update.format && styled.format != node.format) {
        operations.push_back(GraphOperation::setFormat(node.id, node.format, styled.format));
      }
    }

    // The styling's problems follow those found in the loop, so the refusal is not strictly in the
    // order of the updates.
    problems.insert(problems.end(), styling.problems().begin(), styling.problems().end());
    refuseIfAny(problems, "Nothing was changed.");
    // The legend change goes to the front, so that a new category is in the legend before an
    // operation assigns it to a node.
    if (auto change = styling.legendChange(graph.categories())) operations.insert(operations.begin(), *change);
    added = styling.addedNames();

    // With no problems left, every update has put one id into `updated`, so front() exists. One
    // update gives a label like "Edit n7", three give "Edit 3 Nodes".
    std::string label = updated.size() == 1 ? "Edit " + graph.nodes().at(updated.front()).handle.description()
                                            : "Edit " + std::to_string(updated.size()) + " Nodes";
    return Transaction{agentLabel(label, environment), ChangeOrigin::agent, std::move(operations)};
  };

  return edit(project, ref, environment, builder,
              [&](const SceneGraph& graph, const DrawOrder& order, const Transaction&, std::string name,
                  std::string version) {
                UpdateNodesResult result;
                result.project = std::move(name);
                result.ref = std::move(version);
                result.categories = reportedLegend(graph);
                result.newCategories = reportedNewCategories(added);
                // Reads the nodes again from the committed graph; the copies made in the builder
                // still hold the old values.
                result.updated = SceneDocument::entries(nodesIn(updated, graph), graph, order);
                return result;
              });
}

// MARK: - delete

namespace {

const char* const useEither = "use either `child`/`parent` or `from`/`to`, not both.";
const char* const childOfNeedsBoth = "a child-of connection needs both `child` and `parent`.";
const char* const relatesToNeedsBoth = "a relates-to connection needs both `from` and `to`.";

/// The existing connection a request names, decided by which of child, parent, from and to are
/// present; AgentError (its own or the node lookup's) when there is none.
Edge existingEdge(const ConnectRequest& request, const SceneGraph& graph, const DroppedNodes* dropped) {
  // `child` decides first, then `from`. Each branch refuses a field of the other form before it
  // asks for its own missing half, so the message fits what was actually given.
  if (request.child) {
    if (request.from || request.to) throw AgentError(useEither);
    if (!request.parent) throw AgentError(childOfNeedsBoth);
    const Node child = AgentTools::node(*request.child, graph, dropped);
    const Node parent = AgentTools::node(*request.parent, graph, dropped);
    for (const Edge& edge : graph.edgesTouching(child.id)) {
      // edgesTouching gives the connections in which the node is at either end, so the source has
      // to be checked too; otherwise a link from one of the node's own children would be
      // considered.
      if (edge.kind == EdgeKind::childOf && edge.source == child.id && edge.target == parent.id) return edge;
    }
    throw AgentError(handleText(child) + " isn't under " + handleText(parent) + ".");
  }
  if (request.from) {
    if (request.parent) throw AgentError(useEither);
    if (!request.to) throw AgentError(relatesToNeedsBoth);
    const Node from = AgentTools::node(*request.from, graph, dropped);
    const Node to = AgentTools::node(*request.to, graph, dropped);
    // Both directions may be stored; the one running as named comes first.
    std::optional<Edge> reversed;
    for (const Edge& edge : graph.edgesTouching(from.id)) {
      if (edge.kind != EdgeKind::relatesTo) continue;
      if (edge.source == from.id && edge.target == to.id) return edge;
      // Only remembered, as a connection in the direction named may still follow. For a request
      // from n3 to n5 with both directions stored, the one from n3 to n5 is returned, wherever it
      // stands in the list.
      if (edge.source == to.id && edge.target == from.id) reversed = edge;
    }
    if (reversed) return *reversed;
    throw AgentError(handleText(from) + " and " + handleText(to) + " aren't related.");
  }
  // Neither `child` nor `from` is present here. `to` alone lacks its `from`, `to` with `parent`
  // mixes the forms, `parent` alone lacks its `child`, and an empty request gets the general
  // message.
  if (request.to) throw AgentError(request.parent ? useEither : relatesToNeedsBoth);
  if (request.parent) throw AgentError(childOfNeedsBoth);
  throw AgentError("give `child` and `parent`, or `from` and `to`.");
}

// Puts a set, which runs in id order, into the order of the handle numbers, for messages and
// results. The pointers lead into `graph` and are valid only as long as it lives unchanged.
std::vector<const Node*> byHandle(const std::set<NodeID>& ids, const SceneGraph& graph) {
  std::vector<const Node*> nodes;
  for (const NodeID& id : ids) {
    if (const Node* node = graph.nodes().get(id)) nodes.push_back(node);
  }
  std::sort(nodes.begin(), nodes.end(),
            [](const Node* a, const Node* b) { return a->handle.number < b->handle.number; });
  return nodes;
}

/// "deleting n2 also deletes n4 "Child", which has no other parent. Pass cascade: …"
std::string orphanProblem(const std::set<NodeID>& requested, const std::set<NodeID>& orphans, const SceneGraph& graph) {
  std::string text = "deleting ";
  bool first = true;
  for (const Node* node : byHandle(requested, graph)) {
    text += (first ? "" : ", ") + handleText(*node);
    first = false;
  }
  text += " also deletes ";
  // Reset for the second list; otherwise its first entry would begin with a comma.
  first = true;
  for (const Node* node : byHandle(orphans, graph)) {
    text += (first ? "" : ", ") + handleText(*node) + " \"" + (node->label.empty() ? "(untitled)" : node->label) + "\"";
    first = false;
  }
  text += std::string(", which ") + (orphans.size() == 1 ? "has" : "have") + " no other parent. ";
  text += "Pass cascade: true to delete them too, or move them first with connect.";
  return text;
}

}  // namespace

Resolved<DeleteResult> deleteItems(const std::optional<std::string>& project, const std::optional<std::string>& ref,
                                   const std::vector<std::string>& nodes,
                                   const std::vector<ConnectRequest>& connections, bool cascade,
                                   const AgentEnvironment& environment) {
  if (nodes.empty() && connections.empty()) throw AgentError("give `nodes` (handles) and/or `connections` to delete.");

  // What the report needs of the graph the transaction was built on: the session may have
  // reloaded another process's commit since it opened, so the graph as opened could lack nodes
  // and connections that were deleted, or name ones that no longer exist.
  SceneGraph before;
  std::set<NodeID> deleted;
  std::vector<Edge> removed;
  // Everything named is looked up first and the problems are gathered; the transaction is built
  // only once none is left. What the report needs is then copied out, before the commit takes the
  // nodes away.
  auto builder = [&](ProjectSession& session, const SceneGraph& graph, const ProjectSession::HandleAllocator&) {
    std::vector<std::string> problems;
    std::set<NodeID> requested;
    std::set<EdgeID> requestedEdges;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      // The position is left out only when the call names a single item in all. One node together
      // with one connection gets "nodes[0]: " and "connections[0]: ", so that the two can be told
      // apart.
      const std::string prefix =
          nodes.size() == 1 && connections.empty() ? "" : "nodes[" + std::to_string(i) + "]: ";
      try {
        // A set, so naming the same node twice is no problem and deletes it once, unlike in
        // updateNodes, where a repeated node is refused.
        requested.insert(AgentTools::node(nodes[i], graph, session.droppedHandles()).id);
      } catch (const AgentError& error) {
        problems.push_back(prefix + error.description());
      }
    }
    for (std::size_t j = 0; j < connections.size(); ++j) {
      const std::string prefix =
          connections.size() == 1 && nodes.empty() ? "" : "connections[" + std::to_string(j) + "]: ";
      try {
        requestedEdges.insert(existingEdge(connections[j], graph, session.droppedHandles()).id);
      } catch (const AgentError& error) {
        problems.push_back(prefix + error.description());
      }
    }
    // Worked out from the nodes that could be found, even if others could not, so the refusal can
    // mention the orphans along with the unknown handles.
    std::set<NodeID> deletion = graph.cascadeDeletion(requested);
    std::set<NodeID> orphans;
    // What the cascade adds to the request: if n2 is requested and n4 has no other parent, the
    // deletion holds both and the difference is n4. set_difference needs both ranges sorted alike,
    // which two sets of the same type are.
    std::set_difference(deletion.begin(), deletion.end(), requested.begin(), requested.end(),
                        std::inserter(orphans, orphans.end()));
    // With `cascade` the orphans go without a word here; they are still listed among the deleted
    // nodes of the result.
    if (!orphans.empty() && !cascade) problems.push_back(orphanProblem(requested, orphans, graph));
    refuseIfAny(problems, "Nothing was deleted.");

    // Built from the whole deletion, not just the requested nodes, so that the orphans go in the
    // same transaction.
    std::optional<Transaction> transaction =
        Transaction::deletion(deletion, requestedEdges, graph, ChangeOrigin::agent);
    // Everything named exists, so something is deleted; an empty transaction would write nothing.
    if (!transaction) transaction = Transaction{"Delete", ChangeOrigin::agent, {}};
    transaction->label = agentLabel(transaction->label, environment);

    before = graph;
    // Moved only now, after the transaction has been built from it.
    deleted = std::move(deletion);
    removed.clear();
    // Taken from the operations rather than from the requested connections, so that any the
    // transaction removes beyond those named are reported too.
    for (const GraphOperation& operation : transaction->operations) {
      if (const auto* deleteEdge = operation.as<GraphOperation::DeleteEdge>()) removed.push_back(deleteEdge->edge);
    }
    return *transaction;
  };

  return edit(project, ref, environment, builder,
              [&](const SceneGraph& graph, const DrawOrder& order, const Transaction&, std::string name,
                  std::string version) {
                DeleteResult result;
                result.project = std::move(name);
                result.ref = std::move(version);
                // The deleted nodes are no longer in the graph after the commit, so their handles
                // and the connections' entries come from the copy made before it.
                for (const Node* node : byHandle(deleted, before)) result.deletedNodes.push_back(handleText(*node));
                result.deletedConnections = SceneDocument::entries(removed, before);
                std::set<NodeID> ends;
                // Collects the surviving ends of the removed connections. If n4 is deleted and was
                // under n2, n2 is reported as updated and n4 is not. The set lists a node once,
                // however many connections it lost.
                for (const Edge& edge : removed) {
                  for (const NodeID& end : {edge.source, edge.target}) {
                    if (!deleted.contains(end)) ends.insert(end);
                  }
                }
                // These nodes still exist, so they are shown as they are after the commit, unlike
                // the deleted ones above.
                result.updated = entries(ends, graph, order);
                return result;
              });
}

// MARK: - add_nodes

Resolved<AddNodesResult> addNodes(const std::optional<std::string>& project, const std::optional<std::string>& ref,
                                  const std::optional<std::string>& parent, const std::vector<NewNode>& nodes,
                                  const std::vector<CategoryRequest>& categories, const AgentEnvironment& environment) {
  if (nodes.empty()) throw AgentError("`nodes` is empty; nothing to add.");
  // Size and depth are refused here, before any file is opened.
  const SubtreeInsertion::Plan plan = SubtreeInsertion::plan(nodes, "nodes");
  // Refers into `plan`, which lives until the end of the function and so outlasts the builder that
  // uses both.
  const std::vector<SubtreeInsertion::Planned>& planned = plan.planned;

  // Set by the builder and read by the report, once the commit is through.
  std::vector<NodeID> created;
  std::vector<Edge> inserted;
  std::set<NodeID> touched;
  std::vector<std::string> added;
  auto builder = [&](ProjectSession& session, const SceneGraph& graph,
                     const ProjectSession::HandleAllocator& allocateHandle) {
    Styling styling(graph.categories());
    // Requested categories first, so that nodes may name them in any case or in the plural.
    for (std::size_t i = 0; i < categories.size(); ++i) {
      const CategoryRequest& request = categories[i];
      const std::string path = categories.size() == 1 ? "categories" : "categories[" + std::to_string(i) + "]";
      std::optional<PaletteColour> colour;
      // Read before the name is checked, so that a bad colour and a bad name in the same request
      // are both reported.
      if (request.colour) colour = styling.colour(*request.colour, path);
      if (styling.admitsName(request.name, "name", path))
        styling.resolve(request.name, colour, request.meaning.value_or(""), path);
    }
    // Runs parallel to `planned`: entry k is the style of planned node k. The nodes get their
    // styles by this index further down, so no entry may be skipped.
    std::vector<Styling::Styled> styles;
    styles.reserve(planned.size());
    for (const SubtreeInsertion::Planned& node : planned) {
      styles.push_back(styling.style(node.spec.category, node.spec.colour, node.spec.format, node.path));
    }

    // A copy, because the plan is const. The problems found while planning were held back until
    // now so that they are refused together with those of styling, parent and related nodes.
    std::vector<std::string> problems = plan.problems;
    problems.insert(problems.end(), styling.problems().begin(), styling.problems().end());
    std::optional<Node> parentNode;
    if (parent) {
      try {
        parentNode = AgentTools::node(*parent, graph, session.droppedHandles());
      } catch (const AgentError& error) {
        // Put at the front, so that the problem with the shared parent is read before those of
        // single nodes.
        problems.insert(problems.begin(), "parent: " + error.description());
      }
    } else {
      // Only top nodes are concerned: a nested one has `newParent`, and its text labels the
      // connection to that. An empty text is let through, as it labels nothing.
      for (const SubtreeInsertion::Planned& node : planned) {
        if (!node.newParent && node.spec.text && !node.spec.text->empty()) {
          problems.push_back(node.path + ": `text` labels the connection to a parent, but there is no " +
                             "`parent`; leave text out or give a parent.");
        }
      }
    }
    SubtreeInsertion::Resolution related =
        SubtreeInsertion::resolveRelated(planned, &graph, true, session.droppedHandles());
    problems.insert(problems.end(), related.problems.begin(), related.problems.end());
    // The last check before the build, so a refused request never reaches the handle allocator or
    // the placement index.
    refuseIfAny(problems, "Nothing was added.");

    // The session's placement index follows the canvas from call to call: placing a few nodes
    // looks only at what changed since the last call.
    SubtreeInsertion::Built built = SubtreeInsertion::build(planned, parentNode, related.existing, related.newNodes,
                                                            std::nullopt, true, graph, allocateHandle,
                                                            environment.agentName, &session.placementIndex());
    // The request's styling wins over whatever the build gave the new nodes.
    std::unordered_map<NodeID, std::size_t, TableHash, TableEqual> position;
    // From a new node's id to its place in `created`. Using that place as an index into `styles`
    // relies on build() creating the nodes in the order in which they were planned.
    for (std::size_t k = 0; k < built.created.size(); ++k) position.emplace(built.created[k], k);
    inserted.clear();
    for (GraphOperation& operation : built.operations) {
      // The payload is changed in place, so the nodes are already styled when they are inserted
      // and no separate styling operations are needed. A node that is not among `created` is left
      // as built.
      if (auto* insert = std::get_if<GraphOperation::InsertNode>(&operation.payload)) {
        auto found = position.find(insert->node.id);
        if (found == position.end()) continue;
        const Styling::Styled& style = styles[found->second];
        insert->node.category = style.category;
        insert->node.colour = style.colour;
        insert->node.format = style.format;
      } else if (const auto* edge = operation.as<GraphOperation::InsertEdge>()) {
        // Keeps the connections in the order of their operations, which the report preserves.
        inserted.push_back(edge->edge);
      }
    }
    if (auto change = styling.legendChange(graph.categories())) {
      // Goes before the insertions, so that the legend has the new categories by the time nodes
      // using them arrive.
      built.operations.insert(built.operations.begin(), *change);
    }
    created = built.created;
    touched = built.touched;
    added = styling.addedNames();

    // Nested nodes count as well: one node with two children gives "Add 3 Nodes".
    std::string label = planned.size() == 1 ? "Add Node" : "Add " + std::to_string(planned.size()) + " Nodes";
    return Transaction{agentLabel(label, environment), ChangeOrigin::agent, std::move(built.operations)};
  };

  return edit(project, ref, environment, builder,
              [&](const SceneGraph& graph, const DrawOrder& order, const Transaction&, std::string name,
                  std::string version) {
                AddNodesResult result;
                result.project = std::move(name);
                result.ref = std::move(version);
                result.categories = reportedLegend(graph);
                result.newCategories = reportedNewCategories(added);
                // Read from the committed graph, so the entries show the nodes as stored, with the
                // handles and styling they were given.
                result.created = SceneDocument::entries(nodesIn(created, graph), graph, order);
                // One at a time: the entries keep the order in which the connections were inserted.
                for (const Edge& edge : inserted) {
                  for (auto& entry : SceneDocument::entries(std::vector<Edge>{edge}, graph))
                    result.connections.push_back(std::move(entry));
                }
                result.updated = entries(touched, graph, order);
                return result;
              });
}

}  // namespace quillmere::AgentTools
