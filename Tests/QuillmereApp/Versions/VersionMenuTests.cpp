// The Version menu: its decisions as tables (the lineage and the rows' texts, validation, the
// refusal and confirmation of a delete, the names the prompts store, stepping and where deleting the
// shown version lands), then the menu and its commands on a real project in the canvas window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QAbstractButton>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <limits>
#include <optional>
#include <set>
#include <utility>

#include "Application/MenuBar.hpp"
#include "Canvas/CanvasView.hpp"
#include "Canvas/ShapeToolbar.hpp"
#include "Canvas/ShortcutHints.hpp"
#include "Model/GraphTestValues.hpp"
#include "Placement/SceneIndex.hpp"
#include "System/Dialogs.hpp"
#include "System/HeldInput.hpp"
#include "Versions/VersionsController.hpp"
#include "Versions/VersionTexts.hpp"
#include "VersionsFixture.hpp"
#include "WidgetPixels.hpp"
#include "Window/CanvasWindowController.hpp"

namespace quillmere {
namespace {

using testing::makeVersion;

namespace fs = std::filesystem;

std::string lineageText(const std::vector<LineageRow>& rows) {
  std::string text;
  for (const LineageRow& row : rows)
    text += (text.empty() ? "" : " ") + ("v" + std::to_string(row.version.number)) + ":" + std::to_string(row.depth);
  return text;
}

TEST(VersionMenuDecisions, TheLineageListsCopiesDepthFirstAfterTheirOrigin) {
  const Version v1 = makeVersion(1), v2 = makeVersion(2, v1.id), v3 = makeVersion(3, v1.id), v4 = makeVersion(4, v2.id),
                v5 = makeVersion(5, VersionID::random()), v6 = makeVersion(6, v1.id);
  struct Case {
    const char* name;
    std::vector<Version> versions;
    std::string lineage;
  } cases[] = {
      {"none", {}, ""},
      {"copies follow their origin", {v1, v2, v3, v4}, "v1:0 v2:1 v4:2 v3:1"},
      {"a missing parent makes a root", {v1, v2, v4, v5}, "v1:0 v2:1 v4:2 v5:0"},
      {"children by number whatever the order", {v1, v6, v3}, "v1:0 v3:1 v6:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lineageText(versionLineage(c.versions)), c.lineage);
  }
}

TEST(VersionMenuDecisions, RowsReadNumberNameAndAssistantAndIndentAtMostFifteenLevels) {
  Version named = makeVersion(5, std::nullopt, "pricing");
  Version scout = named;
  scout.createdBy = ChangeOrigin::agent;
  scout.agentName = "Scout";
  Version claude = makeVersion(3);
  claude.createdBy = ChangeOrigin::agent;
  claude.agentName = "claude-code";
  Version anonymous = makeVersion(5);
  anonymous.createdBy = ChangeOrigin::agent;
  const Version ampersand = makeVersion(2, std::nullopt, "R&D");
  struct Case {
    const char* name;
    Version version;
    int depth;
    QString title, text;
  } cases[] = {
      {"unnamed", makeVersion(1), 0, "v1", "v1"},
      {"named", named, 1, "v5   pricing", "    v5   pricing"},
      {"by an assistant", scout, 0, QString("v5   pricing   ✦ Scout"), QString("v5   pricing   ✦ Scout")},
      {"by an assistant that sent its client name", claude, 0, QString("v3   ✦ Claude Code"),
       QString("v3   ✦ Claude Code")},
      {"by an unnamed assistant", anonymous, 2, QString("v5   ✦ agent"), QString("        v5   ✦ agent")},
      {"an ampersand stays a character", ampersand, 0, "v2   R&D", "v2   R&&D"},
      {"deeper than fifteen", makeVersion(17), 16, "v17", QString(60, u' ') + "v17"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(versionRowTitle(c.version), c.title);
    EXPECT_EQ(versionRowText(c.version, c.depth), c.text);
  }
  // A chain of sixteen copies: the last row stays at level fifteen.
  std::vector<Version> chain{makeVersion(1)};
  for (int n = 2; n <= 17; ++n) chain.push_back(makeVersion(n, chain.back().id));
  const std::vector<LineageRow> rows = versionLineage(chain);
  ASSERT_EQ(rows.size(), 17u);
  EXPECT_EQ(rows.back().depth, 16);
  EXPECT_EQ(versionRowText(rows.back().version, rows.back().depth), QString(60, u' ') + "v17");
}

TEST(VersionMenuDecisions, ItemsAreEnabledByTheShownVersionsPlaceAndTheComparison) {
  const Version v1 = makeVersion(1), v2 = makeVersion(2, v1.id);
  using A = MenuAction;
  struct Case {
    const char* name;
    A action;
    bool session;
    std::vector<Version> versions;
    std::optional<VersionID> shown;
    bool comparing, enabled;
  } cases[] = {
      {"no project: copy", A::copyVersion, false, {v1, v2}, v1.id, false, false},
      {"no project: next", A::nextVersion, false, {v1, v2}, v1.id, false, false},
      {"copy", A::copyVersion, true, {v1}, v1.id, false, true},
      {"blank", A::newBlankVersion, true, {v1}, v1.id, false, true},
      {"rename", A::renameVersion, true, {v1}, v1.id, false, true},
      {"delete the only one", A::deleteVersion, true, {v1}, v1.id, false, false},
      {"delete one of two", A::deleteVersion, true, {v1, v2}, v1.id, false, true},
      {"previous of one", A::previousVersion, true, {v1}, v1.id, false, false},
      {"next of one", A::nextVersion, true, {v1}, v1.id, false, false},
      {"previous on the first", A::previousVersion, true, {v1, v2}, v1.id, false, false},
      {"next on the first", A::nextVersion, true, {v1, v2}, v1.id, false, true},
      {"previous on the last", A::previousVersion, true, {v1, v2}, v2.id, false, true},
      {"next on the last", A::nextVersion, true, {v1, v2}, v2.id, false, false},
      {"previous with none listed", A::previousVersion, true, {}, v1.id, false, false},
      {"close split without a comparison", A::stopComparing, true, {v1, v2}, v1.id, false, false},
      {"close split while comparing", A::stopComparing, true, {v1, v2}, v1.id, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(versionItemEnabled(c.action, c.session, c.versions, c.shown, c.comparing), c.enabled);
  }
}

TEST(VersionMenuDecisions, DeletingIsRefusedForCopiesAndConfirmedByNumberAndName) {
  const Version v1 = makeVersion(1), v2 = makeVersion(2, v1.id, "pricing"), v3 = makeVersion(3, v1.id, "pricing"),
                v4 = makeVersion(4, v2.id), v7 = makeVersion(7, v2.id);
  EXPECT_EQ(copiesRefusal(v2, copiesOf(v2.id, {v1, v2, v3, v4})), "v2 has copies: v4. Delete those first.");
  EXPECT_EQ(copiesRefusal(v2, copiesOf(v2.id, {v1, v2, v4, v7})), "v2 has copies: v4, v7. Delete those first.");
  EXPECT_TRUE(copiesOf(v4.id, {v1, v2, v4}).empty());
  EXPECT_EQ(deleteConfirmation(v3), QString("Delete v3 “pricing”?"));
  EXPECT_EQ(deleteConfirmation(v4), "Delete v4?");
  EXPECT_EQ(renameTitle(v3), "Rename v3");
}

TEST(VersionMenuDecisions, NamesAreTrimmedAndCutToEightyCharacters) {
  const std::string a79(79, 'a'), a80(80, 'a');
  struct Case {
    const char* name;
    std::string typed, stored;
  } cases[] = {
      {"empty", "", ""},
      {"white space only", " \t\n ", ""},
      {"trimmed", "  usage pricing\n", "usage pricing"},
      {"inner spaces stay", "a  b", "a  b"},
      {"wide spaces and line separators", "\u3000plan\u2028", "plan"},
      {"eighty stay", a80, a80},
      {"eighty-one are cut", a80 + "b", a80},
      {"combining marks stay with the eightieth", a79 + "e\u0301\u0302" + "z", a79 + "e\u0301\u0302"},
      {"emoji count once", a79 + "\U0001F468\u200D\U0001F469\u200D\U0001F467" + "z",
       a79 + "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(versionName(c.typed), c.stored);
  }
}

TEST(VersionMenuDecisions, SteppingStaysInsideTheListAndDeletingLandsOnAListedVersion) {
  const Version v1 = makeVersion(1), v2 = makeVersion(2), v3 = makeVersion(3);
  const std::vector<Version> list{v1, v2, v3};
  struct Step {
    const char* name;
    VersionID shown;
    int offset;
    std::optional<std::size_t> target;
  } steps[] = {
      {"next", v1.id, 1, 1}, {"previous", v3.id, -1, 1}, {"previous to the first", v2.id, -1, 0},
      {"next to the last", v2.id, 1, 2}, {"before the first", v1.id, -1, std::nullopt},
      {"past the last", v3.id, 1, std::nullopt}, {"shown not listed", VersionID::random(), 1, std::nullopt},
  };
  for (const auto& c : steps) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stepTarget(list, c.shown, c.offset), c.target);
  }
  struct After {
    const char* name;
    std::optional<VersionID> storeCurrent;
    std::vector<Version> remaining;
    std::optional<VersionID> shown;
  } afters[] = {
      {"the store's choice", v2.id, {v1, v2}, v2.id},
      {"the store unreadable", std::nullopt, {v2, v3}, v2.id},
      {"the store names a deleted version", v1.id, {v2, v3}, v2.id},
      {"nothing left", std::nullopt, {}, std::nullopt},
  };
  for (const auto& c : afters) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(versionAfterDelete(c.storeCurrent, c.remaining), c.shown);
  }
}

// MARK: - The menu on a real project

class VersionMenuTest : public testing::VersionsWindowTest {
 protected:
  void SetUp() override {
    VersionsWindowTest::SetUp();
    open(temp / "roadmap.qmere", [this](ProjectSession& project) {
      ProjectStore& store = project.store();
      v2 = store.fork(v1, "pricing", ChangeOrigin::user, std::nullopt, Date::now());
      v3 = store.fork(v1, "", ChangeOrigin::agent, std::string("Scout"), Date::now());
      v4 = store.fork(v2, "", ChangeOrigin::user, std::nullopt, Date::now());
    });
    versions.beep = [this] { ++beeps; };
    menu.addAction("Copy Version");
    menu.addSeparator();
    versions.watchMenu(menu);
  }

  /// Opens the menu as the menu bar would, and lists its rows: text, and "*" when checked.
  QStringList openRows() {
    emit menu.aboutToShow();
    QStringList rows;
    for (const QAction* action : menu.actions())
      if (action->property("tag").toInt() == VersionsController::menuListTag)
        rows << action->text() + (action->isChecked() ? "*" : "");
    return rows;
  }
  QAction* row(int index) {
    std::vector<QAction*> rows;
    for (QAction* action : menu.actions())
      if (action->property("tag").toInt() == VersionsController::menuListTag) rows.push_back(action);
    return rows.at(static_cast<std::size_t>(index));
  }

  QMenu menu;
  VersionID v2, v3, v4;
  int beeps = 0;
};

TEST_F(VersionMenuTest, RowsAreRebuiltOnEachOpeningWithTheShownVersionChecked) {
  const QStringList expected{"v1*", "    v2   pricing", "        v4", QString("    v3   ✦ Scout")};
  EXPECT_EQ(openRows(), expected);
  EXPECT_EQ(openRows(), expected);  // no duplicates
  EXPECT_EQ(menu.actions().first()->text(), "Copy Version");  // fixed items stay
  row(2)->trigger();
  EXPECT_EQ(session->versionID(), v4);
  EXPECT_EQ(openRows(), (QStringList{"v1", "    v2   pricing", "        v4*", QString("    v3   ✦ Scout")}));
  versions.switchToVersion(QVariant(42));  // not a version: nothing
  EXPECT_EQ(session->versionID(), v4);
}

TEST(VersionMenuDecisions, LongNamesAreCutInMenuRowsToTheirWidth) {
  const QFontMetrics metrics(QApplication::font());
  const std::string wide(80, 'W');
  struct Case {
    const char* name;
    std::string stored;
    bool cut;
  } cases[] = {
      {"no name", "", false},
      {"a short name", "pricing", false},
      {"eighty wide letters", wide, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Version version = testing::makeVersion(2);
    version.name = c.stored;
    const Version shown = withMenuNames({version}, metrics).front();
    const QString name = QString::fromStdString(shown.name);
    EXPECT_LE(metrics.horizontalAdvance(name), menuNameWidth);
    EXPECT_EQ(name.endsWith(u'…'), c.cut);
    if (!c.cut) {
      EXPECT_EQ(shown.name, c.stored);
    }
    EXPECT_EQ(shown.id, version.id);
  }
}

TEST_F(VersionMenuTest, ALongNameKeepsTheVersionMenuAndItsSplitSubmenuNarrowEnoughToSitSideBySide) {
  session->store().setName(std::string(80, 'W'), v2);
  versions.reload();
  const QStringList rows = openRows();
  ASSERT_EQ(rows.size(), 4);
  EXPECT_TRUE(rows[1].endsWith(u'…')) << rows[1].toStdString();
  QMenu& split = *versions.compareMenu();
  emit split.aboutToShow();
  // Both together fit a 1280-pixel screen.
  EXPECT_LT(menu.sizeHint().width() + split.sizeHint().width(), 1280);
  for (const QAction* action : split.actions()) {
    if (action->text().contains("WWW")) {
      EXPECT_TRUE(action->text().endsWith(u'…')) << action->text().toStdString();
    }
  }
}

TEST_F(VersionMenuTest, RowsNotShownDrawNoEmptyCheckBox) {
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
    testing::PaletteScope palette(appearance);
    openRows();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(row(i)->isCheckable(), i == 0) << i;
    menu.adjustSize();
    const QImage image = menu.grab().toImage();
    // Left of each row's text, where a check box would stand, only the menu's background shows.
    for (int i = 1; i < 4; ++i) {
      const QRect geometry = menu.actionGeometry(row(i));
      const QColor background = image.pixelColor(geometry.right() - 3, geometry.center().y());
      for (int x = geometry.left() + 2; x < geometry.left() + geometry.height(); ++x)
        for (int y = geometry.top() + 2; y < geometry.bottom() - 1; ++y)
          ASSERT_TRUE(testing::near(image.pixelColor(x, y), background, 6)) << "row " << i << " at " << x << "," << y;
    }
  }
}

TEST_F(VersionMenuTest, SteppingFollowsNumbersAndBeepsAtEitherEnd) {
  EXPECT_FALSE(versions.validate(MenuAction::previousVersion, {}).enabled);
  EXPECT_TRUE(versions.validate(MenuAction::nextVersion, {}).enabled);
  EXPECT_TRUE(versions.validate(MenuAction::deleteVersion, {}).enabled);
  versions.step(-1);
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(session->versionID(), v1);
  versions.perform(MenuAction::nextVersion, {});
  EXPECT_EQ(session->versionID(), v2);  // by number, not by lineage
  versions.perform(MenuAction::nextVersion, {});
  versions.perform(MenuAction::nextVersion, {});
  EXPECT_EQ(session->versionID(), v4);
  EXPECT_FALSE(versions.validate(MenuAction::nextVersion, {}).enabled);
  versions.step(1);
  EXPECT_EQ(beeps, 2);
  EXPECT_EQ(session->versionID(), v4);
  versions.detach();
  EXPECT_FALSE(versions.validate(MenuAction::copyVersion, {}).enabled);
}

TEST_F(VersionMenuTest, TheMenuBarsItemsReachTheControllerWithTheirKeys) {
  MenuBar bar("Quillmere", {nullptr, &versions, nullptr});
  QAction* previous = bar.item(MenuID::version, "Previous Version");
  QAction* next = bar.item(MenuID::version, "Next Version");
  ASSERT_TRUE(previous && next);
  EXPECT_EQ(next->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_BracketRight));
  EXPECT_EQ(bar.item(MenuID::version, "Copy Version")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
  bar.validateAll();
  EXPECT_FALSE(previous->isEnabled());
  EXPECT_TRUE(next->isEnabled());
  EXPECT_TRUE(bar.item(MenuID::version, "Delete Version…")->isEnabled());
  EXPECT_FALSE(bar.item(MenuID::version, "Close Split")->isEnabled());
  EXPECT_TRUE(bar.trigger(next));
  EXPECT_EQ(session->versionID(), v2);
  EXPECT_FALSE(bar.trigger(bar.item(MenuID::version, "Close Split")));
}

TEST_F(VersionMenuTest, ACopyIsShownSeenAndNamedTrimmed) {
  versions.perform(MenuAction::copyVersion, {});
  ASSERT_EQ(versions.versions.size(), 5u);
  const Version copy = versions.versions.back();
  EXPECT_EQ(copy.number, 5);
  EXPECT_EQ(copy.parentID, v1);
  EXPECT_EQ(session->versionID(), copy.id);
  EXPECT_TRUE(versions.seen.contains(copy.id));
  ASSERT_EQ(dialogs.prompts.size(), 1u);
  const Dialogs::TextPrompt& prompt = dialogs.prompts.front().prompt;
  EXPECT_EQ(prompt.message, "Name this version?");
  EXPECT_EQ(prompt.informativeText, QString("A few words for this direction, e.g. “usage pricing”. Optional."));
  EXPECT_EQ(prompt.text, "");
  EXPECT_EQ(prompt.placeholder, "No name");
  EXPECT_EQ(prompt.confirm, "Name");
  EXPECT_EQ(prompt.cancel, "Skip");
  EXPECT_TRUE(dialogs.prompts.front().window == window->window());
  dialogs.answerPrompt("  usage pricing\n");
  EXPECT_EQ(versions.current()->name, "usage pricing");

  // Skipping the prompt of a blank version leaves it unnamed.
  versions.perform(MenuAction::newBlankVersion, {});
  ASSERT_EQ(versions.versions.size(), 6u);
  EXPECT_EQ(versions.versions.back().parentID, std::nullopt);
  EXPECT_EQ(session->versionID(), versions.versions.back().id);
  dialogs.answerPrompt(std::nullopt);
  EXPECT_EQ(versions.current()->name, "");
}

TEST_F(VersionMenuTest, RenameOffersThePresentNameAndAnEmptyOneRemovesIt) {
  versions.show(v2);
  versions.perform(MenuAction::renameVersion, {});
  ASSERT_EQ(dialogs.prompts.size(), 1u);
  const Dialogs::TextPrompt& prompt = dialogs.prompts.front().prompt;
  EXPECT_EQ(prompt.message, "Rename v2");
  EXPECT_EQ(prompt.informativeText, "Leave empty for no name.");
  EXPECT_EQ(prompt.text, "pricing");
  EXPECT_EQ(prompt.confirm, "Rename");
  EXPECT_EQ(prompt.cancel, "Cancel");
  dialogs.answerPrompt("");
  EXPECT_EQ(versions.current()->name, "");
  EXPECT_EQ(window->canvas().breadcrumb(), QStringList{"v2"});
  versions.rename(VersionID::random());  // not listed: nothing asked
  EXPECT_TRUE(dialogs.prompts.empty());
}

TEST_F(VersionMenuTest, DeletingRefusesCopiesThenConfirmsAndLandsOnTheParentWithItsCamera) {
  std::vector<std::string> errors;
  versions.onError = [&](const std::exception& error) { errors.push_back(error.what()); };
  versions.deleteVersion(v2);
  EXPECT_EQ(errors, std::vector<std::string>{"v2 has copies: v4. Delete those first."});
  EXPECT_TRUE(dialogs.alerts.empty());

  // v2's camera is saved as the canvas leaves it.
  versions.show(v2);
  const Camera camera(Point{120, -40}, 2);
  window->canvas().setCamera(camera);
  versions.show(v4);
  versions.perform(MenuAction::deleteVersion, {});
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_EQ(dialogs.alerts.front().alert.message, "Delete v4?");
  EXPECT_EQ(dialogs.alerts.front().alert.informativeText,
            "Its nodes, connections and history go too. This can't be undone.");
  EXPECT_EQ(dialogs.alerts.front().alert.buttons, (QStringList{"Delete", "Cancel"}));
  EXPECT_EQ(dialogs.alerts.front().alert.destructiveButton, 0);
  dialogs.answerAlert(1);  // Cancel
  EXPECT_EQ(versions.versions.size(), 4u);
  versions.perform(MenuAction::deleteVersion, {});
  dialogs.answerAlert(0);
  EXPECT_EQ(versions.versions.size(), 3u);
  EXPECT_EQ(session->versionID(), v2);
  EXPECT_EQ(window->canvas().camera().center, camera.center);
  EXPECT_EQ(window->canvas().camera().zoom(), camera.zoom());
  EXPECT_TRUE(errors.size() == 1u);

  // Deleting another version leaves the canvas where it is.
  versions.deleteVersion(v3);
  EXPECT_EQ(dialogs.alerts.front().alert.message, "Delete v3?");
  dialogs.answerAlert(0);
  EXPECT_EQ(session->versionID(), v2);
  EXPECT_EQ(versions.versions.size(), 2u);
}

// The window's project replaced the moment after the user answered a real prompt or alert (the
// answer on its way), or while it is still open: another file renamed over it, a copy holding the
// same versions, is bound in the very place of memory the old session stood in. The answer acts on
// neither file.
TEST_F(VersionMenuTest, AnAnswerAboutAProjectTheWindowLeftActsOnNothing) {
  const fs::path file = session->url();
  const fs::path incoming = temp / "incoming.qmere";
  // The window leaves the file for whatever stands at its path then.
  const auto rebind = [&](const std::function<void()>& meanwhile) {
    versions.detach();
    window->canvas().setSession(nullptr);
    session->close();
    session.reset();
    meanwhile();
    session.emplace(ProjectSession::open(file));
    window->canvas().setSession(&*session);
    versions.attach(*session, *window);
  };
  rebind([&] { fs::copy_file(file, incoming); });
  QtDialogs real;
  versions.dialogs = &real;
  // The fixture's closing asks the scripted ones again: the real ones end with this test.
  const auto askScripted = qScopeGuard([&] { versions.dialogs = &dialogs; });
  window->window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window()));
  const auto namesIn = [](const fs::path& path) {
    ProjectStore store = ProjectStore::open(path);
    std::vector<std::string> names;
    for (const Version& version : store.versions()) names.push_back(version.name);
    store.close();
    return names;
  };
  const auto modal = [] {
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 10000));
    return QApplication::activeModalWidget();
  };
  const struct {
    const char* name;
    std::function<void()> ask;
    std::function<void(QWidget&)> answer;
  } cases[] = {
      {"Rename, a name typed and Return pressed",
       [&] { versions.rename(v3); },
       [](QWidget& prompt) {
         auto* field = prompt.findChild<QLineEdit*>("promptField");
         ASSERT_NE(field, nullptr);
         field->selectAll();
         QTest::keyClicks(field, "answered late");
         QTest::keyClick(field, Qt::Key_Return);
       }},
      {"Delete, its button clicked",
       [&] { versions.deleteVersion(v3); },
       [](QWidget& alert) {
         for (QAbstractButton* button : alert.findChildren<QAbstractButton*>())
           if (button->text() == "Delete") QTest::mouseClick(button, Qt::LeftButton);
       }},
  };
  const std::vector<std::string> before = namesIn(file);
  for (const auto& c : cases) {
    for (const bool answered : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (answered ? ", then replaced" : ", replaced while open"));
      fs::copy_file(incoming, temp / "arriving.qmere", fs::copy_options::overwrite_existing);
      c.ask();
      QWidget* asked = modal();
      ASSERT_NE(asked, nullptr);
      const QPointer<QWidget> dialog(asked);
      if (answered) c.answer(*asked);

      // The window leaves the file for the one renamed over it, before the answer arrives.
      rebind([&] { fs::rename(temp / "arriving.qmere", file); });
      ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 10000));
      QCoreApplication::processEvents();

      EXPECT_EQ(versions.versions.size(), 4u);
      EXPECT_EQ(namesIn(file), before);
    }
  }
}

