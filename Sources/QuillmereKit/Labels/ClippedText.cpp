// The hover text of a node: the full title or detail, shown in a pill when the node's label had
// to be cut. A diamond draws no detail, so its detail is never offered.
#include "Labels/LabelLayout.hpp"

namespace quillmere {

std::optional<std::string> LabelLayoutCache::clippedText(const Node& node, LabelRole role) {
  if (node.shape == NodeShape::diamond && role == LabelRole::detail) return std::nullopt;
  const std::string& full = text(node, role);
  if (!layout(full, node.shape, role)->isTruncated()) return std::nullopt;
  return full;
}

}  // namespace quillmere
