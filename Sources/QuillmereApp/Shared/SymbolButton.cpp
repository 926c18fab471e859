#include "Shared/SymbolButton.hpp"

#include <QEvent>
#include <QImage>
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
  const int side = qCeil(Symbols::side(pointSize_)) + 8;
  return {side, side};
}

void SymbolButton::paintEvent(QPaintEvent*) {
  if (!hasImage_) return;
  QPainter painter(this);
  const Theme& theme = Theme::current();
  QColor colour = theme.colour(tint_.value_or(ColourRole::label));
  if (!isEnabled()) colour.setAlphaF(colour.alphaF() * 0.35f);
  if (isDown()) colour = colour.darker(theme.dark ? 70 : 140);
  const qreal scale = devicePixelRatioF();
  if (symbol_ != drawnSymbol_ || size() != drawnSize_ || scale != drawnScale_ || colour.rgba() != drawnColour_) {
    drawnSymbol_ = symbol_;
    drawnSize_ = size();
    drawnScale_ = scale;
    drawnColour_ = colour.rgba();
    drawn_ = QPixmap();
    if (size().isEmpty() || !(scale > 0)) return;
    QImage image(qCeil(width() * scale), qCeil(height() * scale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter symbolPainter(&image);
    const qreal side = Symbols::side(pointSize_);
    const QRectF box(QPointF(0, 0), QSizeF(side, side));
    Symbols::paint(symbolPainter, symbol_, box.translated(QRectF(rect()).center() - box.center()), colour);
    symbolPainter.end();
    drawn_ = QPixmap::fromImage(std::move(image));
  }
  if (!drawn_.isNull()) painter.drawPixmap(QPointF(0, 0), drawn_);
}

void SymbolButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) update();
  QAbstractButton::changeEvent(event);
}

}  // namespace quillmere
