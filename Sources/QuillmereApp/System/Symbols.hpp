// The application's own small symbol set, standing in for the system's symbol images: each symbol
// is a QPainterPath on a 24 × 24 grid, drawn in one tint at any size. Names are the ones the
// windows ask for ("plus", "doc.on.doc", ...); a name the set lacks draws "square". New symbols
// are added to the table in Symbols.cpp.
#pragma once

#include <QColor>
#include <QIcon>
#include <QIconEngine>
#include <QPixmap>
#include <QPainterPath>
#include <QRectF>
#include <functional>
#include <string_view>

class QPainter;

namespace quillmere {

class Symbols {
 public:
  /// Whether the set draws `name` itself (rather than falling back to "square").
  static bool exists(std::string_view name);
  /// The filled outline of `name` on the 24 × 24 grid; "square" for an unknown name.
  static const QPainterPath& path(std::string_view name);
  /// Fills `name` in `colour`, fitted into the square centred in `rect`.
  static void paint(QPainter& painter, std::string_view name, const QRectF& rect, const QColor& colour);
  /// A tinted icon of `name` drawn at whatever size it is asked for; disabled, it is paler.
  static QIcon icon(std::string_view name, const QColor& tint);
  /// Paints an icon's picture into a rectangle, in the icon's mode.
  using IconPainter = std::function<void(QPainter&, const QRectF&, QIcon::Mode)>;
  /// An icon that `paint` draws afresh at whatever size and device pixel ratio it is asked for.
  static QIcon painted(IconPainter paint);
  /// The side of a symbol's square at `pointSize` (the size a symbol configuration names).
  static qreal side(qreal pointSize) { return pointSize * 1.25; }
};

/// What an icon engine's paint() draws at `size` points and `scale` device pixels per point, on a
/// transparent pixmap: the pixmaps of the app's painted icons.
QPixmap paintedIconPixmap(QIconEngine& engine, const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale);

}  // namespace quillmere
