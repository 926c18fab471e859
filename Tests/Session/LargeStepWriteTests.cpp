// Large steps whose file write runs on another thread: what the steps leave in memory and in the
// file is what writing them on the calling thread leaves, the session turns away polls and changes
// while the write runs, and a write that fails leaves the graph, the titles and the file as they were.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "SessionEdits.hpp"
#include "Store/Database.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using namespace quillmere::testing;

namespace {

class LargeStepWriteTest : public ::testing::Test {
 protected:
  TempDirectory directory;

  /// A project of `count` nodes in a chain of connections, made in one step.
  static ProjectSession chain(const std::filesystem::path& file, int count) {
    ProjectSession session = ProjectSession::create(file);
    performAddChain(session, count);
    return session;
  }

  static Transaction deleteAll(const SceneGraph& graph) {
    std::vector<NodeID> all;
    for (const auto& [id, node] : graph.nodes()) all.push_back(id);
    return Transaction::deleteNodes(all, graph, "Delete", ChangeOrigin::user);
  }

  /// Runs the write on a thread of its own, first calling `during` there.
  static ProjectSession::WriteRunner onAnotherThread(const std::function<void()>& during) {
    return [during](const std::function<void()>& write) {
      std::exception_ptr failure;
      std::thread worker([&] {
        try {
          if (during) during();
          write();
        } catch (...) {
          failure = std::current_exception();
        }
      });
      worker.join();
      if (failure) std::rethrow_exception(failure);
    };
  }

  /// Holds a large step's write once it changed its first node (a temporary trigger calls into the
  /// test from the writing thread), so that the calling thread can act while the write is under
  /// way, as the window's thread goes on with its poll ticks and keys.
  class MidWrite {
   public:
    explicit MidWrite(Database& database)
        : database_(database), function_(database.defineTextFunction("held_mid_write", [this](std::string_view) {
            hold();
            return std::optional<std::string>();
          })) {
      for (const char* change : {"INSERT", "DELETE"})
        database_.execute(std::string("CREATE TEMP TRIGGER held_on_") + change + " BEFORE " + change +
                          " ON main.nodes BEGIN SELECT held_mid_write('x'); END");
    }
    ~MidWrite() {
      for (const char* change : {"INSERT", "DELETE"})
        database_.execute(std::string("DROP TRIGGER IF EXISTS temp.held_on_") + change);
    }

    /// Runs the write on a thread of its own and `during` on the calling thread while it is held.
    ProjectSession::WriteRunner runner(std::function<void()> during) {
      return [this, during](const std::function<void()>& write) {
        {
          std::lock_guard lock(mutex_);
          armed_ = true;
          held_ = false;
          done_ = false;
        }
        std::exception_ptr failure;
        std::thread worker([&] {
          try {
            write();
          } catch (...) {
            failure = std::current_exception();
          }
          std::lock_guard lock(mutex_);
          done_ = true;
          changed_.notify_all();
        });
        bool held = false;
        {
          std::unique_lock lock(mutex_);
          changed_.wait_for(lock, std::chrono::seconds(60), [&] { return held_ || done_; });
          held = held_;
        }
        if (held) during();
        {
          std::lock_guard lock(mutex_);
          armed_ = false;
          changed_.notify_all();
        }
        worker.join();
        EXPECT_TRUE(held) << "the write was never under way";
        if (failure) std::rethrow_exception(failure);
      };
    }

   private:
    void hold() {
      std::unique_lock lock(mutex_);
      if (!armed_ || held_) return;
      held_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(60), [&] { return !armed_; });
    }

    Database& database_;
    Database::TextFunction function_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool held_ = false;
    bool done_ = false;
  };
};

}  // namespace

