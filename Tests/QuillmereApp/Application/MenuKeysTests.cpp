// The menu bar in the running application, driven as a user drives it: a key equivalent pressed on
// the real window right after a state change acts as its item would act then (or beeps), with no
// menu opened in between; Escape out of a menu leaves the keys with the canvas; a lone Alt leaves
// them there too, and F10 opens the menus; a menu stays open
// while the comments tab is rebuilt under it and an assistant's change arrives, and no window of
// its own appears meanwhile; a minimized window comes back on relaunch; the naming prompt takes
// the typing. And what the keys cost the window's thread on the disk: no sync of the project and no
// wait for another program's read, for an edit, an undo or a camera saved after a pan.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QTreeView>
#include <QWheelEvent>
#include <optional>
#include <set>

#include "Agent/Workspace/AgentSessions.hpp"
#include "AppShellFixture.hpp"
#include "SidebarClicks.hpp"
#include "Application/AppDelegate.hpp"
#include "Application/ProjectController.hpp"
#include "Canvas/CanvasView.hpp"
#include "Canvas/LabelEditor.hpp"
#include "Export/ExportSheet.hpp"
#include "Inspector/CommentViews.hpp"
#include "Inspector/SuggestionsViewController.hpp"
#include "Pickers/IconGrid.hpp"
#include "Session/SessionEdits.hpp"
#include "Store/Database.hpp"
#include "Start/StartWindowController.hpp"
#include "Support/TestFileSystem.hpp"
#include "Support/FoundOnDisk.hpp"
#include "Support/HeldRead.hpp"
#include "System/Dialogs.hpp"
#include "Versions/ComparePane.hpp"
#include "Versions/VersionsController.hpp"
#include "Window/CanvasWindowController.hpp"
#include "Window/SidebarViewController.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::AppShellTest;

// Records every widget that becomes a window of its own as it is shown, menus aside.
class WindowWatch : public QObject {
 public:
  WindowWatch() { qApp->installEventFilter(this); }
  ~WindowWatch() override { qApp->removeEventFilter(this); }
  std::vector<QString> shown;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      if (widget->isWindow() && !qobject_cast<QMenu*>(widget))
        shown.push_back(QString(widget->metaObject()->className()) + " " + widget->objectName());
    }
    return false;
  }
};

class RunningAppTest : public AppShellTest {
 protected:
  void SetUp() override {
    AppShellTest::SetUp();
    qputenv("QUILLMERE_REDUCE_MOTION", "1");
    QCoreApplication::setApplicationName("Quillmere");
  }
  void TearDown() override {
    if (delegate) {
      delegate->willTerminate();
      delegate.reset();
    }
    qunsetenv("QUILLMERE_REDUCE_MOTION");
    AppShellTest::TearDown();
  }

  /// A project with two nodes on v1 and two more versions, v2 and v3, each a root of its own.
  fs::path roadmap() {
    const fs::path file = project("roadmap.qmere", 2);
    ProjectSession made = ProjectSession::open(file);
    v1 = made.versionID();
    v2 = made.store().blankVersion("", ChangeOrigin::user, std::nullopt, Date::now());
    v3 = made.store().blankVersion("", ChangeOrigin::user, std::nullopt, Date::now());
    made.close();
    return file;
  }

