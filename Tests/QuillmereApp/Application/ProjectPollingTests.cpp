// The project controller's polling: the activity decision and its notice, the spacing of file
// scans and the connected-assistant list as tables; then the controller on real files, with a
// second connection committing from another thread and the server's entries written into the
// shared preferences as the server writes them.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QCursor>
#include <QMainWindow>
#include <QTest>
#include <QThreadPool>
#include <QWindow>
#include <QWheelEvent>
#include <fstream>
#include <future>
#include <thread>

#include "Agent/Tools/AgentTools.hpp"
#include "Application/ProjectController.hpp"
#include "Application/ProjectPolling.hpp"
#include "AppShellFixture.hpp"
#include "Canvas/Breadcrumb.hpp"
#include "Canvas/CanvasView.hpp"
#include "Canvas/LabelEditor.hpp"
#include "Canvas/ShortcutHints.hpp"
#include "Platform/Files.hpp"
#include "Platform/PreferencesFile.hpp"
#include "Platform/Process.hpp"
#include "Rendering/RenderFrame.hpp"
#include "Store/CommentStore.hpp"
#include "Store/Database.hpp"
#include "Store/ProjectStore.hpp"
#include "Store/SuggestionStore.hpp"
#include "Store/VersionRef.hpp"
#include "Versions/VersionsController.hpp"
#include "Window/ActivityStrip.hpp"
#include "Window/CanvasWindowController.hpp"
#include "Window/SidebarViewController.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AppShellTest;
using testing::TempDirectory;

const Date now{800'000'000};

AgentActivity activity(std::string file, std::optional<std::string> agent = "claude-code", std::string repo = "notes",
                       bool wrote = true, double age = 5) {
  return AgentActivity{std::move(repo), std::move(file), std::move(agent), wrote, now.adding(-age), std::nullopt};
}

/// A call that answered that the assistant's latest changes to `file` could not be kept.
AgentActivity dropped(std::string file, double age = 5) {
  AgentActivity told = activity(std::move(file), "claude-code", "notes", false, age);
  told.dropped = std::vector<std::string>{"Mine"};
  return told;
}

// MARK: - Decisions

