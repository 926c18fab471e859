// The canvas's spatial index answers exactly as walking every node and connection does, for a
// table of views, on a canvas indexed whole and on one brought up to date change by change (moves,
// deletions, insertions, new shapes and icons, new stacking, many connections deleted, a change of
// most nodes), connections found by id included.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "NodeMetrics.hpp"
#include "Operations/GraphOperation.hpp"
#include "Placement/SceneIndex.hpp"

using namespace quillmere;

namespace {

// The id is random, so a node can't be named ahead of time; tests reach it by its handle, which
// the caller must keep unique on the canvas.
Node makeNode(int handle, Point at, NodeShape shape, double scale, double z, std::optional<std::string> icon) {
  return Node::make(NodeID::random(), NodeHandle(handle), shape, {at, scale}, "n" + std::to_string(handle), "",
                    std::move(icon), {}, {}, {}, z, false, {}, ChangeOrigin::user, {});
}

/// A few hundred nodes scattered over 6000 × 4000 with overlaps, mixed shapes, scales, stacking and
/// icons; a tree of child-of connections plus relates-to ones, some far across, some labelled.
SceneGraph scatteredCanvas() {
  // The fixed seed scatters the nodes alike on each run of one build; the ids still differ from
  // run to run.
  std::mt19937 random(57);
  std::uniform_real_distribution<double> x(-3000, 3000), y(-2000, 2000), scale(0.25, 3);
  // Six values shared by 300 nodes leave many overlapping ones level in stacking, so the index
  // must also settle ties as walking does.
  std::uniform_int_distribution<int> pick(0, 5);
  std::vector<Node> nodes;
  std::vector<Edge> edges;
  for (int i = 0; i < 300; ++i) {
    const NodeShape shape = allNodeShapes[static_cast<std::size_t>(i % 3)];
    nodes.push_back(makeNode(i + 1, {x(random), y(random)}, shape, scale(random), pick(random),
                             pick(random) == 0 ? std::optional<std::string>("star") : std::nullopt));
  }
  // Node i hangs under node (i - 1) / 3: nodes 1, 2 and 3 under 0, node 299 under 99. Nodes from
  // 100 on have no children, which is why handle 300 can serve as the leaf below.
  for (int i = 1; i < 300; ++i) {
    edges.push_back(Edge{EdgeID::random(), nodes[i].id, nodes[(i - 1) / 3].id, EdgeKind::childOf,
                         i % 7 == 0 ? "part of" : "", ChangeOrigin::user, {}});
    // Node 5 relates to 294, node 295 to 4. No node meets itself, since i = 299 - i has no whole
    // solution. For i = 225 both connections run to node 74, giving one pair of nodes two
    // connections of different kinds.
    if (i % 5 == 0)
      edges.push_back(Edge{EdgeID::random(), nodes[i].id, nodes[299 - i].id, EdgeKind::relatesTo, "",
                           ChangeOrigin::user, {}});
  }
  return SceneGraph(nodes, edges);
}

const std::vector<Rect>& views() {
  static const std::vector<Rect> rects = {
      Rect(-500, -300, 1000, 600),     // the middle
      Rect(-3500, -2500, 7000, 5000),  // everything
      Rect(2900, 1900, 400, 300),      // a corner, partly beyond the canvas
      Rect(10000, 10000, 500, 500),    // far from everything
      Rect(-40, -30, 0, 0),            // a point
      Rect(-3000, -10, 6000, 20),      // a thin strip across
      Rect(-1, -2000, 2, 4000),        // a thin strip down
  };
  return rects;
}

// Keeps the order of its input, as does the overload for pointers, so comparing the two lists
// checks the order of the nodes as well as which were found.
std::vector<NodeID> ids(const std::vector<Node>& nodes) {
  std::vector<NodeID> out;
  for (const Node& node : nodes) out.push_back(node.id);
  return out;
}

std::vector<NodeID> ids(const std::vector<const Node*>& nodes) {
  std::vector<NodeID> out;
  for (const Node* node : nodes) out.push_back(node->id);
  return out;
}

/// The connections whose span meets the rectangle, by walking them all, sorted by id.
std::vector<EdgeID> edgesByWalking(const SceneGraph& graph, const Rect& rect) {
  std::vector<EdgeID> out;
  for (const auto& [id, edge] : graph.edges()) {
    const std::optional<Segment> s = segment(graph, edge);
    // The span is the box around the segment, not the line itself: a connection from (0, 0) to
    // (1000, 1000) counts for a view near (900, 100) though the line passes well clear of it. A
    // level or upright connection has a span of zero height or width.
    const Rect span(std::min(s->from.x, s->to.x), std::min(s->from.y, s->to.y), std::abs(s->to.x - s->from.x),
                    std::abs(s->to.y - s->from.y));
    if (span.intersects(rect)) out.push_back(id);
  }
  std::sort(out.begin(), out.end(), IDLess());
  return out;
}

/// Every answer of the index against walking the graph, for every view and a grid of points.
void expectSameAsWalking(const SceneIndex& index, const SceneGraph& graph) {
  // A failed ASSERT leaves only this function; the test that called it goes on to its next step.
  ASSERT_TRUE(index.indexes(graph));
  for (const Rect& view : views()) {
    SCOPED_TRACE(::testing::Message() << "view " << view.minX() << ", " << view.minY() << " " << view.width() << " × "
                                    << view.height());
    EXPECT_EQ(ids(index.nodesIn(view)), ids(nodesIn(graph, view)));
    std::vector<const SceneIndex::EdgeEnds*> near;
    index.edgesMeeting(view, near);
    std::vector<EdgeID> found;
    for (const SceneIndex::EdgeEnds* ends : near) {
      found.push_back(ends->edge);
      // at() throws for an id the graph lacks, so a deleted connection that the index still
      // reports fails here.
      const Edge& edge = graph.edges().at(ends->edge);
      const std::optional<Segment> s = segment(graph, edge);
      EXPECT_EQ(ends->from, s->from);
      EXPECT_EQ(ends->to, s->to);
      EXPECT_EQ(ends->labelled, !edge.label.empty());
      EXPECT_EQ(ends->kind, edge.kind);
    }
    // Order is left out of the comparison for connections, but repeats are not: one reported twice
    // makes the lists differ.
    std::sort(found.begin(), found.end(), IDLess());
    EXPECT_EQ(found, edgesByWalking(graph, view));
  }
  // Every connection is found by its id, with the ends walking gives it.
  for (const auto& [id, edge] : graph.edges()) {
    const SceneIndex::EdgeEnds* ends = index.ends(id);
    ASSERT_NE(ends, nullptr);
    EXPECT_EQ(ends->edge, id);
    EXPECT_EQ(ends->source, edge.source);
    EXPECT_EQ(ends->target, edge.target);
    const std::optional<Segment> s = segment(graph, edge);
    EXPECT_EQ(ends->from, s->from);
    EXPECT_EQ(ends->to, s->to);
  }
  // One labelled connection anywhere on the canvas is enough, whatever the view.
  bool labelled = false;
  for (const auto& [id, edge] : graph.edges()) labelled = labelled || (!edge.label.empty() && segment(graph, edge));
  EXPECT_EQ(index.hasLabelledEdges(), labelled);
  // 62 columns by 76 rows, 4712 points in all, some on overlapping nodes and some possibly on bare
  // canvas.
  for (double x = -3000; x <= 3000; x += 97) {
    for (double y = -2000; y <= 2000; y += 53) {
      const std::optional<Node> walked = topmostNode(graph, {x, y});
      const Node* indexed = index.topmostNode({x, y});
      // Whether both found a node is settled first, as an ASSERT, because the ids below are read
      // through both results.
      ASSERT_EQ(indexed != nullptr, walked.has_value()) << x << ", " << y;
      if (indexed) {
        ASSERT_EQ(indexed->id, walked->id) << x << ", " << y;
      }
    }
  }
}

// The handle must be on the canvas, since the lookup is dereferenced unchecked. The reference is
// into the graph and must not outlive it.
const Node& nth(const SceneGraph& graph, int handle) { return *graph.node(NodeHandle(handle)); }

}  // namespace

