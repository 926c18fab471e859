#include "Rendering/EdgeRenderer.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <functional>

#include "NodeMetrics.hpp"
#include "QtTextEngine.hpp"
#include "Rendering/Palette.hpp"
#include "SegmentGeometry.hpp"
#include "System/QtGeometry.hpp"

namespace quillmere {

namespace {

std::size_t index(EdgeRenderer::Group group) { return static_cast<std::size_t>(group); }

bool isFinite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

double distance(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

/// The node as the frame draws it: moved by the drag and rescaled by the resize. Nodes that are
/// neither are used in place; the others are copied into `scratch` (shape and geometry only, all
/// the outline needs), so a frame copies no texts.
const Node& drawnNode(const RenderFrame& frame, const Node& node, Node& scratch) {
  const bool dragged = frame.dragPreview && frame.dragPreview->nodes.contains(node.id);
  const bool resized = frame.resizePreview && frame.resizePreview->nodes.contains(node.id);
  if (!dragged && !resized) return node;
  scratch.shape = node.shape;
  scratch.geometry = node.geometry;
  if (dragged) {
    scratch.geometry.position.x += frame.dragPreview->offset.x;
    scratch.geometry.position.y += frame.dragPreview->offset.y;
  }
  if (resized) scratch.geometry.scale = frame.resizePreview->scale(node);
  return scratch;
}

// The two tests below run for every connection of every frame, so they are written out here
// rather than called across the library.

/// The transform applied to a point.
inline Point apply(const AffineTransform& t, Point p) {
  return Point{t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

/// A rectangle's edges, read once per frame.
struct Edges {
  double minX, maxX, minY, maxY;
  explicit Edges(const Rect& r) : minX(r.minX()), maxX(r.maxX()), minY(r.minY()), maxY(r.maxY()) {}
};

/// Whether the rectangle spanned by two points meets the rectangle (touching counts), as
/// `Rect::intersects` decides it.
inline bool spanMeets(Point a, Point b, const Edges& rect) {
  return std::min(a.x, b.x) <= rect.maxX && rect.minX <= std::max(a.x, b.x) && std::min(a.y, b.y) <= rect.maxY &&
         rect.minY <= std::max(a.y, b.y);
}

QPen pen(const QColor& colour, double width, Qt::PenCapStyle cap = Qt::FlatCap) {
  return QPen(QBrush(colour), width, Qt::SolidLine, cap, Qt::MiterJoin);
}

/// A dash pattern given in view points, as Qt counts it: in pen widths.
void setDash(QPen& pen, const std::array<double, 2>& pattern, double offsetPoints = 0) {
  const double width = pen.widthF();
  pen.setDashPattern({pattern[0] / width, pattern[1] / width});
  pen.setDashOffset(std::fmod(offsetPoints, pattern[0] + pattern[1]) / width);
}

/// Strokes a dashed line whose pattern starts at its first point, but only the part inside `clip`:
/// the dash offset carries the pattern's phase to the clipped start, so the picture is the same
/// while a line far beyond the view costs no more than its visible part.
void strokeDashed(QPainter& painter, QPen pen, const QLineF& line, const Rect& clip) {
  const Point a = fromQt(line.p1());
  const auto visible = clipSegment(a, fromQt(line.p2()), clip);
  if (!visible) return;
  setDash(pen, EdgeRenderer::dash, distance(a, visible->from));
  painter.setPen(pen);
  painter.drawLine(QLineF(toQt(visible->from), toQt(visible->to)));
}

QColor groupColour(EdgeRenderer::Group group, const Theme& theme) {
  switch (group) {
    case EdgeRenderer::Group::plain: return Palette::edge(theme.dark);
    case EdgeRenderer::Group::selected: return theme.accent;
    case EdgeRenderer::Group::doomed: return theme.red;
  }
  return Palette::edge(theme.dark);
}

QColor textColour(EdgeRenderer::Group group, const Theme& theme) {
  switch (group) {
    case EdgeRenderer::Group::plain: return theme.secondary;
    case EdgeRenderer::Group::selected: return theme.accent;
    case EdgeRenderer::Group::doomed: return theme.red;
  }
  return theme.secondary;
}

QColor withAlpha(QColor colour, double alpha) {
  colour.setAlphaF(static_cast<float>(colour.alphaF() * alpha));
  return colour;
}

}  // namespace

EdgeRenderer::EdgeRenderer() : labels_(2048) {}

std::optional<std::array<QPointF, 3>> EdgeRenderer::arrowhead(QPointF tip, QPointF from) {
  const double d = std::hypot(tip.x() - from.x(), tip.y() - from.y());
  if (!(d > 0.5)) return std::nullopt;
  const QPointF u = (tip - from) / d;
  const QPointF base = tip - arrowLength * u;
  const QPointF side = arrowHalfWidth * QPointF(-u.y(), u.x());
  return std::array<QPointF, 3>{tip, base + side, base - side};
}

QRectF EdgeRenderer::pillRect(const Pill& pill, double zoom) {
  const Size size = pill.layout.pillSize();
  const double width = zoom * size.width, height = zoom * size.height;
  return QRectF(pill.centre.x() - width / 2, pill.centre.y() - height / 2, width, height);
}

const SceneIndex& EdgeRenderer::indexFor(const RenderFrame& frame) {
  if (frame.index && frame.index->indexes(frame.graph())) return *frame.index;
  index_.update(frame.graph());
  return index_;
}

namespace {

/// The nodes of the graph that the frame drags or resizes, sorted.
void collectMoved(const RenderFrame& frame, std::vector<NodeID>& moved) {
  moved.clear();
  const auto add = [&](const std::set<NodeID>& ids) {
    for (const NodeID& id : ids)
      if (frame.graph().nodes().contains(id)) moved.push_back(id);
  };
  if (frame.dragPreview) add(frame.dragPreview->nodes);
  if (frame.resizePreview) add(frame.resizePreview->nodes);
  std::sort(moved.begin(), moved.end(), IDLess());
  moved.erase(std::unique(moved.begin(), moved.end()), moved.end());
}

/// The group of a connection known by its id and ends.
EdgeRenderer::Group groupOf(const RenderFrame& frame, const EdgeID& edge, const NodeID& source, const NodeID& target) {
  if (const auto& doomed = frame.pendingDeletion) {
    if (doomed->edges.contains(edge) || doomed->nodes.contains(source) || doomed->nodes.contains(target))
      return EdgeRenderer::Group::doomed;
  }
  return frame.selectedEdges.contains(edge) ? EdgeRenderer::Group::selected : EdgeRenderer::Group::plain;
}

/// The view rectangle in world coordinates, a view point larger on every side so that rounding
/// never leaves out what the exact test in view coordinates would keep.
Rect worldRectOf(const RenderFrame& frame, const Rect& view) {
  const double slack = 1 / frame.camera.zoom();
  return frame.camera.viewToWorld(frame.bounds).apply(view).insetBy(-slack, -slack);
}

}  // namespace

template <class Plan>
void EdgeRenderer::forEachNear(const RenderFrame& frame, const SceneIndex& index, const Rect& worldRect, Plan&& plan) {
  collectMoved(frame, moved_);
  const auto isMoved = [&](const NodeID& node) {
    return std::binary_search(moved_.begin(), moved_.end(), node, IDLess());
  };
  index.edgesMeeting(worldRect, near_);
  for (const SceneIndex::EdgeEnds* ends : near_) {
    if (!moved_.empty() && (isMoved(ends->source) || isMoved(ends->target))) continue;
    plan(*ends, ends->from, ends->to);
  }
  if (moved_.empty()) return;
  // A moving node's connections are placed where the frame draws them, wherever they were.
  const SceneGraph& graph = frame.graph();
  for (const NodeID& node : moved_) {
    for (const Edge& edge : graph.edgesTouching(node)) {
      const SceneIndex::EdgeEnds* ends = index.ends(edge.id);
      if (!ends) continue;
      // A connection between two moving nodes comes once, from its source.
      if (ends->source != node && isMoved(ends->source)) continue;
      Node sourceScratch, targetScratch;
      const Node& source = drawnNode(frame, graph.nodes().at(ends->source), sourceScratch);
      const Node& target = drawnNode(frame, graph.nodes().at(ends->target), targetScratch);
      plan(*ends, boundaryPoint(source, target.geometry.position), boundaryPoint(target, source.geometry.position));
    }
  }
}

const EdgeRenderer::Batches& EdgeRenderer::planEdges(const RenderFrame& frame) {
  for (Batch& batch : batches_) {
    batch.solid.clear();
    batch.dashed.clear();
    batch.arrows.clear();
  }
  const SceneGraph& graph = frame.graph();
  if (graph.edges().empty()) return batches_;
  const SceneIndex& scene = indexFor(frame);
  const double zoom = frame.camera.zoom();
  const AffineTransform toView = frame.camera.worldToView(frame.bounds);
  const Rect visible = frame.bounds.insetBy(-visibleMargin, -visibleMargin);
  if (visible.isNull()) return batches_;
  const Edges visibleEdges(visible);
  // A part of the view looks only at the connections near it, judged as the whole view judges them.
  const Rect near = frame.area ? frame.drawnArea().insetBy(-areaReach, -areaReach).intersection(visible) : visible;
  if (near.isNull()) return batches_;
  // Where a line's stroke can reach into the part drawn: half the widest stroke and a point for
  // antialiasing.
  constexpr double strokeReach = selectedLineWidth / 2 + 1;
  const Rect stroked = frame.drawnArea().insetBy(-strokeReach, -strokeReach);
  forEachNear(frame, scene, worldRectOf(frame, near),
              [&](const SceneIndex::EdgeEnds& ends, Point from, Point to) {
    const Point a = apply(toView, from);
    const Point b = apply(toView, to);
    if (!isFinite(a) || !isFinite(b) || !spanMeets(a, b, visibleEdges)) return;
    Batch& batch = batches_[index(groupOf(frame, ends.edge, ends.source, ends.target))];
    if (ends.kind == EdgeKind::relatesTo) {
      batch.dashed.emplace_back(toQt(a), toQt(b));
      return;
    }
    const auto clipped = clipSegment(b, a, visible);
    if (!clipped) return;
    if (zoom < farZoom && distance(clipped->from, clipped->to) < shortestFarLine) return;
    // In a part of the view only the piece of the line near it is stroked: a stroke costs its
    // whole length, and a long line crosses a small part in a few points.
    if (const auto drawn = frame.area ? clipSegment(clipped->from, clipped->to, stroked) : clipped)
      batch.solid.emplace_back(toQt(drawn->from), toQt(drawn->to));
    if (zoom >= farZoom && visible.contains(a) && distance(a, b) > shortestArrowedLine) {
      // On the child's outline, pointing away from the parent.
      if (const auto arrow = arrowhead(toQt(a), toQt(b)))
        batch.arrows.insert(batch.arrows.end(), arrow->begin(), arrow->end());
    }
  });
  return batches_;
}

EdgeRenderer::Group EdgeRenderer::group(const RenderFrame& frame, const Edge& edge) {
  return groupOf(frame, edge.id, edge.source, edge.target);
}

void EdgeRenderer::drawEdges(const RenderFrame& frame, QPainter& painter) {
  const Batches& batches = planEdges(frame);
  const Rect visible = frame.bounds.insetBy(-visibleMargin, -visibleMargin);
  // Dashed lines are stroked only where they can be seen: in the view, or near the part drawn.
  const Rect stroked = frame.area ? frame.drawnArea().insetBy(-areaReach, -areaReach).intersection(visible) : visible;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  for (const Group look : allGroups) {
    const Batch& batch = batches[index(look)];
    if (batch.empty()) continue;
    const QColor colour = groupColour(look, frame.theme);
    const QPen stroke = pen(colour, look == Group::plain ? lineWidth : selectedLineWidth);
    painter.setPen(stroke);
    painter.setBrush(Qt::NoBrush);
    for (std::size_t first = 0; first < batch.solid.size(); first += segmentsPerStroke) {
      const std::size_t count = std::min<std::size_t>(segmentsPerStroke, batch.solid.size() - first);
      painter.drawLines(batch.solid.data() + first, static_cast<int>(count));
    }
    if (!batch.arrows.empty()) {
      // Every triangle winds the same way, so one non-zero fill equals one fill per arrowhead.
      QPainterPath triangles;
      triangles.setFillRule(Qt::WindingFill);
      for (std::size_t i = 0; i + 2 < batch.arrows.size(); i += 3) {
        triangles.moveTo(batch.arrows[i]);
        triangles.lineTo(batch.arrows[i + 1]);
        triangles.lineTo(batch.arrows[i + 2]);
        triangles.closeSubpath();
      }
      painter.fillPath(triangles, colour);
    }
    for (const QLineF& line : batch.dashed) strokeDashed(painter, stroke, line, stroked);
  }
  painter.restore();
}

std::vector<EdgeRenderer::Pill> EdgeRenderer::planLabels(const RenderFrame& frame) {
  std::vector<Pill> pills;
  const SceneGraph& graph = frame.graph();
  if (graph.edges().empty()) return pills;
  const SceneIndex& scene = indexFor(frame);
  if (!scene.hasLabelledEdges()) return pills;  // spares a look-up of the connections near
  const double zoom = frame.camera.zoom();
  const AffineTransform toView = frame.camera.worldToView(frame.bounds);
  // No pill is wider or taller than the widest line and its margins (a point more for rounding):
  // one far outside needs no layout to be left out. A pill's centre lies on its connection's span.
  const double largest = zoom * (EdgeLabelLayout::maxWidth / 2 + EdgeLabelLayout::padding.width + 1);
  const Rect reach = frame.bounds.insetBy(-largest, -largest);
  const Rect near = frame.area ? frame.drawnArea().insetBy(-largest, -largest) : reach;
  if (near.isNull()) return pills;
  forEachNear(frame, scene, worldRectOf(frame, near), [&](const SceneIndex::EdgeEnds& ends, Point from, Point to) {
    if (!ends.labelled || frame.editingEdge == ends.edge) return;
    const Point centre = toView.apply(Point{(from.x + to.x) / 2, (from.y + to.y) / 2});
    if (!isFinite(centre) || !reach.contains(centre)) return;
    const Edge& edge = graph.edges().at(ends.edge);
    EdgeLabelLayout layout = labels_.layout(edge.label);
    const Size size = layout.pillSize();
    if (!frame.bounds.insetBy(-zoom * size.width / 2, -zoom * size.height / 2).contains(centre)) return;
    pills.push_back(Pill{std::move(layout), toQt(centre), groupOf(frame, ends.edge, ends.source, ends.target)});
  });
  return pills;
}

void EdgeRenderer::drawLabels(const RenderFrame& frame, QPainter& painter) {
  const std::vector<Pill> pills = planLabels(frame);
  if (pills.empty()) return;
  painter.save();
  drawPills(pills, frame, painter);
  painter.restore();
}

void EdgeRenderer::drawPills(const std::vector<Pill>& pills, const RenderFrame& frame, QPainter& painter) {
  if (pills.empty()) return;
  const double zoom = frame.camera.zoom();
  painter.setRenderHint(QPainter::Antialiasing, true);
  // One path for every pill: the pills hide the lines under the labels.
  QPainterPath backgrounds;
  backgrounds.setFillRule(Qt::WindingFill);
  for (const Pill& pill : pills) {
    const QRectF rect = pillRect(pill, zoom);
    const double radius = std::min({rect.width() / 2, rect.height() / 2, 4 * zoom});
    backgrounds.addRoundedRect(rect, radius, radius);
  }
  painter.fillPath(backgrounds, Palette::canvas(frame.theme.dark));
  if (EdgeLabelLayout::fontSize * zoom < minimumLabelPoints) return;
  const Size padding = EdgeLabelLayout::padding;
  for (const Pill& pill : pills) {
    if (pill.layout.isEmpty()) continue;
    const QRectF rect = pillRect(pill, zoom);
    painter.save();
    painter.setPen(pen(textColour(pill.group, frame.theme), 1));
    // The text block's lower-left corner inside the pill's margins; its origins count y upwards.
    painter.translate(rect.left() + padding.width * zoom, rect.bottom() - padding.height * zoom);
    painter.scale(zoom, zoom);
    for (std::size_t i = 0; i < pill.layout.lines.size() && i < pill.layout.lineOrigins.size(); ++i) {
      const Point origin = pill.layout.lineOrigins[i];
      QtTextEngine::draw(*pill.layout.lines[i], painter, QPointF(origin.x, -origin.y));
    }
    painter.restore();
  }
}

std::optional<EdgeRenderer::Preview> EdgeRenderer::planPreview(const RenderFrame& frame) {
  if (!frame.connectPreview) return std::nullopt;
  const ConnectPreview& drag = *frame.connectPreview;
  const SceneGraph& graph = frame.graph();
  const Node* source = graph.nodes().get(drag.source);
  if (!source) return std::nullopt;
  const Node* target = drag.target ? graph.nodes().get(*drag.target) : nullptr;
  Node ghost;
  if (!target) {
    // Only the geometry of the ghost counts: the source's shape and scale under the pointer.
    ghost.shape = source->shape;
    ghost.geometry = NodeGeometry{drag.point, source->geometry.scale};
    target = &ghost;
  }
  const double zoom = frame.camera.zoom();
  const AffineTransform toView = frame.camera.worldToView(frame.bounds);
  const Point a = toView.apply(boundaryPoint(*source, target->geometry.position));
  const Point b = toView.apply(boundaryPoint(*target, source->geometry.position));
  if (!isFinite(a) || !isFinite(b)) return std::nullopt;
  const Rect world = bounds(*target);
  const Rect rect(toView.apply(world.origin), Size{zoom * world.width(), zoom * world.height()});
  Preview preview;
  preview.line = QLineF(toQt(a), toQt(b));
  preview.kind = drag.kind;
  preview.ghost = target == &ghost;
  preview.outline = outline(target->shape, rect, zoom * cornerRadius(*target),
                            preview.ghost ? 0 : ringGap + ringWidth / 2);
  // The arrow points at the node or the point under the pointer.
  if (drag.kind == EdgeKind::childOf) preview.arrow = arrowhead(toQt(b), toQt(a));
  return preview;
}

void EdgeRenderer::drawPreview(const RenderFrame& frame, QPainter& painter) {
  const auto preview = planPreview(frame);
  if (!preview) return;
  const Theme& theme = frame.theme;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QPainterPath outline = toQt(preview->outline);
  if (preview->ghost) {
    painter.fillPath(outline, withAlpha(Palette::nodeFill(theme.dark), 0.35));
    QPen dashed = pen(withAlpha(Palette::nodeStroke(theme.dark), 0.6), lineWidth);
    setDash(dashed, {4, 3});
    painter.strokePath(outline, dashed);
  } else {
    painter.strokePath(outline, pen(theme.accent, ringWidth));
  }
  QPen line = pen(theme.accent, selectedLineWidth, Qt::RoundCap);
  if (preview->kind == EdgeKind::relatesTo) setDash(line, dash);
  painter.setPen(line);
  painter.setBrush(Qt::NoBrush);
  painter.drawLine(preview->line);
  if (preview->arrow) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.accent);
    painter.drawPolygon(preview->arrow->data(), 3, Qt::WindingFill);
  }
  painter.restore();
}

}  // namespace quillmere
