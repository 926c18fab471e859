// The tool layer below the wire: argument readers and their sentences, the mapping of strict
// decoding failures, the post-step (file, notes, activity record), the fallback rows of the table,
// the serialization of replies, and the file URLs of roots.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "Agent/Server/MCPServer.hpp"
#include "Agent/Tools/AgentTools.hpp"
#include "Agent/Server/ToolCalls.hpp"
#include "Session/ProjectSession.hpp"
#include "Store/CommentStore.hpp"
#include "Support/TempDirectory.hpp"

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;

std::string failure(const std::function<void()>& read) {
  try {
    read();
  } catch (const AgentError& error) {
    return error.description();
  }
  return "(no error)";
}

TEST(ArgumentReaders, SentencesForWrongValues) {
  const Json number = 7;
  const Json blank = "  \t ";
  const Json spaced = " v2 ";
  const Json text = "yes";
  const Json mixed = Json::array({"s1", 2});
  const Json null = nullptr;
  struct Row {
    const char* name;
    std::function<void()> read;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"wrong type", [&] { ToolCalls::optionalString(&number, "parent", "a handle like n7"); },
       "`parent` must be a handle like n7."},
      {"required, wrong type", [&] { ToolCalls::requiredString(&number, "with", "a version ref like v2"); },
       "`with` must be a version ref like v2."},
      {"required, blank", [&] { ToolCalls::requiredString(&blank, "with", "a version ref like v2"); },
       "`with` is required: a version ref like v2."},
      {"required, absent", [&] { ToolCalls::requiredString(nullptr, "with", "a version ref like v2"); },
       "`with` is required: a version ref like v2."},
      {"required, null", [&] { ToolCalls::requiredString(&null, "name", "a short file name"); },
       "`name` is required: a short file name."},
      {"boolean as text", [&] { ToolCalls::optionalBoolean(&text, "cascade"); }, "`cascade` must be true or false."},
      {"texts with a number", [&] { ToolCalls::stringArray(&mixed, "`ids` must be an array of suggestion ids like s3."); },
       "`ids` must be an array of suggestion ids like s3."},
      {"texts absent", [&] { ToolCalls::stringArray(nullptr, "`ids` must be an array of suggestion ids like s3."); },
       "`ids` must be an array of suggestion ids like s3."},
      {"list not an array", [&] { ToolCalls::decodeList<int>(&text, "nodes", "{title} objects", [](const JSONReader&) { return 0; }); },
       "`nodes` must be an array of {title} objects."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(failure(row.read), row.expected);
  }
  // What passes: null is absent, texts stay untrimmed, absent lists take their fallback.
  EXPECT_EQ(ToolCalls::optionalString(&null, "parent", "a handle like n7"), std::nullopt);
  EXPECT_EQ(ToolCalls::requiredString(&spaced, "with", "a version ref like v2"), " v2 ");
  EXPECT_FALSE(ToolCalls::optionalBoolean(nullptr, "cascade"));
  EXPECT_EQ(ToolCalls::stringArray(nullptr, "x", std::vector<std::string>{}), std::vector<std::string>{});
}

/// A strict node reader of the usual shape: title required, related texts, nested children.
struct TestNode {
  std::string title;
  static TestNode fromJSON(const JSONReader& reader) {
    rejectUnknownKeys(reader, {"title", "related", "children"});
    TestNode node{reader["title"].string()};
    if (auto related = reader.optional("related"))
      for (const JSONReader& entry : related->elements()) entry.string();
    if (auto children = reader.optional("children"))
      for (const JSONReader& child : children->elements()) fromJSON(child);
    return node;
  }
};

