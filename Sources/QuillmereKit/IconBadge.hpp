// The two badges a node can carry: the icon badge, a rounded square that sticks out of the shape's
// upper left, and the small agent mark inside the shape of nodes an assistant created. Offsets are
// badge centres relative to the node's centre in unscaled node units; the node's scale multiplies
// sizes and offsets alike.
#pragma once

#include "Model/Graph.hpp"
#include "Platform/Geometry.hpp"

namespace quillmere {

struct IconBadge {
  static constexpr double size = 26;         // side of the square badge
  static constexpr double glyphInset = 4;    // inset of the icon glyph inside the badge
  static constexpr double cornerRadius = 6;  // corner radius of the drawn badge

  IconBadge() = delete;
  /// The badge centre for the shape: circle (−43.633, −20), rounded rectangle (−72, −20),
  /// diamond (−48, −32).
  static Point offset(NodeShape shape);
};

struct AgentBadge {
  static constexpr double size = 10;  // side of the square mark

  AgentBadge() = delete;
  /// The mark's centre for the shape: circle (27, −27), rounded rectangle (60, −36), diamond (50, −20).
  static Point offset(NodeShape shape);
};

}  // namespace quillmere
