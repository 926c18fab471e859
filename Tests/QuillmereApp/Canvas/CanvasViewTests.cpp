// The canvas view on real sessions: binding with and without a saved camera (never saving the bound
// one back), rebinding after a version switch, damaged cameras, the view without a session, another
// connection's commits, the colour defaults and format choices, the subview placement, pixels of
// the empty canvas and the drop-target ring in light and dark, and pans that move the last frame.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QLabel>
#include <QPaintEvent>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <functional>
#include <limits>

#include "AppShellFixture.hpp"
#include "Canvas/Breadcrumb.hpp"
#include "Canvas/CameraAnimator.hpp"
#include "Canvas/CanvasControls.hpp"
#include "Canvas/CanvasView.hpp"
#include "Canvas/HoverPill.hpp"
#include "Canvas/ShapeToolbar.hpp"
#include "Canvas/ShortcutHints.hpp"
#include "CrowdedCanvas.hpp"
#include "NodeMetrics.hpp"
#include "Rendering/Palette.hpp"
#include "Rendering/RenderFrame.hpp"
#include "WidgetPixels.hpp"

namespace quillmere {
namespace {

using testing::AppShellTest;
using testing::performAddNode;

constexpr double infinity = std::numeric_limits<double>::infinity();

class CanvasViewTest : public AppShellTest {
 protected:
  /// A view of 400 × 300 points: its centre, where the world origin sits at zoom 1, is (200, 150).
  /// Without hints, the shortcut hints are turned off so the canvas's own pixels can be sampled.
  std::unique_ptr<CanvasView> makeView(bool hints = true) {
    if (!hints) preferences().set("showsShortcutHints", false);
    auto view = std::make_unique<CanvasView>();
    view->resize(400, 300);
    return view;
  }
  static Rect viewBounds(const CanvasView& view) { return Rect(0, 0, view.width(), view.height()); }

  /// Writes the camera columns directly, as a damaged or crafted file would hold them.
  static void writeCamera(const std::filesystem::path& file, const std::string& x, const std::string& y) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    const std::string sql = "UPDATE view_state SET center_x = " + x + ", center_y = " + y;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    EXPECT_EQ(sqlite3_changes(db), 1);
    sqlite3_close(db);
  }
};

TEST_F(CanvasViewTest, BindingRestoresTheSavedCameraOrFitsAndNeverSavesItBack) {
  const Camera saved(Point{300, -120}, 2.5);
  for (const bool hasSaved : {true, false}) {
    SCOPED_TRACE(hasSaved ? "saved camera" : "no saved camera");
    const auto file = project(hasSaved ? "saved.qmere" : "fresh.qmere", 3);
    ProjectSession session = ProjectSession::open(file);
    if (hasSaved) session.saveViewState(saved);
    auto view = makeView();
    view->setSession(&session);
    const Camera expected =
        hasSaved ? saved : Camera::fitting(contentBounds(session.graph()), viewBounds(*view), 48, 8);
    EXPECT_EQ(view->camera(), expected);
    EXPECT_FALSE(view->isRestoringCamera());
    EXPECT_FALSE(view->isViewStateSavePending());
    QTest::qWait(CanvasView::viewStateSaveDelayMs + 150);
    EXPECT_EQ(session.viewState(), hasSaved ? std::optional<Camera>(saved) : std::nullopt);

    // A later change is saved once the burst is over.
    const Camera moved(Point{10, 20}, 1.5);
    view->setCamera(moved);
    EXPECT_TRUE(view->isViewStateSavePending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isViewStateSavePending(); }, 10000));
    EXPECT_EQ(session.viewState(), std::optional<Camera>(moved));
    view->setSession(nullptr);
    session.close();
  }
}

TEST_F(CanvasViewTest, AnEmptyVersionIsShownAtTheOriginAtActualSize) {
  ProjectSession session = ProjectSession::open(project("empty.qmere"));
  auto view = makeView();
  view->setSession(&session);
  EXPECT_EQ(view->camera(), Camera());
  view->setSession(nullptr);
}

