// Icons/: images of the icon set's symbols, drawn at any size and scale.
//
// The Qt picture of a catalogue icon: the outline of `IconCatalog::path` as a QPainterPath, stroked
// with round caps and joins into a square (the canvas's icon badges and the icon grid share this),
// and as a tinted QIcon whose pixmaps are drawn at the device pixel ratio they are asked for, in the
// colour the current theme gives the button's state, so an appearance change re-tints them.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QPixmap>
#include <QRectF>
#include <optional>
#include <string_view>

class QPainter;

namespace quillmere {

/// The icon's outline on the catalogue's 24-unit grid; absent for a slug the catalogue lacks.
std::optional<QPainterPath> iconGlyph(std::string_view slug);

/// Strokes `glyph` (grid units), placed by `IconCatalog::transform` into the largest square centred
/// in `rect`, in `colour` with a line `lineWidth` points wide, round caps and joins.
void strokeIconGlyph(QPainter& painter, const QPainterPath& glyph, const QRectF& rect, const QColor& colour,
                     qreal lineWidth);
/// The catalogue's line width for an icon fitted into `rect` (`IconCatalog::strokeWidth`).
qreal iconLineWidth(const QRectF& rect);

/// The icon in a `side` × `side` point pixmap at `devicePixelRatio`: the outline fitted into the
/// square inset by 1 point, stroked at the catalogue's width in `colour`. Absent for an unknown slug.
std::optional<QPixmap> iconPixmap(std::string_view slug, qreal side, const QColor& colour, qreal devicePixelRatio);

/// The icon as a QIcon that tints itself per state from the current theme (label colour; paler when
/// disabled); absent for an unknown slug. Pixmaps are made once per size, scale, state and colour.
std::optional<QIcon> iconImage(std::string_view slug);

/// The colour an icon of the theme is drawn in for a button state.
QColor iconTint(QIcon::Mode mode);

}  // namespace quillmere
