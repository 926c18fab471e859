/*
 * Draws a frame in two steps: it makes sure the frame carries an index of its own graph, then
 * paints the layers from back to front. Connection lines go down before the nodes and their labels
 * after them, so a node can cover a line but not a label. The marquee comes last and lies over
 * everything.
 */
#include "Rendering/PainterRenderer.hpp"

#include "Placement/SceneIndex.hpp"
#include "Rendering/Palette.hpp"
#include "System/QtGeometry.hpp"

namespace quillmere {

PainterRenderer::PainterRenderer() = default;
PainterRenderer::~PainterRenderer() = default;

void PainterRenderer::render(const RenderFrame& frame, QPainter& painter) {
  if (frame.index && frame.index->indexes(frame.graph())) return paint(frame, painter);
  // One index for the node and the connection renderers alike.
  index_.update(frame.graph());
  // The caller's frame is const, so a copy carries the pointer to index_, which stays valid
  // throughout paint.
  RenderFrame indexed = frame;
  indexed.index = &index_;
  paint(indexed, painter);
}

void PainterRenderer::paint(const RenderFrame& frame, QPainter& painter) {
  const bool dark = frame.theme.dark;
  const Rect area = frame.drawnArea();
  if (area.isNull()) return;
  if (frame.fillsCanvas) painter.fillRect(toQt(area), Palette::canvas(dark));
  if (frame.showsGrid)
    grid_.draw(painter, frame.camera, frame.bounds, area, frame.backingScale, Palette::gridDot(dark));
  edges_.drawEdges(frame, painter);
  nodes_.draw(frame, painter);
  edges_.drawLabels(frame, painter);
  edges_.drawPreview(frame, painter);
  drawMarquee(frame, painter);
}

void PainterRenderer::drawMarquee(const RenderFrame& frame, QPainter& painter) {
  if (!frame.marquee) return;
  const Rect view = frame.camera.worldToView(frame.bounds).apply(*frame.marquee);
  painter.save();
  QColor fill = frame.theme.accent;
  fill.setAlphaF(0.1f);
  painter.fillRect(toQt(view), fill);
  QColor stroke = frame.theme.accent;
  stroke.setAlphaF(0.75f);
  QPen pen(stroke, 1);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // A marquee from x 10 to 50 is stroked along 10.5 and 49.5, so the line stays inside the fill.
  painter.drawRect(toQt(view).adjusted(0.5, 0.5, -0.5, -0.5));
  painter.restore();
}

}  // namespace quillmere