TEST_F(CanvasViewTest, ADamagedStoredCameraIsFittedAndAFarOneDrawsSafely) {
  struct Case {
    const char* name;
    std::string x, y;
    bool used;
  } cases[] = {
      {"infinite x", "9e999", "0", false},
      {"negative infinite y", "0", "-9e999", false},
      {"huge but finite", "1e300", "-1e300", true},
      {"far beyond any pixel", "1e18", "3e17", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = project(std::string(c.name) + ".qmere", 2);
    {
      ProjectSession session = ProjectSession::open(file);
      session.saveViewState(Camera(Point{1, 2}, 3));
    }
    writeCamera(file, c.x, c.y);
    ProjectSession session = ProjectSession::open(file);
    auto view = makeView(false);
    view->setSession(&session);
    if (c.used) {
      EXPECT_EQ(view->camera().zoom(), 3);
      EXPECT_EQ(view->camera().center.x, std::stod(c.x));
    } else {
      EXPECT_EQ(view->camera(), Camera::fitting(contentBounds(session.graph()), viewBounds(*view), 48, 8));
    }
    // Drawing never fails: the canvas colour, or the fill of the fitted nodes, still fills most of
    // the view. Points under the floating panels (toolbar, controls, hints) are the panels'.
    const QImage image = view->grab().toImage();
    const bool dark = Theme::current().dark;
    int canvasPixels = 0, sampled = 0;
    for (int y = 0; y < image.height(); y += 10)
      for (int x = 0; x < image.width(); x += 10) {
        const QWidget* over = view->childAt(x, y);
        if (over && !over->isHidden()) continue;
        ++sampled;
        const QColor pixel = image.pixelColor(x, y);
        canvasPixels += testing::near(pixel, Palette::canvas(dark)) || testing::near(pixel, Palette::nodeFill(dark));
      }
    EXPECT_GT(canvasPixels, sampled / 2);
    view->setSession(nullptr);
  }
}

TEST_F(CanvasViewTest, RebindingAfterAVersionSwitchResetsTheSelectionAndTakesThatVersionsCamera) {
  const auto file = project("versions.qmere", 2);
  ProjectSession session = ProjectSession::open(file);
  const Camera first(Point{50, 60}, 2);
  session.saveViewState(first);
  const VersionID v1 = session.versionID();
  const VersionID v2 = session.store().blankVersion("Blank", ChangeOrigin::user, std::nullopt, Date::now());

  auto view = makeView();
  std::vector<std::set<NodeID>> reported;
  view->onSelectionChange = [&](const std::set<NodeID>& nodes) { reported.push_back(nodes); };
  view->setSession(&session);
  const NodeID node = session.graph().nodes().begin()->second.id;
  view->interaction().select({node});
  view->refreshUI();
  ASSERT_EQ(reported.back(), std::set<NodeID>{node});

  session.switchVersion(v2);
  view->setSession(&session);
  EXPECT_EQ(view->camera(), Camera());  // an empty version without a camera
  EXPECT_TRUE(view->interaction().selection().empty());
  EXPECT_TRUE(reported.back().empty());
  EXPECT_FALSE(view->isViewStateSavePending());

  session.switchVersion(v1);
  view->setSession(&session);
  EXPECT_EQ(view->camera(), first);
  EXPECT_FALSE(view->isViewStateSavePending());
  view->setSession(nullptr);
}

TEST_F(CanvasViewTest, WithoutASessionTheEmptyGridAndDefaultColoursShowWhateverThePreferencesSay) {
  preferences().set("defaultShowsColours", false);
  preferences().set("defaultNodeFormat", std::string("full"));
  const auto file = project("coloured.qmere", 1);
  ProjectSession session = ProjectSession::open(file);
  auto view = makeView();
  view->setSession(&session);
  EXPECT_EQ(view->colours(), (ColourSettings{false, NodeFormat::full}));  // the project has none stored
  view->setSession(nullptr);
  EXPECT_EQ(view->colours(), (ColourSettings{true, NodeFormat::outline}));
  EXPECT_EQ(view->camera(), Camera());
  EXPECT_EQ(view->frame().graph().nodes().size(), 0u);
}

TEST_F(CanvasViewTest, AnotherConnectionsCommitRedrawsAndReachesTheGraphChangeCallback) {
  const auto file = project("shared.qmere", 1);
  ProjectSession session = ProjectSession::open(file);
  auto view = makeView();
  int graphChanges = 0;
  view->onGraphChange = [&] { ++graphChanges; };
  view->setSession(&session);
  const NodeID node = session.graph().nodes().begin()->second.id;
  view->interaction().select({node});
  view->refreshUI();

  ProjectSession other = ProjectSession::open(file);
  performAddNode(other, "From an assistant", ChangeOrigin::agent);
  ASSERT_TRUE(other.graph().nodes().contains(node));
  other.perform(Transaction{"Delete", ChangeOrigin::agent, {GraphOperation::deleteNode(*other.graph().nodes().get(node))}});
  ASSERT_TRUE(session.refreshIfChangedElsewhere());
  EXPECT_GE(graphChanges, 1);
  EXPECT_EQ(view->frame().graph().nodes().size(), 1u);
  EXPECT_TRUE(view->interaction().selection().empty());  // pruned to the new graph
  other.close();
  view->setSession(nullptr);
}

TEST_F(CanvasViewTest, DefaultColoursReadBothPreferencesLeniently) {
  struct Case {
    const char* name;
    std::optional<PreferencesFile::Value> shows;
    std::optional<PreferencesFile::Value> format;
    ColourSettings expected;
  } cases[] = {
      {"nothing stored", std::nullopt, std::nullopt, {true, NodeFormat::outline}},
      {"colours off, full", false, std::string("full"), {false, NodeFormat::full}},
      {"spaces, tabs and a capital", true, std::string(" \tFull \t"), {true, NodeFormat::full}},
      {"a line break is not trimmed", std::nullopt, std::string("full\n"), {true, NodeFormat::outline}},
      {"another word", std::nullopt, std::string("filled"), {true, NodeFormat::outline}},
      {"wrong types count as absent", std::string("false"), std::int64_t{1}, {true, NodeFormat::outline}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PreferencesFile file(temp / (std::string(c.name) + ".json"));
    if (c.shows) file.set("defaultShowsColours", *c.shows);
    if (c.format) file.set("defaultNodeFormat", *c.format);
    EXPECT_EQ(defaultColours(&file), c.expected);
  }
  EXPECT_EQ(defaultColours(nullptr), (ColourSettings{true, NodeFormat::outline}));
}

TEST_F(CanvasViewTest, AFormatChoiceTakesOnlyTheTwoFormatWords) {
  struct Case {
    const char* name;
    QVariant argument;
    std::optional<NodeFormat> expected;
  } cases[] = {
      {"outline with a capital", QVariant(QString("Outline")), NodeFormat::outline},
      {"full among spaces and tabs", QVariant(QString("\t full ")), NodeFormat::full},
      {"a line break", QVariant(QString("full\n")), std::nullopt},
      {"another word", QVariant(QString("bold")), std::nullopt},
      {"no argument", QVariant(), std::nullopt},
      {"not a text", QVariant(1), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chosenFileFormat(c.argument), c.expected);
  }
}

TEST_F(CanvasViewTest, ColourChangesAreShownStoredInTheProjectAndRememberedAsDefaults) {
  const auto file = project("colours.qmere", 1);
  ProjectSession session = ProjectSession::open(file);
  auto view = makeView();
  std::vector<ColourSettings> reported;
  view->onColoursChange = [&](const ColourSettings& settings) { reported.push_back(settings); };
  view->setSession(&session);
  ASSERT_EQ(view->colours(), (ColourSettings{true, NodeFormat::outline}));
  reported.clear();

  view->chooseFileFormat(QString(" FULL"));
  view->toggleColours();
  view->chooseFileFormat(QString("bold"));  // nothing
  const ColourSettings expected{false, NodeFormat::full};
  EXPECT_EQ(view->colours(), expected);
  EXPECT_EQ(reported, (std::vector<ColourSettings>{{true, NodeFormat::full}, expected}));
  EXPECT_EQ(session.store().colourSettings(ColourSettings{}), expected);
  EXPECT_EQ(preferences().boolean("defaultShowsColours"), false);
  EXPECT_EQ(preferences().text("defaultNodeFormat"), "full");
  view->setColours(expected);  // equal: not reported again
  EXPECT_EQ(reported.size(), 2u);
  view->setSession(nullptr);
}

TEST_F(CanvasViewTest, DisplayPreferencesDefaultToOnAndAreReadWhenTheViewIsMade) {
  struct Case {
    const char* name;
    std::optional<PreferencesFile::Value> stored;
    bool expected;
  } cases[] = {
      {"absent", std::nullopt, true},
      {"off", false, false},
      {"on", true, true},
      {"a text counts as absent", std::string("no"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    preferences().remove("showsShortcutHints");
    preferences().remove("showAgentBadges");
    if (c.stored) {
      preferences().set("showsShortcutHints", *c.stored);
      preferences().set("showAgentBadges", *c.stored);
    }
    auto view = makeView();
    EXPECT_EQ(view->showsShortcutHints(), c.expected);
    EXPECT_EQ(view->showsAgentBadges(), c.expected);
    EXPECT_EQ(view->frame().showsAgentBadges, c.expected);
    EXPECT_EQ(view->hints()->isVisibleTo(view.get()), c.expected);
    preferences().set("showAgentBadges", !c.expected);  // kept in memory: no effect on this view
    EXPECT_EQ(view->frame().showsAgentBadges, c.expected);
  }
}

TEST_F(CanvasViewTest, FloatingSubviewsKeepTheirDistancesFromTheEdges) {
  CanvasLayoutInput input;
  input.view = QSize(1000, 700);
  input.toolbar = QSize(300, 40);
  input.controls = QSize(100, 30);
  input.hints = QSize(200, 80);
  input.agentStatus = QSize(500, 16);
  input.crumb = QSize(900, 26);
  input.suggestionPill = QSize(120, 26);
  input.activityPill = QSize(220, 26);
  const CanvasLayout layout = canvasLayout(input);
  EXPECT_EQ(layout.toolbar, QRect(350, 644, 300, 40));
  EXPECT_EQ(layout.controls, QRect(884, 654, 100, 30));
  EXPECT_EQ(layout.hints, QRect(16, 604, 200, 80));
  EXPECT_EQ(layout.agentStatus, QRect(16, 670, 322, 16));  // stops 12 before the toolbar
  EXPECT_EQ(layout.suggestionPill, QRect(864, 12, 120, 26));
  EXPECT_EQ(layout.crumb, QRect(16, 12, 836, 26));  // stops 12 before the suggestion pill
  EXPECT_EQ(layout.activityPill, QRect(764, 52, 220, 26));
  input.hintsAboveStatus = true;
  EXPECT_EQ(canvasLayout(input).hints, QRect(16, 670 - 8 - 80, 200, 80));
  // A canvas too narrow for both: the hints stand 8 above the toolbar instead of covering it.
  input.view = QSize(600, 700);
  input.hintsAboveStatus = false;
  EXPECT_EQ(canvasLayout(input).toolbar, QRect(150, 644, 300, 40));
  EXPECT_EQ(canvasLayout(input).hints, QRect(16, 644 - 8 - 80, 200, 80));
  // The activity notice is cut to its room down to a useful width, and below it takes none.
  struct Squeeze {
    int width;
    int notice;
  } squeezes[] = {{16 + 300 + 16, 220}, {16 + 200 + 16, 200}, {16 + 160 + 16, 160}, {16 + 159 + 16, 0}};
  for (const Squeeze& squeeze : squeezes) {
    SCOPED_TRACE(squeeze.width);
    input.view = QSize(squeeze.width, 700);
    EXPECT_EQ(canvasLayout(input).activityPill.width(), squeeze.notice);
  }
  input.activityPill = QSize(120, 26);  // a short notice fits whole
  EXPECT_EQ(canvasLayout(input).activityPill.width(), 120);

  // The widget places its own subviews so, with the tabled tips and start visibility.
  auto view = makeView();
  view->show();  // a hidden widget gets its resize event when shown
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  const QSize controls = view->controls()->sizeHint();
  EXPECT_EQ(view->controls()->geometry(), QRect(QPoint(400 - 16 - controls.width(), 300 - 16 - controls.height()), controls));
  EXPECT_EQ(view->agentStatus()->toolTip(), "An AI assistant has Quillmere connected and can work on this file");
  EXPECT_EQ(view->suggestionPill()->toolTip(), "Show suggestions");
  EXPECT_EQ(view->activityPill()->toolTip(), "Open that file");
  for (QWidget* hidden : std::initializer_list<QWidget*>{view->agentStatus(), view->crumb(), view->suggestionPill(),
                                                          view->activityPill(), view->hoverPill()})
    EXPECT_FALSE(hidden->isVisibleTo(view.get()));
  EXPECT_TRUE(view->controls()->isVisibleTo(view.get()));
  view->hide();
}

// The hints stand at the bottom left; in a canvas too short for them they would cover it and leave a
// notice no room, so they give way until it grows.
TEST(CanvasLayoutDecision, TheHintsGiveWayInACanvasTooShortForThem) {
  struct Case {
    const char* name;
    QSize view, hints;
    bool fit;
  };
  const Case cases[] = {
      {"a tall canvas", {1000, 700}, {200, 160}, true},
      {"they would reach into the pills' row", {1000, 220}, {200, 160}, false},
      {"wide and short: beside the notice's row with room to spare", {1000, 240}, {200, 160}, true},
      {"risen over the toolbar, a notice beside them less than useful", {380, 260}, {200, 120}, false},
      {"risen over the toolbar, a useful notice beside them", {500, 260}, {200, 120}, true},
      {"risen over the toolbar, below the notice's row", {380, 290}, {200, 120}, true},
  };
  for (const bool notice : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (notice ? ", a notice shown" : ""));
      CanvasLayoutInput input;
      input.view = c.view;
      input.toolbar = QSize(300, 40);
      input.controls = QSize(100, 30);
      input.hints = c.hints;
      input.crumb = QSize(200, 26);
      input.pillHeight = 26;
      if (notice) input.activityPill = QSize(300, 26);
      const CanvasLayout layout = canvasLayout(input);
      // Whether a notice is shown or not: they do not come and go with it.
      EXPECT_EQ(layout.hintsFit, c.fit);
      EXPECT_EQ(layout.hints.isEmpty(), !c.fit);
      if (notice) EXPECT_GE(layout.activityPill.width(), 160);
      if (c.fit) EXPECT_FALSE(layout.hints.intersects(layout.activityPill) || layout.hints.intersects(layout.crumb));
    }
  }
}

// Long pill texts in narrow canvases (beside a comparison, at the window's least size): every pill is
// cut to the canvas less its margins, clear of the others, and a hidden pill reserves no room.
TEST_F(CanvasViewTest, FloatingSubviewsStayInsideTheCanvasAndApartWhateverTheirTexts) {
  const QString longNotice = "✦ claude-code updated ideas/launch-plan-for-the-spring-release-and-beyond.qmere";
  struct Pills {
    const char* name;
    std::optional<QStringList> crumb;
    CanvasView::UnseenSuggestions suggestions;
    std::optional<QString> notice;
  } pills[] = {
      {"a long notice", QStringList{"v1"}, {}, longNotice},
      {"comparing, no suggestions", QStringList{"v1  ·  current"}, {}, std::nullopt},
      {"a long version name and suggestions",
       QStringList{"v12 a direction with a name far longer than any canvas is wide  ·  current"}, {3, 2}, longNotice},
      {"only suggestions", std::nullopt, {1, 1}, std::nullopt},
  };
  // Widths from the least canvas to a wide one; the short height is the window's least.
  for (const QSize size : {QSize(320, 290), QSize(424, 560), QSize(590, 290), QSize(590, 760), QSize(960, 560)}) {
    for (const Pills& p : pills) {
      SCOPED_TRACE(std::string(p.name) + " in " + std::to_string(size.width()) + " × " + std::to_string(size.height()));
      CanvasView view;
      view.resize(size);
      view.setConnectedAgents({"Claude Code"});
      view.setBreadcrumb(p.crumb);
      view.setUnseenSuggestions(p.suggestions);
      if (p.notice) view.showActivity(*p.notice, [] {});
      view.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
      std::vector<QWidget*> shown;
      for (QWidget* child : view.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible()) shown.push_back(child);
      EXPECT_EQ(view.crumb()->isVisible(), p.crumb.has_value());
      // In the least canvas the hints give way, so the notice reads more than "✦ …".
      EXPECT_EQ(view.activityPill()->isVisible(), p.notice.has_value());
      if (size == QSize(320, 290)) EXPECT_FALSE(view.hints()->isVisible());
      if (view.activityPill()->isVisible()) EXPECT_GE(view.activityPill()->width(), 160);
      for (std::size_t i = 0; i < shown.size(); ++i) {
        const QRect frame = shown[i]->geometry();
        EXPECT_TRUE(view.rect().contains(frame)) << shown[i]->metaObject()->className();
        EXPECT_GT(frame.width(), 0) << shown[i]->metaObject()->className();
        for (std::size_t j = i + 1; j < shown.size(); ++j)
          EXPECT_FALSE(frame.intersects(shown[j]->geometry()))
              << shown[i]->metaObject()->className() << " and " << shown[j]->metaObject()->className();
      }
      // The crumb takes the whole top row when there is no suggestion pill: its text is not cut.
      if (p.crumb && p.suggestions == CanvasView::UnseenSuggestions{} &&
          view.crumb()->sizeHint().width() <= size.width() - 32)
        EXPECT_EQ(view.crumb()->width(), view.crumb()->sizeHint().width());
    }
  }
}

// The frame statistics share the top-left corner with the version crumb: they stand below it.
TEST_F(CanvasViewTest, TheFrameStatisticsStandBelowTheVersionCrumb) {
  auto view = makeView(false);
  view->setBreadcrumb(QStringList{"v1 pricing"});
  view->toggleFrameStats();
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  view->grab();  // a first frame, timed
  const QImage image = view->grab().toImage();
  const QRect crumb = view->crumb()->geometry();
  const QColor canvas = Palette::canvas(Theme::current().dark);
  // Left of the crumb, at its height: the canvas. Below it: the statistics' dark box.
  EXPECT_TRUE(testing::near(image.pixelColor(13, crumb.center().y()), canvas, 8));
  EXPECT_TRUE(testing::near(image.pixelColor(13, crumb.bottom() + 6), canvas, 8));
  EXPECT_LT(image.pixelColor(13, crumb.bottom() + 30).lightness(), 90);
  view->hide();
}

TEST_F(CanvasViewTest, TheZoomButtonsZoomAboutTheCentreAndFitShowsTheContent) {
  ProjectSession session = ProjectSession::open(project("zoom.qmere", 2));
  auto view = makeView();
  view->setSession(&session);
  const Camera fitted = view->camera();
  // The buttons glide: each check waits for the glide's end.
  auto settle = [&] { ASSERT_TRUE(QTest::qWaitFor([&] { return !view->cameraAnimator().isRunning(); }, 5000)); };
  view->controls()->onZoomIn();
  settle();
  EXPECT_DOUBLE_EQ(view->camera().zoom(), fitted.zoom() * 1.25);
  EXPECT_EQ(view->camera().center, fitted.center);  // the centre's world point stays put
  EXPECT_TRUE(view->isViewStateSavePending());
  view->controls()->onZoomOut();
  settle();
  EXPECT_DOUBLE_EQ(view->camera().zoom(), fitted.zoom());
  view->setCamera(Camera(Point{5000, 5000}, 0.5));
  view->controls()->onFit();  // never beyond actual size
  settle();
  EXPECT_EQ(view->camera(), Camera::fitting(contentBounds(session.graph()), viewBounds(*view), 48, 1));
  view->setSession(nullptr);
}

TEST_F(CanvasViewTest, ArmingAPlaceToolLeavesCommentModeAndArmsTheToolbar) {
  auto view = makeView();
  std::vector<bool> commenting;
  view->onCommentingChange = [&](bool on) { commenting.push_back(on); };
  view->setCommenting(true);
  view->toolbar()->onSelect(NodeShape::diamond);
  EXPECT_FALSE(view->isCommenting());
  EXPECT_EQ(commenting, (std::vector<bool>{true, false}));
  EXPECT_EQ(view->toolbar()->armed(), NodeShape::diamond);
  view->toolbar()->onSelect(NodeShape::diamond);  // the same shape again disarms
  EXPECT_EQ(view->interaction().tool(), CanvasTool::select());
  EXPECT_EQ(view->toolbar()->armed(), std::nullopt);
}

TEST_F(CanvasViewTest, TheEmptyCanvasShowsItsColourAndGridDotsInLightAndDark) {
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    const bool dark = appearance == Appearance::dark;
    SCOPED_TRACE(dark ? "dark" : "light");
    testing::PaletteScope palette(appearance);
    auto view = makeView(false);
    const QImage image = view->grab().toImage();
    ASSERT_EQ(image.devicePixelRatio(), 1.0);
    // At zoom 1 the coarse dots lie 24 points apart around the world origin at (200, 150); each
    // covers the 2 × 2 pixels starting one pixel before its grid point. The fine level is invisible.
    struct Sample {
      int x, y;
      QColor colour;
    } samples[] = {
        {200, 150, Palette::gridDot(dark)}, {199, 149, Palette::gridDot(dark)}, {224, 174, Palette::gridDot(dark)},
        {8, 6, Palette::gridDot(dark)},     {201, 150, Palette::canvas(dark)},  {212, 162, Palette::canvas(dark)},
        {188, 150, Palette::canvas(dark)},
    };
    for (const auto& s : samples) {
      SCOPED_TRACE(::testing::Message() << "at " << s.x << ", " << s.y);
      EXPECT_TRUE(testing::near(image.pixelColor(s.x, s.y), s.colour)) << image.pixelColor(s.x, s.y).name().toStdString();
    }
  }
}

TEST_F(CanvasViewTest, ASuggestionDragRingsItsTargetNodeInTheAccent) {
  const auto file = project("ring.qmere", 1);
  ProjectSession session = ProjectSession::open(file);
  auto view = makeView(false);
  view->setSession(&session);
  view->setCamera(Camera());
  const Node node = session.graph().nodes().begin()->second;
  // The node's rectangle in view points; the ring runs 5 outside it, 2.5 wide.
  const Rect rect = Camera().worldToView(viewBounds(*view)).apply(bounds(node));
  const int x = static_cast<int>(std::floor(rect.minX() - 5));
  const int y = static_cast<int>(std::round(rect.midY())) + 10;  // clear of the dot rows
  EXPECT_TRUE(testing::near(view->grab().toImage().pixelColor(x, y), Palette::canvas(Theme::current().dark)));

  view->setDropTarget(node.id);
  EXPECT_TRUE(testing::near(view->grab().toImage().pixelColor(x, y), Theme::current().accent, 8));
  view->setDropTarget(NodeID::random());  // a node that is not there draws no ring
  EXPECT_TRUE(testing::near(view->grab().toImage().pixelColor(x, y), Palette::canvas(Theme::current().dark)));
  view->setSession(nullptr);
}

TEST_F(CanvasViewTest, EveryFrameIsTimedAndTheStatisticsShowOnRequest) {
  auto view = makeView();
  view->grab();
  view->grab();
  EXPECT_EQ(view->frameStats().samples().size(), 2u);
  const QImage plain = view->grab().toImage();
  view->toggleFrameStats();
  EXPECT_TRUE(view->showsFrameStats());
  const QImage withStats = view->grab().toImage();
  // The display's dark box at the top left.
  EXPECT_LT(withStats.pixelColor(14, 14).lightness(), plain.pixelColor(14, 14).lightness() - 50);
}

// ---- Pans move the last frame ----

TEST(FrameShift, OnlyWholePointMovesAtOneZoomThatLeaveSomethingInViewMoveTheFrame) {
  const QSize size(800, 600);
  const Camera from(Point{10.25, -3.5}, 0.4);
  const auto moved = [&](double x, double y, double zoom = 0.4) {
    return Camera(Point{from.center.x - x / zoom, from.center.y - y / zoom}, zoom);
  };
  struct Case {
    const char* name;
    Camera to;
    std::optional<QPoint> shift;
  } cases[] = {
      {"a wheel step", moved(14, 6), QPoint(14, 6)},
      {"back up and left", moved(-3, -120), QPoint(-3, -120)},
      {"along one axis", moved(0, 25), QPoint(0, 25)},
      {"half a point", moved(0.5, 0), std::nullopt},
      {"a hair off a whole point", moved(14.001, 6), std::nullopt},
      {"nowhere", from, std::nullopt},
      {"a zoom", moved(14, 6, 0.5), std::nullopt},
      {"as far as the width", moved(800, 0), std::nullopt},
      {"as far as the height", moved(0, -600), std::nullopt},
      {"just inside", moved(-799, 599), QPoint(-799, 599)},
      {"to nowhere", Camera(Point{std::nan(""), 0}, 0.4), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frameShift(from, c.to, size), c.shift);
  }
  // Far from the origin the move still comes out whole.
  const Camera far(Point{1e7 + 0.1, -3e6}, 0.15);
  EXPECT_EQ(frameShift(far, Camera(Point{far.center.x - 14 / 0.15, far.center.y - 6 / 0.15}, 0.15), size), QPoint(14, 6));
}

TEST(PaintAreas, BandedPiecesJoinAgainAndManyOrLargeAreasBecomeOne) {
  const QRect whole(0, 0, 800, 600);
  const auto regionOf = [](std::initializer_list<QRect> rects) {
    QRegion region;
    for (const QRect& rect : rects) region += rect;
    return region;
  };
  std::vector<QRect> many;
  for (int i = 0; i < 17; ++i) many.emplace_back(i * 40, i * 30, 10, 10);
  QRegion scattered;
  for (const QRect& rect : many) scattered += rect;
  struct Case {
    const char* name;
    QRegion region;
    std::vector<QRect> areas;
  } cases[] = {
      {"the whole view", QRegion(whole), {whole}},
      {"a pan's two strips", regionOf({QRect(0, 0, 800, 6), QRect(0, 6, 14, 594)}),
       {QRect(0, 0, 800, 6), QRect(0, 6, 14, 594)}},
      // The panel's rectangle is cut into bands where the strip runs beside it.
      {"a strip beside a panel", regionOf({QRect(0, 0, 14, 600), QRect(100, 200, 200, 100)}),
       {QRect(0, 0, 14, 600), QRect(100, 200, 200, 100)}},
      {"beyond the view", regionOf({QRect(-10, -10, 30, 20)}), {QRect(0, 0, 20, 10)}},
      {"more than half the view", regionOf({QRect(0, 0, 800, 250), QRect(0, 300, 800, 100)}), {QRect(0, 0, 800, 400)}},
      // The old and new places of a moved node and of its connection overlap: drawn as one.
      {"a change's overlapping places",
       regionOf({QRect(606, 382, 63, 38), QRect(606, 420, 61, 22), QRect(617, 380, 52, 2)}),
       {QRect(606, 380, 63, 62)}},
      {"two places apart", regionOf({QRect(0, 0, 10, 10), QRect(100, 100, 10, 10)}),
       {QRect(0, 0, 10, 10), QRect(100, 100, 10, 10)}},
      {"more than sixteen pieces", scattered, {scattered.boundingRect()}},
      {"nothing", QRegion(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QRect> areas = paintAreas(c.region, whole);
    const auto order = [](const QRect& a, const QRect& b) { return std::pair(a.y(), a.x()) < std::pair(b.y(), b.x()); };
    std::sort(areas.begin(), areas.end(), order);
    std::vector<QRect> expected = c.areas;
    std::sort(expected.begin(), expected.end(), order);
    EXPECT_EQ(areas, expected);
  }
}

/// What the window shows: the view's pixels in the backing store, as the last paints left them.
QImage shownPixels(QWidget& view) {
  return view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

/// The number of pixels whose colours differ by more than `tolerance` in a channel. A frame moved
/// by whole points holds what was drawn for the camera before, whose centre differs from the new
/// one's in the last bits: an antialiased edge may come out a few levels apart, nothing more.
int differingPixels(const QImage& a, const QImage& b, int tolerance = 8) {
  if (a.size() != b.size()) return a.width() * a.height();
  int count = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) count += !testing::near(a.pixelColor(x, y), b.pixelColor(x, y), tolerance);
  return count;
}

/// The region of every paint the watched widget gets, united.
class PaintedRegion : public QObject {
 public:
  QRegion region;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(event)->region();
    return false;
  }
};

void addCrowd(ProjectSession& session) {
  session.perform([](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
    auto [nodes, edges] = testing::crowd(15, 21, allocate);
    Transaction bulk{"Add Nodes", ChangeOrigin::user, {}};
    for (const Node& node : nodes) bulk.operations.push_back(GraphOperation::insertNode(node));
    for (const Edge& edge : edges) bulk.operations.push_back(GraphOperation::insertEdge(edge));
    return bulk;
  });
}

Node nodeTitled(const SceneGraph& graph, const std::string& title) {
  return std::find_if(graph.nodes().begin(), graph.nodes().end(),
                      [&](const auto& entry) { return entry.second.label == title; })->second;
}

/// A wheel step of `delta` points over the view's top right corner, where no node lies: a pan.
void wheel(QWidget& view, QPoint delta) {
  const QPointF at(view.width() - 10, 10);
  QWheelEvent event(at, view.mapToGlobal(at), delta, QPoint(), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&view, &event);
}

TEST_F(CanvasViewTest, EachPanStepShowsWhatAWholeFrameWouldDrawWithThePanelsInPlace) {
  const auto file = project("crowd.qmere");
  ProjectSession session = ProjectSession::open(file);
  addCrowd(session);
  const Node selected = nodeTitled(session.graph(), "Idea 112");
  struct Step {
    double zoom;
    std::vector<QPoint> deltas;  // wheel deltas in points
  } steps[] = {
      {1.0, {{14, 6}, {-3, 9}, {0, -17}, {25, 0}, {-40, -30}, {1, 1}}},
      {0.4, {{14, 6}, {-9, 0}, {0, 120}, {-200, -50}}},  // arrowheads, no labels
      {0.15, {{14, 6}, {-14, -6}, {31, -2}}},          // sprites and short lines left out
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.zoom);
    auto view = makeView();  // with the shortcut hints: panels float over the canvas
    view->resize(800, 600);
    view->setSession(&session);
    view->interaction().select({selected.id});
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->setCamera(Camera(selected.geometry.position, step.zoom));
    QCoreApplication::sendPostedEvents(view.get(), QEvent::UpdateRequest);
    PaintedRegion painted;
    view->installEventFilter(&painted);
    for (const QPoint& delta : step.deltas) {
      SCOPED_TRACE(::testing::Message() << "after a pan of " << delta.x() << ", " << delta.y());
      painted.region = QRegion();
      const Camera before = view->camera();
      wheel(*view, delta);
      ASSERT_NE(view->camera(), before);
      QCoreApplication::sendPostedEvents(view.get(), QEvent::UpdateRequest);
      // Only the strips that came into sight and the panels' places were drawn again.
      EXPECT_FALSE(painted.region.isEmpty());
      qint64 drawn = 0;
      for (const QRect& rect : painted.region) drawn += static_cast<qint64>(rect.width()) * rect.height();
      EXPECT_LT(drawn, view->width() * view->height() / 2);
      const QImage shown = shownPixels(*view);
      const QImage whole = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
      EXPECT_EQ(differingPixels(shown, whole), 0);
    }
    view->removeEventFilter(&painted);
    view->setSession(nullptr);
  }
}

/// The view grown to 800 × 600 on the crowd with the frame statistics shown, drawn once at zoom 1
/// around its middle; null when the window never showed.
std::unique_ptr<CanvasView> showCrowdWithFrameStats(std::unique_ptr<CanvasView> view, ProjectSession& session) {
  view->resize(800, 600);
  view->setSession(&session);
  view->toggleFrameStats();
  view->show();
  if (!QTest::qWaitForWindowExposed(view.get())) return nullptr;
  view->setCamera(Camera(nodeTitled(session.graph(), "Idea 157").geometry.position, 1.0));
  QCoreApplication::sendPostedEvents(view.get(), QEvent::UpdateRequest);
  return view;
}

// With the frame statistics shown, a pan still moves the last frame and draws only what came into
// sight: the statistics are drawn again in their corner, and no copy of them moves with the canvas.
TEST_F(CanvasViewTest, APanWithTheFrameStatisticsShownDrawsLittleAndLeavesThemInTheirCorner) {
  const auto file = project("stats-crowd.qmere");
  ProjectSession session = ProjectSession::open(file);
  addCrowd(session);
  auto view = showCrowdWithFrameStats(makeView(false), session);
  ASSERT_TRUE(view);
  PaintedRegion painted;
  view->installEventFilter(&painted);
  // The statistics' box: 12 points in, about 300 × 70; what they show changes with every frame.
  const QRect stats(0, 0, 340, 100);
  for (const QPoint delta : {QPoint(60, 80), QPoint(-14, 6), QPoint(25, -90)}) {
    SCOPED_TRACE(::testing::Message() << "after a pan of " << delta.x() << ", " << delta.y());
    painted.region = QRegion();
    wheel(*view, delta);
    QCoreApplication::sendPostedEvents(view.get(), QEvent::UpdateRequest);
    qint64 drawn = 0;
    for (const QRect& rect : painted.region) drawn += static_cast<qint64>(rect.width()) * rect.height();
    EXPECT_LT(drawn, view->width() * view->height() / 2);
    QImage shown = shownPixels(*view);
    EXPECT_LT(shown.pixelColor(16, 16).lightness(), 90) << "the statistics stay in their corner";
    QImage whole = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QPainter(&shown).fillRect(stats, Qt::black);
    QPainter(&whole).fillRect(stats, Qt::black);
    EXPECT_EQ(differingPixels(shown, whole), 0);
  }
  view->removeEventFilter(&painted);
  view->setSession(nullptr);
}

// Between refreshes the statistics show the figures they took last; when the frames stop, they are
// drawn once more with the last frames' figures, and that drawing of their own is not timed.
TEST_F(CanvasViewTest, TheStatisticsShowTheLastFramesOnceTheFramesStopWithoutTimingThemselves) {
  const auto file = project("stats-rest.qmere");
  ProjectSession session = ProjectSession::open(file);
  addCrowd(session);
  auto view = showCrowdWithFrameStats(makeView(false), session);
  ASSERT_TRUE(view);
  for (const QPoint delta : {QPoint(60, 80), QPoint(-14, 6), QPoint(25, -90), QPoint(3, 3)}) {
    wheel(*view, delta);
    QCoreApplication::sendPostedEvents(view.get(), QEvent::UpdateRequest);
  }
  const int nodeCount = static_cast<int>(session.graph().nodes().size());
  const std::size_t frames = view->frameStats().samples().size();
  const auto current = [&] { return view->frameStats().shownText() == view->frameStats().text(view->camera(), nodeCount); };
  ASSERT_TRUE(QTest::qWaitFor(current, 5000)) << view->frameStats().shownText().toStdString();
  EXPECT_EQ(view->frameStats().samples().size(), frames);
  EXPECT_EQ(view->frameStats().refreshDue(view->camera(), nodeCount), std::nullopt);
  EXPECT_LT(shownPixels(*view).pixelColor(16, 16).lightness(), 90);
  view->setSession(nullptr);
}

TEST_F(CanvasViewTest, APanAndAnAssistantsChangeInOneFrameShowBoth) {
  const auto file = project("shared-crowd.qmere");
  ProjectSession session = ProjectSession::open(file);
  addCrowd(session);
  const Node middle = nodeTitled(session.graph(), "Idea 157");
  auto view = makeView();
  view->resize(800, 600);
  view->setSession(&session);
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  view->setCamera(Camera(middle.geometry.position, 0.6));
  QCoreApplication::sendPostedEvents(view.get(), QEvent::UpdateRequest);

  ProjectSession other = ProjectSession::open(file);
  const auto change = [&](const std::string& title, double by) {
    const Node node = nodeTitled(other.graph(), title);
    NodeGeometry moved = node.geometry;
    moved.position.x += by;
    other.perform(Transaction{"Move", ChangeOrigin::agent, {GraphOperation::setGeometry(node.id, node.geometry, moved)}});
  };
  // The change seen before the pan, then a pan seen before the change, each drawn in one frame.
  for (const bool panFirst : {false, true}) {
    SCOPED_TRACE(panFirst ? "pan first" : "change first");
    change(panFirst ? "Idea 158" : "Idea 157", 60);
    if (panFirst) wheel(*view, QPoint(14, 6));
    ASSERT_TRUE(session.refreshIfChangedElsewhere());
    if (!panFirst) wheel(*view, QPoint(-9, 12));
    QCoreApplication::sendPostedEvents(view.get(), QEvent::UpdateRequest);
    EXPECT_EQ(differingPixels(shownPixels(*view), view->grab().toImage().convertToFormat(QImage::Format_RGB32)), 0);
  }
  other.close();
  view->setSession(nullptr);
}

// The pixels kept for pans belong to the picture they were drawn for: after a whole redraw for a
// change, a pan copies none of the picture before it back under the panels.
TEST_F(CanvasViewTest, APanAfterAChangeShowsTheChangeUnderThePanelsToo) {
  const auto file = project("changed-crowd.qmere");
  ProjectSession session = ProjectSession::open(file);
  addCrowd(session);
  ProjectSession other = ProjectSession::open(file);  // an assistant's
  auto view = makeView();  // with the shortcut hints floating over the canvas
  view->resize(800, 600);
  view->setSession(&session);
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  view->setCamera(Camera(nodeTitled(session.graph(), "Idea 157").geometry.position, 0.6));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  ASSERT_TRUE(view->hints()->isVisible());

  // Every node moves, so that no part of the picture stays as it was.
  const auto moveAll = [](ProjectSession& by, ChangeOrigin origin, double dx, double dy) {
    Transaction move{"Move", origin, {}};
    for (const auto& [id, node] : by.graph().nodes()) {
      NodeGeometry moved = node.geometry;
      moved.position.x += dx;
      moved.position.y += dy;
      move.operations.push_back(GraphOperation::setGeometry(id, node.geometry, moved));
    }
    by.perform(move);
  };
  struct Case {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"an assistant's change",
       [&] {
         moveAll(other, ChangeOrigin::agent, 37, 23);
         ASSERT_TRUE(session.refreshIfChangedElsewhere());
       }},
      {"the user's edit", [&] { moveAll(session, ChangeOrigin::user, -61, 44); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wheel(*view, QPoint(14, 6));  // the pixels are kept for this pan
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    c.change();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    wheel(*view, QPoint(14, 6));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    const QImage expected = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // A panel over the strip that came into sight is drawn again once the event loop runs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return differingPixels(shownPixels(*view), expected, 32) == 0; }))
        << differingPixels(shownPixels(*view), expected, 32) << " pixels differ";
  }
  view->setSession(nullptr);
  other.close();
}

// Another process's step, followed from the log, draws again only what it touched: the old and
// new places of its nodes and connections. What the window then shows is what a view that reloads
// the file and draws it whole shows.
TEST_F(CanvasViewTest, AFollowedStepDrawsOnlyWhatItTouchedAndShowsWhatAReloadedViewDraws) {
  const auto file = project("followed-crowd.qmere");
  ProjectSession session = ProjectSession::open(file);
  addCrowd(session);
  // A connection from corner to corner, through the middle of the view.
  session.perform(Transaction{"Connect", ChangeOrigin::user,
                              {GraphOperation::insertEdge(Edge{EdgeID::random(), nodeTitled(session.graph(), "Idea 0").id,
                                                               nodeTitled(session.graph(), "Idea 314").id,
                                                               EdgeKind::childOf, "", ChangeOrigin::user, std::nullopt})}});
  ProjectSession other = ProjectSession::open(file);  // an assistant's
  auto view = makeView();
  view->resize(800, 600);
  view->setSession(&session);
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  view->setCamera(Camera(nodeTitled(session.graph(), "Idea 157").geometry.position, 0.8));
  QCoreApplication::sendPostedEvents(view.get(), QEvent::UpdateRequest);

  const auto node = [&](const std::string& title) { return nodeTitled(other.graph(), title); };
  const auto commit = [&](std::vector<GraphOperation> operations) {
    other.perform(Transaction{"Change", ChangeOrigin::agent, std::move(operations)});
  };
  struct Step {
    const char* name;
    std::function<void()> act;
  } steps[] = {
      {"move",
       [&] {
         const Node moved = node("Idea 157");
         NodeGeometry to = moved.geometry;
         to.position.x += 70;
         to.position.y += 35;
         commit({GraphOperation::setGeometry(moved.id, moved.geometry, to)});
       }},
      {"retitle",
       [&] {
         const Node renamed = node("Idea 156");
         commit({GraphOperation::setLabel(renamed.id, renamed.label, "A much longer title than it had before")});
       }},
      {"add",
       [&] {
         other.perform([&](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
           const Point at = node("Idea 143").geometry.position;
           const Node added = Node::make(NodeID::random(), allocate(), NodeShape::circle,
                                         NodeGeometry{{at.x + 40, at.y + 30}, 0.8}, "Added", "", std::nullopt,
                                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, Date{0},
                                         ChangeOrigin::agent, std::nullopt);
           return Transaction{"Add", ChangeOrigin::agent, {GraphOperation::insertNode(added)}};
         });
       }},
      {"delete",
       [&] {
         const Node doomed = node("Idea 172");
         std::vector<GraphOperation> operations;
         for (const Edge& edge : other.graph().edgesTouching(doomed.id))
           operations.push_back(GraphOperation::deleteEdge(edge));
         operations.push_back(GraphOperation::deleteNode(doomed));
         commit(std::move(operations));
       }},
      {"connect",
       [&] {
         commit({GraphOperation::insertEdge(Edge{EdgeID::random(), node("Idea 141").id, node("Idea 173").id,
                                                 EdgeKind::relatesTo, "linked", ChangeOrigin::agent, std::nullopt})});
       }},
      // Only the pieces of the long connection near the node are drawn again.
      {"move under a long connection",
       [&] {
         const Node moved = node("Idea 157");
         NodeGeometry to = moved.geometry;
         to.position.x -= 70;
         to.position.y -= 35;
         commit({GraphOperation::setGeometry(moved.id, moved.geometry, to)});
       }},
  };
  PaintedRegion painted;
  view->installEventFilter(&painted);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    painted.region = QRegion();
    ASSERT_TRUE(session.refreshIfChangedElsewhere());
    EXPECT_EQ(session.loadCount(), 1) << "the step was followed, not reloaded";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    EXPECT_FALSE(painted.region.isEmpty());
    qint64 drawn = 0;
    for (const QRect& rect : painted.region) drawn += static_cast<qint64>(rect.width()) * rect.height();
    EXPECT_LT(drawn, view->width() * view->height() / 2);

    ProjectSession reloaded = ProjectSession::open(file);
    auto whole = makeView();
    whole->resize(view->size());
    whole->setSession(&reloaded);
    whole->setCamera(view->camera());
    const QImage expected = whole->grab().toImage().convertToFormat(QImage::Format_RGB32);
    whole->setSession(nullptr);
    EXPECT_EQ(differingPixels(shownPixels(*view), expected), 0);
  }
  view->removeEventFilter(&painted);
  view->setSession(nullptr);
  other.close();
}

TEST_F(CanvasViewTest, PansInARowShowWhatAWholeFrameWouldDrawAsTheCanvasAndItsPanelsChange) {
  const auto file = project("kept-crowd.qmere");
  ProjectSession session = ProjectSession::open(file);
  addCrowd(session);
  ProjectSession mirror = ProjectSession::open(file);  // for a view that draws each camera whole
  ProjectSession other = ProjectSession::open(file);   // an assistant's
  auto view = makeView();
  auto whole = makeView();
  for (const auto& [each, bound] : {std::pair(view.get(), &session), std::pair(whole.get(), &mirror)}) {
    each->resize(800, 600);
    each->setSession(bound);
    each->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(each));
    each->setCamera(Camera(nodeTitled(session.graph(), "Idea 157").geometry.position, 0.6));
    QCoreApplication::sendPostedEvents(each, QEvent::UpdateRequest);
  }
  // Nothing but pans and panels between the frames compared: the view is never drawn whole for them.
  const auto hints = [&](bool shown) {
    for (CanvasView* each : {view.get(), whole.get()}) each->hints()->setVisible(shown);
  };
  const auto change = [&] {
    const Node node = nodeTitled(other.graph(), "Idea 157");
    NodeGeometry moved = node.geometry;
    moved.position.y += 45;
    other.perform(Transaction{"Move", ChangeOrigin::agent, {GraphOperation::setGeometry(node.id, node.geometry, moved)}});
    ASSERT_TRUE(session.refreshIfChangedElsewhere());
    ASSERT_TRUE(mirror.refreshIfChangedElsewhere());
  };
  struct Step {
    const char* name;
    std::function<void()> act;
  } steps[] = {
      {"a pan", [&] { wheel(*view, QPoint(14, 6)); }},
      {"another", [&] { wheel(*view, QPoint(14, 6)); }},
      {"back across", [&] { wheel(*view, QPoint(-31, 2)); }},
      {"two pans before a frame",
       [&] {
         wheel(*view, QPoint(0, -17));
         wheel(*view, QPoint(9, 40));
       }},
      {"the hints hide", [&] { hints(false); }},
      {"a pan without them", [&] { wheel(*view, QPoint(-20, -20)); }},
      {"the hints show again", [&] { hints(true); }},
      {"an assistant's change", change},
      {"a pan after it", [&] { wheel(*view, QPoint(25, 0)); }},
      {"and one more", [&] { wheel(*view, QPoint(-3, 9)); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    whole->setCamera(view->camera());
    const QImage expected = whole->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Pans in a row add up the last bits of several cameras: an antialiased edge may come out some
    // levels further apart than after one. A panel shown again is drawn once the event loop runs.
    constexpr int tolerance = 32;
    EXPECT_TRUE(QTest::qWaitFor([&] { return differingPixels(shownPixels(*view), expected, tolerance) == 0; }))
        << differingPixels(shownPixels(*view), expected, tolerance) << " pixels differ";
  }
  view->setSession(nullptr);
  whole->setSession(nullptr);
  other.close();
}

}  // namespace
}  // namespace quillmere