TEST(ArgumentReaders, StrictDecodingFailuresNameThePath) {
  struct Row {
    const char* nodes;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {R"([{}])", "nodes[0]: missing `title`."},
      {R"([{"title":5}])", "nodes[0].title should be a string."},
      {R"([{"title":null}])", "nodes[0].title should be a string."},
      {R"([{"title":"a","children":"x"}])", "nodes[0].children should be an array of nodes."},
      {R"([{"title":"a","related":3}])", "nodes[0].related should be an array of handles."},
      {R"([{"title":"a","related":["n1",4]}])", "nodes[0].related[1] should be a string."},
      {R"(["a"])", "nodes[0] should be an object."},
      {R"([{"title":"a","children":[{"title":"b"},{}]}])", "nodes[0].children[1]: missing `title`."},
      {R"([{"title":"a","children":[7]}])", "nodes[0].children[0] should be an object."},
      {R"([{"title":"a","colour":"red"}])", "unknown key \"colour\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.nodes);
    Json value = parseJSON(row.nodes);
    EXPECT_EQ(failure([&] { ToolCalls::decodeList<TestNode>(&value, "nodes", "{title} objects", TestNode::fromJSON); }),
              row.expected);
  }
}

TEST(ArgumentReaders, ConnectionRequestsWordTheirFailuresWithoutBackticks) {
  auto decode = [](const JSONReader& reader) {
    rejectUnknownKeys(reader, {"type", "child", "parent", "from", "to", "text"});
    return reader.optionalString("child");
  };
  Json number = parseJSON(R"([{"child":3,"parent":"n1"}])");
  Json unknown = parseJSON(R"([{"child":"n2","under":"n1"}])");
  EXPECT_EQ(failure([&] { ToolCalls::connectRequests<std::optional<std::string>>(number, "connections", decode); }),
            "connections must be objects whose values are strings (handles like n7).");
  EXPECT_EQ(failure([&] { ToolCalls::connectRequests<std::optional<std::string>>(unknown, "connections", decode); }),
            "connections: unknown key \"under\". Allowed keys: type, child, parent, from, to, text.");
}

TEST(ToolTable, UnknownAndMissingToolsAreToolErrors) {
  AgentEnvironment environment;
  EXPECT_EQ(ToolCalls::run("draw", Json::object(), environment).result,
            ToolCalls::toolError("Unknown tool draw"));
  EXPECT_TRUE(ToolCalls::accepts("fork_version"));
  EXPECT_FALSE(ToolCalls::accepts("draw"));
  EXPECT_EQ(ToolCalls::structured({{"a", "x/y"}}, std::nullopt),
            Json::parse(R"({"content":[{"type":"text","text":"{\"a\":\"x/y\"}"}],"structuredContent":{"a":"x/y"}})"));
}

/// A repository with two project files and an untitled folder, in which tests vary what the
/// application shows and how the post-step reports the call.
class PostStep : public ::testing::Test {
 protected:
  PostStep() {
    fs::create_directories(repo() / "ideas");
    fs::create_directories(untitled());
    fs::create_directories(temporary.path() / "outside");
    for (const fs::path& file : {plan(), other(), untitled() / "Untitled.qmere", temporary.path() / "outside" / "far.qmere"})
      ProjectSession::create(file).close();
    environment.workspace = Workspace(repo());
    environment.untitledDirectory = untitled();
    environment.commentsDirectory = temporary.path() / "data";
    environment.agentName = "claude-code";
    environment.recordActivity = [this](const AgentActivity& activity) { recorded.push_back(activity); };
  }

  fs::path repo() const { return temporary.path() / "repo"; }
  fs::path untitled() const { return temporary.path() / "data" / "Untitled"; }
  fs::path plan() const { return repo() / "ideas" / "plan.qmere"; }
  fs::path other() const { return repo() / "other.qmere"; }

  Json scene() const { return ToolCalls::structured({{"format", "quillmere.scene"}}); }

  TempDirectory temporary;
  AgentEnvironment environment;
  std::vector<AgentActivity> recorded;
};

