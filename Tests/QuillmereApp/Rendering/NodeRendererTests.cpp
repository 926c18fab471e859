// The node renderer: its per-node plans as tables (thresholds, rings, sprites, culling, moving
// nodes, colours) and the pixels a whole frame paints, sampled at stroke centres.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <functional>
#include <limits>

#include "IconBadge.hpp"
#include "Rendering/NodeRenderer.hpp"
#include "Rendering/PainterRenderer.hpp"
#include "Rendering/Palette.hpp"
#include "WidgetPixels.hpp"

namespace quillmere {
namespace {

using testing::blend;
using testing::near;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

Node makeNode(std::int64_t handle, Point centre, NodeShape shape = NodeShape::roundedRect, double scale = 1) {
  return Node::make(NodeID::random(), NodeHandle(handle), shape, NodeGeometry{centre, scale}, "", "", std::nullopt,
                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, Date::now(), ChangeOrigin::user,
                    std::nullopt);
}

Theme testTheme(bool dark) { return Theme::make(Theme::standardPalette(dark ? Appearance::dark : Appearance::light)); }

/// A frame of `size` points whose world coordinates equal its view coordinates at zoom 1.
RenderFrame makeFrame(const SceneGraph& graph, QSize size = QSize(800, 400), double zoom = 1, double scale = 2,
                      bool dark = false) {
  RenderFrame frame;
  frame.bounds = Rect(0, 0, size.width(), size.height());
  frame.camera = Camera(Point{size.width() / 2.0, size.height() / 2.0}, zoom);
  frame.backingScale = scale;
  frame.scene = &graph;
  frame.showsGrid = false;
  frame.theme = testTheme(dark);
  return frame;
}

const NodePlan* planOf(const std::vector<NodePlan>& plans, const NodeID& id) {
  for (const NodePlan& plan : plans)
    if (plan.node.id == id) return &plan;
  return nullptr;
}

// ---- Plans ----

TEST(NodePlan, TextsBadgesAndTheAgentMarkShowOnlyAboveTheirThresholds) {
  struct Case {
    double zoom;
    double scale;
    bool title;   // 15 pt × k ≥ 4
    bool detail;  // 11 pt × k ≥ 4
    bool badge;   // 26 × k ≥ 7
    bool mark;    // zoom ≥ 0.4
  };
  const Case cases[] = {
      {1, 1, true, true, true, true},
      {0.4, 1, true, true, true, true},
      {0.39, 1, true, true, true, false},
      {0.35, 1, true, false, true, false},
      {0.27, 1, true, false, true, false},
      {0.26, 1, false, false, false, false},
      {1, 0.25, false, false, false, true},
      {0.2, 2, true, true, true, false},
      {0.1, 4, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "zoom " << c.zoom << " scale " << c.scale);
    Node node = makeNode(1, {400, 200}, NodeShape::roundedRect, c.scale);
    node.label = "Title";
    node.detail = "detail";
    node.icon = "database";
    node.createdBy = ChangeOrigin::agent;
    const SceneGraph graph({node}, {});
    NodeRenderer renderer;
    const auto plans = renderer.plan(makeFrame(graph, QSize(800, 400), c.zoom));
    ASSERT_EQ(plans.size(), 1u);
    const NodePlan& plan = plans.front();
    EXPECT_DOUBLE_EQ(plan.k, c.zoom * c.scale);
    EXPECT_EQ(plan.texts[0] != nullptr, c.title);
    EXPECT_EQ(plan.texts[1] != nullptr, c.detail);
    if (plan.texts[0]) {
      EXPECT_EQ(plan.texts[0]->fontSize(), 15);
    }
    if (plan.texts[1]) {
      EXPECT_EQ(plan.texts[1]->fontSize(), 11);
    }
    EXPECT_EQ(plan.iconBadge.has_value(), c.badge);
    EXPECT_EQ(plan.agentMark.has_value(), c.mark);
  }
}

// An export draws at zoom 1 into a painter scaled by its pixels per point: a thumbnail of a large
// canvas gets a hundredth of a pixel per point, where no text is seen but every layout would cost.
TEST(NodePlan, TextsUnderADevicePixelTallAreLeftOut) {
  struct Case {
    double zoom;
    double backing;  // device pixels per view point
    bool title;      // 15 pt × k ≥ 4 and 15 × k × backing ≥ 1
    bool detail;     // 11 pt × k ≥ 4 and 11 × k × backing ≥ 1
  };
  const Case cases[] = {
      {1, 2, true, true},           // the canvas on a high-density screen
      {1, 1, true, true},           // an export at one pixel per point
      {1, 0.25, true, true},        // a small export: 3.75 and 2.75 pixels
      {1, 0.1, true, true},         // the detail 1.1 pixels tall
      {1, 0.09, true, false},       // the detail just under a pixel
      {1, 0.07, true, false},       // the title 1.05 pixels tall
      {1, 0.066, false, false},     // neither a pixel tall
      {1, 0.014, false, false},     // a thumbnail of a 50,000-node canvas
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "zoom " << c.zoom << " backing " << c.backing);
    Node node = makeNode(1, {400, 200});
    node.label = "Title";
    node.detail = "detail";
    const SceneGraph graph({node}, {});
    NodeRenderer renderer;
    const auto plans = renderer.plan(makeFrame(graph, QSize(800, 400), c.zoom, c.backing));
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].texts[0] != nullptr, c.title);
    EXPECT_EQ(plans[0].texts[1] != nullptr, c.detail);
  }
}

