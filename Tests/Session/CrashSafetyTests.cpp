// Crash safety of the project file: a second process commits changes and reports each commit once
// it returned; it is killed with SIGKILL at random moments of its commits, again and again, on the
// same file.
// After every kill the file must open, pass SQLite's integrity check, hold a log that replays from
// the empty first version to exactly the stored canvas, and hold every change that was reported.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Session/SessionEdits.hpp"
#include "Store/Database.hpp"
#include "Support/TempDirectory.hpp"

extern char** environ;

namespace quillmere {
namespace {

using namespace quillmere::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char* const childProgram = QUILLMERE_COMMIT_CHILD;

/// The complete lines of the output; a line cut off by the kill is not one.
std::vector<std::string> completeLines(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(output.substr(start, end - start));
  return lines;
}

/// Whether the child's line reports a commit ("ready" and "fallback" report none).
bool reportsCommit(const std::string& line) { return line.starts_with("node ") || line.starts_with("edge "); }

/// When to kill the child: once it has reported `commits` commits, after `share` (0 to 1) of the
/// time one of its commits has taken so far, so that the kill lands anywhere in the next one.
struct KillMoment {
  int commits = 2;
  double share = 0;
};

/// Starts the child with its standard output on a pipe, kills it with SIGKILL at `moment` and
/// returns the lines it reported (without "ready"). The moment follows the child's own reports, so
/// however slowly a loaded machine or a sanitized build runs, the child has committed before it
/// dies; only a child that never reports is given up on, after minutes.
std::vector<std::string> runAndKill(const std::vector<std::string>& arguments, KillMoment moment) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  std::vector<std::string> all = {childProgram};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, childProgram, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (spawned != 0) {
    ::close(pipeEnds[0]);
    throw std::runtime_error("the child did not start");
  }

