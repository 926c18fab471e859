// A large change (the whole canvas deleted) written off the window's thread in the running
// application, with something arriving while its write is under way: keys (held, then applied in
// order to the new graph, the pointer showing the wait meanwhile, the sidebar's and the inspector's
// counts following the picture), a right-click (its menu opens
// afterwards and takes the keys given after it), the window or the project closed
// (closed right after, with the change in the file), another file to open by each road a file
// reaches the application (opened after the write and after the keys typed meanwhile, which act on
// the project they were typed on), a poll tick and another program's commit (both wait for the
// write, and the commit is then shown), and a full disk (the change fails as any edit does, nothing
// of it shown or written).
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTreeView>
#include <sqlite3.h>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Application/ProjectController.hpp"
#include "Canvas/CanvasView.hpp"
#include "Inspector/SuggestionsViewController.hpp"
#include "MenuWatch.hpp"
#include "Platform/ChildProcess.hpp"
#include "PrivateRuntimeFolder.hpp"
#include "RunningAppFixture.hpp"
#include "Session/SessionEdits.hpp"
#include "Store/Database.hpp"
#include "Store/FailureText.hpp"
#include "System/HeldInput.hpp"
#include "System/SingleInstance.hpp"
#include "System/WriteAside.hpp"
#include "Window/SidebarViewController.hpp"

namespace quillmere {
namespace {

using testing::MenuWatch;

namespace fs = std::filesystem;
using testing::titlesIn;

// Steps of more operations than this are written aside in these tests (a canvas of 20 nodes and
// 19 connections deleted is one of 39).
constexpr std::size_t threshold = 10;
constexpr int nodeCount = 20;

class LargeChangeTest : public testing::RunningAppTest {
 protected:
  void TearDown() override {
    WriteAside::beforeWriting = nullptr;
    testing::RunningAppTest::TearDown();
  }

  /// A project of nodeCount nodes in a chain, "N0" to "N19".
  fs::path chainProject(const std::string& name) {
    const fs::path file = project(name);
    ProjectSession session = ProjectSession::open(file);
    testing::performAddChain(session, nodeCount);
    session.close();
    return file;
  }

