// Debug/: the frame statistics display.
//
// The last 240 frame times of a canvas and the heads-up display that shows their percentiles, the
// zoom and grid levels and the node count when "Show Frame Stats" is on.
#pragma once

#include <QFont>
#include <QRect>
#include <QStaticText>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

#include "Camera.hpp"
#include "Platform/Geometry.hpp"

class QPainter;

namespace quillmere {

class FrameStats {
 public:
  static constexpr int capacity = 240;

  /// Appends while fewer than 240 samples are held, then overwrites the oldest.
  void record(double milliseconds);
  const std::vector<double>& samples() const { return samples_; }
  int next() const { return next_; }

  /// The sample at min(count − 1, ⌊p·count⌋) of an ascending list; 0 for an empty one.
  static double percentile(const std::vector<double>& sorted, double p);
  /// The four display lines joined by line feeds; empty before the first sample.
  QString text(const Camera& camera, int nodeCount) const;
  /// The display 12 points inside the top-left corner of `bounds` (the view's free area), in an
  /// 11-point monospaced font; nothing before the first sample. Returns the rectangle it covers
  /// (empty when nothing was drawn). Each line is laid out again only when its text changed, so
  /// the display costs little beside the frame it measures.
  QRect drawHUD(QPainter& painter, const Rect& bounds, const Camera& camera, int nodeCount) const;

 private:
  /// The four display lines; none before the first sample.
  QStringList lines(const Camera& camera, int nodeCount) const;

  std::vector<double> samples_;
  int next_ = 0;
  // What the display last drew: its font and its lines laid out.
  mutable std::optional<QFont> font_;
  mutable qreal lineSpacing_ = 0;
  mutable std::array<QStaticText, 4> shown_;
};

}  // namespace quillmere