TEST_F(PostStep, ViewNotes) {
  fs::create_directory_symlink(repo(), temporary.path() / "link");
  struct Row {
    const char* name;
    Viewing viewing;
    std::optional<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"same file", Viewing::file(plan()), std::nullopt},
      {"same file through a link", Viewing::file(temporary.path() / "link" / "ideas" / "plan.qmere"), std::nullopt},
      {"another file of the repository", Viewing::file(other()),
       "The user is viewing other.qmere; this was ideas/plan.qmere."},
      {"an untitled canvas", Viewing::file(untitled() / "Untitled.qmere"),
       "The user is viewing an unsaved canvas (untitled); this was ideas/plan.qmere."},
      {"a file outside the repository", Viewing::file(temporary.path() / "outside" / "far.qmere"),
       "The user is viewing far.qmere, outside this repo; this was ideas/plan.qmere."},
      {"nothing", Viewing::nothing(),
       "Quillmere isn't showing ideas/plan.qmere; the user will see it when they open it."},
      {"unknown", Viewing::unknown(), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    environment.viewing = row.viewing;
    EXPECT_EQ(ToolCalls::note(plan(), environment), row.expected);
  }
  environment.workspace.reset();
  environment.viewing = Viewing::file(temporary.path() / "outside" / "far.qmere");
  EXPECT_EQ(ToolCalls::note(plan(), environment), "The user is viewing far; this was plan.");
}

// `git mv` under the window and a kept session: the window follows the file within a second, and
// until then its record names the old path. The server's session followed the file from there: it
// is the file the person sees, and no note says otherwise.
TEST_F(PostStep, NoViewNoteForTheFileRenamedUnderTheWindow) {
  SessionPool pool;
  environment.sessions = &pool;
  pool.release(pool.acquire(plan()));
  const fs::path roadmap = repo() / "ideas" / "roadmap.qmere";
  fs::rename(plan(), roadmap);  // its -wal and -shm stay under the old name, as git leaves them
  pool.release(pool.acquire(roadmap));
  environment.viewing = Viewing::file(plan());
  EXPECT_EQ(ToolCalls::note(roadmap, environment), std::nullopt);

  environment.viewing = Viewing::file(other());
  EXPECT_EQ(ToolCalls::note(roadmap, environment), "The user is viewing other.qmere; this was ideas/roadmap.qmere.");

  // Something stands at the old path again: what the window shows is not known to be this file.
  std::ofstream(plan()) << "another file";
  environment.viewing = Viewing::file(plan());
  EXPECT_EQ(ToolCalls::note(roadmap, environment),
            "The user is viewing ideas/plan.qmere; this was ideas/roadmap.qmere.");
  pool.clear();
}

// The file is the one the tool worked on: resolving the (absent) project argument again would
// give the viewed other.qmere instead.
TEST_F(PostStep, AddsFileAndNoteAndRecordsTheActivity) {
  environment.viewing = Viewing::file(other());
  Json result = ToolCalls::postStep("get_scene", {scene(), plan()}, environment);
  const std::string note = "The user is viewing other.qmere; this was ideas/plan.qmere.";
  EXPECT_EQ(result["structuredContent"]["file"], "ideas/plan.qmere");
  EXPECT_EQ(result["structuredContent"]["note"], note);
  EXPECT_EQ(result["content"][0]["text"], "Note: " + note + "\n{\"format\":\"quillmere.scene\"}");
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].repo, "repo");
  EXPECT_EQ(recorded[0].file, plan().string());
  EXPECT_EQ(recorded[0].agentName, "claude-code");
  EXPECT_FALSE(recorded[0].wrote);

  // Text only: the note heads the text; no structured content appears.
  Json outline = ToolCalls::postStep("get_outline", {ToolCalls::textOnly("plan — v1"), plan()}, environment);
  EXPECT_EQ(outline, ToolCalls::textOnly("Note: " + note + "\nplan — v1"));

  // The user views this very file: a file label, no note.
  environment.viewing = Viewing::file(plan());
  Json quiet = ToolCalls::postStep("fork_version", {scene(), plan()}, environment);
  EXPECT_EQ(quiet["structuredContent"], Json({{"format", "quillmere.scene"}, {"file", "ideas/plan.qmere"}}));
  EXPECT_EQ(quiet["content"][0]["text"], "{\"format\":\"quillmere.scene\"}");
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_TRUE(recorded[2].wrote) << "fork_version is a writing tool";
}

