// The hover pill: text set within a size, painted as plain characters; see HoverPill.hpp.
#include "Canvas/HoverPill.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>

#include "System/Theme.hpp"

namespace quillmere {

namespace {

// show() adds these insets around the text and paintEvent() takes them off again, so both must use
// the same values; show() casts them to int, which loses nothing while they are whole numbers.
constexpr qreal horizontalInset = 6;
constexpr qreal verticalInset = 3;
constexpr qreal cornerRadius = 5;

}  // namespace

HoverPillText hoverPillText(const QString& text, const QFont& font, int maxWidth, int maxHeight) {
  HoverPillText result;
  const QFontMetricsF metrics(font);
  const qreal width = std::max(1, maxWidth);
  QString prepared = text;
  // QTextLayout breaks lines at the line separator, not at a line feed. The swap is one character
  // for one, so positions in the text stay the same.
  prepared.replace(u'\n', QChar::LineSeparator);

  QTextLayout layout(prepared, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal height = 0;
  qreal widest = 0;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // The font's height is used rather than the laid-out line's, matching the step paintEvent()
    // moves down by. With a height of 14 and maxHeight 30, two lines take 28 and a third would
    // need 42, so the second becomes the last.
    const qreal lineHeight = metrics.height();
    // At least one line, however little height there is.
    if (!result.lines.isEmpty() && height + lineHeight > maxHeight) {
      // Text is left over: the last kept line carries the rest, cut with "…".
      const int start = layout.lineAt(result.lines.size() - 1).textStart();
      // Each kept line matches the layout line of the same index, so this takes everything from
      // the start of the last kept line, not just what follows it. Breaks turn into spaces to make
      // it one line, and elidedText cuts it only where it is wider than width.
      QString rest = prepared.mid(start);
      rest.replace(QChar::LineSeparator, u' ');
      result.lines.back() = metrics.elidedText(rest.trimmed(), Qt::ElideRight, width);
      widest = std::max(widest, metrics.horizontalAdvance(result.lines.back()));
      break;
    }
    QString shown = prepared.mid(line.textStart(), line.textLength());
    shown.remove(QChar::LineSeparator);
    while (shown.endsWith(u' ')) shown.chop(1);
    result.lines << shown;
    widest = std::max(widest, std::min(width, line.naturalTextWidth()));
    height += lineHeight;
  }
  layout.endLayout();
  // Guarantees one line, if an empty one, so that the size is never less than a line high.
  if (result.lines.isEmpty()) {
    result.lines << QString();
    height = metrics.height();
  }
  // Rounded up so that a fraction of a point is not clipped: a width of 40.2 becomes 41.
  result.size = QSize(int(std::ceil(std::min(widest, width))), int(std::ceil(height)));
  return result;
}

HoverPill::HoverPill(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
}

QFont HoverPill::font() { return systemFont(11); }

QSize HoverPill::show(const QString& text, QSize within) {
  text_ = text;
  laidOut_ = hoverPillText(text, font(), within.width(), within.height());
  QWidget::show();
  update();
  // The padding comes on top of the wrapped size, so the answer can exceed `within` by up to 12 by
  // 6: text of 80 by 14 needs 92 by 20.
  return laidOut_.size + QSize(2 * int(horizontalInset), 2 * int(verticalInset));
}

void HoverPill::paintEvent(QPaintEvent*) {
  const Theme& theme = Theme::current();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The half-point inset keeps the 1-point border, which is centred on the path, wholly inside the
  // widget.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
  painter.fillPath(path, theme.window);
  painter.setPen(QPen(theme.separator, 1));
  painter.drawPath(path);

  painter.setFont(font());
  painter.setPen(theme.label);
  const QFontMetricsF metrics(font());
  const QRectF area = QRectF(rect()).adjusted(horizontalInset, verticalInset, -horizontalInset, -verticalInset);
  painter.setClipRect(area);
  // drawText takes the baseline, not the top: with an ascent of 11 and a height of 14 the first
  // line sits at 3 + 11 = 14 and the second at 28.
  qreal y = area.top() + metrics.ascent();
  for (const QString& line : laidOut_.lines) {
    painter.drawText(QPointF(area.left(), y), line);  // drawText with a point never reads markup
    y += metrics.height();
  }
}

void HoverPill::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The colours are read at each paint and the line breaks do not depend on them, so a repaint is
  // enough and the text is not laid out again.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) update();
}

}  // namespace quillmere
