// Node labels: a node's title or detail set into the text box of its shape at the largest size
// between the role's base and minimum size at which the whole text fits without breaking a word,
// or, when even the minimum size is too large, filling the box and ending the last visible line
// with "…" (a text far longer than the box can show is cut before it is measured in full, with the
// same result). Everything is at node scale 1, in points, in the box's own coordinates (origin at the
// lower-left corner, y upwards); whoever draws scales, places and flips. Layouts are costly
// (several engine passes per size tried), so the canvas keeps them in a `LabelLayoutCache`.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Labels/TextEngine.hpp"
#include "Model/Graph.hpp"
#include "NodeMetrics.hpp"

namespace quillmere {

/// Title 15, detail 11.
double baseFontSize(LabelRole role);
/// Title 9, detail 7.
double minimumFontSize(LabelRole role);
/// Title centred, detail left.
TextAlignment alignment(LabelRole role);

/// The text from a UTF-16 offset (a negative one counts as 0) to its end, every line feed turned
/// into a space, trimmed of spaces and tabs at both ends: what the last line of a cut label shows.
std::string remainingText(std::string_view text, std::int64_t utf16Offset);
/// `line` cut at its end with "…" so that its visible width is at most `width`: asks the engine at
/// `width`, then 1 less each time a wider line comes back, taking what comes at a width of 1 or
/// less; null when the engine cannot truncate at some width tried.
TextLineRef truncatedToWidth(const TextLine& line, double size, TextAlignment alignment, double width,
                             const TextEngine& engine);

/// How many of the text's code points a layout in `box` at `size` (the role's minimum) needs: the
/// whole text, unless a prefix (512 code points, then four times as many each time) already
/// overflows the box and runs on past its last whole line by more than twice the box's width, so
/// that the prefix fills the box with the same lines, ending in the same cut, as the whole text.
std::size_t shownPrefixLength(std::u32string_view points, Size box, TextAlignment alignment, double size,
                              const TextEngine& engine);

/// One text laid out for a shape and role. Immutable once built; shared by reference.
class LabelLayout {
 public:
  /// Lays `text` out in the shape's box for the role (the title box when the shape has none for
  /// it). Never fails.
  LabelLayout(std::string text, NodeShape shape, LabelRole role, const TextEngine& engine = *TextEngine::shared());

  /// The text exactly as passed in.
  const std::string& text() const { return text_; }
  NodeShape shape() const { return shape_; }
  LabelRole role() const { return role_; }
  /// The size the lines are set in, in points.
  double fontSize() const { return fontSize_; }
  /// The lines to draw, top line first.
  const std::vector<TextLineRef>& lines() const { return lines_; }
  /// Each line's baseline origin in box coordinates, same order as `lines`.
  const std::vector<Point>& lineOrigins() const { return lineOrigins_; }
  /// True when the text did not fit at the minimum size and was cut.
  bool isTruncated() const { return isTruncated_; }
  bool isEmpty() const { return lines_.empty(); }

  /// The text with the label font at `size` and the alignment.
  static AttributedText attributed(std::string text, double size, TextAlignment alignment);
  /// Whether the text fits a box of `box` size at `size` without breaking a word: its suggested
  /// height at the box width is at most the box height and no word is wider than the box.
  static bool fits(const std::string& text, double size, Size box, TextAlignment alignment,
                   const TextEngine& engine);

 private:
  std::string text_;
  NodeShape shape_;
  LabelRole role_;
  double fontSize_ = 0;
  std::vector<TextLineRef> lines_;
  std::vector<Point> lineOrigins_;
  bool isTruncated_ = false;
};

/// Layouts by (text, shape, role), for one thread. Holds at most `capacity` layouts: a miss that
/// finds it full empties it first (no single entries are evicted). Every hit returns the same
/// layout object.
class LabelLayoutCache {
 public:
  explicit LabelLayoutCache(int capacity, std::shared_ptr<const TextEngine> engine = TextEngine::shared());

  /// The cached layout for the key, built on a miss.
  std::shared_ptr<const LabelLayout> layout(const std::string& text, NodeShape shape, LabelRole role);
  /// The node's full title or detail when its layout through this cache is truncated; absent
  /// when it is not, and always for the detail of a diamond.
  std::optional<std::string> clippedText(const Node& node, LabelRole role);

  int capacity() const { return capacity_; }
  /// How many layouts are held now.
  std::size_t count() const { return layouts_.size(); }

 private:
  struct Key {
    std::string text;
    NodeShape shape;
    LabelRole role;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };

  std::unordered_map<Key, std::shared_ptr<const LabelLayout>, KeyHash> layouts_;
  int capacity_;
  std::shared_ptr<const TextEngine> engine_;
};

}  // namespace quillmere
