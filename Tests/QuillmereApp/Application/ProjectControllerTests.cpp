#include <gtest/gtest.h>

#include <fstream>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLMERE_HAS_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || QUILLMERE_HAS_ADDRESS_SANITIZER
// The sanitizer runtime's count of the bytes its allocator hands out (its header is not always
// installed beside the compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <QCursor>
#include <QMainWindow>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QWheelEvent>

#include "Application/ProjectController.hpp"
#include "AppShellFixture.hpp"
#include "Canvas/Breadcrumb.hpp"
#include "Canvas/CanvasView.hpp"
#include "Canvas/LabelEditor.hpp"
#include "NodeMetrics.hpp"
#include "Platform/Files.hpp"
#include "Platform/PreferencesFile.hpp"
#include "Platform/UUID.hpp"
#include "Rendering/RenderFrame.hpp"
#include "Start/StartWindowController.hpp"
#include "Store/ProjectError.hpp"
#include "Store/FailureText.hpp"
#include "Store/ProjectStore.hpp"
#include "Store/Schema.hpp"
#include "CrowdedCanvas.hpp"
#include "Platform/Process.hpp"
#include "Support/ForeignFiles.hpp"
#include "Support/HeldRead.hpp"
#include "Support/OlderFiles.hpp"
#include "Support/ReadOnlyMedium.hpp"
#include "System/RecentDocuments.hpp"
#include "Window/CanvasWindowController.hpp"
#include "Window/SidebarViewController.hpp"
#include "Inspector/SuggestionsViewController.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::AppShellTest;
using testing::fileBytes;
using testing::folderNames;
using testing::ForeignFile;
using testing::foreignFiles;
using testing::ReadOnlyMedium;
using testing::refusalOf;
using testing::TempDirectory;

std::string title(ProjectController& controller) {
  return controller.windowController()->window()->windowTitle().toStdString();
}

std::int64_t nodeCount(const fs::path& file) {
  ProjectStore store = ProjectStore::open(file);
  const std::int64_t count = store.totalNodeCount();
  store.close();
  return count;
}

// MARK: - Decisions

TEST(ProjectTitles, NamedFilesUnderTheirRootAndUntitledCanvases) {
  struct Case {
    const char* name;
    const char* file;
    bool untitled;
    const char* displayName;
    std::optional<fs::path> root;
    const char* title;
  };
  const Case cases[] = {
      {"below the root", "/r/notes/ideas/plan.qmere", false, "plan", "/r/notes", "notes — ideas/plan.qmere"},
      {"directly in the root", "/r/notes/plan.qmere", false, "plan", "/r/notes", "notes — plan.qmere"},
      {"outside the root", "/elsewhere/plan.qmere", false, "plan", "/r/notes", "notes — plan.qmere"},
      {"a folder whose name only starts like the root", "/r/notes-old/plan.qmere", false, "plan", "/r/notes",
       "notes — plan.qmere"},
      {"another form of the root's path", "/r/notes/ideas/plan.qmere", false, "plan", "/r/x/../notes/",
       "notes — ideas/plan.qmere"},
      {"no root", "/r/notes/plan.qmere", false, "plan", std::nullopt, "plan.qmere"},
      {"untitled", "/data/Untitled/1234.qmere", true, "Untitled 2", std::nullopt, "Untitled 2 — not saved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(projectWindowTitle(c.file, c.untitled, c.displayName, c.root), c.title);
  }
}

TEST(ProjectWorkspaceRoot, ChosenFolderGitRootOrTheFilesFolder) {
  TempDirectory temp;
  fs::create_directories(temp / "notes/.git");
  fs::create_directories(temp / "notes/ideas");
  fs::create_directories(temp / "loose");
  const fs::path inRepo = temp / "notes/ideas/plan.qmere";
  const fs::path loose = temp / "loose/a.qmere";
  const fs::path ideas = temp / "notes/ideas";
  const fs::path other = temp / "other";
  struct Case {
    const char* name;
    std::optional<fs::path> file;
    bool untitled;
    std::optional<fs::path> chosen;
    std::optional<fs::path> last;
    std::optional<fs::path> root;
  };
  const Case cases[] = {
      {"nothing open, nothing chosen", std::nullopt, false, std::nullopt, other, std::nullopt},
      {"nothing open: the chosen folder", std::nullopt, false, ideas, other, ideas},
      {"untitled: the chosen folder first", temp / "u/1.qmere", true, ideas, other, ideas},
      {"untitled: else the last project's root", temp / "u/1.qmere", true, std::nullopt, other, other},
      {"named in a repository", inRepo, false, std::nullopt, other, temp / "notes"},
      {"named below the chosen folder", inRepo, false, ideas, other, ideas},
      {"named outside the chosen folder", inRepo, false, other, std::nullopt, temp / "notes"},
      {"a chosen folder that only starts like the file's", inRepo, false, temp / "notes/ide", std::nullopt,
       temp / "notes"},
      {"named outside any repository", loose, false, std::nullopt, std::nullopt, temp / "loose"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(projectWorkspaceRoot(c.file, c.untitled, c.chosen, c.last), c.root);
  }
}

TEST(ProjectFolders, WhereNewFilesAndSavedCanvasesStart) {
  const fs::path projects = "/home/u/Documents/Quillmere";
  EXPECT_EQ(newFileFolder(fs::path("/r/notes/ideas/plan.qmere"), false, fs::path("/r/notes"), projects), "/r/notes/ideas");
  EXPECT_EQ(newFileFolder(fs::path("/data/Untitled/1.qmere"), true, fs::path("/r/notes"), projects), "/r/notes");
  EXPECT_EQ(newFileFolder(fs::path("/data/Untitled/1.qmere"), true, std::nullopt, projects), projects);
  EXPECT_EQ(newFileFolder(std::nullopt, false, fs::path("/r/chosen"), projects), "/r/chosen");
  EXPECT_EQ(newFileFolder(std::nullopt, false, std::nullopt, projects), projects);

  EXPECT_EQ(saveCanvasFolder(fs::path("/saved"), fs::path("/root"), projects), "/saved");
  EXPECT_EQ(saveCanvasFolder(std::nullopt, fs::path("/root"), projects), "/root");
  EXPECT_EQ(saveCanvasFolder(std::nullopt, std::nullopt, projects), projects);
}

TEST(GitignoreOffer, OncePerRepositoryAndNeverWhenTheLinesAreThere) {
  struct Case {
    const char* name;
    const char* gitignore;
    std::vector<std::string> asked;
    bool writable;
    bool offered;
  };
  const Case cases[] = {
      {"nothing yet", "", {}, true, true},
      {"other ignore lines", "build/\n", {"/r/other"}, true, true},
      {"the companions already ignored", "build/\n*.qmere-wal\n", {}, true, false},
      {"mentioned in any form", "# keep qmere-wal out\n", {}, true, false},
      {"asked before", "", {"/r/other", "/r/notes"}, true, false},
      {"a folder this user cannot write", "", {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shouldOfferGitignore(c.gitignore, c.asked, "/r/notes", c.writable), c.offered);
  }
  EXPECT_EQ(gitignoreOfferText("notes").toStdString(),
            "Quillmere keeps two small companions beside each file (.qmere-wal and .qmere-shm). Add them to "
            "notes's .gitignore? The .qmere files themselves stay tracked.");
  EXPECT_EQ(noProjectFilesMessage("notes").toStdString(), "No Quillmere files in “notes” yet.");
}

TEST(ProjectMenuValidation, SaveDuplicateAndClearMenu) {
  struct Case {
    const char* name;
    MenuAction action;
    bool open, untitled, recentsEmpty;
    MenuItemState state;
  };
  const Case cases[] = {
      {"save, nothing open", MenuAction::saveProject, false, false, true, MenuItemState::enabledWhen(false, QString("Save"))},
      {"save, a named file", MenuAction::saveProject, true, false, true, MenuItemState::enabledWhen(true, QString("Save"))},
      {"save, an untitled canvas", MenuAction::saveProject, true, true, true, MenuItemState::enabledWhen(true, QString("Save…"))},
      {"duplicate, nothing open", MenuAction::duplicateCanvas, false, false, true, MenuItemState::enabledWhen(false)},
      {"duplicate, open", MenuAction::duplicateCanvas, true, true, true, MenuItemState::enabledWhen(true)},
      {"clear, empty list", MenuAction::clearRecents, true, false, true, MenuItemState::enabledWhen(false)},
      {"clear, files listed", MenuAction::clearRecents, false, false, false, MenuItemState::enabledWhen(true)},
      {"new canvas, always", MenuAction::newCanvas, false, false, true, MenuItemState::enabledWhen(true)},
      {"open folder, always", MenuAction::openFolder, false, false, true, MenuItemState::enabledWhen(true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(projectMenuItemState(c.action, c.open, c.untitled, c.recentsEmpty), c.state);
  }
}

TEST(ProjectAlerts, FailuresReadAsSentences) {
  EXPECT_EQ(alertText(ProjectError::notAProject("/r/notes.qmere")).toStdString(), "“notes.qmere” is not a Quillmere project.");
  EXPECT_EQ(alertText(fs::filesystem_error("cannot open", fs::path("/r/plan.qmere"),
                                           std::make_error_code(std::errc::no_such_file_or_directory)))
                .toStdString(),
            "“plan.qmere”: No such file or directory.");
  EXPECT_EQ(alertText(std::runtime_error("database is locked")).toStdString(), "database is locked");
}

// Where the open file stands decides what the window says: at its path nothing; moved with its
// folder, where it is now; deleted, that it is gone; and back at its path, nothing again.
TEST(FileStandings, TheTitleAndTheNoticeFollowWhereTheFileIs) {
  const fs::path opened = "/work/notes/ideas/plan.qmere";
  const fs::path moved = "/work/notes/ideas-renamed/plan.qmere";
  const fs::path target = "/data/real/plan.qmere";  // where a link at `opened` led
  struct Case {
    const char* name;
    bool atItsPath;
    std::optional<fs::path> heldAt;
    std::optional<fs::path> linkTarget;
    FileStanding expected;
    std::optional<fs::path> linkLeadsTo = std::nullopt;
  };
  const Case cases[] = {
      {"at its path", true, std::nullopt, std::nullopt, {false, std::nullopt, opened, QString()}},
      {"at its path, the connection naming it", true, opened, std::nullopt, {false, std::nullopt, opened, QString()}},
      {"moved with its folder", false, moved, std::nullopt, {true, moved, moved, fileGoneNotice("plan.qmere", moved)}},
      {"deleted", false, std::nullopt, std::nullopt, {true, std::nullopt, opened, fileGoneNotice("plan.qmere")}},
      {"not at its path yet named there", false, fs::path("/work/notes/ideas/./plan.qmere"), std::nullopt,
       {true, std::nullopt, opened, fileGoneNotice("plan.qmere")}},
      {"opened through a link, the link removed", false, target, target,
       {true, target, target, linkRemovedNotice("plan.qmere", target), true}},
      {"opened through a link, the file it led to moved", false, moved, target,
       {true, moved, moved, fileGoneNotice("plan.qmere", moved)}},
      {"opened through a link, the file it led to deleted", false, std::nullopt, target,
       {true, std::nullopt, opened, fileGoneNotice("plan.qmere")}},
      {"opened through a link, at its path", true, target, target, {false, std::nullopt, opened, QString()}},
      {"opened through a link that leads to another file now", false, target, target,
       {true, target, target, linkRemovedNotice("plan.qmere", target, LinkChange::retargeted), false, true},
       fs::path("/data/real/other.qmere")},
      {"opened through a link that leads to the file it led to again", false, target, target,
       {true, target, target, linkRemovedNotice("plan.qmere", target), true}, target},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fileStanding(opened, c.atItsPath, c.heldAt, c.linkTarget, c.linkLeadsTo), c.expected);
  }
  EXPECT_EQ(linkRemovedNotice("plan.qmere", target, LinkChange::retargeted).toStdString(),
            "The link \u201Cplan.qmere\u201D this file was opened through now leads to another file. Go on at the "
            "file it led to, \u201C/data/real/plan.qmere\u201D, which is still there.");
  EXPECT_EQ(linkRemovedNotice("plan.qmere", target).toStdString(),
            "The link \u201Cplan.qmere\u201D this file was opened through was removed. Go on at the file it led to, "
            "\u201C/data/real/plan.qmere\u201D, which is still there.");
}

// Every form of the notices that must keep their words does: the read-only one says "read-only",
// the removed link's says "link" and "Go on", at any width down to the narrowest canvas.
TEST(FileStandings, ShortNoticesKeepTheirWords) {
  const QFont font = Breadcrumb::fontOf({QString(), ColourRole::label, QFont::Normal});
  const std::string name = "quarterly-budget-planning-for-the-whole-team.qmere";
  for (const qreal width : {40.0, 120.0, 200.0, 300.0, 2000.0}) {
    SCOPED_TRACE(width);
    const QString readOnly = fittedNotice(readOnlyNoticeForms(name), font, width);
    EXPECT_TRUE(readOnly.contains("read-only")) << readOnly.toStdString();
    EXPECT_TRUE(readOnly.startsWith("\u201Cq")) << readOnly.toStdString();
    const QString link = fittedNotice(linkRemovedNoticeForms(name, "/data/real/" + name), font, width);
    EXPECT_TRUE(link.contains("ink")) << link.toStdString();
    EXPECT_TRUE(link.contains("Go on")) << link.toStdString();
  }
}

// MARK: - The controller with scripted dialogs

class ProjectControllerTest : public AppShellTest {
 protected:
  ProjectController controller{dialogs};
};

// Opened through a link, the link only is removed (the file's own link, or a folder's on the way):
// the window says so and offers to go on at the file it led to; clicking the notice does, with the
// title being typed, and edits reach that file again.
TEST_F(ProjectControllerTest, AProjectOpenedThroughARemovedLinkOffersToGoOnAtTheFileItLedTo) {
  enum class Link { file, folder };
  for (const Link link : {Link::file, Link::folder}) {
    SCOPED_TRACE(link == Link::file ? "the file's link" : "a folder's link");
    const std::string folder = link == Link::file ? "file-link" : "folder-link";
    const fs::path real = project(folder + "/real/plan.qmere", 1);
    fs::create_directories(temp / folder / "links");
    const fs::path linkPath = link == Link::file ? temp / folder / "links/plan.qmere" : temp / folder / "links/linked";
    if (link == Link::file)
      fs::create_symlink(real, linkPath);
    else
      fs::create_directory_symlink(real.parent_path(), linkPath);
    const fs::path opened = link == Link::file ? linkPath : linkPath / "plan.qmere";

    ASSERT_TRUE(controller.open(opened, true));
    CanvasView& canvas = controller.windowController()->canvas();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.windowController()->window()));
    const NodeID node = controller.session()->graph().nodes().begin()->first;
    canvas.editTitle(node);
    ASSERT_NE(canvas.labelEditor(), nullptr);
    canvas.labelEditor()->selectAll();
    QTest::keyClicks(canvas.labelEditor(), "Going on");

    fs::remove(linkPath);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isFileGone(); }, 10000));
    ASSERT_TRUE(canvas.activityPill()->isVisible());
    EXPECT_EQ(canvas.activityPill()->text(), linkRemovedNotice("plan.qmere", fs::canonical(real)));
    EXPECT_TRUE(dialogs.alerts.empty());
    EXPECT_NE(canvas.labelEditor(), nullptr);  // nothing else on screen changed

    QTest::mouseClick(canvas.activityPill(), Qt::LeftButton, {}, canvas.activityPill()->rect().center());
    ASSERT_NE(controller.session(), nullptr);
    EXPECT_EQ(standardizedPath(controller.session()->url()), fs::canonical(real));
    EXPECT_FALSE(controller.isFileGone());
    EXPECT_FALSE(canvas.activityPill()->isVisible());
    ASSERT_NE(canvas.labelEditor(), nullptr);
    EXPECT_EQ(canvas.labelEditor()->toPlainText(), "Going on");
    QTest::keyClick(canvas.labelEditor(), Qt::Key_Return);
    EXPECT_TRUE(dialogs.alerts.empty()) << dialogs.alertTexts();
    controller.closeCurrent();
    ProjectSession reopened = ProjectSession::open(real);
    ASSERT_EQ(reopened.graph().nodes().size(), 1u);
    EXPECT_EQ(reopened.graph().nodes().begin()->second.label, "Going on");
    reopened.close();
  }
}