  /// Launched on the file, every node selected, steps of more than `threshold` operations written aside.
  void launchSelectingAll(const fs::path& file) {
    launch(file);
    session().largeStepFrom = threshold;
    press(Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(canvas().interaction().selection().size(), static_cast<std::size_t>(nodeCount));
  }

  /// Delete, confirmed when the canvas asks for a second one.
  void deleteSelection() {
    press(Qt::Key_Delete);
    if (canvas().interaction().pendingDeletion()) press(Qt::Key_Delete);
  }

  static std::size_t nodesIn(const fs::path& file) { return titlesIn(file).size(); }

  /// Whether the pointer shows the application busy.
  static bool showsBusy() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
  }
};

// Keys pressed while the delete is written are held, then applied in order to the graph after it:
// the undo gives every node back, and the redo after it deletes them again.
TEST_F(LargeChangeTest, KeysPressedWhileALargeChangeIsWrittenActAfterItInOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
    std::size_t nodesAfter;
  } cases[] = {
      {"undo", {{Qt::Key_Z, Qt::ControlModifier}}, nodeCount},
      {"undo then redo", {{Qt::Key_Z, Qt::ControlModifier}, {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier}}, 0},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = chainProject("keys-" + std::to_string(++index) + ".qmere");
    launchSelectingAll(file);
    canvas().repaint();
    const QImage before = canvas().grab().toImage();
    int writes = 0;
    std::optional<QImage> during;
    WriteAside::beforeWriting = [&] {
      if (++writes > 1) return;
      EXPECT_TRUE(session().isWriting());
      // The canvas goes on showing the graph it showed.
      EXPECT_EQ(session().graph().nodes().size(), static_cast<std::size_t>(nodeCount));
      canvas().repaint();
      during = canvas().grab().toImage();
      EXPECT_TRUE(QTest::qWaitFor(showsBusy, 10000)) << "a write that lasts shows the pointer busy";
      for (const auto& [key, modifiers] : c.keys) press(key, modifiers);
      EXPECT_EQ(session().graph().nodes().size(), static_cast<std::size_t>(nodeCount)) << "no key acted yet";
    };
    deleteSelection();
    EXPECT_EQ(writes, 1);
    ASSERT_TRUE(during.has_value());
    EXPECT_EQ(*during, before);
    EXPECT_FALSE(showsBusy()) << "the pointer is itself again as soon as the write ended";
    EXPECT_TRUE(session().graph().nodes().empty());
    EXPECT_EQ(nodesIn(file), 0u) << "the file holds the delete as soon as the key returns";

    ASSERT_TRUE(QTest::qWaitFor([&] { return writes == 1 + static_cast<int>(c.keys.size()); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session().isWriting() && !WriteAside::running(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(session().graph().nodes().size(), c.nodesAfter);
    EXPECT_EQ(nodesIn(file), c.nodesAfter);
    EXPECT_TRUE(dialogs.alerts.empty());
    WriteAside::beforeWriting = nullptr;
    delegate->willTerminate();
    delegate.reset();
  }
}

// The window closed, the project closed or the application quitting while the delete is written:
// each happens right after it, and the file holds the delete.
TEST_F(LargeChangeTest, AWindowOrProjectClosedWhileALargeChangeIsWrittenClosesAfterItWithTheChange) {
  enum class Closing { window, project, quitting };
  struct Case {
    const char* name;
    Closing closing;
  } cases[] = {{"the window closed", Closing::window},
               {"the project closed", Closing::project},
               {"the application quitting", Closing::quitting}};
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = chainProject("close-" + std::to_string(++index) + ".qmere");
    launchSelectingAll(file);
    bool quit = false;
    bool quitLater = false;
    WriteAside::beforeWriting = [&] {
      switch (c.closing) {
        case Closing::window: window()->close(); break;
        case Closing::project: projects().closeCurrent(); break;
        case Closing::quitting: quitLater = projects().closeBeforeQuitting([&] { quit = true; }); break;
      }
      // Nothing closed under the write.
      EXPECT_NE(projects().session(), nullptr);
      EXPECT_TRUE(session().isWriting());
    };
    deleteSelection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return projects().session() == nullptr; }, 10000));
    EXPECT_EQ(nodesIn(file), 0u);
    if (c.closing == Closing::window) EXPECT_FALSE(window()->isVisible());
    if (c.closing == Closing::quitting) {
      EXPECT_TRUE(quitLater);
      EXPECT_TRUE(QTest::qWaitFor([&] { return quit; }, 10000));  // once the close ended
    }
    EXPECT_TRUE(dialogs.alerts.empty());
    WriteAside::beforeWriting = nullptr;
    delegate->willTerminate();
    delegate.reset();
  }
}

// Another file asked to open while the delete is written, by each road a file reaches the running
// application, and then Ctrl+Z typed: the undo acts on the project on screen when it was typed, and
// the other file opens only after that, untouched. (Opened at once, the project being written
// would be freed under its write.)
TEST_F(LargeChangeTest, AFileAskedToOpenWhileALargeChangeIsWrittenOpensAfterItAndAfterTheKeysTypedMeanwhile) {
  using namespace std::chrono_literals;
  enum class Road { assistant, openPanel, launch };
  struct Case {
    const char* name;
    Road road;
  } cases[] = {{"an assistant asks to show it", Road::assistant},
               {"File ▸ Open answered", Road::openPanel},
               {"quillmere --open", Road::launch}};
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::PrivateRuntimeFolder runtime;
    const testing::ScopedEnvironment command("QUILLMERE_OPEN_COMMAND", QUILLMERE_APP_PROGRAM);
    SingleInstance instance;
    ASSERT_TRUE(instance.listen());
    ++index;
    const fs::path file = chainProject("open-" + std::to_string(index) + ".qmere");
    const fs::path other = project("other-" + std::to_string(index) + ".qmere", 2);
    launchSelectingAll(file);
    // Wired as the application's entry wires it.
    int requests = 0;
    QObject::connect(&instance, &SingleInstance::openRequested, &instance, [&](const QString& path) {
      ++requests;
      delegate->open({fs::path(path.toStdString())});
    });
    std::optional<std::thread> asking;
    int writes = 0;
    WriteAside::beforeWriting = [&] {
      if (++writes > 1) return;
      switch (c.road) {
        case Road::assistant: asking.emplace([other] { ProjectDirectory::openInApp(other); }); break;
        case Road::launch:
          asking.emplace([other] { ChildProcess::run(QUILLMERE_APP_PROGRAM, {"--open", "--", other.string()}, 60s, 5s); });
          break;
        case Road::openPanel:
          ASSERT_TRUE(delegate->menuBar()->trigger(delegate->menuBar()->item(MenuID::file, "Open…")));
          ASSERT_EQ(dialogs.panels.size(), 1u);
          dialogs.answerPanel(other);
          ++requests;
          break;
      }
      ASSERT_TRUE(QTest::qWaitFor([&] { return requests == 1; }, 60000)) << "the request reached the application";
      EXPECT_TRUE(fs::equivalent(session().url(), file)) << "nothing opens under the write";
      EXPECT_TRUE(session().isWriting());
      press(Qt::Key_Z, Qt::ControlModifier);
    };
    deleteSelection();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return projects().session() && fs::equivalent(session().url(), other) && !HeldInput::holding(); },
        20000));
    if (asking) asking->join();
    EXPECT_EQ(writes, 2) << "the undo was written aside too, before the other file opened";
    EXPECT_EQ(nodesIn(file), static_cast<std::size_t>(nodeCount)) << "the undo acted on the project it was typed on";
    EXPECT_EQ(titlesIn(other), (std::vector<std::string>{"Idea 1", "Idea 2"}));
    EXPECT_EQ(session().graph().nodes().size(), 2u);
    EXPECT_EQ(session().undoLabel(), "Add Node");
    EXPECT_TRUE(dialogs.alerts.empty());
    WriteAside::beforeWriting = nullptr;
    delegate->willTerminate();
    delegate.reset();
  }
}

