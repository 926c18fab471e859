// What a window shows while a sheet or a submenu covers part of it, in the running application with
// a project open: the window's own pixels (what it hands the platform) keep up with what it draws,
// menu bar included, when it must paint again meanwhile: the appearance switches, or the window is
// maximised or brought to its minimum size. The sheets and the menus show their own colours too.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <functional>
#include <optional>
#include <vector>

#include "AppShellFixture.hpp"
#include "Application/AppDelegate.hpp"
#include "Application/MenuBar.hpp"
#include "Application/ProjectController.hpp"
#include "Session/SessionEdits.hpp"
#include "Start/ConnectAssistants.hpp"
#include "Start/StartWindowController.hpp"
#include "System/Dialogs.hpp"
#include "Versions/VersionsController.hpp"
#include "WidgetPixels.hpp"
#include "Window/CanvasWindowController.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::AppShellTest;

/// The window's own pixels: what its backing store holds, as the platform puts it on screen.
QImage ownPixels(QWidget& window) {
  return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

/// The points a side of the grid of samples over a window.
constexpr int gridSteps = 12;

/// The points of the window's own pixels, on the grid of samples over it, that differ from what
/// the window draws now; every point when the two differ in size.
std::vector<QPoint> stalePoints(QWidget& window) {
  const QImage own = ownPixels(window);
  const QImage drawn = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
  std::vector<QPoint> stale;
  for (int i = 0; i < gridSteps; ++i) {
    for (int j = 0; j < gridSteps; ++j) {
      const QPoint point((2 * i + 1) * window.width() / (2 * gridSteps),
                         (2 * j + 1) * window.height() / (2 * gridSteps));
      if (own.size() != drawn.size() || !testing::near(own.pixelColor(point), drawn.pixelColor(point), 2))
        stale.push_back(point);
    }
  }
  return stale;
}

/// Waits for the window's own pixels to catch up with what it draws; on a timeout they never did.
::testing::AssertionResult showsItsOwnColours(QWidget& window) {
  if (QTest::qWaitFor([&] { return stalePoints(window).empty(); }, 10000)) return ::testing::AssertionSuccess();
  const QString name = QString(window.metaObject()->className()) + " " + window.objectName();
  const QImage own = ownPixels(window);
  if (own.size() != window.size())
    return ::testing::AssertionFailure() << name.toStdString() << ": its own pixels are " << own.width() << "×"
                                         << own.height() << " for a window of " << window.width() << "×"
                                         << window.height();
  const std::vector<QPoint> stale = stalePoints(window);
  const QPoint first = stale.empty() ? QPoint() : stale.front();
  return ::testing::AssertionFailure() << name.toStdString() << ": " << stale.size() << " of "
                                       << gridSteps * gridSteps << " points differ from what it draws, first at ("
                                       << first.x() << ", " << first.y() << "), shown as "
                                       << own.pixelColor(first).name().toStdString();
}

/// Whether the window's own pixels hold the window colour of its palette at `point`.
::testing::AssertionResult showsWindowColourAt(QWidget& window, QPoint point) {
  const QImage own = ownPixels(window);
  const QColor expected = window.palette().color(QPalette::Window);
  if (own.valid(point) && testing::near(own.pixelColor(point), expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << point.x() << ", " << point.y() << ") shows "
                                       << (own.valid(point) ? own.pixelColor(point).name().toStdString() : "nothing")
                                       << " instead of " << expected.name().toStdString();
}

Appearance other(Appearance appearance) {
  return appearance == Appearance::light ? Appearance::dark : Appearance::light;
}

class WindowsUnderSheetsTest : public AppShellTest {
 protected:
  void SetUp() override {
    AppShellTest::SetUp();
    qputenv("QUILLMERE_REDUCE_MOTION", "1");
    QCoreApplication::setApplicationName("Quillmere");
  }
  void TearDown() override {
    // A sheet a failed case left open goes first.
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (qobject_cast<QDialog*>(widget) && widget->isVisible()) widget->close();
    if (delegate) {
      delegate->willTerminate();
      delegate.reset();
    }
    qunsetenv("QUILLMERE_REDUCE_MOTION");
    AppShellTest::TearDown();
  }

  /// The application launched on an unsaved canvas holding a node, its canvas window shown and
  /// active: a project is open, and the start window offers to discard the canvas.
  void launchOnUnsavedCanvas() {
    const fs::path url = UntitledCanvases::create(UntitledCanvases::directory());
    {
      ProjectSession made = ProjectSession::open(url);
      testing::performAddNode(made, "Idea");
      made.close();
    }
    launch(url);
  }

  void launch(const fs::path& file) {
    delegate.emplace(sheets);
    delegate->quitApplication = [] {};
    delegate->willFinishLaunching();
    delegate->open({file});
    delegate->didFinishLaunching();
    ASSERT_NE(delegate->projects().windowController(), nullptr);
    canvasWindow()->show();
    canvasWindow()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(canvasWindow()));
  }

  QMainWindow* canvasWindow() { return delegate->projects().windowController()->window(); }
  QMainWindow* startWindow() { return delegate->projects().start().window(); }

  /// The sheet that opened over the window, once it is on screen.
  QDialog* sheetOver(QWidget* window) {
    QDialog* sheet = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
          sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
          return sheet && sheet->parentWidget() == window && sheet->isVisible();
        },
        10000);
    if (!shown || !QTest::qWaitForWindowExposed(sheet)) return nullptr;
    return sheet;
  }

  void closeSheet(QDialog* sheet) {
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 10000));
  }

  QtDialogs sheets;  // the real sheets
  std::optional<AppDelegate> delegate;
};