// An edit refused once the link alone went, whether or not the window told it yet: the refusal
// names the link and the file it led to and offers to go on there; going on, the next edit is saved
// in that file; cancelled, nothing changes.
// The link a file was opened through removed, or made to lead to another project (`ln -sfn`): the
// canvas is still the file it led to, nothing goes into the other file, and an edit offers to go on
// at the file the canvas shows.
TEST_F(ProjectControllerTest, AnEditRefusedAfterTheLinkWentOffersToGoOnAtTheFileItLedTo) {
  struct Case {
    const char* name;
    bool afterTheNotice;
    int button;
    LinkChange change = LinkChange::removed;
  } cases[] = {{"after the notice, going on", true, 0},
               {"before the window looked, going on", false, 0},
               {"after the notice, cancelled", true, 1},
               {"retargeted, after the notice, going on", true, 0, LinkChange::retargeted},
               {"retargeted, before the window looked, going on", false, 0, LinkChange::retargeted},
               {"retargeted, after the notice, cancelled", true, 1, LinkChange::retargeted}};
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = "refused-" + std::to_string(++made);
    const bool retargeted = c.change == LinkChange::retargeted;
    // Retargeted, the link and both files share a folder: the window could take the file it led to
    // for the file moved there.
    const fs::path real = project(folder + (retargeted ? "/a.qmere" : "/real/plan.qmere"), 2);
    const fs::path other = project(folder + "/b.qmere", 3);
    fs::create_directories(temp / folder / "links");
    const fs::path link = temp / folder / (retargeted ? "plan.qmere" : "links/plan.qmere");
    fs::create_symlink(real, link);
    ASSERT_TRUE(controller.open(link, true));
    CanvasView& canvas = controller.windowController()->canvas();
    QWidget* window = controller.windowController()->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const auto deleteOneNode = [&] {
      canvas.setFocus();
      canvas.interaction().select({controller.session()->graph().nodes().begin()->first});
      canvas.refreshUI();
      QTest::keyClick(window->windowHandle(), Qt::Key_Delete);
    };

    if (retargeted) {
      // As `ln -sfn` does it: a new link renamed over the old one.
      const fs::path next = temp / folder / "plan.qmere.next";
      fs::create_symlink(other, next);
      fs::rename(next, link);
    } else {
      fs::remove(link);
    }
    if (c.afterTheNotice) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isFileGone(); }, 10000));
      // The canvas is still the file the link led to, and says so.
      EXPECT_EQ(standardizedPath(controller.session()->url()), standardizedPath(link));
      EXPECT_NE(title(controller).find(fs::canonical(real).filename().string()), std::string::npos)
          << title(controller);
    }
    deleteOneNode();
    ASSERT_EQ(dialogs.alerts.size(), 1u) << dialogs.alertTexts();
    const Dialogs::Alert& alert = dialogs.alerts.front().alert;
    EXPECT_EQ(alert.message.toStdString(),
              std::string("The link \u201Cplan.qmere\u201D this file was opened through ") +
                  (retargeted ? "now leads to another file" : "was removed") +
                  ", so the change was not saved. The file it led to is still at \u201C" +
                  fs::canonical(real).string() + "\u201D: go on there to keep changing it.");
    EXPECT_EQ(alert.buttons,
              (QStringList{"Go on at \u201C" + QString::fromStdString(real.filename().string()) + "\u201D", "Cancel"}));
    dialogs.answerAlert(c.button);

    ASSERT_NE(controller.session(), nullptr);
    if (c.button == 0) {
      EXPECT_EQ(standardizedPath(controller.session()->url()), fs::canonical(real));
      EXPECT_FALSE(controller.isFileGone());
      deleteOneNode();
      EXPECT_TRUE(dialogs.alerts.empty()) << dialogs.alertTexts();
    } else {
      EXPECT_EQ(standardizedPath(controller.session()->url()), standardizedPath(link));
      EXPECT_TRUE(dialogs.alerts.empty());
    }
    controller.closeCurrent();
    ProjectSession reopened = ProjectSession::open(real);
    EXPECT_EQ(reopened.graph().nodes().size(), c.button == 0 ? 1u : 2u);
    reopened.close();
    // Nothing went into the file the link leads to now.
    ProjectSession untouched = ProjectSession::open(other);
    EXPECT_EQ(untouched.graph().nodes().size(), 3u);
    untouched.close();
  }
}

TEST_F(ProjectControllerTest, TheOpenFileThroughAnotherFormOfItsPathOnlyComesForward) {
  const fs::path plan = project("notes/ideas/plan.qmere", 2);
  ASSERT_TRUE(controller.open(plan, true));
  ProjectSession* first = controller.session();
  ASSERT_TRUE(controller.isPolling());
  controller.windowController()->window()->hide();

  EXPECT_TRUE(controller.open(temp / "notes/ideas/../ideas/./plan.qmere", true));
  EXPECT_EQ(controller.session(), first);  // no second session, nothing reloaded
  EXPECT_TRUE(controller.isPolling());
  EXPECT_TRUE(controller.windowController()->window()->isVisible());
  EXPECT_TRUE(dialogs.alerts.empty());
}

TEST_F(ProjectControllerTest, ADamagedFileLeavesTheOpenProjectAsItWas) {
  const fs::path plan = project("notes/plan.qmere", 1);
  const fs::path broken = damaged("notes/broken.qmere");
  ASSERT_TRUE(controller.open(plan, true));
  ProjectSession* first = controller.session();
  const std::string before = title(controller);

  EXPECT_FALSE(controller.open(broken, true));
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_EQ(dialogs.alerts.front().alert.message.toStdString(), "“broken.qmere” is not a Quillmere project.");
  EXPECT_EQ(dialogs.alerts.front().window, controller.windowController()->window());  // a sheet on the canvas
  EXPECT_EQ(controller.session(), first);
  EXPECT_EQ(title(controller), before);
  EXPECT_EQ(preferences().text(ProjectDirectory::openProjectKey), standardizedPath(plan).string());

  EXPECT_FALSE(controller.open(broken, false));  // silently
  EXPECT_EQ(dialogs.alerts.size(), 1u);
}

// A foreign file with our application id was once switched to WAL, and so changed, before it was
// refused; one in WAL mode was left with -wal and -shm files beside it.
TEST_F(ProjectControllerTest, AForeignFileIsRefusedAsItWasFound) {
  fs::create_directories(temp / "foreign");
  for (const ForeignFile& foreign : foreignFiles()) {
    SCOPED_TRACE(foreign.name);
    const fs::path file = temp / "foreign/notes.qmere";
    fs::remove(file);
    foreign.write(file);
    const std::string bytes = fileBytes(file);
    const std::set<std::string> names = folderNames(temp / "foreign");
    dialogs.alerts.clear();

    EXPECT_FALSE(controller.open(file, true));
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    // Damage found in it is told about the file, as every other alert names its file.
    std::string expected = refusalOf(foreign, file);
    if (const std::string damaged = "The project file is damaged: "; expected.starts_with(damaged))
      expected = "\u201Cnotes.qmere\u201D: the file is damaged and cannot be read (" + expected.substr(damaged.size()) + ").";
    EXPECT_EQ(dialogs.alerts.front().alert.message.toStdString(), expected);
    EXPECT_EQ(controller.session(), nullptr);
    EXPECT_EQ(fileBytes(file), bytes) << "the refused file was changed";
    EXPECT_EQ(folderNames(temp / "foreign"), names) << "files were left beside the refused one";
  }
}

// SQLite's bare words once made the whole alert.
TEST_F(ProjectControllerTest, AnUnreadableFileIsNamedInTheAlert) {
  const fs::path file = project("notes/torn.qmere", 2);
  std::string bytes = fileBytes(file);
  ASSERT_GT(bytes.size(), 8192u);
  std::fill(bytes.begin() + 4096, bytes.end(), '\xff');  // every page after the table list
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

  EXPECT_FALSE(controller.open(file, true));
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_EQ(dialogs.alerts.front().alert.message.toStdString(),
            "\u201Ctorn.qmere\u201D: the file is damaged and cannot be read (database disk image is malformed).");
}

// A damaged row once made an alert that named no file, while another project stood open.
TEST_F(ProjectControllerTest, ADamagedRowNamesTheFileItIsIn) {
  const fs::path plan = project("notes/plan.qmere", 1);
  const fs::path rows = project("notes/rows.qmere", 2);
  std::string id;
  {
    Database database(rows, false);
    id = *database.scalar("SELECT id FROM nodes ORDER BY handle LIMIT 1", [](const Row& row) { return row.text(0); });
    database.run("UPDATE nodes SET shape = 9 WHERE id = ?", {id});
  }
  ASSERT_TRUE(controller.open(plan, true));
  dialogs.alerts.clear();

  EXPECT_FALSE(controller.open(rows, true));
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_EQ(dialogs.alerts.front().alert.message.toStdString(),
            "\u201Crows.qmere\u201D: the file is damaged and cannot be read (bad node row " + id + ").");
}

