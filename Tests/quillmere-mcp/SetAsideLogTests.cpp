// A project whose -wal holds another copy's commits (a writer's log left by a crash, and an older
// copy of the project renamed over it): the server reads the file as it is, sets the log aside, and
// its answer tells the assistant where it went and what it holds, once.
#include <gtest/gtest.h>

#include <fstream>

#include "Platform/JSON.hpp"
#include "ServerProcess.hpp"
#include "Session/ProjectSession.hpp"
#include "Session/SessionEdits.hpp"
#include "Support/FoundOnDisk.hpp"
#include "Support/HeldRead.hpp"
#include "Support/TempDirectory.hpp"

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(SetAsideLog, TheServersNextAnswerAboutTheFileTellsTheAssistantOnce) {
  TempDirectory temporary;
  ServerWorld world{temporary.path()};
  const fs::path file = world.repository() / "ideas" / "plan.qmere";
  fs::create_directories(file.parent_path());
  {
    ProjectSession session = ProjectSession::create(file);
    performAddNode(session, "Start");
    session.close();
  }
  // A backup, and more work since: the log that follows is begun on content after the backup.
  const std::string older = contents(file);
  {
    ProjectSession session = ProjectSession::open(file);
    performAddNode(session, "Kept");
    session.close();
  }
  {
    // A writer's commits stay in the log while a reader holds the file; a crash ends them both.
    HeldRead reader(file);
    ASSERT_TRUE(reader.holding());
    ProjectSession session = ProjectSession::open(file);
    performAddNode(session, "Written after the backup");
    session.close();
    reader.crash();
  }
  ASSERT_GT(fs::file_size(companion(file, "-wal")), 32u);
  renameOver(file, older);

  ServerProcess server(world);
  const ToolAnswer first = server.callTool("get_outline", {{"project", "ideas/plan.qmere"}});
  ASSERT_FALSE(first.isError) << first.text;
  ASSERT_TRUE(first.text.starts_with("Note: ")) << first.text;
  const std::string note = first.text.substr(0, first.text.find('\n'));
  const std::string outline = first.text.substr(note.size());
  EXPECT_NE(outline.find("Start"), std::string::npos) << "read as it is: " << outline;
  EXPECT_EQ(outline.find("Kept"), std::string::npos) << outline;
  EXPECT_EQ(outline.find("Written after the backup"), std::string::npos) << outline;
  EXPECT_NE(note.find("ideas/plan.qmere"), std::string::npos) << note;
  EXPECT_NE(note.find("ideas/plan.set-aside.qmere-wal"), std::string::npos) << note;
  EXPECT_NE(note.find("\"Written after the backup\""), std::string::npos) << note;
  EXPECT_TRUE(fs::exists(file.parent_path() / "plan.set-aside.qmere-wal"));

  const ToolAnswer second = server.callTool("get_outline", {{"project", "ideas/plan.qmere"}});
  ASSERT_FALSE(second.isError) << second.text;
  EXPECT_EQ(second.text.find("set-aside"), std::string::npos) << "told twice: " << second.text;
  server.finish();
}

}  // namespace
}  // namespace quillmere::testing
