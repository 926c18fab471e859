// Connection lines add nothing to the bounds: they run between points on node outlines, which lie
// inside the nodes' rectangles. Only label pills can reach beyond the nodes.
#include "Labels/ExportBounds.hpp"

#include "Labels/EdgeLabelLayout.hpp"
#include "Model/SceneGraphExport.hpp"
#include "NodeMetrics.hpp"
#include "SegmentGeometry.hpp"

namespace quillmere {

Rect exportBounds(const SceneGraph& graph, const TextEngine& engine) {
  Rect bounds = contentBounds(graph);
  if (bounds.isNull()) return bounds;
  for (const auto& [id, edge] : graph.edges()) {
    if (edge.label.empty()) continue;
    std::optional<Segment> line = segment(graph, edge);
    if (!line) continue;
    Size pill = EdgeLabelLayout(edge.label, engine).pillSize();
    if (pill.width == 0 && pill.height == 0) continue;
    bounds = bounds.united(Rect((line->from.x + line->to.x) / 2 - pill.width / 2,
                                (line->from.y + line->to.y) / 2 - pill.height / 2, pill.width, pill.height));
  }
  return Rect(bounds.minX() - exportMargin, bounds.minY() - exportMargin, bounds.width() + 2 * exportMargin,
              bounds.height() + 2 * exportMargin);
}

}  // namespace quillmere
