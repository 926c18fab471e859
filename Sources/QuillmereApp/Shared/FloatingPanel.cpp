#include "Shared/FloatingPanel.hpp"

#include <QEnterEvent>
#include <QEvent>
#include <QGraphicsEffect>
#include <QImage>
#include <QPixmap>
#include <QtMath>
#include <algorithm>
#include <vector>
#include <QPainter>
#include <QPainterPath>

#include "System/Symbols.hpp"

namespace quillmere {

namespace {

/// One pass of a box blur of `radius` pixels over the alpha of every row (or, transposed, every
/// column) of a premultiplied black image. The pixels are reached through one pointer: asking the
/// image for a line checks its sharing each time, which cost more than the blur itself.
void boxBlurAlpha(QImage& image, int radius, bool columns) {
  const int lines = columns ? image.width() : image.height();
  const int length = columns ? image.height() : image.width();
  auto* pixels = reinterpret_cast<QRgb*>(image.bits());
  const qsizetype stride = image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
  const qsizetype lineStep = columns ? 1 : stride;
  const qsizetype step = columns ? stride : 1;
  std::vector<int> alpha(static_cast<std::size_t>(length));
  const int window = 2 * radius + 1;
  for (int line = 0; line < lines; ++line) {
    QRgb* first = pixels + line * lineStep;
    for (int i = 0; i < length; ++i) alpha[static_cast<std::size_t>(i)] = qAlpha(first[i * step]);
    int sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += i >= 0 && i < length ? alpha[static_cast<std::size_t>(i)] : 0;
    for (int i = 0; i < length; ++i) {
      first[i * step] = qRgba(0, 0, 0, sum / window);
      const int out = i - radius, in = i + radius + 1;
      if (out >= 0) sum -= alpha[static_cast<std::size_t>(out)];
      if (in < length) sum += alpha[static_cast<std::size_t>(in)];
    }
  }
}

// The panel's soft shadow. Qt's drop shadow effect renders the panel into a pixmap and blurs it on
// every paint, and the panels are painted again with every canvas frame; the shadow of a rounded
// rectangle depends only on its size, so it is blurred once per size and scale and kept. A panel
// whose size follows what it shows (the shortcut hints, at every selection or edit) comes back to
// the same few sizes: the last few shadows are kept.
class PanelShadow : public QGraphicsEffect {
 public:
  static constexpr qreal blurRadius = 6;
  static constexpr QPointF offset{0, 1};
  static constexpr qreal opacity = 0.08;

  PanelShadow(qreal cornerRadius, QObject* parent) : QGraphicsEffect(parent), cornerRadius_(cornerRadius) {}

  QRectF boundingRectFor(const QRectF& rect) const override {
    return rect.united(rect.translated(offset).adjusted(-blurRadius, -blurRadius, blurRadius, blurRadius));
  }

 protected:
  void draw(QPainter* painter) override {
    const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1;
    auto kept = std::find_if(shadows_.begin(), shadows_.end(), [&](const Shadow& shadow) {
      return shadow.size == source.size() && shadow.scale == scale;
    });
    if (kept == shadows_.end()) {
      if (shadows_.size() == keptShadows) shadows_.pop_back();
      shadows_.insert(shadows_.begin(), Shadow{source.size(), scale, makeShadow(source.size(), scale)});
    } else if (kept != shadows_.begin()) {
      std::rotate(shadows_.begin(), kept, kept + 1);
    }
    painter->drawPixmap(source.topLeft() + offset - QPointF(blurRadius, blurRadius), shadows_.front().pixmap);
    drawSource(painter);
  }

 private:
  QPixmap makeShadow(QSizeF size, qreal scale) const {
    const QSizeF padded = size + QSizeF(2 * blurRadius, 2 * blurRadius);
    QImage image(qCeil(padded.width() * scale), qCeil(padded.height() * scale), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter mask(&image);
      mask.setRenderHint(QPainter::Antialiasing);
      mask.scale(scale, scale);
      mask.setPen(Qt::NoPen);
      // The panel's fill is at four fifths: its shadow is as strong.
      mask.setBrush(QColor(0, 0, 0, qRound(0.8 * opacity * 255)));
      mask.drawRoundedRect(QRectF(QPointF(blurRadius, blurRadius), size), cornerRadius_, cornerRadius_);
    }
    // Three box passes each way come close to a Gaussian of the blur radius.
    const int box = std::max(1, qRound(blurRadius * scale / 3));
    for (int pass = 0; pass < 3; ++pass) {
      boxBlurAlpha(image, box, false);
      boxBlurAlpha(image, box, true);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
  }

  struct Shadow {
    QSizeF size;
    qreal scale;
    QPixmap pixmap;
  };
  static constexpr std::size_t keptShadows = 4;

  qreal cornerRadius_;
  std::vector<Shadow> shadows_;  // the latest first
};

}  // namespace

FloatingPanel::FloatingPanel(qreal cornerRadius, QWidget* parent) : QWidget(parent), cornerRadius_(cornerRadius) {
  // The shadow lies outside the panel, so it is an effect rather than part of the panel's own paint:
  // the panel keeps the size its contents give it.
  setGraphicsEffect(new PanelShadow(cornerRadius, this));
}

void FloatingPanel::paintEvent(QPaintEvent*) {
  const Theme& theme = Theme::current();
  QColor fill = theme.window;
  fill.setAlphaF(0.8f);
  QPainter painter(this);
  const std::string colours = std::to_string(fill.rgba()) + " " + std::to_string(theme.separator.rgba());
  background_.draw(painter, size(), devicePixelRatioF(), colours, [&](QPainter& onPicture) {
    onPicture.setRenderHint(QPainter::Antialiasing);
    onPicture.setPen(Qt::NoPen);
    onPicture.setBrush(fill);
    onPicture.drawRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    // The border lies inside the bounds, over the fill, as a layer's border does.
    onPicture.setPen(QPen(theme.separator, 1));
    onPicture.setBrush(Qt::NoBrush);
    onPicture.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius_ - 0.5, cornerRadius_ - 0.5);
  });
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
