// What the user typed or answered in the running application, under faults and outside writes: a
// title the file refused waits in its editor through whatever version command failed after it, is told
// once per failure and stored by the next Return once the cause is gone; Save… after the file went
// writes the waiting title into the new file; the prompts, menus, pop-ups and dialogs opened on a
// project close when the window leaves it; and a title typed key by key while another connection
// commits in a tight loop is stored whole or refused aloud, its keys never reaching the canvas.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QMainWindow>
#include <QMenu>
#include <QTest>
#include <QTreeView>
#include <sqlite3.h>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <fstream>
#include <optional>
#include <thread>

#include "Application/AppDelegate.hpp"
#include "Application/MenuBar.hpp"
#include "Application/ProjectController.hpp"
#include "Canvas/CanvasView.hpp"
#include "Canvas/LabelEditor.hpp"
#include "Inspector/SuggestionsViewController.hpp"
#include "RunningAppFixture.hpp"
#include "Rendering/RenderFrame.hpp"
#include "Store/FailureText.hpp"
#include "Store/ProjectError.hpp"
#include "Support/TestFileSystem.hpp"
#include "Versions/VersionsController.hpp"
#include "Window/CanvasWindowController.hpp"
#include "Window/SidebarViewController.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::titlesIn;

std::vector<std::string> titlesIn(const fs::path& file, const VersionID& version) {
  ProjectStore store = ProjectStore::open(file);
  std::vector<std::string> titles;
  const SceneGraph graph = store.loadGraph(version);
  for (const auto& [id, node] : graph.nodes()) titles.push_back(node.label);
  std::sort(titles.begin(), titles.end());
  store.close();
  return titles;
}

std::vector<std::string> versionNames(const fs::path& file) {
  ProjectStore store = ProjectStore::open(file);
  std::vector<std::string> names;
  for (const Version& version : store.versions()) names.push_back(version.name);
  store.close();
  return names;
}

class KeptTypingTest : public testing::RunningAppTest {
 protected:
  /// Lets the polling run for about a second: four ticks or so.
  static void letThePollingRun() { QTest::qWait(1100); }
};

// A full disk refuses the title; each version command afterwards (Copy Version, Previous and Next
// Version from the menu or their keys, New Blank Version, deleting the shown version, first or
// last) meets the same refusal: one alert for it, and
// nothing comes back by itself, while the disk is full or once space is back. The title still waits
// in its editor on the version it was typed in; once space is back the command goes through and
// stores it there first.
TEST_F(KeptTypingTest, ATitleTheFullDiskRefusedWaitsThroughEachVersionCommandAndIsStoredWhenItGoesThrough) {
  const auto choose = [&](const char* title) {
    QAction* item = delegate->menuBar()->item(MenuID::version, title);
    ASSERT_NE(item, nullptr) << title;
    ASSERT_TRUE(delegate->menuBar()->trigger(item)) << title;
  };
  const auto keys = [&](QKeyCombination combination) { QTest::keySequence(window(), QKeySequence(combination)); };
  const struct {
    const char* name;
    std::function<void()> run;
    bool deletesIt = false;  // the version the title was typed in
    bool showsFirst = false;  // typed in the first version rather than the second
  } cases[] = {
      {"Copy Version", [&] { keys(Qt::CTRL | Qt::SHIFT | Qt::Key_D); }},
      {"Previous Version", [&] { choose("Previous Version"); }},
      {"Previous Version, Ctrl+[", [&] { keys(Qt::CTRL | Qt::Key_BracketLeft); }},
      {"Next Version, Ctrl+]", [&] { keys(Qt::CTRL | Qt::Key_BracketRight); }, false, true},
      {"New Blank Version", [&] { choose("New Blank Version"); }},
      {"Delete Version…",
       [&] {
         choose("Delete Version…");
         ASSERT_EQ(dialogs.alerts.size(), 1u);
         dialogs.answerAlert(0);  // Delete
       },
       true},
      {"Delete Version… of the first version",
       [&] {
         choose("Delete Version…");
         ASSERT_EQ(dialogs.alerts.size(), 1u);
         dialogs.answerAlert(0);  // Delete
       },
       true, true},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = "small-" + std::to_string(++index);
    const fs::path file = project(folder + "/disk.qmere");
    {
      // A second version: every command has one to go to.
      ProjectStore store = ProjectStore::open(file);
      const VersionID second = store.blankVersion("", ChangeOrigin::user, std::nullopt, Date::now());
      if (!c.showsFirst) store.setCurrentVersion(second);
      store.close();
    }
    testing::FullDisk& disk = fullDisk.emplace(temp / folder);
    launch(file);
    const VersionID shown = session().versionID();
    const std::string full = failureText(SQLiteError(SQLITE_FULL, "database or disk is full", file));

    press(Qt::Key_R);
    ASSERT_EQ(session().graph().nodes().size(), 1u);
    ASSERT_NE(editor(), nullptr);
    ASSERT_EQ(QApplication::focusWidget(), editor());
    type("while");
    ASSERT_NO_FATAL_FAILURE(fillOnceTheLogIsEmpty(disk, file));
    type("full");
    press(Qt::Key_Return);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts.front().alert.message.toStdString(), full);
    dialogs.answerAlert(-1);  // Escape
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->toPlainText(), "whilefull");

    // Each time is the user acting again, and is told once.
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round);
      c.run();
      ASSERT_EQ(dialogs.alerts.size(), 1u) << "one failure, one alert:" << dialogs.alertTexts();
      EXPECT_EQ(dialogs.alerts.front().alert.message.toStdString(), full);
      dialogs.answerAlert(-1);
      letThePollingRun();
      EXPECT_TRUE(dialogs.alerts.empty()) << dialogs.alertTexts();
      ASSERT_NE(editor(), nullptr) << "the title waiting in its editor was dropped";
      EXPECT_EQ(editor()->toPlainText(), "whilefull");
      EXPECT_EQ(versions().versions.size(), 2u);
      EXPECT_EQ(session().versionID(), shown);
    }

    // Space is back: the command goes through, the waiting title stored first where it was typed.
    disk.free();
    letThePollingRun();
    EXPECT_TRUE(dialogs.alerts.empty()) << dialogs.alertTexts();
    ASSERT_NE(editor(), nullptr);
    c.run();
    EXPECT_TRUE(dialogs.alerts.empty()) << dialogs.alertTexts();
    if (!dialogs.prompts.empty()) dialogs.answerPrompt(std::nullopt);  // the new version's name
    EXPECT_EQ(editor(), nullptr);
    EXPECT_NE(session().versionID(), shown);
    delegate->willTerminate();
    delegate.reset();
    fullDisk.reset();
    if (c.deletesIt) EXPECT_EQ(versionNames(file).size(), 1u);
    else EXPECT_EQ(titlesIn(file, shown), std::vector<std::string>{"whilefull"});
  }
}

