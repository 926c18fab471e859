// A row of widgets held at its trailing edge that goes on onto further lines where it is too narrow
// for all of them, so that a narrow pane still shows every button whole.
#pragma once

#include <QLayout>
#include <QRect>
#include <QSize>
#include <vector>

namespace quillmere {

/// Where items of `sizes` go in a row `width` wide: in order, `spacing` apart, as many on a line as
/// fit (at least one), each line held at the trailing edge and as tall as its tallest item, the
/// lines `spacing` apart.
std::vector<QRect> trailingFlow(const std::vector<QSize>& sizes, int width, int spacing);

/// Lays its items out with trailingFlow at their size hints. Its height follows its width.
class TrailingFlowLayout : public QLayout {
 public:
  explicit TrailingFlowLayout(int spacing);
  ~TrailingFlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  /// Every item on one line.
  QSize sizeHint() const override;
  /// As wide as the widest item, every item on a line of its own.
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  std::vector<QSize> sizes() const;
  /// The items' places in a rectangle at the origin `width` wide, the margins taken off.
  std::vector<QRect> places(int width) const;

  int gap_;
  std::vector<QLayoutItem*> items_;
};

}  // namespace quillmere
