// The fixed-pitch engine works on code points and keeps a table of UTF-16 offsets beside them,
// so that ranges come out in UTF-16 units like those of the real engine. Breaking is greedy:
// white space may hang past the width, a line break ends its line, and a word wider than the
// width is broken between characters (at least one character per line).
#include "Labels/FixedPitchTextEngine.hpp"

#include <algorithm>

#include "Platform/Unicode.hpp"

namespace quillmere {
namespace {

// Measures, breaks and truncates text by arithmetic on a fixed advance. Each text becomes one
// `Paragraph`, which the typesetter and the lines cut from it share, so a line stays valid after
// its typesetter is gone. Offsets arrive in UTF-16 units, are turned into code point indexes for
// the work and are turned back on the way out. The framesetter stacks lines by asking its
// typesetter for one break after another, while truncation builds a new paragraph from the kept
// characters and the token.
bool isTrailingWhitespace(char32_t c) { return unicode::isNarrowWhitespace(c) || unicode::isNewline(c); }

// The code points of one attributed text with their UTF-16 offsets (offsets[i] is where code
// point i starts; offsets[size] is the length).
struct Paragraph {
  std::u32string points;
  std::vector<std::int64_t> offsets;
  double fontSize = 0;
  TextAlignment alignment = TextAlignment::left;
  // Kept beside `advance` because `truncatedLine` builds a new paragraph from it, and the
  // constructor multiplies by the font size again.
  double advanceFraction = 0;  // per code point, of the font size
  double advance = 0;          // per code point, in points

  Paragraph(std::u32string text, double fontSize, TextAlignment alignment, double advanceFraction)
      : points(std::move(text)),
        fontSize(fontSize),
        alignment(alignment),
        advanceFraction(advanceFraction),
        advance(advanceFraction * fontSize) {
    // One entry more than there are code points, so the end of a range can be looked up like its
    // start. The text a, U+1F600, b gives 0, 1, 3, 4.
    offsets.reserve(points.size() + 1);
    std::int64_t unit = 0;
    for (char32_t c : points) {
      offsets.push_back(unit);
      unit += c > 0xFFFF ? 2 : 1;
    }
    offsets.push_back(unit);
  }

  double width(char32_t c) const { return unicode::isNewline(c) ? 0 : advance; }

  // The code point index at a UTF-16 offset (rounded up into the next code point when the offset
  // falls inside a surrogate pair).
  std::size_t index(std::int64_t unit) const {
    // With offsets 0, 1, 3, 4, unit 2 gives index 2. A unit beyond the length gives one more than
    // the number of code points, so callers must check or clamp the result before using it.
    return std::size_t(std::lower_bound(offsets.begin(), offsets.end(), unit) - offsets.begin());
  }

  // How many code points from `start` fit `width`.
  std::size_t lineBreak(std::size_t start, double maxWidth) const {
    double x = 0;
    // The index just after the last white space seen, or `start` while there is none to break at.
    // With an advance of 5 and a width of 20, "ab cde" overflows at d and returns 3, the space
    // included; "abcdef" has no space and returns 4.
    std::size_t afterSpace = start;
    for (std::size_t i = start; i < points.size(); ++i) {
      char32_t c = points[i];
      if (unicode::isNewline(c)) {
        std::size_t end = i + 1;
        // A CR LF pair is taken as one break; split in two, the LF would make a line of its own.
        if (c == U'\r' && end < points.size() && points[end] == U'\n') ++end;
        return end - start;
      }
      if (unicode::isNarrowWhitespace(c)) {
        // White space is not tested against the width, but it still counts towards the position of
        // the word after it.
        x += width(c);
        afterSpace = i + 1;
        continue;
      }
      if (x + width(c) > maxWidth) {
        if (afterSpace > start) return afterSpace - start;
        // At least 1 even when the width is smaller than one character, so that callers stepping
        // through the text move forward.
        return std::max<std::size_t>(1, i - start);
      }
      x += width(c);
    }
    return points.size() - start;
  }
};

// A half-open run of code points, `begin_` to `end_`, in a shared paragraph, with its widths
// summed once on construction.
class FixedLine : public TextLine {
 public:
  FixedLine(std::shared_ptr<const Paragraph> paragraph, std::size_t begin, std::size_t end, std::int64_t location)
      : paragraph_(std::move(paragraph)), begin_(begin), end_(end), location_(location) {
    for (std::size_t i = begin_; i < end_; ++i) width_ += paragraph_->width(paragraph_->points[i]);
    // Line breaks add 0 but do not stop the scan, so a space before a final line break is still
    // counted as trailing.
    for (std::size_t i = end_; i > begin_ && isTrailingWhitespace(paragraph_->points[i - 1]); --i) {
      trailing_ += paragraph_->width(paragraph_->points[i - 1]);
    }
  }

