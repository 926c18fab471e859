// Every node's size and outline on the canvas and the geometric questions asked of nodes: hit tests
// of points and rectangles, where a connection meets an outline, connection dots and badges. A node's
// world geometry is its shape's unscaled table value times the node's scale, placed around its
// position (the centre). World y grows downwards, so a negative offset lies above the centre.
//
// Draw order: a node is painted before another when its (z, handle number) is the smaller pair;
// hit tests pick the node painted last.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "Model/Graph.hpp"
#include "Platform/Geometry.hpp"
#include "SegmentGeometry.hpp"

namespace quillmere {

/// Which of a node's two texts is meant: its title (the node's label) or its detail.
enum class LabelRole { title, detail };
inline constexpr std::array<LabelRole, 2> allLabelRoles = {LabelRole::title, LabelRole::detail};

/// Which of a node's four connection dots is meant.
enum class NodeSide { top, right, bottom, left };
inline constexpr std::array<NodeSide, 4> allNodeSides = {NodeSide::top, NodeSide::right, NodeSide::bottom,
                                                         NodeSide::left};

/// The least height in view points at which a node shows its connection dots.
inline constexpr double minimumDottedNodeHeight = 36;

// ---- Shape level (unscaled, relative to the centre) ----

/// The line between title and detail lies this far (times the scale) below the centre.
inline constexpr double nodeDividerOffset = 8;

/// Circle 96 × 96, rounded rectangle 144 × 96, diamond 192 × 128.
Size baseSize(NodeShape shape);
/// Circle 48, rounded rectangle 16, diamond 0.
double baseCornerRadius(NodeShape shape);
/// The box of the title or the detail relative to the centre; absent for a diamond's detail.
std::optional<Rect> textBox(NodeShape shape, LabelRole role);
/// The size of the title box.
Size baseTextBox(NodeShape shape);
/// False for a diamond only: a diamond shows a title and no detail.
bool hasDetail(NodeShape shape);
/// The shape's closed outline fitted to `rect` and pushed outwards by `outset` (every edge moves out
/// by it); an outset of 0 with a node's rectangle and corner radius gives the node's own outline.
/// A diamond ignores the radius and runs top, right, bottom, left.
Path outline(NodeShape shape, const Rect& rect, double radius, double outset);

// ---- Node scale ----

/// A closed interval of numbers.
struct ClosedRange {
  double lowerBound;
  double upperBound;
  constexpr bool contains(double value) const { return lowerBound <= value && value <= upperBound; }
};

/// The allowed node scales (NodeGeometry's scale range).
inline constexpr ClosedRange nodeScaleRange{0.25, 4};
/// At or below 0.25 gives 0.25, above 4 gives 4, anything else (NaN included) is returned as is.
double clampScale(double scale);

// ---- Node level ----

/// The node rectangle: base size × scale, centred on the position.
Rect bounds(const Node& node);
/// The least of half the bounds' width, half their height and base corner radius × scale.
double cornerRadius(const Node& node);
/// The shape's box for the role, scaled and placed around the position; absent for a diamond's detail.
std::optional<Rect> textBox(const Node& node, LabelRole role);
/// The node's label for the title, its detail for the detail.
const std::string& text(const Node& node, LabelRole role);
/// The detail when the shape has one and the point lies more than 8 × scale below the centre;
/// the title otherwise.
LabelRole field(const Node& node, Point point);
/// The node's hit test: inside the shape (outline included) or, half-open, inside its icon badge.
bool contains(const Node& node, Point point);
/// Whether the rectangle touches the node's shape (the icon badge plays no part); a null rectangle
/// touches nothing. Used for marquee selection.
bool intersects(const Node& node, const Rect& rect);
/// Where the ray from the centre toward the point leaves the outline; the centre itself when the
/// point is the centre.
Point boundaryPoint(const Node& node, Point toward);
/// The midpoint of that edge of the bounds.
Point dotPosition(const Node& node, NodeSide side);
/// Whether the node is at least 36 view points high at the zoom.
bool dotsVisible(const Node& node, double zoom);
/// Whether `node` is painted before `other`: (z, handle number) compared as a pair.
inline bool stacksBelow(const Node& node, const Node& other) {
  if (node.z != other.z) return node.z < other.z;
  return node.handle.number < other.handle.number;
}
/// The icon badge square when the node has an icon; absent otherwise.
std::optional<Rect> iconBadgeRect(const Node& node);
/// The agent mark square when an agent created the node; absent otherwise.
std::optional<Rect> agentBadgeRect(const Node& node);
/// The bounds united with the icon badge (the agent mark lies inside the shape).
Rect visualBounds(const Node& node);

// ---- Graph level ----

/// A node's connection dot.
struct NodeDot {
  Node node;
  NodeSide side;
  friend bool operator==(const NodeDot&, const NodeDot&) = default;
};

/// All nodes in draw order, first painted first.
std::vector<Node> nodesInDrawOrder(const SceneGraph& graph);
/// The greatest z of all nodes; 0 for a graph without nodes.
double topZ(const SceneGraph& graph);
/// The least z of all nodes; 0 for a graph without nodes.
double bottomZ(const SceneGraph& graph);
/// The node painted last among those that contain the point; absent when none does.
std::optional<Node> topmostNode(const SceneGraph& graph, Point point);
/// The first dot within `tolerance` (world units) of the point, nodes taken topmost first and
/// skipped unless their dots show at the zoom, sides in the order top, right, bottom, left. Nodes
/// painted above do not hide a lower node's dot.
std::optional<NodeDot> dot(const SceneGraph& graph, Point point, double zoom, double tolerance);
/// The visible part of a connection, from the source's outline to the target's, each end aimed at
/// the other node's centre; absent when either end node is missing.
std::optional<Segment> segment(const SceneGraph& graph, const Edge& edge);
/// Every node whose visual bounds (rectangle and icon badge) intersect the rectangle, in draw
/// order: a coarse test of rectangles, unlike `intersects`.
std::vector<Node> nodesIn(const SceneGraph& graph, const Rect& rect);
/// The point moved by (step, step) as often as a node's centre lies less than 0.5 from it on both
/// axes, so that a new node does not land exactly on another. The step must be greater than 0.
Point unstackedPoint(const SceneGraph& graph, Point near, double step);
/// The union of all nodes' visual bounds; the null rectangle for a graph without nodes.
Rect contentBounds(const SceneGraph& graph);

}  // namespace quillmere