// A version switch binds the session anew with the select tool: the toolbar and the cursor say so,
// a click places nothing, and one press on the shape arms it again.
TEST_F(VersionMenuTest, AToolArmedBeforeASwitchIsDisarmedOnTheToolbarAndPlacesNothing) {
  window->window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window()));
  CanvasView& canvas = window->canvas();
  QTest::mouseClick(canvas.toolbar()->button(NodeShape::circle), Qt::LeftButton);
  ASSERT_EQ(canvas.toolbar()->armed(), NodeShape::circle);
  ASSERT_EQ(canvas.cursor().shape(), Qt::CrossCursor);

  versions.perform(MenuAction::nextVersion, {});
  ASSERT_EQ(session->versionID(), v2);
  EXPECT_EQ(canvas.toolbar()->armed(), std::nullopt);
  EXPECT_EQ(canvas.cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(canvas.hints()->current(), ShortcutHints::Context::of(ShortcutHints::Context::Kind::idle));
  const std::size_t before = session->graph().nodes().size();
  QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(canvas.width() / 3, canvas.height() / 3));
  EXPECT_EQ(session->graph().nodes().size(), before);

  QTest::mouseClick(canvas.toolbar()->button(NodeShape::circle), Qt::LeftButton);
  EXPECT_EQ(canvas.toolbar()->armed(), NodeShape::circle);
  EXPECT_EQ(canvas.interaction().tool().kind, CanvasTool::Kind::place);
}

