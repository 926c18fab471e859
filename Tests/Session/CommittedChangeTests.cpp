// A change, undo or redo whose COMMIT went through is reported done, whatever fails after it: every
// statement the connection runs after the COMMIT is refused (as a read refused busy on a loaded
// machine would be). A caller told "failed" would make the change again.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <ostream>
#include <functional>
#include <string>
#include <vector>

#include "ManualScheduler.hpp"
#include "SessionEdits.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using namespace quillmere::testing;

namespace {

/// While armed, every statement a connection opened meanwhile starts after a COMMIT of its own is
/// interrupted.
class RefusedAfterCommit {
 public:
  RefusedAfterCommit() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&install)); }
  ~RefusedAfterCommit() {
    disarm();
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&install));
  }
  RefusedAfterCommit(const RefusedAfterCommit&) = delete;
  RefusedAfterCommit& operator=(const RefusedAfterCommit&) = delete;

  void arm() {
    committed_ = false;
    refusing_ = false;
    refused_ = 0;
    armed_ = true;
  }
  void disarm() {
    armed_ = false;
    refusing_ = false;
  }
  int refused() const { return refused_; }

 private:
  static int install(sqlite3* db, const char**, const void*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, &trace, nullptr);
    sqlite3_progress_handler(db, 1, &progress, nullptr);
    return SQLITE_OK;
  }

  static int trace(unsigned type, void*, void* statement, void*) {
    if (!armed_) return 0;
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    // Finished: the COMMIT went through; the next statement to start is refused.
    if (type == SQLITE_TRACE_PROFILE && sql != nullptr && std::string(sql) == "COMMIT") committed_ = true;
    if (type == SQLITE_TRACE_STMT && committed_) refusing_ = true;
    return 0;
  }

  static int progress(void*) {
    if (!armed_ || !refusing_) return 0;
    ++refused_;
    return 1;
  }

  static inline std::atomic<bool> armed_ = false;
  static inline std::atomic<bool> committed_ = false;
  static inline std::atomic<bool> refusing_ = false;
  static inline std::atomic<int> refused_ = 0;
};

struct Case {
  const char* name;
  // Returns whether the session says the change was made.
  std::function<bool(ProjectSession&)> change;
  // The titles the file holds after it; the undo and redo labels the session shows.
  std::vector<std::string> titles;
  std::optional<std::string> undoLabel;
  std::optional<std::string> redoLabel;
  friend void PrintTo(const Case& test, std::ostream* out) { *out << test.name; }
};

class CommittedChangeTest : public ::testing::TestWithParam<Case> {
 protected:
  RefusedAfterCommit refusal;
  TempDirectory directory;
  std::filesystem::path path = directory / "committed.qmere";
  ManualScheduler scheduler;

  std::vector<std::string> titlesInFile() {
    ProjectStore other = ProjectStore::open(path);
    std::vector<std::string> titles =
        other.database().query("SELECT label FROM nodes ORDER BY label", [](const Row& row) { return row.text(0); });
    other.close();
    return titles;
  }
};

}  // namespace

TEST_P(CommittedChangeTest, IsReportedDoneWhenEveryReadAfterTheCommitIsRefused) {
  const Case& test = GetParam();
  ProjectSession session = ProjectSession::create(path, &scheduler);
  performAddNode(session, "One");
  performAddNode(session, "Two");
  session.undo();
  int changes = 0;
  session.onChange = [&] { ++changes; };

  refusal.arm();
  bool done = false;
  EXPECT_NO_THROW(done = test.change(session));
  // The refusal reaches the session's connection: a read after the change is refused.
  EXPECT_ANY_THROW(session.store().undoLabel(session.versionID()));
  refusal.disarm();
  EXPECT_GT(refusal.refused(), 0);

  EXPECT_TRUE(done);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(titlesInFile(), test.titles);
  std::vector<std::string> held;
  for (const auto& [id, node] : session.graph().nodes()) held.push_back(node.label);
  std::sort(held.begin(), held.end());
  EXPECT_EQ(held, test.titles);
  EXPECT_EQ(session.undoLabel(), test.undoLabel);
  EXPECT_EQ(session.redoLabel(), test.redoLabel);
  session.close();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, CommittedChangeTest,
    ::testing::Values(
        Case{"Add", [](ProjectSession& s) { return performAddNode(s, "Three").number > 0; }, {"One", "Three"},
             "Add Node", std::nullopt},
        Case{"Undo", [](ProjectSession& s) { return s.undo(); }, {}, std::nullopt, "Add Node"},
        Case{"Redo", [](ProjectSession& s) { return s.redo(); }, {"One", "Two"}, "Add Node", std::nullopt}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
