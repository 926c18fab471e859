/*
 * Drains a layout from the front, going into nested layouts; takeAt hands over each item, so it is
 * deleted here.
 */
#include "System/Layouts.hpp"

#include <QLayout>
#include <QWidget>

namespace quillmere {

void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    if (QLayout* inner = item->layout()) clearLayout(inner);
    // For a nested layout the item is the layout itself, so it had to be emptied first.
    delete item;
  }
}

}  // namespace quillmere