// A switch away and back: the version left keeps its graph in the session and its spatial index and
// drawing in the canvas, so a return reads and builds nothing again; one version at most is kept,
// and only while its rows stand as they were.
class VersionReturnTest : public testing::VersionsWindowTest {
 protected:
  void SetUp() override {
    VersionsWindowTest::SetUp();
    file = temp / "plan.qmere";
    open(file, [this](ProjectSession& project) {
      project.perform([this](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
        Transaction added{"Add Nodes", ChangeOrigin::user, {}};
        for (int i = 0; i < 12; ++i) {
          const Node node = Node::make(NodeID::random(), allocate(), NodeShape::roundedRect,
                                       NodeGeometry{Point{(i % 4) * 160.0 - 240, (i / 4) * 110.0 - 110}, 1},
                                       "Node " + std::to_string(i), "", std::nullopt, std::nullopt, std::nullopt,
                                       std::nullopt, std::nullopt, true, Date{100}, ChangeOrigin::user, std::nullopt);
          added.operations.push_back(GraphOperation::insertNode(node));
          if (i > 0) {
            added.operations.push_back(GraphOperation::insertEdge(Edge{EdgeID::random(), node.id, first,
                                                                       EdgeKind::childOf, "", ChangeOrigin::user,
                                                                       std::nullopt}));
          } else {
            first = node.id;
          }
        }
        return added;
      });
      ProjectStore& store = project.store();
      v2 = store.fork(v1, "", ChangeOrigin::user, std::nullopt, Date::now());
      v3 = store.fork(v1, "", ChangeOrigin::user, std::nullopt, Date::now());
    });
    // Every version is read and indexed apart, as a large one is.
    versions.loadApartFrom = 0;
    window->window()->resize(900, 600);
    window->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window()));
  }

  /// Waits until the version asked for is switched to (or dropped).
  void waitForLanding() {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !versions.loadingVersion(); }, 20000));
  }

  /// Shows the version and draws the canvas as the window shows it.
  QImage showAndDraw(const VersionID& version) {
    versions.show(version);
    waitForLanding();
    EXPECT_EQ(session->versionID(), version);
    CanvasView& canvas = window->canvas();
    canvas.repaint();
    return canvas.grab().toImage();
  }

  /// Whole-canvas indexings since the last call, on any thread.
  std::uint64_t takeBuilds() {
    const std::uint64_t now = SceneIndex::buildCount();
    return now - std::exchange(counted, now);
  }
  /// Whole-canvas indexings and graph reads on this thread, the window's, since the last call.
  std::uint64_t takeWindowThreadWork() {
    const std::uint64_t now = SceneIndex::buildCountOnThisThread() + ProjectStore::graphReadsOnThisThread();
    return now - std::exchange(countedHere, now);
  }

  /// Another program renames the version's node of the handle.
  void renameElsewhere(const VersionID& version, int handle, const std::string& to) {
    ProjectStore other = ProjectStore::open(file);
    const Node node = *other.loadGraph(version).node(NodeHandle(handle));
    other.commit(Transaction{"Rename", ChangeOrigin::agent, {GraphOperation::setLabel(node.id, node.label, to)}},
                 version, Date::now());
    other.close();
  }

  std::filesystem::path file;
  NodeID first;
  VersionID v2, v3;
  std::uint64_t counted = SceneIndex::buildCount();
  std::uint64_t countedHere = 0;
};

