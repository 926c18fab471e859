/*
 * Builds the row of shape buttons, divider and comment button, and turns their clicks into the two
 * callbacks. Each shape button's click carries the shape's raw value as an integer tag, which
 * pressed() turns back into a shape before calling onSelect. Which shape is armed is recorded only
 * in the buttons' lit state: setArmed writes it and armed reads it back.
 */
#include "Canvas/ShapeToolbar.hpp"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace quillmere {

namespace {

constexpr qreal barRadius = 12;
constexpr qreal symbolPoints = 15;
constexpr int buttonWidth = 36, buttonHeight = 30;
// The layout itself puts spacing (2) between neighbouring widgets, so the constructor adds 6 - 2 =
// 4 on each side of the divider to reach dividerGap.
constexpr int spacing = 2, dividerGap = 6;

// A one-point upright line in the separator colour, 18 points tall.
class Divider : public QWidget {
 public:
  explicit Divider(QWidget* parent) : QWidget(parent) { setFixedSize(1, 18); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::current().separator);
  }
};

}  // namespace

CommentButtonLook commentButtonLook(bool commenting) {
  if (commenting)
    return {"text.bubble.fill", QStringLiteral("Commenting: click a node or the canvas. Click again to stop (Esc)")};
  return {"text.bubble", QStringLiteral("Tell your assistant: click a node or the canvas to comment")};
}

ShapeToolbar::ShapeToolbar(QWidget* parent) : FloatingPanel(barRadius, parent) {
  auto* stack = new QHBoxLayout(this);
  stack->setContentsMargins(6, 4, 6, 4);
  stack->setSpacing(spacing);
  for (const ShapeToolbarButton& each : shapeToolbarButtons) {
    PanelButton* made = makeButton(each.symbol, QString::fromUtf8(each.tip));
    const int tag = static_cast<int>(each.shape);
    // The tag is captured by value, since the connection outlives the loop.
    connect(made, &QAbstractButton::clicked, this, [this, tag] { pressed(tag); });
    stack->addWidget(made);
    buttons_[each.shape] = made;
  }
  // The gap on each side of the divider replaces the usual spacing.
  stack->addSpacing(dividerGap - spacing);
  stack->addWidget(new Divider(this), 0, Qt::AlignVCenter);
  stack->addSpacing(dividerGap - spacing);
  stack->addWidget(comment());
}

PanelButton* ShapeToolbar::makeButton(const char* symbol, const QString& tip) {
  auto* made = new PanelButton(symbol, symbolPoints, tip, this);
  made->setFixedSize(buttonWidth, buttonHeight);
  made->setFocusPolicy(Qt::NoFocus);
  return made;
}

PanelButton* ShapeToolbar::comment() {
  if (!comment_) {
    const CommentButtonLook look = commentButtonLook(false);
    comment_ = makeButton(look.symbol, look.tip);
    // Connected once, when the button is made; the callback is looked up at each click, so it may
    // be set or replaced later.
    connect(comment_, &QAbstractButton::clicked, this, [this] {
      if (onToggleCommenting) onToggleCommenting();
    });
  }
  return comment_;
}

void ShapeToolbar::setArmed(std::optional<NodeShape> shape) {
  // An empty optional equals no shape, so passing none switches all the shape buttons off in the
  // same pass.
  for (const auto& [each, button] : buttons_) button->setOn(shape == each);
}

std::optional<NodeShape> ShapeToolbar::armed() const {
  // setArmed leaves at most one button lit, so the first one found is the answer.
  for (const auto& [each, button] : buttons_)
    if (button->isOn()) return each;
  return std::nullopt;
}

void ShapeToolbar::setCommenting(bool on) {
  PanelButton* button = comment();
  button->setOn(on);
  const CommentButtonLook look = commentButtonLook(on);
  button->setSymbol(look.symbol, look.tip);
}

void ShapeToolbar::setCommentingAvailable(bool available) { comment()->setEnabled(available); }

void ShapeToolbar::pressed(int tag) {
  const std::optional<NodeShape> shape = nodeShapeFromRawValue(tag);
  if (shape && onSelect) onSelect(*shape);
}

// An accepted mouse event is not passed on to the parent widget, as an ignored one would be.
void ShapeToolbar::mousePressEvent(QMouseEvent* event) { event->accept(); }
void ShapeToolbar::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void ShapeToolbar::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

}  // namespace quillmere
