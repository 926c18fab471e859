// The PNG export sheet: its decisions as tables (scale under the pixel cap and the info line,
// proposed names, background items, preview scale and placement), and the sheet driven offscreen
// from the canvas: what opens and what is remembered, a selection export holding only the selected
// nodes (a category-coloured node without its colour), transparency, Copy, Save, and the alerts
// for a file that cannot be written and a picture that cannot be made.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <fstream>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "AppShellFixture.hpp"
#include "Canvas/CanvasView.hpp"
#include "Export/ExportPlan.hpp"
#include "Export/ExportSheet.hpp"
#include "Labels/ExportBounds.hpp"
#include "Model/SceneGraphExport.hpp"
#include "WidgetPixels.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using Background = PNGExporter::Background;

// ---- Decisions ----

TEST(ExportPlan, TheCapReducesTheScaleAndTheInfoLineSaysSo) {
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  struct Case {
    const char* name;
    Size size;
    int chosen;
    double scale;
    QSize pixels;
    QString info;
  };
  const Case cases[] = {
      {"small at 1", {100, 50}, 1, 1, {100, 50}, "100 × 50 px"},
      {"small at 3", {100, 50}, 3, 3, {300, 150}, "300 × 150 px"},
      {"grouping", {6000, 1605}, 2, 2, {12000, 3210}, "12,000 × 3,210 px"},
      {"6000 at 3 goes to 2", {6000, 100}, 3, 2, {12000, 200}, "12,000 × 200 px  ·  reduced to 2× to fit"},
      {"9000 at 2 goes to 1", {9000, 10}, 2, 1, {9000, 10}, "9,000 × 10 px  ·  reduced to 1× to fit"},
      {"exactly the cap stays", {8192, 10}, 2, 2, {16384, 20}, "16,384 × 20 px"},
      {"20000 is fractional", {20000, 500}, 1, 0.8192, {16384, 410}, "16,384 × 410 px  ·  reduced to fit"},
      {"tall sides count too", {500, 20000}, 3, 0.8192, {410, 16384}, "410 × 16,384 px  ·  reduced to fit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double scale = ExportPlan::scale(c.size, c.chosen);
    EXPECT_NEAR(scale, c.scale, 1e-9);
    EXPECT_EQ(ExportPlan::pixels(c.size, scale), c.pixels);
    EXPECT_EQ(ExportPlan::info(c.size, c.chosen, english), c.info);
  }
  // Sides whose quotient rounds up past the cap are pulled back under it.
  for (const double side : {20000.0, 30001.0, 123457.0, 99999.7}) {
    SCOPED_TRACE(side);
    const QSize pixels = ExportPlan::pixels({side, side}, ExportPlan::scale({side, side}, 2));
    EXPECT_EQ(pixels, QSize(16384, 16384));
  }
  EXPECT_EQ(ExportPlan::info({6000, 1605}, 2, QLocale(QLocale::German, QLocale::Germany)), "12.000 × 3.210 px");
}

TEST(ExportPlan, NamesTitlesAndBackgroundItems) {
  EXPECT_EQ(ExportPlan::proposedName("Plan v3", true), "Plan v3-selection.png");
  EXPECT_EQ(ExportPlan::proposedName("Plan v3", false), "Plan v3.png");
  EXPECT_EQ(ExportPlan::proposedName("Quillmere", false), "Quillmere.png");
  EXPECT_EQ(ExportPlan::selectionTitle(3), "Selection (3)");
  EXPECT_EQ(ExportPlan::selectionTitle(0), "Selection");

  struct Case {
    const char* name;
    QVariant data;
    Background expected;
  };
  const Case cases[] = {
      {"canvas", QString("canvas"), Background::canvas},
      {"dots", QString("canvasWithDots"), Background::canvasWithDots},
      {"transparent", QString("transparent"), Background::transparent},
      {"a title is not a raw value", QString("Transparent"), Background::canvas},
      {"a number", QVariant(2), Background::canvas},
      {"nothing", QVariant(), Background::canvas},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExportPlan::background(c.data), c.expected);
  }
}