  /// Launches the application on the file, its canvas window active and the canvas focused.
  void launch(const fs::path& file, Dialogs& asking) {
    delegate.emplace(asking);
    delegate->quitApplication = [] {};
    delegate->willFinishLaunching();
    delegate->open({file});
    delegate->didFinishLaunching();
    delegate->menuBar()->beep = [this] { ++beeps; };
    versions().beep = [this] { ++beeps; };
    window()->resize(1200, 800);
    window()->show();
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    canvas().setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas().hasFocus(); }, 10000));
  }
  void launch(const fs::path& file) { launch(file, dialogs); }

  CanvasWindowController& controller() { return *delegate->projects().windowController(); }
  QMainWindow* window() { return controller().window(); }
  CanvasView& canvas() { return controller().canvas(); }
  VersionsController& versions() { return delegate->projects().versions(); }
  ProjectSession& session() { return *delegate->projects().session(); }
  std::size_t nodeCount() { return session().graph().nodes().size(); }

  void clickVersionRow(const VersionID& id) { testing::clickVersionRow(controller().sidebar(), id); }

  QtDialogs asking;  // the real sheets, for the tests that type into one
  std::optional<AppDelegate> delegate;
  VersionID v1, v2, v3;
  int beeps = 0;
};

TEST_F(RunningAppTest, EveryKeyActsOnTheStateItMeetsWithNoMenuOpenedBetween) {
  launch(roadmap());
  ASSERT_EQ(session().versionID(), v1);
  if (controller().isSidebarCollapsed()) controller().toggleSidebarPanel();

  struct Case {
    const char* change;
    std::function<void()> makeChange;
    QKeySequence key;
    std::function<bool()> happened;
    int beeps;  // in all, so far
  };
  const Case cases[] = {
      {"a node added", [&] { testing::performAddNode(session(), "Idea 3"); }, QKeySequence(Qt::CTRL | Qt::Key_Z),
       [&] { return nodeCount() == 2; }, 0},
      {"undone by its key", [] {}, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [&] { return nodeCount() == 3; },
       0},
      {"redone by its key", [] {}, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [&] { return nodeCount() == 3; },
       1},
      {"v2 chosen in the sidebar", [&] { clickVersionRow(v2); }, QKeySequence(Qt::CTRL | Qt::Key_BracketRight),
       [&] { return session().versionID() == v3; }, 1},
      {"the last version shown", [] {}, QKeySequence(Qt::CTRL | Qt::Key_BracketRight),
       [&] { return session().versionID() == v3; }, 2},
      {"a split opened", [&] { versions().compare(v1); }, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C),
       [&] { return !versions().comparing && !controller().comparePane().isVisible(); }, 2},
      {"the split closed", [] {}, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C), [&] { return !versions().comparing; },
       3},
      {"v1 chosen in the sidebar", [&] { clickVersionRow(v1); }, QKeySequence(Qt::CTRL | Qt::Key_BracketLeft),
       [&] { return session().versionID() == v1; }, 4},
      {"the canvas clicked", [&] { QTest::mouseClick(&canvas(), Qt::LeftButton, {}, QPoint(5, 5)); },
       QKeySequence(Qt::CTRL | Qt::Key_A), [&] { return canvas().interaction().selection().size() == 3; }, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    c.makeChange();
    QTest::keySequence(window(), c.key);
    EXPECT_TRUE(c.happened());
    EXPECT_EQ(beeps, c.beeps);
  }
}