// The application shows an assistant's activity from the record: a writing call taken for a read
// (or the other way round) misleads the user about what changed. Every tool of the catalogue and
// every former name runs for real, in an order in which each call succeeds.
TEST_F(PostStep, RecordsTheFileEachToolWroteOrRead) {
  environment.viewing = Viewing::file(other());  // the default project of calls that name none
  const Json planned = "ideas/plan.qmere";
  struct Row {
    const char* tool;
    Json arguments;
    std::optional<fs::path> file;  // absent: the call records nothing here
    bool wrote;
  };
  const std::vector<Row> rows = {
      {"add_nodes", {{"project", planned}, {"nodes", {{{"title", "A"}}, {{"title", "B"}}, {{"title", "C"}}}}}, plan(), true},
      {"connect", {{"project", planned}, {"connections", {{{"from", "n1"}, {"to", "n2"}}}}}, plan(), true},
      {"update_nodes", {{"project", planned}, {"updates", {{{"node", "n1"}, {"title", "A2"}}}}}, plan(), true},
      {"delete", {{"project", planned}, {"nodes", {"n3"}}}, plan(), true},
      {"get_scene", {{"project", planned}}, plan(), false},
      {"get_outline", {{"project", planned}}, plan(), false},
      {"list_icons", {{"query", "customer"}}, other(), false},
      {"new_version", {{"project", planned}, {"name", "second"}}, plan(), true},
      {"fork_version", {{"project", planned}, {"name", "third"}}, plan(), true},
      {"list_versions", {{"project", planned}}, plan(), false},
      {"compare_versions", {{"project", planned}, {"with", "v2"}, {"against", "v1"}}, plan(), false},
      {"suggest_nodes", {{"project", planned}, {"suggestions", {{{"title", "S"}}}}}, plan(), true},
      {"suggest_version", {{"project", planned}, {"name", "alternative"}, {"nodes", {{{"title", "X"}}}}}, plan(), true},
      {"list_suggestions", {{"project", planned}}, plan(), false},
      {"withdraw_suggestions", {{"project", planned}, {"ids", {"s1"}}}, plan(), true},
      {"get_comments", {{"project", planned}}, plan(), false},
      {"open_canvas", {{"project", "other.qmere"}}, other(), false},
      // create_canvas has no post-step; the tool records its new file itself, as a write.
      {"create_canvas", {{"name", "fresh"}, {"folder", "ideas"}}, repo() / "ideas" / "fresh.qmere", true},
      {"list_projects", Json::object(), std::nullopt, false},
  };
  std::set<std::string> covered;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tool);
    covered.insert(row.tool);
    recorded.clear();
    Json result = ToolCalls::call(row.tool, row.arguments, environment);
    ASSERT_FALSE(result.contains("isError")) << result.dump();
    if (!row.file) {
      EXPECT_TRUE(recorded.empty());
      continue;
    }
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(fs::path(recorded[0].file), *row.file);
    EXPECT_EQ(recorded[0].wrote, row.wrote);
  }
  std::set<std::string> names(ToolCalls::formerNames().begin(), ToolCalls::formerNames().end());
  for (const Json& tool : ToolCalls::catalogue()) names.insert(tool["name"].get<std::string>());
  EXPECT_EQ(covered, names) << "every tool and former name has a row";
}

