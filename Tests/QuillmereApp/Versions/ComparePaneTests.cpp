// The comparison: its texts, the pane's menu commands and the compare menu's rows as tables, then
// the real window on the offscreen platform with a real session and a second one on the same file:
// opening fitted, following the other version's edits, the notices, read-only navigation, the
// compare menu, and the split closing when the compared version is shown.
#include <gtest/gtest.h>

#include <QAction>
#include <QFontMetricsF>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include "Agent/Tools/SuggestionLibrary.hpp"
#include "AppShellFixture.hpp"
#include "Canvas/CanvasControls.hpp"
#include "Canvas/CanvasView.hpp"
#include "Model/GraphTestValues.hpp"
#include "NodeMetrics.hpp"
#include "Versions/ComparePane.hpp"
#include "Versions/CompareTexts.hpp"
#include "Versions/VersionsController.hpp"
#include "WidgetPixels.hpp"
#include "Window/CanvasWindowController.hpp"
#include "Window/SidebarViewController.hpp"
#include "Inspector/SuggestionsViewController.hpp"

namespace quillmere {
namespace {

using testing::makeVersion;

namespace fs = std::filesystem;

TEST(CompareTexts, HeadersAndNotices) {
  struct Case {
    const char* name;
    QStringList parts;
    QString header;
  } cases[] = {
      {"unnamed version", compareTitleParts(makeVersion(3)), "v3"},
      {"named version", compareTitleParts(makeVersion(3, std::nullopt, "pricing")), "v3 pricing"},
      {"markup stays plain", compareTitleParts(makeVersion(12, std::nullopt, "<b>R&D</b>")), "v12 <b>R&D</b>"},
      {"suggestion", compareSuggestionTitleParts("Leaner"), "Suggested  \u203A  \u201CLeaner\u201D"},
      {"unnamed suggestion", compareSuggestionTitleParts(""), "Suggested  \u203A  \u201Cuntitled\u201D"},
      {"nothing", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compareHeaderText(c.parts), c.header);
  }
  // A gone target keeps the header it had; one never shown gets a word for what went.
  EXPECT_EQ(goneTitleParts(QStringList{"v7 Draft"}, false), QStringList{"v7 Draft"});
  EXPECT_EQ(goneTitleParts(compareSuggestionTitleParts("Leaner"), true), compareSuggestionTitleParts("Leaner"));
  EXPECT_EQ(goneTitleParts(std::nullopt, false), QStringList{"Deleted version"});
  EXPECT_EQ(goneTitleParts(QStringList{}, false), QStringList{"Deleted version"});
  EXPECT_EQ(goneTitleParts(std::nullopt, true), QStringList{"Withdrawn suggestion"});
  EXPECT_EQ(versionGoneNotice, "That version was deleted.");
  EXPECT_EQ(suggestionGoneNotice, "That suggestion was withdrawn.");
}

// A header too wide for the pane says which suggestion first: "Suggested" stays whole while the
// name is cut in its middle inside its quotation marks, down to "…" between them; only where
// "Suggested" itself does not fit is the whole cut in the middle.
TEST(CompareTexts, ANarrowHeaderKeepsWhichSuggestionItShows) {
  const auto fontOf = &Breadcrumb::fontOf;
  const QStringList parts = compareSuggestionTitleParts("Lean tree with usage pricing");
  const auto widthOf = [&](const std::vector<BreadcrumbRun>& runs) {
    qreal width = 0;
    for (const BreadcrumbRun& run : runs) width += QFontMetricsF(fontOf(run)).horizontalAdvance(run.text);
    return width;
  };
  const auto textOf = [](const std::vector<BreadcrumbRun>& runs) {
    QString text;
    for (const BreadcrumbRun& run : runs) text += run.text;
    return text;
  };
  const qreal whole = widthOf(breadcrumbRuns(parts));
  const qreal lead = widthOf(breadcrumbRuns({"Suggested", ""}));
  const qreal least = compareTitleLeastWidth(parts, fontOf);
  struct Case {
    const char* name;
    qreal width;
    bool keepsSuggested;
    const char* nameStart;  // what of the name is seen first
    bool cut;
  } cases[] = {
      {"room for all", whole, true, "\u201CLean tree", false},
      {"the name cut, Suggested whole", lead + 120, true, "\u201CLean", true},
      {"little room beside Suggested", lead + 60, true, "\u201CLe", true},
      {"the least that says which", least, true, "\u201CL", true},
      {"less than Suggested", lead - 10, false, "Sug", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<BreadcrumbRun> runs = compareTitleRuns(parts, fontOf, c.width);
    const QString text = textOf(runs);
    EXPECT_LE(widthOf(runs), c.width + 0.5);
    EXPECT_EQ(text.startsWith("Suggested  \u203A  \u201C"), c.keepsSuggested) << text.toStdString();
    if (c.keepsSuggested) {
      EXPECT_TRUE(text.mid(QString("Suggested  \u203A  ").size()).startsWith(c.nameStart)) << text.toStdString();
      EXPECT_TRUE(text.endsWith("g\u201D")) << text.toStdString();
    } else {
      EXPECT_TRUE(text.startsWith(c.nameStart)) << text.toStdString();
    }
    EXPECT_EQ(text.contains("\u2026"), c.cut) << text.toStdString();
    EXPECT_EQ(runs.back().weight, QFont::DemiBold);  // the name keeps its style
  }
  // The least width keeps two characters of the name at each end.
  EXPECT_EQ(least, widthOf(breadcrumbRuns({"Suggested", "\u201CL\u2026g\u201D"})));
  // A version's header is its label alone, cut in its middle.
  EXPECT_EQ(textOf(compareTitleRuns({"v2 usage pricing"}, fontOf, 10000)), "v2 usage pricing");
}

// The header's texts at the widths the window allows, both side panes open: at 848 and 1000
// points the pane is at its least width of 200, at 1200 it has half of what the side panes leave.
// "Suggested" and part of the name are read at each; the buttons go below the title where beside
// them the title would not say which suggestion it is.
TEST(CompareTexts, TheHeaderSaysWhichSuggestionAtEveryWindowWidth) {
  ComparePaneHeader header;
  header.describe(compareSuggestionTitleParts("Lean structure for small teams"), true);
  const QStringList parts = compareSuggestionTitleParts("Lean structure for small teams");
  const QSizeF accept = header.acceptButton()->sizeHint();
  const QSizeF close = header.closeButton()->size();
  const qreal least = compareTitleLeastWidth(parts, &Breadcrumb::fontOf);
  qreal titleWhole = 0;
  for (const BreadcrumbRun& run : breadcrumbRuns(parts))
    titleWhole += QFontMetricsF(Breadcrumb::fontOf(run)).horizontalAdvance(run.text);
  struct Case {
    const char* name;
    int paneWidth;
    bool buttonsBelow;
  } cases[] = {
      {"848-point window", 200, true},
      {"1000-point window", 200, true},
      {"1200-point window", 295, true},
      {"a wide pane", 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qreal available = c.paneWidth - 32;  // the pane's margins
    const CompareHeaderLayout layout =
        compareHeaderLayout(available, titleWhole, least, breadcrumbLineHeight(), true, accept, close);
    QString text;
    for (const BreadcrumbRun& run : compareTitleRuns(parts, &Breadcrumb::fontOf, layout.titleWidth)) text += run.text;
    EXPECT_TRUE(text.startsWith("Suggested  \u203A  \u201CLe")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("s\u201D")) << text.toStdString();
    EXPECT_GE(layout.titleWidth, least);
    EXPECT_EQ(layout.buttonsBelow, c.buttonsBelow);
    EXPECT_LE(layout.size.width(), available);
    // Beside or below, the title, Accept and Close all fit.
    const qreal buttons = accept.width() + compareHeaderGap + close.width();
    const qreal row = layout.buttonsBelow ? std::max(layout.titleWidth, buttons)
                                          : layout.titleWidth + compareHeaderAfterTitle + buttons;
    EXPECT_LE(compareHeaderLeading + row + compareHeaderTrailing, layout.size.width() + 0.5);
  }
  // Without Accept (a version), the title takes the row beside Close.
  const CompareHeaderLayout version = compareHeaderLayout(168, 400, 80, breadcrumbLineHeight(), false, accept, close);
  EXPECT_FALSE(version.buttonsBelow);
  EXPECT_EQ(version.titleWidth, 168 - compareHeaderLeading - compareHeaderTrailing - compareHeaderAfterTitle - close.width());
}

TEST(CompareTexts, ThePaneTakesOnlyTheZooms) {
  struct Case {
    MenuAction action;
    bool taken;
  } cases[] = {
      {MenuAction::zoomIn, true},          {MenuAction::zoomOut, true},       {MenuAction::zoomToActualSize, true},
      {MenuAction::zoomToFit, true},       {MenuAction::undo, false},         {MenuAction::deleteSelection, false},
      {MenuAction::selectAll, false},      {MenuAction::insertRectangle, false}, {MenuAction::addChild, false},
      {MenuAction::exportPNG, false},      {MenuAction::bringToFront, false}, {MenuAction::stopComparing, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(selectorName(c.action));
    EXPECT_EQ(comparePaneTakes(c.action), c.taken);
  }
}

TEST(CompareTexts, MenuRowsFollowTheLineageWithTheShownOneDisabledAndTheComparedOneChecked) {
  // v1, v2 ← v1, v3 ← v1, v4 ← v2, listed out of lineage order.
  const Version v1 = makeVersion(1, std::nullopt, "start");
  const Version v2 = makeVersion(2, v1.id);
  const Version v3 = makeVersion(3, v1.id, "R&D");
  const Version v4 = makeVersion(4, v2.id, "pricing");
  const std::vector<CompareMenuRow> rows = compareMenuRows({v1, v3, v2, v4}, v2.id, v4.id);
  const std::vector<CompareMenuRow> expected = {
      {v1.id, "v1   start", 0, true, false},
      {v2.id, "    v2", 1, false, false},
      {v4.id, "        v4   pricing", 2, true, true},
      {v3.id, "    v3   R&D", 1, true, false},
  };
  EXPECT_EQ(rows, expected);
  EXPECT_TRUE(compareMenuRows({}, std::nullopt, std::nullopt).empty());
}

TEST(CompareTexts, MenuIndentationStopsAtFifteenLevels) {
  std::vector<Version> chain{makeVersion(1)};
  for (int i = 2; i <= 18; ++i) chain.push_back(makeVersion(i, chain.back().id));
  const auto rows = compareMenuRows(chain, std::nullopt, std::nullopt);
  ASSERT_EQ(rows.size(), 18u);
  EXPECT_EQ(rows[15].depth, 15);
  EXPECT_EQ(rows[16].depth, 15);  // depth 16
  EXPECT_EQ(rows[17].title, QString(15 * compareMenuIndent, ' ') + "v18");
  // A parent that is not listed makes a root.
  const Version orphan = makeVersion(7, VersionID::random());
  EXPECT_EQ(compareMenuRows({orphan}, std::nullopt, std::nullopt).front().depth, 0);
}

// The real window on a real project: v1 (shown, one node) and v2, a copy of v1 with a second node
// added through a second session on v2.
class ComparePaneTest : public testing::AppShellTest {
 protected:
  void SetUp() override {
    AppShellTest::SetUp();
    qputenv("QUILLMERE_REDUCE_MOTION", "1");
    file = project("shared.qmere", 1);
    session.emplace(ProjectSession::open(file));
    v1 = session->versionID();
    v2 = session->store().fork(v1, "", ChangeOrigin::user, std::nullopt, Date::now());
    other.emplace(ProjectSession::open(file, VersionRef(2)));
    testing::performAddNode(*other, "Only in v2");
    window = std::make_unique<CanvasWindowController>(versions);
    window->window()->resize(1200, 800);
    window->window()->show();
    window->canvas().setSession(&*session);
    versions.attach(*session, *window);
    QTest::qWait(0);
  }
  void TearDown() override {
    versions.detach();
    window->canvas().setSession(nullptr);
    window.reset();
    other.reset();
    session.reset();
    qunsetenv("QUILLMERE_REDUCE_MOTION");
    AppShellTest::TearDown();
  }

  ComparePane& pane() { return window->comparePane(); }
  Camera fitted() { return Camera::fitting(contentBounds(pane().graph), pane().viewBounds(), 48, 1); }
  /// The view centre of the node titled `title` in the pane.
  QPoint nodeCentre(const std::string& title) {
    for (const auto& [id, node] : pane().graph.nodes())
      if (node.label == title) {
        const Point centre = pane().camera.worldToView(pane().viewBounds()).apply(quillmere::bounds(node)).centre();
        return QPoint(int(centre.x), int(centre.y));
      }
    ADD_FAILURE() << "no node " << title;
    return {};
  }

  fs::path file;
  VersionsController versions;
  std::optional<ProjectSession> session;
  std::optional<ProjectSession> other;
  std::unique_ptr<CanvasWindowController> window;
  VersionID v1, v2;
};

TEST_F(ComparePaneTest, AComparisonOpensFittedAndFollowsTheOtherVersionsEdits) {
  const Camera canvasCamera = window->canvas().camera();
  versions.compare(v1);  // the shown version
  EXPECT_EQ(versions.comparing, std::nullopt);
  EXPECT_TRUE(pane().isHidden());

  versions.compare(v2);
  ASSERT_EQ(versions.comparing, VersionsController::CompareTarget{v2});
  EXPECT_FALSE(pane().isHidden());
  EXPECT_EQ(pane().graph.nodes().size(), 2u);
  EXPECT_EQ(pane().camera, fitted());
  EXPECT_LE(pane().camera.zoom(), 1.0);
  EXPECT_EQ(pane().header().text(), "v2");
  EXPECT_TRUE(pane().header().acceptButton()->isHidden());
  EXPECT_FALSE(pane().isNoticeShown());
  EXPECT_NEAR(window->compareSplit()->sizes()[0], window->compareSplit()->width() / 2, 1);

  // The second session edits v2; the polling path brings it in without moving the pane's camera:
  // the shown version is as it was, so nothing of it is read again, but the file changed and the
  // lists are read again, as the project controller's tick does.
  const Camera opened = pane().camera;
  testing::performAddNode(*other, "Added elsewhere");
  const std::int64_t seen = session->dataVersionSeen();
  EXPECT_FALSE(session->refreshIfChangedElsewhere());
  ASSERT_NE(session->dataVersionSeen(), seen);
  versions.reload();
  EXPECT_EQ(pane().graph.nodes().size(), 3u);
  EXPECT_EQ(pane().camera, opened);
  // So does a plain reload, and a rename shows in the header.
  other->store().setName("pricing", v2);
  versions.reload();
  EXPECT_EQ(pane().header().text(), "v2 pricing");
  EXPECT_EQ(window->canvas().camera(), canvasCamera);  // the canvas never moved
}

TEST_F(ComparePaneTest, ADeletedVersionLeavesTheNoticeInAnOpenPane) {
  versions.compare(v2);
  other.reset();
  session->store().deleteVersion(v2);
  versions.reload();
  EXPECT_TRUE(pane().isNoticeShown());
  EXPECT_EQ(pane().notice(), "That version was deleted.");
  EXPECT_TRUE(pane().graph.nodes().empty());
  // The header still names what was compared, over the notice: it once held only its close button.
  EXPECT_EQ(pane().header().text(), "v2");
  EXPECT_TRUE(pane().header().acceptButton()->isHidden());
  EXPECT_FALSE(pane().isHidden());
  EXPECT_EQ(versions.comparing, VersionsController::CompareTarget{v2});
  // Closing hides it and clears the notice.
  pane().header().closeButton()->click();
  EXPECT_EQ(versions.comparing, std::nullopt);
  EXPECT_TRUE(pane().isHidden());
  EXPECT_FALSE(pane().isNoticeShown());
}

TEST_F(ComparePaneTest, ShowingTheComparedVersionOrDetachingClosesTheSplit) {
  versions.compare(v2);
  versions.show(v2);
  EXPECT_EQ(session->versionID(), v2);
  EXPECT_EQ(versions.comparing, std::nullopt);
  EXPECT_TRUE(pane().isHidden());

  versions.compare(v1);
  EXPECT_FALSE(pane().isHidden());
  versions.detach();
  EXPECT_EQ(versions.comparing, std::nullopt);
  EXPECT_TRUE(pane().isHidden());
}

TEST_F(ComparePaneTest, ASuggestedVersionShowsAcceptAndItsWithdrawal) {
  SuggestionLibrary library(session->store());
  AgentTools::NewNode root;
  root.title = "Root";
  AgentTools::NewNode child;
  child.title = "Child";
  root.children = std::vector<AgentTools::NewNode>{child};
  library.addVersionSuggestion({root}, "", "", v1, ChangeOrigin::agent, "Scout", Date::now());
  const QString ref = QString::fromStdString(library.suggestions().back().id);

  versions.compareSuggestion(ref);
  EXPECT_FALSE(pane().isHidden());
  EXPECT_EQ(pane().header().text(), "Suggested  \u203A  \u201Cuntitled\u201D");
  EXPECT_FALSE(pane().header().acceptButton()->isHidden());
  EXPECT_EQ(pane().graph.nodes().size(), 2u);

  int accepted = 0;
  pane().onAccept = [&] { ++accepted; };
  pane().header().acceptButton()->click();
  EXPECT_EQ(accepted, 1);

  library.dismissSuggestion(ref.toStdString());
  versions.reload();
  EXPECT_EQ(pane().notice(), "That suggestion was withdrawn.");
  EXPECT_EQ(pane().header().text(), "Suggested  \u203A  \u201Cuntitled\u201D");
  EXPECT_TRUE(pane().header().acceptButton()->isHidden());
  EXPECT_TRUE(pane().graph.nodes().empty());

  versions.compareSuggestion("no-such-suggestion");
  EXPECT_EQ(pane().notice(), "That suggestion was withdrawn.");
  EXPECT_EQ(pane().header().text(), "Withdrawn suggestion");
  // Another target while open: the notice goes, the camera stays.
  const Camera kept = pane().camera;
  versions.compare(v2);
  EXPECT_FALSE(pane().isNoticeShown());
  EXPECT_EQ(pane().camera, kept);
}

// The real window at the widths it allows, both side panes open: the header of a suggested version
// reads "Suggested" and part of the name, and its title, Accept and Close lie inside the pane
// without covering one another.
TEST_F(ComparePaneTest, ASuggestedVersionsHeaderSaysWhichAtEveryWindowWidth) {
  SuggestionLibrary library(session->store());
  AgentTools::NewNode root;
  root.title = "Root";
  library.addVersionSuggestion({root}, "Lean structure for small teams", "", v1, ChangeOrigin::agent, "Scout",
                               Date::now());
  versions.compareSuggestion(QString::fromStdString(library.suggestions().back().id));
  for (const int width : {848, 1000, 1200}) {
    SCOPED_TRACE(width);
    window->window()->resize(width, 800);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->window()->width() == width; }, 10000));
    QTest::qWait(50);
    ASSERT_TRUE(window->sidebar().isVisible());
    ASSERT_TRUE(window->suggestions().isVisible());
    ComparePaneHeader& header = pane().header();
    const QString shown = header.shownText();
    EXPECT_TRUE(shown.startsWith("Suggested  \u203A  \u201CLe")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("s\u201D")) << shown.toStdString();
    const QRect inPane(header.pos(), header.size());
    EXPECT_LE(inPane.right(), pane().width() - 16);
    QPushButton* accept = header.acceptButton();
    ASSERT_TRUE(accept->isVisible());
    const QRect acceptArea = accept->geometry();
    const QRect closeArea = header.closeButton()->geometry();
    EXPECT_TRUE(header.rect().contains(acceptArea)) << width;
    EXPECT_TRUE(header.rect().contains(closeArea)) << width;
    EXPECT_FALSE(acceptArea.intersects(closeArea));
    // The title's row is the buttons' only when they stand beside it.
    const qreal titleRight = compareHeaderLeading + header.layout().titleWidth;
    if (header.layout().buttonsBelow) {
      EXPECT_GE(acceptArea.top(), compareHeaderVertical + breadcrumbLineHeight());
    } else {
      EXPECT_LE(titleRight, acceptArea.left());
    }
  }
}

TEST_F(ComparePaneTest, TheCompareMenuListsTheVersionsWithTheShownOneDisabled) {
  QMenu& menu = *versions.compareMenu();
  emit menu.aboutToShow();
  ASSERT_EQ(menu.actions().size(), 2);
  EXPECT_EQ(menu.actions()[0]->text(), "v1");
  EXPECT_FALSE(menu.actions()[0]->isEnabled());
  EXPECT_EQ(menu.actions()[1]->text(), QString(compareMenuIndent, ' ') + "v2");
  EXPECT_TRUE(menu.actions()[1]->isEnabled());
  EXPECT_FALSE(menu.actions()[1]->isChecked());

  menu.actions()[1]->trigger();
  EXPECT_EQ(versions.comparing, VersionsController::CompareTarget{v2});
  session->store().setName("R&D", v2);
  emit menu.aboutToShow();  // replaced on each opening
  ASSERT_EQ(menu.actions().size(), 2);
  EXPECT_EQ(menu.actions()[1]->text(), QString(compareMenuIndent, ' ') + "v2   R&&D");
  EXPECT_TRUE(menu.actions()[1]->isChecked());
}

TEST_F(ComparePaneTest, NavigationMovesOnlyThePanesCameraAndNothingEdits) {
  versions.compare(v2);
  const SceneGraph before = session->store().loadGraph(v2);
  const std::optional<Camera> savedCamera = session->store().viewState(v2);
  const Camera canvasCamera = window->canvas().camera();

  // Space-drag pans: the centre moves against the drag, divided by the zoom.
  pane().setFocus();
  QTest::keyPress(&pane(), Qt::Key_Space);
  const Camera start = pane().camera;
  QTest::mousePress(&pane(), Qt::LeftButton, {}, QPoint(100, 300));
  QMouseEvent move(QEvent::MouseMove, QPointF(160, 340), QPointF(160, 340), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&pane(), &move);
  QTest::mouseRelease(&pane(), Qt::LeftButton, {}, QPoint(160, 340));
  QTest::keyRelease(&pane(), Qt::Key_Space);
  EXPECT_NEAR(pane().camera.center.x, start.center.x - 60 / start.zoom(), 1e-6);
  EXPECT_NEAR(pane().camera.center.y, start.center.y - 40 / start.zoom(), 1e-6);

  // Presses, double clicks and drags on a node and on empty space select and add nothing.
  const QPoint node = nodeCentre("Only in v2");
  QTest::mouseClick(&pane(), Qt::LeftButton, {}, node);
  QTest::mouseDClick(&pane(), Qt::LeftButton, {}, QPoint(20, pane().height() - 20));
  QTest::mousePress(&pane(), Qt::LeftButton, {}, node);
  QMouseEvent drag(QEvent::MouseMove, QPointF(node + QPoint(80, 50)), QPointF(node + QPoint(80, 50)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&pane(), &drag);
  QTest::mouseRelease(&pane(), Qt::LeftButton, {}, node + QPoint(80, 50));
  EXPECT_TRUE(pane().interaction().selection().empty());
  EXPECT_EQ(session->store().loadGraph(v2), before);
  EXPECT_EQ(pane().graph, before);

  // An Alt-drag zooms about the press.
  const double zoom = pane().camera.zoom();
  QTest::mousePress(&pane(), Qt::LeftButton, Qt::AltModifier, QPoint(200, 300));
  for (int y = 290; y >= 200; y -= 10) {
    QMouseEvent up(QEvent::MouseMove, QPointF(200, y), QPointF(200, y), Qt::NoButton, Qt::LeftButton, Qt::AltModifier);
    QApplication::sendEvent(&pane(), &up);
  }
  QTest::mouseRelease(&pane(), Qt::LeftButton, Qt::AltModifier, QPoint(200, 200));
  EXPECT_NE(pane().camera.zoom(), zoom);

  // Ctrl-scroll zooms; the menu's zooms reach the pane (no glide with reduce motion on).
  const double scrolled = pane().camera.zoom();
  QWheelEvent wheel(QPointF(200, 200), pane().mapToGlobal(QPointF(200, 200)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&pane(), &wheel);
  EXPECT_NE(pane().camera.zoom(), scrolled);
  pane().perform(MenuAction::zoomToActualSize, {});
  EXPECT_DOUBLE_EQ(pane().camera.zoom(), 1.0);
  pane().perform(MenuAction::zoomIn, {});
  EXPECT_DOUBLE_EQ(pane().camera.zoom(), 1.25);
  pane().perform(MenuAction::zoomToFit, {});
  EXPECT_EQ(pane().camera, fitted());
  pane().controls().zoomOutButton()->click();
  EXPECT_DOUBLE_EQ(pane().camera.zoom(), fitted().zoom() * 0.8);

  EXPECT_EQ(window->canvas().camera(), canvasCamera);
  window->canvas().saveViewStateNow();
  EXPECT_EQ(session->store().viewState(v2), savedCamera);  // the pane's camera is never saved
}

TEST_F(ComparePaneTest, ThePaneDrawsTheOtherVersionsNodes) {
  versions.compare(v2);
  QTest::qWait(0);
  const QPoint centre = nodeCentre("Only in v2");
  const QRect around(centre - QPoint(30, 12), QSize(60, 24));
  const QImage drawn = pane().grab().toImage();
  pane().setNotice(versionGoneNotice);  // the notice draws an empty scene
  const QImage empty = pane().grab().toImage();
  pane().setNotice({});
  const qreal scale = drawn.devicePixelRatio();
  int differing = 0;
  for (int y = around.top(); y <= around.bottom(); ++y)
    for (int x = around.left(); x <= around.right(); ++x) {
      const QPoint pixel(int(x * scale), int(y * scale));
      if (drawn.pixel(pixel) != empty.pixel(pixel)) ++differing;
    }
  EXPECT_GT(differing, 100);
}

}  // namespace
}  // namespace quillmere