  // Read while waiting, so the child never blocks on a full pipe.
  using Clock = std::chrono::steady_clock;
  std::string output;
  const auto givenUp = Clock::now() + 5min;
  std::optional<Clock::time_point> firstCommit, killAt;
  char buffer[4096];
  while (true) {
    const auto now = Clock::now();
    if (now >= givenUp || (killAt && now >= killAt)) break;
    const auto until = killAt ? std::min(*killAt, givenUp) : givenUp;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    pollfd descriptor{pipeEnds[0], POLLIN, 0};
    if (::poll(&descriptor, 1, static_cast<int>(std::clamp<std::int64_t>(left, 1, 1000))) <= 0) continue;
    ssize_t count = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (count <= 0) break;  // the child finished early
    output.append(buffer, static_cast<std::size_t>(count));
    if (killAt) continue;
    const std::vector<std::string> lines = completeLines(output);
    const auto commits = std::count_if(lines.begin(), lines.end(), reportsCommit);
    if (commits >= 1 && !firstCommit) firstCommit = Clock::now();
    if (commits >= moment.commits) {
      // The commits after the first, one by one, took this long on average.
      const auto perCommit = (Clock::now() - *firstCommit) / std::max<std::int64_t>(commits - 1, 1);
      killAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(perCommit * moment.share);
    }
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  for (ssize_t count; (count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    output.append(buffer, static_cast<std::size_t>(count));
  ::close(pipeEnds[0]);

  std::vector<std::string> lines = completeLines(output);
  if (!lines.empty() && lines.front() == "ready") lines.erase(lines.begin());
  return lines;
}

/// The version's applied log, replayed in commit order onto the empty canvas it started from.
SceneGraph replayedLog(Database& database, const VersionID& version) {
  SceneGraph graph;
  auto transactions = database.query(
      "SELECT seq FROM transactions WHERE version_id = ? AND undone = 0 ORDER BY seq", {version.string()},
      [](const Row& row) { return row.integer(0); });
  for (std::int64_t seq : transactions) {
    auto operations = database.query("SELECT op FROM operations WHERE txn_seq = ? ORDER BY ordinal", {seq},
                                     [](const Row& row) { return GraphOperation::fromJSONText(row.text(0)); });
    for (const GraphOperation& operation : operations) graph.apply(operation);
  }
  return graph;
}

/// Checks the file as a person would find it after the crash.
void expectIntactAfterKill(const fs::path& file, const std::vector<std::string>& reported) {
  {
    Database database(file, false);
    EXPECT_EQ(database.scalar("PRAGMA integrity_check", [](const Row& row) { return row.text(0); }), "ok");
  }
  ProjectStore store = ProjectStore::open(file);
  const VersionID version = store.currentVersionID();
  const SceneGraph stored = store.loadGraph(version);
  EXPECT_EQ(replayedLog(store.database(), version), stored) << "the log does not replay to the stored canvas";

  std::set<std::string> labels;
  for (const auto& [id, node] : stored.nodes()) labels.insert(node.label);
  for (const std::string& line : reported) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "node") {
      std::string label;
      words >> label;
      EXPECT_TRUE(labels.count(label)) << "reported commit lost: " << line;
    } else if (kind == "edge") {
      std::int64_t from = 0, to = 0;
      words >> from >> to;
      const Node* a = stored.node(NodeHandle(from));
      const Node* b = stored.node(NodeHandle(to));
      bool found = false;
      if (a && b)
        for (const auto& [id, edge] : stored.edges())
          found = found || (edge.source == a->id && edge.target == b->id && edge.kind == EdgeKind::relatesTo);
      EXPECT_TRUE(found) << "reported commit lost: " << line;
    }
  }
  store.close();
}

class CrashSafetyTest : public ::testing::Test {
 protected:
  /// Kills a child running `mode` `kills` times on one file, each time at a random moment after its
  /// first commits, checking the file after each kill. Returns the lines all the children reported.
  std::vector<std::string> killRepeatedly(const std::string& mode, int kills) {
    std::random_device device;
    const unsigned seed = device();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> commits(2, 12);
    std::uniform_real_distribution<double> share(0, 1);
    std::vector<std::string> everything;
    for (int run = 0; run < kills; ++run) {
      const KillMoment moment{commits(random), share(random)};
      const std::vector<std::string> reported =
          runAndKill({mode, file.string(), "r" + std::to_string(run), "1000"}, moment);
      SCOPED_TRACE("after kill " + std::to_string(run + 1));
      everything.insert(everything.end(), reported.begin(), reported.end());
      expectIntactAfterKill(file, everything);
      if (HasFailure()) break;
    }
    return everything;
  }

  TempDirectory folder;
  fs::path file = folder / "crash.qmere";
};

TEST_F(CrashSafetyTest, SessionCommitsSurviveKillsAtAnyMoment) {
  ProjectSession::create(file).close();
  std::vector<std::string> reported = killRepeatedly("session", 15);
  EXPECT_FALSE(reported.empty()) << "the child never committed before it was killed";
  RecordProperty("commits", static_cast<int>(reported.size()));
}

TEST_F(CrashSafetyTest, ServerCommitsSurviveKillsAtAnyMoment) {
  // Nodes for the connect tool to join while the server has no add_nodes; logged like any commit.
  {
    ProjectSession session = ProjectSession::create(file);
    session.perform([](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
      Transaction seeds{"Add Nodes", ChangeOrigin::user, {}};
      for (int i = 0; i < 800; ++i)
        seeds.operations.push_back(GraphOperation::insertNode(freshNode(allocate(), "seed-" + std::to_string(i))));
      return seeds;
    });
    session.close();
  }
  std::vector<std::string> reported = killRepeatedly("server", 15);
  std::size_t commits = 0;
  bool fellBack = false;
  for (const std::string& line : reported) {
    commits += line != "fallback";
    fellBack = fellBack || line == "fallback";
  }
  EXPECT_GT(commits, 0u) << "the child never committed before it was killed";
  RecordProperty("commits", static_cast<int>(commits));
  RecordProperty("tool", fellBack ? "connect (the server has no add_nodes)" : "add_nodes through the server");
}

}  // namespace
}  // namespace quillmere
