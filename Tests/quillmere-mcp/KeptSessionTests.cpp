// The sessions the server keeps between calls, against a second process (this test) that commits,
// deletes versions, replaces and deletes the file, and holds the write lock: every call sees what
// is on disk at that moment, refuses or reopens as a fresh call would, never writes into a
// replaced or deleted file, and leaves the write-ahead log empty after it wrote.
#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "Platform/JSON.hpp"
#include "ServerProcess.hpp"
#include "Session/ProjectSession.hpp"
#include "Session/SessionEdits.hpp"
#include "Support/StoredLabels.hpp"
#include "Support/TempDirectory.hpp"

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class KeptSessionTest : public ::testing::Test {
 protected:
  TempDirectory temporary;
  ServerWorld world{temporary.path()};
  fs::path plan = world.repository() / "plan.qmere";
  std::unique_ptr<ServerProcess> server;
  int nextID = 1;

  void SetUp() override {
    ProjectSession session = ProjectSession::create(plan);
    performAddNode(session, "Start", ChangeOrigin::user);
    session.close();
    server = std::make_unique<ServerProcess>(world.environment(), world.repository());
  }

  static std::string callLine(int id, const std::string& tool, const Json& arguments) {
    Json request = {{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
                    {"params", {{"name", tool}, {"arguments", arguments}}}};
    return request.dump();
  }

  /// The tool's result: {"text", "isError"} of its first content item.
  struct Answer {
    std::string text;
    bool isError = false;
  };
  static Answer answerOf(const std::string& line) {
    Json reply = parseJSON(line);
    const Json& result = reply.at("result");
    return {result.at("content").at(0).at("text").get<std::string>(), result.value("isError", false)};
  }

  Answer call(const std::string& tool, const Json& arguments) {
    std::vector<std::string> lines = server->exchange(callLine(nextID++, tool, arguments));
    if (lines.size() != 1) return {"(no single reply)", true};
    return answerOf(lines[0]);
  }


  static std::string bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  /// Waits until the server's main thread sleeps between two tries for a lock (SQLite's busy
  /// handler sleeps so; nothing else on a call's way to its write lock does); false when it never
  /// does within the deadline.
  bool waitUntilServerSleeps() const {
    const std::string syscall = "/proc/" + std::to_string(server->pid()) + "/syscall";
    const auto deadline = std::chrono::steady_clock::now() + answerDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(syscall);
      long number = -1;
      // "running" reads as no number.
      if (in >> number) {
#ifdef SYS_nanosleep
        if (number == SYS_nanosleep) return true;
#endif
        if (number == SYS_clock_nanosleep) return true;
      }
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
};

TEST_F(KeptSessionTest, EveryCallSeesTheOtherProcesssCommitsAndALogEmptiedByWrites) {
  Answer added = call("add_nodes", {{"project", "plan"}, {"nodes", {{{"title", "Agent idea"}}}}});
  ASSERT_FALSE(added.isError) << added.text;
  EXPECT_EQ(fs::file_size(fs::path(plan.string() + "-wal")), 0u) << "the log is truncated after a write";

  // The other process renames n1 while the server keeps its session.
  {
    ProjectSession other = ProjectSession::open(plan);
    performRelabel(other, NodeHandle(1), "Renamed by the app", ChangeOrigin::user);
  }
  Answer scene = call("get_scene", {{"project", "plan"}});
  ASSERT_FALSE(scene.isError) << scene.text;
  EXPECT_NE(scene.text.find("Renamed by the app"), std::string::npos);

  // An edit built on the kept session starts from the value on disk now.
  {
    ProjectSession other = ProjectSession::open(plan);
    performRelabel(other, NodeHandle(1), "Renamed again", ChangeOrigin::user);
  }
  Answer updated = call("update_nodes", {{"project", "plan"}, {"updates", {{{"node", "n1"}, {"title", "By agent"}}}}});
  ASSERT_FALSE(updated.isError) << updated.text;
  EXPECT_EQ(labelOnDisk(plan, 1), "By agent");
  EXPECT_EQ(fs::file_size(fs::path(plan.string() + "-wal")), 0u);

  // Undo in the other process takes the agent's step back; the server sees it.
  {
    ProjectSession other = ProjectSession::open(plan);
    ASSERT_TRUE(other.undo());
  }
  scene = call("get_scene", {{"project", "plan"}});
  EXPECT_NE(scene.text.find("Renamed again"), std::string::npos);
  EXPECT_EQ(scene.text.find("By agent"), std::string::npos);
  EXPECT_EQ(server->finish(), 0);
}

TEST_F(KeptSessionTest, VersionsDeletedOrSwitchedElsewhereAreRefusedOrFollowed) {
  {
    ProjectStore store = ProjectStore::open(plan);
    store.fork(store.currentVersionID(), "", ChangeOrigin::user, std::nullopt, Date::now());
    store.close();
  }
  Answer second = call("get_scene", {{"project", "plan"}, {"ref", "v2"}});
  ASSERT_FALSE(second.isError) << second.text;
  Answer listed = call("list_versions", {{"project", "plan"}});
  EXPECT_NE(listed.text.find("\"ref\":\"v2\""), std::string::npos) << listed.text;

  {
    ProjectStore store = ProjectStore::open(plan);
    store.deleteVersion(*store.version(VersionRef(2)));
    store.close();
  }
  Answer gone = call("update_nodes", {{"project", "plan"}, {"ref", "v2"}, {"updates", {{{"node", "n1"}, {"title", "x"}}}}});
  EXPECT_TRUE(gone.isError);
  EXPECT_EQ(gone.text, "There is no version v2. This project has: v1.");
  listed = call("list_versions", {{"project", "plan"}});
  EXPECT_EQ(listed.text.find("\"ref\":\"v2\""), std::string::npos) << listed.text;

  // The application switches to a new version (numbered v2 again): a call without ref follows it.
  {
    ProjectSession app = ProjectSession::open(plan);
    VersionID made = app.store().fork(app.versionID(), "", ChangeOrigin::user, std::nullopt, Date::now());
    app.switchVersion(made);
    performRelabel(app, NodeHandle(1), "Only in the new v2", ChangeOrigin::user);
  }
  Answer current = call("get_scene", {{"project", "plan"}});
  EXPECT_NE(current.text.find("\"ref\":\"v2\""), std::string::npos) << current.text.substr(0, 300);
  EXPECT_NE(current.text.find("Only in the new v2"), std::string::npos);
  EXPECT_EQ(server->finish(), 0);
}

TEST_F(KeptSessionTest, AFileReplacedByRenameIsReopenedAndTheOldOneNeverWritten) {
  ASSERT_FALSE(call("add_nodes", {{"project", "plan"}, {"nodes", {{{"title", "Old idea"}}}}}).isError);

  // The old file stays reachable through a second link, so its bytes can be compared afterwards.
  const fs::path old = temporary.path() / "old.qmere";
  fs::create_hard_link(plan, old);
  const std::string oldBytes = bytes(old);
  const fs::path replacement = world.repository() / "replacement.tmp";
  {
    ProjectSession session = ProjectSession::create(replacement);
    performAddNode(session, "Replacement", ChangeOrigin::user);
  }
  fs::rename(replacement, plan);

  Answer scene = call("get_scene", {{"project", "plan"}});
  ASSERT_FALSE(scene.isError) << scene.text;
  EXPECT_NE(scene.text.find("Replacement"), std::string::npos);
  EXPECT_EQ(scene.text.find("Old idea"), std::string::npos);

  Answer updated = call("update_nodes", {{"project", "plan"}, {"updates", {{{"node", "n1"}, {"title", "New file"}}}}});
  ASSERT_FALSE(updated.isError) << updated.text;
  EXPECT_EQ(labelOnDisk(plan, 1), "New file");
  EXPECT_EQ(server->finish(), 0);
  EXPECT_EQ(bytes(old), oldBytes) << "nothing was written into the replaced file";
}

TEST_F(KeptSessionTest, AFileDeletedBetweenCallsIsNeverWrittenOrRecreated) {
  ASSERT_FALSE(call("add_nodes", {{"project", "plan"}, {"nodes", {{{"title", "Idea"}}}}}).isError);
  ProjectStore::removeFiles(plan);

  Answer updated = call("update_nodes", {{"project", "plan"}, {"updates", {{{"node", "n1"}, {"title", "x"}}}}});
  EXPECT_TRUE(updated.isError) << updated.text;
  Answer scene = call("get_scene", {{"project", "plan.qmere"}});
  EXPECT_TRUE(scene.isError) << scene.text.substr(0, 200);
  EXPECT_FALSE(fs::exists(plan));
  EXPECT_EQ(server->finish(), 0);
  EXPECT_FALSE(fs::exists(plan));
}

// The application discards the file (closing an unsaved canvas deletes it) while a writing call
// waits for its write lock: the call fails instead of committing into the deleted file.
TEST_F(KeptSessionTest, AWriteThatWaitedForTheLockWhileTheFileWasDeletedFails) {
  struct Case {
    const char* name;
    bool kept;  // the server already holds a session on the file
  };
  for (const Case& row : {Case{"kept session", true}, Case{"fresh session", false}}) {
    SCOPED_TRACE(row.name);
    if (!fs::exists(plan)) {
      ProjectSession session = ProjectSession::create(plan);
      performAddNode(session, "Start", ChangeOrigin::user);
    }
    if (row.kept) {
      ASSERT_FALSE(call("get_scene", {{"project", "plan"}}).isError);
    }

    std::optional<Database> holder(std::in_place, plan, false);
    holder->execute("BEGIN IMMEDIATE");
    server->write(callLine(nextID++, "update_nodes",
                           {{"project", "plan"}, {"updates", {{{"node", "n1"}, {"title", "Too late"}}}}}) +
                  "\n");
    ASSERT_TRUE(waitUntilServerSleeps()) << "the call never waited for the lock";
    ProjectStore::removeFiles(plan);
    holder->execute("ROLLBACK");
    holder.reset();

    std::optional<std::string> line = server->readLine();
    ASSERT_TRUE(line.has_value());
    Answer answer = answerOf(*line);
    EXPECT_TRUE(answer.isError);
    EXPECT_NE(answer.text.find("no longer exists"), std::string::npos) << answer.text;
    EXPECT_FALSE(fs::exists(plan));
  }
  EXPECT_EQ(server->finish(), 0);
}

}  // namespace
}  // namespace quillmere::testing
