// Suggestions with their trees in a real project file: the two payload forms and their round trip,
// node counts, the canvas of a version suggestion (tree by tree, relates-to connections once per
// pair and last), acceptance writing exactly that canvas, and placing a node suggestion as one
// undoable edit that marks it used.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "Agent/Tools/SuggestionLibrary.hpp"
#include "Store/Database.hpp"
#include "Store/ProjectStore.hpp"
#include "Store/VersionRefusal.hpp"
#include "Support/TempDirectory.hpp"
#include "ToolFixtures.hpp"

using namespace quillmere;
using namespace quillmere::testing;
using AgentTools::NewNode;

namespace {

// An empty list leaves `children` unset, so the written payload has no "children" entry and a tree
// read back from it compares equal.
NewNode titled(std::string title, std::vector<NewNode> children = {}) {
  NewNode node(std::move(title));
  if (!children.empty()) node.children = std::move(children);
  return node;
}

/// A root with two children, the second of which has three: six nodes.
NewNode sixNodes(const std::string& prefix) {
  return titled(prefix, {titled(prefix + "1"), titled(prefix + "2", {titled("x"), titled("y"), titled("z")})});
}

Suggestion versionSuggestion(std::vector<NewNode> trees) {
  Suggestion suggestion;
  suggestion.kind = Suggestion::Kind::version;
  suggestion.nodes = std::move(trees);
  suggestion.agentName = "Claude";
  return suggestion;
}

/// What a canvas is apart from random identifiers and creation times.
struct Shape {
  // Nodes are keyed by handle number and hold label, x, y and z. Edges name their ends by handle
  // too, so two canvases built separately can be compared although their ids differ.
  std::map<std::int64_t, std::tuple<std::string, double, double, double>> nodes;
  std::set<std::tuple<std::int64_t, std::int64_t, EdgeKind, std::string>> edges;
  friend bool operator==(const Shape&, const Shape&) = default;
};

Shape shapeOf(const SceneGraph& graph) {
  Shape shape;
  for (const auto& [id, node] : graph.nodes()) {
    shape.nodes[node.handle.number] = {node.label, node.geometry.position.x, node.geometry.position.y, node.z};
  }
  for (const auto& [id, edge] : graph.edges()) {
    // Both ends must be present in the graph, because the pointers are dereferenced straight away
    // to get the handles.
    const Node* source = graph.nodes().get(edge.source);
    const Node* target = graph.nodes().get(edge.target);
    shape.edges.insert({source->handle.number, target->handle.number, edge.kind, edge.label});
  }
  return shape;
}

// Gives each test its own project file holding n1 and n7. The members build on one another in
// declaration order: directory, path, store, library. The destructor's body runs before they are
// destroyed, so the store is closed while its directory still exists.
class SuggestionLibraryTest : public ::testing::Test {
 protected:
  TempDirectory temp;
  std::filesystem::path file = temp / "plan.qmere";
  // The lambda writes the project inside the initialiser, since the file must exist before the
  // store opens it.
  ProjectStore store = [this] {
    makeProject(file, {{1, "Root"}, {7, "Seven"}});
    return ProjectStore::open(file);
  }();
  SuggestionLibrary library{store};

  ~SuggestionLibraryTest() override { store.close(); }
};

TEST_F(SuggestionLibraryTest, PayloadFormsRoundTrip) {
  NewNode full("Title/with slash", "detail", "circle", "star", std::nullopt, std::nullopt, std::nullopt, "label",
               std::vector<std::string>{"k"}, std::vector<NewNode>{titled("child")}, "key");
  // An empty `related` list differs from an unset one and must survive the round trip: it is
  // written as "related":[], while unset fields are left out.
  full.children->front().related = std::vector<std::string>{};

  // A single node is written as an object and a list as an array, even with one element. The
  // expected text also fixes the alphabetical order of keys and the escaped slash.
  EXPECT_EQ(suggestionPayload(titled("a/b")), R"({"title":"a\/b"})");
  EXPECT_EQ(suggestionPayload(std::vector<NewNode>{titled("a")}), R"([{"title":"a"}])");
  EXPECT_EQ(suggestionPayload(full),
            R"({"children":[{"related":[],"title":"child"}],"detail":"detail","icon":"star","key":"key",)"
            R"("related":["k"],"shape":"circle","text":"label","title":"Title\/with slash"})");
  // Reading accepts both forms, and a lone object comes back as a list of one tree.
  EXPECT_EQ(suggestionTrees(suggestionPayload(full)), std::vector<NewNode>{full});
  EXPECT_EQ(suggestionTrees(R"({"title":"one"})"), std::vector<NewNode>{titled("one")});

  library.addSuggestions({{full, "why", NodeHandle(7)}}, ChangeOrigin::agent, "Claude", Date{50});
  library.addVersionSuggestion({titled("a"), full}, "Alt", "", store.currentVersionID(), ChangeOrigin::user,
                               std::nullopt, Date{60});
  std::vector<Suggestion> all = library.suggestions();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].nodes, std::vector<NewNode>{full});
  EXPECT_EQ(all[0].node(), full);
  EXPECT_EQ(all[0].parent, NodeHandle(7));
  EXPECT_EQ(all[1].nodes, (std::vector<NewNode>{titled("a"), full}));
  EXPECT_EQ(all[1].kind, Suggestion::Kind::version);
  EXPECT_EQ(all[1].baseVersionID, store.currentVersionID());
}

