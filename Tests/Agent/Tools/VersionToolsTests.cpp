/*
 * Drives the listing and creation of project versions against a real project file, first by
 * calling AgentTools directly and then by tool name through ToolCalls. The fixture writes a
 * project with four versions and closes it, so a tool call has to open the file itself, and tests
 * that look behind a result open their own store and close it again. Calls that pass no project
 * find it through the last project path in the environment. Results are mostly compared as whole
 * records and refusals by their exact sentence, so a changed field or wording shows up here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>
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

// Takes a callable that is expected to fail and gives back its error text, which is then compared
// with the expected sentence.
constexpr auto& refusal = agentErrorText;

// "plan" with v1 (current, unnamed, two nodes), v2 copied from v1 by an assistant and v3 started
// blank by the user; v4, made last, is another copy of v1.
class VersionToolsTest : public ProjectsFolderTest {
 protected:
  // Identifier of v1, read while it is still the current version; both copies made in SetUp name
  // it as their source.
  VersionID first;

  void SetUp() override {
    makeProject(plan, {{1, "Goal"}, {2, "Budget"}});
    ProjectStore store = ProjectStore::open(plan);
    first = store.currentVersionID();
    // The time has a fraction of .75 on purpose: the list must show 09:26:53, so the fraction is
    // cut off. Rounding would give 09:26:54.
    store.fork(first, "usage pricing", ChangeOrigin::agent, "claude-code", Date::fromUnix(1'773'480'413.75));
    store.blankVersion("fresh", ChangeOrigin::user, std::nullopt, Date::fromUnix(1'773'480'500));
    // An empty name is allowed here and is listed as "". This version comes after the blank one so
    // that number order and parentage do not run together: v4 descends from v1, not from v3.
    store.fork(first, "", ChangeOrigin::user, std::nullopt, Date::fromUnix(1'773'480'600));
    store.close();
  }

  // Supplies the project through lastProjectPath, which is why most calls below can pass
  // std::nullopt as the project. Passing std::nullopt here instead leaves the assistant unnamed.
  AgentEnvironment environment(std::optional<std::string> agentName = "claude-code") const {
    return AgentEnvironment{.projectsDirectory = projects, .lastProjectPath = plan.string(), .agentName = agentName};
  }

  // Opens the file afresh, so the count is of what reached the disk and not of what some earlier
  // store still held in memory. The cast to a signed type lets it be compared with a plain
  // literal.
  std::int64_t versionCount() {
    ProjectStore store = ProjectStore::open(plan);
    auto count = static_cast<std::int64_t>(store.versions().size());
    store.close();
    return count;
  }
};

}  // namespace

// MARK: - list_versions

TEST_F(VersionToolsTest, ListsEveryVersionWithLineageCreatorAndCurrent) {
  // Whatever the machine's zone, times are UTC to the whole second.
  ScopedEnvironment zone("TZ", "America/New_York");
  auto listed = AgentTools::listVersions(std::nullopt, environment());
  EXPECT_EQ(listed.file, plan);
  // The fixture gives v1 no time of its own, so its value is copied from the result into the
  // expected record; the pattern further down checks its shape instead.
  const std::string created = listed.value.versions[0].createdAt;
  // An entry holds, in order: ref, number, name, parent, kind of creator, agent name, time, node
  // count and whether it is current. The copies v2 and v4 have the two nodes of v1, while the
  // blank v3 has none.
  AgentTools::VersionList expected{
      "plan",
      {
          {"v1", 1, "", std::nullopt, "user", std::nullopt, created, 2, true},
          {"v2", 2, "usage pricing", "v1", "agent", "claude-code", "2026-03-14T09:26:53Z", 2, false},
          {"v3", 3, "fresh", std::nullopt, "user", std::nullopt, "2026-03-14T09:28:20Z", 0, false},
          {"v4", 4, "", "v1", "user", std::nullopt, "2026-03-14T09:30:00Z", 2, false},
      }};
  EXPECT_EQ(listed.value, expected);
  EXPECT_TRUE(std::regex_match(created, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << created;

  // Absent fields are left out, never null; the record reads back from its JSON.
  Json json = listed.value.toJSON();
  EXPECT_FALSE(json["versions"][0].contains("parent"));
  EXPECT_FALSE(json["versions"][0].contains("agentName"));
  EXPECT_FALSE(json["versions"][2].contains("parent"));
  // An unnamed version keeps its name key with an empty string, unlike a missing parent or agent
  // name, whose key is dropped.
  EXPECT_EQ(json["versions"][0]["name"], "");
  EXPECT_EQ(AgentTools::VersionList::fromJSON(JSONReader(json)), listed.value);
}

TEST_F(VersionToolsTest, CurrentFollowsTheFileAndALostParentIsLeftOut) {
  ProjectStore store = ProjectStore::open(plan);
  // Moves the current mark from v1 to v3, which sits at index 2 of the list. The lookup is
  // dereferenced unchecked because SetUp guarantees that v3 exists.
  store.setCurrentVersion(*store.version(VersionRef(3)));
  // A parent that is no longer among the versions (only damage can do this: copied versions
  // cannot be deleted while they have copies).
  store.database().run("PRAGMA foreign_keys = OFF", {});
  store.database().run("UPDATE versions SET parent_version_id = ? WHERE number = 4", {VersionID::random().string()});
  store.close();

  auto listed = AgentTools::listVersions("plan", environment()).value;
  // The version whose parent is lost is still listed; it merely loses the parent field. This is an
  // ASSERT because the lines below index up to 3.
  ASSERT_EQ(listed.versions.size(), 4u);
  EXPECT_FALSE(listed.versions[0].current);
  EXPECT_TRUE(listed.versions[2].current);
  EXPECT_EQ(listed.versions[1].parent, "v1");
  EXPECT_EQ(listed.versions[3].parent, std::nullopt);
}

TEST_F(VersionToolsTest, AFileWithoutCurrentVersionIsDamaged) {
  ProjectStore store = ProjectStore::open(plan);
  // Removes just the pointer to the current version. The version rows stay, so the error has to
  // come from the missing entry and not from an empty list.
  store.removeMeta("current_version_id");
  store.close();
  try {
    AgentTools::listVersions(std::nullopt, environment());
    // FAIL records the failure and returns from the test; it does not throw by default, so the
    // handler below does not mistake it for the expected error.
    FAIL() << "listed a file without a current version";
  } catch (const std::exception& error) {
    EXPECT_EQ(localizedDescription(error), "The project file is damaged: no current version");
  }
}

// MARK: - new_version

TEST_F(VersionToolsTest, NewVersionCopiesOrStartsBlankAndLeavesTheShownVersion) {
  // The expected record holds project, ref, parent, name and node count, in that order.
  struct Case {
    const char* label;
    std::optional<std::string> ref;
    std::optional<std::string> name;
    bool blank;
    AgentTools::NewVersionResult expected;
  };
  // The cases share one project and each adds a version, so their order fixes the refs v5, v6 and
  // v7. In the second, " @V3 " is read as v3 and the name loses its outer spaces, tab and line
  // breaks; its node count is 0 because v3 itself is blank.
  const Case cases[] = {
      {"the shown version", std::nullopt, std::nullopt, false, {"plan", "v5", "v1", "", 2}},
      {"a named ref, name trimmed", " @V3 ", " \n Bold bet\t\n", false, {"plan", "v6", "v3", "Bold bet", 0}},
      {"blank", std::nullopt, "clean slate", true, {"plan", "v7", std::nullopt, "clean slate", 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto made = AgentTools::newVersion(std::nullopt, c.ref, c.name, c.blank, environment());
    EXPECT_EQ(made.value, c.expected);
    EXPECT_EQ(made.file, plan);
    EXPECT_EQ(AgentTools::NewVersionResult::fromJSON(JSONReader(made.value.toJSON())), made.value);
    // A blank version has no parent, so the key must be missing from its JSON; the two copies must
    // have it.
    EXPECT_EQ(made.value.toJSON().contains("parent"), !c.blank);
  }

  auto listed = AgentTools::listVersions(std::nullopt, environment()).value;
  ASSERT_EQ(listed.versions.size(), 7u);
  EXPECT_TRUE(listed.versions[0].current) << "the shown version stays v1";
  // Indexes 4 to 6 are v5 to v7, the versions made by the loop above, since the list runs in
  // number order.
  for (std::size_t i = 4; i < 7; ++i) {
    EXPECT_EQ(listed.versions[i].createdBy, "agent");
    EXPECT_EQ(listed.versions[i].agentName, "claude-code");
    EXPECT_FALSE(listed.versions[i].current);
  }
  EXPECT_EQ(listed.versions[5].name, "Bold bet");

  // The copy keeps the handles, and its undo history starts empty.
  ProjectStore store = ProjectStore::open(plan);
  // v5 is the copy of v1, so its nodes must carry the handles 1 and 2 that SetUp gave the
  // originals.
  VersionID copy = *store.version(VersionRef(5));
  SceneGraph graph = store.loadGraph(copy);
  EXPECT_NE(graph.node(NodeHandle(1)), nullptr);
  EXPECT_EQ(graph.node(NodeHandle(2))->label, "Budget");
  EXPECT_EQ(store.transactionCount(copy), 0);
  store.close();
}

TEST_F(VersionToolsTest, NewVersionWithoutAgentNameStoresNone) {
  // The kind of creator and the agent's name are stored separately: without a name the version
  // still counts as made by an agent.
  AgentTools::newVersion(std::nullopt, std::nullopt, std::nullopt, true, environment(std::nullopt));
  auto listed = AgentTools::listVersions(std::nullopt, environment()).value;
  EXPECT_EQ(listed.versions.back().createdBy, "agent");
  EXPECT_EQ(listed.versions.back().agentName, std::nullopt);
}

TEST_F(VersionToolsTest, NewVersionRefusalsWriteNothing) {
  const std::string eighty(80, 'x');
  const std::string eightyOne(81, 'x');
  std::string accented;  // 80 characters of two code points each
  // An "e" followed by the two bytes of U+0301, a combining accent. Eighty of them make 240 bytes
  // and 160 code points but 80 visible characters, so counting bytes or code points would refuse
  // the name.
  for (int i = 0; i < 80; ++i) accented += "e\xCC\x81";
  struct Case {
    const char* label;
    std::optional<std::string> ref;
    std::optional<std::string> name;
    bool blank;
    std::string expected;
  };
  // In the first case the name is trimmed before it is counted: 81 letters with two spaces and a
  // line break are reported as 81, not 84. The second breaks two rules at once and must report the
  // name. An empty ref still counts as given, so it clashes with blank too.
  const Case cases[] = {
      {"81 characters", std::nullopt, "  " + eightyOne + "\n", false, "name is 81 characters; the limit is 80."},
      {"name checked first", "v1", eightyOne, true, "name is 81 characters; the limit is 80."},
      {"blank with a ref", "v1", std::nullopt, true, "A blank version copies nothing: pass `ref` or `blank`, not both."},
      {"blank with an empty ref", "", std::nullopt, true,
       "A blank version copies nothing: pass `ref` or `blank`, not both."},
      {"unknown ref", "v9", std::nullopt, false, "There is no version v9. This project has: v1, v2, v3, v4."},
      {"malformed ref", "v1.5", std::nullopt, false,
       "ref \"v1.5\" should be a version like v2. This project has: v1, v2, v3, v4."},
  };
  // Taken before the refused calls and compared after them, so a refusal that left the project
  // file open would raise the count.
  const std::size_t descriptors = openDescriptors();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refusal([&] { AgentTools::newVersion(std::nullopt, c.ref, c.name, c.blank, environment()); }), c.expected);
  }
  EXPECT_EQ(versionCount(), 4);
  EXPECT_EQ(openDescriptors(), descriptors);

  // Exactly 80 characters, counted as a person reads them, pass.
  EXPECT_EQ(AgentTools::newVersion(std::nullopt, std::nullopt, "\t" + eighty + " ", false, environment()).value.name,
            eighty);
  EXPECT_EQ(AgentTools::newVersion(std::nullopt, std::nullopt, accented, false, environment()).value.name, accented);
}

TEST_F(VersionToolsTest, VersionsListInNumberOrderWhateverTheirParents) {
  // A copy of v2 made after everything else is v5 and names v2 as its parent.
  AgentTools::newVersion(std::nullopt, "v2", std::nullopt, false, environment());
  auto listed = AgentTools::listVersions(std::nullopt, environment()).value;
  std::vector<std::string> lineage;
  // Writes each version as child<parent, with "-" for no parent, so "v5<v2" is a v5 copied from
  // v2. The one comparison below then covers both order and lineage.
  for (const auto& entry : listed.versions) lineage.push_back(entry.ref + "<" + entry.parent.value_or("-"));
  EXPECT_EQ(lineage, (std::vector<std::string>{"v1<-", "v2<v1", "v3<-", "v4<v1", "v5<v2"}));
}

// MARK: - Through the tool table

TEST_F(VersionToolsTest, ToolCallsReadTheVersionArguments) {
  AgentEnvironment env = environment();
  env.viewing = Viewing::file(plan);
  struct Case {
    const char* tool;
    Json arguments;
    std::string errorText;  // empty: success
  };
  // An explicit null is refused like any other value of the wrong type, not treated as a missing
  // argument. When both name and blank are wrong, the name is reported. The last case has
  // well-formed arguments and meets the same refusal as a direct call.
  const Case cases[] = {
      {"new_version", {{"blank", "yes"}}, "`blank` must be true or false."},
      {"new_version", {{"blank", nullptr}}, "`blank` must be true or false."},
      {"new_version", {{"name", 5}}, "`name` must be a short name."},
      {"new_version", {{"name", 5}, {"blank", "yes"}}, "`name` must be a short name."},
      {"fork_version", {{"ref", "v2"}, {"blank", true}}, "A blank version copies nothing: pass `ref` or `blank`, not both."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments.dump());
    Json result = ToolCalls::call(c.tool, c.arguments, env);
    EXPECT_EQ(result, ToolCalls::toolError(c.errorText));
  }

  // fork_version runs new_version; the result carries the file; a number as ref counts as none.
  Json made = ToolCalls::call("fork_version", {{"ref", 2}, {"name", "copy"}}, env);
  ASSERT_FALSE(made.contains("isError")) << made.dump();
  // The parent is v1, the current version, and not v2, which shows that the numeric ref was
  // ignored. The ref v5 also shows that the refused calls above created nothing.
  EXPECT_EQ(made["structuredContent"],
            Json({{"project", "plan"}, {"ref", "v5"}, {"parent", "v1"}, {"name", "copy"}, {"nodeCount", 2}, {"file", "plan"}}));

  // There is no v9, yet the call succeeds, because list_versions pays no attention to a ref.
  Json listed = ToolCalls::call("list_versions", {{"ref", "v9"}}, env);
  ASSERT_FALSE(listed.contains("isError")) << listed.dump();
  EXPECT_EQ(listed["structuredContent"]["versions"].size(), 5u);
  EXPECT_EQ(listed["structuredContent"]["file"], "plan");
  // The text is the record itself, before the file was added.
  Json record = listed["structuredContent"];
  record.erase("file");
  // Both sides are compared as parsed JSON, so spacing and key order in the text do not matter.
  EXPECT_EQ(parseJSON(listed["content"][0]["text"].get<std::string>()), record);
}

TEST_F(VersionToolsTest, NewVersionAndForkVersionAreRecordedAsWrites) {
  std::vector<AgentActivity> activities;
  AgentEnvironment env = environment();
  // The callback keeps a reference to the vector, so the vector has to outlive its use through the
  // environment.
  env.recordActivity = [&](const AgentActivity& activity) { activities.push_back(activity); };
  ToolCalls::call("new_version", Json::object(), env);
  ToolCalls::call("fork_version", Json::object(), env);
  ToolCalls::call("list_versions", Json::object(), env);
  // Listing is recorded as well, though not as a write, which is why three entries are expected.
  // They stand in call order, and the checks below rely on that.
  ASSERT_EQ(activities.size(), 3u);
  EXPECT_TRUE(activities[0].wrote);
  EXPECT_TRUE(activities[1].wrote);
  EXPECT_FALSE(activities[2].wrote);
  EXPECT_EQ(activities[0].file, plan.string());
}
