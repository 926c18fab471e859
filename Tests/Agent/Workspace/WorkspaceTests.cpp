/*
 * Checks how a workspace root is found, which entries below it count as project files, and how the
 * ignore lines for working files are added. The tests build small trees in scratch folders and
 * compare what Workspace reports with the expected paths. Discovery tries the environment, then
 * the given roots, then a search upwards for .git, and yields a workspace whose root is already
 * resolved. Listing and relative paths both build on that resolved root, so a link that leads out
 * of it is not treated as part of the workspace.
 */
#include <gtest/gtest.h>

#include "Agent/Workspace/Workspace.hpp"
#include "Platform/Files.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using quillmere::testing::TempDirectory;
namespace fs = std::filesystem;

namespace {

// Creates missing parent folders first, so callers can name nested files directly. The content is
// empty because the tests that use it look at names and places only.
void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  ASSERT_TRUE(writeFileAtomically(file, ""));
}

std::vector<std::string> relativePaths(const Workspace& workspace) {
  std::vector<std::string> result;
  // The placeholder turns a listed file without a relative path into a visible mismatch, where
  // reading the empty optional would be undefined. The order of files() is kept, so callers check
  // the sorting too.
  for (const auto& file : workspace.files()) result.push_back(workspace.relativePath(file).value_or("<outside>"));
  return result;
}

}  // namespace

TEST(WorkspaceDiscovery, FirstUsableCandidateWins) {
  TempDirectory folder;
  fs::create_directories(folder / "env");
  fs::create_directories(folder / "first-root");
  fs::create_directories(folder / "second-root");
  fs::create_directories(folder / "repo/a/b/c");
  // An empty .git folder is enough, since the search looks for the entry and not for a working
  // repository.
  fs::create_directories(folder / "repo/.git");
  fs::create_directories(folder / "linked-repo/deep");
  touch(folder / "linked-repo/.git");  // a linked working tree has a .git file
  touch(folder / "plain-file");
  fs::create_directories(folder / "no-repo/inside");

  struct Case {
    const char* name;
    // The environment is passed in as a map, so the cases do not depend on the variables of the
    // process running the tests.
    std::map<std::string, std::string> environment;
    std::vector<fs::path> roots;
    fs::path workingDirectory;
    std::optional<fs::path> expected;
  };
  // The cases fix the order of precedence. In the first, all three sources would work and the
  // environment wins. When it names a plain file and no roots are given, the search climbs from
  // repo/a/b/c through b and a to repo. The last case starts from "/", so its root can only come
  // from the environment value, where env/../first-root/. becomes first-root.
  const Case cases[] = {
      {"environment first", {{"CLAUDE_PROJECT_DIR", (folder / "env").string()}}, {folder / "first-root"},
       folder / "repo/a", folder / "env"},
      {"empty environment value ignored", {{"CLAUDE_PROJECT_DIR", ""}}, {folder / "first-root"}, folder / "repo",
       folder / "first-root"},
      {"environment naming a file ignored", {{"CLAUDE_PROJECT_DIR", (folder / "plain-file").string()}}, {},
       folder / "repo/a/b/c", folder / "repo"},
      {"missing root skipped", {}, {folder / "missing", folder / "second-root"}, folder / "repo",
       folder / "second-root"},
      {"git folder three levels up", {}, {}, folder / "repo/a/b/c", folder / "repo"},
      {"working directory is the repository", {}, {}, folder / "repo", folder / "repo"},
      {"git file counts", {}, {}, folder / "linked-repo/deep", folder / "linked-repo"},
      {"standardized on the way", {{"CLAUDE_PROJECT_DIR", (folder / "env/../first-root/.").string()}}, {}, "/",
       folder / "first-root"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = Workspace::discover(c.environment, c.roots, c.workingDirectory);
    // Presence has to agree before either optional is read. Every case in the table expects a
    // root; finding none is checked after the loop.
    ASSERT_EQ(found.has_value(), c.expected.has_value());
    if (found) {
      EXPECT_EQ(found->root, *c.expected);
    }
  }
  // No .git anywhere above a folder outside the scratch area is not something a test can
  // promise; below a scratch folder the search ends at the file-system root.
  if (!Workspace::gitRoot(folder.path())) {
    EXPECT_FALSE(Workspace::discover({}, {}, folder / "no-repo/inside").has_value());
  }
}

TEST(WorkspaceDiscovery, RelativeEnvironmentValueIsTakenFromTheCurrentFolder) {
  TempDirectory folder;
  fs::create_directories(folder / "project");
  fs::path previous = fs::current_path();
  fs::current_path(folder.path());
  // The working directory passed in is "/", so a match shows that the relative value is resolved
  // against the current folder of the process and not against that argument.
  auto found = Workspace::discover({{"CLAUDE_PROJECT_DIR", "project"}}, {}, "/");
  // The current folder belongs to the whole process. It is restored before the assertions, since a
  // failed ASSERT leaves the test at once and later tests would then run in a deleted folder.
  fs::current_path(previous);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->root, folder / "project");
}