TEST_F(RunningAppTest, EscapeOutOfAMenuLeavesTheKeysWithTheCanvas) {
  launch(project("plan.qmere", 2));
  canvas().setCamera(Camera(Point{0, 0}, 1));
  QMenuBar* bar = window()->menuBar();
  QMenu* view = delegate->menuBar()->menu(MenuID::view);
  const auto openAndEscape = [&] {
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(view->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, 10000));
    QTest::keyClick(view, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isVisible(); }, 10000));
  };
  openAndEscape();
  EXPECT_EQ(QApplication::focusWidget(), &canvas());

  ASSERT_EQ(canvas().camera().zoom(), 1);
  QTest::keySequence(window(), QKeySequence(Qt::CTRL | Qt::Key_Equal));
  EXPECT_GT(canvas().camera().zoom(), 1);
  EXPECT_EQ(beeps, 0);

  // The first plain key after the menu closed is the canvas's, each acting on what it meets.
  const auto selectOne = [&] { canvas().interaction().select({session().graph().nodes().begin()->first}); };
  struct Case {
    const char* name;
    Qt::Key key;
    std::function<void()> before;
    std::function<bool()> happened;
  } cases[] = {
      {"Escape", Qt::Key_Escape, selectOne, [&] { return canvas().interaction().selection().empty(); }},
      {"Delete", Qt::Key_Delete, selectOne, [&] { return nodeCount() == 1; }},
      {"Tab", Qt::Key_Tab, selectOne, [&] { return nodeCount() == 2; }},
      {"R", Qt::Key_R, [] {}, [&] { return nodeCount() == 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas().commitEditing();
    canvas().setFocus();
    c.before();
    canvas().refreshUI();
    openAndEscape();
    QTest::keyClick(window()->windowHandle(), c.key);
    EXPECT_TRUE(c.happened());
  }
  EXPECT_EQ(beeps, 0);
}

// Alt is the canvas's option key: a tap of it alone leaves the keys with the canvas (R places at
// once), and the menu bar does not show itself holding them. F10 opens the menus instead, and Escape
// gives the keys back.
TEST_F(RunningAppTest, ALoneAltLeavesTheKeysWithTheCanvasAndF10OpensTheMenus) {
  launch(project("plan.qmere", 2));
  QMenuBar* bar = window()->menuBar();
  const QRect title = bar->actionGeometry(bar->actions().constFirst());
  const QRgb accent = bar->palette().color(QPalette::Highlight).rgb();
  const auto accentShare = [&] {
    const QImage shown = bar->grab().toImage();
    int count = 0;
    for (int y = title.top(); y <= title.bottom(); ++y)
      for (int x = title.left(); x <= title.right(); ++x) count += shown.pixel(x, y) == accent;
    return double(count) / (title.width() * title.height());
  };
  canvas().setFocus();
  ASSERT_EQ(QApplication::focusWidget(), &canvas());

  QMenu* first = delegate->menuBar()->menu(MenuID::application);
  QTest::keyClick(window()->windowHandle(), Qt::Key_F10);
  ASSERT_TRUE(QTest::qWaitFor([&] { return first->isVisible(); }, 10000));
  QTest::keyClick(first, Qt::Key_Escape);
  EXPECT_FALSE(first->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), &canvas());

  QTest::keyClick(window()->windowHandle(), Qt::Key_Alt, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), &canvas());
  EXPECT_LT(accentShare(), 0.1);
  QTest::keyClick(window()->windowHandle(), Qt::Key_R);
  EXPECT_EQ(nodeCount(), 3u);
}

TEST_F(RunningAppTest, AMenuStaysOpenWhileTheCommentRowsAreRebuiltAndAnAssistantsChangeArrives) {
  // The test's own comments database.
  const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString((temp / "data").string()));
  // An assistant connected (the parent process runs, as a server would), drafts listed with their
  // tick boxes and Post buttons.
  const auto server = static_cast<std::int32_t>(getppid());
  AgentSessions::record({server, "claude-code", std::nullopt}, preferences());
  const fs::path file = roadmap();
  launch(file);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !versions().connectedAgents().empty(); }, 10000));
  ASSERT_TRUE(versions().addComment("Check the pricing", std::nullopt));
  ASSERT_TRUE(versions().addComment("And the launch date", std::nullopt));
  controller().suggestions().beginComment(std::nullopt);
  canvas().setFocus();
  const int rebuilds = controller().suggestions().reloadCount();

  WindowWatch watch;
  QMenu* version = delegate->menuBar()->menu(MenuID::version);
  version->popup(window()->mapToGlobal(QPoint(200, 40)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return version->isVisible(); }, 10000));
  // Into "Open in Split", whose opening reads the versions.
  QMenu* split = versions().compareMenu();
  version->setActiveAction(delegate->menuBar()->item(MenuID::version, "Open in Split"));
  QTest::keyClick(version, Qt::Key_Right);
  ASSERT_TRUE(QTest::qWaitFor([&] { return split->isVisible(); }, 10000));

  // The assistant writes; the polling brings it in and the tab is rebuilt.
  const std::size_t before = nodeCount();
  {
    ProjectSession assistant = ProjectSession::open(file);
    testing::performAddNode(assistant, "From Claude", ChangeOrigin::agent);
    assistant.close();
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return nodeCount() == before + 1; }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller().suggestions().reloadCount() > rebuilds; }, 10000));
  QCoreApplication::processEvents();

  EXPECT_TRUE(version->isVisible());
  EXPECT_TRUE(split->isVisible());
  EXPECT_TRUE(watch.shown.empty()) << watch.shown.front().toStdString();
  version->hide();
  AgentSessions::remove(server, preferences());
  delegate->willTerminate();
  delegate.reset();
  qputenv("XDG_DATA_HOME", dataHome);
}

