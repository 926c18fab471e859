/*
 * Keeps recent frame times in a ring and draws their percentiles, with the zoom, grid and node
 * figures, as a small box over the canvas. Recording only stores and counts a sample; drawHUD does
 * the costly work, turning figures into lines, lines into a cached picture and the picture into
 * pixels. The cache fields are mutable because drawing is const, and behind compares the current
 * figures with them. When a draw has reused older figures, refreshDue tells the caller how long to
 * wait before drawing again.
 */
#include "Debug/FrameStats.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "GridLevels.hpp"

namespace quillmere {

namespace {

/// The display's font, looked up once: the system's fixed font goes through the platform's font
/// matching.
const QFont& displayFont() {
  static const QFont font = [] {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);  // 11 points of the view, whatever the screen's dots per inch
    font.setWeight(QFont::Medium);
    return font;
  }();
  return font;
}

}  // namespace

void FrameStats::record(double milliseconds) {
  if (static_cast<int>(samples_.size()) < capacity)
    samples_.push_back(milliseconds);
  else
    samples_[static_cast<std::size_t>(next_)] = milliseconds;
  // While the ring fills, next_ keeps step with its size and returns to 0 at the 240th sample, so
  // the 241st overwrites slot 0, the oldest.
  next_ = (next_ + 1) % capacity;
  ++recorded_;
}

double FrameStats::percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const auto n = sorted.size();
  // With 240 samples, p = 0.5 picks index 120 and p = 0.99 picks 237, from 237.6 rounded down. The
  // min keeps p = 1 inside the list.
  const auto index = std::min(n - 1, static_cast<std::size_t>(std::floor(p * static_cast<double>(n))));
  return sorted[index];
}

QStringList FrameStats::lines(const Camera& camera, int nodeCount) const {
  if (samples_.empty()) return {};
  // Sorts a copy, because record relies on the ring's own order to find the oldest sample.
  std::vector<double> sorted = samples_;
  std::sort(sorted.begin(), sorted.end());
  const auto levels = GridLevels::levels(camera.zoom());
  QStringList lines;
  lines << QString::asprintf("draw  p50 %5.2f  p95 %5.2f  p99 %5.2f ms", percentile(sorted, 0.5),
                             percentile(sorted, 0.95), percentile(sorted, 0.99));
  lines << QString::asprintf("      %d frames, budget 8.33 ms @120Hz", static_cast<int>(sorted.size()));
  lines << QString::asprintf("zoom  %.0f%%   grid %.0f pt + %.0f pt @ %.0f%%", camera.zoom() * 100,
                             levels.coarse.worldSpacing, levels.fine.worldSpacing,
                             levels.fine.alpha * 100);
  lines << QStringLiteral("nodes ") + QString::number(nodeCount);
  return lines;
}

QString FrameStats::text(const Camera& camera, int nodeCount) const {
  return lines(camera, nodeCount).join(QLatin1Char('\n'));
}

QImage FrameStats::picture(const QStringList& lines, qreal ratio) {
  const QFont& font = displayFont();
  const QFontMetricsF metrics(font);
  qreal width = 0;
  for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
  const QSizeF size(width + 16, metrics.lineSpacing() * static_cast<qreal>(lines.size()) + 16);
  QImage image(QSize(static_cast<int>(std::ceil(size.width() * ratio)), static_cast<int>(std::ceil(size.height() * ratio))),
               QImage::Format_ARGB32_Premultiplied);
  // Set before the painter opens, so that everything below is laid out in points while the image
  // holds device pixels.
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath box;
  box.addRoundedRect(QRectF(QPointF(0, 0), size), 6, 6);
  painter.fillPath(box, QColor::fromRgbF(0, 0, 0, 0.72f));
  painter.setFont(font);
  painter.setPen(Qt::white);
  // drawText takes the baseline, so the ascent is added to each line's top. The 8 is half of the
  // 16 points added to the text's size.
  for (qsizetype i = 0; i < lines.size(); ++i)
    painter.drawText(QPointF(8, 8 + metrics.lineSpacing() * static_cast<qreal>(i) + metrics.ascent()), lines[i]);
  return image;
}