TEST_F(VersionReturnTest, AReturnToTheVersionLeftReadsNothingAgainIndexesNothingOnTheWindowsThreadAndDrawsTheSame) {
  const QImage before = showAndDraw(v1);
  const SceneGraph held = session->graph();
  takeBuilds();
  takeWindowThreadWork();
  showAndDraw(v2);
  EXPECT_EQ(takeBuilds(), 1u) << "a first visit indexes the version";
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(showAndDraw(v1), before);
    EXPECT_TRUE(session->graph().isIdentical(held)) << "the graph of the version left was kept";
    showAndDraw(v2);
    EXPECT_EQ(takeBuilds(), 2u) << "return " << i << ": each indexed apart from the graph kept";
  }
  EXPECT_EQ(takeWindowThreadWork(), 0u) << "the window's thread neither read nor indexed a version";
  // What the version left kept still follows edits made after the return.
  showAndDraw(v1);
  window->canvas().interaction().select({first});
  window->canvas().deleteSelection();  // shows the children that would go with it
  window->canvas().deleteSelection();
  ASSERT_EQ(session->graph().nodes().size(), 0u) << "every node hangs from the first";
  EXPECT_NE(showAndDraw(v1), before);
}

// A version as large as the session keeps none of is read again apart on every return, rather than
// held beside the version shown: the window's thread still reads and indexes nothing, and the
// canvas draws the same.
TEST_F(VersionReturnTest, AReturnToALargeVersionReadsItAgainApartAndDrawsTheSame) {
  session->keepsLeftBelow = session->graph().nodes().size();
  const QImage before = showAndDraw(v1);
  const SceneGraph held = session->graph();
  takeBuilds();
  takeWindowThreadWork();
  const QImage there = showAndDraw(v2);
  EXPECT_EQ(takeBuilds(), 1u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(session->keptVersion(v1)) << "return " << i;
    EXPECT_EQ(showAndDraw(v1), before);
    EXPECT_FALSE(session->graph().isIdentical(held)) << "return " << i << ": read again";
    EXPECT_EQ(session->graph(), held);
    EXPECT_FALSE(session->keptVersion(v2));
    EXPECT_EQ(showAndDraw(v2), there);
    EXPECT_EQ(takeBuilds(), 2u) << "return " << i << ": each visit indexed apart";
  }
  versions.waitForLoads();
  EXPECT_EQ(takeWindowThreadWork(), 0u) << "the window's thread neither read nor indexed a version";
}

