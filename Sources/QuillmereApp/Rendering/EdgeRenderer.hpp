// The connections of a frame: lines and arrowheads under the nodes, label pills above them, and the
// connection being dragged out of a node with its ghost or ringed target. Each step first computes
// a plan of plain values in view points (batches of lines and arrowheads per look, pills, the
// preview) that tests read as tables; a thin painter then executes it, so thousands of connections
// cost a handful of stroke calls. Connections follow nodes being dragged or resized.
#pragma once

#include <QLineF>
#include <QPointF>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "Labels/EdgeLabelLayout.hpp"
#include "Placement/SceneIndex.hpp"
#include "Platform/Geometry.hpp"
#include "Rendering/RenderFrame.hpp"

class QPainter;

namespace quillmere {

class EdgeRenderer {
 public:
  static constexpr double minimumLabelPoints = 4;  ///< smaller label text is not drawn
  static constexpr double lineWidth = 1.5;         ///< plain connections
  static constexpr double selectedLineWidth = 2.5; ///< selected and doomed connections, the preview
  static constexpr double arrowLength = 10;        ///< view points
  static constexpr double arrowHalfWidth = 4.5;
  static constexpr std::array<double, 2> dash = {6, 4};  ///< relates-to: 6 on, 4 off (view points)
  static constexpr double ringGap = 3;
  static constexpr double ringWidth = 2.5;
  static constexpr double farZoom = 0.3;         ///< below it: no arrowheads, short child-of lines dropped
  static constexpr double shortestFarLine = 2;   ///< view points
  static constexpr int segmentsPerStroke = 64;   ///< lines handed to one stroke call
  static constexpr double visibleMargin = 10;    ///< the view grown by this on every side is visible
  /// More than a connection draws beside the rectangle its ends span (half its arrowhead and its
  /// widest stroke): a part of the view looks this far around itself for connections.
  static constexpr double areaReach = arrowHalfWidth + selectedLineWidth + 1;
  static constexpr double shortestArrowedLine = 15;  ///< a child-of line needs more for an arrowhead

  /// The look of a connection, drawn in this order.
  enum class Group { plain, selected, doomed };
  static constexpr std::array<Group, 3> allGroups = {Group::plain, Group::selected, Group::doomed};

  /// One look's connections of a frame, in view points. A look with nothing in it is not drawn.
  struct Batch {
    std::vector<QLineF> solid;    ///< child-of lines, clipped to the visible rectangle
    std::vector<QLineF> dashed;   ///< relates-to lines, unclipped, each from its source end
    std::vector<QPointF> arrows;  ///< three vertices per arrowhead: tip, then the base's two corners
    bool empty() const { return solid.empty() && dashed.empty() && arrows.empty(); }
  };
  /// One batch per group, indexed by the group.
  using Batches = std::array<Batch, 3>;

  /// A connection label to draw: its layout, its centre in the view and its look.
  struct Pill {
    EdgeLabelLayout layout;
    QPointF centre;
    Group group;
  };

  /// The connection being dragged out of a node, in view points.
  struct Preview {
    QLineF line;                                   ///< from the source's outline to the target end
    EdgeKind kind = EdgeKind::childOf;
    bool ghost = false;                            ///< no node under the pointer: a ghost of the source
    Path outline;                                  ///< the ghost's outline, or the target's ring path
    std::optional<std::array<QPointF, 3>> arrow;   ///< child-of only: at the pointer end
  };

  EdgeRenderer();

  /// Frame step 3: connection lines and arrowheads.
  void drawEdges(const RenderFrame& frame, QPainter& painter);
  /// Frame step 5: connection labels on canvas-coloured pills.
  void drawLabels(const RenderFrame& frame, QPainter& painter);
  /// Frame step 6: the connection being dragged out, with its ghost or the target's ring.
  void drawPreview(const RenderFrame& frame, QPainter& painter);

  /// The frame's visible connections sorted into looks. The batches' storage is kept from frame to
  /// frame; the reference is valid until the next call.
  const Batches& planEdges(const RenderFrame& frame);
  /// The pills of the frame's labelled connections whose centre lies in the view grown by half the
  /// pill, except the label being edited.
  std::vector<Pill> planLabels(const RenderFrame& frame);
  /// The preview, or nothing without one, when its source node is gone or when its ends lie beyond
  /// any representable view position.
  static std::optional<Preview> planPreview(const RenderFrame& frame);

  /// Doomed when the pending deletion holds the connection or either end node, else selected when
  /// selected, else plain.
  static Group group(const RenderFrame& frame, const Edge& edge);
  /// The arrowhead pointing at `tip` along the line from `from`: tip, then the base corners 4.5 to
  /// either side 10 points back. Nothing when the two points are within 0.5 of each other.
  static std::optional<std::array<QPointF, 3>> arrowhead(QPointF tip, QPointF from);
  /// A pill's rectangle: zoom times the pill size, centred on its centre.
  static QRectF pillRect(const Pill& pill, double zoom);

 private:
  /// The index of the frame's graph: the frame's own when it brings one for that graph, else this
  /// renderer's, brought up to date.
  const SceneIndex& indexFor(const RenderFrame& frame);
  /// Calls `plan(ends, from, to)` for every connection that may be visible in `worldRect`, with its
  /// ends as the frame draws them: those of dragged or resized nodes computed afresh. Each
  /// connection comes once.
  template <class Plan>
  void forEachNear(const RenderFrame& frame, const SceneIndex& index, const Rect& worldRect, Plan&& plan);
  void drawPills(const std::vector<Pill>& pills, const RenderFrame& frame, QPainter& painter);

  EdgeLabelLayoutCache labels_;
  Batches batches_;
  // Frames ask the index for the connections near the view instead of visiting all of them.
  SceneIndex index_;
  std::vector<const SceneIndex::EdgeEnds*> near_;  ///< kept so a frame does not allocate afresh
  std::vector<NodeID> moved_;  ///< this frame's dragged or resized nodes, sorted
};

}  // namespace quillmere
