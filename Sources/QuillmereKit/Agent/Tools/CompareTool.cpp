// compare_versions: what differs between two versions of a project, seen the way the user's
// side-by-side comparison sees it. VersionDiff pairs the nodes (same handle and creation time, else
// same title) and the connections between pairs, with the base on the left; this file words that
// pairing for an assistant: one-sided nodes and connections by handle, the changed pairs with their
// texts before and after, and one summary sentence. It only reads.
#include <algorithm>
#include <string>
#include <tuple>

#include "Agent/Tools/AgentTools.hpp"
#include "Model/VersionDiff.hpp"
#include "Platform/Unicode.hpp"

namespace quillmere::AgentTools {

namespace {

// An absent value leaves its key out altogether, while an empty string is present and is written
// as "". ChangedNode::fromJSON reads a left-out key back as absent, so the two stay distinct
// through a round trip.
void putOptional(Json& json, const char* key, const std::optional<std::string>& value) {
  if (value) json[key] = *value;
}

// The list starts as an array, so an empty vector comes out as [] and listFrom reads it back as an
// empty vector.
template <class Record>
Json listJSON(const std::vector<Record>& records) {
  Json list = Json::array();
  for (const Record& record : records) list.push_back(record.toJSON());
  return list;
}

// The inverse of listJSON. An element that Record::fromJSON rejects ends the whole read, because
// nothing here catches the error; no partial list is returned.
template <class Record>
std::vector<Record> listFrom(const JSONReader& reader) {
  std::vector<Record> records;
  for (const JSONReader& element : reader.elements()) records.push_back(Record::fromJSON(element));
  return records;
}

std::vector<std::string> textsFrom(const JSONReader& reader) {
  std::vector<std::string> texts;
  for (const JSONReader& element : reader.elements()) texts.push_back(element.string());
  return texts;
}

/// The nodes of `graph` among `ids`, by handle number.
std::vector<ComparedNode> comparedNodes(const std::set<NodeID>& ids, const SceneGraph& graph) {
  // The set runs in NodeID order, which says nothing about handles, so the nodes are gathered as
  // pointers and sorted below. An id the graph doesn't hold is skipped.
  std::vector<const Node*> nodes;
  for (const NodeID& id : ids) {
    if (const Node* node = graph.nodes().get(id)) nodes.push_back(node);
  }
  std::sort(nodes.begin(), nodes.end(), [](const Node* a, const Node* b) { return a->handle < b->handle; });
  std::vector<ComparedNode> list;
  for (const Node* node : nodes) list.push_back({node->handle.description(), node->label});
  return list;
}

/// The connections of `graph` among `ids` as lines, by the source's handle number (then the
/// target's and the kind, so that the order never depends on identifiers).
std::vector<std::string> connectionLines(const std::set<EdgeID>& ids, const SceneGraph& graph) {
  // Lines are sorted as handles and kinds and turned into text only afterwards. Sorted as text,
  // "n10" would come before "n2".
  struct Line {
    NodeHandle source;
    NodeHandle target;
    EdgeKind kind;
  };
  std::vector<Line> lines;
  for (const EdgeID& id : ids) {
    const Edge* edge = graph.edges().get(id);
    if (edge == nullptr) continue;
    const Node* source = graph.nodes().get(edge->source);
    const Node* target = graph.nodes().get(edge->target);
    // A connection is worded by the handles of both its ends, so one with an end not in this graph
    // is left out. The summary counts the finished lines and therefore agrees with the lists.
    if (source == nullptr || target == nullptr) continue;
    lines.push_back({source->handle, target->handle, edge->kind});
  }
  std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    // The kind is the last key because the same two nodes may be joined both as child and as
    // related; without it those two lines could come out in either order.
    return std::tuple(a.source, a.target, static_cast<int>(a.kind)) <
           std::tuple(b.source, b.target, static_cast<int>(b.kind));
  });
  std::vector<std::string> texts;
  for (const Line& line : lines) {
    // The source is the child: a childOf edge from n4 to n2 reads "n4 child of n2". Every other
    // kind is worded as "relates to".
    texts.push_back(line.source.description() + (line.kind == EdgeKind::childOf ? " child of " : " relates to ") +
                    line.target.description());
  }
  return texts;
}

// Reads the finished lists and both version names, so it has to run after they are filled. With
// two nodes only in B, one only in A, none changed, and one plus two one-sided connections, it
// gives "B against A: 2 only in B, 1 only in A, 0 changed, 3 connections differ."
std::string summarySentence(const VersionComparison& comparison) {
  const std::size_t connections = comparison.connectionsOnlyInBase.size() + comparison.connectionsOnlyInOther.size();
  if (comparison.onlyInBase.empty() && comparison.onlyInOther.empty() && comparison.changed.empty() && connections == 0)
    return comparison.other + " holds the same ideas as " + comparison.base + ".";
  return comparison.other + " against " + comparison.base + ": " + std::to_string(comparison.onlyInOther.size()) +
         " only in " + comparison.other + ", " + std::to_string(comparison.onlyInBase.size()) + " only in " +
         comparison.base + ", " + std::to_string(comparison.changed.size()) + " changed, " +
         std::to_string(connections) + " connections differ.";
}

}  // namespace

// MARK: - Records

Json ComparedNode::toJSON() const { return {{"node", node}, {"title", title}}; }

ComparedNode ComparedNode::fromJSON(const JSONReader& reader) {
  return {reader["node"].string(), reader["title"].string()};
}