TEST_F(VersionReturnTest, OnlyTheLastVersionLeftIsKeptAndOnlyWhileItsRowsStand) {
  const QImage atFirst = showAndDraw(v1);
  const SceneGraph held = session->graph();
  showAndDraw(v2);
  const QImage atThird = showAndDraw(v3);
  const Node moved = *session->graph().node(NodeHandle(1));
  takeBuilds();
  EXPECT_EQ(showAndDraw(v1), atFirst);
  EXPECT_EQ(takeBuilds(), 1u) << "v1 went when v3 was shown";
  EXPECT_FALSE(session->graph().isIdentical(held));

  // Another program moves a node of v3 while v1 is shown: the return reads v3 again.
  NodeGeometry to = moved.geometry;
  to.position.x += 400;
  {
    ProjectStore other = ProjectStore::open(file);
    other.commit(Transaction{"Move", ChangeOrigin::agent, {GraphOperation::setGeometry(moved.id, moved.geometry, to)}},
                 v3, Date::now());
    other.close();
  }
  takeWindowThreadWork();
  EXPECT_NE(showAndDraw(v3), atThird);
  EXPECT_EQ(session->graph().nodes().get(moved.id)->geometry, to);
  EXPECT_EQ(session->undoLabel(), "Move");
  EXPECT_EQ(takeWindowThreadWork(), 0u) << "read again apart, not on the window's thread";
}