TEST(Workspace, RootIsResolvedAndRelativePathsFollowLinks) {
  TempDirectory folder;
  fs::create_directories(folder / "real/a");
  fs::create_directories(folder / "outside");
  fs::create_directory_symlink(folder / "real", folder / "link");
  fs::create_directory_symlink(folder / "outside", folder / "real/escape");
  // Reduces in steps: link/./a/.. is link, and link leads to real. The root, the name and the
  // equality below all use the resolved folder.
  Workspace workspace(folder / "link/./a/..");
  EXPECT_EQ(workspace.root, folder / "real");
  EXPECT_EQ(workspace.name(), "real");
  EXPECT_EQ(workspace, Workspace(folder / "real"));

  // The file b.qmere does not exist, so a relative path can be asked for before a file is created,
  // both by the real folder and through the link.
  EXPECT_EQ(workspace.relativePath(folder / "real/a/b.qmere"), "a/b.qmere");
  EXPECT_EQ(workspace.relativePath(folder / "link/a/b.qmere"), "a/b.qmere");
  EXPECT_FALSE(workspace.relativePath(folder / "real").has_value()) << "the root is not inside itself";
  // "realism" begins with the same letters as "real", so comparing the paths as plain text
  // prefixes would wrongly accept it.
  EXPECT_FALSE(workspace.relativePath(folder / "realism/x.qmere").has_value());
  // The path looks as if it were inside, but escape is a link to the outside folder, and the
  // resolved place decides.
  EXPECT_FALSE(workspace.relativePath(folder / "real/escape/x.qmere").has_value());
  EXPECT_TRUE(workspace.contains(folder / "real/x.qmere"));
}

TEST(WorkspaceFiles, SkipsHiddenAndSkippedFoldersAndSortsNaturally) {
  TempDirectory folder;
  auto root = folder / "repo";
  // Folder names are matched by exact case, so "build" is skipped while "Build" is kept, and
  // node_modules is skipped at any depth. A hidden folder is passed over, but the hidden file
  // .sketch.qmere is listed. Left out as files are notes.QMERE, because the extension is
  // case-sensitive too, and .qmere, which is all name and has no extension.
  for (const char* name : {"node_modules/a.qmere", ".cache/b.qmere", "Build/c.qmere", "src/d.qmere",
                           "build/e.qmere", "vendor/f.qmere", "venv/g.qmere", "site-packages/h.qmere",
                           "__pycache__/i.qmere", "DerivedData/j.qmere", "Pods/k.qmere", "Carthage/l.qmere",
                           "src/deeper/node_modules/m.qmere", "notes.QMERE", ".sketch.qmere", ".qmere",
                           "plan10.qmere", "Plan2.qmere", "plan1.qmere", "plan.qmere-wal", "plan.qmere-shm",
                           "readme.md"})
    touch(root / name);
  fs::create_directories(root / "folder.qmere");  // folders are never listed
  touch(root / "folder.qmere/inside.qmere");
  Workspace workspace(root);
  // Natural order ignores case and compares digits as numbers: plan1, Plan2, plan10. Sorting by
  // bytes would put Plan2 ahead of folder.qmere and plan10 directly after plan1.
  EXPECT_EQ(relativePaths(workspace),
            (std::vector<std::string>{".sketch.qmere", "Build/c.qmere", "folder.qmere/inside.qmere", "plan1.qmere",
                                      "Plan2.qmere", "plan10.qmere", "src/d.qmere"}));
  EXPECT_EQ(Workspace::skippedFolders().size(), 9u);
}

