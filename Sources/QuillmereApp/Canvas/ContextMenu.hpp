// What the canvas's context menu offers, kept apart from the QMenu that shows it: the items for a
// node, a connection or the empty canvas, in order with their separators; the Colour and Style
// submenus of a node with their check marks; how a colour or style item's argument is read; and
// the round colour swatch the colour items (and the inspector's style tab) show.
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

#include "Model/Graph.hpp"
#include "Model/NodeColour.hpp"

namespace quillmere {

/// What a secondary click landed on.
enum class ContextTarget { node, connection, canvas };

/// The command behind a context menu item; `separator` is a line, `colourMenu` and `styleMenu` are
/// the items that carry the submenus.
enum class ContextCommand {
  separator,
  editTitle,
  editDetail,
  chooseIcon,
  colourMenu,
  styleMenu,
  addChild,
  commentOnNode,
  showProperties,
  bringToFront,
  bringForward,
  sendBackward,
  sendToBack,
  exportPNG,
  deleteSelection,
  reverseDirection,
  editConnectionText,
  switchConnectionType,
  commentOnCanvas,
  insertRectangleHere,
  insertCircleHere,
  insertDiamondHere,
};

struct ContextMenuItem {
  ContextCommand command;
  QString title;  ///< empty for a separator
  /// Whether the item carries the clicked node's or connection's identifier as its argument.
  bool carriesIdentifier = false;
  friend bool operator==(const ContextMenuItem&, const ContextMenuItem&) = default;
};

/// The items, in order, for what was clicked; `shape` is the clicked node's (a diamond has no
/// detail, so no "Edit Detail").
std::vector<ContextMenuItem> contextMenuItems(ContextTarget target, NodeShape shape = NodeShape::roundedRect);

/// One item of the Colour or Style submenu; a separator has an empty title.
struct ChoiceItem {
  QString title = {};
  /// The argument the item carries: a colour's or format's raw name; none for "None",
  /// "Automatic", "File Default" and separators.
  std::optional<QString> argument = std::nullopt;
  bool checked = false;
  bool isSeparator = false;
  /// The colour whose swatch the item shows.
  std::optional<PaletteColour> swatch = std::nullopt;
  friend bool operator==(const ChoiceItem&, const ChoiceItem&) = default;
};

/// "None" ("Automatic" for a node with a category of its own, whether or not the legend lists it),
/// checked when the node has no colour of its own; a separator; Blue … Yellow, each checked when it
/// is the node's own colour.
std::vector<ChoiceItem> colourItems(const Node& node);
/// "File Default" (checked without a format of its own), a separator, "Outline and Icon", "Full
/// Colour" (checked when it is the node's format).
std::vector<ChoiceItem> styleItems(const Node& node);

/// A colour item's argument read as a colour: a text trimmed of spaces and tabs and lower-cased
/// that names a palette colour; none for anything else (which clears the colour).
std::optional<PaletteColour> chosenColour(const QVariant& argument);
/// A style item's argument read as a format: "outline" or "full" once trimmed and lower-cased;
/// none for anything else (which returns to the file default).
std::optional<NodeFormat> chosenNodeFormat(const QVariant& argument);

/// A disc of the colour's full shade in that mode, inset by 0.5 in a square of `diameter` points,
/// painted afresh at whatever device pixel ratio it is asked for.
QIcon swatch(PaletteColour colour, bool dark, qreal diameter);
/// The swatch painted once at a device pixel ratio.
QImage swatchImage(PaletteColour colour, bool dark, qreal diameter, qreal devicePixelRatio);

}  // namespace quillmere
