// Two processes on one project file: this test process and SessionPeer, which edits the same file
// through its own session. A stale edit is refused and never overwrites the other process's
// value; an edit built inside perform starts from the value on disk; undo takes the other
// process's step; handles never collide; the log of a race between both shows no lost update;
// version forks and deletes made by the other process are seen here with their refusals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "Platform/ChildProcess.hpp"
#include "SessionEdits.hpp"
#include "Store/ProjectError.hpp"
#include "Support/Errors.hpp"
#include "Support/StoredLabels.hpp"
#include "Support/TempDirectory.hpp"

extern char** environ;

using namespace quillmere;
using namespace quillmere::testing;
using namespace std::chrono_literals;

namespace {

const char* const peerProgram = QUILLMERE_SESSION_PEER;

struct PeerResult {
  int status = -1;
  std::string output;  // standard output and error together
};

PeerResult runPeer(const std::vector<std::string>& arguments) {
  auto result = ChildProcess::run(peerProgram, arguments, 120s, 5s);
  if (!result) return {};
  return {result->status, result->output};
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

/// The peer started in the background, its standard output and error going to a file.
class BackgroundPeer {
 public:
  BackgroundPeer(const std::vector<std::string>& arguments, const std::filesystem::path& output) {
    std::vector<std::string> argv = {peerProgram};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, peerProgram, &actions, nullptr, pointers.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~BackgroundPeer() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  /// Whether it has ended, without waiting.
  bool running() {
    if (exited_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) finish(status);
    return !exited_;
  }
  /// Waits for the end; the exit status.
  int wait() {
    if (!exited_) {
      int status = 0;
      waitpid(pid_, &status, 0);
      finish(status);
    }
    return status_;
  }

 private:
  void finish(int status) {
    exited_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
};

std::string fileText(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class CrossProcessTest : public ::testing::Test {
 protected:
  TempDirectory directory;
  std::filesystem::path path = directory / "shared.qmere";

  void SetUp() override {
    ProjectSession setup = ProjectSession::create(path);
    performAddNode(setup, "Start");
  }

  std::string labelOnDisk(int handle) { return quillmere::testing::labelOnDisk(path, handle); }
};

}  // namespace

TEST_F(CrossProcessTest, AStaleEditIsRefusedAndAnEditBuiltInPerformStartsFromTheValueOnDisk) {
  ProjectSession session = ProjectSession::open(path);
  const Transaction stale = relabel(session.graph(), NodeHandle(1), "From A");

  PeerResult peer = runPeer({"set-label", path.string(), "1", "From B"});
  ASSERT_EQ(peer.status, 0) << peer.output;

  auto refused = [&] {
    try {
      session.perform(stale);
    } catch (const GraphError& error) {
      return error.kind == GraphError::Kind::staleLabel;
    }
    return false;
  };
  EXPECT_TRUE(refused());
  EXPECT_EQ(labelOnDisk(1), "From B");
  EXPECT_EQ(session.graph().node(NodeHandle(1))->label, "From B");

  Transaction built = performRelabel(session, NodeHandle(1), "From A");
  EXPECT_EQ(std::get<GraphOperation::SetLabel>(built.operations[0].payload).from, "From B");
  EXPECT_EQ(labelOnDisk(1), "From A");
  ASSERT_TRUE(session.undo());
  EXPECT_EQ(labelOnDisk(1), "From B");
}

TEST_F(CrossProcessTest, UndoRevertsTheOtherProcesssStep) {
  ProjectSession session = ProjectSession::open(path);
  PeerResult peer = runPeer({"add-node", path.string(), "Idea from B"});
  ASSERT_EQ(peer.status, 0) << peer.output;
  ASSERT_EQ(trimmed(peer.output), "2");

  int changes = 0;
  session.onChange = [&] { ++changes; };
  ASSERT_TRUE(session.undo());
  EXPECT_FALSE(session.graph().node(NodeHandle(2)));
  EXPECT_EQ(labelOnDisk(2), "<none>");
  EXPECT_EQ(session.redoLabel(), "Add Node");
  EXPECT_EQ(session.undoLabel(), "Add Node");  // this test's own first node
  EXPECT_GE(changes, 1);

  ASSERT_TRUE(session.redo());
  EXPECT_EQ(session.graph().node(NodeHandle(2))->label, "Idea from B");
  EXPECT_EQ(labelOnDisk(2), "Idea from B");
}

TEST_F(CrossProcessTest, HandlesNeverCollideWithTheOtherProcesssNodes) {
  ProjectSession session = ProjectSession::open(path);
  for (int i = 0; i < 2; ++i) {
    PeerResult peer = runPeer({"add-node", path.string(), "B" + std::to_string(i)});
    ASSERT_EQ(peer.status, 0) << peer.output;
  }
  // Drawn after B inserted nodes 2 and 3.
  NodeHandle drawn = session.allocateHandle();
  EXPECT_EQ(drawn, NodeHandle(4));
  session.perform(Transaction{"Add Node", ChangeOrigin::user, {GraphOperation::insertNode(freshNode(drawn, "A"))}});
  EXPECT_EQ(performAddNode(session, "A again"), NodeHandle(5));

  // Drawn before B inserted: B takes the same number from the file, and this edit reloads,
  // is refused, and writes nothing rather than collide.
  NodeHandle early = session.allocateHandle();
  PeerResult peer = runPeer({"add-node", path.string(), "B late"});
  ASSERT_EQ(peer.status, 0) << peer.output;
  ASSERT_EQ(trimmed(peer.output), std::to_string(early.number));
  EXPECT_THROW(session.perform(Transaction{"Add Node", ChangeOrigin::user,
                                           {GraphOperation::insertNode(freshNode(early, "A late"))}}),
               GraphError);
  EXPECT_EQ(labelOnDisk(static_cast<int>(early.number)), "B late");
  EXPECT_GT(performAddNode(session, "A after"), early);
}

TEST_F(CrossProcessTest, VersionForksAndDeletesOfTheOtherProcessAreSeenWithTheirRefusals) {
  ProjectSession session = ProjectSession::open(path);
  PeerResult fork = runPeer({"fork", path.string(), "1"});
  ASSERT_EQ(fork.status, 0) << fork.output;
  EXPECT_EQ(trimmed(fork.output), "2");
  int changes = 0;
  session.onChange = [&] { ++changes; };
  // The fork left the version held alone: noticed, with nothing to catch up.
  const std::int64_t seen = session.dataVersionSeen();
  EXPECT_FALSE(session.refreshIfChangedElsewhere());
  EXPECT_NE(session.dataVersionSeen(), seen);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(session.loadCount(), 1);
  std::vector<Version> versions = session.store().versions();
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions[1].parentID, session.versionID());
  EXPECT_EQ(versions[1].agentName, "Peer");
  EXPECT_EQ(versions[1].nodeCount, 1);

  PeerResult refused = runPeer({"delete-version", path.string(), "1"});
  EXPECT_EQ(refused.status, 3);
  EXPECT_EQ(trimmed(refused.output), "v1 has forks: v2. Delete those first.");

  const VersionID v1 = session.versionID();
  session.switchVersion(versions[1].id);
  EXPECT_EQ(session.graph().node(NodeHandle(1))->label, "Start");
  PeerResult deleted = runPeer({"delete-version", path.string(), "2"});
  ASSERT_EQ(deleted.status, 0) << deleted.output;
  EXPECT_FALSE(session.store().version(versions[1].id));
  EXPECT_EQ(session.store().currentVersionID(), v1) << "the deleted current version's parent";
  // The held version is gone: the edit reloads, fails, and writes nothing.
  EXPECT_EQ(localizedDescription(errorOf<ProjectError>([&] { performAddNode(session, "Lost"); })),
            "The project file is damaged: missing version " + versions[1].id.string());

  PeerResult only = runPeer({"delete-version", path.string(), "1"});
  EXPECT_EQ(only.status, 3);
  EXPECT_EQ(trimmed(only.output), "v1 is the only version.");
  session.switchVersion(v1);
  performRelabel(session, NodeHandle(1), "Still here");
  EXPECT_EQ(labelOnDisk(1), "Still here");
}

// B commits in a loop through one session while this process opens a session per edit, as the
// server does per tool call. Every stored rename of node 1 must start from the title the rename
// before it left (no lost update), whichever process made either.
TEST_F(CrossProcessTest, RacingEditsOfTwoProcessesLoseNoUpdate) {
  // A larger canvas makes loading slow enough for B's commits to land while a session loads.
  {
    ProjectSession setup = ProjectSession::open(path);
    setup.perform([](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
      Transaction bulk{"Add Nodes", ChangeOrigin::user, {}};
      for (int i = 0; i < 1500; ++i) {
        bulk.operations.push_back(GraphOperation::insertNode(freshNode(allocate(), "Bulk " + std::to_string(i))));
      }
      return bulk;
    });
  }
  const int peerEdits = 300;
  BackgroundPeer peer({"edit-loop", path.string(), "1", std::to_string(peerEdits), "B"}, directory / "peer.txt");
  ASSERT_TRUE(peer.started());

  int ownRenames = 0, ownAdds = 0, refusals = 0, iterations = 0;
  for (; iterations < 2000 && (iterations < 40 || peer.running()); ++iterations) {
    ProjectSession session = ProjectSession::open(path);
    const std::string text = "A-" + std::to_string(iterations);
    switch (iterations % 3) {
      case 0:
        performRelabel(session, NodeHandle(1), text);
        ++ownRenames;
        break;
      case 1:
        // Built from the graph as opened; refused when B renamed the node since.
        try {
          session.perform(relabel(session.graph(), NodeHandle(1), text));
          ++ownRenames;
        } catch (const GraphError& error) {
          ASSERT_EQ(error.kind, GraphError::Kind::staleLabel);
          ++refusals;
        }
        break;
      default:
        performAddNode(session, text);
        ++ownAdds;
        break;
    }
  }
  ASSERT_EQ(peer.wait(), 0) << fileText(directory / "peer.txt");
  EXPECT_EQ(trimmed(fileText(directory / "peer.txt")), std::to_string(peerEdits));

  ProjectStore store = ProjectStore::open(path);
  const VersionID version = store.currentVersionID();
  std::vector<std::string> stored = store.database().query(
      "SELECT op FROM operations JOIN transactions ON seq = txn_seq\n"
      "WHERE version_id = ? AND undone = 0 ORDER BY seq, ordinal",
      {version.string()}, [](const Row& row) { return row.text(0); });
  const NodeID first = store.loadGraph(version).node(NodeHandle(1))->id;
  std::string title = "Start";
  int renames = 0;
  for (const std::string& text : stored) {
    GraphOperation operation = GraphOperation::fromJSONText(text);
    const auto* rename = std::get_if<GraphOperation::SetLabel>(&operation.payload);
    if (!rename || rename->node != first) continue;
    ASSERT_EQ(rename->from, title) << "rename " << renames << " overwrote a title it never saw";
    title = rename->to;
    ++renames;
  }
  EXPECT_EQ(store.loadGraph(version).node(NodeHandle(1))->label, title);
  EXPECT_EQ(renames, peerEdits / 2 + ownRenames);
  EXPECT_EQ(store.transactionCount(version), 2 + peerEdits + ownRenames + ownAdds);
  EXPECT_EQ(store.loadGraph(version).nodes().size(), static_cast<std::size_t>(1 + 1500 + peerEdits / 2 + ownAdds));
  store.close();
  RecordProperty("iterations", iterations);
  RecordProperty("refusals", refusals);
}