// A first visit is read and indexed on another thread while the canvas goes on showing the version
// left, and once it lands the canvas draws what a switch made in place draws.
TEST_F(VersionReturnTest, AFirstVisitIsReadAndIndexedApartAndDrawsAsASwitchInPlace) {
  // v2 drawn after a switch in place; then two other versions, so that nothing of it is kept.
  versions.loadApartFrom = std::numeric_limits<std::int64_t>::max();
  const QImage inPlace = showAndDraw(v2);
  showAndDraw(v3);
  const QImage atFirst = showAndDraw(v1);
  ASSERT_NE(inPlace, atFirst);
  versions.loadApartFrom = 0;
  takeBuilds();
  takeWindowThreadWork();

  versions.show(v2);
  EXPECT_EQ(versions.loadingVersion(), v2);
  EXPECT_EQ(session->versionID(), v1) << "the version left is held until the read lands";
  EXPECT_TRUE(window->canvas().isAwaitingVersion());
  ASSERT_TRUE(window->canvas().breadcrumb().has_value());
  EXPECT_EQ(window->canvas().breadcrumb()->back(), "v2") << "named as the version asked for";
  window->canvas().repaint();
  // The crumb names the version asked for; beside it the canvas shows the version left.
  const auto besideTheCrumb = [&](QImage image) {
    QPainter painter(&image);  // in the view's points, as the image's pixel ratio says
    painter.fillRect(window->canvas().crumb()->geometry().adjusted(-10, -10, 10, 10), Qt::magenta);  // its shadow too
    painter.end();
    return image;
  };
  EXPECT_EQ(besideTheCrumb(window->canvas().grab().toImage()), besideTheCrumb(atFirst))
      << "meanwhile the canvas shows the version left";
  waitForLanding();
  EXPECT_EQ(session->versionID(), v2);
  EXPECT_FALSE(window->canvas().isAwaitingVersion());
  window->canvas().repaint();
  EXPECT_EQ(window->canvas().grab().toImage(), inPlace);
  EXPECT_EQ(takeBuilds(), 1u);
  EXPECT_EQ(takeWindowThreadWork(), 0u) << "read and indexed apart, and the frame drew with that index";
}

