// A -shm put back alone (git restore, a sync tool's older copy renamed over it) while a database
// browser keeps commits in the -wal: each program holding the file opens the path again through the
// index put there, and the log at the path still holds their commits. A clean under the browser
// then takes that log: every program's commits are made again in the file, whoever looks first,
// never lost without a word. Real processes read and write beside the session.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Session/PlanProjectTest.hpp"
#include "Session/SessionEdits.hpp"
#include "Session/SessionPool.hpp"
#include "Session/WaitingPeer.hpp"
#include "Store/SQLiteError.hpp"
#include "Support/FoundOnDisk.hpp"
#include "Support/HeldRead.hpp"

using namespace quillmere;
using namespace quillmere::testing;

namespace {

namespace fs = std::filesystem;

class RestoredIndexTest : public PlanProjectTest {};

TEST_F(RestoredIndexTest, CommitsInTheLogBesideAnIndexPutBackAreMadeAgainAfterACleanWhoeverLooksFirst) {
  struct Case {
    const char* name;
    bool server;
    bool sessionLooksFirst;
  };
  const Case cases[] = {
      {"the window; it looks first", false, true},
      {"the window; the other program looks first", false, false},
      {"a server's kept session; it looks first", true, true},
      {"a server's kept session; the other program looks first", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != cases) {
      ProjectStore::removeFiles(file);
      SetUp();
    }
    std::optional<ProjectSession> window;
    SessionPool pool;
    std::vector<std::string> told;
    pool.onDroppedAtClose = [&](const CommitsDroppedError& dropped) { told.push_back(dropped.localizedDescription()); };
    if (!c.server) window.emplace(applicationSession());
    // The window's edit or poll, or a server's call on its kept session.
    const auto call = [&](auto body) {
      try {
        if (window) {
          body(*window);
          return;
        }
        ProjectSession& kept = pool.acquire(file);
        try {
          body(kept);
        } catch (...) {
          pool.release(kept);
          throw;
        }
        pool.release(kept);
      } catch (const CommitsDroppedError& dropped) {
        told.push_back(dropped.localizedDescription());
      }
    };
    const auto add = [&](const std::string& title) {
      call([&](ProjectSession& session) { performAddNode(session, title); });
    };
    ServingPeer other(file);
    ASSERT_TRUE(other.opened());

    std::optional<HeldRead> browser(std::in_place, file);
    ASSERT_TRUE(browser->holding());
    add("Mine");
    ASSERT_EQ(other.ask("add Theirs"), "ok");
    // git restore of the -shm: a copy of it, renamed back over it.
    const fs::path index = companion(file, "-shm");
    const fs::path copy = directory / "index-copy";
    fs::copy_file(index, copy);
    fs::rename(copy, index);
    // The browser is opened again, reading through the index at the path; each program writes,
    // opening the path again first.
    std::optional<HeldRead> again(std::in_place, file);
    ASSERT_TRUE(again->holding());
    ASSERT_TRUE(browser->end());
    browser.reset();
    add("Mine 2");
    ASSERT_EQ(other.ask("add Theirs 2"), "ok");
    ASSERT_GT(fs::file_size(companion(file, "-wal")), 0u);

    removeCompanions();
    std::string othersSaw;
    if (c.sessionLooksFirst) {
      call([](ProjectSession& session) { session.refreshIfChangedElsewhere(); });
      othersSaw = other.ask("titles");
    } else {
      othersSaw = other.ask("titles");
      call([](ProjectSession& session) { session.refreshIfChangedElsewhere(); });
    }
    EXPECT_EQ(othersSaw.rfind("refused", 0), std::string::npos) << othersSaw;
    ASSERT_EQ(other.ask("close"), "ok");
    if (window) window->close();
    pool.clear();
    ASSERT_TRUE(again->end());

    const FoundOnDisk found = foundOnDisk(file);
    EXPECT_EQ(found.integrity, "ok");
    EXPECT_EQ(found.foreignKeyFaults, 0);
    EXPECT_EQ(found.titles, (std::set<std::string>{"Start", "Mine", "Theirs", "Mine 2", "Theirs 2"}));
    EXPECT_TRUE(told.empty()) << told.front();
  }
}

}  // namespace
