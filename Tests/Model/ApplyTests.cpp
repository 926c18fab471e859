/*
 * Checks how operations change a scene graph and which GraphError they refuse with. An operation
 * that edits or deletes carries the old value it expects to find, so a stale one is refused; apply
 * edits a graph in place, while applying runs a list and returns a new graph. ApplyTest gives its
 * tests a three-node graph, and they edit copies of it so that it stays available for comparison.
 * The two tests at the end build larger child-of graphs, one for the loop check of a single
 * connection and one for long lists of insertions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "GraphTestValues.hpp"
#include "Model/Graph.hpp"
#include "Operations/GraphOperation.hpp"

using namespace quillmere;
using namespace quillmere::testing;
using K = GraphError::Kind;
using Op = GraphOperation;

namespace {

// Node 1 is the parent of node 2 (connection 1, labelled "part"); node 3 stands alone. Node 1
// carries every optional field.
class ApplyTest : public ::testing::Test {
 protected:
  // The graph is built last because it takes the finished node, connection and legend. The
  // separate members remain as exact copies of what it holds, which operations need as their old
  // values: deleteEdge(link) is accepted only because link equals the stored connection.
  void SetUp() override {
    one = makeNode(1);
    one.icon = "database";
    one.category = "Risk";
    one.colour = PaletteColour::blue;
    one.format = NodeFormat::full;
    one.detail = "Why";
    link = makeEdge(1, 2, 1, EdgeKind::childOf, "part");
    legend = {{"Risk", PaletteColour::red, ""}, {"Idea", PaletteColour::blue, ""}};
    graph = SceneGraph({one, makeNode(2), makeNode(3)}, {link}, legend);
  }

  Node one;
  Edge link;
  std::vector<NodeCategory> legend;
  SceneGraph graph;
};

}  // namespace

// Many rows break two rules at once, and the expected error tells which check comes first. For
// example, makeEdge(2, 9, 9) is both a self-loop and a connection to an absent node, and selfLoop
// has to win. Changing the order of the checks would change the error a caller sees, even though
// the operation would still be refused.
TEST_F(ApplyTest, RefusalsInCheckOrderLeaveTheGraphUnchanged) {
  // Id 9 is free but handle 2 belongs to node 2, so only the handle check can refuse this node.
  Node sameHandle = makeNode(9);
  sameHandle.handle = NodeHandle(2);
  // Differs from the stored node 1 in its label alone, which is enough for a delete to be refused.
  Node stale = one;
  stale.label = "Before";
  // Node 2 with a wrong label, while connection 1 still touches it. Both nodeMismatch and
  // nodeHasEdges would apply; the correct copy in a later row gets nodeHasEdges.
  Node staleWithEdges = makeNode(2);
  staleWithEdges.label = "Before";
  Edge relabelled = link;
  relabelled.label = "other";
  NodeGeometry geometry = one.geometry;
  // Keeps the position and changes the scale from 1 to 2, so a comparison of positions alone would
  // wrongly accept it as the old geometry.
  NodeGeometry otherScale{geometry.position, 2};
  struct Case {
    const char* name;
    GraphOperation operation;
    GraphError expected;
  } cases[] = {
      {"insert: id checked before handle", Op::insertNode(makeNode(1)), GraphError::ofNode(K::duplicateNode, nid(1))},
      {"insert: handle taken", Op::insertNode(sameHandle), GraphError::duplicateHandle(NodeHandle(2))},
      {"delete: absent node, though consistent", Op::deleteNode(makeNode(9)),
       GraphError::ofNode(K::missingNode, nid(9))},
      {"delete: stale copy", Op::deleteNode(stale), GraphError::ofNode(K::nodeMismatch, nid(1))},
      {"delete: mismatch before connections", Op::deleteNode(staleWithEdges),
       GraphError::ofNode(K::nodeMismatch, nid(2))},
      {"delete: still connected", Op::deleteNode(makeNode(2)), GraphError::ofNode(K::nodeHasEdges, nid(2))},
      {"geometry: missing before stale", Op::setGeometry(nid(9), otherScale, geometry),
       GraphError::ofNode(K::missingNode, nid(9))},
      {"geometry: differs only in scale", Op::setGeometry(nid(1), otherScale, geometry),
       GraphError::ofNode(K::staleGeometry, nid(1))},
      {"label", Op::setLabel(nid(1), "Node 2", "Node 1"), GraphError::ofNode(K::staleLabel, nid(1))},
      {"detail", Op::setDetail(nid(1), "", "Why"), GraphError::ofNode(K::staleDetail, nid(1))},
      {"icon: absent is not the current slug", Op::setIcon(nid(1), std::nullopt, "database"),
       GraphError::ofNode(K::staleIcon, nid(1))},
      {"icon: empty text is not absent", Op::setIcon(nid(2), std::string(""), std::nullopt),
       GraphError::ofNode(K::staleIcon, nid(2))},
      {"shape", Op::setShape(nid(1), NodeShape::circle, NodeShape::diamond), GraphError::ofNode(K::staleShape, nid(1))},
      {"category", Op::setCategory(nid(1), std::string("risk"), std::nullopt),
       GraphError::ofNode(K::staleCategory, nid(1))},
      {"colour", Op::setColour(nid(1), std::nullopt, PaletteColour::blue), GraphError::ofNode(K::staleColour, nid(1))},
      {"format", Op::setFormat(nid(1), NodeFormat::outline, NodeFormat::full),
       GraphError::ofNode(K::staleFormat, nid(1))},
      {"z", Op::setZ(nid(1), 2, 3), GraphError::ofNode(K::staleZ, nid(1))},
      {"placed", Op::setUserPlaced(nid(1), true, false), GraphError::ofNode(K::staleUserPlaced, nid(1))},
      {"z on a missing node", Op::setZ(nid(9), 1, 3), GraphError::ofNode(K::missingNode, nid(9))},
      {"legend in another order", Op::setCategories({legend[1], legend[0]}, {}), GraphError::staleCategories()},
      {"legend shorter", Op::setCategories({legend[0]}, {}), GraphError::staleCategories()},
      {"edge: id before self-loop", Op::insertEdge(makeEdge(1, 3, 3)), GraphError::ofEdge(K::duplicateEdge, eid(1))},
      {"edge: self-loop before missing end", Op::insertEdge(makeEdge(2, 9, 9)), GraphError::ofNode(K::selfLoop, nid(9))},
      {"edge: missing source first", Op::insertEdge(makeEdge(2, 8, 9)), GraphError::ofNode(K::missingEndpoint, nid(8))},
      {"edge: missing target", Op::insertEdge(makeEdge(2, 3, 9)), GraphError::ofNode(K::missingEndpoint, nid(9))},
      {"edge: repeated connection", Op::insertEdge(makeEdge(2, 2, 1)),
       GraphError::duplicateConnection(nid(2), nid(1), EdgeKind::childOf)},
      {"edge: descendant made parent", Op::insertEdge(makeEdge(2, 1, 2)), GraphError::cycle(nid(1), nid(2))},
      {"delete edge: absent", Op::deleteEdge(makeEdge(7, 1, 3)), GraphError::ofEdge(K::missingEdge, eid(7))},
      {"delete edge: label differs", Op::deleteEdge(relabelled), GraphError::ofEdge(K::edgeMismatch, eid(1))},
      {"edge label: absent", Op::setEdgeLabel(eid(7), "", "x"), GraphError::ofEdge(K::missingEdge, eid(7))},
      {"edge label: stale", Op::setEdgeLabel(eid(1), "", "x"), GraphError::ofEdge(K::staleEdgeLabel, eid(1))},
  };
  // Each row runs twice: alone through apply on a copy, then as the second operation of a list
  // given to applying. Both ways must report the same error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneGraph copy = graph;
    try {
      copy.apply(c.operation);
      // ADD_FAILURE records the failure and goes on, where FAIL would leave the test and skip the
      // remaining rows.
      ADD_FAILURE() << "accepted";
    } catch (const GraphError& e) {
      EXPECT_EQ(e, c.expected) << describe(e);
    }
    EXPECT_TRUE(copy.isIdentical(graph));
    // The label change of node 3 is valid by itself, so the refusal has to come from the row's
    // operation. By then the first change has been accepted, and the label check after this block
    // shows that it did not reach the original graph.
    try {
      (void)graph.applying({Op::setLabel(nid(3), "Node 3", "First"), c.operation});
      ADD_FAILURE() << "accepted";
    } catch (const GraphError& e) {
      EXPECT_EQ(e, c.expected);
    }
    EXPECT_EQ(graph.nodes().at(nid(3)).label, "Node 3");
  }
}

// The operations on node 3 form a chain: each old value is compared with what the previous
// operation left, so a comparison that is too strict or too loose shows up at the next step.
TEST_F(ApplyTest, EqualityOfOldValuesIsExact) {
  // Texts compare by canonical equivalence, numbers by value.
  SceneGraph copy = graph;
  copy.apply(Op::setLabel(nid(3), "Node 3", "Caf\xC3\xA9"));                   // precomposed é
  // The stored label is the precomposed form written just before. The old value given here has
  // different bytes for the same text and is still accepted.
  copy.apply(Op::setLabel(nid(3), "Cafe\xCC\x81", "Done"));                    // e + combining acute
  // 3 is the z that node 3 starts with, equal to its handle number.
  copy.apply(Op::setZ(nid(3), 3.0, 0.0));
  // Negative zero equals the stored 0.0 as a number, although its bits differ; a bytewise
  // comparison would refuse this.
  copy.apply(Op::setZ(nid(3), -0.0, 0.5));
  // There is no tolerance: a difference of 1e-10 from the stored 0.5 already makes the old value
  // stale.
  EXPECT_THROW(copy.apply(Op::setZ(nid(3), 0.5000000001, 1)), GraphError);
  EXPECT_EQ(copy.nodes().at(nid(3)).label, "Done");
  EXPECT_EQ(copy.nodes().at(nid(3)).z, 0.5);
  // From equal to to: accepted, nothing changes.
  SceneGraph same = graph;
  same.apply(Op::setShape(nid(1), NodeShape::roundedRect, NodeShape::roundedRect));
  EXPECT_EQ(same, graph);
}

// Only the old value is checked. The new one may be an empty label, a scale of 40 or a category
// that the legend does not list, so code that reads a graph can't rely on a node's category being
// in the legend.
TEST_F(ApplyTest, SetOperationsTakeAnyNewValue) {
  SceneGraph copy = graph;
  copy.apply(Op::setGeometry(nid(3), makeNode(3).geometry, NodeGeometry{{1, 2}, 40}));
  copy.apply(Op::setIcon(nid(1), "database", std::nullopt));
  copy.apply(Op::setCategory(nid(3), std::nullopt, "Not in the legend"));
  copy.apply(Op::setLabel(nid(3), "Node 3", ""));
  copy.apply(Op::setCategories(legend, {}));
  // Taken after the last operation, so that the reference reads the final state of node 3.
  const Node& three = copy.nodes().at(nid(3));
  EXPECT_EQ(three.geometry.scale, 40);
  EXPECT_EQ(three.category, "Not in the legend");
  EXPECT_EQ(copy.nodes().at(nid(1)).icon, std::nullopt);
  EXPECT_TRUE(copy.categories().empty());
  EXPECT_EQ(copy.nodes().at(nid(1)).category, "Risk");  // emptying the legend leaves nodes alone
}

TEST_F(ApplyTest, HandlesAndConnectionsFollowInsertAndDelete) {
  // A new id with the handle of node 3: refused while node 3 exists and accepted once it is
  // deleted.
  Node newcomer = makeNode(9);
  newcomer.handle = NodeHandle(3);
  SceneGraph copy = graph;
  EXPECT_THROW(copy.apply(Op::insertNode(newcomer)), GraphError);
  // makeNode gives the same values on every call, so this fresh copy equals the stored node and
  // passes the mismatch check.
  copy.apply(Op::deleteNode(makeNode(3)));
  copy.apply(Op::insertNode(newcomer));  // the freed handle can be borne again
  EXPECT_EQ(copy.node(NodeHandle(3))->id, nid(9));

  // Deleting the last connection removes the node's index entry, so the node can go.
  EXPECT_THROW(copy.apply(Op::deleteNode(makeNode(2))), GraphError);
  copy.apply(Op::deleteEdge(link));
  EXPECT_TRUE(copy.edgesTouching(nid(2)).empty());
  copy.apply(Op::deleteNode(makeNode(2)));
  EXPECT_EQ(copy.node(NodeHandle(2)), nullptr);
  EXPECT_TRUE(copy.checkInvariants());

  // A connection and its reverse as relates-to are two connections; child-of beside relates-to too.
  SceneGraph relations = graph;
  relations.apply(Op::insertEdge(makeEdge(2, 3, 1, EdgeKind::relatesTo)));
  relations.apply(Op::insertEdge(makeEdge(3, 1, 3, EdgeKind::relatesTo)));
  relations.apply(Op::insertEdge(makeEdge(4, 2, 1, EdgeKind::relatesTo)));
  // The four are connection 1 from the fixture and the three just added. Connections count at node
  // 1 whether it is their source or their target.
  EXPECT_EQ(relations.edgesTouching(nid(1)).size(), 4u);
  // The two-way insertion of a child-of pair: the first is accepted, the second closes a loop.
  relations.apply(Op::insertEdge(makeEdge(5, 3, 2)));
  try {
    // Node 3 is now under 2, and 2 is under 1, so putting 1 under 3 would close 1 → 3 → 2 → 1. The
    // error names the child first and then the parent of the refused connection. The relates-to
    // connections between 1 and 3 play no part in it.
    relations.apply(Op::insertEdge(makeEdge(6, 1, 3)));
    FAIL();
  } catch (const GraphError& e) {
    EXPECT_EQ(e, GraphError::cycle(nid(1), nid(3)));
  }
}

// A list is applied in order, each operation seeing the results of those before it, but the caller
// gets either the whole result or an exception.
TEST_F(ApplyTest, ApplyingIsAllOrNothing) {
  try {
    (void)graph.applying({Op::insertNode(makeNode(8)), Op::insertEdge(makeEdge(2, 8, 9))});
    FAIL();
  } catch (const GraphError& e) {
    // The missing end is 9 and not 8, because node 8 was inserted earlier in the same list.
    EXPECT_EQ(e, GraphError::ofNode(K::missingEndpoint, nid(9)));
  }
  EXPECT_FALSE(graph.nodes().contains(nid(8)));

  std::vector<GraphOperation> ops = {Op::insertNode(makeNode(8)), Op::insertEdge(makeEdge(2, 8, 2)),
                                     Op::setLabel(nid(8), "Node 8", "Eight")};
  SceneGraph changed = graph.applying(ops);
  EXPECT_EQ(changed.nodes().at(nid(8)).label, "Eight");
  EXPECT_EQ(changed.parents(nid(8)), (std::set<NodeID>{nid(2)}));
  std::vector<GraphOperation> undo;
  // The inverses must run last to first. Undoing the insertion of node 8 needs its label back at
  // "Node 8" and its connection to node 2 gone; in forward order the delete would come first and
  // be refused.
  for (auto it = ops.rbegin(); it != ops.rend(); ++it) undo.push_back(it->inverse());
  EXPECT_EQ(changed.applying(undo), graph);
  EXPECT_TRUE(graph.applying(std::vector<GraphOperation>{}).isIdentical(graph));
}

namespace {

// The loop check of a new child-of connection searches up from the new parent and down from the
// new child by turns; whichever side runs out first must still give the right answer.
TEST(ChildOfLoops, FoundWhicheverSideOfTheSearchIsSmaller) {
  // Nodes 1…60: a chain 2→1, 3→2, …, 10→9 (child → parent); 11…50 children of 1; 51 under 10;
  // 52 and 53 both under 11 and 12, 54 under both of them (a diamond); 60 alone.
  std::vector<Node> nodes;
  for (int n = 1; n <= 60; ++n) nodes.push_back(makeNode(n));
  std::vector<Edge> edges;
  // Connections are numbered on from here through all the groups below, ending at 56, so that no
  // id repeats.
  int id = 1;
  for (int n = 2; n <= 10; ++n) edges.push_back(makeEdge(id++, n, n - 1));
  for (int n = 11; n <= 50; ++n) edges.push_back(makeEdge(id++, n, 1));
  edges.push_back(makeEdge(id++, 51, 10));
  for (int parent : {11, 12}) {
    edges.push_back(makeEdge(id++, 52, parent));
    edges.push_back(makeEdge(id++, 53, parent));
  }
  edges.push_back(makeEdge(id++, 54, 52));
  edges.push_back(makeEdge(id++, 54, 53));
  const SceneGraph graph(nodes, edges);

  // Here `child` is to be put under `parent`; `loops` says whether `parent` already lies below
  // `child`.
  struct Case {
    const char* name;
    int child;
    int parent;
    bool loops;
  };
  // The rows vary which side is short. Putting 1 under 60 ends at once going up, as 60 has no
  // parent, while 53 nodes lie below 1. Putting 60 under 51 ends at once going down, though 51 has
  // ten ancestors. Putting 11 under 54 meets the diamond, where 11 is reached through both 52 and
  // 53.
  const Case cases[] = {
      {"top of the chain under its bottom", 1, 51, true},
      {"wide parent under a lone node", 1, 60, false},
      {"lone node under the deep end", 60, 51, false},
      {"middle of the chain under its own descendant", 5, 9, true},
      {"diamond top under its bottom", 11, 54, true},
      {"diamond bottom under the top again", 54, 1, false},
      {"sibling under sibling", 13, 14, false},
      {"chain bottom under a fan child", 51, 30, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // A fresh copy for each row, since an accepted connection would otherwise change the ancestry
    // seen by the rows after it.
    SceneGraph copy = graph;
    // Id 1000 lies beyond the 56 used above, so a refusal can't come from a duplicate id.
    const Edge edge = makeEdge(1000, row.child, row.parent);
    if (row.loops) {
      EXPECT_THROW(copy.apply(Op::insertEdge(edge)), GraphError);
    } else {
      EXPECT_NO_THROW(copy.apply(Op::insertEdge(edge)));
    }
  }
}

}  // namespace

// Putting back a large deleted part of a canvas inserts hundreds of child-of connections at once;
// what applying them all together gives or refuses must be what applying them one by one does: the
// same graph, or the refusal of the first operation that meets one (a loop closed before a later
// duplicate, say).
TEST(ManyChildOfInsertions, GiveOrRefuseAsOneByOne) {
  constexpr int count = 300;
  // Node 1 is already there; nodes 2…count come with a chain n → n-1.
  const SceneGraph graph({makeNode(1)}, {});
  // Gives 299 node insertions followed by 299 connections, 598 operations in all. The nodes come
  // first so that each connection finds both of its ends. Connection ids run from 2 to 300, which
  // leaves 5000 free for the extra ones in the cases.
  const auto chain = [] {
    std::vector<GraphOperation> operations;
    for (int n = 2; n <= count; ++n) operations.push_back(Op::insertNode(makeNode(n)));
    for (int n = 2; n <= count; ++n) operations.push_back(Op::insertEdge(makeEdge(n, n, n - 1)));
    return operations;
  };
  struct Case {
    const char* name;
    std::function<void(std::vector<GraphOperation>&)> change;
  };
  const Case cases[] = {
      {"the chain", [](std::vector<GraphOperation>&) {}},
      {"the chain with a connection from the top to the bottom",
       [](std::vector<GraphOperation>& operations) { operations.push_back(Op::insertEdge(makeEdge(5000, 1, count))); }},
      {"a loop closed halfway, then a repeated node",
       [](std::vector<GraphOperation>& operations) {
         // Position 450 comes after the 299 nodes and the first 151 connections, those of nodes 2
         // to 152. Node 150 is therefore already below node 3, and putting 3 under 150 closes a
         // loop at this very operation. The repeated node 7 at the end must not be the error
         // reported.
         operations.insert(operations.begin() + count + count / 2, Op::insertEdge(makeEdge(5000, 3, count / 2)));
         operations.push_back(Op::insertNode(makeNode(7)));
       }},
      {"a repeated node, then a loop",
       [](std::vector<GraphOperation>& operations) {
         // Position 310 comes after the nodes and 11 connections. The repeated node is met well
         // before the loop that the last operation closes, so it is the one to report.
         operations.insert(operations.begin() + count + 10, Op::insertNode(makeNode(7)));
         operations.push_back(Op::insertEdge(makeEdge(5000, 1, count)));
       }},
      {"a connection to a node that comes later",
       [](std::vector<GraphOperation>& operations) {
         // Node 2 is inserted by the very next operation, but at this point it does not exist. A
         // check made only on the finished graph would miss that.
         operations.insert(operations.begin(), Op::insertEdge(makeEdge(5000, 2, 1)));
       }},
      {"a relates-to loop, which is allowed",
       [](std::vector<GraphOperation>& operations) {
         operations.push_back(Op::insertEdge(makeEdge(5000, 1, count, EdgeKind::relatesTo)));
       }},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::vector<GraphOperation> operations = chain();
    row.change(operations);
    // One by one: in parts too small for one check at the end, each checked connection by connection.
    std::optional<SceneGraph> oneByOne = graph;
    std::optional<GraphError> refusal;
    try {
      // Steps of 100 split the 598 operations into six parts, the last with 98; std::min keeps the
      // end within the list.
      for (std::size_t first = 0; first < operations.size(); first += 100) {
        const auto end = operations.begin() + static_cast<std::ptrdiff_t>(std::min(first + 100, operations.size()));
        oneByOne = oneByOne->applying(std::vector<GraphOperation>(operations.begin() + first, end));
      }
    } catch (const GraphError& error) {
      refusal = error;
      // Drops the graph left by the parts accepted before the refusal, so that it can't be taken
      // for a result.
      oneByOne.reset();
    }
    try {
      const SceneGraph together = graph.applying(operations);
      // Has to come before *oneByOne is read: after a refusal the optional is empty, and
      // ASSERT_FALSE leaves the test instead of going on.
      ASSERT_FALSE(refusal) << "refused one by one: " << refusal->what();
      EXPECT_EQ(together, *oneByOne);
      EXPECT_TRUE(together.checkInvariants());
    } catch (const GraphError& error) {
      ASSERT_TRUE(refusal) << "refused together only: " << error.what();
      EXPECT_EQ(error, *refusal);
    }
  }
  EXPECT_EQ(graph, SceneGraph({makeNode(1)}, {}));
}
