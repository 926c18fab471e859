/*
 * Exercises SceneGraph from construction to error wording. The construction tests hand lists of
 * nodes and edges to the constructor and compare either the GraphError it throws or the graph it
 * builds. The reading tests query one small graph for structure, deletion cascades, categories and
 * colours. The storage tests change a copy through GraphOperation values and check that the
 * original keeps its contents, and that tables of many entries can be walked and searched. The
 * last tests fix the text of errors, with and without a graph to name things by handle, and the
 * order of identifiers.
 */
#include <gtest/gtest.h>

#include "GraphTestValues.hpp"
#include "Model/Graph.hpp"
#include "Operations/GraphOperation.hpp"

using namespace quillmere;
using namespace quillmere::testing;
using K = GraphError::Kind;

namespace {

// Turns a refused build into a value that can be compared, by catching the GraphError and
// returning it. Any other exception passes through and fails the calling test.
GraphError buildError(const std::vector<Node>& nodes, const std::vector<Edge>& edges) {
  try {
    SceneGraph graph(nodes, edges, {});
  } catch (const GraphError& e) {
    return e;
  }
  // Reached only when the constructor did not throw. The failure is recorded here because the
  // function still has to return something; staleCategories is expected by no case in the table
  // below, so the comparison fails as well.
  ADD_FAILURE() << "the build was accepted";
  return GraphError::staleCategories();
}

}  // namespace