TEST(ExportPlan, ThePreviewFitsItsAreaAndNeverOutgrowsTheExport) {
  struct Case {
    const char* name;
    Size size;
    double backing, exportScale, expected;
  };
  const Case cases[] = {
      {"wide fits the width", {608, 160}, 2, 2, 2 * 520.0 / 608},
      {"tall fits the height", {100, 680}, 1, 3, 0.5},
      {"never above the export", {100, 50}, 2, 1, 1},
      {"small areas stop at the export scale", {100, 50}, 2, 3, 3},
      {"huge areas keep 0.01", {1e7, 10}, 1, 1, 0.01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(ExportPlan::previewScale(c.size, c.backing, c.exportScale), c.expected, 1e-9);
  }
  const QRectF area(0, 0, 520, 340);
  // 496 × 316 inside; 608 × 160 scales by 496/608 to 496 × 130.5, centred and rounded outward.
  EXPECT_EQ(ExportPlan::previewTarget(area, {608, 160}), QRectF(12, 104, 496, 132));
  EXPECT_EQ(ExportPlan::previewTarget(area, {100, 100}), QRectF(102, 12, 316, 316));
  EXPECT_TRUE(ExportPlan::previewTarget(area, {0, 10}).isEmpty());
}

// ---- The sheet ----

/// A user node with an empty title at a world point, optionally in a category.
Node node(std::int64_t handle, Point at, std::optional<std::string> category = std::nullopt) {
  return Node::make(NodeID::random(), NodeHandle(handle), NodeShape::roundedRect, {at, 1}, "", "", std::nullopt,
                    std::move(category), std::nullopt, std::nullopt, std::nullopt, true, Date{100},
                    ChangeOrigin::user, std::nullopt);
}

class ExportSheetTest : public testing::AppShellTest {
 protected:
  // A at (0, 0) and B at (400, 0), B coloured only through the category "Risks"; C below between
  // them, joined to A. The pair's export bounds are (−104, −80), 608 × 160; with C the picture
  // grows downwards only, so the two pictures share their origin.
  Node a = node(1, {0, 0}), b = node(2, {400, 0}, "Risks"), c = node(3, {200, 300});
  Edge ab{EdgeID::random(), a.id, b.id, EdgeKind::childOf, "", ChangeOrigin::user, {}};
  Edge ac{EdgeID::random(), c.id, a.id, EdgeKind::childOf, "", ChangeOrigin::user, {}};

  void SetUp() override {
    AppShellTest::SetUp();
    session = std::make_unique<ProjectSession>(ProjectSession::create(temp / "export.qmere"));
    session->perform([&](const SceneGraph&, const ProjectSession::HandleAllocator&) {
      return Transaction{"Add",
                         ChangeOrigin::user,
                         {GraphOperation::setCategories({}, {NodeCategory{"Risk", PaletteColour::orange, ""}}),
                          GraphOperation::insertNode(a), GraphOperation::insertNode(b), GraphOperation::insertNode(c),
                          GraphOperation::insertEdge(ab), GraphOperation::insertEdge(ac)}};
    });
    view = std::make_unique<CanvasView>();
    view->resize(600, 400);
    view->setDialogs(&dialogs);
    view->setSession(session.get());
    view->setColours(ColourSettings{true, NodeFormat::full});
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  }

  void TearDown() override {
    if (QWidget* modal = QApplication::activeModalWidget()) delete modal;
    view.reset();
    session.reset();
    AppShellTest::TearDown();
  }

  void select(std::set<NodeID> nodes) {
    view->interaction().select(nodes);
    view->refreshUI();
  }

  /// Opens the sheet from the canvas and finds it as the user would.
  ExportSheet* open() {
    view->exportPNG();
    return qobject_cast<ExportSheet*>(QApplication::activeModalWidget());
  }

  static bool ends(QPointer<ExportSheet> sheet) {
    return QTest::qWaitFor([&] { return !sheet || !sheet->isVisible(); }, 2000);
  }

  /// The sheet's full-size picture at scale 1, through Copy.
  static QImage copied(ExportSheet& sheet) {
    sheet.sizeMenu()->setCurrentIndex(sheet.sizeMenu()->findData(1));
    sheet.copyButton()->click();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data ? QImage::fromData(data->data("image/png")) : QImage();
  }

  std::unique_ptr<ProjectSession> session;
  std::unique_ptr<CanvasView> view;
};

TEST_F(ExportSheetTest, OpensOnTheSelectionAndRemembersTheBackgroundButNotTheSize) {
  EXPECT_TRUE(view->validate(MenuAction::exportPNG, {}).enabled);
  PNGExporter::setRemembered(Background::canvasWithDots);
  select({a.id, b.id, NodeID::random()});  // an id of no node does not count
  QPointer<ExportSheet> sheet = open();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_EQ(sheet->windowTitle(), "Export PNG");
  EXPECT_EQ(sheet->preview()->size(), QSize(520, 340));
  // As small as holds every row whole: the buttons end at the bottom inset.
  EXPECT_EQ(sheet->width(), 560);
  EXPECT_EQ(sheet->height(), std::max(500, sheet->minimumSizeHint().height()));
  EXPECT_EQ(sheet->saveButton()->geometry().bottom() + 1 + 16, sheet->height());
  EXPECT_EQ(sheet->info()->font().pixelSize(), 11);
  EXPECT_EQ(sheet->selectionButton()->text(), "Selection (2)");
  EXPECT_TRUE(sheet->selectionButton()->isChecked());
  EXPECT_EQ(sheet->wholeCanvasButton()->text(), "Whole Canvas");
  EXPECT_EQ(sheet->backgroundMenu()->currentText(), "Canvas with Dots");
  EXPECT_EQ(sheet->sizeMenu()->currentText(), "2×");
  EXPECT_EQ(sheet->info()->text(), ExportPlan::info({608, 160}, 2));
  EXPECT_EQ(sheet->preview()->aspect(), (Size{608, 160}));
  ASSERT_TRUE(sheet->preview()->image());
  // Never rendered above what fits the area at the backing scale.
  EXPECT_LE(sheet->preview()->image()->width(), std::ceil(520 * sheet->devicePixelRatioF()));
  // A second sheet does not open over the first.
  EXPECT_FALSE(view->validate(MenuAction::exportPNG, {}).enabled);

  sheet->wholeCanvasButton()->click();
  EXPECT_EQ(sheet->info()->text(), ExportPlan::info(exportBounds(session->graph()).size, 2));
  sheet->backgroundMenu()->setCurrentIndex(2);
  sheet->sizeMenu()->setCurrentIndex(2);
  EXPECT_EQ(PNGExporter::remembered(), Background::transparent);
  EXPECT_TRUE(sheet->preview()->isTransparent());
  QTest::keyClick(sheet, Qt::Key_Escape);
  EXPECT_TRUE(ends(sheet));

  select({});
  sheet = open();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->backgroundMenu()->currentText(), "Transparent");
  EXPECT_EQ(sheet->backgroundMenu()->currentData(), QVariant(QString("transparent")));
  EXPECT_EQ(sheet->sizeMenu()->currentText(), "2×");
  EXPECT_EQ(sheet->sizeMenu()->currentData(), QVariant(2));
  EXPECT_EQ(sheet->selectionButton()->text(), "Selection");
  EXPECT_FALSE(sheet->selectionButton()->isEnabled());
  EXPECT_TRUE(sheet->wholeCanvasButton()->isChecked());
  sheet->cancelButton()->click();
  EXPECT_TRUE(ends(sheet));
}

