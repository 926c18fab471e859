// The small text engine that label layout needs: lines that can be measured (and, by the engine
// that made them, drawn at their origins), a framesetter that suggests a height and fills a
// rectangle with lines, a typesetter that breaks lines from an offset, font metrics and end
// truncation with a token. Offsets and ranges count UTF-16 code units, as the hover text and the
// connection labels expect. The kit holds only this interface and a deterministic fixed-pitch
// engine; the application installs its real engine (built on Qt) at start-up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Geometry.hpp"

namespace quillmere {

/// Paragraph alignment; the values are those of the classic text-layout enumeration.
enum class TextAlignment { left = 0, centred = 2 };

/// Text with the label attributes: the label font at `fontSize` points, one paragraph alignment,
/// and the foreground colour left to whoever draws it. `text` is UTF-8.
struct AttributedText {
  std::string text;
  double fontSize = 0;
  TextAlignment alignment = TextAlignment::left;
  friend bool operator==(const AttributedText&, const AttributedText&) = default;
};

/// A range of UTF-16 code units.
struct TextRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

/// One line of type, immutable. Drawing is the business of the engine that made it.
class TextLine {
 public:
  virtual ~TextLine() = default;
  /// The advance width of the whole line, trailing white space included.
  virtual double typographicWidth() const = 0;
  /// The width of the white space (line breaks included) at the end of the line.
  virtual double trailingWhitespaceWidth() const = 0;
  /// The UTF-16 range of the text the line was made from.
  virtual TextRange stringRange() const = 0;
  /// Typographic width minus trailing white space width.
  double visibleWidth() const { return typographicWidth() - trailingWhitespaceWidth(); }
};
using TextLineRef = std::shared_ptr<const TextLine>;

/// Lines laid into a rectangle, top line first, with each baseline origin relative to the
/// rectangle's lower-left corner (x to the right, y upwards).
struct FrameLines {
  std::vector<TextLineRef> lines;
  std::vector<Point> origins;
};

struct FontMetrics {
  double ascent = 0;
  double descent = 0;
  double leading = 0;
  friend bool operator==(const FontMetrics&, const FontMetrics&) = default;
};

/// Breaks one attributed text into lines that fill a rectangle.
class Framesetter {
 public:
  virtual ~Framesetter() = default;
  /// The height the whole text needs at this width with unbounded height.
  virtual double suggestedHeight(double width) const = 0;
  /// The lines of the whole text that fit wholly into a rectangle of this size, broken at
  /// words where possible (inside a word wider than the width), aligned by the paragraph style.
  virtual FrameLines frame(Size size) const = 0;
};

/// Breaks one attributed text into lines one at a time.
class Typesetter {
 public:
  virtual ~Typesetter() = default;
  /// The text's length in UTF-16 code units.
  virtual std::int64_t length() const = 0;
  /// How many units from `start` fit `width`, breaking between words where it can (a line break
  /// and the white space before the break belong to the line).
  virtual std::int64_t suggestLineBreak(std::int64_t start, double width) const = 0;
  /// A line over `length` units from `start`, without breaking.
  virtual TextLineRef line(std::int64_t start, std::int64_t length) const = 0;
};

class TextEngine {
 public:
  virtual ~TextEngine() = default;

  virtual std::unique_ptr<Framesetter> framesetter(const AttributedText& text) const = 0;
  virtual std::unique_ptr<Typesetter> typesetter(const AttributedText& text) const = 0;
  /// The whole text set as one line, without breaking.
  virtual TextLineRef line(const AttributedText& text) const = 0;
  /// `line` cut at its end so that it, followed by `token`, fits `width`; the line unchanged when
  /// it already fits; nothing when the width cannot hold the token or either line comes from
  /// another engine.
  virtual TextLineRef truncatedLine(const TextLine& line, double width, const TextLine& token) const = 0;
  /// Ascent, descent and leading of the label font at a size.
  virtual FontMetrics fontMetrics(double fontSize) const = 0;

  /// The engine label layouts use unless given another: the installed one, else a shared
  /// `FixedPitchTextEngine`. Safe to call from any thread.
  static std::shared_ptr<const TextEngine> shared();
  /// Makes `engine` the shared engine (null restores the fixed-pitch one). Layouts and caches
  /// made before keep the engine they were made with.
  static void install(std::shared_ptr<const TextEngine> engine);
};

}  // namespace quillmere
