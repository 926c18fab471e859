// The inspector's comments tab in the canvas window, light and dark: the composer anchored to a
// node, a card of three drafts on that node, a canvas draft, a posted comment waiting and one an
// assistant has read, listed with "Show posted".
#include <QApplication>
#include <QMainWindow>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Canvas/CanvasView.hpp"
#include "Inspector/SuggestionsViewController.hpp"
#include "Platform/PreferencesFile.hpp"
#include "SceneNodes.hpp"
#include "Session/ProjectSession.hpp"
#include "Shooter.hpp"
#include "Store/CommentStore.hpp"
#include "System/Theme.hpp"
#include "Versions/VersionsController.hpp"
#include "Window/CanvasWindowController.hpp"

namespace quillmere::screenshots {
namespace {

namespace fs = std::filesystem;

// Builds a project of three nodes and writes six comments into the comment store before any
// controller exists, each with its own time. The controller then attaches to the session and
// reloads them. Each palette gives two pictures, one with the composer filled in and one with the
// list scrolled to its end. The session is shared by the canvas and the controller, and is closed
// only after the controller detaches.
void commentScenes(Shooter& shooter) {
  // Set before the window is built and removed at the end, so later scenes in the same process run
  // without it.
  qputenv("QUILLMERE_REDUCE_MOTION", "1");
  fs::create_directories(shooter.home() / "plans");
  ProjectSession session = ProjectSession::create(shooter.home() / "plans/launch.qmere");
  const Node plan = addNode(session, {"Launch plan", {0, 0}});
  const Node pricing = addNode(session, {"Pricing", {-220, 160}});
  addNode(session, {"Press kit", {220, 160}});

  CommentStore store = CommentStore::open(CommentStore::directory());
  const std::string project = session.store().projectID();
  // One base time for every comment, so their ages differ by exact amounts: -3600 is an hour ago,
  // -600 ten minutes, -9000 two and a half hours.
  const Date now = Date::now();
  const VersionID version = session.versionID();
  store.add(project, version, &plan, "Split the launch into a private and a public beta", std::nullopt,
            now.adding(-3600));
  store.add(project, version, &plan, "Move the date after the pricing review", std::nullopt, now.adding(-3000));
  store.add(project, version, &plan, "Add a risks node under this", std::nullopt, now.adding(-600));
  // A canvas draft passes no node and gives a point instead, while the drafts above pass the node
  // and no point.
  store.add(project, version, nullptr, "Leave room here for the timeline", Point{300, -200}, now.adding(-1200));
  const Comment waiting =
      store.add(project, version, &pricing, "Compare the tiers with last year's", std::nullopt, now.adding(-7200));
  // Neither a node nor a point, so this comment has no place on the canvas.
  const Comment read = store.add(project, version, nullptr, "Tidy the layout of the press branch", std::nullopt,
                                 now.adding(-9000));
  // The times follow a comment's life: written 9000 seconds ago, posted 900 ago, read 300 ago.
  // Only one of the two is marked read, which leaves the other posted and waiting.
  store.post({waiting.id, read.id}, now.adding(-900));
  store.markRead({read.id}, "claude-code", now.adding(-300));

  VersionsController versions;
  CanvasWindowController window(versions);
  window.window()->resize(1100, 820);
  window.canvas().setSession(&session);
  versions.attach(session, window);
  versions.setConnectedAgents({"Claude Code"});
  versions.reloadComments();

  const PreferencesFile preferences = *ProjectDirectory::defaults();
  preferences.set("commentsShowPosted", true);
  SuggestionsViewController::setTab(LibraryTab::comments);
  const QPalette saved = QApplication::palette();
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    const std::string suffix = appearance == Appearance::light ? "-light" : "-dark";
    QApplication::setPalette(Theme::standardPalette(appearance));
    window.apply(PanelLayout{std::nullopt, true, "comments"});
    window.canvas().setCamera(Camera(Point{0, 80}, 1));
    // Clearing the selection and beginning the comment again gives the dark pass the same starting
    // point as the light one.
    window.suggestions().selectionChanged({});
    window.suggestions().beginComment(plan.id);
    window.suggestions().composer().text()->setPlainText("Could the press kit wait");
    versions.changed();
    shooter.save(*window.window(), "comments-tab" + suffix);
    // Scrolled to the end, where the read comment is.
    QScrollBar* bar = window.suggestions().findChild<QScrollArea*>()->verticalScrollBar();
    bar->setValue(bar->maximum());
    shooter.save(*window.window(), "comments-tab-read" + suffix);
    // Leaves no half-written text behind, either for the next palette or for the detach after the
    // loop.
    window.suggestions().composer().text()->clear();
  }
  // The palette belongs to the whole application, so it is put back for whatever is drawn next.
  QApplication::setPalette(saved);
  versions.detach();
  session.close();
  qunsetenv("QUILLMERE_REDUCE_MOTION");
}

}  // namespace

QUILLMERE_SCREENSHOT("comments", commentScenes);

}  // namespace quillmere::screenshots