TEST_F(SuggestionLibraryTest, AnUnreadablePayloadFailsTheWholeLibrary) {
  library.addSuggestions({{titled("fine"), "", std::nullopt}}, ChangeOrigin::agent, std::nullopt, Date{50});
  // The row is written with plain SQL because its payload lacks the title that a `NewNode` is
  // constructed with.
  store.database().execute(
      "INSERT INTO suggestions (id, seq, payload, created_at) VALUES ('bad', 2, '{\"detail\":\"no title\"}', 1)");
  try {
    library.suggestions();
    FAIL() << "expected the read to fail";
  } catch (const DecodingError& error) {
    EXPECT_EQ(error.kind, DecodingError::Kind::keyNotFound) << "the error of reading one object";
  }
  // Withdrawing fails in the same way even though the number given is that of the readable
  // suggestion. The count below shows that no row was removed.
  EXPECT_THROW(library.withdrawSuggestions({1}), DecodingError);
  EXPECT_EQ(store.database().scalar("SELECT count(*) FROM suggestions", [](const Row& r) { return r.integer(0); }), 2);
}

TEST_F(SuggestionLibraryTest, NodeCountCountsEveryLevel) {
  // Each tree counts 1 root, 2 children and 3 grandchildren, so one tree gives 6 and two give 12.
  EXPECT_EQ(versionSuggestion({sixNodes("a")}).nodeCount(), 6u);
  EXPECT_EQ(versionSuggestion({sixNodes("a"), sixNodes("b")}).nodeCount(), 12u);
  EXPECT_EQ(versionSuggestion({}).nodeCount(), 0u);
}

TEST_F(SuggestionLibraryTest, SuggestedCanvasBuildsTreeByTreeThenRelations) {
  NewNode first = titled("A", {titled("A1")});
  first.key = "a";
  // Three kinds of name: "b" is a key in the other tree, while "n1" and "nobody" find nothing and
  // are dropped. The canvas starts empty, so "n1" doesn't match the root A, although A itself
  // receives handle 1.
  first.related = std::vector<std::string>{"b", "n1", "nobody"};
  NewNode second = titled("B");
  second.key = "b";
  second.related = std::vector<std::string>{"a"};
  Suggestion suggestion = versionSuggestion({first, second});

  std::vector<GraphOperation> operations = SuggestionLibrary::operations(suggestion);
  SceneGraph graph = SuggestionLibrary::graph(suggestion);
  Shape shape = shapeOf(graph);
  EXPECT_EQ(shape.nodes.size(), 3u);
  // Handles are dealt out depth first, one tree after another: A is 1, its child A1 is 2, and B
  // follows as 3.
  EXPECT_EQ(std::get<0>(shape.nodes[1]), "A");
  EXPECT_EQ(std::get<0>(shape.nodes[2]), "A1");
  EXPECT_EQ(std::get<0>(shape.nodes[3]), "B");
  EXPECT_EQ(shape.edges, (std::set<std::tuple<std::int64_t, std::int64_t, EdgeKind, std::string>>{
                             {2, 1, EdgeKind::childOf, ""}, {1, 3, EdgeKind::relatesTo, ""}}));
  // The relates-to connection comes last, after every insertion.
  ASSERT_EQ(operations.size(), 5u);
  // The five operations are three nodes and two connections. The relation has to wait until both
  // trees are in, since it joins a node of the first to one of the second.
  EXPECT_TRUE(std::holds_alternative<GraphOperation::InsertEdge>(operations.back().payload));
  for (const auto& [id, node] : graph.nodes()) {
    EXPECT_EQ(node.createdBy, ChangeOrigin::agent);
    EXPECT_EQ(node.agentName, "Claude");
    EXPECT_FALSE(node.userPlaced);
  }
}

TEST_F(SuggestionLibraryTest, AcceptanceWritesTheSuggestedCanvas) {
  NewNode first = sixNodes("a");
  first.key = "a";
  NewNode second = sixNodes("b");
  second.related = std::vector<std::string>{"a"};
  library.addVersionSuggestion({first, second}, "Alt", "why", store.currentVersionID(), ChangeOrigin::agent, "Claude",
                               Date{70});
  Suggestion suggestion = library.suggestions()[0];

  VersionID accepted = library.acceptVersionSuggestion(suggestion.id, Date{80});
  // The accepted version is loaded from the store and compared by shape, because the stored nodes
  // and a freshly built canvas don't share ids.
  EXPECT_EQ(shapeOf(store.loadGraph(accepted)), shapeOf(SuggestionLibrary::graph(suggestion)));
  EXPECT_EQ(store.loadGraph(accepted).nodes().size(), 12u);
  // The 12 nodes took handles 1 to 12, so the new version must go on at 13 to avoid handing out a
  // number twice.
  EXPECT_EQ(store.nextHandle(accepted), 13);
  EXPECT_EQ(library.suggestions()[0].usedVersionID, accepted);
  EXPECT_EQ(library.suggestions()[0].status, Suggestion::Status::used);
}

