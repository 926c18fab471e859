/*
 * Checks how nested node requests become graph edits, stage by stage. Planning flattens the trees
 * depth first into one list and collects problems as text. Resolving then turns the names in
 * `related` into existing nodes or into indexes in that list. Building takes both results and
 * emits insert operations, so the stages must run in this order on the same plan. The transaction
 * tests give the trees straight to one call that returns a labelled edit and the created ids, or
 * nothing when the request can't be used. Handles come from a counter passed in, which makes the
 * numbers predictable.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Agent/Tools/NewNode.hpp"
#include "Agent/Tools/SubtreeInsertion.hpp"
#include "Icons/IconSearch.hpp"
#include "NodeMetrics.hpp"
#include "ToolFixtures.hpp"

using namespace quillmere;
using namespace quillmere::testing;
using AgentTools::NewNode;

namespace {

NewNode titled(std::string title) { return NewNode(std::move(title)); }

NewNode withChildren(std::string title, std::vector<NewNode> nodes) {
  NewNode node(std::move(title));
  // Sets `children` even when the list is empty. An empty list and an unset field are different
  // values here, and the depth test relies on both.
  node.children = std::move(nodes);
  return node;
}

NewNode keyed(std::string title, std::string key, std::optional<std::vector<std::string>> related = std::nullopt) {
  NewNode node(std::move(title));
  node.key = std::move(key);
  node.related = std::move(related);
  return node;
}

/// A single chain `levels` deep.
NewNode chainOf(std::size_t levels) {
  // Built from the bottom up: the leaf is one level and each pass wraps the chain in a new root.
  // For `levels` = 3 the loop runs for i = 1 and 2, giving level, level, leaf. Both 0 and 1 give a
  // lone leaf, whose `children` stays unset.
  NewNode node = titled("leaf");
  for (std::size_t i = 1; i < levels; ++i) node = withChildren("level", {node});
  return node;
}

// Turns a call into a string that can be compared: the error's description if it throws
// `AgentError`, otherwise a marker for success. Other exception types pass through and fail the
// test.
std::string refusal(const std::function<void()>& call) {
  try {
    call();
  } catch (const AgentError& error) {
    return error.description();
  }
  return "<accepted>";
}

std::string repeated(std::string_view piece, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

/// Hands out 1, 2, 3 … after `start`.
std::function<NodeHandle()> counter(std::int64_t start = 0) {
  // The number lives behind a shared pointer because `std::function` may be copied; copies then go
  // on counting together instead of repeating handles. It is raised before use, so `counter(20)`
  // hands out 21 first.
  auto next = std::make_shared<std::int64_t>(start);
  return [next] { return NodeHandle(++*next); };
}

// Keeps the order of the operations, so index i in the result is the i-th node inserted. The tests
// depend on this when they match nodes with planned entries.
std::vector<Node> insertedNodes(const std::vector<GraphOperation>& operations) {
  std::vector<Node> nodes;
  for (const auto& operation : operations) {
    if (const auto* insert = operation.as<GraphOperation::InsertNode>()) nodes.push_back(insert->node);
  }
  return nodes;
}

std::vector<Edge> insertedEdges(const std::vector<GraphOperation>& operations) {
  std::vector<Edge> edges;
  for (const auto& operation : operations) {
    if (const auto* insert = operation.as<GraphOperation::InsertEdge>()) edges.push_back(insert->edge);
  }
  return edges;
}

}  // namespace

// MARK: - Planning

TEST(SubtreeInsertionTest, PlansDepthFirstWithParents) {
  auto plan = SubtreeInsertion::plan(
      {withChildren("A", {withChildren("A1", {titled("A1a")}), titled("A2")}), titled("B")}, "nodes");
  ASSERT_EQ(plan.planned.size(), 5u);
  // The second value is the parent's index in the flat list, not its position among siblings. A1a
  // is entry 2 and points to 1 (A1), while A2 is entry 3 and points back to 0 (A). Parents come
  // before their children, so an index refers to an earlier entry.
  const std::pair<const char*, std::optional<std::size_t>> expected[] = {
      {"nodes[0]", std::nullopt},
      {"nodes[0].children[0]", 0},
      {"nodes[0].children[0].children[0]", 1},
      {"nodes[0].children[1]", 0},
      {"nodes[1]", std::nullopt},
  };
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(plan.planned[i].path, expected[i].first);
    EXPECT_EQ(plan.planned[i].newParent, expected[i].second);
  }
  EXPECT_EQ(plan.planned[0].spec.children->size(), 2u);  // the request is kept whole
  EXPECT_TRUE(plan.problems.empty());
}

TEST(SubtreeInsertionTest, ProblemMessagesAndTheirOrder) {
  const std::string title2001 = repeated("a", 2001);
  // One node breaks several rules at once, which fixes the order of messages within a node: icon,
  // diamond with detail, then the lengths of title, detail and text. Its key is still registered,
  // so the later nodes with key "k" are reported against it.
  NewNode everything("t");
  everything.shape = "diamond";
  everything.icon = "no-such-icon-here";
  everything.detail = repeated("d", 2001);
  everything.title = title2001;
  everything.text = repeated("x", 2002);
  everything.key = "k";

  NewNode capital("Circle node", "some detail", "Circle");  // unknown shape: no diamond problem
  // A single space counts as a detail and is refused on a diamond, while the empty string in the
  // next node is not. Keys differ: two spaces are reported as an empty key.
  NewNode oneSpace("d", " ", "diamond");
  NewNode emptyDetail("d", "", "diamond");
  emptyDetail.key = "  ";
  NewNode again = keyed("again", "k");
  // The third holder of "k" is reported against the first holder, nodes[0], and not against
  // nodes[3], which was itself a duplicate.
  NewNode third = keyed("third", "k");

  auto plan = SubtreeInsertion::plan({everything, withChildren("p", {capital, oneSpace}), emptyDetail, again, third},
                                     "nodes");
  const std::vector<std::string> expected = {
      "nodes[0]: " + IconSearch::unknownSlugMessage("no-such-icon-here", false),
      "nodes[0]: a diamond has no detail; use a rectangle or circle, or leave detail out.",
      "nodes[0]: title is 2001 characters; the limit is 2000.",
      "nodes[0]: detail is 2001 characters; the limit is 2000.",
      "nodes[0]: text is 2002 characters; the limit is 2000.",
      "nodes[1].children[0]: shape \"Circle\" isn't one of rectangle, circle, diamond.",
      "nodes[1].children[1]: a diamond has no detail; use a rectangle or circle, or leave detail out.",
      "nodes[2]: `key` is empty; give it a short name or leave it out.",
      "nodes[3]: key \"k\" is already used by nodes[0].",
      "nodes[4]: key \"k\" is already used by nodes[0].",
  };
  // Comparing the whole list also catches an extra message. The node "again" adds one problem, and
  // "p" adds none of its own.
  EXPECT_EQ(plan.problems, expected);
  // Entry 2 is the node "Circle node", since "p" takes entry 1. A shape that isn't recognised is
  // reported, but the planned entry still gets a usable shape, the rounded rectangle.
  EXPECT_EQ(plan.planned[2].shape, NodeShape::roundedRect);
  EXPECT_EQ(plan.planned[0].shape, NodeShape::diamond);
  // The expected text above comes from the same function that the planner's message is compared
  // with, so its wording needs this separate check.
  EXPECT_EQ(IconSearch::unknownSlugMessage("no-such-icon-here", false).rfind("There is no icon called \"", 0), 0u);
}

TEST(SubtreeInsertionTest, TextLengthsCountCharactersAsPeopleSeeThem) {
  const std::string family = "\U0001F469\u200D\U0001F469\u200D\U0001F467";  // one character, 18 bytes
  struct Case {
    std::string title;
    bool accepted;
  };
  // The cases tell three ways of counting apart. 2000 family emoji are 36000 bytes and 10000 code
  // points yet pass, and one more is refused. 2000 letters with a combining accent are 4000 code
  // points and pass too, so the limit applies to grapheme clusters.
  const Case cases[] = {
      {repeated("a", 2000), true},
      {repeated("a", 2001), false},
      {repeated(family, 2000), true},
      {repeated(family, 2001), false},
      {repeated("e\u0301", 2000), true},
  };
  for (const Case& c : cases) {
    // The size in bytes differs for the five titles (2000, 2001, 36000, 36018 and 6000), so it is
    // enough to tell which case failed.
    SCOPED_TRACE(c.title.size());
    auto plan = SubtreeInsertion::plan({titled(c.title)}, "nodes");
    EXPECT_EQ(plan.problems.empty(), c.accepted);
  }
}

TEST(SubtreeInsertionTest, SizeAndDepthLimits) {
  // 200 nodes over three levels.
  std::vector<NewNode> twoHundred;
  // Each pass adds 1 branch, 1 twig and 8 leaves, which is 10 nodes, so 20 passes reach exactly
  // the limit of 200.
  for (int i = 0; i < 20; ++i) {
    std::vector<NewNode> leaves(8, titled("leaf"));
    twoHundred.push_back(withChildren("branch", {withChildren("twig", leaves)}));
  }
  struct Case {
    const char* name;
    std::vector<NewNode> nodes;
    std::string expected;
  };
  std::vector<NewNode> twoHundredOne = twoHundred;
  twoHundredOne.push_back(titled("one more"));
  // 201 nodes plus a chain of 13 make 214 and break both limits. The expected message names the
  // size, so that check takes precedence over the depth.
  std::vector<NewNode> largeAndDeep = twoHundredOne;
  largeAndDeep.push_back(chainOf(13));
  const Case cases[] = {
      {"empty", {}, "<accepted>"},
      {"200 nodes", twoHundred, "<accepted>"},
      {"201 nodes", twoHundredOne, "That's 201 nodes; add at most 200 per call. Nothing was added."},
      {"12 levels", {chainOf(12)}, "<accepted>"},
      {"13 levels", {chainOf(13)}, "children nest 13 levels deep; the limit is 12. Nothing was added."},
      {"too large and too deep", largeAndDeep, "That's 214 nodes; add at most 200 per call. Nothing was added."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Breaking a size or depth limit throws, unlike the per-node problems, which are collected in
    // the plan. That is why these cases go through `refusal`.
    EXPECT_EQ(refusal([&] { SubtreeInsertion::plan(c.nodes, "nodes"); }), c.expected);
  }
  // An empty children list adds no level.
  NewNode twelve = chainOf(12);
  // Walks down by pointer so that the change below is made inside `twelve` itself and not in a
  // copy. The loop ends at the leaf because its `children` is unset.
  NewNode* deepest = &twelve;
  while (deepest->children) deepest = &deepest->children->front();
  deepest->children = std::vector<NewNode>{};
  EXPECT_EQ(refusal([&] { SubtreeInsertion::plan({twelve}, "nodes"); }), "<accepted>");
}

// MARK: - Resolving

class ResolveTest : public ::testing::Test {
 protected:
  // The two nodes must be declared before `graph`: members are initialised in declaration order,
  // and the graph's initialiser reads them.
  Node n3 = titledNode(3, "Budget");
  Node n5 = titledNode(5, "Risks");
  SceneGraph graph{{n3, n5}, {}};
};

TEST_F(ResolveTest, ProblemsStrictAndLenient) {
  NewNode self = keyed("self", "me", std::vector<std::string>{"me"});
  NewNode handles("handles");
  // " 3 " is read as n3, with the spaces ignored and the "n" optional, so it repeats the first
  // entry. "n9" is a well-formed handle without a node, and "nope" isn't a handle at all; strict
  // mode words these two differently.
  handles.related = std::vector<std::string>{"n3", " 3 ", "n9", "nope"};
  NewNode twice = keyed("twice", "t", std::vector<std::string>{"me", "me"});
  auto plan = SubtreeInsertion::plan({self, handles, twice}, "nodes");

  auto strict = SubtreeInsertion::resolveRelated(plan.planned, &graph, true);
  const std::vector<std::string> strictProblems = {
      "nodes[0].related[0]: a node can't relate to itself.",
      "nodes[1].related[1]: n3 is listed twice.",
      "nodes[1].related[2]: n9 doesn't exist; nearby: n3 \"Budget\", n5 \"Risks\".",
      "nodes[1].related[3]: \"nope\" isn't a node handle; handles look like n7 (see get_scene).",
      "nodes[2].related[1]: \"me\" is listed twice.",
  };
  EXPECT_EQ(strict.problems, strictProblems);
  // `existing` is indexed like `planned`, so [1] belongs to the node "handles". Its repeat of n3
  // is reported but not added a second time.
  ASSERT_EQ(strict.existing[1].size(), 1u);
  EXPECT_EQ(strict.existing[1][0].id, n3.id);
  // Related new nodes are given as indexes in `planned`, because they have no place in the graph
  // yet. "me" is the key of entry 0, and its repeat is left out here as well.
  EXPECT_EQ(strict.newNodes[2], std::vector<std::size_t>{0});

  // Lenient: what names nothing is dropped; self and repeats are still problems.
  auto lenient = SubtreeInsertion::resolveRelated(plan.planned, &graph, false);
  const std::vector<std::string> lenientProblems = {strictProblems[0], strictProblems[1], strictProblems[4]};
  EXPECT_EQ(lenient.problems, lenientProblems);
  EXPECT_EQ(lenient.existing[1].size(), 1u);

  // Without a graph only keys resolve.
  auto keysOnly = SubtreeInsertion::resolveRelated(plan.planned, nullptr, true);
  // Problem 0 is still the node relating to itself, so problem 1 is the first entry of "handles".
  // With no graph, "n3" is treated as a missing key and the message explains how to supply it.
  EXPECT_EQ(keysOnly.problems[1],
            "nodes[1].related[0]: \"n3\" isn't the key of another node here; give that node `key: \"n3\"`.");
  EXPECT_TRUE(SubtreeInsertion::resolveRelated(plan.planned, nullptr, false).existing[1].empty());
}

TEST_F(ResolveTest, AKeyShadowsAHandle) {
  // The graph of the fixture has a node n3 too. The new node with the key "n3" wins, so the
  // relation goes to entry 0 and nothing existing is linked.
  auto plan = SubtreeInsertion::plan({keyed("new", "n3"), keyed("other", "o", std::vector<std::string>{"n3"})}, "nodes");
  auto resolution = SubtreeInsertion::resolveRelated(plan.planned, &graph, true);
  EXPECT_TRUE(resolution.problems.empty());
  EXPECT_TRUE(resolution.existing[1].empty());
  EXPECT_EQ(resolution.newNodes[1], std::vector<std::size_t>{0});
}

// MARK: - Building

TEST(SubtreeBuildTest, NodesThenConnectionsAllTheAgents) {
  Node parent = titledNode(7, "Parent");
  // The parent's scale and the other node's higher z are chosen so that their effects can be told
  // apart: the scale must follow the parent, while z must start above the whole graph and not just
  // above the parent.
  parent.geometry.scale = 2;
  parent.z = 1;
  Node other = titledNode(8, "Other");
  other.z = 5;
  SceneGraph graph({parent, other}, {});

  NewNode a = keyed("A", "a", std::vector<std::string>{"b", "n8"});
  a.text = "funds";
  a.children = std::vector<NewNode>{NewNode("A1", "detail", "circle", "rocket")};
  // A and B name each other. The relation should still give a single connection, from A, which
  // comes first in the plan.
  NewNode b = keyed("B", "b", std::vector<std::string>{"a"});
  auto plan = SubtreeInsertion::plan({a, b}, "nodes");
  auto resolution = SubtreeInsertion::resolveRelated(plan.planned, &graph, true);
  ASSERT_TRUE(resolution.problems.empty());
  auto built = SubtreeInsertion::build(plan.planned, parent, resolution.existing, resolution.newNodes, std::nullopt,
                                       true, graph, counter(20), "Claude");

  // Every insertion of a node before the first insertion of a connection.
  ASSERT_EQ(built.operations.size(), 3u + 5u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(built.operations[i].kind(), GraphOperation::Kind::insertNode);

  std::vector<Node> nodes = insertedNodes(built.operations);
  const std::pair<std::int64_t, const char*> handles[] = {{21, "A"}, {22, "A1"}, {23, "B"}};
  // Handles, z and `created` all follow the planned order. With 5 as the highest z in the graph,
  // the new nodes get 6, 7 and 8. A1 gets the scale of 2 as well, though its direct parent is the
  // new node A.
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(nodes[i].handle.number, handles[i].first);
    EXPECT_EQ(nodes[i].label, handles[i].second);
    EXPECT_EQ(nodes[i].z, 5 + static_cast<double>(i) + 1);
    EXPECT_EQ(nodes[i].geometry.scale, 2);
    EXPECT_FALSE(nodes[i].userPlaced);
    EXPECT_EQ(nodes[i].createdBy, ChangeOrigin::agent);
    EXPECT_EQ(nodes[i].agentName, std::optional<std::string>("Claude"));
    EXPECT_FALSE(nodes[i].category || nodes[i].colour || nodes[i].format);
    EXPECT_EQ(built.created[i], nodes[i].id);
  }
  EXPECT_EQ(nodes[1].shape, NodeShape::circle);
  EXPECT_EQ(nodes[1].detail, "detail");
  EXPECT_EQ(nodes[1].icon, std::optional<std::string>("rocket"));

  std::vector<Edge> edges = insertedEdges(built.operations);
  struct Expected {
    NodeID source;
    NodeID target;
    EdgeKind kind;
    std::string label;
  };
  // A `childOf` connection runs from child to parent. A node's parent connection is followed by
  // its relations to existing nodes, and relations between two new nodes come after the parent
  // connections of the whole plan.
  const Expected expected[] = {
      {nodes[0].id, parent.id, EdgeKind::childOf, "funds"},   // A under the parent, with its text
      {nodes[0].id, other.id, EdgeKind::relatesTo, ""},       // A relates to n8
      {nodes[1].id, nodes[0].id, EdgeKind::childOf, ""},      // A1 under A
      {nodes[2].id, parent.id, EdgeKind::childOf, ""},        // B under the parent
      {nodes[0].id, nodes[2].id, EdgeKind::relatesTo, ""},    // A and B listed each other: once
  };
  ASSERT_EQ(edges.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(edges[i].source, expected[i].source);
    EXPECT_EQ(edges[i].target, expected[i].target);
    EXPECT_EQ(edges[i].kind, expected[i].kind);
    EXPECT_EQ(edges[i].label, expected[i].label);
    EXPECT_EQ(edges[i].createdBy, ChangeOrigin::agent);
    EXPECT_EQ(edges[i].agentName, std::optional<std::string>("Claude"));
  }
  // `touched` holds the existing nodes that gained a connection; the new nodes are not in it.
  EXPECT_EQ(built.touched, (std::set<NodeID>{parent.id, other.id}));
  // The operations apply to the graph they were built for.
  SceneGraph after = graph.applying(built.operations);
  EXPECT_EQ(after.nodes().size(), 5u);
}

TEST(SubtreeBuildTest, DropPointAndTopLevelText) {
  SceneGraph empty;
  NewNode root("Root");
  root.text = "unused without a parent";
  root.children = std::vector<NewNode>{titled("Child")};
  auto plan = SubtreeInsertion::plan({root, titled("Second")}, "nodes");
  // One empty list per planned node, because the lists of existing relations are matched to the
  // plan by index.
  std::vector<std::vector<Node>> none(plan.planned.size());

  auto placed = SubtreeInsertion::build(plan.planned, std::nullopt, none, std::nullopt, std::nullopt, true, empty,
                                        counter(), std::nullopt);
  auto dropped = SubtreeInsertion::build(plan.planned, std::nullopt, none, std::nullopt, Point{500, -40}, true, empty,
                                         counter(), std::nullopt);
  std::vector<Node> free = insertedNodes(placed.operations);
  std::vector<Node> moved = insertedNodes(dropped.operations);
  ASSERT_EQ(moved.size(), 3u);
  // The first root lands exactly on the drop point. The loop then compares offsets from that root,
  // which must equal those of the undropped layout: dropping shifts the whole plan together.
  EXPECT_EQ(moved[0].geometry.position, (Point{500, -40}));
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(free[i].z, static_cast<double>(i) + 1);  // an empty graph: z 1, 2, 3
    EXPECT_FALSE(free[i].userPlaced);                   // no drop point: nobody placed by the user
    // Just the first root counts as placed by the user. Its child and the second root move along
    // with it but keep their automatic placement.
    EXPECT_EQ(moved[i].userPlaced, i == 0);
    EXPECT_DOUBLE_EQ(moved[i].geometry.position.x - moved[0].geometry.position.x,
                     free[i].geometry.position.x - free[0].geometry.position.x);
    EXPECT_DOUBLE_EQ(moved[i].geometry.position.y - moved[0].geometry.position.y,
                     free[i].geometry.position.y - free[0].geometry.position.y);
  }
  // Only the child's connection: the top-level text has no parent to go to.
  std::vector<Edge> edges = insertedEdges(placed.operations);
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].label, "");
  EXPECT_TRUE(placed.touched.empty());
}

// MARK: - The transaction for a placed suggestion

TEST(SubtreeTransactionTest, PlacesUnderTheChosenNodeOrAtTheTop) {
  Node target = titledNode(4, "Target");
  SceneGraph graph({target}, {});
  NewNode idea = keyed("Idea", "idea", std::vector<std::string>{"n4", "n99"});

  // The counter starts at 4 because the graph already holds n4, so the new node becomes n5.
  auto under = SubtreeInsertion::transaction({idea}, target.id, Point{10, 10}, graph, counter(4), "Claude", "Add Idea");
  ASSERT_TRUE(under.has_value());
  EXPECT_EQ(under->first.label, "Add Idea");
  // The edit belongs to the user, who placed the suggestion, while the node below is still
  // credited to the agent.
  EXPECT_EQ(under->first.origin, ChangeOrigin::user);
  std::vector<Node> nodes = insertedNodes(under->first.operations);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].createdBy, ChangeOrigin::agent);
  EXPECT_TRUE(nodes[0].userPlaced);
  EXPECT_EQ(nodes[0].geometry.position, (Point{10, 10}));
  EXPECT_EQ(under->second, std::vector<NodeID>{nodes[0].id});
  // Under n4 and related to it; n99 names nothing and is left out.
  std::vector<Edge> edges = insertedEdges(under->first.operations);
  // Being the parent doesn't cancel the relation: n4 gets both a `childOf` and a `relatesTo`
  // connection from the same node.
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_EQ(edges[0].kind, EdgeKind::childOf);
  EXPECT_EQ(edges[1].kind, EdgeKind::relatesTo);

  // A random id matches no node in the graph, so the tree goes to the top level instead of being
  // refused.
  auto top = SubtreeInsertion::transaction({idea}, NodeID::random(), std::nullopt, graph, counter(4), "Claude", "Add");
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(insertedEdges(top->first.operations).size(), 1u);  // only the relation to n4

  // An empty request, an unknown shape and a chain that is too deep all give an empty result.
  // Planning throws for the deep chain, but here the caller sees no exception.
  EXPECT_FALSE(SubtreeInsertion::transaction({}, std::nullopt, std::nullopt, graph, counter(), std::nullopt, "x"));
  EXPECT_FALSE(SubtreeInsertion::transaction({NewNode("bad", std::nullopt, "hexagon")}, std::nullopt, std::nullopt,
                                             graph, counter(), std::nullopt, "x"));
  EXPECT_FALSE(SubtreeInsertion::transaction({chainOf(13)}, std::nullopt, std::nullopt, graph, counter(),
                                             std::nullopt, "x"));
}

// MARK: - Dropped trees go to free space

namespace {

Node nodeAt(std::int64_t handle, Point centre) {
  Node node = titledNode(handle, "n" + std::to_string(handle));
  node.geometry.position = centre;
  return node;
}

/// "n2 and Child 1" for every pair of nodes whose rectangles overlap (touching edges do not).
std::vector<std::string> overlaps(const SceneGraph& graph) {
  std::vector<const Node*> nodes;
  for (const auto& [id, node] : graph.nodes()) nodes.push_back(&node);
  std::vector<std::string> found;
  // Starting j after i visits each pair once. The rectangles are shrunk by half a unit on each
  // side, so nodes that merely touch, or overlap by less than a unit through rounding, are not
  // reported.
  for (std::size_t i = 0; i < nodes.size(); ++i)
    for (std::size_t j = i + 1; j < nodes.size(); ++j)
      if (bounds(*nodes[i]).insetBy(0.5, 0.5).intersects(bounds(*nodes[j]).insetBy(0.5, 0.5)))
        found.push_back(nodes[i]->label + " and " + nodes[j]->label);
  return found;
}

}  // namespace

TEST(SubtreeTransactionTest, ADroppedTreeNeverStandsOnANode) {
  // A parent (n1 at the origin) with neighbours on each side, all 144 × 96 with gaps of 76 or so.
  const std::vector<Node> surrounded = {nodeAt(1, {0, 0}), nodeAt(2, {-220, 0}), nodeAt(3, {220, 0}),
                                        nodeAt(4, {0, -170}), nodeAt(5, {0, 170})};
  // Five nodes on three levels. The layout has to find room below the children as well as beside
  // them, which a flat tree wouldn't test.
  const NewNode idea = withChildren("Idea", {titled("Child 1"), withChildren("Child 2", {titled("Grandchild")}),
                                            titled("Child 3")});
  struct Case {
    const char* name;
    std::vector<Node> nodes;
    bool onFirstNode;               // dropped on n1: the tree goes under it
    std::optional<Point> dropped;  // dropped on empty canvas there
  } cases[] = {
      {"dropped on a parent with neighbours on each side", surrounded, true, std::nullopt},
      {"dropped on empty canvas above a node", {nodeAt(1, {0, 0})}, false, Point{0, -160}},
      {"dropped between neighbours left, right and below", {nodeAt(1, {-250, 0}), nodeAt(2, {250, 0}),
                                                            nodeAt(3, {0, 170})},
       false, Point{0, 0}},
      {"dropped above a surrounded parent", surrounded, false, Point{0, -340}},
      {"dropped on empty canvas far from everything", surrounded, false, Point{2000, 2000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SceneGraph graph(c.nodes, {});
    const std::optional<NodeID> under = c.onFirstNode ? std::optional(c.nodes[0].id) : std::nullopt;
    auto placed = SubtreeInsertion::transaction({idea}, under, c.dropped, graph, counter(10), "Claude", "Add Idea");
    ASSERT_TRUE(placed.has_value());
    const SceneGraph after = graph.applying(placed->first.operations);
    // Comparing with an empty list, rather than checking a flag, makes a failure print which nodes
    // overlap.
    EXPECT_EQ(overlaps(after), std::vector<std::string>{});
    const Node& root = after.nodes().at(placed->second[0]);
    // A given point must be kept exactly, even with neighbours close by, so an overlap can't be
    // cleared by shifting the root.
    if (c.dropped) EXPECT_EQ(root.geometry.position, *c.dropped);
    // Three and not four, because the grandchild hangs under Child 2.
    EXPECT_EQ(after.children(root.id).size(), 3u);
  }
}