TEST_F(ProjectControllerTest, OpeningRecordsAndTitlesNamedFilesAndUntitledCanvases) {
  fs::create_directories(temp / "notes/.git");
  const fs::path plan = project("notes/ideas/plan.qmere");
  ASSERT_TRUE(controller.open(plan, true));
  EXPECT_EQ(title(controller), "notes — ideas/plan.qmere");
  EXPECT_EQ(controller.windowController()->window()->windowFilePath().toStdString(), plan.string());
  EXPECT_EQ(preferences().text(ProjectDirectory::openProjectKey), plan.string());
  EXPECT_EQ(preferences().texts(ProjectDirectory::recentProjectsKey), std::vector<std::string>{plan.string()});
  EXPECT_EQ(RecentDocuments::paths(), std::vector<fs::path>{plan});
  dialogs.alerts.clear();  // the .gitignore offer

  controller.newCanvas();
  ASSERT_TRUE(controller.isUntitled());
  EXPECT_EQ(title(controller), "Untitled — not saved");
  EXPECT_TRUE(controller.windowController()->window()->windowFilePath().isEmpty());
  EXPECT_EQ(preferences().text(ProjectDirectory::openProjectKey), controller.session()->url().string());
  // Untitled canvases enter neither recent list.
  EXPECT_EQ(preferences().texts(ProjectDirectory::recentProjectsKey), std::vector<std::string>{plan.string()});
  EXPECT_EQ(RecentDocuments::paths(), std::vector<fs::path>{plan});

  controller.closeCurrent();
  // The entry goes as the close on the closing thread ends.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !preferences().text(ProjectDirectory::openProjectKey); }, 10000));
  EXPECT_FALSE(controller.isPolling());
}

TEST_F(ProjectControllerTest, AnUntitledCanvasIsDiscardedOnCloseOnlyWhenItHoldsNothing) {
  struct Case {
    const char* name;
    std::function<void(ProjectStore&)> fill;
    bool kept;
  };
  const Case cases[] = {
      {"empty", [](ProjectStore&) {}, false},
      {"a node",
       [](ProjectStore& store) {
         store.seed({GraphOperation::insertNode(testing::freshNode(NodeHandle(1), "Kept"))}, store.currentVersionID());
       },
       true},
      {"only an assistant's suggestion",
       [](ProjectStore& store) {
         store.database().run("INSERT INTO suggestions (id, seq, payload, status, created_at) VALUES (?, 1, '{}', 'new', 0)",
                              {UUID::random().string()});
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    controller.newCanvas();
    ASSERT_NE(controller.session(), nullptr);
    const fs::path canvas = controller.session()->url();
    {
      // As the server would, through a connection of its own.
      ProjectStore store = ProjectStore::open(canvas);
      c.fill(store);
      store.close();
    }
    controller.closeCurrent();
    EXPECT_EQ(fs::exists(canvas), c.kept);
    EXPECT_EQ(fs::exists(canvas.string() + "-wal"), c.kept);
  }
}

TEST_F(ProjectControllerTest, SavingAnUntitledCanvasGivesItAFileOfItsOwn) {
  fs::create_directories(temp / "notes/.git");
  fs::create_directories(temp / "notes/ideas");
  controller.newCanvas();
  testing::performAddNode(*controller.session(), "Keep me");  // so the first canvas stays
  controller.newCanvas();
  ASSERT_EQ(controller.displayName(), "Untitled 2");
  testing::performAddNode(*controller.session(), "First idea");
  const fs::path old = controller.session()->url();

  controller.saveProject();
  ASSERT_EQ(dialogs.panels.size(), 1u);
  EXPECT_EQ(dialogs.panels.front().panel.title.toStdString(), "Save Canvas");
  EXPECT_EQ(dialogs.panels.front().panel.proposedName.toStdString(), "Untitled 2");
  EXPECT_EQ(dialogs.panels.front().panel.directory, ProjectDirectory::standard());
  const fs::path destination = temp / "notes/ideas/Untitled 2.qmere";
  dialogs.answerPanel(destination);

  ASSERT_NE(controller.session(), nullptr);
  EXPECT_EQ(controller.session()->url(), destination);
  EXPECT_FALSE(controller.isUntitled());
  EXPECT_EQ(title(controller), "notes — ideas/Untitled 2.qmere");
  EXPECT_EQ(controller.session()->store().meta(UntitledCanvases::nameKey), std::nullopt);
  EXPECT_EQ(controller.session()->graph().nodes().size(), 1u);
  for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_FALSE(fs::exists(old.string() + suffix)) << suffix;
  // Nothing of the copy is left beside the destination.
  for (const auto& entry : fs::directory_iterator(temp / "notes/ideas"))
    EXPECT_TRUE(entry.path().filename().string().starts_with("Untitled 2.qmere")) << entry.path();
  EXPECT_EQ(preferences().text(ProjectController::lastSaveDirectoryKey), (temp / "notes/ideas").string());

  // The next untitled canvas's Save starts where this one went.
  controller.newCanvas();
  dialogs.alerts.clear();
  controller.saveProject();
  ASSERT_EQ(dialogs.panels.size(), 1u);
  EXPECT_EQ(dialogs.panels.front().panel.directory, temp / "notes/ideas");
  dialogs.answerPanel(std::nullopt);  // cancelled: nothing changes
  EXPECT_TRUE(controller.isUntitled());
}

TEST_F(ProjectControllerTest, SavingKeepsCommitsAnotherConnectionLeftInTheWriteAheadLog) {
  controller.newCanvas();
  const fs::path canvas = controller.session()->url();
  // A reader whose snapshot predates the server's commit keeps that commit out of the main file:
  // no checkpoint may move it there while the reader looks.
  ProjectStore reader = ProjectStore::open(canvas);
  reader.database().run("BEGIN");
  reader.database().scalar("SELECT count(*) FROM nodes", [](const Row& row) { return row.integer(0); });
  ProjectSession server = ProjectSession::open(canvas);
  testing::performAddNode(server, "Written by the server", ChangeOrigin::agent);
  // The premise: the main file alone does not hold the node yet.
  fs::copy_file(canvas, temp / "main file only.qmere");
  ASSERT_EQ(nodeCount(temp / "main file only.qmere"), 0);

  controller.saveProject();
  const fs::path destination = temp / "Saved.qmere";
  dialogs.answerPanel(destination);
  ASSERT_NE(controller.session(), nullptr);
  EXPECT_EQ(controller.session()->url(), destination);
  EXPECT_EQ(controller.session()->graph().nodes().size(), 1u);
  EXPECT_TRUE(dialogs.alerts.empty());
  reader.database().run("COMMIT");
  reader.close();
  server.close();
  controller.closeCurrent();
  EXPECT_EQ(nodeCount(destination), 1);
}

TEST_F(ProjectControllerTest, AnEmptyUntitledCanvasCanBeSaved) {
  controller.newCanvas();
  const fs::path old = controller.session()->url();
  controller.saveProject();
  const fs::path destination = temp / "Empty.qmere";
  dialogs.answerPanel(destination);
  ASSERT_NE(controller.session(), nullptr);
  EXPECT_EQ(controller.session()->url(), destination);
  EXPECT_TRUE(dialogs.alerts.empty());
  EXPECT_FALSE(fs::exists(old));
  controller.closeCurrent();
  EXPECT_TRUE(fs::exists(destination));  // a named file is never discarded
}

TEST_F(ProjectControllerTest, AFailedSaveReopensTheCanvas) {
  controller.newCanvas();
  testing::performAddNode(*controller.session(), "Precious");
  const fs::path old = controller.session()->url();
  controller.saveProject();
  dialogs.answerPanel(temp / "no such folder/Plan.qmere");
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  ASSERT_NE(controller.session(), nullptr);
  EXPECT_EQ(controller.session()->url(), old);
  EXPECT_TRUE(controller.isUntitled());
  EXPECT_EQ(controller.session()->graph().nodes().size(), 1u);
  EXPECT_EQ(controller.session()->store().meta(UntitledCanvases::nameKey), "Untitled");
}

TEST_F(ProjectControllerTest, SaveOnANamedFileOnlyCheckpoints) {
  const fs::path plan = project("plan.qmere", 1);
  EXPECT_FALSE(controller.validate(MenuAction::saveProject, {}).enabled);
  ASSERT_TRUE(controller.open(plan, true));
  EXPECT_EQ(controller.validate(MenuAction::saveProject, {}).title, "Save");
  testing::performAddNode(*controller.session(), "Second");
  controller.saveProject();
  EXPECT_TRUE(dialogs.panels.empty());
  EXPECT_TRUE(dialogs.alerts.empty());
  // Every edit is already in the main file, its log emptied (off the window's thread, at once).
  EXPECT_TRUE(QTest::qWaitFor([&] { return fs::file_size(plan.string() + "-wal") == 0u; }, 10000));
  EXPECT_EQ(ProjectStore::previewGraph(plan)->nodes().size(), 2u);
  controller.newCanvas();
  EXPECT_EQ(controller.validate(MenuAction::saveProject, {}).title, "Save…");
  EXPECT_EQ(nodeCount(plan), 2);
}

TEST_F(ProjectControllerTest, ANewFileUnderTheOpenFilesNameReplacesItAfterClosingIt) {
  const fs::path plan = project("notes/plan.qmere", 3);
  ASSERT_TRUE(controller.open(plan, true));
  controller.newFile();
  ASSERT_EQ(dialogs.panels.size(), 1u);
  const auto& panel = dialogs.panels.front().panel;
  EXPECT_EQ(panel.title.toStdString(), "New Quillmere File");
  EXPECT_EQ(panel.prompt.toStdString(), "Create");
  EXPECT_EQ(panel.proposedName.toStdString(), "Untitled");
  EXPECT_EQ(panel.directory, temp / "notes");
  dialogs.answerPanel(plan);
  ASSERT_NE(controller.session(), nullptr);
  EXPECT_EQ(controller.session()->url(), plan);
  EXPECT_EQ(controller.session()->graph().nodes().size(), 0u);
  EXPECT_TRUE(dialogs.alerts.empty());
}

TEST_F(ProjectControllerTest, OpenFolderOpensItsFirstFileOrOffersToMakeOne) {
  project("notes/b.qmere");
  const fs::path first = project("notes/a/z.qmere");
  controller.openFolder();
  ASSERT_EQ(dialogs.panels.size(), 1u);
  EXPECT_EQ(dialogs.panels.front().panel.kind, Dialogs::FilePanel::Kind::chooseFolder);
  EXPECT_EQ(dialogs.panels.front().panel.prompt.toStdString(), "Open Folder");
  dialogs.answerPanel(temp / "notes");
  ASSERT_NE(controller.session(), nullptr);
  EXPECT_EQ(controller.session()->url(), first);
  EXPECT_EQ(title(controller), "notes — a/z.qmere");

  fs::create_directories(temp / "empty/notes");
  controller.openFolder();
  dialogs.answerPanel(temp / "empty/notes");
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  const auto& alert = dialogs.alerts.front().alert;
  EXPECT_EQ(alert.message.toStdString(), "No Quillmere files in “notes” yet.");
  EXPECT_EQ(alert.informativeText.toStdString(), "Make one there?");
  EXPECT_EQ(alert.buttons, QStringList({"New File", "Cancel"}));
  dialogs.answerAlert(0);
  ASSERT_EQ(dialogs.panels.size(), 1u);
  EXPECT_EQ(dialogs.panels.front().panel.proposedName.toStdString(), "Ideas");
  EXPECT_EQ(dialogs.panels.front().panel.directory, temp / "empty/notes");
  dialogs.answerPanel(temp / "empty/notes/Ideas.qmere");
  ASSERT_NE(controller.session(), nullptr);
  EXPECT_EQ(controller.session()->url(), temp / "empty/notes/Ideas.qmere");
  EXPECT_EQ(title(controller), "notes — Ideas.qmere");
}

TEST_F(ProjectControllerTest, TheGitignoreOfferIsMadeOncePerRepository) {
  fs::create_directories(temp / "notes/.git");
  const fs::path a = project("notes/a.qmere");
  const fs::path b = project("notes/ideas/b.qmere");
  ASSERT_TRUE(controller.open(a, true));
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_EQ(dialogs.alerts.front().alert.message.toStdString(), "Keep Quillmere's working files out of git?");
  EXPECT_EQ(dialogs.alerts.front().alert.buttons, QStringList({"Add to .gitignore", "Not Now"}));
  EXPECT_EQ(dialogs.alerts.front().window, controller.windowController()->window());
  dialogs.answerAlert(1);  // Not Now
  EXPECT_FALSE(fs::exists(temp / "notes/.gitignore"));
  ASSERT_TRUE(controller.open(b, true));
  EXPECT_TRUE(dialogs.alerts.empty());

  fs::create_directories(temp / "api/.git");
  const fs::path c = project("api/c.qmere");
  ASSERT_TRUE(controller.open(c, true));
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  dialogs.answerAlert(0);
  const auto text = readFileContents(temp / "api/.gitignore");
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("*.qmere-wal"), std::string::npos);
  EXPECT_NE(text->find("*.qmere-shm"), std::string::npos);

  fs::create_directories(temp / "web/.git");
  std::ofstream(temp / "web/.gitignore") << "*.qmere-wal\n";
  ASSERT_TRUE(controller.open(project("web/d.qmere"), true));
  EXPECT_TRUE(dialogs.alerts.empty());
}

// A repository folder this user cannot write (another user's checkout, a read-only medium) was once
// offered a .gitignore the application could not write. It is offered once the folder can be written.
TEST_F(ProjectControllerTest, NoGitignoreIsOfferedWhereItCannotBeWritten) {
  EXPECT_TRUE(canWriteGitignore(temp.path()));
  EXPECT_FALSE(canWriteGitignore(temp / "nowhere"));
  fs::create_directories(temp / "shared/.git");
  const fs::path plan = project("shared/plan.qmere");
  const fs::path other = project("shared/other.qmere");
  bool writable = false;
  std::vector<fs::path> asked;
  controller.setGitignoreWriteCheck([&](const fs::path& root) {
    asked.push_back(root);
    return writable;
  });
  ASSERT_TRUE(controller.open(plan, true));
  EXPECT_TRUE(dialogs.alerts.empty());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked.front().filename(), "shared");
  EXPECT_EQ(preferences().texts("gitignoreAsked"), std::nullopt);

  writable = true;
  ASSERT_TRUE(controller.open(other, true));
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_EQ(dialogs.alerts.front().alert.message.toStdString(), "Keep Quillmere's working files out of git?");
}

