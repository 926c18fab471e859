// What the library inspector decides, as plain functions: its five tabs (stored names, titles,
// symbols), the stored suggestion kind, the labels of the tab and kind segments, which
// suggestions the suggestions tab lists and the text it shows when it lists none, and the two
// ways it names things (a node; who made something).
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Agent/Tools/SuggestionLibrary.hpp"
#include "Model/ChangeOrigin.hpp"
#include "Model/Graph.hpp"

namespace quillmere {

/// The inspector's tabs, in the order its tab row shows them.
enum class LibraryTab { style, suggestions, comments, icons, properties };
inline constexpr LibraryTab allLibraryTabs[] = {LibraryTab::style, LibraryTab::suggestions, LibraryTab::comments,
                                                LibraryTab::icons, LibraryTab::properties};

/// The stored name of a tab: "style", "suggestions", ...
std::string rawValue(LibraryTab tab);
/// The tab of a stored name; none for any other text (such as the old "nodes").
std::optional<LibraryTab> libraryTabFromRaw(std::string_view raw);
/// The heading, segment tooltip and image description: "Style", "Suggestions", "Tell Your Assistant"...
QString tabTitle(LibraryTab tab);
/// The symbol of the tab's segment.
std::string tabSymbol(LibraryTab tab);

/// The stored kind: exactly "version" is version, anything else (or nothing) nodes.
SuggestionKind suggestionKindFromRaw(const std::optional<std::string>& raw);

/// The counted labels of the segments.
struct SegmentLabels {
  QString nodes;        ///< "Nodes" or "Nodes 3"
  QString versions;     ///< "Versions" or "Versions 2"
  QString suggestions;  ///< the new suggestions of both kinds, or empty for none
  QString comments;     ///< the draft comments, or empty for none
  friend bool operator==(const SegmentLabels&, const SegmentLabels&) = default;
};
/// Only new suggestions count; used and dismissed ones never do.
SegmentLabels segmentLabels(const std::vector<Suggestion>& suggestions, int drafts);

/// The kind's suggestions the tab lists, newest first: new ones, and with `showUsed` used ones
/// too; never dismissed ones. `suggestions` is ascending by number.
std::vector<Suggestion> listedSuggestions(const std::vector<Suggestion>& suggestions, SuggestionKind kind,
                                          bool showUsed);
/// The text shown instead of cards; none when cards are listed.
std::optional<QString> emptyText(const std::vector<Suggestion>& suggestions, SuggestionKind kind, bool showUsed);

/// "n7", then a space and the title when it has one.
QString describe(const Node& node);
/// "You" for the user; for an assistant "AI", or "AI · " and the friendly name of the one named.
QString creator(ChangeOrigin origin, const std::optional<std::string>& agentName);

}  // namespace quillmere