TEST_F(ExportSheetTest, NothingOpensWithoutNodesOrAWindowOnScreen) {
  ProjectSession empty = ProjectSession::create(temp / "empty.qmere");
  view->setSession(&empty);
  EXPECT_FALSE(view->validate(MenuAction::exportPNG, {}).enabled);
  EXPECT_EQ(open(), nullptr);
  view->setSession(session.get());
  view->hide();
  EXPECT_FALSE(view->validate(MenuAction::exportPNG, {}).enabled);
  EXPECT_EQ(open(), nullptr);
  view->setSession(nullptr);
}

// The selection goes without the legend: B, coloured only through its category, comes out as plain
// as A, and keeps its colour in the whole canvas.
TEST_F(ExportSheetTest, ASelectionExportHoldsOnlyTheSelectionWithoutCategoryColours) {
  PNGExporter::setRemembered(Background::transparent);
  select({a.id, b.id});
  QPointer<ExportSheet> sheet = open();
  ASSERT_TRUE(sheet);
  const QImage selection = copied(*sheet);
  EXPECT_TRUE(ends(sheet));
  select({});
  sheet = open();
  ASSERT_TRUE(sheet);
  const QImage whole = copied(*sheet);
  ASSERT_EQ(selection.size(), QSize(608, 160));
  ASSERT_EQ(whole.width(), 608);
  ASSERT_GT(whole.height(), 160);

  // Below A, where the connection to C leaves it: drawn in the whole canvas only.
  const QRect belowA(104 - 60, 80 + 62, 220, 16);
  EXPECT_GT(testing::maxAlpha(whole, belowA), 0);
  EXPECT_EQ(testing::maxAlpha(selection, belowA), 0);
  // The connection between the two selected nodes is there.
  EXPECT_GT(testing::maxAlpha(selection, QRect(104 + 200, 78, 1, 5)), 0);
  // Transparent away from the drawing.
  for (const QPoint p : {QPoint(0, 0), QPoint(607, 0), QPoint(0, 159), QPoint(607, 159), QPoint(304, 20)})
    EXPECT_EQ(selection.pixelColor(p).alpha(), 0);
  const QPoint insideB(104 + 430, 80 + 30), insideA(104 + 30, 80 + 30);
  EXPECT_GT(selection.pixelColor(insideB).alpha(), 0);
  EXPECT_TRUE(testing::near(selection.pixelColor(insideB), selection.pixelColor(insideA)));
  EXPECT_TRUE(testing::near(whole.pixelColor(insideA), selection.pixelColor(insideA)));
  EXPECT_FALSE(testing::near(whole.pixelColor(insideB), whole.pixelColor(insideA), 10));
}

