// The pins' symbols come from the application's own set: "text.bubble.fill" (an accent bubble with
// white text lines) for a pin with drafts, the outline "bubble.left" for the pin being written.
#include "Canvas/CommentPinRenderer.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "System/Symbols.hpp"
#include "System/Theme.hpp"

namespace quillmere {

namespace {

QRectF qrect(const Rect& r) { return QRectF(r.minX(), r.minY(), r.width(), r.height()); }

// The text lines of the filled bubble: its silhouette less the symbol itself.
const QPainterPath& bubbleLines() {
  static const QPainterPath lines = Symbols::path("bubble.left.fill").subtracted(Symbols::path("text.bubble.fill"));
  return lines;
}

void fillSymbolPath(QPainter& painter, const QPainterPath& path, const QRectF& image, const QColor& colour) {
  painter.save();
  painter.translate(image.topLeft());
  painter.scale(image.width() / 24, image.height() / 24);
  painter.fillPath(path, colour);
  painter.restore();
}

void drawPin(QPainter& painter, const CommentPin& pin, Point anchor, bool selected, const Theme& theme) {
  const Rect box = PinGeometry::box(anchor, selected);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (selected) {
    QColor halo = theme.accent;
    halo.setAlphaF(0.22f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(halo);
    painter.drawEllipse(qrect(box.insetBy(-PinGeometry::haloGrowth, -PinGeometry::haloGrowth)));
  }

  // The symbol is square at this point size, so it fills the box exactly.
  const QRectF image = qrect(box);
  const bool filled = !pin.ids.empty();
  const char* name = filled ? "text.bubble.fill" : "bubble.left";

  // The shadow: black at 0.2, one point below, softened by a second, wider pass.
  QColor shadow(0, 0, 0, 0);
  shadow.setAlphaF(0.1f);
  fillSymbolPath(painter, Symbols::path(name), image.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5), shadow);
  fillSymbolPath(painter, Symbols::path(name), image.translated(0, 1), shadow);

  if (filled) fillSymbolPath(painter, bubbleLines(), image, Qt::white);
  fillSymbolPath(painter, Symbols::path(name), image, theme.accent);

  if (pin.ids.size() > 1) {
    const QString count = QString::number(pin.ids.size());
    const QFont font = systemFont(9, QFont::Bold);
    const double textWidth = QFontMetricsF(font).horizontalAdvance(count);
    const QRectF badge = qrect(PinGeometry::badgeRect(Rect(image.x(), image.y(), image.width(), image.height()), textWidth));
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.red);
    painter.drawRoundedRect(badge, PinGeometry::badgeRadius, PinGeometry::badgeRadius);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, count);
  }
  painter.restore();
}

}  // namespace

namespace CommentPinLayout {

void draw(QPainter& painter, const std::vector<CommentPin>& pins, const std::optional<QString>& selected,
          const SceneGraph& graph, const AffineTransform& toView, const Rect& visible, const Theme& theme) {
  for (const std::size_t i : pinDrawOrder(pins, selected)) {
    const auto anchor = pinAnchor(pins[i], graph, toView);
    if (!anchor || !PinGeometry::isVisible(*anchor, visible)) continue;
    drawPin(painter, pins[i], *anchor, pins[i].holds(selected), theme);
  }
}

}  // namespace CommentPinLayout

}  // namespace quillmere
