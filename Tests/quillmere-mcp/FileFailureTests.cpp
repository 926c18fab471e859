// Files the tools cannot use, through the real program: a foreign file is refused before anything
// is written to it, and a file SQLite cannot read or open is named, by its path in the repository,
// with what went wrong in plain words before SQLite's own.
#include <gtest/gtest.h>

#include <fstream>

#include "Platform/JSON.hpp"
#include "ServerProcess.hpp"
#include "Session/ProjectSession.hpp"
#include "Support/ForeignFiles.hpp"
#include "Support/TempDirectory.hpp"

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;

TEST(FileFailures, ForeignFilesAreRefusedUnchanged) {
  TempDirectory temporary;
  ServerWorld world(temporary.path());
  const fs::path folder = world.repository() / "ideas";
  fs::create_directories(folder);
  ServerProcess server(world);
  for (const ForeignFile& foreign : foreignFiles()) {
    SCOPED_TRACE(foreign.name);
    const fs::path file = folder / "foreign.qmere";
    fs::remove(file);
    foreign.write(file);
    const std::string bytes = fileBytes(file);
    const std::set<std::string> names = folderNames(folder);
    for (const auto& [tool, arguments] : std::vector<std::pair<std::string, Json>>{
             {"get_scene", {{"project", "ideas/foreign.qmere"}}},
             {"add_nodes", {{"project", "ideas/foreign.qmere"}, {"nodes", Json::array({{{"title", "Kept out"}}})}}},
         }) {
      SCOPED_TRACE(tool);
      const ToolAnswer answer = server.callTool(tool, arguments);
      EXPECT_TRUE(answer.isError);
      // Damage found in it is told about the file, as the assistant knows it.
      std::string expected = refusalOf(foreign, file);
      if (const std::string damaged = "The project file is damaged: "; expected.starts_with(damaged))
        expected = "ideas/foreign.qmere: the file is damaged and cannot be read (" + expected.substr(damaged.size()) + ").";
      EXPECT_EQ(answer.text, expected);
      EXPECT_EQ(fileBytes(file), bytes) << "the refused file was changed";
      EXPECT_EQ(folderNames(folder), names) << "files were left beside the refused one";
    }
  }
  EXPECT_EQ(server.finish(), 0);
}

// SQLite's bare words ("database disk image is malformed") once reached the assistant without the
// file they were about, and a file-system error carried the absolute path of the user's folder.
TEST(FileFailures, ToolErrorsNameTheFileInTheRepository) {
  TempDirectory temporary;
  ServerWorld world(temporary.path());
  const fs::path folder = world.repository() / "ideas";
  fs::create_directories(folder);

  // Every page after the first (which lists the tables) overwritten: the rows cannot be read.
  const fs::path damaged = folder / "damaged.qmere";
  ProjectSession::create(damaged).close();
  {
    std::string bytes = fileBytes(damaged);
    ASSERT_GT(bytes.size(), 8192u);
    std::fill(bytes.begin() + 4096, bytes.end(), '\xff');
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes;
  }
  // Its log cannot be opened (a folder stands in its place): the file cannot be opened, whatever the
  // permissions of the one running the tests.
  const fs::path unopenable = folder / "unopenable.qmere";
  ProjectSession::create(unopenable).close();
  fs::remove(unopenable.string() + "-wal");
  fs::create_directory(unopenable.string() + "-wal");
  // A new canvas's folder is a file.
  std::ofstream(world.repository() / "notes") << "not a folder";

  ServerProcess server(world);
  struct Case {
    std::string tool;
    Json arguments;
    std::string text;
  };
  const Case cases[] = {
      {"get_scene", {{"project", "ideas/damaged.qmere"}},
       "ideas/damaged.qmere: the file is damaged and cannot be read (database disk image is malformed)."},
      {"add_nodes", {{"project", "ideas/damaged.qmere"}, {"nodes", Json::array({{{"title", "x"}}})}},
       "ideas/damaged.qmere: the file is damaged and cannot be read (database disk image is malformed)."},
      {"get_scene", {{"project", "ideas/unopenable.qmere"}},
       "ideas/unopenable.qmere: the file cannot be opened; it or its folder may be missing or out of reach "
       "(unable to open database file)."},
      {"create_canvas", {{"name", "Plan"}, {"folder", "notes"}}, "notes: cannot create directory (File exists)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + writeJSONForAgents(c.arguments));
    const ToolAnswer answer = server.callTool(c.tool, c.arguments);
    EXPECT_TRUE(answer.isError);
    EXPECT_EQ(answer.text, c.text);
    EXPECT_EQ(answer.text.find(temporary.path().string()), std::string::npos) << "an absolute path";
  }
  EXPECT_EQ(server.finish(), 0);
}

}  // namespace
}  // namespace quillmere::testing
