// The rectangle an exported picture of a graph covers: every node with its icon badge, every
// connection label pill at its laid-out size, and the export margin around them.
#pragma once

#include "Labels/TextEngine.hpp"
#include "Model/Graph.hpp"

namespace quillmere {

/// The content bounds of the nodes united with the label pill of every labelled connection (laid
/// out afresh, centred on the middle of its segment), grown by `exportMargin` on every side; the
/// null rectangle, without margin, for a graph without nodes. Never fails.
Rect exportBounds(const SceneGraph& graph, const TextEngine& engine = *TextEngine::shared());

}  // namespace quillmere