TEST_F(ProjectControllerTest, OpenRecentListsNamedFilesAndClearMenuLeavesTheServersList) {
  QMenu menu;
  controller.fillOpenRecent(menu);
  ASSERT_EQ(menu.actions().size(), 1);
  EXPECT_EQ(menu.actions()[0]->text().toStdString(), "Clear Menu");
  EXPECT_FALSE(menu.actions()[0]->isEnabled());

  const fs::path plan = project("R&D plan.qmere");
  ASSERT_TRUE(controller.open(plan, true));
  controller.closeCurrent();
  controller.fillOpenRecent(menu);
  ASSERT_EQ(menu.actions().size(), 3);
  EXPECT_EQ(menu.actions()[0]->text().toStdString(), "R&&D plan.qmere");
  EXPECT_TRUE(menu.actions()[1]->isSeparator());
  EXPECT_TRUE(menu.actions()[2]->isEnabled());
  menu.actions()[0]->trigger();
  ASSERT_NE(controller.session(), nullptr);
  EXPECT_EQ(controller.session()->url(), plan);

  controller.fillOpenRecent(menu);
  menu.actions().back()->trigger();
  // A listed file that is gone is reported by name.
  const fs::path gone = project("gone.qmere");
  ASSERT_TRUE(controller.open(gone, true));
  fs::remove(gone);
  controller.closeCurrent();
  controller.fillOpenRecent(menu);
  menu.actions()[0]->trigger();
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_EQ(dialogs.alerts.front().alert.message.toStdString(), "“gone.qmere”: No such file or directory.");
  controller.clearRecents();
  EXPECT_TRUE(RecentDocuments::paths().empty());
  EXPECT_EQ(preferences().texts(ProjectDirectory::recentProjectsKey),
            (std::vector<std::string>{gone.string(), plan.string()}));
}

TEST_F(ProjectControllerTest, ClosingTheCanvasWindowClosesTheProjectAndShowsTheStartWindow) {
  ASSERT_TRUE(controller.open(project("plan.qmere"), true));
  QMainWindow* window = controller.windowController()->window();
  controller.windowController()->apply(PanelLayout{std::nullopt, false, "icons"});
  window->close();
  EXPECT_EQ(controller.session(), nullptr);
  EXPECT_FALSE(controller.isPolling());
  EXPECT_TRUE(controller.start().window()->isVisible());
  // The entry goes as the close on the closing thread ends.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !preferences().text(ProjectDirectory::openProjectKey); }, 10000));
  // The window's panels went into the project, and come back with it (opened once its close ended).
  ASSERT_TRUE(controller.open(temp / "plan.qmere", true));
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller.session() != nullptr; }, 10000));
  EXPECT_EQ(controller.windowController()->panelLayout(), (PanelLayout{std::nullopt, false, "icons"}));
  EXPECT_EQ(controller.windowController()->window(), window);  // reused
  EXPECT_FALSE(controller.start().window()->isVisible());
}

TEST_F(ProjectControllerTest, DuplicateCopiesTheOpenCanvasIntoANewUntitledOne) {
  const fs::path plan = project("plan.qmere", 2);
  ASSERT_TRUE(controller.open(plan, true));
  controller.duplicateCanvas();
  ASSERT_TRUE(controller.isUntitled());
  EXPECT_EQ(controller.displayName(), "plan copy");
  EXPECT_EQ(controller.session()->graph().nodes().size(), 2u);
  EXPECT_EQ(title(controller), "plan copy — not saved");
  EXPECT_TRUE(fs::exists(plan));
}

TEST_F(ProjectControllerTest, AnotherProcesssCommitReachesTheCanvasWithinAQuarterSecond) {
  const fs::path plan = project("plan.qmere");
  ASSERT_TRUE(controller.open(plan, true));
  CanvasView& canvas = controller.windowController()->canvas();
  EXPECT_EQ(canvas.session(), controller.session());
  EXPECT_EQ(canvas.frame().graph().nodes().size(), 0u);
  ProjectSession server = ProjectSession::open(plan);
  testing::performAddNode(server, "From an assistant", ChangeOrigin::agent);
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller.session()->graph().nodes().size() == std::size_t(1); }, 10000));
  EXPECT_EQ(canvas.frame().graph().nodes().size(), 1u);
  server.close();
}

