/*
 * Paints a frame's nodes in two passes: the first works out a plain record per node from the
 * camera, graph and previews, the second carries the records out in list order, so later nodes
 * cover earlier ones. Bodies come from a cache of bitmaps, while washes, texts, rings and badges
 * are laid on top afresh each frame. A body without a usable bitmap is painted from paths by the
 * same function that fills the bitmaps. Text layouts, icon outlines, the plan buffer and the
 * fallback index outlive a frame. Bitmaps are evicted after the last node is painted, because
 * painting holds pointers into the cache.
 */
#include "Rendering/NodeRenderer.hpp"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <functional>

#include "IconBadge.hpp"
#include "Icons/IconCatalog.hpp"
#include "Icons/IconImage.hpp"
#include "NodeMetrics.hpp"
#include "QtTextEngine.hpp"
#include "Rendering/Palette.hpp"
#include "System/QtGeometry.hpp"

namespace quillmere {

namespace {

constexpr std::size_t labelCacheCapacity = 4096;
constexpr double badgeGlyphLineWidth = 2;  // icon units
constexpr double shadeOverBadgeAlpha = 0.12;
constexpr double washAlpha = 0.18;
constexpr double agentMarkAlpha = 0.7;
constexpr double agentMarkPoints = 10;

QColor withAlpha(QColor colour, double alpha) {
  colour.setAlphaF(static_cast<float>(alpha));
  return colour;
}

// Qt's pen defaults are square caps and bevel joins; the node look is flat caps and mitred joins,
// with the usual limit of 10 so that a diamond's corners stay sharp.
QPen pen(const QColor& colour, double width) {
  QPen result(colour, width);
  result.setCapStyle(Qt::FlatCap);
  result.setJoinStyle(Qt::MiterJoin);
  result.setMiterLimit(10);
  return result;
}

// One infinite or NaN component is enough to fail, so the caller can drop the node before its size
// reaches any rounding or path.
bool finite(const Rect& r) {
  return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
         std::isfinite(r.size.height);
}

// The centre of a badge whose offset is in node units, around the view rectangle's centre.
Point badgeCentre(const Rect& view, double k, Point offset) {
  return {view.midX() + k * offset.x, view.midY() + k * offset.y};
}

// Folds one more value into a running hash. The shifted seed makes the result depend on order, so
// that a 200 × 100 sprite and a 100 × 200 one tend to land apart.
std::size_t combine(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

// ---- Style ----

NodeStyle NodeStyle::base(const RenderFrame& frame) {
  const Theme& theme = frame.theme;
  NodeStyle style;
  style.fill = Palette::nodeFill(theme.dark);
  style.stroke = Palette::nodeStroke(theme.dark);
  style.ring = theme.accent;
  style.label = theme.label;
  style.detail = theme.secondary;
  style.divider = Palette::divider(theme.dark);
  style.danger = theme.red;
  style.scale = frame.backingScale;
  style.dark = theme.dark;
  return style;
}

NodeStyle NodeStyle::coloured(const NodeStyle& base, const Node& node, const RenderFrame& frame) {
  // Returning the base untouched also leaves `format` at its default, so uncoloured nodes of
  // different formats share one sprite.
  if (!frame.colours.showsColours) return base;
  const auto colour = frame.graph().colour(node);
  if (!colour) return base;
  NodeStyle style = base;
  style.colour = colour;
  // The node's own format wins; the frame's is the fallback.
  style.format = node.format.value_or(frame.colours.format);
  style.stroke = Palette::shade(*colour, base.dark);
  style.iconStroke = style.stroke;
  // Taken from the base, not from this style: the next line may turn the body's fill into the
  // wash, and the badge must stay plain on top of it.
  style.iconFill = base.fill;
  if (style.format == NodeFormat::full) style.fill = Palette::wash(*colour, base.dark, 1);
  return style;
}

// ---- Sprites ----

std::size_t SpriteKeyHash::operator()(const SpriteKey& key) const {
  std::size_t h = std::hash<int>()(static_cast<int>(key.shape));
  h = combine(h, std::hash<int>()(key.pixelWidth));
  h = combine(h, std::hash<int>()(key.pixelHeight));
  h = combine(h, std::hash<int>()(key.backingScale));
  // Each flag has its own bit, so the eight combinations give eight different values: dark with
  // dots is 3, the full format alone is 4.
  h = combine(h, (key.dark ? 1u : 0u) | (key.dots ? 2u : 0u) | (key.format == NodeFormat::full ? 4u : 0u));
  // The added 1 keeps a colour whose enumerator is 0 apart from no colour at all.
  return combine(h, key.colour ? static_cast<std::size_t>(*key.colour) + 1 : 0);
}

void SpriteCache::endFrame() {
  // The use marks are read here, so they may be cleared only afterwards. With 300 sprites held and
  // 280 of them used in this frame, 20 go and 280 stay, still above the limit.
  if (sprites_.size() > maxSprites) std::erase_if(sprites_, [&](const auto& entry) { return !used_.count(entry.first); });
  used_.clear();
}

// Pads the size on both sides, then converts it to device pixels: a body of 100 × 40 points at
// scale 2 becomes (100 + 10) × 2 = 220 by (40 + 10) × 2 = 100 pixels. At that scale a side must
// stay below 640.5 / 2 - 10 = 310.25 points to get a sprite.
std::optional<SpriteKey> NodeRenderer::spriteKey(NodeShape shape, Size viewSize, bool dots, const NodeStyle& style) {
  const double b = style.scale;
  const double width = (viewSize.width + 2 * spritePadding) * b;
  const double height = (viewSize.height + 2 * spritePadding) * b;
  // Judged before rounding: a NaN or a size too large for an int never becomes one.
  const auto fits = [](double pixels) { return pixels >= 0.5 && pixels < maxSpritePixels + 0.5; };
  if (!fits(width) || !fits(height)) return std::nullopt;
  SpriteKey key;
  key.shape = shape;
  key.pixelWidth = static_cast<int>(std::round(width));
  key.pixelHeight = static_cast<int>(std::round(height));
  key.backingScale = static_cast<int>(b * 100);
  // Fill, outline and divider follow from the dark flag, the colour and the format, so these three
  // stand for them in the key. Ring, label and danger colours are left out because paintNodeBody
  // does not use them; if it ever does, the key must grow with it.
  key.dark = style.dark;
  key.dots = dots;
  key.colour = style.colour;
  key.format = style.format;
  return key;
}

QImage NodeRenderer::makeSprite(const SpriteKey& key, const NodeStyle& style) {
  QImage image(key.pixelWidth, key.pixelHeight, QImage::Format_ARGB32_Premultiplied);
  // A failed allocation gives a null image, which the cache does not keep; paint then draws the
  // body from paths.
  if (image.isNull()) return image;
  const double b = style.scale;
  // A new QImage has undefined pixels, and the border search relies on untouched ones being clear.
  image.fill(Qt::transparent);
  // The scale is applied by hand: Qt ignores an image's device pixel ratio below 1, which exports
  // and thumbnails use.
  QPainter painter(&image);
  painter.scale(b, b);
  painter.setRenderHint(QPainter::Antialiasing, true);
  // Worked back from the rounded pixel size instead of the node's exact size, so that nodes
  // sharing a key get the same picture: 220 pixels at scale 2 are 110 points, less 10 of padding
  // leaves 100.
  const Rect body(spritePadding, spritePadding, key.pixelWidth / b - 2 * spritePadding,
                  key.pixelHeight / b - 2 * spritePadding);
  // The radius is derived from the body's height for the same reason: the plan's own radius is not
  // part of the key.
  const double radius = baseCornerRadius(key.shape) * body.height() / baseSize(key.shape).height;
  paintNodeBody(painter, key.shape, body, radius, key.dots, style);
  // Painting has to be finished before the pixels are scanned and the image is handed on.
  painter.end();
  return withoutClearBorder(image);
}

// Finds the smallest rectangle holding every pixel that is not fully clear by walking each row
// inwards from both ends. The image must have 32-bit pixels with alpha, as makeSprite's do, for
// the rows are read as QRgb.
QImage NodeRenderer::withoutClearBorder(const QImage& image) {
  // Blending a clear premultiplied pixel leaves the one below as it was, so the cut sprite draws
  // exactly what the whole one does: a small body without dots is a third of its padded picture.
  const int width = image.width(), height = image.height();
  // The limits start inside out so that the first coloured pixel sets them all; `right` still at
  // -1 after the loop means that nothing was coloured.
  int left = width, right = -1, top = height, bottom = -1;
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    int first = 0;
    while (first < width && qAlpha(row[first]) == 0) ++first;
    // Skipping a clear row also guarantees that the search from the right below stops, at `first`
    // at the latest.
    if (first == width) continue;
    int last = width - 1;
    while (qAlpha(row[last]) == 0) --last;
    left = std::min(left, first);
    right = std::max(right, last);
    top = std::min(top, y);
    bottom = y;
  }
  if (right < 0 || (left == 0 && top == 0 && right == width - 1 && bottom == height - 1)) return image;
  // Both limits are inclusive, hence the 1: columns 3 to 7 are 5 pixels wide.
  QImage cut = image.copy(left, top, right - left + 1, bottom - top + 1);
  // paint adds this offset to the sprite's origin; without it the cut picture would move up and
  // left by the removed border.
  cut.setOffset(QPoint(left, top));
  return cut;
}

// ---- Planning ----

double NodeRenderer::ringReach() {
  static const double reach = [] {
    // A rounded shape's ring lies its outset and half its width outside. A diamond's grows along
    // each half-diagonal by l / h times that, h the other half-diagonal, for its outline moves out
    // and its mitred corners jut out in the same proportion.
    const Size diamond = baseSize(NodeShape::diamond);
    const double hw = diamond.width / 2, hh = diamond.height / 2, l = std::hypot(hw, hh);
    // The ring's outer edge, 4.25 + 1.25 = 5.5 points out. If the half-diagonals were 80 and 60, l
    // would be 100 and the largest reach 5.5 × 100 / 60, about 9.2 points.
    const double band = ringOutset + ringWidth / 2;
    return std::max({band, band * l / hh, band * l / hw});
  }();
  return reach;
}

NodeRenderer::NodeRenderer() : labels_(labelCacheCapacity) {}
NodeRenderer::~NodeRenderer() = default;

const std::vector<NodePlan>& NodeRenderer::plan(const RenderFrame& frame) {
  std::vector<NodePlan>& plans = plans_;
  plans.clear();
  const SceneGraph& graph = frame.graph();
  if (graph.nodes().empty()) return plans;
  const AffineTransform toView = frame.camera.worldToView(frame.bounds);
  const double zoom = frame.camera.zoom();
  const NodeStyle base = NodeStyle::base(frame);

  // A ring just outside the view still shows: grow by the ring's reach in view points. A part of
  // the view takes in every ring that reaches into it, to the last antialiased pixel, so that the
  // part shows what the whole frame does.
  const double reach = (frame.area ? ringReach() + 1 : ringGap + ringWidth) / zoom;
  const Rect shown = frame.area ? frame.camera.viewToWorld(frame.bounds).apply(frame.drawnArea())
                                : frame.camera.visibleWorldRect(frame.bounds);
  if (shown.isNull()) return plans;
  const Rect cull = shown.insetBy(-reach, -reach);

  // A set, so that a node in both previews is planned once.
  std::set<NodeID> moving;
  if (frame.dragPreview) moving.insert(frame.dragPreview->nodes.begin(), frame.dragPreview->nodes.end());
  if (frame.resizePreview) moving.insert(frame.resizePreview->nodes.begin(), frame.resizePreview->nodes.end());

  const std::vector<const Node*> meeting = nodesMeeting(frame, cull);
  // Room for all at once: a plan is large, and growing a drawing of the whole of a large canvas
  // (an export, a thumbnail) would hold both old and new room at the peak.
  plans.reserve(meeting.size() + moving.size());
  for (const Node* node : meeting) {
    // The index knows a moving node by its stored place, which may lie outside the view while the
    // preview is inside. Such nodes are therefore planned below, without culling.
    if (moving.count(node->id)) continue;
    if (auto p = planNode(*node, frame, toView, base)) plans.push_back(std::move(*p));
  }

  // Copies, because the previews change position and scale while the graph must stay as it is.
  std::vector<Node> movers;
  for (const NodeID& id : moving) {
    if (const Node* node = graph.nodes().get(id)) movers.push_back(*node);
  }
  // The set yields nodes by id, so their stacking order has to be restored. Coming last in the
  // list, they are drawn above all nodes that are not moving.
  std::stable_sort(movers.begin(), movers.end(), stacksBelow);
  for (Node& node : movers) {
    if (frame.dragPreview && frame.dragPreview->nodes.count(node.id)) {
      node.geometry.position.x += frame.dragPreview->offset.x;
      node.geometry.position.y += frame.dragPreview->offset.y;
    }
    if (frame.resizePreview) node.geometry.scale = frame.resizePreview->scale(node);
    if (auto p = planNode(std::move(node), frame, toView, base)) plans.push_back(std::move(*p));
  }
  return plans;
}

std::vector<const Node*> NodeRenderer::nodesMeeting(const RenderFrame& frame, const Rect& rect) {
  if (frame.index && frame.index->indexes(frame.graph())) return frame.index->nodesIn(rect);
  index_.update(frame.graph());
  return index_.nodesIn(rect);
}

std::optional<NodePlan> NodeRenderer::planNode(Node node, const RenderFrame& frame, const AffineTransform& toView,
                                               const NodeStyle& base) {
  const double zoom = frame.camera.zoom();
  NodePlan plan;
  const Rect world = bounds(node);
  // Only the corner goes through the transform; the size is multiplied by the zoom, which relies
  // on the view map being a uniform scale and a shift.
  const Point origin = toView.apply(world.origin);
  plan.view = Rect(origin.x, origin.y, zoom * world.width(), zoom * world.height());
  if (!finite(plan.view)) return std::nullopt;
  plan.style = NodeStyle::coloured(base, node, frame);
  const double b = plan.style.scale;
  // A finite view size can still overflow here: 1e308 points at scale 2 exceed the range of a
  // double. The node is then left out.
  const double paddedWidth = (plan.view.width() + 2 * spritePadding) * b;
  const double paddedHeight = (plan.view.height() + 2 * spritePadding) * b;
  if (!std::isfinite(paddedWidth) || !std::isfinite(paddedHeight)) return std::nullopt;

  plan.radius = zoom * cornerRadius(node);
  plan.k = zoom * node.geometry.scale;
  plan.dots = frame.showsConnectionDots && dotsVisible(node, zoom);
  plan.sprite = spriteKey(node.shape, plan.view.size, plan.dots, plan.style);
  if (plan.sprite) {
    // Snapped to whole device pixels so that sprite pixels fall exactly on the screen's: minX =
    // 10.3 at scale 2 gives 10.6, rounded to 11, which is 5.5 points.
    plan.spriteOrigin = {std::round(b * (plan.view.minX() - spritePadding)) / b,
                         std::round(b * (plan.view.minY() - spritePadding)) / b};
  }
  plan.wash = frame.pendingDeletion && frame.pendingDeletion->nodes.count(node.id);

  if (frame.showsAgentBadges && node.createdBy == ChangeOrigin::agent && zoom >= agentMarkMinimumZoom)
    plan.agentMark = badgeCentre(plan.view, plan.k, AgentBadge::offset(node.shape));

  for (const LabelRole role : allLabelRoles) {
    if (frame.editingNode == node.id && frame.editingField == role) continue;
    if (!hasDetail(node.shape) && role == LabelRole::detail) continue;
    const std::string& content = text(node, role);
    // A layout never sets its text larger than the role's base size, so a text that would be too
    // small even at that size needs no layout.
    const auto shows = [&](double fontSize) {
      // Both limits must hold. A size of 20 at k = 0.25 is 5 points and passes the first, but at a
      // backing scale of 0.1 it is half a pixel and fails the second.
      return fontSize * plan.k >= minimumLabelPoints && fontSize * plan.k * b >= minimumLabelPixels;
    };
    if (content.empty() || !shows(baseFontSize(role))) continue;
    // The layout is asked for by text, shape and role, without the zoom, so zooming can reuse it;
    // paint scales it by k.
    auto layout = labels_.layout(content, node.shape, role);
    // Tested again with the real size, since the layout may have set its text smaller than the
    // base size.
    if (shows(layout->fontSize())) plan.texts[static_cast<int>(role)] = std::move(layout);
  }

  if (plan.wash) {
    plan.ring = NodeRing::danger;
  } else if (frame.selection.count(node.id) || (frame.connectPreview && frame.connectPreview->target == node.id)) {
    plan.ring = NodeRing::accent;
  }

  const double side = IconBadge::size * plan.k;
  // A slug without an outline gets no badge at all, not an empty square.
  if (node.icon && side >= minimumIconPoints && glyph(*node.icon))
    plan.iconBadge = Rect::centred(badgeCentre(plan.view, plan.k, IconBadge::offset(node.shape)), {side, side});

  // Moved last, because the steps above still read the node.
  plan.node = std::move(node);
  return plan;
}

// A slug that is not found is stored too, as an empty entry, so it is looked up only once. The
// returned pointer survives later insertions, as an unordered_map does not move its elements when
// it grows.
const QPainterPath* NodeRenderer::glyph(const std::string& slug) {
  auto found = glyphs_.find(slug);
  if (found == glyphs_.end()) {
    found = glyphs_.emplace(slug, iconGlyph(slug)).first;
  }
  return found->second ? &*found->second : nullptr;
}

// ---- Painting ----

void paintNodeBody(QPainter& painter, NodeShape shape, const Rect& rect, double radius, bool dots,
                   const NodeStyle& style) {
  const QPainterPath path = toQt(outline(shape, rect, radius, 0));
  // The order matters: the outline covers the divider's ends, and the dots cover the outline.
  painter.fillPath(path, style.fill);
  if (shape != NodeShape::diamond) {
    // The boundary between title and detail, drawn whether or not there is a detail.
    painter.save();
    // The line runs the full width of the rectangle; the clip cuts it to the shape, and restore
    // lifts the clip before the outline is stroked.
    painter.setClipPath(path, Qt::IntersectClip);
    painter.setPen(pen(style.divider, 1));
    // The offset is in units of the base size, measured from the centre: an offset of 10 on a base
    // height of 60 becomes 20 in a body 120 high.
    const double y = rect.midY() + nodeDividerOffset * rect.height() / baseSize(shape).height;
    painter.drawLine(QPointF(rect.minX(), y), QPointF(rect.maxX(), y));
    painter.restore();
  }
  painter.strokePath(path, pen(style.stroke, NodeRenderer::strokeWidth));
  if (dots) {
    QPainterPath circles;
    // Not scaled with the node. With half of the 1-point stroke a dot reaches 3.5 + 0.5 = 4 points
    // out, within the sprite's padding of 5; a larger dot needs more padding or it is cut off.
    const double r = NodeRenderer::dotRadius;
    for (const Point centre : {Point{rect.midX(), rect.minY()}, Point{rect.maxX(), rect.midY()},
                               Point{rect.midX(), rect.maxY()}, Point{rect.minX(), rect.midY()}})
      circles.addEllipse(toQt(centre), r, r);
    painter.fillPath(circles, style.fill);
    painter.strokePath(circles, pen(style.stroke, 1));
  }
}

void NodeRenderer::draw(const RenderFrame& frame, QPainter& painter) {
  if (frame.graph().nodes().empty()) return;
  const std::vector<NodePlan>& plans = plan(frame);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  // Sprites already match the device pixels one to one, so smoothing could only blur them.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  for (const NodePlan& p : plans) paint(p, painter);
  painter.restore();
  // Eviction has to wait until every plan is painted, when all sprites of the frame are marked as
  // used.
  sprites_.endFrame();
}

void NodeRenderer::paint(const NodePlan& plan, QPainter& painter) {
  const Node& node = plan.node;
  const NodeStyle& style = plan.style;

  const QImage* sprite = nullptr;
  if (plan.sprite) {
    const QImage& image = sprites_.obtain(*plan.sprite, [&] { return makeSprite(*plan.sprite, style); });
    if (!image.isNull()) sprite = &image;
  }
  if (sprite) {
    const double b = style.scale;
    // The offset is in sprite pixels and is divided by the scale to give points: 10 pixels at
    // scale 2 are 5 points.
    const QPointF at = toQt(plan.spriteOrigin) + QPointF(sprite->offset()) / b;
    painter.drawImage(QRectF(at, QSizeF(sprite->width() / b, sprite->height() / b)), *sprite);
  } else {
    paintNodeBody(painter, node.shape, plan.view, plan.radius, plan.dots, style);
  }

  // Laid over the finished body, so that a pending deletion needs no sprites of its own.
  if (plan.wash) painter.fillPath(toQt(outline(node.shape, plan.view, plan.radius, 0)), withAlpha(style.danger, washAlpha));

  if (plan.agentMark) paintAgentMark(plan, painter);

  for (const LabelRole role : allLabelRoles) {
    const auto& layout = plan.texts[static_cast<int>(role)];
    if (!layout) continue;
    // Read without a test: textBox must give a box for every role that planNode lays out for this
    // shape.
    const Rect box = *textBox(node.shape, role);
    // Layout origins are y-up from the box's lower-left corner; the view is y-down.
    painter.save();
    // The box is in node units around the node's centre, and its maxY is the lower edge because y
    // grows downwards. Scaling by k afterwards lets the lines be drawn at the layout's own font
    // size.
    painter.translate(plan.view.midX() + plan.k * box.minX(), plan.view.midY() + plan.k * box.maxY());
    painter.scale(plan.k, plan.k);
    painter.setPen(role == LabelRole::title ? style.label : style.detail);
    const auto& lines = layout->lines();
    const auto& origins = layout->lineOrigins();
    for (std::size_t i = 0; i < lines.size() && i < origins.size(); ++i)
      QtTextEngine::draw(*lines[i], painter, QPointF(origins[i].x, -origins[i].y));
    painter.restore();
  }

  if (plan.ring != NodeRing::none) {
    const QColor& colour = plan.ring == NodeRing::danger ? style.danger : style.ring;
    // Centred 4.25 points outside the outline and 2.5 wide, the ring covers the band from 3 to 5.5
    // points, leaving the gap clear.
    painter.strokePath(toQt(outline(node.shape, plan.view, plan.radius, ringOutset)), pen(colour, ringWidth));
  }

  if (plan.iconBadge) {
    // The plan carries no pointer to the outline; planNode has already cached it, so this is a
    // mere lookup.
    if (const QPainterPath* path = glyph(*node.icon)) paintIcon(plan, *path, painter);
  }
}

void NodeRenderer::paintAgentMark(const NodePlan& plan, QPainter& painter) {
  if (!agentMark_) {
    QPainterPath mark;
    mark.addText(0, 0, systemFont(agentMarkPoints), QString(QChar(0x2726)));
    agentMark_ = mark;
  }
  const QPointF centre = agentMark_->boundingRect().center();
  painter.save();
  // The steps apply to the mark in reverse: its centre is moved to zero, then it is scaled by k,
  // then placed at the planned point. It thus grows around its centre.
  painter.translate(plan.agentMark->x, plan.agentMark->y);
  painter.scale(plan.k, plan.k);
  painter.translate(-centre);
  painter.fillPath(*agentMark_, withAlpha(plan.style.detail, agentMarkAlpha));
  painter.restore();
}

void NodeRenderer::paintIcon(const NodePlan& plan, const QPainterPath& glyph, QPainter& painter) {
  const NodeStyle& style = plan.style;
  const Rect& badge = *plan.iconBadge;
  const double k = plan.k;
  QPainterPath square;
  square.addRoundedRect(toQt(badge), IconBadge::cornerRadius * k, IconBadge::cornerRadius * k);
  painter.fillPath(square, style.iconFill.value_or(style.fill));
  // A thin layer of the shade tints the plain fill; uncoloured nodes have no icon stroke and skip
  // it.
  if (style.iconStroke) painter.fillPath(square, withAlpha(*style.iconStroke, shadeOverBadgeAlpha));
  painter.strokePath(square, pen(style.iconStroke.value_or(style.stroke), strokeWidth));

  const double inset = IconBadge::glyphInset * k;
  const double e = (badge.width() - 2 * inset) / IconCatalog::gridSize;
  // Written this way round so that NaN is turned away along with zero and negative sizes; the
  // square stays without a glyph.
  if (!(e > 0)) return;
  const QRectF glyphRect = toQt(badge).adjusted(inset, inset, -inset, -inset);
  // Below e = 0.5 the line would be thinner than a view point, so its width stops at 1.
  strokeIconGlyph(painter, glyph, glyphRect, style.iconStroke.value_or(style.label),
                  std::max(1.0, badgeGlyphLineWidth * e));
}

}  // namespace quillmere
