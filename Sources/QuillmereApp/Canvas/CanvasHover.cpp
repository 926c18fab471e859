// The canvas's hover and pill decisions; see CanvasHover.hpp.
#include "Canvas/CanvasHover.hpp"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

#include "Agent/Assistants/AgentNames.hpp"
#include "Labels/EdgeHitTest.hpp"
#include "NodeMetrics.hpp"
#include "Placement/SceneIndex.hpp"

namespace quillmere {

namespace {

/// Two labels name the same text when text and node agree; where they hang does not matter, so a
/// pill stays put while the pointer moves within its text.
bool sameText(const HoverLabel& a, const HoverLabel& b) { return a.text == b.text && a.node == b.node; }

}  // namespace

QString agentBadgeText(const std::optional<std::string>& agentName) {
  // A name that is present but empty counts as no name, so AgentNames::friendly is asked only
  // about non-empty text.
  const bool named = agentName && !agentName->empty();
  return QStringLiteral("Added by ") +
         (named ? QString::fromStdString(AgentNames::friendly(*agentName)) : QStringLiteral("an agent"));
}

std::optional<HoverLabel> cutEdgeLabel(const SceneGraph& graph, Point world, EdgeLabelLayoutCache& layouts) {
  for (const auto& [id, edge] : graph.edges()) {
    if (edge.label.empty()) continue;
    // The layout comes from the cache and is handed on to labelRect, so the cut-short test and the
    // pill's box rest on the same layout. The cheap tests run first: an empty or fitting label
    // never reaches the geometry.
    const EdgeLabelLayout layout = layouts.layout(edge.label);
    if (!layout.isTruncated) continue;
    const std::optional<Rect> pill = labelRect(graph, edge, &layout);
    // A connection for which labelRect gives no box is passed over and the search goes on.
    if (!pill || !pill->contains(world)) continue;
    // With no node set, sameText tells connection labels apart by their text alone.
    return HoverLabel{QString::fromStdString(edge.label), Point{pill->minX(), pill->maxY()}, std::nullopt};
  }
  return std::nullopt;
}

std::optional<HoverLabel> nodeHoverLabel(const HoverScene& scene, Point world, LabelLayoutCache& layouts) {
  const double zoom = scene.camera.zoom();
  const bool badgesCount = scene.showsAgentBadges && zoom >= badgeHoverMinimumZoom;
  // Sizes given in view points are divided by the zoom to become world units: 4 points are 2 units
  // at zoom 2 and 8 units at zoom 0.5, the same reach on screen either way.
  const double slop = 4 / zoom;
  const Rect square(world.x - slop, world.y - slop, 2 * slop, 2 * slop);
  std::vector<Node> walked;
  std::vector<const Node*> near;
  // An index of another graph is not used, since its nodes need not be those of the scene.
  if (scene.index && scene.index->indexes(scene.graph)) {
    near = scene.index->nodesIn(square);
  } else {
    walked = nodesIn(scene.graph, square);
    // The pointers lead into `walked`, so it must be complete before they are taken and stay
    // unchanged while `near` is in use; growing it could move the nodes.
    for (const Node& node : walked) near.push_back(&node);
  }
  std::reverse(near.begin(), near.end());  // topmost first
  for (const Node* candidate : near) {
    const Node& node = *candidate;
    if (badgesCount) {
      // The badge is tried before the node's own shape and with the slop around it, so it answers
      // even where the point lies outside the shape.
      if (const std::optional<Rect> badge = agentBadgeRect(node); badge && badge->insetBy(-slop, -slop).contains(world))
        return HoverLabel{agentBadgeText(node.agentName), Point{badge->maxX(), badge->maxY()}, node.id};
    }
    // The square only finds nodes near the pointer. One that holds the point neither in its badge
    // nor in its shape is passed over, and the next one down is tried.
    if (!contains(node, world)) continue;
    // Only the topmost node under the pointer counts: a fitting text hides cut ones beneath it.
    const std::optional<std::string> clipped = layouts.clippedText(node, field(node, world));
    if (!clipped) return std::nullopt;
    return HoverLabel{QString::fromStdString(*clipped), Point{world.x, world.y + 14 / zoom}, node.id};
  }
  return std::nullopt;
}

std::optional<HoverLabel> hoverHit(const HoverScene& scene, Point viewPoint, const std::optional<HoverLabel>& pinLabel,
                                   LabelLayoutCache& labels, EdgeLabelLayoutCache& edgeLabels) {
  // The caller has already found the pin's label, so it wins without any conversion or search.
  if (pinLabel) return pinLabel;
  const Point world = scene.camera.viewToWorld(scene.bounds).apply(viewPoint);
  // Only a cut-short label ends the search here; over a connection label that fits, the nodes are
  // still asked.
  if (auto edge = cutEdgeLabel(scene.graph, world, edgeLabels)) return edge;
  return nodeHoverLabel(scene, world, labels);
}

QSize hoverPillMaximumSize(QSize view) {
  // A view of 800 × 600 allows 340 × 578, and one of 200 × 30 allows 180 × 20. The lower bounds
  // win in tiny views, where the result may exceed the view itself.
  return {std::min(std::max(view.width() - 20, 40), 340), std::max(view.height() - 22, 20)};
}

QRect placeHoverPill(QSize pill, Point anchor, QSize view) {
  // The far edge is applied first and the margin of 4 last, so the margin wins. A pill 100 wide
  // with its anchor at 750 in a view 800 wide goes to min(696, 754) = 696; in a view 90 wide the
  // limit is -14 and the pill starts at 4.
  const double x = std::max(std::min(double(view.width() - pill.width() - 4), anchor.x + 4), 4.0);
  const double y = std::max(std::min(double(view.height() - pill.height() - 4), anchor.y + 4), 4.0);
  return QRect(QPoint(int(std::lround(x)), int(std::lround(y))), pill);
}

HoverStep hoverStep(const std::optional<HoverLabel>& shown, const std::optional<HoverLabel>& hit) {
  if (shown && hit && sameText(*shown, *hit)) return HoverStep::keep;
  // A different hit starts the rest delay anew, also when nothing is shown yet. No hit gives
  // `hide`, even with nothing on screen.
  return hit ? HoverStep::hideAndWait : HoverStep::hide;
}

namespace {

/// A colour as the rich-text styles read it, alpha included (0–255).
QString cssColour(const QColor& colour) {
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(colour.alpha());
}

QString joinedNames(const std::vector<QString>& names) {
  QStringList list(names.begin(), names.end());
  return list.join(QStringLiteral(", "));
}

}  // namespace

std::optional<QString> statusLineText(const std::vector<QString>& names) {
  if (names.empty()) return std::nullopt;
  return QStringLiteral("● ") + joinedNames(names) + QStringLiteral(" connected");
}

std::optional<QString> statusLineMarkup(const std::vector<QString>& names, const QColor& green,
                                        const QColor& secondary, qreal width, const QFont& font) {
  if (names.empty()) return std::nullopt;
  // The pixel sizes asked for below, 9 for the dot and 11 for the text, must match those in the
  // markup's spans, or the cut would be measured for another size than the one drawn.
  const auto sized = [&](int pixels) {
    QFont made = font;
    made.setPixelSize(pixels);
    return QFontMetricsF(made);
  };
  // The text is cut before it is escaped: the width is then that of the characters shown, and the
  // cut cannot split an entity such as &amp;. A width smaller than the dot leaves 0, not a
  // negative room.
  const QString text = sized(11).elidedText(joinedNames(names) + QStringLiteral(" connected"), Qt::ElideRight,
                                            std::max(0.0, width - sized(9).horizontalAdvance(QStringLiteral("● "))));
  // Font sizes in px: one point is one logical pixel on the canvas.
  return QStringLiteral("<span style=\"color:%1; font-size:9px\">● </span>"
                        "<span style=\"color:%2; font-size:11px\">%3</span>")
      .arg(cssColour(green), cssColour(secondary), text.toHtmlEscaped());
}

std::optional<QString> suggestionPillText(int nodes, int versions) {
  QStringList parts;
  const auto counted = [](int count, const char* one, const char* many) {
    return QString::number(count) + u' ' + QString::fromLatin1(count == 1 ? one : many);
  };
  // Each count adds its part by itself, and a zero or negative one adds none: 3 nodes and 1
  // version give "✦ 1 version, 3 nodes". The parameters come in the opposite order to the text.
  if (versions >= 1) parts << counted(versions, "version", "versions");
  if (nodes >= 1) parts << counted(nodes, "node", "nodes");
  if (parts.isEmpty()) return std::nullopt;
  return QStringLiteral("✦ ") + parts.join(QStringLiteral(", "));
}

}  // namespace quillmere