// The camera is written half a second after the last pan; a project closed within that wait
// writes it at once.
TEST_F(ProjectControllerTest, APanJustBeforeTheProjectClosesIsKept) {
  struct Case {
    const char* name;
    std::function<void(std::unique_ptr<ProjectController>&)> close;
  };
  const fs::path other = project("other.qmere");
  const Case cases[] = {
      {"the window closes", [](auto& shell) { shell->windowController()->window()->close(); }},
      {"another file opens", [&](auto& shell) { ASSERT_TRUE(shell->open(other, true)); }},
      {"the application quits", [](auto& shell) { shell.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path plan = project(std::string(c.name) + ".qmere", 1);
    auto shell = std::make_unique<ProjectController>(dialogs);
    ASSERT_TRUE(shell->open(plan, true));
    CanvasView& canvas = shell->windowController()->canvas();
    const Camera before = canvas.camera();
    const QPointF at(canvas.width() - 10, 10);
    QWheelEvent wheel(at, canvas.mapToGlobal(at), QPoint(40, -30), QPoint(), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&canvas, &wheel);
    const Camera panned = canvas.camera();
    ASSERT_NE(panned, before);
    ASSERT_TRUE(canvas.isViewStateSavePending());

    c.close(shell);
    shell.reset();
    ProjectSession reopened = ProjectSession::open(plan);
    EXPECT_EQ(reopened.viewState(), std::optional<Camera>(panned));
    reopened.close();
  }
}

// A naming prompt still up when another project opens (an assistant's open request, a relaunch with
// a file) closes with the project it was asked about: neither the closed file nor the open one gets
// a name, and no prompt is left to answer into nothing.
TEST_F(ProjectControllerTest, ANamingPromptClosesWhenAnotherProjectOpens) {
  const fs::path other = project("other.qmere", 1);
  struct Case {
    const char* name;
    MenuAction asking;
  } cases[] = {{"renaming the version", MenuAction::renameVersion}, {"naming a copy", MenuAction::copyVersion}};
  const auto names = [](const fs::path& file) {
    ProjectStore store = ProjectStore::open(file);
    std::vector<std::string> found;
    for (const Version& version : store.versions()) found.push_back(version.name);
    store.close();
    return found;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path plan = project(std::string(c.name) + ".qmere", 1);
    ASSERT_TRUE(controller.open(plan, true));
    controller.versions().perform(c.asking, {});
    ASSERT_EQ(dialogs.prompts.size(), 1u);
    const QString asked = dialogs.prompts.front().prompt.message;
    dialogs.closed.clear();
    const std::vector<std::string> planNames = names(plan), otherNames = names(other);
    ASSERT_TRUE(controller.open(other, true));

    EXPECT_TRUE(dialogs.prompts.empty());
    EXPECT_EQ(dialogs.closed, std::vector<QString>{asked});
    EXPECT_EQ(names(plan), planNames);
    EXPECT_EQ(names(other), otherNames);
    EXPECT_EQ(controller.session()->url(), other);
    EXPECT_TRUE(dialogs.alerts.empty());
  }
}

std::vector<std::string> titlesOf(const SceneGraph& graph) {
  std::vector<std::string> titles;
  for (const auto& [id, node] : graph.nodes()) titles.push_back(node.label);
  std::sort(titles.begin(), titles.end());
  return titles;
}

// Sync tools and git replace a file by renaming a new one over it; the old -wal and -shm stay and
// the new file uses them by name. The polling shows the new file as it is, and nothing of the old
// session is written into it.
TEST_F(ProjectControllerTest, AProjectRenamedOverTheOpenFileIsShownAsItNowIs) {
  const fs::path plan = project("notes/plan.qmere", 2);
  ASSERT_TRUE(controller.open(plan, true));
  const fs::path incoming = temp / "notes/plan.qmere.tmp";
  PanelLayout layout = PanelLayout::fresh();
  layout.library = !layout.library;
  std::string projectID;
  {
    ProjectSession other = ProjectSession::create(incoming);
    testing::performAddNode(other, "Arrived");
    other.saveViewState(Camera(Point{300, 200}, 2));
    other.store().savePanelLayout(layout);
    projectID = *other.store().meta("project_id");
    other.close();
  }
  fs::remove(incoming.string() + "-wal");
  fs::remove(incoming.string() + "-shm");
  fs::rename(incoming, plan);

  CanvasView& canvas = controller.windowController()->canvas();
  ASSERT_TRUE(QTest::qWaitFor([&] { return titlesOf(canvas.frame().graph()) == std::vector<std::string>{"Arrived"}; },
                              10000));
  EXPECT_EQ(titlesOf(controller.session()->graph()), std::vector<std::string>{"Arrived"});
  EXPECT_DOUBLE_EQ(canvas.camera().zoom(), 2);
  EXPECT_DOUBLE_EQ(canvas.camera().center.x, 300);
  EXPECT_EQ(controller.windowController()->panelLayout().library, layout.library);
  EXPECT_FALSE(controller.isFileGone());
  EXPECT_TRUE(dialogs.alerts.empty());

  controller.closeCurrent();
  ProjectSession reopened = ProjectSession::open(plan);
  EXPECT_EQ(reopened.store().meta("project_id"), projectID);
  EXPECT_EQ(titlesOf(reopened.graph()), std::vector<std::string>{"Arrived"});
  reopened.close();
}

// git checkout and sync tools rename another file over the open one within a second of an edit,
// leaving the old -wal and -shm beside it; `cp` and `rsync --inplace` copy another file into it (the
// same file on the disk, other bytes). Nothing the application wrote into the old file, or held of
// its pages, may reach the new one, the window shows the new one, and a title being typed is not
// silently lost.
TEST_F(ProjectControllerTest, AFileRenamedOverOrCopiedIntoTheOpenOneRightAfterAnEditStaysAsItWasWritten) {
  struct Case {
    const char* name;
    bool olderCopy;
    bool typing;
    bool inPlace;
  };
  for (const Case c : {Case{"another project", false, false, false}, Case{"an older copy", true, false, false},
                       Case{"another project while a title is typed", false, true, false},
                       Case{"an older copy while a title is typed", true, true, false},
                       Case{"another project copied in", false, false, true},
                       Case{"an older copy copied in", true, false, true},
                       Case{"another project copied in while a title is typed", false, true, true},
                       Case{"an older copy copied in while a title is typed", true, true, true}}) {
    SCOPED_TRACE(c.name);
    const fs::path plan = project(std::string("notes/") + (c.olderCopy ? "older" : "other") +
                                      (c.typing ? "-typed" : "") + (c.inPlace ? "-copied" : "") + ".qmere", 3);
    const fs::path incoming = plan.string() + ".incoming";
    if (c.olderCopy) {
      fs::copy_file(plan, incoming);
    } else {
      ProjectSession other = ProjectSession::create(incoming);
      testing::performAddNode(other, "Arrived");
      other.close();
      fs::remove(incoming.string() + "-wal");
      fs::remove(incoming.string() + "-shm");
    }
    const std::string incomingBytes = testing::fileBytes(incoming);
    std::vector<std::string> expected;
    std::optional<std::string> expectedID;
    {
      ProjectSession alone = ProjectSession::open(incoming);
      expected = titlesOf(alone.graph());
      expectedID = alone.store().meta("project_id");
    }
    ProjectStore::removeFiles(incoming);
    {
      std::ofstream(incoming, std::ios::binary) << incomingBytes;
    }

    ASSERT_TRUE(controller.open(plan, true));
    CanvasView& canvas = controller.windowController()->canvas();
    testing::performAddNode(*controller.session(), "Placed");
    canvas.setCamera(Camera(Point{10, 10}, 1.5));
    canvas.saveViewStateNow();
    const auto typedOn = std::find_if(controller.session()->graph().nodes().begin(),
                                      controller.session()->graph().nodes().end(),
                                      [](const auto& entry) { return entry.second.label == "Idea 1"; })->first;
    if (c.typing) {
      canvas.editTitle(typedOn);
      ASSERT_NE(canvas.labelEditor(), nullptr);
      canvas.labelEditor()->selectAll();
      QTest::keyClicks(canvas.labelEditor(), "Typed meanwhile");
    }
    dialogs.alerts.clear();
    if (c.inPlace) {
      // Once the edit left the log (within milliseconds), as a person copying a file would find it.
      ASSERT_TRUE(QTest::qWaitFor([&] { return fs::file_size(plan.string() + "-wal") == 0; }, 10000));
      std::ofstream(plan, std::ios::binary | std::ios::trunc) << incomingBytes;
      fs::remove(incoming);
    } else {
      fs::rename(incoming, plan);
    }

    ASSERT_TRUE(QTest::qWaitFor([&] { return titlesOf(canvas.frame().graph()) == expected; }, 10000));
    EXPECT_FALSE(controller.isFileGone());
    if (c.typing) {
      ASSERT_EQ(dialogs.alerts.size(), 1u) << [&] {
        std::string said;
        for (const auto& shown : dialogs.alerts) said += "\n" + shown.alert.message.toStdString();
        return said;
      }();
      EXPECT_EQ(dialogs.alerts.front().alert.message.toStdString(), failureText(FileNotAtPathError(plan, true)));
      if (c.olderCopy) {
        // The same node is in the older copy: the text waits in its editor there.
        ASSERT_NE(canvas.labelEditor(), nullptr);
        EXPECT_EQ(canvas.labelEditor()->toPlainText(), "Typed meanwhile");
        EXPECT_EQ(dialogs.alerts.front().alert.informativeText, "What you typed is in its editor again:");
        EXPECT_EQ(dialogs.alerts.front().alert.typed, "Typed meanwhile");
        canvas.labelEditor()->clear();
        QTest::keyClick(canvas.labelEditor(), Qt::Key_Escape);
      } else {
        EXPECT_EQ(canvas.labelEditor(), nullptr);
        EXPECT_EQ(dialogs.alerts.front().alert.informativeText, "What you typed was not stored:");
        EXPECT_EQ(dialogs.alerts.front().alert.typed, "Typed meanwhile");
        EXPECT_EQ(dialogs.alerts.front().alert.buttons, QStringList({"Copy Text", "OK"}));
      }
    } else {
      EXPECT_TRUE(dialogs.alerts.empty()) << dialogs.alerts.front().alert.message.toStdString();
    }
    dialogs.alerts.clear();

    controller.closeCurrent();
    ProjectSession reopened = ProjectSession::open(plan);
    Database& database = reopened.store().database();
    EXPECT_EQ(database.scalar("PRAGMA integrity_check", [](const Row& row) { return row.text(0); }), "ok");
    EXPECT_TRUE(database.query("PRAGMA foreign_key_check", [](const Row& row) { return row.integer(0); }).empty());
    EXPECT_EQ(reopened.store().meta("project_id"), expectedID);
    EXPECT_EQ(titlesOf(reopened.graph()), expected);
    reopened.close();
  }
}

// `git clean -X` deletes the -wal and -shm under the open project (the application offers to ignore
// them); a new assistant session then writes while the user does. The window takes up the new ones
// on its next tick: it shows the assistant's nodes, the user's go into the same file, and nothing
// acknowledged is lost.
TEST_F(ProjectControllerTest, TheFilesBesideTheOpenProjectDeletedUnderItAreTakenUpByTheNextTick) {
  testing::ScopedEnvironment quietLeaks{"ASAN_OPTIONS", "detect_leaks=0"};
  const fs::path plan = project("notes/plan.qmere", 1);
  ASSERT_TRUE(controller.open(plan, true));
  CanvasView& canvas = controller.windowController()->canvas();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.window()));
  // R with the pointer over the canvas, a title, Return: the user's own node, in the file.
  int placed = 0;
  const auto placeANode = [&] {
    canvas.window()->activateWindow();
    canvas.setFocus();
    QCursor::setPos(canvas.mapToGlobal(QPoint(canvas.width() / 4 + placed * 40, canvas.height() / 4)));
    QTest::keyClick(canvas.window()->windowHandle(), Qt::Key_R);
    if (!canvas.labelEditor()) return false;
    const std::string title = "Mine " + std::to_string(++placed);
    QTest::keyClicks(canvas.labelEditor(), QString::fromStdString(title));
    QTest::keyClick(canvas.labelEditor(), Qt::Key_Return);
    const auto& nodes = controller.session()->graph().nodes();
    return std::any_of(nodes.begin(), nodes.end(), [&](const auto& entry) { return entry.second.label == title; });
  };
  // A new server, as a new assistant session starts one: one batch of calls, then it ends.
  int calls = 0;
  const auto serverAdds = [&](const std::vector<std::string>& titles) {
    QProcess server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("CLAUDE_PROJECT_DIR", QString::fromStdString(plan.parent_path().string()));
    server.setProcessEnvironment(environment);
    server.start(QUILLMERE_MCP_PROGRAM, {});
    if (!server.waitForStarted(10000)) return std::string("not started");
    std::string lines = R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                        R"("capabilities":{},"clientInfo":{"name":"test"}}})" "\n";
    for (const std::string& title : titles)
      lines += R"({"jsonrpc":"2.0","id":)" + std::to_string(++calls) +
               R"(,"method":"tools/call","params":{"name":"add_nodes","arguments":{"project":"plan","nodes":[{"title":")" +
               title + R"("}]}}})" "\n";
    server.write(lines.c_str());
    server.closeWriteChannel();
    server.waitForFinished(60000);
    return server.readAllStandardOutput().toStdString();
  };

  ASSERT_TRUE(placeANode());
  // git clean comes a moment after the last edit, once the application has emptied its log into
  // the file (as it does within a moment of each edit): what it deletes holds nothing the file lacks.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        std::error_code error;
        return fs::file_size(plan.string() + "-wal", error) == 0 && !error;
      },
      10000));
  fs::remove(plan.string() + "-wal");
  fs::remove(plan.string() + "-shm");
  std::string replies = serverAdds({"Agent 1", "Agent 2", "Agent 3"});
  EXPECT_EQ(replies.find("isError\":true"), std::string::npos) << replies;
  // Only the polling timer takes the new files up; nothing here writes meanwhile.
  EXPECT_TRUE(QTest::qWaitFor([&] { return canvas.frame().graph().nodes().size() == 5u; }, 10000))
      << canvas.frame().graph().nodes().size() << " nodes shown";
  ASSERT_TRUE(placeANode());
  replies = serverAdds({"Agent 4"});
  EXPECT_EQ(replies.find("isError\":true"), std::string::npos) << replies;
  ASSERT_TRUE(placeANode());
  EXPECT_TRUE(QTest::qWaitFor([&] { return canvas.frame().graph().nodes().size() == 8u; }, 10000));
  EXPECT_TRUE(dialogs.alerts.empty()) << dialogs.alertTexts();

  controller.closeCurrent();
  ProjectSession reopened = ProjectSession::open(plan);
  Database& database = reopened.store().database();
  EXPECT_EQ(database.scalar("PRAGMA integrity_check", [](const Row& row) { return row.text(0); }), "ok");
  EXPECT_EQ(reopened.graph().nodes().size(), 8u);
  std::size_t agents = 0;
  for (const auto& [id, node] : reopened.graph().nodes()) agents += node.label.starts_with("Agent ") ? 1 : 0;
  EXPECT_EQ(agents, 4u);
  reopened.close();
}

/// An assistant's server adding a node titled `title` to the project at `file` (fails the test
/// when it could not).
void assistantAdds(const fs::path& file, const std::string& title) {
  QProcess server;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("CLAUDE_PROJECT_DIR", QString::fromStdString(file.parent_path().string()));
  server.setProcessEnvironment(environment);
  server.start(QUILLMERE_MCP_PROGRAM, {});
  ASSERT_TRUE(server.waitForStarted(10000));
  const std::string call = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"add_nodes","arguments":)"
                           R"({"project":")" + file.stem().string() + R"(","nodes":[{"title":")" + title + R"("}]}}})";
  server.write(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
               R"("capabilities":{},"clientInfo":{"name":"test"}}})" "\n");
  server.write(QByteArray::fromStdString(call + "\n"));
  server.closeWriteChannel();
  ASSERT_TRUE(server.waitForFinished(60000));
  const std::string replies = server.readAllStandardOutput().toStdString();
  ASSERT_EQ(replies.find("isError\":true"), std::string::npos) << replies;
  ASSERT_NE(replies.find("\"id\":1"), std::string::npos) << replies;
}

// A reader (a database browser) keeps the user's titled node in the log when `git clean -X`
// deletes the files beside the project. Nobody writes since: the node is in the file once the user
// quits, with nothing said. An assistant writes through the new files before the next such node is
// made again: that one cannot be kept, and the window says so, with the title the user typed.
TEST_F(ProjectControllerTest, ATitleOnlyADeletedLogHeldIsKeptOrSaidWithWhatWasTyped) {
  testing::ScopedEnvironment quietLeaks{"ASAN_OPTIONS", "detect_leaks=0"};
  const fs::path plan = project("notes/plan.qmere", 1);
  const auto placeANode = [&](const std::string& title) {
    if (!testing::typeNewNode(controller.windowController()->canvas(), title)) return false;
    return std::ranges::count(titlesOf(controller.session()->graph()), title) == 1;
  };
  const auto removeCompanions = [&] {
    fs::remove(plan.string() + "-wal");
    fs::remove(plan.string() + "-shm");
  };

  // Kept: quitting decides, and the title is in the file.
  ASSERT_TRUE(controller.open(plan, true));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.windowController()->window()));
  {
    testing::HeldRead reader(plan);
    ASSERT_TRUE(reader.holding());
    ASSERT_TRUE(placeANode("Kept"));
    removeCompanions();
    bool quit = false;
    EXPECT_TRUE(controller.closeBeforeQuitting([&] { quit = true; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return quit; }, 10000));
    EXPECT_TRUE(dialogs.alerts.empty());
  }
  {
    ProjectSession reopened = ProjectSession::open(plan);
    EXPECT_TRUE(std::ranges::count(titlesOf(reopened.graph()), std::string("Kept")));
    reopened.close();
  }

  // Dropped: an assistant wrote meanwhile; the next tick says it.
  ASSERT_TRUE(controller.open(plan, true));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.windowController()->window()));
  {
    testing::HeldRead reader(plan);
    ASSERT_TRUE(reader.holding());
    ASSERT_TRUE(placeANode("Typed by the user"));
    removeCompanions();
    assistantAdds(plan, "Agent");
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.alerts.empty(); }, 10000));
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_EQ(dialogs.alerts.front().alert.message.toStdString(), failureText(CommitsDroppedError(plan)));
  EXPECT_EQ(dialogs.alerts.front().alert.typed, "Typed by the user");
  CanvasView& canvas = controller.windowController()->canvas();
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::ranges::count(titlesOf(canvas.frame().graph()), std::string("Agent")) == 1; }, 10000));
  EXPECT_FALSE(std::ranges::count(titlesOf(canvas.frame().graph()), std::string("Typed by the user")));
  dialogs.alerts.clear();
  controller.closeCurrent();
  EXPECT_TRUE(dialogs.alerts.empty());

  ProjectSession reopened = ProjectSession::open(plan);
  Database& database = reopened.store().database();
  EXPECT_EQ(database.scalar("PRAGMA integrity_check", [](const Row& row) { return row.text(0); }), "ok");
  EXPECT_TRUE(std::ranges::count(titlesOf(reopened.graph()), std::string("Agent")));
  EXPECT_TRUE(std::ranges::count(titlesOf(reopened.graph()), std::string("Kept")));
  reopened.close();
}