TEST(AgentActivityDecision, OnlyANewRecentWriteToAnotherFileGivesANotice) {
  TempDirectory temp;
  fs::create_directories(temp / "real/notes/ideas");
  fs::create_directories(temp / "views");
  fs::create_directory_symlink(temp / "real/notes", temp / "views/notes");
  const fs::path root = temp / "notes";
  const fs::path open = root / "plan.qmere";
  const std::string other = (root / "ideas/other.qmere").string();
  struct Case {
    const char* name;
    std::optional<AgentActivity> activity;
    Date lastShown;
    std::optional<fs::path> openFile;
    std::optional<fs::path> root;
    bool handled;
    const char* notice;  // null: no notice
  };
  const Date never{-1e12};
  const Case cases[] = {
      {"no activity", std::nullopt, never, open, root, false, nullptr},
      {"inside the root", activity(other), never, open, root, true, "✦ Claude Code updated ideas/other.qmere · Open"},
      {"the same time as the last handled", activity(other), now.adding(-5), open, root, false, nullptr},
      {"older than the last handled", activity(other), now.adding(-1), open, root, false, nullptr},
      {"121 seconds old", activity(other, "claude-code", "notes", true, 121), never, open, root, false, nullptr},
      {"exactly 120 seconds old", activity(other, "claude-code", "notes", true, 120), never, open, root, false, nullptr},
      {"119 seconds old", activity(other, "claude-code", "notes", true, 119), never, open, root, true,
       "✦ Claude Code updated ideas/other.qmere · Open"},
      {"a read-only call", activity(other, "claude-code", "notes", false), never, open, root, false, nullptr},
      {"nothing open", activity(other), never, std::nullopt, root, false, nullptr},
      {"the open file", activity(open.string()), never, open, root, true, nullptr},
      {"the open file in another form", activity((root / "ideas/../plan.qmere").string()), never, open, root, true,
       nullptr},
      {"outside the root", activity("/work/api/design.qmere", "claude-code", "api"), never, open, root, true,
       "✦ Claude Code is working in api; you're viewing notes · Open"},
      {"a folder named like the root", activity((temp / "notes-old/a.qmere").string(), "claude-code", "notes-old"),
       never, open, root, true, "✦ Claude Code is working in notes-old; you're viewing notes · Open"},
      {"outside the root, no repository", activity("/work/api/design.qmere", "claude-code", ""), never, open, root,
       true, "✦ Claude Code is working in design.qmere; you're viewing notes · Open"},
      {"no workspace root names the open file's folder", activity("/work/api/design.qmere", "cursor", "api"), never,
       open, std::nullopt, true, "✦ Cursor is working in api; you're viewing notes · Open"},
      {"no agent name", activity(other, std::nullopt), never, open, root, true,
       "✦ An agent updated ideas/other.qmere · Open"},
      {"an unknown client's name as sent", activity(other, "Scout-2"), never, open, root, true,
       "✦ Scout-2 updated ideas/other.qmere · Open"},
      {"names with markup stay text", activity((root / "<b>x</b>.qmere").string(), "a&b"), never, open, root, true,
       "✦ a&b updated <b>x</b>.qmere · Open"},
      // The server writes real paths; the user opened the file through a link to the repository.
      {"the open file through a linked root", activity((temp / "real/notes/plan.qmere").string()), never,
       temp / "views/notes/plan.qmere", temp / "views/notes", true, nullptr},
      {"another file through a linked root", activity((temp / "real/notes/ideas/b.qmere").string()), never,
       temp / "views/notes/plan.qmere", temp / "views/notes", true, "✦ Claude Code updated ideas/b.qmere · Open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ActivityDecision decision =
        agentActivityDecision(c.activity, c.lastShown, now, c.openFile, [&] { return c.root; });
    EXPECT_EQ(decision.handled.has_value(), c.handled);
    if (c.handled) {
      EXPECT_EQ(*decision.handled, c.activity->at);
    }
    EXPECT_EQ(decision.changedFile.has_value(), c.notice != nullptr);
    EXPECT_EQ(decision.notice, c.notice ? QString::fromUtf8(c.notice) : QString());
    EXPECT_FALSE(decision.dropped.has_value());
  }
}

// A call sent on the old name just before the window followed a rename wrote into the open file: the
// server names it where its connection found it, a path where no project stands any more.
TEST(AgentActivityDecision, AWriteOnANameTheOpenFileWasFollowedFromIsItsOwn) {
  TempDirectory temp;
  const fs::path root = temp / "notes";
  fs::create_directories(root / "ideas");
  fs::create_directories(root / "concepts");
  const fs::path open = root / "concepts/plan.qmere";
  const fs::path former = root / "ideas/plan.qmere";
  const fs::path taken = root / "ideas/taken.qmere";
  const fs::path replaced = root / "ideas/replaced.qmere";
  { (void)ProjectStore::create(taken, now); }
  std::ofstream(replaced) << "not a project";
  struct Case {
    const char* name;
    fs::path written;
    std::vector<fs::path> followedFrom;
    const char* notice;  // null: no notice
  };
  const Case cases[] = {
      {"a name followed from, nothing there", former, {former}, nullptr},
      {"the same in another form", root / "ideas/../ideas/plan.qmere", {root / "other.qmere", former}, nullptr},
      {"a name followed from, another project there", taken, {taken},
       "✦ Claude Code updated ideas/taken.qmere · Open"},
      {"a name followed from, a file that is no project there", replaced, {replaced}, nullptr},
      {"a name never followed from", former, {}, "✦ Claude Code updated ideas/plan.qmere · Open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ActivityDecision decision =
        agentActivityDecision(activity(c.written.string()), Date{-1e12}, now, open, [&] { return root; },
                              c.followedFrom);
    EXPECT_TRUE(decision.handled.has_value());
    EXPECT_EQ(decision.changedFile.has_value(), c.notice != nullptr);
    EXPECT_EQ(decision.notice, c.notice ? QString::fromUtf8(c.notice) : QString());
  }
  AgentActivity drop = activity(former.string());
  drop.dropped = std::vector<std::string>{"Mine"};
  EXPECT_EQ(agentActivityDecision(drop, Date{-1e12}, now, open, [&] { return root; }, {former}).dropped,
            std::optional(std::vector<std::string>{"Mine"}));
}

// The assistant's changes the canvas drew could not be kept: the person is told once, only about
// the file the window shows (another file's were never drawn here), and never with a notice.
TEST(AgentActivityDecision, ADropOfTheOpenFilesChangesIsToldOnce) {
  const fs::path root = "/work/notes";
  const fs::path open = root / "plan.qmere";
  struct Case {
    const char* name;
    AgentActivity activity;
    Date lastShown;
    bool told;
  };
  const Date never{-1e12};
  const Case cases[] = {
      {"the open file", dropped(open.string()), never, true},
      {"the open file in another form", dropped((root / "ideas/../plan.qmere").string()), never, true},
      {"already handled", dropped(open.string()), now.adding(-5), false},
      {"121 seconds old", dropped(open.string(), 121), never, false},
      {"another file", dropped((root / "other.qmere").string()), never, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ActivityDecision decision = agentActivityDecision(c.activity, c.lastShown, now, open, [&] { return root; });
    EXPECT_EQ(decision.dropped, c.told ? std::optional(std::vector<std::string>{"Mine"}) : std::nullopt);
    EXPECT_FALSE(decision.changedFile.has_value());
  }
  EXPECT_EQ(droppedAgentChangesText(dropped(open.string())).toStdString(),
            "Claude Code’s latest changes to “plan.qmere” could not be kept: the files beside it on the "
            "disk were deleted or replaced while another program was reading it.");
}

TEST(FileScanSpacing, TenTimesTheWalkAndAtLeastTwoSeconds) {
  struct Case {
    std::chrono::milliseconds walk;
    std::chrono::milliseconds rest;
  };
  const Case cases[] = {{0ms, 2000ms}, {50ms, 2000ms}, {200ms, 2000ms}, {201ms, 2010ms}, {400ms, 4000ms}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.walk.count());
    EXPECT_EQ(fileScanSpacing(c.walk), c.rest);
  }
}

TEST(ConnectedAgentNames, ServersThatReachTheOpenFileOnceByFriendlyName) {
  TempDirectory temp;
  const fs::path untitled = temp / "Untitled";
  const fs::path repo = temp / "notes";
  fs::create_directories(untitled);
  fs::create_directories(repo);
  const fs::path open = repo / "plan.qmere";
  const std::int32_t own = 4242;
  const std::string elsewhere = (temp / "api").string();
  struct Case {
    const char* name;
    std::vector<AgentSession> live;
    std::optional<fs::path> file;
    std::vector<QString> names;
  };
  const Case cases[] = {
      {"no name", {{10, std::nullopt, repo.string()}}, open, {"An agent"}},
      {"two servers of one assistant",
       {{10, "claude-code", repo.string()}, {11, "claude-code", std::nullopt}, {12, "cursor", repo.string()}},
       open,
       {"Claude Code", "Cursor"}},
      {"the application's own process", {{own, "claude-code", std::nullopt}, {13, "cursor", std::nullopt}}, open,
       {"Cursor"}},
      {"no root reaches every file", {{10, "cursor", std::nullopt}}, open, {"Cursor"}},
      {"a root elsewhere", {{10, "cursor", elsewhere}}, open, {}},
      {"an unsaved canvas is reached from anywhere", {{10, "cursor", elsewhere}}, untitled / "1234.qmere",
       {"Cursor"}},
      {"nothing open", {{10, "cursor", std::nullopt}}, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(connectedAgentNames(c.live, c.file, untitled, own), c.names);
  }
}

TEST(ConnectedAgentNames, ReadFromTheRegistryWithoutTheServersThatAreGone) {
  TempDirectory temp;
  const PreferencesFile preferences(temp / "com.morrowvale.quillmere.json");
  AgentSessions::record({30, "cursor", std::nullopt}, preferences);
  AgentSessions::record({20, "claude-code", std::nullopt}, preferences);
  AgentSessions::record({25, "gone", std::nullopt}, preferences);
  const auto live = AgentSessions::live(preferences, [](std::int32_t pid) { return pid != 25; });
  EXPECT_EQ(connectedAgentNames(live, temp / "plan.qmere", temp / "Untitled", 1),
            (std::vector<QString>{"Claude Code", "Cursor"}));
}

// MARK: - The activity pill

TEST(ActivityPill, ShowsTheNoticeAndAClickHidesItAndOpens) {
  CanvasView canvas;
  canvas.resize(720, 450);
  canvas.show();
  int opened = 0;
  canvas.showActivity("✦ cursor updated a.qmere · Open", [&] { opened += 1; });
  canvas.showActivity("✦ claude-code updated <i>b</i>.qmere · Open", [&] { opened += 10; });
  Breadcrumb& pill = *canvas.activityPill();
  ASSERT_TRUE(pill.isVisible());
  EXPECT_EQ(pill.text(), "✦ claude-code updated <i>b</i>.qmere · Open");
  QTest::mouseClick(&pill, Qt::LeftButton, {}, pill.rect().center());
  EXPECT_FALSE(pill.isVisible());
  EXPECT_EQ(opened, 10);  // the second notice replaced the first's action
}

// MARK: - The controller on real files

/// Counts the times a folder itself is opened, as a walk of it does once.
class FolderOpenings {
 public:
  explicit FolderOpenings(const fs::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), IN_OPEN) < 0) throw std::runtime_error("cannot watch");
  }
  ~FolderOpenings() { ::close(fd_); }
  FolderOpenings(const FolderOpenings&) = delete;
  FolderOpenings& operator=(const FolderOpenings&) = delete;

  int count() {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t length; (length = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len == 0 && (event->mask & IN_OPEN)) ++count_;  // the folder, not a file in it
        at += sizeof(inotify_event) + event->len;
      }
    }
    return count_;
  }

 private:
  int fd_;
  int count_ = 0;
};

