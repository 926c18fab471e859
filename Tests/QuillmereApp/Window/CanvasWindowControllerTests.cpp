// The canvas window: its decisions as tables (the strip, clicks on it, panel layouts, which
// suggestions ⌥⌘L opens, the toggle's tint), then the real window on the offscreen platform with
// the canvas, sidebar, inspector, compare pane and versions controller as they stand now.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Canvas/Breadcrumb.hpp"
#include "Canvas/CanvasView.hpp"
#include "NodeMetrics.hpp"
#include "Platform/PreferencesFile.hpp"
#include "Versions/ComparePane.hpp"
#include "Versions/VersionsController.hpp"
#include "WidgetPixels.hpp"
#include "Window/ActivityStrip.hpp"
#include "Window/CanvasWindowController.hpp"
#include "Window/SidebarViewController.hpp"

namespace quillmere {
namespace {

using Tab = SidebarTab;

// Gives a new handle on each call. Tests write through one handle, then the window or a later
// handle reads the value, so they rely on the store behind the handles being shared. The
// dereference needs defaults() to return something.
PreferencesFile preferences() { return *ProjectDirectory::defaults(); }

// The four rows cover both sidebar tabs, open and collapsed. A collapsed sidebar selects nothing
// in the strip, whichever tab it would reopen on.
TEST(CanvasWindowDecisions, StripFollowsTheSidebar) {
  struct Case {
    bool collapsed;
    Tab sidebarTab;
    std::optional<Tab> selected;
  } cases[] = {
      {true, Tab::versions, std::nullopt},
      {true, Tab::files, std::nullopt},
      {false, Tab::versions, Tab::versions},
      {false, Tab::files, Tab::files},
  };
  for (const auto& c : cases) {
    // The same EXPECT line runs for each row, so the trace puts the inputs into the failure
    // message.
    SCOPED_TRACE(::testing::Message() << "collapsed " << c.collapsed << ", tab " << int(c.sidebarTab));
    EXPECT_EQ(stripSelection(c.collapsed, c.sidebarTab), c.selected);
  }
}

// Covers all eight combinations. Open on versions, a click on versions gives {true, versions}, so
// the sidebar closes but keeps its tab. Collapsed on files, a click on files gives {false, files}:
// the stored tab is not on show, so the click opens it instead of closing it.
TEST(CanvasWindowDecisions, StripClicksCloseTheShownTabAndOpenAnyOther) {
  struct Case {
    bool collapsed;
    Tab sidebarTab;
    Tab clicked;
    // The first value is whether the sidebar is collapsed after the click, the second the tab it
    // then stands on.
    StripClickResult result;
  } cases[] = {
      {false, Tab::versions, Tab::versions, {true, Tab::versions}},
      {false, Tab::files, Tab::files, {true, Tab::files}},
      {false, Tab::versions, Tab::files, {false, Tab::files}},
      {false, Tab::files, Tab::versions, {false, Tab::versions}},
      {true, Tab::versions, Tab::versions, {false, Tab::versions}},
      {true, Tab::versions, Tab::files, {false, Tab::files}},
      {true, Tab::files, Tab::files, {false, Tab::files}},
      {true, Tab::files, Tab::versions, {false, Tab::versions}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "collapsed " << c.collapsed << ", tab " << int(c.sidebarTab) << ", clicked "
                                      << int(c.clicked));
    EXPECT_EQ(stripClickResult(c.collapsed, c.sidebarTab, c.clicked), c.result);
  }
}

// A waiting version wins even when node suggestions wait too, and with neither there is no kind to
// select. The tint's argument means "the inspector is collapsed", so true gives the quiet
// secondary colour and false the accent.
TEST(CanvasWindowDecisions, VersionSuggestionsComeBeforeNodeOnesAndTheToggleTintFollowsTheInspector) {
  EXPECT_EQ(suggestionsToShow(true, true), SuggestionKind::version);
  EXPECT_EQ(suggestionsToShow(true, false), SuggestionKind::version);
  EXPECT_EQ(suggestionsToShow(false, true), SuggestionKind::nodes);
  EXPECT_EQ(suggestionsToShow(false, false), std::nullopt);
  EXPECT_EQ(libraryButtonTint(true), ColourRole::secondary);
  EXPECT_EQ(libraryButtonTint(false), ColourRole::accent);
}

// Checks both directions: stored text to pane state, then that state back to text. The two layouts
// differ only where the stored text is unknown. "Files" with a capital is not "files", so the
// sidebar opens on versions and "versions" is written back; "palette" likewise becomes "style".
TEST(CanvasWindowDecisions, PanelLayoutsReadAndWriteThePanes) {
  struct Case {
    const char* name;
    PanelLayout stored;
    // Flags are reversed between the two types: the layout says whether the library is shown, the
    // state whether it is collapsed. A stored {"files", true, "comments"} therefore becomes
    // {false, files, false, comments}. A layout without a sidebar text means a collapsed sidebar,
    // and the tab behind it is not kept.
    PanelState state;
    PanelLayout written;  // what the panes give back
  } cases[] = {
      {"fresh", PanelLayout::fresh(), {false, Tab::versions, false, LibraryTab::style}, {"versions", true, "style"}},
      {"collapsed on icons",
       {std::nullopt, false, "icons"},
       {true, Tab::versions, true, LibraryTab::icons},
       {std::nullopt, false, "icons"}},
      {"files", {"files", true, "comments"}, {false, Tab::files, false, LibraryTab::comments}, {"files", true, "comments"}},
      {"unknown sidebar text", {"Files", false, "properties"}, {false, Tab::versions, true, LibraryTab::properties},
       {"versions", false, "properties"}},
      {"unknown tab", {"versions", true, "palette"}, {false, Tab::versions, false, LibraryTab::style},
       {"versions", true, "style"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(panelStateOf(c.stored), c.state);
    EXPECT_EQ(panelLayoutOf(c.state), c.written);
  }
}

// The real window; panes collapse at once unless a test turns motion back on.
/// A versions controller that records what the window asks it to place or accept.
class RecordingVersions : public VersionsController {
 public:
  // Holds the arguments just as the window passed them, so a test can tell a drop on a node from a
  // drop on a point.
  struct Placement {
    QString ref;
    std::optional<NodeID> under;
    std::optional<Point> at;
  };
  // Does not call the base class, so a drop can be tested without a project or a real suggestion.
  void placeSuggestion(const QString& ref, std::optional<NodeID> under, std::optional<Point> at) override {
    placements_.push_back({ref, under, at});
  }
  void acceptVersionSuggestion(const QString& ref) override { accepted_.push_back(ref); }
  const std::vector<Placement>& placements() const { return placements_; }
  const std::vector<QString>& accepted() const { return accepted_; }

 private:
  std::vector<Placement> placements_;
  std::vector<QString> accepted_;
};

// Each test starts with the stored window settings removed and with reduced motion. The versions
// controller belongs to the fixture, because the window controller is built on it and some tests
// use it after the window is gone.
class CanvasWindowTest : public ::testing::Test {
 protected:
  CanvasWindowTest() {
    // These keys hold what a former test or window may have stored. Left in place, they would
    // change the starting tab, size, hints or motion that the tests take for granted.
    for (const char* key : {"sidebarTab", "suggestionsTab", "showsShortcutHints", "windowFrame.CanvasWindow",
                            "splitState.MainSplit", "reduceMotion"})
      preferences().remove(key);
    // With motion reduced, a pane reaches its final width within the call, so tests can read the
    // sizes straight after a toggle.
    qputenv("QUILLMERE_REDUCE_MOTION", "1");
    controller = std::make_unique<CanvasWindowController>(versions);
  }
  ~CanvasWindowTest() override {
    // The window goes first, while the versions controller it was built on still exists and motion
    // is still reduced.
    controller.reset();
    qunsetenv("QUILLMERE_REDUCE_MOTION");
  }

  // Needed by tests that check focus, since a widget has focus only in the active window. The
  // ASSERT leaves this helper alone; the calling test goes on after a failure here.
  void showWindow() {
    controller->window()->show();
    controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
  }
  // Widths from left to right: index 0 is the sidebar, 1 the middle and 2 the inspector. A
  // collapsed pane has width 0.
  QList<int> paneSizes() const { return controller->split()->sizes(); }
  /// The colour of the toggle's symbol: the most solid pixel of its icon.
  QColor toggleColour() const {
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The icon is painted onto a transparent image, so alpha alone tells the symbol from its
    // background. The painter must end before the pixels are read.
    QPainter painter(&image);
    controller->libraryButton()->icon().paint(&painter, image.rect());
    painter.end();
    QColor best(0, 0, 0, 0);
    // Edge pixels are partly transparent and would give a blurred colour, so the scan keeps the
    // pixel with the highest alpha; among equals the first one stays. If nothing was painted, the
    // result is black.
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (const QColor c = image.pixelColor(x, y); c.alpha() > best.alpha()) best = c;
    best.setAlpha(255);
    return best;
  }
  // Theme colours may carry their own alpha. Both sides of the comparison are made opaque, so only
  // the hue and brightness count.
  static QColor opaque(QColor colour) {
    colour.setAlpha(255);
    return colour;
  }
  bool toggleTintedWith(ColourRole role) const {
    return testing::near(toggleColour(), opaque(Theme::current().colour(role)), 8);
  }
  // A validation without a check state counts as unchecked.
  bool checkMark() const {
    return controller->validate(MenuAction::toggleSidebarPanel, {}).checked.value_or(false);
  }

  // Declared before the controller, so it is built first and destroyed last.
  RecordingVersions versions;
  std::unique_ptr<CanvasWindowController> controller;
};

TEST_F(CanvasWindowTest, BuildsTheWindowWithTheStripThePanesAndTheToggle) {
  QMainWindow* window = controller->window();
  // The fixture removed the stored frame, so this is the default size and not one kept from
  // another window.
  EXPECT_EQ(window->size(), QSize(1200, 800));
  EXPECT_EQ(window->minimumSize(), QSize(848, 320));
  showWindow();
  EXPECT_EQ(controller->strip().width(), 48);
  const QList<int> sizes = paneSizes();
  ASSERT_EQ(sizes.size(), 3);
  EXPECT_EQ(sizes[0], 280);
  EXPECT_EQ(sizes[2], 0);  // the inspector starts collapsed
  EXPECT_TRUE(controller->isInspectorCollapsed());
  EXPECT_TRUE(controller->comparePane().isHidden());
  EXPECT_TRUE(controller->canvas().hasFocus());
  // The toggle sits in the menu bar's right corner and keeps its place when the menus attach.
  QToolButton* toggle = controller->libraryButton();
  EXPECT_TRUE(window->menuBar()->cornerWidget(Qt::TopRightCorner)->isAncestorOf(toggle));
  EXPECT_EQ(toggle->toolTip().toStdString(), "Show or hide the side bar (Ctrl+Alt+L)");
  EXPECT_TRUE(toggleTintedWith(ColourRole::secondary));
  // The collapsed inspector gave the secondary tint above; opening it must change the tint and the
  // pane's width together.
  controller->toggleSuggestions();
  EXPECT_TRUE(toggleTintedWith(ColourRole::accent));
  EXPECT_EQ(paneSizes()[2], 280);
}

TEST_F(CanvasWindowTest, AFreshLayoutOpensTheSidebarOnVersionsAndTheInspectorOnStyle) {
  // Both preferences are set to something other than the fresh layout (2 is the files tab), so the
  // checks below pass only if apply() overwrites them.
  preferences().set("suggestionsTab", std::string("icons"));
  preferences().set("sidebarTab", std::int64_t{2});
  controller->apply(PanelLayout::fresh());
  EXPECT_FALSE(controller->isSidebarCollapsed());
  EXPECT_EQ(SidebarViewController::storedTab(), Tab::versions);
  EXPECT_EQ(controller->strip().selected(), Tab::versions);
  EXPECT_FALSE(controller->isInspectorCollapsed());
  EXPECT_EQ(SuggestionsViewController::tab(), LibraryTab::style);
  EXPECT_EQ(controller->suggestions().tabs()->currentIndex(), 0);
  // Opening the collapsed inspector counts as one viewing, though the layout also sets its tab.
  EXPECT_EQ(controller->suggestions().seenCount(), 1);
  EXPECT_EQ(controller->panelLayout(), (PanelLayout{"versions", true, "style"}));
}

TEST_F(CanvasWindowTest, LayoutsComeBackExactlyAsApplied) {
  const PanelLayout layouts[] = {{std::nullopt, false, "icons"}, {"files", true, "comments"},
                                 {"versions", false, "properties"}, {std::nullopt, true, "suggestions"}};
  showWindow();
  // The layouts go into one window in turn, so each starts from the panes the former one left. The
  // list moves the sidebar and the inspector both ways between open and closed.
  for (const PanelLayout& layout : layouts) {
    SCOPED_TRACE(::testing::Message() << layout.sidebar.value_or("none") << ", " << layout.library << ", "
                                      << layout.libraryTab);
    controller->apply(layout);
    EXPECT_EQ(controller->panelLayout(), layout);
    EXPECT_EQ(paneSizes()[0], layout.sidebar ? 280 : 0);
    EXPECT_EQ(paneSizes()[2], layout.library ? 280 : 0);
    // The expected strip and tint come from the decision functions tested above, with "shown"
    // turned into "collapsed" by the negation. This ties the real window to those tables.
    EXPECT_EQ(controller->strip().selected(), stripSelection(!layout.sidebar, SidebarViewController::storedTab()));
    EXPECT_TRUE(toggleTintedWith(libraryButtonTint(!layout.library)));
  }
}

TEST_F(CanvasWindowTest, ClickingTheShownTabClosesTheSidebarAndAnotherOpensItThere) {
  // Puts the open sidebar on versions, so that the first click below lands on the shown tab.
  controller->apply(PanelLayout::fresh());
  EXPECT_TRUE(checkMark());
  controller->strip().clicked(0);  // versions, shown
  EXPECT_TRUE(controller->isSidebarCollapsed());
  EXPECT_EQ(controller->strip().selected(), std::nullopt);
  EXPECT_FALSE(controller->strip().isMarked(Tab::versions));
  EXPECT_FALSE(controller->strip().isMarked(Tab::files));
  EXPECT_FALSE(checkMark());
  controller->strip().clicked(2);  // files
  EXPECT_FALSE(controller->isSidebarCollapsed());
  EXPECT_EQ(controller->strip().selected(), Tab::files);
  EXPECT_EQ(preferences().integer("sidebarTab"), 2);
  EXPECT_TRUE(checkMark());
  controller->strip().clicked(0);  // another tab of an open sidebar switches to it
  EXPECT_FALSE(controller->isSidebarCollapsed());
  EXPECT_EQ(controller->strip().selected(), Tab::versions);
}

TEST_F(CanvasWindowTest, ShowSidebarClosesAndReopensOnTheStoredTab) {
  // The tab number and the applied layout both name files, so reopening on versions would show
  // that the stored tab was ignored.
  preferences().set("sidebarTab", std::int64_t{2});
  controller->apply({"files", false, "style"});
  controller->perform(MenuAction::toggleSidebarPanel, {});
  EXPECT_TRUE(controller->isSidebarCollapsed());
  EXPECT_FALSE(checkMark());
  controller->perform(MenuAction::toggleSidebarPanel, {});
  EXPECT_FALSE(controller->isSidebarCollapsed());
  EXPECT_EQ(controller->strip().selected(), Tab::files);
  EXPECT_TRUE(checkMark());
  EXPECT_TRUE(controller->respondsTo(MenuAction::toggleSuggestions));
  EXPECT_TRUE(controller->validate(MenuAction::toggleSuggestions, {}).enabled);
}

TEST_F(CanvasWindowTest, ToggleOpensTheInspectorOnTheSuggestionsWaitingUnseen) {
  struct Case {
    const char* name;
    bool versionUnseen;
    bool nodesUnseen;
    std::optional<SuggestionKind> shown;
  } cases[] = {
      {"both", true, true, SuggestionKind::version},
      {"versions", true, false, SuggestionKind::version},
      {"nodes", false, true, SuggestionKind::nodes},
      {"none", false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Hides the fixture's member of the same name. Each row needs its own controller and window,
    // because waiting suggestions and the seen count would otherwise carry over from the row
    // before.
    VersionsController versions;
    CanvasWindowController window(versions);
    window.apply({"versions", false, "comments"});
    for (const auto& [kind, unseen] : {std::pair{SuggestionKind::version, c.versionUnseen},
                                        std::pair{SuggestionKind::nodes, c.nodesUnseen}}) {
      Suggestion waiting;
      // Ids follow the list's length: with both kinds waiting they are "s1" for the version and
      // "s2" for the nodes; with nodes alone the only one is "s1".
      waiting.id = "s" + std::to_string(versions.suggestions.size() + 1);
      waiting.kind = kind;
      if (unseen) versions.suggestions.push_back(waiting);
    }
    window.perform(MenuAction::toggleSuggestions, {});
    EXPECT_FALSE(window.isInspectorCollapsed());
    EXPECT_EQ(window.suggestions().selectedKind(), c.shown);
    EXPECT_EQ(window.suggestions().seenCount(), 1);
    // With nothing waiting it stays on the tab it showed last.
    EXPECT_EQ(SuggestionsViewController::tab(), c.shown ? LibraryTab::suggestions : LibraryTab::comments);
    window.perform(MenuAction::toggleSuggestions, {});
    EXPECT_TRUE(window.isInspectorCollapsed());
  }
}

TEST_F(CanvasWindowTest, EscapingACommentLeavesCommentingOnce) {
  showWindow();
  // Focus starts in the inspector, so finding it in the canvas later proves that escaping moved it
  // there.
  controller->suggestions().setFocus();
  controller->canvas().setCommenting(true);
  EXPECT_FALSE(controller->isInspectorCollapsed());  // commenting opens the inspector
  EXPECT_TRUE(controller->suggestions().isCommenting());
  // Checked first because the next line calls it.
  ASSERT_TRUE(controller->suggestions().onEscapeComment);
  EXPECT_TRUE(controller->suggestions().onEscapeComment());
  EXPECT_FALSE(controller->canvas().isCommenting());
  EXPECT_FALSE(controller->suggestions().isCommenting());
  EXPECT_TRUE(controller->canvas().hasFocus());
  // A second escape finds no commenting to leave. It returns false and leaves the focus in the
  // inspector.
  controller->suggestions().setFocus();
  EXPECT_FALSE(controller->suggestions().onEscapeComment());
  EXPECT_FALSE(controller->canvas().hasFocus());
}

TEST_F(CanvasWindowTest, DropsPassTheNodeOrThePoint) {
  // A random id is enough, since the recording controller never looks the node up.
  const NodeID node = NodeID::random();
  controller->canvas().onDropSuggestion("s1", node, Point{10, 20});
  controller->canvas().onDropSuggestion("s2", std::nullopt, Point{30, 40});
  // Stops the test before the indexing below if a drop was not passed on. For "s1" the node wins
  // and its point {10, 20} is dropped; "s2" has no node, so its point is kept.
  ASSERT_EQ(versions.placements().size(), 2u);
  EXPECT_EQ(versions.placements()[0].ref, "s1");
  EXPECT_EQ(versions.placements()[0].under, node);
  EXPECT_EQ(versions.placements()[0].at, std::nullopt);
  EXPECT_EQ(versions.placements()[1].ref, "s2");
  EXPECT_EQ(versions.placements()[1].under, std::nullopt);
  EXPECT_EQ(versions.placements()[1].at, (Point{30, 40}));
}

TEST_F(CanvasWindowTest, InspectorRequestsFromTheCanvasOpenItOnTheirTab) {
  CanvasView& canvas = controller->canvas();
  SuggestionsViewController& inspector = controller->suggestions();
  struct Case {
    const char* name;
    std::function<void()> call;
    LibraryTab tab;
  } cases[] = {
      {"comment on the canvas", [&] { canvas.onComment(std::nullopt); }, LibraryTab::comments},
      {"choose an icon", [&] { canvas.onChooseIcon(); }, LibraryTab::icons},
      {"show properties", [&] { canvas.onShowProperties(); }, LibraryTab::properties},
      {"show a comment", [&] { canvas.onShowComment("c1", true); }, LibraryTab::comments},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Collapses the inspector on the style tab before each call, so no row can pass on what the
    // former one left open. None of the rows expects style.
    controller->apply({"versions", false, "style"});
    c.call();
    EXPECT_FALSE(controller->isInspectorCollapsed());
    EXPECT_EQ(SuggestionsViewController::tab(), c.tab);
    // The tab bar's order must match the enum's values, because the index is compared with the
    // cast value.
    EXPECT_EQ(inspector.tabs()->currentIndex(), static_cast<int>(c.tab));
    EXPECT_TRUE(toggleTintedWith(ColourRole::accent));
  }
  // Two levels of optional: the outer one says an anchor is set, the inner one names its node, and
  // empty means the canvas itself. std::in_place is needed, since a plain std::nullopt would make
  // the outer one empty. The first row above set this anchor.
  EXPECT_EQ(inspector.commentAnchor(), std::optional<std::optional<NodeID>>(std::in_place, std::nullopt));
  // Showing a comment hands it to the versions controller, whose changed() keeps only a draft of
  // the shown version: without a project the id is dropped again at once. (Selecting a real draft
  // and deselecting it are covered by the comment workflow's tests.)
  const int changes = versions.changeCount();
  canvas.onShowComment("c1", true);
  EXPECT_EQ(versions.changeCount(), changes + 1);
  EXPECT_EQ(versions.selectedCommentID, std::nullopt);
  EXPECT_FALSE(versions.isCommentFocused);
  canvas.onDeselectComment();  // nothing selected: nothing changes
  EXPECT_EQ(versions.changeCount(), changes + 1);
}

TEST_F(CanvasWindowTest, ColourSettingsFlowBetweenInspectorCanvasAndComparePane) {
  SuggestionsViewController& inspector = controller->suggestions();
  // Each callback changes one of the two settings. The second must keep the format set by the
  // first, and all three views must end with the same pair.
  inspector.onSetFileFormat(NodeFormat::full);
  inspector.onSetShowsColours(false);
  const ColourSettings expected{false, NodeFormat::full};
  EXPECT_EQ(controller->canvas().colours(), expected);
  EXPECT_EQ(inspector.fileColours(), expected);
  EXPECT_EQ(controller->comparePane().colours(), expected);
}

TEST_F(CanvasWindowTest, TheComparePaneTakesHalfTheWidthFittedAndGivesItBack) {
  showWindow();
  const auto node = [](std::int64_t number, Point centre) {
    return Node::make(NodeID::random(), NodeHandle(number), NodeShape::roundedRect, NodeGeometry{centre, 1}, "A", "",
                      std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, Date::now(),
                      ChangeOrigin::user, std::nullopt);
  };
  // Far apart, so the fit zooms out; a lone node would stop at zoom 1.
  controller->comparePane().graph = SceneGraph({node(1, {0, 0}), node(2, {3000, 1000})}, {});
  controller->showComparison();
  EXPECT_FALSE(controller->comparePane().isHidden());
  const QList<int> sizes = controller->compareSplit()->sizes();
  ASSERT_EQ(sizes.size(), 2);
  // Allows a difference of 1, because an odd width cannot be halved exactly.
  EXPECT_NEAR(sizes[0], controller->compareSplit()->width() / 2, 1);
  EXPECT_LT(controller->comparePane().camera.zoom(), 1.0);
  // The expected camera uses the pane's size after opening. Fitting before the split had given the
  // pane its width would lead to another camera.
  EXPECT_EQ(controller->comparePane().camera,
            Camera::fitting(contentBounds(controller->comparePane().graph),
                            Rect(0, 0, controller->comparePane().width(), controller->comparePane().height()), 48, 1));
  // Moves the focus away from the canvas, so that the check below shows hideComparison() bringing
  // it back.
  controller->suggestions().setFocus();
  controller->hideComparison();
  EXPECT_TRUE(controller->comparePane().isHidden());
  EXPECT_TRUE(controller->canvas().hasFocus());
  // Lets pending layout events run before the canvas width is read.
  QTest::qWait(0);
  EXPECT_EQ(controller->canvas().width(), controller->compareSplit()->width());
}

TEST_F(CanvasWindowTest, TheComparePaneClosesAndAcceptsThroughTheVersionsController) {
  // The compare target holds either a version's id or a suggestion's reference. Only the reference
  // can be accepted, so the first onAccept() records nothing and the second records "s4".
  versions.comparing = VersionsController::CompareTarget{VersionID::random()};
  controller->comparePane().onAccept();
  EXPECT_TRUE(versions.accepted().empty());  // a version is not accepted
  versions.comparing = VersionsController::CompareTarget{QString("s4")};
  controller->comparePane().onAccept();
  EXPECT_EQ(versions.accepted(), std::vector<QString>{"s4"});
  showWindow();
  // Closing must clear the target and announce it exactly once.
  const int changes = versions.changeCount();
  controller->comparePane().onClose();
  EXPECT_EQ(versions.comparing, std::nullopt);
  EXPECT_EQ(versions.changeCount(), changes + 1);
}

TEST_F(CanvasWindowTest, ShortcutHintsKeepTheStripInStep) {
  // The hints are on until the user turns them off.
  EXPECT_TRUE(controller->strip().shortcutsShown());
  // Hints can be switched from the strip and from the canvas. Each way must write the preference
  // and update the strip, so the test goes off by one and on again by the other.
  controller->strip().shortcutsClicked();
  EXPECT_EQ(preferences().boolean("showsShortcutHints"), false);
  EXPECT_FALSE(controller->strip().shortcutsShown());
  controller->canvas().toggleShortcutHints();
  EXPECT_EQ(preferences().boolean("showsShortcutHints"), true);
  EXPECT_TRUE(controller->strip().shortcutsShown());
}

TEST_F(CanvasWindowTest, CallbacksDoNothingOnceTheirOwnerIsGone) {
  controller->apply(PanelLayout::fresh());
  // The window installs these callbacks on the versions controller, which outlives it here.
  ASSERT_TRUE(versions.isShowingVersions);
  // The fresh layout opens both panes, yet a pane in a hidden window does not count as showing.
  EXPECT_FALSE(versions.isShowingSuggestions());  // the window is not visible
  EXPECT_FALSE(versions.isShowingVersions());
  showWindow();
  EXPECT_TRUE(versions.isShowingVersions());
  // The callbacks stay installed after this. They must notice that the window is gone and answer
  // false without reaching into it.
  controller.reset();
  EXPECT_FALSE(versions.isShowingVersions());
  EXPECT_FALSE(versions.isShowingSuggestions());
}

TEST_F(CanvasWindowTest, CollapsingAnimatesUnlessMotionIsReduced) {
  // The fixture built the window with motion reduced, so an animated collapse here shows that the
  // setting is read when a pane moves and not once at construction.
  qunsetenv("QUILLMERE_REDUCE_MOTION");
  showWindow();
  controller->toggleSidebarPanel();
  // The collapsed state changes at once while the width still shrinks, so code that asks during
  // the animation gets the final state.
  EXPECT_TRUE(controller->isSidebarCollapsed());
  EXPECT_GT(paneSizes()[0], 0);  // still on its way
  EXPECT_TRUE(QTest::qWaitFor([&] { return paneSizes()[0] == 0; }, 2000));
  // The preference has the same effect as the environment variable: the pane is back at 280 as
  // soon as the call returns.
  preferences().set("reduceMotion", true);
  controller->toggleSidebarPanel();
  EXPECT_EQ(paneSizes()[0], 280);
}

TEST_F(CanvasWindowTest, TheFrameAndSplitAreKeptForTheNextWindow) {
  showWindow();
  controller->window()->resize(1000, 700);
  // The frame and split state must be stored by the time close() returns.
  controller->window()->close();
  EXPECT_TRUE(preferences().data("windowFrame.CanvasWindow"));
  EXPECT_TRUE(preferences().data("splitState.MainSplit"));
  VersionsController other;
  // A second window reads the stored frame while the first controller still exists. It opens at
  // 1000 by 700 instead of the default 1200 by 800.
  CanvasWindowController next(other);
  EXPECT_EQ(next.window()->size(), QSize(1000, 700));
}

}  // namespace
}  // namespace quillmere
