/*
 * Paints a title and an optional dot by hand in a button that sizes itself to them. Setting the
 * title stores both, then fixes the size from the hint. The hint and the cut title use the same
 * fonts, inset and maximum width, so what is painted fits the size.
 */
#include "Versions/VersionTitleButton.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "System/Theme.hpp"
#include "Versions/VersionTexts.hpp"

namespace quillmere {

namespace {

QFont titleFont() { return systemFont(12, QFont::Medium); }
QFont dotFont() { return systemFont(9); }

}  // namespace

VersionTitleButton::VersionTitleButton(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::ArrowCursor);
  // A click leaves the keyboard focus where it was.
  setFocusPolicy(Qt::NoFocus);
  setToolTip("Show all versions");
  setAccessibleName("Show all versions");
}

void VersionTitleButton::setTitle(const QString& title, bool dot) {
  // Unchanged input causes no new layout or repaint.
  if (title == title_ && dot == dot_) return;
  title_ = title;
  // An empty title drops the dot as well.
  dot_ = dot && !title.isEmpty();
  setAccessibleDescription(title_);
  updateGeometry();
  // Must follow the assignments above, as the hint is computed from them.
  setFixedSize(sizeHint());
  update();
}

qreal VersionTitleButton::dotWidth() const {
  return dot_ ? QFontMetricsF(dotFont()).horizontalAdvance(unseenMarker()) : 0;
}

QString VersionTitleButton::shownTitle() const {
  // The dot always shows: the name gives way, cut at its end.
  const qreal room = std::max<qreal>(0, maximumWidth - 2 * inset - dotWidth());
  return QFontMetricsF(titleFont()).elidedText(title_, Qt::ElideRight, room);
}

QSize VersionTitleButton::sizeHint() const {
  if (title_.isEmpty()) return {0, 22};
  const qreal width = QFontMetricsF(titleFont()).horizontalAdvance(title_) + dotWidth();
  // Rounded up so no fraction of a point is lost: a text 90.3 wide gives 91 + 8 = 99.
  return {std::min(maximumWidth, int(std::ceil(width)) + 2 * inset), 22};
}

void VersionTitleButton::paintEvent(QPaintEvent*) {
  if (title_.isEmpty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const Theme& theme = Theme::current();
  const QFont font = titleFont();
  const QFontMetricsF metrics(font);
  // Centres the text's ascent and descent in the height: 22 high with 12 and 3 puts the baseline
  // at 15.5.
  const qreal baseline = (height() + metrics.ascent() - metrics.descent()) / 2;
  const QString shown = shownTitle();
  qreal x = inset;
  painter.setFont(font);
  painter.setPen(isDown() ? theme.label : theme.secondary);
  painter.drawText(QPointF(x, baseline), shown);
  if (!dot_) return;
  // Advances by the title as cut, so the dot follows the "…" directly.
  x += metrics.horizontalAdvance(shown);
  painter.setFont(dotFont());
  painter.setPen(theme.accent);
  painter.drawText(QPointF(x, baseline), unseenMarker());
}

}  // namespace quillmere