TEST(NodePlan, TextsAndBadgesLeftOutForTheirOwnReasons) {
  Node base = makeNode(1, {400, 200});
  base.label = "Title";
  base.detail = "detail";
  base.icon = "database";
  base.createdBy = ChangeOrigin::agent;
  struct Case {
    const char* name;
    std::function<void(Node&, RenderFrame&)> change;
    bool title, detail, badge, mark;
  };
  const Case cases[] = {
      {"everything", [](Node&, RenderFrame&) {}, true, true, true, true},
      {"the title being edited", [](Node& n, RenderFrame& f) { f.editingNode = n.id; }, false, true, true, true},
      {"the detail being edited",
       [](Node& n, RenderFrame& f) {
         f.editingNode = n.id;
         f.editingField = LabelRole::detail;
       },
       true, false, true, true},
      {"another node being edited", [](Node&, RenderFrame& f) { f.editingNode = NodeID::random(); }, true, true, true,
       true},
      {"a diamond has no detail", [](Node& n, RenderFrame&) { n.shape = NodeShape::diamond; }, true, false, true, true},
      {"empty texts", [](Node& n, RenderFrame&) { n.label = n.detail = ""; }, false, false, true, true},
      {"an icon the catalogue lacks", [](Node& n, RenderFrame&) { n.icon = "no-such-icon"; }, true, true, false, true},
      {"no icon", [](Node& n, RenderFrame&) { n.icon.reset(); }, true, true, false, true},
      {"agent marks hidden", [](Node&, RenderFrame& f) { f.showsAgentBadges = false; }, true, true, true, false},
      {"made by the user", [](Node& n, RenderFrame&) { n.createdBy = ChangeOrigin::user; }, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node = base;
    RenderFrame probe;
    c.change(node, probe);
    const SceneGraph graph({node}, {});
    RenderFrame frame = makeFrame(graph);
    frame.editingNode = probe.editingNode;
    frame.editingField = probe.editingField;
    frame.showsAgentBadges = probe.showsAgentBadges;
    NodeRenderer renderer;
    const auto plans = renderer.plan(frame);
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].texts[0] != nullptr, c.title);
    EXPECT_EQ(plans[0].texts[1] != nullptr, c.detail);
    EXPECT_EQ(plans[0].iconBadge.has_value(), c.badge);
    EXPECT_EQ(plans[0].agentMark.has_value(), c.mark);
  }
}

TEST(NodePlan, BadgeAndMarkSitAtTheirOffsetsScaledByZoomAndNodeScale) {
  Node node = makeNode(1, {400, 200}, NodeShape::circle, 2);
  node.icon = "database";
  node.createdBy = ChangeOrigin::agent;
  const SceneGraph graph({node}, {});
  NodeRenderer renderer;
  const auto plans = renderer.plan(makeFrame(graph, QSize(800, 400), 0.5));
  ASSERT_EQ(plans.size(), 1u);
  const NodePlan& plan = plans[0];
  // k = 1: the view centre (400, 200) plus the offsets in node units.
  EXPECT_EQ(plan.view, Rect(352, 152, 96, 96));
  const Point badge = IconBadge::offset(NodeShape::circle);
  EXPECT_EQ(*plan.iconBadge, Rect::centred({400 + badge.x, 200 + badge.y}, {26, 26}));
  EXPECT_EQ(*plan.agentMark, (Point{427, 173}));
  EXPECT_DOUBLE_EQ(plan.radius, 48);
}