// The whole canvas deleted, undone, redone and undone again, on canvases below, at and above the
// size that makes a step large: the same graph, file and titles each time, and only large steps go
// through the runner, during which (once the write changed its first row) the session's own thread
// finds its polls answered with nothing and its other changes refused.
TEST_F(LargeStepWriteTest, WholeCanvasStepsWrittenOnAnotherThreadLeaveWhatTheCallingThreadWould) {
  struct Case {
    const char* name;
    int nodes;  // the delete has 2 * nodes - 1 operations
    bool large;
  } cases[] = {{"below the threshold", 5, false}, {"at it", 10, true}, {"above it", 40, true}};
  constexpr std::size_t threshold = 19;
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = directory / ("steps-" + std::to_string(++index) + ".qmere");
    ProjectSession session = chain(file, c.nodes);
    const SceneGraph stored = session.graph();
    ProjectStore other = ProjectStore::open(file);
    const std::thread::id caller = std::this_thread::get_id();
    int writes = 0;
    int changes = 0;
    SceneGraph shown = stored;  // the graph before the step under way
    session.onChange = [&] {
      EXPECT_EQ(std::this_thread::get_id(), caller) << "the change is told on the session's thread";
      ++changes;
    };
    session.largeStepFrom = threshold;
    std::optional<MidWrite> midWrite(std::in_place, session.store().database());
    session.writeLargeStep = midWrite->runner([&] {
      ++writes;
      EXPECT_EQ(std::this_thread::get_id(), caller);
      EXPECT_TRUE(session.isWriting());
      EXPECT_FALSE(session.refreshIfChangedElsewhere());
      EXPECT_THROW(performAddNode(session, "Meanwhile"), std::logic_error);
      EXPECT_THROW(session.undo(), std::logic_error);
      EXPECT_EQ(session.graph(), shown) << "the graph shown stays until the write is done";
    });

    const auto check = [&](bool empty, const char* undo, const char* redo) {
      EXPECT_FALSE(session.isWriting());
      EXPECT_EQ(session.graph(), empty ? SceneGraph() : stored);
      EXPECT_EQ(other.loadGraph(session.versionID()), session.graph());
      EXPECT_EQ(session.undoLabel(), undo ? std::optional<std::string>(undo) : std::nullopt);
      EXPECT_EQ(session.redoLabel(), redo ? std::optional<std::string>(redo) : std::nullopt);
      shown = session.graph();
    };
    session.perform([](const SceneGraph& graph, const ProjectSession::HandleAllocator&) { return deleteAll(graph); });
    check(true, "Delete", nullptr);
    ASSERT_TRUE(session.undo());
    check(false, "Add Nodes", "Delete");
    ASSERT_TRUE(session.redo());
    check(true, "Delete", nullptr);
    ASSERT_TRUE(session.undo());
    check(false, "Add Nodes", "Delete");
    EXPECT_EQ(writes, c.large ? 4 : 0);
    EXPECT_EQ(changes, 4);
    midWrite.reset();

    // A small edit after them is written here, and the session follows another connection again.
    performAddNode(session, "After");
    EXPECT_EQ(writes, c.large ? 4 : 0);
    ProjectSession elsewhere = ProjectSession::open(file);
    performAddNode(elsewhere, "Elsewhere");
    elsewhere.close();
    EXPECT_TRUE(session.refreshIfChangedElsewhere());
    EXPECT_EQ(session.graph().nodes().size(), stored.nodes().size() + 2);
    other.close();
  }
}

