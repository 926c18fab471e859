// The little rounded label that shows a clipped text or an agent's name beside the pointer. Only
// its seam exists so far: the canvas creates it hidden and never lets it take the mouse.
#pragma once

#include <QWidget>

namespace quillmere {

class HoverPill : public QWidget {
 public:
  explicit HoverPill(QWidget* parent = nullptr) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
};

}  // namespace quillmere