TEST(NodePlan, DoomedOutranksSelectedAndTheConnectTargetGetsTheAccent) {
  struct Case {
    const char* name;
    bool selected, doomed, target;
    NodeRing ring;
  };
  const Case cases[] = {
      {"plain", false, false, false, NodeRing::none},
      {"selected", true, false, false, NodeRing::accent},
      {"connect target", false, false, true, NodeRing::accent},
      {"doomed", false, true, false, NodeRing::danger},
      {"selected and doomed", true, true, false, NodeRing::danger},
      {"doomed target", false, true, true, NodeRing::danger},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Node node = makeNode(1, {400, 200});
    const Node source = makeNode(2, {100, 100});
    const SceneGraph graph({node, source}, {});
    RenderFrame frame = makeFrame(graph);
    if (c.selected) frame.selection = {node.id};
    if (c.doomed) frame.pendingDeletion = PendingDeletion{{node.id}, {}};
    if (c.target) frame.connectPreview = ConnectPreview{source.id, {400, 200}, node.id, EdgeKind::childOf};
    NodeRenderer renderer;
    const auto plans = renderer.plan(frame);
    const NodePlan* plan = planOf(plans, node.id);
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan->ring, c.ring);
    EXPECT_EQ(plan->wash, c.doomed);
    EXPECT_EQ(planOf(plans, source.id)->ring, NodeRing::none);
  }
}

TEST(NodePlan, CullingKeepsNodesWithinTheRingsReach) {
  // Zoom 2 over an 800 × 400 view centred on (400, 200): the visible world is x 200…600; the ring
  // reaches 5.5 view points, 2.75 world units.
  struct Case {
    const char* name;
    double maxX;  // the node's right edge in world units
    bool drawn;
  };
  const Case cases[] = {
      {"inside", 300, true},
      {"just left of the view", 199, true},
      {"its ring reaches in", 197.3, true},
      {"beyond the ring's reach", 197.2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Node node = makeNode(1, {c.maxX - 72, 200});
    const SceneGraph graph({node}, {});
    NodeRenderer renderer;
    EXPECT_EQ(renderer.plan(makeFrame(graph, QSize(800, 400), 2)).size(), c.drawn ? 1u : 0u);
  }
}

TEST(NodePlan, CullingDrawsWhatTheGraphsRectangleQueryFindsInDrawOrder) {
  // Scattered nodes of mixed sizes, z and icons, one far away and one huge; several cameras; the
  // renderer keeps its culling grid across frames and must follow a changed graph.
  std::vector<Node> nodes;
  std::uint64_t seed = 7;
  const auto next = [&](double range) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(seed >> 11) / static_cast<double>(1ULL << 53) * range;
  };
  for (int i = 0; i < 400; ++i) {
    Node node = makeNode(i + 1, {next(6000) - 3000, next(4000) - 2000}, allNodeShapes[i % 3], 0.25 + next(3.75));
    node.z = std::floor(next(10));
    if (i % 5 == 0) node.icon = "database";
    nodes.push_back(node);
  }
  nodes.push_back(makeNode(1000, {1e12, 1e12}));
  nodes.push_back(makeNode(1001, {0, 0}, NodeShape::circle, 1e6));
  const SceneGraph graph(nodes, {});
  NodeRenderer renderer;
  const auto check = [&](const SceneGraph& g, const Camera& camera) {
    RenderFrame frame = makeFrame(g);
    frame.camera = camera;
    const auto plans = renderer.plan(frame);
    const double reach = 5.5 / camera.zoom();
    const auto expected = nodesIn(g, camera.visibleWorldRect(frame.bounds).insetBy(-reach, -reach));
    ASSERT_EQ(plans.size(), expected.size());
    for (std::size_t i = 0; i < plans.size(); ++i) EXPECT_EQ(plans[i].node, expected[i]);
  };
  for (const Camera& camera : {Camera({0, 0}, 1), Camera({0, 0}, 0.1), Camera({-2500, 1500}, 2), Camera({1e12, 1e12}, 1),
                               Camera({9000, 0}, 1)}) {
    SCOPED_TRACE(::testing::Message() << camera.center.x << "," << camera.center.y << " zoom " << camera.zoom());
    check(graph, camera);
    // The same canvas with its first node moved into the view's middle.
    std::vector<Node> moved = nodes;
    moved[0].geometry.position = camera.center;
    const SceneGraph changed(moved, {});
    check(changed, camera);
    check(graph, camera);
  }
}

