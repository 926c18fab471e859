// Badge offsets per node shape.
#include "IconBadge.hpp"

namespace quillmere {

// Both lookups are plain switches over the shape; a value that matches no case falls through to an
// empty Point, which puts the badge on the node's centre.
Point IconBadge::offset(NodeShape shape) {
  switch (shape) {
    case NodeShape::circle: return {-43.633, -20};
    case NodeShape::roundedRect: return {-72, -20};
    case NodeShape::diamond: return {-48, -32};
  }
  return {};
}

Point AgentBadge::offset(NodeShape shape) {
  switch (shape) {
    case NodeShape::circle: return {27, -27};
    case NodeShape::roundedRect: return {60, -36};
    case NodeShape::diamond: return {50, -20};
  }
  return {};
}

}  // namespace quillmere
