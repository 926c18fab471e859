// The inspector tabs' decisions (see InspectorTabs.hpp).
#include "Inspector/InspectorTabs.hpp"

#include <algorithm>

#include "Inspector/InspectorTexts.hpp"
#include "NodeMetrics.hpp"

namespace quillmere {

std::vector<const Node*> selectedNodes(const SceneGraph& graph, const std::set<NodeID>& selection) {
  std::vector<const Node*> nodes;
  // An id the graph no longer holds is dropped here, so the result can be shorter than the
  // selection, or empty.
  for (const NodeID& id : selection)
    if (const Node* node = graph.nodes().get(id)) nodes.push_back(node);
  std::sort(nodes.begin(), nodes.end(), [](const Node* a, const Node* b) { return stacksBelow(*a, *b); });
  return nodes;
}

// Looks only at whether a node names a category, not whether the graph holds it, so "Automatic"
// can stand beside a pictureColour of none. An empty list gives "None".
QString colourFirstItem(const std::vector<const Node*>& nodes) {
  const bool categorised = std::any_of(nodes.begin(), nodes.end(), [](const Node* node) { return node->category; });
  return categorised ? "Automatic" : "None";
}

PopUpSelection colourSelection(const std::vector<const Node*>& nodes) {
  // The inner optional is empty but the outer one is filled, which selects the first item.
  // Returning std::nullopt here would mean "Mixed" instead.
  if (nodes.empty()) return std::optional<QString>();
  const std::optional<PaletteColour> first = nodes.front()->colour;
  // Having no own colour counts as a value too: one coloured node beside one without is a
  // difference and gives "Mixed".
  for (const Node* node : nodes)
    if (node->colour != first) return std::nullopt;
  if (!first) return std::optional<QString>();
  return std::optional<QString>(QString::fromUtf8(rawValue(*first)));
}

std::optional<PaletteColour> pictureColour(const SceneGraph& graph, const std::vector<const Node*>& nodes) {
  // The order of the nodes decides before the kind of colour does. If the first node has just a
  // category the graph holds and the second an own colour, the category's colour wins; within one
  // node the own colour does.
  for (const Node* node : nodes) {
    if (node->colour) return node->colour;
    if (const std::optional<NodeCategory> category = graph.category(node->category)) return category->colour;
  }
  return std::nullopt;
}

// Works like colourSelection: std::nullopt means the formats differ, while an optional without a
// value means that no node has its own.
StyleSelection formatSelection(const std::vector<const Node*>& nodes) {
  if (nodes.empty()) return std::optional<NodeFormat>();
  const std::optional<NodeFormat> first = nodes.front()->format;
  for (const Node* node : nodes)
    if (node->format != first) return std::nullopt;
  return first;
}

std::vector<StylePicker::Option> nodeStyleOptions(NodeFormat fileFormat) {
  // The first tile has no format of its own, hence std::nullopt, yet it still carries the file's
  // format as its third value. With a full file it reads "Default: Full".
  return {
      {fileFormat == NodeFormat::full ? "Default: Full" : "Default: Outline", std::nullopt, fileFormat},
      {"Outline", NodeFormat::outline, NodeFormat::outline},
      {"Full", NodeFormat::full, NodeFormat::full},
  };
}

std::vector<StylePicker::Option> fileStyleOptions() {
  return {
      {"Outline", NodeFormat::outline, NodeFormat::outline},
      {"Full", NodeFormat::full, NodeFormat::full},
  };
}

ShapePickerState shapePickerState(const SceneGraph& graph, const std::vector<const Node*>& nodes,
                                  const ColourSettings& file) {
  ShapePickerState state;
  if (!nodes.empty()) {
    state.selected = nodes.front()->shape;
    for (const Node* node : nodes)
      if (node->shape != *state.selected) state.selected.reset();
    state.format = nodes.front()->format.value_or(file.format);
  } else {
    state.format = file.format;
  }
  if (file.showsColours) state.colour = pictureColour(graph, nodes);
  return state;
}

bool showsDiamondNote(const std::vector<const Node*>& nodes) {
  return std::any_of(nodes.begin(), nodes.end(),
                     [](const Node* node) { return node->shape == NodeShape::diamond && !node->detail.empty(); });
}

StyleTabContent styleTabContent(const SceneGraph& graph, const std::vector<const Node*>& nodes,
                                const ColourSettings& file, bool dark) {
  // The braces fill the first three fields in the order they are declared, so reordering
  // StyleTabContent changes what lands where. With no nodes the rest keep their defaults, and
  // colour stays absent although colourSelection would answer an empty list with the first item.
  StyleTabContent content{nodes.size(), file, dark};
  if (nodes.empty()) return content;
  content.colourFirstItem = colourFirstItem(nodes);
  content.colour = colourSelection(nodes);
  // Set even when the file hides colours; the colour inside shape, by contrast, is then left
  // empty.
  content.pictureColour = pictureColour(graph, nodes);
  content.format = formatSelection(nodes);
  content.shape = shapePickerState(graph, nodes, file);
  content.diamondNote = showsDiamondNote(nodes);
  return content;
}

std::optional<std::string> sharedIcon(const std::vector<const Node*>& nodes) {
  std::optional<std::string> shared;
  for (const Node* node : nodes) {
    // Nodes without an icon neither match nor clash: "star", none, "star" gives "star", while
    // "star", "bolt" gives none.
    if (!node->icon) continue;
    if (shared && *shared != *node->icon) return std::nullopt;
    shared = node->icon;
  }
  return shared;
}

QString shapeTitle(NodeShape shape) {
  switch (shape) {
    case NodeShape::circle: return "Circle";
    case NodeShape::roundedRect: return "Rectangle";
    case NodeShape::diamond: return "Diamond";
  }
  // Reached only by a value outside the enumerators; the switch has no default.
  return "Rectangle";
}

std::vector<PropertyRow> nodeProperties(const Node& node) {
  std::vector<PropertyRow> rows{{"Title", QString::fromStdString(node.label)}};
  // A diamond gets no Detail row even if it holds detail text, the case showsDiamondNote looks
  // for.
  if (node.shape != NodeShape::diamond) rows.push_back({"Detail", QString::fromStdString(node.detail)});
  rows.push_back({"Created by", creator(node.createdBy, node.agentName)});
  rows.push_back({"About", QString::fromStdString(node.handle.description()) + " · " + shapeTitle(node.shape)});
  return rows;
}

std::vector<PropertyRow> edgeProperties(const Edge& edge, const SceneGraph& graph) {
  // An end missing from the graph reads "?", so the row still names the other end.
  const auto end = [&](const NodeID& id) {
    const Node* node = graph.nodes().get(id);
    return node ? describe(*node) : QString("?");
  };
  return {
      {"Text", QString::fromStdString(edge.label)},
      {"Connects", end(edge.source) + " and " + end(edge.target)},
      {"Type", edge.kind == EdgeKind::childOf ? "Child of" : "Relates to"},
      {"Created by", creator(edge.createdBy, edge.agentName)},
  };
}

// Decides by what the graph holds, not by how many ids were passed: with two node ids, one of them
// gone, the rows of the remaining node are shown. A null graph finds nothing and gives the plain
// prompt.
PropertiesContent propertiesContent(const SceneGraph* graph, const std::set<NodeID>& nodes,
                                    const std::set<EdgeID>& edges) {
  std::vector<const Node*> foundNodes;
  std::vector<const Edge*> foundEdges;
  if (graph) {
    for (const NodeID& id : nodes)
      if (const Node* node = graph->nodes().get(id)) foundNodes.push_back(node);
    for (const EdgeID& id : edges)
      if (const Edge* edge = graph->edges().get(id)) foundEdges.push_back(edge);
  }
  if (foundNodes.size() == 1 && foundEdges.empty()) return {nodeProperties(*foundNodes.front()), std::nullopt};
  // The graph can't be null here, since foundEdges is filled only after the null check above.
  if (foundEdges.size() == 1 && foundNodes.empty()) return {edgeProperties(*foundEdges.front(), *graph), std::nullopt};
  const std::size_t total = foundNodes.size() + foundEdges.size();
  // One node and one connection together match neither case above and read "2 selected."
  if (total > 0)
    return {{}, QString::number(total) + " selected. Select just one to see all of its text here."};
  return {{}, QString("Select a node or connector to see all of its text here.")};
}

}  // namespace quillmere
