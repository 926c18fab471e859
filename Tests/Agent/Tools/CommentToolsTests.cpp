/*
 * Checks how an agent receives the user's comments: through get_comments, through the comments
 * prompt, and through the note other tools add while comments wait. The fixture keeps a project
 * with two versions and a separate comment database; helpers write, post and read back comments
 * directly, while the tests read them through AgentTools, ToolCalls or MCPServer. Reading is a
 * one-time step that marks the rows, so the order of calls within a test matters. Written and
 * posted times are set by hand so that the two orders can be told apart.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Agent/Tools/AgentTools.hpp"
#include "Agent/Server/MCPServer.hpp"
#include "Agent/Server/ToolCalls.hpp"
#include "Store/CommentStore.hpp"
#include "Store/ProjectStore.hpp"
#include "Support/TempDirectory.hpp"
#include "ToolFixtures.hpp"

using namespace quillmere;
using namespace quillmere::testing;
namespace fs = std::filesystem;

namespace {

std::string iso(double unix) { return Date::fromUnix(unix).iso8601(); }

// "plan": v1 holds Goal n1 and Budget n2; v2, the version the application shows, is a copy of v1
// in which Budget reads "Costs".
class CommentToolsTest : public ProjectsFolderTest {
 protected:
  // Not created by the fixture, so a test can see which call makes the database.
  fs::path commentsFolder = temp / "data";
  std::string projectID;
  VersionID v1, v2;

  // The fork has to come before the rename, otherwise v2 would be copied with the new title or v1
  // would lose "Budget". The store is closed first because rename opens the file itself.
  void SetUp() override {
    makeProject(plan, {{1, "Goal"}, {2, "Budget"}});
    ProjectStore store = ProjectStore::open(plan);
    projectID = store.projectID();
    v1 = store.currentVersionID();
    v2 = store.fork(v1, "", ChangeOrigin::user, std::nullopt, Date{500});
    store.setCurrentVersion(v2);
    store.close();
    rename(v2, 2, "Costs");
  }

  // The agent name ends up in readBy of the comments that are read; nullopt stands for an agent
  // that gave none.
  AgentEnvironment environment(std::optional<std::string> agentName = "claude-code") const {
    return AgentEnvironment{.projectsDirectory = projects,
                            .lastProjectPath = plan.string(),
                            .agentName = agentName,
                            .viewing = Viewing::file(plan),
                            .commentsDirectory = commentsFolder};
  }

  // The handle must exist in that version, since the lookup is dereferenced unchecked. The store
  // moves into the session, so closing the session is all that is needed.
  void rename(const VersionID& version, std::int64_t handle, const std::string& title) {
    ProjectStore store = ProjectStore::open(plan);
    ProjectSession session(std::move(store), version);
    const Node node = *session.graph().node(NodeHandle(handle));
    session.perform(Transaction{"Rename", ChangeOrigin::user, {GraphOperation::setLabel(node.id, node.label, title)}});
    session.close();
  }

  Node node(const VersionID& version, std::int64_t handle) {
    ProjectStore store = ProjectStore::open(plan);
    // The graph is a temporary that ends with this statement, so the node is copied out here and
    // stays usable after the store is closed.
    Node found = *store.loadGraph(version).node(NodeHandle(handle));
    store.close();
    return found;
  }

  /// Writes a comment (on the node, or on the canvas when `handle` is 0) at `written` and posts
  /// it at `posted` unless that is absent; returns its id.
  std::string comment(const VersionID& version, std::int64_t handle, const std::string& body, double written,
                      std::optional<double> posted, const std::string& project = {}) {
    CommentStore store = CommentStore::open(commentsFolder);
    std::optional<Node> on;
    // The node is looked up in the comment's own version, so the handle must exist there.
    if (handle != 0) on = node(version, handle);
    // An empty project argument means the plan's own id; another id makes a comment that belongs
    // to a different project in the same database.
    Comment made = store.add(project.empty() ? projectID : project, version, on ? &*on : nullptr, body, Point{10, 20},
                             Date::fromUnix(written));
    if (posted) store.post({made.id}, Date::fromUnix(*posted));
    store.close();
    return made.id;
  }

  std::vector<Comment> stored() {
    CommentStore store = CommentStore::open(commentsFolder);
    // With true, comments that were already read are returned too, which the checks on readBy and
    // readAt need.
    auto all = store.comments(projectID, true);
    store.close();
    return all;
  }
};

}  // namespace

// MARK: - get_comments

TEST_F(CommentToolsTest, ReturnsPostedUnreadCommentsOldestWrittenFirstAndOnlyOnce) {
  // Written 100 seconds before the canvas comment but posted 5,000 seconds after it. It is listed
  // first, so the order follows the writing time, while the time reported is the posting time.
  const std::string onNode = comment(v2, 2, "Too vague", 1'773'480'000, 1'773'490'000);
  const std::string onCanvas = comment(v1, 0, "Add hiring\nand a team", 1'773'480'100, 1'773'485'000);
  // Neither this draft nor the other project's comment may be returned or marked as read.
  comment(v2, 1, "still a draft", 1'773'480'200, std::nullopt);
  comment(v2, 1, "another project", 1'773'480'300, 1'773'480'400, "other-project");

  auto listed = AgentTools::getComments(std::nullopt, environment());
  EXPECT_EQ(listed.file, plan);
  AgentTools::CommentList expected{
      "plan",
      {
          {onNode, "v2", "n2", "Costs", "Too vague", iso(1'773'490'000)},
          {onCanvas, "v1", std::nullopt, std::nullopt, "Add hiring\nand a team", iso(1'773'485'000)},
      }};
  EXPECT_EQ(listed.value, expected);
  EXPECT_EQ(AgentTools::CommentList::fromJSON(JSONReader(listed.value.toJSON())), listed.value);
  // A comment on the canvas names no node at all.
  Json canvasJSON = listed.value.toJSON()["comments"][1];
  EXPECT_FALSE(canvasJSON.contains("node"));
  EXPECT_FALSE(canvasJSON.contains("nodeTitle"));

  // Reading marks exactly the returned rows, so the draft can still be delivered once it is
  // posted.
  for (const Comment& row : stored()) {
    SCOPED_TRACE(row.body);
    bool returned = row.id == onNode || row.id == onCanvas;
    EXPECT_EQ(row.readBy, returned ? std::optional<std::string>("claude-code") : std::nullopt);
    EXPECT_EQ(row.readAt.has_value(), returned);
  }

  // Read once: the next call, and the prompt, find nothing new.
  EXPECT_EQ(AgentTools::getComments(std::nullopt, environment("other")).value,
            (AgentTools::CommentList{"plan", {}}));
  EXPECT_EQ(AgentTools::commentsMessage("plan", environment()), "There are no new comments from me on plan.");
}

TEST_F(CommentToolsTest, NodeTitlesComeFromTheCommentsOwnVersion) {
  const std::string renamed = comment(v1, 2, "renamed since", 100, 1000);
  const std::string otherVersion = comment(v1, 1, "on v1 while v2 shows", 200, 1000);
  const std::string deletedNode = comment(v2, 1, "deleted since", 300, 1000);
  // v3 is copied before v1 is renamed, so its n2 is still called "Budget".
  ProjectStore store = ProjectStore::open(plan);
  const VersionID v3 = store.fork(v1, "", ChangeOrigin::user, std::nullopt, Date{600});
  store.close();
  const std::string deletedVersion = comment(v3, 2, "on a version that went", 400, 1000);

  // From here on the versions change underneath comments that already exist.
  rename(v1, 2, "Budget 2027");
  {
    ProjectSession session(ProjectStore::open(plan), v2);
    const Node goal = *session.graph().node(NodeHandle(1));
    session.perform(Transaction{"Delete", ChangeOrigin::user, {GraphOperation::deleteNode(goal)}});
    session.store().deleteVersion(v3);
    session.close();
  }

  auto listed = AgentTools::getComments(std::nullopt, environment()).value;
  // Stops the test on a wrong count, since the loop below indexes four entries.
  ASSERT_EQ(listed.comments.size(), 4u);
  struct Case {
    std::string id, ref, node, title;
  };
  // All four were posted at 1000, so their order comes from the writing times 100 to 400. A node
  // that still exists shows its present title, "Budget 2027". After v3 is deleted no version has a
  // node titled "Budget", so that title can only have been kept from before the deletion.
  const Case cases[] = {
      {renamed, "v1", "n2", "Budget 2027"},
      {otherVersion, "v1", "n1", "Goal"},
      {deletedNode, "v2", "n1", "Goal"},
      {deletedVersion, "a deleted version", "n2", "Budget"},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].ref + " " + cases[i].title);
    EXPECT_EQ(listed.comments[i].id, cases[i].id);
    EXPECT_EQ(listed.comments[i].ref, cases[i].ref);
    EXPECT_EQ(listed.comments[i].node, cases[i].node);
    EXPECT_EQ(listed.comments[i].nodeTitle, cases[i].title);
  }
}

// readAt alone decides whether a comment is new; readBy may stay empty, and the next call still
// finds nothing.
TEST_F(CommentToolsTest, WithoutAgentNameCommentsAreStillMarkedRead) {
  comment(v2, 1, "hello", 100, 200);
  EXPECT_EQ(AgentTools::getComments(std::nullopt, environment(std::nullopt)).value.comments.size(), 1u);
  auto rows = stored();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].readAt.has_value());
  EXPECT_EQ(rows[0].readBy, std::nullopt);
  EXPECT_TRUE(AgentTools::getComments(std::nullopt, environment()).value.comments.empty());
}

TEST_F(CommentToolsTest, AFileWithoutProjectIDIsDamagedButHasNoWaitingComments) {
  comment(v2, 1, "hello", 100, 200);
  ProjectStore store = ProjectStore::open(plan);
  store.removeMeta("project_id");
  store.close();
  // Taken before the failing call, so the later comparison shows that the error path closes the
  // files it opened.
  const std::size_t descriptors = openDescriptors();
  try {
    AgentTools::getComments(std::nullopt, environment());
    FAIL() << "read comments of a file without project id";
  } catch (const std::exception& error) {
    EXPECT_EQ(localizedDescription(error), "The project file is damaged: no project id");
  }
  EXPECT_EQ(openDescriptors(), descriptors);
  // The count only feeds a note on other tools' results, so on a damaged file it gives 0 instead
  // of throwing.
  EXPECT_EQ(ToolCalls::waitingCommentCount(plan, environment()), 0);

  MCPServer server([&](std::optional<std::string>, const std::vector<fs::path>&) { return environment(); });
  // The same failure reaches a client as a JSON-RPC error with the invalid-params code -32602, not
  // as an ended server.
  EXPECT_EQ(server.handle(R"({"jsonrpc":"2.0","id":4,"method":"prompts/get","params":{"name":"comments"}})"),
            R"({"error":{"code":-32602,"message":"The project file is damaged: no project id"},"id":4,"jsonrpc":"2.0"})");
}

TEST_F(CommentToolsTest, GetCommentsCreatesTheDatabaseTheWaitingCountNever) {
  // Must run before getComments, which creates the folder; in the other order the next check could
  // not hold.
  EXPECT_EQ(ToolCalls::waitingCommentCount(plan, environment()), 0);
  EXPECT_FALSE(fs::exists(commentsFolder));
  EXPECT_TRUE(AgentTools::getComments(std::nullopt, environment()).value.comments.empty());
  EXPECT_TRUE(fs::exists(commentsFolder / CommentStore::fileName));
}

// MARK: - The prompt

TEST_F(CommentToolsTest, PromptWordsTheCommentsAsTheUsersRequest) {
  // Written first but posted last, at 900 against 800; the prompt lists it first, in writing order
  // like get_comments.
  comment(v2, 2, "Split this into fixed and variable", 100, 900);
  comment(v1, 0, "Where is hiring?\nAnd the team?", 200, 800);
  // The second comment's line break is kept as typed, without indentation. A comment on the canvas
  // has no node to name, so only its version is given.
  const std::string expected =
      "I left these comments for you on plan in Quillmere. Please respond to each one, changing the canvas where it "
      "makes sense:\n"
      "- on n2 \"Costs\" in v2: Split this into fixed and variable\n"
      "- on the canvas (v1): Where is hiring?\nAnd the team?";

  MCPServer server([&](std::optional<std::string> name, const std::vector<fs::path>&) { return environment(name); });
  // The client's name arrives with initialize and is handed to the environment callback, so this
  // has to precede the prompt for readBy to become "claude-code".
  server.handle(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"claude-code"}}})");
  auto reply = server.handle(R"({"jsonrpc":"2.0","id":2,"method":"prompts/get","params":{"name":"comments"}})");
  ASSERT_TRUE(reply);
  Json json = parseJSON(*reply);
  EXPECT_EQ(json["result"]["description"], "Comments the user posted for you");
  EXPECT_EQ(json["result"]["messages"],
            Json::array({{{"role", "user"}, {"content", {{"type", "text"}, {"text", expected}}}}}));
  for (const Comment& row : stored()) EXPECT_EQ(row.readBy, "claude-code");

  // The prompt read them: get_comments now finds nothing, and says so in words.
  Json result = ToolCalls::call("get_comments", Json::object(), environment());
  EXPECT_EQ(result["content"][0]["text"], "No new comments from the user on plan.");
  // An empty list is still written, and the file name stands beside the comments.
  EXPECT_EQ(result["structuredContent"], Json({{"project", "plan"}, {"comments", Json::array()}, {"file", "plan"}}));
}

// MARK: - The waiting-comments note

TEST_F(CommentToolsTest, OtherToolsTellOfWaitingCommentsGetCommentsNever) {
  const AgentEnvironment env = environment();
  // Nothing has been posted yet, so the note is absent altogether, not a count of 0.
  EXPECT_FALSE(ToolCalls::call("list_versions", Json::object(), env)["structuredContent"].contains("note"));

  comment(v2, 1, "first", 100, 200);
  Json one = ToolCalls::call("list_versions", Json::object(), env);
  EXPECT_EQ(one["structuredContent"]["note"], "The user posted 1 comment for you on this file; call get_comments.");

  // The count covers the whole file: one comment on v2 and one on v1 make 2, and the draft below
  // isn't counted.
  comment(v1, 0, "second", 300, 400);
  comment(v1, 0, "a draft", 500, std::nullopt);
  Json two = ToolCalls::call("get_scene", Json::object(), env);
  const std::string note = "The user posted 2 comments for you on this file; call get_comments.";
  EXPECT_EQ(two["structuredContent"]["note"], note);
  // rfind with position 0 tests for a prefix: the note is the first line of the text, ahead of the
  // tool's own result.
  EXPECT_EQ(two["content"][0]["text"].get<std::string>().rfind("Note: " + note + "\n", 0), 0u);

  Json read = ToolCalls::call("get_comments", Json::object(), env);
  EXPECT_FALSE(read["structuredContent"].contains("note"));
  EXPECT_EQ(read["structuredContent"]["comments"].size(), 2u);
  // The text starts directly with the JSON object, so no note line comes before it even though two
  // comments were waiting when the call began.
  EXPECT_EQ(read["content"][0]["text"].get<std::string>().rfind("{", 0), 0u);
  // That call read both comments, so the note disappears from the other tools as well.
  EXPECT_FALSE(ToolCalls::call("list_versions", Json::object(), env)["structuredContent"].contains("note"));
}
