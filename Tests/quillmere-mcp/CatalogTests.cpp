// The tool catalogue: a committed snapshot of tools/list (keys sorted, two-space indentation)
// catches any change to a name, description or schema; the structural checks say what must hold
// whatever the texts. QUILLMERE_UPDATE_TRANSCRIPTS=1 rewrites the snapshot.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Agent/Server/MCPServer.hpp"
#include "Agent/Document/SceneDocument.hpp"
#include "Agent/Server/ToolCatalog.hpp"
#include "Model/Graph.hpp"

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;

const Json& catalogue() { return MCPServer::tools(); }

const Json& tool(const std::string& name) {
  for (const Json& entry : catalogue())
    if (entry["name"] == name) return entry;
  throw std::runtime_error("no tool " + name);
}

TEST(ToolCatalog, MatchesTheCommittedSnapshot) {
  const fs::path file = fs::path(QUILLMERE_SERVER_TEST_DIR) / "snapshots" / "tools-list.json";
  // Through the protocol, as a client receives it.
  MCPServer server([](auto, const auto&) { return AgentEnvironment{}; });
  Json reply = parseJSON(*server.handle(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"));
  std::string actual = writeJSONForAgents(reply["result"], true) + "\n";
  const char* update = std::getenv("QUILLMERE_UPDATE_TRANSCRIPTS");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream(file) << actual;
    GTEST_SKIP() << "snapshot rewritten";
  }
  std::ifstream in(file);
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(actual, expected.str()) << "tools/list changed; rerun with QUILLMERE_UPDATE_TRANSCRIPTS=1 if intended";
}

TEST(ToolCatalog, ToolsInOrderWithTitlesAnnotationsAndRequiredArguments) {
  const Json reading = {{"readOnlyHint", true}, {"openWorldHint", false}};
  const Json adding = {{"readOnlyHint", false}, {"destructiveHint", false}, {"idempotentHint", false}, {"openWorldHint", false}};
  const Json updating = {{"readOnlyHint", false}, {"destructiveHint", false}, {"idempotentHint", true}, {"openWorldHint", false}};
  const Json deleting = {{"readOnlyHint", false}, {"destructiveHint", true}, {"idempotentHint", false}, {"openWorldHint", false}};
  const Json withdrawing = {{"readOnlyHint", false}, {"destructiveHint", true}, {"idempotentHint", true}, {"openWorldHint", false}};
  const Json marking = {{"readOnlyHint", false}, {"destructiveHint", false}, {"idempotentHint", false}};
  const Json showing = {{"readOnlyHint", true}, {"destructiveHint", false}, {"idempotentHint", true}, {"openWorldHint", false}};
  struct Row {
    const char* name;
    const char* title;
    Json annotations;
    std::vector<std::string> required;
    std::vector<std::string> properties;
  };
  const std::vector<Row> rows = {
      {"list_projects", "List projects", reading, {}, {}},
      {"get_scene", "Get scene", reading, {}, {"project", "ref"}},
      {"get_outline", "Get scene outline", reading, {}, {"project", "ref"}},
      {"connect", "Connect nodes", adding, {"connections"}, {"connections", "project", "ref"}},
      {"add_nodes", "Add nodes", adding, {"nodes"}, {"categories", "nodes", "parent", "project", "ref"}},
      {"update_nodes", "Update nodes", updating, {"updates"}, {"project", "ref", "updates"}},
      {"delete", "Delete nodes or connections", deleting, {}, {"cascade", "connections", "nodes", "project", "ref"}},
      {"list_icons", "Find an icon", reading, {}, {"category", "query"}},
      {"list_versions", "List versions", reading, {}, {"project"}},
      {"compare_versions", "Compare versions", reading, {"with"}, {"against", "project", "with"}},
      {"new_version", "New version", adding, {}, {"blank", "name", "project", "ref"}},
      {"suggest_nodes", "Suggest nodes", adding, {"suggestions"}, {"project", "ref", "suggestions"}},
      {"suggest_version", "Suggest a version", adding, {"name", "nodes"}, {"name", "nodes", "note", "project", "ref"}},
      {"list_suggestions", "List suggestions", reading, {}, {"project", "ref"}},
      {"get_comments", "Get the user's comments", marking, {}, {"project"}},
      {"withdraw_suggestions", "Withdraw suggestions", withdrawing, {"ids"}, {"ids", "project", "ref"}},
      {"create_canvas", "Create a canvas", adding, {"name"}, {"folder", "name"}},
      {"open_canvas", "Show a canvas", showing, {}, {"project"}},
  };
  ASSERT_EQ(catalogue().size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const Json& entry = catalogue()[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(entry["name"], row.name);
    EXPECT_EQ(entry["title"], row.title);
    EXPECT_EQ(entry["annotations"], row.annotations);
    std::vector<std::string> keys;
    for (const auto& [key, value] : entry.items()) keys.push_back(key);
    std::vector<std::string> expectedKeys = {"annotations", "description", "inputSchema", "name", "title"};
    if (std::string(row.name) == "get_scene") expectedKeys.insert(expectedKeys.begin() + 4, "outputSchema");
    EXPECT_EQ(keys, expectedKeys);
    const Json& input = entry["inputSchema"];
    EXPECT_EQ(input.value("required", Json::array()), Json(row.required));
    std::vector<std::string> properties;
    for (const auto& [key, value] : input["properties"].items()) properties.push_back(key);
    EXPECT_EQ(properties, row.properties);
  }
  EXPECT_TRUE(tool("list_projects")["inputSchema"]["properties"].is_object());
  EXPECT_EQ(tool("get_scene")["inputSchema"]["properties"]["project"], ToolCatalog::projectProperty());
  EXPECT_EQ(tool("add_nodes")["inputSchema"]["properties"]["ref"], ToolCatalog::refProperty());
}

/// Every object schema below `schema` (items, $defs, properties) refuses keys it does not name.
void expectClosedObjects(const Json& schema, const std::string& where) {
  if (!schema.is_object()) return;
  if (schema.value("type", "") == "object") {
    EXPECT_EQ(schema.value("additionalProperties", Json(true)), Json(false)) << where;
  }
  for (const char* key : {"items"}) {
    if (schema.contains(key)) expectClosedObjects(schema[key], where + "." + key);
  }
  for (const char* key : {"properties", "$defs"}) {
    if (!schema.contains(key)) continue;
    for (const auto& [name, value] : schema[key].items()) expectClosedObjects(value, where + "." + key + "." + name);
  }
}

TEST(ToolCatalog, EveryArgumentObjectRefusesUnknownKeys) {
  for (const Json& entry : catalogue()) expectClosedObjects(entry["inputSchema"], entry["name"].get<std::string>());
  // Recursive node definitions point at the tool's own $defs.
  for (const char* name : {"add_nodes", "suggest_nodes", "suggest_version"}) {
    SCOPED_TRACE(name);
    const Json& input = tool(name)["inputSchema"];
    ASSERT_TRUE(input["$defs"].contains("node"));
    EXPECT_EQ(input["$defs"]["node"]["properties"]["children"]["items"], Json({{"$ref", "#/$defs/node"}}));
    EXPECT_EQ(input["$defs"]["node"]["required"], Json::array({"title"}));
  }
}

TEST(ToolCatalog, ListsAndLimitsFollowTheModel) {
  const Json colours = Json::array({"blue", "green", "orange", "purple", "pink", "teal", "red", "yellow"});
  const Json& addNodes = tool("add_nodes")["inputSchema"];
  EXPECT_EQ(addNodes["$defs"]["node"]["properties"]["colour"]["enum"], colours);
  EXPECT_EQ(addNodes["properties"]["categories"]["items"]["properties"]["colour"]["enum"], colours);
  EXPECT_EQ(addNodes["properties"]["categories"]["maxItems"], 8);
  EXPECT_EQ(addNodes["$defs"]["node"]["properties"]["shape"]["enum"], Json::array({"rectangle", "circle", "diamond"}));
  EXPECT_EQ(addNodes["$defs"]["node"]["properties"]["format"]["enum"], Json::array({"outline", "full"}));
  // update_nodes clears colour and format with "": plain strings.
  EXPECT_EQ(tool("update_nodes")["inputSchema"]["properties"]["updates"]["items"]["properties"]["colour"],
            Json({{"type", "string"}}));
  const std::string description = tool("add_nodes")["description"];
  EXPECT_TRUE(description.ends_with(" nodes per call.")) << description;
  EXPECT_NE(description.find("At most 200 nodes per call."), std::string::npos);
}

// get_scene's results carry "file" and "note" besides the document's own keys; an output schema
// that forbade them made every validating client reject every get_scene result.
TEST(ToolCatalog, SceneOutputSchemaAdmitsFileAndNote) {
  const Json& output = tool("get_scene")["outputSchema"];
  Json document = parseJSON(SceneDocument::jsonSchema);
  EXPECT_EQ(output["properties"]["file"], Json({{"type", "string"}}));
  EXPECT_EQ(output["properties"]["note"], Json({{"type", "string"}}));
  EXPECT_EQ(output["additionalProperties"], false);
  // Otherwise the document's schema, unchanged, and file and note stay optional.
  Json withoutAdditions = output;
  withoutAdditions["properties"].erase("file");
  withoutAdditions["properties"].erase("note");
  EXPECT_EQ(withoutAdditions, document);
  for (const Json& required : output["required"]) EXPECT_NE(required, "file");
  // Every key a real result carries is a property of the schema.
  SceneGraph graph;
  Json result = SceneDocument(graph, "plan", "v1").toJSON();
  result["file"] = "plan.qmere";
  result["note"] = "Quillmere isn't showing plan.qmere; the user will see it when they open it.";
  for (const auto& [key, value] : result.items()) EXPECT_TRUE(output["properties"].contains(key)) << key;
}

}  // namespace
}  // namespace quillmere::testing
