// Connection hit tests walk every connection once and lay each label out afresh; callers that
// hold an `EdgeLabelLayoutCache` pass their layout to `labelRect` instead.
#include "Labels/EdgeHitTest.hpp"

#include "NodeMetrics.hpp"
#include "SegmentGeometry.hpp"

namespace quillmere {

// Places label pills on connections and finds the connection under a point. Both functions start
// from the connection's segment and skip it when there is none; the search calls `labelRect` for
// labelled connections before it measures the distance to their line.
std::optional<Rect> labelRect(const SceneGraph& graph, const Edge& edge, const EdgeLabelLayout* layout,
                              const TextEngine& engine) {
  if (edge.label.empty()) return std::nullopt;
  std::optional<Segment> line = segment(graph, edge);
  if (!line) return std::nullopt;
  std::optional<EdgeLabelLayout> fresh;
  // `fresh` is declared outside this branch because `layout` points into it until the return.
  if (!layout) layout = &fresh.emplace(edge.label, engine);
  if (layout->isEmpty()) return std::nullopt;
  Size pill{layout->size.width + 2 * EdgeLabelLayout::padding.width,
            layout->size.height + 2 * EdgeLabelLayout::padding.height};
  // A segment from (0, 0) to (100, 0) with a 40 by 11 text block gives a 48 by 15 pill at (26,
  // -7.5).
  Point middle{(line->from.x + line->to.x) / 2, (line->from.y + line->to.y) / 2};
  return Rect(middle.x - pill.width / 2, middle.y - pill.height / 2, pill.width, pill.height);
}

std::optional<Edge> topmostEdge(const SceneGraph& graph, Point point, double tolerance, const TextEngine& engine) {
  const Edge* best = nullptr;
  double bestDistance = 0;
  for (const auto& [id, edge] : graph.edges()) {
    std::optional<Segment> line = segment(graph, edge);
    if (!line) continue;
    if (!edge.label.empty()) {
      std::optional<Rect> pill = labelRect(graph, edge, nullptr, engine);
      if (pill && pill->contains(point)) return edge;
    }
    double distance = distanceFrom(point, line->from, line->to);
    // The strict `<` keeps the earlier of two equally near connections.
    if (distance <= tolerance && (!best || distance < bestDistance)) {
      best = &edge;
      bestDistance = distance;
    }
  }
  return best ? std::optional(*best) : std::nullopt;
}

}  // namespace quillmere
