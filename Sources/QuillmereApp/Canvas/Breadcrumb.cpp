#include "Canvas/Breadcrumb.hpp"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QtMath>
#include <algorithm>

namespace quillmere {

namespace {

constexpr qreal horizontalInset = 12;
constexpr qreal verticalInset = 6;
constexpr qreal fontPoints = 12;
const QString separator = QStringLiteral("  \u203A  ");
const QString ellipsis = QStringLiteral("\u2026");

// The widest style, which sets the line's height and measures the ellipsis.
const BreadcrumbRun semibold{QString(), ColourRole::label, QFont::DemiBold};

qreal lineHeight() { return QFontMetricsF(Breadcrumb::fontOf(semibold)).height(); }

qreal widthOf(const std::vector<BreadcrumbRun>& runs) {
  qreal width = 0;
  for (const auto& run : runs) width += QFontMetricsF(Breadcrumb::fontOf(run)).horizontalAdvance(run.text);
  return width;
}

struct Cluster {
  std::size_t run;
  QString text;
  qreal width;
};

}  // namespace

std::vector<BreadcrumbRun> breadcrumbRuns(const QStringList& segments) {
  std::vector<BreadcrumbRun> runs;
  for (qsizetype i = 0; i < segments.size(); ++i) {
    if (i > 0) runs.push_back({separator, ColourRole::tertiary, QFont::Normal});
    if (i + 1 == segments.size())
      runs.push_back({segments[i], ColourRole::label, QFont::DemiBold});
    else
      runs.push_back({segments[i], ColourRole::secondary, QFont::Normal});
  }
  return runs;
}

std::vector<BreadcrumbRun> elideRunsInMiddle(const std::vector<BreadcrumbRun>& runs,
                                             const std::function<QFont(const BreadcrumbRun&)>& fontOf, qreal width) {
  std::vector<Cluster> clusters;
  qreal total = 0;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const QFontMetricsF metrics(fontOf(runs[r]));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, runs[r].text);
    for (qsizetype start = 0, end; (end = finder.toNextBoundary()) != -1; start = end) {
      const QString text = runs[r].text.mid(start, end - start);
      clusters.push_back({r, text, metrics.horizontalAdvance(text)});
      total += clusters.back().width;
    }
  }
  // Whole runs measure less than their characters one by one (kerning, rounding): a text as wide as
  // its pill measured whole stays whole.
  qreal whole = 0;
  for (const auto& run : runs) whole += QFontMetricsF(fontOf(run)).horizontalAdvance(run.text);
  if (std::min(total, whole) <= width || clusters.empty()) return runs;

  // Keep characters from both ends in turn, so the cut sits in the middle. The ellipsis is
  // measured in the widest style, so the result always fits.
  const qreal ellipsisWidth = QFontMetricsF(fontOf(semibold)).horizontalAdvance(ellipsis);
  std::size_t head = 0, tail = 0;
  qreal used = ellipsisWidth;
  for (bool fromHead = true; head + tail < clusters.size(); fromHead = !fromHead) {
    const Cluster& next = fromHead ? clusters[head] : clusters[clusters.size() - 1 - tail];
    if (used + next.width > width) break;
    used += next.width;
    (fromHead ? head : tail) += 1;
  }

  std::vector<BreadcrumbRun> elided;
  std::optional<std::size_t> lastRun;
  const auto append = [&](std::size_t run, const QString& text) {
    if (lastRun == run) {
      elided.back().text += text;
      return;
    }
    elided.push_back({text, runs[run].colour, runs[run].weight});
    lastRun = run;
  };
  for (std::size_t i = 0; i < head; ++i) append(clusters[i].run, clusters[i].text);
  append(head > 0 ? clusters[head - 1].run : clusters.front().run, ellipsis);
  for (std::size_t i = clusters.size() - tail; i < clusters.size(); ++i) append(clusters[i].run, clusters[i].text);
  return elided;
}

QString noticeText(const NoticeForm& form) {
  QString text;
  for (const NoticePiece& piece : form) text += piece.text;
  return text;
}

QString fittedNotice(const std::vector<NoticeForm>& forms, const QFont& font, qreal width) {
  const QFontMetricsF metrics(font);
  if (forms.empty()) return {};
  // The form with its cuttable pieces losing one character at a time, the widest piece first, each
  // keeping at least `least` characters (all it has when fewer): the text once it fits, or none.
  // With `cutAnyway`, the text when nothing more can go, fitting or not.
  const auto cut = [&](const NoticeForm& form, qsizetype least, bool cutAnyway) -> std::optional<QString> {
    struct Piece {
      NoticePiece piece;
      QStringList clusters;
      qsizetype kept = 0;
      QString shown() const {
        if (kept == clusters.size()) return piece.text;
        if (piece.cut == NoticePiece::Cut::head) {
          // A path keeps whole folders: it starts again at a separator where it can.
          QString tail = clusters.mid(clusters.size() - kept).join(QString());
          if (const qsizetype slash = tail.indexOf(u'/'); slash > 0) tail = tail.mid(slash);
          return ellipsis + tail;
        }
        const qsizetype head = (kept + 1) / 2;
        return clusters.mid(0, head).join(QString()) + ellipsis +
               clusters.mid(clusters.size() - (kept - head)).join(QString());
      }
    };
    std::vector<Piece> pieces;
    for (const NoticePiece& piece : form) {
      Piece made{piece, {}, 0};
      QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, piece.text);
      for (qsizetype start = 0, end; (end = finder.toNextBoundary()) != -1; start = end)
        made.clusters.append(piece.text.mid(start, end - start));
      made.kept = made.clusters.size();
      pieces.push_back(std::move(made));
    }
    const auto text = [&] {
      QString joined;
      for (const Piece& piece : pieces) joined += piece.shown();
      return joined;
    };
    for (QString shown = text(); metrics.horizontalAdvance(shown) > width; shown = text()) {
      Piece* widest = nullptr;
      qreal widestWidth = -1;
      for (Piece& piece : pieces) {
        if (piece.piece.cut == NoticePiece::Cut::never || piece.kept <= std::max<qsizetype>(1, least)) continue;
        const qreal pieceWidth = metrics.horizontalAdvance(piece.shown());
        if (pieceWidth > widestWidth) {
          widest = &piece;
          widestWidth = pieceWidth;
        }
      }
      if (!widest) return cutAnyway ? std::optional(shown) : std::nullopt;
      widest->kept -= 1;
    }
    return text();
  };
  const auto fits = [&](const NoticeForm& form) { return metrics.horizontalAdvance(noticeText(form)) <= width; };
  for (std::size_t i = 0; i + 1 < forms.size(); ++i)
    if (fits(forms[i])) return noticeText(forms[i]);
  // The fewest words come last: before them, the form before says more with its names still
  // readable.
  constexpr qsizetype readable = 8;
  if (forms.size() >= 2)
    if (std::optional<QString> shortened = cut(forms[forms.size() - 2], readable, false)) return *shortened;
  if (fits(forms.back())) return noticeText(forms.back());
  return *cut(forms.back(), 1, true);
}

