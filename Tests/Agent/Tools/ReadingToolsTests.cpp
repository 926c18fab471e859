/*
 * Checks the calls that read a project: fetching a scene or outline of a version, resolving
 * version references, and finding nodes by handle. The fixture writes a real project file with
 * three versions and closes it, and each call then opens that file through an environment naming
 * it as the last project. Refusals are compared by their text, storage errors by their type, and a
 * count of open descriptors shows that calls release what they open. The node lookups need no file
 * and work on graphs built in memory.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "Agent/Tools/AgentTools.hpp"
#include "Agent/Document/SceneOutline.hpp"
#include "Store/ProjectError.hpp"
#include "Store/ProjectStore.hpp"
#include "Store/UntitledCanvases.hpp"
#include "Support/TempDirectory.hpp"
#include "ToolFixtures.hpp"

using namespace quillmere;
using namespace quillmere::testing;
namespace fs = std::filesystem;

namespace {

// A short name for the shared helper, whose result is the plain refusal text with no prefix.
constexpr auto& refusal = agentErrorText;

// A project "plan" in the projects folder with three versions: v1 holds "Goal", v2 is a copy of
// it, and v3, the current one, holds "Goal" and "Budget".
class ReadingToolsTest : public ProjectsFolderTest {
 protected:
  fs::path untitled = temp / "untitled";

  void SetUp() override {
    fs::create_directories(projects);
    ProjectSession session = ProjectSession::create(plan);
    addNodes(session, {{1, "Goal"}});
    ProjectStore& store = session.store();
    // Taken before the switch below, because both forks start from v1 while it holds only "Goal".
    VersionID first = session.versionID();
    store.fork(first, "copy", ChangeOrigin::user, std::nullopt, Date{200});
    VersionID third = store.fork(first, "more", ChangeOrigin::user, std::nullopt, Date{300});
    // Nodes go to the session's current version. Without this switch "Budget" would be added to
    // v1, and v3 would not be the version read when no reference is given.
    session.switchVersion(third);
    addNodes(session, {{2, "Budget"}});
    // The tests open the same file again, so the writing session has to be finished first.
    session.close();
  }

  // Names plan as the last project, so a call without a project argument reads it.
  AgentEnvironment environment() const {
    return AgentEnvironment{.projectsDirectory = projects, .lastProjectPath = plan.string(), .untitledDirectory = untitled};
  }
};

std::vector<std::string> titles(const SceneDocument& document) {
  std::vector<std::string> result;
  for (const auto& node : document.nodes) result.push_back(node.title);
  return result;
}

}  // namespace

// MARK: - get_scene and get_outline

TEST_F(ReadingToolsTest, SceneOfTheNamedOrCurrentVersion) {
  struct Case {
    std::optional<std::string> ref;
    std::string expectedRef;
    std::vector<std::string> expectedTitles;
  };
  // A blank reference means the current version. Otherwise spaces, a leading @ and capitals are
  // dropped, so " @V2 " is read as v2, and the scene reports that plain form.
  const Case cases[] = {
      {std::nullopt, "v3", {"Goal", "Budget"}},
      {" \t", "v3", {"Goal", "Budget"}},
      {"v1", "v1", {"Goal"}},
      {" @V2 ", "v2", {"Goal"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref.value_or("<absent>"));
    auto scene = AgentTools::getScene(std::nullopt, c.ref, environment());
    EXPECT_EQ(scene.file, plan);
    EXPECT_EQ(scene.value.project, "plan");
    EXPECT_EQ(scene.value.ref, c.expectedRef);
    EXPECT_EQ(titles(scene.value), c.expectedTitles);
  }

  auto outline = AgentTools::getOutline("plan", "v3", environment());
  EXPECT_EQ(outline.file, plan);
  // The outline has to be the text made from the scene of the same version, so the two calls
  // cannot drift apart.
  EXPECT_EQ(outline.value, SceneOutline::text(AgentTools::getScene("plan", "v3", environment()).value));
}

TEST_F(ReadingToolsTest, VersionReferenceRefusalsListTheVersions) {
  const std::string versions = "This project has: v1, v2, v3.";
  struct Case {
    std::string ref;
    std::string expected;
  };
  // v9 is well formed but absent, while v0 is refused for its form, like "x" and "1.5". The
  // refusal quotes the reference as given, so " x " keeps its spaces.
  const Case cases[] = {
      {"v9", "There is no version v9. " + versions},
      {"v0", "ref \"v0\" should be a version like v2. " + versions},
      {" x ", "ref \" x \" should be a version like v2. " + versions},
      {"1.5", "ref \"1.5\" should be a version like v2. " + versions},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref);
    EXPECT_EQ(refusal([&] { AgentTools::getScene(std::nullopt, c.ref, environment()); }), c.expected);
    EXPECT_EQ(refusal([&] { AgentTools::getOutline("plan", c.ref, environment()); }), c.expected);
  }
  // The second argument is the parameter name that opens the message, here "with" where the calls
  // above show "ref".
  EXPECT_EQ(refusal([&] { AgentTools::parseRef("later", "with", plan); }),
            "with \"later\" should be a version like v2. " + versions);
  EXPECT_EQ(AgentTools::existingRefs(plan), "v1, v2, v3");
  // A missing file gives the file system's exception, not a refusal, so callers must handle both.
  EXPECT_THROW(AgentTools::existingRefs(projects / "gone.qmere"), fs::filesystem_error);
}

TEST_F(ReadingToolsTest, UnsavedCanvasIsNamedByItsFriendlyName) {
  UntitledCanvases::create(untitled);
  fs::path canvas = UntitledCanvases::create(untitled);
  AgentEnvironment shown = environment();
  shown.viewing = Viewing::file(canvas);
  // The canvas on screen is chosen before the last project, which is still set to plan here. The
  // scene carries the canvas's display name, not its file name.
  for (const std::optional<std::string>& project : {std::optional<std::string>(), std::optional<std::string>("untitled")}) {
    auto scene = AgentTools::getScene(project, std::nullopt, shown);
    EXPECT_EQ(scene.file, canvas);
    EXPECT_EQ(scene.value.project, "Untitled 2");
    EXPECT_EQ(scene.value.ref, "v1");
  }
}

TEST_F(ReadingToolsTest, StorageErrorsPassThroughUnchanged) {
  touch(projects / "junk.qmere");
  // Replaces the empty file with text, so opening it meets content that is not a database.
  ASSERT_TRUE(writeFileAtomically(projects / "junk.qmere", "not a database at all, just text"));
  try {
    AgentTools::getScene("junk", std::nullopt, environment());
    // Reached only when nothing was thrown; without it the test would pass if the file opened.
    ADD_FAILURE() << "a file that is not a project opened";
  } catch (const ProjectError& error) {
    EXPECT_EQ(error.kind(), ProjectError::Kind::notAProject);
  } catch (const std::exception& error) {
    ADD_FAILURE() << "unexpected error: " << error.what();
  }
  // A folder given as a path resolves, and opening it fails with the store's own error.
  EXPECT_ANY_THROW(AgentTools::getScene(projects.string(), std::nullopt, environment()));
}

TEST_F(ReadingToolsTest, EveryCallClosesWhatItOpened) {
  UntitledCanvases::create(untitled);
  AgentEnvironment shown = environment();
  shown.viewing = Viewing::file(UntitledCanvases::all(untitled).front().url);
  touch(projects / "junk.qmere");

  // Counted after the set-up, so descriptors opened by it are not blamed on the calls. The
  // functions below run only in the loop.
  const std::size_t before = openDescriptors();
  // Covers success, refusal before a file is opened, refusal after it, and a failed opening, since
  // each leaves by a different route. The "names" case never closes its session itself and relies
  // on the end of the scope.
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"scene", [&] { AgentTools::getScene(std::nullopt, std::nullopt, environment()); }},
      {"outline", [&] { AgentTools::getOutline("plan", "v1", environment()); }},
      {"unknown version", [&] { AgentTools::getScene("plan", "v9", environment()); }},
      {"bad reference", [&] { AgentTools::getOutline("plan", "x", environment()); }},
      {"not a project", [&] { AgentTools::getScene("junk", std::nullopt, environment()); }},
      {"no such project", [&] { AgentTools::getScene("gone", std::nullopt, environment()); }},
      {"listing with an unsaved canvas", [&] { AgentTools::listProjects(shown); }},
      {"names", [&] {
         ProjectSession session = AgentTools::open("plan", "v2", environment());
         EXPECT_EQ(AgentTools::names(session), (std::pair<std::string, std::string>("plan", "v2")));
       }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    try {
      call();
    } catch (const std::exception&) {
      // Refusals are expected here; only what stays open matters.
    }
    // Checked after each call, while the trace still names the one that left something open.
    EXPECT_EQ(openDescriptors(), before);
  }
  // Closing truncated the write-ahead log.
  std::error_code error;
  // The log may be gone, as SQLite normally removes it when the last connection closes; if it
  // remains, it must be empty. The error code keeps the check from throwing.
  if (fs::exists(plan.string() + "-wal", error)) {
    EXPECT_EQ(fs::file_size(plan.string() + "-wal"), 0u);
  }
}

// MARK: - Nodes

TEST(NodeLookup, HandleTexts) {
  // Node 7 is given last, so looking up handles and listing neighbours cannot depend on the
  // graph's order.
  SceneGraph graph({titledNode(1, "Goal"), titledNode(2, "Budget"), titledNode(3, ""), titledNode(4, "Risks"),
                    titledNode(9, "Later"), titledNode(12, "Twelve"), titledNode(7, "Seven")},
                   {});
  struct Case {
    std::string text;
    std::string expected;  // the found node's title, or the refusal
  };
  auto notAHandle = [](const std::string& text) {
    return "\"" + text + "\" isn't a node handle; handles look like n7 (see get_scene).";
  };
  // The letter is optional, and a plus sign or leading zeros are accepted, so n007 means n7. The
  // twenty-digit number exceeds 64 bits and is refused as no handle. For n5, the distances to n4,
  // n3 and n7 are 1, 2 and 2, so these three are offered, in order of number.
  const Case cases[] = {
      {" N12 ", "Twelve"},
      {"12", "Twelve"},
      {"n+12", "Twelve"},
      {"n007", "Seven"},
      {"n0", notAHandle("n0")},
      {"n-3", notAHandle("n-3")},
      {"nn12", notAHandle("nn12")},
      {"", notAHandle("")},
      {"n", notAHandle("n")},
      {" n 12", notAHandle(" n 12")},
      {"n1.5", notAHandle("n1.5")},
      {"n99999999999999999999", notAHandle("n99999999999999999999")},
      {"n5", "n5 doesn't exist; nearby: n3 \"(untitled)\", n4 \"Risks\", n7 \"Seven\"."},
      {"n0011", "n11 doesn't exist; nearby: n7 \"Seven\", n9 \"Later\", n12 \"Twelve\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string result;
    try {
      result = AgentTools::node(c.text, graph).label;
    } catch (const AgentError& error) {
      result = error.description();
    }
    EXPECT_EQ(result, c.expected);
  }
}

TEST(NodeLookup, NearbyHandles) {
  SceneGraph graph({titledNode(1, "Goal"), titledNode(2, "Budget"), titledNode(3, ""), titledNode(4, "Risks"),
                    titledNode(9, "Later")},
                   {});
  // Here n9 is 4 away and n2 only 3, so all three suggestions lie below the missing handle; they
  // need not surround it.
  EXPECT_EQ(refusal([&] { AgentTools::node("n5", graph); }),
            "n5 doesn't exist; nearby: n2 \"Budget\", n3 \"(untitled)\", n4 \"Risks\".");
  EXPECT_EQ(refusal([&] { AgentTools::node("n4", SceneGraph()); }), "n4 doesn't exist (the canvas is empty).");
  SceneGraph two({titledNode(8, "B"), titledNode(2, "A")}, {});
  // With fewer than three nodes, all are offered, however far away.
  EXPECT_EQ(refusal([&] { AgentTools::node("n100", two); }), "n100 doesn't exist; nearby: n2 \"A\", n8 \"B\".");
}

TEST(NodeLookup, EntriesByHandle) {
  Node n2 = titledNode(2, "Two");
  Node n5 = titledNode(5, "Five");
  SceneGraph graph({n5, titledNode(3, "Three"), n2}, {});
  // The result follows handle numbers, not the order of the request or the graph, and the random
  // identifier, which no node has, is left out without an error.
  auto found = AgentTools::entries({n5.id, NodeID::random(), n2.id}, graph);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].handle, "n2");
  EXPECT_EQ(found[1].handle, "n5");
  EXPECT_EQ(found[1], SceneDocument::entries(std::vector<Node>{n5}, graph).front());
}
