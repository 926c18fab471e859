// The per-shape table, node rectangles and outlines, hit tests and boundary points.
#include "NodeMetrics.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "IconBadge.hpp"

namespace quillmere {

namespace {

struct ShapeMetrics {
  Size size;
  double cornerRadius;
  Rect title;
  std::optional<Rect> detail;
};

// The boxes leave a gap around the divider at 8: a circle's title spans y -30 to 4 and its detail
// 12 to 36. Both boxes also fit inside the outline, so a change of size or radius calls for a
// check of their corners. The entries are static, which keeps the returned reference valid.
const ShapeMetrics& metrics(NodeShape shape) {
  static const ShapeMetrics circle{{96, 96}, 48, {-33, -30, 66, 34}, Rect(-28, 12, 56, 24)};
  static const ShapeMetrics roundedRect{{144, 96}, 16, {-60, -42, 120, 44}, Rect(-60, 12, 120, 32)};
  static const ShapeMetrics diamond{{192, 128}, 0, {-44, -28, 88, 56}, std::nullopt};
  switch (shape) {
    case NodeShape::circle: return circle;
    case NodeShape::roundedRect: return roundedRect;
    case NodeShape::diamond: return diamond;
  }
  return roundedRect;
}

// The rectangle whose points within the corner radius make up a circle or rounded rectangle.
struct Core {
  double minX, maxX, minY, maxY;
};

// At scale 1 a rounded rectangle has a core of 112 × 64, and a circle's core shrinks to its
// centre. The radius never exceeds half a side, which keeps each minimum at or below its maximum.
Core core(const Node& node) {
  Rect b = bounds(node);
  double r = cornerRadius(node);
  return {b.minX() + r, b.maxX() - r, b.minY() + r, b.maxY() - r};
}

// Squared distance from the core to a standardised rectangle (a point is a rectangle of size 0);
// 0 when they overlap.
double distanceSquared(const Core& c, double minX, double maxX, double minY, double maxY) {
  // On each axis at most one difference is positive, the one on the side where the rectangle lies
  // clear of the core; overlap leaves 0. The result stays squared, so callers compare it with the
  // squared radius and need no root.
  double gapX = std::max({minX - c.maxX, c.minX - maxX, 0.0});
  double gapY = std::max({minY - c.maxY, c.minY - maxY, 0.0});
  return gapX * gapX + gapY * gapY;
}

// Adds the offsets as fractions of the half-diagonals; the sum is exactly 1 on an edge. At scale 1
// a point 48 right and 32 below the centre gives 48/96 + 32/64 = 1 and counts as inside.
bool insideDiamond(const Node& node, Point p) {
  Rect b = bounds(node);
  return std::abs(p.x - b.midX()) / (b.width() / 2) + std::abs(p.y - b.midY()) / (b.height() / 2) <= 1;
}

Rect badge(const Node& node, Point offset, double side) {
  double s = node.geometry.scale;
  Point centre{node.geometry.position.x + s * offset.x, node.geometry.position.y + s * offset.y};
  return Rect::centred(centre, {side * s, side * s});
}

}  // namespace

Size baseSize(NodeShape shape) { return metrics(shape).size; }

double baseCornerRadius(NodeShape shape) { return metrics(shape).cornerRadius; }

std::optional<Rect> textBox(NodeShape shape, LabelRole role) {
  return role == LabelRole::title ? std::optional(metrics(shape).title) : metrics(shape).detail;
}

Size baseTextBox(NodeShape shape) { return metrics(shape).title.size; }

bool hasDetail(NodeShape shape) { return shape != NodeShape::diamond; }

Path outline(NodeShape shape, const Rect& rect, double radius, double outset) {
  Path path;
  if (shape == NodeShape::diamond) {
    double hw = rect.width() / 2, hh = rect.height() / 2;
    // l is the length of one edge. Half-diagonals of 96 and 64 give about 115.4, so an outset of
    // 10 moves the top vertex by about 12.0 and the right one by about 18.0. The zero checks below
    // avoid dividing by the extent of a flat rectangle.
    double l = std::hypot(hw, hh);
    // Each half-diagonal grows so that every edge moves outwards by the outset.
    double vertical = hw == 0 ? hh + outset : hh + outset * l / hw;
    double horizontal = hh == 0 ? hw + outset : hw + outset * l / hh;
    double mx = rect.midX(), my = rect.midY();
    path.move({mx, my - vertical});
    path.line({mx + horizontal, my});
    path.line({mx, my + vertical});
    path.line({mx - horizontal, my});
    path.close();
    return path;
  }
  Rect grown = rect.insetBy(-outset, -outset);
  if (grown.isNull()) return path;
  // The radius grows with the outset so that the corner arcs keep their centres and the gap stays
  // even around them; half the sides cap it.
  double r = std::min({grown.width() / 2, grown.height() / 2, radius + outset});
  path.addRoundedRect(grown, r, r);
  return path;
}

double clampScale(double scale) {
  if (scale <= nodeScaleRange.lowerBound) return nodeScaleRange.lowerBound;
  if (scale > nodeScaleRange.upperBound) return nodeScaleRange.upperBound;
  return scale;
}

Rect bounds(const Node& node) {
  Size base = baseSize(node.shape);
  double s = node.geometry.scale;
  return Rect::centred(node.geometry.position, {base.width * s, base.height * s});
}

double cornerRadius(const Node& node) {
  Rect b = bounds(node);
  return std::min({b.width() / 2, b.height() / 2, baseCornerRadius(node.shape) * node.geometry.scale});
}

std::optional<Rect> textBox(const Node& node, LabelRole role) {
  auto box = textBox(node.shape, role);
  if (!box) return std::nullopt;
  double s = node.geometry.scale;
  Point p = node.geometry.position;
  return Rect(p.x + s * box->origin.x, p.y + s * box->origin.y, s * box->size.width, s * box->size.height);
}

const std::string& text(const Node& node, LabelRole role) {
  return role == LabelRole::title ? node.label : node.detail;
}

// A point exactly on the divider belongs to the title. At scale 2 with the centre at y 100, the
// detail starts just below y 116.
LabelRole field(const Node& node, Point point) {
  if (hasDetail(node.shape) &&
      point.y > node.geometry.position.y + nodeDividerOffset * node.geometry.scale)
    return LabelRole::detail;
  return LabelRole::title;
}

bool contains(const Node& node, Point point) {
  // A node is hit through its badge, which sticks out of the shape.
  if (auto badgeRect = iconBadgeRect(node); badgeRect && badgeRect->contains(point)) return true;
  if (node.shape == NodeShape::diamond) return insideDiamond(node, point);
  // A point is inside when it lies within the corner radius of the core; for a circle this is the
  // plain distance from the centre.
  double r = cornerRadius(node);
  return distanceSquared(core(node), point.x, point.x, point.y, point.y) <= r * r;
}

bool intersects(const Node& node, const Rect& rect) {
  if (rect.isNull()) return false;
  // std::clamp below needs its lower bound not to exceed its upper one, so the rectangle is put in
  // standard form first.
  Rect r = rect.standardized();
  if (node.shape == NodeShape::diamond) {
    Point c = node.geometry.position;
    // The diamond's measure grows with the horizontal and the vertical offset separately, so the
    // rectangle's point nearest the centre on both axes has the smallest sum. If that point is
    // outside, the whole rectangle is.
    Point nearest{std::clamp(c.x, r.minX(), r.maxX()), std::clamp(c.y, r.minY(), r.maxY())};
    return insideDiamond(node, nearest);
  }
  double radius = cornerRadius(node);
  return distanceSquared(core(node), r.minX(), r.maxX(), r.minY(), r.maxY()) <= radius * radius;
}

Point boundaryPoint(const Node& node, Point toward) {
  Point c = node.geometry.position;
  double dx = toward.x - c.x, dy = toward.y - c.y;
  double d = std::hypot(dx, dy);
  // Written as a negation so that a NaN distance also returns the centre.
  if (!(d > 0)) return c;
  Point u{dx / d, dy / d};
  Rect b = bounds(node);
  double hw = b.width() / 2, hh = b.height() / 2;
  if (node.shape == NodeShape::diamond) {
    // Solves t·|u.x|/hw + t·|u.y|/hh = 1, the equation of the edge in the ray's quadrant.
    double t = 1 / (std::abs(u.x) / hw + std::abs(u.y) / hh);
    return {c.x + t * u.x, c.y + t * u.y};
  }
  double r = cornerRadius(node);
  // Takes the nearer of the ray's crossings with a vertical and a horizontal side. Infinity stands
  // for a ray that runs parallel to the vertical sides and never meets them.
  double t = u.x != 0 ? hw / std::abs(u.x) : std::numeric_limits<double>::infinity();
  if (u.y != 0 && hh / std::abs(u.y) < t) t = hh / std::abs(u.y);
  Point h{t * u.x, t * u.y};
  // Beyond the straight part on both axes, the crossing lies in the square that the corner arc
  // cuts off. A circle has no straight part, so any slanted ray comes here.
  if (hw - r < std::abs(h.x) && hh - r < std::abs(h.y)) {
    // The ray leaves through a corner arc: intersect it with the arc's circle.
    Point k{(u.x < 0 ? -1 : 1) * (hw - r), (u.y < 0 ? -1 : 1) * (hh - r)};
    double bdot = u.x * k.x + u.y * k.y;
    // The larger root of |s·u - k|² = r² is where the ray leaves the arc's circle. A rounded
    // rectangle at scale 1 with direction (0.8, 0.6) has k = (56, 32) and bdot = 64, so s = 64 +
    // √192, about 77.9, where the bare rectangle would give 80. The max guards the root against a
    // slightly negative value from rounding.
    double s = bdot + std::sqrt(std::max(0.0, bdot * bdot + r * r - (k.x * k.x + k.y * k.y)));
    return {c.x + s * u.x, c.y + s * u.y};
  }
  return {c.x + h.x, c.y + h.y};
}

Point dotPosition(const Node& node, NodeSide side) {
  Rect b = bounds(node);
  switch (side) {
    case NodeSide::top: return {b.midX(), b.minY()};
    case NodeSide::right: return {b.maxX(), b.midY()};
    case NodeSide::bottom: return {b.midX(), b.maxY()};
    case NodeSide::left: return {b.minX(), b.midY()};
  }
  return b.centre();
}

// A circle at scale 1 is 96 high and so shows its dots from zoom 0.375 upwards.
bool dotsVisible(const Node& node, double zoom) { return zoom * bounds(node).height() >= minimumDottedNodeHeight; }

std::optional<Rect> iconBadgeRect(const Node& node) {
  if (!node.icon) return std::nullopt;
  return badge(node, IconBadge::offset(node.shape), IconBadge::size);
}

std::optional<Rect> agentBadgeRect(const Node& node) {
  if (node.createdBy != ChangeOrigin::agent) return std::nullopt;
  return badge(node, AgentBadge::offset(node.shape), AgentBadge::size);
}

Rect visualBounds(const Node& node) {
  Rect b = bounds(node);
  if (auto badgeRect = iconBadgeRect(node)) return b.united(*badgeRect);
  return b;
}

std::vector<Node> nodesInDrawOrder(const SceneGraph& graph) {
  std::vector<Node> nodes;
  nodes.reserve(graph.nodes().size());
  for (const auto& [id, node] : graph.nodes()) nodes.push_back(node);
  std::sort(nodes.begin(), nodes.end(), stacksBelow);
  return nodes;
}

double topZ(const SceneGraph& graph) {
  if (graph.nodes().empty()) return 0;
  // Starting from minus infinity rather than 0 gives the right answer when every z is negative.
  double top = -std::numeric_limits<double>::infinity();
  for (const auto& [id, node] : graph.nodes()) top = std::max(top, node.z);
  return top;
}

double bottomZ(const SceneGraph& graph) {
  if (graph.nodes().empty()) return 0;
  double bottom = std::numeric_limits<double>::infinity();
  for (const auto& [id, node] : graph.nodes()) bottom = std::min(bottom, node.z);
  return bottom;
}

std::optional<Node> topmostNode(const SceneGraph& graph, Point point) {
  const Node* top = nullptr;
  for (const auto& [id, node] : graph.nodes()) {
    // Keeps the highest hit so far in one pass, which spares sorting the nodes.
    if (contains(node, point) && (!top || stacksBelow(*top, node))) top = &node;
  }
  if (!top) return std::nullopt;
  return *top;
}

std::optional<NodeDot> dot(const SceneGraph& graph, Point point, double zoom, double tolerance) {
  std::vector<const Node*> nodes;
  nodes.reserve(graph.nodes().size());
  for (const auto& [id, node] : graph.nodes()) nodes.push_back(&node);
  // The swapped arguments reverse the draw order, so the topmost node comes first.
  std::sort(nodes.begin(), nodes.end(), [](const Node* a, const Node* b) { return stacksBelow(*b, *a); });
  for (const Node* node : nodes) {
    if (!dotsVisible(*node, zoom)) continue;
    for (NodeSide side : allNodeSides) {
      Point p = dotPosition(*node, side);
      // The first dot in reach wins, even when a later one is nearer to the point.
      if (std::hypot(p.x - point.x, p.y - point.y) <= tolerance) return NodeDot{*node, side};
    }
  }
  return std::nullopt;
}

std::optional<Segment> segment(const SceneGraph& graph, const Edge& edge) {
  const Node* source = graph.nodes().get(edge.source);
  const Node* target = graph.nodes().get(edge.target);
  if (!source || !target) return std::nullopt;
  // Two nodes with the same centre give a segment of length 0, as boundaryPoint then returns the
  // centre.
  return Segment{boundaryPoint(*source, target->geometry.position),
                 boundaryPoint(*target, source->geometry.position)};
}

std::vector<Node> nodesIn(const SceneGraph& graph, const Rect& rect) {
  std::vector<Node> nodes;
  for (const auto& [id, node] : graph.nodes()) {
    if (visualBounds(node).intersects(rect)) nodes.push_back(node);
  }
  std::sort(nodes.begin(), nodes.end(), stacksBelow);
  return nodes;
}

Point unstackedPoint(const SceneGraph& graph, Point near, double step) {
  // Release builds may drop the assert; a step of 0 then still ends at the check for an unmoved
  // point.
  assert(step > 0);
  Point p = near;
  for (;;) {
    bool stacked = false;
    for (const auto& [id, node] : graph.nodes()) {
      Point c = node.geometry.position;
      if (std::abs(c.x - p.x) < 0.5 && std::abs(c.y - p.y) < 0.5) {
        stacked = true;
        break;
      }
    }
    if (!stacked) return p;
    // Each move is followed by a fresh scan of all nodes, since the new point may meet one already
    // passed. With nodes at (100, 100) and (120, 120) and a step of 20, a start at (100, 100) ends
    // at (140, 140).
    Point next{p.x + step, p.y + step};
    if (next == p) return p;  // a step too small to move the point would never end the walk
    p = next;
  }
}

Rect contentBounds(const SceneGraph& graph) {
  // The union starts from the null rectangle because a zero rectangle could draw the origin into
  // the result.
  Rect bounds = Rect::null();
  for (const auto& [id, node] : graph.nodes()) bounds = bounds.united(visualBounds(node));
  return bounds;
}

}  // namespace quillmere
