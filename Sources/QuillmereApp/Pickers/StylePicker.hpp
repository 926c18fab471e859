// Pickers/: the style, shape and icon pickers of the inspector.
//
// The style picker and its tile: a row of picture tiles, one per node format the inspector's style
// tab offers, each showing a small node card drawn in code in the colour of the nodes being styled,
// with an accent border on the current value. Pictures are painted at paint time, so a palette
// change redraws them; a click reports the tile's value and never changes a node itself. Which
// tile is marked, the pictures' colours and the node the colour comes from are plain functions.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "Model/Graph.hpp"
#include "Model/NodeColour.hpp"

class QPainter;

namespace quillmere {

struct Theme;

/// What the selection's format is: absent when the nodes disagree (no tile is marked), present but
/// none for the file's default style, or a format.
using StyleSelection = std::optional<std::optional<NodeFormat>>;

/// Whether a tile standing for `value` is marked under `selected`.
bool styleTileMarked(const StyleSelection& selected, const std::optional<NodeFormat>& value);

/// The stroke and fill of a picture: uncoloured (no colour) in the node stroke and fill; coloured in
/// the colour's shade, filled with its wash at strength 2.2 when `full`, else with the node fill.
struct PictureColours {
  QColor stroke;
  QColor fill;
  friend bool operator==(const PictureColours&, const PictureColours&) = default;
};
PictureColours pictureColours(std::optional<PaletteColour> colour, bool full, bool dark);

/// The node of the selection a picture's colour and format come from: the first in paint order
/// (z, then handle number), whatever order the selection lists them in; absent when none of the
/// selected nodes is in the graph.
const Node* firstInPaintOrder(const SceneGraph& graph, const std::set<NodeID>& selection);

/// The 64 × 40 point picture of a node card in an optional format (none: uncoloured), in `colour`,
/// drawn at the painter's origin in the theme's colours.
void paintFormatPicture(QPainter& painter, std::optional<NodeFormat> format, PaletteColour colour, const Theme& theme);
/// The 64 × 40 point picture of a shape, uncoloured without a colour, its wash filled when `format`
/// is full.
void paintShapePicture(QPainter& painter, NodeShape shape, std::optional<PaletteColour> colour, NodeFormat format,
                       const Theme& theme);

/// One picture tile: the picture at its natural 64 × 40 points over a 10-pt title cut at the tail,
/// in a rounded border (radius 8) of 2 points accent when marked, else 1 point separator. A press
/// calls `onClick` at once; the accessibility press (click()) calls it too.
class StyleTile : public QAbstractButton {
  Q_OBJECT

 public:
  using Picture = std::function<void(QPainter&, const Theme&)>;
  static constexpr int pictureWidth = 64;
  static constexpr int pictureHeight = 40;
  static constexpr qreal cornerRadius = 8;

  StyleTile(const QString& title, Picture picture, QWidget* parent = nullptr);

  std::function<void()> onClick;

  bool isSelected() const { return isSelected_; }
  void setSelected(bool selected);
  const QString& title() const { return title_; }
  /// Where the picture is drawn, in the tile's coordinates.
  QRect pictureRect() const;
  /// The title's font at the tile's width: 10 points, or 9 or 8 when that is what it takes for the
  /// title to fit (the desktop's face runs wider than the one the tile was drawn for).
  QFont titleFont() const;
  /// The title as painted: whole, or cut at its end when it fits in no size.
  QString shownTitle() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  /// The width the title may take.
  int titleWidth() const;

  QString title_;
  Picture picture_;
  bool isSelected_ = false;
};

/// A row of style tiles sharing the width equally (spacing 6).
class StylePicker : public QWidget {
  Q_OBJECT

 public:
  struct Option {
    QString title;                     ///< under the picture, and the tooltip
    std::optional<NodeFormat> value;   ///< what picking reports; none is the file's default style
    std::optional<NodeFormat> drawn;   ///< the format the picture shows; none is uncoloured
  };

  StylePicker(const std::vector<Option>& options, PaletteColour colour, const StyleSelection& selected,
              QWidget* parent = nullptr);

  std::function<void(std::optional<NodeFormat>)> onPick;
  const std::vector<std::pair<StyleTile*, std::optional<NodeFormat>>>& tiles() const { return tiles_; }

 private:
  std::vector<std::pair<StyleTile*, std::optional<NodeFormat>>> tiles_;
};

}  // namespace quillmere
