// Fitting a label: try the base size, then bisect down towards the minimum size in steps until
// the interval is at most 1/8 point wide (six steps for a title, five for a detail, so the sizes
// are 9 + k × 0.09375 and 7 + k × 0.125), and when even the minimum does not fit, fill the box
// and truncate the last line at its end with "…", shrinking the width asked for until the
// engine's line really fits.
#include "Labels/LabelLayout.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>

#include "Platform/Unicode.hpp"

namespace quillmere {
namespace {

constexpr double bisectionResolution = 0.125;
const char* const ellipsis = "\u2026";

// Texts up to this many code points are laid out whole; a longer one is first tried by prefixes
// of this length, then four times as long each time.
constexpr std::size_t firstPrefix = 512;

}  // namespace

std::size_t shownPrefixLength(std::u32string_view points, Size box, TextAlignment alignment, double size,
                              const TextEngine& engine) {
  for (std::size_t length = firstPrefix; length < points.size(); length *= 4) {
    const std::string prefix = unicode::fromCodePoints(points.substr(0, length));
    auto framesetter = engine.framesetter(LabelLayout::attributed(prefix, size, alignment));
    // Still fitting, the prefix says nothing of the whole text.
    if (framesetter->suggestedHeight(box.width) <= box.height) continue;
    // Overflowing, the whole text fills the box with the same lines, provided the text after the
    // last one is cut well past the box's width, where the ellipsis ends it.
    const FrameLines frame = framesetter->frame(box);
    const std::int64_t restStart = frame.lines.empty() ? 0 : frame.lines.back()->stringRange().location;
    const std::string rest = remainingText(prefix, restStart);
    if (engine.line(LabelLayout::attributed(rest, size, alignment))->visibleWidth() > 2 * box.width) return length;
  }
  return points.size();
}

std::string remainingText(std::string_view text, std::int64_t utf16Offset) {
  const std::u32string points = unicode::codePoints(text);
  std::size_t index = 0;
  for (std::int64_t unit = 0; index < points.size() && unit < utf16Offset; ++index) {
    unit += points[index] > 0xFFFF ? 2 : 1;
  }
  std::u32string rest = points.substr(index);
  for (char32_t& c : rest) {
    if (c == U'\n') c = U' ';
  }
  auto isBlank = [](char32_t c) { return c == U' ' || c == U'\t'; };
  std::size_t first = 0;
  while (first < rest.size() && isBlank(rest[first])) ++first;
  std::size_t last = rest.size();
  while (last > first && isBlank(rest[last - 1])) --last;
  return unicode::fromCodePoints(std::u32string_view(rest).substr(first, last - first));
}

TextLineRef truncatedToWidth(const TextLine& line, double size, TextAlignment alignment, double width,
                             const TextEngine& engine) {
  TextLineRef token = engine.line(LabelLayout::attributed(ellipsis, size, alignment));
  double limit = width;
  for (TextLineRef truncated = engine.truncatedLine(line, limit, *token); truncated;
       truncated = engine.truncatedLine(line, limit, *token)) {
    if (truncated->visibleWidth() <= width || limit <= 1) return truncated;
    limit -= 1;
  }
  return nullptr;
}

double baseFontSize(LabelRole role) { return role == LabelRole::title ? 15 : 11; }
double minimumFontSize(LabelRole role) { return role == LabelRole::title ? 9 : 7; }
TextAlignment alignment(LabelRole role) {
  return role == LabelRole::title ? TextAlignment::centred : TextAlignment::left;
}

AttributedText LabelLayout::attributed(std::string text, double size, TextAlignment alignment) {
  return AttributedText{std::move(text), size, alignment};
}

bool LabelLayout::fits(const std::string& text, double size, Size box, TextAlignment alignment,
                       const TextEngine& engine) {
  if (engine.framesetter(attributed(text, size, alignment))->suggestedHeight(box.width) > box.height) return false;
  std::u32string points = unicode::codePoints(text);
  for (std::size_t i = 0; i < points.size();) {
    if (unicode::isWideWhitespace(points[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < points.size() && !unicode::isWideWhitespace(points[end])) ++end;
    std::string word = unicode::fromCodePoints(std::u32string_view(points).substr(i, end - i));
    if (engine.line(attributed(std::move(word), size, alignment))->visibleWidth() > box.width) return false;
    i = end;
  }
  return true;
}

LabelLayout::LabelLayout(std::string text, NodeShape shape, LabelRole role, const TextEngine& engine)
    : text_(std::move(text)), shape_(shape), role_(role) {
  std::optional<Rect> roleBox = textBox(shape, role);
  const Size box = roleBox ? roleBox->size : baseTextBox(shape);
  const double w = box.width;
  const double h = box.height;
  const TextAlignment align = alignment(role);
  const double base = baseFontSize(role);
  const double minimum = minimumFontSize(role);

  fontSize_ = base;
  if (text_.empty()) return;

  // Engines get well-formed UTF-8, so that their UTF-16 offsets agree with ours. A text far
  // longer than the box can show is cut first, so that its cost is that of what is shown.
  const std::u32string points = unicode::codePoints(text_);
  const std::string wellFormed = unicode::fromCodePoints(std::u32string_view(points).substr(
      0, shownPrefixLength(points, box, align, minimum, engine)));

  bool fitted = true;
  if (fits(wellFormed, base, box, align, engine)) {
    fontSize_ = base;
  } else if (fits(wellFormed, minimum, box, align, engine)) {
    double low = minimum;
    double high = base;
    do {
      double mid = (low + high) / 2;
      if (fits(wellFormed, mid, box, align, engine)) {
        low = mid;
      } else {
        high = mid;
      }
    } while (high - low > bisectionResolution);
    fontSize_ = low;
  } else {
    // Not even the minimum fits. When only a word is too wide (the height fits), the engine
    // breaks that word and nothing is cut; otherwise the text overflows.
    fontSize_ = minimum;
    fitted = engine.framesetter(attributed(wellFormed, minimum, align))->suggestedHeight(w) <= h;
  }

  auto framesetter = engine.framesetter(attributed(wellFormed, fontSize_, align));
  if (fitted) {
    double frameHeight = std::min(std::ceil(framesetter->suggestedHeight(w)) + 1, h);
    double y = (h - frameHeight) / 2;
    FrameLines frame = framesetter->frame({w, frameHeight});
    lines_ = std::move(frame.lines);
    for (Point origin : frame.origins) lineOrigins_.push_back({origin.x, origin.y + y});
    isTruncated_ = false;
    return;
  }

  FrameLines frame = framesetter->frame({w, h});
  lines_ = std::move(frame.lines);
  lineOrigins_ = std::move(frame.origins);
  isTruncated_ = true;
  if (lines_.empty()) return;

  std::string rest = remainingText(wellFormed, lines_.back()->stringRange().location);
  TextLineRef restLine = engine.line(attributed(std::move(rest), fontSize_, align));
  TextLineRef last = truncatedToWidth(*restLine, fontSize_, align, w, engine);
  if (!last) return;
  lineOrigins_.back().x = role == LabelRole::title ? (w - last->visibleWidth()) / 2 : 0;
  lines_.back() = std::move(last);
}

LabelLayoutCache::LabelLayoutCache(int capacity, std::shared_ptr<const TextEngine> engine)
    : capacity_(capacity), engine_(std::move(engine)) {}

std::size_t LabelLayoutCache::KeyHash::operator()(const Key& key) const {
  std::size_t hash = std::hash<std::string>{}(key.text);
  hash = hash * 31 + std::size_t(key.shape);
  return hash * 31 + std::size_t(key.role);
}

std::shared_ptr<const LabelLayout> LabelLayoutCache::layout(const std::string& text, NodeShape shape,
                                                            LabelRole role) {
  Key key{text, shape, role};
  if (auto found = layouts_.find(key); found != layouts_.end()) return found->second;
  // Whole flush: lookups stay one hash access with no bookkeeping of use.
  if (std::ssize(layouts_) >= capacity_) layouts_.clear();
  auto layout = std::make_shared<const LabelLayout>(text, shape, role, *engine_);
  layouts_.emplace(std::move(key), layout);
  return layout;
}

}  // namespace quillmere
