// The library inspector in the canvas window, light and dark: the suggestions tab on node
// suggestions (a new one with children and a note, a plain one, and a used one listed with Show
// used), and on version suggestions (a new version card with its outline and an accepted one).
#include <QApplication>
#include <QMainWindow>
#include <QPalette>
#include <functional>

#include "Agent/Tools/SuggestionLibrary.hpp"
#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Canvas/CanvasView.hpp"
#include "Inspector/SuggestionsViewController.hpp"
#include "Platform/PreferencesFile.hpp"
#include "SceneNodes.hpp"
#include "Session/ProjectSession.hpp"
#include "Shooter.hpp"
#include "System/Theme.hpp"
#include "Versions/VersionsController.hpp"
#include "Window/CanvasWindowController.hpp"

namespace quillmere::screenshots {
namespace {

namespace fs = std::filesystem;
using AgentTools::NewNode;

// Calls nest to build a whole outline from the leaves up. A leaf leaves children as the NewNode
// constructor set it instead of assigning an empty list.
NewNode tree(std::string title, std::vector<NewNode> children = {}) {
  NewNode node(std::move(title));
  if (!children.empty()) node.children = std::move(children);
  return node;
}

// The session is filled and its suggestions are made, placed and accepted once; the loop then only
// changes the palette and the selected kind, so both appearances show the same data.
void inspectorScenes(Shooter& shooter) {
  // An environment variable holds for the whole process, so it is unset at the end to keep later
  // scenes unaffected.
  qputenv("QUILLMERE_REDUCE_MOTION", "1");
  fs::create_directories(shooter.home() / "plans");
  ProjectSession session = ProjectSession::create(shooter.home() / "plans/launch.qmere");
  // The suggestions below point at NodeHandle(1), meaning this first node, so nodes added before
  // it would shift what they refer to.
  addNode(session, {"Launch plan", {0, 0}});
  addNode(session, {"Pricing", {-220, 160}});
  addNode(session, {"Press kit", {220, 160}});
  SuggestionLibrary library(session.store());
  NewNode withDetail = tree("Beta waitlist", {tree("Landing page"), tree("Invite emails", {tree("Wave 1")})});
  withDetail.detail = "Collect early users before the launch";
  const Date now = Date::now();
  library.addSuggestions({{tree("Launch checklist"), "", NodeHandle(1)}}, ChangeOrigin::agent, "Claude", now);
  library.addSuggestions({{withDetail, "Gives the press kit something to point at", NodeHandle(1)}},
                         ChangeOrigin::agent, "Claude", now);
  library.addSuggestions({{tree("Partner outreach"), "", std::nullopt}}, ChangeOrigin::agent, std::nullopt, now);
  library.addVersionSuggestion({tree("Launch in stages", {tree("Private beta"), tree("Public beta"), tree("1.0")}),
                                tree("Pricing", {tree("Free tier"), tree("Pro")}), tree("Risks"), tree("Budget"),
                                tree("Timeline"), tree("Team")},
                               "Staged launch", "Less risk than one big day", session.versionID(),
                               ChangeOrigin::agent, "Claude", now);
  // This returns the suggestion's number, whereas accepting needs its ID. The number is kept so
  // that the loop further down can find the matching entry in the list.
  const std::int64_t accepted = library.addVersionSuggestion(
      {tree("One big day", {tree("Keynote"), tree("Press")})}, "Big bang", "", session.versionID(),
      ChangeOrigin::agent, "Claude", now);
  // Read once after the last suggestion is added, so the list has both kinds, and before any is
  // placed or accepted.
  const std::vector<Suggestion> all = library.suggestions();
  // Remembered before a suggestion is accepted, so that show(original) can return the window to
  // the plan the scene started with.
  const VersionID original = session.versionID();

  VersionsController versions;
  CanvasWindowController window(versions);
  window.window()->resize(1100, 720);
  window.canvas().setSession(&session);
  versions.attach(session, window);
  // The first node suggestion placed, and one version suggestion accepted.
  versions.placeSuggestion(QString::fromStdString(all[0].id), std::nullopt, std::nullopt);
  for (const Suggestion& suggestion : all)
    if (suggestion.number == accepted) versions.acceptVersionSuggestion(QString::fromStdString(suggestion.id));
  versions.show(original);

  const PreferencesFile preferences = *ProjectDirectory::defaults();
  // One node suggestion has just been placed and counts as used; this setting keeps it in the list
  // for the picture.
  preferences.set("suggestionsShowUsed", true);
  SuggestionsViewController::setTab(LibraryTab::suggestions);
  const QPalette saved = QApplication::palette();
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    const std::string suffix = appearance == Appearance::light ? "-light" : "-dark";
    QApplication::setPalette(Theme::standardPalette(appearance));
    // Layout and camera are set again in each pass, so the light and dark pictures differ only in
    // their colours.
    window.apply(PanelLayout{std::nullopt, true, "suggestions"});
    window.canvas().setCamera(Camera(Point{0, 80}, 1));
    // The light pass ends on version suggestions, so the dark pass has to go back to node
    // suggestions first.
    window.suggestions().select(SuggestionKind::nodes);
    shooter.save(*window.window(), "inspector-node-suggestions" + suffix);
    window.suggestions().select(SuggestionKind::version);
    shooter.save(*window.window(), "inspector-version-suggestions" + suffix);
  }
  QApplication::setPalette(saved);
  // The controller was attached to this session and window, so it is detached while both still
  // exist and before the session is closed.
  versions.detach();
  session.close();
  qunsetenv("QUILLMERE_REDUCE_MOTION");
}

}  // namespace

QUILLMERE_SCREENSHOT("inspector", inspectorScenes);

}  // namespace quillmere::screenshots
