#include "Rendering/CanvasPixels.hpp"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace quillmere {

bool CanvasPixels::prepare(QSize size, qreal ratio) {
  if (size.isEmpty() || ratio < 1 || ratio != std::round(ratio)) {
    pixels_ = QImage();
    size_ = QSize();
    missing_ = QRegion();
    return false;
  }
  if (size == size_ && ratio == ratio_ && !pixels_.isNull()) return true;
  // The window's own pixels are opaque: the canvas is drawn and copied in their format.
  pixels_ = QImage(size * ratio, QImage::Format_RGB32);
  if (pixels_.isNull()) {
    size_ = QSize();
    return false;
  }
  pixels_.setDevicePixelRatio(ratio);
  size_ = size;
  ratio_ = ratio;
  origin_ = QPoint();
  missing_ = QRegion(QRect(QPoint(), size));
  return true;
}

void CanvasPixels::forget() { missing_ = QRegion(QRect(QPoint(), size_)); }

void CanvasPixels::forget(const QRegion& area) { missing_ += area & QRect(QPoint(), size_); }

void CanvasPixels::shift(QPoint shift) {
  if (size_.isEmpty()) return;
  const QRect whole(QPoint(), size_);
  // What the view shows at p was kept for p − shift.
  const auto wrapped = [](int at, int length) { return (at % length + length) % length; };
  origin_ = QPoint(wrapped(origin_.x() - shift.x(), size_.width()), wrapped(origin_.y() - shift.y(), size_.height()));
  missing_ = (missing_.translated(shift) + (QRegion(whole) - QRegion(whole.translated(shift)))) & whole;
}

std::vector<std::pair<QRect, QPoint>> CanvasPixels::pieces(const QRect& area) const {
  const QRect inView = area & QRect(QPoint(), size_);
  std::vector<std::pair<QRect, QPoint>> pieces;
  if (inView.isEmpty()) return pieces;
  // Along each axis the view's points from `origin` on lie at the pixels' start again.
  const int wrapX = size_.width() - origin_.x(), wrapY = size_.height() - origin_.y();
  const int xs[] = {inView.left(), std::clamp(wrapX, inView.left(), inView.right() + 1), inView.right() + 1};
  const int ys[] = {inView.top(), std::clamp(wrapY, inView.top(), inView.bottom() + 1), inView.bottom() + 1};
  for (int row = 0; row < 2; ++row)
    for (int column = 0; column < 2; ++column) {
      const QRect piece(QPoint(xs[column], ys[row]), QPoint(xs[column + 1] - 1, ys[row + 1] - 1));
      if (piece.isEmpty()) continue;
      pieces.emplace_back(piece, QPoint(origin_.x() - (column ? size_.width() : 0),
                                        origin_.y() - (row ? size_.height() : 0)));
    }
  return pieces;
}

void CanvasPixels::draw(const QRect& area, const Draw& draw) {
  if (pixels_.isNull()) return;
  QPainter painter(&pixels_);
  for (const auto& [piece, offset] : pieces(area)) {
    painter.save();
    painter.translate(offset);
    painter.setClipRect(piece);
    draw(painter, piece);
    painter.restore();
    missing_ -= piece;
  }
}

void CanvasPixels::copy(const QRect& area, QPainter& painter) const {
  if (pixels_.isNull()) return;
  // Pixel for pixel, in the window's own pixels: a copy scaled by the ratio and back would take
  // the painter's slow road of scaled images.
  const QImage unscaled(pixels_.constBits(), pixels_.width(), pixels_.height(), pixels_.bytesPerLine(),
                        pixels_.format());
  const int r = static_cast<int>(ratio_);
  painter.save();
  painter.setWorldTransform(QTransform::fromScale(1 / ratio_, 1 / ratio_));
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  for (const auto& [piece, offset] : pieces(area)) {
    const QRect source = piece.translated(offset);
    const QRect target(piece.topLeft() * r, piece.size() * r);
    // Clipped to one rectangle, the copy is a plain copy of rows.
    painter.setClipRect(target);
    painter.drawImage(target.topLeft(), unscaled, QRect(source.topLeft() * r, source.size() * r));
  }
  painter.restore();
}

}  // namespace quillmere
