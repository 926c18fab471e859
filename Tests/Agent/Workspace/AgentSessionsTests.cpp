/*
 * Checks the register of running assistant sessions, kept as one preferences entry for each
 * process. Sessions are recorded and removed by pid; listing them takes a test for whether a
 * process runs, returns the sessions that pass and deletes the entries that fail or cannot be
 * read. Most tests pass a made-up process test, so the outcome does not depend on what runs on the
 * machine. The last test covers which files a session may reach, given its root and the untitled
 * folder.
 */
#include <gtest/gtest.h>

#include <set>

#include "Agent/Workspace/AgentSessions.hpp"
#include "Platform/Files.hpp"
#include "Platform/PreferencesFile.hpp"
#include "Platform/Process.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using quillmere::testing::TempDirectory;
namespace fs = std::filesystem;

namespace {

class AgentSessionsTest : public ::testing::Test {
 protected:
  TempDirectory folder;
  // Only a path at first: the file does not exist until something is stored, which the purge test
  // relies on.
  PreferencesFile preferences{folder / "domain.json"};

  // Stands in for the real process check. The set is captured by value, so the returned function
  // stays valid after the argument is gone.
  static std::function<bool(std::int32_t)> running(std::set<std::int32_t> pids) {
    return [pids](std::int32_t pid) { return pids.contains(pid); };
  }
  // Calling this also purges, because live() does, so one call affects what the next one finds.
  std::vector<std::int32_t> livePids(const std::function<bool(std::int32_t)>& isRunning) {
    std::vector<std::int32_t> pids;
    for (const auto& session : AgentSessions::live(preferences, isRunning)) pids.push_back(session.pid);
    return pids;
  }
};

}  // namespace

TEST_F(AgentSessionsTest, RecordStoresJSONDataUnderThePidKeyAndRemoveDeletesIt) {
  AgentSession session{4242, "Claude Code", "/work/repo"};
  AgentSessions::record(session, preferences);
  auto data = preferences.data("agentSession.4242");
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(AgentSession::fromJSON(parseJSON(data->bytes)), session);
  AgentSessions::remove(4242, preferences);
  EXPECT_TRUE(preferences.entries().empty());

  AgentSession bare{7, std::nullopt, std::nullopt};
  // Absent fields are left out of the JSON and not written as null, though reading accepts null.
  EXPECT_EQ(bare.json(), Json::parse(R"({"pid":7})"));
}