// get_scene writes its record as text; the server's reply must carry the same file and note as
// the record built as a value, at the same places.
TEST_F(PostStep, DirectlyWrittenRecordsGainTheSameFileAndNote) {
  environment.viewing = Viewing::file(other());
  const std::string record = R"({"format":"quillmere.scene"})";
  ToolOutcome direct{Json::object(), plan()};
  direct.writeContent = [&](std::string& out, const SceneDocument::Members& members) {
    out += withMembers(record, members);
    return std::vector<std::pair<std::size_t, std::size_t>>{};
  };
  Json written = ToolCalls::postStep("get_scene", std::move(direct), environment);
  EXPECT_EQ(written, ToolCalls::postStep("get_scene", {scene(), plan()}, environment));

  // Titles that the reply's text escapes twice, with and without a note, after an envelope.
  Json added = ToolCalls::call(
      "add_nodes",
      {{"project", "ideas/plan.qmere"},
       {"nodes", Json::array({{{"title", "say \"hi\" \\ back\\slash"}, {"detail", "tab\tline\n\u00e9 /"}},
                              {{"title", "{\"file\":1}"}}})}},
      environment);
  ASSERT_FALSE(added.contains("isError")) << added.dump();
  Json arguments = {{"project", "ideas/plan.qmere"}};
  for (const Viewing& viewing : {Viewing::file(other()), Viewing::file(plan())}) {
    environment.viewing = viewing;
    std::string reply = ToolCalls::callEncoded("get_scene", arguments, environment, R"({"id":7,"result":)");
    EXPECT_EQ(reply, R"({"id":7,"result":)" + writeJSONForAgents(ToolCalls::call("get_scene", arguments, environment)));
  }
  environment.viewing = Viewing::file(other());
  std::string reply = ToolCalls::callEncoded("get_scene", arguments, environment);
  EXPECT_EQ(parseJSON(reply)["structuredContent"]["note"],
            "The user is viewing other.qmere; this was ideas/plan.qmere.");
  EXPECT_EQ(parseJSON(reply)["content"][0]["text"],
            "Note: The user is viewing other.qmere; this was ideas/plan.qmere.\n" +
                AgentTools::getScene("ideas/plan.qmere", std::nullopt, environment).value.encoded());
}

// list_icons' record carries a note of its own; setting ours in its place lost the hint.
TEST_F(PostStep, KeepsTheRecordsOwnNoteAfterOurs) {
  environment.viewing = Viewing::nothing();
  Json icons = ToolCalls::structured({{"icons", Json::array({"user"})}, {"note", "Best first."}});
  Json result = ToolCalls::postStep("list_icons", {icons, plan()}, environment);
  EXPECT_EQ(result["structuredContent"]["note"],
            "Quillmere isn't showing ideas/plan.qmere; the user will see it when they open it. Best first.");
}

TEST_F(PostStep, LeavesErrorsAndFileLessToolsAlone) {
  environment.viewing = Viewing::nothing();
  const Json error = ToolCalls::toolError("No project named \"x\".");
  EXPECT_EQ(ToolCalls::postStep("get_scene", {error, plan()}, environment), error);
  EXPECT_EQ(ToolCalls::postStep("list_projects", {scene(), plan()}, environment), scene());
  EXPECT_EQ(ToolCalls::postStep("create_canvas", {scene(), plan()}, environment), scene());
  EXPECT_EQ(ToolCalls::postStep("list_icons", {scene(), std::nullopt}, environment), scene());
  EXPECT_TRUE(recorded.empty());
}

