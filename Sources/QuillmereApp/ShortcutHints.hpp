// The floating panel of keyboard hints at the bottom left of the canvas. Only its seam exists so
// far: the canvas shows it for a context; the rows come later, and until then it asks for no room.
#pragma once

#include <QSize>

#include "FloatingPanel.hpp"

namespace quillmere {

class ShortcutHints : public FloatingPanel {
 public:
  /// What the user is doing, which picks the rows shown.
  struct Context {
    enum class Kind { confirmingDelete, editing, idle, selection, multipleSelected, edgeSelected, connecting, placing, commenting };
    Kind kind = Kind::idle;
    int count = 0;           ///< confirmingDelete: how many things a second delete removes
    bool detail = false;     ///< editing: the detail rather than the title
    bool hasDetail = false;  ///< editing: the node's shape has a detail
    friend bool operator==(const Context&, const Context&) = default;
  };

  explicit ShortcutHints(QWidget* parent = nullptr) : FloatingPanel(10, parent) {}

  /// Shows the rows of `context` (the panel's visibility is the caller's).
  void show(const Context& context) { context_ = context; }
  const Context& context() const { return context_; }

  QSize sizeHint() const override { return {0, 0}; }

 private:
  Context context_;
};

}  // namespace quillmere
