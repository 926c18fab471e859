// A clickable one-line pill of text segments joined by "  ›  ": earlier segments regular in the
// secondary colour, the last one semibold in the label colour, the chevrons tertiary. Segments
// often hold names assistants wrote, so they are painted as plain text, never read as markup.
// Text that does not fit is cut in the middle, unless the pill shows a notice with shorter forms:
// then it says what matters in fewer words first.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QPainter;
class QRectF;

#include "Shared/FloatingPanel.hpp"

namespace quillmere {

/// One run of a breadcrumb's text in one style.
struct BreadcrumbRun {
  QString text;
  ColourRole colour = ColourRole::label;
  QFont::Weight weight = QFont::Normal;
  friend bool operator==(const BreadcrumbRun&, const BreadcrumbRun&) = default;
};

/// The styled runs of `segments`: each segment, with a separator run before every one but the first.
std::vector<BreadcrumbRun> breadcrumbRuns(const QStringList& segments);

/// `runs` cut in the middle (whole characters out, "…" in their place) so their width in `fontOf`
/// fits `width`; unchanged when they fit already.
std::vector<BreadcrumbRun> elideRunsInMiddle(const std::vector<BreadcrumbRun>& runs,
                                             const std::function<QFont(const BreadcrumbRun&)>& fontOf, qreal width);

/// A piece of a notice: words kept whole, or a name or a path that may lose characters once even the
/// shortest form of the notice is too wide (a name in its middle, a path at its head, so that its
/// last folders stay, whole where they fit).
struct NoticePiece {
  enum class Cut { never, middle, head };
  QString text;
  Cut cut = Cut::never;
};
/// One way of saying a notice: its pieces, joined without anything between them.
using NoticeForm = std::vector<NoticePiece>;
QString noticeText(const NoticeForm& form);

/// The first of `forms` (the longest first) but the last whose text fits `width` in `font`; else the
/// one before the last with its cuttable pieces shortened, the widest first, "…" where characters
/// went, while each keeps 8 characters; else the last (the fewest words) whole; else the last
/// shortened until it fits or each piece is down to one character.
QString fittedNotice(const std::vector<NoticeForm>& forms, const QFont& font, qreal width);

/// Paints the runs on one line in `area`, cut in the middle to its width and centred vertically,
/// each in Breadcrumb::fontOf its run; plain characters, never markup.
void drawBreadcrumbRuns(QPainter& painter, const std::vector<BreadcrumbRun>& runs, const QRectF& area);
/// The height of a line of runs.
qreal breadcrumbLineHeight();

class Breadcrumb : public FloatingPanel {
  Q_OBJECT

 public:
  explicit Breadcrumb(QWidget* parent = nullptr);

  /// Called on a mouse press anywhere on the pill.
  std::function<void()> onClick;

  /// Shows the segments; none or an empty list hides the pill and clears its text.
  void show(const std::optional<QStringList>& segments);
  using QWidget::show;
  /// Shows a notice as one segment: its first form while it fits, else the fitted one of its forms.
  void showNotice(std::vector<NoticeForm> forms);
  /// The width the pill takes of `room`: all of it, or less when a shorter form of its notice fits
  /// with room to spare.
  int widthWithin(int room) const;

  /// The runs shown; none while hidden.
  const std::vector<BreadcrumbRun>& runs() const { return runs_; }
  /// The whole text, as plain characters.
  QString text() const;
  /// The text as painted at the pill's width: cut in the middle when it does not fit.
  QString shownText() const;
  /// The font of a run: 12 points, in the run's weight.
  static QFont fontOf(const BreadcrumbRun& run);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  /// Where the text is painted: the pill less its side insets.
  QRectF textArea() const;
  /// The runs as they are said in `width`: a notice in the form that fits it.
  std::vector<BreadcrumbRun> runsFor(qreal width) const;
  std::vector<BreadcrumbRun> runs_;
  std::vector<NoticeForm> forms_;  // a notice's forms, the longest first; empty for plain segments
};

}  // namespace quillmere