TEST_F(RunningAppTest, RelaunchingBringsAMinimizedWindowBack) {
  launch(project("plan.qmere"));
  window()->showMinimized();
  ASSERT_TRUE(window()->isMinimized());
  delegate->reopen();
  EXPECT_FALSE(window()->isMinimized());
  EXPECT_TRUE(window()->isVisible());
  EXPECT_FALSE(delegate->projects().start().window()->isVisible());
}

TEST_F(RunningAppTest, TheNamingPromptTakesTheTypingAfterCopyVersion) {
  launch(project("plan.qmere", 1), asking);
  QTest::keySequence(window(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() != nullptr; }, 10000));
  ASSERT_TRUE(QTest::qWaitFor(
      [] { return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == "promptField"; }, 10000));
  // Typed where the keyboard is, as the user types.
  QWidget* keyboard = nullptr;
  QTest::keyClicks(keyboard, "pricing");
  QTest::keyClick(keyboard, Qt::Key_Return);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return versions().current() && versions().current()->name == "pricing"; }, 10000));
  EXPECT_EQ(versions().versions.size(), 2u);
}

// I opens the icons tab with its search field taking the keyboard: the letters typed next search,
// none of them reaches the canvas (R there would place a node); Escape gives the keys back.
TEST_F(RunningAppTest, TheLettersTypedAfterIGoIntoTheIconSearch) {
  launch(project("icons.qmere", 1));
  SuggestionsViewController::setTab(LibraryTab::style);
  if (!controller().isInspectorCollapsed()) controller().toggleSuggestions();
  canvas().interaction().select({session().graph().nodes().begin()->first});
  canvas().refreshUI();
  canvas().setFocus();

  QTest::keyClick(window()->windowHandle(), Qt::Key_I);
  EXPECT_FALSE(controller().isInspectorCollapsed());
  EXPECT_EQ(SuggestionsViewController::tab(), LibraryTab::icons);
  IconGridView* grid = controller().suggestions().icons();
  ASSERT_NE(grid, nullptr);
  for (const QChar letter : QString("rocket")) QTest::keyClick(window()->windowHandle(), letter.toLatin1());
  EXPECT_EQ(grid->searchField()->text(), "rocket");
  EXPECT_EQ(grid->query(), "rocket");
  EXPECT_EQ(nodeCount(), 1u) << "no letter placed a node";
  EXPECT_EQ(canvas().labelEditor(), nullptr);

  QTest::keyClick(window()->windowHandle(), Qt::Key_Escape);
  EXPECT_EQ(grid->searchField()->text(), "");
  EXPECT_EQ(QApplication::focusWidget(), &canvas());
  QTest::keyClick(window()->windowHandle(), Qt::Key_R);
  EXPECT_EQ(nodeCount(), 2u);
}

