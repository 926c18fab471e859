/*
 * Adds trees of nodes to a project file through AgentTools::addNodes and checks the reply, the
 * stored graph and the last logged transaction. The fixture seeds the file, add() runs one call
 * against it, and refusalOf captures the message when a call is turned down. Refusals must leave
 * the stored graph equal to what it was, while an accepted call is logged as one transaction. The
 * last test bypasses add() and compares calls through a shared session pool with calls that open
 * the file each time.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Agent/Tools/AgentTools.hpp"
#include "Agent/Tools/SubtreeInsertion.hpp"
#include "EditingFixtures.hpp"
#include "Session/SessionPool.hpp"

using namespace quillmere;
using namespace quillmere::testing;
using AgentTools::CategoryRequest;
using AgentTools::NewNode;

namespace {

// Refusal messages quote this list word for word, so its order and separators matter. The order
// also agrees with the colours the tests expect for categories that ask for none: blue comes
// first.
const std::string palette = "blue, green, orange, purple, pink, teal, red, yellow";

NewNode titled(std::string title) { return NewNode(std::move(title)); }

// n1 Root and n2 Other, with the one category Risk (red).
class AddNodesTest : public EditingTest {
 protected:
  // Handles 1 and 2 are taken here, so the first node a test adds is n3. Red is taken as well,
  // which affects the colour given to a new category.
  void SetUp() override {
    seed({editingNode(1, "Root"), editingNode(2, "Other")}, {}, {{"Risk", PaletteColour::red, ""}});
  }

  // With no project named, the call works on the seeded file. environment() is called afresh for
  // each add, so a test can change agentName beforehand and have it take effect.
  AgentTools::Resolved<AgentTools::AddNodesResult> add(const std::vector<NewNode>& nodes,
                                                       const std::vector<CategoryRequest>& categories = {},
                                                       std::optional<std::string> parent = std::nullopt,
                                                       std::optional<std::string> project = std::nullopt) {
    return AgentTools::addNodes(project, std::nullopt, parent, nodes, categories, environment());
  }
};

// Keeps the order of the entries, because one test is about that order. A child-of entry is read
// through child and parent, the other kind through from and to, so the type has to be checked
// before dereferencing. The text of a relation is not included.
std::vector<std::string> connectionTexts(const std::vector<SceneDocument::EdgeEntry>& entries) {
  std::vector<std::string> texts;
  for (const auto& entry : entries) {
    texts.push_back(entry.type == "child-of" ? *entry.child + " under " + *entry.parent + " \"" + entry.text + "\""
                                             : *entry.from + " ~ " + *entry.to);
  }
  return texts;
}

}  // namespace

TEST_F(AddNodesTest, RefusedBeforeTheProjectIsOpened) {
  // A project that does not exist: reaching it would be a different refusal.
  const std::string missing = (temp / "nowhere" / "gone.qmere").string();
  std::vector<NewNode> many;
  // One more than the 200 allowed in a call.
  for (int i = 0; i < 201; ++i) many.push_back(titled("n"));
  // A category request does not make up for missing nodes: a call that would only add to the
  // legend is refused too.
  EXPECT_EQ(refusalOf([&] { add({}, {CategoryRequest{.name = "Cost"}}, std::nullopt, missing); }),
            "`nodes` is empty; nothing to add.");
  EXPECT_EQ(refusalOf([&] { add(many, {}, std::nullopt, missing); }),
            "That's 201 nodes; add at most 200 per call. Nothing was added.");
}

TEST_F(AddNodesTest, RefusalsListEveryProblemInOrderAndAddNothing) {
  NewNode everything = titled("A");
  everything.shape = "hexagon";
  everything.colour = "mauve";
  everything.format = "bold";
  everything.text = "because";
  everything.related = std::vector<std::string>{"n99"};
  // The wording of the shape and related problems is taken from the functions that produce it and
  // pasted into the expected text below. That case therefore checks where those problems appear
  // among the others, not how they read.
  const auto plan = SubtreeInsertion::plan({everything}, "nodes");
  ASSERT_EQ(plan.problems.size(), 1u);
  const SceneGraph graph = stored();
  const auto related = SubtreeInsertion::resolveRelated(plan.planned, &graph, true);
  ASSERT_EQ(related.problems.size(), 1u);

  // The child's text is acceptable although the call has no parent, since it labels the link to
  // Top. Only its format is a problem, reported with the path nodes[0].children[0].
  NewNode nestedText = titled("Top");
  NewNode child = titled("Child");
  child.text = "labels the link to Top";
  child.format = "Bold";
  nestedText.children = std::vector<NewNode>{child};

  // Risk is already in the legend and the case requests seven more, which makes eight. "Budget"
  // matches none of them and would be the ninth.
  NewNode ninth = titled("Ninth");
  ninth.category = "Budget";

  // Category names are texts like titles: a name of megabytes was once admitted (slowly) and then
  // carried in every later result's legend. Clusters are counted, not bytes.
  NewNode longCategory = titled("Long");
  longCategory.category = std::string(2001, 'c');
  NewNode wideCategory = titled("Wide");
  std::string accents;
  // An e followed by a combining acute accent is one character to a reader but three bytes in
  // UTF-8. The name is thus 6000 bytes long and still exactly at the limit of 2000 characters.
  for (int i = 0; i < 2000; ++i) accents += "e\xcc\x81";  // 2000 characters of 3 bytes each
  wideCategory.category = accents;
  // A bad colour forces a refusal, so the expected message can show that the long name adds no
  // line of its own.
  wideCategory.colour = "mauve";

  struct Case {
    const char* name;
    std::vector<NewNode> nodes;
    std::vector<CategoryRequest> categories;
    std::optional<std::string> parent;
    std::string expected;
  };
  // Problems are gathered rather than stopping at the first. The order is parent, plan, category
  // requests, node styling, top-level text, related, and then the closing sentence. Within a
  // category request the colour is reported before the name, and a name of one space counts as
  // missing.
  const Case cases[] = {
      {"one category request: no index",
       {titled("A")},
       {CategoryRequest{.name = "Cost", .colour = "violet"}},
       std::nullopt,
       "categories: `colour` \"violet\" isn't in the palette: " + palette + ".\nNothing was added."},
      {"two category requests: indexed",
       {titled("A")},
       {CategoryRequest{.name = "Cost"}, CategoryRequest{.name = "Time", .colour = "violet"}},
       std::nullopt,
       "categories[1]: `colour` \"violet\" isn't in the palette: " + palette + ".\nNothing was added."},
      {"an unknown parent comes first",
       {nestedText},
       {},
       "n9",
       "parent: n9 doesn't exist; nearby: n1 \"Root\", n2 \"Other\".\n"
       "nodes[0].children[0]: `format` must be \"outline\" or \"full\".\nNothing was added."},
      {"plan, category requests, node styling, top-level text, related",
       {everything},
       {CategoryRequest{.name = " ", .colour = "x"}},
       std::nullopt,
       plan.problems[0] + "\ncategories: `colour` \"x\" isn't in the palette: " + palette +
           ".\ncategories: a category needs a name.\nnodes[0]: `colour` \"mauve\" isn't in the palette: " + palette +
           ".\nnodes[0]: `format` must be \"outline\" or \"full\".\nnodes[0]: `text` labels the connection to a "
           "parent, but there is no `parent`; leave text out or give a parent.\n" +
           related.problems[0] + "\nNothing was added."},
      {"a ninth category",
       {ninth},
       {CategoryRequest{.name = "A"}, CategoryRequest{.name = "B"}, CategoryRequest{.name = "C"},
        CategoryRequest{.name = "D"}, CategoryRequest{.name = "E"}, CategoryRequest{.name = "F"},
        CategoryRequest{.name = "G"}},
       std::nullopt,
       "nodes[0]: the legend already has 8 categories (Risk, A, B, C, D, E, F, G); use one of them for \"Budget\" "
       "rather than adding another.\nNothing was added."},
      {"over-long category names",
       {longCategory},
       {CategoryRequest{.name = std::string(5000, 'd')}},
       std::nullopt,
       "categories: name is 5000 characters; the limit is 2000.\n"
       "nodes[0]: category is 2001 characters; the limit is 2000.\nNothing was added."},
      {"a long name within the limit is no problem of its own",
       {wideCategory},
       {},
       std::nullopt,
       "nodes[0]: `colour` \"mauve\" isn't in the palette: " + palette + ".\nNothing was added."},
  };
  // Taken once, before any case runs. Every case is compared with this same graph, so a change
  // left behind by one refusal would also show in the cases after it.
  const SceneGraph before = stored();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusalOf([&] { add(c.nodes, c.categories, c.parent); }), c.expected);
    EXPECT_EQ(stored(), before);
  }
}

TEST_F(AddNodesTest, TreeUnderAParentWithCategoriesAsOneStep) {
  NewNode a = titled("A");
  // Matching ignores case and a plural ending: "costs" finds Cost and "RISKS" finds Risk. The
  // created nodes then carry the legend's spelling, and no extra category appears.
  a.category = "costs";  // the requested Cost, by key
  a.colour = "Green";
  a.text = "why";
  a.related = std::vector<std::string>{"n2"};
  NewNode b = titled("B");
  b.category = "RISKS";
  b.format = "full";
  a.children = std::vector<NewNode>{b};

  // Time asks for no colour. Risk holds red and Cost takes teal, so Time gets blue, the first
  // palette colour still free.
  auto result = add({a}, {CategoryRequest{.name = "Cost", .meaning = "money", .colour = "teal"},
                          CategoryRequest{.name = "Time"}},
                    "n1");
  EXPECT_EQ(result.file, file);
  EXPECT_EQ(result.value.project, "plan");
  EXPECT_EQ(result.value.ref, "v1");
  const std::vector<NodeCategory> legend = {
      {"Risk", PaletteColour::red, ""}, {"Cost", PaletteColour::teal, "money"}, {"Time", PaletteColour::blue, ""}};
  EXPECT_EQ(result.value.categories, legend);
  EXPECT_EQ(result.value.newCategories, (std::vector<std::string>{"Cost", "Time"}));
  // A node is numbered before its children, so A is n3 and its child B is n4.
  ASSERT_EQ(handlesOf(result.value.created), (std::vector<std::string>{"n3", "n4"}));
  EXPECT_EQ(result.value.created[0].category, "Cost");
  EXPECT_EQ(result.value.created[0].colour, "green");
  EXPECT_EQ(result.value.created[1].category, "Risk");
  EXPECT_EQ(result.value.created[1].format, "full");
  // B belongs to a red category, but a node's colour reports only what was set on the node itself.
  EXPECT_EQ(result.value.created[1].colour, std::nullopt);
  EXPECT_EQ(result.value.created[0].agentName, "test-client");
  // In the order they were inserted, not the scene document's order.
  EXPECT_EQ(connectionTexts(result.value.connections),
            (std::vector<std::string>{"n3 under n1 \"why\"", "n3 ~ n2", "n4 under n3 \"\""}));
  // These are the nodes that existed before and gained a connection: n1 as the parent of A, n2 as
  // the node A relates to.
  EXPECT_EQ(handlesOf(result.value.updated), (std::vector<std::string>{"n1", "n2"}));

  std::optional<Transaction> logged = lastTransaction();
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->label, "Add 2 Nodes (test-client)");
  EXPECT_EQ(logged->origin, ChangeOrigin::agent);
  ASSERT_FALSE(logged->operations.empty());
  // The legend change is the first operation of the same transaction that adds the nodes, so
  // undoing that one step takes back both. It records the old legend as well as the new one.
  EXPECT_EQ(logged->operations.front(), GraphOperation::setCategories({legend[0]}, legend));
  EXPECT_EQ(stored().categories(), legend);
}

TEST_F(AddNodesTest, OneNodeAndCategoriesANodeBringsIntoBeing) {
  NewNode idea = titled("Idea");
  idea.category = "Ideas";
  idea.colour = "red";
  // Without a client name the label falls back to "agent". It has to be cleared before add(),
  // which asks for the environment.
  agentName.reset();
  auto result = add({idea});
  EXPECT_EQ(lastTransaction()->label, "Add Node (agent)");
  EXPECT_EQ(handlesOf(result.value.created), std::vector<std::string>{"n3"});
  // With no parent and nothing related, the node stands alone: no connection is made and no
  // existing node is touched.
  EXPECT_TRUE(result.value.connections.empty());
  EXPECT_TRUE(result.value.updated.empty());
  EXPECT_EQ(result.value.newCategories, std::vector<std::string>{"Ideas"});
  // The new category takes the first colour no category uses, not the node's own.
  EXPECT_EQ(stored().categories().back(), (NodeCategory{"Ideas", PaletteColour::blue, ""}));
  EXPECT_EQ(storedNode(3).colour, PaletteColour::red);
}

TEST_F(AddNodesTest, WithoutCategoriesTheResultLeavesThemOut) {
  // Seeds again without a legend, replacing the project from SetUp that has Risk in it.
  seed({editingNode(1, "Root")});
  auto result = add({titled("Plain")}, {}, "n1");
  Json json = result.value.toJSON();
  // The keys are absent altogether, not present with an empty list, so a reader of the JSON has to
  // allow for that.
  EXPECT_FALSE(json.contains("categories"));
  EXPECT_FALSE(json.contains("newCategories"));
  EXPECT_EQ(json["created"].size(), 1u);
  EXPECT_EQ(json["connections"].size(), 1u);
  EXPECT_EQ(json["updated"][0]["handle"], "n1");
}

TEST(CategoryRequestDecoding, IgnoresOtherKeysAndNeedsAName) {
  Json value = Json::parse(R"({"name": "Cost", "colour": "teal", "extra": 1})");
  EXPECT_EQ(CategoryRequest::fromJSON(JSONReader(value)), (CategoryRequest{.name = "Cost", .colour = "teal"}));
  // Only the name is required; the first value above decodes without a meaning.
  Json nameless = Json::parse(R"({"meaning": "money"})");
  EXPECT_THROW(CategoryRequest::fromJSON(JSONReader(nameless)), DecodingError);
}

TEST_F(AddNodesTest, AKeptSessionPlacesEveryCallAsASessionOfItsOwnDoes) {
  // The same calls on two copies of the project: one through a pool that keeps the session (and
  // its placement index) between calls, one opening the file for each call. Between the calls
  // another process moves the root, and later undoes the step before its undo (the branch).
  const std::filesystem::path copy = projects / "copy.qmere";
  // The copy is made before either run, so both start from the same nodes, ids and positions.
  std::filesystem::copy_file(file, copy);
  SessionPool pool;
  AgentEnvironment pooled = environment();
  // Only this environment is given the pool; the second run gets a plain environment() and so has
  // no session kept for it.
  pooled.sessions = &pool;
  // Stands in for the other process: it opens a session of its own, makes one change and closes
  // it, while the pool may still be holding the same project. The kept session has to notice that
  // change before its next placement.
  auto moveRootElsewhere = [](const std::filesystem::path& project, bool undo) {
    ProjectSession other = ProjectSession::open(project);
    if (undo) {
      EXPECT_TRUE(other.undo());
    } else {
      const Node& root = *other.graph().node(NodeHandle(1));
      // The operation carries the old geometry beside the new one, which is what a later undo
      // would restore. Moving the root changes the surroundings in which later nodes are placed.
      other.perform(Transaction{"Move", ChangeOrigin::user,
                                {GraphOperation::setGeometry(root.id, root.geometry, NodeGeometry{{0, -400}, 1})}});
    }
    other.close();
  };
  auto calls = [&](const AgentEnvironment& env, const std::filesystem::path& project) {
    NewNode branch = titled("Branch");
    branch.children = std::vector<NewNode>{titled("Leaf 1"), titled("Leaf 2")};
    // The order matters. Root and Other are joined by A, B, C and then D, so A is n3 when the
    // branch is hung under it. The undo must directly follow the branch to remove its three nodes.
    // Loose, E and F then bring the total to 2 + 3 + 1 + 1 + 2 = 9, and they are placed after both
    // outside changes.
    const std::vector<std::function<void()>> steps = {
        [&] { AgentTools::addNodes(project.string(), std::nullopt, "n1", {titled("A"), titled("B"), titled("C")}, {}, env); },
        [&] { AgentTools::addNodes(project.string(), std::nullopt, "n1", {titled("D")}, {}, env); },
        [&] { moveRootElsewhere(project, false); },
        [&] { AgentTools::addNodes(project.string(), std::nullopt, "n3", {branch}, {}, env); },
        [&] { moveRootElsewhere(project, true); },
        [&] { AgentTools::addNodes(project.string(), std::nullopt, std::nullopt, {titled("Loose")}, {}, env); },
        [&] { AgentTools::addNodes(project.string(), std::nullopt, "n2", {titled("E"), titled("F")}, {}, env); },
    };
    for (const auto& step : steps) step();
  };
  calls(pooled, file);
  calls(environment(), copy);
  // Lets go of the kept sessions before the files are opened again, so the positions compared are
  // those read back from the project files.
  pool.clear();

  // Keyed by handle number rather than id, because ids created in the two separate runs need not
  // agree. Comparing the maps then checks both that the same handles exist and that each has
  // exactly the same position.
  auto positions = [](const std::filesystem::path& project) {
    ProjectSession session = ProjectSession::open(project);
    std::map<std::int64_t, Point> byHandle;
    for (const auto& [id, node] : session.graph().nodes()) byHandle[node.handle.number] = node.geometry.position;
    session.close();
    return byHandle;
  };
  const std::map<std::int64_t, Point> kept = positions(file), own = positions(copy);
  // The other process's undo takes back the latest step, the branch of three: nine nodes stay.
  ASSERT_EQ(kept.size(), 9u);
  EXPECT_EQ(kept, own);
}
