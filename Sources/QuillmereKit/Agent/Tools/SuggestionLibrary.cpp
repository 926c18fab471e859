// Suggestions with their trees: the two payload forms, storing and reading them through the
// suggestions table, the canvas a version suggestion describes (built tree by tree so that each is
// placed beside the ones before, its cross references made once per pair afterwards), acceptance
// of that canvas as a new version, and withdrawal.
#include "Agent/Tools/SuggestionLibrary.hpp"

#include <algorithm>
#include <cassert>
#include <set>
#include <utility>

#include "Agent/Tools/SubtreeInsertion.hpp"
#include "Store/ProjectStore.hpp"

namespace quillmere {

namespace {

std::size_t treeSize(const AgentTools::NewNode& tree) {
  // With its own stack: a tree read from a file need not respect the nesting limit.
  std::size_t count = 0;
  std::vector<const AgentTools::NewNode*> stack{&tree};
  while (!stack.empty()) {
    const AgentTools::NewNode* node = stack.back();
    stack.pop_back();
    ++count;
    if (node->children) {
      for (const AgentTools::NewNode& child : *node->children) stack.push_back(&child);
    }
  }
  return count;
}

Suggestion suggestionFrom(const SuggestionRow& row) {
  Suggestion suggestion;
  suggestion.id = row.id;
  suggestion.number = row.number;
  suggestion.kind = row.kind;
  suggestion.nodes = suggestionTrees(row.payload);
  suggestion.name = row.name;
  suggestion.baseVersionID = row.baseVersionID;
  suggestion.note = row.note;
  suggestion.parent = row.parent;
  suggestion.status = row.status;
  suggestion.usedVersionID = row.usedVersionID;
  suggestion.createdBy = row.createdBy;
  suggestion.agentName = row.agentName;
  suggestion.createdAt = row.createdAt;
  return suggestion;
}

}  // namespace

const AgentTools::NewNode& Suggestion::node() const {
  assert(!nodes.empty());
  return nodes.front();
}

std::size_t Suggestion::nodeCount() const {
  std::size_t count = 0;
  for (const AgentTools::NewNode& tree : nodes) count += treeSize(tree);
  return count;
}

std::string suggestionPayload(const AgentTools::NewNode& tree) { return writeJSONStored(tree.toJSON()); }

std::string suggestionPayload(const std::vector<AgentTools::NewNode>& trees) {
  Json list = Json::array();
  for (const AgentTools::NewNode& tree : trees) list.push_back(tree.toJSON());
  return writeJSONStored(list);
}

std::vector<AgentTools::NewNode> suggestionTrees(std::string_view payload) {
  Json value = parseJSON(payload);
  try {
    return AgentTools::NewNode::listFromJSON(JSONReader(value));
  } catch (...) {
    // Not an array of trees: read as one tree, whose error is the one reported.
  }
  return {AgentTools::NewNode::fromJSON(JSONReader(value))};
}

std::vector<Suggestion> SuggestionLibrary::suggestions() {
  std::vector<Suggestion> list;
  for (const SuggestionRow& row : rows_.rows()) list.push_back(suggestionFrom(row));
  return list;
}

std::vector<std::int64_t> SuggestionLibrary::addSuggestions(const std::vector<Item>& items, ChangeOrigin createdBy,
                                                            const std::optional<std::string>& agentName, Date now) {
  std::vector<NodeSuggestionRow> rows;
  for (const Item& item : items) rows.push_back({suggestionPayload(item.node), item.note, item.parent});
  return rows_.addNodeSuggestions(rows, createdBy, agentName, now);
}

std::int64_t SuggestionLibrary::addVersionSuggestion(const std::vector<AgentTools::NewNode>& trees,
                                                     std::string_view name, std::string_view note,
                                                     const VersionID& base, ChangeOrigin createdBy,
                                                     const std::optional<std::string>& agentName, Date now) {
  return rows_.addVersionSuggestion(suggestionPayload(trees), name, note, base, createdBy, agentName, now);
}

VersionID SuggestionLibrary::acceptVersionSuggestion(std::string_view id, Date now) {
  return store_.writing([&] {
    // The whole library is read first, as every reader of it does: a damaged payload anywhere
    // fails the acceptance.
    suggestions();
    return rows_.acceptVersionSuggestion(id, now, [](const SuggestionRow& row) {
      return operations(suggestionFrom(row));
    });
  });
}

void SuggestionLibrary::withdrawSuggestions(const std::vector<std::int64_t>& numbers) {
  store_.writing([&] {
    suggestions();
    rows_.withdraw(numbers);
  });
}

std::vector<GraphOperation> SuggestionLibrary::operations(const Suggestion& suggestion) {
  SceneGraph graph;
  std::vector<GraphOperation> operations;
  std::vector<NodeID> created;
  std::int64_t nextHandle = 1;
  auto allocateHandle = [&] { return NodeHandle(nextHandle++); };

  for (const AgentTools::NewNode& tree : suggestion.nodes) {
    SubtreeInsertion::Plan plan = SubtreeInsertion::plan({tree}, "nodes");
    std::vector<std::vector<Node>> noExisting(plan.planned.size());
    SubtreeInsertion::Built built = SubtreeInsertion::build(plan.planned, std::nullopt, noExisting, std::nullopt,
                                                            std::nullopt, true, graph, allocateHandle,
                                                            suggestion.agentName);
    graph = graph.applying(built.operations);
    operations.insert(operations.end(), built.operations.begin(), built.operations.end());
    created.insert(created.end(), built.created.begin(), built.created.end());
  }

  // Planned node i of the whole list is created node i: both walk the trees depth first in order.
  SubtreeInsertion::Plan whole = SubtreeInsertion::plan(suggestion.nodes, "nodes");
  SubtreeInsertion::Resolution resolution = SubtreeInsertion::resolveRelated(whole.planned, nullptr, false);
  std::set<std::pair<std::size_t, std::size_t>> seen;
  for (std::size_t i = 0; i < resolution.newNodes.size() && i < created.size(); ++i) {
    for (std::size_t j : resolution.newNodes[i]) {
      if (j >= created.size() || !seen.insert(std::minmax(i, j)).second) continue;
      Edge edge;
      edge.id = EdgeID::random();
      edge.source = created[i];
      edge.target = created[j];
      edge.kind = EdgeKind::relatesTo;
      edge.label = "";
      edge.createdBy = ChangeOrigin::agent;
      edge.agentName = suggestion.agentName;
      operations.push_back(GraphOperation::insertEdge(std::move(edge)));
    }
  }
  return operations;
}

SceneGraph SuggestionLibrary::graph(const Suggestion& suggestion) { return SceneGraph().applying(operations(suggestion)); }

}  // namespace quillmere
