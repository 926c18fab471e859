// The connect tool's request type, the check of one request against a scratch graph (with the
// loop explanation found by a breadth-first climb through parent links), and the all-or-nothing
// tool body.
#include "Agent/Tools/ConnectTool.hpp"

#include <algorithm>
#include <deque>
#include <map>

#include "Agent/Tools/RequestValidation.hpp"

namespace quillmere::AgentTools {

namespace {

constexpr std::string_view mixedFields = "use either `child`/`parent` (child-of) or `from`/`to` (relates-to), not both.";

// The separator depends on the result being non-empty, so leading empty texts add none. It joins
// handles with " → " in the loop message and problems with line breaks in the refusal.
std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string result;
  for (const std::string& text : texts) {
    if (!result.empty()) result += separator;
    result += text;
  }
  return result;
}

}  // namespace

// MARK: - Requests and results

ConnectRequest ConnectRequest::childOf(std::string child, std::string parent, std::optional<std::string> text) {
  ConnectRequest request;
  request.child = std::move(child);
  request.parent = std::move(parent);
  request.text = std::move(text);
  return request;
}

ConnectRequest ConnectRequest::relatesTo(std::string from, std::string to, std::optional<std::string> text) {
  ConnectRequest request;
  // Naming the type is redundant but harmless: edge() checks it against the kind that `from` and
  // `to` imply.
  request.type = std::string(SceneDocument::EdgeType::relatesTo);
  request.from = std::move(from);
  request.to = std::move(to);
  request.text = std::move(text);
  return request;
}

Json ConnectRequest::toJSON() const {
  Json object = Json::object();
  auto put = [&](const char* key, const std::optional<std::string>& value) {
    if (value) object[key] = *value;
  };
  put("type", type);
  put("child", child);
  put("parent", parent);
  put("from", from);
  put("to", to);
  put("text", text);
  return object;
}

ConnectRequest ConnectRequest::fromJSON(const JSONReader& reader) {
  // Checked before any field is read, so that a misspelt key is refused instead of passing as an
  // absent field.
  rejectUnknownKeys(reader, {"type", "child", "parent", "from", "to", "text"});
  ConnectRequest request;
  request.type = reader.optionalString("type");
  request.child = reader.optionalString("child");
  request.parent = reader.optionalString("parent");
  request.from = reader.optionalString("from");
  request.to = reader.optionalString("to");
  request.text = reader.optionalString("text");
  return request;
}

Json ConnectResult::toJSON() const {
  Json connectedList = Json::array();
  for (const auto& entry : connected) connectedList.push_back(entry.toJSON());
  Json nodeList = Json::array();
  for (const auto& entry : nodes) nodeList.push_back(entry.toJSON());
  return {{"project", project}, {"ref", ref}, {"connected", std::move(connectedList)}, {"nodes", std::move(nodeList)}};
}

// MARK: - Checking one request

std::optional<std::vector<std::string>> path(const NodeID& start, const NodeID& goal, const SceneGraph& graph) {
  std::deque<NodeID> queue{start};
  std::set<NodeID> seen{start};
  // Maps each node reached to the node it was reached from. The start never gets an entry, because
  // it is in `seen` from the beginning, and that is what ends the walk back.
  std::map<NodeID, NodeID> cameFrom;
  while (!queue.empty()) {
    NodeID current = queue.front();
    queue.pop_front();
    if (current == goal) {
      std::vector<NodeID> chain{goal};
      // Walks back from the goal to the start, then reverses. With n5 under n4 and n4 under n2, a
      // climb from n5 to n2 records n4 from n5 and n2 from n4; the chain n2, n4, n5 is turned into
      // n5, n4, n2. If start and goal are the same node, the chain is that one handle.
      for (auto step = cameFrom.find(chain.back()); step != cameFrom.end(); step = cameFrom.find(chain.back())) {
        chain.push_back(step->second);
      }
      std::reverse(chain.begin(), chain.end());
      std::vector<std::string> handles;
      for (const NodeID& id : chain) {
        if (const Node* node = graph.nodes().get(id)) handles.push_back(node->handle.description());
      }
      return handles;
    }
    std::vector<const Node*> parents;
    for (const NodeID& id : graph.parents(current)) {
      if (const Node* node = graph.nodes().get(id)) parents.push_back(node);
    }
    // The order of the parents decides which of several equally short routes is found first, so
    // sorting by handle number makes the loop message the same on every run.
    std::sort(parents.begin(), parents.end(),
              [](const Node* a, const Node* b) { return a->handle.number < b->handle.number; });
    for (const Node* parent : parents) {
      // The first visit wins, which in a breadth-first climb is a shortest one. It also keeps a
      // node with several routes to it from being queued twice, and ends the climb even if the
      // links form a loop.
      if (!seen.insert(parent->id).second) continue;
      cameFrom.emplace(parent->id, current);
      queue.push_back(parent->id);
    }
  }
  return std::nullopt;
}

