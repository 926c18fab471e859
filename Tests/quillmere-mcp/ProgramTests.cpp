// The program's own duties around the protocol: its entry in the registry of running servers, the
// end of input, and line ends. Each test runs the real program in a private HOME and XDG world.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "Agent/Server/MCPServer.hpp"
#include "Agent/Workspace/AgentSessions.hpp"
#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Session/ProjectSession.hpp"
#include "Platform/PreferencesFile.hpp"
#include "ServerProcess.hpp"
#include "Support/TempDirectory.hpp"

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;

std::optional<AgentSession> registryEntry(const ServerWorld& world, pid_t pid) {
  PreferencesFile preferences(world.preferences());
  std::optional<PreferencesFile::Data> data = preferences.data(AgentSessions::key(pid));
  if (!data) return std::nullopt;
  return AgentSession::fromJSON(parseJSON(data->bytes));
}

TEST(ServerProgram, EmptyInputWritesNothingAndRemovesItsEntry) {
  TempDirectory temporary;
  ServerWorld world(temporary.path());
  ServerProcess server(world.environment(), world.repository());
  std::vector<std::string> output;
  EXPECT_EQ(server.finish(&output), 0);
  EXPECT_TRUE(output.empty());
  // The entry was written (the preferences file exists) and is gone again.
  EXPECT_TRUE(fs::exists(world.preferences()));
  EXPECT_FALSE(registryEntry(world, server.pid()).has_value());
}

TEST(ServerProgram, RegistryEntryFollowsClientNameAndRoots) {
  TempDirectory temporary;
  ServerWorld world(temporary.path());
  const fs::path elsewhere = temporary.path() / "elsewhere";
  fs::create_directories(elsewhere);
  // Without CLAUDE_PROJECT_DIR and outside any repository, the client's roots decide the root.
  ServerProcess server(world.environment(false), elsewhere);

  EXPECT_TRUE(server.exchange(R"({"jsonrpc":"2.0","method":"notifications/initialized"})").empty());
  std::optional<AgentSession> first = registryEntry(world, server.pid());
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->pid, server.pid());
  EXPECT_EQ(first->agentName, std::nullopt);
  EXPECT_EQ(first->root, std::nullopt);

  server.exchange(
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{"roots":{}},"clientInfo":{"name":"claude-code"}}})");
  EXPECT_EQ(registryEntry(world, server.pid())->agentName, "claude-code");

  std::vector<std::string> asked = server.exchange(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  ASSERT_EQ(asked, std::vector<std::string>{R"({"id":"roots-1","jsonrpc":"2.0","method":"roots/list"})"});
  // A space in the folder's name arrives percent-encoded in the root's URL.
  const fs::path rooted = temporary.path() / "my repo";
  fs::create_directories(rooted);
  EXPECT_TRUE(server
                  .exchange(R"({"id":"roots-1","result":{"roots":[{"uri":"file://)" +
                            std::string(temporary.path().string()) + R"(/my%20repo"}]}})")
                  .empty());
  std::optional<AgentSession> rootedEntry = registryEntry(world, server.pid());
  ASSERT_TRUE(rootedEntry.has_value());
  EXPECT_EQ(rootedEntry->root, fs::canonical(rooted).string());

  EXPECT_EQ(server.finish(), 0);
  EXPECT_FALSE(registryEntry(world, server.pid()).has_value());
}

// The application learns what assistants did from the activity record: a reading call about the
// file the user views is recorded as a read of that file; a failed call records nothing.
TEST(ServerProgram, ToolCallsRecordTheActivityOnTheFileTheyUsed) {
  TempDirectory temporary;
  ServerWorld world(temporary.path());
  const fs::path plan = world.repository() / "plan.qmere";
  ProjectSession::create(plan).close();
  PreferencesFile preferences(world.preferences());
  ProjectDirectory::noteOpened(plan, preferences, world.data() / "Quillmere" / "Untitled");
  ServerProcess server(world.environment(), world.repository());

  server.exchange(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"claude-code"}}})");
  server.exchange(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_icons","arguments":{}}})");
  std::optional<AgentActivity> read = ProjectDirectory::activity(preferences);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->file, plan.string());
  EXPECT_EQ(read->repo, "repo");
  EXPECT_EQ(read->agentName, "claude-code");
  EXPECT_FALSE(read->wrote);

  server.exchange(
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"update_nodes","arguments":{"updates":[{"node":"n9","title":"x"}]}}})");
  EXPECT_EQ(ProjectDirectory::activity(preferences), read) << "a tool error records nothing";
  EXPECT_EQ(server.finish(), 0);
}

