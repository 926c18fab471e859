#include "Shared/FloatingPanel.hpp"

#include <QEnterEvent>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

#include "System/Symbols.hpp"

namespace quillmere {

FloatingPanel::FloatingPanel(qreal cornerRadius, QWidget* parent) : QWidget(parent), cornerRadius_(cornerRadius) {
  // The shadow lies outside the panel, so it is an effect rather than part of the panel's own paint:
  // the panel keeps the size its contents give it.
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(6);
  shadow->setOffset(0, 1);
  shadow->setColor(QColor(0, 0, 0, qRound(0.08 * 255)));
  setGraphicsEffect(shadow);
}

void FloatingPanel::paintEvent(QPaintEvent*) {
  const Theme& theme = Theme::current();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = theme.window;
  fill.setAlphaF(0.8f);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
  // The border lies inside the bounds, over the fill, as a layer's border does.
  painter.setPen(QPen(theme.separator, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius_ - 0.5, cornerRadius_ - 0.5);
}

void FloatingPanel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) update();
  QWidget::changeEvent(event);
}

qreal panelButtonHighlight(bool isOn, bool isHovered) { return isOn ? 0.14 : isHovered ? 0.07 : 0.0; }

PanelButton::PanelButton(const std::string& symbol, qreal pointSize, const QString& tip, QWidget* parent)
    : SymbolButton(symbol, pointSize, parent) {
  setTint(ColourRole::label);
  setSymbol(symbol, tip);
}

void PanelButton::setSymbol(const std::string& symbol, const QString& tip) {
  SymbolButton::setSymbol(symbol);
  setHasImage(Symbols::exists(symbol));
  setToolTip(tip);
  setAccessibleName(tip);
}

void PanelButton::setOn(bool on) {
  isOn_ = on;
  update();
}

void PanelButton::paintEvent(QPaintEvent* event) {
  if (const qreal strength = highlight(); strength > 0) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor colour = Theme::current().label;
    colour.setAlphaF(static_cast<float>(strength));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(rect()), 7, 7);
  }
  SymbolButton::paintEvent(event);
}

void PanelButton::enterEvent(QEnterEvent* event) {
  isHovered_ = true;
  update();
  SymbolButton::enterEvent(event);
}

void PanelButton::leaveEvent(QEvent* event) {
  isHovered_ = false;
  update();
  SymbolButton::leaveEvent(event);
}

}  // namespace quillmere
