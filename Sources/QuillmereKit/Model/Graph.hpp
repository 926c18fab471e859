// The values a canvas is made of: nodes with their shape and geometry, and connections with
// their kind. Plain values, compared field by field with exact equality (doubles by value,
// texts by canonical equivalence): the stale-edit check of applying operations depends on it.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "Model/ChangeOrigin.hpp"
#include "Model/Identifiers.hpp"
#include "Model/NodeColour.hpp"
#include "Platform/Geometry.hpp"
#include "Platform/JSON.hpp"
#include "Platform/Time.hpp"

namespace quillmere {

/// Coded 0, 1, 2.
enum class NodeShape { circle = 0, roundedRect = 1, diamond = 2 };
inline constexpr std::array<NodeShape, 3> allNodeShapes = {NodeShape::circle, NodeShape::roundedRect,
                                                           NodeShape::diamond};
std::optional<NodeShape> nodeShapeFromRawValue(std::int64_t code);

/// Coded 0, 1. A childOf connection runs from the child (source) to the parent (target).
enum class EdgeKind { childOf = 0, relatesTo = 1 };
inline constexpr std::array<EdgeKind, 2> allEdgeKinds = {EdgeKind::childOf, EdgeKind::relatesTo};
std::optional<EdgeKind> edgeKindFromRawValue(std::int64_t code);

/// A node's centre in world coordinates and its size factor (stored unclamped).
struct NodeGeometry {
  Point position;
  double scale = 1;

  /// JSON: {"position": [x, y], "scale": s}, both required.
  Json toJSON() const;
  static NodeGeometry fromJSON(const JSONReader& reader);

  friend bool operator==(const NodeGeometry&, const NodeGeometry&) = default;
};

struct Node {
  NodeID id;
  NodeHandle handle;
  NodeShape shape = NodeShape::roundedRect;
  NodeGeometry geometry;
  std::string label;   // the title
  std::string detail;  // "" when there is none
  std::optional<std::string> icon;
  std::optional<std::string> category;
  std::optional<PaletteColour> colour;
  std::optional<NodeFormat> format;
  double z = 1;
  bool userPlaced = false;
  Date createdAt;
  ChangeOrigin createdBy = ChangeOrigin::user;
  std::optional<std::string> agentName;

  /// Every field given; an absent `z` becomes the handle's number. Checks nothing.
  static Node make(NodeID id, NodeHandle handle, NodeShape shape, NodeGeometry geometry, std::string label,
                   std::string detail, std::optional<std::string> icon, std::optional<std::string> category,
                   std::optional<PaletteColour> colour, std::optional<NodeFormat> format, std::optional<double> z,
                   bool userPlaced, Date createdAt, ChangeOrigin createdBy, std::optional<std::string> agentName);

  /// JSON keyed by field name; optional fields written only when present; colour and format are
  /// read leniently (an unknown name reads as absent), absent detail/z/createdBy take defaults.
  Json toJSON() const;
  static Node fromJSON(const JSONReader& reader);

  friend bool operator==(const Node& a, const Node& b);
};

struct Edge {
  EdgeID id;
  NodeID source;  // for childOf, the child
  NodeID target;  // for childOf, the parent
  EdgeKind kind = EdgeKind::childOf;
  std::string label;
  ChangeOrigin createdBy = ChangeOrigin::user;
  std::optional<std::string> agentName;

  /// The same connection with source and target exchanged.
  Edge reversed() const;

  Json toJSON() const;
  static Edge fromJSON(const JSONReader& reader);

  friend bool operator==(const Edge& a, const Edge& b);
};

/// Equality of optional texts by canonical equivalence.
bool textsEqual(const std::optional<std::string>& a, const std::optional<std::string>& b);

}  // namespace quillmere
