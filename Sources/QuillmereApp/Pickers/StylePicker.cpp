// The style picker, its tiles and the pictures drawn in them (see StylePicker.hpp).
#include "Pickers/StylePicker.hpp"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <algorithm>

#include "NodeMetrics.hpp"
#include "Rendering/Palette.hpp"
#include "System/Theme.hpp"

namespace quillmere {

namespace {

constexpr double washStrength = 2.2;
constexpr qreal pictureLineWidth = 1.5;
constexpr qreal badgeLineWidth = 1.2;
constexpr int titlePoints = 10;
constexpr int leastTitlePoints = 8;  // smaller is hard to read: a title that still does not fit is cut
// The tile's insets around the picture and title, and the gap between them.
constexpr int insetTop = 6, insetSide = 4, insetBottom = 5, titleGap = 2;

// A pen for outlines; round joins soften corners such as the diamond's points.
QPen line(const QColor& colour, qreal width) {
  QPen pen(colour, width);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

}  // namespace

// The outer optional must be present before the inner values are compared. A mixed selection
// therefore marks nothing, not even the default-style tile, while a present but empty one marks
// exactly the tiles whose value is none.
bool styleTileMarked(const StyleSelection& selected, const std::optional<NodeFormat>& value) {
  return selected.has_value() && *selected == value;
}

PictureColours pictureColours(std::optional<PaletteColour> colour, bool full, bool dark) {
  // Without a colour there is nothing to wash with, so `full` has no effect.
  if (!colour) return {Palette::nodeStroke(dark), Palette::nodeFill(dark)};
  return {Palette::shade(*colour, dark), full ? Palette::wash(*colour, dark, washStrength) : Palette::nodeFill(dark)};
}

const Node* firstInPaintOrder(const SceneGraph& graph, const std::set<NodeID>& selection) {
  const Node* first = nullptr;
  // The set is ordered by id, not by stacking, so every node is compared and the lowest so far is
  // kept. Ids the graph does not know are skipped.
  for (const NodeID& id : selection) {
    const Node* node = graph.nodes().get(id);
    if (node && (!first || stacksBelow(*node, *first))) first = node;
  }
  return first;
}

void paintFormatPicture(QPainter& painter, std::optional<NodeFormat> format, PaletteColour colour, const Theme& theme) {
  const bool dark = theme.dark;
  // With no format the given colour is dropped too, so the default style looks uncoloured.
  const PictureColours colours =
      format ? pictureColours(colour, *format == NodeFormat::full, dark) : pictureColours(std::nullopt, false, dark);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(9, 4, 50, 32), 6, 6);
  painter.fillPath(card, colours.fill);
  // The divider spans the card's full width at mid-height; bars above it stand for the title, bars
  // below for detail text.
  painter.fillRect(QRectF(9, 20, 50, 1), Palette::divider(dark));
  painter.fillRect(QRectF(21, 10, 26, 3), theme.secondary);
  painter.fillRect(QRectF(16, 25, 34, 2), theme.tertiary);
  painter.fillRect(QRectF(16, 29, 24, 2), theme.tertiary);
  // Stroked after the fills, so the outline covers the ends of the divider.
  painter.strokePath(card, line(colours.stroke, pictureLineWidth));
  QPainterPath badge;
  // The badge straddles the card's left edge at x = 9, reaching from 3 to 15. Its opaque-looking
  // order matters: drawn after the card's outline, its own fill goes over that edge.
  badge.addRoundedRect(QRectF(3, 6, 12, 12), 3, 3);
  painter.fillPath(badge, Palette::nodeFill(dark));
  painter.strokePath(badge, line(colours.stroke, badgeLineWidth));
  QPainterPath dot;
  dot.addEllipse(QRectF(7, 10, 4, 4));
  painter.fillPath(dot, colours.stroke);
  painter.restore();
}

void paintShapePicture(QPainter& painter, NodeShape shape, std::optional<PaletteColour> colour, NodeFormat format,
                       const Theme& theme) {
  const PictureColours colours = pictureColours(colour, format == NodeFormat::full, theme.dark);
  QPainterPath path;
  switch (shape) {
    case NodeShape::circle: path.addEllipse(QRectF(17, 5, 30, 30)); break;
    case NodeShape::roundedRect: path.addRoundedRect(QRectF(8, 6, 48, 30), 6, 6); break;
    case NodeShape::diamond:
      // The corners lie around the picture's centre (32, 20), 26 points out sideways and 17 up and
      // down.
      path.moveTo(32, 3);
      path.lineTo(58, 20);
      path.lineTo(32, 37);
      path.lineTo(6, 20);
      path.closeSubpath();
      break;
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(path, colours.fill);
  if (shape == NodeShape::diamond) {
    painter.fillRect(QRectF(24, 18.5, 16, 3), theme.secondary);  // a diamond shows its title only
  } else {
    painter.fillRect(QRectF(24, 13, 16, 3), theme.secondary);
    painter.fillRect(QRectF(26, 23, 12, 2), theme.tertiary);
  }
  painter.strokePath(path, line(colours.stroke, pictureLineWidth));
  painter.restore();
}

// ---- StyleTile ----

StyleTile::StyleTile(const QString& title, Picture picture, QWidget* parent)
    : QAbstractButton(parent), title_(title), picture_(std::move(picture)) {
  // Clicking a tile leaves the keyboard focus where it was.
  setFocusPolicy(Qt::NoFocus);
  setToolTip(title);
  setAccessibleName(title);
  setText(title);
  setFont(systemFont(titlePoints));
  // A long title is cut rather than widening the tile.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  // Reached through click(); a left press calls `onClick` from mousePressEvent without emitting
  // this signal, so one press reports once.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (onClick) onClick();
  });
}

