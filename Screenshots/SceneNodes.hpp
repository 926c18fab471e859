// The nodes scenes put on their canvases, each added as the user's own "Add Node" step.
#pragma once

#include <optional>
#include <string>

#include "Model/Graph.hpp"
#include "Session/ProjectSession.hpp"

namespace quillmere::screenshots {

/// A node to add: its title and place, and whatever else a scene wants to show.
struct SceneNode {
  std::string title;
  Point centre;
  NodeShape shape = NodeShape::roundedRect;
  std::string detail = {};
  std::optional<PaletteColour> colour = std::nullopt;
  std::optional<std::string> icon = std::nullopt;
  ChangeOrigin origin = ChangeOrigin::user;
  std::optional<std::string> agentName = std::nullopt;
};

/// Adds the node to the session's version in one step (by its origin) and returns it.
Node addNode(ProjectSession& session, const SceneNode& node);

}  // namespace quillmere::screenshots