/// Keeps the shared thread pool's only thread busy until released: a file walk started meanwhile
/// waits, as the walk of a large repository outlasts several ticks. Nothing may be drawn meanwhile.
class HeldThreadPool {
 public:
  HeldThreadPool() : pool_(*QThreadPool::globalInstance()), threads_(pool_.maxThreadCount()) {
    pool_.setMaxThreadCount(1);
    pool_.start([gate = gate_.get_future().share()] { gate.wait(); });
  }
  ~HeldThreadPool() {
    release();
    pool_.waitForDone();
    pool_.setMaxThreadCount(threads_);
  }
  HeldThreadPool(const HeldThreadPool&) = delete;
  HeldThreadPool& operator=(const HeldThreadPool&) = delete;

  void release() {
    if (released_) return;
    released_ = true;
    gate_.set_value();
  }

 private:
  QThreadPool& pool_;
  int threads_;
  std::promise<void> gate_;
  bool released_ = false;
};

class PollingTest : public AppShellTest {
 protected:
  ProjectController controller{dialogs};

  /// Counts the controller's ticks: each asks the wall clock once.
  void countTicks() {
    controller.setClock({[this] {
                           ++ticks;
                           return Date::now();
                         },
                         [] { return std::chrono::steady_clock::now(); }});
  }
  int ticks = 0;

  static void record(const AgentActivity& activity) { ProjectDirectory::recordActivity(activity, preferences()); }
  Breadcrumb& pill() { return *controller.windowController()->canvas().activityPill(); }
  bool badge() { return controller.windowController()->filesBadge(); }
};

TEST_F(PollingTest, ACommitToTheOpenFileRedrawsWithinHalfASecondWithoutANotice) {
  fs::create_directories(temp / "notes/.git");
  const fs::path plan = project("notes/plan.qmere");
  ASSERT_TRUE(controller.open(plan, true));
  std::thread server([plan] {
    ProjectSession session = ProjectSession::open(plan);
    testing::performAddNode(session, "From an assistant", ChangeOrigin::agent);
    session.close();
    // The server names the file with its links resolved.
    record({"notes", resolvedPath(plan).string(), "claude-code", true, Date::now()});
  });
  server.join();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return controller.windowController()->canvas().frame().graph().nodes().size() == std::size_t(1); }, 10000));
  QTest::qWait(600);
  EXPECT_FALSE(pill().isVisible());
  EXPECT_FALSE(badge());
  EXPECT_TRUE(controller.listing().changed.empty());
}

// An assistant's new version, suggestion and camera leave the shown version's rows alone: the
// lists take them in on the next polls, the canvas reads nothing again; nor for the log the
// assistant's server truncates when its connection closes, nor for the step it makes afterwards.
TEST_F(PollingTest, AnAssistantsWritesBesideTheShownVersionReachTheListsWithoutReloadingTheCanvas) {
  const fs::path plan = project("plan.qmere", 3);
  ASSERT_TRUE(controller.open(plan, true));
  QTest::qWait(600);  // whatever opening leaves for later has run
  VersionsController& versions = controller.versions();
  ProjectSession& shown = *controller.session();
  const std::int64_t loads = shown.loadCount();
  ASSERT_EQ(versions.versions.size(), 1u);
  std::thread server([plan] {
    ProjectSession session = ProjectSession::open(plan);
    session.store().fork(session.versionID(), "Alternative", ChangeOrigin::agent, std::string("Claude"), Date::now());
    SuggestionStore(session.store())
        .addNodeSuggestions({{R"({"title":"Idea"})", "", NodeHandle(1)}}, ChangeOrigin::agent, std::string("Claude"),
                            Date::now());
    session.saveViewState(Camera(Point{300, 200}, 2));
    session.close();
  });
  server.join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return versions.versions.size() == 2u && versions.suggestions.size() == 1u; },
                              10000));
  QTest::qWait(600);
  EXPECT_EQ(shown.loadCount(), loads);

  std::thread step([plan] {
    ProjectSession session = ProjectSession::open(plan);
    testing::performRelabel(session, NodeHandle(2), "Renamed by the assistant", ChangeOrigin::agent);
    session.close();
  });
  step.join();
  CanvasView& canvas = controller.windowController()->canvas();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const Node* node = canvas.frame().graph().node(NodeHandle(2));
        return node && node->label == "Renamed by the assistant";
      },
      10000));
  QTest::qWait(600);
  EXPECT_EQ(shown.loadCount(), loads);
  EXPECT_EQ(controller.session(), &shown);
}

TEST_F(PollingTest, CommentsAnotherConnectionMarkedReadShowReadOnTheNextPolls) {
  const fs::path plan = project("plan.qmere", 1);
  ASSERT_TRUE(controller.open(plan, true));
  VersionsController& versions = controller.versions();
  const NodeID node = controller.session()->graph().nodes().begin()->second.id;
  ASSERT_TRUE(versions.addComment("look at this", node));
  CanvasView& canvas = controller.windowController()->canvas();
  ASSERT_EQ(canvas.commentPins().size(), 1u);
  std::vector<std::string> ids;
  for (const Comment& comment : versions.comments) ids.push_back(comment.id);

  // An assistant's server: posts the draft and reads it through a connection of its own.
  CommentStore server = CommentStore::open(CommentStore::directory());
  server.post(ids, Date::now());
  server.markRead(ids, std::string("Claude Code"), Date::now());

  // Only the polling timer reloads the comments; nothing here calls it.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !versions.comments.empty() && versions.comments.front().status() == Comment::Status::read; },
      10000));
  EXPECT_EQ(versions.comments.front().readBy, "Claude Code");
  EXPECT_TRUE(versions.draftComments().empty());
  EXPECT_TRUE(canvas.commentPins().empty());
}

