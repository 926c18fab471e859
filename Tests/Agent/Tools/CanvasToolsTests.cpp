/*
 * Checks creating and opening canvases through AgentTools in a temporary directory: which names
 * and folders are accepted, what a call leaves on disk and what it reports. The fixture builds an
 * AgentEnvironment whose callbacks append to two vectors, so a test can read back the recorded
 * activities and the open requests. A created path or a refusal is folded into one string, which
 * lets the name and folder rules run as tables. Several tests also look at the disk after a
 * refusal or failure, because the message alone wouldn't show a stray file or folder.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Agent/Tools/CanvasTools.hpp"
#include "Platform/Files.hpp"
#include "Store/ProjectStore.hpp"
#include "Support/TempDirectory.hpp"
#include "ToolFixtures.hpp"

using namespace quillmere;
using namespace quillmere::testing;
namespace fs = std::filesystem;

namespace {

// The leading space joins this sentence to the "Created ..." message before it; the open test
// drops it with substr(1).
const std::string notOpened = " Quillmere couldn't be opened; the user can open the file from the app.";

// The count is of pieces, not bytes: 120 times a two-byte letter gives 240 bytes.
std::string repeated(std::string_view piece, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

/// Every entry below the folder, as paths relative to it, sorted.
std::vector<std::string> tree(const fs::path& folder) {
  std::vector<std::string> entries;
  std::error_code error;
  // The error-code overloads keep a missing folder from throwing; it yields an empty list, just
  // like an empty folder.
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    entries.push_back(fs::relative(it->path(), folder).string());
  }
  // Directory iteration has no specified order, so sorting makes the result comparable.
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Opening the file as a store is the test here, so a file that merely exists with other content
// gives false.
bool isProject(const fs::path& file) {
  try {
    ProjectStore store = ProjectStore::open(file);
    store.close();
    return true;
  } catch (...) {
    return false;
  }
}

class CanvasTest : public ::testing::Test {
 protected:
  // Must stay the first member: the members below are initialised from it in declaration order,
  // and they are destroyed before it.
  TempDirectory temp;
  ScopedEnvironment homeVariable{"HOME", (temp / "home").c_str()};
  // SetUp doesn't make this folder, so a canvas created outside a repository also shows that the
  // call makes it.
  fs::path projects = temp / "home" / "Documents" / "Quillmere";
  fs::path repo = temp / "repo";
  fs::path outside = temp / "outside";
  std::vector<fs::path> openRequests;
  std::vector<AgentActivity> activities;

  void SetUp() override {
    fs::create_directories(repo);
    fs::create_directories(outside);
  }

  // The callbacks capture the fixture, so the returned environment must not outlive the test.
  // Without appAnswers, openInApp stays unset, which stands for an application that can't be
  // reached.
  AgentEnvironment environment(bool inRepository, bool appAnswers = false) {
    AgentEnvironment result{.projectsDirectory = projects, .agentName = "Claude"};
    if (inRepository) result.workspace = Workspace(repo);
    result.recordActivity = [this](const AgentActivity& activity) { activities.push_back(activity); };
    if (appAnswers) {
      result.openInApp = [this](const fs::path& file) {
        openRequests.push_back(file);
        return true;
      };
    }
    return result;
  }

  // Only AgentError becomes text; another exception escapes and fails the test, so a refusal can't
  // be confused with an unexpected failure.
  std::string outcome(const std::string& name, std::optional<std::string> folder, bool inRepository = true) {
    try {
      return AgentTools::createCanvas(name, folder, environment(inRepository)).project;
    } catch (const AgentError& error) {
      return "refused: " + error.description();
    }
  }
};

}  // namespace

// MARK: - Names

TEST_F(CanvasTest, NameRules) {
  const std::string plain = "refused: `name` should be a plain file name like \"launch plan\", with no folders in it.";
  struct Case {
    std::string name;
    std::string expected;
  };
  // Accepted names all differ, since they land in the same ideas folder and a second file of one
  // name would be refused. The explicit length 6 keeps the NUL and the x; without it the string
  // would end at "plan" and be accepted. The 120 accented letters take 240 bytes yet pass, so the
  // limit counts characters.
  const Case cases[] = {
      {"Launch Plan.QMERE \n", "ideas/Launch Plan.qmere"},
      {" \tRoadmap ", "ideas/Roadmap.qmere"},
      {".qmere", plain},
      {"   ", plain},
      {".hidden", plain},
      {"notes/plan", plain},
      {"a:b", plain},
      {std::string("plan\0x", 6), plain},
      {repeated("\u00e9", 120), "ideas/" + repeated("\u00e9", 120) + ".qmere"},
      {repeated("x", 121), "refused: name is 121 characters; the limit is 120."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(c.name, std::nullopt), c.expected);
  }
  EXPECT_TRUE(isProject(repo / "ideas" / "Launch Plan.qmere"));
}

// MARK: - Folders

TEST_F(CanvasTest, FolderRulesInsideARepository) {
  fs::create_directories(repo / "docs");
  // One link leads to a real folder outside the repository, the other to a target that doesn't
  // exist, so both ways of leaving through a link are tried.
  fs::create_symlink(outside, repo / "elsewhere-link");
  fs::create_symlink(temp / "missing" / "target", repo / "dangling");
  // Starts with the closing quote because each case supplies the opening one and the folder as it
  // was typed.
  const std::string hidden = "\" wouldn't be listed; choose a folder that isn't hidden or generated.";
  struct Case {
    std::optional<std::string> folder;
    std::string expected;
  };
  // The accepted cases use three different folders, so the shared name "plan" never collides.
  // "elsewhere-link/new/deeper" doesn't exist yet, so the link has to be noticed in the part of
  // the path that does. "ideas/../." comes down to the repository root and is refused like ".",
  // but the message quotes the original spelling.
  const Case cases[] = {
      {std::nullopt, "ideas/plan.qmere"},
      {" notes ", "notes/plan.qmere"},
      {"docs/specs/", "docs/specs/plan.qmere"},
      {"/tmp", "refused: `folder` should be a path inside this repo (repo), like \"ideas\"."},
      {"~/x", "refused: `folder` should be a path inside this repo (repo), like \"ideas\"."},
      {std::string("docs\0/x", 7), "refused: `folder` should be a path inside this repo (repo), like \"ideas\"."},
      {"../elsewhere", "refused: That folder isn't in this repo (repo)."},
      {"elsewhere-link", "refused: That folder isn't in this repo (repo)."},
      {"elsewhere-link/new/deeper", "refused: That folder isn't in this repo (repo)."},
      {"dangling/sub", "refused: That folder isn't in this repo (repo)."},
      {"docs/.drafts", "refused: Canvases in \"docs/.drafts" + hidden},
      {"node_modules/x", "refused: Canvases in \"node_modules/x" + hidden},
      {"ideas/../.", "refused: Canvases in \"ideas/../." + hidden},
      {".", "refused: Canvases in \"." + hidden},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.value_or("<absent>"));
    EXPECT_EQ(outcome("plan", c.folder), c.expected);
  }
  // Nothing was made outside the repository, through the link or otherwise.
  EXPECT_TRUE(tree(outside).empty());
  // These are the places "../elsewhere" and the dangling link would have led to.
  EXPECT_FALSE(fs::exists(temp / "elsewhere"));
  EXPECT_FALSE(fs::exists(temp / "missing"));
  EXPECT_FALSE(fs::exists(repo / ".drafts"));
  EXPECT_FALSE(fs::exists(repo / "node_modules"));
}

TEST_F(CanvasTest, OutsideARepositoryTheProjectsFolder) {
  // A folder of only spaces counts as no folder; a real one is refused outside a repository, as
  // the last check shows.
  auto result = AgentTools::createCanvas("plan", "  ", environment(false));
  fs::path file = projects / "plan.qmere";
  EXPECT_EQ(result.project, file.string());
  EXPECT_TRUE(isProject(file));
  EXPECT_FALSE(result.gitignoreUpdated);
  EXPECT_EQ(result.message, "Created " + file.string() + "." + notOpened);
  ASSERT_EQ(activities.size(), 1u);
  // Without a workspace the repo is empty and the file is a full path.
  EXPECT_EQ(activities[0].repo, "");
  EXPECT_EQ(activities[0].file, file.string());
  EXPECT_EQ(activities[0].agentName, std::optional<std::string>("Claude"));
  EXPECT_TRUE(activities[0].wrote);

  EXPECT_EQ(outcome("other", "ideas", false),
            "refused: `folder` only applies inside a repo; leave it out to use the Quillmere folder.");
}

// MARK: - Existing files and what is left behind

TEST_F(CanvasTest, NeverTouchesAnExistingFile) {
  fs::create_directories(repo / "ideas");
  ASSERT_TRUE(writeFileAtomically(repo / "ideas" / "plan.qmere", "mine"));
  // The target doesn't exist, so a check that follows links would report the name as free and the
  // new file would be written outside the repository.
  fs::create_symlink(outside / "target.qmere", repo / "ideas" / "linked.qmere");
  const std::string exists =
      " already exists; nothing was changed. Use it by passing it as `project`, or choose another name.";
  EXPECT_EQ(outcome("plan", std::nullopt), "refused: ideas/plan.qmere" + exists);
  // The content isn't a valid project, so reading it back unchanged shows it was neither opened
  // nor rewritten.
  EXPECT_EQ(readFileContents(repo / "ideas" / "plan.qmere"), std::optional<std::string>("mine"));
  // A link in the file's place counts as a file, even when it leads nowhere yet.
  EXPECT_EQ(outcome("linked", std::nullopt).rfind("refused: ", 0), 0u);
  EXPECT_TRUE(tree(outside).empty());
  EXPECT_TRUE(activities.empty());
}

TEST_F(CanvasTest, AFailedCreateLeavesNothingHalfMade) {
  // A folder in the place of the write-ahead log: the project store cannot clear it and refuses.
  fs::create_directories(repo / "notes" / "plan.qmere-wal" / "keep");
  // Any exception will do, since this failure comes from the store and needn't be an AgentError.
  EXPECT_ANY_THROW(AgentTools::createCanvas("plan", "notes", environment(true)));
  // symlink_status looks at the entry itself, so a leftover dangling link would be caught too.
  EXPECT_FALSE(fs::exists(fs::symlink_status(repo / "notes" / "plan.qmere")));

  // A name the file system cannot hold: the folders this call made are removed again.
  const std::string longName = repeated("\U0001F600", 100);  // 100 characters, 400 bytes
  // The name passes the limit of 120 characters but exceeds the 255 bytes that common file systems
  // allow, so the failure comes only once files are being made.
  EXPECT_ANY_THROW(AgentTools::createCanvas(longName, "fresh/deeper", environment(true)));
  EXPECT_FALSE(fs::exists(repo / "fresh"));
  EXPECT_TRUE(activities.empty());
}

// MARK: - .gitignore and opening

TEST_F(CanvasTest, IgnoresWorkingFilesOnceInAGitRepository) {
  // Not a git repository: no .gitignore anywhere.
  auto first = AgentTools::createCanvas("one", std::nullopt, environment(true));
  EXPECT_FALSE(first.gitignoreUpdated);
  EXPECT_FALSE(fs::exists(repo / ".gitignore"));

  // An empty .git folder is enough to make the directory count as a git repository.
  fs::create_directories(repo / ".git");
  auto second = AgentTools::createCanvas("two", std::nullopt, environment(true, true));
  EXPECT_TRUE(second.gitignoreUpdated);
  EXPECT_TRUE(second.opened);
  EXPECT_EQ(second.message, "Created ideas/two.qmere. Added Quillmere's temporary files to .gitignore.");
  // The whole content is compared, so an extra line or a repeated pattern would fail.
  EXPECT_EQ(readFileContents(repo / ".gitignore"), std::optional<std::string>("*.qmere-wal\n*.qmere-shm\n"));
  ASSERT_EQ(openRequests.size(), 1u);
  EXPECT_EQ(openRequests[0], fs::path(Workspace(repo).root / "ideas" / "two.qmere"));
  // The first canvas was recorded as well, so the second is at index 1.
  ASSERT_EQ(activities.size(), 2u);
  EXPECT_EQ(activities[1].repo, "repo");
  EXPECT_EQ(activities[1].file, openRequests[0].string());

  // Both patterns are already in .gitignore, so this call adds nothing and its message doesn't
  // mention the file.
  auto third = AgentTools::createCanvas("three", std::nullopt, environment(true));
  EXPECT_FALSE(third.gitignoreUpdated);
  EXPECT_FALSE(third.opened);
  EXPECT_EQ(third.message, "Created ideas/three.qmere." + notOpened);
}

TEST_F(CanvasTest, OpenCanvasAsksTheApplication) {
  makeProject(projects / "plan.qmere");
  AgentEnvironment answering = environment(false, true);
  // With no project named, this path is what leads openCanvas to the plan; the silent environment
  // lacks it and has to name the project.
  answering.lastProjectPath = (projects / "plan.qmere").string();
  auto shown = AgentTools::openCanvas(std::nullopt, answering);
  EXPECT_EQ(shown.value, (AgentTools::CanvasResult{"plan", true, false, "Quillmere is showing plan."}));
  EXPECT_EQ(shown.file, projects / "plan.qmere");
  ASSERT_EQ(openRequests.size(), 1u);

  AgentEnvironment silent = environment(false);
  auto notShown = AgentTools::openCanvas("plan", silent);
  EXPECT_EQ(notShown.value, (AgentTools::CanvasResult{"plan", false, false, notOpened.substr(1)}));
  EXPECT_TRUE(activities.empty());  // the server's after-call step records open_canvas

  // A name that matches no project is an error, unlike an application that doesn't answer, which
  // still gives a result.
  EXPECT_THROW(AgentTools::openCanvas("nothing like it", silent), AgentError);
}