bool FrameStats::behind(const Camera& camera, int nodeCount) const {
  // Compares inputs, not texts, which is cheap enough for each frame. A new sample counts as
  // behind even if the lines would read the same.
  return recorded_ != shownRecorded_ || camera.zoom() != shownZoom_ || nodeCount != shownNodeCount_;
}

std::optional<std::chrono::milliseconds> FrameStats::refreshDue(const Camera& camera, int nodeCount,
                                                                Clock::time_point now) const {
  if (samples_.empty() || picture_.isNull() || !behind(camera, nodeCount)) return std::nullopt;
  // Rounded up, so that a timer set to this delay does not fire too early: 0.4 ms left becomes 1
  // ms. An overdue refresh comes out negative and is raised to 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(takenAt_ + refreshInterval - now);
  return std::max(left, std::chrono::milliseconds(0));
}

QRect FrameStats::drawHUD(QPainter& painter, const Rect& bounds, const Camera& camera, int nodeCount,
                          Clock::time_point now) const {
  if (samples_.empty()) return {};
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // A missing picture or one made for another pixel ratio is replaced at once, without waiting for
  // the interval.
  const bool unusable = picture_.isNull() || picture_.devicePixelRatio() != ratio;
  if (unusable || (behind(camera, nodeCount) && now - takenAt_ >= refreshInterval)) {
    const QStringList body = lines(camera, nodeCount);
    QString text = body.join(QLatin1Char('\n'));
    // Unchanged text keeps its picture, yet the figures below are still noted as taken; otherwise
    // behind would stay true and refreshDue would keep asking for draws.
    if (unusable || text != shownText_) {
      picture_ = picture(body, ratio);
      shownText_ = std::move(text);
    }
    shownRecorded_ = recorded_;
    shownZoom_ = camera.zoom();
    shownNodeCount_ = nodeCount;
    takenAt_ = now;
  }
  const QPointF origin(bounds.minX() + 12, bounds.minY() + 12);
  const QTransform world = painter.worldTransform();
  painter.save();
  if (world.type() <= QTransform::TxTranslate && ratio == std::round(ratio)) {
    // Pixel for pixel, in the device's own pixels: a picture scaled by the ratio and back would take
    // the painter's slow road of scaled images.
    const QImage unscaled(picture_.constBits(), picture_.width(), picture_.height(), picture_.bytesPerLine(),
                          picture_.format());
    // This replaces the caller's translation, so the origin is mapped through the saved transform
    // and then scaled to device pixels: at ratio 2 with no translation, (12, 12) lands on pixel
    // (24, 24). The unscaled image borrows picture_'s pixels, so picture_ must stay untouched
    // until the draw is done.
    painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    const QPointF at = world.map(origin) * ratio;
    const QRect target(QPoint(static_cast<int>(std::round(at.x())), static_cast<int>(std::round(at.y()))),
                       unscaled.size());
    // Under a clip of several rectangles (a paint of a pan's strip and the display's corner) the
    // painter blends through spans handed to worker threads; clipped to one rectangle at a time it
    // blends rows in place, several times faster.
    const QRegion clip = painter.paintEngine() && !painter.hasClipping() ? painter.paintEngine()->systemClip() : QRegion();
    if (clip.rectCount() > 1) {
      for (const QRect& piece : clip & target) {
        painter.setClipRect(piece);
        painter.drawImage(target.topLeft(), unscaled);
      }
    } else {
      painter.drawImage(target.topLeft(), unscaled);
    }
  } else {
    painter.drawImage(origin, picture_);
  }
  painter.restore();
  const QSizeF size = picture_.deviceIndependentSize();
  // One point wider on each side than the picture, which leaves room for the rounding of its
  // position.
  return QRectF(origin, size).toAlignedRect().adjusted(-1, -1, 1, 1);
}

}  // namespace quillmere
