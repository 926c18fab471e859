// The canvas markers of the user's draft comments: one pin per node that has drafts, at the node's
// top-right corner, and one per draft written on empty canvas, at its point. Plain values and
// geometry only (which drafts make which pin, where a pin's box, hit area and count badge lie), so
// the canvas's drawing, presses and hover texts share one set of rules and tests can table them.
#pragma once

#include <QString>
#include <cstddef>
#include <optional>
#include <vector>

#include "Model/Graph.hpp"
#include "Model/Identifiers.hpp"
#include "Platform/Geometry.hpp"

namespace quillmere {

struct Comment;

/// A pin: on a node (node set) or at a world point of the canvas (position set). The ids and
/// bodies of its drafts run oldest first; the pin of a comment being written holds none.
struct CommentPin {
  std::optional<NodeID> node;
  std::optional<Point> position;
  std::vector<QString> ids;
  std::vector<QString> texts;

  /// The pins of the drafts among `comments`: node pins in the order their node first appears
  /// among the drafts by creation time, then one pin per canvas draft in order of creation.
  /// Posted and read comments, and drafts with neither node nor position, make none.
  static std::vector<CommentPin> pins(const std::vector<Comment>& comments);

  /// Whether `selected` is one of the pin's ids.
  bool holds(const std::optional<QString>& selected) const;

  friend bool operator==(const CommentPin&, const CommentPin&) = default;
};

/// Pin geometry, in view points: pins keep their size at every zoom.
namespace PinGeometry {
inline constexpr double side = 22;
inline constexpr double selectedSide = 28;
inline constexpr double haloGrowth = 6;
inline constexpr double hitGrowth = 3;
inline constexpr double badgeHeight = 13;
inline constexpr double badgeRadius = 6.5;

/// The pin's box for an anchor: side s (22, or 28 when selected) with the anchor 0.12 s from its
/// left edge and 0.05 s above its bottom edge.
Rect box(Point anchor, bool selected);
/// The area a press or the pointer hits: the 22-point box, whatever the selection, grown by 3.
Rect hitArea(Point anchor);
/// Whether the pin shows at all: its 28-point box meets the visible rectangle.
bool isVisible(Point anchor, const Rect& visible);
/// The count badge's width for a count text of that width: at least 13.
double badgeWidth(double textWidth);
/// The badge over the symbol's image rectangle; rises and shifts with its width.
Rect badgeRect(const Rect& image, double textWidth);
}  // namespace PinGeometry

/// The view point a pin stands on: a node pin at the top-right corner of its node's frame, a
/// canvas pin at its position; none for a node the graph lacks or a canvas pin without position.
std::optional<Point> pinAnchor(const CommentPin& pin, const SceneGraph& graph, const AffineTransform& toView);

/// The pin under a view point: tried from the last to the first, the first whose hit area holds
/// the point wins.
std::optional<std::size_t> hitPin(const std::vector<CommentPin>& pins, const SceneGraph& graph,
                                  const AffineTransform& toView, Point viewPoint);

/// The pins the canvas shows: without a pending pin, `pins`; with one, `pins` without those of the
/// pending pin's node (canvas pins all stay), followed by the pending pin, so that it is drawn on
/// top and hit first.
std::vector<CommentPin> visiblePins(const std::vector<CommentPin>& pins, const std::optional<CommentPin>& pending);

/// The drawing order: the indices of the pins not holding `selected`, then of those that do.
std::vector<std::size_t> pinDrawOrder(const std::vector<CommentPin>& pins, const std::optional<QString>& selected);

}  // namespace quillmere
