// A project for the editing tool tests: one file in the projects folder, seeded with whole nodes,
// connections and a legend, and ways to read back what a call left behind (the graph, the latest
// undoable transaction) and the sentence of a refusal.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Agent/Tools/AgentTools.hpp"
#include "Session/ProjectSession.hpp"
#include "Support/TempDirectory.hpp"
#include "ToolFixtures.hpp"

namespace quillmere::testing {

/// A node as tests describe it; everything else takes a plain default.
inline Node editingNode(std::int64_t handle, std::string title, NodeShape shape = NodeShape::roundedRect,
                        std::string detail = "", std::optional<std::string> icon = std::nullopt,
                        std::optional<std::string> category = std::nullopt,
                        std::optional<PaletteColour> colour = std::nullopt,
                        std::optional<NodeFormat> format = std::nullopt) {
  return Node::make(NodeID::random(), NodeHandle(handle), shape,
                    NodeGeometry{{static_cast<double>(handle) * 200, 0}, 1}, std::move(title), std::move(detail),
                    std::move(icon), std::move(category), colour, format, std::nullopt, false, Date{100},
                    ChangeOrigin::user, std::nullopt);
}

inline Edge editingEdge(const Node& source, const Node& target, EdgeKind kind, std::string label = "") {
  return Edge{EdgeID::random(), source.id, target.id, kind, std::move(label), ChangeOrigin::user, std::nullopt};
}

/// The sentence of the AgentError the call throws, or "<no refusal>".
inline constexpr auto& refusalOf = agentErrorText;

class EditingTest : public ::testing::Test {
 protected:
  TempDirectory temp;
  ScopedEnvironment homeVariable{"HOME", (temp / "home").c_str()};
  std::filesystem::path projects = temp / "projects";
  std::filesystem::path file = projects / "plan.qmere";
  std::optional<std::string> agentName = std::string("test-client");

  /// Creates the project with these nodes, connections and legend as its current version.
  void seed(const std::vector<Node>& nodes, const std::vector<Edge>& edges = {},
            const std::vector<NodeCategory>& legend = {}) {
    std::filesystem::create_directories(projects);
    ProjectSession session = ProjectSession::create(file);
    Transaction transaction{"Seed", ChangeOrigin::user, {}};
    if (!legend.empty()) transaction.operations.push_back(GraphOperation::setCategories({}, legend));
    for (const Node& node : nodes) transaction.operations.push_back(GraphOperation::insertNode(node));
    for (const Edge& edge : edges) transaction.operations.push_back(GraphOperation::insertEdge(edge));
    if (!transaction.operations.empty()) session.perform(transaction);
    session.close();
  }

  AgentEnvironment environment() const {
    return AgentEnvironment{.projectsDirectory = projects,
                            .lastProjectPath = file.string(),
                            .agentName = agentName,
                            .untitledDirectory = temp / "untitled"};
  }

  /// The current version's graph as stored now.
  SceneGraph stored() const {
    ProjectSession session = ProjectSession::open(file);
    SceneGraph graph = session.graph();
    session.close();
    return graph;
  }

  /// The version's latest undoable transaction as logged.
  std::optional<Transaction> lastTransaction() const {
    ProjectSession session = ProjectSession::open(file);
    auto logged = session.store().latestUndoable(session.versionID());
    session.close();
    if (!logged) return std::nullopt;
    return logged->transaction;
  }

  /// The node bearing the handle in the stored graph; fails the test when there is none.
  Node storedNode(std::int64_t handle) const {
    SceneGraph graph = stored();
    const Node* node = graph.node(NodeHandle(handle));
    EXPECT_NE(node, nullptr) << "no n" << handle;
    return node ? *node : Node{};
  }
};

/// The handles of node entries, in order.
inline std::vector<std::string> handlesOf(const std::vector<SceneDocument::NodeEntry>& entries) {
  std::vector<std::string> handles;
  for (const auto& entry : entries) handles.push_back(entry.handle);
  return handles;
}

}  // namespace quillmere::testing