TEST(ServerProgram, CarriageReturnLineEndsAreTrimmed) {
  TempDirectory temporary;
  ServerWorld world(temporary.path());
  ServerProcess server(world.environment(), world.repository());
  EXPECT_EQ(server.exchange(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", "\r\n"),
            std::vector<std::string>{R"({"id":1,"jsonrpc":"2.0","result":{}})"});
  EXPECT_TRUE(server.exchange("", "\r\n").empty());
  EXPECT_EQ(server.finish(), 0);
}

TEST(ServerProgram, LastLineWithoutLineEndIsStillAnswered) {
  TempDirectory temporary;
  ServerWorld world(temporary.path());
  ServerProcess server(world.environment(), world.repository());
  server.write(R"({"jsonrpc":"2.0","id":"last","method":"ping"})");
  std::vector<std::string> output;
  EXPECT_EQ(server.finish(&output), 0);
  EXPECT_EQ(output, std::vector<std::string>{R"({"id":"last","jsonrpc":"2.0","result":{}})"});
}

// What a hostile client can send on one line: every line is answered exactly once, within the
// reader's wait, with the id the line carries. Arrays of many small values once took minutes to
// parse (a parse callback made parsing quadratic); an invalid byte once cost the request its id;
// ids beyond 64 bits came back as floating-point numbers; a line of any length was read whole.
TEST(ServerProgram, HostileLinesAreAnsweredOnceWithTheirId) {
  TempDirectory temporary;
  ServerWorld world(temporary.path());
  ServerProcess server(world.environment(), world.repository());
  auto repeated = [](std::string_view piece, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes) {
      if (!text.empty()) text += ',';
      text += piece;
    }
    return text;
  };
  auto ping = [](std::string_view id, std::string_view params) {
    return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"method":"ping","params":)" + std::string(params) + "}";
  };
  const std::string pong = R"(,"jsonrpc":"2.0","result":{}})";
  const std::string invalid = R"({"error":{"code":-32600,"message":"Invalid request"},"id":)";
  const std::string unparsed = R"({"error":{"code":-32700,"message":"Parse error: each line must be one JSON object"},"id":null,"jsonrpc":"2.0"})";
  struct Case {
    std::string name;
    std::string line;
    std::string reply;
  };
  const Case cases[] = {
      // A megabyte each: parsed in quadratic time, any of them takes minutes.
      {"1 MB of empty objects", ping("1", R"({"x":[)" + repeated("{}", 1 << 20) + "]}"), R"({"id":1)" + pong},
      {"1 MB of small numbers", ping("2", R"({"x":[)" + repeated("7", 1 << 20) + "]}"), R"({"id":2)" + pong},
      {"1 MB of empty arrays", ping("3", R"({"x":[)" + repeated("[]", 1 << 20) + "]}"), R"({"id":3)" + pong},
      // Parsed, it would take some forty times its length in memory.
      {"more values than a request may hold", ping("9", R"({"x":[)" + repeated("7", 2 * MCPServer::maxValues + 2) + "]}"),
       invalid + R"(9,"jsonrpc":"2.0"})"},
      {"nested too deep", ping("4", std::string(300, '[') + std::string(300, ']')), invalid + R"(4,"jsonrpc":"2.0"})"},
      {"nested too deep and broken", ping("5", std::string(300, '[')), unparsed},
      {"over the line limit", ping(R"("big")", R"({"x":")" + std::string(MCPServer::maxLineLength, 'a') + R"("})"),
       invalid + R"("big","jsonrpc":"2.0"})"},
      {"invalid byte in the method", "{\"jsonrpc\":\"2.0\",\"id\":6,\"method\":\"pi\xffng\"}",
       "{\"error\":{\"code\":-32601,\"message\":\"Method not found: pi\xef\xbf\xbdng\"},\"id\":6,\"jsonrpc\":\"2.0\"}"},
      {"invalid byte in the id", "{\"jsonrpc\":\"2.0\",\"id\":\"a\xc0\xafz\",\"method\":\"ping\"}",
       "{\"id\":\"a\xef\xbf\xbd\xef\xbf\xbdz\"" + pong},
      {"invalid byte in the params", ping("7", "{\"x\":\"\xed\xa0\x80\"}"), R"({"id":7)" + pong},
      {"invalid byte outside strings", "{\"jsonrpc\":\"2.0\",\"id\":8,\xff\"method\":\"ping\"}", unparsed},
      {"an integer beyond 64 bits", ping("123456789012345678901234567890", "{}"),
       R"({"id":123456789012345678901234567890)" + pong},
      {"negative zero", ping("-0", "{}"), R"({"id":-0)" + pong},
      {"a fraction as written", ping("1.50", "{}"), R"({"id":1.50)" + pong},
      {"an exponent", ping("1E2", "{}"), R"({"id":1E2)" + pong},
      {"a spaced object id", ping(R"({ "b" : 1 , "a" : -18446744073709551617 })", "{}"),
       R"({"id":{"a":-18446744073709551617,"b":1})" + pong},
      {"a duplicated id", R"({"id":1,"jsonrpc":"2.0","id":2,"method":"ping"})", R"({"id":2)" + pong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(server.exchange(c.line), std::vector<std::string>{c.reply});
  }
  EXPECT_EQ(server.finish(), 0);
}

