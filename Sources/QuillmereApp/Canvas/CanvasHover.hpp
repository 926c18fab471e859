// What the canvas's hover texts and passive pills decide, kept apart from the widget so they can be
// checked as tables: which text the pointer rests on (a comment pin first, then a connection label
// drawn cut short, then an assistant's badge, then a node text drawn cut short), where the hover
// pill goes inside the view, and the texts of the status line and the suggestion pill.
#pragma once

#include <QFont>
#include <QRect>
#include <QWidget>
#include <QSize>
#include <QString>
#include <chrono>
#include <optional>
#include <vector>

#include "Camera.hpp"
#include "Canvas/CanvasView.hpp"
#include "Labels/EdgeLabelLayout.hpp"
#include "Labels/LabelLayout.hpp"
#include "Model/Graph.hpp"

namespace quillmere {

class SceneIndex;

/// How long the pointer must rest on a text before its hover pill shows.
inline constexpr std::chrono::milliseconds hoverRestDelay{500};
/// Badges are hovered only at this zoom or more (below it they are too small to aim at).
inline constexpr double badgeHoverMinimumZoom = 0.4;

/// What the canvas looks like to the hover logic.
struct HoverScene {
  const SceneGraph& graph;
  Camera camera;
  Rect bounds;  ///< the view's bounds
  bool showsAgentBadges = true;
  /// An index of `graph` to ask for the nodes near the pointer; null (or one of another graph)
  /// walks every node.
  const SceneIndex* index = nullptr;
};

/// The text of an assistant's badge: "Added by " and the assistant's friendly name, or "an agent"
/// when it left no name.
QString agentBadgeText(const std::optional<std::string>& agentName);

/// The whole label of the first connection (in the graph's order) whose label is drawn cut short
/// and whose pill holds the world point; anchored at the pill's lower-left corner, without a node.
std::optional<HoverLabel> cutEdgeLabel(const SceneGraph& graph, Point world, EdgeLabelLayoutCache& layouts);

/// The hover text of the nodes at a world point: only the topmost node near the point counts. Its
/// badge (when badges are shown and the zoom is at least 0.4, within 4 view points) gives "Added
/// by …"; otherwise, when the point is inside it, the title or detail under the point, if drawn cut
/// short, 14 view points below the pointer.
std::optional<HoverLabel> nodeHoverLabel(const HoverScene& scene, Point world, LabelLayoutCache& layouts);

/// The hover text at a view point, the first that holds winning: `pinLabel` (what a comment pin
/// under the point shows, found by the caller), a cut-short connection label, then the nodes.
std::optional<HoverLabel> hoverHit(const HoverScene& scene, Point viewPoint, const std::optional<HoverLabel>& pinLabel,
                                   LabelLayoutCache& labels, EdgeLabelLayoutCache& edgeLabels);

/// The largest pill for a view of `view` size: width min(max(W − 20, 40), 340), height at least 20.
QSize hoverPillMaximumSize(QSize view);

/// The pill's frame: 4 points right of and below its anchor (in view points), pushed back inside
/// the view with a 4-point margin, the top-left margin winning when the pill is larger than the view.
QRect placeHoverPill(QSize pill, Point anchor, QSize view);

/// What `updateBadgeHover` does with a new hit while `shown` is the label on screen.
enum class HoverStep {
  keep,        ///< the pointer is still on the shown text: nothing changes
  hide,        ///< the shown pill goes and nothing waits
  hideAndWait, ///< the shown pill (if any) goes and the rest delay starts for the new hit
};
HoverStep hoverStep(const std::optional<HoverLabel>& shown, const std::optional<HoverLabel>& hit);

/// The status line's plain text: "● " then the names joined with ", " then " connected"; absent
/// (the line hidden) without names.
std::optional<QString> statusLineText(const std::vector<QString>& names);
/// The same as rich text for a label: the dot in `green` at 9 points, the rest in `secondary` at 11
/// points. The names are escaped, so an assistant's name is never read as markup. Wider than
/// `width` points in `font`'s family, the text after the dot ends in "…" where the width ends.
std::optional<QString> statusLineMarkup(const std::vector<QString>& names, const QColor& green,
                                        const QColor& secondary, qreal width = QWIDGETSIZE_MAX,
                                        const QFont& font = QFont());

/// The suggestion pill's text: "✦ " then "1 version" / "N versions" and "1 node" / "N nodes",
/// versions first, joined with ", "; absent (the pill hidden) when both counts are below 1.
std::optional<QString> suggestionPillText(int nodes, int versions);

}  // namespace quillmere