TEST_F(ExportSheetTest, ThePreviewShowsACheckerboardBehindATransparentPicture) {
  PNGExporter::setRemembered(Background::transparent);
  select({a.id, b.id});
  ExportSheet* sheet = open();
  ASSERT_TRUE(sheet);
  const QImage shown = sheet->preview()->grab().toImage();
  const double ratio = shown.devicePixelRatio();
  // The picture sits at (12, 104), 496 × 132; its top-left corner is clear margin.
  const auto at = [&](double x, double y) { return shown.pixelColor(QPoint(int(x * ratio), int(y * ratio))); };
  EXPECT_TRUE(testing::near(at(14, 106), QColor::fromRgbF(0.82f, 0.82f, 0.82f)));
  EXPECT_TRUE(testing::near(at(22, 106), QColor::fromRgbF(0.94f, 0.94f, 0.94f)));
  EXPECT_TRUE(testing::near(at(14, 114), QColor::fromRgbF(0.94f, 0.94f, 0.94f)));
  EXPECT_TRUE(testing::near(at(22, 114), QColor::fromRgbF(0.82f, 0.82f, 0.82f)));
  sheet->backgroundMenu()->setCurrentIndex(0);
  EXPECT_FALSE(testing::near(sheet->preview()->grab().toImage().pixelColor(QPoint(int(14 * ratio), int(106 * ratio))),
                             QColor::fromRgbF(0.82f, 0.82f, 0.82f)));
}

