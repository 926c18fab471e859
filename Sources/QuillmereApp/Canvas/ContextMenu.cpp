/*
 * Builds the context menu and its Colour and Style submenus as plain lists of values, reads a
 * chosen item's argument back, and paints the colour swatch. The raw names that colourItems and
 * styleItems put into their items are the texts chosenColour and chosenNodeFormat look up again,
 * so both sides must agree on them. Nothing is kept between calls: each list is made from the
 * target, shape or node passed in, and both swatch functions paint through paintSwatch.
 */
#include "Canvas/ContextMenu.hpp"

#include <QPainter>
#include <QPixmap>
#include <QtMath>
#include <algorithm>

#include "Rendering/Palette.hpp"
#include "System/Symbols.hpp"

namespace quillmere {

std::vector<ContextMenuItem> contextMenuItems(ContextTarget target, NodeShape shape) {
  using C = ContextCommand;
  const ContextMenuItem line{C::separator, {}};
  switch (target) {
    case ContextTarget::node: {
      std::vector<ContextMenuItem> items{{C::editTitle, "Edit Title", true}};
      if (shape != NodeShape::diamond) items.push_back({C::editDetail, "Edit Detail", true});
      // Entries without a third value leave carriesIdentifier false, so among these only the
      // assistant item carries the node's identifier.
      items.insert(items.end(), {
                                    {C::chooseIcon, "Icon…"},
                                    {C::colourMenu, "Colour"},
                                    {C::styleMenu, "Style"},
                                    {C::addChild, "Add Child"},
                                    {C::commentOnNode, "Tell Your Assistant…", true},
                                    {C::showProperties, "Properties"},
                                    line,
                                    {C::bringToFront, "Bring to Front"},
                                    {C::bringForward, "Bring Forward"},
                                    {C::sendBackward, "Send Backward"},
                                    {C::sendToBack, "Send to Back"},
                                    line,
                                    {C::exportPNG, "Export Selection as PNG…"},
                                    line,
                                    {C::deleteSelection, "Delete"},
                                });
      return items;
    }
    case ContextTarget::connection:
      return {
          {C::reverseDirection, "Reverse Direction"},
          {C::editConnectionText, "Edit Text", true},
          {C::switchConnectionType, "Switch Type"},
          {C::showProperties, "Properties"},
          line,
          {C::deleteSelection, "Delete"},
      };
    case ContextTarget::canvas:
      return {
          {C::commentOnCanvas, "Tell Your Assistant…"},
          line,
          {C::insertRectangleHere, "Rectangle Here"},
          {C::insertCircleHere, "Circle Here"},
          {C::insertDiamondHere, "Diamond Here"},
      };
  }
  // Reached only if target holds none of the enumerators; without a default case the compiler can
  // warn when a new one is not handled.
  return {};
}

std::vector<ChoiceItem> colourItems(const Node& node) {
  std::vector<ChoiceItem> items;
  items.push_back({node.category ? "Automatic" : "None", std::nullopt, !node.colour});
  items.push_back({.isSeparator = true});
  for (const PaletteColour colour : allPaletteColours) {
    QString name = QString::fromUtf8(rawValue(colour));
    QString title = name;
    // Only the title, a copy, is capitalised: the argument keeps the raw name, so "blue" shows as
    // "Blue" and still carries "blue". Indexing the first character needs a name that is not
    // empty.
    title[0] = title[0].toUpper();
    // An empty node.colour equals no colour, so a node without its own colour has just the first
    // item checked.
    items.push_back({title, name, node.colour == colour, false, colour});
  }
  return items;
}

std::vector<ChoiceItem> styleItems(const Node& node) {
  return {
      {"File Default", std::nullopt, !node.format},
      {.isSeparator = true},
      {"Outline and Icon", "outline", node.format == NodeFormat::outline},
      {"Full Colour", "full", node.format == NodeFormat::full},
  };
}

std::optional<PaletteColour> chosenColour(const QVariant& argument) {
  // The type is checked first because toString() would also turn a number into text, 3 into "3";
  // an invalid variant, as from an item without an argument, ends here too.
  if (argument.typeId() != QMetaType::QString) return std::nullopt;
  return paletteColourFromName(argument.toString().toStdString());
}

std::optional<NodeFormat> chosenNodeFormat(const QVariant& argument) {
  if (argument.typeId() != QMetaType::QString) return std::nullopt;
  return nodeFormatFromName(argument.toString().toStdString());
}

namespace {

void paintSwatch(QPainter& painter, const QRectF& square, PaletteColour colour, bool dark) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Palette::shade(colour, dark));
  painter.drawEllipse(square.adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace

QIcon swatch(PaletteColour colour, bool dark, qreal diameter) {
  // A larger request (a menu's icon column) centres the disc at its own diameter.
  return Symbols::painted([colour, dark, diameter](QPainter& painter, const QRectF& rect, QIcon::Mode) {
    // The smallest of the three wins: a 16 by 16 rectangle with diameter 12 gives a 12-point
    // square set in by 2 on each side, while a 10 by 10 one shrinks the square to 10.
    const qreal side = std::min({rect.width(), rect.height(), diameter});
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    // paintSwatch changes the hint, pen and brush of a painter that belongs to the caller, so its
    // state is put back afterwards.
    painter.save();
    paintSwatch(painter, square, colour, dark);
    painter.restore();
  });
}

QImage swatchImage(PaletteColour colour, bool dark, qreal diameter, qreal devicePixelRatio) {
  // Rounded up so that a fractional size is not cut off: 11 points at ratio 1.5 are 16.5 pixels,
  // hence 17.
  const int pixels = qCeil(diameter * devicePixelRatio);
  if (pixels <= 0) return {};  // nothing to paint into
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, and the disc leaves the corners unpainted.
  image.fill(Qt::transparent);
  // Set before the painter is opened, so that the painter works in points and the square below can
  // be given as diameter rather than pixels.
  image.setDevicePixelRatio(devicePixelRatio);
  QPainter painter(&image);
  paintSwatch(painter, QRectF(0, 0, diameter, diameter), colour, dark);
  return image;
}

}  // namespace quillmere
