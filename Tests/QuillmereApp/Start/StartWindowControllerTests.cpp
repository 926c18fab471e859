/*
 * Checks what the start window lists, how it labels and draws each entry, and what a click, a key
 * or an accessibility press on it does. The decision tests call plain functions with tables of
 * cases, while the window tests build a ProjectController over recorded dialogs, show the start
 * window and inspect its live widgets. Stored preferences and files on disk are set up before the
 * window is shown, because showing it is what builds the list. Pictures arrive later, so a test
 * that looks at a thumbnail first waits for the controller to stop being busy. Widgets are found
 * by visible text or accessible name, and the outcome is read from the controller's session, the
 * recorded alerts and panels, or the files themselves.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAccessible>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <fstream>
#include <sstream>

#include "Application/ProjectController.hpp"
#include "Window/CanvasWindowController.hpp"
#include "AppShellFixture.hpp"
#include "Platform/Files.hpp"
#include "Platform/PreferencesFile.hpp"
#include "Start/StartWindowController.hpp"
#include "Store/ProjectStore.hpp"
#include "System/RelativeTime.hpp"
#include "System/Theme.hpp"
#include "WidgetPixels.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::AppShellTest;
using testing::TempDirectory;

// Matches either the text or the accessible name, so buttons without a caption can be found too.
// Hidden buttons are passed over, and nullptr means no visible match.
QPushButton* button(QWidget* window, const QString& text) {
  for (QPushButton* found : window->findChildren<QPushButton*>()) {
    if ((found->text() == text || found->accessibleName() == text) && found->isVisible()) return found;
  }
  return nullptr;
}

// Widgets added to a visible window show on the next turn of the event loop.
/// Waits until every picture the start window asked for is on its card (they are made elsewhere).
void waitForThumbnails(ProjectController& controller) {
  // ASSERT macros return from the enclosing function, which therefore has to be void. The limit is
  // 60 seconds, and the wait ends as soon as nothing is pending.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.start().thumbnails().busy(); }, 60000));
}

std::vector<FileCard*> cards(QWidget* window) {
  // Pending events run first, otherwise cards that were just added would still count as hidden and
  // be left out below.
  QCoreApplication::processEvents();
  std::vector<FileCard*> found;
  for (FileCard* card : window->findChildren<FileCard*>())
    if (card->isVisible()) found.push_back(card);
  return found;
}

// Compares the accessible name, which for a file is its name without the extension. Each call runs
// the event loop through cards(), and a hidden or absent card gives nullptr.
FileCard* card(QWidget* window, const QString& name) {
  for (FileCard* card : cards(window))
    if (card->accessibleName() == name) return card;
  return nullptr;
}

// The visible plain labels of the scrolling part, top to bottom.
QStringList contentTexts(QWidget* window) {
  QCoreApplication::processEvents();
  std::vector<QLabel*> labels;
  for (QLabel* label : window->findChildren<QLabel*>()) {
    // A QLabel defaults to automatic text format, so this keeps just the labels that were
    // explicitly set to plain text.
    if (!label->isVisible() || label->textFormat() != Qt::PlainText) continue;
    // Labels directly inside a card are skipped, so a file's own name or place can't be mistaken
    // for a section heading.
    if (label->parentWidget() && qobject_cast<FileCard*>(label->parentWidget())) continue;
    labels.push_back(label);
  }
  // findChildren follows the object tree, not the layout. The labels may have different parents,
  // so their positions are mapped to the window before they are compared.
  std::sort(labels.begin(), labels.end(), [window](QLabel* a, QLabel* b) {
    return a->mapTo(window, QPoint()).y() < b->mapTo(window, QPoint()).y();
  });
  QStringList texts;
  // Only the two headings and the empty-list hint are kept, so tests can compare the whole list
  // without depending on other wording in the window.
  for (QLabel* label : labels)
    if (label->text() == "UNSAVED" || label->text() == "RECENT" || label->text().startsWith("Files you"))
      texts << label->text();
  return texts;
}

// Binary mode keeps every byte as stored, so two results can be compared to prove a file was not
// touched. A file that can't be opened gives an empty string.
std::string bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Edits a project file behind the application's back. sqlite3_exec runs several statements
// separated by semicolons, so one call can carry a whole schema change.
void runSQL(const fs::path& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  // The message is allocated by SQLite and must be released with its own function, which accepts
  // null when there was no error.
  sqlite3_free(error);
  sqlite3_close(db);
}

// MARK: - Decisions

TEST(StartWindowDecisions, RecentFilesKeepExistingPathsInOrderAndCorrectTheStoredList) {
  // Each case stores a list, ages the preferences file, asks for the recent files, then checks
  // three things: what is shown, what is stored afterwards, and whether the file was written at
  // all.
  TempDirectory temp;
  const fs::path untitled = temp / "Untitled";
  fs::create_directories(untitled);
  // The name picks the folder: "Untitled/Untitled.qmere" lands in the directory passed as the home
  // of unsaved canvases, while "a.qmere" goes under "files". The file gets one byte of content, as
  // only its existence matters here.
  const auto file = [&](const std::string& name) {
    const fs::path path = (name.starts_with("Untitled/") ? temp / name : temp / "files" / name);
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
    return path.string();
  };
  std::vector<std::string> many;
  for (int i = 1; i <= 8; ++i) many.push_back(file("f" + std::to_string(i) + ".qmere"));
  const std::string a = file("a.qmere"), b = file("b.qmere"), canvas = file("Untitled/Untitled.qmere");
  // This path is never created, so it stands for a file that has been deleted or moved.
  const std::string gone = (temp / "files/gone.qmere").string();

  struct Case {
    const char* name;
    std::vector<std::string> stored;
    std::vector<std::string> shown;
    std::optional<std::vector<std::string>> storedAfter;  // nothing: the file is not rewritten
  };
  const Case cases[] = {
      {"missing paths are dropped and written back", {gone, a, gone, b}, {a, b}, std::vector{a, b}},
      {"nothing is written when every file exists", {a, b}, {a, b}, std::nullopt},
      {"unsaved canvases are shown elsewhere but stay stored", {canvas, a}, {a}, std::nullopt},
      {"the first six in the stored order", many, {many.begin(), many.begin() + 6}, std::nullopt},
      {"an empty list", {}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PreferencesFile preferences(temp / "preferences.json");
    preferences.set(ProjectDirectory::recentProjectsKey, c.stored);
    // Setting the time back a full day makes any rewrite show up as a changed modification time,
    // even where file times are coarse.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(preferences.file(), old);

    std::vector<std::string> shown;
    for (const fs::path& path : startRecentFiles(preferences, untitled)) shown.push_back(path.string());
    EXPECT_EQ(shown, c.shown);
    // Without a storedAfter value the stored list must equal the input, even where fewer entries
    // are shown: eight stored files show six, yet all eight stay stored.
    EXPECT_EQ(preferences.texts(ProjectDirectory::recentProjectsKey), c.storedAfter.value_or(c.stored));
    // Both sides are booleans: the old time must survive exactly when no rewrite is expected. In
    // the first case storedAfter is set, so the time has to differ.
    EXPECT_EQ(fs::last_write_time(preferences.file()) == old, !c.storedAfter.has_value());
  }

  // A stored value of the wrong type must read as an empty list instead of failing.
  const PreferencesFile preferences(temp / "other.json");
  preferences.set(ProjectDirectory::recentProjectsKey, std::string("not a list"));
  EXPECT_TRUE(startRecentFiles(preferences, untitled).empty());
}

TEST(StartWindowDecisions, PlaceNamesTheFolderOrTheRepositoryAndThePathBelowIt) {
  TempDirectory temp;
  fs::create_directories(temp / "plain/notes");
  // An empty .git directory is enough for the folder to count as a repository in this test.
  fs::create_directories(temp / "repo/.git");
  fs::create_directories(temp / "repo/ideas/2024");
  struct Case {
    fs::path file;
    std::string place;
  };
  // Outside a repository only the parent folder's name is expected. Inside one, the repository's
  // name comes first and the path below it follows, left out when the file lies at the top. The
  // last case needs "ideas/../ideas" reduced to "ideas" before the place is built.
  const Case cases[] = {
      {temp / "plain/notes/plan.qmere", "notes"},
      {temp / "repo/plan.qmere", "repo"},
      {temp / "repo/ideas/2024/plan.qmere", "repo · ideas/2024"},
      {temp / "repo/ideas/../ideas/plan.qmere", "repo · ideas"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    EXPECT_EQ(placeOf(c.file), c.place);
  }
}

TEST(StartWindowDecisions, ThumbnailFitShrinksButNeverEnlarges) {
  struct Case {
    Size bounds;
    double fit;
  };
  // The expected values are the smallest of 1, 220 / width and 132 / height. For 2200 × 264 that
  // is the smallest of 1, 0.1 and 0.5, so 0.1; for 100 × 50 both ratios exceed 1 and the fit stays
  // 1.
  const Case cases[] = {
      {{100, 50}, 1},      // smaller than the frame: natural size
      {{220, 132}, 1},     // exactly the frame
      {{440, 132}, 0.5},   // too wide
      {{220, 264}, 0.5},   // too tall
      {{2200, 264}, 0.1},  // the tighter side wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bounds.width) + " × " + std::to_string(c.bounds.height));
    EXPECT_DOUBLE_EQ(thumbnailFit(c.bounds), c.fit);
  }
}

TEST(StartWindowDecisions, GridRowsHoldThreeCardsAndTheLastMayBeShorter) {
  using Rows = std::vector<std::pair<std::size_t, std::size_t>>;
  struct Case {
    std::size_t count;
    Rows rows;
  };
  // Each pair is the index of a row's first card and the number of cards in it. Seven cards give
  // rows starting at 0, 3 and 6, the last holding one; no cards give no rows, not one empty row.
  const Case cases[] = {
      {0, {}},
      {1, {{0, 1}}},
      {3, {{0, 3}}},
      {4, {{0, 3}, {3, 1}}},
      {6, {{0, 3}, {3, 3}}},
      {7, {{0, 3}, {3, 3}, {6, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(gridRows(c.count), c.rows);
  }
}

TEST(StartWindowDecisions, StatusLineShowsConnectedAssistantsThenOffers) {
  using K = StatusButton::Kind;
  struct Case {
    const char* name;
    StartStatus status;
    std::vector<StatusButton> buttons;
  };
  // The first list of a status holds connected assistants and the second holds offers. The flag
  // that ends each expected button is true for the first offer alone, whether or not a connected
  // assistant stands before it.
  const Case cases[] = {
      {"nothing", {}, {}},
      {"nothing installed: the single offer",
       ConnectAssistantsController::startStatus(),
       {{K::offer, "Connect your AI assistant", true}}},
      {"one connected, one offer", {{"Claude"}, {"Connect Cursor"}}, {{K::connected, "Claude", false}, {K::offer, "Connect Cursor", true}}},
      {"two offers: only the first sparkles",
       {{}, {"Connect Claude", "More assistants"}},
       {{K::offer, "Connect Claude", true}, {K::offer, "More assistants", false}}},
      {"connected in order", {{"Claude", "Cursor"}, {}}, {{K::connected, "Claude", false}, {K::connected, "Cursor", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(statusButtons(c.status), c.buttons);
  }
}

// Inside the flat button the labels would paint in the button's text colour: the dot must be the
// system green and the words the secondary colour, in light and dark.
TEST(StartWindowStatus, AConnectedAssistantShowsAGreenDotAndSecondaryText) {
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
    // The palette is switched before the theme is read and the button is built, so both are taken
    // under the appearance being tested.
    testing::PaletteScope palette(appearance);
    const Theme& theme = Theme::current();
    // The button has no parent widget to delete it, so the unique_ptr owns it.
    std::unique_ptr<QPushButton> button(connectedStatusButton("Claude Code"));
    button->resize(button->minimumSize());
    button->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(button.get()));
    EXPECT_EQ(button->accessibleName(), "● Claude Code connected");
    const QList<QLabel*> labels = button->findChildren<QLabel*>();
    // The count guards the indexing below, where the first label is the dot and the second the
    // words.
    ASSERT_EQ(labels.size(), 2);
    // The most solid pixel of each label is in its colour.
    const auto solidest = [](QLabel* label) {
      const QImage image = testing::paintedAlone(*label);
      // Starts at alpha 0 and replaces only on a strictly higher alpha, so faint antialiased edges
      // lose to the glyph's solid inside. A label that paints nothing stays transparent and fails
      // the colour comparison.
      QColor best(Qt::transparent);
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          if (image.pixelColor(x, y).alpha() > best.alpha()) best = image.pixelColor(x, y);
      return best;
    };
    EXPECT_TRUE(testing::near(solidest(labels[0]), theme.green, 12)) << solidest(labels[0]).name().toStdString();
    // The secondary colour is the label colour at half its alpha: the alpha tells it from the button's text.
    EXPECT_TRUE(testing::near(solidest(labels[1]), theme.secondary, 12))
        << solidest(labels[1]).name(QColor::HexArgb).toStdString();
  }
}

TEST(StartWindowDecisions, RelativeTimeUsesTheLargestUnitInShortStyle) {
  // A fixed moment keeps the phrases independent of when the test runs.
  const Date now{800'000'000};
  struct Case {
    double offset;
    const char* phrase;
  };
  // Offsets are in seconds, negative for the past. Units are cut down, not rounded: 90 seconds is
  // 1 minute, 15 days is 2 weeks, and 7205 seconds is 2 hours. An offset of 0.4 lies slightly in
  // the future and still reads as 0 seconds ago.
  const Case cases[] = {
      {0, "0 sec. ago"},       {0.4, "0 sec. ago"},      {-5, "5 sec. ago"},      {-59, "59 sec. ago"},
      {-60, "1 min. ago"},     {-90, "1 min. ago"},      {-3600, "1 hr. ago"},    {-2 * 3600 - 5, "2 hr. ago"},
      {-3 * 86400, "3 days ago"}, {-15 * 86400, "2 wk. ago"}, {-800 * 86400, "2 yr. ago"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phrase);
    EXPECT_EQ(relativeTimePhrase(now.adding(c.offset), now, "en_US").toStdString(), c.phrase);
  }
  // This phrase is measured against the running clock, so only its fixed beginning can be
  // compared.
  EXPECT_TRUE(editedPhrase(Date::now()).startsWith("edited "));
}

// MARK: - The window

TEST_F(AppShellTest, TheStartWindowListsCanvasesThatHoldSomethingAndRecentFiles) {
  ProjectController controller(dialogs);
  controller.newCanvas();
  testing::performAddNode(*controller.session(), "Kept");
  // The path is copied now because the next newCanvas() replaces the current session.
  const fs::path kept = controller.session()->url();
  controller.newCanvas();  // stays empty, and is thrown away on close
  const fs::path plan = project("notes/plan.qmere", 2);
  // Opening and then closing the file is what puts it in the recent list; this test doesn't write
  // the preference itself.
  ASSERT_TRUE(controller.open(plan, true));
  controller.closeCurrent();

  controller.showStartWindow();
  waitForThumbnails(controller);
  QWidget* window = controller.start().window();
  ASSERT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "Quillmere");
  EXPECT_EQ(window->minimumSize(), QSize(640, 420));
  EXPECT_NE(button(window, "New Empty Canvas"), nullptr);
  EXPECT_NE(button(window, "Open…"), nullptr);
  EXPECT_NE(button(window, "Open Folder…"), nullptr);
  EXPECT_NE(button(window, "Connect your AI assistant"), nullptr);
  EXPECT_EQ(contentTexts(window), (QStringList{"UNSAVED", "RECENT"}));

  FileCard* canvas = card(window, "Untitled");
  ASSERT_NE(canvas, nullptr);
  EXPECT_TRUE(canvas->discardButton()->isVisible());
  EXPECT_TRUE(canvas->hasThumbnail());
  // The second canvas got no node, so it must have no card. The count of two further down also
  // rules out extra cards under other names.
  EXPECT_EQ(card(window, "Untitled 2"), nullptr);
  FileCard* recent = card(window, "plan");
  ASSERT_NE(recent, nullptr);
  EXPECT_FALSE(recent->discardButton()->isVisible());
  EXPECT_TRUE(recent->hasThumbnail());
  EXPECT_EQ(cards(window).size(), 2u);

  // A click on a card opens that very file and hides the start window.
  QTest::mouseClick(canvas, Qt::LeftButton);
  ASSERT_NE(controller.session(), nullptr);
  EXPECT_EQ(controller.session()->url(), kept);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(AppShellTest, OnlyEmptyCanvasesLeaveTheUnsavedSectionOut) {
  // Creates an unsaved canvas with nothing in it. The file exists before the window is shown, yet
  // neither a card nor the UNSAVED heading may appear.
  UntitledCanvases::create(UntitledCanvases::directory());
  ProjectController controller(dialogs);
  controller.showStartWindow();
  QWidget* window = controller.start().window();
  EXPECT_EQ(contentTexts(window), (QStringList{"RECENT", "Files you open will appear here."}));
  EXPECT_TRUE(cards(window).empty());
}

TEST_F(AppShellTest, ACanvasHoldingOnlyASuggestionIsListedAsUnsaved) {
  const fs::path url = UntitledCanvases::create(UntitledCanvases::directory());
  // The row goes straight into the database before the controller exists, so the canvas holds a
  // suggestion but no node by the time it is listed.
  runSQL(url,
         "INSERT INTO suggestions (id, seq, payload, status, created_at) "
         "VALUES ('0b6b2f1e-4f7c-4a4e-9d36-1f1c2a3b4c5d', 1, '[]', 'new', 0)");
  ProjectController controller(dialogs);
  controller.showStartWindow();
  waitForThumbnails(controller);
  QWidget* window = controller.start().window();
  EXPECT_EQ(contentTexts(window), (QStringList{"UNSAVED", "RECENT", "Files you open will appear here."}));
  FileCard* canvas = card(window, "Untitled");
  ASSERT_NE(canvas, nullptr);
  // Separates a picture that can't exist from one still being made: the card must have finished
  // waiting and still have no thumbnail.
  EXPECT_FALSE(canvas->isPending());
  EXPECT_FALSE(canvas->hasThumbnail()) << "no node to draw";
}

// Goes through three discards in turn: cancelled, of a canvas that isn't open, and of the open
// one. The dialogs record each alert, and answerAlert takes the index of the button, 0 for Discard
// and 1 for Cancel.
TEST_F(AppShellTest, DiscardingTheOpenCanvasClosesItAndItsWindowFirstAndAnotherLeavesItAlone) {
  ProjectController controller(dialogs);
  controller.newCanvas();
  testing::performAddNode(*controller.session(), "Other");
  const fs::path other = controller.session()->url();
  controller.newCanvas();
  testing::performAddNode(*controller.session(), "Open");
  const fs::path open = controller.session()->url();
  controller.showStartWindow();
  QWidget* window = controller.start().window();

  // Cancel changes nothing.
  ASSERT_NE(card(window, "Untitled 2"), nullptr);
  card(window, "Untitled 2")->discardButton()->click();
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_EQ(dialogs.alerts.front().alert.message, "Discard “Untitled 2”?");
  EXPECT_EQ(dialogs.alerts.front().alert.informativeText, "It was never saved, so it can't be brought back.");
  EXPECT_EQ(dialogs.alerts.front().alert.buttons, (QStringList{"Discard", "Cancel"}));
  EXPECT_EQ(dialogs.alerts.front().alert.destructiveButton, 0);
  // The alert must belong to the start window, not to the canvas window that is open at the same
  // time.
  EXPECT_EQ(dialogs.alerts.front().window, window);
  dialogs.answerAlert(1);
  EXPECT_TRUE(fs::exists(open));
  ASSERT_NE(controller.session(), nullptr);

  // Another canvas: the open one stays.
  ASSERT_NE(card(window, "Untitled"), nullptr);
  card(window, "Untitled")->discardButton()->click();
  dialogs.answerAlert(0);
  EXPECT_FALSE(fs::exists(other));
  ASSERT_NE(controller.session(), nullptr);
  EXPECT_EQ(controller.session()->url(), open);
  // Fetched while the project is still open, so its visibility can be checked again after the
  // discard.
  QWidget* canvasWindow = controller.windowController()->window();
  EXPECT_TRUE(canvasWindow->isVisible());

  // The open canvas: closed, then gone with its companions.
  ASSERT_NE(card(window, "Untitled 2"), nullptr);
  card(window, "Untitled 2")->discardButton()->click();
  dialogs.answerAlert(0);
  EXPECT_EQ(controller.session(), nullptr);
  EXPECT_FALSE(canvasWindow->isVisible());  // closed with its project, not left empty on screen
  EXPECT_TRUE(window->isVisible());
  // The empty suffix checks the project file itself. The other two are the write-ahead log and
  // shared-memory files that SQLite keeps beside a database, which must not be left behind.
  for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_FALSE(fs::exists(open.string() + suffix)) << suffix;
  EXPECT_TRUE(cards(window).empty());
  EXPECT_EQ(contentTexts(window), (QStringList{"RECENT", "Files you open will appear here."}));
}

TEST_F(AppShellTest, APressReleasedOutsideACardOpensNothing) {
  const fs::path plan = project("plan.qmere", 1);
  preferences().set(ProjectDirectory::recentProjectsKey, std::vector<std::string>{plan.string()});
  ProjectController controller(dialogs);
  controller.showStartWindow();
  FileCard* recent = card(controller.start().window(), "plan");
  ASSERT_NE(recent, nullptr);

  QTest::mousePress(recent, Qt::LeftButton, {}, QPoint(20, 20));
  // Positions are relative to the card, so its width plus 30 lies beyond the right edge. The
  // second press moves 10 pixels but is released inside, and that one must open the file.
  QTest::mouseRelease(recent, Qt::LeftButton, {}, QPoint(recent->width() + 30, 20));
  EXPECT_EQ(controller.session(), nullptr);

  QTest::mousePress(recent, Qt::LeftButton, {}, QPoint(20, 20));
  QTest::mouseRelease(recent, Qt::LeftButton, {}, QPoint(30, 30));
  ASSERT_NE(controller.session(), nullptr);
  EXPECT_EQ(controller.session()->url(), plan);
}

TEST_F(AppShellTest, ACardIsAButtonNamedForItsFileThatAnAccessibilityPressOpens) {
  const fs::path plan = project("plan.qmere", 1);
  preferences().set(ProjectDirectory::recentProjectsKey, std::vector<std::string>{plan.string()});
  ProjectController controller(dialogs);
  controller.showStartWindow();
  FileCard* recent = card(controller.start().window(), "plan");
  ASSERT_NE(recent, nullptr);

  // Asks for the same interface a screen reader would get, so the role, the name and the press
  // action are checked without any mouse or key event.
  QAccessibleInterface* access = QAccessible::queryAccessibleInterface(recent);
  ASSERT_NE(access, nullptr);
  EXPECT_EQ(access->role(), QAccessible::Button);
  EXPECT_EQ(access->text(QAccessible::Name), "plan");
  ASSERT_NE(access->actionInterface(), nullptr);
  // Press must be the sole action offered, as the whole list is compared.
  EXPECT_EQ(access->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
  access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_NE(controller.session(), nullptr);
  EXPECT_EQ(controller.session()->url(), plan);
}

// MARK: - The keyboard

// Where Tab brought the focus, and what a key there does.
struct FocusedKeyCase {
  // Also becomes the suffix of the test's name, so it must be unique and contain only letters,
  // digits or underscores.
  const char* name;
  /// The button's text, or the card's file name.
  QString target;
  Qt::Key key;
  enum class Outcome { newCanvas, openPanel, folderPanel, openPlan, discardAlert } outcome;
};

// GoogleTest finds this overload by argument lookup and prints the case's name on failure instead
// of the bytes of the struct.
void PrintTo(const FocusedKeyCase& c, std::ostream* out) { *out << c.name; }

// Combines the application fixture with one FocusedKeyCase per run, so each case starts from a
// fresh fixture.
class StartWindowKeys : public AppShellTest, public ::testing::WithParamInterface<FocusedKeyCase> {};

TEST_P(StartWindowKeys, TabReachesTheControlAndItsKeyPressesIt) {
  using Outcome = FocusedKeyCase::Outcome;
  const FocusedKeyCase& c = GetParam();
  const fs::path plan = project("plan.qmere", 1);
  preferences().set(ProjectDirectory::recentProjectsKey, std::vector<std::string>{plan.string()});
  {
    // An unsaved canvas with a node is needed for a Discard button to appear. Its session is
    // closed before the controller is created, so the window lists it as a finished file and no
    // session is open at the start.
    ProjectSession unsaved = ProjectSession::create(UntitledCanvases::create(UntitledCanvases::directory()));
    testing::performAddNode(unsaved, "Kept");
    unsaved.close();
  }
  ProjectController controller(dialogs);
  controller.showStartWindow();
  QWidget* window = controller.start().window();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  // Resolved in order: "Discard" means the button on the unsaved canvas's card, then a button with
  // that caption, then a card with that name. "plan" matches no button and so falls through to its
  // card.
  QWidget* target = c.target == "Discard" && card(window, "Untitled") ? card(window, "Untitled")->discardButton()
                    : button(window, c.target)                         ? static_cast<QWidget*>(button(window, c.target))
                                                                       : card(window, c.target);
  ASSERT_NE(target, nullptr);

  // Keys go to the native window, so Qt delivers them to whatever holds the focus. The limit of 30
  // turns an unreachable control into a failure instead of an endless loop.
  for (int tabs = 0; tabs < 30 && window->focusWidget() != target; ++tabs)
    QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
  ASSERT_EQ(window->focusWidget(), target) << "Tab never reached " << c.target.toStdString();
  QTest::keyClick(window->windowHandle(), c.key);

  switch (c.outcome) {
    case Outcome::newCanvas:
      ASSERT_NE(controller.session(), nullptr);
      // Both sides are standardized, so two spellings of the same folder compare equal.
      EXPECT_EQ(standardizedPath(controller.session()->url()).parent_path(),
                standardizedPath(UntitledCanvases::directory()));
      EXPECT_TRUE(dialogs.panels.empty());
      break;
    case Outcome::openPanel:
    case Outcome::folderPanel:
      // Return with nothing focused begins a new canvas, so this proves that the focused button
      // took the key and the window's own action did not run as well.
      EXPECT_EQ(controller.session(), nullptr) << "no new canvas";
      ASSERT_EQ(dialogs.panels.size(), 1u);
      EXPECT_EQ(dialogs.panels.front().panel.kind, c.outcome == Outcome::openPanel
                                                       ? Dialogs::FilePanel::Kind::openFile
                                                       : Dialogs::FilePanel::Kind::chooseFolder);
      break;
    case Outcome::openPlan:
      ASSERT_NE(controller.session(), nullptr);
      EXPECT_EQ(controller.session()->url(), plan);
      break;
    case Outcome::discardAlert:
      EXPECT_EQ(controller.session(), nullptr) << "no new canvas";
      ASSERT_EQ(dialogs.alerts.size(), 1u);
      EXPECT_EQ(dialogs.alerts.front().alert.message, "Discard “Untitled”?");
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Focus, StartWindowKeys,
    ::testing::Values(
        FocusedKeyCase{"ReturnOnNewCanvas", "New Empty Canvas", Qt::Key_Return, FocusedKeyCase::Outcome::newCanvas},
        FocusedKeyCase{"ReturnOnOpen", "Open…", Qt::Key_Return, FocusedKeyCase::Outcome::openPanel},
        FocusedKeyCase{"EnterOnOpen", "Open…", Qt::Key_Enter, FocusedKeyCase::Outcome::openPanel},
        FocusedKeyCase{"SpaceOnOpen", "Open…", Qt::Key_Space, FocusedKeyCase::Outcome::openPanel},
        FocusedKeyCase{"ReturnOnOpenFolder", "Open Folder…", Qt::Key_Return, FocusedKeyCase::Outcome::folderPanel},
        FocusedKeyCase{"ReturnOnARecentCard", "plan", Qt::Key_Return, FocusedKeyCase::Outcome::openPlan},
        FocusedKeyCase{"SpaceOnARecentCard", "plan", Qt::Key_Space, FocusedKeyCase::Outcome::openPlan},
        FocusedKeyCase{"ReturnOnADiscardButton", "Discard", Qt::Key_Return, FocusedKeyCase::Outcome::discardAlert}),
    [](const ::testing::TestParamInfo<FocusedKeyCase>& info) { return std::string(info.param.name); });

TEST_F(AppShellTest, ReturnWithNoControlFocusedBeginsANewCanvas) {
  ProjectController controller(dialogs);
  controller.showStartWindow();
  QWidget* window = controller.start().window();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  // The window may give a control the focus when it is activated. Clearing it leaves the Return
  // key to the window itself.
  if (QWidget* focused = window->focusWidget()) focused->clearFocus();
  QTest::keyClick(window->windowHandle(), Qt::Key_Return);
  ASSERT_NE(controller.session(), nullptr);
  EXPECT_EQ(standardizedPath(controller.session()->url()).parent_path(), standardizedPath(UntitledCanvases::directory()));
}

TEST_F(AppShellTest, UnreadableAndOlderFilesShowThePlaceholderAndStayUntouched) {
  const fs::path good = project("good.qmere", 1);
  const fs::path broken = damaged("broken.qmere");
  const fs::path older = project("older.qmere", 1);
  // Takes away a table and three columns and lowers the schema number, so the file is still a
  // valid database but has the layout of an older format.
  runSQL(older,
         "DROP TABLE categories; ALTER TABLE nodes DROP COLUMN category; ALTER TABLE nodes DROP COLUMN colour; "
         "ALTER TABLE nodes DROP COLUMN format; PRAGMA user_version = 10;");
  const fs::path empty = project("empty.qmere", 0);
  preferences().set(ProjectDirectory::recentProjectsKey,
                    std::vector<std::string>{good.string(), broken.string(), older.string(), empty.string()});
  // Read after all setup and before the controller exists, so a repair, an upgrade or any other
  // write made while listing would show as a difference.
  const std::string brokenBytes = bytesOf(broken), olderBytes = bytesOf(older);

  ProjectController controller(dialogs);
  controller.showStartWindow();
  waitForThumbnails(controller);
  QWidget* window = controller.start().window();
  struct Case {
    const char* name;
    bool thumbnail;
  };
  // Every file keeps its card, including the damaged one; only the picture is missing. The file
  // with no nodes has nothing to draw and is expected to look the same.
  for (const Case& c : {Case{"good", true}, Case{"broken", false}, Case{"older", false}, Case{"empty", false}}) {
    SCOPED_TRACE(c.name);
    FileCard* found = card(window, c.name);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->hasThumbnail(), c.thumbnail);
  }
  EXPECT_EQ(bytesOf(broken), brokenBytes);
  EXPECT_EQ(bytesOf(older), olderBytes);
}

TEST_F(AppShellTest, AFileEditedSinceItWasListedShowsItsNewPicture) {
  const fs::path plan = project("plan.qmere", 1);
  preferences().set(ProjectDirectory::recentProjectsKey, std::vector<std::string>{plan.string()});
  ProjectController controller(dialogs);
  controller.showStartWindow();
  waitForThumbnails(controller);
  QWidget* window = controller.start().window();
  FileCard* listed = card(window, "plan");
  ASSERT_NE(listed, nullptr);
  ASSERT_TRUE(listed->hasThumbnail());
  // Grabs the whole card as pixels while the first picture is on it, to compare with the card
  // after the edit.
  const QImage before = listed->grab().toImage();

  // An assistant adds to the file while the start window is up.
  const auto modified = fs::last_write_time(plan);
  {
    ProjectSession session = ProjectSession::open(plan);
    // The callback returns the transaction to apply, and allocate() is called once per node so
    // that each gets its own handle.
    session.perform([](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
      Transaction add{"Add Nodes", ChangeOrigin::agent, {}};
      // The three points lie far apart, so the drawing's extent changes along with its node count
      // and the new picture can't look like the old one.
      for (const Point at : {Point{-900, -400}, Point{900, -400}, Point{0, 500}}) {
        add.operations.push_back(GraphOperation::insertNode(
            Node::make(NodeID::random(), allocate(), NodeShape::circle, NodeGeometry{at, 1}, "More", "", std::nullopt,
                       std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, Date{100}, ChangeOrigin::agent,
                       std::nullopt)));
      }
      return add;
    });
    session.close();
  }
  // On a file system with coarse times the two writes could share one.
  if (fs::last_write_time(plan) == modified) fs::last_write_time(plan, modified + std::chrono::seconds(2));

  // The window is already visible; showing it again is what makes it look at the files anew. The
  // card is then looked up again instead of reusing the earlier pointer.
  controller.showStartWindow();
  waitForThumbnails(controller);
  FileCard* again = card(window, "plan");
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(again->hasThumbnail());
  EXPECT_NE(again->grab().toImage(), before);
}

TEST_F(AppShellTest, AThumbnailIsNeverLargerThanItsFrameTimesTheBackingScale) {
  const fs::path plan = project("plan.qmere", 12);
  // Scale 2 allows twice the 220 × 132 frame, so at most 440 × 264 pixels. With a device pixel
  // ratio of 2, Qt draws that image within the frame's logical size.
  const auto image = renderThumbnail(plan, 2);
  ASSERT_TRUE(image);
  EXPECT_LE(image->width(), 440);
  EXPECT_LE(image->height(), 264);
  EXPECT_DOUBLE_EQ(image->devicePixelRatio(), 2);
}

}  // namespace
}  // namespace quillmere