TEST_F(PollingTest, TheCommentsAreReadAgainOnlyWhenTheirDatabaseChanged) {
  countTicks();
  ASSERT_TRUE(controller.open(project("plan.qmere", 1), true));
  VersionsController& versions = controller.versions();
  const NodeID node = controller.session()->graph().nodes().begin()->second.id;
  ASSERT_TRUE(versions.addComment("look at this", node));
  ASSERT_NE(versions.commentStore(), nullptr);

  // Two seconds and more of ticks with nothing changed: no change cycle at all.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 2; }, 10000));
  const int changes = versions.changeCount();
  const int start = ticks;
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= start + 9; }, 10000));
  EXPECT_EQ(versions.changeCount(), changes);

  // Another connection's write is read within the next eight ticks.
  CommentStore server = CommentStore::open(CommentStore::directory());
  std::vector<std::string> ids;
  for (const Comment& comment : versions.comments) ids.push_back(comment.id);
  server.post(ids, Date::now());
  ASSERT_TRUE(QTest::qWaitFor([&] { return versions.draftComments().empty(); }, 10000));
  EXPECT_GT(versions.changeCount(), changes);
}

TEST_F(PollingTest, AWriteToAnotherFileMarksItShowsTheNoticeAndItsClickOpensIt) {
  fs::create_directories(temp / "notes/.git");
  const fs::path plan = project("notes/plan.qmere");
  const fs::path other = project("notes/ideas/other.qmere", 1);
  ASSERT_TRUE(controller.open(plan, true));
  const int reloads = controller.windowController()->sidebar().reloadCount();
  record({"notes", resolvedPath(other).string(), "claude-code", true, Date::now()});
  ASSERT_TRUE(QTest::qWaitFor([&] { return pill().isVisible(); }, 10000));
  EXPECT_EQ(pill().text(), "✦ Claude Code updated ideas/other.qmere · Open");
  EXPECT_TRUE(badge());
  EXPECT_EQ(controller.listing().changed, std::set<std::string>{resolvedPath(other).string()});
  EXPECT_GT(controller.windowController()->sidebar().reloadCount(), reloads);

  // Read again on later ticks, the same activity is not shown again.
  pill().hide();
  QTest::qWait(600);
  EXPECT_FALSE(pill().isVisible());

  pill().show();
  QTest::mouseClick(&pill(), Qt::LeftButton, {}, pill().rect().center());
  ASSERT_NE(controller.session(), nullptr);
  EXPECT_EQ(resolvedPath(controller.session()->url()), resolvedPath(other));
  EXPECT_FALSE(pill().isVisible());
  EXPECT_FALSE(badge());
  EXPECT_TRUE(controller.listing().changed.empty());
}

// The notice that the shown file is gone is told once: the ticks after it neither bring it back
// over the save panel its click opened nor push aside a notice shown after it.
TEST_F(PollingTest, TheGoneFileNoticeIsToldOnceAndLaterTicksLeaveItAlone) {
  fs::create_directories(temp / "notes/.git");
  const fs::path plan = project("notes/plan.qmere", 1);
  const fs::path other = project("notes/other.qmere", 1);
  ASSERT_TRUE(controller.open(plan, true));
  ProjectStore::removeFiles(plan);
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isFileGone(); }, 10000));
  ASSERT_TRUE(pill().isVisible());
  EXPECT_EQ(pill().text(), fileGoneNotice("plan.qmere"));

  QTest::mouseClick(&pill(), Qt::LeftButton, {}, pill().rect().center());
  ASSERT_EQ(dialogs.panels.size(), 1u) << "a click asks where to save";
  EXPECT_FALSE(pill().isVisible());
  QTest::qWait(800);
  EXPECT_FALSE(pill().isVisible()) << "the notice came back under the panel";
  EXPECT_EQ(dialogs.panels.size(), 1u);
  dialogs.panels.clear();

  // Another notice shown later stays until it is read.
  record({"notes", resolvedPath(other).string(), "claude-code", true, Date::now()});
  ASSERT_TRUE(QTest::qWaitFor([&] { return pill().isVisible(); }, 10000));
  const QString activity = pill().text();
  EXPECT_NE(activity, fileGoneNotice("plan.qmere"));
  QTest::qWait(800);
  EXPECT_EQ(pill().text(), activity);
  EXPECT_TRUE(controller.isFileGone());
}

// At the window's least size with both panes open, an assistant's notice is shown and the hints give
// way to it; the preference and the strip's button still say they are shown, and they come back as
// the window grows.
TEST_F(PollingTest, AtTheLeastWindowSizeTheNoticeShowsAndTheHintsGiveWay) {
  fs::create_directories(temp / "notes/.git");
  const fs::path plan = project("notes/plan.qmere");
  const fs::path other = project("notes/ideas/other.qmere", 1);
  ASSERT_TRUE(controller.open(plan, true));
  CanvasWindowController& window = *controller.windowController();
  CanvasView& canvas = window.canvas();
  window.window()->resize(window.window()->minimumSize());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window()));
  ASSERT_EQ(window.window()->size(), QSize(848, 320));
  ASSERT_TRUE(window.suggestions().isVisible());
  ASSERT_TRUE(window.sidebar().isVisible());

  record({"notes", resolvedPath(other).string(), "claude-code", true, Date::now()});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !pill().text().isEmpty(); }, 10000));
  EXPECT_TRUE(pill().isVisible());
  EXPECT_GE(pill().width(), 160);
  EXPECT_FALSE(canvas.hints()->isVisible());
  EXPECT_TRUE(canvas.showsShortcutHints());
  EXPECT_TRUE(window.strip().shortcutsShown());

  window.window()->resize(1200, 800);
  ASSERT_TRUE(QTest::qWaitFor([&] { return canvas.hints()->isVisible(); }, 10000));
  EXPECT_TRUE(pill().isVisible());
  EXPECT_FALSE(canvas.hints()->geometry().intersects(pill().geometry()));
}

