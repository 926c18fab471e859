// Placing a node suggestion on the version a session holds: one user transaction built by subtree
// insertion (its nodes and connections still credited to the assistant), committed through the
// session, then the suggestion marked used in that version.
#include <cassert>

#include "Agent/Tools/SubtreeInsertion.hpp"
#include "Agent/Tools/SuggestionLibrary.hpp"
#include "Session/ProjectSession.hpp"
#include "Store/VersionRefusal.hpp"

namespace quillmere {

void SuggestionLibrary::place(ProjectSession& session, const Suggestion& suggestion, const std::optional<NodeID>& under,
                              const std::optional<Point>& at, std::vector<NodeID>& created) {
  assert(!suggestion.nodes.empty());
  std::optional<NodeID> parent = under;
  if (!parent && !at && suggestion.parent) {
    if (const Node* named = session.graph().node(*suggestion.parent)) parent = named->id;
  }
  const std::optional<Point> droppedAt = parent ? std::nullopt : at;
  const std::string label = "Add Suggestion \u201C" + suggestion.node().title + "\u201D";

  std::vector<NodeID> made;
  session.perform([&](const SceneGraph& graph, const ProjectSession::HandleAllocator& allocateHandle) {
    auto built = SubtreeInsertion::transaction({suggestion.node()}, parent, droppedAt, graph, allocateHandle,
                                               suggestion.agentName, label);
    if (!built) throw VersionRefusal("That suggestion can't be placed; it doesn't make a valid node.");
    made = built->second;
    return built->first;
  });
  // Handed over only once committed: a perform that failed placed nothing.
  created = std::move(made);
  SuggestionLibrary(session.store()).markSuggestionUsed(suggestion.id, session.versionID());
}

}  // namespace quillmere