// The same drop met first by quitting, before any tick looked: the close tells it with the title
// typed (the camera, saved as the window goes, writes first and must not take the drop unsaid), and
// the application ends only once the person answered the alert.
TEST_F(ProjectControllerTest, QuittingWaitsForTheAlertThatAChangeCouldNotBeKeptAtTheClose) {
  testing::ScopedEnvironment quietLeaks{"ASAN_OPTIONS", "detect_leaks=0"};
  const fs::path plan = project("notes/plan.qmere", 1);
  ASSERT_TRUE(controller.open(plan, true));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.windowController()->window()));
  bool quit = false;
  {
    testing::HeldRead reader(plan);
    ASSERT_TRUE(reader.holding());
    ASSERT_TRUE(testing::typeNewNode(controller.windowController()->canvas(), "Typed before quitting"));
    fs::remove(plan.string() + "-wal");
    fs::remove(plan.string() + "-shm");
    assistantAdds(plan, "Agent");
    ASSERT_TRUE(controller.closeBeforeQuitting([&] { quit = true; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.alerts.empty() || quit; }, 10000));
  }
  ASSERT_EQ(dialogs.alerts.size(), 1u) << (quit ? "ended without a word" : "");
  EXPECT_EQ(dialogs.alerts.front().alert.message.toStdString(), failureText(CommitsDroppedError(plan)));
  EXPECT_EQ(dialogs.alerts.front().alert.typed, "Typed before quitting");
  QTest::qWait(300);  // what was posted meanwhile runs
  EXPECT_FALSE(quit) << "ended under the alert";
  dialogs.answerAlert(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return quit; }, 10000));

  ProjectSession reopened = ProjectSession::open(plan);
  EXPECT_EQ(reopened.store().database().scalar("PRAGMA integrity_check", [](const Row& row) { return row.text(0); }),
            "ok");
  EXPECT_TRUE(std::ranges::count(titlesOf(reopened.graph()), std::string("Agent")));
  EXPECT_FALSE(std::ranges::count(titlesOf(reopened.graph()), std::string("Typed before quitting")));
  reopened.close();
}

// The user places a node and is typing its title while a reader keeps the placing in the log; `git
// clean -X` deletes the files beside the project and an assistant writes through new ones, so the
// placing cannot be kept. Nobody deleted the node: whether the next tick or the title's Return finds
// the drop, one alert says the change could not be kept, and holds what was typed.
TEST_F(ProjectControllerTest, TypingIntoANodeWhosePlacingCouldNotBeKeptIsToldOnceWithTheText) {
  testing::ScopedEnvironment quietLeaks{"ASAN_OPTIONS", "detect_leaks=0"};
  enum class FoundBy { nextTick, storingTheTitle };
  for (const FoundBy foundBy : {FoundBy::nextTick, FoundBy::storingTheTitle}) {
    SCOPED_TRACE(foundBy == FoundBy::nextTick ? "the next tick" : "storing the title");
    const fs::path plan = project(foundBy == FoundBy::nextTick ? "notes/ticked.qmere" : "notes/stored.qmere", 1);
    ASSERT_TRUE(controller.open(plan, true));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.windowController()->window()));
    CanvasView& canvas = controller.windowController()->canvas();
    {
      std::optional<testing::HeldRead> reader(std::in_place, plan);
      ASSERT_TRUE(reader->holding());
      canvas.window()->activateWindow();
      canvas.setFocus();
      QCursor::setPos(canvas.mapToGlobal(QPoint(canvas.width() / 3, canvas.height() / 3)));
      QTest::keyClick(canvas.window()->windowHandle(), Qt::Key_R);
      ASSERT_TRUE(canvas.labelEditor());
      QTest::keyClicks(canvas.labelEditor(), "Typed by the user");
      fs::remove(plan.string() + "-wal");
      fs::remove(plan.string() + "-shm");
      assistantAdds(plan, "Agent");
      ASSERT_TRUE(reader->end());
      // No tick ran since the assistant wrote: the Return is the first to meet the drop.
      if (foundBy == FoundBy::storingTheTitle) {
        ASSERT_TRUE(canvas.labelEditor());
        QTest::keyClick(canvas.labelEditor(), Qt::Key_Return);
      }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.alerts.empty(); }, 10000));
    // Caught up with the assistant's node by a tick, which says nothing more.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::ranges::count(titlesOf(canvas.frame().graph()), std::string("Agent")) == 1; }, 10000));
    EXPECT_EQ(dialogs.alerts.size(), 1u) << dialogs.alerts.back().alert.message.toStdString();
    EXPECT_EQ(dialogs.alerts.front().alert.message.toStdString(), failureText(CommitsDroppedError(plan)));
    EXPECT_TRUE(dialogs.alerts.front().alert.typed.value_or("").split("\n").contains("Typed by the user"))
        << dialogs.alerts.front().alert.typed.value_or("").toStdString();
    EXPECT_FALSE(canvas.labelEditor());
    dialogs.alerts.clear();
    controller.closeCurrent();
    EXPECT_TRUE(dialogs.alerts.empty());
  }
}

/// Writes `bytes` beside `file` and renames them over it, as git and sync tools replace a file: the
/// old -wal and -shm stay.
void renameOver(const fs::path& file, const std::string& bytes) {
  const fs::path written = file.string() + ".incoming";
  std::ofstream(written, std::ios::binary) << bytes;
  fs::rename(written, file);
}

/// What a file of `bytes` holds, opened on its own.
struct Holding {
  std::vector<std::string> titles;
  std::optional<std::string> projectID;
};

Holding holding(const fs::path& folder, const std::string& bytes) {
  const fs::path alone = folder / "alone.qmere";
  std::ofstream(alone, std::ios::binary) << bytes;
  Holding found;
  {
    ProjectSession session = ProjectSession::open(alone);
    found.titles = titlesOf(session.graph());
    found.projectID = session.store().meta("project_id");
    session.close();
  }
  ProjectStore::removeFiles(alone);
  return found;
}

/// What a person opening the file later finds: it is sound, and holds what `expected` says.
void expectOnDisk(const fs::path& file, const Holding& expected) {
  ProjectSession reopened = ProjectSession::open(file);
  Database& database = reopened.store().database();
  EXPECT_EQ(database.scalar("PRAGMA integrity_check", [](const Row& row) { return row.text(0); }), "ok");
  EXPECT_TRUE(database.query("PRAGMA foreign_key_check", [](const Row& row) { return row.integer(0); }).empty());
  EXPECT_EQ(reopened.store().meta("project_id"), expected.projectID);
  EXPECT_EQ(titlesOf(reopened.graph()), expected.titles);
  reopened.close();
}

// A reader in the middle of a read (an assistant's call reading the scene, the sqlite3 shell) keeps
// the application's last edits in the write-ahead log. A file renamed over the open one meanwhile is
// shown as it is: the old file's pages in the log at its path are never read, nor written, as another
// project's. The edits go on in the copy they were begun on (an older copy of this very file), or
// are set aside and told with their titles; never copied into the file replaced, which nobody can
// reach.
TEST_F(ProjectControllerTest, AFileRenamedOverTheOpenOneWhileAReaderHoldsTheLogTakesTheOldLogOnlyWhereItWasBegun) {
  int ticks = 0;
  controller.setClock({[&] {
                         ++ticks;
                         return Date::now();
                       },
                       [] { return std::chrono::steady_clock::now(); }});
  for (const bool olderCopy : {false, true}) {
    SCOPED_TRACE(olderCopy ? "an older copy" : "another project");
    const fs::path folder = temp / (olderCopy ? "older" : "other");
    const fs::path plan = project(folder.filename().string() + "/plan.qmere", 3);
    std::string incoming = fileBytes(plan);
    if (!olderCopy) {
      const fs::path arrived = project(folder.filename().string() + "/arrived.qmere", 0);
      {
        ProjectSession other = ProjectSession::open(arrived);
        for (const char* title : {"Arrived", "Arrived too"}) testing::performAddNode(other, title);
        other.close();
      }
      incoming = fileBytes(arrived);
    }
    const Holding expected = holding(folder, incoming);

    ASSERT_TRUE(controller.open(plan, true));
    CanvasView& canvas = controller.windowController()->canvas();
    {
      Database reader(plan, false);
      reader.execute("BEGIN");
      reader.scalar("SELECT count(*) FROM nodes", [](const Row& row) { return row.integer(0); });
      testing::performAddNode(*controller.session(), "Placed");
      testing::performRelabel(*controller.session(), NodeHandle(1), "Renamed");
      canvas.setCamera(Camera(Point{10, 10}, 1.5));
      canvas.saveViewStateNow();
      renameOver(plan, incoming);
      const int renamedAt = ticks;
      ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= renamedAt + 4; }, 10000)) << "polls while the reader reads";
      reader.execute("COMMIT");
    }
    Holding shown = expected;
    if (olderCopy) {
      std::erase(shown.titles, "Idea 1");
      shown.titles.insert(shown.titles.end(), {"Placed", "Renamed"});
      std::sort(shown.titles.begin(), shown.titles.end());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return titlesOf(canvas.frame().graph()) == shown.titles; }, 10000))
        << "shown: " << ::testing::PrintToString(titlesOf(canvas.frame().graph()));
    ASSERT_NE(controller.session(), nullptr);
    EXPECT_EQ(titlesOf(controller.session()->graph()), shown.titles);
    EXPECT_FALSE(controller.isFileGone());
    if (olderCopy) {
      EXPECT_TRUE(dialogs.alerts.empty()) << dialogs.alertTexts();
    } else {
      ASSERT_EQ(dialogs.alerts.size(), 1u) << dialogs.alertTexts();
      EXPECT_TRUE(dialogs.alerts.front().alert.informativeText.contains("\nPlaced\nRenamed"))
          << dialogs.alertTexts();
      dialogs.alerts.clear();
    }
    // Another connection's edit of the new file, then the application's own.
    {
      ProjectSession assistant = ProjectSession::open(plan);
      testing::performAddNode(assistant, "Assistant's", ChangeOrigin::agent);
      assistant.close();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return titlesOf(canvas.frame().graph()).size() == shown.titles.size() + 1; },
                                10000));
    testing::performAddNode(*controller.session(), "Mine");
    controller.closeCurrent();
    Holding after = shown;
    after.titles.insert(after.titles.end(), {"Assistant's", "Mine"});
    std::sort(after.titles.begin(), after.titles.end());
    expectOnDisk(plan, after);
  }
}

// After git or a sync tool renamed another project over the open one, the application works on the
// new file beside an assistant's server, another process, through the same -shm. An edit kept in the
// log by a reader, then an assistant's call opening the file just as the user's next edit is being
// written: every edit of both is in the file afterwards, and the file is sound.
TEST_F(ProjectControllerTest, TheFileRenamedOverTheOpenOneTakesEveryEditOfTheApplicationAndAnotherProcess) {
  const fs::path plan = project("shared/plan.qmere", 3);
  const fs::path arrived = project("shared/arrived.qmere", 0);
  {
    ProjectSession other = ProjectSession::open(arrived);
    for (const char* title : {"Arrived", "Arrived too"}) testing::performAddNode(other, title);
    other.close();
  }
  const std::string incoming = fileBytes(arrived);
  Holding expected = holding(temp / "shared", incoming);
  ASSERT_TRUE(controller.open(plan, true));
  CanvasView& canvas = controller.windowController()->canvas();
  renameOver(plan, incoming);
  ASSERT_TRUE(QTest::qWaitFor([&] { return titlesOf(canvas.frame().graph()) == expected.titles; }, 10000));
  ProjectSession& session = *controller.session();

  {
    // A reader in the middle of a read keeps the user's edit in the log.
    Database reader(plan, false);
    reader.execute("BEGIN");
    reader.scalar("SELECT count(*) FROM nodes", [](const Row& row) { return row.integer(0); });
    testing::performAddNode(session, "Placed");
    reader.execute("COMMIT");
  }
  // The user moves a node; while the move is being written, an assistant's call opens the file.
  QProcess assistant;
  assistant.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  session.perform([&](const SceneGraph& graph, const ProjectSession::HandleAllocator&) {
    assistant.start(QUILLMERE_SESSION_PEER, {"open-and-add", QString::fromStdString(plan.string()), "Assistant's"});
    EXPECT_TRUE(assistant.waitForStarted(30000));
    // Opening only reads, so the call opens at once; it then waits for the move to be written. (The
    // limit only bounds a call that cannot open while the move holds the file.)
    QByteArray said;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (!said.contains("open") && assistant.state() == QProcess::Running && std::chrono::steady_clock::now() < until)
      if (assistant.waitForReadyRead(100)) said += assistant.readAllStandardOutput();
    const Node& moved = *graph.node(NodeHandle(1));
    NodeGeometry to = moved.geometry;
    to.position.x += 40;
    return Transaction{"Move", ChangeOrigin::user, {GraphOperation::setGeometry(moved.id, moved.geometry, to)}};
  });
  ASSERT_TRUE(assistant.waitForFinished(30000));
  EXPECT_EQ(assistant.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(assistant.exitCode(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return titlesOf(canvas.frame().graph()).size() == expected.titles.size() + 2; },
                              10000));
  controller.closeCurrent();
  expected.titles.insert(expected.titles.end(), {"Assistant's", "Placed"});
  std::sort(expected.titles.begin(), expected.titles.end());
  expectOnDisk(plan, expected);
  ProjectSession reopened = ProjectSession::open(plan);
  std::set<std::int64_t> handles;
  for (const auto& [id, node] : reopened.graph().nodes()) handles.insert(node.handle.number);
  EXPECT_EQ(handles.size(), reopened.graph().nodes().size()) << "two nodes share a handle";
  reopened.close();
}