qreal breadcrumbLineHeight() { return lineHeight(); }

void drawBreadcrumbRuns(QPainter& painter, const std::vector<BreadcrumbRun>& runs, const QRectF& area) {
  const Theme& theme = Theme::current();
  painter.save();
  painter.setRenderHint(QPainter::TextAntialiasing);
  const auto shown = elideRunsInMiddle(runs, &Breadcrumb::fontOf, area.width());
  const qreal top = area.top() + (area.height() - lineHeight()) / 2;
  qreal x = area.left();
  for (const auto& run : shown) {
    const QFont font = Breadcrumb::fontOf(run);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(theme.colour(run.colour));
    // drawText with a point lays the run out as plain characters: markup in a name stays text.
    painter.drawText(QPointF(x, top + QFontMetricsF(Breadcrumb::fontOf(semibold)).ascent()), run.text);
    x += metrics.horizontalAdvance(run.text);
  }
  painter.restore();
}

Breadcrumb::Breadcrumb(QWidget* parent) : FloatingPanel(10, parent) {
  setToolTip(QStringLiteral("Show all versions"));
  setCursor(Qt::PointingHandCursor);
  // Low resistance to compression: an owner may give the pill less than its text needs.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void Breadcrumb::show(const std::optional<QStringList>& segments) {
  if (!segments || segments->isEmpty()) {
    // No old text lingers to be measured or read while the pill is hidden.
    runs_.clear();
    setAccessibleName(QString());
    updateGeometry();
    hide();
    return;
  }
  forms_.clear();
  runs_ = breadcrumbRuns(*segments);
  setAccessibleName(text());
  updateGeometry();
  update();
  QWidget::show();
}

void Breadcrumb::showNotice(std::vector<NoticeForm> forms) {
  if (forms.empty()) return show(std::nullopt);
  const QString whole = noticeText(forms.front());
  show(QStringList{whole});
  if (!whole.isEmpty()) forms_ = std::move(forms);
}

std::vector<BreadcrumbRun> Breadcrumb::runsFor(qreal width) const {
  if (forms_.empty() || runs_.size() != 1) return runs_;
  BreadcrumbRun run = runs_.front();
  run.text = fittedNotice(forms_, fontOf(run), width);
  return {run};
}

int Breadcrumb::widthWithin(int room) const {
  const int whole = sizeHint().width();
  if (whole <= room || forms_.empty()) return std::min(whole, room);
  qreal width = 0;
  for (const auto& run : runsFor(room - 2 * horizontalInset))
    width += QFontMetricsF(fontOf(run)).horizontalAdvance(run.text);
  return std::min(room, qCeil(width + 2 * horizontalInset));
}

QString Breadcrumb::text() const {
  QString text;
  for (const auto& run : runs_) text += run.text;
  return text;
}

QString Breadcrumb::shownText() const {
  QString text;
  const qreal width = textArea().width();
  for (const auto& run : elideRunsInMiddle(runsFor(width), &Breadcrumb::fontOf, width)) text += run.text;
  return text;
}

QRectF Breadcrumb::textArea() const { return QRectF(horizontalInset, 0, width() - 2 * horizontalInset, height()); }

QFont Breadcrumb::fontOf(const BreadcrumbRun& run) { return systemFont(fontPoints, run.weight); }

QSize Breadcrumb::sizeHint() const {
  return {qCeil(widthOf(runs_) + 2 * horizontalInset), qCeil(lineHeight() + 2 * verticalInset)};
}

QSize Breadcrumb::minimumSizeHint() const {
  return {qCeil(widthOf(std::vector<BreadcrumbRun>{BreadcrumbRun{ellipsis}}) + 2 * horizontalInset), qCeil(lineHeight() + 2 * verticalInset)};
}

void Breadcrumb::paintEvent(QPaintEvent* event) {
  FloatingPanel::paintEvent(event);
  QPainter painter(this);
  drawBreadcrumbRuns(painter, runsFor(textArea().width()), textArea());
}

void Breadcrumb::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (onClick) onClick();
}

}  // namespace quillmere