// The file deleted, or moved away with its folder, while a title is typed: Return is refused aloud
// and the title waits; Save… to a new name writes it into the new file, and the next edits go
// there without a word about the old one.
TEST_F(KeptTypingTest, SaveAfterTheFileWentWritesTheTitleWaitingInItsEditorIntoTheNewFile) {
  const struct {
    const char* name;
    bool moveFolder;  // else the file is deleted
  } cases[] = {{"deleted", false}, {"moved with its folder", true}};
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = "ideas-" + std::to_string(++index);
    const fs::path walk = project(folder + "/walk.qmere", 1);
    launch(walk);
    press(Qt::Key_R);
    ASSERT_NE(editor(), nullptr);
    type("typed before move");
    if (c.moveFolder) fs::rename(temp / folder, temp / (folder + "-x"));
    else ProjectStore::removeFiles(walk);
    ASSERT_TRUE(QTest::qWaitFor([&] { return projects().isFileGone(); }, 10000));
    ASSERT_EQ(QApplication::focusWidget(), editor());
    press(Qt::Key_Return);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    dialogs.answerAlert(-1);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->toPlainText(), "typed before move");

    QTest::keySequence(window(), QKeySequence(Qt::CTRL | Qt::Key_S));
    ASSERT_EQ(dialogs.panels.size(), 1u);
    const fs::path saved = temp / "walk-saved" / (folder + ".qmere");
    fs::create_directories(saved.parent_path());
    dialogs.answerPanel(saved);
    EXPECT_TRUE(dialogs.alerts.empty()) << dialogs.alerts.front().alert.message.toStdString();
    ASSERT_NE(projects().session(), nullptr);
    EXPECT_EQ(projects().session()->url(), saved);
    EXPECT_EQ(editor(), nullptr);

    // The next edit goes to the new file, without a word about the old one.
    focusCanvas();
    press(Qt::Key_R);
    ASSERT_NE(editor(), nullptr);
    type("after");
    press(Qt::Key_Return);
    EXPECT_TRUE(dialogs.alerts.empty()) << dialogs.alerts.front().alert.message.toStdString();
    delegate->willTerminate();
    delegate.reset();
    EXPECT_EQ(titlesIn(saved), (std::vector<std::string>{"Idea 1", "after", "typed before move"}));
  }
}