TEST(SceneIndex, AnswersAsWalkingEveryNodeAndConnection) {
  const SceneGraph graph = scatteredCanvas();
  SceneIndex index;
  index.update(graph);
  expectSameAsWalking(index, graph);
  // The empty canvas.
  SceneIndex empty;
  empty.update(SceneGraph());
  EXPECT_TRUE(empty.nodesIn(views()[1]).empty());
  EXPECT_EQ(empty.topmostNode({0, 0}), nullptr);
}

// One index is carried through all the cases, and each change starts from the canvas the previous
// one left. Their order therefore matters: handle 300 is gone after the leaf is deleted, so later
// cases must not ask for it.
TEST(SceneIndex, FollowsEachChangeAsIfIndexedAfresh) {
  using Change = std::function<std::vector<GraphOperation>(const SceneGraph&)>;
  const auto moved = [](const SceneGraph& g, int handle, Point to) {
    const Node& node = nth(g, handle);
    return GraphOperation::setGeometry(node.id, node.geometry, {to, node.geometry.scale});
  };
  struct Case {
    const char* name;
    Change change;
  } cases[] = {
      {"a node moved far, with its connections", [&](const SceneGraph& g) {
         // Handle 2 is joined to its parent, handle 1, and to its children, handles 5, 6 and 7, so
         // four connections must move an end though none is named in the change.
         return std::vector{moved(g, 2, {2500, -1500})};
       }},
      {"a node resized", [](const SceneGraph& g) {
         const Node& node = nth(g, 5);
         // The canvas was made with scales from 0.25 to 3, so 4 makes this node's scale larger
         // than any indexed before.
         return std::vector{GraphOperation::setGeometry(node.id, node.geometry, {node.geometry.position, 4})};
       }},
      {"a node's shape and icon changed", [](const SceneGraph& g) {
         const Node& node = nth(g, 7);
         return std::vector{GraphOperation::setShape(node.id, node.shape, NodeShape::diamond),
                            GraphOperation::setIcon(node.id, node.icon, std::string("anchor"))};
       }},
      {"a node brought to the front", [](const SceneGraph& g) {
         const Node& node = nth(g, 9);
         // Stacking starts at 0 to 5, so 100 must win at every point this node covers.
         return std::vector{GraphOperation::setZ(node.id, node.z, 100)};
       }},
      {"a leaf deleted with its connections", [](const SceneGraph& g) {
         const Node& leaf = nth(g, 300);
         std::vector<GraphOperation> ops;
         // The connections go before their node, so no step leaves one with a missing end.
         for (const Edge& edge : g.edgesTouching(leaf.id)) ops.push_back(GraphOperation::deleteEdge(edge));
         ops.push_back(GraphOperation::deleteNode(leaf));
         return ops;
       }},
      {"a node added and connected across the canvas", [](const SceneGraph& g) {
         const Node added = makeNode(1000, {-2900, 1900}, NodeShape::circle, 1, 3, std::nullopt);
         // The node comes first because the connection names it as its source.
         return std::vector{GraphOperation::insertNode(added),
                            GraphOperation::insertEdge(Edge{EdgeID::random(), added.id, nth(g, 1).id,
                                                            EdgeKind::relatesTo, "", ChangeOrigin::user, {}})};
       }},
      {"a connection labelled and another unlabelled", [](const SceneGraph& g) {
         std::vector<GraphOperation> ops;
         // Handle 8 has a labelled connection to its parent (i = 7) and three unlabelled ones from
         // its children (i = 22, 23, 24), so the swap tests both directions while no end moves.
         for (const Edge& edge : g.edgesTouching(nth(g, 8).id))
           ops.push_back(GraphOperation::setEdgeLabel(edge.id, edge.label, edge.label.empty() ? "now" : ""));
         return ops;
       }},
      {"every fourth connection deleted", [](const SceneGraph& g) {
         std::vector<GraphOperation> ops;
         int i = 0;
         for (const auto& [id, edge] : g.edges()) {
           if (i++ % 4 == 0) ops.push_back(GraphOperation::deleteEdge(edge));
         }
         return ops;
       }},
      {"every label taken off", [](const SceneGraph& g) {
         std::vector<GraphOperation> ops;
         // From here on no connection has a label, so hasLabelledEdges() must return to false; a
         // flag that could only be raised would fail.
         for (const auto& [id, edge] : g.edges())
           if (!edge.label.empty()) ops.push_back(GraphOperation::setEdgeLabel(id, edge.label, ""));
         return ops;
       }},
      {"most nodes moved at once", [&](const SceneGraph& g) {
         std::vector<GraphOperation> ops;
         // 250 of the 300 nodes then on the canvas: one was deleted and one added earlier.
         for (int handle = 1; handle <= 250; ++handle) {
           const Node& node = nth(g, handle);
           ops.push_back(moved(g, handle, {node.geometry.position.x + 40, node.geometry.position.y - 25}));
         }
         return ops;
       }},
  };
  SceneGraph graph = scatteredCanvas();
  SceneIndex index;
  index.update(graph);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Kept because graph is replaced next, and the deleted connections can be listed only from the
    // older canvas.
    const SceneGraph before = graph;
    graph = graph.applying(c.change(graph));
    // The index is handed the new canvas alone, not the operations, so it must work out by itself
    // what changed.
    index.update(graph);
    expectSameAsWalking(index, graph);
    // A connection that left is no longer found.
    for (const auto& [id, edge] : before.edges()) {
      if (!graph.edges().contains(id)) EXPECT_EQ(index.ends(id), nullptr);
    }
  }
}
