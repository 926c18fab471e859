// The little rounded label that shows a clipped text or an agent's name beside the pointer: 11-point
// text in the label colour on the window colour, a 1-point separator border, corner radius 5, the
// text 6 points in from the sides and 3 from top and bottom. The text wraps within the size the
// canvas allows and its last visible line ends in "…" when more would follow. The text often comes
// from assistants, so it is painted as plain characters. The pill never takes the mouse: clicks and
// hovers reach the canvas beneath.
#pragma once

#include <QFont>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace quillmere {

/// A text set for the pill: its lines, top first, and the size they take (before the padding).
struct HoverPillText {
  QStringList lines;
  QSize size;
};

/// Wraps `text` (line feeds kept) at `maxWidth` in `font`, keeping as many lines as fit `maxHeight`
/// (at least one); when some text is left over, the last kept line carries the rest cut with "…".
HoverPillText hoverPillText(const QString& text, const QFont& font, int maxWidth, int maxHeight);

class HoverPill : public QWidget {
 public:
  explicit HoverPill(QWidget* parent = nullptr);

  /// Sets the text, shows the pill and answers the size it needs for that text within `within`:
  /// the text's wrapped size plus (12, 6). The caller sets the frame.
  QSize show(const QString& text, QSize within);
  using QWidget::show;

  /// The whole text last shown.
  const QString& text() const { return text_; }
  /// The lines painted (the text wrapped and cut to the last size asked for).
  const QStringList& lines() const { return laidOut_.lines; }
  /// The pill's font: 11 points.
  static QFont font();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QString text_;
  HoverPillText laidOut_;
};

}  // namespace quillmere
