/*
 * Exercises VersionDiff, which pairs the nodes of two graphs and reports what has no partner or
 * has changed. Nodes pair first by handle and creation time, then by normalized title among those
 * left over. Connections are judged afterwards through the node pairs, by their ends and kind. The
 * helpers build the inputs: a small sample graph, a fork of it under new ids, and single nodes
 * with a chosen title and creation time.
 */
#include <gtest/gtest.h>

#include "GraphTestValues.hpp"
#include "Model/VersionDiff.hpp"

using namespace quillmere;
using namespace quillmere::testing;

namespace {

// Node n of a fork gets the id ...1000+n; connections are re-created between the new ids.
NodeID forkID(const NodeID& id) {
  UUID uuid = id.uuid;
  // Flipping one bit keeps distinct ids distinct and gives the same result for the same input, so
  // nodes and the ends of connections can be converted separately and still agree.
  uuid.bytes[13] ^= 0x10;
  return NodeID(uuid);
}

// Copies a graph under new node and edge ids. Handles, creation times and texts stay as they were,
// and these are what the diff can still pair nodes by.
SceneGraph fork(const SceneGraph& graph) {
  std::vector<Node> nodes;
  for (const auto& [id, node] : graph.nodes()) {
    Node copy = node;
    copy.id = forkID(id);
    nodes.push_back(copy);
  }
  std::vector<Edge> edges;
  for (const auto& [id, edge] : graph.edges()) {
    Edge copy = edge;
    // A random id is enough, because connections are matched by ends and kind and not by their own
    // ids.
    copy.id = EdgeID::random();
    copy.source = forkID(edge.source);
    copy.target = forkID(edge.target);
    edges.push_back(copy);
  }
  return SceneGraph(nodes, edges, graph.categories());
}

// Both the id and the handle follow from n, so two nodes with the same n and the same creation
// time pair by identity whatever their titles.
Node titled(int n, std::string title, double created) {
  Node node = makeNode(n, "x");
  node.label = std::move(title);
  node.createdAt = Date{created};
  return node;
}

// 2 and 3 are children of 1; 3 relates to 4.
SceneGraph sample() {
  return SceneGraph(makeNodes(4), {makeEdge(1, 2, 1), makeEdge(2, 3, 1), makeEdge(3, 3, 4, EdgeKind::relatesTo)});
}

}  // namespace

TEST(VersionDiff, SameOrForkedGraphsAreEmpty) {
  SceneGraph graph = sample();
  VersionDiff self(graph, graph);
  EXPECT_TRUE(self.isEmpty());
  EXPECT_EQ(self.matches.size(), 4u);
  for (const auto& [l, r] : self.matches) EXPECT_EQ(l, r);

  // The braces matter: with parentheses this line would declare a function instead of a variable.
  VersionDiff empty{SceneGraph(), SceneGraph()};
  EXPECT_EQ(empty, VersionDiff());
  EXPECT_TRUE(empty.isEmpty());

  SceneGraph forked = fork(graph);
  VersionDiff diff(graph, forked);
  EXPECT_TRUE(diff.isEmpty());
  EXPECT_EQ(diff.matches.at(nid(3)), forkID(nid(3)));
}

TEST(VersionDiff, ChangedTextsOnly) {
  SceneGraph graph = sample();
  SceneGraph forked = fork(graph);
  Node two = forked.nodes().at(forkID(nid(2)));
  Node three = forked.nodes().at(forkID(nid(3)));
  Node four = forked.nodes().at(forkID(nid(4)));
  Node one = forked.nodes().at(forkID(nid(1)));
  // Placed in handle order, so index 1 is node 2, index 2 is node 3 and index 3 is node 4.
  std::vector<Node> nodes = {one, two, three, four};
  // The new title matches nothing on the left, so this node can pair only by handle and creation
  // time, and then counts as changed.
  nodes[1].label = "Retitled";
  nodes[2].colour = PaletteColour::red;  // colour and position are no text change
  nodes[2].geometry.position = {999, 999};
  nodes[3].icon = "";  // no icon versus an empty icon text
  std::vector<Edge> edges;
  for (const auto& [id, e] : forked.edges()) edges.push_back(e);
  // Which edge comes first does not matter, as its ends and kind stay the same.
  edges[0].label = "renamed connection";  // connection labels are not compared
  VersionDiff diff(graph, SceneGraph(nodes, edges));
  EXPECT_EQ(diff.changedLeft, (std::set<NodeID>{nid(2), nid(4)}));
  EXPECT_EQ(diff.changedRight, (std::set<NodeID>{forkID(nid(2)), forkID(nid(4))}));
  EXPECT_TRUE(diff.onlyLeft.empty() && diff.edgesOnlyLeft.empty() && diff.edgesOnlyRight.empty());
  EXPECT_FALSE(diff.isEmpty());
}