  double typographicWidth() const override { return width_; }
  double trailingWhitespaceWidth() const override { return trailing_; }
  TextRange stringRange() const override {
    return {location_, paragraph_->offsets[end_] - paragraph_->offsets[begin_]};
  }

  std::u32string_view points() const {
    return std::u32string_view(paragraph_->points).substr(begin_, end_ - begin_);
  }
  const Paragraph& paragraph() const { return *paragraph_; }

 private:
  std::shared_ptr<const Paragraph> paragraph_;
  std::size_t begin_;
  std::size_t end_;
  // Stored rather than read from the paragraph, because a truncated line has a paragraph of its
  // own whose offsets start at 0.
  std::int64_t location_;
  double width_ = 0;
  double trailing_ = 0;
};

class FixedTypesetter : public Typesetter {
 public:
  explicit FixedTypesetter(std::shared_ptr<const Paragraph> paragraph) : paragraph_(std::move(paragraph)) {}

  std::int64_t length() const override { return paragraph_->offsets.back(); }

  std::int64_t suggestLineBreak(std::int64_t start, double width) const override {
    std::size_t first = paragraph_->index(std::max<std::int64_t>(0, start));
    // 0 tells the caller that no text is left; `breaks` stops on it.
    if (first >= paragraph_->points.size()) return 0;
    std::size_t count = paragraph_->lineBreak(first, width);
    return paragraph_->offsets[first + count] - paragraph_->offsets[first];
  }

  TextLineRef line(std::int64_t start, std::int64_t length) const override {
    std::size_t first = paragraph_->index(std::max<std::int64_t>(0, start));
    // A negative length gives an empty line at `first` instead of a reversed range.
    std::size_t last = std::max(first, paragraph_->index(std::max<std::int64_t>(0, start + length)));
    // Both indexes are brought back to at most the number of code points, which is still a valid
    // index into `offsets`.
    last = std::min(last, paragraph_->points.size());
    first = std::min(first, last);
    return std::make_shared<FixedLine>(paragraph_, first, last, paragraph_->offsets[first]);
  }

  std::shared_ptr<const Paragraph> paragraph() const { return paragraph_; }

 private:
  std::shared_ptr<const Paragraph> paragraph_;
};

class FixedFramesetter : public Framesetter {
 public:
  FixedFramesetter(std::shared_ptr<const Paragraph> paragraph, FontMetrics metrics)
      : typesetter_(std::move(paragraph)), metrics_(metrics) {}

  double suggestedHeight(double width) const override {
    // Uses the same breaks as `frame`, so a frame of this height has room for every line. Empty
    // text has height 0, and a final line break adds no empty line.
    return double(breaks(width).size()) * lineHeight();
  }

  FrameLines frame(Size size) const override {
    FrameLines result;
    const Paragraph& paragraph = *typesetter_.paragraph();
    std::int64_t start = 0;
    for (std::int64_t count : breaks(size.width)) {
      double top = double(result.lines.size()) * lineHeight();
      // Only whole lines are placed: with a line height of 10, a height of 25 takes two. The small
      // tolerance keeps a last line that fits exactly from being lost to rounding.
      if (top + lineHeight() > size.height + 1e-9) break;
      TextLineRef line = typesetter_.line(start, count);
      double x = paragraph.alignment == TextAlignment::centred ? (size.width - line->visibleWidth()) / 2 : 0;
      // Origins are baselines with y upwards from the bottom of the frame: at height 20, a second
      // line with top 10 and ascent 7.5 sits at 2.5.
      result.origins.push_back({x, size.height - top - metrics_.ascent});
      result.lines.push_back(std::move(line));
      start += count;
    }
    return result;
  }