// Git leaves a pointer file where a file kept with Git LFS belongs until its content is fetched; a
// sync tool renames a partly downloaded copy, or the empty file it starts with, into place; a newer
// build saves a format this one cannot read. Renamed over the open project, none of them replaces the
// canvas: it stays as it was under the notice that its file is gone, and Save… writes it to a file of
// its own, leaving the one at the path as it came.
TEST_F(ProjectControllerTest, AFileRenamedOverTheOpenOneThatCannotBeOpenedLeavesTheCanvasToBeSaved) {
  const std::string whole = fileBytes(project("sources/whole.qmere", 12));
  const std::string newer = [&] {
    const fs::path file = project("sources/newer.qmere", 1);
    {
      Database database(file, false);
      database.execute("PRAGMA user_version = " + std::to_string(Schema::currentFormat + 1));
    }
    return fileBytes(file);
  }();
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"a Git LFS pointer",
       "version https://git-lfs.github.com/spec/v1\noid sha256:" + std::string(64, 'c') + "\nsize " +
           std::to_string(whole.size()) + "\n"},
      {"a copy half downloaded", whole.substr(0, whole.size() / 2)},
      {"the empty file a download starts with", ""},
      {"a project of a newer format", newer},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++index;
    const fs::path plan = project("notes/plan-" + std::to_string(index) + ".qmere", 2);
    ASSERT_TRUE(controller.open(plan, true));
    CanvasView& canvas = controller.windowController()->canvas();
    renameOver(plan, c.bytes);

    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isFileGone() || !controller.session(); }, 10000));
    if (!controller.session()) {
      ADD_FAILURE() << "the canvas went with its window: "
                    << (dialogs.alerts.empty() ? "" : dialogs.alerts.front().alert.message.toStdString());
      dialogs.alerts.clear();
      continue;
    }
    EXPECT_TRUE(controller.windowController()->window()->isVisible());
    EXPECT_TRUE(dialogs.alerts.empty());
    EXPECT_TRUE(canvas.activityPill()->isVisible());
    EXPECT_EQ(canvas.activityPill()->text(), fileGoneNotice(plan.filename().string()));
    EXPECT_EQ(titlesOf(canvas.frame().graph()), (std::vector<std::string>{"Idea 1", "Idea 2"}));
    EXPECT_EQ(controller.validate(MenuAction::saveProject, {}), MenuItemState::enabledWhen(true, QString("Save…")));

    controller.saveProject();
    ASSERT_EQ(dialogs.panels.size(), 1u);
    const fs::path kept = temp / "notes" / ("kept-" + std::to_string(index) + ".qmere");
    dialogs.answerPanel(kept);
    EXPECT_TRUE(dialogs.alerts.empty());
    ASSERT_NE(controller.session(), nullptr);
    EXPECT_EQ(controller.session()->url(), kept);
    EXPECT_FALSE(controller.isFileGone());
    EXPECT_EQ(titlesOf(canvas.frame().graph()), (std::vector<std::string>{"Idea 1", "Idea 2"}));
    EXPECT_TRUE(fileBytes(plan) == c.bytes) << "the file at the path was changed";
    controller.closeCurrent();
    EXPECT_EQ(nodeCount(kept), 2);
    dialogs.alerts.clear();
  }
}

TEST_F(ProjectControllerTest, ADeletedFileIsToldAtOnceAndATitleBeingTypedStays) {
  const fs::path plan = project("notes/plan.qmere", 1);
  ASSERT_TRUE(controller.open(plan, true));
  CanvasView& canvas = controller.windowController()->canvas();
  canvas.editTitle(controller.session()->graph().nodes().begin()->first);
  ASSERT_NE(canvas.labelEditor(), nullptr);
  canvas.labelEditor()->selectAll();
  QTest::keyClicks(canvas.labelEditor(), "Typed meanwhile");

  ProjectStore::removeFiles(plan);
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isFileGone(); }, 10000));
  EXPECT_TRUE(canvas.activityPill()->isVisible());
  EXPECT_EQ(canvas.activityPill()->text(), fileGoneNotice("plan.qmere"));
  // It stays while the file is gone, its whole text in its tooltip.
  EXPECT_FALSE(canvas.activityHides());
  EXPECT_EQ(canvas.activityPill()->toolTip(),
            Qt::convertFromPlainText(fileGoneNotice("plan.qmere"), Qt::WhiteSpaceNormal));
  ASSERT_NE(canvas.labelEditor(), nullptr);
  EXPECT_EQ(canvas.labelEditor()->toPlainText(), "Typed meanwhile");
  EXPECT_TRUE(dialogs.alerts.empty());
  EXPECT_EQ(controller.validate(MenuAction::saveProject, {}), MenuItemState::enabledWhen(true, QString("Save…")));

  // Committing the title is refused aloud, and nothing is accepted on screen.
  QTest::keyClick(canvas.labelEditor(), Qt::Key_Return);
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_EQ(dialogs.alerts.front().alert.message.toStdString(), failureText(FileNotAtPathError(plan, false)));
  EXPECT_EQ(titlesOf(controller.session()->graph()), std::vector<std::string>{"Idea 1"});
  EXPECT_FALSE(fs::exists(plan));
  dialogs.alerts.clear();

  // Save… writes the canvas to a file again.
  controller.saveProject();
  ASSERT_EQ(dialogs.panels.size(), 1u);
  EXPECT_EQ(dialogs.panels.front().panel.proposedName.toStdString(), "plan");
  EXPECT_EQ(dialogs.panels.front().panel.directory, temp / "notes");
  const fs::path kept = temp / "notes/kept.qmere";
  dialogs.answerPanel(kept);
  // The title still in its editor goes into the new file, never once more into the old one.
  EXPECT_TRUE(dialogs.alerts.empty());
  ASSERT_NE(controller.session(), nullptr);
  EXPECT_EQ(controller.session()->url(), kept);
  EXPECT_FALSE(controller.isFileGone());
  EXPECT_FALSE(canvas.activityPill()->isVisible());
  EXPECT_EQ(canvas.labelEditor(), nullptr);
  EXPECT_EQ(titlesOf(controller.session()->graph()), std::vector<std::string>{"Typed meanwhile"});
  EXPECT_FALSE(fs::exists(plan));
}

// The read-only notice at the window sizes the application allows, both side panes open: it reads
// "read-only" and the start of the file's name at each.
TEST_F(ProjectControllerTest, TheReadOnlyNoticeSaysReadOnlyAtEveryWindowSize) {
  for (const int width : {848, 1000, 1200}) {
    SCOPED_TRACE(width);
    const std::string folder = "archive-" + std::to_string(width);
    const fs::path plan = project(folder + "/quarterly-budget-planning.qmere", 1);
    fs::remove(plan.string() + "-wal");
    fs::remove(plan.string() + "-shm");
    ReadOnlyMedium medium(temp / folder, ReadOnlyMedium::Refusal::readOnlyMount);
    ASSERT_TRUE(controller.open(plan, true));
    CanvasWindowController& window = *controller.windowController();
    window.window()->resize(width, 800);
    window.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.window()->width() == width; }, 10000));
    ASSERT_TRUE(window.sidebar().isVisible());
    ASSERT_TRUE(window.suggestions().isVisible());
    Breadcrumb& pill = *window.canvas().activityPill();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pill.isVisible(); }, 10000));
    const QString shown = pill.shownText();
    EXPECT_TRUE(shown.contains("read-only")) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith("\u201Cquarterly")) << shown.toStdString();
    controller.closeCurrent();
  }
}

// An archive, a read-only mount or a checkout on a read-only share holds the file without its -wal
// and -shm, which SQLite cannot make there: the project opens read-only and says so, and an edit is
// refused with the read-only alert, the file left as it lay. So does a project saved before the
// change stamps, which cannot be given them there. The medium is simulated below SQLite, which meets
// its refusals where it would meet a read-only mount's (a folder's permissions do not stop root).
TEST_F(ProjectControllerTest, AProjectOnAReadOnlyMediumOpensReadOnlyAndRefusesEveryEdit) {
  for (const bool beforeTheStamps : {false, true}) {
    SCOPED_TRACE(beforeTheStamps ? "saved before the change stamps" : "saved by this build");
    const std::string folder = beforeTheStamps ? "older" : "archive";
    const fs::path plan = project(folder + "/plan.qmere", 2);
    if (beforeTheStamps) {
      Database database(plan, false);
      testing::dropChangeStamps(database);
    }
    fs::remove(plan.string() + "-wal");
    fs::remove(plan.string() + "-shm");
    const std::string bytes = fileBytes(plan);
    {
      ReadOnlyMedium medium(temp / folder, ReadOnlyMedium::Refusal::readOnlyMount);
      ASSERT_TRUE(controller.open(plan, true));
      EXPECT_TRUE(dialogs.alerts.empty());
      ASSERT_NE(controller.session(), nullptr);
      EXPECT_EQ(titlesOf(controller.session()->graph()), (std::vector<std::string>{"Idea 1", "Idea 2"}));
      EXPECT_TRUE(title(controller).ends_with(readOnlyTitleSuffix)) << title(controller);
      CanvasView& canvas = controller.windowController()->canvas();
      EXPECT_TRUE(canvas.activityPill()->isVisible());
      EXPECT_EQ(canvas.activityPill()->text(), readOnlyNotice("plan.qmere"));

      const NodeID node = controller.session()->graph().nodes().begin()->first;
      canvas.editTitle(node);
      ASSERT_NE(canvas.labelEditor(), nullptr);
      canvas.labelEditor()->selectAll();
      QTest::keyClicks(canvas.labelEditor(), "Renamed");
      QTest::keyClick(canvas.labelEditor(), Qt::Key_Return);
      ASSERT_EQ(dialogs.alerts.size(), 1u);
      EXPECT_EQ(dialogs.alerts.front().alert.message.toStdString(),
                "\u201Cplan.qmere\u201D: the file cannot be changed because it or its folder is read-only (attempt "
                "to write a readonly database).");
      EXPECT_EQ(titlesOf(controller.session()->graph()), (std::vector<std::string>{"Idea 1", "Idea 2"}));
      controller.closeCurrent();
      dialogs.alerts.clear();
    }
    EXPECT_EQ(fileBytes(plan), bytes);
    EXPECT_EQ(folderNames(temp / folder), std::set<std::string>{"plan.qmere"});
  }
}

/// The bytes the heap holds for the program: the sanitizer's count where it allocates, else the
/// C library's.
std::int64_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__) || QUILLMERE_HAS_ADDRESS_SANITIZER
  return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = mallinfo2();
  return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
#endif
}

// A large canvas frees tens of megabytes as it closes, which the allocator keeps unless it is told
// to give them back. Through the controller's seam for that call: each road away from the canvas
// (another project opened, its window closed) gives memory back once, and only once the canvas's
// own memory is free (given back earlier, there is nothing to give).
TEST_F(ProjectControllerTest, LeavingOrClosingACanvasGivesWhatItFreedBackToTheSystem) {
  const fs::path small = project("notes/small.qmere", 1);
  const fs::path large = temp / "notes/large.qmere";
  {
    ProjectSession session = ProjectSession::create(large);
    session.perform([](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
      auto [nodes, edges] = testing::crowd(80, 50, allocate);
      Transaction transaction{"Build", ChangeOrigin::agent, {}};
      for (Node& node : nodes) transaction.operations.push_back(GraphOperation::insertNode(std::move(node)));
      for (Edge& edge : edges) transaction.operations.push_back(GraphOperation::insertEdge(std::move(edge)));
      return transaction;
    });
    session.close();
  }
  std::vector<std::int64_t> givenBackAt;  // the heap in use at each call
  controller.setMemoryReturn([&] {
    givenBackAt.push_back(heapInUse());
    returnFreeMemory();
  });

  ASSERT_TRUE(controller.open(small, true));
  QApplication::processEvents();
  const std::int64_t withSmall = heapInUse();
  ASSERT_TRUE(controller.open(large, true));
  ASSERT_EQ(givenBackAt.size(), 1u);  // the small one left
  QApplication::processEvents();
  const std::int64_t canvas = heapInUse() - withSmall;
  ASSERT_GT(canvas, std::int64_t{4} << 20) << "the large canvas takes megabytes";

  ASSERT_TRUE(controller.open(small, true));
  ASSERT_EQ(givenBackAt.size(), 2u);
  EXPECT_LT(givenBackAt[1] - withSmall, canvas / 4) << "given back before the large canvas was freed";

  ASSERT_TRUE(controller.open(large, true));
  QApplication::processEvents();
  const std::int64_t shown = heapInUse();
  ASSERT_EQ(givenBackAt.size(), 3u);
  controller.windowController()->window()->close();
  EXPECT_EQ(controller.session(), nullptr);
  controller.closing().finish();  // closed on its own thread
  ASSERT_EQ(givenBackAt.size(), 4u);
  EXPECT_LT(givenBackAt[3] - (shown - canvas), canvas / 4) << "given back before the large canvas was freed";
}

