// The versions controller's work on assistants' suggestions: reading them, placing a node
// suggestion as one undoable edit and bringing it into view, accepting a suggested version (which
// the canvas or the compare pane then shows), and dismissing either kind.
#include <algorithm>

#include "Canvas/CanvasView.hpp"
#include "Session/ProjectSession.hpp"
#include "Store/VersionRefusal.hpp"
#include "Versions/VersionsController.hpp"

namespace quillmere {

std::vector<Suggestion> VersionsController::readSuggestions() const {
  if (!session_) return {};
  if (session_->isWriting()) return suggestions;
  try {
    return SuggestionLibrary(session_->store()).suggestions();
  } catch (const std::exception&) {
    return {};
  }
}

void VersionsController::placeSuggestion(const QString& ref, std::optional<NodeID> under, std::optional<Point> at) {
  if (!session_) return;
  const std::vector<Suggestion> all = readSuggestions();
  const std::string id = ref.toStdString();
  const auto found = std::find_if(all.begin(), all.end(), [&](const Suggestion& s) { return s.id == id; });
  if (found == all.end()) return;
  std::vector<NodeID> made;
  attempt([&] {
    // The suggestion tools never store a node suggestion without a node; a hand-edited file might.
    if (found->nodes.empty()) throw VersionRefusal("That suggestion can't be placed; it doesn't make a valid node.");
    SuggestionLibrary::place(*session_, *found, under, at, made);
  });
  // Selected whatever the marking as used did: the nodes are on the canvas either way.
  if (window_) window_->canvas().selectAndReveal(made);
  reload();
}

void VersionsController::acceptVersionSuggestion(const QString& ref) {
  if (!session_) return;
  VersionID made;
  if (!attempt([&] { made = SuggestionLibrary(session_->store()).acceptVersionSuggestion(ref.toStdString(), Date::now()); })) {
    reload();
    return;
  }
  seen.insert(made);
  if (comparing && comparing->target == std::variant<VersionID, QString>(ref)) {
    // The pane goes on showing the same canvas, now as the version it became.
    comparing = CompareTarget{made};
  } else {
    show(made);
  }
  reload();
}

void VersionsController::dismissSuggestion(const QString& ref) {
  if (!session_) return;
  attempt([&] { SuggestionLibrary(session_->store()).dismissSuggestion(ref.toStdString()); });
  reload();
}

}  // namespace quillmere