// Ctrl+O typed while the delete is written, then Escape and Ctrl+Z: once the write ended the Open
// panel opens, the Escape typed after Ctrl+O reaches it and closes it, and the Ctrl+Z after that
// undoes the delete; the keys go on working afterwards.
TEST_F(LargeChangeTest, KeysTypedAfterAHeldKeyThatOpensThePanelReachThePanelAndThenTheCanvas) {
  const fs::path file = chainProject("panel.qmere");
  launch(file, realDialogs.emplace());
  session().largeStepFrom = threshold;
  press(Qt::Key_A, Qt::ControlModifier);
  ASSERT_EQ(canvas().interaction().selection().size(), static_cast<std::size_t>(nodeCount));
  std::vector<QString> panels;  // the title of each file panel seen, and whether it is still up
  int writes = 0;
  WriteAside::beforeWriting = [&] {
    if (++writes > 1) return;
    for (const auto& [key, modifiers] :
         std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>{{Qt::Key_O, Qt::ControlModifier},
                                                                 {Qt::Key_Escape, {}},
                                                                 {Qt::Key_Z, Qt::ControlModifier}})
      press(key, modifiers);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "nothing opens under the write";
  };
  QObject watcher;
  QObject::connect(qApp, &QApplication::focusChanged, &watcher, [&](QWidget*, QWidget* now) {
    if (now && qobject_cast<QFileDialog*>(now->window())) panels.push_back(now->window()->windowTitle());
  });
  deleteSelection();
  EXPECT_EQ(nodesIn(file), 0u);
  ASSERT_TRUE(QTest::qWaitFor([&] { return writes == 2 && !HeldInput::holding() && !session().isWriting(); }, 20000))
      << "the Ctrl+Z after the panel undid the delete";
  EXPECT_EQ(nodesIn(file), static_cast<std::size_t>(nodeCount));
  EXPECT_EQ(session().graph().nodes().size(), static_cast<std::size_t>(nodeCount));
  EXPECT_FALSE(panels.empty()) << "the panel opened and took the keyboard";
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the Escape typed into it closed it";
  // Afterwards the keys act at once again: Ctrl+Shift+Z deletes every node anew.
  window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
  focusCanvas();
  press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !HeldInput::holding() && !session().isWriting(); }, 20000));
  EXPECT_EQ(nodesIn(file), 0u);
  WriteAside::beforeWriting = nullptr;
  delegate->willTerminate();
  delegate.reset();
}