// The notice about a file gone from its path, in the window as it opens (1200 points wide, the side
// bar and the inspector open): said in fewer words, it keeps what to do, the file's name and what
// happened (where its renamed folder went), its whole text is the tooltip, and a file that went
// with its renamed folder is named where it is now, in the notice and the title, and saved from there.
TEST_F(ProjectControllerTest, AGoneFilesNoticeKeepsSaveInViewAndNamesWhereItsFolderWent) {
  struct Case {
    const char* name;
    bool renameFolder;  // else the file is deleted
    const char* file;
  };
  const Case cases[] = {
      {"deleted", false, "plan.qmere"},
      {"its folder renamed", true, "plan.qmere"},
      {"a long name deleted", false, "a-plan-with-a-long-name-for-its-launch.qmere"},
      {"a long name, its folder renamed", true, "a-plan-with-a-long-name-for-its-launch.qmere"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = temp / ("notes-" + std::to_string(++index));
    const fs::path plan = project(folder.filename().string() + "/" + c.file, 1);
    ASSERT_TRUE(controller.open(plan, true));
    QMainWindow* window = controller.windowController()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_EQ(window->width(), 1200);
    CanvasView& canvas = controller.windowController()->canvas();

    const fs::path renamed = temp / ("renamed-" + std::to_string(index));
    fs::path now = renamed / plan.filename();
    if (c.renameFolder)
      fs::rename(folder, renamed);
    else
      ProjectStore::removeFiles(plan);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isFileGone(); }, 10000));
    if (c.renameFolder) now = fs::canonical(now);  // as the system names it, links resolved
    const std::optional<fs::path> movedTo = c.renameFolder ? std::optional(now) : std::nullopt;
    const QString whole = fileGoneNotice(plan.filename().string(), movedTo);
    EXPECT_EQ(canvas.activityPill()->text(), whole);
    EXPECT_EQ(canvas.activityPill()->toolTip(), Qt::convertFromPlainText(whole, Qt::WhiteSpaceNormal));
    ASSERT_TRUE(canvas.activityPill()->isVisible());
    EXPECT_LT(canvas.activityPill()->width(), canvas.activityPill()->sizeHint().width());  // it is shortened
    const QString shown = canvas.activityPill()->shownText();
    EXPECT_TRUE(shown.startsWith("Choose Save…: “")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(c.renameFolder ? "” was moved" : "” was deleted or moved away")) << shown.toStdString();
    if (plan.filename() == "plan.qmere") {
      EXPECT_TRUE(shown.contains("“plan.qmere”")) << shown.toStdString();
    } else {
      // Cut in its middle: both ends of the name stay.
      EXPECT_TRUE(shown.contains("“a-plan")) << shown.toStdString();
      EXPECT_TRUE(shown.contains(".qmere”")) << shown.toStdString();
    }
    if (c.renameFolder) {
      EXPECT_TRUE(shown.contains(QString::fromStdString(renamed.filename().string()) + "”")) << shown.toStdString();
    }
    const QString oldFolder = QString::fromStdString(folder.filename().string());
    if (c.renameFolder) {
      EXPECT_FALSE(window->windowTitle().contains(oldFolder)) << window->windowTitle().toStdString();
      EXPECT_TRUE(window->windowTitle().contains(QString::fromStdString(renamed.filename().string())));
      EXPECT_EQ(window->windowFilePath().toStdString(), now.string());
    }

    controller.saveProject();
    ASSERT_EQ(dialogs.panels.size(), 1u);
    EXPECT_EQ(dialogs.panels.front().panel.directory, c.renameFolder ? now.parent_path() : folder);
    dialogs.answerPanel(std::nullopt);
    controller.closeCurrent();
  }
}

// A folder moved out of the repository and back: while away the window names where the file went
// and says that nothing more is saved into it; back at its path, the title is the one it opened
// with, the notice goes, Save is Save again, and a node typed in is in the file.
TEST_F(ProjectControllerTest, AFileWhoseFolderIsRenamedBackIsToldBackAtItsPath) {
  fs::create_directories(temp / "notes/.git");
  const fs::path plan = project("notes/ideas/plan.qmere", 1);
  ASSERT_TRUE(controller.open(plan, true));
  dialogs.alerts.clear();  // the .gitignore offer
  QMainWindow* window = controller.windowController()->window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  CanvasView& canvas = controller.windowController()->canvas();
  const QString opened = window->windowTitle();
  EXPECT_EQ(opened.toStdString(), "notes \u2014 ideas/plan.qmere");
  const QString openedPath = window->windowFilePath();

  fs::rename(temp / "notes/ideas", temp / "ideas-renamed");
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isFileGone(); }, 10000));
  EXPECT_EQ(title(controller), "ideas-renamed \u2014 plan.qmere");
  ASSERT_TRUE(canvas.activityPill()->isVisible());
  EXPECT_EQ(canvas.activityPill()->text(),
            fileGoneNotice("plan.qmere", fs::canonical(temp / "ideas-renamed/plan.qmere")));
  EXPECT_EQ(controller.validate(MenuAction::saveProject, {}), MenuItemState::enabledWhen(true, QString("Save…")));

  fs::rename(temp / "ideas-renamed", temp / "notes/ideas");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isFileGone(); }, 10000));
  EXPECT_EQ(window->windowTitle(), opened);
  EXPECT_EQ(window->windowFilePath(), openedPath);
  EXPECT_FALSE(canvas.activityPill()->isVisible());
  EXPECT_EQ(controller.validate(MenuAction::saveProject, {}), MenuItemState::enabledWhen(true, QString("Save")));
  // Later ticks leave it so.
  QTest::qWait(600);
  EXPECT_FALSE(canvas.activityPill()->isVisible());
  EXPECT_EQ(window->windowTitle(), opened);

  // R with the pointer over the canvas, a title, Return: stored in the file at its path.
  window->activateWindow();
  canvas.setFocus();
  QCursor::setPos(canvas.mapToGlobal(QPoint(canvas.width() / 4, canvas.height() / 4)));
  QTest::keyClick(window->windowHandle(), Qt::Key_R);
  ASSERT_NE(canvas.labelEditor(), nullptr);
  QTest::keyClicks(canvas.labelEditor(), "Back home");
  QTest::keyClick(canvas.labelEditor(), Qt::Key_Return);
  EXPECT_TRUE(dialogs.alerts.empty());
  {
    ProjectSession other = ProjectSession::open(plan);
    EXPECT_EQ(titlesOf(other.graph()), (std::vector<std::string>{"Back home", "Idea 1"}));
    other.close();
  }
  controller.closeCurrent();
}

// A switch writes the shared preferences several times within a second and reads them back in
// between; none of those reads parses the whole file again, however large it grew.
TEST_F(ProjectControllerTest, SwitchingProjectsCostsNoMoreParsesWithALargePreferencesFile) {
  const fs::path a = project("notes/a.qmere", 1);
  const fs::path b = project("notes/b.qmere", 1);
  const auto parsesOfASwitch = [&](std::size_t padding) {
    const fs::path file = preferences().file();
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << R"({"padding": ")" << std::string(padding, 'x') << R"("})";
    const std::uint64_t before = PreferencesFile::wholeFileParses();
    EXPECT_TRUE(controller.open(a, true));
    EXPECT_TRUE(controller.open(b, true));
    EXPECT_TRUE(controller.open(a, true));
    controller.closeCurrent();
    return PreferencesFile::wholeFileParses() - before;
  };
  parsesOfASwitch(16);  // the first opening also reads what only the first one reads
  const std::uint64_t small = parsesOfASwitch(16);
  const std::uint64_t large = parsesOfASwitch(2 << 20);
  EXPECT_LE(small, 2u) << "the file as found, before the first write";
  EXPECT_EQ(large, small);
}

// A file without a saved camera (every canvas an assistant makes) is fitted to the canvas the shown
// window really gives it beside the side bars, not to the size it had before the window was laid out.
TEST_F(ProjectControllerTest, AFileWithoutACameraOpensFittedToTheCanvasOfTheShownWindow) {
  const fs::path wide = temp / "wide.qmere";
  {
    ProjectSession session = ProjectSession::create(wide);
    for (const Point at : {Point{-1000, -300}, Point{-300, 250}, Point{400, -200}, Point{1000, 300}}) {
      session.perform([&](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
        const Node node = Node::make(NodeID::random(), allocate(), NodeShape::roundedRect, NodeGeometry{at, 1}, "Idea",
                                     "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
                                     Date{100}, ChangeOrigin::agent, std::nullopt);
        return Transaction{"Add Node", ChangeOrigin::agent, {GraphOperation::insertNode(node)}};
      });
    }
    ASSERT_EQ(session.viewState(), std::nullopt);
    session.close();
  }
  ASSERT_TRUE(controller.open(wide, true));
  QMainWindow* window = controller.windowController()->window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  CanvasView& canvas = controller.windowController()->canvas();
  QTRY_VERIFY(canvas.isVisible());
  canvas.grab();  // the first frame
  const Rect bounds(0, 0, canvas.width(), canvas.height());
  ASSERT_LT(bounds.width(), 960);  // narrower than the canvas before the window was laid out
  EXPECT_EQ(canvas.camera(), Camera::fitting(contentBounds(controller.session()->graph()), bounds, 48, 8));
  const AffineTransform toView = canvas.camera().worldToView(bounds);
  for (const Node& node : nodesInDrawOrder(controller.session()->graph())) {
    const Rect shown = toView.apply(visualBounds(node));
    EXPECT_TRUE(shown.minX() >= 0 && shown.minY() >= 0 && shown.maxX() <= bounds.maxX() && shown.maxY() <= bounds.maxY())
        << shown.minX() << ", " << shown.minY() << ", " << shown.maxX() << ", " << shown.maxY();
  }
  // Fitted once drawn: a later resize keeps the camera, and nothing of the fit was saved.
  const Camera fitted = canvas.camera();
  window->resize(window->width() + 200, window->height());
  QTRY_COMPARE(canvas.width(), int(bounds.width()) + 200);
  EXPECT_EQ(canvas.camera(), fitted);
  EXPECT_FALSE(canvas.isViewStateSavePending());
}

// Open, Save and New File start in the projects folder, made when missing; a panel asked for from
// the start window hangs from it, not from the canvas window behind.
TEST_F(ProjectControllerTest, FilePanelsStartInTheProjectsFolderAndHangFromTheWindowThatAsked) {
  const fs::path folder = ProjectDirectory::standard();
  fs::remove_all(folder);
  controller.openProject();
  ASSERT_EQ(dialogs.panels.size(), 1u);
  EXPECT_EQ(dialogs.panels.back().panel.directory, folder);
  EXPECT_TRUE(fs::is_directory(folder));
  dialogs.answerPanel(std::nullopt);

  controller.newCanvas();  // an untitled canvas outside any repository: Save starts there too
  fs::remove_all(folder);
  controller.saveProject();
  ASSERT_EQ(dialogs.panels.size(), 1u);
  EXPECT_EQ(dialogs.panels.back().panel.directory, folder);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(dialogs.panels.back().window, controller.windowController()->window());
  dialogs.answerPanel(std::nullopt);

  controller.showStartWindow();
  QMainWindow* start = controller.start().window();
  ASSERT_TRUE(start->isVisible() && controller.windowController()->window()->isVisible());
  for (const QString& title : {QString("Open…"), QString("Open Folder…")}) {
    SCOPED_TRACE(title.toStdString());
    QPushButton* button = nullptr;
    for (QPushButton* candidate : start->findChildren<QPushButton*>())
      if (candidate->text() == title) button = candidate;
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(dialogs.panels.size(), 1u);
    EXPECT_EQ(dialogs.panels.back().window, start);
    EXPECT_EQ(dialogs.panels.back().panel.directory, folder);
    dialogs.answerPanel(std::nullopt);
  }
}

}  // namespace
}  // namespace quillmere