TEST_F(SuggestionLibraryTest, PlacingIsOneUndoableEditThatMarksTheSuggestionUsed) {
  // The first suggestion names a parent that exists in the project; the second names n99, which
  // doesn't.
  library.addSuggestions({{titled("Idea", {titled("Detail")}), "", NodeHandle(7)}, {titled("Loose"), "", NodeHandle(99)}},
                         ChangeOrigin::agent, "Claude", Date{50});
  std::vector<Suggestion> all = library.suggestions();
  ProjectSession session = ProjectSession::open(file);

  // The named parent still exists: the tree goes under n7.
  std::vector<NodeID> created;
  SuggestionLibrary::place(session, all[0], std::nullopt, std::nullopt, created);
  // Idea and Detail are both created by one call, and the undo label checked below covers the two
  // together.
  ASSERT_EQ(created.size(), 2u);
  const SceneGraph& graph = session.graph();
  EXPECT_EQ(graph.parents(created[0]), (std::set<NodeID>{graph.node(NodeHandle(7))->id}));
  EXPECT_EQ(session.undoLabel(), "Add Suggestion \u201CIdea\u201D");
  EXPECT_EQ(graph.nodes().get(created[0])->createdBy, ChangeOrigin::agent);

  // Its parent gone and a point given: the root stands there, placed by the user.
  SuggestionLibrary::place(session, all[1], std::nullopt, Point{500, 600}, created);
  // The same vector is passed again and now holds one id, so placing replaces its contents instead
  // of adding to them.
  ASSERT_EQ(created.size(), 1u);
  const Node* loose = session.graph().nodes().get(created[0]);
  EXPECT_EQ(loose->geometry.position, (Point{500, 600}));
  EXPECT_TRUE(loose->userPlaced);
  EXPECT_TRUE(session.graph().parents(created[0]).empty());

  // A tree that makes no valid node: refused, nothing written, status kept.
  Suggestion invalid = all[1];
  // Works on a copy with an unknown shape, which leaves the stored suggestion alone. The refusal
  // comes as an exception, so the node count taken beforehand shows whether anything was written.
  invalid.nodes = {titled("Bad")};
  invalid.nodes[0].shape = "hexagon";
  std::size_t before = session.graph().nodes().size();
  try {
    std::vector<NodeID> none;
    SuggestionLibrary::place(session, invalid, std::nullopt, std::nullopt, none);
    FAIL() << "expected a refusal";
  } catch (const VersionRefusal& refusal) {
    EXPECT_EQ(refusal.message(), "That suggestion can't be placed; it doesn't make a valid node.");
  }
  EXPECT_EQ(session.graph().nodes().size(), before);
  session.close();

  // The placing went through the session's own store. Reading through the fixture's library
  // confirms that the marks reached the file.
  for (const Suggestion& placed : library.suggestions()) {
    EXPECT_EQ(placed.status, Suggestion::Status::used);
    EXPECT_EQ(placed.usedVersionID, store.currentVersionID());
  }
}

}  // namespace

namespace {

TEST_F(SuggestionLibraryTest, AFailedMarkLeavesTheNodesPlacedAndHandsThemOver) {
  library.addSuggestions({{titled("Idea", {titled("Detail")}), "", std::nullopt}}, ChangeOrigin::agent, "Claude",
                         Date{50});
  const Suggestion suggestion = library.suggestions()[0];
  ProjectSession session = ProjectSession::open(file);
  // The trigger aborts updates of the suggestions table. Adding nodes doesn't touch that table, so
  // the edit succeeds and the step that marks the suggestion used is the one that fails.
  session.store().database().execute(
      "CREATE TRIGGER refuse BEFORE UPDATE ON suggestions BEGIN SELECT RAISE(ABORT, 'refused'); END");

  std::vector<NodeID> created;
  // `created` is an output parameter so that the ids reach the caller even when the call ends in
  // an exception; a return value would be lost.
  EXPECT_THROW(SuggestionLibrary::place(session, suggestion, std::nullopt, std::nullopt, created), SQLiteError);
  ASSERT_EQ(created.size(), 2u);
  for (const NodeID& id : created) EXPECT_NE(session.graph().nodes().get(id), nullptr);
  // The edit stays in the undo history, so the nodes can still be taken back after the failed
  // mark.
  EXPECT_EQ(session.undoLabel(), "Add Suggestion \u201CIdea\u201D");
  session.close();
  // The suggestion still reads as fresh, because the aborted update left its row unchanged.
  EXPECT_EQ(library.suggestions()[0].status, Suggestion::Status::fresh);
}

}  // namespace
