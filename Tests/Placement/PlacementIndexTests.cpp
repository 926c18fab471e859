// The kept placement index: after every kind of change a canvas goes through, the index brought up
// to date part by part holds exactly what an index built afresh from the new graph holds, and
// places new nodes exactly where a fresh run places them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Operations/GraphOperation.hpp"
#include "Operations/Transaction.hpp"
#include "PlacementFixtures.hpp"
#include "Placement/PlacementIndex.hpp"

using namespace quillmere;
using namespace quillmere::testing;

namespace {

/// Trees of five (a parent above four children) on a grid, a few relates-to connections between
/// trees, one wide node of scale 3 in the middle and one diamond on the right rim.
struct Canvas {
  SceneGraph graph;
  std::vector<Node> nodes;
  std::vector<Edge> edges;
  std::size_t widest = 0;  // the position of the scale-3 node
};

Canvas makeCanvas(int trees) {
  Canvas canvas;
  const int columns = 12;
  for (int t = 0; t < trees; ++t) {
    const double cx = (t % columns) * 800.0, cy = (t / columns) * 400.0;
    auto add = [&](Point p, NodeShape shape = NodeShape::roundedRect, double scale = 1) {
      canvas.nodes.push_back(node(static_cast<std::int64_t>(canvas.nodes.size()) + 1, p, shape, scale));
      return canvas.nodes.back();
    };
    if (t == trees / 2) canvas.widest = canvas.nodes.size();
    Node parent = add({cx, cy}, t == trees / 2 ? NodeShape::circle : NodeShape::roundedRect, t == trees / 2 ? 3 : 1);
    for (int k = 0; k < 4; ++k) canvas.edges.push_back(childOf(add({cx - 264 + k * 176, cy + 160}), parent));
    if (t > 0 && t % 3 == 0) canvas.edges.push_back(relatesTo(parent, canvas.nodes[canvas.nodes.size() - 10]));
  }
  canvas.nodes.push_back(node(static_cast<std::int64_t>(canvas.nodes.size()) + 1, {columns * 800.0, 0},
                              NodeShape::diamond));
  canvas.graph = SceneGraph(canvas.nodes, canvas.edges);
  return canvas;
}

const Node& widest(const Canvas& canvas) { return canvas.nodes[canvas.widest]; }
const Node& onTheRim(const Canvas& canvas) { return canvas.nodes.back(); }

std::vector<GraphOperation> deleting(const SceneGraph& graph, const NodeID& doomed) {
  std::vector<GraphOperation> operations;
  for (const Edge& edge : graph.edgesTouching(doomed)) operations.push_back(GraphOperation::deleteEdge(edge));
  operations.push_back(GraphOperation::deleteNode(graph.nodes().at(doomed)));
  return operations;
}

/// The node as the graph holds it now moved to `to` (and given `scale` when one is named).
GraphOperation moving(const SceneGraph& graph, const NodeID& id, Point to, std::optional<double> scale = {}) {
  const NodeGeometry from = graph.nodes().at(id).geometry;
  return GraphOperation::setGeometry(id, from, NodeGeometry{to, scale.value_or(from.scale)});
}

/// The graph's nodes by handle.
std::vector<Node> inHandleOrder(const SceneGraph& graph) {
  std::vector<Node> nodes;
  for (const auto& [id, n] : graph.nodes()) nodes.push_back(n);
  std::sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) { return a.handle < b.handle; });
  return nodes;
}

/// Expects the kept index to hold what a fresh one holds, and both to place alike.
void expectLikeFresh(const Placement::Index& kept, const SceneGraph& graph, const std::vector<NodeID>& around) {
  Placement::Index fresh(graph);
  EXPECT_EQ(contents(kept), contents(fresh));
  const std::vector<PlacementRequest> probes = probeRequests(around);
  std::vector<Point> keptPoints = Placement::place(probes, graph, kept);
  std::vector<Point> freshPoints = Placement::place(probes, graph);
  ASSERT_EQ(keptPoints.size(), freshPoints.size());
  for (std::size_t i = 0; i < keptPoints.size(); ++i) {
    EXPECT_EQ(keptPoints[i].x, freshPoints[i].x) << "request " << i;
    EXPECT_EQ(keptPoints[i].y, freshPoints[i].y) << "request " << i;
  }
}

/// One kind of change, as the operations that make it on the graph as it is.
struct Step {
  const char* name;
  std::function<std::vector<GraphOperation>(const Canvas&, const SceneGraph&)> operations;
};

