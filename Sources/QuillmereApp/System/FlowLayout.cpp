/*
 * Breaks a row of items into right-aligned lines and serves the result as a Qt layout.
 * trailingFlow does the arithmetic on plain sizes; the layout feeds it the items' size hints and
 * shifts the rectangles by its margins. The height for a width and the final geometry both come
 * from those same places, so they agree. Sizes, places and items are matched by index.
 */
#include "System/FlowLayout.hpp"

#include <QWidget>
#include <algorithm>

namespace quillmere {

std::vector<QRect> trailingFlow(const std::vector<QSize>& sizes, int width, int spacing) {
  std::vector<QRect> placed(sizes.size());
  int top = 0;
  for (std::size_t first = 0; first < sizes.size();) {
    // As many as fit, and never none.
    std::size_t end = first + 1;
    // With widths 40, 40 and 40, spacing 10 and width 100, the first two use 90 and a third would
    // need 140, so it starts the next line; the left edges come out as 10, 60 and 60.
    int used = sizes[first].width();
    while (end < sizes.size() && used + spacing + sizes[end].width() <= width) used += spacing + sizes[end++].width();
    int height = 0;
    for (std::size_t i = first; i < end; ++i) height = std::max(height, sizes[i].height());
    // An item wider than the row starts at 0 and runs over on the right instead of getting a
    // negative left edge.
    int left = std::max(0, width - used);
    for (std::size_t i = first; i < end; ++i) {
      // Centred on the line's height.
      placed[i] = QRect(QPoint(left, top + (height - sizes[i].height()) / 2), sizes[i]);
      left += sizes[i].width() + spacing;
    }
    top += height + spacing;
    first = end;
  }
  return placed;
}

TrailingFlowLayout::TrailingFlowLayout(int spacing) : gap_(spacing) {}

TrailingFlowLayout::~TrailingFlowLayout() {
  // The layout owns what is still in its list; an item given out by takeAt has left it and is the
  // caller's to delete.
  for (QLayoutItem* item : items_) delete item;
}

void TrailingFlowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

int TrailingFlowLayout::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* TrailingFlowLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* TrailingFlowLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  return item;
}

std::vector<QSize> TrailingFlowLayout::sizes() const {
  std::vector<QSize> sizes;
  // An empty item keeps a zero-sized slot, so that index i still means the same item in
  // setGeometry.
  for (QLayoutItem* item : items_) sizes.push_back(item->isEmpty() ? QSize(0, 0) : item->sizeHint());
  return sizes;
}

std::vector<QRect> TrailingFlowLayout::places(int width) const {
  const QMargins margins = contentsMargins();
  std::vector<QRect> placed = trailingFlow(sizes(), width - margins.left() - margins.right(), gap_);
  for (QRect& place : placed) place.translate(margins.left(), margins.top());
  return placed;
}

int TrailingFlowLayout::heightForWidth(int width) const {
  int bottom = 0;
  // QRect::bottom() is top + height - 1, hence the one added.
  for (const QRect& place : places(width)) bottom = std::max(bottom, place.bottom() + 1);
  return bottom + contentsMargins().bottom();
}

QSize TrailingFlowLayout::sizeHint() const {
  const QMargins margins = contentsMargins();
  int width = 0, height = 0;
  for (const QSize& size : sizes()) {
    width += (width > 0 ? gap_ : 0) + size.width();
    height = std::max(height, size.height());
  }
  return QSize(width, height).grownBy(margins);
}

QSize TrailingFlowLayout::minimumSize() const {
  int widest = 0;
  for (const QSize& size : sizes()) widest = std::max(widest, size.width());
  const int width = widest + contentsMargins().left() + contentsMargins().right();
  return {width, heightForWidth(width)};
}

void TrailingFlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const std::vector<QRect> placed = places(rect.width());
  for (std::size_t i = 0; i < items_.size(); ++i) items_[i]->setGeometry(placed[i].translated(rect.topLeft()));
}

}  // namespace quillmere
