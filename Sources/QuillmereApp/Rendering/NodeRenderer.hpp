// The node renderer: every node of a frame with its body (shape, fill, outline, divider, connection
// dots), its title and detail, its icon badge, the mark of nodes an assistant created, and the rings
// of selection, connection target and pending deletion. Drawing is split in two: `plan` decides per
// node what is drawn where (plain data, tested as tables) and `draw` executes the plans with
// QPainter. Bodies are cached as device-pixel sprites keyed by everything their pixels depend on,
// so a frame of an unchanged zoom costs one image per node plus what lies on top of it.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Labels/LabelLayout.hpp"
#include "Placement/SceneIndex.hpp"
#include "Rendering/RenderFrame.hpp"

class QPainter;

namespace quillmere {

/// What one node is painted with: the frame's colours, with a coloured node's shade and wash.
struct NodeStyle {
  QColor fill;
  QColor stroke;
  QColor ring;     ///< selection and connection-target ring
  QColor label;    ///< title
  QColor detail;   ///< detail and the agent mark
  QColor divider;
  QColor danger;   ///< the pending deletion's ring and wash
  double scale = 1;  ///< device pixels per view point
  bool dark = false;
  std::optional<PaletteColour> colour;
  NodeFormat format = NodeFormat::outline;
  std::optional<QColor> iconFill;    ///< coloured nodes only: the plain node fill
  std::optional<QColor> iconStroke;  ///< coloured nodes only: the shade

  /// The style of an uncoloured node in the frame's theme.
  static NodeStyle base(const RenderFrame& frame);
  /// `base` for a node whose colours are hidden or that has no colour of its own or by category;
  /// otherwise the shade as outline and badge colour, the wash as fill for the full format.
  static NodeStyle coloured(const NodeStyle& base, const Node& node, const RenderFrame& frame);

  friend bool operator==(const NodeStyle&, const NodeStyle&) = default;
};

/// Everything a body sprite's pixels depend on; two nodes with equal keys share one bitmap.
struct SpriteKey {
  NodeShape shape = NodeShape::roundedRect;
  int pixelWidth = 0;
  int pixelHeight = 0;
  int backingScale = 0;  ///< device pixels per point × 100, truncated
  bool dark = false;
  bool dots = false;
  std::optional<PaletteColour> colour;
  NodeFormat format = NodeFormat::outline;

  friend bool operator==(const SpriteKey&, const SpriteKey&) = default;
};

struct SpriteKeyHash {
  std::size_t operator()(const SpriteKey& key) const;
};

/// Body bitmaps by key. Nothing is dropped while at most `maxSprites` are held; past that, the end
/// of a frame drops every sprite that frame did not ask for (so a frame needing more keeps them all).
class SpriteCache {
 public:
  static constexpr std::size_t maxSprites = 256;

  /// The sprite of `key`, made by `make` on a miss; marks the key as used in this frame. A null
  /// image from `make` is not kept.
  template <class Make>
  const QImage& obtain(const SpriteKey& key, Make&& make) {
    used_.insert(key);
    auto found = sprites_.find(key);
    if (found != sprites_.end()) return found->second;
    QImage image = make();
    if (image.isNull()) {
      static const QImage none;
      return none;
    }
    return sprites_.emplace(key, std::move(image)).first->second;
  }
  /// The eviction test, then forgets which sprites were used.
  void endFrame();

  std::size_t count() const { return sprites_.size(); }
  bool contains(const SpriteKey& key) const { return sprites_.count(key) != 0; }