TEST(SceneGraphBuilder, RefusesInCheckOrder) {
  // Node 9 in all but its handle, which stays 2, while sameID is the opposite: id 3 with handle 9.
  // Each therefore breaks one uniqueness rule and not the other.
  Node twin = makeNode(2);
  twin.id = nid(9);  // new id, handle of node 2
  Node sameID = makeNode(3);
  sameID.handle = NodeHandle(9);
  // Several cases break two rules at once, so the expected error shows which check runs first. In
  // the two-node loop, edges 5 and 4 both lie on the loop and the error carries the ends of edge
  // 4, nodes 1 and 2. In the case after it, the loop is 1, 2, 3 and edge 1 merely leads from it to
  // node 4, yet edge 1 has the smallest id and is the one named.
  struct Case {
    const char* name;
    std::vector<Node> nodes;
    std::vector<Edge> edges;
    GraphError expected;
  } cases[] = {
      {"shared handle names the later node's handle", {makeNode(1), makeNode(2), twin}, {},
       GraphError::duplicateHandle(NodeHandle(2))},
      {"shared id", {makeNode(3), sameID}, {}, GraphError::ofNode(K::duplicateNode, nid(3))},
      {"both ends absent names the source", makeNodes(1), {makeEdge(1, 7, 8)},
       GraphError::ofNode(K::missingEndpoint, nid(7))},
      {"target absent", makeNodes(1), {makeEdge(1, 1, 8)}, GraphError::ofNode(K::missingEndpoint, nid(8))},
      {"self-loop before missing endpoint", makeNodes(1), {makeEdge(1, 7, 7)},
       GraphError::ofNode(K::selfLoop, nid(7))},
      {"repeated edge id before self-loop", makeNodes(2), {makeEdge(1, 1, 2), makeEdge(1, 2, 2)},
       GraphError::ofEdge(K::duplicateEdge, eid(1))},
      {"repeated connection", makeNodes(2),
       {makeEdge(1, 1, 2, EdgeKind::relatesTo), makeEdge(2, 1, 2, EdgeKind::relatesTo)},
       GraphError::duplicateConnection(nid(1), nid(2), EdgeKind::relatesTo)},
      {"two-node loop names the smaller edge id", makeNodes(2), {makeEdge(5, 2, 1), makeEdge(4, 1, 2)},
       GraphError::cycle(nid(1), nid(2))},
      {"an edge above a loop can be named", makeNodes(4),
       {makeEdge(5, 1, 2), makeEdge(6, 2, 3), makeEdge(7, 3, 1), makeEdge(1, 3, 4)},
       GraphError::cycle(nid(3), nid(4))},
      {"connection errors come before the loop search", makeNodes(2),
       {makeEdge(1, 1, 2), makeEdge(2, 2, 1), makeEdge(3, 1, 9)}, GraphError::ofNode(K::missingEndpoint, nid(9))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares whole errors, not just their kinds, so the identifiers they carry must match too.
    EXPECT_EQ(buildError(c.nodes, c.edges), c.expected);
  }
}

TEST(SceneGraphBuilder, AcceptsWellFormedParts) {
  std::vector<NodeCategory> legend = {{"Risk", PaletteColour::red, ""}, {"Idea", PaletteColour::blue, "x"}};
  // Nodes 1 and 2 are joined three times here. That is allowed because a repeated connection means
  // the same source, target and kind: the two relates-to edges run in opposite directions, and the
  // third edge is of another kind. A child-of pair in both directions would instead be refused as
  // a loop.
  SceneGraph graph(makeNodes(3),
                   {makeEdge(1, 1, 2, EdgeKind::relatesTo), makeEdge(2, 2, 1, EdgeKind::relatesTo),
                    makeEdge(3, 1, 2, EdgeKind::childOf), makeEdge(4, 3, 2)},
                   legend);
  EXPECT_EQ(graph.nodes().size(), 3u);
  EXPECT_EQ(graph.edges().size(), 4u);
  EXPECT_EQ(graph.categories(), legend);
  EXPECT_TRUE(graph.checkInvariants());
  // A graph built from the same parts in another order is equal.
  SceneGraph again({makeNode(3), makeNode(1), makeNode(2)},
                   {makeEdge(4, 3, 2), makeEdge(3, 1, 2), makeEdge(2, 2, 1, EdgeKind::relatesTo),
                    makeEdge(1, 1, 2, EdgeKind::relatesTo)},
                   legend);
  // Equality compares contents, whereas isIdentical asks whether two graphs share storage. Two
  // separate builds hold equal contents in storage of their own, so the first holds and the second
  // does not.
  EXPECT_EQ(graph, again);
  EXPECT_FALSE(graph.isIdentical(again));
  // The legend's order counts.
  SceneGraph reordered(makeNodes(3), {}, {legend[1], legend[0]});
  SceneGraph plain(makeNodes(3), {}, legend);
  EXPECT_NE(reordered, plain);
}

TEST(SceneGraphReading, StructureQueries) {
  // 2 and 3 are children of 1; 3 is also a child of 4; 5 is a child of 2; 6 relates to 1.
  SceneGraph graph(makeNodes(6), {makeEdge(1, 2, 1), makeEdge(2, 3, 1), makeEdge(3, 3, 4), makeEdge(4, 5, 2),
                                  makeEdge(5, 6, 1, EdgeKind::relatesTo)});
  EXPECT_EQ(graph.parents(nid(3)), (std::set<NodeID>{nid(1), nid(4)}));
  EXPECT_EQ(graph.children(nid(1)), (std::set<NodeID>{nid(2), nid(3)}));
  // A node counts among its own ancestors: from 5 the walk goes to 2 and then 1, and the result
  // holds all three. Node 4 has no parent and yields just itself.
  EXPECT_EQ(graph.ancestors(nid(5)), (std::set<NodeID>{nid(5), nid(2), nid(1)}));
  EXPECT_EQ(graph.ancestors(nid(4)), (std::set<NodeID>{nid(4)}));
  // Edges 1, 2 and 5 end at node 1. Both kinds count, and so would edges leaving the node.
  EXPECT_EQ(graph.edgesTouching(nid(1)).size(), 3u);
  // An id that is not in the graph gives an empty answer, not an error.
  EXPECT_TRUE(graph.edgesTouching(nid(42)).empty());
  EXPECT_TRUE(graph.parents(nid(42)).empty());
  // Asserted rather than expected, because the next line dereferences the pointer.
  ASSERT_NE(graph.node(NodeHandle(5)), nullptr);
  EXPECT_EQ(graph.node(NodeHandle(5))->id, nid(5));
  EXPECT_EQ(graph.node(NodeHandle(7)), nullptr);
  EXPECT_EQ(graph.maxHandle(), NodeHandle(6));
  EXPECT_EQ(SceneGraph().maxHandle(), std::nullopt);

  // Deleting a node takes along a child once all of its parents are gone. Given node 1, node 2
  // loses its only parent and goes, then 5 loses 2 and goes, but 3 stays because 4 is still its
  // parent. Given 4 and 1 together, 3 has no parent left and goes too.
  struct Case {
    const char* name;
    std::vector<NodeID> given;
    std::set<NodeID> expected;
  } cases[] = {
      {"a child with one parent goes along, transitively", {nid(1)}, {nid(1), nid(2), nid(5)}},
      {"a child keeps a surviving parent", {nid(2)}, {nid(2), nid(5)}},
      {"both parents gone takes the child", {nid(4), nid(1)}, {nid(1), nid(2), nid(3), nid(4), nid(5)}},
      {"relates-to pulls nothing in; absent ids dropped", {nid(6), nid(99)}, {nid(6)}},
      {"repeats count once", {nid(5), nid(5)}, {nid(5)}},
      {"one parent of two gone takes nothing more", {nid(4)}, {nid(4)}},
      {"every node", {nid(1), nid(2), nid(3), nid(4), nid(5), nid(6)}, {nid(1), nid(2), nid(3), nid(4), nid(5), nid(6)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(graph.cascadeDeletion(c.given), c.expected);
    // Whether it takes more than the nodes given, asked without working out what.
    std::set<NodeID> present;
    // Keeps the given ids that name a node, once each. For nodes 6 and 99 this leaves one id, and
    // the expected set also has one, so the deletion takes nothing more.
    for (const NodeID& id : c.given)
      if (graph.nodes().contains(id)) present.insert(id);
    EXPECT_EQ(graph.deletionTakesMore(present), c.expected.size() > present.size());
  }
}

TEST(SceneGraphReading, CategoriesAndColours) {
  Node plain = makeNode(1), risky = makeNode(2), own = makeNode(3), unknown = makeNode(4);
  risky.category = "Risks ";
  own.category = "risk";
  own.colour = PaletteColour::teal;
  unknown.category = "Elsewhere";
  SceneGraph graph({plain, risky, own, unknown}, {},
                   {{"risk", PaletteColour::red, ""}, {"Bus", PaletteColour::green, ""},
                    {"class", PaletteColour::pink, ""}});
  // Names match despite case, outer spaces and a plural s. The s is not simply cut off both sides:
  // if it were, "bu" would find "Bus" and "clas" would find "class", which the checks below rule
  // out.
  EXPECT_EQ(graph.category(std::string("Risks "))->name, "risk");
  EXPECT_EQ(graph.category(std::string("bus"))->name, "Bus");
  EXPECT_FALSE(graph.category(std::string("bu")));
  EXPECT_FALSE(graph.category(std::string("clas")));
  EXPECT_FALSE(graph.category(std::nullopt));
  EXPECT_EQ(graph.colour(plain), std::nullopt);
  // A node's own colour comes before its category's, so own stays teal although "risk" is red. A
  // category missing from the legend gives no colour.
  EXPECT_EQ(graph.colour(risky), PaletteColour::red);
  EXPECT_EQ(graph.colour(own), PaletteColour::teal);
  EXPECT_EQ(graph.colour(unknown), std::nullopt);
}

TEST(SceneGraphStorage, CopiesShareUntilOneChanges) {
  SceneGraph original(makeNodes(300), {makeEdge(1, 2, 1)});
  SceneGraph copy = original;
  EXPECT_TRUE(copy.isIdentical(original));

  // A refused change leaves the copy identical.
  EXPECT_THROW(copy.apply(GraphOperation::setLabel(nid(1), "wrong", "x")), GraphError);
  EXPECT_TRUE(copy.isIdentical(original));

  // The second argument has to equal the label the node has now, which is why "wrong" was refused
  // above and "Node 1" is accepted here.
  copy.apply(GraphOperation::setLabel(nid(1), "Node 1", "Changed"));
  EXPECT_FALSE(copy.isIdentical(original));
  EXPECT_EQ(original.nodes().at(nid(1)).label, "Node 1");
  EXPECT_EQ(copy.nodes().at(nid(1)).label, "Changed");
  EXPECT_NE(copy, original);

  // Setting the old label back makes the two graphs equal in contents again; nothing is claimed
  // about their sharing storage once more.
  copy.apply(GraphOperation::setLabel(nid(1), "Changed", "Node 1"));
  EXPECT_EQ(copy, original);
  EXPECT_TRUE(copy.checkInvariants());
  EXPECT_TRUE(original.checkInvariants());

  // Deleting in the copy leaves every table of the original whole.
  copy.apply(GraphOperation::deleteEdge(makeEdge(1, 2, 1)));
  // The edge went first, so node 2 has no connection left when it is deleted.
  copy.apply(GraphOperation::deleteNode(makeNode(2)));
  EXPECT_EQ(original.nodes().size(), 300u);
  EXPECT_EQ(original.edges().size(), 1u);
  EXPECT_EQ(original.node(NodeHandle(2))->id, nid(2));
  EXPECT_EQ(original.edgesTouching(nid(1)).size(), 1u);
  EXPECT_EQ(copy.node(NodeHandle(2)), nullptr);
  EXPECT_TRUE(copy.edgesTouching(nid(1)).empty());
  EXPECT_TRUE(copy.checkInvariants());
}

TEST(SceneGraphStorage, TablesIterateOverEveryEntry) {
  SceneGraph graph(makeNodes(1000), {});
  std::set<NodeID> seen;
  for (const auto& [id, node] : graph.nodes()) {
    EXPECT_EQ(id, node.id);
    seen.insert(id);
  }
  // The set drops repeats, so 1000 distinct ids show that the walk reached every entry.
  EXPECT_EQ(seen.size(), 1000u);
  EXPECT_NE(graph.nodes().find(nid(17)), graph.nodes().end());
  EXPECT_EQ(graph.nodes().find(nid(1001)), graph.nodes().end());
  // The two temporaries are different graphs, so the ends of empty tables must compare equal
  // across graphs.
  EXPECT_EQ(SceneGraph().nodes().begin(), SceneGraph().nodes().end());
}

TEST(GraphErrorWording, NamesTheIdentifiers) {
  EXPECT_EQ(describe(GraphError::ofNode(K::missingNode, nid(1))),
            "node 0000000a-0000-4000-8000-000000000001 is not in the canvas.");
  EXPECT_EQ(describe(GraphError::duplicateHandle(NodeHandle(12))), "another node already has the handle n12.");
  EXPECT_EQ(describe(GraphError::cycle(nid(1), nid(2))),
            "making node 0000000a-0000-4000-8000-000000000001 a child of node "
            "0000000a-0000-4000-8000-000000000002 closes a loop of child-of connections.");
  EXPECT_EQ(describe(GraphError::staleCategories()), "the legend is no longer the one the change started from.");
  // With the graph at hand, what it holds is named by handle.
  SceneGraph graph(makeNodes(3), {makeEdge(1, 2, 1)});
  EXPECT_EQ(describe(GraphError::cycle(nid(1), nid(2)), graph),
            "making node n1 a child of node n2 closes a loop of child-of connections.");
  // Edge 1 has node 2 as its source and node 1 as its target, hence "from n2 to n1".
  EXPECT_EQ(describe(GraphError::ofEdge(K::staleEdgeLabel, eid(1)), graph),
            "the label of the connection from n2 to n1 is no longer the one the change started from.");
  // Node 9 is not in this graph and has no handle to show, so the wording falls back to the full
  // id.
  EXPECT_EQ(describe(GraphError::ofNode(K::missingNode, nid(9)), graph),
            "node 0000000a-0000-4000-8000-000000000009 is not in the canvas.");
  EXPECT_STREQ(GraphError::ofEdge(K::edgeMismatch, eid(1)).what(), "GraphError.edgeMismatch");
  // Every case has its own wording.
  std::set<std::string> texts;
  // Walks the kinds by number from 0, so staleCategories has to stay the last one; a kind added
  // after it would not be visited.
  for (int k = 0; k <= static_cast<int>(K::staleCategories); ++k) {
    GraphError e;
    e.kind = static_cast<K>(k);
    texts.insert(describe(e));
  }
  // Two kinds with the same text would collapse in the set and lower this count. Adding a kind
  // means raising the number.
  EXPECT_EQ(texts.size(), 24u);
}

TEST(GraphErrorWording, LegendRefusals) {
  EXPECT_EQ(describe(Legend::Refusal{Legend::Refusal::Kind::emptyName, {}}, "  "), "a category needs a name.");
  // The name appears in quotes as it was typed, leading space included. The 8 does not come from
  // the list, which has two names here.
  EXPECT_EQ(describe(Legend::Refusal{Legend::Refusal::Kind::full, {"Risk", "Idea"}}, " Goal"),
            "the legend already has 8 categories (Risk, Idea); use one of them for \" Goal\" rather than adding "
            "another.");
}

TEST(IdentifierOrder, QuickComparisonIsTextOrder) {
  std::vector<NodeID> ids;
  for (int i = 0; i < 200; ++i) ids.push_back(NodeID::random());
  ids.push_back(*NodeID::fromString("ffffffff-0000-4000-8000-000000000000"));
  ids.push_back(*NodeID::fromString("00000000-ffff-4000-8000-000000000001"));
  for (const NodeID& a : ids) {
    // Indices 200 and 201 are the two ids written out above, whose ff bytes would sort before 00
    // if bytes were compared as signed numbers. Each of the four is also compared with itself,
    // where both sides must be false.
    for (const NodeID& b : {ids[0], ids[7], ids[200], ids[201]}) {
      EXPECT_EQ(IDLess()(a, b), a.string() < b.string()) << a.string() << " " << b.string();
    }
  }
}
