// Closing and quitting leave the project's end and the start window's pictures to threads of their
// own: the window's thread reads nothing of the file, waits for no flush of the disk (the camera,
// the panels and the preferences are written on the closing thread), shows the start window at
// once, and takes in what arrives meanwhile (a click on the card of the file still closing opens it once it closed).
// The closes and reads are held on their threads through the hooks the code offers, never timed.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QPointer>
#include <QPalette>
#include <QTest>
#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "CrowdedCanvas.hpp"
#include "FileFlushWatch.hpp"
#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Export/PNGExporter.hpp"
#include "Labels/ExportBounds.hpp"
#include "Rendering/Palette.hpp"
#include "RunningAppFixture.hpp"
#include "Start/StartWindowController.hpp"
#include "Start/Thumbnails.hpp"
#include "Store/ProjectStore.hpp"
#include "Support/TestFileSystem.hpp"
#include "System/Theme.hpp"
#include "System/WindowFrames.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::FileFlushWatch;
using testing::RunningAppTest;

/// A gate another thread waits at until the test opens it; opened at the latest as it goes, so no
/// thread waits for a test that ended.
class Gate {
 public:
  void wait() const { opened_.wait(); }
  void open() {
    if (!std::exchange(open_, true)) promise_.set_value();
  }
  ~Gate() { open(); }

 private:
  std::promise<void> promise_;
  std::shared_future<void> opened_ = promise_.get_future().share();
  bool open_ = false;
};

FileCard* cardNamed(QWidget* window, const QString& name) {
  for (FileCard* card : window->findChildren<FileCard*>())
    if (card->accessibleName() == name) return card;
  return nullptr;
}

class ClosingAsideTest : public RunningAppTest {};

// Ctrl+W: the start window shows while the file's close is held on the closing thread; the file's
// card waits with an empty frame, and its picture is read once the close ended, on the thumbnails'
// thread (held there), and shown when made. A click on the card of a file that still closes opens
// it once the close ended.
TEST_F(ClosingAsideTest, ClosingTheWindowShowsTheStartWindowAtOnceAndReadsNothingOnItsThread) {
  const fs::path plan = project("plan.qmere", 3);
  launch(plan);
  auto closeHeld = std::make_unique<Gate>();
  Gate readHeld;
  std::atomic<int> reads{0};
  std::atomic<bool> readHere{false};
  const std::thread::id windowThread = std::this_thread::get_id();
  projects().closing().beforeClosing = [&](const fs::path&) { closeHeld->wait(); };
  projects().start().thumbnails().beforeReading = [&](const fs::path&) {
    ++reads;
    if (std::this_thread::get_id() == windowThread) readHere = true;
    readHeld.wait();
  };

  press(Qt::Key_W, Qt::ControlModifier);
  EXPECT_EQ(projects().session(), nullptr);
  EXPECT_TRUE(projects().isClosing());
  QWidget* start = projects().start().window();
  ASSERT_TRUE(start->isVisible());
  ASSERT_NE(cardNamed(start, "plan"), nullptr);
  EXPECT_TRUE(cardNamed(start, "plan")->isPending());
  EXPECT_FALSE(cardNamed(start, "plan")->hasThumbnail());
  EXPECT_EQ(reads, 0) << "read while its connection still closed";

  closeHeld->open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return reads == 1; }, 10000));
  EXPECT_FALSE(readHere);
  EXPECT_FALSE(projects().isClosing());
  QPointer<FileCard> card = cardNamed(start, "plan");
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(card->isPending());
  readHeld.open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return card && card->hasThumbnail(); }, 30000));
  EXPECT_FALSE(card->isPending());

  // Opened once its connection is gone, never beside it.
  QTest::mouseClick(card, Qt::LeftButton);
  ASSERT_NE(projects().session(), nullptr);
  window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
  focusCanvas();
  closeHeld = std::make_unique<Gate>();
  press(Qt::Key_W, Qt::ControlModifier);
  ASSERT_TRUE(projects().isClosing(plan));
  card = cardNamed(start, "plan");
  ASSERT_NE(card, nullptr);
  QTest::mouseClick(card, Qt::LeftButton);
  EXPECT_EQ(projects().session(), nullptr);
  closeHeld->open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return projects().session() != nullptr; }, 10000));
  EXPECT_EQ(projects().session()->url(), plan);
  EXPECT_FALSE(projects().isClosing());
  EXPECT_TRUE(dialogs.alerts.empty());
  // The hooks reach this body's gates: the closes after it must not wait on them.
  projects().closing().beforeClosing = nullptr;
  projects().start().thumbnails().beforeReading = nullptr;
}

