// Save… writes the canvas over whatever file the person chose. A project there may hold what the
// canvas does not (an assistant's node, another branch's commits): that is said, by its titles,
// before anything is written over it. Plain decisions and texts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Model/Graph.hpp"
#include "System/Dialogs.hpp"

namespace quillmere {

/// The titles of the nodes of `there` (the version a project file shows) that `canvas` lacks: nodes
/// it does not hold, or holds under another title. Sorted, each once.
std::vector<std::string> titlesOnlyInFile(const SceneGraph& there, const SceneGraph& canvas);

/// The question before the canvas is written over the project `fileName`, which holds `titles` the
/// canvas lacks (nothing: what it holds could not be read). Its first button replaces the file.
Dialogs::Alert writingOverAlert(const std::string& fileName, const std::optional<std::vector<std::string>>& titles);

}  // namespace quillmere
