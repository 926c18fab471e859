// Connection hit tests and label pills on the fixed-pitch engine ("Hello" makes a 36 × 15 pill).
#include <gtest/gtest.h>

#include "Labels/EdgeHitTest.hpp"
#include "Labels/FixedPitchTextEngine.hpp"
#include "LabelFixtures.hpp"
#include "Model/GraphTestValues.hpp"

namespace quillmere {
namespace {

using testing::eid;
using testing::makeEdge;
using testing::makeNode;
using testing::nid;
using testing::nodeAt;

const FixedPitchTextEngine fixedPitch;

// Rounded rectangles 1 at (0, 0) and 2 at (400, 0): connection 1 runs from (72, 0) to (328, 0)
// with its "Hello" pill (182, -7.5, 36, 15). Connection 2 runs upright at x = 200 from node 3 to
// node 4, through that pill.
class EdgeHitTest : public ::testing::Test {
 protected:
  SceneGraph graph{{nodeAt(1, {0, 0}), nodeAt(2, {400, 0}), nodeAt(3, {200, -300}), nodeAt(4, {200, 300})},
                   {makeEdge(1, 1, 2, EdgeKind::relatesTo, "Hello"), makeEdge(2, 3, 4, EdgeKind::relatesTo)}};
  // Copied out of the graph, so it must be declared after it: members are initialised in
  // declaration order.
  Edge labelled = graph.edges().find(eid(1))->second;
};

TEST_F(EdgeHitTest, LabelRectIsThePillOnTheMiddleOfTheSegment) {
  // The segment's middle is x = (72 + 328) / 2 = 200, so a pill 36 wide starts at 200 - 18 = 182.
  EXPECT_EQ(labelRect(graph, labelled, nullptr, fixedPitch), Rect(182, -7.5, 36, 15));

  // The text differs from the edge's own "Hello" on purpose: only a result 69 wide, starting at
  // 200 - 34.5 = 165.5, proves that the passed layout was measured.
  EdgeLabelLayout cached("Hello world", fixedPitch);  // 60.5 wide: block 61, pill 69
  EXPECT_EQ(labelRect(graph, labelled, &cached, fixedPitch), Rect(165.5, -7.5, 69, 15)) << "the given layout is used";

  struct Case {
    const char* name;
    Edge edge;
  };
  // Node 9 is not in the graph, so there is no segment to place the pill on even though the label
  // has text.
  Edge missingEnd = makeEdge(9, 1, 9, EdgeKind::relatesTo, "Hello");
  const Case absent[] = {
      {"empty label", makeEdge(2, 3, 4)},
      {"white space only", makeEdge(3, 1, 2, EdgeKind::childOf, "  \n")},
      {"missing end node", missingEnd},
  };
  for (const Case& c : absent) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(labelRect(graph, c.edge, nullptr, fixedPitch), std::nullopt);
  }
}

TEST_F(EdgeHitTest, TopmostEdge) {
  struct Case {
    const char* name;
    Point point;
    double tolerance;
    std::optional<int> edge;
  };
  // In the first case the point is 0.5 from connection 2 and 5 from connection 1, but inside the
  // pill of connection 1. A tolerance of -1 rules out line hits, since no distance is negative,
  // leaving the pill alone to decide. That matters at (218, 0), which lies on the line of
  // connection 1. The pill spans 182 up to but not including 218, and -7.5 up to but not including
  // 7.5.
  const Case cases[] = {
      {"pill wins over a nearer line", {200.5, 5}, 10, 1},
      {"line at exactly the tolerance", {100, 5}, 5, 1},
      {"line just beyond the tolerance", {100, 5}, 4.99, std::nullopt},
      {"nearest line wins", {203, 100}, 10, 2},
      {"pill includes its minimum corner", {182, -7.5}, -1, 1},
      {"pill excludes its maximum x", {218, 0}, -1, std::nullopt},
      {"pill excludes its maximum y", {190, 7.5}, -1, std::nullopt},
      {"far from everything", {600, 600}, 20, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Edge> hit = topmostEdge(graph, c.point, c.tolerance, fixedPitch);
    // Both sides become optional ids, so a miss compares as nullopt and hit is never dereferenced
    // when empty.
    EXPECT_EQ(hit ? std::optional(hit->id) : std::nullopt, c.edge ? std::optional(eid(*c.edge)) : std::nullopt);
  }
}

}  // namespace
}  // namespace quillmere