// An assistant's node the canvas drew went with a -wal git clean deleted, and the assistant's
// server said it could not be kept: the canvas took it away on its own, and the person is told once,
// with its title, over the window and without a notice as if about another file.
TEST_F(PollingTest, AnAssistantsChangesThatCouldNotBeKeptAreToldOnceWithTheirTitles) {
  fs::create_directories(temp / "notes/.git");
  const fs::path plan = project("notes/plan.qmere");
  ASSERT_TRUE(controller.open(plan, true));
  dialogs.alerts.clear();  // the .gitignore offer
  AgentActivity told{"notes", resolvedPath(plan).string(), "claude-code", false, Date::now(), std::nullopt};
  told.dropped = std::vector<std::string>{"Agent idea"};
  record(told);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.alerts.empty(); }, 10000));
  ASSERT_EQ(dialogs.alerts.size(), 1u) << dialogs.alertTexts();
  const Dialogs::Alert& alert = dialogs.alerts.front().alert;
  EXPECT_EQ(alert.message.toStdString(),
            "Claude Code\u2019s latest changes to \u201Cplan.qmere\u201D could not be kept: the files beside it on "
            "the disk were deleted or replaced while another program was reading it.");
  EXPECT_EQ(alert.informativeText.toStdString(), "The titles they had set: \u201CAgent idea\u201D.");
  EXPECT_EQ(dialogs.alerts.front().window, controller.windowController()->window());
  QTest::qWait(600);  // later ticks read the same entry
  EXPECT_EQ(dialogs.alerts.size(), 1u) << dialogs.alertTexts();
  EXPECT_FALSE(pill().isVisible());
  EXPECT_FALSE(badge());
}

TEST_F(PollingTest, AnOldOrReadOnlyActivityIsIgnored) {
  const fs::path plan = project("notes/plan.qmere");
  const fs::path other = project("notes/other.qmere");
  record({"notes", other.string(), "claude-code", false, Date::now()});
  ASSERT_TRUE(controller.open(plan, true));
  QTest::qWait(400);
  record({"notes", other.string(), "claude-code", true, Date::now().adding(-130)});
  QTest::qWait(400);
  EXPECT_FALSE(pill().isVisible());
  EXPECT_FALSE(badge());
}

TEST_F(PollingTest, ANewProjectFileJoinsTheListWithinTheScanInterval) {
  fs::create_directories(temp / "notes/.git");
  const fs::path plan = project("notes/plan.qmere");
  ASSERT_TRUE(controller.open(plan, true));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return controller.listing().files == std::vector<fs::path>{resolvedPath(plan)}; }, 10000));
  const int reloads = controller.windowController()->sidebar().reloadCount();
  QTest::qWait(300);
  EXPECT_EQ(controller.windowController()->sidebar().reloadCount(), reloads);  // an unchanged list
  const fs::path added = project("notes/ideas/added.qmere");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return controller.listing().files == std::vector<fs::path>{resolvedPath(added), resolvedPath(plan)}; },
      10000));
  EXPECT_GT(controller.windowController()->sidebar().reloadCount(), reloads);
}

TEST_F(PollingTest, AScanOutlastingTicksRunsOnceAndItsFilesArrive) {
  fs::create_directories(temp / "notes/.git");
  const fs::path plan = project("notes/plans/plan.qmere");
  // The monotonic clock stands still: after the first scan the next is never due.
  const auto still = std::chrono::steady_clock::now();
  controller.setClock({[this] {
                         ++ticks;
                         return Date::now();
                       },
                       [still] { return still; }});
  HeldThreadPool pool;
  ASSERT_TRUE(controller.open(plan, true));
  // Hidden before it draws: drawing large areas waits for the same pool.
  controller.windowController()->window()->hide();
  FolderOpenings walks(temp / "notes");
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 5; }, 10000));
  EXPECT_TRUE(controller.isScanningFiles());
  EXPECT_TRUE(controller.listing().files.empty());

  pool.release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isScanningFiles(); }, 10000));
  EXPECT_EQ(controller.listing().files, std::vector<fs::path>{resolvedPath(plan)});
  EXPECT_EQ(walks.count(), 1);  // the one walk went on through the ticks, none was started beside it
}

TEST_F(PollingTest, ClosingDropsTheRunningScansResult) {
  fs::create_directories(temp / "notes/.git");
  const fs::path plan = project("notes/plan.qmere");
  ASSERT_TRUE(controller.open(plan, true));
  ASSERT_TRUE(controller.isScanningFiles());
  controller.closeCurrent();
  EXPECT_FALSE(controller.isScanningFiles());
  QTest::qWait(300);
  EXPECT_TRUE(controller.listing().files.empty());
}

TEST_F(PollingTest, DisplayPreferencesChangedByAnotherProgramReachTheCanvas) {
  ASSERT_TRUE(controller.open(project("notes/plan.qmere"), true));
  CanvasWindowController& window = *controller.windowController();
  CanvasView& canvas = window.canvas();
  ASSERT_TRUE(canvas.showsShortcutHints());
  ASSERT_TRUE(canvas.frame().showsAgentBadges);
  const auto writeElsewhere = [](bool shown) {
    std::thread other([shown] {
      const PreferencesFile theirs = preferences();
      theirs.set("showsShortcutHints", shown);
      theirs.set("showAgentBadges", shown);
    });
    other.join();
  };

  writeElsewhere(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !canvas.showsShortcutHints(); }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !canvas.frame().showsAgentBadges; }, 10000));
  EXPECT_TRUE(canvas.hints()->isHidden());
  EXPECT_FALSE(window.strip().shortcutsShown());

  writeElsewhere(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return canvas.showsShortcutHints(); }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return canvas.frame().showsAgentBadges; }, 10000));
  EXPECT_FALSE(canvas.hints()->isHidden());
  EXPECT_TRUE(window.strip().shortcutsShown());
}

TEST_F(PollingTest, TheConnectedAssistantsReachTheVersionsControllerAndTheCanvas) {
  // The parent process runs, as a server would; this process's own entry is left out.
  AgentSessions::record({static_cast<std::int32_t>(getppid()), "claude-code", std::nullopt}, preferences());
  AgentSessions::record({currentProcessID(), "cursor", std::nullopt}, preferences());
  ASSERT_TRUE(controller.open(project("notes/plan.qmere"), true));
  const std::vector<QString> expected{"Claude Code"};
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller.versions().connectedAgents() == expected; }, 10000));
  EXPECT_EQ(controller.windowController()->canvas().connectedAgents, expected);
  controller.closeCurrent();
  AgentSessions::remove(static_cast<std::int32_t>(getppid()), preferences());
}