void StyleTile::setSelected(bool selected) {
  isSelected_ = selected;
  update();
}

QRect StyleTile::pictureRect() const {
  // Centred across the tile: at width 100 the picture starts at 18. Below 64 the offset turns
  // negative and the picture overhangs both sides.
  return QRect((width() - pictureWidth) / 2, insetTop, pictureWidth, pictureHeight);
}

int StyleTile::titleWidth() const { return std::max(0, width() - 2 * insetSide); }

QFont StyleTile::titleFont() const {
  QFont font = systemFont(titlePoints);
  // Each test measures the font chosen so far, then steps down to `points`. If 10 is too wide it
  // takes 9, if 9 is too wide it takes 8, and there it stops whether or not the title fits.
  for (int points = titlePoints - 1;
       points >= leastTitlePoints && QFontMetricsF(font).horizontalAdvance(title_) > titleWidth(); --points)
    font = systemFont(points);
  return font;
}

// Elided with the same font that paintEvent draws with, so the cut matches the painted width.
QString StyleTile::shownTitle() const {
  return QFontMetricsF(titleFont()).elidedText(title_, Qt::ElideRight, titleWidth());
}

QSize StyleTile::sizeHint() const {
  // Measured in the widget's own 10-point font, not titleFont(), so the height does not change
  // when a narrow tile shrinks its title.
  const int titleHeight = QFontMetrics(font()).height();
  return {pictureWidth + 2 * insetSide, insetTop + pictureHeight + titleGap + titleHeight + insetBottom};
}

// Only the side insets are required in width, so a long title or the picture cannot force the row
// wider.
QSize StyleTile::minimumSizeHint() const { return {2 * insetSide, sizeHint().height()}; }

void StyleTile::paintEvent(QPaintEvent*) {
  const Theme& theme = Theme::current();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal border = isSelected_ ? 2 : 1;
  // A pen is centred on its path, so the frame moves in by half the border: 1 point for the
  // 2-point border, 0.5 for the 1-point one. The whole stroke then stays inside the widget.
  const QRectF frame = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
  painter.setPen(QPen(isSelected_ ? theme.accent : theme.separator, border));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(frame, cornerRadius, cornerRadius);

  const QRect pictureArea = pictureRect();
  if (picture_) {
    painter.save();
    // The picture functions draw from (0, 0); the shift puts that at the picture's corner, and the
    // restore undoes it, with any pen or brush they set, before the title is drawn.
    painter.translate(pictureArea.topLeft());
    picture_(painter, theme);
    painter.restore();
  }
  // A smaller font sits on the same baseline as the full-size one.
  const QFont title = titleFont();
  // QRect::bottom() is the last row inside the rectangle, hence the + 1. With the picture at 6 to
  // 45, the text starts at 48 and the baseline lies one full-size ascent below.
  const int baseline = pictureArea.bottom() + 1 + titleGap + QFontMetrics(font()).ascent();
  const QRect titleArea(insetSide, baseline - QFontMetrics(title).ascent(), titleWidth(), QFontMetrics(title).height());
  painter.setFont(title);
  painter.setPen(theme.secondary);
  painter.drawText(titleArea, Qt::AlignHCenter | Qt::AlignTop, shownTitle());
}

void StyleTile::mousePressEvent(QMouseEvent* event) {
  // A press picks at once; the release is not waited for.
  if (event->button() != Qt::LeftButton) return QAbstractButton::mousePressEvent(event);
  // The base class is not told of a left press, so the button never goes down and the release
  // emits no `clicked`.
  event->accept();
  if (onClick) onClick();
}

// Accepted here so that the release does not travel on to the parent widget.
void StyleTile::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

// ---- StylePicker ----

StylePicker::StylePicker(const std::vector<Option>& options, PaletteColour colour, const StyleSelection& selected,
                         QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  // The tiles' handlers go through this pointer, which turns null when the picker is destroyed.
  QPointer<StylePicker> self(this);
  for (const Option& option : options) {
    // Copied out because `option` refers to the caller's list, which need not outlive the
    // constructor. What is drawn and what is reported are separate: a tile may report none yet
    // show a format.
    const std::optional<NodeFormat> drawn = option.drawn;
    auto* tile = new StyleTile(option.title, [drawn, colour](QPainter& painter, const Theme& theme) {
      paintFormatPicture(painter, drawn, colour, theme);
    });
    tile->setSelected(styleTileMarked(selected, option.value));
    const std::optional<NodeFormat> value = option.value;
    tile->onClick = [self, value] {
      if (self && self->onPick) self->onPick(value);
    };
    // Equal stretch, together with the tiles' ignored width hint, shares the row evenly whatever
    // the titles' lengths.
    row->addWidget(tile, 1);
    tiles_.emplace_back(tile, value);
  }
}

}  // namespace quillmere