// With the comment composer taking the typing, the window's keys still do what they do from the
// canvas; those of text editing stay the composer's.
TEST_F(RunningAppTest, TheWindowsKeysActWithTheCommentComposerFocused) {
  launch(project("plan.qmere", 2));
  SuggestionsViewController& inspector = controller().suggestions();
  inspector.beginComment(std::nullopt);
  QPlainTextEdit* composer = inspector.composer().text();
  ASSERT_TRUE(QTest::qWaitFor([&] { return composer->hasFocus(); }, 10000));
  canvas().setCamera(Camera(Point{0, 0}, 1));

  QTest::keyClick(window()->windowHandle(), Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
  QPointer<QWidget> sheet = QApplication::activeModalWidget();
  ASSERT_TRUE(qobject_cast<ExportSheet*>(sheet)) << "Export as PNG… did not open its sheet";
  sheet->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet || !sheet->isVisible(); }, 10000));
  window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
  composer->setFocus();

  QTest::keyClick(window()->windowHandle(), Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_GT(canvas().camera().zoom(), 1);
  QTest::keyClick(window()->windowHandle(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(dialogs.panels.size(), 1u);
  QTest::keyClicks(composer, "ab");
  QTest::keyClick(window()->windowHandle(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(composer->textCursor().selectedText(), "ab") << "Select All stays the composer's";
  EXPECT_TRUE(canvas().interaction().selection().empty());
  EXPECT_EQ(beeps, 0);
}

// Undo and Redo name the canvas's steps and act on them wherever the keyboard is in the window (here
// the inspector's Colour pop-up, reached by a click); in a text field they are the field's own.
TEST_F(RunningAppTest, UndoActsOnTheCanvasWhereverTheKeyboardIsUnlessATextFieldTakesIt) {
  launch(project("colours.qmere", 2));
  SuggestionsViewController& inspector = controller().suggestions();
  SuggestionsViewController::setTab(LibraryTab::style);
  if (controller().isInspectorCollapsed()) controller().toggleSuggestions();
  inspector.reload();
  QTest::keyClick(&canvas(), Qt::Key_A, Qt::ControlModifier);
  ASSERT_EQ(canvas().interaction().selection().size(), 2u);
  const auto colours = [&] {
    std::set<std::optional<PaletteColour>> found;
    for (const auto& [id, node] : session().graph().nodes()) found.insert(node.colour);
    return found;
  };
  const auto colourPopUp = [&]() -> QComboBox* {
    for (QComboBox* popUp : inspector.list()->findChildren<QComboBox*>())
      if (popUp->isVisible()) return popUp;
    return nullptr;
  };
  // What the Edit menu shows for Undo and Redo when opened with the pointer.
  struct Shown {
    QString undo, redo;
    bool undoEnabled, redoEnabled;
  };
  QMenuBar* bar = window()->menuBar();
  QMenu* edit = delegate->menuBar()->menu(MenuID::edit);
  const auto editMenu = [&] {
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(edit->menuAction()).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return edit->isVisible(); }, 10000));
    QAction* undo = delegate->menuBar()->item(MenuID::edit, "Undo");
    QAction* redo = delegate->menuBar()->item(MenuID::edit, "Redo");
    const Shown shown{undo->text(), redo->text(), undo->isEnabled(), redo->isEnabled()};
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !edit->isVisible(); }, 10000));
    // The offscreen platform gives the activation back to the window only when asked.
    window()->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window()));
    return shown;
  };
  const auto inInspector = [&] { return inspector.isAncestorOf(QApplication::focusWidget()); };

  // Teal chosen in the Colour list opened by a click.
  ASSERT_TRUE(QTest::qWaitFor([&] { return colourPopUp() != nullptr; }, 10000));
  QComboBox* popUp = colourPopUp();
  QTest::mouseClick(popUp, Qt::LeftButton);
  QWidget* list = popUp->view()->window();
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 10000));
  popUp->view()->setCurrentIndex(popUp->model()->index(popUp->findData(QString("teal")), 0));
  QTest::keyClick(popUp->view(), Qt::Key_Return);
  ASSERT_EQ(colours(), (std::set<std::optional<PaletteColour>>{PaletteColour::teal}));
  // The tab is rebuilt from the event loop. A click below its controls gives the inspector the
  // keyboard (the offscreen platform leaves the window inactive once the list closed, where a
  // window system gives the activation back).
  ASSERT_TRUE(QTest::qWaitFor([&] { return colourPopUp() && colourPopUp() != popUp; }, 10000));
  window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
  auto* scroll = inspector.findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  QTest::mouseClick(scroll->viewport(), Qt::LeftButton, {},
                    QPoint(scroll->viewport()->width() / 2, scroll->viewport()->height() - 10));
  ASSERT_TRUE(inInspector());

  Shown shown = editMenu();
  EXPECT_EQ(shown.undo, "Undo Set Colour");
  EXPECT_TRUE(shown.undoEnabled);
  EXPECT_FALSE(shown.redoEnabled);
  ASSERT_TRUE(inInspector());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(colours(), (std::set<std::optional<PaletteColour>>{std::nullopt}));
  EXPECT_EQ(beeps, 0);
  shown = editMenu();
  EXPECT_EQ(shown.redo, "Redo Set Colour");
  EXPECT_TRUE(shown.redoEnabled);

  // In the comments' search field the typing is undone, not the canvas.
  SuggestionsViewController::setTab(LibraryTab::comments);
  inspector.reload();
  QLineEdit* search = inspector.commentSearch();
  ASSERT_TRUE(search && search->isVisible());
  QTest::mouseClick(search, Qt::LeftButton);
  ASSERT_TRUE(search->hasFocus());
  QTest::keyClicks(search, "ab");
  shown = editMenu();
  EXPECT_EQ(shown.undo, "Undo Typing");
  EXPECT_TRUE(shown.undoEnabled);
  QTest::keyClick(search, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(search->text(), "");
  EXPECT_EQ(session().redoLabel(), std::optional<std::string>("Set Colour"));
  EXPECT_EQ(colours(), (std::set<std::optional<PaletteColour>>{std::nullopt}));
  EXPECT_EQ(beeps, 0);
}