TEST_F(WindowsUnderSheetsTest, TheStartWindowShowsItsOwnColoursUnderEachOfItsSheets) {
  launchOnUnsavedCanvas();
  const auto button = [this](const QString& title) -> QAbstractButton* {
    for (QPushButton* found : startWindow()->findChildren<QPushButton*>())
      if (found->text() == title) return found;
    return nullptr;
  };
  const auto discard = [this]() -> QAbstractButton* {
    for (QAbstractButton* found : startWindow()->findChildren<QAbstractButton*>())
      if (found->accessibleName() == "Discard" && found->isVisible()) return found;
    return nullptr;
  };
  struct Case {
    const char* sheet;
    std::function<QAbstractButton*()> opener;
  } cases[] = {
      {"Open…", [&] { return button("Open…"); }},
      {"Open Folder…", [&] { return button("Open Folder…"); }},
      {"the discard confirmation", discard},
  };
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    testing::PaletteScope palette(appearance);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.sheet) + (appearance == Appearance::dark ? ", dark" : ", light"));
      // Shown from the canvas window with its key, as the user shows it.
      canvasWindow()->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(canvasWindow()));
      QTest::keySequence(canvasWindow(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_0));
      QMainWindow* start = startWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(start));
      start->showNormal();
      start->resize(780, 580);
      ASSERT_TRUE(showsItsOwnColours(*start));

      QAbstractButton* opener = c.opener();
      ASSERT_NE(opener, nullptr);
      QTest::mouseClick(opener, Qt::LeftButton);
      QDialog* sheet = sheetOver(start);
      ASSERT_NE(sheet, nullptr);
      EXPECT_TRUE(showsItsOwnColours(*start));
      EXPECT_TRUE(showsItsOwnColours(*sheet));

      // While the sheet is up the window paints again: in the other appearance, then maximised,
      // at its minimum size and back at the default size, switching appearance each time.
      Appearance shown = appearance;
      const std::pair<const char*, std::function<void()>> changes[] = {
          {"appearance", [] {}},
          {"maximised", [&] { start->showMaximized(); }},
          {"minimum size",
           [&] {
             start->showNormal();
             start->resize(start->minimumSize());
           }},
          {"default size", [&] { start->resize(780, 580); }},
      };
      for (const auto& [change, make] : changes) {
        SCOPED_TRACE(change);
        shown = other(shown);
        QApplication::setPalette(Theme::standardPalette(shown));
        make();
        EXPECT_TRUE(showsItsOwnColours(*start));
        EXPECT_TRUE(showsItsOwnColours(*sheet));
        // The page itself is in the window colour of the appearance now shown.
        EXPECT_TRUE(showsWindowColourAt(*start, QPoint(8, start->height() - 8)));
      }
      closeSheet(sheet);
    }
  }
}

