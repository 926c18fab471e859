/*
 * Checks how an AgentEnvironment is assembled from the process environment and the shared
 * preferences, and how it then names and classifies files. The fixture points HOME at a temporary
 * folder and writes preferences there; AgentEnvironment::live reads them once into a snapshot,
 * while recordActivity writes back to the same file. The later tests fill the struct by hand, so
 * they depend on neither variables nor preferences. The last one covers the error type whose
 * sentence is passed on to the assistant.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Agent/Workspace/AgentEnvironment.hpp"
#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Platform/Process.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using namespace quillmere::testing;
namespace fs = std::filesystem;

namespace {

// HOME in a temporary folder, no XDG variable pointing elsewhere, and a repository named by
// CLAUDE_PROJECT_DIR so discovery never looks at the folder the tests run in.
class LiveEnvironmentTest : public ::testing::Test {
 protected:
  // The members are initialized in the order they are declared, and that order matters: the paths
  // need the temporary folder, the variables need the paths, and the preferences must be located
  // after HOME and the XDG variables are set, or they would be looked for in the real home folder.
  TempDirectory temp;
  fs::path home = temp / "home";
  fs::path repo = temp / "repo";
  // Holding the result in a member makes the folders appear during initialization, before the
  // variables that name them are set.
  bool made = fs::create_directories(home) && fs::create_directories(repo / "ideas");
  ScopedEnvironment homeVariable{"HOME", home.c_str()};
  // A null value leaves the variable unset, so the folders fall back to their places below HOME,
  // as the first test expects.
  ScopedEnvironment config{"XDG_CONFIG_HOME", nullptr};
  ScopedEnvironment data{"XDG_DATA_HOME", nullptr};
  ScopedEnvironment documents{"XDG_DOCUMENTS_DIR", nullptr};
  ScopedEnvironment project{"CLAUDE_PROJECT_DIR", repo.c_str()};
  PreferencesFile preferences = *ProjectDirectory::defaults();
};

}  // namespace

TEST_F(LiveEnvironmentTest, ReadsFoldersSharedStateAndWorkspace) {
  // This file is never created; the environment reports it as shown from the preferences alone.
  fs::path shown = repo / "ideas/plan.qmere";
  ASSERT_TRUE(preferences.set(ProjectDirectory::lastProjectKey, std::string("/p/last.qmere")));
  const std::vector<std::string> recent{"/p/a.qmere", "/p/b.qmere"};
  ASSERT_TRUE(preferences.set(ProjectDirectory::recentProjectsKey, recent));
  ASSERT_TRUE(preferences.set(ProjectDirectory::openProjectKey, shown.string()));
  // The test's own process is certain to be running while the entry is read.
  ASSERT_TRUE(preferences.set(ProjectDirectory::openProjectPIDKey, std::int64_t{currentProcessID()}));

  AgentEnvironment environment = AgentEnvironment::live(std::string("Claude Code"), {});
  // With the XDG variables unset, projects belong in Documents, and comments and untitled canvases
  // below .local/share.
  EXPECT_EQ(environment.projectsDirectory, home / "Documents/Quillmere");
  EXPECT_EQ(environment.commentsDirectory, home / ".local/share/Quillmere");
  EXPECT_EQ(environment.untitledDirectory, home / ".local/share/Quillmere/Untitled");
  EXPECT_EQ(environment.lastProjectPath, "/p/last.qmere");
  EXPECT_EQ(environment.recentProjectPaths, recent);
  EXPECT_EQ(environment.viewing, Viewing::file(shown));
  EXPECT_EQ(environment.agentName, "Claude Code");
  ASSERT_TRUE(environment.workspace.has_value());
  // No client roots are passed, so the workspace can come only from CLAUDE_PROJECT_DIR.
  EXPECT_EQ(environment.workspace->root, repo);
  EXPECT_TRUE(environment.openInApp);
  EXPECT_EQ(environment.label(shown), "ideas/plan.qmere");

  // Read once: what the application changes afterwards reaches the next call only.
  ASSERT_TRUE(preferences.set(ProjectDirectory::lastProjectKey, std::string("/p/other.qmere")));
  ASSERT_TRUE(preferences.remove(ProjectDirectory::openProjectKey));
  EXPECT_EQ(environment.lastProjectPath, "/p/last.qmere");
  EXPECT_EQ(environment.viewing, Viewing::file(shown));
  // A new snapshot sees both changes. The pid entry is still there, but without an open project
  // path nothing is being viewed.
  EXPECT_EQ(AgentEnvironment::live(std::nullopt, {}).lastProjectPath, "/p/other.qmere");
  EXPECT_EQ(AgentEnvironment::live(std::nullopt, {}).viewing, Viewing::nothing());
}

TEST_F(LiveEnvironmentTest, MissingOrMistypedEntriesAreAbsent) {
  // No preferences file at all: an empty domain.
  AgentEnvironment empty = AgentEnvironment::live(std::nullopt, {});
  EXPECT_EQ(empty.lastProjectPath, std::nullopt);
  EXPECT_TRUE(empty.recentProjectPaths.empty());
  EXPECT_EQ(empty.viewing, Viewing::nothing());
  EXPECT_EQ(empty.agentName, std::nullopt);

  // A number stands where a path belongs and a single string where a list belongs. Neither is
  // converted: the string does not become a list of one.
  ASSERT_TRUE(preferences.set(ProjectDirectory::lastProjectKey, std::int64_t{3}));
  ASSERT_TRUE(preferences.set(ProjectDirectory::recentProjectsKey, std::string("/p/a.qmere")));
  AgentEnvironment mistyped = AgentEnvironment::live(std::nullopt, {});
  EXPECT_EQ(mistyped.lastProjectPath, std::nullopt);
  EXPECT_TRUE(mistyped.recentProjectPaths.empty());
}

TEST_F(LiveEnvironmentTest, RecordActivityWritesTheSharedPreferencesOnEachCall) {
  AgentEnvironment environment = AgentEnvironment::live(std::string("Cursor"), {});
  // Calling an empty std::function would throw, so stop here if the callback is not set.
  ASSERT_TRUE(environment.recordActivity);
  AgentActivity first{"repo", (repo / "ideas/plan.qmere").string(), std::string("Cursor"), true, Date{100}};
  environment.recordActivity(first);
  // Read through the fixture's own object, so the record must have travelled through the shared
  // file.
  EXPECT_EQ(ProjectDirectory::activity(preferences), first);

  // The preferences are opened afresh: a file removed in between is simply written again.
  fs::remove(preferences.file());
  // Differs from the first activity in file, agent, write flag and date, so anything left over
  // from the first would break the comparison.
  AgentActivity second{"repo", (repo / "b.qmere").string(), std::nullopt, false, Date{200}};
  environment.recordActivity(second);
  EXPECT_EQ(ProjectDirectory::activity(preferences), second);
}

TEST_F(LiveEnvironmentTest, ClientRootsServeWhenNoProjectDirectoryIsSet) {
  // Takes away the variable set by the fixture, which would otherwise decide the workspace.
  ScopedEnvironment unset{"CLAUDE_PROJECT_DIR", nullptr};
  fs::create_directories(temp / "root");
  // The first root does not exist on disk and is passed over; the second one is used.
  AgentEnvironment environment = AgentEnvironment::live(std::nullopt, {temp / "missing", temp / "root"});
  ASSERT_TRUE(environment.workspace.has_value());
  EXPECT_EQ(environment.workspace->root, temp / "root");
}

TEST(AgentEnvironmentNames, UntitledFilesAndLabels) {
  TempDirectory temp;
  // No file or folder below is created: these answers depend on the paths alone.
  Workspace workspace(temp / "repo");
  // The untitled folder ends in a slash here and not in the second environment; both must
  // recognise the same files.
  AgentEnvironment inRepo{.projectsDirectory = temp / "projects",
                          .workspace = workspace,
                          .untitledDirectory = temp / "repo/Untitled/",
                          .commentsDirectory = temp / "repo"};
  AgentEnvironment noRepo{.projectsDirectory = temp / "projects",
                          .untitledDirectory = temp / "repo/Untitled",
                          .commentsDirectory = temp / "repo"};
  struct Case {
    fs::path file;
    bool untitled;
    const char* labelInRepo;
    const char* labelWithoutRepo;
  };
  // Only a file directly inside the untitled folder counts as untitled, once "." and ".." are
  // resolved; a file in a subfolder, or the folder itself, does not. Other files in the workspace
  // are labelled by their path from its root. Elsewhere, or with no workspace, the label is the
  // file name without its last extension, so "my.plan.qmere" gives "my.plan".
  const Case cases[] = {
      {temp / "repo/Untitled/4b1c.qmere", true, "untitled", "untitled"},
      {temp / "repo/Untitled/./4b1c.qmere", true, "untitled", "untitled"},
      {temp / "repo/ideas/../Untitled/4b1c.qmere", true, "untitled", "untitled"},
      {temp / "repo/Untitled/sub/deep.qmere", false, "Untitled/sub/deep.qmere", "deep"},
      {temp / "repo/ideas/plan.qmere", false, "ideas/plan.qmere", "plan"},
      {temp / "repo/top.qmere", false, "top.qmere", "top"},
      {temp / "elsewhere/my.plan.qmere", false, "my.plan", "my.plan"},
      {temp / "repo/Untitled", false, "Untitled", "Untitled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    EXPECT_EQ(inRepo.isUntitled(c.file), c.untitled);
    EXPECT_EQ(inRepo.label(c.file), c.labelInRepo);
    EXPECT_EQ(noRepo.label(c.file), c.labelWithoutRepo);
  }
}

TEST(AgentEnvironmentNames, ViewingUntitledNeedsAnExistingUntitledFile) {
  TempDirectory temp;
  fs::path untitled = temp / "Untitled";
  fs::create_directories(untitled);
  fs::path present = untitled / "a.qmere";
  // The temporary stream closes at the end of the statement, so the file exists before the cases
  // run.
  std::ofstream(present) << "x";
  fs::path outside = temp / "plan.qmere";
  // This file exists too, so it is turned down for where it lies and not for being absent.
  std::ofstream(outside) << "x";

  struct Case {
    const char* name;
    Viewing viewing;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"shown untitled canvas", Viewing::file(present), present},
      {"removed since", Viewing::file(untitled / "gone.qmere"), std::nullopt},
      {"project outside the folder", Viewing::file(outside), std::nullopt},
      {"nothing shown", Viewing::nothing(), std::nullopt},
      {"unknown", Viewing::unknown(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AgentEnvironment environment{.projectsDirectory = temp / "projects",
                                 .viewing = c.viewing,
                                 .untitledDirectory = untitled,
                                 .commentsDirectory = temp.path()};
    EXPECT_EQ(environment.viewingUntitled(), c.expected);
  }
}

TEST(AgentError, DescriptionIsTheSentenceTheAssistantReads) {
  const std::string sentence = "There is no node n7 in v2. Call get_scene to see the nodes.";
  AgentError error(sentence);
  EXPECT_EQ(error.description(), sentence);
  EXPECT_STREQ(error.what(), sentence.c_str());
  EXPECT_EQ(error, AgentError(sentence));
  EXPECT_FALSE(error == AgentError("Another sentence."));
  try {
    // Caught below as a plain std::exception, so the sentence must survive without the handler
    // knowing the concrete type.
    throw AgentError(sentence);
  } catch (const std::exception& caught) {
    EXPECT_EQ(localizedDescription(caught), sentence);
  }
  EXPECT_EQ(AgentTools::untitledPath, "untitled");
}
