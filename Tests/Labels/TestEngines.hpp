// Text engines that bend one answer of the fixed-pitch engine, to pin the steps of label layout.
#pragma once

#include <limits>
#include <memory>
#include <vector>

#include "Labels/FixedPitchTextEngine.hpp"

namespace quillmere::testing {

/// Text fits exactly when its size is at most the threshold: above it, the suggested height is
/// unbounded. Records the size of every framesetter asked for, in order.
class ThresholdEngine : public FixedPitchTextEngine {
 public:
  explicit ThresholdEngine(double threshold) : FixedPitchTextEngine(Metrics{0.01, 0.75, 0.25, 0}), threshold_(threshold) {}

  std::unique_ptr<Framesetter> framesetter(const AttributedText& text) const override {
    sizes.push_back(text.fontSize);
    return std::make_unique<Bent>(FixedPitchTextEngine::framesetter(text), text.fontSize <= threshold_);
  }

  mutable std::vector<double> sizes;

 private:
  struct Bent : Framesetter {
    Bent(std::unique_ptr<Framesetter> inner, bool fits) : inner(std::move(inner)), fits(fits) {}
    double suggestedHeight(double width) const override {
      return fits ? inner->suggestedHeight(width) : std::numeric_limits<double>::max();
    }
    FrameLines frame(Size size) const override { return inner->frame(size); }
    std::unique_ptr<Framesetter> inner;
    bool fits;
  };
  double threshold_;
};

/// A line that only has a width.
struct WidthLine : TextLine {
  explicit WidthLine(double width) : width(width) {}
  double typographicWidth() const override { return width; }
  double trailingWhitespaceWidth() const override { return 0; }
  TextRange stringRange() const override { return {}; }
  double width;
};

/// Truncates to `excess` points wider than asked (or refuses when `excess` is absent), recording
/// every width asked for.
class SloppyTruncationEngine : public FixedPitchTextEngine {
 public:
  explicit SloppyTruncationEngine(std::optional<double> excess) : excess_(excess) {}

  TextLineRef truncatedLine(const TextLine&, double width, const TextLine&) const override {
    limits.push_back(width);
    if (!excess_) return nullptr;
    return std::make_shared<WidthLine>(width + *excess_);
  }

  mutable std::vector<double> limits;

 private:
  std::optional<double> excess_;
};

}  // namespace quillmere::testing
