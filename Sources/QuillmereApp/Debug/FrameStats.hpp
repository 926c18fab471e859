// Debug/: the frame statistics display.
//
// The last 240 frame times of a canvas and the heads-up display that shows their percentiles, the
// zoom and grid levels and the node count when "Show Frame Stats" is on.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "Camera.hpp"
#include "Platform/Geometry.hpp"

class QPainter;

namespace quillmere {

class FrameStats {
 public:
  static constexpr int capacity = 240;
  using Clock = std::chrono::steady_clock;
  /// The display's figures are laid out again at most this often: a few times a second, so that
  /// during a run of frames it costs one copy of its picture a frame, not a layout of its text.
  static constexpr std::chrono::milliseconds refreshInterval{250};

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
  /// (empty when nothing was drawn). What it shows is taken anew when `refreshInterval` has passed
  /// since it was last taken (or on the first draw, or at another pixel ratio); otherwise the
  /// picture last made is drawn again, and `refreshDue` tells when to draw it once more.
  QRect drawHUD(QPainter& painter, const Rect& bounds, const Camera& camera, int nodeCount,
                Clock::time_point now = Clock::now()) const;
  /// None when the display last drawn shows these figures (or nothing is to be shown); otherwise
  /// how long until a draw takes the figures anew.
  std::optional<std::chrono::milliseconds> refreshDue(const Camera& camera, int nodeCount,
                                                      Clock::time_point now = Clock::now()) const;
  /// The text the display last drawn shows; empty before it was drawn.
  const QString& shownText() const { return shownText_; }

 private:
  /// The four display lines; none before the first sample.
  QStringList lines(const Camera& camera, int nodeCount) const;
  /// Whether the display last drawn shows older figures than these.
  bool behind(const Camera& camera, int nodeCount) const;
  /// The display's box and text, in premultiplied pixels at `ratio` pixels a point.
  static QImage picture(const QStringList& lines, qreal ratio);

  std::vector<double> samples_;
  int next_ = 0;
  std::uint64_t recorded_ = 0;  ///< samples recorded so far, so that a new one is seen in O(1)
  // What the display last took and drew.
  mutable QImage picture_;
  mutable QString shownText_;
  mutable std::uint64_t shownRecorded_ = 0;
  mutable double shownZoom_ = 0;
  mutable int shownNodeCount_ = -1;
  mutable Clock::time_point takenAt_;
};

}  // namespace quillmere