// Checks run from the form of the request, through the lookup of the nodes, to their existing
// connections. The first failure throws, so a request yields one problem. The graph is only read;
// connect() applies the result.
Edge edge(const ConnectRequest& request, const SceneGraph& graph, const std::optional<std::string>& agentName,
          const DroppedNodes* dropped) {
  const bool hasChild = request.child.has_value();
  const bool hasParent = request.parent.has_value();
  const bool hasEnds = request.from.has_value() || request.to.has_value();
  // `child` with either end, or `parent` with either end, mixes the two forms. Half a form, such
  // as `from` alone, passes here and is refused further down with the message for its kind.
  if (hasChild && hasEnds) throw AgentError(std::string(mixedFields));
  if (!hasChild && hasEnds && hasParent) throw AgentError(std::string(mixedFields));
  if (!hasChild && !hasParent && !hasEnds) {
    throw AgentError("give `child` and `parent` for child-of, or `from` and `to` for relates-to.");
  }
  // The mixed and empty requests are gone by now, so the presence of an end alone decides the
  // kind.
  const bool childOf = !hasEnds;
  const std::string_view expected = childOf ? SceneDocument::EdgeType::childOf : SceneDocument::EdgeType::relatesTo;
  if (request.type && *request.type != expected) {
    throw AgentError("type \"" + *request.type +
                     "\" doesn't match the fields given; child-of uses `child`/`parent`, relates-to uses `from`/`to`.");
  }

  Edge result;
  result.id = EdgeID::random();
  result.label = request.text.value_or("");
  result.createdBy = ChangeOrigin::agent;
  result.agentName = agentName;
  if (childOf) {
    if (!hasChild || !hasParent) throw AgentError("a child-of connection needs both `child` and `parent`.");
    Node child = node(*request.child, graph, dropped);
    Node parent = node(*request.parent, graph, dropped);
    const std::string c = child.handle.description();
    const std::string p = parent.handle.description();
    // Tested before the loop check, since path() from a node to itself returns a chain of one and
    // would produce a confusing loop message.
    if (child.id == parent.id) throw AgentError(c + " can't be its own parent.");
    if (graph.parents(child.id).contains(parent.id)) throw AgentError(c + " is already under " + p + ".");
    // The new link would lead from child to parent, so it closes a loop exactly when the child can
    // already be reached by climbing from the parent. With n5 under n2, a request for n2 under n5
    // climbs from n5, finds n2, and is refused with the chain "n5 → n2".
    if (auto chain = path(parent.id, child.id, graph)) {
      throw AgentError(c + " can't go under " + p + ": " + p + " is already under " + c + " (" + joined(*chain, " → ") +
                       "), so that would make a loop.");
    }
    result.source = child.id;
    result.target = parent.id;
    result.kind = EdgeKind::childOf;
  } else {
    if (!request.from || !request.to) throw AgentError("a relates-to connection needs both `from` and `to`.");
    Node from = node(*request.from, graph, dropped);
    Node to = node(*request.to, graph, dropped);
    const std::string f = from.handle.description();
    const std::string t = to.handle.description();
    if (from.id == to.id) throw AgentError(f + " can't relate to itself.");
    // Relating has no direction as far as duplicates go: a stored connection from n5 to n3 also
    // refuses a request from n3 to n5. A new one is still stored in the direction named.
    for (const Edge& existing : graph.edgesTouching(from.id)) {
      if (existing.kind != EdgeKind::relatesTo) continue;
      if ((existing.source == from.id && existing.target == to.id) ||
          (existing.source == to.id && existing.target == from.id)) {
        throw AgentError(f + " and " + t + " are already related.");
      }
    }
    result.source = from.id;
    result.target = to.id;
    result.kind = EdgeKind::relatesTo;
  }
  return result;
}