// The write fails halfway (its rows refused, as a full disk refuses them): the failure passes on,
// and the graph, the titles and the file are as before the step; the next step goes through.
TEST_F(LargeStepWriteTest, AFailedWriteOnAnotherThreadLeavesTheGraphTheTitlesAndTheFile) {
  struct Case {
    const char* name;
    bool undoing;        // the delete is done first, and its undo fails
    const char* refuse;  // the statement the temporary trigger refuses
  } cases[] = {{"the delete", false, "DELETE"}, {"its undo", true, "INSERT"}};
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = directory / ("failing-" + std::to_string(++index) + ".qmere");
    ProjectSession session = chain(file, 30);
    const SceneGraph stored = session.graph();
    session.largeStepFrom = 10;
    bool refusing = false;
    session.writeLargeStep = onAnotherThread([&] {
      if (!refusing) return;
      session.store().database().execute(std::string("CREATE TEMP TRIGGER refuse BEFORE ") + c.refuse +
                                         " ON main.nodes BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    });
    if (c.undoing)
      session.perform([](const SceneGraph& graph, const ProjectSession::HandleAllocator&) { return deleteAll(graph); });
    const SceneGraph before = session.graph();
    const std::optional<std::string> undo = session.undoLabel();
    const std::optional<std::string> redo = session.redoLabel();

    refusing = true;
    const auto step = [&] {
      if (c.undoing) session.undo();
      else session.perform([](const SceneGraph& graph, const ProjectSession::HandleAllocator&) { return deleteAll(graph); });
    };
    EXPECT_THROW(step(), SQLiteError);
    EXPECT_FALSE(session.isWriting());
    EXPECT_EQ(session.graph(), before);
    EXPECT_EQ(session.undoLabel(), undo);
    EXPECT_EQ(session.redoLabel(), redo);
    ProjectStore other = ProjectStore::open(file);
    EXPECT_EQ(other.loadGraph(session.versionID()), before);
    EXPECT_EQ(other.undoLabel(session.versionID()), undo);

    refusing = false;
    // Rolled back with the step, it is gone already.
    session.store().database().execute("DROP TRIGGER IF EXISTS temp.refuse");
    step();
    EXPECT_EQ(session.graph(), c.undoing ? stored : SceneGraph());
    EXPECT_EQ(other.loadGraph(session.versionID()), session.graph());
    other.close();
  }
}

// A step built where it is written (a large deletion): the builder runs on the writing thread on
// the graph held; there the graph the step makes is told before its rows are in the file, and it is
// the very graph the session holds afterwards. Undo and redo tell theirs too. A step the caller
// expects to be small is built on its own thread, and one that builds nothing writes nothing.
TEST_F(LargeStepWriteTest, AStepBuiltWhereItIsWrittenTellsTheGraphItMakesBeforeItsRows) {
  const std::filesystem::path file = directory / "built.qmere";
  ProjectSession session = chain(file, 20);  // a delete of everything: 39 operations
  const SceneGraph stored = session.graph();
  ProjectStore other = ProjectStore::open(file);
  const std::thread::id caller = std::this_thread::get_id();
  session.largeStepFrom = 19;
  session.writeLargeStep = onAnotherThread(nullptr);
  std::vector<SceneGraph> told;
  session.onWritingGraph = [&](const SceneGraph& next) {
    EXPECT_NE(std::this_thread::get_id(), caller);
    EXPECT_EQ(other.loadGraph(session.versionID()), stored == next ? SceneGraph() : stored)
        << "told before the step's rows are in the file";
    told.push_back(next);
  };
  std::optional<std::thread::id> builtOn;
  const auto deleting = [&](bool nothing) {
    return [&, nothing](const SceneGraph& graph, const ProjectSession::HandleAllocator&) {
      builtOn = std::this_thread::get_id();
      EXPECT_TRUE(graph.isIdentical(session.graph()));
      return nothing ? Transaction{} : deleteAll(graph);
    };
  };

  // Expected small, built empty: built here, nothing written or told.
  session.perform(deleting(true), 5);
  EXPECT_EQ(builtOn, caller);
  // Expected large, built empty: built there, still nothing.
  session.perform(deleting(true), 40);
  ASSERT_TRUE(builtOn.has_value());
  EXPECT_NE(*builtOn, caller);
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(session.undoLabel(), "Add Nodes");

  session.perform(deleting(false), 40);
  EXPECT_NE(*builtOn, caller);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told.back().isIdentical(session.graph())) << "the graph told is the graph held";
  EXPECT_TRUE(session.graph().nodes().empty());
  EXPECT_EQ(other.loadGraph(session.versionID()), SceneGraph());
  EXPECT_EQ(session.undoLabel(), "Delete");

  ASSERT_TRUE(session.undo());
  ASSERT_EQ(told.size(), 2u);
  EXPECT_TRUE(told.back().isIdentical(session.graph()));
  EXPECT_EQ(session.graph(), stored);
  ASSERT_TRUE(session.redo());
  ASSERT_EQ(told.size(), 3u);
  EXPECT_TRUE(told.back().isIdentical(session.graph()));

  // Expected small but large once built: built here, written there.
  ASSERT_TRUE(session.undo());
  session.perform(deleting(false), 5);
  EXPECT_EQ(builtOn, caller);
  EXPECT_EQ(told.size(), 5u);
  EXPECT_TRUE(session.graph().nodes().empty());
  other.close();
}