Json ChangedNode::toJSON() const {
  Json json = {{"base", base}, {"other", other}, {"titleBefore", titleBefore}, {"titleAfter", titleAfter}};
  putOptional(json, "detailBefore", detailBefore);
  putOptional(json, "detailAfter", detailAfter);
  return json;
}

// The two detail keys are optional: absent means that the comparison found the details equal, not
// that they are empty.
ChangedNode ChangedNode::fromJSON(const JSONReader& reader) {
  ChangedNode node;
  node.base = reader["base"].string();
  node.other = reader["other"].string();
  node.titleBefore = reader["titleBefore"].string();
  node.titleAfter = reader["titleAfter"].string();
  node.detailBefore = reader.optionalString("detailBefore");
  node.detailAfter = reader.optionalString("detailAfter");
  return node;
}

Json VersionComparison::toJSON() const {
  return {{"project", project},
          {"base", base},
          {"other", other},
          {"onlyInBase", listJSON(onlyInBase)},
          {"onlyInOther", listJSON(onlyInOther)},
          {"changed", listJSON(changed)},
          {"connectionsOnlyInBase", connectionsOnlyInBase},
          {"connectionsOnlyInOther", connectionsOnlyInOther},
          {"summary", summary}};
}

// The summary is taken as stored and not worked out again from the lists.
VersionComparison VersionComparison::fromJSON(const JSONReader& reader) {
  VersionComparison comparison;
  comparison.project = reader["project"].string();
  comparison.base = reader["base"].string();
  comparison.other = reader["other"].string();
  comparison.onlyInBase = listFrom<ComparedNode>(reader["onlyInBase"]);
  comparison.onlyInOther = listFrom<ComparedNode>(reader["onlyInOther"]);
  comparison.changed = listFrom<ChangedNode>(reader["changed"]);
  comparison.connectionsOnlyInBase = textsFrom(reader["connectionsOnlyInBase"]);
  comparison.connectionsOnlyInOther = textsFrom(reader["connectionsOnlyInOther"]);
  comparison.summary = reader["summary"].string();
  return comparison;
}

// MARK: - compare_versions

Resolved<VersionComparison> compareVersions(const std::optional<std::string>& project, const std::string& with,
                                            const std::optional<std::string>& against,
                                            const AgentEnvironment& environment) {
  // The session is opened on `against`, which makes that version the base; `with` is then looked
  // up in the same project's store.
  return withSession(project, against, environment, [&](ProjectSession& session) {
    ProjectStore& store = session.store();
    VersionRef otherRef = parseRef(with, "with", session.url());
    std::optional<VersionID> otherID = store.version(otherRef);
    // An unknown `with` is refused with the list of references the project does have, so that the
    // caller can pick a valid one.
    if (!otherID) {
      std::string refs;
      for (const VersionRef& ref : store.allReferences()) {
        if (!refs.empty()) refs += ", ";
        refs += ref.description();
      }
      throw AgentError("There is no version " + with + ". This project has: " + refs + ".");
    }
    // The base is the graph as the session loaded it; the other is read now.
    const SceneGraph& baseGraph = session.graph();
    const SceneGraph otherGraph = store.loadGraph(*otherID);
    // The argument order fixes the sides: left is the base and right the other version. The
    // onlyLeft, onlyRight and edge sets below are read on that footing, so swapping the graphs
    // would swap every list.
    const VersionDiff diff(baseGraph, otherGraph);

    VersionComparison comparison;
    for (const NodeID& id : diff.changedLeft) {
      const Node* before = baseGraph.nodes().get(id);
      // changedLeft holds ids of the base graph. A pair matched by title may have another id in
      // the other graph, so the partner's id has to be taken from the matches before looking
      // there.
      auto partner = diff.matches.find(id);
      if (before == nullptr || partner == diff.matches.end()) continue;
      const Node* after = otherGraph.nodes().get(partner->second);
      if (after == nullptr) continue;
      // Both titles are filled even when they are equal; the details start absent and are set as a
      // pair, only if they differ.
      ChangedNode changed{before->handle.description(), after->handle.description(), before->label, after->label, {}, {}};
      // Equal as the comparison judges them: canonically equivalent spellings are the same detail.
      if (!unicode::canonicallyEqual(before->detail, after->detail)) {
        changed.detailBefore = before->detail;
        changed.detailAfter = after->detail;
      }
      comparison.changed.push_back(std::move(changed));
    }
    // Shorter texts first, then character order: ascending handle number.
    std::sort(comparison.changed.begin(), comparison.changed.end(), [](const ChangedNode& a, const ChangedNode& b) {
      // Comparing "n2" with "n10": the sizes 2 and 3 decide, so n2 comes first, where plain text
      // order would put n10 first.
      return std::pair(a.base.size(), a.base) < std::pair(b.base.size(), b.base);
    });

    auto [projectName, baseRef] = names(session);
    comparison.project = std::move(projectName);
    comparison.base = std::move(baseRef);
    // Named from the version that was found, not by echoing the text of `with`.
    comparison.other = store.reference(*otherID).description();
    // Each id set belongs to one graph and must be looked up there. In the wrong graph the lookups
    // would find nothing and the entries would drop out without an error.
    comparison.onlyInBase = comparedNodes(diff.onlyLeft, baseGraph);
    comparison.onlyInOther = comparedNodes(diff.onlyRight, otherGraph);
    comparison.connectionsOnlyInBase = connectionLines(diff.edgesOnlyLeft, baseGraph);
    comparison.connectionsOnlyInOther = connectionLines(diff.edgesOnlyRight, otherGraph);
    comparison.summary = summarySentence(comparison);
    return comparison;
  });
}

}  // namespace quillmere::AgentTools
