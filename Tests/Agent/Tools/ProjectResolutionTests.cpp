/*
 * Builds small folder trees under a temporary directory and checks how the text of a project
 * argument becomes a file path or a refusal, and how known projects are listed. Tables of cases go
 * through outcome(), which turns either result into one string, so paths and refusals compare
 * alike. ResolutionTest supplies the surroundings outside a repository, and RepositoryTest adds a
 * repository on top of them. Their outside() and inside() return a new environment by value, so a
 * test can change its own copy. The files on disk are the shared state, and SetUp() must have made
 * them before a lookup runs.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "Agent/Tools/AgentTools.hpp"
#include "Store/ProjectStore.hpp"
#include "Store/UntitledCanvases.hpp"
#include "Support/TempDirectory.hpp"
#include "ToolFixtures.hpp"

using namespace quillmere;
using namespace quillmere::testing;
namespace fs = std::filesystem;

namespace {

// What a call gives: the file's path, or the refusal's text prefixed with "refused: ".
std::string outcome(const std::function<fs::path()>& call) {
  // Only AgentError becomes text. Another exception, such as a filesystem_error, leaves this
  // function and fails the test instead of passing for a refusal.
  try {
    return call().string();
  } catch (const AgentError& error) {
    return "refused: " + error.description();
  }
}

// Carries the prefix that outcome() adds, so tables can use it directly as an expected value.
const std::string untitledRefusal =
    "refused: The app isn't showing an unsaved canvas. Other unsaved canvases can't be reached; ask the user to "
    "open or save one.";

// HOME in a temporary folder; a projects folder, a last project elsewhere and recent projects
// that repeat files and name one that is gone.
class ResolutionTest : public ::testing::Test {
 protected:
  // Members are initialised in the order written: the paths below are built from temp, and
  // homeVariable reads home.c_str(), so both must stay above their users. Destruction runs the
  // other way, so homeVariable goes before the folder it points to.
  TempDirectory temp;
  fs::path home = temp / "home";
  ScopedEnvironment homeVariable{"HOME", home.c_str()};
  fs::path projects = temp / "projects";
  fs::path untitled = temp / "untitled";
  fs::path last = temp / "elsewhere/Last.qmere";

  void SetUp() override {
    // Mixed capitals test matching and sorting, and plan10 beside plan2 tests numeric order.
    // notes.txt and Odd.QMERE are expected in no listing: the extension has to be exactly .qmere.
    for (const char* name : {"Alpha.qmere", "beta.qmere", "plan10.qmere", "plan2.qmere", "notes.txt", "Odd.QMERE"}) {
      touch(projects / name);
    }
    touch(last);
    touch(home / "docs/mine.qmere");
  }

  // The first recent path is the last project again, spelled with ".." and ".", and beta.qmere
  // also lies in the projects folder. A listing that failed to normalise paths or drop repeats
  // would show them twice; the missing file and the empty string must add no entry.
  AgentEnvironment outside() const {
    return AgentEnvironment{
        .projectsDirectory = projects,
        .lastProjectPath = last.string(),
        .recentProjectPaths = {(temp / "elsewhere/../elsewhere/./Last.qmere").string(), (projects / "beta.qmere").string(),
                               (temp / "gone.qmere").string(), ""},
        .untitledDirectory = untitled,
    };
  }
};

// A repository "app" with project files in nested folders, files in skipped and hidden folders, a
// README, a link leading out of it, and a second path to it through a symbolic link.
class RepositoryTest : public ResolutionTest {
 protected:
  // The folder's own name is what refusals show, as in "this repo (app)", so renaming it changes
  // the expected texts.
  fs::path repo = temp / "app";
  fs::path linkedRepo = temp / "app-link";

  // Replaces the base version, so it has to call that first; otherwise the projects folder and the
  // last project used by outside() would not exist.
  void SetUp() override {
    ResolutionTest::SetUp();
    fs::create_directories(repo / ".git");
    // The two plans differ in folder and capitals, which makes the bare name "plan" ambiguous. The
    // files under node_modules, build and .cache must stay out of listings, and README has no
    // project extension at all.
    for (const char* name : {"ideas/Plan.qmere", "notes/plan.qmere", "roadmap.qmere", "README", "node_modules/kept.qmere",
                             "build/old.qmere", ".cache/hidden.qmere"}) {
      touch(repo / name);
    }
    touch(temp / "outside/other.qmere");
    // A path through link-out begins with the repository's folder but ends outside it, so
    // comparing the leading text alone would wrongly accept it.
    fs::create_directory_symlink(temp / "outside", repo / "link-out");
    fs::create_directory_symlink(repo, linkedRepo);
  }

  // Starts from outside(), so a last project and recent projects are still set. Tests that get a
  // refusal here thereby also show that those do not stand in for a repository file.
  AgentEnvironment inside(Viewing viewing = Viewing::nothing()) const {
    AgentEnvironment environment = outside();
    environment.workspace = Workspace(repo);
    environment.viewing = std::move(viewing);
    return environment;
  }
};

}  // namespace

// MARK: - Finding a repository file by name

TEST_F(RepositoryTest, FileNamedByNameOrPath) {
  // The order in which refusals list the files; the skipped and hidden folders are absent from it.
  const std::string listing = "ideas/Plan.qmere, notes/plan.qmere, roadmap.qmere";
  const std::string outsideRefusal = "refused: That file isn't in this repo (app). Its files: " + listing + ".";
  Workspace workspace(repo);
  struct Case {
    std::string text;
    std::string expected;
  };
  // A bare name ignores case and may drop .qmere, but the extension itself is case-sensitive:
  // ROADMAP.qmere is found and roadmap.QMERE is not. A relative path is normalised and then
  // compared with case, so ./ideas/../ideas/Plan.qmere is found and ideas/plan.qmere is not. It
  // must also name a listed file, which is why node_modules/kept.qmere is refused although it
  // exists. An absolute path only has to exist inside the repository, so README is accepted.
  const Case cases[] = {
      {"roadmap", (repo / "roadmap.qmere").string()},
      {"Roadmap", (repo / "roadmap.qmere").string()},
      {"ROADMAP.qmere", (repo / "roadmap.qmere").string()},
      {" \troadmap.qmere  ", (repo / "roadmap.qmere").string()},
      {"roadmap.QMERE",
       "refused: No Quillmere file \"roadmap.QMERE\" in this repo (app). Its files: " + listing + "."},
      {"plan", "refused: \"plan\" matches ideas/Plan.qmere and notes/plan.qmere; pass the path."},
      {"ideas/Plan.qmere", (repo / "ideas/Plan.qmere").string()},
      {"./ideas/../ideas/Plan.qmere", (repo / "ideas/Plan.qmere").string()},
      {"ideas/plan.qmere",
       "refused: No Quillmere file \"ideas/plan.qmere\" in this repo (app). Its files: " + listing + "."},
      {"../other.qmere", outsideRefusal},
      {"link-out/other.qmere", outsideRefusal},
      {"node_modules/kept.qmere",
       "refused: No Quillmere file \"node_modules/kept.qmere\" in this repo (app). Its files: " + listing + "."},
      {"hidden", "refused: No Quillmere file \"hidden\" in this repo (app). Its files: " + listing + "."},
      {(repo / "roadmap.qmere").string(), (repo / "roadmap.qmere").string()},
      {(repo / "ideas/new.qmere").string(), "refused: No project file at ideas/new.qmere."},
      {(repo / "README").string(), (repo / "README").string()},
      {(repo / "ideas/./x/../Plan.qmere").string(), (repo / "ideas/Plan.qmere").string()},
      // The repository reached through a link is still the repository; the path is kept as given.
      {(linkedRepo / "roadmap.qmere").string(), (linkedRepo / "roadmap.qmere").string()},
      {(temp / "outside/other.qmere").string(), outsideRefusal},
      {(repo / "link-out/other.qmere").string(), outsideRefusal},
      {repo.string(), outsideRefusal},
      {"~/docs/mine.qmere", outsideRefusal},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message, since all cases share the same expectation line.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(outcome([&] { return workspace.file(c.text); }), c.expected);
  }
}

// A project file that is a link to a project elsewhere is refused by name and by path, with the
// reason; a link inside the repository to one of its own files still names that file.
TEST_F(RepositoryTest, LinksToFilesOutsideTheRepositoryAreRefused) {
  fs::create_symlink(temp / "outside/other.qmere", repo / "ideas/linked.qmere");
  const std::string listing = "ideas/Plan.qmere, notes/plan.qmere, roadmap.qmere";
  // The link is named by its path within the repository however it was asked for, and the listing
  // that follows leaves it out.
  const std::string refusal =
      "refused: ideas/linked.qmere is a link to a file outside this repository. Its files: " + listing + ".";
  Workspace workspace(repo);
  struct Case {
    std::string text;
    std::string expected;
  };
  // The name, the relative path and the absolute path give the specific reason. Reached through
  // linkedRepo, the same link gets the general refusal for files outside the repository.
  const Case cases[] = {
      {"linked", refusal},
      {"LINKED.qmere", refusal},
      {"ideas/linked.qmere", refusal},
      {(repo / "ideas/linked.qmere").string(), refusal},
      {(linkedRepo / "ideas/linked.qmere").string(),
       "refused: That file isn't in this repo (app). Its files: " + listing + "."},
      {"roadmap", (repo / "roadmap.qmere").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(outcome([&] { return workspace.file(c.text); }), c.expected);
  }
  // The listing has to agree with the lookup: a link that cannot be opened must not be offered as
  // a project.
  std::vector<std::string> names;
  for (const auto& info : AgentTools::listProjects(inside())) names.push_back(info.path);
  EXPECT_EQ(names, (std::vector<std::string>{"ideas/Plan.qmere", "notes/plan.qmere", "roadmap.qmere"}));

  // With no files of its own, the refusal says so.
  TempDirectory bare;
  // Creating this file also creates the repo folder, which the link on the next line needs. That
  // link is then the only project name in the repository.
  touch(bare / "repo/.git/HEAD");
  fs::create_symlink(temp / "outside/other.qmere", bare / "repo/other.qmere");
  EXPECT_EQ(outcome([&] { return Workspace(bare / "repo").file("other"); }),
            "refused: other.qmere is a link to a file outside this repository. It has no Quillmere files of its "
            "own yet; call create_canvas to start one.");
}

TEST_F(RepositoryTest, FileNamedWithAHomeFolderInsideTheRepository) {
  // Replaces the fixture's HOME for this test. That one lies outside the repository, where a "~"
  // path is refused, so this shows that the tilde is expanded before the check on location.
  ScopedEnvironment homeInRepo{"HOME", (repo / "ideas").c_str()};
  Workspace workspace(repo);
  EXPECT_EQ(outcome([&] { return workspace.file("~/Plan.qmere"); }), (repo / "ideas/Plan.qmere").string());
  // A missing file is reported relative to the repository, not by the home path that was typed.
  EXPECT_EQ(outcome([&] { return workspace.file("~/gone.qmere"); }), "refused: No project file at ideas/gone.qmere.");
  // The home folder itself lies inside the repository and exists; the extension is not examined.
  EXPECT_EQ(outcome([&] { return workspace.file("~"); }), (repo / "ideas").string());
}

// An existing folder with no project files and no .git is enough for a Workspace here. A name that
// matches nothing then leads to advice to create a canvas, as there are no files to suggest.
TEST_F(ResolutionTest, FileNamedInARepositoryWithoutProjectFiles) {
  fs::create_directories(temp / "empty");
  Workspace workspace(temp / "empty");
  EXPECT_EQ(outcome([&] { return workspace.file("plan"); }),
            "refused: No Quillmere file \"plan\" in this repo (empty). It has none yet; call create_canvas to start "
            "one.");
  EXPECT_EQ(outcome([&] { return workspace.file("../x.qmere"); }),
            "refused: That file isn't in this repo (empty). Its files: .");
}

// MARK: - Known projects

TEST_F(ResolutionTest, KnownProjectsOutsideARepository) {
  using Info = AgentTools::ProjectInfo;
  auto path = [&](const char* name) { return (projects / name).string(); };
  // The last project comes first, then the recent ones, then the rest of the projects folder. beta
  // therefore precedes Alpha, and plan2 precedes plan10 because digits compare as numbers. The
  // third field marks the last project.
  const std::vector<Info> expected = {
      {"Last", last.string(), true}, {"beta", path("beta.qmere"), false},   {"Alpha", path("Alpha.qmere"), false},
      {"plan2", path("plan2.qmere"), false}, {"plan10", path("plan10.qmere"), false},
  };
  EXPECT_EQ(AgentTools::listProjects(outside()), expected);
  // Compares parsed values, not text, so the spacing of the JSON does not matter.
  EXPECT_EQ(Json(AgentTools::listProjects(outside()))[0],
            Json::parse(R"({"lastOpened": true, "name": "Last", "path": ")" + last.string() + "\"}"));

  // A last project that is gone marks nothing; an unreadable projects folder adds nothing.
  AgentEnvironment environment = outside();
  // All three sources are now gone, cleared or missing. The result must be an empty list, not an
  // exception from reading the missing folder.
  environment.lastProjectPath = (temp / "gone.qmere").string();
  environment.recentProjectPaths.clear();
  environment.projectsDirectory = temp / "missing";
  EXPECT_TRUE(AgentTools::listProjects(environment).empty());
}

TEST_F(RepositoryTest, KnownProjectsInsideARepository) {
  // The application recorded the file through the linked path: it is still the file on screen.
  auto list = AgentTools::listProjects(inside(Viewing::file(linkedRepo / "notes/plan.qmere")));
  // Inside a repository the name and the path are both the path relative to its root, and the mark
  // goes to the file on screen instead of the last project.
  const std::vector<AgentTools::ProjectInfo> expected = {
      {"ideas/Plan.qmere", "ideas/Plan.qmere", false},
      {"notes/plan.qmere", "notes/plan.qmere", true},
      {"roadmap.qmere", "roadmap.qmere", false},
  };
  EXPECT_EQ(list, expected);
}

// MARK: - Resolution outside a repository

TEST_F(ResolutionTest, ProjectTextOutsideARepository) {
  // Refusals give the names in the same order as listProjects().
  const std::string known = "Known projects: Last, beta, Alpha, plan2, plan10.";
  struct Case {
    std::optional<std::string> text;
    std::string expected;
  };
  // Blank text counts as absent and takes the last project. Only an exact .qmere is removed before
  // a name is looked up and quoted, so gamma.qmere is reported as "gamma" while alpha.QMERE keeps
  // its ending. Paths are normalised as text: /no-such-folder/../x.qmere becomes /x.qmere even
  // though the folder does not exist, and so does the path through the absent sub folder.
  const Case cases[] = {
      {std::nullopt, last.string()},
      {" \t", last.string()},
      {"alpha", (projects / "Alpha.qmere").string()},
      {"ALPHA.qmere", (projects / "Alpha.qmere").string()},
      {" beta\t", (projects / "beta.qmere").string()},
      {"PLAN2", (projects / "plan2.qmere").string()},
      {"alpha.QMERE", "refused: No project named \"alpha.QMERE\". " + known},
      {"gamma.qmere", "refused: No project named \"gamma\". " + known},
      {(projects / "sub/.././Alpha.qmere").string(), (projects / "Alpha.qmere").string()},
      {"~/docs/mine.qmere", (home / "docs/mine.qmere").string()},
      {"~/docs/../missing.qmere", "refused: No project file at " + (home / "missing.qmere").string() + "."},
      {projects.string(), projects.string()},  // opening it fails later, with the store's error
      {"/no-such-folder/../x.qmere", "refused: No project file at /x.qmere."},
      {"untitled", untitledRefusal},
      {" UNTITLED ", untitledRefusal},
  };
  for (const auto& c : cases) {
    // Shows a missing argument as "<absent>", which keeps it apart from the blank case in a
    // failure message.
    SCOPED_TRACE(c.text.value_or("<absent>"));
    EXPECT_EQ(outcome([&] { return AgentTools::resolveProject(c.text, outside()); }), c.expected);
  }
}

TEST_F(ResolutionTest, BlankProjectWithoutALastProject) {
  // No last project and no recent ones are set, so blank text can only be settled by what the
  // projects folder holds: one file is taken, several bring a question, and none brings advice to
  // create one.
  AgentEnvironment environment{.projectsDirectory = temp / "single", .untitledDirectory = untitled};
  touch(temp / "single/Only.qmere");
  EXPECT_EQ(outcome([&] { return AgentTools::resolveProject(std::nullopt, environment); }),
            (temp / "single/Only.qmere").string());

  // The environment holds only the folder's path, so the next call sees this file too. "another"
  // sorts before "Only" because order ignores case; by byte value the capital would come first.
  touch(temp / "single/another.qmere");
  EXPECT_EQ(outcome([&] { return AgentTools::resolveProject("", environment); }),
            "refused: Which project? Pass `project` as one of: another, Only.");

  environment.projectsDirectory = temp / "none";
  EXPECT_EQ(outcome([&] { return AgentTools::resolveProject(std::nullopt, environment); }),
            "refused: There are no Quillmere projects yet. Call create_canvas to start one.");
  // A given name is refused as unknown even when nothing exists, with "none" in place of the list.
  EXPECT_EQ(outcome([&] { return AgentTools::resolveProject("plan", environment); }),
            "refused: No project named \"plan\". Known projects: none.");
}

// MARK: - Resolution inside a repository

TEST_F(RepositoryTest, ProjectTextInsideARepository) {
  // Expected whenever blank text finds no usable file on screen, although outside() has set a last
  // project that exists.
  const std::string several =
      "refused: This repo (app) has several Quillmere files and the user isn't viewing any of them. Pass `project` "
      "as one of: ideas/Plan.qmere, notes/plan.qmere, roadmap.qmere.";
  struct Case {
    const char* name;
    std::optional<std::string> text;
    Viewing viewing;
    std::string expected;
  };
  // Blank text takes the file on screen only if it exists and lies in the repository; a file
  // elsewhere, a missing one or an unknown view falls back to the refusal. A file seen through the
  // linked path keeps that spelling. "untitled" asks for an unsaved canvas, so a saved file on
  // screen does not satisfy it.
  const Case cases[] = {
      {"a name goes to the repository lookup", "roadmap", Viewing::nothing(), (repo / "roadmap.qmere").string()},
      {"the repository's refusals pass on", "plan", Viewing::nothing(),
       "refused: \"plan\" matches ideas/Plan.qmere and notes/plan.qmere; pass the path."},
      {"blank takes the file on screen", "  ", Viewing::file(repo / "notes/plan.qmere"),
       (repo / "notes/plan.qmere").string()},
      {"the file on screen through the linked path", std::nullopt, Viewing::file(linkedRepo / "roadmap.qmere"),
       (linkedRepo / "roadmap.qmere").string()},
      {"a file on screen outside the repository", std::nullopt, Viewing::file(last), several},
      {"a file on screen that is gone", std::nullopt, Viewing::file(repo / "gone.qmere"), several},
      {"nothing on screen", std::nullopt, Viewing::unknown(), several},
      {"untitled while a saved file is shown", "untitled", Viewing::file(repo / "roadmap.qmere"), untitledRefusal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome([&] { return AgentTools::resolveProject(c.text, inside(c.viewing)); }), c.expected);
  }
}

TEST_F(ResolutionTest, BlankProjectInRepositoriesWithOneOrNoFiles) {
  touch(temp / "one/docs/only.qmere");
  fs::create_directories(temp / "none");
  // Keeps the last project set, which shows that the single file of a repository is preferred to
  // it.
  AgentEnvironment environment = outside();
  environment.workspace = Workspace(temp / "one");
  EXPECT_EQ(outcome([&] { return AgentTools::resolveProject(std::nullopt, environment); }),
            (temp / "one/docs/only.qmere").string());
  environment.workspace = Workspace(temp / "none");
  EXPECT_EQ(outcome([&] { return AgentTools::resolveProject(std::nullopt, environment); }),
            "refused: This repo (none) has no Quillmere files yet. Call create_canvas to start one.");
}

// MARK: - The unsaved canvas on screen

TEST_F(RepositoryTest, UnsavedCanvasOnScreen) {
  // The first canvas stays off screen. It takes the plain name, so a result of "Untitled 2" can
  // only come from the canvas being viewed.
  UntitledCanvases::create(untitled);
  fs::path canvas = UntitledCanvases::create(untitled);  // "Untitled 2"
  AgentEnvironment environment = outside();
  environment.viewing = Viewing::file(canvas);

  auto list = AgentTools::listProjects(environment);
  // Stops the test here if the list is empty, because indexing it below would be undefined. The
  // size check further down guards list[1] likewise.
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0], (AgentTools::ProjectInfo{"Untitled 2", "untitled", true}));
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[1], (AgentTools::ProjectInfo{"Last", last.string(), false}));  // only one entry is marked

  // Absent, blank and the word itself in any capitals or spacing must all reach the canvas on
  // screen.
  const std::optional<std::string> texts[] = {std::nullopt, "", "untitled", " UNTITLED\t"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text.value_or("<absent>"));
    EXPECT_EQ(outcome([&] { return AgentTools::resolveProject(text, environment); }), canvas.string());
    // The repository has three files of its own, and blank text would otherwise be refused as
    // ambiguous. The canvas on screen is chosen before they are considered.
    EXPECT_EQ(outcome([&] { return AgentTools::resolveProject(text, inside(Viewing::file(canvas))); }),
              canvas.string());
  }

  // The canvas gone: "untitled" reaches nothing.
  UntitledCanvases::discard(canvas);
  EXPECT_EQ(outcome([&] { return AgentTools::resolveProject("untitled", environment); }), untitledRefusal);
}

TEST_F(ResolutionTest, NameOfTheUnsavedCanvasResolvesToItsFileNotToAPathNamedUntitled) {
  UntitledCanvases::create(untitled);
  fs::path canvas = UntitledCanvases::create(untitled);
  AgentEnvironment environment = outside();
  environment.viewing = Viewing::file(canvas);
  EXPECT_EQ(outcome([&] { return AgentTools::resolveProject("untitled 2", environment); }), canvas.string());
  EXPECT_EQ(outcome([&] { return AgentTools::resolveProject("Untitled 2.qmere", environment); }), canvas.string());
}

TEST_F(ResolutionTest, UnreadableUnsavedCanvasIsListedAsUntitled) {
  // An empty file holds no project to read a name from. The listing must fall back to "Untitled",
  // not fail or use the file name "broken".
  touch(untitled / "broken.qmere");
  AgentEnvironment environment{.projectsDirectory = temp / "none", .viewing = Viewing::file(untitled / "broken.qmere"),
                               .untitledDirectory = untitled};
  EXPECT_EQ(AgentTools::listProjects(environment),
            (std::vector<AgentTools::ProjectInfo>{{"Untitled", "untitled", true}}));
}

// MARK: - Texts of arguments

TEST(ArgumentTexts, TildeAndCase) {
  // The folder need not exist: expansion is a change of text and does not look at the result on
  // disk.
  ScopedEnvironment home{"HOME", "/home/someone"};
  EXPECT_EQ(AgentTools::expandingTilde("~"), "/home/someone");
  EXPECT_EQ(AgentTools::expandingTilde("~/a/b.qmere"), "/home/someone/a/b.qmere");
  // A tilde counts only at the start. One followed by a user name becomes that user's home folder,
  // and stays as written when there is no such user.
  EXPECT_EQ(AgentTools::expandingTilde("a/~/b"), "a/~/b");
  EXPECT_EQ(AgentTools::expandingTilde("~no-such-user-here-7f3/x"), "~no-such-user-here-7f3/x");
  // Relies on the system's root account having /root as its home folder.
  EXPECT_EQ(AgentTools::expandingTilde("~root/x"), "/root/x");

  // Case is ignored beyond ASCII, and composed and decomposed letters count as equal. Spaces still
  // matter, so callers have to trim first.
  EXPECT_TRUE(AgentTools::equalIgnoringCase("ÉCOLE", "école"));
  EXPECT_TRUE(AgentTools::equalIgnoringCase("e\xCC\x81", "\xC3\x89"));  // decomposed and composed É
  EXPECT_FALSE(AgentTools::equalIgnoringCase("plan", "plan "));
  // The no-break space and the space go from the front. The newline is not a trimmed character, so
  // it stops trimming at the end and also keeps the tab before it.
  EXPECT_EQ(AgentTools::trimmed("\u00A0 plan\t\n"), "plan\t\n");
  EXPECT_EQ(AgentTools::trimmed(" \tplan \t"), "plan");
}