std::vector<Step> steps() {
  using Operations = std::vector<GraphOperation>;
  return {
      {"a new node", [](const Canvas&, const SceneGraph&) {
         return Operations{GraphOperation::insertNode(node(9001, {-500, -500}))};
       }},
      {"a new node with its connection", [](const Canvas& c, const SceneGraph&) {
         Node added = node(9002, {0, 600});
         return Operations{GraphOperation::insertNode(added), GraphOperation::insertEdge(childOf(added, c.nodes[0]))};
       }},
      {"a node moved, with its connections", [](const Canvas& c, const SceneGraph& g) {
         return Operations{moving(g, c.nodes[0].id, {100, -300})};
       }},
      {"a node resized", [](const Canvas& c, const SceneGraph& g) {
         return Operations{moving(g, c.nodes[1].id, c.nodes[1].geometry.position, 2.5)};
       }},
      {"a node's shape changed", [](const Canvas& c, const SceneGraph& g) {
         return Operations{GraphOperation::setShape(c.nodes[5].id, g.nodes().at(c.nodes[5].id).shape, NodeShape::diamond)};
       }},
      {"a connection added", [](const Canvas& c, const SceneGraph&) {
         return Operations{GraphOperation::insertEdge(relatesTo(c.nodes[2], c.nodes[40]))};
       }},
      {"a connection deleted", [](const Canvas& c, const SceneGraph&) {
         return Operations{GraphOperation::deleteEdge(c.edges[3])};
       }},
      {"a node deleted with its connections", [](const Canvas& c, const SceneGraph& g) {
         return deleting(g, c.nodes[10].id);
       }},
      {"the widest node deleted", [](const Canvas& c, const SceneGraph& g) { return deleting(g, widest(c).id); }},
      {"the node on the rim moved inward", [](const Canvas& c, const SceneGraph& g) {
         return Operations{moving(g, onTheRim(c).id, {0, 0})};
       }},
      {"a node raised above all", [](const Canvas& c, const SceneGraph& g) {
         return Operations{GraphOperation::setZ(c.nodes[3].id, g.nodes().at(c.nodes[3].id).z, 1e6)};
       }},
      {"the topmost node deleted", [](const Canvas&, const SceneGraph& g) {
         std::vector<Node> nodes = inHandleOrder(g);
         auto top = std::max_element(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) { return a.z < b.z; });
         return deleting(g, top->id);
       }},
      {"a title changed", [](const Canvas& c, const SceneGraph& g) {
         return Operations{GraphOperation::setLabel(c.nodes[0].id, g.nodes().at(c.nodes[0].id).label, "Renamed")};
       }},
      {"most nodes deleted", [](const Canvas&, const SceneGraph& g) {
         Operations operations;
         SceneGraph graph = g;
         std::vector<Node> nodes = inHandleOrder(g);
         for (std::size_t i = 0; i + 20 < nodes.size(); ++i) {
           Operations more = deleting(graph, nodes[i].id);
           graph = graph.applying(more);
           operations.insert(operations.end(), more.begin(), more.end());
         }
         return operations;
       }},
      {"every node moved", [](const Canvas&, const SceneGraph& g) {
         Operations operations;
         for (const Node& n : inHandleOrder(g)) {
           operations.push_back(moving(g, n.id, {n.geometry.position.x + 10, n.geometry.position.y}));
         }
         return operations;
       }},
  };
}

/// Anchors for the probes that exist in the graph: the first tree's parent and a middle leaf.
std::vector<NodeID> around(const Canvas& c, const SceneGraph& graph) {
  std::vector<NodeID> ids;
  for (std::size_t i : {std::size_t{0}, c.nodes.size() / 2 + 1}) {
    if (graph.nodes().contains(c.nodes[i].id)) ids.push_back(c.nodes[i].id);
  }
  if (ids.empty()) ids.push_back(inHandleOrder(graph).front().id);
  return ids;
}

}  // namespace

TEST(PlacementIndexFollowing, EachKindOfChangeLeavesTheIndexAsAFreshOne) {
  const Canvas canvas = makeCanvas(60);
  for (const Step& step : steps()) {
    SCOPED_TRACE(step.name);
    for (bool segmentsFirst : {true, false}) {
      SCOPED_TRACE(segmentsFirst ? "segments built before the change" : "segments first asked for after it");
      Placement::Index kept(canvas.graph);
      if (segmentsFirst) kept.lines();
      const SceneGraph after = canvas.graph.applying(step.operations(canvas, canvas.graph));
      kept.update(after);
      expectLikeFresh(kept, after, around(canvas, after));
    }
  }
}

TEST(PlacementIndexFollowing, ChangesUndoneAndRedoneInTurnKeepItLikeAFreshOne) {
  const Canvas canvas = makeCanvas(60);
  Placement::Index kept(canvas.graph);
  kept.lines();
  SceneGraph graph = canvas.graph;
  // Each change on the running graph, then its inverse (undo), then the change again (redo), as a
  // session applies them; the graph goes on from the redone state.
  for (const Step& step : steps()) {
    SCOPED_TRACE(step.name);
    const Transaction change{step.name, ChangeOrigin::user, step.operations(canvas, graph)};
    const SceneGraph changed = graph.applying(change.operations);
    const SceneGraph undone = changed.applying(change.inverse().operations);
    const SceneGraph redone = undone.applying(change.operations);
    for (const SceneGraph* next : {&changed, &undone, &redone}) {
      kept.update(*next);
      expectLikeFresh(kept, *next, around(canvas, *next));
    }
    graph = redone;
  }
  // The same canvas read again shares nothing with the one indexed.
  const SceneGraph reread(canvas.nodes, canvas.edges);
  kept.update(reread);
  expectLikeFresh(kept, reread, around(canvas, reread));
}

TEST(PlacementIndexFollowing, AnIndexOfAnotherGraphIsNotUsed) {
  const Canvas canvas = makeCanvas(4);
  Placement::Index stale(canvas.graph);
  const SceneGraph moved = canvas.graph.applying({moving(canvas.graph, canvas.nodes[1].id, {0, 160})});
  const std::vector<PlacementRequest> probes = probeRequests({canvas.nodes[0].id});
  EXPECT_EQ(Placement::place(probes, moved, stale), Placement::place(probes, moved));
}
