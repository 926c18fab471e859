// Helpers for the agent tool tests: a temporary home with a projects folder, real project files
// with a few nodes, empty files that only need to exist, and the number of open file descriptors
// (to show that a call leaves none open).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Agent/Workspace/AgentEnvironment.hpp"
#include "Model/Graph.hpp"
#include "Operations/Transaction.hpp"
#include "Platform/Files.hpp"
#include "Session/ProjectSession.hpp"
#include "Support/TempDirectory.hpp"

namespace quillmere::testing {

/// A node with this handle and title at the origin.
inline Node titledNode(std::int64_t handle, std::string title) {
  return Node::make(NodeID::random(), NodeHandle(handle), NodeShape::roundedRect, NodeGeometry{{0, 0}, 1},
                    std::move(title), "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
                    Date{100}, ChangeOrigin::user, std::nullopt);
}

/// Adds the nodes (handle, title) to the session's version as one transaction.
inline void addNodes(ProjectSession& session, const std::vector<std::pair<std::int64_t, std::string>>& nodes) {
  Transaction transaction{"Add Nodes", ChangeOrigin::user, {}};
  for (const auto& [handle, title] : nodes) transaction.operations.push_back(GraphOperation::insertNode(titledNode(handle, title)));
  session.perform(transaction);
}

/// A project file whose version 1 holds the nodes (handle, title); folders are created.
inline void makeProject(const std::filesystem::path& file,
                        const std::vector<std::pair<std::int64_t, std::string>>& nodes = {}) {
  std::filesystem::create_directories(file.parent_path());
  ProjectSession session = ProjectSession::create(file);
  if (!nodes.empty()) addNodes(session, nodes);
  session.close();
}

/// A fixture with HOME inside a temporary directory and the project "plan" in its projects folder;
/// tests create the folder and the project themselves.
class ProjectsFolderTest : public ::testing::Test {
 protected:
  TempDirectory temp;
  ScopedEnvironment homeVariable{"HOME", (temp / "home").c_str()};
  std::filesystem::path projects = temp / "projects";
  std::filesystem::path plan = projects / "plan.qmere";
};

/// An empty file (enough for listings, which only ask whether something exists).
inline void touch(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  ASSERT_TRUE(writeFileAtomically(file, ""));
}

/// How many file descriptors this process has open.
inline std::size_t openDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

/// The sentence of the AgentError the call throws, or "<no refusal>" when it throws none.
inline std::string agentErrorText(const std::function<void()>& call) {
  try {
    call();
  } catch (const AgentError& error) {
    return error.description();
  }
  return "<no refusal>";
}

}  // namespace quillmere::testing