TEST_F(AgentSessionsTest, DecodingAcceptsNullsAndIgnoresOtherKeys) {
  EXPECT_EQ(AgentSession::fromJSON(Json::parse(R"({"pid":5,"agentName":null,"root":null,"extra":[1]})")),
            (AgentSession{5, std::nullopt, std::nullopt}));
  // In turn: no pid, a pid as text, one more than the largest 32-bit value, a fraction, and a root
  // that is not text.
  for (const char* text : {R"({"agentName":"x"})", R"({"pid":"5"})", R"({"pid":2147483648})",
                           R"({"pid":1.5})", R"({"pid":5,"root":3})"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(AgentSession::fromJSON(Json::parse(text)), DecodingError);
  }
}

TEST_F(AgentSessionsTest, LiveListsRunningEntriesByPidAndPurgesTheRest) {
  EXPECT_TRUE(AgentSessions::live(preferences, running({})).empty());
  EXPECT_FALSE(fs::exists(preferences.file())) << "nothing to purge, nothing written";

  // Recorded out of order to show that the list is sorted. Pid 9 is missing from the running set
  // below and must go.
  for (std::int32_t pid : {812, 77, 5000, 9}) AgentSessions::record({pid, std::nullopt, std::nullopt}, preferences);
  preferences.set("agentSession.13", std::string(R"({"pid":13})"));          // text, not data
  preferences.set("agentSession.14", PreferencesFile::Data{"not json"});    // undecodable
  preferences.set("agentSession.15", PreferencesFile::Unrecognized{"null"});  // neither
  // Lacks the dot of the session keys, so the purge must leave it alone.
  preferences.set("agentSessionLike", std::int64_t{1});
  preferences.set("openProjectPID", std::int64_t{9});

  // Pids 13 to 15 are said to be running, so their entries can only be dropped because their
  // contents are unusable. The result is in numeric order.
  EXPECT_EQ(livePids(running({812, 77, 5000, 13, 14, 15})), (std::vector<std::int32_t>{77, 812, 5000}));
  auto entries = preferences.entries();
  std::vector<std::string> keys;
  for (const auto& [key, value] : entries) keys.push_back(key);
  // Keys come back in text order, which puts "5000" before "77". The openProjectPID entry survives
  // although it holds 9, a pid that is not running.
  EXPECT_EQ(keys, (std::vector<std::string>{"agentSession.5000", "agentSession.77", "agentSession.812",
                                            "agentSessionLike", "openProjectPID"}));
}

TEST_F(AgentSessionsTest, PidInsideTheEntryIsTheOneTested) {
  // The key says 1 and the entry says 31. The first check keeps the entry because 31 runs; the
  // second drops it although 1 does.
  preferences.set("agentSession.1", PreferencesFile::Data{R"({"pid":31})"});
  EXPECT_EQ(livePids(running({31})), (std::vector<std::int32_t>{31}));
  EXPECT_EQ(livePids(running({1})), (std::vector<std::int32_t>{}));
}

// kill(0, 0) and kill(-1, 0) succeed for the caller's own group, so such an entry would never go.
TEST_F(AgentSessionsTest, EntriesWithPidBelowOneArePurged) {
  // Recording does not check the pid, so these entries really are stored and it is left to live()
  // to remove them.
  for (std::int32_t pid : {0, -1}) AgentSessions::record({pid, std::nullopt, std::nullopt}, preferences);
  AgentSessions::record({currentProcessID(), "me", std::nullopt}, preferences);
  // The real process check is used here, with this test's own pid as the one that must pass.
  EXPECT_EQ(livePids(AgentSessions::defaultIsRunning), (std::vector<std::int32_t>{currentProcessID()}));
  EXPECT_EQ(livePids([](std::int32_t) { return true; }), (std::vector<std::int32_t>{currentProcessID()}));
  EXPECT_EQ(preferences.entries().size(), 1u);
}

TEST_F(AgentSessionsTest, ReachesFilesInsideItsRootAndUntitledCanvases) {
  fs::create_directories(folder / "repo/ideas");
  fs::create_directories(folder / "untitled/nested");
  // A second name for the repository, so that a root and a file can reach the same place by
  // different paths.
  fs::create_directory_symlink(folder / "repo", folder / "repo-link");
  auto untitled = folder / "untitled";
  struct Case {
    const char* name;
    std::optional<std::string> root;
    fs::path file;
    bool reaches;
  };
  // The project files themselves do not exist, only their folders and the link, so links have to
  // be followed without the file being there. Canvases count only directly inside the untitled
  // folder, not in "nested".
  const Case cases[] = {
      {"no root reaches everything", std::nullopt, "/anywhere/x.qmere", true},
      {"directly in the untitled folder", (folder / "repo").string(), untitled / "Untitled.qmere", true},
      {"inside the root", (folder / "repo").string(), folder / "repo/ideas/plan.qmere", true},
      {"root given through a link", (folder / "repo-link").string(), folder / "repo/ideas/plan.qmere", true},
      {"file named through a link", (folder / "repo").string(), folder / "repo-link/plan.qmere", true},
      {"outside the root", (folder / "repo").string(), folder / "other/plan.qmere", false},
      {"below the untitled folder", (folder / "repo").string(), untitled / "nested/x.qmere", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ((AgentSession{1, std::nullopt, c.root}.reaches(c.file, untitled)), c.reaches);
  }
}
