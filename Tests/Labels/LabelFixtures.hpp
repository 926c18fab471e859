// Graph pieces shared by the label tests: plain nodes placed where a test needs them.
#pragma once

#include "Model/GraphTestValues.hpp"

namespace quillmere::testing {

/// Node n (as `makeNode` builds it) with its centre at `position`.
inline Node nodeAt(int n, Point position) {
  Node node = makeNode(n);
  node.geometry.position = position;
  return node;
}

}  // namespace quillmere::testing
