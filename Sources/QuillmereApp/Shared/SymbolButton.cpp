/*
 * Paints a single tinted symbol, centred in the button, through a kept picture. The setters only
 * store a value and ask for a repaint; the colour is worked out at paint time from the tint, the
 * current theme and the enabled and pressed states.
 */
#include "Shared/SymbolButton.hpp"

#include <QEvent>
#include <QPainter>
#include <QtMath>

#include "System/Symbols.hpp"

namespace quillmere {

SymbolButton::SymbolButton(std::string symbol, qreal pointSize, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), pointSize_(pointSize) {
  setFocusPolicy(Qt::NoFocus);
}

void SymbolButton::setSymbol(std::string symbol) {
  symbol_ = std::move(symbol);
  update();
}

void SymbolButton::setTint(std::optional<ColourRole> tint) {
  tint_ = tint;
  update();
}

void SymbolButton::setHasImage(bool hasImage) {
  hasImage_ = hasImage;
  update();
}

QSize SymbolButton::sizeHint() const {
  // A symbol side of 17.2 rounds up to 18 and gives a 26-point square, which leaves at least 4
  // points around the symbol.
  const int side = qCeil(Symbols::side(pointSize_)) + 8;
  return {side, side};
}

void SymbolButton::paintEvent(QPaintEvent*) {
  if (!hasImage_) return;
  QPainter painter(this);
  const Theme& theme = Theme::current();
  QColor colour = theme.colour(tint_.value_or(ColourRole::label));
  if (!isEnabled()) colour.setAlphaF(colour.alphaF() * 0.35f);
  // QColor::darker lightens for factors below 100, so a pressed symbol gets brighter in dark mode
  // and darker in light mode.
  if (isDown()) colour = colour.darker(theme.dark ? 70 : 140);
  // The text combines the symbol with the final colour, so it changes with anything that alters
  // either.
  drawn_.draw(painter, size(), devicePixelRatioF(), symbol_ + " " + std::to_string(colour.rgba()),
              [&](QPainter& onPicture) {
                const qreal side = Symbols::side(pointSize_);
                const QRectF box(QPointF(0, 0), QSizeF(side, side));
                Symbols::paint(onPicture, symbol_, box.translated(QRectF(rect()).center() - box.center()), colour);
              });
}

void SymbolButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) update();
  QAbstractButton::changeEvent(event);
}

}  // namespace quillmere