// Rows another program wrote by hand that make no graph, met by a key before any poll looked: a
// step to the next version, an undo in the canvas. Each key's alert names the file, as the poll's does.
TEST_F(RunningAppTest, ADamagedVersionAKeyMeetsIsToldWithTheFilesName) {
  const fs::path file = roadmap();
  launch(file);
  testing::performAddNode(session(), "Idea 3");
  struct Case {
    const char* name;
    std::vector<std::string> damage;  // by hand, as the sqlite3 program would
    QKeySequence key;
  };
  // A node shape no release writes: on v2, which the window does not show, or on v1, which it does.
  const Case cases[] = {
      {"a step to the next version",
       {"CREATE TEMP TABLE copied AS SELECT * FROM nodes WHERE version_id = '" + v1.string() + "' LIMIT 1",
        "UPDATE copied SET id = '" + NodeID::random().string() + "', version_id = '" + v2.string() + "', shape = 9",
        "INSERT INTO nodes SELECT * FROM copied"},
       QKeySequence(Qt::CTRL | Qt::Key_BracketRight)},
      {"an undo in the canvas",
       {"UPDATE nodes SET shape = 9 WHERE id = (SELECT id FROM nodes WHERE version_id = '" + v1.string() +
        "' LIMIT 1)"},
       QKeySequence(Qt::CTRL | Qt::Key_Z)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      Database hand(file, false);
      for (const std::string& sql : c.damage) hand.run(sql);
      hand.close();
    }
    dialogs.alerts.clear();
    // No event ran since the damage: the key meets it before the next poll does.
    QTest::keySequence(window(), c.key);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.alerts.empty(); }, 10000));
    bool toldByTheKey = false;
    for (const auto& shown : dialogs.alerts) {
      EXPECT_TRUE(shown.alert.message.startsWith(
          QString::fromUtf8("\u201Croadmap.qmere\u201D: the file is damaged and cannot be read (")))
          << shown.alert.message.toStdString();
      // The poll's alert adds what still works; the key's is the failure alone.
      toldByTheKey = toldByTheKey || shown.alert.informativeText != damagedVersionAdvice();
    }
    EXPECT_TRUE(toldByTheKey);
    EXPECT_EQ(session().versionID(), v1);
  }
}

}  // namespace
}  // namespace quillmere