TEST(NodePlan, DraggedAndResizedNodesComeLastUnculledByZThenHandle) {
  Node top = makeNode(1, {400, 200});
  top.z = 10;
  Node farDragged = makeNode(2, {5000, 5000});
  farDragged.z = 1;
  Node resized = makeNode(3, {300, 200});
  resized.z = 1;
  Node lowDragged = makeNode(4, {500, 200});
  lowDragged.z = -3;
  const Node farAway = makeNode(5, {-5000, 0});
  const SceneGraph graph({top, farDragged, resized, lowDragged, farAway}, {});
  RenderFrame frame = makeFrame(graph);
  frame.dragPreview = DragPreview{{farDragged.id, lowDragged.id, NodeID::random()}, {10, -20}};
  frame.resizePreview = ResizePreview{{resized.id}, 2};
  NodeRenderer renderer;
  const auto plans = renderer.plan(frame);
  ASSERT_EQ(plans.size(), 4u);  // the far node is culled, the unknown id dropped
  EXPECT_EQ(plans[0].node.id, top.id);
  EXPECT_EQ(plans[1].node.id, lowDragged.id);
  EXPECT_EQ(plans[2].node.id, farDragged.id);  // z 1, handle 2
  EXPECT_EQ(plans[3].node.id, resized.id);     // z 1, handle 3
  EXPECT_EQ(plans[2].node.geometry.position, (Point{5010, 4980}));
  EXPECT_EQ(plans[2].view.origin, (Point{5010 - 72, 4980 - 48}));
  EXPECT_EQ(plans[3].node.geometry.scale, 2);
  EXPECT_EQ(plans[3].view, Rect(300 - 144, 200 - 96, 288, 192));
  EXPECT_EQ(plans[1].node.geometry.scale, 1);
}