// Prompts, menus, pop-ups and dialogs opened on a project close when the window leaves it (another
// project opened as an assistant's open_canvas opens it, or the file replaced on disk): nothing is
// left that a click or Return would answer into nothing, and the other project gets nothing.
TEST_F(KeptTypingTest, WhatWasOpenedOnAProjectClosesWhenTheWindowLeavesIt) {
  const fs::path plan = project("notes/plan.qmere", 2);
  {
    ProjectStore store = ProjectStore::open(plan);
    store.blankVersion("", ChangeOrigin::user, std::nullopt, Date::now());
    store.close();
  }
  const fs::path other = project("notes/other.qmere", 1);
  const fs::path replacement = temp / "replacement.qmere";
  fs::copy_file(plan, replacement);
  launch(plan);
  if (controller().isSidebarCollapsed()) controller().toggleSidebarPanel();
  if (controller().isInspectorCollapsed()) controller().toggleSuggestions();
  controller().sidebar().select(SidebarTab::versions);

  const auto rowOf = [&](int number) {
    QTreeView& tree = *controller().sidebar().outline();
    for (QModelIndex index = tree.model()->index(0, 0); index.isValid(); index = tree.indexBelow(index)) {
      const SidebarItem* item = controller().sidebar().item(index);
      if (item && item->kind == SidebarItem::Kind::version && item->version.number == number)
        return tree.viewport()->mapTo(window(), tree.visualRect(index).center());
    }
    ADD_FAILURE() << "no row for v" << number;
    return QPoint();
  };
  // The row's menu, opened with the right button as a user opens it.
  const auto openRowMenu = [&](int number) -> QMenu* {
    QTest::mousePress(window()->windowHandle(), Qt::RightButton, {}, rowOf(number));
    QTest::mouseRelease(window()->windowHandle(), Qt::RightButton, {}, rowOf(number));
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  };
  const auto choose = [&](QMenu* menu, const QString& title) {
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions()) {
      if (action->text() != title) continue;
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
      return;
    }
    ADD_FAILURE() << "no item " << title.toStdString();
  };

  const struct {
    const char* name;
    std::function<void()> open;
    std::function<bool()> isOpen;
  } cases[] = {
      {"Rename v2…", [&] { choose(openRowMenu(2), "Rename v2…"); }, [&] { return !dialogs.prompts.empty(); }},
      {"Delete v2…", [&] { choose(openRowMenu(2), "Delete v2…"); }, [&] { return !dialogs.alerts.empty(); }},
      {"the row's menu", [&] { openRowMenu(2); },
       [&] { return controller().sidebar().openMenu() && controller().sidebar().openMenu()->isVisible(); }},
      {"the Colour list",
       [&] {
         canvas().interaction().select({session().graph().nodes().begin()->first});
         canvas().refreshUI();
         SuggestionsViewController::setTab(LibraryTab::style);
         controller().suggestions().reload();
         QComboBox* colours = controller().suggestions().list()->findChild<QComboBox*>();
         ASSERT_NE(colours, nullptr);
         colours->showPopup();
         ASSERT_TRUE(QTest::qWaitFor([&] { return colours->view()->window()->isVisible(); }, 10000));
       },
       [&] { return QApplication::activePopupWidget() != nullptr; }},
      {"Edit Message",
       [&] {
         SuggestionsViewController::setTab(LibraryTab::comments);
         ASSERT_TRUE(versions().addComment("Check the pricing", std::nullopt));
         controller().suggestions().edit(versions().comments.front());
         ASSERT_NE(controller().suggestions().editDialog(), nullptr);
       },
       [&] { return controller().suggestions().editDialog() && controller().suggestions().editDialog()->isVisible(); }},
  };
  int replaced = 0;
  const struct {
    const char* name;
    std::function<void()> leave;
    fs::path landsOn;
  } leavings[] = {
      {"another project opened", [&] { projects().open(other, true); }, other},
      {"the file replaced on disk",
       [&] {
         // Each incoming copy holds a node of its own: the canvas showing it is the window on the
         // new file (a new session may well take the old one's place in memory).
         const fs::path incoming = plan.string() + ".incoming";
         fs::copy_file(replacement, incoming, fs::copy_options::overwrite_existing);
         const std::string mark = "Replaced " + std::to_string(++replaced);
         {
           ProjectSession copy = ProjectSession::open(incoming);
           testing::performAddNode(copy, mark);
           copy.close();
         }
         fs::rename(incoming, plan);
         ASSERT_TRUE(QTest::qWaitFor(
             [&] {
               const RenderFrame frame = canvas().frame();
               const auto& nodes = frame.graph().nodes();
               return std::any_of(nodes.begin(), nodes.end(), [&](const auto& entry) { return entry.second.label == mark; });
             },
             10000));
       },
       plan},
  };
  for (const auto& leaving : leavings) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + leaving.name);
      ASSERT_TRUE(projects().open(plan, true));
      focusCanvas();
      dialogs.closed.clear();
      const std::vector<std::string> otherNames = versionNames(other);
      const std::vector<std::string> otherTitles = titlesIn(other);
      c.open();
      ASSERT_TRUE(c.isOpen());

      leaving.leave();
      QCoreApplication::processEvents();
      EXPECT_EQ(projects().session()->url(), leaving.landsOn);
      EXPECT_FALSE(c.isOpen());
      EXPECT_TRUE(dialogs.prompts.empty());
      EXPECT_TRUE(dialogs.alerts.empty());
      EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
      EXPECT_EQ(versionNames(other), otherNames);
      EXPECT_EQ(titlesIn(other), otherTitles);
      EXPECT_EQ(versionNames(plan).size(), 2u);
    }
  }
}

