// The floating place-tool bar at the bottom of the canvas. Only its seam exists so far: the canvas
// places it, tells it which shape is armed and takes its two requests; its buttons come later, and
// until then it asks for no room.
#pragma once

#include <QSize>
#include <functional>
#include <optional>

#include "FloatingPanel.hpp"
#include "Model/Graph.hpp"

namespace quillmere {

class ShapeToolbar : public FloatingPanel {
 public:
  explicit ShapeToolbar(QWidget* parent = nullptr) : FloatingPanel(10, parent) {}

  /// A shape button was clicked: toggle the place tool of that shape.
  std::function<void(NodeShape)> onSelect;
  /// The comment button was clicked.
  std::function<void()> onToggleCommenting;

  /// Marks the armed shape; none while the select tool is active.
  void setArmed(std::optional<NodeShape> shape) { armed_ = shape; }
  std::optional<NodeShape> armed() const { return armed_; }

  QSize sizeHint() const override { return {0, 0}; }

 private:
  std::optional<NodeShape> armed_;
};

}  // namespace quillmere