// An assistant's new canvas opens empty and fills with its next call: the first content arriving
// from another connection is fitted, unless the user moved the camera, the version has a camera
// stored, or the user made content first (which never moves the camera either).
TEST_F(PollingTest, TheFirstTreeAnotherConnectionAddsToAnEmptyCanvasIsFitted) {
  enum class Before { nothing, userMovesTheCamera, cameraSaved, userAddsANode };
  struct Case {
    const char* name;
    Before before;
    bool fitted;
  };
  const Case cases[] = {
      {"untouched", Before::nothing, true},
      {"the user moved the camera", Before::userMovesTheCamera, false},
      {"the version has a camera stored", Before::cameraSaved, false},
      {"the user made a node first", Before::userAddsANode, false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path plan = project("notes/plan-" + std::to_string(++index) + ".qmere");
    if (c.before == Before::cameraSaved) {
      ProjectSession session = ProjectSession::open(plan);
      session.saveViewState(Camera({0, 0}, 1));
      session.close();
    }
    ASSERT_TRUE(controller.open(plan, true));
    CanvasView& canvas = controller.windowController()->canvas();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.window()));
    if (c.before == Before::userMovesTheCamera) {
      const Camera fitted = canvas.camera();
      const QPointF at(200, 200);
      QWheelEvent notch(at, canvas.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(&canvas, &notch);
      ASSERT_NE(canvas.camera(), fitted);
    }
    const Camera before = canvas.camera();
    if (c.before == Before::userAddsANode) {
      // R with the pointer off the middle: a fit of the new node would move the camera to it.
      canvas.window()->activateWindow();
      canvas.setFocus();
      QCursor::setPos(canvas.mapToGlobal(QPoint(canvas.width() / 4, canvas.height() / 4)));
      QTest::keyClick(canvas.window()->windowHandle(), Qt::Key_R);
      ASSERT_EQ(canvas.frame().graph().nodes().size(), 1u);
      EXPECT_EQ(canvas.camera(), before);
    }

    // The assistant's server: a root with a row of children, wider than the canvas at zoom 1.
    AgentTools::NewNode root("Launch plan");
    std::vector<AgentTools::NewNode> children;
    for (int i = 0; i < 10; ++i) children.emplace_back("Workstream " + std::to_string(i + 1));
    root.children = children;
    AgentEnvironment environment;
    environment.agentName = "claude-code";
    environment.projectsDirectory = temp / "projects";
    AgentTools::addNodes(plan.string(), std::nullopt, std::nullopt, {root}, {}, environment);

    // Only the polling timer takes the commit in; nothing here calls it.
    const std::size_t count = c.before == Before::userAddsANode ? 12 : 11;
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas.frame().graph().nodes().size() == count; }, 10000));
    const Rect bounds = contentBounds(canvas.frame().graph());
    ASSERT_GT(bounds.size.width, canvas.width());  // it needs the fit
    if (c.fitted) {
      const Rect shown = canvas.camera().visibleWorldRect(Rect(0, 0, canvas.width(), canvas.height()));
      for (const auto& [id, node] : canvas.frame().graph().nodes()) {
        SCOPED_TRACE(node.label);
        const Rect frame = visualBounds(node);
        EXPECT_TRUE(shown.contains(frame.origin) && shown.contains({frame.maxX() - 0.5, frame.maxY() - 0.5}));
      }
      EXPECT_FALSE(canvas.isViewStateSavePending());  // a fit, not the user's camera
    } else {
      EXPECT_EQ(canvas.camera(), before);
    }
    controller.closeCurrent();
  }
}

/// An assistant drawing into a project through a connection of its own, and the canvas that follows.
class AssistantDrawing {
 public:
  AssistantDrawing(fs::path plan, const fs::path& projects, CanvasView& canvas)
      : plan_(std::move(plan)), canvas_(canvas) {
    environment_.agentName = "claude-code";
    environment_.projectsDirectory = projects;
  }

  /// One add_nodes call: the titles under `parent` (a handle text such as "n1"), or as roots.
  void add(const std::optional<std::string>& parent, const std::vector<std::string>& titles) {
    std::vector<AgentTools::NewNode> nodes;
    for (const std::string& title : titles) nodes.emplace_back(title);
    AgentTools::addNodes(plan_.string(), std::nullopt, parent, nodes, {}, environment_);
  }
  /// Whether every node lies whole in the canvas.
  bool allInView() const {
    const Rect shown = canvas_.camera().visibleWorldRect(Rect(0, 0, canvas_.width(), canvas_.height()));
    for (const auto& [id, node] : canvas_.frame().graph().nodes()) {
      const Rect frame = visualBounds(node);
      if (!shown.contains(frame.origin) || !shown.contains({frame.maxX() - 0.5, frame.maxY() - 0.5})) return false;
    }
    return true;
  }
  /// Waits for the canvas to show `count` nodes. Only the polling timer takes the commits in;
  /// nothing here calls it.
  bool arrived(std::size_t count) const {
    return QTest::qWaitFor([&] { return canvas_.frame().graph().nodes().size() == count; }, 10000);
  }

 private:
  fs::path plan_;
  CanvasView& canvas_;
  AgentEnvironment environment_;
};

// An assistant builds a tree in two calls, the root and then its children: each arrival is fitted as
// zoom to fit fits it, never beyond 100 %, until the user takes the camera.
TEST_F(PollingTest, ATreeAnotherConnectionBuildsInTwoCallsIsFittedWholeUntilTheUserMovesTheCamera) {
  const fs::path plan = project("notes/plan.qmere");
  ASSERT_TRUE(controller.open(plan, true));
  CanvasView& canvas = controller.windowController()->canvas();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.window()));
  AssistantDrawing assistant(plan, temp / "projects", canvas);

  assistant.add(std::nullopt, {"Launch plan"});
  ASSERT_TRUE(assistant.arrived(1));
  EXPECT_LE(canvas.camera().zoom(), 1);  // one node does not fill the canvas
  EXPECT_TRUE(assistant.allInView());
  assistant.add("n1", {"Research", "Design", "Build", "Test", "Docs", "Pricing", "Launch", "Support"});
  ASSERT_TRUE(assistant.arrived(9));
  EXPECT_TRUE(assistant.allInView());
  EXPECT_FALSE(canvas.isViewStateSavePending());  // fits, not the user's camera

  // The user scrolls: from now on the camera is theirs.
  const Camera fitted = canvas.camera();
  const QPointF at(200, 200);
  QWheelEvent notch(at, canvas.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&canvas, &notch);
  const Camera theirs = canvas.camera();
  ASSERT_NE(theirs, fitted);
  assistant.add("n2", {"Interviews", "Survey", "Competitors", "Notes"});
  ASSERT_TRUE(assistant.arrived(13));
  EXPECT_EQ(canvas.camera(), theirs);
  controller.closeCurrent();
}