TEST(NodePlan, NodesThatCannotBePlacedInTheViewAreSkipped) {
  // Dragged nodes are never culled, so whatever their preview makes of them reaches the plan.
  struct Case {
    const char* name;
    Point position;
    double scale;
    Point offset;
    bool planned;
  };
  const Case cases[] = {
      {"a NaN drag offset", {400, 200}, 1, {nan, 0}, false},
      {"an infinite drag offset", {400, 200}, 1, {0, -infinity}, false},
      {"a drag past the largest double", {1.7e308, 200}, 1, {1.7e308, 0}, false},
      {"a size past the largest double", {400, 200}, 1e307, {0, 0}, false},
      {"a huge but finite node is drawn with paths", {400, 200}, 1e300, {0, 0}, true},
      {"a far but finite drag is drawn from a sprite", {400, 200}, 1, {1e300, -1e300}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Node plain = makeNode(1, {400, 200});
    const Node moved = makeNode(2, c.position, NodeShape::roundedRect, c.scale);
    const SceneGraph graph({plain, moved}, {});
    RenderFrame frame = makeFrame(graph);
    frame.dragPreview = DragPreview{{moved.id}, c.offset};
    frame.selection = {moved.id};
    NodeRenderer renderer;
    const auto plans = renderer.plan(frame);
    ASSERT_EQ(plans.size(), c.planned ? 2u : 1u);
    EXPECT_EQ(plans[0].node.id, plain.id);
    if (c.planned) {
      EXPECT_EQ(plans[1].sprite.has_value(), c.scale == 1);
    }
    // Painting what is left neither crashes nor trips the sanitizers.
    QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    QPainter painter(&image);
    renderer.draw(frame, painter);
  }
}

TEST(NodePlan, SpriteSizesAreJudgedBeforeRounding) {
  NodeStyle style;
  struct Case {
    const char* name;
    Size view;
    double scale;
    std::optional<std::pair<int, int>> pixels;
  };
  const Case cases[] = {
      {"a plain node at 2×", {144, 96}, 2, std::pair(308, 212)},
      {"640 device pixels", {310, 96}, 2, std::pair(640, 212)},
      {"rounds down to 640", {310.24, 96}, 2, std::pair(640, 212)},
      {"rounds up to 641", {310.25, 96}, 2, std::nullopt},
      {"too tall", {100, 700}, 1, std::nullopt},
      {"the smallest sprite", {0, 0}, 0.05, std::pair(1, 1)},
      {"rounds to 0", {0, 0}, 0.04, std::nullopt},
      {"a negative size", {-9.8, 20}, 1, std::nullopt},
      {"a NaN width", {nan, 96}, 2, std::nullopt},
      {"an infinite height", {144, infinity}, 2, std::nullopt},
      {"larger than any int", {1e300, 96}, 2, std::nullopt},
      {"a NaN backing scale", {144, 96}, nan, std::nullopt},
      {"a zero backing scale", {144, 96}, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    style.scale = c.scale;
    const auto key = NodeRenderer::spriteKey(NodeShape::roundedRect, c.view, false, style);
    ASSERT_EQ(key.has_value(), c.pixels.has_value());
    if (!key) continue;
    EXPECT_EQ(key->pixelWidth, c.pixels->first);
    EXPECT_EQ(key->pixelHeight, c.pixels->second);
    EXPECT_EQ(key->backingScale, static_cast<int>(c.scale * 100));
  }
}

TEST(NodePlan, ALargeNodeAtHighZoomIsDrawnWithPathsAndMakesNoSprite) {
  const Node node = makeNode(1, {400, 200});
  const SceneGraph graph({node}, {});
  // 144 × 2.5 = 360 points + 10 of padding = 740 device pixels at scale 2.
  for (const auto& [zoom, sprite] : {std::pair(2.0, true), std::pair(2.5, false)}) {
    SCOPED_TRACE(zoom);
    RenderFrame frame = makeFrame(graph, QSize(800, 400), zoom);
    NodeRenderer renderer;
    const auto plans = renderer.plan(frame);
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].sprite.has_value(), sprite);
    QImage image(1600, 800, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    QPainter painter(&image);
    renderer.draw(frame, painter);
    EXPECT_EQ(renderer.sprites().count(), sprite ? 1u : 0u);
  }
}

TEST(NodePlan, SpritesSitOnWholeDevicePixels) {
  Node node = makeNode(1, {400.3, 200.77});
  const SceneGraph graph({node}, {});
  for (const double scale : {1.0, 2.0, 3.0}) {
    SCOPED_TRACE(scale);
    NodeRenderer renderer;
    const auto plans = renderer.plan(makeFrame(graph, QSize(800, 400), 1, scale));
    ASSERT_TRUE(plans[0].sprite);
    const Point origin = plans[0].spriteOrigin;
    EXPECT_DOUBLE_EQ(origin.x * scale, std::round((400.3 - 72 - 5) * scale));
    EXPECT_DOUBLE_EQ(origin.y * scale, std::round((200.77 - 48 - 5) * scale));
  }
}

// ---- Colours ----

TEST(NodeStyle, ColoursComeFromTheNodeOrItsCategoryUnlessHidden) {
  Node own = makeNode(1, {100, 100});
  own.colour = PaletteColour::green;
  Node byCategory = makeNode(2, {300, 100});
  byCategory.category = "Risks";
  Node fullByNode = makeNode(3, {500, 100});
  fullByNode.colour = PaletteColour::blue;
  fullByNode.format = NodeFormat::full;
  const Node plain = makeNode(4, {700, 100});
  const SceneGraph graph({own, byCategory, fullByNode, plain}, {},
                         {NodeCategory{"Risk", PaletteColour::orange, ""}});
  for (const bool dark : {false, true}) {
    for (const bool shows : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "dark " << dark << " shows " << shows);
      RenderFrame frame = makeFrame(graph, QSize(800, 400), 1, 2, dark);
      frame.colours = ColourSettings{shows, NodeFormat::outline};
      const NodeStyle base = NodeStyle::base(frame);
      EXPECT_EQ(base.fill, Palette::nodeFill(dark));
      EXPECT_EQ(base.stroke, Palette::nodeStroke(dark));
      EXPECT_EQ(base.ring, frame.theme.accent);
      EXPECT_EQ(base.danger, frame.theme.red);
      EXPECT_EQ(NodeStyle::coloured(base, plain, frame), base);
      const NodeStyle green = NodeStyle::coloured(base, own, frame);
      const NodeStyle orange = NodeStyle::coloured(base, byCategory, frame);
      const NodeStyle blue = NodeStyle::coloured(base, fullByNode, frame);
      if (!shows) {
        EXPECT_EQ(green, base);
        EXPECT_EQ(orange, base);
        EXPECT_EQ(blue, base);
        continue;
      }
      EXPECT_EQ(green.stroke, Palette::shade(PaletteColour::green, dark));
      EXPECT_EQ(green.fill, base.fill);
      EXPECT_EQ(green.format, NodeFormat::outline);
      EXPECT_EQ(green.iconFill, base.fill);
      EXPECT_EQ(green.iconStroke, green.stroke);
      EXPECT_EQ(orange.colour, PaletteColour::orange);
      EXPECT_EQ(blue.format, NodeFormat::full);
      EXPECT_EQ(blue.fill, Palette::wash(PaletteColour::blue, dark, 1));
      EXPECT_EQ(blue.iconFill, base.fill);  // the badge keeps the plain fill
    }
  }
  // The frame's default format applies to nodes without their own.
  RenderFrame full = makeFrame(graph);
  full.colours.format = NodeFormat::full;
  const NodeStyle washed = NodeStyle::coloured(NodeStyle::base(full), own, full);
  EXPECT_EQ(washed.fill, Palette::wash(PaletteColour::green, false, 1));
}

