// One picture of a canvas as a value: what to draw, where, and how. The canvas view, the compare
// pane, PNG export and the start window's thumbnails each fill one and hand it to a renderer, so a
// frame is a pure function of this value (the theme travels in it too).
#pragma once

#include <QPainter>
#include <optional>
#include <set>

#include "Camera.hpp"
#include "Interaction/CanvasInteraction.hpp"
#include "Model/Graph.hpp"
#include "Model/Legend.hpp"
#include "NodeMetrics.hpp"
#include "Platform/Geometry.hpp"
#include "System/Theme.hpp"

namespace quillmere {

class SceneIndex;

struct RenderFrame {
  Camera camera;                  ///< world point at the view centre and zoom
  Rect bounds;                    ///< the drawing area in view points, y growing downwards
  /// The part of `bounds` to draw again, the rest being left as it is (a view moved by whole pixels
  /// draws only what came into sight); none draws all of `bounds`. It only chooses what is drawn:
  /// everything drawn looks as it does in a frame of all of `bounds`.
  std::optional<Rect> area;
  double backingScale = 2;        ///< device pixels per view point (an export passes its scale)
  /// The graph to draw; not owned, and it must outlive the render call. Null draws an empty graph.
  const SceneGraph* scene = nullptr;
  /// An index of `scene` that the caller keeps (the canvas view shares its own with its hit tests);
  /// null, or an index of another graph, and each renderer keeps one of its own.
  const SceneIndex* index = nullptr;
  std::set<NodeID> selection;     ///< drawn with the accent ring
  std::optional<DragPreview> dragPreview;
  std::optional<Rect> marquee;    ///< world coordinates
  std::optional<ResizePreview> resizePreview;
  std::optional<NodeID> editingNode;  ///< its edited text is not drawn
  LabelRole editingField = LabelRole::title;
  std::optional<EdgeID> editingEdge;  ///< its label and pill are not drawn
  std::set<EdgeID> selectedEdges;
  std::optional<ConnectPreview> connectPreview;  ///< its target node gets the accent ring
  std::optional<PendingDeletion> pendingDeletion;  ///< drawn in the danger look
  bool showsAgentBadges = true;
  ColourSettings colours;
  bool fillsCanvas = true;          ///< paint `bounds` with the canvas colour first
  bool showsGrid = true;
  bool showsConnectionDots = true;  ///< on nodes large enough to show them
  Theme theme;                      ///< light or dark, the accent and the system colours

  /// `scene`, or a shared empty graph when it is null.
  const SceneGraph& graph() const;
  /// `area` within `bounds`, or `bounds`.
  Rect drawnArea() const;
};

/// Draws frames. The painter's user space is view points with y downwards (widgets are already;
/// an exporter scales its image itself).
class CanvasRenderer {
 public:
  virtual ~CanvasRenderer() = default;
  virtual void render(const RenderFrame& frame, QPainter& painter) = 0;
};

}  // namespace quillmere
