// Connection labels: at most two lines of 11-point type no wider than 140 points, centred in a
// rounded pill at the middle of the connection; the second line carries the rest of the text and
// ends in "…" when it does not fit. Unlike node labels, connection labels never shrink. The
// block's coordinates have the origin at its lower-left corner with y upwards.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Labels/TextEngine.hpp"

namespace quillmere {

struct EdgeLabelLayout {
  static constexpr double fontSize = 11;
  static constexpr double maxWidth = 140;
  static constexpr int maxLines = 2;
  /// The space the pill leaves around the text, horizontally and vertically on each side.
  static constexpr Size padding{4, 2};

  /// Lays a label out. Never fails.
  explicit EdgeLabelLayout(std::string text, const TextEngine& engine = *TextEngine::shared());

  /// The label as passed in.
  std::string text;
  /// At most two lines, top line first.
  std::vector<TextLineRef> lines;
  /// Each line's baseline origin in the block's coordinates.
  std::vector<Point> lineOrigins;
  /// The text block: the widest visible line rounded up, and one line height per line.
  Size size;
  /// True when the rest of the text was too wide for the second line.
  bool isTruncated = false;

  bool isEmpty() const { return lines.empty(); }
  /// The block plus the padding on every side; (0, 0) without lines.
  Size pillSize() const;
};

/// Connection label layouts by text, for one thread. Holds at most `capacity` layouts: a miss that
/// finds it full empties it first.
class EdgeLabelLayoutCache {
 public:
  explicit EdgeLabelLayoutCache(int capacity, std::shared_ptr<const TextEngine> engine = TextEngine::shared());

  /// The cached layout for the text, built on a miss.
  EdgeLabelLayout layout(const std::string& text);

  int capacity() const { return capacity_; }
  /// How many layouts are held now.
  std::size_t count() const { return layouts_.size(); }

 private:
  std::unordered_map<std::string, EdgeLabelLayout> layouts_;
  int capacity_;
  std::shared_ptr<const TextEngine> engine_;
};

}  // namespace quillmere
