// The versions controller: the title, breadcrumb and export-name texts as tables, then the controller
// on a real project in the canvas window, with a second session on the same file standing for an
// assistant: seen tracking and the version button's dot, the change cycles it runs and skips, and
// the suggestion pill's counts.
#include <gtest/gtest.h>

#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>
#include <optional>

#include "Canvas/Breadcrumb.hpp"
#include "Canvas/CanvasView.hpp"
#include "Canvas/LabelEditor.hpp"
#include "Model/GraphTestValues.hpp"
#include "Versions/VersionsController.hpp"
#include "Versions/VersionTexts.hpp"
#include "Versions/VersionTitleButton.hpp"
#include "VersionsFixture.hpp"
#include "Window/ActivityStrip.hpp"
#include "Window/CanvasWindowController.hpp"
#include "Window/SidebarViewController.hpp"
#include "WidgetPixels.hpp"

namespace quillmere {
namespace {

using testing::makeVersion;

namespace fs = std::filesystem;

TEST(VersionTexts, TitleLabelAndBreadcrumbNameTheVersion) {
  struct Case {
    const char* name;
    Version version;
    bool comparing;
    QString title, label, crumb;
  } cases[] = {
      {"unnamed", makeVersion(3), false, "v3", "v3", "v3"},
      {"named", makeVersion(3, std::nullopt, "pricing"), false, "v3  pricing", "v3 pricing", "v3 pricing"},
      {"comparing", makeVersion(3, std::nullopt, "pricing"), true, "v3  pricing", "v3 pricing", "v3 pricing  ·  current"},
      {"unnamed while comparing", makeVersion(12), true, "v12", "v12", "v12  ·  current"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(versionTitle(c.version), c.title);
    EXPECT_EQ(VersionsController::label(c.version), c.label);
    EXPECT_EQ(versionBreadcrumb(c.version, c.comparing), QStringList{c.crumb});
  }
  EXPECT_EQ(unseenMarker(), "  ●");
}

TEST(VersionTexts, TheExportNameSplitsTheFileNameAtEveryNonLetterOrDigit) {
  struct Case {
    const char* name;
    fs::path file;
    std::int64_t number;
    QString exported;
  } cases[] = {
      {"words and brackets", "/work/Roadmap Q3 (final).qmere", 4, "roadmap-q3-final-v4"},
      {"no letter or digit", "/work/!!! ---.qmere", 2, "v2"},
      {"one word", "/tmp/plan.qmere", 12, "plan-v12"},
      {"accented letters stay", "/tmp/Café_Ünïcode.qmere", 1, "café-ünïcode-v1"},
      {"other scripts stay", "/tmp/日本語 メモ.qmere", 1, "日本語-メモ-v1"},
      {"emoji split", "/tmp/idea🙂board.qmere", 3, "idea-board-v3"},
      {"only the last extension goes", "/tmp/a.b.qmere", 5, "a-b-v5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(versionExportName(c.file, c.number), c.exported);
  }
}

// MARK: - The controller on a real project

class VersionsControllerTest : public testing::VersionsWindowTest {
 protected:
  void SetUp() override {
    VersionsWindowTest::SetUp();
    file = temp / "Roadmap Q3 (final).qmere";
    open(file, [](ProjectSession& project) { project.store().setName("pricing", project.versionID()); });
  }

  VersionTitleButton& button() { return *versions.titleButton(); }
  /// A version made by an assistant through a session of its own on the same file.
  VersionID forkElsewhere() {
    ProjectSession other = ProjectSession::open(file);
    const VersionID made = other.store().fork(v1, "", ChangeOrigin::agent, std::string("Scout"), Date::now());
    other.close();
    return made;
  }

  fs::path file;
};

TEST_F(VersionsControllerTest, TheButtonSitsBesideTheInspectorToggleAndNamesTheShownVersion) {
  window->window()->show();
  QApplication::processEvents();
  QWidget* corner = window->window()->menuBar()->cornerWidget(Qt::TopRightCorner);
  ASSERT_NE(corner, nullptr);
  EXPECT_TRUE(corner->isAncestorOf(&button()));
  EXPECT_TRUE(corner->isAncestorOf(window->libraryButton()));
  EXPECT_LT(button().mapTo(corner, QPoint()).x(), window->libraryButton()->mapTo(corner, QPoint()).x());
  EXPECT_EQ(button().title(), "v1  pricing");
  EXPECT_FALSE(button().showsDot());
  EXPECT_EQ(window->canvas().breadcrumb(), QStringList{"v1 pricing"});
  EXPECT_EQ(versions.exportName(), "roadmap-q3-final-v1");
  versions.comparing = VersionsController::CompareTarget{VersionID::random()};
  versions.changed();
  EXPECT_EQ(window->canvas().breadcrumb(), QStringList{"v1 pricing  ·  current"});
  versions.comparing.reset();

  versions.detach();
  EXPECT_EQ(button().title(), "");
  EXPECT_EQ(window->canvas().breadcrumb(), std::nullopt);
  EXPECT_EQ(versions.exportName(), "Quillmere");
  versions.attach(*session, *window);
  EXPECT_EQ(corner->layout()->count(), 3);  // the room is added once
}

// The version title and the breadcrumb show the versions: a closed sidebar opens on them.
TEST_F(VersionsControllerTest, TheTitleAndTheBreadcrumbOpenTheSidebarOnTheVersions) {
  window->window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window()));
  struct Case {
    const char* name;
    QWidget* clicked;
    PanelLayout before;
  } cases[] = {
      {"the breadcrumb, the sidebar closed", window->canvas().crumb(), {std::nullopt, false, "style"}},
      {"the title, the sidebar closed", &button(), {std::nullopt, false, "style"}},
      {"the breadcrumb, the sidebar on the files", window->canvas().crumb(), {"files", false, "style"}},
      {"the title, the sidebar on the files", &button(), {"files", false, "style"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window->apply(c.before);
    ASSERT_EQ(window->isSidebarCollapsed(), !c.before.sidebar);
    QTest::mouseClick(c.clicked, Qt::LeftButton, {}, c.clicked->rect().center());
    EXPECT_FALSE(window->isSidebarCollapsed());
    EXPECT_EQ(window->strip().selected(), SidebarTab::versions);
  }
}

TEST_F(VersionsControllerTest, AVersionMadeElsewhereBringsTheDotUntilTheVersionsTabShows) {
  window->window()->show();
  QApplication::processEvents();
  window->sidebar().select(SidebarTab::files);
  const VersionID made = forkElsewhere();
  versions.reload();  // the project's tick after the other process wrote
  EXPECT_FALSE(versions.seen.contains(made));
  EXPECT_TRUE(button().showsDot());
  EXPECT_EQ(button().title(), "v1  pricing");
  EXPECT_GT(button().sizeHint().width(), 0);

  window->sidebar().select(SidebarTab::versions);
  EXPECT_TRUE(versions.seen.contains(made));
  EXPECT_FALSE(button().showsDot());

  // With the versions tab showing, a new version never brings the dot.
  forkElsewhere();
  versions.reload();
  EXPECT_FALSE(button().showsDot());
}

// A long name gives way in the title bar's room: cut at its end, with the unseen dot still after it.
TEST_F(VersionsControllerTest, ALongVersionNameIsCutBeforeTheUnseenDotWithinTheRoom) {
  window->window()->show();
  QApplication::processEvents();
  window->sidebar().select(SidebarTab::files);
  session->store().setName("a direction with a name far longer than the title bar has room for", v1);
  forkElsewhere();
  versions.reload();
  ASSERT_TRUE(button().showsDot());
  EXPECT_EQ(button().width(), VersionTitleButton::maximumWidth);
  QTRY_VERIFY(button().parentWidget()->rect().contains(button().geometry()));
  const QString shown = button().shownTitle();
  EXPECT_TRUE(shown.startsWith("v1  a direction")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  // The dot is painted in the accent colour at the button's right end.
  const QImage image = testing::paintedAlone(button());
  const QColor accent = Theme::current().accent;
  bool dot = false;
  for (int y = 0; y < image.height(); ++y)
    for (int x = image.width() - 16; x < image.width(); ++x)
      dot = dot || (image.pixelColor(x, y).alpha() == 255 && testing::near(image.pixelColor(x, y), accent, 12));
  EXPECT_TRUE(dot);

  // A short name is shown whole.
  session->store().setName("pricing", v1);
  versions.reload();
  EXPECT_EQ(button().shownTitle(), "v1  pricing");
  EXPECT_LT(button().width(), VersionTitleButton::maximumWidth);
}

TEST_F(VersionsControllerTest, MarkingSeenWithoutNewsAndTheSameAssistantsRunNoCycle) {
  int calls = 0;
  versions.observers.push_back([&] { ++calls; });
  versions.markSeen();
  EXPECT_EQ(calls, 0);
  versions.setConnectedAgents({"Claude", "Scout"});
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(window->canvas().connectedAgents, (std::vector<QString>{"Claude", "Scout"}));
  versions.setConnectedAgents({"Claude", "Scout"});
  EXPECT_EQ(calls, 1);
  versions.setConnectedAgents({"Scout", "Claude"});
  EXPECT_EQ(calls, 2);
}

TEST_F(VersionsControllerTest, NewSuggestionsCountUntilTheInspectorShowsThem) {
  EXPECT_EQ(window->canvas().unseenSuggestions.nodes, 0);
  {
    ProjectSession other = ProjectSession::open(file);
    SuggestionLibrary library(other.store());
    AgentTools::NewNode node;
    node.title = "Usage tiers";
    library.addSuggestions({{node, "", std::nullopt}}, ChangeOrigin::agent, std::string("Scout"), Date::now());
    other.close();
  }
  ASSERT_TRUE(window->isInspectorCollapsed());
  versions.reload();
  EXPECT_EQ(window->canvas().unseenSuggestions.nodes, 1);
  EXPECT_EQ(window->canvas().unseenSuggestions.versions, 0);
  EXPECT_TRUE(versions.hasUnseenSuggestions(SuggestionKind::nodes));
  EXPECT_FALSE(versions.hasUnseenSuggestions(SuggestionKind::version));

  // Seen once the inspector shows at a reload.
  versions.isShowingSuggestions = [] { return true; };
  versions.reload();
  EXPECT_EQ(window->canvas().unseenSuggestions.nodes, 0);
  EXPECT_FALSE(versions.hasUnseenSuggestions(SuggestionKind::nodes));
}

TEST_F(VersionsControllerTest, ShowingAVersionWhileATitleIsEditedSwitchesAndMarksItSeen) {
  // A title being typed when the canvas leaves its version (Ctrl+]): the typing is committed to the
  // version it was typed in, then the switch goes ahead.
  const VersionID original = session->versionID();
  const VersionID made = forkElsewhere();
  versions.reload();
  const NodeHandle handle = testing::performAddNode(*session, "Idea");
  const NodeID node = session->graph().node(handle)->id;
  window->canvas().editTitle(node);
  auto* editor = window->canvas().findChild<LabelEditor*>();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "Launch plan");
  versions.perform(MenuAction::nextVersion, {});
  EXPECT_EQ(session->versionID(), made);
  EXPECT_TRUE(versions.seen.contains(made));
  EXPECT_EQ(button().title(), "v2");
  EXPECT_EQ(window->canvas().breadcrumb(), QStringList{"v2"});
  EXPECT_EQ(versions.exportName(), "roadmap-q3-final-v2");

  versions.show(original);
  ASSERT_NE(session->graph().node(handle), nullptr);
  EXPECT_EQ(session->graph().node(handle)->label, "Launch plan");
}

}  // namespace
}  // namespace quillmere
