// Comment pins on the canvas, light and dark: a node with three drafts (its count badge), a node
// whose draft is selected (the larger pin with its halo), a draft on empty canvas, and comment
// mode with the pending pin on a third node.
#include <QApplication>
#include <QMainWindow>
#include <QPalette>

#include "Canvas/CanvasView.hpp"
#include "SceneNodes.hpp"
#include "Session/ProjectSession.hpp"
#include "Shooter.hpp"
#include "System/Theme.hpp"
#include "Versions/VersionsController.hpp"
#include "Window/CanvasWindowController.hpp"

namespace quillmere::screenshots {
namespace {

namespace fs = std::filesystem;

void commentPinScenes(Shooter& shooter) {
  qputenv("QUILLMERE_REDUCE_MOTION", "1");
  fs::create_directories(shooter.home() / "plans");
  ProjectSession session = ProjectSession::create(shooter.home() / "plans/launch.qmere");
  const NodeID launch = addNode(session, {"Launch plan", {0, 0}}).id;
  const NodeID pricing = addNode(session, {"Pricing", {-240, 170}}).id;
  const NodeID press = addNode(session, {"Press kit", {240, 170}}).id;

  VersionsController versions;
  CanvasWindowController window(versions);
  window.window()->resize(1100, 720);
  window.canvas().setSession(&session);
  versions.attach(session, window);
  for (const char* body : {"Move the date a week later", "Add a budget line", "Who signs off?"})
    versions.addComment(body, launch);
  versions.addComment("Split this into monthly and yearly", pricing);
  // A draft on empty canvas, at the point it was written.
  if (CommentStore* store = versions.commentStore())
    store->add(*versions.projectID, session.versionID(), nullptr, "Room for a timeline here", Point{-20, 290},
               Date::now());
  versions.reloadComments();
  // Comment mode with the pending pin on a third node.
  window.canvas().toggleCommenting();
  window.canvas().commentOnNode(QString::fromStdString(press.string()));
  for (const Comment& comment : versions.draftComments())
    if (comment.nodeID == pricing) versions.selectedCommentID = QString::fromStdString(comment.id);
  versions.changed();

  const QPalette saved = QApplication::palette();
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    const std::string suffix = appearance == Appearance::light ? "-light" : "-dark";
    QApplication::setPalette(Theme::standardPalette(appearance));
    window.apply(PanelLayout{std::nullopt, true, "comments"});
    window.canvas().setCamera(Camera(Point{0, 80}, 1));
    shooter.save(*window.window(), "comment-pins" + suffix);
  }
  QApplication::setPalette(saved);
  versions.detach();
  session.close();
  qunsetenv("QUILLMERE_REDUCE_MOTION");
}

}  // namespace

QUILLMERE_SCREENSHOT("comment-pins", commentPinScenes);

}  // namespace quillmere::screenshots