TEST_F(WindowsUnderSheetsTest, TheConnectWindowShowsItsOwnColoursUnderOtherAssistant) {
  launchOnUnsavedCanvas();
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
    testing::PaletteScope palette(appearance);
    // Help ▸ Connect AI Assistants…, picked in the canvas window's menu bar.
    canvasWindow()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(canvasWindow()));
    QMenuBar* bar = canvasWindow()->menuBar();
    QMenu* help = delegate->menuBar()->menu(MenuID::help);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(help->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return help->isVisible(); }, 10000));
    QAction* item = delegate->menuBar()->item(MenuID::help, "Connect AI Assistants…");
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(help, Qt::LeftButton, {}, help->actionGeometry(item).center());
    QMainWindow* connect = delegate->projects().assistants().window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(connect));
    ASSERT_TRUE(showsItsOwnColours(*connect));

    QPushButton* otherAssistant = nullptr;
    for (QPushButton* found : connect->findChildren<QPushButton*>())
      if (found->text() == "Other assistant…") otherAssistant = found;
    ASSERT_NE(otherAssistant, nullptr);
    QTest::mouseClick(otherAssistant, Qt::LeftButton);
    QDialog* sheet = sheetOver(connect);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(showsItsOwnColours(*connect));
    EXPECT_TRUE(showsItsOwnColours(*sheet));
    // The appearance switches twice while the sheet is up.
    Appearance shown = appearance;
    for (int i = 0; i < 2; ++i) {
      shown = other(shown);
      QApplication::setPalette(Theme::standardPalette(shown));
      EXPECT_TRUE(showsItsOwnColours(*connect));
      EXPECT_TRUE(showsItsOwnColours(*sheet));
      EXPECT_TRUE(showsWindowColourAt(*connect, QPoint(4, connect->height() - 4)));
    }
    closeSheet(sheet);
    connect->close();
  }
}

TEST_F(WindowsUnderSheetsTest, TheVersionMenuShowsItsOwnColoursUnderAnOverlappingSubmenu) {
  const fs::path file = project("plan.qmere", 2);
  {
    ProjectSession made = ProjectSession::open(file);
    made.store().blankVersion("An exceedingly long version name that goes on well past any sensible menu width",
                              ChangeOrigin::user, std::nullopt, Date::now());
    made.close();
  }
  launch(file);
  QMenuBar* bar = canvasWindow()->menuBar();
  QMenu* version = delegate->menuBar()->menu(MenuID::version);
  QMenu* split = delegate->projects().versions().compareMenu();
  QAction* openInSplit = delegate->menuBar()->item(MenuID::version, "Open in Split");
  ASSERT_NE(openInSplit, nullptr);
  const auto openVersionMenu = [&] {
    canvasWindow()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(canvasWindow()));
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(version->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return version->isVisible(); }, 10000));
  };
  // The menu opens in the middle of the screen, too far from either side for the submenu to sit
  // beside it: the submenu covers part of the menu.
  openVersionMenu();
  const QRect screen = canvasWindow()->screen()->availableGeometry();
  const int shift = screen.center().x() - version->width() / 2 - version->x();
  QTest::keyClick(version, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !version->isVisible(); }, 10000));
  canvasWindow()->move(canvasWindow()->pos() + QPoint(shift, 0));

  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
    testing::PaletteScope palette(appearance);
    openVersionMenu();
    for (int i = 0; i < 12 && version->activeAction() != openInSplit; ++i) QTest::keyClick(version, Qt::Key_Down);
    ASSERT_EQ(version->activeAction(), openInSplit);
    QTest::keyClick(version, Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return split->isVisible(); }, 10000));
    ASSERT_TRUE(split->geometry().intersects(version->geometry()))
        << "the submenu sits beside the menu; the case needs it over the menu";
    EXPECT_TRUE(showsItsOwnColours(*version));
    EXPECT_TRUE(showsItsOwnColours(*split));
    Appearance shown = appearance;
    for (int i = 0; i < 2; ++i) {
      shown = other(shown);
      QApplication::setPalette(Theme::standardPalette(shown));
      EXPECT_TRUE(showsItsOwnColours(*version));
      EXPECT_TRUE(showsItsOwnColours(*split));
    }
    split->hide();
    version->hide();
  }
}

}  // namespace
}  // namespace quillmere
