/*
 * Stacks three equal buttons in a panel of fixed size and passes each click to the callback its
 * owner has set. The button() helper makes all three, and each remembers which callback member to
 * read.
 */
#include "Canvas/CanvasControls.hpp"

#include <QVBoxLayout>

#include "System/ShortcutTips.hpp"

namespace quillmere {

namespace {

constexpr int buttonSide = 30;
constexpr int inset = 2;
constexpr qreal symbolPoints = 14;

}  // namespace

CanvasControls::CanvasControls(QWidget* parent) : FloatingPanel(10, parent) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(inset, inset, inset, inset);
  stack->setSpacing(0);
  zoomIn_ = button("plus", tipWithKeys(QStringLiteral("Zoom in"), QKeySequence(Qt::CTRL | Qt::Key_Equal)),
                   &CanvasControls::onZoomIn);
  zoomOut_ = button("minus", tipWithKeys(QStringLiteral("Zoom out"), QKeySequence(Qt::CTRL | Qt::Key_Minus)),
                    &CanvasControls::onZoomOut);
  fit_ = button("viewfinder", tipWithKeys(QStringLiteral("Center everything"), QKeySequence(Qt::CTRL | Qt::Key_0)),
                &CanvasControls::onFit);
  for (auto* each : {zoomIn_, zoomOut_, fit_}) stack->addWidget(each);
  // With no spacing between the buttons the size is exact: 30 + 2 * 2 = 34 wide and 3 * 30 + 2 * 2
  // = 94 high.
  setFixedSize(buttonSide + 2 * inset, 3 * buttonSide + 2 * inset);
}

// Takes a pointer to the callback member, not its value: the buttons are made in the constructor,
// before the owner can set any callback.
PanelButton* CanvasControls::button(const char* symbol, const QString& tip,
                                    std::function<void()> CanvasControls::*callback) {
  auto* made = new PanelButton(symbol, symbolPoints, tip, this);
  made->setFixedSize(buttonSide, buttonSide);
  connect(made, &QAbstractButton::clicked, this, [this, callback] {
    // Read at the click, so a callback set or replaced later is the one called; an unset one is
    // skipped, as calling an empty std::function throws.
    if (const auto& call = this->*callback) call();
  });
  return made;
}

}  // namespace quillmere
