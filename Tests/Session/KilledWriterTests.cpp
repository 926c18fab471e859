// A writer killed while a database browser held a read leaves commits it acknowledged in the -wal,
// and nobody of ours is left to copy them: the programs still holding the file are idle. One of them
// copies the frames in once the browser lets go (never while it reads), so that a clean afterwards
// loses nothing. And a checkout before that happens never deletes them with the log, whoever
// holds the file replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Session/KilledWriter.hpp"
#include "Session/PlanProjectTest.hpp"
#include "Session/SessionPool.hpp"
#include "Store/Companions/SetAsideLog.hpp"
#include "Store/LogKeeper.hpp"
#include "Support/Eventually.hpp"
#include "Support/FoundOnDisk.hpp"
#include "Support/HeldRead.hpp"

using namespace quillmere;
using namespace quillmere::testing;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

class KilledWriterTest : public PlanProjectTest {};

// The window (its poll tick) or a server's kept session (its idle rounds) holds the project.
// While the browser reads, their attempts copy nothing; once it lets go, the killed writer's nodes
// reach the file, and `git clean -fX` then takes nothing with it.
TEST_F(KilledWriterTest, AnIdleHolderCopiesAKilledWritersCommitsInOnceTheBrowserLetsGo) {
  struct Holders {
    const char* name;
    bool window;
    bool keptSession;
  };
  for (const Holders& holders : {Holders{"the window", true, false}, Holders{"a kept session", false, true}}) {
    SCOPED_TRACE(holders.name);
    const fs::path plan = directory / (std::string(holders.name) + ".qmere");
    {
      ProjectSession session = ProjectSession::create(plan);
      performAddNode(session, "Start");
      session.close();
    }
    LogKeeper keeper;
    std::optional<ProjectSession> window;
    SessionPool server;
    if (holders.window) {
      window.emplace(ProjectSession::open(plan));
      window->store().database().requireFileAtPathForWrites();
      window->setLogKeeper(&keeper);
    }
    if (holders.keptSession) server.release(server.acquire(plan));
    const auto idleRound = [&] {
      if (window) {
        window->refreshIfChangedElsewhere();
        window->resetLogSoon();
      }
      server.followIdle();
    };
    const auto attempts = [&] { return keeper.attempts() + (holders.keptSession ? server.keeper().attempts() : 0); };

    std::vector<std::string> killed;
    {
      HeldRead browser(plan);
      ASSERT_TRUE(browser.holding());
      // Its first line says it is ready.
      killed = reportedNodes(runCommitChildUntilKilled(plan, "Killed", 4));
      ASSERT_GE(killed.size(), 3u);
      // Copied now, the log would be cut short at the browser's snapshot. (A few rounds, in which
      // the holders' keepers try.)
      const std::size_t before = attempts();
      for (int round = 0; round < 100 && attempts() < before + 3; ++round) {
        idleRound();
        std::this_thread::sleep_for(20ms);
      }
      for (const std::string& title : killed) EXPECT_FALSE(titlesInFileAlone(plan).contains(title)) << title;
      ASSERT_TRUE(browser.end());
    }
    const auto holdsAll = [&] {
      const std::set<std::string> alone = titlesInFileAlone(plan);
      for (const std::string& title : killed)
        if (!alone.contains(title)) return false;
      return true;
    };
    EXPECT_TRUE(eventually([&] {
      idleRound();
      return holdsAll();
    })) << "the killed writer's commits are still only in the log";

    // git clean -fX.
    fs::remove(companion(plan, "-wal"));
    fs::remove(companion(plan, "-shm"));
    idleRound();
    if (window) {
      for (const std::string& title : killed) EXPECT_TRUE(titles(window->graph()).contains(title)) << title;
      window->close();
    }
    server.clear();
    const FoundOnDisk found = foundOnDisk(plan);
    EXPECT_EQ(found.integrity, "ok");
    for (const std::string& title : killed) EXPECT_TRUE(found.titles.contains(title)) << title;
  }
}

// git checkout writes the branch's file in place of the project while the killed writer's log
// stands beside it, before anyone copied it in: the log was begun on the content replaced. Held by
// nobody, by a server's kept session of this process or by another program, it is judged by its
// content all the same: replayed into a file that is the content it was begun on (a checkout away
// and back), set aside and told beside any other, never deleted.
TEST_F(KilledWriterTest, ACheckoutBesideAKilledWritersLogKeepsItsCommitsWhoeverHoldsTheFile) {
  enum class Holder { nobody, keptSession, anotherProgram };
  for (const Holder holder : {Holder::nobody, Holder::keptSession, Holder::anotherProgram}) {
    for (const bool sameContent : {true, false}) {
      const std::string name = std::string(holder == Holder::nobody       ? "nobody"
                                           : holder == Holder::keptSession ? "kept"
                                                                           : "other") +
                               (sameContent ? "-back" : "-branch");
      SCOPED_TRACE(name);
      const fs::path plan = directory / (name + ".qmere");
      const fs::path branch = directory / (name + "-branch.bin");
      {
        ProjectSession session = ProjectSession::create(plan);
        performAddNode(session, "Start");
        session.close();
      }
      fs::copy_file(plan, branch);
      if (!sameContent) {
        ProjectSession session = ProjectSession::open(branch);
        performAddNode(session, "On the branch");
        session.close();
        fs::remove(companion(branch, "-wal"));
        fs::remove(companion(branch, "-shm"));
      }
      SessionPool server;
      if (holder == Holder::keptSession) server.release(server.acquire(plan));
      std::optional<HeldRead> other;
      if (holder == Holder::anotherProgram) {
        other.emplace(plan, true);
        ASSERT_TRUE(other->holding());
      }
      std::vector<std::string> killed;
      {
        HeldRead browser(plan);
        ASSERT_TRUE(browser.holding());
        killed = reportedNodes(runCommitChildUntilKilled(plan, "Killed", 4));
        ASSERT_GE(killed.size(), 3u);
        // Closing last, it would copy the log in itself; with others holding the file it is not last.
        browser.crash();
      }
      // git checkout: the branch's bytes in a new file renamed over the project.
      const fs::path written = directory / (name + ".checkout");
      fs::copy_file(branch, written);
      fs::rename(written, plan);

      ProjectSession opened = ProjectSession::open(plan);
      const std::set<std::string> shown = titles(opened.graph());
      opened.close();
      server.clear();
      other.reset();
      const fs::path aside = setAsideLogPath(resolvedPath(plan));
      if (sameContent) {
        for (const std::string& title : killed) EXPECT_TRUE(shown.contains(title)) << title;
        EXPECT_FALSE(fs::exists(aside));
      } else {
        EXPECT_EQ(shown, (std::set<std::string>{"Start", "On the branch"}));
        const std::optional<SetAsideLog> setAside = describeLog(aside, std::nullopt, {});
        EXPECT_TRUE(setAside && setAside->titles) << "the killed writer's log was deleted";
        for (const std::string& title : killed)
          EXPECT_TRUE(setAside && setAside->titles && std::ranges::count(*setAside->titles, title)) << title;
        // Told once: a server's next answer about the file, or the window.
        EXPECT_TRUE(takeSetAsideLog(plan) || untoldSetAsideLog(plan, std::nullopt, {}));
      }
      const FoundOnDisk found = foundOnDisk(plan);
      EXPECT_EQ(found.integrity, "ok");
    }
  }
}

}  // namespace