// The JSON library reads a raw NUL as the end of the line: a ping followed by a NUL and garbage was
// answered as valid, and a second request after a NUL was dropped without a reply. A line opening
// with a byte-order mark was run (a canvas really created) but answered without its id.
TEST(ServerProgram, NulBytesAndByteOrderMarksAreReadAsTheGrammarSays) {
  using namespace std::string_literals;
  TempDirectory temporary;
  ServerWorld world(temporary.path());
  ServerProcess server(world.environment(), world.repository());
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  const std::string unparsed = R"({"error":{"code":-32700,"message":"Parse error: each line must be one JSON object"},"id":null,"jsonrpc":"2.0"})";
  const std::string mark = "\xEF\xBB\xBF";
  struct Case {
    std::string name;
    std::string line;
    std::string reply;
  };
  const Case cases[] = {
      {"a ping, a NUL and garbage", ping + "\0garbage"s, unparsed},
      {"two pings joined by a NUL", ping + "\0"s + R"({"jsonrpc":"2.0","id":2,"method":"ping"})", unparsed},
      {"a NUL in the method", "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"pi\0ng\"}"s, unparsed},
      {"a NUL before the object", "\0"s + ping, unparsed},
      {"a NUL alone", "\0"s, unparsed},
      {"a NUL in a line nested too deep",
       R"({"jsonrpc":"2.0","id":4,"method":"ping","params":)" + std::string(300, '[') + std::string(300, ']') + "}\0"s,
       unparsed},
      {"an escaped NUL", R"({"jsonrpc":"2.0","id":5,"method":"ping","params":{"x":"a\u0000b"}})",
       R"({"id":5,"jsonrpc":"2.0","result":{}})"},
      {"a byte-order mark", mark + R"({"jsonrpc":"2.0","id":6,"method":"ping"})", R"({"id":6,"jsonrpc":"2.0","result":{}})"},
      {"two byte-order marks", mark + mark + R"({"jsonrpc":"2.0","id":7,"method":"ping"})",
       R"({"id":7,"jsonrpc":"2.0","result":{}})"},
      {"a byte-order mark and blanks", mark + R"(  {"jsonrpc":"2.0","id":"eight","method":"ping"} )",
       R"({"id":"eight","jsonrpc":"2.0","result":{}})"},
      {"a byte-order mark on a line over the limit",
       mark + R"({"jsonrpc":"2.0","id":9,"method":"ping","params":{"x":")" + std::string(MCPServer::maxLineLength, 'a') +
           R"("}})",
       R"({"error":{"code":-32600,"message":"Invalid request"},"id":9,"jsonrpc":"2.0"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(server.exchange(c.line), std::vector<std::string>{c.reply});
  }

  // A tool that writes: done once, and answered with its id.
  std::vector<std::string> created = server.exchange(
      mark + R"({"jsonrpc":"2.0","id":"made","method":"tools/call","params":{"name":"create_canvas","arguments":{"name":"Marked"}}})");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_TRUE(created.front().starts_with(R"({"id":"made","jsonrpc":"2.0","result":{)")) << created.front();
  EXPECT_EQ(created.front().find("isError"), std::string::npos) << created.front();
  EXPECT_EQ(server.finish(), 0);
}

