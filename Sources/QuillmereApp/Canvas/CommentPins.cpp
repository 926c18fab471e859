// Which drafts make which pin, and the geometry of pins, badges and hit areas.
#include "Canvas/CommentPins.hpp"

#include <algorithm>

#include "NodeMetrics.hpp"
#include "Store/CommentStore.hpp"

namespace quillmere {

std::vector<CommentPin> CommentPin::pins(const std::vector<Comment>& comments) {
  std::vector<const Comment*> ordered;
  ordered.reserve(comments.size());
  for (const Comment& comment : comments) ordered.push_back(&comment);
  // Sorting pointers avoids copying the comments, and the stable sort keeps comments of equal time
  // in their given order.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Comment* a, const Comment* b) { return a->createdAt < b->createdAt; });

  std::vector<CommentPin> nodePins;
  std::vector<CommentPin> canvasPins;
  for (const Comment* comment : ordered) {
    if (comment->status() != Comment::Status::draft) continue;
    const QString id = QString::fromStdString(comment->id);
    const QString body = QString::fromStdString(comment->body);
    // The node wins when a comment has both a node and a position; a draft with neither gets no
    // pin.
    if (comment->nodeID) {
      auto pin = std::find_if(nodePins.begin(), nodePins.end(),
                              [&](const CommentPin& p) { return p.node == comment->nodeID; });
      // The insertion may reallocate the vector, so pin is reassigned to the iterator it returns.
      if (pin == nodePins.end()) pin = nodePins.insert(nodePins.end(), CommentPin{comment->nodeID, std::nullopt, {}, {}});
      pin->ids.push_back(id);
      pin->texts.push_back(body);
    } else if (comment->position) {
      canvasPins.push_back(CommentPin{std::nullopt, comment->position, {id}, {body}});
    }
  }
  // Node pins come first, in order of their oldest draft, then one pin for each canvas draft.
  nodePins.insert(nodePins.end(), canvasPins.begin(), canvasPins.end());
  return nodePins;
}

bool CommentPin::holds(const std::optional<QString>& selected) const {
  return selected && std::find(ids.begin(), ids.end(), *selected) != ids.end();
}

namespace PinGeometry {

Rect box(Point anchor, bool selected) {
  const double s = selected ? selectedSide : side;
  // Puts the anchor near the lower left corner: with a side of 100 it lies 12 from the left edge
  // and 5 above the bottom.
  return Rect(anchor.x - 0.12 * s, anchor.y - 0.95 * s, s, s);
}

Rect hitArea(Point anchor) { return box(anchor, false).insetBy(-hitGrowth, -hitGrowth); }

// Uses the selected size for every pin, so selecting one does not change whether it counts as
// visible.
bool isVisible(Point anchor, const Rect& visible) { return box(anchor, true).intersects(visible); }

// At least as wide as it is high, so a single digit doesn't make a narrow badge.
double badgeWidth(double textWidth) { return std::max(textWidth + 6, badgeHeight); }

Rect badgeRect(const Rect& image, double textWidth) {
  const double w = badgeWidth(textWidth);
  // Both offsets follow the width: a badge 20 wide sticks out 8 past the right edge and starts 8
  // above the top.
  return Rect(image.maxX() - 0.6 * w, image.minY() - 0.4 * w, w, badgeHeight);
}

}  // namespace PinGeometry

std::optional<Point> pinAnchor(const CommentPin& pin, const SceneGraph& graph, const AffineTransform& toView) {
  if (pin.node) {
    const Node* node = graph.nodes().get(*pin.node);
    // A pin whose node is no longer in the graph has no anchor, so it is neither drawn nor hit.
    if (!node) return std::nullopt;
    const Rect frame = bounds(*node);
    return toView.apply(Point{frame.maxX(), frame.minY()});
  }
  if (pin.position) return toView.apply(*pin.position);
  return std::nullopt;
}

std::optional<std::size_t> hitPin(const std::vector<CommentPin>& pins, const SceneGraph& graph,
                                  const AffineTransform& toView, Point viewPoint) {
  // Goes backwards so that, where hit areas overlap, the later pin wins. The test before the
  // decrement keeps the unsigned index from wrapping and handles an empty list.
  for (std::size_t i = pins.size(); i-- > 0;) {
    const auto anchor = pinAnchor(pins[i], graph, toView);
    if (anchor && PinGeometry::hitArea(*anchor).contains(viewPoint)) return i;
  }
  return std::nullopt;
}

std::vector<CommentPin> visiblePins(const std::vector<CommentPin>& pins, const std::optional<CommentPin>& pending) {
  // The pending pin replaces an existing pin on the same node and goes last; canvas pins are all
  // kept.
  if (!pending) return pins;
  std::vector<CommentPin> shown;
  for (const CommentPin& pin : pins)
    if (!pin.node || pin.node != pending->node) shown.push_back(pin);
  shown.push_back(*pending);
  return shown;
}

std::vector<std::size_t> pinDrawOrder(const std::vector<CommentPin>& pins, const std::optional<QString>& selected) {
  std::vector<std::size_t> order;
  // Two passes give indices into pins, each group in its original order, with the selected pin
  // last and so on top.
  for (std::size_t i = 0; i < pins.size(); ++i)
    if (!pins[i].holds(selected)) order.push_back(i);
  for (std::size_t i = 0; i < pins.size(); ++i)
    if (pins[i].holds(selected)) order.push_back(i);
  return order;
}

}  // namespace quillmere
