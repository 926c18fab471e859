// The exported part of a graph and the rectangle its picture covers (fixed-pitch labels: 5.5
// points a character at 11 points, line height 11).
#include <gtest/gtest.h>

#include "Labels/ExportBounds.hpp"
#include "Labels/FixedPitchTextEngine.hpp"
#include "LabelFixtures.hpp"
#include "Model/GraphTestValues.hpp"
#include "Model/SceneGraphExport.hpp"

namespace quillmere {
namespace {

using testing::eid;
using testing::makeEdge;
using testing::makeNode;
using testing::nid;
using testing::nodeAt;

// Checks two steps of exporting a picture: measuring the rectangle that nodes, icon badges and
// label pills cover, and cutting a graph down to a chosen set of nodes. The bounds cases compare
// whole rectangles, so each element's share shows up as a shift of one edge. The cutting cases all
// start from one three-node graph, which must come out unchanged.
const FixedPitchTextEngine fixedPitch;

TEST(ExportBounds, NodesBadgesLabelsAndMargin) {
  Node withIcon = nodeAt(1, {0, 0});
  withIcon.icon = "star";
  const std::string wide(25, 'w');  // 137.5 wide: pill 146 × 15
  struct Case {
    const char* name;
    SceneGraph graph;
    Rect expected;
  };
  // The wide label shows the margin: its pill reaches x = −73 and the rectangle starts at −105, so
  // 32 points are added. A node ends 48 below its centre, and 48 + 32 gives the 80. The badge
  // moves just the left edge, by 13.
  const Case cases[] = {
      {"no nodes", SceneGraph(), Rect::null()},
      {"one node", SceneGraph({nodeAt(1, {0, 0})}, {}), Rect(-104, -80, 208, 160)},
      {"icon badge", SceneGraph({withIcon}, {}), Rect(-117, -80, 221, 160)},
      // Segment (0, 48)–(0, 152), pill centred on (0, 100), x −73…73: one point beyond each side.
      {"wide label between close nodes",
       SceneGraph({nodeAt(1, {0, 0}), nodeAt(2, {0, 200})}, {makeEdge(1, 1, 2, EdgeKind::childOf, wide)}),
       Rect(-105, -80, 210, 360)},
      {"empty and blank labels add nothing",
       SceneGraph({nodeAt(1, {0, 0}), nodeAt(2, {0, 200})},
                  {makeEdge(1, 1, 2, EdgeKind::childOf, ""), makeEdge(2, 1, 2, EdgeKind::relatesTo, " \n ")}),
       Rect(-104, -80, 208, 360)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rect bounds = exportBounds(c.graph, fixedPitch);
    EXPECT_EQ(bounds.isNull(), c.expected.isNull());
    // Without nodes there is nothing to measure, so the null state is the whole expectation.
    if (!c.expected.isNull()) {
      EXPECT_EQ(bounds, c.expected) << bounds.minX() << " " << bounds.minY() << " " << bounds.width() << " "
                                    << bounds.height();
    }
  }
}

TEST(Keeping, KeepsTheChosenNodesAndTheConnectionsAmongThem) {
  Node categorised = nodeAt(1, {0, 0});
  categorised.category = "Services";
  // No node uses "People"; it is here to show that unused legend entries survive the cut.
  std::vector<NodeCategory> legend = {{"Services", PaletteColour::teal, "backend"}, {"People", PaletteColour::red, ""}};
  SceneGraph graph({categorised, nodeAt(2, {300, 0}), nodeAt(3, {600, 0})},
                   {makeEdge(1, 1, 2, EdgeKind::childOf, "uses"), makeEdge(2, 1, 3, EdgeKind::relatesTo)}, legend);

  EXPECT_EQ(keeping(graph, {}), graph) << "an empty set keeps everything";

  // A set of unknown ids is not the same as an empty set: it matches nothing, so nodes and edges
  // go while the legend stays.
  SceneGraph none = keeping(graph, {nid(7), nid(8)});
  EXPECT_EQ(none.nodes().size(), 0u);
  EXPECT_EQ(none.edges().size(), 0u);
  EXPECT_EQ(none.categories(), legend);

  // The unknown id 9 is ignored. Edge 2 is dropped because its far end, node 3, is not kept.
  SceneGraph kept = keeping(graph, {nid(1), nid(2), nid(9)});
  EXPECT_EQ(kept.nodes().size(), 2u);
  EXPECT_EQ(kept.nodes().find(nid(1))->second, categorised);
  EXPECT_EQ(kept.nodes().find(nid(2))->second, graph.nodes().find(nid(2))->second);
  ASSERT_EQ(kept.edges().size(), 1u);
  EXPECT_EQ(kept.edges().find(eid(1))->second, graph.edges().find(eid(1))->second);
  EXPECT_EQ(kept.categories(), legend);
  // The colour comes from matching the node's category name with the legend, so it would be lost
  // if the legend were not carried over.
  EXPECT_EQ(kept.colour(kept.nodes().find(nid(1))->second), PaletteColour::teal);
  EXPECT_NE(kept.node(NodeHandle(2)), nullptr) << "handles are indexed";
  EXPECT_TRUE(kept.checkInvariants());
  EXPECT_EQ(graph.nodes().size(), 3u) << "the graph itself is unchanged";
}

}  // namespace
}  // namespace quillmere