// MARK: - The tool

Resolved<ConnectResult> connect(const std::optional<std::string>& project, const std::optional<std::string>& ref,
                                const std::vector<ConnectRequest>& connections, const AgentEnvironment& environment) {
  if (connections.empty()) throw AgentError("`connections` is empty; nothing to connect.");
  return withSession(project, ref, environment, [&](ProjectSession& session) {
    // Each accepted connection is applied to this copy, so later requests are checked against
    // earlier ones. Of "n3 under n5" and "n5 under n3" in one call, the second is refused as a
    // loop, though the stored graph has neither.
    SceneGraph scratch = session.graph();
    std::vector<std::string> problems;
    std::vector<GraphOperation> operations;
    std::vector<Edge> inserted;
    std::vector<std::string> shortLabels;
    std::set<NodeID> touched;
    for (std::size_t i = 0; i < connections.size(); ++i) {
      const std::string prefix = connections.size() == 1 ? "" : "connections[" + std::to_string(i) + "]: ";
      try {
        Edge made = edge(connections[i], scratch, environment.agentName, session.droppedHandles());
        GraphOperation operation = GraphOperation::insertEdge(made);
        scratch.apply(operation);
        operations.push_back(std::move(operation));
        touched.insert(made.source);
        touched.insert(made.target);
        // edge() has just found both ends in this same graph, which the unchecked dereferences
        // below rely on.
        const Node* source = scratch.nodes().get(made.source);
        const Node* target = scratch.nodes().get(made.target);
        shortLabels.push_back(source->handle.description() + (made.kind == EdgeKind::childOf ? " → " : " ↔ ") +
                              target->handle.description());
        inserted.push_back(std::move(made));
      } catch (const AgentError& error) {
        // A refused request is noted and the loop goes on, so that one answer names every problem.
        // Errors of other types leave the call at once.
        problems.push_back(prefix + error.description());
      } catch (const GraphError& error) {
        problems.push_back(prefix + describe(error, scratch));
      }
    }
    // Thrown before the session is asked to perform anything, which is what makes the call all or
    // nothing.
    if (!problems.empty()) throw AgentError(joined(problems, "\n") + "\nNothing was connected.");

    // With no problems, there is one short label for each request, and the list is known not to be
    // empty, so front() exists.
    const std::string what = connections.size() == 1 ? shortLabels.front() : std::to_string(connections.size());
    Transaction transaction{agentLabel("Connect " + what, environment), ChangeOrigin::agent, std::move(operations)};
    session.perform(transaction);
    try {
      session.checkpoint();
    } catch (...) {
      // A checkpoint that cannot run now is made by the closing one.
    }
    auto [name, version] = names(session);
    ConnectResult result;
    result.project = std::move(name);
    result.ref = std::move(version);
    // Read from the session's graph after the commit, not from the scratch copy. `touched` is a
    // set, so a node shared by two new connections is reported once.
    result.connected = SceneDocument::entries(inserted, session.graph());
    result.nodes = entries(touched, session.graph(), session.drawOrder());
    return result;
  });
}

}  // namespace quillmere::AgentTools