TEST_F(ExportSheetTest, CopyPutsAPNGOnTheClipboardAndEndsTheSheet) {
  select({a.id, b.id});
  QPointer<ExportSheet> sheet = open();
  ASSERT_TRUE(sheet);
  sheet->copyButton()->click();
  EXPECT_TRUE(ends(sheet));
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_TRUE(data);
  ASSERT_TRUE(data->hasFormat("image/png"));
  const QImage image = QImage::fromData(data->data("image/png"), "png");
  EXPECT_EQ(image.size(), QSize(1216, 320));
  EXPECT_TRUE(dialogs.alerts.empty());
}

// The full-size picture is drawn and encoded on the main thread: the wait cursor shows while it is,
// and goes once it is done, whether the picture could be made or not.
TEST_F(ExportSheetTest, TheWaitCursorShowsWhileThePictureIsMade) {
  select({a.id, b.id});
  QPointer<ExportSheet> sheet = open();
  ASSERT_TRUE(sheet);
  for (const bool made : {false, true}) {
    SCOPED_TRACE(made ? "made" : "not made");
    std::optional<Qt::CursorShape> during;
    const auto render = sheet->makeImage;
    sheet->makeImage = [&, render](const SceneGraph& graph, double scale, Background background,
                                   const ColourSettings& colours) -> std::optional<QImage> {
      if (const QCursor* cursor = QApplication::overrideCursor()) during = cursor->shape();
      return made ? render(graph, scale, background, colours) : std::nullopt;
    };
    sheet->copyButton()->click();
    EXPECT_EQ(during, Qt::WaitCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    if (!made) dialogs.answerAlert(0);
  }
  EXPECT_TRUE(ends(sheet));
}

TEST_F(ExportSheetTest, SaveProposesANameWritesTheFileAndEndsTheSheet) {
  view->exportName = [] { return QString("Plan v3"); };
  select({a.id, b.id});
  QPointer<ExportSheet> sheet = open();
  ASSERT_TRUE(sheet);
  std::vector<QString> proposed;
  std::vector<fs::path> folders;
  std::function<void(std::optional<fs::path>)> answer;
  const auto scripted = [&](QWidget* on, const QString& name, const fs::path& folder, auto done) {
    EXPECT_EQ(on, sheet.data());
    proposed.push_back(name);
    folders.push_back(folder);
    answer = std::move(done);
  };
  sheet->savePanel = scripted;
  sheet->sizeMenu()->setCurrentIndex(2);
  sheet->saveButton()->click();
  ASSERT_TRUE(answer);
  answer(std::nullopt);  // a cancelled panel keeps the sheet
  EXPECT_TRUE(sheet && sheet->isVisible());
  sheet->wholeCanvasButton()->click();
  sheet->saveButton()->click();
  sheet->selectionButton()->click();
  QTest::keyClick(sheet, Qt::Key_Return);  // Save… is the default button
  EXPECT_EQ(proposed, (std::vector<QString>{"Plan v3-selection.png", "Plan v3.png", "Plan v3-selection.png"}));
  // Never the program's working folder: the projects folder until something is exported.
  EXPECT_EQ(folders.front(), ProjectDirectory::standard());

  const fs::path file = temp / "saved.png";
  answer(file);
  EXPECT_TRUE(ends(sheet));
  const QImage read(QString::fromStdString(file.string()));
  EXPECT_EQ(read.size(), QSize(1824, 480));
  EXPECT_EQ(read.dotsPerMeterX(), 8504);  // 216 dots per inch
  EXPECT_EQ(read.dotsPerMeterY(), 8504);
  EXPECT_TRUE(dialogs.alerts.empty());

  view->exportName = nullptr;
  sheet = open();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->baseName(), "Quillmere");
  // The next export starts where the last one went.
  sheet->savePanel = scripted;
  sheet->saveButton()->click();
  EXPECT_EQ(folders.back(), temp.path());
  answer(std::nullopt);
}

