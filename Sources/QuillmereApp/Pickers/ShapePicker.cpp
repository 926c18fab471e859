// The shape picker (see ShapePicker.hpp); its tiles and pictures are the style picker's.
#include "Pickers/ShapePicker.hpp"

#include <QHBoxLayout>
#include <QPointer>

#include "Pickers/StylePicker.hpp"

namespace quillmere {

const std::array<ShapeChoice, 3>& shapeChoices() {
  // Built on the first call and then shared, so the returned reference stays valid. The order here
  // is the order of the tiles.
  static const std::array<ShapeChoice, 3> choices{{
      {NodeShape::roundedRect, "Rectangle", "Rectangle"},
      {NodeShape::circle, "Circle", "Circle"},
      {NodeShape::diamond, "Diamond",
       "Diamond: a title only. Detail text is kept, and shows again in another shape."},
  }};
  return choices;
}

ShapePicker::ShapePicker(std::optional<NodeShape> selected, std::optional<PaletteColour> colour, NodeFormat format,
                         QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  // Turns null once the picker is destroyed; the click handlers test it before they reach
  // `onPick`.
  QPointer<ShapePicker> self(this);
  for (const ShapeChoice& choice : shapeChoices()) {
    const NodeShape shape = choice.shape;
    // The picture is drawn at each paint, after this constructor has returned, so the lambda holds
    // its own copies.
    auto* tile = new StyleTile(QString::fromUtf8(choice.title),
                               [shape, colour, format](QPainter& painter, const Theme& theme) {
                                 paintShapePicture(painter, shape, colour, format, theme);
                               });
    tile->setToolTip(QString::fromUtf8(choice.tooltip));
    // An empty `selected` equals no shape, so it marks no tile.
    tile->setSelected(selected == shape);
    tile->onClick = [self, shape] {
      if (self && self->onPick) self->onPick(shape);
    };
    // Adding the tile to the row also makes the picker its parent, which then owns it.
    row->addWidget(tile, 1);
    tiles_.emplace_back(tile, shape);
  }
}

}  // namespace quillmere
