// The comment pins as plain values: which drafts make which pin and in what order, the pin boxes,
// hit areas, badge widths and the pins the canvas shows beside a pending one.
#include <gtest/gtest.h>

#include "Canvas/CommentPins.hpp"
#include "NodeMetrics.hpp"
#include "Store/CommentStore.hpp"

namespace quillmere {
namespace {

// Comments become pins, a pin finds its anchor through the scene graph and the view transform, and
// its box, hit area and badge are laid out from there; each stage is checked on hand-made values,
// with no view or session. Pins are compared whole, so the order of their ids and texts counts as
// much as their place. Both node ids are random and shared by the tests, so no expected order may
// depend on which id sorts first.
const NodeID nodeA = NodeID::random();
const NodeID nodeB = NodeID::random();

// With neither node nor position the comment is unplaced. The posted and read times are set 1 and
// 2 after creation, so a read comment is meant to be passed as posted too.
Comment comment(const std::string& id, double createdAt, std::optional<NodeID> node = std::nullopt,
                std::optional<Point> position = std::nullopt, bool posted = false, bool read = false) {
  Comment c;
  c.id = id;
  c.projectID = "p";
  c.nodeID = node;
  c.position = position;
  c.body = "body " + id;
  c.createdAt = Date{createdAt};
  if (posted) c.postedAt = Date{createdAt + 1};
  if (read) c.readAt = Date{createdAt + 2};
  return c;
}

// Builds both the id lists and the body lists of the expected pins.
std::vector<QString> ids(std::initializer_list<const char*> texts) {
  std::vector<QString> out;
  for (const char* text : texts) out.push_back(QString::fromUtf8(text));
  return out;
}

TEST(CommentPins, DraftsGroupByNodeOldestFirstThenCanvasPinsInOrderOfCreation) {
  struct Case {
    const char* name;
    std::vector<Comment> comments;  // as the store gives them: newest first
    std::vector<CommentPin> expected;
  };
  // Node pins are ordered by their oldest draft: in the second case A's draft from 20 precedes B's
  // from 40, though the input has B first. The equal-times case rules out simply reversing the
  // input, which would give n before m; the sort by time has to be stable.
  const Case cases[] = {
      {"three drafts and a posted comment on one node give one pin of three",
       {comment("d", 40, nodeA, {}, true), comment("c", 30, nodeA), comment("b", 20, nodeA), comment("a", 10, nodeA)},
       {CommentPin{nodeA, {}, ids({"a", "b", "c"}), ids({"body a", "body b", "body c"})}}},
      {"canvas drafts each make a pin, after all node pins",
       {comment("y", 50, {}, Point{5, 6}), comment("b", 40, nodeB), comment("x", 30, {}, Point{1, 2}),
        comment("a", 20, nodeA)},
       {CommentPin{nodeA, {}, ids({"a"}), ids({"body a"})}, CommentPin{nodeB, {}, ids({"b"}), ids({"body b"})},
        CommentPin{{}, Point{1, 2}, ids({"x"}), ids({"body x"})},
        CommentPin{{}, Point{5, 6}, ids({"y"}), ids({"body y"})}}},
      {"equal times keep the store's order; read, posted and unplaced comments make none",
       {comment("m", 10, nodeA), comment("n", 10, nodeA), comment("r", 5, nodeB, {}, true, true),
        comment("q", 5, {}, Point{0, 0}, true), comment("z", 1)},
       {CommentPin{nodeA, {}, ids({"m", "n"}), ids({"body m", "body n"})}}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CommentPin::pins(c.comments), c.expected);
  }
}

TEST(CommentPins, BoxesHitAreasVisibilityAndBadges) {
  const Point anchor{100, 200};
  // The anchor sits at 0.12 of the width and 0.95 of the height: 2.64 and 20.9 for 22 points, 3.36
  // and 26.6 for 28. The selected pin therefore grows around a point that stays put.
  EXPECT_EQ(PinGeometry::box(anchor, false), Rect(100 - 2.64, 200 - 20.9, 22, 22));
  EXPECT_EQ(PinGeometry::box(anchor, true), Rect(100 - 3.36, 200 - 26.6, 28, 28));
  // The hit area ignores the selection: the 22-point box grown by 3.
  EXPECT_EQ(PinGeometry::hitArea(anchor), Rect(100 - 5.64, 200 - 23.9, 28, 28));

  struct Visible {
    Point anchor;
    bool shown;
  };
  const Rect view(0, 0, 400, 300);
  // Visibility is judged by the larger, selected box whatever the selection. At y 326 the 22-point
  // box would start at 305.1, below the view, yet the pin counts as shown.
  const Visible visibility[] = {
      {{200, 150}, true},
      {{-20, 150}, true},    // the box's right part reaches into the view
      {{-30, 150}, false},   // 28-point box ends at -5.36
      {{200, 326}, true},    // box top at 299.4
      {{200, 327}, false},
      {{404, 10}, false},    // box starts at 400.64
  };
  for (const Visible& v : visibility) {
    SCOPED_TRACE(testing::Message() << v.anchor.x << "," << v.anchor.y);
    EXPECT_EQ(PinGeometry::isVisible(v.anchor, view), v.shown);
  }

  struct Badge {
    double textWidth;
    double width;
  };
  // The width is the text plus 6, but at least 13: 7 still gives 13, while 7.5 gives 13.5.
  const Badge badges[] = {{0, 13}, {5, 13}, {7, 13}, {7.5, 13.5}, {11, 17}};
  for (const Badge& b : badges) {
    SCOPED_TRACE(b.textWidth);
    EXPECT_DOUBLE_EQ(PinGeometry::badgeWidth(b.textWidth), b.width);
  }
  const Rect image(10, 20, 22, 22);
  // The badge hangs on the image's top right corner (32, 20), shifted left by 0.6 and up by 0.4 of
  // its 13-point width.
  EXPECT_EQ(PinGeometry::badgeRect(image, 5), Rect(32 - 7.8, 20 - 5.2, 13, 13));
  // A wider count text rises further above the symbol.
  EXPECT_LT(PinGeometry::badgeRect(image, 11).minY(), PinGeometry::badgeRect(image, 5).minY());
}

TEST(CommentPins, AnchorsAndHitsFollowTheNodeAndSkipMissingOnes) {
  const Node node = Node::make(nodeA, NodeHandle(1), NodeShape::roundedRect, NodeGeometry{{0, 0}, 1}, "A", "",
                               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, Date{1},
                               ChangeOrigin::user, std::nullopt);
  const SceneGraph graph({node}, {});
  const AffineTransform toView = AffineTransform::translation(500, 400);
  const CommentPin onA{nodeA, {}, ids({"a"}), ids({"x"})};
  const CommentPin onMissing{nodeB, {}, ids({"b"}), ids({"y"})};
  const CommentPin onCanvas{{}, Point{10, 10}, ids({"c"}), ids({"z"})};
  const CommentPin unplaced{{}, {}, {}, {}};

  const Rect frame = bounds(node);
  // A node's pin is anchored at the top right corner of its frame. Taking the frame from bounds
  // keeps the test independent of how large the label makes the node.
  EXPECT_EQ(pinAnchor(onA, graph, toView), (Point{frame.maxX() + 500, frame.minY() + 400}));
  EXPECT_EQ(pinAnchor(onCanvas, graph, toView), (Point{510, 410}));
  EXPECT_EQ(pinAnchor(onMissing, graph, toView), std::nullopt);
  EXPECT_EQ(pinAnchor(unplaced, graph, toView), std::nullopt);

  const Point a = *pinAnchor(onA, graph, toView);
  struct Hit {
    const char* name;
    Point at;
    std::optional<std::size_t> pin;
  };
  // The missing node's pin comes first on purpose: it can't be hit, but it still takes index 0, so
  // hits must report positions in the full list.
  const std::vector<CommentPin> pins{onMissing, onA, onCanvas};
  // The hit area starts 5.64 left of the anchor, so 5.5 hits and 5.7 misses; it ends 4.1 below, so
  // 3 below still hits.
  const Hit hits[] = {
      {"inside the box", {a.x + 5, a.y - 10}, 1},
      {"in the 3-point margin", {a.x - 5.5, a.y + 3}, 1},
      {"just past the margin", {a.x - 5.7, a.y}, std::nullopt},
      {"the canvas pin", {510, 400}, 2},
  };
  for (const Hit& h : hits) {
    SCOPED_TRACE(h.name);
    EXPECT_EQ(hitPin(pins, graph, toView, h.at), h.pin);
  }
  // Overlapping pins: the later one wins.
  const CommentPin alsoOnCanvas{{}, Point{12, 10}, ids({"d"}), ids({"w"})};
  EXPECT_EQ(hitPin({onCanvas, alsoOnCanvas}, graph, toView, Point{511, 400}), 1u);
}

TEST(CommentPins, APendingPinReplacesItsNodesPinsAndComesLast) {
  const CommentPin onA{nodeA, {}, ids({"a"}), ids({"x"})};
  const CommentPin onB{nodeB, {}, ids({"b"}), ids({"y"})};
  const CommentPin onCanvas{{}, Point{1, 1}, ids({"c"}), ids({"z"})};
  const CommentPin pendingOnA{nodeA, {}, {}, {}};
  const CommentPin pendingOnCanvas{{}, Point{9, 9}, {}, {}};
  const std::vector<CommentPin> pins{onA, onB, onCanvas};
  EXPECT_EQ(visiblePins(pins, std::nullopt), pins);
  EXPECT_EQ(visiblePins(pins, pendingOnA), (std::vector<CommentPin>{onB, onCanvas, pendingOnA}));
  // Two canvas pins both lack a node, and that must not count as the same node, or the pending pin
  // would push out onCanvas.
  EXPECT_EQ(visiblePins(pins, pendingOnCanvas), (std::vector<CommentPin>{onA, onB, onCanvas, pendingOnCanvas}));

  // The result holds indexes into the pins, with the one containing the given comment id moved to
  // the end so that it is painted over the others. An id found in no pin leaves the order alone.
  EXPECT_EQ(pinDrawOrder(pins, QString("b")), (std::vector<std::size_t>{0, 2, 1}));
  EXPECT_EQ(pinDrawOrder(pins, QString("none")), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(pinDrawOrder(pins, std::nullopt), (std::vector<std::size_t>{0, 1, 2}));
}

}  // namespace
}  // namespace quillmere
