/*
 * Runs updateNodes against a seeded project and compares the answer with what was stored and with
 * the last transaction logged. The seed is itself a transaction labelled "Seed", so a test can
 * tell that nothing was written when that label is still the last one. Requests are checked as a
 * whole before anything is written, and an accepted request becomes one transaction holding only
 * the real differences. The last two tests need no project: they exercise the decoding of an
 * update and the styling rules directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Agent/Tools/AgentTools.hpp"
#include "Agent/Tools/RequestValidation.hpp"
#include "EditingFixtures.hpp"
#include "Icons/IconSearch.hpp"

using namespace quillmere;
using namespace quillmere::testing;
using AgentTools::NodeUpdate;

namespace {

// n1 a plain rectangle, n2 a diamond, n3 fully styled with the legend's one category.
class UpdateNodesTest : public EditingTest {
 protected:
  // n3 has a value in each field an update can change, so tests can both replace and remove
  // values; n1 lacks icon, category, colour and format. Tests that need another start call `seed`
  // again.
  void SetUp() override {
    seed({editingNode(1, "Goal"), editingNode(2, "Decide", NodeShape::diamond),
          editingNode(3, "Store", NodeShape::roundedRect, "old detail", "database", "Risk", PaletteColour::red,
                      NodeFormat::full)},
         {}, {{"Risk", PaletteColour::red, "what could go wrong"}});
  }

  // Names neither project nor version, and keeps the whole Resolved answer so that tests can check
  // the file as well as the value.
  AgentTools::Resolved<AgentTools::UpdateNodesResult> update(const std::vector<NodeUpdate>& updates) {
    return AgentTools::updateNodes(std::nullopt, std::nullopt, updates, environment());
  }
};

// An update that names a node and leaves every change field unset, which is a request the tool
// refuses.
NodeUpdate change(std::string node) { return NodeUpdate{.node = std::move(node)}; }

}  // namespace

// Each case is refused for at least one reason, and the graph must be the same after every one.
TEST_F(UpdateNodesTest, RefusalsListEveryProblemAndWriteNothing) {
  const std::string palette = "blue, green, orange, purple, pink, teal, red, yellow";
  struct Case {
    const char* name;
    std::vector<NodeUpdate> updates;
    std::string expected;
  };
  // With a single update, problems carry no index; styling problems say "update:" instead. With
  // several, each line starts with updates[i]. Styling problems are gathered apart and follow the
  // others, which is why updates[1] and updates[3] come after updates[4] in the last case. Repeats
  // are found after the handle is read, so " N3 " is the same node as "n3". A category of blanks
  // is refused, while an empty one means removal.
  const Case cases[] = {
      {"empty request", {}, "`updates` is empty; nothing to change."},
      {"one update without a change field has no prefix",
       {change("n1")},
       "give `title`, `detail`, `icon`, `category`, `colour`, `format`, or any combination.\nNothing was changed."},
      {"one unknown node: the lookup's sentence",
       {NodeUpdate{.node = "n9", .title = "x"}},
       "n9 doesn't exist; nearby: n1 \"Goal\", n2 \"Decide\", n3 \"Store\".\nNothing was changed."},
      {"one update: styling under \"update\", the rest bare",
       {NodeUpdate{.node = "n2", .detail = "why", .colour = "violet"}},
       "n2 is a diamond, which has no detail.\nupdate: `colour` \"violet\" isn't in the palette: " + palette +
           ".\nNothing was changed."},
      {"the same node twice: only the second is refused",
       {NodeUpdate{.node = "n3", .title = "a"}, NodeUpdate{.node = " N3 ", .title = "b"}},
       "updates[1]: n3 is updated twice; combine them into one update.\nNothing was changed."},
      {"texts over 2000 characters, title first",
       {NodeUpdate{.node = "n1", .title = std::string(2001, 'a'), .detail = std::string(2005, 'b')}},
       "title is 2001 characters; the limit is 2000.\ndetail is 2005 characters; the limit is 2000.\n"
       "Nothing was changed."},
      {"a category name over 2000 characters",
       {NodeUpdate{.node = "n1", .category = std::string(2001, 'c')}},
       "update: category is 2001 characters; the limit is 2000.\nNothing was changed."},
      {"a colour followed by a line break is repeated as given",
       {NodeUpdate{.node = "n1", .colour = "red\n"}},
       "update: `colour` \"red\n\" isn't in the palette: " + palette + ".\nNothing was changed."},
      {"several updates: prefixes, styling problems last in the order found",
       {NodeUpdate{.node = "x", .title = "a"}, NodeUpdate{.node = "n1", .icon = "nosuchiconzzz", .format = "bold"},
        NodeUpdate{.node = "n1", .title = "t"}, NodeUpdate{.node = "n2", .category = " \t"}, change("n3")},
       "updates[0]: \"x\" isn't a node handle; handles look like n7 (see get_scene).\nupdates[1]: " +
           IconSearch::unknownSlugMessage("nosuchiconzzz", true) +
           "\nupdates[2]: n1 is updated twice; combine them into one update.\n"
           "updates[4]: give `title`, `detail`, `icon`, `category`, `colour`, `format`, or any combination.\n"
           "updates[1]: `format` must be \"outline\" or \"full\".\nupdates[3]: a category needs a name.\n"
           "Nothing was changed."},
  };
  // One snapshot serves all cases, since none of them may change anything.
  const SceneGraph before = stored();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusalOf([&] { update(c.updates); }), c.expected);
    EXPECT_EQ(stored(), before);
  }
  // No case logged a transaction of its own, not even an empty one.
  EXPECT_EQ(lastTransaction()->label, "Seed");
}

TEST_F(UpdateNodesTest, ChangesOnlyWhatDiffersAsOneLabelledStep) {
  // Of n3's six fields only four change: the title is the same and "risks" finds the category Risk
  // it already has. " BLUE " is read without spaces and case, and empty strings remove a value.
  auto result = update({NodeUpdate{.node = "n3",
                                   .title = "Store",  // unchanged
                                   .detail = "",
                                   .icon = "server",
                                   .category = "risks",  // Risk, by key
                                   .colour = " BLUE ",
                                   .format = ""},
                        NodeUpdate{.node = "n1", .title = "", .category = "Ideas", .colour = "", .format = "Outline"}});

  EXPECT_EQ(result.file, file);
  EXPECT_EQ(result.value.project, "plan");
  EXPECT_EQ(result.value.ref, "v1");
  // Updated nodes come back in the order of the request, not by handle.
  EXPECT_EQ(handlesOf(result.value.updated), (std::vector<std::string>{"n3", "n1"}));
  ASSERT_TRUE(result.value.newCategories);
  EXPECT_EQ(*result.value.newCategories, std::vector<std::string>{"Ideas"});
  // Risk holds red, so the new category Ideas gets blue, the first free colour of the palette.
  const std::vector<NodeCategory> legend = {{"Risk", PaletteColour::red, "what could go wrong"},
                                            {"Ideas", PaletteColour::blue, ""}};
  EXPECT_EQ(result.value.categories, legend);

  const Node n1 = storedNode(1), n3 = storedNode(3);
  std::optional<Transaction> logged = lastTransaction();
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->label, "Edit 2 Nodes (test-client)");
  EXPECT_EQ(logged->origin, ChangeOrigin::agent);
  // The legend change comes first, so that Ideas exists before n1 is given it. Then follow the
  // nodes in request order, each with its fields in a fixed order. n1's empty colour leaves no
  // operation, because it had none to remove.
  const std::vector<GraphOperation> expected = {
      GraphOperation::setCategories({legend[0]}, legend),
      GraphOperation::setDetail(n3.id, "old detail", ""),
      GraphOperation::setIcon(n3.id, "database", "server"),
      GraphOperation::setColour(n3.id, PaletteColour::red, PaletteColour::blue),
      GraphOperation::setFormat(n3.id, NodeFormat::full, std::nullopt),
      GraphOperation::setLabel(n1.id, "Goal", ""),
      GraphOperation::setCategory(n1.id, std::nullopt, "Ideas"),
      GraphOperation::setFormat(n1.id, std::nullopt, NodeFormat::outline),
  };
  EXPECT_EQ(logged->operations, expected);
  // The category keeps the legend's spelling, not the "risks" of the request.
  EXPECT_EQ(n3.category, "Risk");
  EXPECT_EQ(result.value.updated[0].colour, "blue");
  EXPECT_EQ(result.value.updated[1].title, "");
}

TEST_F(UpdateNodesTest, RemovingValuesAndNoOpsWriteOnlyWhatExists) {
  // `expected` is a function because operations name nodes by id, which is known only once the
  // case has been seeded. The lambdas capture nothing, so they convert to this plain pointer.
  struct Case {
    const char* name;
    NodeUpdate update;
    std::vector<GraphOperation> (*expected)(const Node& n1, const Node& n2, const Node& n3);
  };
  // Only the last case writes. Detail on a diamond is refused when it has text, but an empty one
  // asks for nothing the node has and passes.
  const Case cases[] = {
      {"every value as it is: nothing written",
       NodeUpdate{.node = "n3", .title = "Store", .detail = "old detail", .icon = "database", .category = "Risk",
                  .colour = "red", .format = "full"},
       [](const Node&, const Node&, const Node&) { return std::vector<GraphOperation>{}; }},
      {"removing what a node lacks: nothing written",
       NodeUpdate{.node = "n1", .icon = "", .category = "", .colour = "", .format = ""},
       [](const Node&, const Node&, const Node&) { return std::vector<GraphOperation>{}; }},
      {"an empty detail on a diamond is accepted",
       NodeUpdate{.node = "n2", .detail = ""},
       [](const Node&, const Node&, const Node&) { return std::vector<GraphOperation>{}; }},
      {"removing a node's own values",
       NodeUpdate{.node = "n3", .icon = "", .category = "", .colour = "", .format = ""},
       [](const Node&, const Node&, const Node& n3) {
         return std::vector<GraphOperation>{GraphOperation::setIcon(n3.id, "database", std::nullopt),
                                            GraphOperation::setCategory(n3.id, "Risk", std::nullopt),
                                            GraphOperation::setColour(n3.id, PaletteColour::red, std::nullopt),
                                            GraphOperation::setFormat(n3.id, NodeFormat::full, std::nullopt)};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from the same nodes and makes "Seed" the latest transaction again, which
    // the check for nothing written depends on.
    seed({editingNode(1, "Goal"), editingNode(2, "Decide", NodeShape::diamond),
          editingNode(3, "Store", NodeShape::roundedRect, "old detail", "database", "Risk", PaletteColour::red,
                      NodeFormat::full)},
         {}, {{"Risk", PaletteColour::red, "what could go wrong"}});
    const SceneGraph before = stored();
    auto result = update({c.update});
    EXPECT_EQ(result.value.updated.size(), 1u);
    // The nodes are read after the update, so their values may already be changed. The lambdas
    // take only ids from them and spell out the old values.
    auto expected = c.expected(storedNode(1), storedNode(2), storedNode(3));
    std::optional<Transaction> logged = lastTransaction();
    ASSERT_TRUE(logged);
    // An accepted request without differences still lists its node as updated, but must leave the
    // log and the graph alone.
    if (expected.empty()) {
      EXPECT_EQ(logged->label, "Seed");
      EXPECT_EQ(stored(), before);
    } else {
      // A single update is labelled with the node's handle, as in "Edit n3 (test-client)"; several
      // are labelled with their number.
      EXPECT_EQ(logged->label, "Edit " + result.value.updated[0].handle + " (test-client)");
      EXPECT_EQ(logged->operations, expected);
    }
  }
}

TEST_F(UpdateNodesTest, TitleLimitCountsPerceivedCharacters) {
  // "é" written as e and a combining accent is one character of two code points.
  std::string decomposed;
  // Each round adds three bytes, so the title has 6000 bytes and 4000 code points but only 2000
  // characters. A limit on bytes or code points would refuse it.
  for (int i = 0; i < 2000; ++i) decomposed += "e\xCC\x81";
  auto result = update({NodeUpdate{.node = "n1", .title = decomposed}});
  // The text is stored as it was given, without joining the accents to their letters.
  EXPECT_EQ(storedNode(1).label, decomposed);
  EXPECT_EQ(refusalOf([&] { update({NodeUpdate{.node = "n1", .title = decomposed + "x"}}); }),
            "title is 2001 characters; the limit is 2000.\nNothing was changed.");
}

TEST_F(UpdateNodesTest, WithoutAnAgentNameLabelsSayAgent) {
  // Without a name the label falls back to the word "agent".
  agentName.reset();
  update({NodeUpdate{.node = "n1", .title = "Aim"}});
  EXPECT_EQ(lastTransaction()->label, "Edit n1 (agent)");
}

TEST_F(UpdateNodesTest, FullLegendRefusesANewCategoryButMatchesAnExistingOne) {
  std::vector<NodeCategory> legend;
  const char* names[] = {"Risk", "Idea", "Goal", "Task", "Note", "User", "Cost", "Plan"};
  // Gives each of the eight categories its own palette colour, which fills the legend.
  for (std::size_t i = 0; i < 8; ++i) legend.push_back({names[i], allPaletteColours[i], ""});
  seed({editingNode(1, "Goal"), editingNode(2, "Other")}, {}, legend);

  // The first update is valid by itself, but the second is refused and takes it down too; n1 keeps
  // its title.
  EXPECT_EQ(refusalOf([&] {
              update({NodeUpdate{.node = "n1", .title = "Aim"}, NodeUpdate{.node = "n2", .category = "Budget"}});
            }),
            "updates[1]: the legend already has 8 categories (Risk, Idea, Goal, Task, Note, User, Cost, Plan); use "
            "one of them for \"Budget\" rather than adding another.\nNothing was changed.");
  EXPECT_EQ(storedNode(1).label, "Goal");

  // "plans" finds the existing Plan, so no room in the legend is needed.
  auto result = update({NodeUpdate{.node = "n2", .category = "plans"}});
  EXPECT_EQ(storedNode(2).category, "Plan");
  // When no category was added the list is absent, not empty.
  EXPECT_FALSE(result.value.newCategories);
  EXPECT_EQ(result.value.categories, legend);
}

TEST(NodeUpdateDecoding, RefusesUnknownKeysWithItsPathAndTheAllowedKeys) {
  Json list = Json::parse(R"([{"node": "n1"}, {"node": "n2", "colour": "red", "size": 3}])");
  JSONReader reader(list);
  std::vector<JSONReader> elements = reader.elements();
  // The bare node decodes and leaves all change fields unset. That such an update changes nothing
  // is refused later, by updateNodes and not by the reader.
  EXPECT_EQ(NodeUpdate::fromJSON(elements[0]), NodeUpdate{.node = "n1"});
  // Caught by hand because the text is compared as well as the type. The message takes its index
  // from the element's place in the list.
  try {
    NodeUpdate::fromJSON(elements[1]);
    FAIL() << "accepted an unknown key";
  } catch (const SceneDocument::Invalid& invalid) {
    EXPECT_EQ(invalid.description(),
              "updates[1]: unknown key \"size\". Allowed keys: node, title, detail, icon, category, colour, format.");
  }
  // A missing `node` and a value of the wrong type are reported as DecodingError, while an unknown
  // key is SceneDocument::Invalid.
  Json noNode = Json::parse(R"({"title": "x"})");
  EXPECT_THROW(NodeUpdate::fromJSON(JSONReader(noNode)), DecodingError);
  Json numeric = Json::parse(R"({"node": "n1", "title": 5})");
  EXPECT_THROW(NodeUpdate::fromJSON(JSONReader(numeric)), DecodingError);
}

TEST(Styling, ColourFormatAndCategoryRules) {
  // The legend starts with Risk on blue, so green is the next free colour for a new category.
  AgentTools::Styling styling({{"Risk", PaletteColour::blue, ""}});
  // "Risks" matches Risk, and colour and format are read without regard to case or surrounding
  // blanks. The last argument is the path that would start a problem's text.
  auto styled = styling.style(std::string("Risks"), std::string(" \tGREEN "), std::string("FULL"), "nodes[0]");
  EXPECT_EQ(styled, (AgentTools::Styling::Styled{"Risk", PaletteColour::green, NodeFormat::full}));
  // A category a node brings into being takes the next free colour, not the node's own.
  styled = styling.style(std::string("Cost"), std::string("blue"), std::nullopt, "nodes[1]");
  EXPECT_EQ(styled.category, "Cost");
  // The first node's own green doesn't reserve that colour: only colours held by categories count
  // as taken.
  EXPECT_EQ(styling.legend().back(), (NodeCategory{"Cost", PaletteColour::green, ""}));
  EXPECT_EQ(styling.addedNames(), std::vector<std::string>{"Cost"});
  EXPECT_TRUE(styling.problems().empty());
  // Compared with the legend it started from there is a change to write; compared with its present
  // legend there is none.
  EXPECT_EQ(styling.legendChange({{"Risk", PaletteColour::blue, ""}})->kind(), GraphOperation::Kind::setCategories);
  EXPECT_FALSE(styling.legendChange(styling.legend()));
  EXPECT_EQ(AgentTools::agentLabel("Add Node", AgentEnvironment{}), "Add Node (agent)");
  // An undo title names the assistant as the application shows it, not by its client name.
  AgentEnvironment claude;
  // A client name the application knows is replaced by its display name. Others, such as
  // test-client in the labels above, appear as they are.
  claude.agentName = "claude-code";
  EXPECT_EQ(AgentTools::agentLabel("Add Node", claude), "Add Node (Claude Code)");
}