// A client that closed its reading end once killed the server by SIGPIPE at its next reply, which
// left the server's entry in the registry of running servers.
TEST(ServerProgram, AClientThatStopsReadingEndsTheServerAndItsEntry) {
  TempDirectory temporary;
  ServerWorld world(temporary.path());
  ServerProcess server(world.environment(), world.repository());
  server.exchange(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"claude-code"}}})");
  ASSERT_TRUE(registryEntry(world, server.pid()).has_value());

  server.closeOutput();
  server.write(R"({"jsonrpc":"2.0","id":2,"method":"ping"})" "\n");
  EXPECT_EQ(server.waitForExit(), 1) << "the server must end by itself, not by a signal";
  EXPECT_FALSE(registryEntry(world, server.pid()).has_value());
}

// A cloned repository may carry a project file that is a link to a project elsewhere. Reached by
// name, it once let an assistant read, write, copy and open any project file the user owns.
TEST(ServerProgram, LinksOutOfTheRepositoryAreNeverFollowed) {
  TempDirectory temporary;
  ServerWorld world(temporary.path());
  const fs::path elsewhere = temporary.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(world.repository() / "ideas");
  ProjectSession::create(elsewhere / "private.qmere").close();
  ProjectSession::create(world.repository() / "ideas/plan.qmere").close();
  fs::create_symlink(elsewhere / "private.qmere", world.repository() / "ideas/linked.qmere");
  auto snapshot = [&] {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(elsewhere)) {
      std::ifstream stream(entry.path(), std::ios::binary);
      files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(stream), {});
    }
    return files;
  };
  const auto before = snapshot();

  ServerProcess server(world.environment(), world.repository());
  auto call = [&](const std::string& tool, const std::string& arguments) {
    std::vector<std::string> reply = server.exchange(
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" + arguments +
        "}}");
    return reply.size() == 1 ? reply.front() : "<" + std::to_string(reply.size()) + " lines>";
  };
  std::string listed = call("list_projects", "{}");
  EXPECT_NE(listed.find("ideas/plan.qmere"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("linked"), std::string::npos) << listed;

  const std::string refusal = "ideas/linked.qmere is a link to a file outside this repository.";
  const std::string absolute = (world.repository() / "ideas/linked.qmere").string();
  struct Case {
    std::string tool;
    std::string arguments;
  };
  const Case cases[] = {
      {"get_scene", R"({"project":"linked"})"},
      {"add_nodes", R"({"project":"linked","nodes":[{"title":"Leak"}]})"},
      {"add_nodes", R"({"project":"ideas/linked.qmere","nodes":[{"title":"Leak"}]})"},
      {"update_nodes", R"({"project":"Linked.qmere","updates":[{"node":"n1","title":"x"}]})"},
      {"new_version", R"({"project":")" + absolute + R"("})"},
      {"suggest_nodes", R"({"project":"linked","suggestions":[{"title":"Leak"}]})"},
      {"open_canvas", R"({"project":"linked"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments);
    std::string reply = call(c.tool, c.arguments);
    EXPECT_NE(reply.find(refusal), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"isError\":true"), std::string::npos) << reply;
  }
  // Without a project the repository's one file is the one used.
  std::string added = call("add_nodes", R"({"nodes":[{"title":"Kept inside"}]})");
  EXPECT_NE(added.find("\"file\":\"ideas/plan.qmere\""), std::string::npos) << added;
  EXPECT_EQ(server.finish(), 0);
  EXPECT_EQ(snapshot(), before) << "nothing outside the repository was written";
}

TEST(ServerProgram, ServesWithoutSharedPreferences) {
  TempDirectory temporary;
  ServerWorld world(temporary.path());
  // A configuration folder that is a file: the preferences cannot be written.
  std::map<std::string, std::string> environment = world.environment();
  environment["XDG_CONFIG_HOME"] = (temporary.path() / "not-a-folder").string();
  std::ofstream(temporary.path() / "not-a-folder") << "x";
  ServerProcess server(environment, world.repository());
  EXPECT_EQ(server.exchange(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"),
            std::vector<std::string>{R"({"id":1,"jsonrpc":"2.0","result":{}})"});
  EXPECT_EQ(server.finish(), 0);
}

}  // namespace
}  // namespace quillmere::testing
