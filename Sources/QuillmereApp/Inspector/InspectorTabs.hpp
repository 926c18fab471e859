// What the inspector's style, icons and properties tabs show, decided as plain functions: the
// selected nodes in paint order, the colour pop-up's first item and selection, the colour the
// pictures are drawn in, the marks of the style and shape pickers, the icon the nodes share, and
// the property rows of one node or connection with the texts shown instead of them.
#pragma once

#include <QString>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Model/Graph.hpp"
#include "Model/NodeColour.hpp"
#include "Pickers/StylePicker.hpp"

namespace quillmere {

/// The selected nodes found in the graph, in paint order (z, then handle number), so that what is
/// taken from "the first" of them never depends on the selection's order.
std::vector<const Node*> selectedNodes(const SceneGraph& graph, const std::set<NodeID>& selection);

/// The colour pop-up's first item: "Automatic" when a node has a category, else "None".
QString colourFirstItem(const std::vector<const Node*>& nodes);

/// Which item the colour pop-up selects: absent ("Mixed") when the own colours differ, present but
/// none (the first item) when no node has one, else the shared colour's raw name.
using PopUpSelection = std::optional<std::optional<QString>>;
PopUpSelection colourSelection(const std::vector<const Node*>& nodes);

/// The colour of the first node with an own colour or a category the graph holds; none when no
/// node qualifies.
std::optional<PaletteColour> pictureColour(const SceneGraph& graph, const std::vector<const Node*>& nodes);

/// The style picker's mark: the nodes' common own format (none included), absent when they differ.
StyleSelection formatSelection(const std::vector<const Node*>& nodes);

/// The style tab's tiles: the file's default (titled after `fileFormat`), "Outline", "Full".
std::vector<StylePicker::Option> nodeStyleOptions(NodeFormat fileFormat);
/// The file settings' tiles: "Outline", "Full".
std::vector<StylePicker::Option> fileStyleOptions();

/// The shape picker's state: the common shape (none when they differ), the colour (none when the
/// file hides colours) and the format of the first node (the file's when it has none).
struct ShapePickerState {
  std::optional<NodeShape> selected;
  std::optional<PaletteColour> colour;
  NodeFormat format = NodeFormat::outline;
  friend bool operator==(const ShapePickerState&, const ShapePickerState&) = default;
};
ShapePickerState shapePickerState(const SceneGraph& graph, const std::vector<const Node*>& nodes,
                                  const ColourSettings& file);

/// Whether a diamond with detail text is among the nodes.
bool showsDiamondNote(const std::vector<const Node*>& nodes);

/// All the style tab shows of the selected nodes and the file (none selected: the file's settings):
/// the tab is built again only when this changed, not for a title typed or a node moved.
struct StyleTabContent {
  std::size_t nodes = 0;
  ColourSettings file;
  bool dark = false;
  QString colourFirstItem;
  PopUpSelection colour;
  std::optional<PaletteColour> pictureColour;
  StyleSelection format;
  ShapePickerState shape;
  bool diamondNote = false;
  friend bool operator==(const StyleTabContent&, const StyleTabContent&) = default;
};
StyleTabContent styleTabContent(const SceneGraph& graph, const std::vector<const Node*>& nodes,
                                const ColourSettings& file, bool dark);

/// The icon every node that carries one carries; none when they differ or none carries one.
std::optional<std::string> sharedIcon(const std::vector<const Node*>& nodes);

/// "Circle", "Rectangle" or "Diamond".
QString shapeTitle(NodeShape shape);

/// A name over a value; an empty value is shown as "None".
struct PropertyRow {
  QString name;
  QString value;
  friend bool operator==(const PropertyRow&, const PropertyRow&) = default;
};
std::vector<PropertyRow> nodeProperties(const Node& node);
std::vector<PropertyRow> edgeProperties(const Edge& edge, const SceneGraph& graph);

/// The properties tab: the rows of exactly one node or one connection, otherwise the empty text.
struct PropertiesContent {
  std::vector<PropertyRow> rows;
  std::optional<QString> emptyText;
  friend bool operator==(const PropertiesContent&, const PropertiesContent&) = default;
};
PropertiesContent propertiesContent(const SceneGraph* graph, const std::set<NodeID>& nodes,
                                    const std::set<EdgeID>& edges);

}  // namespace quillmere