// Ctrl+Q: the windows go at once, the close runs aside, the application is told to end once it
// ended, and no start window is built on the way (the end closes the windows, as Qt's does).
TEST_F(ClosingAsideTest, QuittingEndsOnceTheCloseEndedAndBuildsNoStartWindow) {
  const fs::path plan = project("plan.qmere", 3);
  launch(plan);
  int quits = 0;
  delegate->quitApplication = [&] {
    ++quits;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->isVisible() && qobject_cast<QMainWindow*>(widget)) widget->close();
  };
  Gate closeHeld;
  std::atomic<int> reads{0};
  projects().closing().beforeClosing = [&](const fs::path&) { closeHeld.wait(); };
  projects().start().thumbnails().beforeReading = [&](const fs::path&) { ++reads; };

  press(Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(window()->isVisible());
  EXPECT_EQ(projects().session(), nullptr);
  EXPECT_EQ(quits, 0) << "ended before the file was closed";
  closeHeld.open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 10000));
  EXPECT_FALSE(projects().start().window()->isVisible());
  EXPECT_TRUE(projects().start().window()->findChildren<FileCard*>().empty());
  EXPECT_EQ(reads, 0);

  // The file closed as always: whole, its log emptied into it.
  ProjectStore reopened = ProjectStore::open(plan);
  EXPECT_EQ(reopened.database().scalar("PRAGMA integrity_check", [](const Row& row) { return row.text(0); }), "ok");
  reopened.close();
  std::error_code error;
  EXPECT_EQ(fs::file_size(plan.string() + "-wal", error), 0u);
  EXPECT_EQ(testing::titlesIn(plan), (std::vector<std::string>{"Idea 1", "Idea 2", "Idea 3"}));
}

// Ctrl+Q right after a pan, the project's log emptied: the camera the pan left, the panels and the
// preferences entry of the open project are written as the project closes, none of them by the
// window's thread, which a flush on a busy disk froze.
TEST_F(ClosingAsideTest, QuittingLeavesEveryFlushToTheClosingThread) {
  testing::CountingFileSystem disk;
  const FileFlushWatch flushes;
  const fs::path plan = project("flushes.qmere", 3);
  launch(plan);
  int quits = 0;
  delegate->quitApplication = [&] { ++quits; };
  const auto preferences = ProjectDirectory::defaults();
  ASSERT_TRUE(preferences.has_value());
  ASSERT_EQ(ProjectDirectory::viewing(*preferences), Viewing::file(standardizedPath(plan)));
  const Database& database = session().store().database();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !database.logMayHoldOwnCommits() && fs::file_size(plan.string() + "-wal") == 0; }, 10000));
  // Panned, its camera not saved yet.
  const Camera panned(Point{412, -87}, 1.5);
  canvas().setCamera(panned);
  ASSERT_TRUE(canvas().isViewStateSavePending());
  disk.resetCounts();
  const std::size_t flushesBefore = FileFlushWatch::threads().size();

  QTest::keyClick(window()->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 10000));
  EXPECT_EQ(disk.fileSyncs(), 0);
  EXPECT_EQ(disk.logSyncs(), 0);
  EXPECT_EQ(disk.waits(), 0);
  const std::vector<std::thread::id> flushed = FileFlushWatch::threads();
  ASSERT_GT(flushed.size(), flushesBefore) << "the preferences were written";
  for (std::size_t k = flushesBefore; k < flushed.size(); ++k) EXPECT_NE(flushed[k], std::this_thread::get_id());
  // Nothing was lost on the way: the camera is in the file, and no project is named open.
  EXPECT_EQ(ProjectDirectory::viewing(*preferences), Viewing::nothing());
  ProjectStore reopened = ProjectStore::open(plan);
  const std::optional<Camera> saved = reopened.viewState(reopened.currentVersionID());
  reopened.close();
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->center.x, panned.center.x);
  EXPECT_EQ(saved->center.y, panned.center.y);
  EXPECT_EQ(saved->zoom(), panned.zoom());
}

