// The floating bar at the bottom centre of the canvas: three place tools (rectangle, circle,
// diamond) and, after a divider, the comment-mode toggle. It keeps no state of its own beyond its
// buttons: the canvas owns the tool and comment mode and pushes them in through setArmed and
// setCommenting, so a press only asks (onSelect, onToggleCommenting) and never lights a button by
// itself. Presses between the buttons stop here instead of reaching the canvas underneath, and no
// button takes the keyboard focus from the canvas.
#pragma once

#include <QString>
#include <array>
#include <functional>
#include <map>
#include <optional>

#include "Model/Graph.hpp"
#include "Shared/FloatingPanel.hpp"

namespace quillmere {

/// One place-tool button: its shape, symbol and tooltip; its tag is the shape's raw value.
struct ShapeToolbarButton {
  NodeShape shape;
  const char* symbol;
  const char* tip;
};

/// The place-tool buttons, left to right.
inline constexpr std::array<ShapeToolbarButton, 3> shapeToolbarButtons = {{
    {NodeShape::roundedRect, "rectangle", "Rectangle (R)"},
    {NodeShape::circle, "circle", "Circle (O)"},
    {NodeShape::diamond, "diamond", "Diamond (D)"},
}};

/// The comment button's symbol and tooltip with comment mode on or off.
struct CommentButtonLook {
  const char* symbol;
  QString tip;
};
CommentButtonLook commentButtonLook(bool commenting);

class ShapeToolbar : public FloatingPanel {
  Q_OBJECT

 public:
  explicit ShapeToolbar(QWidget* parent = nullptr);

  /// A shape button was pressed: the canvas arms or disarms that place tool.
  std::function<void(NodeShape)> onSelect;
  /// The comment button was pressed.
  std::function<void()> onToggleCommenting;

  /// Lights the armed shape's button alone; none lights no shape button.
  void setArmed(std::optional<NodeShape> shape);
  /// The shape whose button is lit.
  std::optional<NodeShape> armed() const;
  /// Lights the comment button and swaps its symbol and tooltip.
  void setCommenting(bool on);
  /// Whether comment mode has a workflow behind it; the comment button is disabled until it has.
  void setCommentingAvailable(bool available);

  PanelButton* button(NodeShape shape) const { return buttons_.at(shape); }
  /// The comment toggle, made on first use.
  PanelButton* comment();

  /// A shape button's press, by tag (the shape's raw value); another tag is ignored.
  void pressed(int tag);

 protected:
  // Swallowed, so that a press between the buttons never selects or deselects on the canvas.
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  PanelButton* makeButton(const char* symbol, const QString& tip);

  std::map<NodeShape, PanelButton*> buttons_;
  PanelButton* comment_ = nullptr;
};

}  // namespace quillmere
