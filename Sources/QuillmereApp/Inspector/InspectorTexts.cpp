/*
 * Turns enum values, suggestions and nodes into the words the inspector shows, and stored words
 * back into enum values. These are plain functions that keep no state: results depend on the
 * arguments alone. The segment counts and the suggestion list both treat fresh suggestions as the
 * ones still waiting, and the text for an empty list is worked out from that same list, so the two
 * can't contradict each other.
 */
#include "Inspector/InspectorTexts.hpp"

#include <algorithm>

#include "Agent/Assistants/AgentNames.hpp"

namespace quillmere {

std::string rawValue(LibraryTab tab) {
  switch (tab) {
    case LibraryTab::style: return "style";
    case LibraryTab::suggestions: return "suggestions";
    case LibraryTab::comments: return "comments";
    case LibraryTab::icons: return "icons";
    case LibraryTab::properties: return "properties";
  }
  return "style";
}

std::optional<LibraryTab> libraryTabFromRaw(std::string_view raw) {
  // Compares against rawValue, so each spelling is kept in one switch. A new tab must also join
  // allLibraryTabs, or its stored name is not recognised.
  for (LibraryTab tab : allLibraryTabs) {
    if (rawValue(tab) == raw) return tab;
  }
  return std::nullopt;
}

QString tabTitle(LibraryTab tab) {
  switch (tab) {
    case LibraryTab::style: return "Style";
    case LibraryTab::suggestions: return "Suggestions";
    case LibraryTab::comments: return "Tell Your Assistant";
    case LibraryTab::icons: return "Icons";
    case LibraryTab::properties: return "Properties";
  }
  // Reached only by a value outside the enumerators, which gets an empty title; rawValue and
  // tabSymbol fall back to a usable name instead.
  return {};
}

std::string tabSymbol(LibraryTab tab) {
  switch (tab) {
    case LibraryTab::style: return "paintpalette";
    case LibraryTab::suggestions: return "lightbulb";
    case LibraryTab::comments: return "text.bubble";
    case LibraryTab::icons: return "square.grid.2x2";
    case LibraryTab::properties: return "info.circle";
  }
  return "square";
}

SuggestionKind suggestionKindFromRaw(const std::optional<std::string>& raw) {
  // The null check comes first, since an absent value must not be dereferenced. The match is
  // exact, so "Version" means nodes.
  return raw && *raw == "version" ? SuggestionKind::version : SuggestionKind::nodes;
}

namespace {

QString counted(const QString& title, long count) {
  return count > 0 ? title + " " + QString::number(count) : title;
}

long freshOf(const std::vector<Suggestion>& suggestions, SuggestionKind kind) {
  return std::count_if(suggestions.begin(), suggestions.end(), [&](const Suggestion& s) {
    return s.kind == kind && s.status == Suggestion::Status::fresh;
  });
}

}  // namespace

// Two fresh node suggestions, a used one and a fresh version give "Nodes 2", "Versions 1" and "3".
// A count of zero gives an empty text, with which a SegmentedControl segment that has a symbol
// shows its icon alone.
SegmentLabels segmentLabels(const std::vector<Suggestion>& suggestions, int drafts) {
  const long nodes = freshOf(suggestions, SuggestionKind::nodes);
  const long versions = freshOf(suggestions, SuggestionKind::version);
  return {counted("Nodes", nodes), counted("Versions", versions),
          nodes + versions > 0 ? QString::number(nodes + versions) : QString(),
          drafts > 0 ? QString::number(drafts) : QString()};
}

std::vector<Suggestion> listedSuggestions(const std::vector<Suggestion>& suggestions, SuggestionKind kind,
                                          bool showUsed) {
  std::vector<Suggestion> listed;
  // The input ascends by number, so walking it backwards puts the newest first without a sort.
  for (auto it = suggestions.rbegin(); it != suggestions.rend(); ++it) {
    if (it->kind != kind) continue;
    if (it->status == Suggestion::Status::fresh || (showUsed && it->status == Suggestion::Status::used))
      listed.push_back(*it);
  }
  return listed;
}

std::optional<QString> emptyText(const std::vector<Suggestion>& suggestions, SuggestionKind kind, bool showUsed) {
  const bool nodes = kind == SuggestionKind::nodes;
  bool any = false;
  bool anyUsed = false;
  for (const Suggestion& s : suggestions) {
    if (s.kind != kind) continue;
    // Dismissed suggestions count here as well, which keeps "none suggested yet" apart from "all
    // dealt with".
    any = true;
    anyUsed |= s.status == Suggestion::Status::used;
  }
  if (!any) {
    return nodes ? "No nodes suggested yet. When your agent suggests ideas, they wait here for you to place."
                 : "No versions suggested yet. When your agent suggests a whole different direction, it waits here "
                   "for you to accept.";
  }
  // Asks the list itself with the same arguments, so a text is returned exactly when no card is
  // listed.
  if (!listedSuggestions(suggestions, kind, showUsed).empty()) return std::nullopt;
  QString text = nodes ? "Every node suggestion has been used or dismissed."
                       : "Every suggested version has been accepted or dismissed.";
  // Only a hint that can help: with Show used off and something used to show.
  if (!showUsed && anyUsed) text += " Turn on Show used to see them.";
  return text;
}

QString describe(const Node& node) {
  QString text = QString::fromStdString(node.handle.description());
  if (!node.label.empty()) text += " " + QString::fromStdString(node.label);
  return text;
}

QString creator(ChangeOrigin origin, const std::optional<std::string>& agentName) {
  // Comes before the name is looked at, so a user's change reads "You" even if an agent name is
  // present.
  if (origin == ChangeOrigin::user) return "You";
  if (!agentName) return "AI";
  return "AI · " + QString::fromStdString(AgentNames::friendly(*agentName));
}

}  // namespace quillmere
