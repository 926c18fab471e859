/*
 * Checks the state that the application and the agent side share through one preferences file: the
 * open project with its process ID, the recent projects and the last agent activity. Tests on the
 * fixture first get a scratch home folder and then a preferences object inside it. They write
 * through noteOpened, noteClosed or recordActivity, or plant raw values, and then read the stored
 * keys or what viewing and activity make of them. The launcher tests put a shell script in place
 * of the application's launcher and judge openInApp by its answer and by the script's log.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "Agent/Workspace/AgentActivity.hpp"
#include "Agent/Assistants/AssistantConnections.hpp"
#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Platform/Files.hpp"
#include "Platform/Process.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using namespace quillmere::testing;
namespace fs = std::filesystem;

namespace {

// Members are built in the order they are declared, and that order matters: the environment
// override needs the folder, and defaults() has to run with the override in place to find the
// scratch home. Destruction runs in reverse, so the folder outlives everything that points into
// it.
class SharedStateTest : public ::testing::Test {
 protected:
  TempDirectory folder;
  EnvironmentOverride environment{homeIn(folder)};
  PreferencesFile preferences = *ProjectDirectory::defaults();
  // Handed to noteOpened as an argument. The tests create neither this folder nor the canvases
  // named in it, so an untitled canvas is recognized by its path alone.
  fs::path untitled = folder / "home/.local/share/Quillmere/Untitled";

  // A pid that is certainly not running: a child that has exited and been reaped.
  static pid_t endedProcess() {
    pid_t child = ::fork();
    // _exit skips the exit handlers and the flushing of output buffers copied from the parent,
    // which would otherwise print pending test output twice.
    if (child == 0) ::_exit(0);
    // An exited child keeps its pid as a zombie until it is waited for, and a signal check would
    // still find it. Reaping it here is what makes the pid count as ended.
    int status;
    ::waitpid(child, &status, 0);
    return child;
  }
};

}  // namespace

TEST(AssistantConnections, RunProgramRunsWithTheDefaultLimits) {
  // Both streams arrive in one text, in the order they were written, and exit status 2 is still a
  // result. Only the program that cannot be started, below, gives no value.
  auto result = AssistantConnections::runProgram("/bin/sh", {"-c", "echo out; echo err >&2; exit 2"});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, (AssistantConnections::ProgramResult{2, "out\nerr\n"}));
  EXPECT_FALSE(AssistantConnections::runProgram("/nonexistent", {}).has_value());
}

TEST(AgentActivity, JSONFormRoundTripsAndRefusesWrongTypes) {
  // The fraction .25 is exact in binary, so both the equality and the stored text below can be
  // compared without rounding.
  AgentActivity activity{"repo", "/work/ideas/plan.qmere", "Claude Code", true, Date{787000000.25}};
  Json json = activity.json();
  EXPECT_EQ(AgentActivity::fromJSON(json), activity);
  // The stored form is compared byte for byte: keys in alphabetical order, slashes escaped, and no
  // "dropped" key while that list is unset.
  EXPECT_EQ(writeJSONStored(json),
            R"({"agentName":"Claude Code","at":787000000.25,"file":"\/work\/ideas\/plan.qmere","repo":"repo","wrote":true})");

  activity.agentName.reset();
  EXPECT_FALSE(activity.json().contains("agentName"));
  // Reading is lenient where nothing is lost: an unknown key is ignored, a missing agentName means
  // none, an empty repo is accepted and a whole number serves as a date.
  EXPECT_EQ(AgentActivity::fromJSON(Json::parse(R"({"repo":"","file":"f","wrote":false,"at":1,"extra":3})")),
            (AgentActivity{"", "f", std::nullopt, false, Date{1}, std::nullopt}));
  // A call that answered with dropped changes names the titles they had set; an older entry
  // without them, or one whose list is of another type, tells no drop.
  activity.dropped = std::vector<std::string>{"Mine", "Next"};
  EXPECT_EQ(AgentActivity::fromJSON(activity.json()), activity);
  EXPECT_EQ(activity.json()["dropped"], Json::array({"Mine", "Next"}));
  // An empty list stays an empty list, distinct from no list at all. A "dropped" value of the
  // wrong type, as in the next check, reads as absent instead of failing the whole entry.
  EXPECT_EQ(AgentActivity::fromJSON(Json::parse(R"({"repo":"","file":"f","wrote":false,"at":1,"dropped":[]})")).dropped,
            std::vector<std::string>());
  EXPECT_EQ(AgentActivity::fromJSON(Json::parse(R"({"repo":"","file":"f","wrote":false,"at":1,"dropped":3})")).dropped,
            std::nullopt);
  EXPECT_EQ(AgentActivity::fromJSON(Json::parse(R"({"repo":"","file":"f","agentName":null,"wrote":false,"at":1})"))
                .agentName,
            std::nullopt);

  // Each text breaks one rule: a date given as text, no repo, a number for a boolean, a number for
  // the agent name, and an array in place of the object. Unlike "dropped", these fields are not
  // forgiven a wrong type.
  const char* refused[] = {
      R"({"repo":"","file":"f","wrote":false,"at":"2026-01-01T00:00:00Z"})",
      R"({"file":"f","wrote":false,"at":1})",
      R"({"repo":"","file":"f","wrote":1,"at":1})",
      R"({"repo":"","file":"f","agentName":3,"wrote":false,"at":1})",
      R"([])",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    // All of these are well-formed JSON, so Json::parse accepts them and the DecodingError has to
    // come from fromJSON.
    EXPECT_THROW(AgentActivity::fromJSON(Json::parse(text)), DecodingError);
  }
}

// Both locations lie under the scratch home, which shows that the environment override reaches
// them. The other tests on this fixture depend on that to stay away from the user's own
// preferences.
TEST_F(SharedStateTest, DomainFileSitsInTheConfigFolder) {
  EXPECT_EQ(preferences.file(), folder / "home/.config/Quillmere/com.morrowvale.quillmere.json");
  EXPECT_EQ(ProjectDirectory::standard(), folder / "home/Documents/Quillmere");
}

TEST_F(SharedStateTest, NoteOpenedKeepsRecentProjectsNewestFirstWithoutDuplicates) {
  ProjectDirectory::noteOpened(folder / "a.qmere", preferences, untitled);
  // The folder "sub" does not exist, so the path has to be cleaned up as text. The list goes from
  // [a] to [b, a], and the second opening of a then moves it to the front: [a, b].
  ProjectDirectory::noteOpened(folder / "sub/../b.qmere", preferences, untitled);
  ProjectDirectory::noteOpened(folder / "a.qmere", preferences, untitled);
  EXPECT_EQ(preferences.texts("recentProjectPaths"),
            (std::vector<std::string>{(folder / "a.qmere").string(), (folder / "b.qmere").string()}));
  EXPECT_EQ(preferences.text("lastProjectPath"), (folder / "a.qmere").string());
  EXPECT_EQ(preferences.text("openProjectPath"), (folder / "a.qmere").string());
  EXPECT_EQ(preferences.integer("openProjectPID"), currentProcessID());
}

TEST_F(SharedStateTest, RecentProjectsKeepTheTwentyNewest) {
  // One more than the limit: after p21 the oldest entry, p1, has fallen off, which leaves p21 at
  // the front and p2 at the back.
  for (int i = 1; i <= 21; ++i) {
    std::string name = "p";
    name += std::to_string(i);
    name += ".qmere";
    ProjectDirectory::noteOpened(folder / name, preferences, untitled);
  }
  auto recent = *preferences.texts("recentProjectPaths");
  ASSERT_EQ(recent.size(), 20u);
  EXPECT_EQ(recent.front(), (folder / "p21.qmere").string());
  EXPECT_EQ(recent.back(), (folder / "p2.qmere").string());
}

TEST_F(SharedStateTest, UntitledCanvasesStayOutOfTheRecentProjects) {
  ProjectDirectory::noteOpened(folder / "plan.qmere", preferences, untitled);
  ProjectDirectory::noteOpened(untitled / "Untitled 1.qmere", preferences, untitled);
  // The canvas counts as open, so viewing can report it, but the last project and the recent list
  // still hold plan.qmere alone.
  EXPECT_EQ(preferences.text("openProjectPath"), (untitled / "Untitled 1.qmere").string());
  EXPECT_EQ(preferences.text("lastProjectPath"), (folder / "plan.qmere").string());
  EXPECT_EQ(preferences.texts("recentProjectPaths")->size(), 1u);

  ProjectDirectory::noteOpened(untitled / "nested/deeper.qmere", preferences, untitled);
  EXPECT_EQ(preferences.text("lastProjectPath"), (untitled / "nested/deeper.qmere").string())
      << "a file below the untitled folder is an ordinary project";
}

TEST_F(SharedStateTest, RecentProjectsOfAnotherTypeStartAfresh) {
  // A text under the list's key must not block later openings: noteOpened replaces it with a fresh
  // list.
  ASSERT_TRUE(preferences.set("recentProjectPaths", std::string("not a list")));
  ProjectDirectory::noteOpened(folder / "a.qmere", preferences, untitled);
  EXPECT_EQ(preferences.texts("recentProjectPaths"), (std::vector<std::string>{(folder / "a.qmere").string()}));
}

// Two writers with ten distinct names each give exactly twenty entries, the most the list keeps.
// None is cut by the limit, so a smaller count means that one process overwrote the other's
// update.
TEST_F(SharedStateTest, TwoProcessesOpeningFilesAtOnceLoseNoRecentProject) {
  pid_t children[2];
  for (int writer = 0; writer < 2; ++writer) {
    children[writer] = ::fork();
    ASSERT_GE(children[writer], 0);
    // The child has to leave inside this branch. If it went on, it would fork again in the loop
    // and run the remaining tests a second time.
    if (children[writer] == 0) {
      for (int i = 0; i < 10; ++i)
        ProjectDirectory::noteOpened(folder / ("w" + std::to_string(writer) + "-" + std::to_string(i) + ".qmere"),
                                     preferences, untitled);
      ::_exit(0);
    }
  }
  // Both writers must have finished before the list is read, or the count would depend on timing.
  for (pid_t child : children) {
    int status;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
  }
  EXPECT_EQ(preferences.texts("recentProjectPaths")->size(), 20u);
}

TEST_F(SharedStateTest, ViewingCountsOnlyWhileTheRecordingProcessRuns) {
  auto file = (folder / "plan.qmere").string();
  // Path and pid are raw optional values, so that a case can leave a key out or store it with the
  // wrong type.
  struct Case {
    const char* name;
    std::optional<PreferencesFile::Value> path;
    std::optional<PreferencesFile::Value> pid;
    Viewing expected;
  };
  // Zero and minus one are refused although POSIX kill accepts them, as the caller's process group
  // and as every process it may signal, so a bare existence check could take them for running. The
  // value 1 << 33 is 8589934592, which would become 0 if cut to 32 bits.
  const Case cases[] = {
      {"this process", file, std::int64_t{currentProcessID()}, Viewing::file(file)},
      {"path standardized", (folder / "x/../plan.qmere").string(), std::int64_t{currentProcessID()},
       Viewing::file(file)},
      {"no path", std::nullopt, std::int64_t{currentProcessID()}, Viewing::nothing()},
      {"no pid", file, std::nullopt, Viewing::nothing()},
      {"pid zero", file, std::int64_t{0}, Viewing::nothing()},
      {"pid minus one", file, std::int64_t{-1}, Viewing::nothing()},
      {"pid beyond 32 bits", file, std::int64_t{1} << 33, Viewing::nothing()},
      {"pid of another type", file, std::string("1"), Viewing::nothing()},
      {"process ended", file, std::int64_t{endedProcess()}, Viewing::nothing()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one preferences file, so both keys are erased first. Otherwise "no pid"
    // would find the pid left by "no path" before it and report the file as viewed.
    preferences.update([&](PreferencesFile::Entries& entries) {
      entries.erase("openProjectPath");
      entries.erase("openProjectPID");
      if (c.path) entries.emplace("openProjectPath", *c.path);
      if (c.pid) entries.emplace("openProjectPID", *c.pid);
    });
    EXPECT_EQ(ProjectDirectory::viewing(preferences), c.expected);
  }
  ProjectDirectory::noteOpened(file, preferences, untitled);
  // Closing without naming a file clears the open entry whatever it holds, but keeps the last
  // project.
  ProjectDirectory::noteClosed(preferences);
  EXPECT_EQ(ProjectDirectory::viewing(preferences), Viewing::nothing());
  EXPECT_FALSE(preferences.integer("openProjectPID").has_value());
  EXPECT_TRUE(preferences.text("lastProjectPath").has_value());

  // A close noted after another file opened (the close is written aside) leaves that file's entry.
  ProjectDirectory::noteOpened(file, preferences, untitled);
  ProjectDirectory::noteClosed(preferences, folder / "other.qmere");
  EXPECT_EQ(ProjectDirectory::viewing(preferences), Viewing::file(file));
  // The path is standardized for the comparison, so this spelling matches the recorded plan.qmere
  // and clears the entry.
  ProjectDirectory::noteClosed(preferences, folder / "x/../plan.qmere");
  EXPECT_EQ(ProjectDirectory::viewing(preferences), Viewing::nothing());
  EXPECT_FALSE(preferences.integer("openProjectPID").has_value());
}

TEST_F(SharedStateTest, ActivityIsStoredAsDataAndReadBack) {
  EXPECT_FALSE(ProjectDirectory::activity(preferences).has_value());
  AgentActivity activity{"repo", "/x/a.qmere", std::nullopt, false, Date{12.5}};
  ProjectDirectory::recordActivity(activity, preferences);
  EXPECT_EQ(ProjectDirectory::activity(preferences), activity);
  ASSERT_TRUE(preferences.data("agentActivity").has_value());

  // The same JSON that reads well as data is ignored when stored as text, since the type of the
  // value counts as well as its content.
  ASSERT_TRUE(preferences.set("agentActivity", writeJSONStored(activity.json())));
  EXPECT_FALSE(ProjectDirectory::activity(preferences).has_value()) << "text is not data";
  // Here the type is right but the content does not decode; activity answers with no value instead
  // of letting the DecodingError out.
  ASSERT_TRUE(preferences.set("agentActivity", PreferencesFile::Data{"{\"repo\":1}"}));
  EXPECT_FALSE(ProjectDirectory::activity(preferences).has_value());
}

class OpenInAppTest : public SharedStateTest {
 protected:
  fs::path launcher = folder / "launcher";
  fs::path log = folder / "launcher.log";

  // The script writes each argument on its own line to the log before it runs the body, so the log
  // exists even when the body fails. A failed ASSERT in here returns from this helper only, not
  // from the calling test.
  void writeLauncher(const std::string& body) {
    ASSERT_TRUE(writeFileAtomically(launcher, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + log.string() + "'\n" + body));
    // The system starts the script directly through its #! line, which needs the execute
    // permission.
    fs::permissions(launcher, fs::perms::owner_all);
  }
};

TEST_F(OpenInAppTest, LauncherGetsThePathAndSuccessWaitsForTheApplication) {
  writeLauncher("exit 0\n");
  EnvironmentOverride command({{"QUILLMERE_OPEN_COMMAND", launcher.string()}});
  fs::create_directories(folder / "real");
  fs::create_directory_symlink(folder / "real", folder / "link");
  // The application already shows the file by its real path; the request names it through a link.
  ProjectDirectory::noteOpened(folder / "real/plan.qmere", preferences, untitled);
  EXPECT_TRUE(ProjectDirectory::openInApp(folder / "link/./plan.qmere"));
  // A single line in the log means that the launcher got one argument, with the link and the "."
  // left unresolved.
  EXPECT_EQ(readFileContents(log), (folder / "link/./plan.qmere").string() + "\n") << "the path as given";
}

TEST_F(OpenInAppTest, SuccessIsReportedEvenWhenTheApplicationNeverRecordsTheFile) {
  writeLauncher("exit 0\n");
  EnvironmentOverride command({{"QUILLMERE_OPEN_COMMAND", launcher.string()}});
  // Nothing records the file in this test, so openInApp waits its full time before it answers
  // true. The steady clock keeps the measurement free of changes to the system time.
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(ProjectDirectory::openInApp(folder / "plan.qmere"));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900)) << "twenty checks";
}

TEST_F(OpenInAppTest, FailuresAreReportedAsFalse) {
  writeLauncher("echo refused; exit 1\n");
  {
    // Each override lives in its own block, so that it is gone before the next one is set.
    EnvironmentOverride command({{"QUILLMERE_OPEN_COMMAND", launcher.string()}});
    EXPECT_FALSE(ProjectDirectory::openInApp(folder / "plan.qmere"));
    // The log proves that the launcher ran, so the false above comes from its exit status and not
    // from a failure to start it.
    EXPECT_TRUE(fs::exists(log));
  }
  {
    EnvironmentOverride command({{"QUILLMERE_OPEN_COMMAND", std::string("")}});
    EXPECT_FALSE(ProjectDirectory::openInApp(folder / "plan.qmere")) << "set but empty: unavailable";
  }
  {
    EnvironmentOverride command({{"QUILLMERE_OPEN_COMMAND", (folder / "missing").string()}});
    EXPECT_FALSE(ProjectDirectory::openInApp(folder / "plan.qmere"));
  }
  {
    // Without the override the application's launcher beside this executable is used; the test
    // executable has none beside it.
    EnvironmentOverride command({{"QUILLMERE_OPEN_COMMAND", std::nullopt}});
    // Stops the test if a launcher does sit there, because the next call would then start it.
    ASSERT_FALSE(fs::exists(currentExecutablePath()->parent_path() / "quillmere"));
    EXPECT_FALSE(ProjectDirectory::openInApp(folder / "plan.qmere"));
  }
}