// While the delete's rows are written the canvas already shows it empty: the sidebar's row of the
// version and the inspector count what it shows, not the nodes still in the file.
TEST_F(LargeChangeTest, TheSidebarAndTheInspectorCountWhatTheCanvasShowsWhileALargeChangeIsWritten) {
  const fs::path file = chainProject("counts.qmere");
  launchSelectingAll(file);
  SuggestionsViewController::setTab(LibraryTab::style);
  if (controller().isInspectorCollapsed()) controller().toggleSuggestions();
  controller().suggestions().reload();
  const auto shownRow = [&] {
    SidebarViewController& sidebar = controller().sidebar();
    const QModelIndexList rows = sidebar.outline()->selectionModel()->selectedIndexes();
    const SidebarItem* row = rows.size() == 1 ? sidebar.item(rows.first()) : nullptr;
    return row ? versionDetail(row->version) : QString();
  };
  const auto inspected = [&] {
    // The rows of a reload show, and those it replaced go, from the event loop.
    QCoreApplication::sendPostedEvents();
    QStringList texts;
    QWidget* list = controller().suggestions().list();
    for (QLabel* label : list->findChildren<QLabel*>())
      if (label->isVisibleTo(list)) texts << label->text();
    return texts.mid(0, 2);
  };
  ASSERT_EQ(shownRow(), "20 nodes");
  ASSERT_EQ(inspected(), (QStringList{"Selected", "20 nodes"}));

  // The write waits, once the canvas has the graph it makes, until the window was looked at.
  struct Seen {
    bool writing;
    std::size_t shownNodes;
    QString row;
    QStringList inspector;
  };
  std::optional<Seen> during;
  std::promise<void> looked;
  const std::shared_future<void> lookedAt = looked.get_future().share();
  const std::function<void(const SceneGraph&)> showOnCanvas = session().onWritingGraph;
  ASSERT_TRUE(showOnCanvas);
  session().onWritingGraph = [&, showOnCanvas](const SceneGraph& next) {
    showOnCanvas(next);
    QMetaObject::invokeMethod(
        qApp,
        [&] {
          during = Seen{session().isWriting(), canvas().shownGraph().nodes().size(), shownRow(), inspected()};
          looked.set_value();
        },
        Qt::QueuedConnection);
    lookedAt.wait_for(std::chrono::seconds(20));
  };
  deleteSelection();
  ASSERT_TRUE(during.has_value());
  EXPECT_TRUE(during->writing);
  EXPECT_EQ(during->shownNodes, 0u);
  EXPECT_EQ(during->row, "0 nodes");
  EXPECT_FALSE(during->inspector.contains("Selected")) << during->inspector.join(", ").toStdString();
  // And once written, as read from the file.
  EXPECT_EQ(nodesIn(file), 0u);
  EXPECT_EQ(shownRow(), "0 nodes");
  EXPECT_FALSE(inspected().contains("Selected"));
}

// A right-click on the canvas while the delete is written, then Escape and Ctrl+Z, all from the
// window system: once the write ended the canvas menu opens, the Escape given after the click
// closes it, the Ctrl+Z after that undoes the delete, and a Ctrl+Q given afterwards quits.
TEST_F(LargeChangeTest, KeysGivenAfterAHeldRightClickReachItsMenuAndThenTheCanvas) {
  const fs::path file = chainProject("menu.qmere");
  launchSelectingAll(file);
  int quits = 0;
  delegate->quitApplication = [&] { ++quits; };
  MenuWatch menus;
  const auto key = [&](Qt::Key pressed, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(window()->windowHandle(), pressed, modifiers);
  };
  int writes = 0;
  WriteAside::beforeWriting = [&] {
    if (++writes > 1) return;
    const QPoint middle(canvas().width() / 2, canvas().height() / 2);
    QTest::mouseClick(window()->windowHandle(), Qt::RightButton, {}, canvas().mapTo(window(), middle));
    key(Qt::Key_Escape);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(menus.shown, 0) << "nothing opens under the write";
  };
  deleteSelection();
  EXPECT_EQ(nodesIn(file), 0u);
  ASSERT_TRUE(QTest::qWaitFor([&] { return writes == 2 && !HeldInput::holding() && !session().isWriting(); }, 20000))
      << "the Ctrl+Z after the menu undid the delete";
  EXPECT_EQ(menus.shown, 1) << "the held click opened the canvas menu";
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the Escape given after the click closed it";
  EXPECT_EQ(nodesIn(file), static_cast<std::size_t>(nodeCount));
  EXPECT_EQ(session().graph().nodes().size(), static_cast<std::size_t>(nodeCount));
  // The window system gives the window back its keyboard once the menu closed (the offscreen
  // platform does not).
  window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
  key(Qt::Key_Q, Qt::ControlModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 10000)) << "Ctrl+Q quits";
  WriteAside::beforeWriting = nullptr;
}

