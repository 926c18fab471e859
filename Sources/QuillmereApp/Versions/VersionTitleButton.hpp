// The version button at the right end of the menu bar: the shown version's title in 12-point medium
// secondary text, followed by an accent dot in 9 points while a version waits unseen. Both are painted
// as plain text, so a name from the file shows as typed. A click reveals the versions.
#pragma once

#include <QAbstractButton>
#include <QString>

namespace quillmere {

class VersionTitleButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit VersionTitleButton(QWidget* parent = nullptr);

  /// The title ("v3  pricing"); empty shows nothing.
  const QString& title() const { return title_; }
  bool showsDot() const { return dot_; }
  /// Sets both and resizes to fit them.
  void setTitle(const QString& title, bool dot);

  /// The room the title bar gives the button, in points: a longer title is cut at its end, before
  /// the dot.
  static constexpr int maximumWidth = 260;
  /// The title as painted: whole, or cut with "…" so that it and the dot fit maximumWidth.
  QString shownTitle() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static constexpr int inset = 4;  // on either side of the text
  qreal dotWidth() const;

  QString title_;
  bool dot_ = false;
};

}  // namespace quillmere