 private:
  double lineHeight() const { return metrics_.ascent + metrics_.descent + metrics_.leading; }

  std::vector<std::int64_t> breaks(double width) const {
    std::vector<std::int64_t> counts;
    for (std::int64_t start = 0; start < typesetter_.length();) {
      std::int64_t count = typesetter_.suggestLineBreak(start, width);
      if (count < 1) break;
      counts.push_back(count);
      start += count;
    }
    return counts;
  }

  FixedTypesetter typesetter_;
  // Already scaled to the font size, unlike the engine's own fractions.
  FontMetrics metrics_;
};

}  // namespace

std::unique_ptr<Framesetter> FixedPitchTextEngine::framesetter(const AttributedText& text) const {
  auto paragraph =
      std::make_shared<Paragraph>(unicode::codePoints(text.text), text.fontSize, text.alignment, metrics_.advance);
  return std::make_unique<FixedFramesetter>(std::move(paragraph), fontMetrics(text.fontSize));
}

std::unique_ptr<Typesetter> FixedPitchTextEngine::typesetter(const AttributedText& text) const {
  return std::make_unique<FixedTypesetter>(
      std::make_shared<Paragraph>(unicode::codePoints(text.text), text.fontSize, text.alignment, metrics_.advance));
}

TextLineRef FixedPitchTextEngine::line(const AttributedText& text) const {
  auto paragraph =
      std::make_shared<Paragraph>(unicode::codePoints(text.text), text.fontSize, text.alignment, metrics_.advance);
  // Read before the pointer is handed over, which leaves `paragraph` empty.
  std::size_t count = paragraph->points.size();
  return std::make_shared<FixedLine>(std::move(paragraph), 0, count, 0);
}

TextLineRef FixedPitchTextEngine::truncatedLine(const TextLine& line, double width, const TextLine& token) const {
  auto* source = dynamic_cast<const FixedLine*>(&line);
  auto* tokenLine = dynamic_cast<const FixedLine*>(&token);
  // Only this engine's lines expose their characters, so a line or token from another engine gives
  // null.
  if (!source || !tokenLine) return nullptr;
  // Tested before the token's width, so a line that fits is copied even when the token would not
  // fit.
  if (source->typographicWidth() <= width) return std::make_shared<FixedLine>(*source);
  if (tokenLine->typographicWidth() > width) return nullptr;

  std::u32string_view points = source->points();
  const Paragraph& paragraph = source->paragraph();
  // Ten characters of 5 cut to 32 with a token of 5 leave 27: five are kept, and the result is 30
  // wide.
  double available = width - tokenLine->typographicWidth();
  std::size_t kept = 0;
  double used = 0;
  while (kept < points.size() && used + paragraph.width(points[kept]) <= available) {
    used += paragraph.width(points[kept]);
    ++kept;
  }
  std::u32string text(points.substr(0, kept));
  text += tokenLine->points();
  auto truncated = std::make_shared<Paragraph>(std::move(text), paragraph.fontSize, paragraph.alignment,
                                               paragraph.advanceFraction);
  std::size_t count = truncated->points.size();
  // Keeps the source line's start, so the truncated line still reports where it begins in the
  // original text.
  return std::make_shared<FixedLine>(std::move(truncated), 0, count, line.stringRange().location);
}

std::optional<std::string> FixedPitchTextEngine::text(const TextLine& line) {
  auto* fixed = dynamic_cast<const FixedLine*>(&line);
  if (!fixed) return std::nullopt;
  return unicode::fromCodePoints(fixed->points());
}

FontMetrics FixedPitchTextEngine::fontMetrics(double fontSize) const {
  // At size 11 the default fractions give 8.25, 2.75 and 0, a line height of 11.
  return {metrics_.ascent * fontSize, metrics_.descent * fontSize, metrics_.leading * fontSize};
}

}  // namespace quillmere