// A gesture or an open title editor is the user holding the camera: while the assistant's children
// arrive it stays as it is, and once the user lets go everything is fitted, unless they moved the
// camera meanwhile.
TEST_F(PollingTest, ADragOrAnOpenEditorHoldsTheFollowingCameraUntilItEnds) {
  enum class Hold { drag, editor, editorAndAScroll };
  struct Case {
    const char* name;
    Hold hold;
  };
  const Case cases[] = {
      {"a node dragged, the button held", Hold::drag},
      {"the title editor open", Hold::editor},
      {"the title editor open, the canvas scrolled meanwhile", Hold::editorAndAScroll},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path plan = project("notes/hold-" + std::to_string(++index) + ".qmere");
    ASSERT_TRUE(controller.open(plan, true));
    CanvasView& canvas = controller.windowController()->canvas();
    QWindow* window = canvas.window()->windowHandle();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.window()));
    AssistantDrawing assistant(plan, temp / "projects", canvas);
    assistant.add(std::nullopt, {"Drag me"});
    ASSERT_TRUE(assistant.arrived(1));
    const Node root = canvas.frame().graph().nodes().begin()->second;
    const Point centre = canvas.camera().worldToView(Rect(0, 0, canvas.width(), canvas.height())).apply(root.geometry.position);
    const QPoint onRoot = canvas.mapTo(canvas.window(), QPoint(int(centre.x), int(centre.y)));

    if (c.hold == Hold::drag) {
      QTest::mousePress(window, Qt::LeftButton, {}, onRoot);
      QTest::mouseMove(window, onRoot + QPoint(12, 8));
      ASSERT_TRUE(canvas.interaction().dragPreview());
    } else {
      QTest::mouseDClick(window, Qt::LeftButton, {}, onRoot);
      ASSERT_NE(canvas.labelEditor(), nullptr);
      QTest::keyClicks(canvas.labelEditor(), "Held");
    }
    const Camera held = canvas.camera();
    assistant.add("n1", {"Research", "Design", "Build", "Test", "Docs", "Pricing"});
    ASSERT_TRUE(assistant.arrived(7));
    ASSERT_FALSE(assistant.allInView());  // a fit would have moved it
    if (c.hold == Hold::drag) QTest::mouseMove(window, onRoot + QPoint(24, 16));
    QTest::qWait(300);  // more ticks
    EXPECT_EQ(canvas.camera(), held);

    Camera theirs = held;
    if (c.hold == Hold::editorAndAScroll) {
      const QPointF at(40, 40);
      QWheelEvent notch(at, canvas.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(&canvas, &notch);
      theirs = canvas.camera();
      ASSERT_NE(theirs, held);
    }
    if (c.hold == Hold::drag) {
      QTest::mouseRelease(window, Qt::LeftButton, {}, onRoot + QPoint(24, 16));
      EXPECT_FALSE(canvas.interaction().isGesturing());
    } else {
      QTest::keyClick(canvas.labelEditor(), Qt::Key_Return);
      EXPECT_EQ(canvas.labelEditor(), nullptr);
    }
    if (c.hold == Hold::editorAndAScroll) {
      EXPECT_EQ(canvas.camera(), theirs);
    } else {
      EXPECT_TRUE(assistant.allInView());
      EXPECT_LE(canvas.camera().zoom(), 1);
      EXPECT_FALSE(canvas.isViewStateSavePending());  // a fit, not the user's camera
    }
    EXPECT_TRUE(dialogs.alerts.empty());
    controller.closeCurrent();
  }
}

// A canvas an assistant made while the application showed another file, opened by the notice's Open
// with no camera saved for it: its next calls are followed as on a canvas opened empty.
TEST_F(PollingTest, AnAssistantsCanvasOpenedWithItsFirstNodeFollowsWhatArrives) {
  fs::create_directories(temp / "notes/.git");
  const fs::path other = project("notes/other.qmere", 1);
  const fs::path solo = project("notes/ideas/solo.qmere");
  ASSERT_TRUE(controller.open(other, true));
  CanvasView& canvas = controller.windowController()->canvas();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.window()));
  AssistantDrawing assistant(solo, temp / "projects", canvas);
  assistant.add(std::nullopt, {"Hiring plan"});
  record({"notes", resolvedPath(solo).string(), "claude-code", true, Date::now()});
  ASSERT_TRUE(QTest::qWaitFor([&] { return pill().isVisible(); }, 10000));
  QTest::mouseClick(&pill(), Qt::LeftButton, {}, pill().rect().center());
  ASSERT_NE(controller.session(), nullptr);
  ASSERT_EQ(resolvedPath(controller.session()->url()), resolvedPath(solo));
  ASSERT_TRUE(assistant.arrived(1));

  assistant.add("n1", {"Engineering", "Design", "Sales", "Support", "Finance", "Legal", "People", "Research"});
  ASSERT_TRUE(assistant.arrived(9));
  EXPECT_TRUE(assistant.allInView());
  EXPECT_LE(canvas.camera().zoom(), 1);
  assistant.add("n2", {"Backend", "Frontend", "Platform"});
  ASSERT_TRUE(assistant.arrived(12));
  EXPECT_TRUE(assistant.allInView());
  EXPECT_FALSE(canvas.isViewStateSavePending());
  controller.closeCurrent();

  // Closed, it keeps the camera it had; opened again, what arrives stays where it lands.
  ASSERT_TRUE(controller.open(solo, true));
  const Camera kept = canvas.camera();
  assistant.add("n3", {"Kept"});
  ASSERT_TRUE(assistant.arrived(13));
  EXPECT_EQ(canvas.camera(), kept);
  controller.closeCurrent();
}

// A node deleted by hand with plain SQL while the versions list is shown: the canvas drops it and the
// list's count follows within the same ticks, and the user's next node counts from there.
TEST_F(PollingTest, TheVersionsCountFollowsAHandEditOfTheFile) {
  const fs::path plan = temp / "ideas/side.qmere";
  fs::create_directories(plan.parent_path());
  {
    ProjectSession session = ProjectSession::create(plan);
    for (const char* label : {"A", "B", "C", "D"}) testing::performAddNode(session, label);
    session.close();
  }
  ASSERT_TRUE(controller.open(plan, true));
  CanvasWindowController& window = *controller.windowController();
  CanvasView& canvas = window.canvas();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window()));
  ASSERT_TRUE(window.sidebar().isShowingVersions());
  const auto shownCount = [&]() -> QString {
    const SidebarItems& roots = window.sidebar().roots();
    if (roots.empty()) return {};
    return sidebarRowText(*roots.front(), controller.versions().versions).detail;
  };
  ASSERT_EQ(shownCount(), "4 nodes");

  std::thread hand([plan] {
    // As the sqlite3 program would: a bare connection, no session, no log step.
    Database database(plan, false);
    database.run("DELETE FROM nodes WHERE label = 'D'");
    database.close();
  });
  hand.join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return canvas.frame().graph().nodes().size() == 3u; }, 10000));
  EXPECT_EQ(shownCount(), "3 nodes");

  testing::performAddNode(*controller.session(), "E");
  ASSERT_TRUE(QTest::qWaitFor([&] { return canvas.frame().graph().nodes().size() == 4u; }, 10000));
  EXPECT_EQ(shownCount(), "4 nodes");
  controller.closeCurrent();
}


