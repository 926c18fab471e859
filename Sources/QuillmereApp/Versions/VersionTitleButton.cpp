#include "Versions/VersionTitleButton.hpp"

#include <QFontMetricsF>
#include <QPainter>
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
  setFocusPolicy(Qt::NoFocus);
  setToolTip("Show all versions");
  setAccessibleName("Show all versions");
}

void VersionTitleButton::setTitle(const QString& title, bool dot) {
  if (title == title_ && dot == dot_) return;
  title_ = title;
  dot_ = dot && !title.isEmpty();
  setAccessibleDescription(title_);
  updateGeometry();
  setFixedSize(sizeHint());
  update();
}

QSize VersionTitleButton::sizeHint() const {
  if (title_.isEmpty()) return {0, 22};
  qreal width = QFontMetricsF(titleFont()).horizontalAdvance(title_);
  if (dot_) width += QFontMetricsF(dotFont()).horizontalAdvance(unseenMarker());
  return {int(std::ceil(width)) + 8, 22};
}

void VersionTitleButton::paintEvent(QPaintEvent*) {
  if (title_.isEmpty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const Theme& theme = Theme::current();
  const QFont font = titleFont();
  const QFontMetricsF metrics(font);
  const qreal baseline = (height() + metrics.ascent() - metrics.descent()) / 2;
  qreal x = 4;
  painter.setFont(font);
  painter.setPen(isDown() ? theme.label : theme.secondary);
  painter.drawText(QPointF(x, baseline), title_);
  if (!dot_) return;
  x += metrics.horizontalAdvance(title_);
  painter.setFont(dotFont());
  painter.setPen(theme.accent);
  painter.drawText(QPointF(x, baseline), unseenMarker());
}

}  // namespace quillmere
