// Rendering/: drawing a canvas frame: grid, connections, nodes and their palette.
//
// The one canvas renderer: paints a frame with QPainter in the order canvas colour, grid,
// connections, nodes, connection labels, the connection being dragged out, and the marquee. It
// keeps its grid buffer, the spatial index of the graph and the node and connection renderers'
// caches from frame to frame, so each view keeps its own.
#pragma once

#include "Rendering/EdgeRenderer.hpp"
#include "Rendering/GridRenderer.hpp"
#include "Rendering/NodeRenderer.hpp"
#include "Rendering/RenderFrame.hpp"

namespace quillmere {

class PainterRenderer : public CanvasRenderer {
 public:
  PainterRenderer();
  ~PainterRenderer() override;
  void render(const RenderFrame& frame, QPainter& painter) override;

  /// The rubber band: accent at alpha 0.1, a 1-point accent stroke at alpha 0.75 inset by 0.5.
  static void drawMarquee(const RenderFrame& frame, QPainter& painter);

 private:
  void paint(const RenderFrame& frame, QPainter& painter);

  GridRenderer grid_;
  EdgeRenderer edges_;
  NodeRenderer nodes_;
  SceneIndex index_;  ///< of the frames' graph when they bring no index of it
};

}  // namespace quillmere
