/*
 * Checks where a user's folders lie, how paths are normalized, how names sort and how processes
 * are probed. The folder tests build a throwaway home inside a TempDirectory and replace
 * environment variables through an EnvironmentOverride held in a narrow scope, so each expectation
 * rests on the variables and files set just before it. The other tests call free functions
 * directly, with the path test making real directories and a link to tell the two path forms
 * apart.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Platform/Files.hpp"
#include "Platform/Folders.hpp"
#include "Platform/NaturalOrder.hpp"
#include "Platform/Process.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using namespace quillmere::testing;
namespace fs = std::filesystem;

TEST(Folders, FollowHomeAndTheXDGVariables) {
  TempDirectory folder;
  auto home = folder / "home";
  {
    EnvironmentOverride environment(homeIn(folder));
    EXPECT_EQ(Folders::applicationData(), home / ".local/share/Quillmere");
    EXPECT_EQ(Folders::untitled(), home / ".local/share/Quillmere/Untitled");
    EXPECT_EQ(Folders::preferences(), home / ".config/Quillmere");
    // This test writes no user-dirs.dirs, so the projects folder hangs from the default Documents
    // folder.
    EXPECT_EQ(Folders::projects(), home / "Documents/Quillmere");
  }
  {
    EnvironmentOverride environment({{"HOME", home.string()},
                                     {"XDG_DATA_HOME", (folder / "data").string()},
                                     {"XDG_CONFIG_HOME", (folder / "config").string()}});
    EXPECT_EQ(Folders::applicationData(), folder / "data/Quillmere");
    EXPECT_EQ(Folders::preferences(), folder / "config/Quillmere");
  }
  {
    // The fallback is the same default as for an unset variable; the value is not joined to HOME
    // or to the working directory.
    EnvironmentOverride environment({{"HOME", home.string()}, {"XDG_DATA_HOME", "relative/data"}});
    EXPECT_EQ(Folders::dataHome(), home / ".local/share") << "a relative XDG value is ignored";
  }
}

TEST(Folders, DocumentsComeFromTheUserDirsFile) {
  TempDirectory folder;
  auto home = folder / "home";
  EnvironmentOverride environment(homeIn(folder));
  fs::create_directories(home / ".config");
  struct Case {
    const char* name;
    std::string file;
    fs::path expected;
  };
  // The expected paths have no trailing slash, and fs::path counts "/srv/docs/" and "/srv/docs" as
  // different, so the slash must be dropped after $HOME is expanded.
  const Case cases[] = {
      {"relative to home", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
       home / "Dokumente"},
      {"absolute path", "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n", "/srv/docs"},
      {"home itself", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", home},
      {"not named", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", home / "Documents"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same file under one unchanged environment, so documents() has to
    // notice the new contents rather than repeat its first answer.
    ASSERT_TRUE(writeFileAtomically(home / ".config/user-dirs.dirs", c.file));
    EXPECT_EQ(Folders::documents(), c.expected);
  }
}

TEST(Paths, StandardizedAndResolvedForms) {
  // The dot goes, "b/.." cancels out, the double slash collapses and the trailing slash is
  // dropped, leaving /a/c/d.
  EXPECT_EQ(standardizedPath("/a/./b/../c//d/"), fs::path("/a/c/d"));
  EXPECT_EQ(standardizedPath("/"), fs::path("/"));
  EXPECT_EQ(standardizedPath("relative"), standardizedPath(fs::current_path() / "relative"));

  TempDirectory folder;
  fs::create_directories(folder / "real/inner");
  fs::create_directory_symlink(folder / "real", folder / "link");
  EXPECT_EQ(standardizedPath(folder / "link/inner"), folder / "link/inner") << "links are left alone";
  EXPECT_EQ(resolvedPath(folder / "link/inner"), folder / "real/inner");
  // Only "link" exists here: it resolves to "real", and the missing tail is kept behind it. The
  // equality also needs the temporary folder's own path to be free of symbolic links.
  EXPECT_EQ(resolvedPath(folder / "link/missing/file.qmere"), folder / "real/missing/file.qmere");
}

TEST(NaturalOrder, IgnoresCaseAndComparesNumbersByValue) {
  std::vector<std::string> names = {"plan10.qmere", "Plan2.qmere", "plan1.qmere", "b.qmere", "A.qmere", "a.qmere"};
  // std::sort promises no order for equivalent elements, so "A.qmere" before "a.qmere" needs a
  // tie-break on case. By value 2 comes before 10, though "10" sorts first as text.
  std::sort(names.begin(), names.end(), naturallyPrecedes);
  EXPECT_EQ(names, (std::vector<std::string>{"A.qmere", "a.qmere", "b.qmere", "plan1.qmere", "Plan2.qmere",
                                             "plan10.qmere"}));
  EXPECT_EQ(naturalCompare("x", "x"), 0);
}

TEST(ProcessProbe, IdsBelowOneAreNeverRunning) {
  EXPECT_TRUE(processIsRunning(currentProcessID()));
  // To kill(), 0 and negative ids mean process groups or many processes, not one process. 1 << 40
  // has 32 zero low bits, so narrowing it to a 32-bit pid_t would turn it into 0.
  for (std::int64_t pid : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{-2}, std::int64_t{1} << 40}) {
    SCOPED_TRACE(pid);
    EXPECT_FALSE(processIsRunning(pid));
  }
}

TEST(ProcessProbe, ExecutablePathAndEnvironment) {
  auto executable = currentExecutablePath();
  ASSERT_TRUE(executable.has_value());
  // This ties the test to the name of the test binary; renaming that target means changing it here
  // too.
  EXPECT_EQ(executable->filename(), "PlatformTests");
  // The value holds an equals sign itself, so an environment entry must be split at the first one
  // only.
  EnvironmentOverride environment({{"QUILLMERE_PROBE", std::optional<std::string>("a=b")}});
  EXPECT_EQ(processEnvironment().at("QUILLMERE_PROBE"), "a=b");
}