TEST(WorkspaceFiles, DoesNotFollowLinksToFolders) {
  TempDirectory folder;
  auto root = folder / "repo";
  touch(root / "inside/a.qmere");
  touch(folder / "elsewhere/b.qmere");
  // The folder behind this link holds b.qmere, which would appear in the list if the walk went
  // through links.
  fs::create_directory_symlink(folder / "elsewhere", root / "linked");
  fs::create_directory_symlink(root, root / "inside/loop");  // would never end if followed
  fs::create_directory_symlink(root / "inside", root / "linked-folder.qmere");
  Workspace workspace(root);
  auto files = workspace.files();
  // Guards the indexing below, which would read past the end of a shorter list.
  ASSERT_EQ(files.size(), 2u);
  // Sorted by where the link leads: "inside".
  EXPECT_EQ(files[0], root / "linked-folder.qmere") << "a link is an entry like a file, kept by its extension";
  EXPECT_EQ(files[1], root / "inside/a.qmere");
}

// A cloned repository may carry a link to a project file elsewhere: offering it would steer an
// assistant's writes out of the repository. Only entries whose real path lies inside are files.
TEST(WorkspaceFiles, LinksLeadingOutOfTheRepositoryAreNotFiles) {
  TempDirectory folder;
  auto root = folder / "repo";
  touch(root / "ideas/plan.qmere");
  touch(folder / "elsewhere/private.qmere");
  fs::create_symlink(folder / "elsewhere/private.qmere", root / "ideas/linked.qmere");
  // A relative target counts from the folder of the link: from repo/ideas, two steps up is the
  // scratch folder, so this leads to the same private file as the absolute link.
  fs::create_symlink("../../elsewhere/private.qmere", root / "ideas/relative.qmere");
  // The target does not exist, yet the link is still reported as leading outside, because the
  // place it points to decides.
  fs::create_symlink(folder / "elsewhere/missing.qmere", root / "dangling.qmere");
  fs::create_directory_symlink(folder / "elsewhere", root / "folder-out.qmere");
  Workspace workspace(root);
  Workspace::Scan scan = workspace.scan();
  EXPECT_EQ(scan.files, (std::vector<fs::path>{root / "ideas/plan.qmere"}));
  EXPECT_EQ(workspace.files(), scan.files);
  // Entries that lead out are reported apart from the files instead of being dropped silently, and
  // they are named by the link's own path, not by its target.
  EXPECT_EQ(scan.outside, (std::vector<fs::path>{root / "dangling.qmere", root / "folder-out.qmere",
                                                 root / "ideas/linked.qmere", root / "ideas/relative.qmere"}));
}

TEST(WorkspaceFiles, MissingRootGivesNoFiles) {
  TempDirectory folder;
  // Neither building the workspace nor listing it fails on a root that does not exist.
  EXPECT_TRUE(Workspace(folder / "missing").files().empty());
}

TEST(WorkspaceIgnore, AddsTheWorkingFileLinesOnce) {
  // An absent "before" means that there is no ignore file at all, which differs from an empty one.
  // "written" is the expected return value.
  struct Case {
    const char* name;
    std::optional<std::string> before;
    bool written;
    std::optional<std::string> after;
  };
  const std::string lines = "*.qmere-wal\n*.qmere-shm\n";
  const Case cases[] = {
      {"no ignore file", std::nullopt, true, lines},
      {"empty file", "", true, lines},
      {"final line break kept", "build/\n", true, "build/\n" + lines},
      {"missing final line break added", "build/", true, "build/\n" + lines},
      {"already mentioned", "*.qmere-wal\n", false, "*.qmere-wal\n"},
      {"mentioned anywhere", "# keep qmere-wal files\n", false, "# keep qmere-wal files\n"},
      {"not UTF-8 text", "a\xff\n", false, "a\xff\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory folder;
    if (c.before) {
      ASSERT_TRUE(writeFileAtomically(folder / ".gitignore", *c.before));
    }
    EXPECT_EQ(Workspace::ignoreWorkingFiles(folder.path()), c.written);
    // Checked for the refused cases too, which shows that a false answer goes with an unchanged
    // file.
    EXPECT_EQ(readFileContents(folder / ".gitignore"), c.after);
  }
  TempDirectory folder;
  // The answer is the same false as for a file that needs no change, so the return value alone
  // does not tell the two apart.
  EXPECT_FALSE(Workspace::ignoreWorkingFiles(folder / "missing-folder")) << "a failed write is false";
}
