// The shape picker: three picture tiles (rectangle, circle, diamond) drawn in the colour and format
// of the nodes being styled, the current shape's tile marked; a click reports the tile's shape.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "Model/Graph.hpp"
#include "Model/NodeColour.hpp"

namespace quillmere {

class StyleTile;

/// One tile of the shape picker, in display order.
struct ShapeChoice {
  NodeShape shape;
  const char* title;
  const char* tooltip;
};
/// Rectangle, Circle, Diamond (whose tooltip says what a diamond drops).
const std::array<ShapeChoice, 3>& shapeChoices();

class ShapePicker : public QWidget {
  Q_OBJECT

 public:
  /// `selected` none marks no tile; `colour` none draws the pictures uncoloured; a full `format`
  /// fills them with the colour's wash.
  ShapePicker(std::optional<NodeShape> selected, std::optional<PaletteColour> colour, NodeFormat format,
              QWidget* parent = nullptr);

  std::function<void(NodeShape)> onPick;
  const std::vector<std::pair<StyleTile*, NodeShape>>& tiles() const { return tiles_; }

 private:
  std::vector<std::pair<StyleTile*, NodeShape>> tiles_;
};

}  // namespace quillmere