TEST_F(PostStep, WaitingCommentsNote) {
  environment.viewing = Viewing::file(plan());
  EXPECT_EQ(ToolCalls::commentsNote(plan(), environment), std::nullopt);
  EXPECT_FALSE(CommentStore::exists(environment.commentsDirectory)) << "counting must not create the database";

  ProjectSession session = ProjectSession::open(plan());
  std::string project = *session.store().meta("project_id");
  VersionID version = session.versionID();
  session.close();
  CommentStore comments = CommentStore::open(environment.commentsDirectory);
  Comment first = comments.add(project, version, nullptr, "Why two roots?", std::nullopt, Date{1});
  comments.post({first.id}, Date{2});
  EXPECT_EQ(ToolCalls::commentsNote(plan(), environment),
            "The user posted 1 comment for you on this file; call get_comments.");
  Comment second = comments.add(project, version, nullptr, "And a third?", std::nullopt, Date{3});
  comments.add(project, version, nullptr, "a draft stays unseen", std::nullopt, Date{4});
  comments.post({second.id}, Date{5});
  const std::string waiting = "The user posted 2 comments for you on this file; call get_comments.";
  EXPECT_EQ(ToolCalls::commentsNote(plan(), environment), waiting);

  environment.viewing = Viewing::file(other());
  Json result = ToolCalls::postStep("list_versions", {scene(), plan()}, environment);
  EXPECT_EQ(result["structuredContent"]["note"], "The user is viewing other.qmere; this was ideas/plan.qmere. " + waiting);
  // get_comments itself answers the comments; it gets only the view note.
  Json read = ToolCalls::postStep("get_comments", {scene(), plan()}, environment);
  EXPECT_EQ(read["structuredContent"]["note"], "The user is viewing other.qmere; this was ideas/plan.qmere.");
  comments.close();
}

// Once the application has run, every reply counts the file's waiting comments. Reading the
// project id through a connection of its own, whose close truncated the log, made the kept session
// reload the whole version on every call while the application's connection stayed open.
TEST_F(PostStep, KeptSessionFollowsOneNodeEditsWhileCommentsWaitAndTheAppHasTheFileOpen) {
  environment.viewing = Viewing::file(plan());
  {
    ProjectSession session = ProjectSession::open(plan());
    CommentStore comments = CommentStore::open(environment.commentsDirectory);
    Comment waiting = comments.add(*session.store().meta("project_id"), session.versionID(), nullptr,
                                   "Why two roots?", std::nullopt, Date{1});
    comments.post({waiting.id}, Date{2});
    comments.close();
  }
  ProjectSession app = ProjectSession::open(plan());
  SessionPool pool;
  environment.sessions = &pool;
  const std::string note = "The user posted 1 comment for you on this file; call get_comments.";

  Json added = parseJSON(ToolCalls::callEncoded(
      "add_nodes", {{"project", "ideas/plan.qmere"}, {"nodes", {{{"title", "Start"}}}}}, environment));
  ASSERT_FALSE(added.value("isError", false)) << added.dump();
  EXPECT_EQ(added["structuredContent"]["note"], note);
  for (int round = 0; round < 5; ++round) {
    Json updated = parseJSON(ToolCalls::callEncoded(
        "update_nodes",
        {{"project", "ideas/plan.qmere"}, {"updates", {{{"node", "n1"}, {"title", "Round " + std::to_string(round)}}}}},
        environment));
    ASSERT_FALSE(updated.value("isError", false)) << updated.dump();
    EXPECT_EQ(updated["structuredContent"]["note"], note);
  }
  ProjectSession& kept = pool.acquire(plan());
  EXPECT_EQ(kept.loadCount(), 1) << "every edit was followed through the log";
  EXPECT_EQ(kept.graph().node(NodeHandle(1))->label, "Round 4");
  pool.release(kept);

  // The application's session follows the agent's steps too, and still sees another commit.
  ASSERT_TRUE(app.refreshIfChangedElsewhere());
  EXPECT_EQ(app.graph().node(NodeHandle(1))->label, "Round 4");
  EXPECT_EQ(app.loadCount(), 1);
}

TEST(Serialization, RepliesThatCannotBeWrittenKeepTheirId) {
  Json reply = {{"jsonrpc", "2.0"}, {"id", 9}, {"result", {{"x", std::nan("")}}}};
  EXPECT_EQ(MCPServer::serialize(reply, 9), R"({"error":{"code":-32603,"message":"Internal error"},"id":9,"jsonrpc":"2.0"})");
  EXPECT_EQ(MCPServer::serialize(reply), R"({"error":{"code":-32603,"message":"Internal error"},"id":null,"jsonrpc":"2.0"})");
  // Text that is not UTF-8 (from a damaged file, say) is repaired, not a failure.
  Json text = {{"id", "a/b"}, {"text", std::string("ok \xff end")}};
  EXPECT_EQ(MCPServer::serialize(text), "{\"id\":\"a/b\",\"text\":\"ok \xef\xbf\xbd end\"}");
}