// Rows another program wrote by hand that make no graph: the window names the file and says so at
// the next poll, once, with what still works and what to do; the lists go on following the file,
// and everything comes right at the first poll after the rows are repaired.
TEST_F(PollingTest, AVersionDamagedByHandIsToldOnceAtTheNextPollAndFollowedAgainOnceRepaired) {
  struct Case {
    const char* name;
    const char* damage;  // plain SQL on the version's rows
    std::vector<const char*> repair;
  } cases[] = {
      {"a node deleted while a connection points at it", "DELETE FROM nodes WHERE label = 'Two'",
       {"DELETE FROM edges WHERE source_id NOT IN (SELECT id FROM nodes)"}},
      {"a node id that is no identifier", "UPDATE nodes SET id = 'not-an-id' WHERE label = 'Three'",
       {"DELETE FROM nodes WHERE id = 'not-an-id'", "DELETE FROM edges WHERE source_id NOT IN (SELECT id FROM nodes)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path plan = temp / ("ideas/" + std::string(c.name).substr(0, 6) + ".qmere");
    fs::create_directories(plan.parent_path());
    testing::createRootWithThreeChildren(plan).close();
    dialogs.alerts.clear();
    ASSERT_TRUE(controller.open(plan, true));
    CanvasWindowController& window = *controller.windowController();
    CanvasView& canvas = window.canvas();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window()));
    const auto count = [&] { return controller.versions().versions.front().nodeCount; };
    ASSERT_EQ(count(), 4);
    const auto byHand = [&](const std::vector<const char*>& statements) {
      std::thread hand([&] {
        // As the sqlite3 program would: a bare connection, no session, no log step.
        Database database(plan, false);
        for (const char* sql : statements) database.run(sql);
        database.close();
      });
      hand.join();
    };

    byHand({c.damage});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.alerts.empty(); }, 10000));
    const Dialogs::Alert told = dialogs.alerts.front().alert;
    const std::string name = "\u201C" + plan.filename().string() + "\u201D";
    EXPECT_TRUE(told.message.startsWith(QString::fromStdString(name + ": the file is damaged and cannot be read (")))
        << told.message.toStdString();
    EXPECT_TRUE(told.message.endsWith(").")) << told.message.toStdString();
    EXPECT_FALSE(told.message.endsWith(".).")) << told.message.toStdString();
    EXPECT_EQ(told.informativeText, damagedVersionAdvice());
    EXPECT_EQ(told.belongsTo, controller.session());
    EXPECT_EQ(canvas.frame().graph().nodes().size(), 4u);  // as it was last read

    // Another version the assistant fills is followed, and the damage is not told again.
    {
      {
        ProjectStore store = ProjectStore::open(plan);
        store.blankVersion("other", ChangeOrigin::agent, "claude-code", Date::now());
        store.close();
      }
      ProjectSession other = ProjectSession::open(plan, VersionRef(2));
      testing::performAddNode(other, "Elsewhere", ChangeOrigin::agent);
      other.close();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.versions().versions.size() == 2u; }, 10000));
    QTest::qWait(1100);  // four polls or so
    EXPECT_EQ(dialogs.alerts.size(), 1u);

    byHand(c.repair);
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas.frame().graph().nodes().size() == 3u; }, 10000));
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(dialogs.alerts.size(), 1u);
    controller.closeCurrent();
    EXPECT_TRUE(dialogs.alerts.empty()) << "the alert about the project stayed after it closed";
  }
}

// The gone-file notice at the window sizes the application allows, both panes open: the file's
// name, what happened and what to do are read whole, and no word is cut.
TEST_F(PollingTest, TheGoneFileNoticeKeepsItsWordsAtEveryWindowSize) {
  for (const int width : {848, 1000, 1200}) {
    SCOPED_TRACE(width);
    const fs::path plan = project("notes-" + std::to_string(width) + "/budget.qmere", 1);
    ASSERT_TRUE(controller.open(plan, true));
    CanvasWindowController& window = *controller.windowController();
    window.window()->resize(width, 800);
    window.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window()));
    ASSERT_TRUE(window.suggestions().isVisible());
    ASSERT_TRUE(window.sidebar().isVisible());
    ProjectStore::removeFiles(plan);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isFileGone(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pill().isVisible(); }, 10000));
    const QString shown = pill().shownText();
    EXPECT_TRUE(shown.contains("\u201Cbudget.qmere\u201D")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("deleted")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Save\u2026")) << shown.toStdString();
    EXPECT_EQ(shown.count(u'\u2026'), shown.count("Save\u2026")) << shown.toStdString();
    controller.closeCurrent();
  }
}

// An assistant's notice about a file ends when that file is shown, however it was opened; one that
// names the project being viewed ends when another project is shown.
TEST_F(PollingTest, AnAssistantsNoticeAboutAFileEndsWhenThatFileIsShown) {
  fs::create_directories(temp / "notes/.git");
  const fs::path plan = project("notes/plan.qmere");
  const fs::path other = project("notes/ideas/other.qmere", 1);
  const fs::path elsewhere = project("api/design.qmere", 1);
  const fs::path third = project("notes/third.qmere", 1);
  ASSERT_TRUE(controller.open(plan, true));
  record({"notes", resolvedPath(other).string(), "claude-code", true, Date::now()});
  ASSERT_TRUE(QTest::qWaitFor([&] { return pill().isVisible(); }, 10000));
  ASSERT_TRUE(controller.open(other, true));  // as the sidebar, the menu or `quillmere --open` open it
  EXPECT_FALSE(pill().isVisible());
  EXPECT_TRUE(pill().text().isEmpty());

  // A notice about another file stays when a third one is opened.
  record({"notes", resolvedPath(plan).string(), "claude-code", true, Date::now().adding(1)});
  ASSERT_TRUE(QTest::qWaitFor([&] { return pill().isVisible(); }, 10000));
  ASSERT_TRUE(controller.open(third, true));
  EXPECT_TRUE(pill().isVisible());
  EXPECT_EQ(pill().text(), "\u2726 Claude Code updated plan.qmere \u00B7 Open");

  // "you're viewing notes" is no longer so once another project is shown.
  record({"api", resolvedPath(elsewhere).string(), "claude-code", true, Date::now().adding(2)});
  ASSERT_TRUE(QTest::qWaitFor([&] { return pill().text().contains("you're viewing"); }, 10000));
  ASSERT_TRUE(controller.open(plan, true));
  EXPECT_FALSE(pill().isVisible());
  controller.closeCurrent();
}

}  // namespace
}  // namespace quillmere