// The window closed with its close button, or the application quit with Ctrl+Q and ended: the
// window's frame and split, taken as it goes, are written into the preferences by the closing thread
// with the project's close, and are there once the close (or the application's end) is over; the
// window's thread flushes nothing.
TEST_F(ClosingAsideTest, TheWindowsFrameIsWrittenByTheClosingThreadAndLandsBeforeTheEnd) {
  struct Case {
    const char* name;
    bool quit;
    QSize size;
  } cases[] = {{"the close button", false, QSize(1040, 690)}, {"Ctrl+Q", true, QSize(980, 720)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CountingFileSystem disk;
    const FileFlushWatch flushes;
    const fs::path plan = project(std::string(c.quit ? "quit" : "close") + ".qmere", 3);
    launch(plan);
    int quits = 0;
    delegate->quitApplication = [&] { ++quits; };
    const Database& database = session().store().database();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !database.logMayHoldOwnCommits() && fs::file_size(plan.string() + "-wal") == 0; }, 10000));
    window()->resize(c.size);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window()->size() == c.size; }, 10000));
    disk.resetCounts();
    const std::size_t flushesBefore = FileFlushWatch::threads().size();

    if (c.quit) {
      QTest::keyClick(window()->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
      ASSERT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 10000));
    } else {
      window()->close();
      ASSERT_TRUE(QTest::qWaitFor([&] { return !projects().closing().running(); }, 10000));
    }
    EXPECT_EQ(disk.fileSyncs(), 0);
    EXPECT_EQ(disk.logSyncs(), 0);
    // The application's end, as its program's comes after the event loop: the frame is written then.
    if (c.quit) {
      delegate->willTerminate();
      delegate.reset();
    }
    EXPECT_EQ(FileFlushWatch::madeHere(flushesBefore), 0u);
    const std::optional<QByteArray> stored = storedWindowFrame("CanvasWindow");
    ASSERT_TRUE(stored.has_value());
    QMainWindow reopened;
    ASSERT_TRUE(reopened.restoreGeometry(*stored));
    EXPECT_EQ(reopened.size(), c.size);
    if (delegate) {
      delegate->willTerminate();
      delegate.reset();
    }
  }
}

