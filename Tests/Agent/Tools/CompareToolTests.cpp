/*
 * Checks how two versions of a project are compared, first through AgentTools and then through the
 * tool call an agent makes. The fixture builds three versions by editing and copying in a fixed
 * order, so that one comparison holds a one-sided node on each side, changed nodes, rewired
 * connections and a pair matched only by title. The tests then vary the direction, the spelling of
 * the version refs and the default base. In the results, base is the version compared against and
 * other is the one given as `with`.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "Agent/Tools/AgentTools.hpp"
#include "Agent/Server/ToolCalls.hpp"
#include "Store/ProjectStore.hpp"
#include "Support/TempDirectory.hpp"
#include "ToolFixtures.hpp"

using namespace quillmere;
using namespace quillmere::testing;
namespace fs = std::filesystem;

namespace {

// A reference to the shared helper under a shorter name; it runs a callable and returns the text
// of its refusal.
constexpr auto& refusal = agentErrorText;

// Only the node ids are taken, so an edge built from copies of nodes is just as valid.
Edge connection(const Node& source, const Node& target, EdgeKind kind) {
  return Edge{EdgeID::random(), source.id, target.id, kind, "", ChangeOrigin::user, std::nullopt};
}

// "plan": v1 (current) holds Goal n1 with the children Budget n2 (detail "cap"), Risks n3 and
// Team n10, Old idea n4 related to Team, and Pricing n20 added after v2 was copied from v1. v2,
// edited after the copy: Budget renamed, Risks with a detail and related to Goal instead of
// being its child, Team with an icon, Old idea deleted, Hiring n11 added under Team, Pricing
// added as n12, Goal moved and reshaped. v3 is an untouched copy of v1.
class CompareToolTest : public ProjectsFolderTest {
 protected:
  // The order of the steps gives the versions their content: a copy holds what v1 held at that
  // moment, so moving a fork or an edit changes the expected lists of nearly all tests.
  void SetUp() override {
    fs::create_directories(projects);
    ProjectSession session = ProjectSession::create(plan);
    Node goal = titledNode(1, "Goal");
    Node budget = titledNode(2, "Budget");
    budget.detail = "cap";
    Node risks = titledNode(3, "Risks");
    Node old = titledNode(4, "Old idea");
    Node team = titledNode(10, "Team");
    // Nodes come before the edges that refer to them.
    session.perform(Transaction{"Seed",
                                ChangeOrigin::user,
                                {GraphOperation::insertNode(goal), GraphOperation::insertNode(budget),
                                 GraphOperation::insertNode(risks), GraphOperation::insertNode(old),
                                 GraphOperation::insertNode(team),
                                 GraphOperation::insertEdge(connection(budget, goal, EdgeKind::childOf)),
                                 GraphOperation::insertEdge(connection(risks, goal, EdgeKind::childOf)),
                                 GraphOperation::insertEdge(connection(team, goal, EdgeKind::childOf)),
                                 GraphOperation::insertEdge(connection(old, team, EdgeKind::relatesTo))}});
    const VersionID first = session.versionID();
    // Copied before Pricing is added, so v2 lacks n20 and can get its own Pricing as n12; the copy
    // made after that step has n20.
    const VersionID second = session.store().fork(first, "", ChangeOrigin::user, std::nullopt, Date{500});
    addNodes(session, {{20, "Pricing"}});
    session.store().fork(first, "", ChangeOrigin::user, std::nullopt, Date{600});

    session.switchVersion(second);
    const SceneGraph& graph = session.graph();
    // Returns copies, because the transaction below changes the graph while its operations are
    // built from the earlier nodes.
    auto byHandle = [&](std::int64_t handle) { return *graph.node(NodeHandle(handle)); };
    Node goal2 = byHandle(1), budget2 = byHandle(2), risks2 = byHandle(3), old2 = byHandle(4), team2 = byHandle(10);
    Edge risksUp;
    // Risks has a single edge at this point, its link to Goal, so the last one found is that link.
    for (const Edge& edge : graph.edgesTouching(risks2.id)) risksUp = edge;
    Node hiring = titledNode(11, "Hiring");
    NodeGeometry moved = goal2.geometry;
    moved.position = {400, 300};
    moved.scale = 2;
    // Old idea's edge is deleted before the node, and Hiring is inserted before its edge, so that
    // no edge refers to a node that isn't there.
    session.perform(Transaction{
        "Edit",
        ChangeOrigin::user,
        {GraphOperation::setLabel(budget2.id, "Budget", "Budget plan"),
         GraphOperation::setDetail(risks2.id, "", "many"),
         GraphOperation::setIcon(team2.id, std::nullopt, "star"),
         GraphOperation::deleteEdge(*graph.edgesTouching(old2.id).begin()), GraphOperation::deleteNode(old2),
         GraphOperation::deleteEdge(risksUp),
         GraphOperation::insertEdge(connection(risks2, goal2, EdgeKind::relatesTo)),
         GraphOperation::insertNode(hiring), GraphOperation::insertEdge(connection(hiring, team2, EdgeKind::childOf)),
         GraphOperation::insertNode(titledNode(12, "Pricing")),
         GraphOperation::setGeometry(goal2.id, goal2.geometry, moved),
         GraphOperation::setShape(goal2.id, goal2.shape, NodeShape::diamond)}});
    // Leaves v1 as the version the application shows, which is the base when `against` is left
    // out.
    session.switchVersion(first);
    session.close();
  }

  AgentEnvironment environment() const {
    return AgentEnvironment{.projectsDirectory = projects, .lastProjectPath = plan.string(), .viewing = Viewing::file(plan)};
  }
};

}  // namespace

TEST_F(CompareToolTest, ListsOneSidedChangedNodesAndConnectionsByHandle) {
  auto compared = AgentTools::compareVersions(std::nullopt, "v2", std::nullopt, environment());
  EXPECT_EQ(compared.file, plan);
  // Goal was moved and reshaped but isn't listed, so place and shape don't count as changes, while
  // Team's new icon does. Pricing is n20 in one version and n12 in the other; the two are paired
  // by title and are equal, so they don't appear. The four differing connections are two on each
  // side. Handles sort by number, which puts n10 after n3.
  AgentTools::VersionComparison expected{
      "plan",
      "v1",
      "v2",
      {{"n4", "Old idea"}},
      {{"n11", "Hiring"}},
      {
          {"n2", "n2", "Budget", "Budget plan", std::nullopt, std::nullopt},
          {"n3", "n3", "Risks", "Risks", "", "many"},
          {"n10", "n10", "Team", "Team", std::nullopt, std::nullopt},
      },
      {"n3 child of n1", "n4 relates to n10"},
      {"n3 relates to n1", "n11 child of n10"},
      "v2 against v1: 1 only in v2, 1 only in v1, 3 changed, 4 connections differ.",
  };
  EXPECT_EQ(compared.value, expected);

  // Absent details are left out, lists are always written, and the record reads back.
  Json json = compared.value.toJSON();
  // Budget has the detail "cap" in both versions, so neither field is written. Risks went from an
  // empty detail to "many", and the empty one is written as "", so an absent field means unchanged
  // and not empty.
  EXPECT_FALSE(json["changed"][0].contains("detailBefore"));
  EXPECT_FALSE(json["changed"][0].contains("detailAfter"));
  EXPECT_EQ(json["changed"][1]["detailBefore"], "");
  EXPECT_EQ(AgentTools::VersionComparison::fromJSON(JSONReader(json)), compared.value);
}

// Exchanging the versions exchanges each pair of lists, and titleBefore is the base's title, here
// v2's "Budget plan".
TEST_F(CompareToolTest, TheOtherDirectionSwapsTheSides) {
  auto compared = AgentTools::compareVersions("plan", "v1", "v2", environment()).value;
  EXPECT_EQ(compared.base, "v2");
  EXPECT_EQ(compared.other, "v1");
  EXPECT_EQ(compared.onlyInBase, (std::vector<AgentTools::ComparedNode>{{"n11", "Hiring"}}));
  EXPECT_EQ(compared.connectionsOnlyInOther, (std::vector<std::string>{"n3 child of n1", "n4 relates to n10"}));
  EXPECT_EQ(compared.summary, "v1 against v2: 1 only in v1, 1 only in v2, 3 changed, 4 connections differ.");
  EXPECT_EQ(compared.changed[0].titleBefore, "Budget plan");
}

TEST_F(CompareToolTest, PartnersFoundByTitleKeepTheirOwnHandles) {
  // Pricing was added as n20 in v1 and as n12 in v2: a pair by title, listed once it differs.
  ProjectSession session = ProjectSession::open(plan, VersionRef(2));
  const Node pricing = *session.graph().node(NodeHandle(12));
  session.perform(Transaction{"Edit", ChangeOrigin::user, {GraphOperation::setDetail(pricing.id, "", "per seat")}});
  session.close();

  auto compared = AgentTools::compareVersions(std::nullopt, "v2", std::nullopt, environment()).value;
  ASSERT_EQ(compared.changed.size(), 4u);
  // Each side keeps its own handle, n20 in v1 and n12 in v2, so an agent can address the node in
  // either version. The changed count rises from 3 to 4.
  EXPECT_EQ(compared.changed[3], (AgentTools::ChangedNode{"n20", "n12", "Pricing", "Pricing", "", "per seat"}));
  EXPECT_EQ(compared.summary, "v2 against v1: 1 only in v2, 1 only in v1, 4 changed, 4 connections differ.");
}

TEST_F(CompareToolTest, SameIdeasWhateverTheWayTheOtherVersionIsNamed) {
  struct Case {
    std::string with;
    std::optional<std::string> against;
    std::string summary;
  };
  // A ref may be a bare number, carry an @, use a capital V or have spaces around it; the summary
  // uses the plain form v3. A blank `against` counts as left out, and a version may be compared
  // with itself.
  const Case cases[] = {
      {"v1", std::nullopt, "v1 holds the same ideas as v1."},
      {"3", std::nullopt, "v3 holds the same ideas as v1."},
      {"V3", " ", "v3 holds the same ideas as v1."},
      {"@v3", "v1", "v3 holds the same ideas as v1."},
      {" v3 ", "@1", "v3 holds the same ideas as v1."},
      {"v2", "v2", "v2 holds the same ideas as v2."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.with);
    auto compared = AgentTools::compareVersions(std::nullopt, c.with, c.against, environment()).value;
    EXPECT_EQ(compared.summary, c.summary);
    EXPECT_TRUE(compared.onlyInBase.empty() && compared.onlyInOther.empty() && compared.changed.empty() &&
                compared.connectionsOnlyInBase.empty() && compared.connectionsOnlyInOther.empty());
  }
}

TEST_F(CompareToolTest, AgainstDefaultsToTheVersionTheApplicationShows) {
  ProjectStore store = ProjectStore::open(plan);
  // Moves the default base to v2. As v3 is a copy of v1, Old idea is the one node only in v3 and
  // Hiring the one only in v2.
  store.setCurrentVersion(*store.version(VersionRef(2)));
  store.close();
  auto compared = AgentTools::compareVersions(std::nullopt, "v3", std::nullopt, environment()).value;
  EXPECT_EQ(compared.base, "v2");
  EXPECT_EQ(compared.summary, "v3 against v2: 1 only in v3, 1 only in v2, 3 changed, 4 connections differ.");
}

TEST_F(CompareToolTest, RefusesVersionsItCannotFind) {
  struct Case {
    std::string with;
    std::optional<std::string> against;
    std::string expected;
  };
  // Two kinds of refusal: a well-formed ref with no such version, and text that isn't a ref at
  // all. Both quote the input as it was given, so " @V9" leaves two spaces in the message, and
  // both list the versions that exist.
  const Case cases[] = {
      {"v9", std::nullopt, "There is no version v9. This project has: v1, v2, v3."},
      {"9", std::nullopt, "There is no version 9. This project has: v1, v2, v3."},
      {" @V9", std::nullopt, "There is no version  @V9. This project has: v1, v2, v3."},
      {"next", std::nullopt, "with \"next\" should be a version like v2. This project has: v1, v2, v3."},
      {"", std::nullopt, "with \"\" should be a version like v2. This project has: v1, v2, v3."},
      {"v2", "v7", "There is no version v7. This project has: v1, v2, v3."},
      {"v2", "latest", "ref \"latest\" should be a version like v2. This project has: v1, v2, v3."},
  };
  // The refusals list the project's versions, so the file was opened by then; an equal count
  // afterwards shows that it was closed again each time.
  const std::size_t descriptors = openDescriptors();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.with);
    EXPECT_EQ(refusal([&] { AgentTools::compareVersions(std::nullopt, c.with, c.against, environment()); }),
              c.expected);
  }
  EXPECT_EQ(openDescriptors(), descriptors);
}

TEST_F(CompareToolTest, ToolCallRequiresWithAndHandsItOnUntrimmed) {
  const AgentEnvironment env = environment();
  // Absent, blank and null get the same answer from the tool call, before a comparison is tried;
  // compareVersions itself words an empty ref differently.
  for (const Json& arguments : {Json::object(), Json{{"with", "   "}}, Json{{"with", nullptr}}}) {
    SCOPED_TRACE(arguments.dump());
    EXPECT_EQ(ToolCalls::call("compare_versions", arguments, env),
              ToolCalls::toolError("`with` is required: a version ref like v2."));
  }
  // A number is refused here, although the text "2" would be a valid ref.
  EXPECT_EQ(ToolCalls::call("compare_versions", {{"with", 2}}, env),
            ToolCalls::toolError("`with` must be a version ref like v2."));
  EXPECT_EQ(ToolCalls::call("compare_versions", {{"with", "v2"}, {"against", 1}}, env),
            ToolCalls::toolError("`against` must be a version ref like v1."));
  // The line break reaches the comparison and appears in its message. It also keeps the text from
  // counting as a ref: trimmed, this would read "There is no version v9" instead.
  EXPECT_EQ(ToolCalls::call("compare_versions", {{"with", "\nv9"}}, env),
            ToolCalls::toolError("with \"\nv9\" should be a version like v2. This project has: v1, v2, v3."));

  // `ref` isn't an argument of this tool and has no effect: the summary is against v1, not v2.
  Json result = ToolCalls::call("compare_versions", {{"with", " v3 "}, {"ref", "v2"}}, env);
  ASSERT_FALSE(result.contains("isError")) << result.dump();
  EXPECT_EQ(result["structuredContent"]["summary"], "v3 holds the same ideas as v1.");
  EXPECT_EQ(result["structuredContent"]["file"], "plan");
  EXPECT_EQ(result["structuredContent"]["onlyInBase"], Json::array());
}

TEST_F(CompareToolTest, DetailsSpelledDifferentlyButEquivalentCountAsEqual) {
  // The number is the version to edit. Both details read "café", in v1 with a single accented
  // letter and in v2 with a plain e followed by a combining accent, so their bytes differ.
  for (auto [number, detail] : {std::pair<std::int64_t, std::string>{1, "caf\xC3\xA9"}, {2, "cafe\xCC\x81"}}) {
    ProjectSession session = ProjectSession::open(plan, VersionRef(number));
    const Node budget = *session.graph().node(NodeHandle(2));
    session.perform(Transaction{"Edit", ChangeOrigin::user, {GraphOperation::setDetail(budget.id, budget.detail, detail)}});
    session.close();
  }
  auto compared = AgentTools::compareVersions(std::nullopt, "v2", std::nullopt, environment()).value;
  // Budget remains listed because its title differs, so the entry exists and can show that no
  // detail change is reported.
  ASSERT_FALSE(compared.changed.empty());
  EXPECT_EQ(compared.changed[0], (AgentTools::ChangedNode{"n2", "n2", "Budget", "Budget plan", std::nullopt, std::nullopt}));
}