// Another connection commits in a tight loop while the user places nodes with R and types their
// titles key by key: each title ends stored whole, or refused aloud and waiting in its editor, and
// no key of it reaches the canvas.
TEST_F(KeptTypingTest, TitlesTypedKeyByKeyWhileAnotherConnectionCommitsInATightLoopAreKept) {
  const fs::path file = project("busy.qmere");
  NodeHandle counter{};
  {
    ProjectSession assistant = ProjectSession::open(file);
    counter = testing::performAddNode(assistant, "0", ChangeOrigin::agent);
    assistant.close();
  }
  launch(file);
  ASSERT_TRUE(QTest::qWaitFor([&] { return session().graph().nodes().size() == 1; }, 10000));

  std::atomic<bool> stop = false;
  std::atomic<int> commits = 0;
  std::thread writer([&] {
    ProjectSession assistant = ProjectSession::open(file);
    // Bounded: it stops when told, and after a minute or 20,000 commits at the most.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (int i = 1; !stop && i <= 20000 && std::chrono::steady_clock::now() < end; ++i) {
      try {
        testing::performRelabel(assistant, counter, std::to_string(i), ChangeOrigin::agent);
        ++commits;
      } catch (const std::exception&) {
        // Busy for a moment: the next round tries again.
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    assistant.close();
  });
  // However the test ends, the writer stops first.
  const std::unique_ptr<void, std::function<void(void*)>> joined(&writer, [&](void*) {
    stop = true;
    if (writer.joinable()) writer.join();
  });

  std::vector<std::string> typed;
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    focusCanvas();
    // Another commit lands right before the key, before the polling took it in.
    const int before = commits;
    ASSERT_TRUE(QTest::qWaitFor([&] { return commits > before; }, 10000));
    const std::size_t nodes = session().graph().nodes().size();
    press(Qt::Key_R);
    ASSERT_NE(editor(), nullptr) << "R placed no node to type into";
    const QString title = "User" + QString::number(i);
    for (const QChar character : title) {
      ASSERT_EQ(QApplication::focusWidget(), editor()) << "the keys went to the canvas";
      QTest::keyClicks(QApplication::focusWidget(), QString(character));
      // The polling takes in another commit between keys.
      const std::int64_t seen = session().dataVersionSeen();
      ASSERT_TRUE(QTest::qWaitFor([&] { return session().dataVersionSeen() != seen; }, 10000));
    }
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->toPlainText(), title);
    press(Qt::Key_Return);
    if (editor()) {
      // Refused: told, and waiting in the editor.
      ASSERT_FALSE(dialogs.alerts.empty());
      EXPECT_EQ(editor()->toPlainText(), title);
      dialogs.alerts.clear();
      press(Qt::Key_Escape);
    } else {
      EXPECT_TRUE(dialogs.alerts.empty());
      typed.push_back(title.toStdString());
    }
    EXPECT_GE(session().graph().nodes().size(), nodes + 1);
  }
  stop = true;
  writer.join();
  EXPECT_GT(commits, 0);

  delegate->willTerminate();
  delegate.reset();
  std::vector<std::string> stored = titlesIn(file);
  for (const std::string& title : typed) EXPECT_NE(std::find(stored.begin(), stored.end(), title), stored.end()) << title;
  // Nothing but the titles typed and the assistant's counter: no key became a node of its own.
  EXPECT_EQ(stored.size(), 5u);
}

}  // namespace
}  // namespace quillmere