// The start window takes its frame as it hides or closes and leaves the write of the preferences
// to the closing thread: whether it goes (its close button) or a recent card opens a project, the
// frame is not written while the closing thread is held, the window's thread flushes nothing for it,
// and the frame is there once the application ended.
TEST_F(ClosingAsideTest, TheStartWindowsFrameIsWrittenByTheClosingThread) {
  struct Case {
    const char* name;
    bool opensCard;
    QSize size;
  } cases[] = {{"its close button", false, QSize(760, 540)}, {"a recent card opened", true, QSize(820, 610)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CountingFileSystem disk;
    const FileFlushWatch flushes;
    const fs::path plan = project(std::string(c.opensCard ? "card" : "button") + ".qmere", 3);
    launch(plan);
    press(Qt::Key_W, Qt::ControlModifier);
    QWidget* start = projects().start().window();
    ASSERT_TRUE(start->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !projects().isClosing(); }, 10000));
    start->resize(c.size);
    ASSERT_TRUE(QTest::qWaitFor([&] { return start->size() == c.size; }, 10000));
    FileCard* card = cardNamed(start, QString::fromStdString(plan.stem().string()));
    ASSERT_NE(card, nullptr);
    disk.resetCounts();
    const std::size_t flushesBefore = FileFlushWatch::threads().size();
    Gate closingHeld;
    projects().closing().write([&] { closingHeld.wait(); });

    if (c.opensCard) {
      QTest::mouseClick(card, Qt::LeftButton);
      ASSERT_NE(projects().session(), nullptr);
    } else {
      start->close();
    }
    ASSERT_FALSE(start->isVisible());
    // Opening a project notes it in the recent list here: only the close button's road flushes
    // nothing at all.
    if (!c.opensCard) EXPECT_EQ(FileFlushWatch::madeHere(flushesBefore), 0u);
    EXPECT_EQ(disk.fileSyncs(), 0);
    EXPECT_EQ(disk.logSyncs(), 0);
    if (const std::optional<QByteArray> meanwhile = storedWindowFrame(StartWindowController::autosaveName)) {
      QMainWindow written;
      ASSERT_TRUE(written.restoreGeometry(*meanwhile));
      EXPECT_NE(written.size(), c.size) << "written before the closing thread went on";
    }
    closingHeld.open();
    // The application's end waits for the write.
    delegate->willTerminate();
    delegate.reset();
    const std::optional<QByteArray> stored = storedWindowFrame(StartWindowController::autosaveName);
    ASSERT_TRUE(stored.has_value());
    QMainWindow reopened;
    ASSERT_TRUE(reopened.restoreGeometry(*stored));
    EXPECT_EQ(reopened.size(), c.size);
  }
}

TEST(ThumbnailDecisions, TheOverviewTakesOverBelowAQuarterPixelPerPoint) {
  const struct {
    double pixelsPerPoint;
    bool overview;
  } cases[] = {{0.01, true}, {0.249, true}, {0.25, false}, {1, false}, {2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pixelsPerPoint);
    EXPECT_EQ(drawsOverview(c.pixelsPerPoint), c.overview);
  }
}

/// The share of the picture's pixels that stand out from the canvas behind them (a faint trace of
/// anti-aliasing reads as background to the eye).
double drawnShare(const QImage& image, bool dark) {
  const int canvas = qGray(Palette::canvas(dark).rgba());
  const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
  qint64 drawn = 0;
  for (int y = 0; y < pixels.height(); ++y)
    for (int x = 0; x < pixels.width(); ++x) drawn += std::abs(qGray(pixels.pixel(x, y)) - canvas) > 24;
  return static_cast<double>(drawn) / static_cast<double>(pixels.width() * pixels.height());
}

// A canvas of twenty thousand nodes fits its thumbnail at a fiftieth of a pixel per point: drawn as
// on the canvas, its nodes and connections vanish into the background; its overview shows them.
TEST(Thumbnails, AVeryLargeCanvasStillReadsInItsThumbnail) {
  std::int64_t next = 1;
  auto [nodes, edges] = testing::crowd(200, 100, [&] { return NodeHandle(next++); });
  const SceneGraph graph(std::move(nodes), std::move(edges));
  const Theme theme = Theme::make(Theme::standardPalette(Appearance::light));
  const std::optional<QImage> thumbnail = thumbnailImage(graph, 2, theme);
  ASSERT_TRUE(thumbnail);
  EXPECT_LE(thumbnail->width(), 440);
  EXPECT_LE(thumbnail->height(), 264);
  EXPECT_DOUBLE_EQ(thumbnail->devicePixelRatio(), 2);
  const double scale = 2 * thumbnailFit(exportBounds(graph).size);
  ASSERT_TRUE(drawsOverview(scale));
  const std::optional<QImage> asOnCanvas = PNGExporter::image(graph, scale, PNGExporter::Background::canvas,
                                                             ColourSettings{true, NodeFormat::outline}, theme);
  ASSERT_TRUE(asOnCanvas);
  const double overview = drawnShare(*thumbnail, false);
  EXPECT_GT(overview, 0.25) << "the nodes and connections show";
  EXPECT_GT(overview, 4 * drawnShare(*asOnCanvas, false)) << "drawn as on the canvas it is almost blank";
}

}  // namespace
}  // namespace quillmere
