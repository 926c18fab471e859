// A clickable one-line pill of text segments joined by "  ›  ": earlier segments regular in the
// secondary colour, the last one semibold in the label colour, the chevrons tertiary. Segments
// often hold names assistants wrote, so they are painted as plain text, never read as markup.
// Text that does not fit is cut in the middle.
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
  std::vector<BreadcrumbRun> runs_;
};

}  // namespace quillmere