// Another program's commit to the version while it is read is what lands, never the older read; and
// the edits that follow build on it.
TEST_F(VersionReturnTest, AChangeCommittedWhileTheVersionIsReadIsShownNotTheGraphRead) {
  versions.show(v2);
  versions.waitForLoads();  // read and indexed, waiting to be taken in
  renameElsewhere(v2, 1, "Renamed elsewhere");
  takeWindowThreadWork();
  waitForLanding();
  EXPECT_EQ(session->versionID(), v2);
  EXPECT_EQ(session->graph().node(NodeHandle(1))->label, "Renamed elsewhere");
  EXPECT_EQ(session->undoLabel(), "Rename");
  EXPECT_EQ(takeWindowThreadWork(), 0u) << "read again apart";
  testing::performRelabel(*session, NodeHandle(1), "Mine");
  EXPECT_EQ(ProjectStore::open(file).loadGraph(v2).node(NodeHandle(1))->label, "Mine");

  // The same for the graph kept of the version left.
  showAndDraw(v1);
  versions.show(v2);
  versions.waitForLoads();
  renameElsewhere(v2, 2, "Also elsewhere");
  waitForLanding();
  EXPECT_EQ(session->graph().node(NodeHandle(1))->label, "Mine");
  EXPECT_EQ(session->graph().node(NodeHandle(2))->label, "Also elsewhere");
}