namespace quillmere {
namespace {

TEST_F(RunningAppTest, TheWindowsThreadNeverSyncsTheProjectOrWaitsForAReaderForAnEditAnUndoOrAPan) {
  testing::CountingFileSystem disk;
  const fs::path file = project("steps.qmere", 2);
  launch(file);
  const Database& database = session().store().database();
  const auto logEmptied = [&] {
    return QTest::qWaitFor([&] { return !database.logMayHoldOwnCommits() && fs::file_size(file.string() + "-wal") == 0; },
                           10000);
  };
  const auto savedCamera = [&] { return session().viewState(); };

  struct Step {
    const char* name;
    std::function<void()> act;
    std::function<bool()> done;
  };
  std::size_t nodes = nodeCount();
  std::optional<Camera> camera;
  std::optional<std::string> undoBefore;
  const Step steps[] = {
      {"a node placed with R",
       [&] { QTest::keyClick(window()->windowHandle(), Qt::Key_R); }, [&] { return nodeCount() == nodes + 1; }},
      {"its title committed with Return",
       [&] {
         ASSERT_NE(canvas().labelEditor(), nullptr);
         QTest::keyClicks(canvas().labelEditor(), "Plan");
         QTest::keyClick(canvas().labelEditor(), Qt::Key_Return);
       },
       [&] { return canvas().labelEditor() == nullptr; }},
      {"undone with its key",
       [&] { QTest::keyClick(window()->windowHandle(), Qt::Key_Z, Qt::ControlModifier); },
       [&] { return undoBefore && session().redoLabel() == undoBefore; }},
      {"redone with its key",
       [&] { QTest::keyClick(window()->windowHandle(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); },
       [&] { return !session().canRedo(); }},
      {"a pan whose camera is saved when it ends",
       [&] {
         const QPoint at(canvas().width() - 20, 20);
         QWheelEvent step(at, canvas().mapToGlobal(at), QPoint(0, -40), QPoint(), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
         QApplication::sendEvent(&canvas(), &step);
       },
       [&] { return savedCamera() != camera; }},
  };
  for (const bool read : {false, true}) {
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(step.name) + (read ? " while another program reads the file" : ""));
      ASSERT_TRUE(logEmptied());
      nodes = nodeCount();
      camera = savedCamera();
      undoBefore = session().undoLabel();
      std::optional<testing::HeldRead> reader;
      if (read) {
        reader.emplace(file);
        ASSERT_TRUE(reader->holding());
      }
      disk.resetCounts();
      step.act();
      ASSERT_TRUE(QTest::qWaitFor(step.done, 10000));
      EXPECT_EQ(disk.fileSyncs(), 0);
      // Each is the first commit after the log was emptied: it writes the log's new header, which
      // SQLite syncs first, on another thread.
      EXPECT_EQ(disk.logSyncs(), 0);
      EXPECT_EQ(disk.waits(), 0);
      if (reader) {
        EXPECT_TRUE(database.logMayHoldOwnCommits()) << "the reader keeps the commit in the log";
        reader->end();
      }
    }
  }
  ASSERT_TRUE(logEmptied());
  // Nothing was lost on the way: the title placed, undone and redone is in the file.
  EXPECT_EQ(testing::titlesInFileAlone(file).count("Plan"), 1u);
  // Every connection made through the counting file system closes before it goes.
  delegate->willTerminate();
  delegate.reset();
}

}  // namespace
}  // namespace quillmere
