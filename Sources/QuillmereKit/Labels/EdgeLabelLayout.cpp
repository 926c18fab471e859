// Connection label layout: the typesetter breaks the first line at a word within 140 points; the
// second line takes all the rest on one line (line breaks turned into spaces) and is cut at its
// end when too wide. Lines that end up with nothing visible are dropped from the end, so a label
// of white space has no pill. Each line's glyphs are centred in a band of one line height.
#include "Labels/EdgeLabelLayout.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "Labels/LabelLayout.hpp"
#include "Platform/Unicode.hpp"

namespace quillmere {

EdgeLabelLayout::EdgeLabelLayout(std::string label, const TextEngine& engine) : text(std::move(label)) {
  // Engines get well-formed UTF-8, so that their UTF-16 offsets agree with ours.
  const std::string wellFormed = unicode::fromCodePoints(unicode::codePoints(text));
  const TextAlignment centred = TextAlignment::centred;
  auto typesetter = engine.typesetter(LabelLayout::attributed(wellFormed, fontSize, centred));
  const std::int64_t length = typesetter->length();

  for (std::int64_t offset = 0; offset < length;) {
    if (std::ssize(lines) == maxLines - 1) {
      TextLineRef rest = engine.line(LabelLayout::attributed(remainingText(wellFormed, offset), fontSize, centred));
      if (rest->visibleWidth() <= maxWidth) {
        lines.push_back(std::move(rest));
      } else {
        TextLineRef truncated = truncatedToWidth(*rest, fontSize, centred, maxWidth, engine);
        lines.push_back(truncated ? std::move(truncated) : std::move(rest));
        isTruncated = true;
      }
      break;
    }
    std::int64_t count = typesetter->suggestLineBreak(offset, maxWidth);
    if (count < 1) break;
    lines.push_back(typesetter->line(offset, count));
    offset += count;
  }
  while (!lines.empty() && lines.back()->visibleWidth() == 0) lines.pop_back();

  const FontMetrics metrics = engine.fontMetrics(fontSize);
  const double lineHeight = std::ceil(metrics.ascent + metrics.descent + metrics.leading);
  double widest = 0;
  for (const auto& line : lines) widest = std::max(widest, line->visibleWidth());
  const double blockWidth = lines.empty() ? 0 : std::ceil(widest);
  const double n = double(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    lineOrigins.push_back({(blockWidth - lines[i]->visibleWidth()) / 2,
                           n * lineHeight - double(i) * lineHeight - (metrics.ascent + lineHeight - metrics.descent) / 2});
  }
  size = {blockWidth, n * lineHeight};
}

Size EdgeLabelLayout::pillSize() const {
  if (lines.empty()) return {0, 0};
  return {size.width + 2 * padding.width, size.height + 2 * padding.height};
}

EdgeLabelLayoutCache::EdgeLabelLayoutCache(int capacity, std::shared_ptr<const TextEngine> engine)
    : capacity_(capacity), engine_(std::move(engine)) {}

EdgeLabelLayout EdgeLabelLayoutCache::layout(const std::string& text) {
  if (auto found = layouts_.find(text); found != layouts_.end()) return found->second;
  if (std::ssize(layouts_) >= capacity_) layouts_.clear();
  return layouts_.emplace(text, EdgeLabelLayout(text, *engine_)).first->second;
}

}  // namespace quillmere
