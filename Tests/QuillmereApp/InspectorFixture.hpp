// What the inspector's tests share: a project on a temporary file with positioned nodes, opened in
// a real canvas window bound to a versions controller, and suggestions stored the way the
// assistants' tools store them.
#pragma once

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Agent/Tools/SuggestionLibrary.hpp"
#include "AppShellFixture.hpp"
#include "Canvas/CanvasView.hpp"
#include "Inspector/SuggestionsViewController.hpp"
#include "Operations/Transaction.hpp"
#include "Versions/VersionsController.hpp"
#include "Window/CanvasWindowController.hpp"

namespace quillmere::testing {

inline AgentTools::NewNode newNode(std::string title, std::vector<AgentTools::NewNode> children = {},
                                   std::optional<std::string> shape = std::nullopt) {
  AgentTools::NewNode node(std::move(title));
  node.shape = std::move(shape);
  if (!children.empty()) node.children = std::move(children);
  return node;
}

class InspectorTest : public AppShellTest {
 protected:
  void SetUp() override {
    AppShellTest::SetUp();
    qputenv("QUILLMERE_REDUCE_MOTION", "1");
    const std::filesystem::path file = project("inspector/plan.qmere");
    session = std::make_unique<ProjectSession>(ProjectSession::open(file));
    versions.onError = [this](const std::exception& error) { errors.push_back(error.what()); };
  }

  void TearDown() override {
    if (window) {
      versions.detach();
      window.reset();
    }
    if (session) session->close();
    qunsetenv("QUILLMERE_REDUCE_MOTION");
    AppShellTest::TearDown();
  }

  /// Adds a user node with the title at the world point; returns it.
  Node addNode(const std::string& title, Point at) {
    std::optional<Node> made;
    session->perform([&](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
      made = Node::make(NodeID::random(), allocate(), NodeShape::roundedRect, NodeGeometry{at, 1}, title, "",
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, Date{100},
                        ChangeOrigin::user, std::nullopt);
      return Transaction{"Add Node", ChangeOrigin::user, {GraphOperation::insertNode(*made)}};
    });
    return *made;
  }

  /// A node suggestion by Claude; returns its identifier.
  std::string suggestNode(AgentTools::NewNode node, std::optional<std::int64_t> parent = std::nullopt,
                          std::string note = "") {
    SuggestionLibrary library(session->store());
    std::optional<NodeHandle> handle;
    if (parent) handle = NodeHandle(*parent);
    library.addSuggestions({{std::move(node), std::move(note), handle}}, ChangeOrigin::agent, "Claude", Date::now());
    return library.suggestions().back().id;
  }

  /// A version suggestion by Claude based on the shown version; returns its identifier.
  std::string suggestVersion(std::vector<AgentTools::NewNode> trees, const std::string& name) {
    SuggestionLibrary library(session->store());
    library.addVersionSuggestion(trees, name, "", session->versionID(), ChangeOrigin::agent, "Claude", Date::now());
    return library.suggestions().back().id;
  }

  Suggestion stored(const std::string& id) {
    for (const Suggestion& suggestion : SuggestionLibrary(session->store()).suggestions())
      if (suggestion.id == id) return suggestion;
    ADD_FAILURE() << "no suggestion " << id;
    return {};
  }

  /// The canvas window, bound to the session and the versions controller, shown at 1200 × 800.
  CanvasWindowController& openWindow() {
    window = std::make_unique<CanvasWindowController>(versions);
    window->canvas().setDialogs(&dialogs);
    window->canvas().setSession(session.get());
    versions.attach(*session, *window);
    window->window()->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window->window()));
    return *window;
  }

  std::unique_ptr<ProjectSession> session;
  VersionsController versions;
  std::unique_ptr<CanvasWindowController> window;
  std::vector<std::string> errors;
};

}  // namespace quillmere::testing