TEST(NodeStyle, HiddenColoursShareTheUncolouredSprites) {
  Node coloured = makeNode(1, {200, 200});
  coloured.colour = PaletteColour::pink;
  coloured.format = NodeFormat::full;
  const Node plain = makeNode(2, {500, 200});
  const SceneGraph graph({coloured, plain}, {});
  for (const bool shows : {true, false}) {
    SCOPED_TRACE(shows);
    RenderFrame frame = makeFrame(graph);
    frame.colours.showsColours = shows;
    NodeRenderer renderer;
    const auto plans = renderer.plan(frame);
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(plans[0].sprite == plans[1].sprite, !shows);
    QImage image(1600, 800, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    QPainter painter(&image);
    renderer.draw(frame, painter);
    EXPECT_EQ(renderer.sprites().count(), shows ? 2u : 1u);
  }
}

// ---- The sprite cache ----

SpriteKey keyOfWidth(int width) {
  SpriteKey key;
  key.pixelWidth = width;
  key.pixelHeight = 10;
  key.backingScale = 200;
  return key;
}

TEST(NodeSprite, ClearBordersAreCutAndTheRestDrawsWhereItSat) {
  struct Case {
    const char* name;
    std::vector<QPoint> coloured;  // pixels of a 12 × 9 image given colour, the rest clear
    QRect kept;                    // what is left, in the image's pixels
  } cases[] = {
      {"one pixel", {{5, 4}}, QRect(5, 4, 1, 1)},
      {"a spread", {{2, 1}, {9, 3}, {4, 7}}, QRect(2, 1, 8, 7)},
      {"touching every edge", {{0, 3}, {11, 0}, {6, 8}}, QRect(0, 0, 12, 9)},
      {"nothing", {}, QRect(0, 0, 12, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QImage image(12, 9, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (const QPoint p : c.coloured) image.setPixel(p, qRgba(30, 60, 90, 128));
    const QImage cut = NodeRenderer::withoutClearBorder(image);
    EXPECT_EQ(QRect(cut.offset(), cut.size()), c.kept);
    // Over a background, the cut image at its offset gives the very pixels the whole one does.
    QImage whole(16, 12, QImage::Format_RGB32), part(16, 12, QImage::Format_RGB32);
    whole.fill(QColor(200, 180, 160));
    part.fill(QColor(200, 180, 160));
    QPainter(&whole).drawImage(QPoint(2, 1), image);
    QPainter(&part).drawImage(QPoint(2, 1) + cut.offset(), cut);
    EXPECT_TRUE(whole == part);
  }
  // The renderer's own sprites: a small body without dots keeps little more than its outline.
  RenderFrame frame;
  frame.theme = Theme::make(Theme::standardPalette(Appearance::light));
  const NodeStyle style = NodeStyle::base(frame);
  const auto key = NodeRenderer::spriteKey(NodeShape::roundedRect, Size{24, 9}, false, style);
  ASSERT_TRUE(key);
  const QImage sprite = NodeRenderer::makeSprite(*key, style);
  EXPECT_LT(sprite.width(), key->pixelWidth);
  EXPECT_LT(sprite.height(), key->pixelHeight);
  EXPECT_LE(sprite.offset().x() + sprite.width(), key->pixelWidth);
  EXPECT_LE(sprite.offset().y() + sprite.height(), key->pixelHeight);
}

TEST(SpriteCache, DropsSpritesUnusedInAFrameOnlyPastTheLimit) {
  SpriteCache cache;
  int made = 0;
  const auto use = [&](int from, int to) {
    for (int w = from; w < to; ++w) cache.obtain(keyOfWidth(w), [&] {
      ++made;
      return QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
    });
    cache.endFrame();
  };
  use(0, 300);  // one frame needing more than 256 keeps them all
  EXPECT_EQ(cache.count(), 300u);
  EXPECT_EQ(made, 300);
  use(0, 10);  // held above the limit: only this frame's sprites stay
  EXPECT_EQ(cache.count(), 10u);
  EXPECT_EQ(made, 300);  // hits made nothing
  use(10, 250);  // 250 held, not above the limit: nothing is dropped
  EXPECT_EQ(cache.count(), 250u);
  EXPECT_TRUE(cache.contains(keyOfWidth(0)));
  use(250, 257);  // 257 held: the frame's 7 stay
  EXPECT_EQ(cache.count(), 7u);
  EXPECT_FALSE(cache.contains(keyOfWidth(0)));
  EXPECT_TRUE(cache.contains(keyOfWidth(256)));
  // An image that cannot be made is not kept.
  EXPECT_TRUE(cache.obtain(keyOfWidth(1000), [] { return QImage(); }).isNull());
  EXPECT_FALSE(cache.contains(keyOfWidth(1000)));
}

TEST(SpriteCache, TheRendererEvictsAfterAFrameAndAnEmptyFrameKeepsEverything) {
  // 300 nodes of distinct scales need 300 sprites.
  std::vector<Node> nodes;
  for (int i = 0; i < 300; ++i)
    nodes.push_back(makeNode(i + 1, {400, 200}, NodeShape::roundedRect, 0.5 + i * 0.01));
  const SceneGraph many(nodes, {});
  const SceneGraph few(std::vector<Node>(nodes.begin(), nodes.begin() + 5), {});
  const SceneGraph none;
  NodeRenderer renderer;
  QImage image(800, 400, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  renderer.draw(makeFrame(many, QSize(800, 400), 1, 1), painter);
  EXPECT_EQ(renderer.sprites().count(), 300u);
  renderer.draw(makeFrame(none, QSize(800, 400), 1, 1), painter);
  EXPECT_EQ(renderer.sprites().count(), 300u);
  renderer.draw(makeFrame(few, QSize(800, 400), 1, 1), painter);
  EXPECT_EQ(renderer.sprites().count(), 5u);
}

// ---- Pixels ----

/// The frame drawn by the one canvas renderer into an image of 800 × 400 points at scale 2.
QImage render(const RenderFrame& frame) {
  QImage image(QSize(1600, 800), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  PainterRenderer().render(frame, painter);
  return image;
}

/// The pixel at a view point (in points) of a scale-2 image.
QColor at(const QImage& image, double x, double y) {
  return image.pixelColor(static_cast<int>(std::floor(x * 2)), static_cast<int>(std::floor(y * 2)));
}

TEST(NodePixels, FillsOutlinesRingsWashAndDivider) {
  // Rounded rectangles 144 × 96 with empty texts; world = view at zoom 1. Left edges at x − 72.
  const Node plain = makeNode(1, {100, 80});
  Node washed = makeNode(2, {300, 80});
  washed.colour = PaletteColour::blue;
  washed.format = NodeFormat::full;
  Node outlined = makeNode(3, {500, 80});
  outlined.colour = PaletteColour::blue;
  const Node selected = makeNode(4, {100, 250});
  const Node doomed = makeNode(5, {300, 250});
  const Node target = makeNode(6, {500, 250});
  const Node diamond = makeNode(7, {700, 250}, NodeShape::diamond);
  const Node source = makeNode(8, {700, 80}, NodeShape::circle);
  const SceneGraph graph({plain, washed, outlined, selected, doomed, target, diamond, source}, {});
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    RenderFrame frame = makeFrame(graph, QSize(800, 400), 1, 2, dark);
    frame.selection = {selected.id, doomed.id};
    frame.pendingDeletion = PendingDeletion{{doomed.id}, {}};
    frame.connectPreview = ConnectPreview{source.id, {500, 250}, target.id, EdgeKind::childOf};
    const QImage image = render(frame);
    const Theme theme = testTheme(dark);
    const QColor canvas = Palette::canvas(dark), fill = Palette::nodeFill(dark), stroke = Palette::nodeStroke(dark);
    const QColor blue = Palette::shade(PaletteColour::blue, dark);
    QColor wash = theme.red;
    wash.setAlphaF(0.18f);

    EXPECT_TRUE(near(at(image, 10, 10), canvas));
    // Fills: plain, washed by colour, outlined colour, and red-washed for the pending deletion.
    EXPECT_TRUE(near(at(image, 60, 60), fill));
    EXPECT_TRUE(near(at(image, 260, 60), Palette::wash(PaletteColour::blue, dark, 1)));
    EXPECT_TRUE(near(at(image, 460, 60), fill));
    EXPECT_TRUE(near(at(image, 260, 230), blend(wash, fill)));
    // Outlines 1.5 wide centred on the left edges (device pixels 2x − 1 … 2x + 1 fully covered).
    EXPECT_TRUE(near(at(image, 28, 60), stroke));
    EXPECT_TRUE(near(at(image, 27.5, 60), stroke));
    EXPECT_TRUE(near(at(image, 228, 60), blue));
    EXPECT_TRUE(near(at(image, 428, 60), blue));
    // Rings: 2.5 wide, 4.25 outside the outline (22.5 … 25 for an edge at 28), a gap of canvas.
    EXPECT_TRUE(near(at(image, 23.5, 230), theme.accent));
    EXPECT_TRUE(near(at(image, 223.5, 230), theme.red));
    EXPECT_TRUE(near(at(image, 423.5, 230), theme.accent));
    EXPECT_TRUE(near(at(image, 26, 230), canvas));
    EXPECT_TRUE(near(at(image, 21, 230), canvas));
    // The divider: 1 point at 8 below the centre, across the body only; none on a diamond.
    const QColor divider = blend(Palette::divider(dark), fill);
    EXPECT_TRUE(near(at(image, 100, 88), divider));
    EXPECT_TRUE(near(at(image, 100, 87.5), divider));
    EXPECT_TRUE(near(at(image, 100, 89), fill));
    EXPECT_TRUE(near(at(image, 20, 88), canvas));
    EXPECT_TRUE(near(at(image, 700, 258), fill));
    // Connection dots: the middle of each side shows the fill over the outline, ringed in stroke.
    EXPECT_TRUE(near(at(image, 28, 80), fill));
    EXPECT_TRUE(near(at(image, 100, 32), fill));
    EXPECT_TRUE(near(at(image, 24.5, 80), stroke, 6));  // the dot's ring, 3 … 4 from its centre
  }
  // Without connection dots the outline runs through the side's middle.
  RenderFrame frame = makeFrame(graph);
  frame.showsConnectionDots = false;
  const QImage image = render(frame);
  EXPECT_TRUE(near(at(image, 28, 80), Palette::nodeStroke(false)));
}

TEST(NodePixels, BadgeTextAndAgentMark) {
  Node node = makeNode(1, {400, 200});
  node.label = "WWWWW";
  node.icon = "database";
  node.colour = PaletteColour::green;
  node.format = NodeFormat::full;
  node.createdBy = ChangeOrigin::agent;
  const SceneGraph graph({node}, {});
  const RenderFrame frame = makeFrame(graph);
  const QImage image = render(frame);
  const Theme theme = testTheme(false);
  const QColor fill = Palette::nodeFill(false), shade = Palette::shade(PaletteColour::green, false);
  QColor tint = shade;
  tint.setAlphaF(0.12f);
  // The badge (26 square centred at (−72, −20) from the centre) in the plain fill tinted with the
  // shade, outlined in the shade, although the body is washed.
  const Rect badge = Rect::centred({400 - 72, 200 - 20}, {26, 26});
  EXPECT_TRUE(near(at(image, badge.minX() + 2.5, badge.midY()), blend(tint, fill)));
  EXPECT_TRUE(near(at(image, badge.minX(), badge.midY()), shade));
  // Its glyph is drawn in the shade somewhere inside the inset square.
  int glyphPixels = 0;
  for (double y = badge.minY() + 4; y < badge.maxY() - 4; y += 0.5)
    for (double x = badge.minX() + 4; x < badge.maxX() - 4; x += 0.5) glyphPixels += near(at(image, x, y), shade, 12);
  EXPECT_GT(glyphPixels, 20);
  // The title is drawn in the label colour within its box; the agent mark at (60, −36).
  int dark = 0;
  for (double y = 200 - 42; y < 200 + 2; y += 0.5)
    for (double x = 400 - 60; x < 400 + 60; x += 0.5) dark += near(at(image, x, y), theme.label, 30);
  EXPECT_GT(dark, 50);
  QColor mark = theme.secondary;
  mark.setAlphaF(0.7f);
  EXPECT_TRUE(near(at(image, 460, 164), blend(mark, Palette::wash(PaletteColour::green, false, 1)), 12));
  // Below the thresholds none of them is drawn.
  RenderFrame small = makeFrame(graph, QSize(800, 400), 0.25);
  const QImage far = render(small);
  const Rect body = Rect::centred({400, 200}, {36, 24});
  for (double y = body.minY() + 3; y < body.maxY() - 3; y += 0.5)
    for (double x = body.minX() + 3; x < body.maxX() - 3; x += 0.5) {
      if (std::abs(y - 200 - 2) < 1) continue;  // the divider
      ASSERT_TRUE(near(at(far, x, y), Palette::wash(PaletteColour::green, false, 1))) << x << "," << y;
    }
}

TEST(NodePixels, SpritesLookLikeTheDirectDrawing) {
  // The same node drawn from a sprite (zoom 2) and with paths (at zoom 3.5 it is too large),
  // compared at corresponding points relative to the node.
  const Node node = makeNode(1, {400, 200}, NodeShape::circle);
  const SceneGraph graph({node}, {});
  for (const double zoom : {2.0, 3.5}) {
    SCOPED_TRACE(zoom);
    RenderFrame frame = makeFrame(graph, QSize(800, 400), zoom);
    frame.showsConnectionDots = false;
    NodeRenderer renderer;
    ASSERT_EQ(renderer.plan(frame)[0].sprite.has_value(), zoom == 2.0);
    const QImage image = render(frame);
    const double r = 48 * zoom;
    EXPECT_TRUE(near(at(image, 400, 200 - r / 2), Palette::nodeFill(false)));
    EXPECT_TRUE(near(at(image, 400 - r, 200), Palette::nodeStroke(false)));
    EXPECT_TRUE(near(at(image, 400 - r - 0.5, 200), Palette::nodeStroke(false)));
    EXPECT_TRUE(near(at(image, 400 - r - 1.5, 200), Palette::canvas(false)));
  }
}

}  // namespace
}  // namespace quillmere
