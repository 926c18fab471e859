// The comparison beside the canvas: another version of the sample plan side by side, the same once
// that version is deleted, and an assistant's suggested version with its Accept button, each in a
// light and a dark palette.
#include <QApplication>
#include <QMainWindow>
#include <QPalette>
#include <filesystem>
#include <functional>

#include "Agent/Tools/SuggestionLibrary.hpp"
#include "Canvas/CanvasView.hpp"
#include "Operations/Transaction.hpp"
#include "Session/ProjectSession.hpp"
#include "Shooter.hpp"
#include "System/Theme.hpp"
#include "Versions/VersionsController.hpp"
#include "Window/CanvasWindowController.hpp"

namespace quillmere::screenshots {
namespace {

namespace fs = std::filesystem;

// Makes a fresh project file for each palette, gives it a second version and a suggested one, and
// pictures the window with a comparison open. The scenes differ only in the callback that opens
// the comparison, which runs once the canvas and the controller both have the session. Nodes are
// added through transactions, so the shown version and its copy are filled in the same way.
void place(ProjectSession& session, const char* title, NodeShape shape, Point centre) {
  // The handle is allocated inside the transaction callback because the session supplies the
  // allocator there.
  session.perform([&](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
    Node node = Node::make(NodeID::random(), allocate(), shape, NodeGeometry{centre, 1}, title, "", std::nullopt,
                           std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, Date::now(),
                           ChangeOrigin::user, std::nullopt);
    return Transaction{"Add Node", ChangeOrigin::user, {GraphOperation::insertNode(node)}};
  });
}

AgentTools::NewNode tree(const char* title, std::vector<AgentTools::NewNode> children = {}) {
  AgentTools::NewNode node;
  node.title = title;
  // A leaf leaves its children unset instead of carrying an empty list.
  if (!children.empty()) node.children = std::move(children);
  return node;
}

// The plan (v1, shown), its copy "usage pricing" (v2) with two more nodes, and an assistant's
// suggested version "Leaner tiers".
struct Sample {
  // Optional because the project can only be created in the constructor's body, once its folder
  // exists.
  std::optional<ProjectSession> session;
  VersionID v2;
  QString suggestion;

  explicit Sample(const fs::path& file) {
    fs::create_directories(file.parent_path());
    session.emplace(ProjectSession::create(file));
    // Raised by 170 before each use, so the nodes sit at 170, 340 and 510. The copy's extra nodes
    // go at 255 and 425, midway between them and 140 lower.
    double x = 0;
    for (const char* title : {"Pricing", "Usage tiers", "Free plan"})
      place(*session, title, NodeShape::roundedRect, {x += 170, 0});
    // Forked after the three nodes are placed, so the copy starts with them and differs only by
    // what is added next.
    v2 = session->store().fork(session->versionID(), "usage pricing", ChangeOrigin::user, std::nullopt, Date::now());
    {
      // A second session on the same file, opened at version 2, puts the new nodes into the copy
      // while the first session stays on the plan. The number relies on the fork being the second
      // version in a new file.
      ProjectSession copy = ProjectSession::open(file, VersionRef(2));
      place(copy, "Per seat", NodeShape::circle, {255, 140});
      place(copy, "Annual discount", NodeShape::diamond, {425, 140});
      copy.close();
    }
    SuggestionLibrary library(session->store());
    library.addVersionSuggestion({tree("Pricing", {tree("Free"), tree("Team"), tree("Enterprise")})}, "Leaner tiers",
                                 "Fewer plans", session->versionID(), ChangeOrigin::agent, std::string("Scout"),
                                 Date::now());
    // The library's list is read back for the identifier. The project is new, so the suggestion
    // just added is the only one in it.
    suggestion = QString::fromStdString(library.suggestions().back().id);
  }
};

void compareScene(Shooter& shooter, const std::string& name, const std::function<void(VersionsController&, Sample&)>& open) {
  const QPalette saved = QApplication::palette();
  for (const auto& [appearance, suffix] : {std::pair{Appearance::light, "-light"}, std::pair{Appearance::dark, "-dark"}}) {
    QApplication::setPalette(Theme::standardPalette(appearance));
    // Each palette has its own file, such as notes/plan-dark.qmere, so a version deleted in the
    // light pass is still there in the dark one. Declared before the controller and the window,
    // the sample is also destroyed after them.
    Sample sample(shooter.home() / ("notes/plan" + std::string(suffix) + ".qmere"));
    VersionsController versions;
    CanvasWindowController window(versions);
    window.window()->resize(1280, 760);
    window.window()->show();
    window.canvas().setSession(&*sample.session);
    versions.attach(*sample.session, window);
    open(versions, sample);
    shooter.save(*window.window(), name + suffix);
    versions.detach();
    // The canvas holds a plain pointer to the sample's session, so it is cleared before the sample
    // goes away.
    window.canvas().setSession(nullptr);
  }
  QApplication::setPalette(saved);
}

QUILLMERE_SCREENSHOT("compare-version", [](Shooter& shooter) {
  compareScene(shooter, "compare-version", [](VersionsController& versions, Sample& sample) { versions.compare(sample.v2); });
});

QUILLMERE_SCREENSHOT("compare-version-deleted", [](Shooter& shooter) {
  compareScene(shooter, "compare-version-deleted", [](VersionsController& versions, Sample& sample) {
    versions.compare(sample.v2);
    // The comparison must be open before its version is deleted. The deletion goes straight to the
    // store, so the controller is told to reload afterwards.
    sample.session->store().deleteVersion(sample.v2);
    versions.reload();
  });
});

QUILLMERE_SCREENSHOT("compare-suggestion", [](Shooter& shooter) {
  compareScene(shooter, "compare-suggestion",
               [](VersionsController& versions, Sample& sample) { versions.compareSuggestion(sample.suggestion); });
});

}  // namespace
}  // namespace quillmere::screenshots
