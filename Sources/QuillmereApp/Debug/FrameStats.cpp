#include "Debug/FrameStats.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "GridLevels.hpp"

namespace quillmere {

void FrameStats::record(double milliseconds) {
  if (static_cast<int>(samples_.size()) < capacity)
    samples_.push_back(milliseconds);
  else
    samples_[static_cast<std::size_t>(next_)] = milliseconds;
  next_ = (next_ + 1) % capacity;
}

double FrameStats::percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const auto n = sorted.size();
  const auto index = std::min(n - 1, static_cast<std::size_t>(std::floor(p * static_cast<double>(n))));
  return sorted[index];
}

QStringList FrameStats::lines(const Camera& camera, int nodeCount) const {
  if (samples_.empty()) return {};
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

QRect FrameStats::drawHUD(QPainter& painter, const Rect& bounds, const Camera& camera, int nodeCount) const {
  const QStringList body = lines(camera, nodeCount);
  if (body.isEmpty()) return {};
  if (!font_) {
    // Looked up once: the system's fixed font goes through the platform's font matching.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);  // 11 points of the view, whatever the screen's dots per inch
    font.setWeight(QFont::Medium);
    font_ = font;
    lineSpacing_ = QFontMetricsF(font).lineSpacing();
  }
  QSizeF size(0, lineSpacing_ * static_cast<qreal>(shown_.size()));
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    const QString& line = body[static_cast<qsizetype>(i)];
    if (shown_[i].text() != line) {
      shown_[i].setTextFormat(Qt::PlainText);
      shown_[i].setText(line);
      shown_[i].prepare(QTransform(), *font_);
    }
    size.setWidth(std::max(size.width(), shown_[i].size().width()));
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath box;
  const QPointF origin(bounds.minX() + 12, bounds.minY() + 12);
  const QRectF boxRect(origin, QSizeF(size.width() + 16, size.height() + 16));
  box.addRoundedRect(boxRect, 6, 6);
  painter.fillPath(box, QColor::fromRgbF(0, 0, 0, 0.72f));
  painter.setFont(*font_);
  painter.setPen(Qt::white);
  for (std::size_t i = 0; i < shown_.size(); ++i)
    painter.drawStaticText(origin + QPointF(8, 8 + lineSpacing_ * static_cast<qreal>(i)), shown_[i]);
  painter.restore();
  return boxRect.toAlignedRect().adjusted(-1, -1, 1, 1);
}

}  // namespace quillmere