TEST(Serialization, AFaultOfTheServerKeepsTheRequestId) {
  MCPServer server([](std::optional<std::string>, const std::vector<fs::path>&) -> AgentEnvironment {
    throw std::runtime_error("no environment");
  });
  EXPECT_EQ(server.handle(R"({"jsonrpc":"2.0","id":"c-1","method":"tools/call","params":{"name":"get_scene"}})"),
            R"({"error":{"code":-32603,"message":"Internal error"},"id":"c-1","jsonrpc":"2.0"})");
}

// Copying or writing a value recurses per level: a line nested 50,000 levels deep crashed the
// server. Such a request is refused with its id; a deep but sensible tree reaches the tool.
TEST(Serialization, DeeplyNestedLinesAreRefusedWithoutCrashing) {
  MCPServer server([](std::optional<std::string>, const std::vector<fs::path>&) { return AgentEnvironment{}; });
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(server.handle(R"({"jsonrpc":"2.0","id":2,"method":"ping","params":{"x":)" + nested(50000) + "}}"),
            R"({"error":{"code":-32600,"message":"Invalid request"},"id":2,"jsonrpc":"2.0"})");
  std::optional<std::string> deepID = server.handle(R"({"jsonrpc":"2.0","method":"ping","id":)" + nested(50000) + "}");
  ASSERT_TRUE(deepID.has_value());
  EXPECT_NE(deepID->find("-32600"), std::string::npos);
  EXPECT_EQ(server.handle(R"({"jsonrpc":"2.0","id":3,"method":"ping","params":{"x":)" + nested(100) + "}}"),
            R"({"id":3,"jsonrpc":"2.0","result":{}})");

  // At the limit itself: values may nest 256 levels inside the message object (params being the
  // first of them), objects and arrays alike; one level more is refused.
  auto objects = [](int depth) {
    std::string text = "{}";
    for (int i = 1; i < depth; ++i) text = R"({"a":)" + text + "}";
    return text;
  };
  const std::string accepted = R"({"id":4,"jsonrpc":"2.0","result":{}})";
  const std::string refused = R"({"error":{"code":-32600,"message":"Invalid request"},"id":4,"jsonrpc":"2.0"})";
  struct Row {
    const char* name;
    std::string params;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"arrays at the deepest accepted level", R"({"x":)" + nested(255) + "}", accepted},
      {"arrays one level deeper", R"({"x":)" + nested(256) + "}", refused},
      {"objects at the deepest accepted level", objects(256), accepted},
      {"objects one level deeper", objects(257), refused},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(server.handle(R"({"jsonrpc":"2.0","id":4,"method":"ping","params":)" + row.params + "}"), row.expected);
  }
}

TEST(RootURLs, OnlyFileURLsGivePaths) {
  struct Row {
    const char* url;
    std::optional<fs::path> path;
  };
  const std::vector<Row> rows = {
      {"file:///home/ana/repo", fs::path("/home/ana/repo")},
      {"FILE:///home/ana/my%20repo/", fs::path("/home/ana/my repo/")},
      {"file://localhost/srv/x", fs::path("/srv/x")},
      {"file:/srv/x", fs::path("/srv/x")},
      {"file://server/share", std::nullopt},
      {"https://example.com/x", std::nullopt},
      {"file:///a%2", std::nullopt},
      {"file:///a b", std::nullopt},
      {"/home/ana/repo", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(filePathFromURL(row.url), row.path);
  }
}

}  // namespace
}  // namespace quillmere::testing
