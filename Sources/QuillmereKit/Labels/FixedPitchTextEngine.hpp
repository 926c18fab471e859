// A text engine without fonts: every character advances the same fraction of the font size, so
// layouts are exact, reproducible and need no display. It stands in for the real engine wherever
// none is installed (the server, headless tests of the canvas model) and is the base of test
// engines that bend one answer.
#pragma once

#include <optional>
#include <string>

#include "Labels/TextEngine.hpp"

namespace quillmere {

class FixedPitchTextEngine : public TextEngine {
 public:
  /// Every code point except a line break advances `advance` × font size; a line break
  /// advances 0. Ascent, descent and leading are the given fractions of the font size.
  struct Metrics {
    double advance = 0.5;
    double ascent = 0.75;
    double descent = 0.25;
    double leading = 0;
  };

  FixedPitchTextEngine() = default;
  explicit FixedPitchTextEngine(Metrics metrics) : metrics_(metrics) {}

  const Metrics& metrics() const { return metrics_; }
  /// The characters of a line this engine made (for tests); nothing for another engine's line.
  static std::optional<std::string> text(const TextLine& line);

  std::unique_ptr<Framesetter> framesetter(const AttributedText& text) const override;
  std::unique_ptr<Typesetter> typesetter(const AttributedText& text) const override;
  TextLineRef line(const AttributedText& text) const override;
  TextLineRef truncatedLine(const TextLine& line, double width, const TextLine& token) const override;
  FontMetrics fontMetrics(double fontSize) const override;

 private:
  Metrics metrics_;
};

}  // namespace quillmere