// While the version is read the canvas keeps input from the version left: a click and Delete act on
// nothing of it. They are held, and once the version asked for is shown they act on that one.
TEST_F(VersionReturnTest, InputGivenWhileTheVersionIsReadActsOnItOnceItIsShown) {
  CanvasView& canvas = window->canvas();
  canvas.interaction().select({first});
  canvas.refreshUI();
  versions.show(v2);
  ASSERT_TRUE(canvas.isAwaitingVersion());
  EXPECT_TRUE(canvas.interaction().selection().empty()) << "nothing of the version left stays selected";
  EXPECT_FALSE(canvas.validate(MenuAction::deleteSelection, {}).enabled);
  // A node without children, where it stands in both versions.
  const Node& leaf = *session->graph().node(NodeHandle(2));
  const Point at = canvas.camera().worldToView(Rect(0, 0, canvas.width(), canvas.height())).apply(leaf.geometry.position);
  QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(int(at.x), int(at.y)));
  QTest::keyClick(&canvas, Qt::Key_Delete);
  EXPECT_TRUE(canvas.interaction().selection().empty());
  EXPECT_EQ(session->graph().nodes().size(), 12u);
  waitForLanding();
  ASSERT_TRUE(QTest::qWaitFor([] { return !HeldInput::holding(); }, 20000));
  EXPECT_EQ(session->versionID(), v2);
  EXPECT_EQ(session->graph().node(NodeHandle(2)), nullptr) << "the click chose it in the version shown, Delete deleted it";
  EXPECT_EQ(session->graph().nodes().size(), 11u);
  ProjectStore other = ProjectStore::open(file);
  EXPECT_EQ(other.loadGraph(v1).nodes().size(), 12u);
  EXPECT_EQ(other.undoLabel(v1), "Add Nodes");
  EXPECT_EQ(other.loadGraph(v2).nodes().size(), 11u);
  other.close();
}

// Asking for another version, or closing the project, while a version is read drops the read: its
// result lands on nothing, whatever was freed meanwhile.
TEST_F(VersionReturnTest, AReadUnderWayIsDroppedWhenAnotherVersionIsAskedForOrTheProjectCloses) {
  versions.show(v2);
  versions.show(v3);
  waitForLanding();
  EXPECT_EQ(session->versionID(), v3);
  versions.waitForLoads();
  QCoreApplication::processEvents();
  EXPECT_EQ(session->versionID(), v3) << "the read of v2 came late and was dropped";

  // Asked back for the version shown: the read goes and the canvas takes input at once.
  versions.show(v1);
  versions.show(v3);
  EXPECT_FALSE(versions.loadingVersion());
  EXPECT_FALSE(window->canvas().isAwaitingVersion());
  versions.waitForLoads();
  QCoreApplication::processEvents();
  EXPECT_EQ(session->versionID(), v3);

  // The project closes with a read under way.
  versions.show(v1);
  versions.detach();
  window->canvas().setSession(nullptr);
  session.reset();
  EXPECT_FALSE(window->canvas().isAwaitingVersion());
  versions.waitForLoads();
  QCoreApplication::processEvents();
  EXPECT_EQ(window->canvas().session(), nullptr);

  // A controller that goes with a read under way waits for it, and what it sent is dropped.
  {
    ProjectSession other = ProjectSession::open(file);
    const VersionID opened = other.versionID();
    auto controller = std::make_unique<VersionsController>();
    auto otherWindow = std::make_unique<CanvasWindowController>(*controller);
    otherWindow->canvas().setSession(&other);
    controller->dialogs = &dialogs;
    controller->attach(other, *otherWindow);
    controller->loadApartFrom = 0;
    controller->show(opened == v2 ? v1 : v2);
    ASSERT_TRUE(controller->loadingVersion());
    otherWindow->canvas().setSession(nullptr);
    otherWindow.reset();
    controller.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(other.versionID(), opened);
  }
}

}  // namespace
}  // namespace quillmere
