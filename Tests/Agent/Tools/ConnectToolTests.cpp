/*
 * Checks how a batch of connection requests is refused or committed, and how requests are decoded
 * from JSON. The fixture seeds a project through the connect call itself, and the tests then call
 * it again and compare the refusal text or the returned result. What was really stored is read
 * back through a fresh session, by counting edges and reading the undo label. Two plain tests need
 * no project: one climbs a graph built in memory, the other decodes and rewrites single requests.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Agent/Tools/ConnectTool.hpp"
#include "Support/TempDirectory.hpp"
#include "ToolFixtures.hpp"

using namespace quillmere;
using namespace quillmere::testing;
using AgentTools::ConnectRequest;
namespace fs = std::filesystem;

namespace {

// A project "plan" whose current version holds n1 … n9; n4 is under n3, n5 under n4, and n6 and
// n7 are related. Every call is checked to leave no file open.
class ConnectTest : public ProjectsFolderTest {
 protected:
  // The three connections go in as one call without an agent name, so the project starts with
  // three edges and the undo label "Connect 3 (agent)". Tests that expect nothing to be written
  // compare against exactly these two values.
  void SetUp() override {
    makeProject(plan, {{1, "One"}, {2, "Two"}, {3, "Three"}, {4, "Four"}, {5, "Five"}, {6, "Six"}, {7, "Seven"},
                       {8, "Eight"}, {9, "Nine"}});
    AgentTools::connect(std::nullopt, std::nullopt,
                        {ConnectRequest::childOf("n4", "n3"), ConnectRequest::childOf("n5", "n4"),
                         ConnectRequest::relatesTo("n6", "n7")},
                        environment(std::nullopt));
  }

  // Giving the plan as the last project path is what lets the tests pass no project at all and
  // still reach it.
  AgentEnvironment environment(std::optional<std::string> agent = "Claude") const {
    return AgentEnvironment{.projectsDirectory = projects, .lastProjectPath = plan.string(), .agentName = agent};
  }

  // Returns the refusal's text, or the marker "<connected>" when the call goes through, so that an
  // unexpected success shows up as a plain string mismatch. Only AgentError is caught; another
  // exception escapes and fails the test.
  std::string refusal(const std::vector<ConnectRequest>& requests, std::optional<std::string> project = std::nullopt) {
    try {
      AgentTools::connect(project, std::nullopt, requests, environment());
    } catch (const AgentError& error) {
      return error.description();
    }
    return "<connected>";
  }

  // Opens a session of its own, so the count comes from the project on disk and not from what a
  // call reported.
  std::size_t edgeCount() {
    ProjectSession session = ProjectSession::open(plan);
    std::size_t count = session.graph().edges().size();
    session.close();
    return count;
  }

  std::optional<std::string> undoLabel() {
    ProjectSession session = ProjectSession::open(plan);
    auto label = session.undoLabel();
    session.close();
    return label;
  }
};

// Fills any mix of fields, including contradictory and half-filled ones that childOf and relatesTo
// can't express. The last member, the text, stays unset.
ConnectRequest request(std::optional<std::string> type, std::optional<std::string> child,
                       std::optional<std::string> parent, std::optional<std::string> from,
                       std::optional<std::string> to) {
  return ConnectRequest{type, child, parent, from, to, std::nullopt};
}

}  // namespace

// A request sent alone is refused without the "connections[0]: " prefix that longer lists get. The
// cases run against the seeded graph: n3 under n5 is a loop because n5 is already under n4 and n4
// under n3, and n7 to n6 is a duplicate of n6 to n7 because a relation has no direction.
TEST_F(ConnectTest, SingleRequestRefusals) {
  const auto none = std::nullopt;
  struct Case {
    ConnectRequest request;
    std::string expected;
  };
  const Case cases[] = {
      {request(none, "n1", none, "n2", none), "use either `child`/`parent` (child-of) or `from`/`to` (relates-to), not both."},
      {request(none, none, "n1", none, "n2"), "use either `child`/`parent` (child-of) or `from`/`to` (relates-to), not both."},
      {request("child-of", none, none, none, none), "give `child` and `parent` for child-of, or `from` and `to` for relates-to."},
      {request("relates-to", "n1", "n2", none, none),
       "type \"relates-to\" doesn't match the fields given; child-of uses `child`/`parent`, relates-to uses `from`/`to`."},
      {request("Child-Of", "n1", "n2", none, none),
       "type \"Child-Of\" doesn't match the fields given; child-of uses `child`/`parent`, relates-to uses `from`/`to`."},
      {request(none, none, "n2", none, none), "a child-of connection needs both `child` and `parent`."},
      {request(none, none, none, "n2", none), "a relates-to connection needs both `from` and `to`."},
      {request(none, "n1", "n1", none, none), "n1 can't be its own parent."},
      {request(none, "n4", "n3", none, none), "n4 is already under n3."},
      {request(none, " N4", "n3", none, none), "n4 is already under n3."},  // handles as the tool writes them
      {request(none, "n3", "n5", none, none),
       "n3 can't go under n5: n5 is already under n3 (n5 → n4 → n3), so that would make a loop."},
      {request(none, none, none, "n8", "n8"), "n8 can't relate to itself."},
      {request(none, none, none, "n7", "n6"), "n7 and n6 are already related."},
      // Both ends unknown: only the first lookup's refusal.
      {request(none, "n40", "n41", none, none), "n40 doesn't exist; nearby: n7 \"Seven\", n8 \"Eight\", n9 \"Nine\"."},
      {request(none, "x", "n1", none, none), "\"x\" isn't a node handle; handles look like n7 (see get_scene)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Counted just before the call, so the comparison afterwards shows that a call ending in an
    // exception has closed what it opened.
    std::size_t descriptors = openDescriptors();
    EXPECT_EQ(refusal({c.request}), c.expected + "\nNothing was connected.");
    EXPECT_EQ(openDescriptors(), descriptors);
  }
  EXPECT_EQ(edgeCount(), 3u);
}

// Requests 0 and 2 are acceptable and get no line, but they count in the zero-based numbering and
// shape what follows. n8 under n9 makes request 1 a duplicate and request 5 a loop; n1 under n2
// makes request 3 a loop.
TEST_F(ConnectTest, EveryProblemListedAndNothingWritten) {
  // Later requests see the earlier ones; refused ones do not enter the scratch graph.
  EXPECT_EQ(refusal({ConnectRequest::childOf("n8", "n9"), ConnectRequest::childOf("n8", "n9"),
                     ConnectRequest::childOf("n1", "n2"), ConnectRequest::childOf("n2", "n1"),
                     ConnectRequest::relatesTo("n1", "n1"), ConnectRequest::childOf("n9", "n8")}),
            "connections[1]: n8 is already under n9.\n"
            "connections[3]: n2 can't go under n1: n1 is already under n2 (n1 → n2), so that would make a loop.\n"
            "connections[4]: n1 can't relate to itself.\n"
            "connections[5]: n9 can't go under n8: n8 is already under n9 (n8 → n9), so that would make a loop.\n"
            "Nothing was connected.");
  // Two requests were fine on their own, yet the edge count and the latest undo label are still
  // those of the setup: one bad request holds back the whole list.
  EXPECT_EQ(edgeCount(), 3u);
  EXPECT_EQ(undoLabel(), std::optional<std::string>("Connect 3 (agent)"));
}

// The project name is wrong as well, so getting the sentence about the empty list proves that this
// check comes first. It also stands without the closing "Nothing was connected."
TEST_F(ConnectTest, EmptyListBeforeTheProjectIsLookedAt) {
  EXPECT_EQ(refusal({}, "no such project"), "`connections` is empty; nothing to connect.");
}

// The four requests become a single undo step and bring the edges from 3 to 7. The version is
// given as " v1 " and comes back trimmed.
TEST_F(ConnectTest, ConnectsAsOneAgentStep) {
  auto result = AgentTools::connect(
      std::nullopt, " v1 ",
      {ConnectRequest::relatesTo("n8", "n9", "see also"), ConnectRequest{std::nullopt, "n2", "n1", std::nullopt,
                                                                         std::nullopt, std::nullopt},
       ConnectRequest::childOf("n9", "n1", "part"), ConnectRequest::relatesTo("n3", "n5")},
      environment());
  EXPECT_EQ(result.file, plan);
  EXPECT_EQ(result.value.project, "plan");
  EXPECT_EQ(result.value.ref, "v1");
  EXPECT_EQ(undoLabel(), std::optional<std::string>("Connect 4 (Claude)"));
  EXPECT_EQ(edgeCount(), 7u);

  // Child-of connections first, then by the first end's handle.
  const std::vector<SceneDocument::EdgeEntry> connected = {
      SceneDocument::EdgeEntry::childOf("n2", "n1", "", "agent", "Claude"),
      SceneDocument::EdgeEntry::childOf("n9", "n1", "part", "agent", "Claude"),
      SceneDocument::EdgeEntry::relatesTo("n3", "n5", "", "agent", "Claude"),
      SceneDocument::EdgeEntry::relatesTo("n8", "n9", "see also", "agent", "Claude"),
  };
  EXPECT_EQ(result.value.connected, connected);
  std::vector<std::string> handles;
  for (const auto& node : result.value.nodes) handles.push_back(node.handle);
  // The eight ends of the four requests name six different nodes; each is reported once, in handle
  // order and not in request order.
  EXPECT_EQ(handles, (std::vector<std::string>{"n1", "n2", "n3", "n5", "n8", "n9"}));
  // The nodes are reported as stored after the commit.
  EXPECT_EQ(result.value.nodes[0].children, (std::vector<std::string>{"n2", "n9"}));

  auto json = result.value.toJSON();
  EXPECT_TRUE(json.contains("connected") && json.contains("nodes") && json.contains("project") && json.contains("ref"));
}

// With a single request the label spells out the connection, using → for child-of and ↔ for
// relates-to, where longer lists give a count.
TEST_F(ConnectTest, LabelsNameTheSingleConnection) {
  struct Case {
    ConnectRequest request;
    std::optional<std::string> agent;
    std::string label;
  };
  const Case cases[] = {
      {ConnectRequest::childOf("n8", "n5"), "Claude", "Connect n8 → n5 (Claude)"},
      {ConnectRequest::relatesTo("n1", "n9"), std::nullopt, "Connect n1 ↔ n9 (agent)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto result = AgentTools::connect(std::nullopt, std::nullopt, {c.request}, environment(c.agent));
    EXPECT_EQ(undoLabel(), c.label);
    ASSERT_EQ(result.value.connected.size(), 1u);
    // A missing agent name stays missing on the stored connection; the word "agent" is filled in
    // for the label only.
    EXPECT_EQ(result.value.connected[0].agentName, c.agent);
    EXPECT_EQ(result.value.connected[0].text, "");
  }
}

// n4 is already under n3, but a child-of connection between two nodes doesn't count as a relation,
// so relating them is no duplicate.
TEST_F(ConnectTest, RelationAcrossAChildOfConnectionIsAccepted) {
  EXPECT_EQ(refusal({ConnectRequest::relatesTo("n3", "n4")}), "<connected>");
}

TEST(ConnectPathTest, ClimbsTheShortestChainThroughLowerHandlesFirst) {
  // n1 under n2 and n3; n2 and n3 both under n4; n4 under n5.
  std::vector<Node> nodes;
  for (int i = 1; i <= 5; ++i) nodes.push_back(titledNode(i, "N"));
  // Takes handle numbers, which start at 1, hence the subtraction for the vector index. The edge's
  // kind is left at its default, which the climb has to treat as child-of for the expected chain
  // to be found.
  auto under = [&](int child, int parent) {
    Edge edge;
    edge.id = EdgeID::random();
    edge.source = nodes[child - 1].id;
    edge.target = nodes[parent - 1].id;
    return edge;
  };
  // The edge from n1 to n3 is listed before the one to n2. Both chains to n5 have four nodes, so
  // an answer through n2 shows that the tie is settled by handle and not by the order of the
  // edges.
  SceneGraph graph(nodes, {under(1, 3), under(1, 2), under(2, 4), under(3, 4), under(4, 5)});
  EXPECT_EQ(AgentTools::path(nodes[0].id, nodes[4].id, graph),
            (std::vector<std::string>{"n1", "n2", "n4", "n5"}));
  // The climb goes from child to parent only, so there is no way from n5 down to n1. A node's path
  // to itself is just that node.
  EXPECT_EQ(AgentTools::path(nodes[4].id, nodes[0].id, graph), std::nullopt);
  EXPECT_EQ(AgentTools::path(nodes[2].id, nodes[2].id, graph), std::vector<std::string>{"n3"});
}

TEST(ConnectRequestTest, StrictDecoding) {
  struct Case {
    const char* input;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"child":"n1","parent":"n2","text":"funds"})", "ok"},
      {R"({"from":"n1","to":"n2","type":null})", "ok"},
      {R"({"child":"n1","parent":"n2","label":"x"})", "invalid: unknown key \"label\""},
      {R"({"child":"n1","parent":2})", "decoding"},
      {R"(["n1"])", "decoding"},
  };
  // Each input ends in one of three outcomes: accepted, refused for an unknown key, or refused for
  // a value of the wrong shape. Parsing happens outside the try block, so malformed JSON can't
  // pass for a decoding refusal.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Json value = parseJSON(c.input);
    std::string outcome;
    try {
      ConnectRequest request = ConnectRequest::fromJSON(JSONReader(value));
      outcome = "ok";
      // Writing gives the present fields back.
      Json written = request.toJSON();
      // A null type is read as absent and isn't written back, so it has to leave the input before
      // the two are compared. Where the input has no type, erasing does nothing.
      value.erase("type");
      EXPECT_EQ(written, value);
    } catch (const SceneDocument::Invalid& error) {
      outcome = "invalid: " + error.description();
    } catch (const DecodingError&) {
      outcome = "decoding";
    }
    EXPECT_EQ(outcome, c.expected);
  }
  // relatesTo states its type, while childOf leaves it unset and lets the filled fields tell the
  // kind.
  EXPECT_EQ(ConnectRequest::relatesTo("n1", "n2").type, std::optional<std::string>("relates-to"));
  EXPECT_FALSE(ConnectRequest::childOf("n1", "n2").type);
}
