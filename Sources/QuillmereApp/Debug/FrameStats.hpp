// Debug/: the frame statistics display.
//
// The last 240 frame times of a canvas and the heads-up display that shows their percentiles, the
// zoom and grid levels and the node count when "Show Frame Stats" is on.
#pragma once

#include <QString>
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
  /// 11-point monospaced font; nothing before the first sample.
  void drawHUD(QPainter& painter, const Rect& bounds, const Camera& camera, int nodeCount) const;

 private:
  std::vector<double> samples_;
  int next_ = 0;
};

}  // namespace quillmere
