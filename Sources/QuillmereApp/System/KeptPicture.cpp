/*
 * Holds one pixmap and repaints it only when the size, scale or key differs from the last call;
 * otherwise the stored picture is simply drawn again.
 */
#include "System/KeptPicture.hpp"

#include <QImage>
#include <QtMath>

namespace quillmere {

void KeptPicture::draw(QPainter& painter, const QSize& size, qreal scale, const std::string& key,
                       const std::function<void(QPainter&)>& paint) {
  if (size != size_ || scale != scale_ || key != key_) {
    size_ = size;
    scale_ = scale;
    key_ = key;
    // Dropped before the early return, so an empty size leaves no old picture to draw.
    picture_ = QPixmap();
    if (size.isEmpty() || !(scale > 0)) return;
    // Rounding up keeps the last partial pixel: 33 points at scale 1.5 are 49.5, so 50 pixels.
    QImage image(qCeil(size.width() * scale), qCeil(size.height() * scale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter onImage(&image);
    paint(onImage);
    onImage.end();
    picture_ = QPixmap::fromImage(std::move(image));
  }
  if (!picture_.isNull()) painter.drawPixmap(QPointF(0, 0), picture_);
}

}  // namespace quillmere