// A poll tick and another program's commit while the delete is written: the tick leaves the
// connection alone, the commit waits for the write lock, and the polling shows it after the delete.
TEST_F(LargeChangeTest, APollTickAndAnotherProgramsCommitDuringALargeChangeWaitForIt) {
  const fs::path file = chainProject("poll.qmere");
  launchSelectingAll(file);
  int ticks = 0;
  projects().setClock({[&] {
                         ++ticks;
                         return Date::now();
                       },
                       [] { return std::chrono::steady_clock::now(); }});
  std::optional<std::thread> other;
  std::string otherFailed;
  WriteAside::beforeWriting = [&] {
    const int before = ticks;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks > before; }, 10000)) << "the polling goes on";
    EXPECT_EQ(session().graph().nodes().size(), static_cast<std::size_t>(nodeCount));
    EXPECT_FALSE(canvas().refreshIfChangedElsewhere());
    // Started as the write is let go: it waits for the write lock the step holds.
    other.emplace([file, &otherFailed] {
      try {
        ProjectSession elsewhere = ProjectSession::open(file);
        testing::performAddNode(elsewhere, "Elsewhere", ChangeOrigin::agent);
        elsewhere.close();
      } catch (const std::exception& error) {
        otherFailed = error.what();
      }
    });
  };
  deleteSelection();
  WriteAside::beforeWriting = nullptr;
  EXPECT_TRUE(session().graph().nodes().empty());
  ASSERT_TRUE(other.has_value());
  other->join();
  EXPECT_EQ(otherFailed, "");
  EXPECT_EQ(titlesIn(file), std::vector<std::string>{"Elsewhere"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return session().graph().nodes().size() == 1; }, 10000));
  EXPECT_EQ(session().graph().nodes().begin()->second.label, "Elsewhere");
  EXPECT_EQ(session().undoLabel(), "Add Node");
  EXPECT_TRUE(dialogs.alerts.empty());
}

// The disk fills before the delete is written: the alert says so as for any edit, the canvas and
// the file keep every node, and with space back the same keys delete them.
TEST_F(LargeChangeTest, ALargeChangeTheFullDiskRefusesIsToldAndLeavesTheCanvasAndTheFile) {
  const fs::path file = chainProject("small/full.qmere");
  testing::FullDisk& disk = fullDisk.emplace(temp / "small");
  launchSelectingAll(file);
  int writes = 0;
  WriteAside::beforeWriting = [&] { ++writes; };
  ASSERT_NO_FATAL_FAILURE(fillOnceTheLogIsEmpty(disk, file));
  deleteSelection();
  EXPECT_EQ(writes, 1);
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_EQ(dialogs.alerts.front().alert.message.toStdString(),
            failureText(SQLiteError(SQLITE_FULL, "database or disk is full", file)));
  dialogs.answerAlert(-1);
  EXPECT_EQ(session().graph().nodes().size(), static_cast<std::size_t>(nodeCount));
  EXPECT_FALSE(session().canRedo());
  EXPECT_EQ(session().undoLabel(), "Add Nodes");

  disk.free();
  EXPECT_EQ(nodesIn(file), static_cast<std::size_t>(nodeCount));
  press(Qt::Key_A, Qt::ControlModifier);
  deleteSelection();
  EXPECT_EQ(writes, 2);
  EXPECT_TRUE(session().graph().nodes().empty());
  EXPECT_EQ(nodesIn(file), 0u);
  EXPECT_TRUE(dialogs.alerts.empty());
  WriteAside::beforeWriting = nullptr;
  delegate->willTerminate();
  delegate.reset();
  fullDisk.reset();
}

// Every large write runs on the same thread, never the window's, one that failed included: what
// the writes allocate stays in that thread's heap arena, whose free memory the next write takes
// again (with a thread for each write it spread over every arena and grew with every step).
TEST_F(LargeChangeTest, EveryLargeWriteRunsOnOneThreadOtherThanTheWindows) {
  static thread_local int writesHere = 0;
  std::vector<std::pair<std::thread::id, int>> writes;
  const auto write = [&] { writes.emplace_back(std::this_thread::get_id(), ++writesHere); };
  WriteAside::run(write);
  EXPECT_THROW(WriteAside::run([&] {
                 write();
                 throw std::runtime_error("refused");
               }),
               std::runtime_error);
  WriteAside::run(write);
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_NE(writes[0].first, std::this_thread::get_id());
  for (std::size_t k = 1; k < writes.size(); ++k) {
    EXPECT_EQ(writes[k].first, writes[0].first);
    EXPECT_EQ(writes[k].second, writes[0].second + static_cast<int>(k));
  }
}

}  // namespace
}  // namespace quillmere