TEST(ExportPlan, TheSavePanelStartsInTheLastExportFolderWhileItIsThereElseTheProjectsFolder) {
  testing::TempDirectory temp;
  const fs::path projects = temp / "Documents/Quillmere";
  fs::create_directories(temp / "exports");
  struct Case {
    const char* name;
    std::optional<fs::path> last;
    fs::path expected;
  } cases[] = {
      {"nothing exported yet", std::nullopt, projects},
      {"the last export's folder", temp / "exports", temp / "exports"},
      {"a folder removed since", temp / "gone", projects},
      {"a file, not a folder", temp / "exports/../file.png", projects},
  };
  std::ofstream(temp / "file.png") << "x";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExportPlan::saveFolder(c.last, projects), c.expected);
  }
}

// The real save panel, answered from the keyboard: writing the file ends the sheet, the panel's
// parent, which must not pull the panel away from under its own Return.
TEST_F(ExportSheetTest, ReturnInTheRealSavePanelWritesTheFileAndLeavesTheCanvasAlive) {
  select({a.id, b.id});
  const QPointer<CanvasView> canvas(view.get());
  QPointer<ExportSheet> sheet = open();
  ASSERT_TRUE(sheet);
  QTest::keyClick(sheet, Qt::Key_Return);  // Save…
  const QPointer<QFileDialog> panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->parentWidget(), sheet.data());
  EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
  panel->setDirectory(QString::fromStdString(temp.path().string()));
  auto* name = panel->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), "Quillmere-selection.png");
  name->selectAll();
  QTest::keyClicks(name, "typed");
  QTest::keyClick(name, Qt::Key_Return);
  // Nothing is written inside the panel's own Return; the answer arrives from the event loop.
  const fs::path file = temp / "typed.png";
  EXPECT_FALSE(fs::exists(file));
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(QImage(QString::fromStdString(file.string())).size(), QSize(1216, 320));
  EXPECT_FALSE(sheet);
  EXPECT_FALSE(panel);
  ASSERT_TRUE(canvas);
  EXPECT_TRUE(canvas->isVisible());
  EXPECT_TRUE(dialogs.alerts.empty());
  // The canvas goes on: another export opens.
  sheet = open();
  EXPECT_TRUE(sheet);
}

TEST_F(ExportSheetTest, AFileThatCannotBeWrittenOrAPictureThatCannotBeMadeAlertsAndKeepsTheSheet) {
  select({a.id, b.id});
  QPointer<ExportSheet> sheet = open();
  ASSERT_TRUE(sheet);
  std::optional<fs::path> chosen = temp / "no such folder" / "picture.png";
  sheet->savePanel = [&](QWidget*, const QString&, const fs::path&, auto done) { done(chosen); };
  sheet->saveButton()->click();
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_EQ(dialogs.alerts.front().window, sheet.data());
  EXPECT_TRUE(dialogs.alerts.front().alert.message.contains("picture.png"));
  EXPECT_FALSE(dialogs.alerts.front().alert.informativeText.isEmpty());
  EXPECT_FALSE(fs::exists(*chosen));
  dialogs.answerAlert(0);
  QApplication::processEvents();
  ASSERT_TRUE(sheet && sheet->isVisible());

  // The bitmap cannot be had: Copy and Save both say so and leave the clipboard alone.
  QApplication::clipboard()->setText("before");
  sheet->makeImage = [](const SceneGraph&, double, Background, const ColourSettings&) -> std::optional<QImage> {
    return std::nullopt;
  };
  chosen = temp / "picture.png";
  sheet->copyButton()->click();
  sheet->saveButton()->click();
  ASSERT_EQ(dialogs.alerts.size(), 2u);
  for (const auto& request : dialogs.alerts) {
    EXPECT_EQ(request.window, sheet.data());
    EXPECT_EQ(request.alert.message, "The image could not be made.");
  }
  QApplication::processEvents();
  EXPECT_TRUE(sheet && sheet->isVisible());
  EXPECT_EQ(QApplication::clipboard()->text(), "before");
  EXPECT_FALSE(fs::exists(*chosen));
}

}  // namespace
}  // namespace quillmere
