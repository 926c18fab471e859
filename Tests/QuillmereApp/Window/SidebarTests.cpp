// The sidebar: its decisions as tables (the version and file trees, headings, buttons, row texts,
// tooltips, context menus, the pop-up's first item), then the real sidebar in the canvas window on
// a real project: restoring the selection never switches or opens, a user's selection does, the
// tabs follow "sidebarTab", and the context menu's copy forks the version.
#include <gtest/gtest.h>

#include <QFontMetricsF>

#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <unicode/locid.h>

#include "Application/ProjectController.hpp"
#include "AppShellFixture.hpp"
#include "Canvas/CanvasView.hpp"
#include "Model/GraphTestValues.hpp"
#include "System/DateTexts.hpp"
#include "Versions/VersionsController.hpp"
#include "Window/CanvasWindowController.hpp"
#include "Window/SidebarViewController.hpp"

namespace quillmere {
namespace {

using testing::makeVersion;

namespace fs = std::filesystem;
using Kind = SidebarItem::Kind;

/// "v1(v2(v4)) v3" for a tree: each item's number or name, its children in brackets.
std::string outline(const SidebarItems& items) {
  // Starts empty on each level of the recursion, so a space comes only between siblings and never
  // after an opening bracket.
  std::string text;
  for (const auto& item : items) {
    if (!text.empty()) text += " ";
    // A star marks an unseen version or a changed file. Folders end in a slash and have no mark.
    switch (item->kind) {
      case Kind::version: text += "v" + std::to_string(item->version.number) + (item->unseen ? "*" : ""); break;
      case Kind::folder: text += item->folder + "/"; break;
      case Kind::file: text += item->name + (item->changed ? "*" : ""); break;
    }
    if (!item->children.empty()) text += "(" + outline(item->children) + ")";
    // Checks the links back to the parent during the walk, so each table using outline() tests
    // them too. EXPECT is needed here because ASSERT cannot be used in a function that returns a
    // value.
    for (const auto& child : item->children) EXPECT_EQ(child->parent, item.get());
  }
  return text;
}

TEST(SidebarDecisions, VersionsFormATreeOfCopiesAndAMissingParentMakesARoot) {
  // v2 is a copy of v1 and v4 a copy of v2, while v5 names a parent that is in no list.
  const Version v1 = makeVersion(1), v2 = makeVersion(2, v1.id), v3 = makeVersion(3), v4 = makeVersion(4, v2.id),
                v5 = makeVersion(5, VersionID::random());
  struct Case {
    const char* name;
    std::vector<Version> versions;
    // Versions left out of this set get the star. With v1 and v3 seen, the full list reads
    // "v1(v2*(v4*)) v3 v5*": v5 stands as a root because its parent cannot be found. Listing only
    // v2 and v4 makes v2 a root for the same reason.
    std::set<VersionID> seen;
    std::string tree;
  } cases[] = {
      {"nothing", {}, {}, ""},
      {"one seen", {v1}, {v1.id}, "v1"},
      {"copies under their parents", {v1, v2, v3, v4}, {v1.id, v2.id, v3.id, v4.id}, "v1(v2(v4)) v3"},
      {"a missing parent", {v1, v2, v3, v4, v5}, {v1.id, v3.id}, "v1(v2*(v4*)) v3 v5*"},
      {"the parent not listed", {v2, v4}, {v2.id, v4.id}, "v2(v4)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outline(versionTree(c.versions, c.seen)), c.tree);
  }
}

TEST(SidebarDecisions, FilesComeTopLevelFirstThenFlatFoldersInFirstSeenOrder) {
  const fs::path root = "/work/repo";
  FilesListing listing;
  listing.root = root;
  // The order matters, since the tree keeps it: "ideas" turns up before "docs", and "docs/notes"
  // comes last.
  listing.files = {root / "a.qmere", root / "ideas/b.qmere", root / "docs/x.qmere", root / "ideas/c.qmere",
                   root / "docs/notes/n.qmere", "/elsewhere/outside.qmere", root / "z.qmere"};
  // Changed files are given as path strings, while the listing holds paths.
  listing.changed = {(root / "ideas/c.qmere").string()};
  // Files directly in the root come first, together with the one outside the root, in listing
  // order: a, outside, z. Folders follow in the order of their first file. "docs/notes" is a
  // folder of its own beside "docs", not a child of it. Names lose their extension.
  EXPECT_EQ(outline(fileTree(&listing)), "a outside z ideas/(b c*) docs/(x) docs/notes/(n)");
  EXPECT_EQ(fileTree(&listing).front()->url, root / "a.qmere");
  // A null listing is allowed and gives no rows.
  EXPECT_TRUE(fileTree(nullptr).empty());
}

TEST(SidebarDecisions, HeadingsAndButtonsFollowTheTab) {
  struct Case {
    SidebarTab tab;
    // The files heading takes the last part of this path in capitals, so "/work/Pricing Ideas"
    // gives "PROJECT · PRICING IDEAS". Without a root it is just "FILES", and on the versions tab
    // the root has no effect.
    std::optional<fs::path> root;
    QString heading;
    SidebarButton button;
  } cases[] = {
      {SidebarTab::versions, fs::path("/work/Pricing"), "VERSIONS",
       {"New Version", "plus.square.on.square", "Copy the version shown (Ctrl+Shift+D), or start a blank one"}},
      {SidebarTab::files, fs::path("/work/Pricing Ideas"), "PROJECT · PRICING IDEAS",
       {"New File", "doc.badge.plus", "Make a new Quillmere file in this project"}},
      {SidebarTab::files, std::nullopt, "FILES", {"New File", "doc.badge.plus", "Make a new Quillmere file in this project"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heading.toStdString());
    EXPECT_EQ(sidebarHeading(c.tab, c.root), c.heading);
    EXPECT_EQ(sidebarButton(c.tab), c.button);
  }
}

TEST(SidebarDecisions, RowsShowTitlesDetailsAndTooltips) {
  Version v1 = makeVersion(1);
  v1.nodeCount = 1;
  Version v3 = makeVersion(3, v1.id);
  // Has markup characters, which must come through unchanged as plain text.
  v3.name = "<b>pricing</b> & co";
  v3.nodeCount = 4;
  Version agent = makeVersion(4);
  agent.createdBy = ChangeOrigin::agent;
  agent.agentName = "Claude";
  agent.nodeCount = 0;
  // Number 1 with a parent that is not in the list. The tooltip goes by the number and says "First
  // version", whereas version 4 without a parent is "Started blank".
  Version unnamedAgent = makeVersion(1, VersionID::random());
  unnamedAgent.createdBy = ChangeOrigin::agent;
  unnamedAgent.nodeCount = 1;
  const std::vector<Version> versions = {v1, v3, agent, unnamedAgent};
  // The expected tooltips all use this one text, so makeVersion must give its versions creation
  // times that format alike.
  const QString when = mediumDateShortTime(v1.createdAt);
  // An empty date would go into both the expected and the actual tooltips and hide a failure to
  // format it.
  ASSERT_FALSE(when.isEmpty());

  // Leaves the kind unset and so relies on a new SidebarItem being a version.
  const auto versionItem = [](const Version& v, bool unseen) {
    SidebarItem item;
    item.version = v;
    item.unseen = unseen;
    return item;
  };
  SidebarItem folder;
  folder.kind = Kind::folder;
  folder.folder = "docs/notes";
  SidebarItem file;
  file.kind = Kind::file;
  file.url = "/work/repo/ideas/plan.qmere";
  file.name = "plan";
  SidebarItem changed = file;
  changed.changed = true;

  struct Case {
    const char* name;
    SidebarItem item;
    // Each run has its own size, weight and colour, so a name and its mark can look different
    // within one row.
    std::vector<SidebarRun> title;
    QString detail, tooltip;
    // Version rows are 38 high, with a detail line under the title; folders and files have a title
    // only and take 26.
    int height;
  } cases[] = {
      {"first version", versionItem(v1, false), {{"v1", 13, QFont::DemiBold}}, "1 node",
       "First version · " + when + " · by you", 38},
      {"a named unseen copy", versionItem(v3, true),
       {{"v3", 13, QFont::DemiBold}, {"  <b>pricing</b> & co", 13}, {"  ●", 9, QFont::Normal, ColourRole::accent}},
       "4 nodes", "Copied from v1 · " + when + " · by you", 38},
      {"an agent's blank version", versionItem(agent, false), {{"v4", 13, QFont::DemiBold}}, "✦ Claude · 0 nodes",
       "Started blank · " + when + " · by Claude", 38},
      {"an unnamed agent's first version whose parent is gone", versionItem(unnamedAgent, false),
       {{"v1", 13, QFont::DemiBold}}, "✦ agent · 1 node", "First version · " + when + " · by an agent", 38},
      {"folder", folder, {{"docs/notes", 12, QFont::Medium, ColourRole::secondary}}, "", "", 26},
      {"file", file, {{"plan", 13}}, "", "/work/repo/ideas/plan.qmere", 26},
      {"changed file", changed, {{"plan", 13}, {"  ✦", 10, QFont::Normal, ColourRole::accent}}, "",
       "/work/repo/ideas/plan.qmere", 26},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole list is passed because "Copied from v1" needs the parent's number, while the item
    // knows only its id.
    const SidebarRowText text = sidebarRowText(c.item, versions);
    EXPECT_EQ(text.title, c.title);
    EXPECT_EQ(text.detail, c.detail);
    EXPECT_EQ(text.tooltip, c.tooltip);
    EXPECT_EQ(sidebarRowHeight(c.item), c.height);
  }
}

// A long file name was cut together with its mark, so a changed file showed none.
TEST(SidebarDecisions, ALongTitleGivesWayToItsMark) {
  const SidebarRun name{"quarterly-roadmap-and-launch-checklist", 13};
  const SidebarRun file{"  ✦", 10, QFont::Normal, ColourRole::accent};
  const SidebarRun number{"v3", 13, QFont::DemiBold};
  const SidebarRun dot{"  ●", 9, QFont::Normal, ColourRole::accent};
  // Measures with the same font function as the sum in the loop below, so the case widths and the
  // check agree.
  const auto width = [](const SidebarRun& run) {
    return QFontMetricsF(systemFont(run.points, run.weight)).horizontalAdvance(run.text);
  };
  const QString ellipsis = QStringLiteral("…");
  struct Case {
    const char* name;
    std::vector<SidebarRun> title;
    qreal width;
    // In the second case the row is as wide as the name alone. The mark still stays whole, and the
    // name gives up the room for it. With a number, a name and a dot, only the name in the middle
    // is cut.
    std::vector<bool> whole;  // per piece: shown whole, else cut with "…" (or empty when nothing fits)
  };
  const Case cases[] = {
      {"room for all", {name, file}, width(name) + width(file) + 1, {true, true}},
      {"the name is cut, the mark stays", {name, file}, width(name), {false, true}},
      {"a narrow row keeps the mark", {name, file}, width(file) + 30, {false, true}},
      {"a version's name gives way to its dot", {number, name, dot}, width(number) + 60 + width(dot), {true, false, true}},
      {"no mark: cut at the end", {name}, 60, {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<QString> shown = fittedTitle(c.title, c.width);
    // Pieces are matched by index below, so a cut piece must stay in the list.
    ASSERT_EQ(shown.size(), c.title.size());
    qreal used = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      SCOPED_TRACE(c.title[i].text.toStdString());
      if (c.whole[i]) {
        EXPECT_EQ(shown[i], c.title[i].text);
      } else {
        EXPECT_TRUE(shown[i].endsWith(ellipsis)) << shown[i].toStdString();
        // Removing the ellipsis must leave the beginning of the original text, which shows that
        // the name is cut at its end and not in the middle.
        EXPECT_TRUE(c.title[i].text.startsWith(shown[i].chopped(1)));
      }
      used += QFontMetricsF(systemFont(c.title[i].points, c.title[i].weight)).horizontalAdvance(shown[i]);
    }
    // Adds up the shown pieces, so cutting one piece too little fails even if each looks right by
    // itself.
    EXPECT_LE(used, c.width);
  }
  // Narrower than the mark itself: the mark is cut too, nothing spills.
  const std::vector<QString> tiny = fittedTitle({name, file}, width(file) / 2);
  EXPECT_TRUE(tiny[0].isEmpty());
  EXPECT_NE(tiny[1], file.text);
}

TEST(SidebarDecisions, TheDateFollowsTheLocale) {
  // The moment is 15 January 2027, 08:00 UTC. It lies in the middle of the month, so no time zone
  // can move it into another month or year.
  const Date date = Date::fromUnix(1'800'000'000);  // January 2027
  EXPECT_TRUE(mediumDateShortTime(date, "en_US").contains("2027"));
  EXPECT_TRUE(mediumDateShortTime(date, "en_US").contains("Jan"));
  EXPECT_TRUE(mediumDateShortTime(date, "de_DE").contains("2027"));
  EXPECT_NE(mediumDateShortTime(date, "en_US"), mediumDateShortTime(date, "de_DE"));
}

TEST(SidebarDecisions, MenusNameTheVersion) {
  const Version v1 = makeVersion(1), v3 = makeVersion(3);
  // The second argument says whether this version is the one shown, which cannot be opened beside
  // itself. The empty title stands for a separator.
  EXPECT_EQ(versionMenuTitles(v3, false),
            (std::vector<QString>{"Copy v3", "Rename v3…", "Delete v3…", "", "Open in Split"}));
  EXPECT_EQ(versionMenuTitles(v3, true), (std::vector<QString>{"Copy v3", "Rename v3…", "Delete v3…"}));
  EXPECT_EQ(copyItemTitle({v1, v3}, v3.id), "Copy of v3");
  // An id that is not in the list and no id at all both give the plain "Copy", with no number to
  // name.
  EXPECT_EQ(copyItemTitle({v1, v3}, VersionID::random()), "Copy");
  EXPECT_EQ(copyItemTitle({v1, v3}, std::nullopt), "Copy");
}

// MARK: - The real sidebar

QStringList menuTexts(const QMenu& menu) {
  // Separators become "-" here, unlike the empty text in versionMenuTitles().
  QStringList list;
  for (const QAction* action : menu.actions()) list << (action->isSeparator() ? "-" : action->text());
  return list;
}

/// Counts the versions shown through it.
class SpyVersions : public VersionsController {
 public:
  std::vector<VersionID> shown;
  // Records the call and then passes it on, so the version really switches. Tests can thus tell a
  // switch made through the controller from one made directly on the session.
  void show(const VersionID& version) override {
    shown.push_back(version);
    VersionsController::show(version);
  }
};

/// A files source that counts what it opens.
class FakeFiles : public FilesSource {
 public:
  // Filled in by the test and returned as the listing, so files can be listed without existing on
  // disk.
  FilesListing value;
  std::vector<fs::path> opened;
  int newFiles = 0;
  FilesListing listing() const override { return value; }
  // Reports success without opening anything and ignores the flag.
  bool open(const fs::path& url, bool) override {
    opened.push_back(url);
    return true;
  }
  void newFile() override { ++newFiles; }
};

// A real project with two versions, v1 on show and its copy v2, attached to a window that is built
// but not shown.
class SidebarTest : public testing::AppShellTest {
 protected:
  void SetUp() override {
    AppShellTest::SetUp();
    qputenv("QUILLMERE_REDUCE_MOTION", "1");
    // The folder must exist before the project file is created in it.
    fs::create_directories(temp / "Plans");
    session.emplace(ProjectSession::create(temp / "Plans/pricing.qmere"));
    v1 = session->versionID();
    // Forking in the store adds v2 without showing it, so the session stays on v1.
    v2 = session->store().fork(v1, "", ChangeOrigin::user, std::nullopt, Date::now());
    window = std::make_unique<CanvasWindowController>(versions);
    window->canvas().setSession(&*session);
    // Comes last, because it needs both the session and the window.
    versions.attach(*session, *window);
  }
  void TearDown() override {
    // Undoes the setup in reverse. The controller and the canvas must let go of the session before
    // it is destroyed, since the canvas was given a plain pointer to it.
    versions.detach();
    window->canvas().setSession(nullptr);
    window.reset();
    session.reset();
    qunsetenv("QUILLMERE_REDUCE_MOTION");
    AppShellTest::TearDown();
  }

  SidebarViewController& sidebar() { return window->sidebar(); }
  /// The item of the selected row; null when none is selected.
  SidebarItem* selected() {
    const QModelIndexList rows = sidebar().outline()->selectionModel()->selectedIndexes();
    // More than one selected index also gives null, so the tests' null checks cover a wrong
    // multiple selection too.
    return rows.size() == 1 ? sidebar().item(rows.first()) : nullptr;
  }
  /// The index of the first row (from the top) whose item matches.
  QModelIndex row(const std::function<bool(const SidebarItem&)>& matches) {
    // indexBelow() steps through the rows as displayed, so a child is found only while its parent
    // is expanded. An empty tree yields an invalid index at once.
    QTreeView& tree = *sidebar().outline();
    for (QModelIndex index = tree.model()->index(0, 0); index.isValid(); index = tree.indexBelow(index))
      if (matches(*sidebar().item(index))) return index;
    return {};
  }
  QModelIndex versionRow(const VersionID& id) {
    return row([&](const SidebarItem& item) { return item.kind == Kind::version && item.version.id == id; });
  }

  SpyVersions versions;
  std::optional<ProjectSession> session;
  std::unique_ptr<CanvasWindowController> window;
  VersionID v1, v2;
};

TEST_F(SidebarTest, AReloadSelectsTheShownVersionWithoutSwitchingAndAUsersChoiceSwitches) {
  EXPECT_EQ(sidebar().heading()->text(), "VERSIONS");
  ASSERT_NE(selected(), nullptr);
  EXPECT_EQ(selected()->version.id, v1);
  EXPECT_EQ(sidebar().roots().size(), 1u);
  // v2 sits under v1 and not beside it, hence one root with one child.
  EXPECT_EQ(sidebar().roots()[0]->children.size(), 1u);

  // Switches the session directly, behind the controller's back, so only the reload can move the
  // selection.
  session->switchVersion(v2);
  versions.reload();
  ASSERT_NE(selected(), nullptr);
  EXPECT_EQ(selected()->version.id, v2);
  // Restoring the selection must not look like a user's choice; otherwise each reload would call
  // show() again.
  EXPECT_TRUE(versions.shown.empty());

  // Changing the selection model directly stands for the user's choice. It has to go through
  // show(), switch the session and mark the version as seen.
  sidebar().outline()->selectionModel()->select(versionRow(v1), QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(versions.shown, std::vector<VersionID>{v1});
  EXPECT_EQ(session->versionID(), v1);
  EXPECT_TRUE(versions.seen.contains(v1));
  ASSERT_NE(selected(), nullptr);
  EXPECT_EQ(selected()->version.id, v1);
}

TEST_F(SidebarTest, AnyStoredTabButTwoShowsTheVersions) {
  // 1 is neither the number of the versions tab (0) nor that of the files tab (2). It is written
  // straight to the preferences, so the sidebar must reload to pick it up.
  preferences().set("sidebarTab", std::int64_t(1));
  sidebar().reload();
  EXPECT_EQ(SidebarViewController::storedTab(), SidebarTab::versions);
  EXPECT_EQ(sidebar().heading()->text(), "VERSIONS");
  EXPECT_EQ(sidebar().forkButton()->text(), "New Version");
  EXPECT_EQ(sidebar().roots().size(), 1u);
  EXPECT_EQ(sidebar().roots()[0]->kind, Kind::version);
}

TEST_F(SidebarTest, TheFilesTabSelectsTheOpenFileWithoutOpeningItAndOpensTheOneChosen) {
  FakeFiles files;
  files.value.root = temp / "Plans";
  files.value.files = {temp / "Plans/pricing.qmere", temp / "Plans/ideas/next.qmere"};
  files.value.current = temp / "Plans/pricing.qmere";
  // The window gets a pointer to this local object, which the test takes back further down.
  window->setFilesSource(&files);
  sidebar().select(SidebarTab::files);
  EXPECT_EQ(preferences().integer("sidebarTab"), 2);
  EXPECT_EQ(sidebar().heading()->text(), "PROJECT · PLANS");
  EXPECT_EQ(sidebar().forkButton()->text(), "New File");
  ASSERT_NE(selected(), nullptr);
  EXPECT_EQ(selected()->name, "pricing");
  // The open file's row was selected by the program, which must not open the file a second time.
  EXPECT_TRUE(files.opened.empty());
  EXPECT_FALSE(sidebar().isShowingVersions());

  // Found only if the "ideas" folder is expanded, because row() walks the displayed rows.
  const QModelIndex next = row([](const SidebarItem& item) { return item.name == "next"; });
  sidebar().outline()->selectionModel()->select(next, QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(files.opened, std::vector<fs::path>{temp / "Plans/ideas/next.qmere"});
  // One button serves both tabs; on this one it must ask the source for a new file instead of
  // forking a version.
  sidebar().forkButton()->click();
  EXPECT_EQ(files.newFiles, 1);
  // A folder row has no menu.
  EXPECT_EQ(sidebar().contextMenu(row([](const SidebarItem& item) { return item.kind == Kind::folder; })), nullptr);

  // Takes the source away while the files tab is still selected: the rows go and the heading loses
  // the project name.
  window->setFilesSource(nullptr);
  sidebar().reload();
  EXPECT_EQ(sidebar().heading()->text(), "FILES");
  EXPECT_TRUE(sidebar().roots().empty());
  sidebar().select(SidebarTab::versions);
  EXPECT_EQ(preferences().integer("sidebarTab"), 0);
  // Going back to the versions tab selects the shown version's row again, and that must not count
  // as a switch either.
  EXPECT_TRUE(versions.shown.empty());
}

TEST_F(SidebarTest, TheContextMenuCopiesTheVersionAndOffersASplitOnlyForAnotherOne) {
  const auto texts = menuTexts;
  // v1 is the version on show, so its menu has no split entry.
  const std::unique_ptr<QMenu> shownMenu = sidebar().contextMenu(versionRow(v1));
  ASSERT_NE(shownMenu, nullptr);
  EXPECT_EQ(texts(*shownMenu), (QStringList{"Copy v1", "Rename v1…", "Delete v1…"}));
  const std::unique_ptr<QMenu> otherMenu = sidebar().contextMenu(versionRow(v2));
  ASSERT_NE(otherMenu, nullptr);
  EXPECT_EQ(texts(*otherMenu), (QStringList{"Copy v2", "Rename v2…", "Delete v2…", "-", "Open in Split"}));
  EXPECT_EQ(sidebar().contextMenu({}), nullptr);

  // Index 4 is "Open in Split", because the separator takes index 3.
  otherMenu->actions()[4]->trigger();
  ASSERT_TRUE(versions.comparing);
  // The target may also hold a suggestion's reference, for which the std::get below would throw.
  ASSERT_TRUE(std::holds_alternative<VersionID>(versions.comparing->target));
  EXPECT_TRUE(std::get<VersionID>(versions.comparing->target) == v2);
  versions.dialogs = &dialogs;
  otherMenu->actions()[1]->trigger();
  ASSERT_EQ(dialogs.prompts.size(), 1u);
  EXPECT_EQ(dialogs.prompts.front().prompt.message, "Rename v2");
  // No answer cancels the prompt, so v2 keeps its name and the menu texts below stay valid.
  dialogs.answerPrompt(std::nullopt);

  // Still "Copy of v1": comparing with v2 did not change the version on show.
  EXPECT_EQ(texts(*sidebar().newVersionMenu()), (QStringList{"Copy of v1", "Blank"}));
  shownMenu->actions()[0]->trigger();
  // Two versions from the setup plus the copy, which is the last in the list.
  ASSERT_EQ(versions.versions.size(), 3u);
  const Version& copy = versions.versions.back();
  EXPECT_EQ(copy.parentID, v1);
  EXPECT_EQ(session->versionID(), copy.id);
  // A copy the user has just made must not appear as unseen, so it is marked as seen when it is
  // shown.
  EXPECT_TRUE(versions.seen.contains(copy.id));
  ASSERT_NE(selected(), nullptr);
  EXPECT_EQ(selected()->version.id, copy.id);
  EXPECT_FALSE(selected()->unseen);
}

/// The sidebar in its shown window, pressed through the window system as a user presses it.
class SidebarPointerTest : public SidebarTest {
 protected:
  void SetUp() override {
    SidebarTest::SetUp();
    // Lets the tests read and answer the rename prompts.
    versions.dialogs = &dialogs;
    window->window()->resize(1000, 700);
    window->window()->show();
    // Presses go to the native window, so it must be on screen before the first one.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window()));
  }
  void TearDown() override {
    // A context menu may still be open when a test ends or stops early. It is closed before the
    // base class destroys the window under it.
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    SidebarTest::TearDown();
  }
  /// The centre of a version's row in the window's coordinates.
  QPoint rowCentre(const VersionID& id) {
    // visualRect() is relative to the tree's viewport, while the presses need window coordinates,
    // hence the mapping.
    QTreeView& tree = *sidebar().outline();
    return tree.viewport()->mapTo(window->window(), tree.visualRect(versionRow(id)).center());
  }
  // The handle exists only once the native window has been created, which showing it in SetUp()
  // ensures.
  QWindow* handle() { return window->window()->windowHandle(); }
};

TEST_F(SidebarPointerTest, ARightClickLeavesTheShownVersionAndItsMenuActsOnTheRowUnderThePointer) {
  session->switchVersion(v2);
  versions.reload();
  // Counted before the press, so the check below covers only what the right click itself causes.
  const std::size_t switches = versions.shown.size();

  // The menu opens on the press, so it is looked up before the button is released.
  QTest::mousePress(handle(), Qt::RightButton, {}, rowCentre(v1));
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menuTexts(*menu), (QStringList{"Copy v1", "Rename v1…", "Delete v1…", "-", "Open in Split"}));
  EXPECT_EQ(session->versionID(), v2);
  // A press in a tree view normally selects the row. Here neither the selection nor the shown
  // version may follow the right button.
  EXPECT_EQ(versions.shown.size(), switches);
  ASSERT_NE(selected(), nullptr);
  EXPECT_EQ(selected()->version.id, v2);
  QTest::mouseRelease(handle(), Qt::RightButton, {}, rowCentre(v1));

  // "Open in Split" compares the row's version while the canvas keeps the shown one.
  QAction* split = menu->actions().value(4);
  // value() gives null when there is no fifth action, so a shorter menu fails here instead of
  // reading past the end of the list.
  ASSERT_NE(split, nullptr);
  // Clicks the entry at its place in the menu instead of triggering the action, so the whole
  // pointer path is tested.
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(split).center());
  ASSERT_TRUE(versions.comparing);
  EXPECT_TRUE(std::get<VersionID>(versions.comparing->target) == v1);
  EXPECT_EQ(session->versionID(), v2);

  // The shown version's own row offers no split.
  QTest::mousePress(handle(), Qt::RightButton, {}, rowCentre(v2));
  menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menuTexts(*menu), (QStringList{"Copy v2", "Rename v2…", "Delete v2…"}));
  QTest::mouseRelease(handle(), Qt::RightButton, {}, rowCentre(v2));
  EXPECT_EQ(session->versionID(), v2);
}

TEST_F(SidebarPointerTest, ADoubleClickOnAVersionNotShownAsksToRenameThatVersion) {
  ASSERT_EQ(session->versionID(), v1);
  QTest::mouseDClick(handle(), Qt::LeftButton, {}, rowCentre(v2));
  // A double click begins with an ordinary press on the row, yet there must be exactly one prompt,
  // and it must name v2 and not the v1 that was on show.
  ASSERT_EQ(dialogs.prompts.size(), 1u);
  EXPECT_EQ(dialogs.prompts.front().prompt.message, "Rename v2");
  // Answering takes the prompt off the list, so the next double click is expected to leave one
  // prompt again and not two.
  dialogs.answerPrompt(std::nullopt);

  // On the shown version it asks once, too.
  QTest::mouseDClick(handle(), Qt::LeftButton, {}, rowCentre(v2));
  ASSERT_EQ(dialogs.prompts.size(), 1u);
  EXPECT_EQ(dialogs.prompts.front().prompt.message, "Rename v2");
  dialogs.answerPrompt(std::nullopt);
}

TEST_F(SidebarTest, WithoutAProjectThereAreNoRowsAndThePopUpOffersACopy) {
  // TearDown() detaches once more, so detach() has to accept being called without a project.
  versions.detach();
  EXPECT_TRUE(sidebar().roots().empty());
  EXPECT_EQ(selected(), nullptr);
  // With no version on show there is no number to name, so the first entry is the plain "Copy".
  EXPECT_EQ(sidebar().newVersionMenu()->actions().value(0)->text(), "Copy");
}

}  // namespace
}  // namespace quillmere