TEST(VersionDiff, PairingByTitle) {
  // Creation times differ between the sides unless a case wants identity to pair the nodes. In the
  // case with four "Plan" nodes, the left handles are 3 and 9 and the right ones sort to 2 and 5,
  // so 3 pairs with 2 and 9 with 5, whatever the order in the list. In the last case node 1 pairs
  // by identity despite its new title, which leaves "same" free for left node 2.
  struct Case {
    const char* name;
    std::vector<Node> left;
    std::vector<Node> right;
    std::map<NodeID, NodeID> matches;
    std::set<NodeID> onlyLeft;
    std::set<NodeID> onlyRight;
  } cases[] = {
      {"case and surrounding space ignored", {titled(1, "Idea", 1)}, {titled(2, " IDEA\t", 2)}, {{nid(1), nid(2)}}, {}, {}},
      {"inner runs of white space are one space", {titled(1, "Idea one", 1)}, {titled(2, "idea \n\u00a0one", 2)},
       {{nid(1), nid(2)}}, {}, {}},
      {"a hyphen is not a space", {titled(1, "Idea-one", 1)}, {titled(2, "Idea one", 2)}, {}, {nid(1)}, {nid(2)}},
      {"canonically equal titles pair", {titled(1, "Caf\xC3\xA9", 1)}, {titled(2, "cafe\xCC\x81", 2)},
       {{nid(1), nid(2)}}, {}, {}},
      {"a different creation time never pairs by identity", {titled(1, "A", 1)}, {titled(1, "B", 1.0001)}, {},
       {nid(1)}, {nid(1)}},
      {"the k-th by handle pairs with the k-th", {titled(3, "Plan", 1), titled(9, "Plan", 1)},
       {titled(5, "plan", 2), titled(2, "plan", 2)}, {{nid(3), nid(2)}, {nid(9), nid(5)}}, {}, {}},
      {"surplus stays one-sided", {titled(1, "Plan", 1), titled(2, "Plan", 1)}, {titled(3, "plan", 2)},
       {{nid(1), nid(3)}}, {nid(2)}, {}},
      {"empty titles never pair", {titled(1, "", 1), titled(2, "  ", 1)}, {titled(3, "", 2), titled(4, " ", 2)}, {},
       {nid(1), nid(2)}, {nid(3), nid(4)}},
      {"identity first, then titles among the rest", {titled(1, "Same", 5), titled(2, "Same", 1)},
       {titled(1, "Other", 5), titled(3, "same", 2)}, {{nid(1), nid(1)}, {nid(2), nid(3)}}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VersionDiff diff(SceneGraph(c.left, {}), SceneGraph(c.right, {}));
    EXPECT_EQ(diff.matches, c.matches);
    EXPECT_EQ(diff.onlyLeft, c.onlyLeft);
    EXPECT_EQ(diff.onlyRight, c.onlyRight);
    // Each changed pair adds one id to either side, so the two sets have the same size.
    EXPECT_EQ(diff.changedLeft.size(), diff.changedRight.size());
  }
}

TEST(VersionDiff, ConnectionShapes) {
  SceneGraph graph = sample();
  // The right-hand edges have ids 11 to 13 against 1 to 3 on the left, so no case can pass by
  // comparing edge ids. Direction counts for child-of and not for relates-to.
  struct Case {
    const char* name;
    std::vector<Edge> right;  // between the same nodes (same ids pair by identity)
    std::set<EdgeID> onlyLeft;
    std::set<EdgeID> onlyRight;
  } cases[] = {
      {"reversed relates-to is the same",
       {makeEdge(11, 2, 1), makeEdge(12, 3, 1), makeEdge(13, 4, 3, EdgeKind::relatesTo)}, {}, {}},
      {"reversed child-of differs",
       {makeEdge(11, 1, 2), makeEdge(12, 3, 1), makeEdge(13, 3, 4, EdgeKind::relatesTo)}, {eid(1)}, {eid(11)}},
      {"a change of kind differs",
       {makeEdge(11, 2, 1, EdgeKind::relatesTo), makeEdge(12, 3, 1), makeEdge(13, 3, 4, EdgeKind::relatesTo)},
       {eid(1)},
       {eid(11)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VersionDiff diff(graph, SceneGraph(makeNodes(4), c.right));
    EXPECT_EQ(diff.edgesOnlyLeft, c.onlyLeft);
    EXPECT_EQ(diff.edgesOnlyRight, c.onlyRight);
  }
  // Both relates-to directions on the left match one relates-to on the right.
  SceneGraph twoWays(makeNodes(2), {makeEdge(1, 1, 2, EdgeKind::relatesTo), makeEdge(2, 2, 1, EdgeKind::relatesTo)});
  // One edge answers for two, so shapes are compared as a set and not by how often they occur.
  SceneGraph oneWay(makeNodes(2), {makeEdge(3, 2, 1, EdgeKind::relatesTo)});
  EXPECT_TRUE(VersionDiff(twoWays, oneWay).isEmpty());
  EXPECT_TRUE(VersionDiff(oneWay, twoWays).isEmpty());

  // A connection to a one-sided node is one-sided.
  SceneGraph lessNodes(makeNodes(3), {makeEdge(11, 2, 1), makeEdge(12, 3, 1)});
  // Node 4 has no partner on the right, so edge 3, which ends there, cannot have one either. Edges
  // 1 and 2 still match 11 and 12.
  VersionDiff diff(graph, lessNodes);
  EXPECT_EQ(diff.onlyLeft, (std::set<NodeID>{nid(4)}));
  EXPECT_EQ(diff.edgesOnlyLeft, (std::set<EdgeID>{eid(3)}));
  EXPECT_TRUE(diff.edgesOnlyRight.empty());
}

TEST(VersionDiff, NormalizedTitles) {
  EXPECT_EQ(VersionDiff::normalized("  Idea \t One\n"), "idea one");
  // The ideographic space is white space too, so such a title normalizes to empty and never pairs.
  EXPECT_EQ(VersionDiff::normalized("\u3000"), "");
  // Lower-casing reaches beyond ASCII, and the result keeps the accented letter as one composed
  // character.
  EXPECT_EQ(VersionDiff::normalized("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
}