 private:
  std::unordered_map<SpriteKey, QImage, SpriteKeyHash> sprites_;
  std::unordered_set<SpriteKey, SpriteKeyHash> used_;
};

/// Which ring a node gets: the pending deletion's outranks selection and connection target.
enum class NodeRing { none, accent, danger };

/// What is drawn of one node in one frame, in view points with y downwards.
struct NodePlan {
  Node node;            ///< as drawn: a dragged node moved, a resized one rescaled
  Rect view;            ///< the node's rectangle
  double radius = 0;    ///< its corner radius
  double k = 1;         ///< view points per node unit: zoom × node scale
  NodeStyle style;
  bool dots = false;    ///< the four connection dots
  /// The body's bitmap; absent when the body is drawn with paths (too small, too large).
  std::optional<SpriteKey> sprite;
  Point spriteOrigin;   ///< the sprite's top left, on whole device pixels
  bool wash = false;    ///< the pending deletion's red wash
  std::optional<Point> agentMark;  ///< the mark's centre
  /// The title's and the detail's layouts (indexed by LabelRole); null when not drawn.
  std::array<std::shared_ptr<const LabelLayout>, 2> texts;
  std::optional<Rect> iconBadge;   ///< the badge square
  NodeRing ring = NodeRing::none;
};

class NodeRenderer {
 public:
  static constexpr double strokeWidth = 1.5;
  static constexpr double ringWidth = 2.5;
  static constexpr double ringGap = 3;
  static constexpr double ringOutset = ringGap + ringWidth / 2;  ///< 4.25
  /// How far past its rectangle a node's ring reaches, in view points (at a diamond's side corners).
  static double ringReach();
  static constexpr double minimumLabelPoints = 4;
  /// Text less than a device pixel tall is never seen, whatever its size in view points: a
  /// thumbnail of a large canvas is drawn at a hundredth of a pixel per canvas point.
  static constexpr double minimumLabelPixels = 1;
  static constexpr double minimumIconPoints = 7;
  static constexpr double dotRadius = 3.5;
  static constexpr double spritePadding = 5;     ///< points around a body for its half outline and dots
  static constexpr double maxSpritePixels = 640;
  static constexpr double agentMarkMinimumZoom = 0.4;

  NodeRenderer();
  ~NodeRenderer();

  /// The plans of a frame in drawing order: nodes meeting the visible rectangle grown by the ring's
  /// reach, then the dragged and resized ones (never culled) by z and handle. Nodes whose view
  /// rectangle or sprite size is not a finite number are left out. The list is the renderer's own
  /// buffer, reused from frame to frame; it lasts until the next call of `plan` or `draw`.
  const std::vector<NodePlan>& plan(const RenderFrame& frame);
  /// Draws every node of the frame; a frame without nodes draws nothing and keeps the sprites.
  void draw(const RenderFrame& frame, QPainter& painter);

  /// The sprite key of a body of `viewSize` points, or absent when its padded size in device
  /// pixels rounds below 1 or above 640 on either side, or is not a number.
  static std::optional<SpriteKey> spriteKey(NodeShape shape, Size viewSize, bool dots, const NodeStyle& style);
  /// A body's sprite: drawn padded by 5 points at the key's pixel size and the style's device pixel
  /// ratio, then cut to the pixels it colours (see withoutClearBorder).
  static QImage makeSprite(const SpriteKey& key, const NodeStyle& style);
  /// `image` without its rows and columns of clear pixels at the edges, its `offset()` saying where
  /// the rest sat in it; `image` itself when it has no such border or nothing but clear pixels.
  static QImage withoutClearBorder(const QImage& image);

  const SpriteCache& sprites() const { return sprites_; }

 private:
  /// The nodes whose visual bounds meet `rect`, in draw order: `nodesIn` through the frame's index
  /// of its graph, or this renderer's own, brought up to date.
  std::vector<const Node*> nodesMeeting(const RenderFrame& frame, const Rect& rect);
  std::optional<NodePlan> planNode(Node node, const RenderFrame& frame, const AffineTransform& toView,
                                   const NodeStyle& base);
  /// The icon outline of the slug, decoded once; null for a slug the catalogue lacks.
  const QPainterPath* glyph(const std::string& slug);
  void paint(const NodePlan& plan, QPainter& painter);
  void paintAgentMark(const NodePlan& plan, QPainter& painter);
  static void paintIcon(const NodePlan& plan, const QPainterPath& glyph, QPainter& painter);

  SpriteCache sprites_;
  std::vector<NodePlan> plans_;  // kept so a frame does not allocate its plans afresh
  LabelLayoutCache labels_;
  std::unordered_map<std::string, std::optional<QPainterPath>> glyphs_;
  std::optional<QPainterPath> agentMark_;  ///< ✦ in the 10-point system font, built on first use
  // The culling index when the frame brings none (it holds its graph, so the pointers stay valid).
  SceneIndex index_;
};

/// A node body in `rect`: the fill, the divider (never on a diamond), the outline and, with `dots`,
/// the four connection dots.
void paintNodeBody(QPainter& painter, NodeShape shape, const Rect& rect, double radius, bool dots,
                   const NodeStyle& style);

}  // namespace quillmere
